#pragma once

#include <QString>
#include <QStringList>

namespace UlmarGenerics {
namespace StringHelpers {

// True when every character is ASCII (below 128); an empty text is ASCII.
bool isAscii(const QString& text);
// False for an empty name, a name beginning with "." and a name holding any of < > | ? * : " \ /.
bool isValidFileName(const QString& name);
// action 1: every source text not yet in target is appended (in source order); action 0: every
// occurrence of a source text is removed from target; other actions change nothing.
// Texts compare with regard to case.
void mergeLists(int action, const QStringList& source, QStringList& target);

} // namespace StringHelpers
} // namespace UlmarGenerics
