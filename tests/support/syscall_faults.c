/* The file calls of the C library, defined in the test program so that every library of it
 * binds to these; each passes through to the C library's own (RTLD_NEXT) unless a fault is
 * armed for its kind and its path lies below the armed folder. See SyscallFaults.h. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "syscall_faults.h"

enum { MaxTracked = 1024 };

/* Guards the state below while calls of several threads are judged and tracked. The mutex is not
   recursive: decide(), below() and findTracked() run with it held and must not take it themselves. */
static pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER;
static int armed;
static int armedCall;
static char folder[PATH_MAX];
static size_t folderLength;
static int nth;
static int action;
static int error;
static int counted;
static int hasFired;
/* Set by a short write; from then on watched writes fail with ENOSPC until the next arm or disarm. */
static int diskFull;
/* Descriptors opened below the folder while armed: the fd calls are judged by them. */
static struct {
    int fd;
    int writable;
} tracked[MaxTracked];
/* The first trackedCount entries are in use, in no particular order, since a removal moves the
   last one into the gap. */
static int trackedCount;

/* The cast gives the looked-up address the type of the function it stands for. Calling the plain
   name instead would come straight back to the definition here. */
#define REAL(name) ((__typeof__(&name))realFunction(#name))

static void* realFunction(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        /* The message goes out by a raw system call because write() is defined here and would
           itself need realFunction(), which could recurse without end. */
        static const char text[] = "syscall_faults: no such function in the C library\n";
        (void)!syscall(SYS_write, 2, text, sizeof text - 1);
        _exit(127);
    }
    return found;
}

/* Absolute, with repeated "/" and "/./" folded; ".." is left as it is. */
static void absolutePath(int dirfd, const char* path, char* out, size_t size)
{
    char joined[PATH_MAX * 2];
    /* An empty result means the path could not be made absolute; below() then treats it as outside
       the folder. */
    out[0] = '\0';
    if (!path)
        return;
    if (path[0] == '/') {
        snprintf(joined, sizeof joined, "%s", path);
    } else {
        char base[PATH_MAX] = "";
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return;
        } else {
            /* The kernel shows the path of an open directory as the target of this link.
               readlink() does not terminate its result, hence the byte kept free and the zero
               written after it. */
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n <= 0)
                return;
            base[n] = '\0';
        }
        snprintf(joined, sizeof joined, "%s/%s", base, path);
    }
    size_t o = 0;
    /* Skips a slash that another slash or a "." segment follows: "/a//b/./c/" becomes "/a/b/c/",
       and the loop after this one drops the last slash. */
    for (const char* p = joined; *p && o + 1 < size;) {
        if (p[0] == '/' && (p[1] == '/' || (p[1] == '.' && (p[2] == '/' || p[2] == '\0')))) {
            p += p[1] == '/' ? 1 : 2;
            continue;
        }
        out[o++] = *p++;
    }
    while (o > 1 && out[o - 1] == '/')
        --o;
    out[o] = '\0';
}

static int below(int dirfd, const char* path)
{
    char full[PATH_MAX];
    absolutePath(dirfd, path, full, sizeof full);
    /* The character after the prefix must end the name: with folder "/tmp/a", both "/tmp/a" and
       "/tmp/a/x" match, but "/tmp/ab" does not. Symbolic links are not resolved. */
    return full[0] && strncmp(full, folder, folderLength) == 0 &&
           (full[folderLength] == '/' || full[folderLength] == '\0');
}

static int findTracked(int fd)
{
    for (int i = 0; i < trackedCount; ++i)
        if (tracked[i].fd == fd)
            return i;
    return -1;
}

/* The decision for one call of a kind on a watched object: 0 go on, -1 fail (errno set),
 * 1 write half (short write). The kill happens here. */
static int decide(int call)
{
    if (!armed || call != armedCall)
        return 0;
    /* Writes refused because the disk is "full" return before the counter, so the count stays at
       the write that filled it. */
    if (call == SyscallFaultWrite && diskFull) {
        errno = ENOSPC;
        return -1;
    }
    ++counted;
    /* Only the nth call is acted on: with nth 3, calls 1 and 2 pass, the third is hit, and a
       fourth passes again but is still counted. */
    if (nth == 0 || counted != nth)
        return 0;
    hasFired = 1;
    if (action == SyscallFaultKill) {
        pthread_mutex_unlock(&guard);
        kill(getpid(), SIGKILL);
        /* Keeps this thread from returning, and so from making the call, until the signal has
           ended the process. */
        for (;;)
            pause();
    }
    /* A short write armed for another kind of call has no bytes to halve and falls through to a
       plain failure. */
    if (action == SyscallFaultShortWrite && call == SyscallFaultWrite) {
        diskFull = 1;
        return 1;
    }
    errno = error;
    return -1;
}

static int decidePath(int call, int dirfd, const char* path)
{
    pthread_mutex_lock(&guard);
    /* The kind is compared before the path, so the path is only worked out for calls that could be
       hit. */
    const int verdict = armed && call == armedCall && below(dirfd, path) ? decide(call) : 0;
    /* decide() leaves the injected error in errno, which the caller of the file function will
       read, so it is carried past the unlock. */
    const int saved = errno;
    pthread_mutex_unlock(&guard);
    errno = saved;
    return verdict;
}

static int decidePaths(int call, int fromDir, const char* from, int toDir, const char* to)
{
    pthread_mutex_lock(&guard);
    const int verdict =
        armed && call == armedCall && (below(fromDir, from) || below(toDir, to)) ? decide(call) : 0;
    const int saved = errno;
    pthread_mutex_unlock(&guard);
    errno = saved;
    return verdict;
}

/* fd calls: only descriptors opened below the folder; close only of writable ones. */
static int decideFd(int call, int fd)
{
    pthread_mutex_lock(&guard);
    int verdict = 0;
    const int at = armed && call == armedCall ? findTracked(fd) : -1;
    if (at >= 0 && (call != SyscallFaultClose || tracked[at].writable))
        verdict = decide(call);
    const int saved = errno;
    pthread_mutex_unlock(&guard);
    errno = saved;
    return verdict;
}

static int writesOrCreates(int flags)
{
    /* O_RDONLY is zero and cannot be tested as a bit, so the access mode is masked out and
       compared. O_CREAT counts even with read-only access, because it can make a file. */
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE;
}

static void track(int fd, int dirfd, const char* path, int flags)
{
    if (fd < 0)
        return;
    pthread_mutex_lock(&guard);
    if (armed && below(dirfd, path)) {
        /* The system just gave out this number, so an entry that still has it is stale and is
           overwritten instead of doubled. With the table full, a new descriptor goes unwatched. */
        int at = findTracked(fd);
        if (at < 0 && trackedCount < MaxTracked)
            at = trackedCount++;
        if (at >= 0) {
            tracked[at].fd = fd;
            tracked[at].writable = (flags & O_ACCMODE) != O_RDONLY;
        }
    }
    pthread_mutex_unlock(&guard);
}

static void untrack(int fd)
{
    pthread_mutex_lock(&guard);
    const int at = findTracked(fd);
    /* Fills the gap with the last entry: removing 5 from 5, 7, 9 leaves 9, 7. */
    if (at >= 0)
        tracked[at] = tracked[--trackedCount];
    pthread_mutex_unlock(&guard);
}

/* ---- Control --------------------------------------------------------------------------- */

void syscall_faults_arm(int call, const char* under, int n, int act, int err)
{
    pthread_mutex_lock(&guard);
    armed = 1;
    armedCall = call;
    snprintf(folder, sizeof folder, "%s", under);
    folderLength = strlen(folder);
    /* below() expects a slash or the end right after the prefix, so the folder must not end in a
       slash itself. */
    while (folderLength > 1 && folder[folderLength - 1] == '/')
        folder[--folderLength] = '\0';
    nth = n;
    action = act;
    error = err;
    counted = 0;
    hasFired = 0;
    diskFull = 0;
    /* The table starts empty, so a descriptor opened before arming is not watched, even if its
       file lies below the folder. */
    trackedCount = 0;
    pthread_mutex_unlock(&guard);
}

void syscall_faults_disarm(void)
{
    pthread_mutex_lock(&guard);
    armed = 0;
    diskFull = 0;
    trackedCount = 0;
    pthread_mutex_unlock(&guard);
}

int syscall_faults_count(void) { return counted; }
int syscall_faults_fired(void) { return hasFired; }

/* ---- Opening ------------------------------------------------------------------------------ */

static int modeOf(int flags, va_list args)
{
    /* The mode may be fetched only when the flags say the caller passed one; reading an argument
       that is not there is undefined. */
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(args, int) : 0;
}

static int openCommon(int (*real)(int, const char*, int, ...), int dirfd, const char* path, int flags, int mode)
{
    /* Judged before the real call, so a failing open creates or truncates nothing. Read-only opens
       skip this but are tracked below, since a folder's descriptor can be given to fsync. */
    if (writesOrCreates(flags) && decidePath(SyscallFaultOpen, dirfd, path) < 0)
        return -1;
    const int fd = real(dirfd, path, flags, mode);
    track(fd, dirfd, path, flags);
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return openCommon(REAL(openat), dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return openCommon(REAL(openat64), dirfd, path, flags, mode);
}

static int openAtCwd(const char* name, const char* path, int flags, int mode)
{
    /* The lookup by name lets one routine serve both open and open64. The mode is always passed
       on; the system ignores it when no file is created. */
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))realFunction(name);
    if (writesOrCreates(flags) && decidePath(SyscallFaultOpen, AT_FDCWD, path) < 0)
        return -1;
    const int fd = real(path, flags, mode);
    track(fd, AT_FDCWD, path, flags);
    return fd;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return openAtCwd("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return openAtCwd("open64", path, flags, mode);
}

/* glibc's headers turn an open without a mode into these when fortification is on; without them
   such calls would bypass the faults. */
int __open_2(const char* path, int flags) { return openAtCwd("open", path, flags, 0); }
int __open64_2(const char* path, int flags) { return openAtCwd("open64", path, flags, 0); }

/* creat() is by definition an open with these flags, so it counts as the Open kind. */
int creat(const char* path, mode_t mode) { return openAtCwd("open", path, O_WRONLY | O_CREAT | O_TRUNC, (int)mode); }
int creat64(const char* path, mode_t mode)
{
    return openAtCwd("open64", path, O_WRONLY | O_CREAT | O_TRUNC, (int)mode);
}

/* ---- Writing, syncing, closing -------------------------------------------------------------- */

ssize_t write(int fd, const void* buf, size_t count)
{
    const int verdict = decideFd(SyscallFaultWrite, fd);
    if (verdict < 0)
        return -1;
    /* A short write of 9 bytes passes on 4, and the caller gets the smaller count back; a single
       byte is written whole, so the answer is never 0. */
    return REAL(write)(fd, buf, verdict > 0 && count > 1 ? count / 2 : count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    const int verdict = decideFd(SyscallFaultWrite, fd);
    if (verdict < 0)
        return -1;
    return REAL(pwrite)(fd, buf, verdict > 0 && count > 1 ? count / 2 : count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset)
{
    const int verdict = decideFd(SyscallFaultWrite, fd);
    if (verdict < 0)
        return -1;
    return REAL(pwrite64)(fd, buf, verdict > 0 && count > 1 ? count / 2 : count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    const int verdict = decideFd(SyscallFaultWrite, fd);
    if (verdict < 0)
        return -1;
    /* Only the first buffer is used for the short write: buffers of 10 and 20 bytes give 5 bytes
       written out of 30. */
    if (verdict > 0 && count > 0 && iov[0].iov_len > 0)
        return REAL(write)(fd, iov[0].iov_base, iov[0].iov_len > 1 ? iov[0].iov_len / 2 : 1);
    return REAL(writev)(fd, iov, count);
}

/* A watched descriptor's flush is answered without going to the disk: a test needs the answers,
 * and a run through hundreds of faults would otherwise wait on the disk for each. */
static int isWatched(int fd)
{
    pthread_mutex_lock(&guard);
    const int watched = armed && findTracked(fd) >= 0;
    pthread_mutex_unlock(&guard);
    return watched;
}

int fsync(int fd)
{
    /* The fault is judged first; a watched descriptor is answered with 0 only after that, so an
       armed flush can still fail. */
    if (decideFd(SyscallFaultFsync, fd) < 0)
        return -1;
    return isWatched(fd) ? 0 : REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    if (decideFd(SyscallFaultFsync, fd) < 0)
        return -1;
    return isWatched(fd) ? 0 : REAL(fdatasync)(fd);
}

int close(int fd)
{
    /* The decision needs the table entry, so it is made before untrack() removes it. */
    const int verdict = decideFd(SyscallFaultClose, fd);
    const int saved = errno;
    /* Has to come before the real close: once the number is free, another thread may open a file
       under it, and a late untrack() would drop that new entry. */
    untrack(fd);
    /* A failing close still releases the descriptor, as the system's does. */
    const int status = REAL(close)(fd);
    if (verdict < 0) {
        errno = saved;
        return -1;
    }
    return status;
}

/* ---- Names ---------------------------------------------------------------------------------- */

int rename(const char* from, const char* to)
{
    /* One rename counts once, even when both of its paths lie below the folder. */
    if (decidePaths(SyscallFaultRename, AT_FDCWD, from, AT_FDCWD, to) < 0)
        return -1;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (decidePaths(SyscallFaultRename, fromDir, from, toDir, to) < 0)
        return -1;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (decidePaths(SyscallFaultRename, fromDir, from, toDir, to) < 0)
        return -1;
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int mkdir(const char* path, mode_t mode)
{
    if (decidePath(SyscallFaultMkdir, AT_FDCWD, path) < 0)
        return -1;
    return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    if (decidePath(SyscallFaultMkdir, dirfd, path) < 0)
        return -1;
    return REAL(mkdirat)(dirfd, path, mode);
}

int link(const char* from, const char* to)
{
    if (decidePaths(SyscallFaultLink, AT_FDCWD, from, AT_FDCWD, to) < 0)
        return -1;
    return REAL(link)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    /* A file opened with O_TMPFILE can get its name through a source path under /proc/self/fd; the
       target path is then what makes the call count. */
    if (decidePaths(SyscallFaultLink, fromDir, from, toDir, to) < 0)
        return -1;
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    if (decidePath(SyscallFaultUnlink, AT_FDCWD, path) < 0)
        return -1;
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    /* With AT_REMOVEDIR this removes a folder, and it still counts as the Unlink kind. */
    if (decidePath(SyscallFaultUnlink, dirfd, path) < 0)
        return -1;
    return REAL(unlinkat)(dirfd, path, flags);
}

int rmdir(const char* path)
{
    /* Shares the kind and the counter with unlink: deleting one file and then its folder counts 2. */
    if (decidePath(SyscallFaultUnlink, AT_FDCWD, path) < 0)
        return -1;
    return REAL(rmdir)(path);
}
