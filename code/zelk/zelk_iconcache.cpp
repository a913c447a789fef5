#include "zelk_iconcache.h"

#include <QHash>

namespace ZELK {

QIcon cachedIcon(const QString& path)
{
    // A handful of pictures: kept for the life of the process, as the panels are.
    static QHash<QString, QIcon> icons;
    auto it = icons.constFind(path);
    if (it == icons.constEnd())
        it = icons.insert(path, QIcon(path));
    return *it;
}

} // namespace ZELK
