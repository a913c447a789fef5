/*
 * Small helpers that read a text file, find the lowest row or column of a selection, and remember
 * which source places were reported.
 */
#include "UtilHelpers.h"

#include <QFile>
#include <QModelIndex>

#include <set>
#include <string>
#include <utility>

namespace UlmarGenerics {
namespace UtilHelpers {

bool readTextFile(const QString& path, QString& text)
{
    QFile f(path);
    // On failure text keeps its old value.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromUtf8(f.readAll());
    return true;
}

int getMinIndexesRow(const QModelIndexList& indexes)
{
    // -1 means none seen yet, and is the answer for an empty list.
    int smallest = -1;
    for (const QModelIndex& index : indexes)
        if (smallest < 0 || index.row() < smallest)
            smallest = index.row();
    return smallest;
}

int getMinIndexesCol(const QModelIndexList& indexes)
{
    int smallest = -1;
    for (const QModelIndex& index : indexes)
        if (smallest < 0 || index.column() < smallest)
            smallest = index.column();
    return smallest;
}

bool wasReportedBefore(const char* file, int line)
{
    // Process-wide and never released, like the host thread that asks.
    static auto* reported = new std::set<std::pair<std::string, int>>();
    // insert reports false for a known pair, so the first call answers false.
    return !reported->insert({file ? file : "", line}).second;
}

} // namespace UtilHelpers
} // namespace UlmarGenerics
