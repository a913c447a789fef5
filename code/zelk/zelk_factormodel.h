// The table model of the Factors tab: one row per factor definition of a classification set
// (the detalization factors first, then the others by id) and five columns, every cell read
// through the facade. Edits of the display name, options, rounding and description are written
// back through the facade; a refused edit keeps the facade's reason for the cell editor to show.
// A cell whose value changed since the last save is bold and red. No widget headers.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include "UnitsSensitiveEntity_Interface.h"

namespace ZELK {

class FactorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FactorColumn = 0, MethodColumn, OptionsColumn, RoundingColumn, DescriptionColumn, ColumnCount };
    // The row's internal factor name, and the reason the last edit was refused.
    static constexpr int FactorNameRole = Qt::UserRole + 1;
    static constexpr int RefusalRole = Qt::UserRole + 2;

    explicit FactorModel(QObject* parent = nullptr);

    // Makes the set current and shows its factors.
    void setSupplier(const QString& name);
    QString supplierName() const { return mSupplierName; }
    QStringList rows() const { return mRows; }
    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    // The host's units (0 imperial, 1 metric), 5 without a units object.
    int units() const;
    // The units the options are shown and typed in: 78 (mil, oz) with imperial host units, else
    // 79 (micron).
    int optionUnits() const;
    // Whether the set's factor definitions changed since they were read or saved.
    virtual bool isModified();
    // Writes the set; the changed marks go. False (after the error box) when the save failed.
    bool save();
    // Whether the set holds a definition of the row's factor; a row without one is shown marked.
    bool isDefined(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The rows keep their order: the table does not sort.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void buildRows(const QStringList& names);
    QString cellText(const QString& name, int column) const;
    QString optionsText(const QString& name) const;
    bool isChanged(const QString& name, int column) const;
    QVariant undefinedRowData(const QString& name, int column, int role) const;

    QString mSupplierName;
    QStringList mRows;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    bool mSorting = false;
    QString mLastError;
};

} // namespace ZELK
