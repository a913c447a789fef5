// How a table cell's text wraps: the cell delegates of the rule tables and of the analysis
// variables size and draw their texts by it.
#pragma once

#include <QFont>
#include <QString>

namespace ZELK {

// Lays the text out with word wrap in a cell of that width, each of its own lines ("\n") on a
// line of its own: lineCount receives the number of lines (at most maxLines), width the widths
// of the lines together plus the cell's width.
void layoutWrappedText(const QString& text, const QFont& font, int cellWidth, int maxLines, int& lineCount, int& width);

} // namespace ZELK
