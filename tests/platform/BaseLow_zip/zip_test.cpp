// Zip extraction and creation of the low-level stand-in: hostile archives are refused before
// anything is written, good ones arrive whole, and a written archive reads back equal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TreeSnapshot.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using ziptest::snapshot;

namespace {

// Feeds archives to the extraction functions and compares snapshots of the folder before and
// after, then goes the other way and writes folders to zip files that are listed or extracted
// again. writeZip builds archives with unusual names and link entries through libzip, and
// patchFile afterwards forges bytes in the finished file. SetsFolder supplies a folder that
// already has content, so that damage to existing files shows and not just added ones. The failure
// tests arm baselow::failNthCall for one call, reset it, and move on to the next call until the
// function succeeds.
struct Entry {
    enum Kind { File, Folder, Link };
    std::string name;
    std::string content;
    Kind kind = File;
};

// Writes an archive of the entries as given (libzip keeps names as they are, "\" and ".." too).
bool writeZip(const QString& path, const std::vector<Entry>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the path exists, so a test can write the
    // same file name again in each round.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == Entry::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), 0);
        } else {
            // The last argument keeps libzip from taking over the buffer. The bytes are read when
            // the archive is closed, so the entries must stay alive until then; the caller's
            // vector does.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = source ? zip_file_add(archive, entry.name.c_str(), source, 0) : -1;
            // A successful zip_file_add takes over the source. After a failed one it still belongs
            // to this function.
            if (index < 0 && source)
                zip_source_free(source);
        }
        if (index < 0) {
            // Drops the pending entries and releases the archive without writing a file.
            zip_discard(archive);
            return false;
        }
        // The upper 16 bits of the external attributes hold the Unix mode: 0120777, or a1ff in
        // hex, becomes a1ff0000. The type bits in it make the entry a link, and its content is the
        // path the link points to.
        if (entry.kind == Entry::Link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The content is read, compressed and written here, so an error in any of these steps shows up
    // only now.
    return zip_close(archive) == 0;
}

// Replaces every occurrence of from by to (same length) in the file: names and sizes that
// libzip would not write.
bool patchFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = testsupport::readFile(path);
    // Equal lengths keep the offsets inside the archive valid. A pattern that is not found is
    // reported, so a test can't go on with an archive that was never forged.
    if (from.size() != to.size() || !bytes.contains(from))
        return false;
    // A name stands in the entry's own header and again in the central directory; both copies
    // change together.
    bytes.replace(from, to);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Zip headers store numbers with the lowest byte first: 1000 is 3e8 in hex and gives e8 03 00 00.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// Gives the names in the order of the archive, and an empty list if it can't be opened.
std::vector<std::string> entryNames(const QString& path)
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    // Nothing was changed, so there is nothing to write back.
    zip_discard(archive);
    return names;
}

// A sets folder that an extraction must leave as it was unless it succeeds.
struct SetsFolder {
    // Holds a file at the top, one in a subfolder and an empty folder, so a changed file, a lost
    // folder or an added entry makes the snapshots differ.
    SetsFolder()
    {
        dir.write("sets/RuleSet.xml", "<ConstraintRefSet/>\n");
        dir.write("sets/Quick Turn/RuleSet.xml", "<ConstraintRefSet>quick</ConstraintRefSet>\n");
        QDir().mkpath(dir.file("sets/empty"));
    }
    QString sets() const { return dir.file("sets"); }
    TempDir dir;
};

// The status is expected from both ways of extracting, into an existing folder and into a new one.
struct HostileCase {
    const char* what;
    std::vector<Entry> entries;
    int status;
};

} // namespace

TEST(BaseLowZipExtract, HostileArchivesAreRefusedAndLeaveTheFolderAsItWas)
{
    std::vector<Entry> overCount;
    // The folder entry and GEN_ZIP_MAX_ENTRIES files together are one entry more than the cap.
    overCount.push_back({"top/", "", Entry::Folder});
    for (int i = 0; i < GEN_ZIP_MAX_ENTRIES; ++i)
        overCount.push_back({"top/f" + std::to_string(i), ""});
    // A backslash counts as a separator: "..\x" is a parent segment, and "top\a.xml" is the same
    // file as "top/a.xml". Several rows put a harmless entry before the bad one, so an extraction
    // that checked names while writing would leave top/a.xml behind. In "file and folder" the name
    // top/a would have to be both.
    const std::vector<HostileCase> cases = {
        {"parent segment", {{"top/a.xml", "a"}, {"../x", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"parent segment with backslash", {{"top/a.xml", "a"}, {"..\\x", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"parent segment inside", {{"top/../../x", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"absolute path", {{"/abs", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"absolute backslash path", {{"\\abs\\x", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"drive letter", {{"C:\\x", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"drive letter relative", {{"C:top/x", "evil"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"dot segment", {{"top/./x", "a"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"empty segment", {{"top//x", "a"}}, GEN_ZIP_ERR_ENTRY_NAME},
        {"symbolic link", {{"top/a.xml", "a"}, {"top/link", "/etc/passwd", Entry::Link}}, GEN_ZIP_ERR_ENTRY_TYPE},
        {"duplicate after backslash", {{"top/a.xml", "a"}, {"top\\a.xml", "b"}}, GEN_ZIP_ERR_DUPLICATE},
        {"file and folder", {{"top/a", "a"}, {"top/a/b", "b"}}, GEN_ZIP_ERR_DUPLICATE},
        {"two top folders", {{"one/a.xml", "a"}, {"two/b.xml", "b"}}, GEN_ZIP_ERR_TOP_FOLDER},
        {"file at the top", {{"top/a.xml", "a"}, {"b.xml", "b"}}, GEN_ZIP_ERR_TOP_FOLDER},
        {"entry count over the cap", overCount, GEN_ZIP_ERR_TOO_MANY},
    };
    LogCapture log;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so a row that does write something can't disturb the next.
        SetsFolder fixture;
        const auto before = snapshot(fixture.sets());
        const QString zip = fixture.dir.file("hostile.zip");
        ASSERT_TRUE(writeZip(zip, row.entries));
        // Into the existing sets folder, and into a new folder inside it.
        EXPECT_EQ(gen__fs_extract_zip(zip.toUtf8().constData(), fixture.sets().toUtf8().constData()), row.status);
        // The filler shows that the output is overwritten even when the archive is refused.
        char top[1024] = "unchanged";
        // This folder does not exist yet. A good archive would have it created, so a refusal must
        // not leave it behind, not even empty.
        const QString fresh = fixture.sets() + "/20261227_101010_000001";
        EXPECT_EQ(gen__fs_extract_zip_top(zip.toUtf8().constData(), fresh.toUtf8().constData(), top), row.status);
        EXPECT_STREQ(top, "");
        EXPECT_EQ(snapshot(fixture.sets()), before) << ziptest::describe(snapshot(fixture.sets()));
        EXPECT_TRUE(log.contains("ERROR", "hostile.zip"));
        // Without this the message of an earlier row would satisfy the check for a later one,
        // since the file name is the same.
        log.clear();
    }
}

TEST(BaseLowZipExtract, ForgedHeadersAreRefused)
{
    SetsFolder fixture;
    const auto before = snapshot(fixture.sets());
    LogCapture log;
    struct Row {
        const char* what;
        QByteArray from;
        QByteArray to;
        std::vector<int> statuses; // libzip's own check may find the fault first
    };
    // A run of one letter deflates to far fewer than 1000 bytes. If it were stored, the compressed
    // size would be 1000 as well and would be patched along with the real one.
    const std::string payload(1000, 'x');
    const QByteArray realSize = littleEndian32(1000);
    // The second row declares one byte more than the cap while the data stays at 1000 bytes, so
    // the declared size alone has to lead to the refusal. The third declares 10 bytes for 1000,
    // which can be noticed only when the data is read.
    const std::vector<Row> rows = {
        {"the same name twice", "top/b.xml", "top/a.xml", {GEN_ZIP_ERR_DUPLICATE, GEN_ZIP_ERR_OPEN}},
        {"expansion over the cap", realSize, littleEndian32(GEN_ZIP_MAX_EXPANDED_SIZE + 1), {GEN_ZIP_ERR_TOO_LARGE}},
        {"more data than declared", realSize, littleEndian32(10), {GEN_ZIP_ERR_DATA}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString zip = fixture.dir.file("forged.zip");
        // Deflated, the uncompressed size 1000 is in the two headers of the entry only.
        ASSERT_TRUE(writeZip(zip, {{"top/a.xml", payload}, {"top/b.xml", "b"}}));
        // The patch must have found its pattern; otherwise the row would test a valid archive.
        ASSERT_TRUE(patchFile(zip, row.from, row.to));
        const int status = gen__fs_extract_zip(zip.toUtf8().constData(), fixture.sets().toUtf8().constData());
        EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), status), row.statuses.end()) << status;
        // The data fault shows up late, when the content is being unpacked, and still nothing may
        // be left in the folder.
        EXPECT_EQ(snapshot(fixture.sets()), before);
    }
}

TEST(BaseLowZipExtract, HonestExpansionOverTheCapIsRefused)
{
    SetsFolder fixture;
    const auto before = snapshot(fixture.sets());
    // Zeros of a sparse file: the archive is small, its content is one byte over the cap.
    const QString zeros = fixture.dir.file("zeros");
    {
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing leaves a hole, so the file takes hardly any room on the disk. Each of the two
        // entries made from it stays below the cap by itself; it is their sum that is too large.
        ASSERT_TRUE(file.resize(GEN_ZIP_MAX_EXPANDED_SIZE / 2 + 1));
    }
    const QString zip = fixture.dir.file("bomb.zip");
    {
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        for (const char* name : {"top/a", "top/b"}) {
            // The range from 0 with length -1 means the whole file. It is read when the archive is
            // closed, so the file must still be there then.
            zip_source_t* source = zip_source_file(archive, QFile::encodeName(zeros).constData(), 0, -1);
            const zip_int64_t index = zip_file_add(archive, name, source, 0);
            ASSERT_GE(index, 0);
            // Level 1 is the fastest, and zeros shrink well even so.
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        }
        ASSERT_EQ(zip_close(archive), 0);
    }
    LogCapture log;
    EXPECT_EQ(gen__fs_extract_zip(zip.toUtf8().constData(), fixture.sets().toUtf8().constData()),
              GEN_ZIP_ERR_TOO_LARGE);
    EXPECT_EQ(snapshot(fixture.sets()), before);
    // The text tells this refusal from others that also log an error.
    EXPECT_TRUE(log.contains("ERROR", "expands to more than"));
}

TEST(BaseLowZipExtract, AValidArchiveArrivesWholeUnderItsOneTopFolder)
{
    SetsFolder fixture;
    // The file name has nothing in common with the top folder, so the name of the result can come
    // only from the entries.
    const QString zip = fixture.dir.file("named unlike the set.zip");
    // The first entry uses a backslash, and no entry stands for "Proto Fab" itself; the folder has
    // to be made from the names below it.
    ASSERT_TRUE(writeZip(zip, {{"Proto Fab\\RuleSet.xml", "<r/>"},
                               {"Proto Fab/tables/", "", Entry::Folder},
                               {"Proto Fab/tables/Comptype.xml", "<c/>"},
                               {"Proto Fab/empty/", "", Entry::Folder}}));
    // Taken before the first extraction, so it does not hold the new folder. The loop further down
    // goes over these old entries alone.
    const auto before = snapshot(fixture.sets());

    // Into a new folder: the folder is created and holds the top folder.
    const QString fresh = fixture.sets() + "/20261227_101010_000001";
    // One buffer serves both extractions, so the second has to overwrite the path of the first.
    char top[1024] = {};
    ASSERT_EQ(gen__fs_extract_zip_top(zip.toUtf8().constData(), fresh.toUtf8().constData(), top), 0);
    // The result is the full path of the top folder, not just its name.
    EXPECT_EQ(QString::fromUtf8(top), fresh + "/Proto Fab");
    const auto extracted = snapshot(fresh);
    const ziptest::Snapshot expected = {{"Proto Fab", "<folder>"},
                                        {"Proto Fab/RuleSet.xml", "<r/>"},
                                        {"Proto Fab/empty", "<folder>"},
                                        {"Proto Fab/tables", "<folder>"},
                                        {"Proto Fab/tables/Comptype.xml", "<c/>"}};
    EXPECT_EQ(extracted, expected) << ziptest::describe(extracted);

    // Into an existing folder: only the top folder is added, and a second time it is taken.
    ASSERT_EQ(gen__fs_extract_zip_top(zip.toUtf8().constData(), fixture.sets().toUtf8().constData(), top), 0);
    EXPECT_EQ(QString::fromUtf8(top), fixture.sets() + "/Proto Fab");
    // Not const, because operator[] adds an empty value for a path that is missing. No entry in
    // before is empty, so a lost file still fails the comparison.
    auto after = snapshot(fixture.sets());
    for (const auto& [path, bytes] : before)
        EXPECT_EQ(after[path], bytes) << path.toStdString();
    EXPECT_EQ(after["Proto Fab/tables/Comptype.xml"], "<c/>");
    const auto second = snapshot(fixture.sets());
    LogCapture log;
    // The top folder is already there from the extraction just before. It is neither merged nor
    // replaced.
    EXPECT_EQ(gen__fs_extract_zip(zip.toUtf8().constData(), fixture.sets().toUtf8().constData()), GEN_FS_ERR_EXISTS);
    EXPECT_EQ(snapshot(fixture.sets()), second);
}

TEST(BaseLowZipExtract, NoArchiveOrNoPlaceGivesAStatus)
{
    SetsFolder fixture;
    // Starts with the same two letters as a zip file but has none of its structure, so looking at
    // the start would not be enough.
    const QString notZip = fixture.dir.write("not.zip", "PK but not really");
    const QString sets = fixture.sets();
    // The rows about the folder pass a file that is no archive either, and yet expect a status
    // about the folder. So the folder is checked before the archive is opened.
    const struct Row {
        const char* what;
        QString zip;
        QString folder;
        int status;
    } rows[] = {
        {"missing archive", fixture.dir.file("missing.zip"), sets, GEN_ZIP_ERR_OPEN},
        {"not an archive", notZip, sets, GEN_ZIP_ERR_OPEN},
        {"target is a file", notZip, sets + "/RuleSet.xml", GEN_FS_ERR_NOT_FOLDER},
        {"parent of the target missing", notZip, sets + "/no/such", GEN_FS_ERR_NOT_FOUND},
        {"empty folder argument", notZip, "", GEN_FS_ERR_ARGS},
    };
    const auto before = snapshot(sets);
    LogCapture log;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(gen__fs_extract_zip(row.zip.toUtf8().constData(), row.folder.toUtf8().constData()), row.status);
        EXPECT_EQ(snapshot(sets), before);
    }
    // A null archive path is answered with a status, like the bad arguments in the table.
    EXPECT_EQ(gen__fs_extract_zip(nullptr, sets.toUtf8().constData()), GEN_FS_ERR_ARGS);
}

TEST(BaseLowZipExtract, AFailureAtAnyStepLeavesTheFolderAsItWas)
{
    SetsFolder fixture;
    const QString zip = fixture.dir.file("set.zip");
    // Three files, two of them in a subfolder; the counts at the end of the test depend on them.
    ASSERT_TRUE(writeZip(zip, {{"set/RuleSet.xml", "<r/>"}, {"set/sub/a.xml", "a"}, {"set/sub/b.xml", "b"}}));
    const QString fresh = fixture.sets() + "/20261227_101010_000001";
    const auto before = snapshot(fixture.sets());
    LogCapture log;
    // Into a new folder (removed again after a success), and into the existing sets folder
    // (where a success adds "set", removed again).
    for (const auto& [target, made] : {std::pair{fresh, fresh}, std::pair{fixture.sets(), fixture.sets() + "/set"}}) {
        for (const char* kind : {"zip", "open", "write", "rename"}) {
            int failures = 0;
            // The failure moves one call further each round. For "zip" the rounds n = 1 to 4 fail,
            // and n = 5 is past the last such call, so the extraction succeeds and the loop ends.
            for (int n = 1; n < 20; ++n) {
                SCOPED_TRACE(target.toStdString() + " " + kind + " #" + std::to_string(n));
                baselow::failNthCall(kind, n);
                const int status = gen__fs_extract_zip(zip.toUtf8().constData(), target.toUtf8().constData());
                // Cleared before the file is read back and the folder deleted, as the failure is
                // still armed when the extraction succeeds.
                baselow::resetFailures();
                if (status == 0) {
                    // For the new folder, made is the folder that holds "set"; for the existing
                    // one, made already ends in "/set". Both lead to the same file inside the
                    // archive's top folder.
                    EXPECT_EQ(testsupport::readFile(made + (made == fresh ? "/set" : "") + "/sub/b.xml"), "b");
                    // Brings the sets folder back to the state in before, which the next kind
                    // compares with. A "set" left here would also make the next extraction fail as
                    // existing.
                    ASSERT_EQ(gen__fs_deldir(made.toUtf8().constData(), 0), 0);
                    break;
                }
                ++failures;
                // Holds for the new folder as well: it lies inside the sets folder, so it would
                // show as an added entry.
                EXPECT_EQ(snapshot(fixture.sets()), before);
            }
            // "zip" fails at the archive and at each of its 3 files, "open" and "write" at each
            // file, "rename" at the move into place.
            EXPECT_EQ(failures, std::string(kind) == "zip" ? 4 : std::string(kind) == "rename" ? 1 : 3) << kind;
        }
    }
}

TEST(BaseLowZipCreate, AFolderWrittenAndExtractedBackIsEqual)
{
    TempDir dir;
    dir.write("Quick Turn/RuleSet.xml", "<ConstraintRefSet>\n  <Rule/>\n</ConstraintRefSet>\n");
    dir.write("Quick Turn/tables/Comptype.xml", QByteArray(100000, 'c'));
    QByteArray binary;
    // 7 and 256 share no factor, so the 4096 steps run through all 256 byte values 16 times, with
    // zero bytes and line ends among them. Content handled as text would come back changed.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>(i * 7 % 256);
    dir.write("Quick Turn/tables/deep/bytes.bin", binary);
    dir.write("Quick Turn/.hidden", "h");
    QDir().mkpath(dir.file("Quick Turn/empty"));
    ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(dir.file("Quick Turn/link")).constData()), 0);
    const QString folder = dir.file("Quick Turn");
    auto original = snapshot(folder);
    // Links are left out of an archive with a warning, so the tree that comes back has none.
    original.erase("link");

    LogCapture log;
    // Level 0 stores the files, the other two deflate them; the content must come back the same
    // from each.
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        const QString zip = dir.file("export " + QString::number(level) + ".zip");
        ASSERT_EQ(gen__fs_create_zip_level(folder.toUtf8().constData(), zip.toUtf8().constData(), level), 0);
        EXPECT_TRUE(log.contains("WARNING", "Quick Turn/link"));
        // rfind with position 0 looks at the start of the name only, so this asks whether the name
        // begins with the folder.
        for (const auto& name : entryNames(zip))
            EXPECT_EQ(name.rfind("Quick Turn/", 0), 0u) << name;
        {
            int error = 0;
            zip_t* archive = zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &error);
            ASSERT_NE(archive, nullptr);
            zip_stat_t info;
            ASSERT_EQ(zip_stat(archive, "Quick Turn/tables/Comptype.xml", 0, &info), 0);
            EXPECT_EQ(info.comp_method, level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
            zip_discard(archive);
        }
        const QString back = dir.file("back" + QString::number(level));
        char top[1024] = {};
        ASSERT_EQ(gen__fs_extract_zip_top(zip.toUtf8().constData(), back.toUtf8().constData(), top), 0);
        EXPECT_EQ(QString::fromUtf8(top), back + "/Quick Turn");
        // The snapshot starts at the path that the extraction returned, so its relative paths
        // match those taken below the original folder.
        EXPECT_EQ(snapshot(top), original) << ziptest::describe(snapshot(top));
    }
    // The highest level used above is 9, and 10 is refused as an argument.
    EXPECT_EQ(gen__fs_create_zip_level(folder.toUtf8().constData(), dir.file("x.zip").toUtf8().constData(), 10),
              GEN_FS_ERR_ARGS);
}

// The named files of a folder, below a top folder of another name, straight from the folder;
// a link among them is left out, names that are no plain file names are refused.
TEST(BaseLowZipCreate, NamedFilesOfAFolderAreWrittenBelowTheTopFolderGiven)
{
    TempDir dir;
    dir.write("sets/RuleSet.xml", "<ConstraintRefSet/>\n");
    dir.write("sets/Big.xml", QByteArray(300000, 'b'));
    // This file and the folder after it are not named in the call, so the list of entries must not
    // show them.
    dir.write("sets/left out.txt", "t");
    dir.write("sets/Other Set/RuleSet.xml", "<other/>");
    ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(dir.file("sets/Linked.xml")).constData()), 0);
    const QByteArray folder = QFile::encodeName(dir.file("sets"));
    const QByteArray zip = QFile::encodeName(dir.file("mine.zip"));
    LogCapture log;
    // The length is passed beside the array and must match it. The link is named on purpose: it is
    // skipped with a warning and does not make the call fail.
    const char* names[] = {"Big.xml", "Linked.xml", "RuleSet.xml"};
    ASSERT_EQ(gen__fs_create_zip_files(folder.constData(), names, 3, "My_Classifications", zip.constData()), 0)
        << log.allLines();
    EXPECT_TRUE(log.contains("WARNING", "sets/Linked.xml"));
    std::vector<std::string> entries = entryNames(dir.file("mine.zip"));
    // Sorted because this test is about which entries there are, not about their order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, std::vector<std::string>(
                           {"My_Classifications/", "My_Classifications/Big.xml", "My_Classifications/RuleSet.xml"}));
    const QString back = dir.file("back");
    // The folder "back" does not exist; the extraction creates it.
    ASSERT_EQ(gen__fs_extract_zip(zip.constData(), QFile::encodeName(back).constData()), 0);
    EXPECT_EQ(testsupport::readFile(back + "/My_Classifications/Big.xml"), QByteArray(300000, 'b'));
    EXPECT_EQ(testsupport::readFile(back + "/My_Classifications/RuleSet.xml"), "<ConstraintRefSet/>\n");

    struct Refused {
        const char* what;
        const char* name;
        const char* top;
        int status;
    };
    // A name that exists but is a folder is an argument error, while a plain name with no file
    // behind it is reported as not found.
    const Refused rows[] = {
        {"a path", "Other Set/RuleSet.xml", "t", GEN_FS_ERR_ARGS},
        {"a folder", "Other Set", "t", GEN_FS_ERR_ARGS},
        {"a parent", "..", "t", GEN_FS_ERR_ARGS},
        {"no name", "", "t", GEN_FS_ERR_ARGS},
        {"a missing file", "Gone.xml", "t", GEN_FS_ERR_NOT_FOUND},
        {"a top folder path", "RuleSet.xml", "a/b", GEN_FS_ERR_ARGS},
    };
    // The refused calls name this existing zip file as their target, so equal bytes show that a
    // refusal leaves it alone.
    const QByteArray written = testsupport::readFile(dir.file("mine.zip"));
    for (const Refused& row : rows) {
        const char* one[] = {row.name};
        EXPECT_EQ(gen__fs_create_zip_files(folder.constData(), one, 1, row.top, zip.constData()), row.status)
            << row.what;
        EXPECT_EQ(testsupport::readFile(dir.file("mine.zip")), written) << row.what;
    }
    // The same name twice would give two entries for one path, which extraction refuses as a
    // duplicate.
    const char* twice[] = {"RuleSet.xml", "RuleSet.xml"};
    EXPECT_EQ(gen__fs_create_zip_files(folder.constData(), twice, 2, "t", zip.constData()), GEN_FS_ERR_ARGS);
}

TEST(BaseLowZipCreate, AFailingWriteLeavesTheOldZipFileWhole)
{
    TempDir dir;
    dir.write("out/keep.txt", "keep");
    dir.write("Set/RuleSet.xml", "<r/>");
    dir.write("Set/sub/a.xml", "a");
    const QString zip = dir.file("out/Set.zip");
    // This is no zip file, so the run that succeeds has to replace it and can't add to it.
    const QByteArray old = "an older export";
    dir.write("out/Set.zip", old);
    // Holds keep.txt too, so a changed neighbour or a temporary file beside the target would show.
    const auto before = snapshot(dir.file("out"));
    LogCapture log;
    int failures = 0;
    // Rounds 1 to 3 fail and round 4 succeeds. That last run leaves the finished zip file for the
    // checks after the loop.
    for (int n = 1; n < 10; ++n) {
        SCOPED_TRACE(n);
        baselow::failNthCall("zip", n);
        const int status = gen__fs_create_zip(dir.file("Set").toUtf8().constData(), zip.toUtf8().constData());
        baselow::resetFailures();
        if (status == 0)
            break;
        ++failures;
        EXPECT_EQ(status, GEN_ZIP_ERR_WRITE);
        EXPECT_EQ(snapshot(dir.file("out")), before);
    }
    EXPECT_EQ(failures, 3); // each of the two files, then the archive itself
    // The order counts here: a folder comes before what it holds.
    EXPECT_EQ(entryNames(zip), (std::vector<std::string>{"Set/", "Set/RuleSet.xml", "Set/sub/", "Set/sub/a.xml"}));

    // The finished archive is now the old file. A source that is missing or is no folder must
    // leave it as it is.
    const QByteArray good = testsupport::readFile(zip);
    EXPECT_EQ(gen__fs_create_zip(dir.file("no such").toUtf8().constData(), zip.toUtf8().constData()),
              GEN_FS_ERR_NOT_FOUND);
    EXPECT_EQ(gen__fs_create_zip(dir.file("Set/RuleSet.xml").toUtf8().constData(), zip.toUtf8().constData()),
              GEN_FS_ERR_NOT_FOLDER);
    EXPECT_EQ(testsupport::readFile(zip), good);
}
