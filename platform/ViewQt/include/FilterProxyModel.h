// A sort and filter proxy with one filter per column: a row passes when, in every filtered
// column, its display text is one of the column's accepted texts.
#pragma once

#include <QMap>
#include <QSortFilterProxyModel>
#include <QStringList>

class FilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FilterProxyModel(QObject* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    // Drops every filter; saved filters stay until they are restored.
    void reset();
    // The distinct display texts of the column, sorted, among the source rows that the other
    // columns' filters let through.
    void filterableItemList(int column, QStringList& out) const;
    void setColumnFilter(int column, const QStringList& accepted);
    void resetColumnFilter(int column);
    bool filtersExist() const;
    QStringList columnFilter(int column) const;
    void saveCurrentFilters();
    // True when saved filters were put back.
    bool restoreSavedFilters();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool passesFilters(int sourceRow, const QModelIndex& sourceParent, int skippedColumn) const;

    QMap<int, QStringList> mFilters;
    QMap<int, QStringList> mSavedFilters;
    bool mHasSaved = false;
};
