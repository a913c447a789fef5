// Zip archives of the low-level library (libzip): extraction that checks every entry before it
// writes anything, and archives of one top folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "tree.h"
#include "wholefile.h"

namespace {

// Owns an open libzip archive and gives it up with zip_discard, which drops pending changes
// instead of writing them. Any early return therefore leaves no half-made archive. After a
// successful zip_close the handle must be set to null, since libzip has freed it by then.
struct Archive {
    ~Archive()
    {
        if (handle)
            zip_discard(handle);
    }
    zip_t* handle = nullptr;
};

// An archive's bytes in memory, kept after the archive is closed.
struct MemorySource {
    // Gives back this object's own reference to the source; an archive built on the same source
    // holds a separate one.
    ~MemorySource()
    {
        if (handle)
            zip_source_free(handle);
    }
    // Copies the whole source into out, learning its size by seeking to the end and asking for the
    // position. A failure in any step gives false, with the reason left in the source's error.
    // Once opened, the source is closed on success and failure alike.
    bool readAll(QByteArray& out) const
    {
        if (zip_source_open(handle) != 0)
            return false;
        bool read = zip_source_seek(handle, 0, SEEK_END) == 0;
        // A failed seek becomes size -1, so the next line fails without seeking again.
        const zip_int64_t size = read ? zip_source_tell(handle) : -1;
        read = size >= 0 && zip_source_seek(handle, 0, SEEK_SET) == 0;
        if (read) {
            out.resize(static_cast<qsizetype>(size));
            // An empty source counts as read without a read call; otherwise a short read is a
            // failure, because out would then end in bytes that never came from the archive.
            read = size == 0 || zip_source_read(handle, out.data(), static_cast<zip_uint64_t>(size)) == size;
        }
        zip_source_close(handle);
        return read;
    }
    zip_source_t* handle = nullptr;
};

// Closes an entry's read stream on the early returns of extractFile. The success path closes it by
// hand instead, because a destructor could not report the result.
struct ArchiveFile {
    ~ArchiveFile()
    {
        if (handle)
            zip_fclose(handle);
    }
    zip_file_t* handle = nullptr;
};

// An entry that passed every check, and where it goes below the extraction folder.
struct PlannedEntry {
    zip_uint64_t index = 0;
    QString relative; // "/"-separated, no trailing "/"
    // True when the name ends in "/" or when the Unix attributes say folder; either is enough.
    bool folder = false;
    // The uncompressed size the archive declares. The total is capped on these numbers, and
    // extractFile holds the real content to them.
    zip_uint64_t size = 0;
};

// Logs the reason and hands the status back, so that a caller can refuse and return in one
// statement.
int refuseArchive(const QString& zip, int status, const QString& reason)
{
    gen__log_write("ERROR", "Can't extract %s: %s\n", QFile::encodeName(zip).constData(), reason.toUtf8().constData());
    return status;
}

int refuseEntry(const QString& zip, int status, const QString& entry, const char* reason)
{
    return refuseArchive(zip, status, "the entry \"" + entry + "\" " + QString::fromLatin1(reason));
}

// Matches "C:/x" as well as "c:x", but only for ASCII letters; a name such as "1:x" passes.
bool startsWithDriveLetter(const QString& name)
{
    return name.size() >= 2 && name[1] == ':' && name[0].unicode() < 128 && name[0].isLetter();
}

// Why a name (with "\" already read as "/") may not be extracted; null when it may.
const char* nameFault(const QString& name)
{
    if (name.isEmpty())
        return "has no name";
    if (name.startsWith('/'))
        return "is an absolute path";
    if (startsWithDriveLetter(name))
        return "carries a drive letter";
    QString path = name;
    // Only one trailing "/" is the folder mark. "top/" becomes "top" and passes, while "top//"
    // becomes "top/", which splits into "top" and an empty segment and is refused.
    if (path.endsWith('/'))
        path.chop(1);
    for (const QString& part : path.split('/')) {
        if (part.isEmpty())
            return "has an empty path segment";
        if (part == "." || part == "..")
            return "has a \".\" or \"..\" path segment";
    }
    return nullptr;
}

// FromName means the attributes settle nothing, so the trailing "/" of the name decides between
// file and folder.
enum class EntryKind { FromName, Folder, Link, Special };

// The kind that Unix attributes give an entry; archives of other systems carry none we read.
EntryKind kindOf(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return EntryKind::FromName;
    // The upper 16 bits hold the Unix mode. For 0x81A40000 the shift gives 0x81A4, octal 100644,
    // and the mask leaves S_IFREG.
    const unsigned type = (attributes >> 16) & S_IFMT;
    if (type == S_IFLNK)
        return EntryKind::Link;
    if (type == S_IFDIR)
        return EntryKind::Folder;
    // A type of 0 means that the mode carries no file type; like a regular file it falls through
    // to FromName, so "top/a/" with such a mode is still a folder.
    if (type != 0 && type != S_IFREG)
        return EntryKind::Special;
    return EntryKind::FromName;
}

// Checks every entry of the archive and plans the extraction; 0 or the status of the first
// fault (logged). top receives the single top folder's name.
int planExtraction(const QString& zip, zip_t* archive, std::vector<PlannedEntry>& plan, QString& top)
{
    // Nothing is written to disk during this pass, so a fault in the last entry costs no more than
    // one in the first. The count is tested before the loop, which bounds the work and the size of
    // the sets below.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return refuseArchive(zip, GEN_ZIP_ERR_OPEN, QStringLiteral("the entries cannot be read"));
    if (count > GEN_ZIP_MAX_ENTRIES)
        return refuseArchive(zip, GEN_ZIP_ERR_TOO_MANY,
                             QString("it holds %1 entries, more than %2").arg(count).arg(GEN_ZIP_MAX_ENTRIES));
    // The paths seen so far, without trailing "/"; "top/a" and "top/a/" therefore count as the
    // same entry.
    QSet<QString> names;
    // Every path that some entry lies below, whether or not the archive lists that folder itself.
    QSet<QString> parents;
    QSet<QString> tops;
    zip_uint64_t expanded = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t info;
        zip_stat_init(&info);
        // The valid bits matter because libzip fills only the fields it knows; a name or size
        // without its bit must not be used.
        if (zip_stat_index(archive, i, 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME) || !(info.valid & ZIP_STAT_SIZE))
            return refuseArchive(zip, GEN_ZIP_ERR_DATA, QString("entry %1 cannot be read").arg(i));
        const QString raw = QString::fromUtf8(info.name);
        QString name = raw;
        // Backslashes become separators before the checks, so "top\..\x" is seen as "top/../x" and
        // refused. Messages keep the name as the archive spells it.
        name.replace('\\', '/');
        if (const char* fault = nameFault(name))
            return refuseEntry(zip, GEN_ZIP_ERR_ENTRY_NAME, raw, fault);
        PlannedEntry entry;
        entry.index = i;
        entry.folder = name.endsWith('/');
        entry.relative = entry.folder ? name.chopped(1) : name;
        entry.size = info.size;
        switch (kindOf(archive, i)) {
        case EntryKind::Link:
            return refuseEntry(zip, GEN_ZIP_ERR_ENTRY_TYPE, raw, "is a symbolic link");
        case EntryKind::Special:
            return refuseEntry(zip, GEN_ZIP_ERR_ENTRY_TYPE, raw, "is neither a file nor a folder");
        case EntryKind::Folder:
            // A folder marked only by its attributes has no trailing "/", so relative was already
            // right and just the flag changes.
            entry.folder = true;
            break;
        case EntryKind::FromName:
            break;
        }
        // A folder entry is only ever created with mkdir, so content in it would be lost silently
        // if it were accepted.
        if (entry.folder && entry.size != 0)
            return refuseEntry(zip, GEN_ZIP_ERR_ENTRY_TYPE, raw, "is a folder with content");
        if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE)
            return refuseEntry(zip, GEN_ZIP_ERR_DATA, raw, "is encrypted");
        // Found here rather than when the file is opened, so that an archive with one unreadable
        // method is refused before anything is extracted.
        if (!entry.folder && (info.valid & ZIP_STAT_COMP_METHOD) &&
            !zip_compression_method_supported(static_cast<zip_int32_t>(info.comp_method), 0))
            return refuseEntry(zip, GEN_ZIP_ERR_DATA, raw, "is compressed with an unknown method");
        if (names.contains(entry.relative))
            return refuseEntry(zip, GEN_ZIP_ERR_DUPLICATE, raw, "is there twice");
        names.insert(entry.relative);
        // Compares with what is left of the cap instead of adding first, so a huge declared size
        // cannot wrap the sum. With a cap of 100 and 70 used, a size of 40 exceeds the remaining
        // 30 and is refused. Since expanded never passes the cap, the subtraction cannot go below
        // zero.
        if (entry.size > static_cast<zip_uint64_t>(GEN_ZIP_MAX_EXPANDED_SIZE) - expanded)
            return refuseArchive(zip, GEN_ZIP_ERR_TOO_LARGE,
                                 QString("it expands to more than %1 bytes").arg(GEN_ZIP_MAX_EXPANDED_SIZE));
        expanded += entry.size;
        const QStringList parts = entry.relative.split('/');
        if (parts.size() == 1 && !entry.folder)
            return refuseEntry(zip, GEN_ZIP_ERR_TOP_FOLDER, raw, "is a file at the top, not inside one top folder");
        tops.insert(parts.first());
        // Records each proper prefix: "top/a/b" adds "top" and "top/a", but not itself.
        for (qsizetype n = 1; n < parts.size(); ++n)
            parents.insert(parts.mid(0, n).join('/'));
        plan.push_back(entry);
    }
    // An archive without entries ends here too, with 0 top folders; past this point the set has
    // exactly one element to take.
    if (tops.size() != 1)
        return refuseArchive(zip, GEN_ZIP_ERR_TOP_FOLDER,
                             QString("it must hold exactly one top folder, it holds %1").arg(tops.size()));
    // Needs the finished set of parents, because a file "top/a" may come before or after the entry
    // "top/a/b" that makes it a folder as well.
    for (const auto& entry : plan)
        if (!entry.folder && parents.contains(entry.relative))
            return refuseEntry(zip, GEN_ZIP_ERR_DUPLICATE, entry.relative, "is a file and a folder");
    top = *tops.begin();
    return 0;
}

// Creates the folders the plan names and also those it only implies. The files come afterwards,
// since extractFile does not create missing parents.
int createFolders(const QString& zip, const QString& root, const std::vector<PlannedEntry>& plan)
{
    QStringList folders;
    for (const auto& entry : plan) {
        const QStringList parts = entry.relative.split('/');
        // A folder entry contributes its full path, a file only the folders above it: the file
        // "top/a/b.txt" gives "top" and "top/a".
        for (qsizetype n = 1; n <= parts.size(); ++n)
            if (n < parts.size() || entry.folder)
                folders << parts.mid(0, n).join('/');
    }
    folders.removeDuplicates();
    // Sorted, a folder comes before everything in it.
    folders.sort();
    for (const QString& folder : folders) {
        const QString path = root + "/" + folder;
        // A folder that is there already is accepted. The mode 0777 is narrowed by the process's
        // umask; permissions stored in the archive are not applied.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
            return refuseArchive(zip, GEN_FS_ERR_CREATE,
                                 "can't create folder " + path + ": " + baselow::systemReason());
    }
    return 0;
}

// Unpacks one planned file below root, flushes it and checks both closes. On a failure it may
// leave a partial file behind; extract then removes the whole staging folder.
int extractFile(const QString& zip, zip_t* archive, const PlannedEntry& entry, const QString& root)
{
    const QString path = root + "/" + entry.relative;
    // The checks of the names already keep every path inside; this holds it for good.
    if (!QDir::cleanPath(path).startsWith(root + "/"))
        return refuseEntry(zip, GEN_ZIP_ERR_ENTRY_NAME, entry.relative, "lands outside the folder");
    ArchiveFile in;
    if (!baselow::shouldFail("zip"))
        in.handle = zip_fopen_index(archive, entry.index, 0);
    if (!in.handle)
        return refuseEntry(zip, GEN_ZIP_ERR_DATA, entry.relative, "cannot be read");
    baselow::Descriptor out;
    // O_EXCL and O_NOFOLLOW make the open fail if anything, even a link, already has this name, so
    // no existing file is overwritten or written through.
    if (!baselow::shouldFail("open"))
        out.fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out.fd < 0)
        return refuseArchive(zip, GEN_FS_ERR_OPEN, "can't create file " + path + ": " + baselow::systemReason());
    if (baselow::shouldFail("write"))
        return refuseArchive(zip, GEN_FS_ERR_WRITE, "can't write file " + path);
    char buffer[65536];
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(in.handle, buffer, sizeof buffer);
        if (got < 0)
            return refuseEntry(zip, GEN_ZIP_ERR_DATA, entry.relative, "is damaged");
        if (got == 0)
            break;
        // Never more than the archive declared: the caps were checked against these sizes.
        written += static_cast<zip_uint64_t>(got);
        // Tested before the block is written. With a declared size of 100, a first block of 101
        // bytes is refused and none of it reaches the disk.
        if (written > entry.size)
            return refuseEntry(zip, GEN_ZIP_ERR_DATA, entry.relative, "holds more than its declared size");
        if (!baselow::writeAll(out.fd, buffer, static_cast<size_t>(got)))
            return refuseArchive(zip, GEN_FS_ERR_WRITE, "can't write file " + path + ": " + baselow::systemReason());
    }
    if (written != entry.size)
        return refuseEntry(zip, GEN_ZIP_ERR_DATA, entry.relative, "holds less than its declared size");
    // The content must be on disk before extract renames the tree into place, or a crash could
    // leave a finished-looking folder with empty files.
    if (::fsync(out.fd) != 0)
        return refuseArchive(zip, GEN_FS_ERR_WRITE, "can't write file " + path + ": " + baselow::systemReason());
    // Taken out of its owner first, so that the result of close can be checked here and the
    // descriptor is not held any longer.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        return refuseArchive(zip, GEN_FS_ERR_WRITE, "can't write file " + path + ": " + baselow::systemReason());
    // Closed by hand for its result: an error here fails the entry although its length matched.
    // Clearing in.handle first keeps the destructor from closing it a second time.
    zip_file_t* handle = in.handle;
    in.handle = nullptr;
    if (zip_fclose(handle) != 0)
        return refuseEntry(zip, GEN_ZIP_ERR_DATA, entry.relative, "is damaged (checksum)");
    return 0;
}

// Works in two ways. If the target folder exists, the archive's top folder is moved into it; if
// not, the staging folder itself becomes the target. Either way the top folder ends up at
// target/top, and a failed extraction leaves the target as it was.
int extract(const char* zipArgument, const char* folderArgument, char* top)
{
    // Cleared before any check, so that top is an empty string on every failure.
    if (top)
        top[0] = '\0';
    if (!zipArgument || !*zipArgument || !folderArgument || !*folderArgument)
        return GEN_FS_ERR_ARGS;
    const QString zip = QDir::cleanPath(QFile::decodeName(zipArgument));
    const QString target = QDir::cleanPath(QFile::decodeName(folderArgument));
    const QFileInfo targetInfo(target);
    // exists() follows links, so a dangling link would look like a free name; counting it as
    // existing makes the next check refuse it.
    const bool targetExists = targetInfo.exists() || targetInfo.isSymLink();
    if (targetExists && !targetInfo.isDir())
        return GEN_FS_ERR_NOT_FOLDER;
    const QString parent = targetInfo.absolutePath();
    // Only the last folder of the path is created; its parent must be there.
    if (!targetExists && !QFileInfo(parent).isDir())
        return GEN_FS_ERR_NOT_FOUND;

    Archive archive;
    int error = 0;
    if (baselow::shouldFail("zip"))
        return refuseArchive(zip, GEN_ZIP_ERR_OPEN, QStringLiteral("refused"));
    // ZIP_CHECKCONS has libzip run stricter consistency checks while opening, so some malformed
    // archives are refused before planning.
    archive.handle = zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive.handle) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return refuseArchive(zip, GEN_ZIP_ERR_OPEN, text);
    }
    std::vector<PlannedEntry> plan;
    QString topName;
    if (const int status = planExtraction(zip, archive.handle, plan, topName))
        return status;
    const QString finalTop = targetExists ? target + "/" + topName : target;
    const QString extractedTop = target + "/" + topName; // where the top folder ends up either way
    // Measures the encoded bytes, as a name outside ASCII can take more bytes than characters.
    if (QFile::encodeName(extractedTop).size() >= baselow::PathCapacity)
        return refuseArchive(zip, GEN_FS_ERR_ARGS, "the path is too long: " + extractedTop);
    // Needed only for an existing target, as otherwise the target was found to be absent above.
    if (targetExists && baselow::pathExists(finalTop))
        return refuseArchive(zip, GEN_FS_ERR_EXISTS, finalTop + " exists already");

    // Everything goes into a hidden folder first and moves into place in one rename.
    const QString staging = baselow::makeStagingFolder(targetExists ? target : parent, ".unzip-");
    if (staging.isEmpty())
        return GEN_FS_ERR_CREATE;
    int status = createFolders(zip, staging, plan);
    // Stops at the first failure, which keeps its own status for the caller.
    for (size_t i = 0; status == 0 && i < plan.size(); ++i)
        if (!plan[i].folder)
            status = extractFile(zip, archive.handle, plan[i], staging);
    // extractFile flushed the contents; the folders, which hold the names, are flushed here, while
    // the tree is still hidden.
    if (status == 0) {
        std::vector<baselow::TreeEntry> entries;
        QString failedAt;
        status = baselow::listTree(staging, entries, failedAt)
                     ? baselow::syncFolders(staging, entries)
                     : refuseArchive(zip, GEN_FS_ERR_WRITE, "can't read folder " + failedAt);
    }
    // With an existing target only the top folder leaves the staging folder; otherwise the staging
    // folder is renamed as a whole.
    if (status == 0)
        status = targetExists ? baselow::moveIntoPlace(staging + "/" + topName, finalTop)
                              : baselow::moveIntoPlace(staging, target);
    // After a successful move into an existing target the emptied staging folder is still there.
    // In the other case it has become the target and must not be removed.
    if (status != 0 || targetExists)
        baselow::removeStagingFolder(staging);
    if (status == 0 && top)
        baselow::answerPath(top, extractedTop); // its length was checked before extracting
    return status;
}

int refuseZip(const QString& zip, int status, const QString& reason)
{
    gen__log_write("ERROR", "Can't write zip file %s: %s\n", QFile::encodeName(zip).constData(),
                   reason.toUtf8().constData());
    return status;
}

// Builds the value kindOf takes apart: S_IFDIR with 0755 is 0x41ED, which becomes 0x41ED0000.
constexpr zip_uint32_t unixAttributes(unsigned type, unsigned permissions)
{
    return static_cast<zip_uint32_t>(type | permissions) << 16;
}

// Adds a folder entry with fixed 0755 permissions, whatever the folder on disk has. Nothing is
// logged here; the caller reads the reason from the archive.
int addFolder(zip_t* archive, const QString& name)
{
    const zip_int64_t index = zip_dir_add(archive, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return GEN_ZIP_ERR_WRITE;
    return zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                            unixAttributes(S_IFDIR, 0755)) == 0
               ? 0
               : GEN_ZIP_ERR_WRITE;
}

int addFile(zip_t* archive, const QString& name, const QString& path, int level)
{
    // The file is read when the archive is closed; a failure then leaves the old zip file.
    zip_source_t* source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source)
        return GEN_ZIP_ERR_WRITE;
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive takes over the source only when zip_file_add succeeds, so after a failure it
        // must be freed here; after a success freeing it would be an error.
        zip_source_free(source);
        return GEN_ZIP_ERR_WRITE;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Level 0 stores the bytes uncompressed, while 1 to 9 are passed on to deflate.
    const bool stored = level == 0;
    if (zip_set_file_compression(archive, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 stored ? 0 : static_cast<zip_uint32_t>(level)) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, unixAttributes(S_IFREG, 0644)) != 0)
        return GEN_ZIP_ERR_WRITE;
    return 0;
}

// Writes the entries below source into the zip file as the one top folder top.
int writeArchive(const QString& zip, const QString& top, const QString& source,
                 const std::vector<baselow::TreeEntry>& entries, int level)
{
    // An archive the extraction would refuse is not written at all.
    long long expanded = 0;
    // Starts at 1 for the top folder, which gets an entry of its own but is not in entries. Links
    // and special files are not counted, as they are left out below.
    long long kept = 1;
    for (const auto& entry : entries) {
        if (entry.kind == baselow::TreeEntry::File || entry.kind == baselow::TreeEntry::Folder)
            ++kept;
        expanded += entry.size;
    }
    if (kept > GEN_ZIP_MAX_ENTRIES)
        return refuseZip(zip, GEN_ZIP_ERR_TOO_MANY, QString("more than %1 entries").arg(GEN_ZIP_MAX_ENTRIES));
    if (expanded > GEN_ZIP_MAX_EXPANDED_SIZE)
        return refuseZip(zip, GEN_ZIP_ERR_TOO_LARGE, QString("more than %1 bytes").arg(GEN_ZIP_MAX_EXPANDED_SIZE));

    // The archive is built in memory and then replaces the zip file whole: no temporary file of
    // libzip's is left beside it by a failure or a kill.
    zip_error_t error;
    zip_error_init(&error);
    // Must be declared before the archive: destruction runs in reverse, so the archive lets go of
    // the source before the last reference is freed.
    MemorySource memory;
    memory.handle = zip_source_buffer_create(nullptr, 0, 0, &error);
    Archive archive;
    if (memory.handle) {
        // Makes two references, one that the archive takes over and one that stays with memory.
        // Without the second, closing the archive would free the bytes before readAll gets to
        // them.
        zip_source_keep(memory.handle); // read after the archive is closed
        archive.handle = zip_open_from_source(memory.handle, ZIP_TRUNCATE, &error);
        if (!archive.handle)
            zip_source_free(memory.handle); // the reference the archive would have taken
    }
    // Also reached when the buffer itself could not be made; in both cases error holds the reason,
    // which is copied before zip_error_fini releases it.
    if (!archive.handle) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return refuseZip(zip, GEN_ZIP_ERR_WRITE, "can't create it: " + reason);
    }
    zip_error_fini(&error);
    if (addFolder(archive.handle, top) != 0)
        return refuseZip(zip, GEN_ZIP_ERR_WRITE, QString::fromUtf8(zip_strerror(archive.handle)));
    for (const auto& entry : entries) {
        const QString name = top + "/" + entry.relative;
        const QString path = source + "/" + entry.relative;
        int status = 0;
        switch (entry.kind) {
        case baselow::TreeEntry::Folder:
            status = addFolder(archive.handle, name);
            break;
        case baselow::TreeEntry::File:
            if (baselow::shouldFail("zip"))
                return refuseZip(zip, GEN_ZIP_ERR_WRITE, "refused at " + name);
            status = addFile(archive.handle, name, path, level);
            break;
        case baselow::TreeEntry::Link:
        case baselow::TreeEntry::Special:
            // The extraction refuses links, and following one could carry outside files along.
            gen__log_write("WARNING", "Not in the zip file (a link or a special file): %s\n",
                           QFile::encodeName(path).constData());
            break;
        }
        if (status != 0)
            return refuseZip(zip, status, name + ": " + QString::fromUtf8(zip_strerror(archive.handle)));
    }
    if (baselow::shouldFail("zip"))
        return refuseZip(zip, GEN_ZIP_ERR_WRITE, QStringLiteral("refused"));
    // The source files are read and compressed here, so one that vanished or became unreadable
    // since it was added shows up now. On failure the handle stays valid, to give the reason and
    // then be discarded.
    if (zip_close(archive.handle) != 0)
        return refuseZip(zip, GEN_ZIP_ERR_WRITE, QString::fromUtf8(zip_strerror(archive.handle)));
    archive.handle = nullptr;
    QByteArray bytes;
    if (!memory.readAll(bytes))
        return refuseZip(zip, GEN_ZIP_ERR_WRITE,
                         QString::fromUtf8(zip_error_strerror(zip_source_error(memory.handle))));
    // The existing zip file is touched only now, with the new archive complete in memory.
    // replaceWhole logs its own reason, so its different failures are folded into one status here.
    return baselow::replaceWhole(zip, bytes.constData(), bytes.size()) == 0 ? 0 : GEN_ZIP_ERR_WRITE;
}

} // namespace

extern "C" int gen__fs_extract_zip(const char* zip, const char* folder) { return extract(zip, folder, nullptr); }

// Also answers where the top folder ended up. The caller's buffer must have room for a path of
// baselow::PathCapacity; a null top is allowed and skips the answer.
extern "C" int gen__fs_extract_zip_top(const char* zip, const char* folder, char* top)
{
    return extract(zip, folder, top);
}

extern "C" int gen__fs_create_zip(const char* folder, const char* zip)
{
    return gen__fs_create_zip_level(folder, zip, GEN_ZIP_DEFAULT_LEVEL);
}

// The path's kind without following a link; its size for a file. False when nothing is there.
static bool entryOf(const QString& path, baselow::TreeEntry& entry)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    entry.kind = S_ISLNK(info.st_mode)   ? baselow::TreeEntry::Link
                 : S_ISDIR(info.st_mode) ? baselow::TreeEntry::Folder
                 : S_ISREG(info.st_mode) ? baselow::TreeEntry::File
                                         : baselow::TreeEntry::Special;
    // Sizes count towards the cap in writeArchive, so a link must not add the length of its target
    // path.
    entry.size = entry.kind == baselow::TreeEntry::File ? static_cast<long long>(info.st_size) : 0;
    return true;
}

extern "C" int gen__fs_create_zip_level(const char* folder, const char* zipArgument, int level)
{
    // These argument errors return without a log line; the status is all the caller gets.
    if (!folder || !*folder || !zipArgument || !*zipArgument || level < 0 || level > 9)
        return GEN_FS_ERR_ARGS;
    const QString source = QDir::cleanPath(QFile::decodeName(folder));
    const QString zip = QDir::cleanPath(QFile::decodeName(zipArgument));
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return GEN_FS_ERR_NOT_FOUND;
    if (!sourceInfo.isDir())
        return GEN_FS_ERR_NOT_FOLDER;
    // The folder's own name becomes the archive's top folder. The root folder has no name and is
    // refused, since its entries would have nothing to sit under.
    const QString top = sourceInfo.fileName();
    if (top.isEmpty() || QFileInfo(zip).isDir())
        return GEN_FS_ERR_ARGS;
    // The zip file's folder is not created, and checking it now avoids building an archive that
    // could not be put in place.
    if (!QFileInfo(QFileInfo(zip).absolutePath()).isDir())
        return GEN_FS_ERR_NOT_FOUND;

    std::vector<baselow::TreeEntry> entries;
    QString failedAt;
    if (!baselow::listTree(source, entries, failedAt))
        return refuseZip(zip, GEN_ZIP_ERR_WRITE, "can't read folder " + failedAt);
    return writeArchive(zip, top, source, entries, level);
}

// Packs chosen files lying directly in folder under a top folder with a name of the caller's
// choice. Names are single path segments, without subfolders.
extern "C" int gen__fs_create_zip_files(const char* folder, const char* const* names, int count,
                                        const char* topArgument, const char* zipArgument)
{
    // A count of 0 is valid, even with null names, and gives an archive holding just the top
    // folder.
    if (!folder || !*folder || !topArgument || !*topArgument || !zipArgument || !*zipArgument || count < 0 ||
        (count > 0 && !names))
        return GEN_FS_ERR_ARGS;
    const QString source = QDir::cleanPath(QFile::decodeName(folder));
    const QString top = QFile::decodeName(topArgument);
    const QString zip = QDir::cleanPath(QFile::decodeName(zipArgument));
    if (top.contains('/') || top == "." || top == ".." || QFileInfo(zip).isDir())
        return GEN_FS_ERR_ARGS;
    // Tells a path that is something other than a folder from one that is not there.
    if (!QFileInfo(source).isDir())
        return QFileInfo::exists(source) ? GEN_FS_ERR_NOT_FOLDER : GEN_FS_ERR_NOT_FOUND;
    if (!QFileInfo(QFileInfo(zip).absolutePath()).isDir())
        return GEN_FS_ERR_NOT_FOUND;
    std::vector<baselow::TreeEntry> entries;
    QSet<QString> seen;
    for (int i = 0; i < count; ++i) {
        baselow::TreeEntry entry;
        // A null name becomes an empty one, which the next check refuses. A repeated name is
        // refused as well, because planExtraction would reject the archive for the duplicate.
        entry.relative = names[i] ? QFile::decodeName(names[i]) : QString();
        if (entry.relative.isEmpty() || entry.relative.contains('/') || entry.relative == "." ||
            entry.relative == ".." || seen.contains(entry.relative))
            return GEN_FS_ERR_ARGS;
        seen.insert(entry.relative);
        if (!entryOf(source + "/" + entry.relative, entry))
            return refuseZip(zip, GEN_FS_ERR_NOT_FOUND, "no file " + source + "/" + entry.relative);
        // A folder would be added without its contents, so it is an argument error. A link passes
        // here, and writeArchive then skips it with a warning.
        if (entry.kind == baselow::TreeEntry::Folder)
            return GEN_FS_ERR_ARGS;
        entries.push_back(entry);
    }
    return writeArchive(zip, top, source, entries, GEN_ZIP_DEFAULT_LEVEL);
}
