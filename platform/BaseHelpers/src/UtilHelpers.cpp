#include "UtilHelpers.h"

#include <QFile>

namespace UlmarGenerics {
namespace UtilHelpers {

bool readTextFile(const QString& path, QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromUtf8(f.readAll());
    return true;
}

} // namespace UtilHelpers
} // namespace UlmarGenerics
