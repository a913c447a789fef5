/*
 * Puts a combo box under the title of each filterable column of a table and turns a pick in it
 * into a column filter. setModel rebuilds the boxes; a pick goes from the header to the view's
 * filterChanged or filterCleared, which set the filter on a FilterProxyModel, tell listeners by
 * signal and then refill the boxes of the other columns. The header owns the boxes and asks the
 * view for columns and items. It keeps one slot per column, null where a column has no box.
 */
#include "TableViewWithFilterboxesHeader.h"

#include <QComboBox>
#include <QMetaMethod>
#include <QResizeEvent>
#include <QShowEvent>

#include "FilterProxyModel.h"

namespace {
// Room below a section's title for its box.
constexpr int BoxMargin = 2;
} // namespace

FilterBoxHeader::FilterBoxHeader(TableViewWithFilterboxesHeader* view) : QHeaderView(Qt::Horizontal, view), mView(view)
{
    setSectionsClickable(true);
    // Top alignment keeps the title clear of the box, which placeBoxes puts in the lower part of
    // the header.
    setDefaultAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(this, &QHeaderView::sectionResized, this, &FilterBoxHeader::placeBoxes);
    connect(this, &QHeaderView::sectionMoved, this, &FilterBoxHeader::placeBoxes);
    connect(this, &QHeaderView::geometriesChanged, this, &FilterBoxHeader::placeBoxes);
}

// Adds the tallest box and a margin above and below it: a title of 20 pixels and a box of 22 give
// 20 + 22 + 2 * 2 = 46.
QSize FilterBoxHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (!mBoxes.isEmpty()) {
        int boxHeight = 0;
        for (const QComboBox* box : mBoxes)
            if (box)
                boxHeight = qMax(boxHeight, box->sizeHint().height());
        size.setHeight(size.height() + boxHeight + 2 * BoxMargin);
    }
    return size;
}

// Null stands both for a column out of range and for a column without a box, so callers test the
// result.
QComboBox* FilterBoxHeader::filterBox(int column) const
{
    return column >= 0 && column < mBoxes.size() ? mBoxes.at(column) : nullptr;
}

void FilterBoxHeader::rebuild()
{
    qDeleteAll(mBoxes);
    mBoxes.clear();
    const int columns = mView->filterColumnCount();
    for (int column = 0; column < columns; ++column) {
        QComboBox* box = nullptr;
        if (mView->isFilterableColumn(column)) {
            box = new QComboBox(viewport());
            box->setObjectName(QStringLiteral("filterBox%1").arg(column));
            // activated is sent for the user's picks and not for setCurrentIndex, so refilling a
            // box sets no filter.
            connect(box, qOverload<int>(&QComboBox::activated), this,
                    [this, column](int index) { onBoxActivated(column, index); });
            // A child made after its parent was shown stays hidden until it is shown itself.
            box->show();
        }
        // A column without a box still takes a slot, so that the position in mBoxes stays the
        // column number. The box must be in the list before redrawColumn, which finds it through
        // filterBox.
        mBoxes << box;
        redrawColumn(column, box ? mView->filterableItemList(column) : QStringList());
    }
    updateGeometry();
    placeBoxes();
}

// Refills a box with "(All)" and the items, then picks the entry to show. Without chosen the
// present pick is kept if it is still among the items; with chosen the first of its values found
// wins, and an empty chosen gives "(All)".
void FilterBoxHeader::redrawColumn(int column, const QStringList& items, const QStringList* chosen)
{
    QComboBox* box = filterBox(column);
    if (!box)
        return;
    // Read before clear() drops it; entry 0 is "(All)" and counts as no pick.
    const QString current = box->currentIndex() > 0 ? box->currentText() : QString();
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(TableViewWithFilterboxesHeader::allItemText());
    box->addItems(items);
    int keep = current.isEmpty() ? 0 : box->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (chosen) {
        keep = 0;
        for (const QString& value : *chosen) {
            const int found = box->findText(value, Qt::MatchFixedString);
            // Above 0 leaves out both "not found" (-1) and the "(All)" entry. This search ignores
            // case, unlike the one for the kept pick.
            if (found > 0) {
                keep = found;
                break;
            }
        }
    }
    box->setCurrentIndex(keep < 0 ? 0 : keep);
}

void FilterBoxHeader::placeBoxes()
{
    // Every section's resize asks for it, and the title's height is the layout of every title:
    // a table filled or widened column by column while hidden would lay them out again and
    // again.
    mPlacePending = !isVisible();
    if (mPlacePending)
        return;
    // The base class height is the title alone; this class's own sizeHint would count the boxes as
    // well and push them down.
    const int titleHeight = QHeaderView::sizeHint().height();
    for (int column = 0; column < mBoxes.size(); ++column) {
        QComboBox* box = mBoxes.at(column);
        if (!box)
            continue;
        const int boxHeight = box->sizeHint().height();
        // The column is a logical index, so a moved section takes its box along. A section at 100
        // that is 80 wide gets a box at 102 that is 76 wide; a very narrow one gets width 0
        // instead of a negative one.
        box->setGeometry(sectionViewportPosition(column) + BoxMargin, titleHeight + BoxMargin,
                         qMax(0, sectionSize(column) - 2 * BoxMargin), boxHeight);
        box->setVisible(!isSectionHidden(column));
    }
}

void FilterBoxHeader::resizeEvent(QResizeEvent* event)
{
    QHeaderView::resizeEvent(event);
    placeBoxes();
}

void FilterBoxHeader::showEvent(QShowEvent* event)
{
    QHeaderView::showEvent(event);
    // Catches up on the placing that was put off while the header was hidden.
    if (mPlacePending)
        placeBoxes();
}

void FilterBoxHeader::onBoxActivated(int column, int index)
{
    if (index <= 0) {
        mView->filterCleared(column);
        return;
    }
    // The box exists here, as the call comes from its own signal.
    mView->filterChanged(column, QStringList{filterBox(column)->itemText(index)});
}

QString TableViewWithFilterboxesHeader::allItemText() { return QStringLiteral("(All)"); }

TableViewWithFilterboxesHeader::TableViewWithFilterboxesHeader(QWidget* parent)
    : QTableView(parent), mHeader(new FilterBoxHeader(this))
{
    setHorizontalHeader(mHeader);
}

void TableViewWithFilterboxesHeader::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    updateHeader();
}

void TableViewWithFilterboxesHeader::updateHeader() { mHeader->rebuild(); }

// Shows a filter set from outside in the column's box without setting the filter itself.
void TableViewWithFilterboxesHeader::redrawHeader(int column, const QStringList& chosen)
{
    mHeader->redrawColumn(column, isFilterableColumn(column) ? filteredItemList(column) : QStringList(), &chosen);
}

int TableViewWithFilterboxesHeader::filterColumnCount() const { return model() ? model()->columnCount() : 0; }

int TableViewWithFilterboxesHeader::filterBoxItemCount(int column)
{
    const QComboBox* box = mHeader->filterBox(column);
    return box ? box->count() : 0;
}

QString TableViewWithFilterboxesHeader::filterBoxItem(int column, int index)
{
    const QComboBox* box = mHeader->filterBox(column);
    return box ? box->itemText(index) : QString();
}

bool TableViewWithFilterboxesHeader::isFilterableColumn(int column) const
{
    return column >= 0 && column < filterColumnCount();
}

QStringList TableViewWithFilterboxesHeader::filterableItemList(int column)
{
    QStringList items;
    // A connected listener takes the place of the proxy as the source of the items; the proxy is
    // asked just when nobody listens.
    if (isSignalConnected(QMetaMethod::fromSignal(&TableViewWithFilterboxesHeader::filterableItemListRequest)))
        emit filterableItemListRequest(column, items);
    else if (auto* proxy = qobject_cast<FilterProxyModel*>(model()))
        proxy->filterableItemList(column, items);
    return items;
}

// Asks the proxy directly, past any listener of filterableItemListRequest. Without a
// FilterProxyModel the list is empty and a box refilled from it holds just "(All)".
QStringList TableViewWithFilterboxesHeader::filteredItemList(int column)
{
    QStringList items;
    if (auto* proxy = qobject_cast<FilterProxyModel*>(model()))
        proxy->filterableItemList(column, items);
    return items;
}

void TableViewWithFilterboxesHeader::sortColumn(int column, int order)
{
    emit sortColumnRequest(column, order);
    // Order 0 sorts ascending and 1 descending; any other value sorts a proxy by column -1, which
    // brings back the order of the source model.
    if (order == 0 || order == 1)
        sortByColumn(column, order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    else if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(model()))
        proxy->sort(-1);
}

void TableViewWithFilterboxesHeader::filterChanged(int column, const QStringList& selected)
{
    // The view's own proxy filters first; a page that listens may refine the filter.
    if (auto* proxy = qobject_cast<FilterProxyModel*>(model()))
        proxy->setColumnFilter(column, selected);
    QStringList items = selected;
    emit filterChangedNotification(column, items);
    // The changed column keeps its full list, so that the user can switch straight to another
    // value.
    for (int other = 0; other < filterColumnCount(); ++other)
        if (other != column)
            mHeader->redrawColumn(other, filteredItemList(other));
}

void TableViewWithFilterboxesHeader::filterCleared(int column)
{
    if (auto* proxy = qobject_cast<FilterProxyModel*>(model()))
        proxy->resetColumnFilter(column);
    emit filterClearedNotification(column);
    for (int other = 0; other < filterColumnCount(); ++other)
        if (other != column)
            mHeader->redrawColumn(other, filteredItemList(other));
}

bool TableViewWithFilterboxesHeader::sortsOnHeaderClick() const { return isSortingEnabled(); }

void TableViewWithFilterboxesHeader::clearAllFilters()
{
    // The proxy is reset before the header is rebuilt, so the new boxes are filled from unfiltered
    // rows and start at "(All)".
    if (auto* proxy = qobject_cast<FilterProxyModel*>(model()))
        proxy->reset();
    updateHeader();
}

void TableViewWithFilterboxesHeader::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    emit currentSelectedCellChanged(current, previous);
}

void TableViewWithFilterboxesHeader::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    emit currentSelectionChangedPublic();
}
