// Wildcard matching shared by the rule terms and the text filters.
#pragma once

#include <QString>

namespace UlmarGenerics {
namespace detail {

// Whether the whole text matches the pattern: "*" any run of characters, "?" one character,
// everything else itself. A pattern without wildcards is a plain comparison.
bool globMatches(const QString& pattern, const QString& text, Qt::CaseSensitivity cs);
bool hasWildcards(const QString& pattern);

} // namespace detail
} // namespace UlmarGenerics
