#include "zelk_errors.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

#include "gui_view_shell.h"

namespace ZELK {

void logFailedCheck(const char* condition, const char* file, int line)
{
    gen__log_write("INTERNAL", "(%s) at %s %d\n", condition, file, line);
    gen__err_sound();
}

void failAssertion(const char* condition, const char* file, int line)
{
    logFailedCheck(condition, file, line);
    gen__log_status_check(StatusInternal, file, line);
    throw InternalException(StatusInternal);
}

void showErrorBox(const QString& message)
{
    gen__log_write("ERROR", "%s\n", message.toUtf8().constData());
    // A box needs a widget application and someone to answer it.
    if (gui__x_windows_off() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok);
    box.exec();
    QApplication::restoreOverrideCursor();
}

void reportCurrentException()
{
    QString message;
    try {
        throw;
    } catch (const InternalException& e) {
        message = e.getMessage();
    } catch (...) {
        message = InternalException::getDefaultMsg();
    }
    showErrorBox(message);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
}

} // namespace ZELK
