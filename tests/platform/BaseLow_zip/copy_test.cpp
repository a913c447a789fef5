// Folder and file copies, path questions, time stamps and temporary folders of the low-level
// stand-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "TestSupport.h"
#include "TreeSnapshot.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using ziptest::snapshot;

namespace {

// Runs the copy, path, overwrite, time stamp and temporary folder functions on real files in a
// TempDir and checks the status, the bytes on disk and in places the log. Where a call must change
// nothing, a snapshot taken before it is compared with one taken after. Injected failures follow a
// fixed order: baselow::failNthCall arms one, the function runs once, and baselow::resetFailures
// clears it before the tree is looked at. ScopedEnv keeps changes of the environment inside a
// block.
QByteArray path(const QString& text) { return QFile::encodeName(text); }

// Makes four files and one empty folder. The failure test below counts on the four: another file
// here changes its expected number of failures.
void writeSourceSet(const TempDir& dir)
{
    dir.write("from/RuleSet.xml", "<r/>");
    dir.write("from/tables/Comptype.xml", QByteArray(70000, 'c'));
    dir.write("from/tables/deep/lead_rules.xml", "<l/>");
    dir.write("from/.hidden", "h");
    QDir().mkpath(dir.file("from/empty"));
}

// Sets the environment variable for the life of the object.
class ScopedEnv {
public:
    // The name is kept as a pointer, so it must outlive the object; the tests pass literals.
    ScopedEnv(const char* name, const QString& value) : mName(name)
    {
        // The old value is copied before setenv runs, because setenv may invalidate the text that
        // getenv returned.
        if (const char* old = std::getenv(name))
            mOld = old, mHadOld = true;
        ::setenv(name, value.toUtf8().constData(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again. mOld alone can't tell that case
        // from a variable that was set to an empty text.
        if (mHadOld)
            ::setenv(mName, mOld.c_str(), 1);
        else
            ::unsetenv(mName);
    }

private:
    const char* mName;
    std::string mOld;
    bool mHadOld = false;
};

} // namespace

TEST(BaseLowCopyDir, CopiesTheWholeTreeAndLeavesLinksOut)
{
    TempDir dir;
    writeSourceSet(dir);
    ASSERT_EQ(::symlink("/etc/hostname", path(dir.file("from/link")).constData()), 0);
    // Narrower than the usual default mode, so the comparison of permissions at the end would
    // notice a copy made with default permissions.
    ASSERT_EQ(::chmod(path(dir.file("from/RuleSet.xml")).constData(), 0600), 0);
    auto expected = snapshot(dir.file("from"));
    // The snapshot records the link as an entry of its own, while the copy is expected to skip it
    // with a warning.
    expected.erase("link");
    LogCapture log;
    ASSERT_EQ(gen__fs_copy_dir(path(dir.file("from")).constData(), path(dir.file("sets/copy")).constData()),
              GEN_FS_ERR_NOT_FOUND); // the parent must exist
    QDir().mkpath(dir.file("sets"));
    ASSERT_EQ(gen__fs_copy_dir(path(dir.file("from")).constData(), path(dir.file("sets/copy")).constData()), 0);
    EXPECT_EQ(snapshot(dir.file("sets/copy")), expected) << ziptest::describe(snapshot(dir.file("sets/copy")));
    // The one extra entry is the folder "copy" itself, since a snapshot lists what lies below its
    // root.
    EXPECT_EQ(snapshot(dir.file("sets")).size(), expected.size() + 1); // nothing beside the copy
    EXPECT_TRUE(log.contains("WARNING", "from/link"));
    // The mask drops Qt's separate owner bits and compares those for user, group and others.
    EXPECT_EQ(QFileInfo(dir.file("sets/copy/RuleSet.xml")).permissions() & 0x0fff,
              QFileInfo(dir.file("from/RuleSet.xml")).permissions() & 0x0fff);
}

TEST(BaseLowCopyDir, RefusesToMergeOrToCopyIntoItself)
{
    TempDir dir;
    writeSourceSet(dir);
    dir.write("sets/taken/RuleSet.xml", "mine");
    // Covers the source and the targets together, so a partial copy in either place would show.
    const auto before = snapshot(dir.path());
    LogCapture log;
    // "from/../from" is the source under a second spelling and is reported as existing.
    // "from/tables/copy" does not exist yet, so it needs a check of its own: a copy into it would
    // keep meeting its own output.
    const struct Row {
        const char* what;
        QString from;
        QString to;
        int status;
    } rows[] = {
        {"existing target", dir.file("from"), dir.file("sets/taken"), GEN_FS_ERR_EXISTS},
        {"target inside the source", dir.file("from"), dir.file("from/tables/copy"), GEN_FS_ERR_ARGS},
        {"target is the source", dir.file("from"), dir.file("from/../from"), GEN_FS_ERR_EXISTS},
        {"missing source", dir.file("nothing"), dir.file("sets/new"), GEN_FS_ERR_NOT_FOUND},
        {"source is a file", dir.file("from/RuleSet.xml"), dir.file("sets/new"), GEN_FS_ERR_NOT_FOLDER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(gen__fs_copy_dir(path(row.from).constData(), path(row.to).constData()), row.status);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(BaseLowCopyDir, AFailureAtAnyFileLeavesNoHalfCopiedTarget)
{
    TempDir dir;
    writeSourceSet(dir);
    QDir().mkpath(dir.file("sets"));
    const QString target = dir.file("sets/copy");
    LogCapture log;
    for (const char* kind : {"copy", "open", "write", "rename"}) {
        int failures = 0;
        // Each round moves the failure one call further until the copy makes fewer than n calls of
        // the kind and succeeds. With four files, "write" fails for n = 1 to 4 and succeeds at n =
        // 5. The bound ends the loop if success never comes, and the count after it then fails.
        for (int n = 1; n < 20; ++n) {
            SCOPED_TRACE(std::string(kind) + " #" + std::to_string(n));
            baselow::failNthCall(kind, n);
            const int status = gen__fs_copy_dir(path(dir.file("from")).constData(), path(target).constData());
            // In the successful round the failure was not reached and is still armed, so it has to
            // go before gen__fs_deldir or a later copy runs into it.
            baselow::resetFailures();
            if (status == 0) {
                // This source holds no link, so the two trees compare without leaving anything
                // out.
                EXPECT_EQ(snapshot(target), snapshot(dir.file("from")));
                // The next kind needs a free target: onto an existing folder the copy returns
                // GEN_FS_ERR_EXISTS, and no round would succeed.
                ASSERT_EQ(gen__fs_deldir(path(target).constData(), 0), 0);
                break;
            }
            ++failures;
            // The folder was empty before the call, so this finds a half-made target as well as a
            // working folder left beside it.
            EXPECT_TRUE(snapshot(dir.file("sets")).empty()) << ziptest::describe(snapshot(dir.file("sets")));
        }
        // "copy", "open" and "write" fail at each of the 4 files, "rename" at the final move.
        EXPECT_EQ(failures, std::string(kind) == "rename" ? 1 : 4) << kind;
    }
}

TEST(BaseLowCopyFile, AFailureLeavesTheOldFileWholeAndNoTemporaryFile)
{
    TempDir dir;
    const QByteArray content(200000, 'n');
    dir.write("from/RuleSet.xml", content);
    dir.write("to/RuleSet.xml", "old");
    const QString from = dir.file("from/RuleSet.xml");
    const QString to = dir.file("to/RuleSet.xml");
    const auto before = snapshot(dir.file("to"));
    LogCapture log;
    for (const char* kind : {"copy", "open", "write", "rename"}) {
        SCOPED_TRACE(kind);
        // A single file is copied, so the first call of each kind already belongs to it and no
        // search over n is needed.
        baselow::failNthCall(kind, 1);
        EXPECT_NE(gen__fs_copy_file(path(from).constData(), path(to).constData()), 0);
        baselow::resetFailures();
        EXPECT_EQ(snapshot(dir.file("to")), before);
    }
    ASSERT_EQ(gen__fs_copy_file(path(from).constData(), path(to).constData()), 0);
    EXPECT_EQ(testsupport::readFile(to), content);
    EXPECT_EQ(snapshot(dir.file("to")).size(), 1u);
    // A folder on either side is an argument error, while a missing source has a status of its
    // own.
    EXPECT_EQ(gen__fs_copy_file(path(dir.file("from")).constData(), path(to).constData()), GEN_FS_ERR_ARGS);
    EXPECT_EQ(gen__fs_copy_file(path(from).constData(), path(dir.file("to")).constData()), GEN_FS_ERR_ARGS);
    EXPECT_EQ(gen__fs_copy_file(path(dir.file("none")).constData(), path(to).constData()), GEN_FS_ERR_NOT_FOUND);
}

TEST(BaseLowPaths, QuestionsAboutPaths)
{
    TempDir dir;
    const QString file = dir.write("a/file.zip", "z");
    const QString folder = dir.file("a");
    const QString dangling = dir.file("dangling");
    ASSERT_EQ(::symlink("/no/such/target", path(dangling).constData()), 0);
    // The dangling link counts as not existing although the link itself is there. The functions
    // still return 0 for it: the answer is in the flag, not in the status.
    const struct Row {
        QString path;
        bool exists;
        bool isDir;
    } rows[] = {
        {file, true, false},      {folder, true, true}, {folder + "/", true, true}, {dir.file("none"), false, false},
        {dangling, false, false}, {"", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        // Both flags start as the opposite of the expected answer, so a call that returns 0
        // without writing its flag fails the check.
        bool exists = !row.exists;
        bool isDir = !row.isDir;
        EXPECT_EQ(gen__fs_is_file_path(path(row.path).constData(), &exists), 0);
        EXPECT_EQ(gen__unix_path_is_dir(path(row.path).constData(), 2, &isDir), 0);
        EXPECT_EQ(exists, row.exists);
        EXPECT_EQ(isDir, row.isDir);
    }
    bool flag = false;
    // The same folder was accepted with 2 as the middle argument above, so the refusal comes from
    // the 1 alone.
    EXPECT_EQ(gen__unix_path_is_dir(path(folder).constData(), 1, &flag), GEN_FS_ERR_ARGS);
    EXPECT_EQ(gen__fs_is_file_path(nullptr, &flag), GEN_FS_ERR_ARGS);

    // Slashes at the end are dropped before the last segment is taken: "a//b//" gives "b", and
    // "/sets/Proto/" gives "Proto".
    const struct NameRow {
        const char* path;
        const char* name;
    } names[] = {
        {"/sets/Proto Fab.zip", "Proto Fab.zip"},
        {"/sets/Proto/", "Proto"},
        {"plain", "plain"},
        {"/", ""},
        {"", ""},
        {"a//b//", "b"},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(row.path);
        // The filler shows whether the call wrote a name at all.
        char name[1024] = "unchanged";
        EXPECT_EQ(gen__fs_parse_dir_get_file_name(row.path, name), 0);
        EXPECT_STREQ(name, row.name);
    }
    // A name of 1100 characters does not fit the buffer of 1024. It is refused, not cut short.
    const std::string tooLong = "/" + std::string(1100, 'n');
    char name[1024];
    EXPECT_EQ(gen__fs_parse_dir_get_file_name(tooLong.c_str(), name), GEN_FS_ERR_ARGS);
}

TEST(BaseLowPaths, OverwriteIsDeclinedUnlessTheSettingSaysYes)
{
    TempDir dir;
    const QString existing = dir.write("Set.zip", "z");
    EXPECT_EQ(gen__fs_check_overwrite(path(dir.file("new.zip")).constData()), 0);
    // The setting has not been touched by this test yet, and the answer is the same as for "no"
    // below.
    EXPECT_EQ(gen__fs_check_overwrite(path(existing).constData()), GEN_FS_OVERWRITE_DECLINED);
    // A folder in the way is an argument error, not a declined overwrite.
    EXPECT_EQ(gen__fs_check_overwrite(path(dir.path()).constData()), GEN_FS_ERR_ARGS);
    baselow::setConfigValue("overwrite_existing", "yes");
    EXPECT_EQ(gen__fs_check_overwrite(path(existing).constData()), 0);
    baselow::setConfigValue("overwrite_existing", "no");
    EXPECT_EQ(gen__fs_check_overwrite(path(existing).constData()), GEN_FS_OVERWRITE_DECLINED);
}

TEST(BaseLowPaths, TimeStampsAreShortAndStrictlyIncreasing)
{
    std::string last;
    for (int i = 0; i < 1000; ++i) {
        char stamp[30];
        // The filler makes sure that a terminator found below was written by the call; without
        // one, building the string would read past the array.
        std::memset(stamp, 'x', sizeof stamp);
        ASSERT_EQ(gen__unix_get_time_stamp(stamp), 0);
        ASSERT_NE(std::memchr(stamp, '\0', sizeof stamp), nullptr);
        const std::string text(stamp);
        // The fixed length matters for the next check: as texts "10" sorts before "9", which
        // fields of equal width avoid.
        ASSERT_EQ(text.size(), 22u) << text;
        // The comparison is strict, so calls that follow each other at once must not give the same
        // stamp. The first stamp passes because last is still empty.
        ASSERT_GT(text, last);
        last = text;
    }
}

TEST(BaseLowPaths, TemporaryFoldersAreNewPrivateAndUnderUlmarTmp)
{
    TempDir dir;
    // Equal paths collapse in a set, so a size of 3 shows that the same prefix gave three
    // different folders.
    std::set<std::string> made;
    {
        ScopedEnv env("ULMAR_TMP", dir.path());
        for (int i = 0; i < 3; ++i) {
            char folder[1024] = {};
            ASSERT_EQ(gen__fs_make_temp_dir("zelk_export", folder), 0);
            const QString made_path = QFile::decodeName(folder);
            EXPECT_EQ(QFileInfo(made_path).absolutePath(), dir.path());
            EXPECT_TRUE(QFileInfo(made_path).fileName().startsWith("zelk_export"));
            struct stat info {};
            ASSERT_EQ(::stat(folder, &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            // The mask drops the file type bits; what is left is full access for the owner and
            // none for group and others.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            made.insert(folder);
        }
        EXPECT_EQ(made.size(), 3u);
        char folder[1024];
        // A slash or a leading dot in the prefix is refused. "../x" would otherwise put the folder
        // outside the one that ULMAR_TMP names.
        for (const char* prefix : {"", "../x", "a/b", ".hidden"})
            EXPECT_EQ(gen__fs_make_temp_dir(prefix, folder), GEN_FS_ERR_ARGS) << prefix;
    }
    {
        // A folder that does not exist is neither created nor replaced by another place; the call
        // fails.
        ScopedEnv env("ULMAR_TMP", dir.file("missing"));
        LogCapture log;
        char folder[1024];
        EXPECT_EQ(gen__fs_make_temp_dir("zelk", folder), GEN_FS_ERR_NOT_FOLDER);
    }
    {
        ScopedEnv env("ULMAR_TMP", "");
        ScopedEnv tmp("TMPDIR", dir.file("sys"));
        // The folder has to exist before the call that makes a temporary folder in it.
        QDir().mkpath(dir.file("sys"));
        char folder[1024];
        ASSERT_EQ(gen__fs_make_temp_dir("zelk", folder), 0);
        EXPECT_EQ(QFileInfo(QFile::decodeName(folder)).absolutePath(), dir.file("sys"));
    }
}
