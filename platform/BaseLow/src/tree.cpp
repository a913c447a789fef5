// Folder trees of the zip and copy functions (POSIX, so that every unreadable folder and every
// failing call is seen rather than read as an empty listing).
#include "tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "wholefile.h"

namespace baselow {

// A negative fd means there is nothing to close, which covers a failed open and a descriptor that
// copyToNewFile closed itself.
Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

// Reads errno at the time of the call, so call it right after the failure, before anything else
// can change errno.
QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool pathExists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

bool answerPath(char* out, const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    // 1023 bytes are the longest path that fits, as the terminator needs one more. A path that is
    // too long leaves out untouched.
    if (bytes.size() >= PathCapacity)
        return false;
    std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    return true;
}

namespace {

// False when the folder cannot be opened or its listing breaks off; names may then hold only a
// part.
bool readFolderNames(const QString& folder, QStringList& names)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names << QFile::decodeName(name);
    }
    // Taken before closedir, which may set errno itself. A null from readdir with errno 0 means
    // the listing was complete.
    const bool complete = errno == 0;
    ::closedir(dir);
    names.sort();
    return complete;
}

// Adds entries in pre-order to one vector shared by the whole recursion; relative is empty only
// for the root. A root with folder a holding b, and a file c, gives "a", "a/b", "c". syncFolders
// relies on parents coming before their contents.
bool walk(const QString& root, const QString& relative, std::vector<TreeEntry>& entries, QString& failedAt)
{
    const QString folder = relative.isEmpty() ? root : root + "/" + relative;
    QStringList names;
    if (!readFolderNames(folder, names)) {
        failedAt = folder;
        return false;
    }
    for (const QString& name : names) {
        TreeEntry entry;
        entry.relative = relative.isEmpty() ? name : relative + "/" + name;
        struct stat info {};
        // lstat looks at the link itself, so a link to a folder is listed as Link and never
        // descended into, which also rules out endless loops through links.
        if (::lstat(QFile::encodeName(root + "/" + entry.relative).constData(), &info) != 0) {
            failedAt = root + "/" + entry.relative;
            return false;
        }
        entry.kind = S_ISDIR(info.st_mode)   ? TreeEntry::Folder
                     : S_ISREG(info.st_mode) ? TreeEntry::File
                     : S_ISLNK(info.st_mode) ? TreeEntry::Link
                                             : TreeEntry::Special;
        entry.size = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
        entries.push_back(entry);
        if (entry.kind == TreeEntry::Folder && !walk(root, entry.relative, entries, failedAt))
            return false;
    }
    return true;
}

} // namespace

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // write may take fewer bytes than asked: if 60 of 100 go out, the next round sends the
        // other 40. A call interrupted by a signal is repeated, and a result of 0 counts as a
        // failure so that the loop cannot spin.
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

void logPathError(const char* what, const QString& path, const QString& reason)
{
    gen__log_write("ERROR", "%s %s: %s\n", what, QFile::encodeName(path).constData(), reason.toUtf8().constData());
}

bool listTree(const QString& folder, std::vector<TreeEntry>& entries, QString& failedAt)
{
    // Lets callers reuse a vector. After a failure it holds the entries found up to that point.
    entries.clear();
    return walk(folder, QString(), entries, failedAt);
}

QString makeStagingFolder(const QString& parent, const char* prefix)
{
    // mkdir with 0777 gives the folder the mode an ordinary new folder has, so that it can
    // become the final folder by a rename.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The random number is padded to eight hex digits, so 0x1a2b becomes "00001a2b".
        const QString name = parent + "/" + QString::fromLatin1(prefix) +
                             QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        // mkdir checks and creates in one step, so success means that this call made the folder
        // and no one else holds the name.
        if (::mkdir(QFile::encodeName(name).constData(), 0777) == 0)
            return name;
        // Only a taken name is worth another try; another error, such as a missing parent, is
        // logged and ends the search.
        if (errno != EEXIST) {
            logPathError("Can't create folder", name, systemReason());
            return QString();
        }
    }
    logPathError("Can't create a new folder in", parent, QStringLiteral("every name tried is taken"));
    return QString();
}

void removeStagingFolder(const QString& folder)
{
    QString failedAt;
    // An empty name, as makeStagingFolder returns on failure, is accepted and ignored. The reason
    // logged relies on removeTree leaving errno as the failing call set it.
    if (!folder.isEmpty() && pathExists(folder) && !removeTree(folder, failedAt))
        logPathError("Can't remove folder", folder,
                     (failedAt == folder ? QString() : failedAt + QStringLiteral(": ")) + systemReason());
}

int moveIntoPlace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (shouldFail("rename")) {
        logPathError("Can't move into place", to, QStringLiteral("refused"));
        return GEN_FS_ERR_MOVE;
    }
    // RENAME_NOREPLACE lets the kernel check the target and rename in one step. EINVAL or ENOSYS
    // tells that the file system or the kernel lacks it.
    int done = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: check, then rename.
        struct stat info {};
        // lstat also sees a dangling link at the target. Setting errno here sends this case
        // through the common failure path below, where it becomes GEN_FS_ERR_EXISTS.
        if (::lstat(target.constData(), &info) == 0)
            errno = EEXIST;
        else
            done = ::rename(source.constData(), target.constData());
    }
    if (done == 0) {
        // In place; a parent that cannot be flushed only delays when that is on disk.
        const QString parent = QFileInfo(to).absolutePath();
        // The move has already happened, so a failed flush is only a warning and the answer stays
        // 0.
        if (!syncPath(parent))
            gen__log_write("WARNING", "Can't flush folder %s to disk: %s\n", QFile::encodeName(parent).constData(),
                           systemReason().toUtf8().constData());
        return 0;
    }
    // Worked out before logging, which may change errno. ENOTEMPTY is what a plain rename reports
    // for a target folder that holds something.
    const int status = errno == EEXIST || errno == ENOTEMPTY ? GEN_FS_ERR_EXISTS : GEN_FS_ERR_MOVE;
    logPathError("Can't move into place", to, systemReason());
    return status;
}

int copyToNewFile(const QString& from, const QString& to)
{
    if (shouldFail("copy")) {
        logPathError("Can't copy file", from, QStringLiteral("refused"));
        return GEN_FS_ERR_COPY;
    }
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, so a link is never
    // copied as the file it points to.
    Descriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // fstat asks about the open descriptor, so the type and mode belong to the very file that is
    // read below, even if the path changes meanwhile.
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0) {
        logPathError("Can't copy file", from, systemReason());
        return GEN_FS_ERR_COPY;
    }
    if (!S_ISREG(info.st_mode)) {
        logPathError("Can't copy file", from, QStringLiteral("not a regular file"));
        return GEN_FS_ERR_COPY;
    }
    const QByteArray target = QFile::encodeName(to);
    if (shouldFail("open")) {
        logPathError("Can't create file", to, QStringLiteral("refused"));
        return GEN_FS_ERR_OPEN;
    }
    // O_EXCL fails if anything is already at the target. The mask keeps only the permission bits:
    // a source of mode 04755 asks for 0755, from which the umask then takes its share.
    Descriptor out(
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777));
    if (out.fd < 0) {
        logPathError("Can't create file", to, systemReason());
        return GEN_FS_ERR_OPEN;
    }
    // For failures after the target was created: logs, then removes the partial file. Earlier
    // failures must not use it, because a file at the target would then belong to someone else.
    // The reason is built before the call, so unlink cannot disturb it.
    auto refuse = [&](int status, const char* what, const QString& path, const QString& reason) {
        logPathError(what, path, reason);
        ::unlink(target.constData());
        return status;
    };
    // Asked once per file, after the target exists, so a simulated failure goes through the same
    // removal as a real one.
    if (shouldFail("write"))
        return refuse(GEN_FS_ERR_WRITE, "Can't write file", to, QStringLiteral("refused"));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(GEN_FS_ERR_COPY, "Can't read file", from, systemReason());
        if (got == 0)
            break;
        if (!writeAll(out.fd, buffer, static_cast<size_t>(got)))
            return refuse(GEN_FS_ERR_WRITE, "Can't write file", to, systemReason());
    }
    // A write can succeed while the data is still in memory; fsync brings a late disk error to
    // light while the copy can still be reported as failed.
    if (::fsync(out.fd) != 0)
        return refuse(GEN_FS_ERR_WRITE, "Can't write file", to, systemReason());
    const int fd = out.fd;
    // Given up before close so that the destructor does not close the same number again. The
    // explicit close is there because its result counts as a write error.
    out.fd = -1;
    if (::close(fd) != 0)
        return refuse(GEN_FS_ERR_WRITE, "Can't write file", to, systemReason());
    return 0;
}

int syncFolders(const QString& root, const std::vector<TreeEntry>& entries)
{
    // The deepest first, the root last: each folder's entries are on disk before it is moved.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Only folders are flushed here; copyToNewFile already flushes the files it writes. For
        // entries "a", "a/b", "a/b/f", "c" with folders a and a/b, the order is "a/b", "a", then
        // root.
        if (it->kind != TreeEntry::Folder)
            continue;
        const QString folder = root + "/" + it->relative;
        if (!syncPath(folder)) {
            logPathError("Can't write folder", folder, systemReason());
            return GEN_FS_ERR_WRITE;
        }
    }
    // listTree leaves the root out of its entries, so it needs a flush of its own.
    if (!syncPath(root)) {
        logPathError("Can't write folder", root, systemReason());
        return GEN_FS_ERR_WRITE;
    }
    return 0;
}

} // namespace baselow
