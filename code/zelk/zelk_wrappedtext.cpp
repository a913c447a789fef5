#include "zelk_wrappedtext.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>

#include <cmath>

namespace ZELK {

namespace {
// The margin of a cell's text.
constexpr int TextMargin = 3;
} // namespace

void layoutWrappedText(const QString& text, const QFont& font, int cellWidth, int maxLines, int& lineCount, int& width)
{
    lineCount = 0;
    width = 0;
    QTextLayout layout(text, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    const QFontMetricsF metrics(font);
    const QStringList hardLines = text.split(QLatin1Char('\n'));
    // A line's own width in whole pixels, with room for the layout's rounding, so that a line that
    // fits is laid out as one.
    const auto hardLineWidth = [&metrics](const QString& line) {
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(line))) + 1;
    };
    // Lines wrap in the width the text is drawn in: the cells move it in by a margin and then
    // take off a margin on either side.
    const int textWidth = qMax(1, cellWidth - 3 * TextMargin);
    int hardLine = 0;
    int w = hardLineWidth(hardLines.value(hardLine));
    layout.beginLayout();
    while (lineCount < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        ++lineCount;
        if (w >= textWidth) {
            line.setLineWidth(textWidth);
            w -= static_cast<int>(line.naturalTextWidth());
        } else {
            line.setLineWidth(w);
            ++hardLine;
            w = hardLineWidth(hardLines.value(hardLine));
        }
        width = static_cast<int>(line.naturalTextWidth() + width);
    }
    layout.endLayout();
    width += cellWidth;
}

} // namespace ZELK
