#pragma once

#include <QModelIndexList>
#include <QString>

namespace UlmarGenerics {
namespace UtilHelpers {
// Takes the focus from the focused widget, so that an open cell editor commits its value. In
// BaseHelpersGui, which links Qt Widgets.
void clearCurrentFocus();

// True with the whole file in text when the file can be read.
bool readTextFile(const QString& path, QString& text);

// Smallest row, or column, of the indexes; -1 for an empty list.
int getMinIndexesRow(const QModelIndexList& indexes);
int getMinIndexesCol(const QModelIndexList& indexes);

// Report-once check of a source place: false the first time it is asked for (file, line),
// true every later time, so a repeated fault is reported once per process.
bool wasReportedBefore(const char* file, int line);
} // namespace UtilHelpers
} // namespace UlmarGenerics
