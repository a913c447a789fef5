// Small helpers that the rule records, the rule store, its file reader and its handlers share.
#pragma once

#include <QByteArray>
#include <QString>

#include "zelk_entities.h"

namespace ZELK::rulehelpers {

// Threshold fraction of a constraint without thresholds of its own.
constexpr double kDefaultThreshold = 0.15;

inline QByteArray local8(const QString& text) { return text.toLocal8Bit(); }

inline bool isNumericType(int valueType)
{
    return valueType == ValueType::DoubleUnits || valueType == ValueType::Double;
}

// A text that a numeric value cannot take; an empty one stands for 0, as the editors leave it.
inline bool isNoNumber(const QString& text)
{
    bool number = false;
    text.toDouble(&number);
    return !number && !text.isEmpty();
}

// QString::simplified without its copy when the text is simple already (no white space at
// either end, none but single blanks inside): a set's reading simplifies every factor name of
// every constraint's list, and they nearly all are.
inline QString simpleForm(const QString& text)
{
    bool simple = true;
    for (qsizetype i = 0; i < text.size() && simple; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(' '))
            simple = i > 0 && i + 1 < text.size() && text[i + 1] != QLatin1Char(' ');
        else
            simple = !c.isSpace();
    }
    return simple ? text : text.simplified();
}

} // namespace ZELK::rulehelpers
