// A table view whose header carries a filter box under each filterable column. The box lists
// "(All)" and the values the view is asked for (filterableItemListRequest; without a receiver
// those of a FilterProxyModel model); choosing a value filters the column of a FilterProxyModel
// model and then notifies, "(All)" clears the column's filter.
#pragma once

#include <QHeaderView>
#include <QModelIndex>
#include <QTableView>
#include <QVector>

#include "ISupportFilterHeader.h"

class QComboBox;
class TableViewWithFilterboxesHeader;

// The header with the boxes; one per section, placed below the section's title.
class FilterBoxHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit FilterBoxHeader(TableViewWithFilterboxesHeader* view);

    QSize sizeHint() const override;
    QComboBox* filterBox(int column) const;
    void rebuild();
    // Offered items; the box keeps its current value unless chosen values are given.
    void redrawColumn(int column, const QStringList& items, const QStringList* chosen = nullptr);
    // Puts each box under its section; a hidden header places them when it is shown.
    void placeBoxes();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onBoxActivated(int column, int index);

    TableViewWithFilterboxesHeader* mView;
    QVector<QComboBox*> mBoxes;
    bool mPlacePending = false;
};

class TableViewWithFilterboxesHeader : public QTableView, public ISupportFilterHeader {
    Q_OBJECT
public:
    // The text of a filter box's first item, which shows every row.
    static QString allItemText();

    explicit TableViewWithFilterboxesHeader(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // Builds the boxes again after the model changed.
    void updateHeader();
    // Fills the column's box again with the values it offers and shows the first of the chosen
    // values (its filter) that it offers, "(All)" when there is none.
    void redrawHeader(int column, const QStringList& chosen);
    FilterBoxHeader* filterHeader() const { return mHeader; }

    // ISupportFilterHeader
    int filterColumnCount() const override;
    int filterBoxItemCount(int column) override;
    QString filterBoxItem(int column, int index) override;
    bool isFilterableColumn(int column) const override;
    QStringList filterableItemList(int column) override;
    QStringList filteredItemList(int column) override;
    void sortColumn(int column, int order) override;
    void filterChanged(int column, const QStringList& selected) override;
    void filterCleared(int column) override;
    bool sortsOnHeaderClick() const override;
    void clearAllFilters() override;

signals:
    void filterableItemListRequest(int column, QStringList& items);
    void sortColumnRequest(int column, int order);
    void filterChangedNotification(int column, QStringList& selected);
    void filterClearedNotification(int column);
    void currentSelectedCellChanged(const QModelIndex& current, const QModelIndex& previous);
    void currentSelectionChangedPublic();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    FilterBoxHeader* mHeader;
};
