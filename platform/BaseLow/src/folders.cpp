// Folder operations of the low-level library.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

#include "tree.h"

namespace baselow {

// Works depth first: what a folder holds goes before the folder itself, because rmdir takes only
// an empty one. The first failure ends the loop at every level, and failedAt keeps the path set by
// the call that failed. What was deleted before that stays deleted.
bool removeTree(const QString& folder, QString& failedAt)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        failedAt = folder;
        return false;
    }
    bool removed = true;
    while (removed) {
        // readdir returns null both at the end of the listing and on an error, so errno is cleared
        // before each call; a null with errno still 0 is the normal end.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                failedAt = folder;
                removed = false;
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The listing says most entries' type; only an unknown one is looked at (never followed).
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                failedAt = folder + "/" + QFile::decodeName(entry->d_name);
                removed = false;
                break;
            }
            isFolder = S_ISDIR(info.st_mode);
        }
        if (isFolder) {
            // Only a real folder gets here. A link to a folder is not DT_DIR, so it goes to
            // unlinkat below, which removes the link and leaves its target alone.
            removed = removeTree(folder + "/" + QFile::decodeName(entry->d_name), failedAt);
        } else if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
            failedAt = folder + "/" + QFile::decodeName(entry->d_name);
            removed = false;
        }
    }
    // closedir may change errno, while gen__fs_deldir and removeStagingFolder read it after the
    // return to log the reason.
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    if (removed && ::rmdir(path.constData()) != 0) {
        failedAt = folder;
        return false;
    }
    return removed;
}

} // namespace baselow

extern "C" int gen__fs_deldir(const char* path, int /*flag*/)
{
    if (!path || !*path)
        return GEN_FS_ERR_ARGS;
    const QString name = QFile::decodeName(path);
    const QFileInfo info(name);
    // exists() follows links, so a link whose target is gone is answered as not found.
    if (!info.exists())
        return GEN_FS_ERR_NOT_FOUND;
    // Only a folder is deleted this way; a file or a link to elsewhere is refused, so a wrong
    // path can never take more than the tree it names.
    if (!info.isDir() || info.isSymLink())
        return GEN_FS_ERR_ARGS;
    // Asked after the argument checks, so a rejected path does not use up a count of the failure
    // switch.
    if (baselow::shouldFail("delete")) {
        gen__log_write("ERROR", "Can't delete folder %s: refused\n", path);
        return GEN_FS_ERR_DELETE;
    }
    QString failedAt;
    if (!baselow::removeTree(name, failedAt)) {
        gen__log_write("ERROR", "Can't delete folder %s: %s: %s\n", path, QFile::encodeName(failedAt).constData(),
                       std::strerror(errno));
        return GEN_FS_ERR_DELETE;
    }
    return 0;
}

extern "C" int gen__fs_rename(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to)
        return GEN_FS_ERR_ARGS;
    const QString source = QFile::decodeName(from);
    const QString target = QFile::decodeName(to);
    // The second test lets a link with a missing target be renamed too; exists() alone would
    // report it as absent.
    if (!QFileInfo::exists(source) && !QFileInfo(source).isSymLink())
        return GEN_FS_ERR_NOT_FOUND;
    // POSIX rename replaces an existing file without a word, so a taken target is turned down
    // first, a dangling link included.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return GEN_FS_ERR_EXISTS;
    if (baselow::shouldFail("rename")) {
        gen__log_write("ERROR", "Can't rename %s to %s: refused\n", from, to);
        return GEN_FS_ERR_MOVE;
    }
    // There is no fallback to copying: a rename that the system refuses, such as one across file
    // systems, is logged and answered with GEN_FS_ERR_MOVE.
    if (::rename(from, to) != 0) {
        gen__log_write("ERROR", "Can't rename %s to %s: %s\n", from, to, std::strerror(errno));
        return GEN_FS_ERR_MOVE;
    }
    return 0;
}
