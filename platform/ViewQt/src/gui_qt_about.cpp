/*
 * Shows an about box and keeps its title and text, so that they can be read back even when no box
 * appears.
 */
#include "gui_qt_about.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <string>

#include "gui_view_shell.h"

namespace {
std::string gTitle;
std::string gText;
} // namespace

const char* viewqt::lastAboutTitle() { return gTitle.c_str(); }
const char* viewqt::lastAboutText() { return gText.c_str(); }

extern "C" int gui__qt_show_about_window(void* data, const char* title, const char* text)
{
    gTitle = title ? title : "";
    gText = text ? text : "";
    // Message boxes need a QApplication; the cast also fails for a missing or a purely core
    // application.
    if (gui__x_windows_off() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    QMessageBox::about(static_cast<QWidget*>(data), QString::fromStdString(gTitle), QString::fromStdString(gText));
    return 0;
}
