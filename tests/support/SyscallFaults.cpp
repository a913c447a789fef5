/*
 * Translates the typed fault requests of a test into the plain ints and C strings of the C
 * functions underneath, which hold all the state. arm() comes first and resets the counter and the
 * fired mark; the code under test then runs, and count() and fired() tell what it reached.
 */
#include "SyscallFaults.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include "syscall_faults.h"

namespace syscallfaults {

// The enums cross to the C side by cast, so the numbers must match; an entry put before Unlink
// here alone shifts it and stops the build.
static_assert(static_cast<int>(Call::Open) == SyscallFaultOpen && static_cast<int>(Call::Unlink) == SyscallFaultUnlink,
              "the kinds of both sides agree");
static_assert(static_cast<int>(Action::Kill) == SyscallFaultKill, "the actions of both sides agree");

const char* callName(Call call)
{
    switch (call) {
    case Call::Open:
        return "open";
    case Call::Write:
        return "write";
    case Call::Fsync:
        return "fsync";
    case Call::Close:
        return "close";
    case Call::Rename:
        return "rename";
    case Call::Mkdir:
        return "mkdir";
    case Call::Link:
        return "link";
    case Call::Unlink:
        return "unlink";
    }
    return "?";
}

int defaultError(Call call)
{
    switch (call) {
    case Call::Open:
    case Call::Write:
    case Call::Mkdir:
    case Call::Link:
        return ENOSPC;
    case Call::Rename:
    case Call::Unlink:
        return EACCES;
    case Call::Fsync:
    case Call::Close:
        return EIO;
    }
    return EIO;
}

void arm(Call call, const QString& folder, int nth, Action action, int error)
{
    // The C side compares paths as text, so the folder goes over absolute, without "..", in the
    // file system's encoding.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    syscall_faults_arm(static_cast<int>(call), path.constData(), nth, static_cast<int>(action),
                       error != 0 ? error : defaultError(call));
}

void disarm() { syscall_faults_disarm(); }
int count() { return syscall_faults_count(); }
bool fired() { return syscall_faults_fired() != 0; }

} // namespace syscallfaults
