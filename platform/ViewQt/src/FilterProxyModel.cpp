/*
 * Filters a source model by per-column lists of accepted display texts, held in one map. Each
 * change to the map invalidates the filter, which makes Qt ask filterAcceptsRow about the rows
 * again. That check and the list of values on offer share passesFilters, so both judge rows by the
 * same rule.
 */
#include "FilterProxyModel.h"

#include <QSet>

FilterProxyModel::FilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void FilterProxyModel::setModel(QAbstractItemModel* model) { setSourceModel(model); }

void FilterProxyModel::reset()
{
    // Saved filters outlive a reset: a page saves them, shows its data again (which resets) and
    // then restores them.
    mFilters.clear();
    invalidateFilter();
}

void FilterProxyModel::filterableItemList(int column, QStringList& out) const
{
    out.clear();
    const QAbstractItemModel* source = sourceModel();
    if (!source || column < 0 || column >= source->columnCount())
        return;
    QSet<QString> seen;
    for (int row = 0; row < source->rowCount(); ++row) {
        // Skipping the column's own filter keeps its rejected values on offer: with A accepted out
        // of A and B, both are still listed.
        if (!passesFilters(row, QModelIndex(), column))
            continue;
        const QString text = source->index(row, column).data(Qt::DisplayRole).toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            out << text;
        }
    }
    // Only the order ignores case; "Top" and "top" stay separate entries.
    out.sort(Qt::CaseInsensitive);
}

void FilterProxyModel::setColumnFilter(int column, const QStringList& accepted)
{
    // An empty list still counts as a filter and rejects every row; resetColumnFilter lifts it.
    mFilters.insert(column, accepted);
    invalidateFilter();
}

void FilterProxyModel::resetColumnFilter(int column)
{
    if (mFilters.remove(column) > 0)
        invalidateFilter();
}

bool FilterProxyModel::filtersExist() const { return !mFilters.isEmpty(); }

QStringList FilterProxyModel::columnFilter(int column) const { return mFilters.value(column); }

void FilterProxyModel::saveCurrentFilters()
{
    mSavedFilters = mFilters;
    // The flag tells a saved empty set, which restoring applies, from nothing saved.
    mHasSaved = true;
}

bool FilterProxyModel::restoreSavedFilters()
{
    if (!mHasSaved)
        return false;
    mFilters = mSavedFilters;
    // One save serves one restore.
    mHasSaved = false;
    invalidateFilter();
    return true;
}

bool FilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return passesFilters(sourceRow, sourceParent, -1) &&
           QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool FilterProxyModel::passesFilters(int sourceRow, const QModelIndex& sourceParent, int skippedColumn) const
{
    const QAbstractItemModel* source = sourceModel();
    for (auto it = mFilters.constBegin(); it != mFilters.constEnd(); ++it) {
        if (it.key() == skippedColumn)
            continue;
        const QString text = source->index(sourceRow, it.key(), sourceParent).data(Qt::DisplayRole).toString();
        if (!it.value().contains(text))
            return false;
    }
    return true;
}
