// The module's own icons, each read from its file once for the process.
#pragma once

#include <QIcon>
#include <QString>

namespace ZELK {

// The icon of the picture file (a resource path, most often): decoded the first time it is asked
// for and shared from then on, so that every panel, page and dialog made later draws the same
// icon without reading its picture again.
QIcon cachedIcon(const QString& path);

} // namespace ZELK
