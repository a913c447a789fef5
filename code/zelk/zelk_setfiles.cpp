/*
 * Replaces the files of a set folder as one and keeps programs apart with locks on the sets
 * folder. An update runs begin, then writers that ask stagedPath where to write, then commit; the
 * destructor drops one that was not committed. commit puts a new folder in place with one rename,
 * or replaces files one by one under a mark that lists them, from which a later recovery puts the
 * old files back. The update takes no lock itself. The lock counts and the one open update are
 * kept per program.
 */
#include "zelk_setfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen_base_low.h"

namespace ZELK {

namespace {

constexpr int StatusFileProblem = 876003;

// Names of what this module makes beside and inside set folders; a kill can leave them.
const QString kUpdatePrefix = QStringLiteral(".zelk-save-");
// Marks the staging of a set that has no folder yet, made beside the place it will take; the next
// prefix marks folders moved aside. removeLeftovers knows both by these names.
const QString kNewFolderPrefix = QStringLiteral(".zelk-new-");
const QString kDeletedPrefix = QStringLiteral(".zelk-del-");
// The staging folders of the low-level library's folder copy and zip extraction, which an
// import makes in the sets folder.
const QString kCopyPrefix = QStringLiteral(".copy-");
const QString kUnzipPrefix = QStringLiteral(".unzip-");
const QString kImportPrefix = QStringLiteral("zelk-import-");
// Inside an update: the new files, the old ones (hard links) and the mark that files are being
// replaced, one line per file: "=" and the name of a replaced file, "+" and that of a new one.
const QString kNewFolder = QStringLiteral("new");
// Hard links work within one file system, which holds here because the update lies inside the set
// folder.
const QString kOldFolder = QStringLiteral("old");
const QString kReplacingMark = QStringLiteral("replacing");

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// Eight hexadecimal digits, filled up with zeros: 0x1a2b becomes "00001a2b".
QString randomPart() { return QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0'); }

// Gives one spelling per path, which the lock registry uses as its key: "/a/sets/" and
// "/a/b/../sets" both become "/a/sets". Symbolic links are not resolved.
QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool exists(const QString& path)
{
    // lstat looks at the entry itself, so a link whose target is gone still counts as there. An
    // entry that cannot be examined counts as absent.
    struct stat info {};
    return ::lstat(local(path).constData(), &info) == 0;
}

// Flushes a file or folder to disk by its path; false with errno set.
bool syncPath(const QString& path)
{
    // Opening for reading is enough for fsync and works for folders too, where the flush makes new
    // names and renames last.
    const int fd = ::open(local(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close may change errno, and the callers log the reason of the failed flush from it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// Carries on after a short write: if 6 of 10 bytes are taken, data moves on by 6 and the last 4
// are written in the next round. On failure errno holds the reason.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A write of zero bytes sets no errno, so the callers would log a stale reason.
            if (done == 0)
                errno = EIO;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// The entry names of a folder, hidden ones too; false when it cannot be read.
bool folderEntries(const QString& folder, QStringList& names)
{
    DIR* dir = ::opendir(local(folder).constData());
    if (!dir)
        return false;
    // readdir returns null both at the end and on an error; errno alone tells them apart, so it
    // has to be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

// Removes a folder this module made, with what is in it; false (logged as a warning) when some
// of it stays.
bool removeTree(const QString& folder)
{
    // A folder that is already gone counts as removed, so callers may repeat the call.
    if (!exists(folder))
        return true;
    if (QDir(folder).removeRecursively())
        return true;
    gen__log_write("WARNING", "Can't remove folder %s: %s", local(folder).constData(),
                   systemReason(errno).toUtf8().constData());
    return false;
}

// Has to be called right after the failed flush, as it takes the reason from errno. It is a
// warning because the change in the folder has already been made.
void warnUnflushed(const QString& folder)
{
    gen__log_write("WARNING", "Can't flush folder %s to disk: %s", local(folder).constData(),
                   systemReason(errno).toUtf8().constData());
}

// Renames a folder to a name that must not exist.
bool renameNoReplace(const QString& from, const QString& to)
{
    // Check and rename are one step here. A plain rename would silently take the place of an empty
    // folder of that name.
    if (::renameat2(AT_FDCWD, local(from).constData(), AT_FDCWD, local(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: check, then rename.
    if (exists(to)) {
        // Gives the same error as the no-replace rename, which the callers test for. If a filled
        // folder appears after this check, the rename fails by itself, possibly with ENOTEMPTY.
        errno = EEXIST;
        return false;
    }
    return ::rename(local(from).constData(), local(to).constData()) == 0;
}

// A new hidden folder "<parent>/<prefix><random>" of the mode an ordinary folder gets.
QString makeHiddenFolder(const QString& parent, const QString& prefix)
{
    // Another name is tried only when the one drawn is taken; any other error ends the search,
    // with errno left for the caller's message.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = parent + "/" + prefix + randomPart();
        if (::mkdir(local(name).constData(), 0777) == 0)
            return name;
        if (errno != EEXIST)
            return QString();
    }
    errno = EEXIST;
    return QString();
}

// ---- The lock registry: one descriptor per folder, shared by the nested locks of a program.

struct HeldLock {
    // flock ties a lock to the open descriptor, so a second open of the same folder would be shut
    // out by this program's own first one. Nested locks therefore share this descriptor, and it
    // stays -1 when the folder could not be opened.
    int fd = -1;
    bool lockless = false; // the folder could not be locked: reads go on without
    // How many live SetsFolderLock objects of each mode share the entry. The system lock is meant
    // to be exclusive while exclusive is above 0, and the entry goes when both reach 0.
    int shared = 0;
    int exclusive = 0;
};

QHash<QString, HeldLock>& heldLocks()
{
    static QHash<QString, HeldLock> locks;
    return locks;
}

// Returned by reference, so that setWaitLimit changes it for all later waits of the program.
int& waitLimit()
{
    static int milliseconds = 20000;
    return milliseconds;
}

// Busy means that someone else holds the lock; Unsupported means that flock failed for another
// reason, and waiting longer would not help.
enum class Wait { Locked, Busy, Unsupported };

// Polls without blocking, since flock has no time limit of its own. The pauses run 5, 10, 20, 40,
// 80 and then 100 milliseconds. The lock is tried once before the deadline is looked at, even with
// a limit of 0.
Wait waitForLock(int fd, int operation, bool tryOnly)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimit());
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return Wait::Locked;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Wait::Unsupported;
        if (tryOnly || std::chrono::steady_clock::now() >= deadline)
            return Wait::Busy;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

void logBusy(const QString& folder)
{
    gen__log_write("ERROR", "Can't lock folder %s: another program has been using it for %d seconds",
                   local(folder).constData(), waitLimit() / 1000);
}

// ---- Updates in place: the mark and what undoes it.

bool writeMark(const QString& path, const QStringList& replaced, const QStringList& added)
{
    // Replacing a.xml and adding b.xml gives the lines "=a.xml" and "+b.xml".
    QByteArray text;
    for (const QString& name : replaced)
        text += "=" + local(name) + "\n";
    for (const QString& name : added)
        text += "+" + local(name) + "\n";
    const int fd = ::open(local(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mark has to be on disk before the first file is replaced, so its content is flushed here
    // and its name in the folder at the end.
    bool written = writeAll(fd, text.constData(), static_cast<size_t>(text.size())) && ::fsync(fd) == 0;
    const int saved = errno;
    // A failed close also counts as a failed write and keeps its own errno; otherwise the errno of
    // the write or flush is restored.
    if (::close(fd) != 0 && written) {
        written = false;
    } else {
        errno = saved;
    }
    return written && syncPath(QFileInfo(path).absolutePath());
}

bool readMark(const QString& path, QStringList& replaced, QStringList& added)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The text ends with a line break, so split gives an empty last part; a lone sign has no
        // name to act on.
        if (line.size() < 2)
            continue;
        const QString name = QFile::decodeName(line.mid(1));
        // Only plain names of the folder itself: nothing outside it is ever touched.
        if (name.contains('/') || name == "." || name == "..")
            continue;
        (line.startsWith('=') ? replaced : added) << name;
    }
    return true;
}

// Puts the old files of an interrupted update back: the replaced ones from their links, the new
// ones removed. False (logged) when one cannot be put back.
bool undoUpdate(const QString& folder, const QString& update, const QStringList& replaced, const QStringList& added)
{
    // Goes on after a failure, so that as many files as possible come back. It can be repeated: an
    // old file already moved back is no longer in the update, and a new one already removed is no
    // longer in the folder.
    bool whole = true;
    for (const QString& name : replaced) {
        const QString old = update + "/" + kOldFolder + "/" + name;
        // Still the same file as the link when it was not replaced yet: the rename changes nothing.
        if (exists(old) && ::rename(local(old).constData(), local(folder + "/" + name).constData()) != 0) {
            logStorageFailure("put back file", folder + "/" + name, systemReason(errno));
            whole = false;
        }
    }
    for (const QString& name : added) {
        const QString placed = folder + "/" + name;
        // A new file still waiting in the update was not moved yet, so a file of that name in the
        // folder is not from this update and stays.
        if (!exists(update + "/" + kNewFolder + "/" + name) && exists(placed) &&
            ::unlink(local(placed).constData()) != 0) {
            logStorageFailure("remove file", placed, systemReason(errno));
            whole = false;
        }
    }
    if (!syncPath(folder))
        warnUnflushed(folder);
    return whole;
}

// An update without its mark has either replaced nothing yet or replaced everything, so removing
// its folder is enough. With a mark the old files go back first.
bool recoverUpdate(const QString& folder, const QString& update)
{
    const QString mark = update + "/" + kReplacingMark;
    if (exists(mark)) {
        QStringList replaced;
        QStringList added;
        if (!readMark(mark, replaced, added) || !undoUpdate(folder, update, replaced, added)) {
            gen__log_write("ERROR",
                           "Can't put back the files of folder %s that an interrupted save replaced; they are "
                           "kept in %s",
                           local(folder).constData(), local(update).constData());
            // The update is kept, because it may hold the last link to an old file.
            return false;
        }
        gen__log_write("WARNING", "A save of folder %s was interrupted: its previous files are put back",
                       local(folder).constData());
    }
    return removeTree(update);
}

// The update that stagedPath and isStaged refer to; null when none is open. It is not owned: begin
// sets it, commit and the destructor clear it.
SetFilesUpdate*& activeUpdate()
{
    static SetFilesUpdate* update = nullptr;
    return update;
}

} // namespace

// ---- Failures ------------------------------------------------------------------------------

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The words of what complete the sentence: "write file" gives "Can't write file", then the path
// and the reason.
void logStorageFailure(const char* what, const QString& path, const QString& reason)
{
    gen__log_write("ERROR", "Can't %s %s: %s", what, local(path).constData(), reason.toUtf8().constData());
}

// The old content is gone as soon as this returns a descriptor, even when nothing is written
// afterwards.
int openEmptiedFile(const QString& path)
{
    return ::open(local(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void logUnreachableFile(const QString& path)
{
    struct stat info {};
    // A missing file is not logged; a file that is there but cannot be reached is.
    if (::stat(local(path).constData(), &info) != 0 && errno != ENOENT)
        logStorageFailure("read file", path, systemReason(errno));
}

bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    const int fd = openEmptiedFile(path);
    if (fd < 0) {
        logStorageFailure("create file", path, systemReason(errno));
        return false;
    }
    return writeAndClose(fd, path, bytes);
}

// Takes over fd and closes it whether or not the write succeeds. The data is not flushed to disk
// here; commit does that for staged files.
bool writeAndClose(int fd, const QString& path, const QByteArray& bytes)
{
    const bool written = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // The write error was saved before close could change errno. When the write went well,
        // errno is that of close, which on some file systems is the first to report a full disk.
        logStorageFailure("write file", path, systemReason(written ? errno : writeError));
        return false;
    }
    return true;
}

// ---- The sets folder lock ------------------------------------------------------------------

SetsFolderLock::SetsFolderLock(const QString& setsFolder, Mode mode) : SetsFolderLock(setsFolder, mode, false) {}

SetsFolderLock::SetsFolderLock(const QString& setsFolder, Mode mode, bool tryOnly)
    : mFolder(cleanAbsolute(setsFolder)), mMode(mode)
{
    acquire(tryOnly);
}

void SetsFolderLock::setWaitLimit(int milliseconds) { waitLimit() = milliseconds; }

// Either joins the entry this program already has for the folder or opens and locks the folder and
// makes one. A constructor cannot return a failure, so callers have to ask isHeld.
void SetsFolderLock::acquire(bool tryOnly)
{
    QHash<QString, HeldLock>& locks = heldLocks();
    auto found = locks.find(mFolder);
    if (found != locks.end()) {
        HeldLock& held = found.value();
        // The conversion is needed just for the first exclusive lock. flock gives up the shared
        // lock before it takes the exclusive one, so another program can get in between and what
        // was read before may have changed.
        if (mMode == Exclusive && held.exclusive == 0 && !held.lockless) {
            // A shared lock of this program becomes exclusive for a while.
            const Wait result = waitForLock(held.fd, LOCK_EX, tryOnly);
            if (result == Wait::Busy) {
                // A refused conversion gives up the shared lock too: it is taken again.
                waitForLock(held.fd, LOCK_SH, false);
                if (!tryOnly)
                    logBusy(mFolder);
                return;
            }
        }
        (mMode == Shared ? held.shared : held.exclusive) += 1;
        mHeld = mCounted = true;
        return;
    }
    HeldLock held;
    held.fd = ::open(local(mFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held.fd < 0) {
        // Writing without a lock is refused when the folder cannot be opened, while reading goes
        // on with a warning.
        if (mMode == Exclusive) {
            logStorageFailure("lock folder", mFolder, systemReason(errno));
            return;
        }
        gen__log_write("WARNING", "Can't lock folder %s (%s): it is read without the lock", local(mFolder).constData(),
                       systemReason(errno).toUtf8().constData());
        held.lockless = true;
    } else {
        const Wait result = waitForLock(held.fd, mMode == Shared ? LOCK_SH : LOCK_EX, tryOnly);
        if (result == Wait::Busy) {
            ::close(held.fd);
            if (!tryOnly)
                logBusy(mFolder);
            return;
        }
        if (result == Wait::Unsupported) {
            gen__log_write("WARNING", "Can't lock folder %s (%s): other programs are not kept out",
                           local(mFolder).constData(), systemReason(errno).toUtf8().constData());
            // On a file system without flock both modes go on, and later nested locks skip the
            // conversion.
            held.lockless = true;
        }
    }
    (mMode == Shared ? held.shared : held.exclusive) = 1;
    // From here the registry owns the descriptor; the last lock to go closes it.
    locks.insert(mFolder, held);
    mHeld = mCounted = true;
}

SetsFolderLock::~SetsFolderLock()
{
    // An object that got no lock added nothing to the counts and must not take anything off them.
    if (!mCounted)
        return;
    QHash<QString, HeldLock>& locks = heldLocks();
    auto found = locks.find(mFolder);
    if (found == locks.end())
        return;
    HeldLock& held = found.value();
    (mMode == Shared ? held.shared : held.exclusive) -= 1;
    // Closing the descriptor releases the system lock.
    if (held.shared == 0 && held.exclusive == 0) {
        if (held.fd >= 0)
            ::close(held.fd);
        locks.erase(found);
        return;
    }
    if (mMode == Exclusive && held.exclusive == 0 && held.fd >= 0)
        ::flock(held.fd, LOCK_SH); // back to the shared lock it was before
}

SetFolderReading::SetFolderReading(const QString& setsFolder, const QString& setFolder)
{
    // Looks at the set under a shared lock and, if an interrupted update is found, repairs it
    // under an exclusive one and looks again. After three rounds the set is read as it stands,
    // under the shared lock.
    for (int attempt = 0; attempt < 3; ++attempt) {
        mLock = std::make_unique<SetsFolderLock>(setsFolder, SetsFolderLock::Shared);
        if (!hasUnfinishedUpdate(setFolder))
            return;
        // Released first, so that two readers that both want to repair do not each hold a shared
        // lock that blocks the other.
        mLock.reset();
        const SetsFolderLock exclusive(setsFolder, SetsFolderLock::Exclusive);
        if (exclusive.isHeld())
            recoverSetFolder(setFolder);
    }
    mLock = std::make_unique<SetsFolderLock>(setsFolder, SetsFolderLock::Shared);
}

// ---- What a set's files were ---------------------------------------------------------------

SetDiskState SetDiskState::of(const QString& folder)
{
    SetDiskState state;
    struct stat info {};
    if (::stat(local(folder).constData(), &info) != 0) {
        // A folder that does not exist is a known state; any other error leaves the state unknown,
        // and difference then reports nothing.
        state.mKnown = errno == ENOENT;
        return state;
    }
    state.mExists = S_ISDIR(info.st_mode);
    if (!state.mExists) {
        state.mKnown = true;
        return state;
    }
    DIR* dir = ::opendir(local(folder).constData());
    if (!dir)
        return state; // unknown: no save is refused for a folder that cannot be read
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Hidden entries, among them the folder of an update, and the RuleStagesSet files in any
        // spelling of case do not count as changes of the set.
        if (name.startsWith('.') || name.startsWith(QLatin1String("RuleStagesSet."), Qt::CaseInsensitive))
            continue;
        struct stat file {};
        if (::fstatat(dirFd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
            continue;
        File record;
        // A file replaced by a rename has another inode, so the change shows even when size and
        // time are the same.
        record.inode = file.st_ino;
        record.size = file.st_size;
        // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
        record.modified = qint64(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec;
        state.mFiles.insert(name, record);
    }
    ::closedir(dir);
    state.mKnown = true;
    return state;
}

// Answers the name of the first file that was changed, removed or added, and an empty text when
// there is none or when either state is unknown.
QString SetDiskState::difference(const SetDiskState& now) const
{
    if (!mKnown || !now.mKnown)
        return QString();
    if (mExists != now.mExists)
        return QStringLiteral("the folder");
    for (auto it = mFiles.begin(); it != mFiles.end(); ++it) {
        const auto there = now.mFiles.find(it.key());
        if (there == now.mFiles.end() || !(there.value() == it.value()))
            return it.key();
    }
    for (auto it = now.mFiles.begin(); it != now.mFiles.end(); ++it)
        if (!mFiles.contains(it.key()))
            return it.key();
    return QString();
}

// ---- Replacing a set's files as one ---------------------------------------------------------

SetFilesUpdate::SetFilesUpdate(const QString& folder) : mFolder(cleanAbsolute(folder)) {}

SetFilesUpdate::~SetFilesUpdate()
{
    if (activeUpdate() == this)
        activeUpdate() = nullptr;
    // Reached with mDone false only while no file of the set has been replaced, so dropping the
    // staging folder leaves the set as it was.
    if (!mDone && !mStaging.isEmpty())
        removeTree(mStaging);
}

// Chooses between two ways: an existing folder gets an update inside it, a missing one is built
// whole under a hidden name beside its place. One update can be open at a time, because stagedPath
// has no other way to know which one is meant.
int SetFilesUpdate::begin()
{
    if (activeUpdate()) {
        gen__log_write("INTERNAL", "(%s) at %s %d\n", "no other update is open", __FILE__, __LINE__);
        return StatusFileProblem;
    }
    struct stat info {};
    mInPlace = ::stat(local(mFolder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (mInPlace) {
        mStaging = makeHiddenFolder(mFolder, kUpdatePrefix);
        mNew = mStaging + "/" + kNewFolder;
        if (!mStaging.isEmpty() && ::mkdir(local(mNew).constData(), 0700) != 0) {
            // removeTree may change errno, which the message below still needs.
            const int error = errno;
            removeTree(mStaging);
            mStaging.clear();
            errno = error;
        }
    } else {
        // A folder under a base that does not exist yet gets the base made, as a save always did.
        const QString parent = QFileInfo(mFolder).absolutePath();
        if (QFileInfo(parent).isDir() || QDir().mkpath(parent))
            mStaging = makeHiddenFolder(parent, kNewFolderPrefix);
        mNew = mStaging;
    }
    if (mStaging.isEmpty()) {
        logStorageFailure(mInPlace ? "write into folder" : "create folder", mFolder, systemReason(errno));
        return StatusFileProblem;
    }
    // Set last, so that a begin that fails leaves no update open.
    activeUpdate() = this;
    return 0;
}

QString SetFilesUpdate::stagedPath(const QString& path)
{
    SetFilesUpdate* update = activeUpdate();
    if (!update || !isStaged(path))
        return path;
    // For the folder /s/A, the path /s/A/x.xml becomes /s/A/.zelk-save-<random>/new/x.xml. The
    // name is noted once, however often it is asked for, since commit works through this list.
    const QString name = QFileInfo(path).fileName();
    if (!update->mStaged.contains(name))
        update->mStaged << name;
    return update->mNew + "/" + name;
}

bool SetFilesUpdate::isStaged(const QString& path)
{
    const SetFilesUpdate* update = activeUpdate();
    // Compares the parent folder, so files in a subfolder of the set are not staged and keep their
    // own path.
    return update && QDir::cleanPath(QFileInfo(path).absolutePath()) == update->mFolder;
}

int SetFilesUpdate::commit()
{
    // Closed before anything can fail: paths asked for from now on are the real ones, and a commit
    // that fails cannot be tried again.
    if (activeUpdate() == this)
        activeUpdate() = nullptr;
    if (mStaging.isEmpty() || mDone)
        return StatusFileProblem;
    // What the writers left (an empty document leaves no file) goes to disk first.
    QStringList present;
    // A name that was handed out but has no file is dropped; in an update in place the old file of
    // that name then stays. The flush comes before the renames, or a power cut could leave a new
    // name with incomplete content.
    for (const QString& name : mStaged) {
        if (!exists(mNew + "/" + name))
            continue;
        if (!syncPath(mNew + "/" + name)) {
            logStorageFailure("write file", mFolder + "/" + name, systemReason(errno));
            return StatusFileProblem;
        }
        present << name;
    }
    mStaged = present;
    if (!syncPath(mNew)) {
        logStorageFailure(mInPlace ? "write into folder" : "create folder", mFolder, systemReason(errno));
        return StatusFileProblem;
    }
    return mInPlace ? commitInPlace() : commitNewFolder();
}

int SetFilesUpdate::commitNewFolder()
{
    // A single rename makes the whole set appear, so this way needs no mark and no undo. On
    // failure the destructor removes the staging folder.
    if (!renameNoReplace(mStaging, mFolder)) {
        const int error = errno;
        logStorageFailure("create folder", mFolder,
                          error == EEXIST || error == ENOTEMPTY
                              ? QStringLiteral("a folder of that name was made meanwhile, by another program")
                              : systemReason(error));
        return StatusFileProblem;
    }
    mDone = true;
    const QString parent = QFileInfo(mFolder).absolutePath();
    if (!syncPath(parent))
        warnUnflushed(parent);
    return 0;
}

int SetFilesUpdate::commitInPlace()
{
    QStringList replaced;
    QStringList added;
    // Checks all the targets before one is touched, so a refusal leaves the set as it was. The
    // rename needs rights on the folder only, and it would replace a link itself, hence the tests
    // on each file.
    for (const QString& name : mStaged) {
        const QString target = mFolder + "/" + name;
        struct stat info {};
        if (::lstat(local(target).constData(), &info) != 0) {
            added << name;
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            logStorageFailure("write file", target, QStringLiteral("not a plain file"));
            return StatusFileProblem;
        }
        // A file its owner made read-only keeps its content; so does the rest of the set.
        if (::access(local(target).constData(), W_OK) != 0) {
            logStorageFailure("write file", target, systemReason(errno));
            return StatusFileProblem;
        }
        (void)::chmod(local(mNew + "/" + name).constData(), info.st_mode & 07777);
        replaced << name;
    }
    const QString oldFolder = mStaging + "/" + kOldFolder;
    if (::mkdir(local(oldFolder).constData(), 0700) != 0) {
        logStorageFailure("write into folder", mFolder, systemReason(errno));
        return StatusFileProblem;
    }
    // The links cost no copy, and the files keep their names meanwhile. Once a new file is renamed
    // over the name, the old content lives on through its link.
    for (const QString& name : replaced) {
        if (::link(local(mFolder + "/" + name).constData(), local(oldFolder + "/" + name).constData()) != 0) {
            logStorageFailure("write into folder", mFolder, systemReason(errno));
            return StatusFileProblem;
        }
    }
    // From the mark on, an interruption is undone when the set is next read.
    const QString mark = mStaging + "/" + kReplacingMark;
    if (!writeMark(mark, replaced, added)) {
        logStorageFailure("write into folder", mFolder, systemReason(errno));
        return StatusFileProblem;
    }
    // Used for failures after the mark: some files may be replaced by then, so the destructor's
    // tidying is not enough.
    const auto undo = [&](const char* what, const QString& path, int error) {
        logStorageFailure(what, path, systemReason(error));
        rollBack(replaced, added);
        return StatusFileProblem;
    };
    // Each rename swaps one file in a single step, so its name refers to either the old or the new
    // content in full.
    for (const QString& name : mStaged) {
        const QString target = mFolder + "/" + name;
        if (::rename(local(mNew + "/" + name).constData(), local(target).constData()) != 0)
            return undo("replace file", target, errno);
    }
    // The renames have to be on disk before the mark goes; otherwise a crash could keep some old
    // files with nothing left to tell of it.
    if (!syncPath(mFolder))
        return undo("write into folder", mFolder, errno);
    // This is the turning point: while the mark is there, recovery brings the old files back;
    // without it, recovery removes just the update's folder.
    if (::unlink(local(mark).constData()) != 0)
        return undo("write into folder", mFolder, errno);
    // The new files stand; what follows only tidies up.
    mDone = true;
    removeTree(mStaging);
    if (!syncPath(mFolder))
        warnUnflushed(mFolder);
    return 0;
}

bool SetFilesUpdate::rollBack(const QStringList& replaced, const QStringList& added)
{
    mDone = true; // what stays is either removed here or left for the recovery
    if (!undoUpdate(mFolder, mStaging, replaced, added)) {
        gen__log_write("ERROR",
                       "Can't put back the previous files of folder %s; they are kept in %s and put back "
                       "when the set is next read",
                       local(mFolder).constData(), local(mStaging).constData());
        // The mark stays beside the old files, so the next recovery can try again.
        return false;
    }
    ::unlink(local(mStaging + "/" + kReplacingMark).constData());
    // Comes after the mark is gone, so that an interrupted removal does not leave a mark without
    // the files it refers to.
    removeTree(mStaging);
    return true;
}

// Takes the set away in one rename and leaves the deleting to the caller, who gets the new path in
// aside. The result is 0 or a system error number, and aside stays empty on failure.
int moveSetFolderAside(const QString& folder, QString& aside)
{
    aside.clear();
    // The path is cleaned first, because with a trailing slash the folder itself would be taken
    // for its parent.
    const QString parent = QFileInfo(cleanAbsolute(folder)).absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = parent + "/" + kDeletedPrefix + randomPart();
        if (renameNoReplace(folder, name)) {
            aside = name;
            if (!syncPath(parent))
                warnUnflushed(parent);
            return 0;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            return errno;
    }
    return EEXIST;
}

bool hasUnfinishedUpdate(const QString& folder)
{
    QStringList names;
    if (!folderEntries(folder, names))
        return false;
    for (const QString& name : names)
        if (name.startsWith(kUpdatePrefix))
            return true;
    return false;
}

bool recoverSetFolder(const QString& folder)
{
    QStringList names;
    // A folder that is missing or cannot be read counts as having nothing to recover.
    if (!folderEntries(folder, names))
        return true;
    bool clean = true;
    for (const QString& name : names)
        if (name.startsWith(kUpdatePrefix) && !recoverUpdate(folder, folder + "/" + name))
            clean = false;
    return clean;
}

void removeLeftovers(const QString& setsFolder)
{
    QStringList names;
    if (!folderEntries(setsFolder, names))
        return;
    const auto isLeftover = [](const QString& name) {
        return name.startsWith(kNewFolderPrefix) || name.startsWith(kDeletedPrefix) || name.startsWith(kCopyPrefix) ||
               name.startsWith(kUnzipPrefix);
    };
    // Looks without a lock first, so that in the usual case, with nothing left over, no exclusive
    // lock is asked for.
    bool any = false;
    for (const QString& name : names)
        any = any || isLeftover(name) || name.startsWith(kUpdatePrefix) ||
              (!name.startsWith('.') && hasUnfinishedUpdate(setsFolder + "/" + name));
    if (any) {
        // Does not wait: when another program is using the folder, the leftovers stay for a later
        // call.
        const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive, true);
        if (lock.isHeld()) {
            for (const QString& name : names) {
                const QString path = setsFolder + "/" + name;
                // Links are passed over, so nothing outside the sets folder is removed through
                // one.
                if (isLeftover(name) && QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
                    gen__log_write("NONE", "Removed what an interrupted operation left: %s", local(path).constData());
                    removeTree(path);
                } else if (!name.startsWith('.') && QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
                    recoverSetFolder(path);
                }
            }
            recoverSetFolder(setsFolder);
        }
    }
    // Import folders of the temporary folder: those no program holds any more.
    const QString base = temporaryFolderBase();
    QStringList temporary;
    if (!folderEntries(base, temporary))
        return;
    for (const QString& name : temporary) {
        if (!name.startsWith(kImportPrefix))
            continue;
        const QString path = base + "/" + name;
        // O_NOFOLLOW refuses a link, which could lead to a folder elsewhere.
        const int fd = ::open(local(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A TemporaryFolder keeps its folder locked while it lives, and flock also refuses a
        // second descriptor of the same program, so folders in use are passed over.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            gen__log_write("NONE", "Removed what an interrupted operation left: %s", local(path).constData());
            removeTree(path);
        }
        ::close(fd);
    }
}

// ---- Temporary folders ---------------------------------------------------------------------

QString temporaryFolderBase()
{
    const char* configured = std::getenv("ULMAR_TMP");
    // A variable that is set but empty counts as not set.
    return configured && *configured ? QDir::cleanPath(QFile::decodeName(configured)) : QDir::tempPath();
}

TemporaryFolder::TemporaryFolder(const char* prefix)
{
    char folder[1024] = {};
    const int status = gen__fs_make_temp_dir(prefix, folder);
    if (status != 0) {
        gen__log_status_check(status, __FILE__, __LINE__);
        // The path stays empty, which is how a caller can tell that there is no folder.
        return;
    }
    mPath = QFile::decodeName(folder);
    mLock = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Held until the destructor closes the descriptor; it tells removeLeftovers that the folder is
    // in use.
    if (mLock >= 0)
        ::flock(mLock, LOCK_EX | LOCK_NB);
}

TemporaryFolder::~TemporaryFolder()
{
    // The folder may have been moved or removed in the meantime, which is no failure.
    if (!mPath.isEmpty() && exists(mPath)) {
        const int status = gen__fs_deldir(local(mPath).constData(), 0);
        if (status != 0)
            gen__log_status_check(status, __FILE__, __LINE__);
    }
    // Released after the removal, so that no other program starts clearing the same folder
    // halfway.
    if (mLock >= 0)
        ::close(mLock);
}

} // namespace ZELK
