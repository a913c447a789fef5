/*
 * Presents the technology rules of one classification set as an editable table: a row per rule
 * kind, the factor names in column 0 and a technology type in each column from 1 on. It keeps the
 * set's name and asks the SingleToneManager again at every read, so the table is empty until
 * setSupplier is called. Reads run from data through cellData and cellText to formatCondition,
 * which also normalises the condition kind. Edits run from setData to writeCell, which compares
 * them with that normalised kind before storing. A type dragged onto another column is moved
 * through mimeData, dropMimeData and moveType.
 */
#include "zelk_pmcmodel.h"

#include <QDataStream>
#include <QFont>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>
#include <QPalette>

#include "Units.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_manager.h"

namespace ZELK {

namespace {

namespace Units = UlmarGenerics::Units;

const char kComponent[] = "zelk_pmcmodel";
// The texts stored for an end without a bound. They are compared letter for letter, so another
// spelling is taken as an ordinary bound.
const QString kMinInt = QStringLiteral("MININT");
const QString kMaxInt = QStringLiteral("MAXINT");

// The value types of rule kinds that decide how a cell is edited.
constexpr int DoubleUnitsValue = 1;
constexpr int DoubleValue = 2;
// A value type not listed here reaches the default branch of writeCell, where the edit is refused.
constexpr int OptionsValue = 5;

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// Sets value to 0.0 and answers false when the text is no number. Spaces around the number are
// ignored, and the decimal sign is a point whatever the locale.
bool readNumber(const QString& text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok;
}

// Two value texts stand for one value when they are equal or are equal numbers ("5", "5.0").
bool sameValue(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    double x = 0.0;
    double y = 0.0;
    return readNumber(a, x) && readNumber(b, y) && x == y;
}

QString operatorText(int kind) { return conditionTypeNames()->value(kind); }

} // namespace

const QString PMCTableModel::NotApplicableText = QStringLiteral("N/A");
const QString PMCTableModel::MoveMimeType = QStringLiteral("Classification.Internal.Move");
const QColor PMCTableModel::FailedRuleColour = QColor(200, 200, 200);
const QColor PMCTableModel::PassedRuleColour = QColor(144, 238, 144);
const QColor PMCTableModel::UnreadableConditionColour = QColor(Qt::darkMagenta);

QString classificationUnitsNotation(int unitKind, int unitsSystem)
{
    if (unitKind < 0 || unitKind == Units::NoUnits)
        return QString();
    // The facade gives the values in the units they are shown in with the system's host units.
    int shownIn = unitsSystem;
    // Just the two host systems are mapped to their display units; another value is passed on as
    // it is.
    if (unitsSystem == Units::Imperial)
        shownIn = Units::DisplayImperial;
    else if (unitsSystem == Units::Metric)
        shownIn = Units::DisplayMetric;
    QString text = Units::GenUlmarNotification(unitKind, shownIn);
    if (text == QLatin1String("oz/ft^2"))
        text = QStringLiteral("oz");
    return text;
}

PMCTableModel::PMCTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void PMCTableModel::setSupplier(const QString& name)
{
    // An empty name is ignored, so the table keeps the set it already shows.
    if (name.isEmpty())
        return;
    beginResetModel();
    mSetName = name;
    endResetModel();
}

int PMCTableModel::getUnits() const { return mUnitsObject ? mUnitsObject->getUnits() : int(Units::NoUnits); }

QStringList PMCTableModel::rowFactors() const
{
    if (mSetName.isEmpty())
        return QStringList();
    return facade()->getRuleKindNames(mSetName);
}

QString PMCTableModel::rowFactor(int row) const
{
    const QStringList factors = rowFactors();
    ZELK_ASSERT(row >= 0 && row < factors.size());
    return factors.at(row);
}

// Column 1 holds the first type: with types A, B and C, column 3 gives C from index 2, and column
// 4 fails the assertion.
QString PMCTableModel::typeAt(int column) const
{
    const QStringList types = facade()->getTechnologyTypeNames(mSetName);
    ZELK_ASSERT(column >= 1 && column - 1 < types.size());
    return types.at(column - 1);
}

QStringList PMCTableModel::factorNames(bool display) const
{
    return guarded(QStringList(), [&] {
        QStringList names = rowFactors();
        if (!display)
            return names;
        for (QString& name : names) {
            int valueType = 0;
            QString displayName;
            QString description;
            // Here name still holds the stored factor, which the call needs as its key; it is
            // overwritten with the display name afterwards.
            facade()->getFactorInfo(name, valueType, displayName, description, mSetName);
            name = displayName;
        }
        return names;
    });
}

int PMCTableModel::firstTypeColumn() const { return 1; }

int PMCTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    if (parent.isValid())
        return 0;
    return guardedLogged(0, [&] { return int(rowFactors().size()); });
}

int PMCTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || mSetName.isEmpty())
        return 0;
    // One more than the types, for the factor column, so a set without types still has one column.
    return guardedLogged(0, [&] { return int(facade()->getTechnologyTypeNames(mSetName).size()) + 1; });
}

// Turns a two-value range into its simplest text and rewrites kind to match. The tests run from
// special to general: equal bounds, no bounds, open below, open above, then a true interval. An
// end is open when it is infinite or equals the legal limit on its side, with the lower limit
// first in legalValues.
QString PMCTableModel::intervalText(const QStringList& values, const QStringList& legalValues, int& kind,
                                    QString* problem) const
{
    const QString op = operatorText(kind);
    if (values.size() != 2) {
        if (problem)
            *problem = QStringLiteral("The range is stored with %1 values instead of two").arg(values.size());
        // The operator text is split after its first character and the values go between the
        // parts: with an operator text of () the values 1, 2 and 3 would give (1, 2, 3).
        return QStringLiteral("%1%2%3 ").arg(op.left(1), values.join(QStringLiteral(", ")), op.mid(1));
    }
    const QString& lower = values.at(0);
    const QString& upper = values.at(1);
    const bool lowerInfinite = lower == kMinInt;
    const bool upperInfinite = upper == kMaxInt;
    double low = 0.0;
    double high = 0.0;
    readNumber(lower, low);
    readNumber(upper, high);
    // Infinite ends must be ruled out first: MININT reads as 0.0, so a range from MININT to 0
    // would otherwise pass for two equal bounds.
    if (!lowerInfinite && !upperInfinite && low == high) {
        kind = ConditionType::Equal;
        return QStringLiteral("%1 ").arg(lower);
    }
    if (lowerInfinite && upperInfinite) {
        kind = ConditionType::NotApplicable;
        return QStringLiteral("%1 %2 ").arg(NotApplicableText, lower);
    }
    // With legal values 0 and 100, a range from 0 to 10 is open below and is shown by its upper
    // bound alone; a lower bound stored as 0.0 gives the same.
    const bool lowerOpen = lowerInfinite || (!legalValues.isEmpty() && sameValue(lower, legalValues.at(0)));
    const bool upperOpen = upperInfinite || (legalValues.size() >= 2 && sameValue(upper, legalValues.at(1)));
    // From the smallest legal value up to "MAXINT" is every value from there: shown as ">=" that
    // value, not as "<=" it.
    if (lowerOpen && !upperInfinite) {
        // The old kind is read before it is replaced: a range that includes its upper bound
        // becomes LessOrEqual, the others become Less.
        const bool closedAbove = kind == ConditionType::RangeHighInclusive || kind == ConditionType::RangeInclusive;
        kind = closedAbove ? ConditionType::LessOrEqual : ConditionType::Less;
        return QStringLiteral("%1 %2 ").arg(operatorText(kind), upper);
    }
    if (upperOpen) {
        // The mirror case: with legal values 0 and 100, a range from 20 to 100 stored as
        // RangeLowInclusive becomes GreaterOrEqual with the value 20.
        const bool closedBelow = kind == ConditionType::RangeLowInclusive || kind == ConditionType::RangeInclusive;
        kind = closedBelow ? ConditionType::GreaterOrEqual : ConditionType::Greater;
        return QStringLiteral("%1 %2 ").arg(operatorText(kind), lower);
    }
    const QString text = QStringLiteral("%1%2, %3%4 ").arg(op.left(1), lower, upper, op.mid(1));
    // Equal bounds have already returned above, so numbers that fail this test are reversed, such
    // as 10 to 5. The text is answered all the same, and the problem goes along with it.
    if (!(high > low) && problem)
        *problem = QStringLiteral("The upper bound %1 is below the lower bound %2").arg(upper, lower);
    return text;
}

// The kind comes in as stored and leaves as shown: RangeInclusive from MININT to 10 leaves as
// LessOrEqual, and a kind with no case here leaves as -1. The problem pointer may be null; text is
// put there for ranges alone, by intervalText.
QString PMCTableModel::formatCondition(const QStringList& values, const QStringList& legalValues, int unitKind,
                                       int& kind, QString& unitsText, QString* problem) const
{
    if (problem)
        problem->clear();
    QString text;
    switch (kind) {
    case ConditionType::Equal:
    case BareValueKind: {
        // capitalizeAll works on the list it is given, so it gets a copy and the caller's values
        // keep their stored spelling.
        QStringList shown = values;
        facade()->capitalizeAll(shown);
        text = shown.join(QStringLiteral("; "));
        break;
    }
    case ConditionType::NotEqual:
        text = QStringLiteral("%1 %2").arg(operatorText(kind), values.join(QStringLiteral("; ")));
        break;
    case ConditionType::RangeExclusive:
    case ConditionType::RangeLowInclusive:
    case ConditionType::RangeHighInclusive:
    case ConditionType::RangeInclusive:
        text = intervalText(values, legalValues, kind, problem);
        break;
    case ConditionType::NotApplicable:
        text = NotApplicableText;
        break;
    default:
        text = NotApplicableText;
        kind = -1;
        break;
    }
    unitsText = classificationUnitsNotation(unitKind, getUnits());
    return text + QStringLiteral(" %1").arg(unitsText);
}

// Here kind is a copy that formatCondition rewrites, and the text it makes is dropped. Both
// callers thus share one set of rules, so the kind writeCell compares with cannot drift from the
// one on display.
int PMCTableModel::normalisedConditionType(const QStringList& values, const QStringList& legalValues, int kind) const
{
    QString unitsText;
    formatCondition(values, legalValues, Units::NoUnits, kind, unitsText);
    return kind;
}

// Answers N/A where the type has no rule for the factor, and an empty text when the units are
// unknown or the facade reports a failure, so the two cases can be told apart on screen.
QString PMCTableModel::cellText(const QModelIndex& index, QString* problem) const
{
    if (problem)
        problem->clear();
    ZELK_ASSERT(index.isValid());
    if (index.column() == 0) {
        const QString factor = rowFactor(index.row());
        int valueType = 0;
        QString displayName;
        QString description;
        facade()->getFactorInfo(factor, valueType, displayName, description, mSetName);
        return displayName;
    }
    SingleToneManager* manager = facade();
    const QStringList types = manager->getTechnologyTypeNames(mSetName);
    if (types.isEmpty())
        return NotApplicableText;
    const QString type = typeAt(index.column());
    const QString factor = rowFactor(index.row());
    if (!manager->getTechnologyRuleNames(type, mSetName).contains(factor, Qt::CaseSensitive))
        return NotApplicableText;
    const int units = getUnits();
    // The values are shown in a units system: until the host's units are known (a panel that is
    // not open yet) there are none to ask for.
    if (units != Units::Imperial && units != Units::Metric)
        return QString();
    int unitKind = Units::NoUnits;
    QStringList legalValues;
    if (manager->getRuleKindAllowedValues(factor, units, &legalValues, &unitKind) != 0)
        return QString();
    QStringList values;
    int kind = -1;
    // Both calls get unitKind, so a kind written by this one replaces the kind from the allowed
    // values and decides the notation.
    if (manager->getTechnologyRuleValueList(type, factor, units, &values, &kind, &unitKind) != 0)
        return QString();
    QString unitsText;
    return formatCondition(values, legalValues, unitKind, kind, unitsText, problem);
}

QVariant PMCTableModel::cellData(const QModelIndex& index, int role) const
{
    // Gives the stored factor name for any column, where column 0 displays the factor's display
    // name instead.
    if (role == Qt::UserRole + 1)
        return rowFactor(index.row());
    if (role == Qt::DisplayRole) {
        const QString text = cellText(index);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    SingleToneManager* manager = facade();
    if (role == Qt::ToolTipRole) {
        QString problem;
        // The cell is formatted again just to learn its problem, which is then shown in place of
        // the rule's last value.
        if (index.column() > 0)
            cellText(index, &problem);
        if (!problem.isEmpty())
            return problem;
        return manager->getTechnologyRuleLastValue(rowFactor(index.row()), getUnits());
    }
    if (role != Qt::FontRole && role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QVariant();
    // The factor column belongs to no type, and column - 1 would be a negative index below.
    if (index.column() == 0)
        return QVariant();
    const QStringList types = manager->getTechnologyTypeNames(mSetName);
    if (index.column() - 1 >= types.size()) {
        gen__log_write("ERROR", "The classification index %d that was referenced for supplier %s does not exist\n",
                       index.column() - 1, mSetName.toUtf8().constData());
        return QVariant();
    }
    const QString type = types.at(index.column() - 1);
    const QString factor = rowFactor(index.row());
    const bool changed = manager->isTechnologyRuleChanged(type, factor);
    if (role == Qt::ForegroundRole) {
        // The order decides which colour wins: an unreadable condition goes before a changed rule,
        // and a changed rule before a disabled one.
        QString problem;
        cellText(index, &problem);
        if (!problem.isEmpty())
            return UnreadableConditionColour;
        if (changed)
            return QColor(Qt::red);
        if (!manager->isTechnologyRuleEnabled(factor))
            return QColor(Qt::gray);
        return QGuiApplication::palette().text().color();
    }
    if (role == Qt::FontRole) {
        QFont font;
        font.setBold(changed);
        return font;
    }
    // A state other than 0 or 1 keeps the view's normal background.
    switch (manager->getTechnologyRuleState(type, factor)) {
    case 0:
        return FailedRuleColour;
    case 1:
        return PassedRuleColour;
    default:
        return QGuiApplication::palette().base().color();
    }
}

QVariant PMCTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Asked while the view paints: a failure is logged, never shown in a box that would come
    // back with every repaint.
    return guardedLogged(QVariant(), [&] { return cellData(index, role); });
}

// Compares the edit with the stored rule and answers true just when something was written. The
// facade calls come in a fixed order: read the old rule, add a missing one, set the values, then
// reset the classifications, whose results no longer fit the rule.
bool PMCTableModel::writeCell(const QModelIndex& index, const QVariant& value)
{
    if (index.column() == 0)
        return false;
    SingleToneManager* manager = facade();
    const QString type = typeAt(index.column());
    const QString factor = rowFactor(index.row());
    const int units = getUnits();
    const bool hadRule = manager->hasTechnologyRule(type, factor);
    QStringList oldValues;
    // Without a rule the old values stay empty, so any number typed into the cell counts as a
    // change.
    int oldKind = BareValueKind;
    if (hadRule) {
        int unitKind = Units::NoUnits;
        QStringList legalValues;
        ZELK_RAISE_ON_FAILURE(
            manager->getTechnologyRuleValueList(type, factor, units, &oldValues, &oldKind, &unitKind));
        ZELK_RAISE_ON_FAILURE(manager->getRuleKindAllowedValues(factor, units, &legalValues, &unitKind));
        // Without this a retyped condition would look changed. MININT and 10 stored as
        // RangeHighInclusive become LessOrEqual here, so an edit with LessOrEqual and 10 leaves
        // the rule alone: the kinds are equal, 10 finds its match and MININT is merely left over.
        oldKind = normalisedConditionType(oldValues, legalValues, oldKind);
    }
    QStringList newValues;
    int newKind = oldKind;
    bool changed = false;
    switch (manager->getRuleKindValueType(factor)) {
    case DoubleUnitsValue:
    case DoubleValue: {
        ZELK_ASSERT(value.typeId() == QMetaType::QVariantList);
        // Each old value answers at most one typed value; old values no typed one names do not
        // count as a change (a range typed as "<10" keeps its stored "MININT").
        QStringList unmatched = oldValues;
        for (const QVariant& item : value.toList()) {
            // An int in the list is the condition kind and the other items are value texts, so a
            // number meant as a value must arrive as text or as a double.
            if (item.typeId() == QMetaType::Int) {
                newKind = item.toInt();
                changed = changed || newKind != oldKind;
                continue;
            }
            QString text = item.toString();
            text.remove(QLatin1Char(' '));
            // A matched value is used up. With old values 5 and 7, typing 5 and 5.0 is a change:
            // the first takes the 5 out, and 5.0 then finds just the 7.
            int match = -1;
            for (int i = 0; i < unmatched.size() && match < 0; ++i)
                if (sameValue(unmatched.at(i).trimmed(), text))
                    match = i;
            if (match < 0)
                changed = true;
            else
                unmatched.removeAt(match);
            newValues.append(text);
        }
        break;
    }
    case OptionsValue: {
        ZELK_ASSERT(value.typeId() == QMetaType::QStringList);
        // The options are looked up by name, so a new order alone is no change.
        newValues = value.toStringList();
        if (newValues.size() != oldValues.size())
            changed = true;
        for (const QString& option : newValues)
            changed = changed || !oldValues.contains(option, Qt::CaseSensitive);
        break;
    }
    default:
        return false;
    }
    if (!changed)
        return false;
    if (!hadRule) {
        // Leaving an empty cell empty must not create a rule: the kind NotApplicable, no values,
        // or N/A as the single value all stop here, before addTechnologyRule.
        const bool nothing =
            newKind == ConditionType::NotApplicable || newValues.isEmpty() ||
            (newValues.size() == 1 && newValues.first().compare(NotApplicableText, Qt::CaseInsensitive) == 0);
        if (nothing)
            return false;
        ZELK_RAISE_ON_FAILURE(manager->addTechnologyRule(type, factor, units));
    }
    const QStringList rowsBefore = rowFactors();
    ZELK_RAISE_ON_FAILURE(manager->setTechnologyRuleValueList(type, factor, units, newValues, newKind));
    manager->resetClassifications();
    emit dataChanged(index, index);
    // Every cell and header is read again (the test results are gone). A reset only when the rows
    // changed: it would close the editor that is committing this very edit.
    if (rowFactors() != rowsBefore) {
        beginResetModel();
        endResetModel();
    } else {
        emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    return true;
}

// Just the edit role writes; a failure inside writeCell makes the answer false, the value given to
// guarded.
bool PMCTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    return guarded(false, [&] { return writeCell(index, value); });
}

QVariant PMCTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return guardedLogged(QVariant(), [&]() -> QVariant {
        ZELK_ASSERT(section >= 0);
        if (role == Qt::DisplayRole) {
            // The width of 3 pads with spaces on the left, so labels 1 to 999 have the same number
            // of characters.
            if (orientation == Qt::Vertical)
                return QStringLiteral("%1").arg(section + 1, 3);
            if (section == 0)
                return catalogText(kComponent, 187, "Factor");
            const QStringList types = facade()->getTechnologyTypeNames(mSetName);
            // Section 1 is the first type, and a section past the end of the list gets an empty
            // text instead of an index out of range.
            return section - 1 < types.size() ? types.at(section - 1) : QString();
        }
        if (role == Qt::FontRole && orientation == Qt::Horizontal && section >= 1) {
            const QStringList types = facade()->getTechnologyTypeNames(mSetName);
            QFont font;
            // Every enabled rule of the type passed the last test.
            font.setUnderline(section - 1 < types.size() &&
                              facade()->getTechnologyTypeState(types.at(section - 1)) == 1);
            return font;
        }
        return QVariant();
    });
}

Qt::ItemFlags PMCTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    // The factor column can be neither dragged nor dropped on, which keeps a drag started in the
    // view within the columns mimeData asserts.
    if (index.column() >= firstTypeColumn())
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return flags;
}

bool PMCTableModel::moveType(const QString& typeName, int targetIndex)
{
    return guarded(false, [&] {
        SingleToneManager* manager = facade();
        const QStringList types = manager->getTechnologyTypeNames(manager->getCurrentSupplierName());
        // The index counts types and not columns. This also turns down the -1 that a drop on the
        // factor column would give.
        if (targetIndex < 0 || targetIndex >= types.size())
            return false;
        manager->moveTechnologyType(typeName, types.at(targetIndex));
        // Invalid indexes: the page checks for unsaved changes. The header shows the new order.
        emit dataChanged(QModelIndex(), QModelIndex());
        emit headerDataChanged(Qt::Horizontal, 0, int(types.size()));
        return true;
    });
}

bool PMCTableModel::save()
{
    return guarded(false, [&] {
        // A failed save leaves before the changed flag is cleared, so isModified goes on reporting
        // the unsaved edits.
        ZELK_RAISE_ON_FAILURE(facade()->saveSupplier(mSetName, 1));
        facade()->setTechnologyChanged(mSetName, false);
        // The reset makes the views read every cell again, since the changed marks in font and
        // colour come from the facade.
        beginResetModel();
        endResetModel();
        return true;
    });
}

bool PMCTableModel::isModified() const
{
    return guarded(false, [&] { return facade()->isTechnologyChanged(mSetName); });
}

QStringList PMCTableModel::mimeTypes() const { return {MoveMimeType}; }

// Writes one type name for each valid index, in the order given, so several cells of one column
// repeat its name. The returned object has no parent and passes to the caller.
QMimeData* PMCTableModel::mimeData(const QModelIndexList& indexes) const
{
    return guarded(static_cast<QMimeData*>(nullptr), [&] {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        const QStringList types = facade()->getTechnologyTypeNames(mSetName);
        for (const QModelIndex& index : indexes) {
            if (!index.isValid())
                continue;
            ZELK_ASSERT(index.column() >= 1 && index.column() - 1 < types.size());
            stream << types.at(index.column() - 1);
        }
        auto* data = new QMimeData;
        data->setData(MoveMimeType, bytes);
        return data;
    });
}

Qt::DropActions PMCTableModel::supportedDropActions() const { return Qt::MoveAction; }

bool PMCTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int /*row*/, int column,
                                 const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasFormat(MoveMimeType))
        return false;
    const QByteArray bytes = data->data(MoveMimeType);
    QDataStream stream(bytes);
    // An empty selection is written as no bytes at all, so there is no name to read.
    if (stream.atEnd())
        return false;
    QString typeName;
    // Just the first name is used, so a drag moves one type even when several were selected. Qt
    // reports a drop onto a cell with row and column -1 and that cell as the parent: a drop onto
    // column 3 asks moveType for index 2.
    stream >> typeName;
    // Only a drop onto a cell moves: the type takes the place of that cell's type.
    if (column == -1 && parent.isValid())
        return moveType(typeName, parent.column() - 1);
    return false;
}

} // namespace ZELK
