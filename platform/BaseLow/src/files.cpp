// File operations of the low-level library.
#include <QFile>
#include <QString>

#include "gen_base_low.h"
#include "wholefile.h"

// Checks the arguments and leaves the writing to replaceWhole; null data is accepted only with
// length 0.
extern "C" int gen__fs_save_file(const char* path, const char* data, long long len)
{
    if (!path || !*path || len < 0 || (!data && len > 0))
        return GEN_FS_ERR_ARGS;
    return baselow::replaceWhole(QFile::decodeName(path), data, len);
}
