// The values table of the constraints page: one row per rule of the shown constraint of the
// current set, column 0 the value and one column per affecting factor; the proxy that the
// header's filter boxes drive, and the filter of the constraint tree's names. No widgets here.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include "StringListFilter.h"
#include "UnitsSensitiveEntity_Interface.h"

namespace ZELK {

class ConstraintRef;
class ConstraintRefSet;
class FactorDef;
class IConstraintDef;
class ParentChildConstraintHandler;

// The factor columns of the shown constraint, shared by every values model of the process.
struct ACTableColumnCache {
    QString constraintName;
    QString setName;
    QMap<int, FactorDef*> factorsByColumn;
    int factorColumnCount = -1;

    // Unchanged for the same non-empty constraint and set; otherwise the columns are forgotten.
    void setKey(const QString& constraint, const QString& set);
    static ACTableColumnCache& instance();
};

class ACTableModel : public QAbstractTableModel {
public:
    // The rule of a row (a void pointer) and a cell's edit text.
    static constexpr int RuleRole = Qt::UserRole + 1;
    static constexpr int EditTextRole = Qt::UserRole + 2;

    explicit ACTableModel(QObject* parent = nullptr);
    ~ACTableModel() override;
    ACTableModel(const ACTableModel&) = delete;
    ACTableModel& operator=(const ACTableModel&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    virtual ConstraintRef* getConstraintRef(const QModelIndex& index) const;
    virtual void resetColumnCache();

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    // The host's units (0 or 1), 5 without a units object.
    int getUnits() const;
    // The units values are shown in: 2 with imperial host units, else 3.
    int displayUnits() const;
    void setConstraints(IConstraintDef* definition);
    IConstraintDef* getConstraint() const { return mConstraint; }
    void clear();
    // Back to the order of the rule set's list.
    void restoreRuleOrder();
    bool applyPercentChanges(const QStringList& percentages);
    void restorePreviousValues();
    bool isModified();
    void saveValues();

private:
    QStringList getColumnFactorNames() const;
    FactorDef* getColumnFactor(int column) const;
    QVariant cellData(const QModelIndex& index, int role) const;
    bool setNumericValue(ConstraintRef* rule, double number, int entryUnits);
    bool setOnOffValue(ConstraintRef* rule, bool on);
    bool storeValue(ConstraintRef* rule, const QVariant& value);
    void tidyParentChild(ConstraintRefSet* ruleSet, IConstraintDef* definition);

    QList<ConstraintRef*> mShownRules;
    QList<ConstraintRef*> mAllRules;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    bool mSorting = false;
    IConstraintDef* mConstraint = nullptr;
    ParentChildConstraintHandler* mParentChildHandler;
};

// Between the values model and its view; the filter boxes of the view's header drive it. It
// never sorts by itself: a sort request goes to the values model.
class ConstraintsFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ConstraintsFilterProxyModel(QObject* parent = nullptr);

    // The distinct display texts of a column among the source rows, in row order.
    void filterableItemList(int column, QStringList& list) const;
    // Only rows whose text in the column is one of the texts pass.
    void setColumnFilter(int column, const QStringList& accepted);
    void resetColumnFilter(int column);
    bool filtersExist() const { return !mFilters.isEmpty(); }
    const QMap<int, QStringList>& columnFilters() const { return mFilters; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QMap<int, QStringList> mFilters;
};

// The filter of the constraint tree's texts.
class ConstraintsFilter : public UlmarGenerics::StringListFilter {
public:
    ConstraintsFilter() : UlmarGenerics::StringListFilter(QString()) {}
    // An empty filter shows every text.
    bool matches(const QString& text) override
    {
        return paramCount() == 0 || UlmarGenerics::StringListFilter::matches(text);
    }
};

} // namespace ZELK
