#pragma once

#include <QString>

namespace UlmarGenerics {
namespace UtilHelpers {
// True with the whole file in text when the file can be read.
bool readTextFile(const QString& path, QString& text);
} // namespace UtilHelpers
} // namespace UlmarGenerics
