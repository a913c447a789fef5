/*
 * Presents a two-dimensional table to Qt views, converting stored numbers to the shown units and
 * entered ones back. Reads go through data, which lets isCellServed turn away cells below the
 * diagonal and takes the text from displayText. Edits go through setData, which hands the text to
 * setNumber or setOnOff and announces a change when something was stored. The table is a borrowed
 * pointer that is not deleted here, so it must live as long as it is attached. Both setTable and
 * refresh reset the model, after which views read it anew.
 */
#include "zelk_2dtablemodel.h"

#include <QColor>
#include <QFont>

#include "Units.h"
#include "zelk_2dtable.h"
#include "zelk_entities.h"
#include "zelk_errors.h"

namespace ZELK {

namespace Units = UlmarGenerics::Units;

namespace {

constexpr const char* kComponent = "zelk_2dtablemodel";

// A number as the tables store it: six decimals at most, no trailing zeros, so that a value
// converted between units is written as a person would write it.
QString storedNumberText(double value) { return Units::GenUlmarRemoveTrailingZeros(QString::number(value, 'f', 6)); }

// Goes through text so that the result is the very double that typing the shown number gives,
// which lets setNumber compare with ==. For 2.0004 the text is "2.000" and the result exactly 2.0.
double roundedTo3Decimals(double value) { return QString::number(value, 'f', 3).toDouble(); }

} // namespace

// The roles listed here are the ones isCellServed lets through below the diagonal; the background
// role is what paints those cells grey.
TwoDTableModel::TwoDTableModel(QObject* parent) : QAbstractTableModel(parent), mLowerCellRoles{Qt::BackgroundRole} {}

TwoDTableModel::~TwoDTableModel() = default;

int TwoDTableModel::units() const { return mUnitsObject ? mUnitsObject->getUnits() : Units::NoUnits; }

void TwoDTableModel::setTable(TwoDTableData* table)
{
    // Reset here, so that a view never asks the new table with the old one's rows.
    beginResetModel();
    if (!table)
        mTable = nullptr;
    else
        guarded(0, [&] {
            // Comes before the assignment: if reading the value type raises, the previous table
            // stays attached.
            hintText(table->getValueType());
            mTable = table;
            return 0;
        });
    endResetModel();
}

void TwoDTableModel::refresh()
{
    if (!mTable)
        return;
    // Cleared before the reset, so that views reading the cells again find no red foreground
    // marks.
    mTable->setModifiedAll(false);
    beginResetModel();
    endResetModel();
}

bool TwoDTableModel::hasModifiedTable() const { return mTable && mTable->isModified(); }

int TwoDTableModel::rowCount(const QModelIndex&) const { return mTable ? mTable->rowCount() : 0; }

int TwoDTableModel::columnCount(const QModelIndex&) const { return mTable ? mTable->columnCount() : 0; }

// In a 3 by 3 table cell (1, 2) passes for any role, since 2 >= 1, while cell (2, 1) passes just
// for the background role. A role of -1, as copyValues passes, is not in the list and so makes
// this a plain test of the diagonal.
bool TwoDTableModel::isCellServed(const QModelIndex& index, int role) const
{
    if (!mTable || !index.isValid())
        return false;
    const int row = index.row();
    const int column = index.column();
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    return column >= row || mLowerCellRoles.contains(role);
}

// Units are converted before rounding, so the decimals count digits in the shown units: a
// converted 12.34567 with three decimals gives "12.346", and 1.5 gives "1.5" once the trailing
// zeros are gone.
QVariant TwoDTableModel::displayText(int row, int column, int decimals) const
{
    if (!mTable)
        return {};
    TwoDTableDataItem* item = mTable->getItem(row, column);
    if (!item)
        return {};
    const QVariant value = item->getValue();
    const QString text = value.toString();
    switch (mTable->getValueType()) {
    case ValueType::DoubleUnits:
    case ValueType::Double: {
        if (text.isEmpty())
            return {};
        bool isNumber = false;
        double number = text.toDouble(&isNumber);
        // A value that reads as no number is shown as it is stored, never as 0.
        if (!isNumber && value.typeId() == QMetaType::QString)
            return text;
        // A value kept as another type than a string is left to QVariant's own conversion.
        if (!isNumber)
            number = value.toDouble();
        if (mTable->getValueType() == ValueType::DoubleUnits)
            number = Units::GenUlmarConvertUnits(number, mTable->getUnits(), units());
        return Units::GenUlmarRemoveTrailingZeros(QStringLiteral("%1").arg(number, 0, 'f', decimals, QLatin1Char(' ')));
    }
    case ValueType::Boolean:
        if (text.isEmpty())
            return {};
        return value.toBool() ? QStringLiteral("On") : QStringLiteral("Off");
    default:
        return {};
    }
}

QVariant TwoDTableModel::data(const QModelIndex& index, int role) const
{
    // A served cell implies an attached table, so the cases below use mTable without testing it
    // again.
    if (role < 0 || role > ItemRole || !isCellServed(index, role))
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return displayText(row, column, 3);
    case Qt::ToolTipRole:
        return mHint.isEmpty() ? QVariant() : QVariant(mHint);
    case Qt::FontRole:
        // Bold marks a value that differs from the parent table's; without a parent there is
        // nothing to compare.
        if (mTable->hasParent() && mTable->getValue(row, column) != mTable->getParentValue(row, column)) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::BackgroundRole:
        return column < row ? QVariant(QColor(Qt::lightGray)) : QVariant();
    case Qt::ForegroundRole:
        return mTable->isItemModified(row, column) ? QVariant(QColor(Qt::red)) : QVariant();
    case ItemRole:
        // Read-only: an empty cell has no item, and asking for one makes none (the editor finds
        // the table through the model).
        if (TwoDTableDataItem* item = mTable->getItem(row, column))
            return QVariant::fromValue(static_cast<void*>(item));
        return {};
    default:
        return {};
    }
}

QVariant TwoDTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!mTable || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // The widget passes these texts on as entity names in cellImageInfo, so they must stay plain
    // names.
    return orientation == Qt::Horizontal ? mTable->getColumnName(section) : mTable->getRowName(section);
}

Qt::ItemFlags TwoDTableModel::flags(const QModelIndex& index) const
{
    // Asking with the background role passes the cells below the diagonal too, so they can be
    // selected as part of a block. Edits there are turned away by createEditor and setData.
    if (isCellServed(index, Qt::BackgroundRole))
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
}

void TwoDTableModel::hintText(int valueType)
{
    switch (valueType) {
    case ValueType::DoubleUnits:
    case ValueType::Double:
        mHint = catalogText(kComponent, 323, "To set multiple cells - select, and edit the last cell");
        break;
    case ValueType::Boolean:
        // The three-argument form of arg fills all places in one pass, so a percent sign in the
        // catalog text is not taken for a place.
        mHint = QStringLiteral("%1 %2/%3")
                    .arg(catalogText(kComponent, 326,
                                     "To set multiple cells - select, hold \"Shift\" button, double click and select"),
                         QStringLiteral("Off"), QStringLiteral("On"));
        break;
    default:
        mHint.clear();
    }
}

bool TwoDTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!mTable || !index.isValid() || role != Qt::EditRole)
        return false;
    const int row = index.row();
    const int column = index.column();
    // Tested here because applyText and pasteBlock hand over cells without sorting out those below
    // the diagonal.
    if (row >= rowCount() || column >= columnCount() || column < row)
        return false;
    const QString text = value.toString();
    const int valueType = mTable->getValueType();
    if (valueType != ValueType::DoubleUnits && valueType != ValueType::Double && valueType != ValueType::Boolean)
        return false;
    bool stored = false;
    if (text.isEmpty()) {
        // An empty text clears the cell (the table hides an inherited value with an own empty
        // cell); a cell that is empty already stays as it is.
        if (mTable->getValue(row, column).toString().isEmpty())
            return false;
        mTable->setValue(row, column, QVariant());
        stored = true;
    } else if (valueType == ValueType::Boolean) {
        stored = setOnOff(row, column, text);
    } else {
        stored = setNumber(row, column, text, valueType == ValueType::DoubleUnits);
    }
    if (stored)
        emit dataChanged(index, index);
    return stored;
}

// The stored value is brought into the entry units for the comparison, and the entry is brought
// back into the table's units for storing. With equal units and 10.12345 stored, the cell shows
// 10.123; entering 10.123 returns false and keeps the hidden digits, while 10.1234 is stored.
bool TwoDTableModel::setNumber(int row, int column, const QString& text, bool withUnits)
{
    bool isNumber = false;
    const double entered = text.trimmed().toDouble(&isNumber);
    // A text that is no number is never stored (it would be stored as 0).
    if (!isNumber)
        return false;
    const int tableUnits = mTable->getUnits();
    const int entryUnits =
        withUnits ? Units::name2Enum(Units::GenUlmarNotification(tableUnits, units())) : Units::NoUnits;
    const QString oldText = mTable->getValue(row, column).toString();
    if (!oldText.isEmpty()) {
        double old = oldText.toDouble();
        if (withUnits && entryUnits != Units::NoUnits && entryUnits != tableUnits)
            old = Units::units2Units(old, tableUnits, entryUnits);
        // The cell shows at most three decimals: entering what it shows changes nothing.
        if (entered == roundedTo3Decimals(old))
            return false;
    }
    const double stored = withUnits ? Units::units2Units(entered, entryUnits, tableUnits) : entered;
    mTable->setValue(row, column, storedNumberText(stored));
    return true;
}

bool TwoDTableModel::setOnOff(int row, int column, const QString& text)
{
    const bool on = text == QLatin1String("On");
    const QVariant old = mTable->getValue(row, column);
    // The emptiness test matters for "Off": an empty value also reads as false, so without it
    // setting an empty cell to Off would count as no change.
    if (!old.toString().isEmpty() && old.toBool() == on)
        return false;
    mTable->setValue(row, column, on);
    return true;
}

} // namespace ZELK
