// A text filter made of alternatives ("Via|Pad|\"Drill\""): a text passes when it matches one
// of them. An alternative in double quotes matches only that very text; any other matches a
// text that contains it without regard to case, with "*" and "?" as wildcards when it holds
// them (then it must match the whole text). The alternative "NO_ERF_VARIABLES" matches nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace UlmarGenerics {

class StringListFilter {
public:
    explicit StringListFilter(const QString& pattern = QString());
    virtual ~StringListFilter();

    // separator: a regular expression between alternatives; empty means "|". Alternatives are
    // trimmed and empty ones dropped.
    virtual void setFilter(const QString& pattern, const QString& separator = QString());
    const QString& pattern() const { return mPattern; }
    const QStringList& params() const { return mParams; }
    int paramCount() const { return static_cast<int>(mParams.size()); }
    // Whether the text matches any alternative; false when there are none.
    virtual bool matches(const QString& text);
    // Whether the text matches the alternative at index (false outside the alternatives).
    bool matchesFilterParam(const QString& text, int index) const;

private:
    QString mPattern;
    QStringList mParams;
};

} // namespace UlmarGenerics
