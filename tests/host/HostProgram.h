// Runs the stand-in host program as a person does, on the demo installation, and keeps what it
// printed. Header only: the host program's tests share it.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "TestSupport.h"

namespace hostprogram {

struct HostRun {
    int exitCode = -1; // -1: it did not end, or crashed
    QString out;
    QString err;
};

// zelk-host with the demo installation, the arguments and the commands, offscreen and with a
// runtime folder of its own under the given one (so standard error holds only what the host
// says).
inline HostRun run(const QString& scratch, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(testsupport::binDir() + "/bin/zelk-host");
    process.setArguments(QStringList{"--install", testsupport::demoDir() + "/install"} + arguments);
    const QString runtime = scratch + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start();
    HostRun result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace hostprogram
