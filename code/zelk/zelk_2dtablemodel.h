// The item model of a two-dimensional table: one row per row entity, one column per column
// entity, a cell per pair. A cell and its mirror image across the diagonal are one value, so only
// the cells on and above the diagonal are served; those below are grey and empty. No widgets here.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include "UnitsSensitiveEntity_Interface.h"

namespace ZELK {

class TwoDTableData;

class TwoDTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A cell's item (own or inherited, a void pointer to its TwoDTableDataItem); invalid for a
    // cell without one. Asking never changes the table.
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit TwoDTableModel(QObject* parent = nullptr);
    ~TwoDTableModel() override;
    TwoDTableModel(const TwoDTableModel&) = delete;
    TwoDTableModel& operator=(const TwoDTableModel&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Only the edit role, only served cells; a text in the shown units. True when a value was
    // stored or cleared.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A table is attached and carries its own modified flag.
    virtual bool hasModifiedTable() const;

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    // The units object's units; 5 without one.
    int units() const;
    // Null detaches (the hint stays); the model is reset either way.
    void setTable(TwoDTableData* table);
    TwoDTableData* table() const { return mTable; }
    // Clears the table's modified marks and resets the model; nothing without a table.
    void refresh();
    // The cell's text: numbers in the model's units with the decimals and no trailing zeros,
    // "On"/"Off"; invalid for an empty cell and for other value types.
    QVariant displayText(int row, int column, int decimals) const;
    // Inside the table and on or above the diagonal; below it only the background role.
    bool isCellServed(const QModelIndex& index, int role) const;
    // Sets the hint for the value type: the multi-cell editing instructions, empty for tables
    // whose cells cannot be edited.
    void hintText(int valueType);
    const QString& hint() const { return mHint; }

private:
    bool setNumber(int row, int column, const QString& text, bool withUnits);
    bool setOnOff(int row, int column, const QString& text);

    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    TwoDTableData* mTable = nullptr;
    QString mHint;
    QList<int> mLowerCellRoles;
};

} // namespace ZELK
