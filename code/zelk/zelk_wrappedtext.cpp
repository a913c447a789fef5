#include "zelk_wrappedtext.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>

#include <cmath>

namespace ZELK {

namespace {
// The text sits this far inside its cell, on each side.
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
    int hardLine = 0;
    int w = hardLineWidth(hardLines.value(hardLine));
    layout.beginLayout();
    while (lineCount < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        ++lineCount;
        if (w >= cellWidth - 2 * TextMargin) {
            line.setLineWidth(cellWidth);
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
