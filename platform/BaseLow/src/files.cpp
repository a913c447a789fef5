// File operations of the low-level library.
#include <QFile>
#include <QSaveFile>
#include <QString>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

namespace {

int refuseSave(QSaveFile& file, const QString& path, int status, const char* what)
{
    const QString reason = file.errorString();
    file.cancelWriting();
    gen__log_write("ERROR", "Can't %s file %s: %s\n", what, path.toUtf8().constData(), reason.toUtf8().constData());
    return status;
}

} // namespace

extern "C" int gen__fs_save_file(const char* path, const char* data, long long len)
{
    if (!path || !*path || len < 0 || (!data && len > 0))
        return GEN_FS_ERR_ARGS;
    const QString name = QFile::decodeName(path);
    // QSaveFile writes a temporary file beside the target and renames it on commit; a failure
    // before the commit leaves the old file as it was.
    QSaveFile file(name);
    if (baselow::shouldFail("open") || !file.open(QIODevice::WriteOnly))
        return refuseSave(file, name, GEN_FS_ERR_OPEN, "create");
    if (baselow::shouldFail("write") || (len > 0 && file.write(data, len) != len))
        return refuseSave(file, name, GEN_FS_ERR_WRITE, "write");
    if (baselow::shouldFail("rename") || !file.commit())
        return refuseSave(file, name, GEN_FS_ERR_RENAME, "replace");
    return 0;
}
