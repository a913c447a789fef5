// Faults at the system calls, for tests that check what a failing write, fsync, rename, close or
// mkdir (or a kill at one of them) leaves on disk.
//
// A program linked with this library gets its own definitions of the C library's file calls
// (open, write, fsync, close, rename, mkdir, link, unlink and their relatives); the dynamic
// linker binds every library of the program to them, Qt and the module included. They pass
// each call through to the C library unless a fault is armed: then the calls of the armed kind
// on paths below the armed folder are counted, and the nth one fails with the given error (the
// call is not made, except close, which still releases the descriptor), writes only half of its
// bytes, or kills the process (SIGKILL) before it is made. While armed, the flushes (fsync) of
// descriptors below the folder are answered without going to the disk.
#pragma once

#include <QString>

namespace syscallfaults {

enum class Call {
    Open,   // an open that may write or create (O_WRONLY, O_RDWR, O_CREAT, O_TMPFILE), and creat
    Write,  // write, pwrite, writev on a descriptor opened below the folder
    Fsync,  // fsync, fdatasync on a descriptor opened below the folder (directories too)
    Close,  // close of a descriptor opened below the folder for writing
    Rename, // rename, renameat, renameat2 (either path below the folder)
    Mkdir,  // mkdir, mkdirat
    Link,   // link, linkat (either path below the folder)
    Unlink, // unlink, unlinkat, rmdir
};

enum class Action {
    Fail,       // the call fails with the error
    ShortWrite, // a write writes half its bytes (at least one) and answers so; later writes fail
                // with ENOSPC: a disk that fills up
    Kill,       // the process is killed at the call, before it is made
};

const char* callName(Call call);
// The error a failing call of the kind gives when the test names none.
int defaultError(Call call);

// Watches the calls of one kind below the folder (an absolute path) from now on; the nth (1-based)
// is acted on, 0 only counts. error 0 takes the kind's default.
void arm(Call call, const QString& folder, int nth, Action action = Action::Fail, int error = 0);
// Stops watching; counts and the fired mark stay readable.
void disarm();
// Calls of the armed kind below the folder since the last arm.
int count();
// Whether the armed call was reached.
bool fired();

// Disarms when it goes out of scope.
class Armed {
public:
    Armed(Call call, const QString& folder, int nth, Action action = Action::Fail, int error = 0)
    {
        arm(call, folder, nth, action, error);
    }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

} // namespace syscallfaults
