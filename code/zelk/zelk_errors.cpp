#include "zelk_errors.h"

#include <QHash>

#include "zelk_modelcontext.h"

namespace ZELK {

const char* sourceName(const char* file)
{
    // One entry per source file for the life of the process; __FILE__ texts are static.
    static QHash<const char*, QByteArray> names;
    auto it = names.constFind(file);
    if (it == names.constEnd()) {
        QByteArray name(file ? file : "");
        const int dot = name.lastIndexOf('.');
        if (dot > name.lastIndexOf('/'))
            name.truncate(dot);
        it = names.insert(file, name);
    }
    return it->constData();
}

void logFailedCheck(const char* condition, const char* file, int line)
{
    gen__log_write("INTERNAL", "(%s) at %s %d\n", condition, sourceName(file), line);
    gen__err_sound();
}

void logPlace(const char* category, const QString& place)
{
    gen__log_write(category, "  at %s", place.toUtf8().constData());
}

int recordStatus(int status, const char* file, int line)
{
    return gen__log_status_check(status, sourceName(file), line);
}

void failAssertion(const char* condition, const char* file, int line)
{
    logFailedCheck(condition, file, line);
    recordStatus(StatusInternal, file, line);
    throw InternalException(StatusInternal);
}

void raiseStatus(int status, const char* file, int line)
{
    recordStatus(status, file, line);
    throw InternalException(status);
}

void failAssertionAs(const char* condition, int status, const char* file, int line)
{
    logFailedCheck(condition, file, line);
    raiseStatus(status, file, line);
}

QString catalogText(const char* component, int id, const char* english)
{
    const QByteArray key = QByteArrayLiteral("@$@#") + component + QByteArrayLiteral("@$@#GENERAL@$@#") +
                           QByteArray::number(id) + QByteArrayLiteral("@$@#") + english;
    return QString::fromUtf8(gen__nls_nlst(key.constData()));
}

void showErrorBox(const QString& message)
{
    gen__log_write("ERROR", "%s\n", message.toUtf8().constData());
    if (const auto present = modelHooks().presentErrorBox)
        present(message);
}

namespace {
// Inside a catch block: the message of the caught exception.
QString currentExceptionMessage()
{
    try {
        throw;
    } catch (const InternalException& e) {
        return e.getMessage();
    } catch (...) {
        return InternalException::getDefaultMsg();
    }
}
} // namespace

void reportCurrentException()
{
    // The box sets and removes its own arrow cursor; restoring once more here would take off a
    // cursor that the interrupted operation's caller still owns.
    showErrorBox(currentExceptionMessage());
}

void logCurrentException() { gen__log_write("ERROR", "%s\n", currentExceptionMessage().toUtf8().constData()); }

} // namespace ZELK
