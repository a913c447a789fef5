// Folder trees of the zip and copy functions: walking a tree, and building one out of sight to
// move it into place in one step.
#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace baselow {

// The paths the C interface answers fit caller buffers of this many bytes.
constexpr int PathCapacity = 1024;

// A file descriptor, closed with the object.
struct Descriptor {
    explicit Descriptor(int value = -1) : fd(value) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// The system's text for errno.
QString systemReason();
// Whether anything is at the path, a dangling link included.
bool pathExists(const QString& path);
// Copies the path into a caller's buffer of PathCapacity bytes; false when it does not fit.
bool answerPath(char* out, const QString& path);

struct TreeEntry {
    enum Kind { Folder, File, Link, Special };
    QString relative; // "/"-separated, below the walked folder
    Kind kind = File;
    long long size = 0;
};

// Every entry below folder (not the folder itself), each folder before what it holds, names
// sorted. Links are reported, never followed. False when a folder cannot be read; failedAt
// then names it.
bool listTree(const QString& folder, std::vector<TreeEntry>& entries, QString& failedAt);

// A new empty folder "<parent>/<prefix><random>" (mode 0777 less the umask); empty on failure.
QString makeStagingFolder(const QString& parent, const char* prefix);
// Removes a folder tree without following links; false when some of it stays, failedAt and
// errno then tell what could not go.
bool removeTree(const QString& folder, QString& failedAt);
// Removes a folder this library created, with everything in it; what stays is logged with the
// system's reason.
void removeStagingFolder(const QString& folder);
// Renames from to to, failing when to exists (never replaces, not even an empty folder).
// Answers 0, GEN_FS_ERR_EXISTS or GEN_FS_ERR_MOVE; counts the failure switch "rename".
int moveIntoPlace(const QString& from, const QString& to);
// Copies one regular file to a new file (which must not exist) with the source's permission
// bits less the umask, flushed to disk. Counts the failure switches "copy", "open" and "write".
int copyToNewFile(const QString& from, const QString& to);
// Flushes the folders of a tree built below root (entries as listTree gives them) and root to
// disk, so that it can be moved into place whole; GEN_FS_ERR_WRITE (logged) when one fails.
int syncFolders(const QString& root, const std::vector<TreeEntry>& entries);
// Writes all size bytes to the descriptor.
bool writeAll(int fd, const char* data, size_t size);
// Logs an "ERROR" line "<what> <path>: <reason>".
void logPathError(const char* what, const QString& path, const QString& reason);

} // namespace baselow
