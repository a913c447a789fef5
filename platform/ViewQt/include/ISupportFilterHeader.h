// What a view offers the filter boxes of its header: which columns filter, which values a
// column's box lists, and what happens when a box changes.
#pragma once

#include <QString>
#include <QStringList>

class ISupportFilterHeader {
public:
    virtual ~ISupportFilterHeader() = default;

    virtual int filterColumnCount() const = 0;
    virtual int filterBoxItemCount(int column) = 0;
    virtual QString filterBoxItem(int column, int index) = 0;
    // Whether the column gets a filter box.
    virtual bool isFilterableColumn(int column) const = 0;
    // The values a column's box offers.
    virtual QStringList filterableItemList(int column) = 0;
    // The column's values among the rows that the other columns' filters let through.
    virtual QStringList filteredItemList(int column) = 0;
    // order 0 and 1 sort the column; any other value returns to the model's order.
    virtual void sortColumn(int column, int order) = 0;
    virtual void filterChanged(int column, const QStringList& selected) = 0;
    virtual void filterCleared(int column) = 0;
    // Whether a click on a header section sorts by that column.
    virtual bool sortsOnHeaderClick() const = 0;
    virtual void clearAllFilters() = 0;
};
