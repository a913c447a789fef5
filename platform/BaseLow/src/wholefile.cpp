#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "tree.h"

namespace baselow {

namespace {

int refuse(int status, const char* what, const QString& path, const QString& reason)
{
    gen__log_write("ERROR", "Can't %s file %s: %s\n", what, QFile::encodeName(path).constData(),
                   reason.toUtf8().constData());
    return status;
}

QString randomName(const QString& folder, const QString& base)
{
    return folder + "/." + base + "." + QString::number(QRandomGenerator::global()->generate(), 16) + ".part";
}

// A new file for the content: unnamed (O_TMPFILE) where the folder's file system allows it, so
// that a kill while it is written leaves nothing; else a hidden file beside the target.
struct NewFile {
    int fd = -1;
    QString named; // its name in the folder once it has one
};

// The new file is locked while it is written, so that another writer's clean-up (below) never
// takes it for a leftover.
bool openNewFile(const QString& folder, const QString& base, NewFile& out)
{
    const QByteArray folderBytes = QFile::encodeName(folder);
    out.fd = ::open(folderBytes.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (out.fd >= 0) {
        ::flock(out.fd, LOCK_EX | LOCK_NB);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = randomName(folder, base);
        out.fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out.fd >= 0) {
            ::flock(out.fd, LOCK_EX | LOCK_NB);
            out.named = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Gives an unnamed file a hidden name beside the target, so that it can replace it.
bool nameNewFile(const QString& folder, const QString& base, NewFile& file)
{
    if (!file.named.isEmpty())
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = randomName(folder, base);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(name).constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            file.named = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A writer killed between naming its new file and the rename leaves ".<name>.<hex>.part": the
// next writer of the same file removes those that nobody holds.
void removeStaleParts(const QString& folder, const QString& base)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const QByteArray prefix = QFile::encodeName("." + base + ".");
    while (const dirent* entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (length <= size_t(prefix.size()) + 5 ||
            std::strncmp(entry->d_name, prefix.constData(), prefix.size()) != 0 ||
            std::strcmp(entry->d_name + length - 5, ".part") != 0)
            continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

bool syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

bool syncFolder(const QString& folder) { return syncPath(folder); }

int replaceWhole(const QString& givenPath, const ContentWriter& content)
{
    if (givenPath.isEmpty())
        return GEN_FS_ERR_ARGS;
    // A link is written through, to the file it names, as an editor would.
    QString path = givenPath;
    if (QFileInfo(givenPath).isSymLink()) {
        const QString canonical = QFileInfo(givenPath).canonicalFilePath();
        path = canonical.isEmpty() ? QFileInfo(givenPath).symLinkTarget() : canonical;
    }
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = info.fileName();
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool replacing = ::lstat(target.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return refuse(GEN_FS_ERR_OPEN, "create", path, QStringLiteral("a folder of that name is in the way"));
    // A file its owner made read-only keeps its content, as an editor would keep it.
    if (replacing && ::access(target.constData(), W_OK) != 0)
        return refuse(GEN_FS_ERR_OPEN, "write", path, systemReason());
    if (shouldFail("open"))
        return refuse(GEN_FS_ERR_OPEN, "create", path, QStringLiteral("refused"));
    removeStaleParts(folder, base);
    NewFile file;
    if (!openNewFile(folder, base, file))
        return refuse(GEN_FS_ERR_OPEN, "create", path, systemReason());
    const auto abandon = [&](int status, const char* what, const QString& where, const QString& reason) {
        if (file.fd >= 0)
            ::close(file.fd);
        if (!file.named.isEmpty())
            ::unlink(QFile::encodeName(file.named).constData());
        return refuse(status, what, where, reason);
    };
    if (replacing && S_ISREG(old.st_mode))
        (void)::fchmod(file.fd, old.st_mode & 07777); // best kept; the content matters more
    WriteFailure failure;
    failure.path = path;
    if (shouldFail("write"))
        return abandon(GEN_FS_ERR_WRITE, "write", path, QStringLiteral("refused"));
    if (!content(file.fd, failure))
        return abandon(GEN_FS_ERR_WRITE, failure.what, failure.path, failure.reason);
    if (::fsync(file.fd) != 0)
        return abandon(GEN_FS_ERR_WRITE, "write", path, systemReason());
    if (!nameNewFile(folder, base, file))
        return abandon(GEN_FS_ERR_OPEN, "create", path, systemReason());
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        return abandon(GEN_FS_ERR_WRITE, "write", path, systemReason());
    if (shouldFail("rename"))
        return abandon(GEN_FS_ERR_RENAME, "replace", path, QStringLiteral("refused"));
    if (::rename(QFile::encodeName(file.named).constData(), target.constData()) != 0)
        return abandon(GEN_FS_ERR_RENAME, "replace", path, systemReason());
    // The file is in place; a folder that cannot be flushed only delays when it is on disk.
    if (!syncFolder(folder))
        gen__log_write("WARNING", "Can't flush folder %s to disk: %s\n", QFile::encodeName(folder).constData(),
                       systemReason().toUtf8().constData());
    return 0;
}

int replaceWhole(const QString& path, const char* data, long long length)
{
    return replaceWhole(path, [data, length](int fd, WriteFailure& failure) {
        if (length <= 0 || writeAll(fd, data, static_cast<size_t>(length)))
            return true;
        failure.reason = systemReason();
        return false;
    });
}

} // namespace baselow
