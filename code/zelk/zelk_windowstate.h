// Where the editor windows keep their geometry between sessions.
#pragma once

#include <QString>

class QWidget;

namespace ZELK {

// Window geometry, main-window state and splitter states of a window key, kept in the
// settings file the host names for the key (INI format). Only main windows take part.
void restoreWindowState(const QString& key, QWidget* window);
void saveWindowState(const QString& key, QWidget* window);

} // namespace ZELK
