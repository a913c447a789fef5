/*
 * Filters text by a list of alternatives: setFilter splits the pattern into trimmed, non-empty
 * parts, and matches accepts a text as soon as one part fits. A filter without parts matches
 * nothing.
 */
#include "StringListFilter.h"

#include <QRegularExpression>

#include "GlobMatch.h"

namespace UlmarGenerics {

namespace {
const QString kMatchesNothing = QStringLiteral("NO_ERF_VARIABLES");
}

StringListFilter::StringListFilter(const QString& pattern) { setFilter(pattern); }

StringListFilter::~StringListFilter() = default;

void StringListFilter::setFilter(const QString& pattern, const QString& separator)
{
    mPattern = pattern;
    const QRegularExpression split(separator.isEmpty() ? QStringLiteral("\\|") : separator);
    mParams.clear();
    // An invalid separator expression leaves the part list empty, so nothing matches.
    if (!split.isValid())
        return;
    for (const QString& part : pattern.split(split)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            mParams << trimmed;
    }
}

bool StringListFilter::matches(const QString& text)
{
    for (int i = 0; i < mParams.size(); ++i)
        if (matchesFilterParam(text, i))
            return true;
    return false;
}

bool StringListFilter::matchesFilterParam(const QString& text, int index) const
{
    if (index < 0 || index >= mParams.size())
        return false;
    const QString& param = mParams[index];
    if (param == kMatchesNothing)
        return false;
    // Quotes are tested before wildcards, so "R*" in quotes matches only the text R*, case
    // included, while a bare R1 is found inside "xr12".
    if (param.size() >= 2 && param.startsWith(QLatin1Char('"')) && param.endsWith(QLatin1Char('"')))
        return text == param.mid(1, param.size() - 2);
    if (detail::hasWildcards(param))
        return detail::globMatches(param, text, Qt::CaseInsensitive);
    return text.contains(param, Qt::CaseInsensitive);
}

} // namespace UlmarGenerics
