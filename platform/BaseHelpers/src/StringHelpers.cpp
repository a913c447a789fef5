/*
 * Checks text for plain ASCII and for use as a file name, and adds or removes the entries of one
 * list in another.
 */
#include "StringHelpers.h"

namespace UlmarGenerics {
namespace StringHelpers {

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 128)
            return false;
    return true;
}

bool isValidFileName(const QString& name)
{
    // An empty name fails here, and so does a leading dot, which also refuses "." and "..".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    static const QString forbidden = QStringLiteral("<>|?*:\"\\/");
    for (const QChar c : name)
        if (forbidden.contains(c))
            return false;
    return true;
}

void mergeLists(int action, const QStringList& source, QStringList& target)
{
    // 1 adds the missing entries, 0 removes every occurrence; another value leaves target alone.
    if (action == 1) {
        for (const QString& text : source)
            if (!target.contains(text))
                target.append(text);
    } else if (action == 0) {
        for (const QString& text : source)
            target.removeAll(text);
    }
}

} // namespace StringHelpers
} // namespace UlmarGenerics
