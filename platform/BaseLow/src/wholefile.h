// Files written whole: the low-level library's one way of replacing a file, so that no failing
// call and no kill ever leaves a file cut short or a stray copy beside it.
#pragma once

#include <QString>

#include <functional>

namespace baselow {

// Writes the new content to a descriptor; false on a failure, with the step ("write" or "read")
// and the path and reason of what failed.
struct WriteFailure {
    const char* what = "write";
    QString path;
    QString reason;
};
using ContentWriter = std::function<bool(int fd, WriteFailure& failure)>;

// Replaces the file at path with what content writes: into a new file in the same folder
// (unnamed while it is written, where the file system allows that), every write, the flush to
// disk (fsync) and the close checked, then renamed over the old file, whose permission bits it
// takes. A read-only file is not replaced. Answers 0, GEN_FS_ERR_OPEN (the new file cannot be
// made, or the old one may not be written), GEN_FS_ERR_WRITE or GEN_FS_ERR_RENAME, after an
// "ERROR" line "Can't <step> file <path>: <reason>"; the old file is whole then and nothing is
// left beside it. The failure switches "open", "write" and "rename" count here.
int replaceWhole(const QString& path, const ContentWriter& content);
int replaceWhole(const QString& path, const char* data, long long length);

// Flushes a folder's entries (a rename or a new file in it) to disk; false with errno set.
bool syncFolder(const QString& folder);
// Flushes a file or folder to disk by its path; false with errno set.
bool syncPath(const QString& path);

} // namespace baselow
