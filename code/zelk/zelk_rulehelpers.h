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

// How a Boolean rule value's text reads. The words On, Off, true, false, yes and no count in any
// letter case (the checklist's own reading of "on" and "off" ignores it too); any other text is
// read as a number whose whole part is 1 (true) or not; Unknown for a text that is no number
// either, which reads as false.
enum class BooleanText { Empty, True, False, Unknown };
inline BooleanText readBooleanText(const QString& text)
{
    if (text.isEmpty())
        return BooleanText::Empty;
    for (const char* word : {"On", "true", "yes"})
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return BooleanText::True;
    for (const char* word : {"Off", "false", "no"})
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return BooleanText::False;
    bool number = false;
    const double value = text.toDouble(&number);
    if (!number)
        return BooleanText::Unknown;
    return static_cast<long long>(value) == 1 ? BooleanText::True : BooleanText::False;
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
