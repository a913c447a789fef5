/*
 * Saving and restoring mirror each other: both take the file from the host and use the entries
 * "key.geometry", "key.viewState" and "key.splitterState.0", ".1" and so on. An entry renamed on
 * one side must be renamed on the other, or the stored layout is not found. Splitters are told
 * apart only by their place among the window's children, so the window must be fully built before
 * it is restored.
 */
#include "zelk_windowstate.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

#include "gen_base_low.h"
#include "zelk_errors.h"

namespace ZELK {

namespace {

// The settings file of a window key; empty when the host names none. A failing host call raises.
QString windowSettingsPath(const QString& key)
{
    char buffer[512] = {};
    const int status = gen__ulmar_get_dir(16, key.toLocal8Bit().constData(), buffer);
    if (status != 0)
        raiseStatus(status, __FILE__, __LINE__);
    return QString::fromLocal8Bit(buffer);
}

QList<QSplitter*> windowSplitters(QWidget* window) { return window->findChildren<QSplitter*>(); }

} // namespace

void restoreWindowState(const QString& key, QWidget* window)
{
    if (!window || !window->inherits("QMainWindow"))
        return;
    const QString path = windowSettingsPath(key);
    // Before the first save there is no file, and the window keeps the layout it has.
    if (path.isEmpty() || !gen__unix_check_existance(path.toLocal8Bit().constData()))
        return;
    QSettings settings(path, QSettings::IniFormat);
    // A missing entry reads as an empty array, which Qt refuses, leaving that part as it is.
    window->restoreGeometry(settings.value(QStringLiteral("%1.geometry").arg(key)).toByteArray());
    // The 0 must match the version given to saveState, or Qt refuses the state.
    static_cast<QMainWindow*>(window)->restoreState(
        settings.value(QStringLiteral("%1.viewState").arg(key)).toByteArray(), 0);
    const QList<QSplitter*> splitters = windowSplitters(window);
    for (int i = 0; i < splitters.size(); ++i)
        splitters[i]->restoreState(settings.value(QStringLiteral("%1.splitterState.%2").arg(key).arg(i)).toByteArray());
}

void saveWindowState(const QString& key, QWidget* window)
{
    if (!window || !window->inherits("QMainWindow"))
        return;
    const QString path = windowSettingsPath(key);
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("%1.geometry").arg(key), window->saveGeometry());
    settings.setValue(QStringLiteral("%1.viewState").arg(key), static_cast<QMainWindow*>(window)->saveState(0));
    const QList<QSplitter*> splitters = windowSplitters(window);
    for (int i = 0; i < splitters.size(); ++i)
        settings.setValue(QStringLiteral("%1.splitterState.%2").arg(key).arg(i), splitters[i]->saveState());
    settings.sync();
}

} // namespace ZELK
