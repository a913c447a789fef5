/*
 * Compares a pattern with a whole text in one forward scan, stepping back only to the latest star,
 * so it needs neither recursion nor extra storage.
 */
#include "GlobMatch.h"

namespace UlmarGenerics {

namespace detail {

bool hasWildcards(const QString& pattern)
{
    return pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
}

bool globMatches(const QString& pattern, const QString& text, Qt::CaseSensitivity cs)
{
    if (!hasWildcards(pattern))
        return pattern.compare(text, cs) == 0;
    int p = 0;
    int t = 0;
    int starP = -1;
    int starT = 0;
    const auto same = [cs](QChar a, QChar b) {
        return cs == Qt::CaseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded();
    };
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == QLatin1Char('?') || (pattern[p] != QLatin1Char('*') && same(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            // The latest star takes one more character and the rest is tried again: for "*ab" on
            // "aab" it first takes nothing, then "a".
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace detail

} // namespace UlmarGenerics
