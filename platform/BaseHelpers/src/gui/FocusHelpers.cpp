// The small helpers' Qt Widgets part.
#include <QApplication>
#include <QWidget>

#include "UtilHelpers.h"

namespace UlmarGenerics {
namespace UtilHelpers {

void clearCurrentFocus()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

} // namespace UtilHelpers
} // namespace UlmarGenerics
