// Copies of files and folder trees, path questions, time stamps and temporary folders of the
// low-level library.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "tree.h"
#include "wholefile.h"

namespace {

// Implements C entry points that check their arguments, work on Qt path strings and answer with a
// status, 0 for success. Both copies build the new content beside the target and put it in place
// as the last step: a folder goes through copyTree into a staging folder, a file through the
// callback given to replaceWhole. The path questions separate a failed call, told by the status,
// from the answer "no", told by the output argument. The last time stamp handed out is kept
// between calls under a mutex.
QString pathArgument(const char* path) { return QDir::cleanPath(QFile::decodeName(path)); }

// Expects target to exist already and the list to name a folder before its contents, because mkdir
// makes one level only. An entry "a/b.txt" goes from source/a/b.txt to target/a/b.txt. It returns
// at the first failure and leaves what it has made for the caller to remove.
int copyTree(const QString& source, const QString& target)
{
    std::vector<baselow::TreeEntry> entries;
    QString failedAt;
    if (!baselow::listTree(source, entries, failedAt)) {
        baselow::logPathError("Can't read folder", failedAt, baselow::systemReason());
        return GEN_FS_ERR_COPY;
    }
    for (const auto& entry : entries) {
        const QString from = source + "/" + entry.relative;
        const QString to = target + "/" + entry.relative;
        switch (entry.kind) {
        case baselow::TreeEntry::Folder:
            if (::mkdir(QFile::encodeName(to).constData(), 0777) != 0) {
                baselow::logPathError("Can't create folder", to, baselow::systemReason());
                return GEN_FS_ERR_CREATE;
            }
            break;
        case baselow::TreeEntry::File:
            if (const int status = baselow::copyToNewFile(from, to))
                return status;
            break;
        // Both kinds are left out without failing the copy, so a successful copy may hold fewer
        // entries than its source.
        case baselow::TreeEntry::Link:
        case baselow::TreeEntry::Special:
            // A link could carry a file from outside the tree into the copy.
            gen__log_write("WARNING", "Not copied (a link or a special file): %s\n",
                           QFile::encodeName(from).constData());
            break;
        }
    }
    return baselow::syncFolders(target, entries);
}

} // namespace

// Never merges: the target must not exist yet, while its parent folder must.
extern "C" int gen__fs_copy_dir(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to)
        return GEN_FS_ERR_ARGS;
    const QString source = pathArgument(from);
    const QString target = pathArgument(to);
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return GEN_FS_ERR_NOT_FOUND;
    if (!sourceInfo.isDir())
        return GEN_FS_ERR_NOT_FOLDER;
    if (baselow::pathExists(target))
        return GEN_FS_ERR_EXISTS;
    const QFileInfo targetInfo(target);
    const QString parent = targetInfo.absolutePath();
    if (!QFileInfo(parent).isDir())
        return GEN_FS_ERR_NOT_FOUND;
    // A target inside the source would copy the copy without end.
    const QString sourceReal = sourceInfo.canonicalFilePath();
    // The target doesn't exist yet, so it has no canonical path; the parent is resolved instead
    // and the name appended.
    const QString targetReal = QFileInfo(parent).canonicalFilePath() + "/" + targetInfo.fileName();
    // The added slash keeps siblings apart: with source /data/a, the target /data/a/b is refused
    // but /data/ab is allowed. The root needs its own test, since "/" plus "/" is no prefix of a
    // normal path.
    if (targetReal == sourceReal || targetReal.startsWith(sourceReal + "/") || sourceReal == "/") {
        baselow::logPathError("Can't copy folder", source, "into itself: " + target);
        return GEN_FS_ERR_ARGS;
    }
    // Made in the target's own parent, so the final move stays within one folder.
    const QString staging = baselow::makeStagingFolder(parent, ".copy-");
    if (staging.isEmpty())
        return GEN_FS_ERR_CREATE;
    int status = copyTree(source, staging);
    if (status == 0)
        status = baselow::moveIntoPlace(staging, target);
    // Reached by a failed copy and by a failed move alike; in both cases the staging folder has to
    // go.
    if (status != 0) {
        baselow::removeStagingFolder(staging);
        gen__log_write("ERROR", "Can't copy folder %s to %s\n", from, to);
    }
    return status;
}

// Unlike gen__fs_copy_dir, this replaces an existing target file without asking; the question
// belongs to gen__fs_check_overwrite, which the caller must ask first.
extern "C" int gen__fs_copy_file(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to)
        return GEN_FS_ERR_ARGS;
    const QString source = pathArgument(from);
    const QString target = pathArgument(to);
    if (!QFileInfo::exists(source))
        return GEN_FS_ERR_NOT_FOUND;
    if (!QFileInfo(source).isFile() || QFileInfo(target).isDir())
        return GEN_FS_ERR_ARGS;
    if (baselow::shouldFail("copy")) {
        baselow::logPathError("Can't copy file", source, QStringLiteral("refused"));
        return GEN_FS_ERR_COPY;
    }
    // Opened before replaceWhole starts, so a source that can't be opened fails before any work on
    // the target.
    baselow::Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        baselow::logPathError("Can't copy file", source, baselow::systemReason());
        return GEN_FS_ERR_COPY;
    }
    // The new bytes go to a new file beside the target, which replaces it only when complete.
    bool unreadable = false;
    const int status = baselow::replaceWhole(target, [&](int fd, baselow::WriteFailure& failure) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
            // A signal interrupted the read before any byte arrived, so repeating it loses
            // nothing.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                unreadable = true;
                failure = {"read", source, baselow::systemReason()};
                return false;
            }
            // Zero bytes mean the end of the file. A source of 150000 bytes typically comes as
            // 65536, 65536 and 18928 bytes, then 0.
            if (got == 0)
                return true;
            if (!baselow::writeAll(fd, buffer, static_cast<size_t>(got))) {
                failure.reason = baselow::systemReason();
                return false;
            }
        }
    });
    // Failed reads and failed writes both end the callback with false; the flag turns a read error
    // into GEN_FS_ERR_COPY, and other results keep the status of replaceWhole.
    return unreadable ? GEN_FS_ERR_COPY : status;
}

extern "C" int gen__fs_check_overwrite(const char* path)
{
    if (!path || !*path)
        return GEN_FS_ERR_ARGS;
    const QString name = pathArgument(path);
    if (QFileInfo(name).isDir())
        return GEN_FS_ERR_ARGS;
    if (!baselow::pathExists(name))
        return 0;
    // The host asks the user; the stand-in answers from the installation's setting and never
    // overwrites unless told to.
    std::string answer;
    // A missing setting counts as no. " Yes " is accepted after trimming and lowering, while
    // "true" or "1" declines.
    if (baselow::configValue("overwrite_existing", answer) &&
        QString::fromStdString(answer).trimmed().toLower() == "yes")
        return 0;
    return GEN_FS_OVERWRITE_DECLINED;
}

// Answers true for folders too, since only existence is tested. An empty path is a valid question
// with the answer false.
extern "C" int gen__fs_is_file_path(const char* path, bool* exists)
{
    if (!path || !exists)
        return GEN_FS_ERR_ARGS;
    *exists = *path && QFileInfo::exists(QFile::decodeName(path));
    return 0;
}

extern "C" int gen__unix_path_is_dir(const char* path, int kind, bool* is_dir)
{
    if (!path || !is_dir || kind != 2)
        return GEN_FS_ERR_ARGS;
    // stat follows links, so a link to a folder counts as one. A failing stat also reads as "no",
    // with status 0.
    struct stat info {};
    *is_dir = *path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
    return 0;
}

extern "C" int gen__fs_parse_dir_get_file_name(const char* path, char* name)
{
    if (!path || !name)
        return GEN_FS_ERR_ARGS;
    QString text = QFile::decodeName(path);
    // Stops at one character so that "/" survives for the test below.
    while (text.size() > 1 && text.endsWith('/'))
        text.chop(1);
    // "/a/b/" has become "/a/b" and gives "b"; a name without a slash gives lastIndexOf -1, so
    // mid(0) returns it whole; the root gives an empty name.
    const QString last = text == "/" ? QString() : text.mid(text.lastIndexOf('/') + 1);
    return baselow::answerPath(name, last) ? 0 : GEN_FS_ERR_ARGS;
}

extern "C" int gen__unix_get_time_stamp(char* buf)
{
    if (!buf)
        return GEN_FS_ERR_ARGS;
    // Two calls in the same microsecond still get different names.
    static std::mutex guard;
    static long long last = 0;
    long long micros = 0;
    {
        std::lock_guard<std::mutex> lock(guard);
        timeval now{};
        ::gettimeofday(&now, nullptr);
        micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
        // Also covers a clock that was set back: with last at 5000000 and the clock at 4999990,
        // the result is 5000001.
        if (micros <= last)
            micros = last + 1;
        last = micros;
    }
    const time_t seconds = static_cast<time_t>(micros / 1000000);
    tm local{};
    ::localtime_r(&seconds, &local);
    // Date, underscore and time take 8 + 1 + 6 = 15 characters, which with the terminator exactly
    // fills the 16 bytes allowed.
    const size_t length = std::strftime(buf, 16, "%Y%m%d_%H%M%S", &local);
    if (length == 0)
        return GEN_FS_ERR_ARGS;
    // The caller's buffer is taken to be 30 bytes long; this adds 7 characters and the terminator.
    std::snprintf(buf + length, 30 - length, "_%06d", static_cast<int>(micros % 1000000));
    return 0;
}

extern "C" int gen__fs_make_temp_dir(const char* prefix, char* folder)
{
    if (!prefix || !folder)
        return GEN_FS_ERR_ARGS;
    // Emptied first, so the later error returns leave an empty string behind.
    folder[0] = '\0';
    const QString part = QString::fromUtf8(prefix);
    // Keeps the prefix a single path component of limited length: no slash and no leading dot.
    static const QRegularExpression onePart(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
    if (!onePart.match(part).hasMatch())
        return GEN_FS_ERR_ARGS;
    const char* configured = std::getenv("ULMAR_TMP");
    const QString base = configured && *configured ? QDir::cleanPath(QFile::decodeName(configured)) : QDir::tempPath();
    if (!QFileInfo(base).isDir()) {
        baselow::logPathError("Can't create a temporary folder in", base, QStringLiteral("not a folder"));
        return GEN_FS_ERR_NOT_FOLDER;
    }
    // mkdtemp needs the six X at the end and overwrites them in place, hence a modifiable byte
    // array.
    QByteArray pattern = QFile::encodeName(base + "/" + part + "XXXXXX");
    // Equality is refused too, because the terminator needs a byte.
    if (pattern.size() >= baselow::PathCapacity)
        return GEN_FS_ERR_ARGS;
    // mkdtemp picks a name nobody has and creates it with mode 0700 in one step.
    if (baselow::shouldFail("mkdir")) {
        baselow::logPathError("Can't create a temporary folder in", base, QStringLiteral("refused"));
        return GEN_FS_ERR_CREATE;
    }
    if (!::mkdtemp(pattern.data())) {
        baselow::logPathError("Can't create a temporary folder in", base, baselow::systemReason());
        return GEN_FS_ERR_CREATE;
    }
    std::memcpy(folder, pattern.constData(), static_cast<size_t>(pattern.size()) + 1);
    return 0;
}
