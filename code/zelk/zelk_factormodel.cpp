/*
 * Presents one supplier's factor definitions as an editable Qt table. The model itself keeps
 * little more than an ordered list of factor names; cell text, change marks and edits go through
 * the manager singleton, which is asked again on each read. setSupplier must run first, since it
 * fixes both the supplier name used by later calls and the row order. Edits go from setData to the
 * manager and stay pending there until save hands them over and clears the set's changed flag.
 * Option values are shown and parsed in the same page units, so both directions depend on
 * optionUnits.
 */
#include "zelk_factormodel.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QMap>
#include <QPalette>

#include "Units.h"
#include "gen_base_low.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"

namespace ZELK {

namespace {

namespace Units = UlmarGenerics::Units;

const char kComponent[] = "zelk_factormodel";

QString catalog(int id, const char* english) { return catalogText(kComponent, id, english); }

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

constexpr int OptionsDecimals = 3;

// The detalization factors whose values the table shows: numbers, texts and integers.
bool isShownDetalizationType(int valueType)
{
    switch (valueType) {
    case ValueType::DoubleUnits:
    case ValueType::Double:
    case ValueType::Text:
    case ValueType::TextOptionsType:
    case ValueType::Integer:
    case 8:
    case ValueType::p_mil:
        return true;
    default:
        return false;
    }
}

} // namespace

FactorModel::FactorModel(QObject* parent) : QAbstractTableModel(parent) {}

// Without a units object this gives NoUnits, which optionUnits then treats as metric.
int FactorModel::units() const { return mUnitsObject ? mUnitsObject->getUnits() : int(Units::NoUnits); }

// Anything but Imperial becomes MetricPage, NoUnits included. Display and editing must both use
// this value, or a number typed back unchanged would be read in another unit.
int FactorModel::optionUnits() const { return units() != Units::Imperial ? Units::MetricPage : Units::ImperialPage; }

// The guard sits inside the reset pair, so a failure while loading still reaches endResetModel.
// The old rows are cleared beforehand, so a failed load does not leave the previous supplier's
// names in the table.
void FactorModel::setSupplier(const QString& name)
{
    beginResetModel();
    mSupplierName = name;
    mRows.clear();
    guarded(0, [&] {
        // Comes before buildRows, which asks for the definition set without naming a supplier.
        facade()->setCurrentSupplier(name);
        buildRows(facade()->getSupplierFactorNames(name, -1));
        return 0;
    });
    endResetModel();
}

// Appends to mRows, so the caller must have cleared it. The result has three blocks: shown
// detalization factors in listed order, the other defined factors by ascending id, then names
// without a definition. For example, A (detalization), B (id 7), C (undefined) and D (id 3) end up
// as A, D, B, C.
void FactorModel::buildRows(const QStringList& names)
{
    FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(QString());
    ZELK_ASSERT_AS(factorSet != nullptr, "factorSet != NULL", StatusInternal);
    // The map does the sorting, as values() returns entries in ascending key order. Ids have to be
    // distinct here, because inserting an id again replaces the earlier name.
    QMap<int, QString> byId;
    QStringList undefined;
    for (const QString& name : names) {
        FactorDef* factorDef = factorSet->getFactor(name);
        if (!factorDef) {
            // A listed name without a definition is shown, marked, after the others: the table
            // still lists every factor of the set.
            logFailedCheck("factorDef != NULL", __FILE__, __LINE__);
            undefined.append(name);
            continue;
        }
        // These rows go straight into mRows, ahead of the sorted ones, and their ids play no part.
        // A detalization factor of an unlisted value type gets no row at all.
        if (factorDef->getEvalMethod() == EvaluationMethod::EvaluationMethodDetalization) {
            if (isShownDetalizationType(factorDef->getValueType()))
                mRows.append(name);
            continue;
        }
        byId.insert(factorDef->getId(), name);
    }
    mRows.append(byId.values());
    mRows.append(undefined);
}

bool FactorModel::isDefined(int row) const
{
    if (row < 0 || row >= mRows.size())
        return false;
    return facade()->getSupplierFactor(mRows.at(row), mSupplierName) != nullptr;
}

// A supplier without a definition set counts as unmodified.
bool FactorModel::isModified()
{
    FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(mSupplierName);
    return factorSet && factorSet->isChanged();
}

bool FactorModel::save()
{
    return guarded(false, [&] {
        const int status = facade()->saveSupplier(mSupplierName, 5);
        if (status != 0)
            raiseStatus(status, __FILE__, __LINE__);
        // Cleared after the status check, so a refused save keeps the set marked as changed.
        if (FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(mSupplierName))
            factorSet->setChanged(false);
        // The rows stay as they are; the empty reset makes attached views read fonts and colours
        // again, since the change marks may differ after saving.
        beginResetModel();
        endResetModel();
        return true;
    });
}

int FactorModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children: Qt asks this of tree models, and a flat table must answer 0.
    // columnCount follows the same rule.
    return parent.isValid() ? 0 : static_cast<int>(mRows.size());
}

int FactorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(ColumnCount); }

// Gives an empty text for an unknown factor. Spaces inside each option are removed before joining,
// so the "; " separators hold the only spaces: "1.5" and "2 .0" would read "1.5; 2.0".
QString FactorModel::optionsText(const QString& name) const
{
    FactorDefSet* factorSet = facade()->getSupplierFactorDefSet(mSupplierName);
    FactorDef* factor = factorSet ? factorSet->getFactor(name) : nullptr;
    if (!factor)
        return QString();
    QStringList options = factor->getOptionsInUnits(optionUnits(), OptionsDecimals);
    for (QString& option : options)
        option.remove(QLatin1Char(' '));
    // Options of these three value types keep the case they are stored in; the others go through
    // capitalizeAll.
    const int valueType = factor->getValueType();
    if (valueType != ValueType::DoubleUnits && valueType != ValueType::Double &&
        valueType != ValueType::TextOptionsType)
        facade()->capitalizeAll(options);
    return options.join(QStringLiteral("; "));
}

QString FactorModel::cellText(const QString& name, int column) const
{
    SingleToneManager* manager = facade();
    int valueType = 0;
    QString displayName;
    QString description;
    switch (column) {
    case FactorColumn:
        manager->getFactorInfo(name, valueType, displayName, description, mSupplierName);
        return displayName;
    case MethodColumn:
        return manager->getEvalTypeName(manager->getFactorEvalMethod(name));
    case OptionsColumn: {
        QString text = optionsText(name);
        const FactorDef* factor = manager->getSupplierFactor(name, mSupplierName);
        if (factor && factor->hasUnits()) {
            // The label is built for the page units, matching the numbers optionsText has just
            // produced; copper weight is shortened to "oz".
            QString label = Units::GenUlmarNotification(manager->getFactorUnits(name, mSupplierName), optionUnits());
            if (label == QLatin1String("oz/ft^2"))
                label = QStringLiteral("oz");
            text += QStringLiteral(" %1").arg(label);
        }
        return text;
    }
    case RoundingColumn:
        return manager->getDirectionName(manager->getFactorRoundDirection(name));
    case DescriptionColumn:
        manager->getFactorInfo(name, valueType, displayName, description, mSupplierName);
        return description;
    default:
        return QString();
    }
}

// Drives the bold font and red text in data. The method column falls to the default, as it cannot
// be edited.
bool FactorModel::isChanged(const QString& name, int column) const
{
    SingleToneManager* manager = facade();
    switch (column) {
    case FactorColumn:
        return manager->isFactorDisplayNameChanged(name, mSupplierName);
    case OptionsColumn:
        return manager->isFactorOptionsChanged(name, mSupplierName);
    case RoundingColumn:
        return manager->isFactorRoundingChanged(name, mSupplierName);
    case DescriptionColumn:
        return manager->isFactorDescriptionChanged(name, mSupplierName);
    default:
        return false;
    }
}

QVariant FactorModel::undefinedRowData(const QString& name, int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return column == FactorColumn ? QVariant(name) : QVariant(QString());
    case Qt::ToolTipRole:
        return catalog(360, "The set lists the factor \"%1\" but holds no definition of it").arg(name);
    case Qt::ForegroundRole:
        return QColor(Qt::darkMagenta);
    default:
        return QVariant();
    }
}

QVariant FactorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= mRows.size() || index.column() < 0 ||
        index.column() >= ColumnCount)
        return QVariant();
    const QString& name = mRows.at(index.row());
    if (role == FactorNameRole)
        return name;
    // setData can return no more than a bool, so the reason for a refused edit is kept and fetched
    // through this role. The text belongs to the model, not to a cell: any valid index gives the
    // same answer.
    if (role == RefusalRole)
        return mLastError;
    // Drawing asks for this: a failure is logged, never shown in a box.
    return guardedLogged(QVariant(), [&]() -> QVariant {
        if (name.isEmpty())
            return QVariant();
        SingleToneManager* manager = facade();
        // Must precede the lookups below, which expect a definition to exist.
        if (!manager->getSupplierFactor(name, mSupplierName))
            return undefinedRowData(name, index.column(), role);
        // Classification factors keep their row but show nothing in it; their name is still
        // available through FactorNameRole, answered above.
        if (manager->getFactorKindCode(name, mSupplierName) == FactorDef::Classification)
            return QVariant();
        const int column = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return cellText(name, column);
        case Qt::ToolTipRole: {
            if (column == RoundingColumn) {
                const int valueType = manager->getFactorValueType(name, QString());
                return valueType == ValueType::DoubleUnits || valueType == ValueType::Double
                           ? catalog(109, "Configure factor's rounding direction.")
                           : catalog(106, "Not Applicable for non-numeric factors");
            }
            const QString entity = entityTypeNames()->value(manager->getFactorEntityType(name, QString()));
            // The three-argument form substitutes in one pass, so a "%1" inside a display name is
            // left as text.
            return QStringLiteral("%1 %2: \"%3\"").arg(entity, catalog(117, "Factor"), cellText(name, FactorColumn));
        }
        case Qt::FontRole: {
            QFont font;
            font.setBold(isChanged(name, column));
            return font;
        }
        case Qt::ForegroundRole:
            return isChanged(name, column) ? QColor(Qt::red) : QGuiApplication::palette().color(QPalette::Text);
        default:
            return QVariant();
        }
    });
}

// Returns true when the manager accepts the change, and then announces that one cell. The last
// refusal is cleared first, so an old reason does not outlive a later edit.
bool FactorModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() < 0 || index.row() >= mRows.size())
        return false;
    const QString text = value.toString();
    const QString name = mRows.at(index.row());
    mLastError.clear();
    if (!facade()->getSupplierFactor(name, mSupplierName))
        return false;
    bool ok = false;
    switch (index.column()) {
    case FactorColumn:
        ok = facade()->setFactorDisplayName(name, text, mSupplierName, mLastError);
        break;
    case OptionsColumn: {
        QStringList list;
        // Turns the displayed separator into the manager's "|". Empty and blank parts are dropped:
        // "1; 2;; ;3" becomes "1|2|3".
        for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!part.trimmed().isEmpty())
                list.append(part.trimmed());
        ok = facade()->changeFactorOptions(list.join(QLatin1Char('|')), name, mLastError, optionUnits(), mSupplierName);
        break;
    }
    case RoundingColumn:
        // The direction passed on is the text's position in the name list, -1 if it is not there.
        // This setter takes no error text, so a refusal here leaves mLastError empty.
        ok = facade()->setFactorRoundDirection(name, static_cast<int>(roundingDirectionNames().indexOf(text)),
                                               mSupplierName);
        break;
    case DescriptionColumn:
        ok = facade()->setFactorDescription(name, text, mSupplierName, mLastError);
        break;
    default:
        return false;
    }
    if (ok)
        emit dataChanged(index, index);
    return ok;
}

QVariant FactorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    struct Header {
        int id;
        const char* text;
        int tipId;
        const char* tip;
    };
    // Indexed by column number, so the entries must stay in the order of the column constants. The
    // catalog ids need not ascend: Description, the last column, uses 344.
    static const Header headers[ColumnCount] = {
        {342, "Factor", 355, "Available factor names for current supplier"},
        {343, "Method", 356, "The method by which a factor option is extracted"},
        {345, "Options", 358, "Available factor options"},
        {346, "Rounding", 359, "Rounding direction to the closest value"},
        {344, "Description", 357, "Factor description"},
    };
    if (section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return catalog(headers[section].id, headers[section].text);
    if (role == Qt::ToolTipRole)
        return catalog(headers[section].tipId, headers[section].tip);
    return QVariant();
}

// Method cells and rows without a definition can be selected but not edited, in line with setData,
// which refuses both.
Qt::ItemFlags FactorModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= mRows.size())
        return QAbstractTableModel::flags(index);
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == MethodColumn || !isDefined(index.row()))
        return shown;
    return shown | Qt::ItemIsEditable;
}

// Column and order are ignored: rows keep the order buildRows gave them, and views merely reload.
// The flag makes a sort requested from a slot of the reset signals return at once instead of
// nesting a second reset.
void FactorModel::sort(int, Qt::SortOrder)
{
    if (mSorting)
        return;
    mSorting = true;
    beginResetModel();
    endResetModel();
    mSorting = false;
}

} // namespace ZELK
