// The low-level library's file writers under failing system calls and kills: a file is replaced
// whole or not at all, a folder tree appears whole or not at all, and nothing is left beside.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "SyscallFaults.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"
#include "gen_base_low.h"

using syscallfaults::Action;
using syscallfaults::Call;
using testsupport::LogCapture;
using testsupport::TempDir;
using ziptest::snapshot;

namespace {

// Runs the file and folder writers while a chosen system call fails, writes short or kills the
// process. The fault loops first run a writer with 0 as the call number to count its calls of one
// kind, then reset the output folder and repeat the run with the fault at call 1, 2 and so on up
// to that count. After a failure the old content must stand with nothing beside it; after a kill
// one leftover is accepted at some calls, if the next write clears it. The tables of writers and
// makers give functions with different arguments one shape, so that the same loops serve them.
QByteArray path(const QString& text) { return QFile::encodeName(text); }

// No writer's isNew accepts this text: it differs from newContent() and does not start like a zip
// file. Old and new can't be mistaken for each other.
const QByteArray kOld = "the old content";

struct FileWriter {
    const char* name;
    // Returns the status of the function under test, 0 for success. The source is read from dir,
    // the result goes to target.
    std::function<int(const TempDir& dir, const QString& target)> write;
    // Whether the target holds what the writer writes.
    std::function<bool(const QByteArray& bytes)> isNew;
};

const QByteArray& newContent()
{
    // Built once, so the source file, the saved bytes and the comparison share the same content.
    // It starts "0 7919 5831 "; the largest product, 39999 * 7919, is about 317 million and fits
    // an int. Varying numbers also show a block that is missing or out of place, which a run of
    // one letter would hide.
    static const QByteArray bytes = [] {
        QByteArray b;
        for (int i = 0; i < 40000; ++i)
            b += QByteArray::number(i * 7919 % 10007) + ' ';
        return b;
    }();
    return bytes;
}

// Two writers are compared byte by byte. The bytes of a zip file depend on the compression, so
// that writer is judged by the signature of its first header and a size that a cut-off start would
// not reach.
std::vector<FileWriter> fileWriters()
{
    return {
        {"gen__fs_save_file",
         [](const TempDir&, const QString& target) {
             return gen__fs_save_file(path(target).constData(), newContent().constData(), newContent().size());
         },
         [](const QByteArray& bytes) { return bytes == newContent(); }},
        {"gen__fs_copy_file",
         [](const TempDir& dir, const QString& target) {
             return gen__fs_copy_file(path(dir.file("source/content")).constData(), path(target).constData());
         },
         [](const QByteArray& bytes) { return bytes == newContent(); }},
        {"gen__fs_create_zip",
         [](const TempDir& dir, const QString& target) {
             return gen__fs_create_zip(path(dir.file("source")).constData(), path(target).constData());
         },
         [](const QByteArray& bytes) { return bytes.startsWith("PK\x03\x04") && bytes.size() > 1000; }},
    };
}

// The source lies beside "out", so removing "out" between the runs leaves it in place. The TempDir
// is new for each test.
class WholeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("source/content", newContent());
        QDir().mkpath(dir.file("out"));
    }
    QString target() const { return dir.file("out/target"); }
    void resetTarget() const
    {
        // Removing the whole folder also clears leftovers of the run before, which would otherwise
        // be blamed on the next one. dir.write makes the folder again.
        QDir(dir.file("out")).removeRecursively();
        dir.write("out/target", kOld);
    }
    // Anything in the target's folder besides the target is a leftover.
    QStringList leftovers() const
    {
        QStringList names = QDir(dir.file("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll("target");
        return names;
    }

    TempDir dir;
};

TEST_F(WholeFiles, EveryFailingCallLeavesTheOldFileWholeAndNothingBeside)
{
    // Write appears twice because a call that writes fewer bytes than asked is a different case
    // from one that fails: the writer has to notice the shortfall.
    struct Fault {
        Call call;
        Action action;
    } faults[] = {
        {Call::Open, Action::Fail},  {Call::Write, Action::Fail}, {Call::Write, Action::ShortWrite},
        {Call::Fsync, Action::Fail}, {Call::Close, Action::Fail}, {Call::Rename, Action::Fail},
        {Call::Link, Action::Fail},
    };
    for (const FileWriter& writer : fileWriters()) {
        for (const Fault& fault : faults) {
            // How often the writer makes the call at all.
            resetTarget();
            int calls = 0;
            {
                // The 0 stands for no call, so this run succeeds and gives the number of rounds
                // for the loop below.
                syscallfaults::Armed counting(fault.call, dir.file("out"), 0);
                ASSERT_EQ(writer.write(dir, target()), 0) << writer.name;
                // Read while the counting object is still alive.
                calls = syscallfaults::count();
            }
            // An unnamed new file is linked into its folder; a named one is not.
            if (fault.call != Call::Link) {
                // With a count of 0 the loop below would not run, and the test would pass without
                // having tried the fault.
                EXPECT_GT(calls, 0) << writer.name << " " << syscallfaults::callName(fault.call);
            }
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(writer.name) + " " + syscallfaults::callName(fault.call) + " #" +
                             std::to_string(n) + (fault.action == Action::ShortWrite ? " (short)" : ""));
                resetTarget();
                LogCapture log;
                int status = 0;
                {
                    // The block ends before the checks, so reading the target and listing the
                    // folder run without the fault.
                    syscallfaults::Armed armed(fault.call, dir.file("out"), n, fault.action);
                    status = writer.write(dir, target());
                }
                const QByteArray after = testsupport::readFile(target());
                if (status == 0) {
                    // Only the flush of the folder after the rename may fail without a failure.
                    EXPECT_TRUE(writer.isNew(after));
                    EXPECT_TRUE(fault.call == Call::Fsync) << "a failing call went unnoticed";
                } else {
                    EXPECT_EQ(after, kOld);
                    // The message has to name the file the caller asked for, not a temporary name.
                    EXPECT_TRUE(log.contains("ERROR", target().toStdString())) << log.allLines();
                }
                EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
            }
        }
    }
}

TEST_F(WholeFiles, AKillAtAnyCallLeavesTheOldFileOrTheNewOne)
{
    for (const FileWriter& writer : fileWriters()) {
        for (Call call : {Call::Open, Call::Write, Call::Fsync, Call::Close, Call::Link, Call::Rename}) {
            resetTarget();
            // Counted in the parent without a kill; the children below repeat the same run.
            int calls = 0;
            {
                syscallfaults::Armed counting(call, dir.file("out"), 0);
                ASSERT_EQ(writer.write(dir, target()), 0);
                calls = syscallfaults::count();
            }
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(writer.name) + " killed at " + syscallfaults::callName(call) + " #" +
                             std::to_string(n));
                resetTarget();
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    // Armed after the fork and so in the child alone: the parent must survive to
                    // look at the files. No object is needed to disarm it, because the child does
                    // not come back from this block.
                    syscallfaults::arm(call, dir.file("out"), n, Action::Kill);
                    // If the kill is not reached, _exit ends the child without running
                    // destructors, which would remove the parent's temporary folder. The check of
                    // the signal then fails.
                    writer.write(dir, target());
                    ::_exit(0);
                }
                int how = 0;
                ASSERT_EQ(::waitpid(child, &how, 0), child);
                ASSERT_TRUE(WIFSIGNALED(how) && WTERMSIG(how) == SIGKILL) << "the kill was reached";
                const QByteArray after = testsupport::readFile(target());
                EXPECT_TRUE(after == kOld || writer.isNew(after));
                // The new file has a name of its own only from its link to the rename.
                const QStringList left = leftovers();
                // The link gives the new file its name, so a kill at the link itself leaves
                // nothing. Close and rename can come after it, when the name is already there.
                if (call == Call::Close || call == Call::Rename) {
                    EXPECT_LE(left.size(), 1) << left.join(", ").toStdString();
                    // The next write of the file clears it away.
                    ASSERT_EQ(writer.write(dir, target()), 0);
                    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
                } else {
                    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
                }
            }
        }
    }
}

TEST_F(WholeFiles, AFileMadeReadOnlyIsNotReplaced)
{
    // Root may write a file whatever its mode, so the refusal could not be seen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "runs as root, for whom no file is read-only";
    resetTarget();
    // A rename over a read-only file needs write access to the folder alone and would succeed, so
    // the refusal has to come from a check of the file itself.
    ASSERT_TRUE(QFile::setPermissions(target(), QFile::ReadOwner));
    LogCapture log;
    for (const FileWriter& writer : fileWriters()) {
        SCOPED_TRACE(writer.name);
        EXPECT_NE(writer.write(dir, target()), 0);
        EXPECT_EQ(testsupport::readFile(target()), kOld);
        EXPECT_TRUE(log.contains("ERROR", "Can't write file " + target().toStdString() + ": " + std::strerror(EACCES)))
            << log.allLines();
    }
    QFile::setPermissions(target(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(WholeFiles, AFolderCopyOrExtractionAppearsWholeOrNotAtAll)
{
    // A second file and an empty folder give the makers several files to write and folders to
    // create, and with them more places to fail.
    dir.write("source/tables/Comptype.xml", QByteArray(70000, 'c'));
    QDir().mkpath(dir.file("source/empty"));
    // The archive lies beside "out" and is made before a fault is armed, so the runs below read
    // the same complete file.
    ASSERT_EQ(gen__fs_create_zip(path(dir.file("source")).constData(), path(dir.file("set.zip")).constData()), 0);
    const auto source = snapshot(dir.file("source"));
    const struct {
        const char* name;
        std::function<int(const QString& target)> make;
        // The archive has "source" as its top folder, so an extraction into out/made puts the tree
        // in out/made/source.
        const char* copyBelowTarget; // where the copy of the source lands
    } makers[] = {
        {"gen__fs_copy_dir",
         [&](const QString& target) {
             return gen__fs_copy_dir(path(dir.file("source")).constData(), path(target).constData());
         },
         ""},
        {"gen__fs_extract_zip",
         [&](const QString& target) {
             return gen__fs_extract_zip(path(dir.file("set.zip")).constData(), path(target).constData());
         },
         "/source"},
    };
    const QString target = dir.file("out/made");
    for (const auto& maker : makers) {
        // Mkdir is in this list because these makers build folders, which the file writers above
        // do not.
        for (Call call : {Call::Open, Call::Write, Call::Fsync, Call::Close, Call::Mkdir, Call::Rename}) {
            QDir(dir.file("out")).removeRecursively();
            QDir().mkpath(dir.file("out"));
            int calls = 0;
            {
                syscallfaults::Armed counting(call, dir.file("out"), 0);
                ASSERT_EQ(maker.make(target), 0) << maker.name;
                calls = syscallfaults::count();
            }
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(maker.name) + " " + syscallfaults::callName(call) + " #" + std::to_string(n));
                // The target must be free, since a folder copy onto an existing one is refused,
                // and its parent must exist.
                QDir(dir.file("out")).removeRecursively();
                QDir().mkpath(dir.file("out"));
                LogCapture log;
                int status = 0;
                {
                    syscallfaults::Armed armed(call, dir.file("out"), n);
                    status = maker.make(target);
                }
                if (status == 0) {
                    // A failed flush that is tolerated must still leave the full tree. It is
                    // compared and then removed, so the check for an empty folder below holds
                    // after a success too.
                    EXPECT_EQ(snapshot(target + maker.copyBelowTarget), source);
                    EXPECT_TRUE(call == Call::Fsync) << "a failing call went unnoticed";
                    QDir(target).removeRecursively();
                } else {
                    EXPECT_FALSE(log.texts("ERROR").empty());
                }
                // After a failure neither the target nor a working folder may remain in "out".
                EXPECT_TRUE(snapshot(dir.file("out")).empty()) << ziptest::describe(snapshot(dir.file("out")));
            }
        }
    }
}

} // namespace
