// Folder operations of the low-level library.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

extern "C" int gen__fs_deldir(const char* path, int /*flag*/)
{
    if (!path || !*path)
        return GEN_FS_ERR_ARGS;
    const QString name = QFile::decodeName(path);
    const QFileInfo info(name);
    if (!info.exists())
        return GEN_FS_ERR_NOT_FOUND;
    // Only a folder is deleted this way; a file or a link to elsewhere is refused, so a wrong
    // path can never take more than the tree it names.
    if (!info.isDir() || info.isSymLink())
        return GEN_FS_ERR_ARGS;
    if (baselow::shouldFail("delete") || !QDir(name).removeRecursively()) {
        gen__log_write("ERROR", "Can't delete folder %s\n", path);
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
    if (!QFileInfo::exists(source) && !QFileInfo(source).isSymLink())
        return GEN_FS_ERR_NOT_FOUND;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return GEN_FS_ERR_EXISTS;
    if (baselow::shouldFail("rename") || !QDir().rename(source, target)) {
        gen__log_write("ERROR", "Can't rename %s to %s\n", from, to);
        return GEN_FS_ERR_MOVE;
    }
    return 0;
}
