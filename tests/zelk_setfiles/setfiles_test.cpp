// A set folder's files replaced as one under failing calls and kills, the sets folder lock
// between programs, what a set's files were when read, and the clean-up of leftovers.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "SyscallFaults.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "zelk_setfiles.h"

using syscallfaults::Action;
using syscallfaults::Call;
using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::SetFilesUpdate;
using ZELK::SetsFolderLock;

namespace {

using Tree = QMap<QString, QByteArray>;

// Every entry below root (hidden ones too), files with their bytes.
Tree tree(const QString& root)
{
    // A QMap sorts by key, so two trees compare equal whatever order the iterator meets the
    // entries in.
    Tree entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // A folder gets the marker text as its value, so an empty or missing folder also shows up
        // when two trees are compared.
        entries.insert(relative, it.fileInfo().isDir() ? QByteArray("<folder>") : testsupport::readFile(path));
    }
    return entries;
}

std::string describe(const Tree& t)
{
    // Gives sizes instead of bytes, since one of the test files holds 30000 of them.
    std::string text;
    for (auto it = t.begin(); it != t.end(); ++it)
        text += it.key().toStdString() + " (" + std::to_string(it.value().size()) + ") ";
    return text;
}

// Returns a temporary. A pointer from constData() on it lasts only until the end of the full
// expression, so it is used directly inside the call that needs it.
QByteArray path(const QString& text) { return QFile::encodeName(text); }

// Writes a file as the set's writers do: to where the open update says.
int writeSetFile(const QString& file, const QByteArray& bytes)
{
    // With no open update for the folder, stagedPath gives the path back unchanged, and the bytes
    // then go straight into the real file.
    const QString target = SetFilesUpdate::stagedPath(file);
    return gen__fs_save_file(path(target).constData(), bytes.constData(), bytes.size());
}

// The old set: three files and a sub-folder that no update touches. The new one replaces two
// of them and adds one; the third stays as it is.
const Tree kOldSet = {{"RuleSet.xml", "old rules"},
                      {"FactorDefSet.xml", "old factors"},
                      {"Comptype.xml", "old package types"},
                      {"tables", "<folder>"},
                      {"tables/kept.xml", "kept"}};
// Also the whole content of a set folder that did not exist before: neither Comptype.xml nor
// tables is there to be carried over.
const Tree kWritten = {
    {"RuleSet.xml", QByteArray(30000, 'r')}, {"FactorDefSet.xml", "new factors"}, {"variableRef.xml", "new variables"}};
const Tree kNewSet = {{"RuleSet.xml", QByteArray(30000, 'r')},
                      {"FactorDefSet.xml", "new factors"},
                      {"Comptype.xml", "old package types"},
                      {"variableRef.xml", "new variables"},
                      {"tables", "<folder>"},
                      {"tables/kept.xml", "kept"}};

// Every test works below its own temporary root, where sets/ is the sets folder and sets/Proto the
// one set that is saved, killed or compared.
class SetFiles : public ::testing::Test {
protected:
    QString folder() const { return root.file("sets/Proto"); }
    QString sets() const { return root.file("sets"); }
    void makeOldSet() const
    {
        // Removes the whole sets folder and not just Proto, so that nothing an earlier round left
        // beside the set can reach the next one.
        QDir(sets()).removeRecursively();
        // Keys come in sorted order, so the folder "tables" is made before "tables/kept.xml" is
        // written into it.
        for (auto it = kOldSet.begin(); it != kOldSet.end(); ++it) {
            if (it.value() == "<folder>")
                QDir().mkpath(folder() + "/" + it.key());
            else
                root.write("sets/Proto/" + it.key(), it.value());
        }
    }
    // The save of the new set into the folder: 0 or the failing status.
    static int saveNewSet(const QString& folder)
    {
        // An early return below destroys the update without a commit, which is what must leave the
        // old set in place when a step fails.
        SetFilesUpdate update(folder);
        if (const int status = update.begin())
            return status;
        // Comptype.xml is deliberately not written: an update of an existing folder has to keep it
        // without being told about it.
        for (const char* name : {"RuleSet.xml", "FactorDefSet.xml", "variableRef.xml"})
            if (const int status = writeSetFile(folder + "/" + name, kNewSet.value(name)))
                return status;
        return update.commit();
    }

    TempDir root;
};

TEST_F(SetFiles, AnUpdateReplacesWhatWasWrittenAndNothingElse)
{
    makeOldSet();
    // Owner read and write plus group read is 0640, the mode expected again after the commit has
    // replaced the file.
    ASSERT_TRUE(
        QFile::setPermissions(folder() + "/FactorDefSet.xml", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The inode number is kept for later. Equal bytes would not tell an untouched file from a copy
    // of it, but the inode does.
    struct stat before {};
    ASSERT_EQ(::stat(path(folder() + "/Comptype.xml").constData(), &before), 0);
    {
        SetFilesUpdate update(folder());
        ASSERT_EQ(update.begin(), 0);
        // Only files of the updated folder are staged.
        EXPECT_NE(SetFilesUpdate::stagedPath(folder() + "/RuleSet.xml"), folder() + "/RuleSet.xml");
        // A file one level above the folder and one in its sub-folder both keep their own path, so
        // staging covers only files directly in the updated folder.
        EXPECT_EQ(SetFilesUpdate::stagedPath(sets() + "/RuleSet.xml"), sets() + "/RuleSet.xml");
        EXPECT_EQ(SetFilesUpdate::stagedPath(folder() + "/tables/kept.xml"), folder() + "/tables/kept.xml");
        for (const char* name : {"RuleSet.xml", "FactorDefSet.xml", "variableRef.xml"})
            ASSERT_EQ(writeSetFile(folder() + "/" + name, kNewSet.value(name)), 0);
        // Nothing is replaced before the commit.
        EXPECT_EQ(testsupport::readFile(folder() + "/RuleSet.xml"), "old rules");
        ASSERT_EQ(update.commit(), 0);
    }
    EXPECT_TRUE(tree(folder()) == kNewSet) << describe(tree(folder()));
    // A file that was not written is the same file; a replaced one keeps its permissions.
    struct stat after {};
    ASSERT_EQ(::stat(path(folder() + "/Comptype.xml").constData(), &after), 0);
    // The same inode means the commit kept the file itself and did not put a copy in its place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    struct stat mode {};
    ASSERT_EQ(::stat(path(folder() + "/FactorDefSet.xml").constData(), &mode), 0);
    // The mask drops the file type bits of st_mode and leaves the permission bits.
    EXPECT_EQ(mode.st_mode & 0777, 0640u);
    // Without a commit nothing changes and nothing stays behind.
    makeOldSet();
    {
        // This update is ended by its destructor alone, which has to discard the staged file.
        SetFilesUpdate update(folder());
        ASSERT_EQ(update.begin(), 0);
        ASSERT_EQ(writeSetFile(folder() + "/RuleSet.xml", "abandoned"), 0);
    }
    EXPECT_TRUE(tree(folder()) == kOldSet) << describe(tree(folder()));
    // Once the update is gone its folder is no longer staged, so later writes go to the real path
    // again.
    EXPECT_EQ(SetFilesUpdate::stagedPath(folder() + "/RuleSet.xml"), folder() + "/RuleSet.xml");
}

TEST_F(SetFiles, ANewFolderAppearsWholeAndNeverMergesIntoAnother)
{
    QDir().mkpath(sets());
    ASSERT_EQ(saveNewSet(folder()), 0);
    EXPECT_EQ(tree(folder()).value("variableRef.xml"), kNewSet.value("variableRef.xml"));
    // The tree of the sets folder has one entry for Proto itself plus all those inside it, here 3
    // + 1 = 4. A staging folder left behind would raise the count.
    EXPECT_EQ(tree(sets()).size(), tree(folder()).size() + 1) << "nothing beside the new folder";

    // A folder of that name made while the set was written is left as it is.
    const QString other = sets() + "/Other";
    // The update begins while Other does not exist. The folder appears only afterwards, so the
    // clash can be noticed no earlier than the commit.
    SetFilesUpdate update(other);
    ASSERT_EQ(update.begin(), 0);
    ASSERT_EQ(writeSetFile(other + "/RuleSet.xml", "mine"), 0);
    root.write("sets/Other/RuleSet.xml", "another program's");
    LogCapture log;
    EXPECT_EQ(update.commit(), 876003);
    EXPECT_EQ(testsupport::readFile(other + "/RuleSet.xml"), "another program's");
    EXPECT_TRUE(log.contains("ERROR", "Can't create folder " + other.toStdString() + ": a folder of that name"))
        << log.allLines();
}

TEST_F(SetFiles, AFailingCallLeavesTheOldSetAndAReportedSuccessTheNewOne)
{
    const struct {
        Call call;
        Action action;
    } faults[] = {
        {Call::Mkdir, Action::Fail},  {Call::Open, Action::Fail},   {Call::Write, Action::ShortWrite},
        {Call::Fsync, Action::Fail},  {Call::Close, Action::Fail},  {Call::Link, Action::Fail},
        {Call::Rename, Action::Fail}, {Call::Unlink, Action::Fail},
    };
    for (bool existing : {true, false}) {
        for (const auto& fault : faults) {
            makeOldSet();
            if (!existing)
                QDir(folder()).removeRecursively();
            // A first save, armed with 0 so that nothing fails, counts how often this call is
            // made. The rounds below then fail each of these calls in turn. A call that the save
            // does not make in this case gives no rounds.
            int calls = 0;
            {
                syscallfaults::Armed counting(fault.call, sets(), 0);
                ASSERT_EQ(saveNewSet(folder()), 0);
                // Read while the counter is still armed, before the scope ends.
                calls = syscallfaults::count();
            }
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(existing ? "in place, " : "new folder, ") +
                             syscallfaults::callName(fault.call) + " #" + std::to_string(n));
                // The counting run or the round before may have saved the new set, so each round
                // builds its starting state again.
                makeOldSet();
                if (!existing)
                    QDir(folder()).removeRecursively();
                // Taken of the whole sets folder, so that anything left beside Proto counts as a
                // change too. It is empty when the set folder is new.
                const Tree old = tree(sets());
                LogCapture log;
                int status = 0;
                {
                    // The scope ends the fault before the clean-up and the checks, which need
                    // working calls themselves.
                    syscallfaults::Armed armed(fault.call, sets(), n, fault.action);
                    status = saveNewSet(folder());
                }
                // A folder that could not be removed is removed by the next program to read the set.
                if (fault.call == Call::Unlink)
                    ZELK::removeLeftovers(sets());
                // A failing status promises two things: the sets folder is exactly as before, and
                // an error was logged.
                if (status != 0) {
                    EXPECT_TRUE(tree(sets()) == old) << describe(tree(sets()));
                    EXPECT_FALSE(log.texts("ERROR").empty());
                } else {
                    // Only flushes and removals after the new files stand may fail unreported.
                    EXPECT_TRUE(tree(folder()) == (existing ? kNewSet : kWritten)) << describe(tree(folder()));
                    // With any other call failing, a status of 0 would claim a save that had lost
                    // a step.
                    EXPECT_TRUE(fault.call == Call::Fsync || fault.call == Call::Unlink)
                        << "a failing call went unnoticed";
                }
                // Counts Proto's content plus Proto itself. In place, a success gives 6 + 1 = 7
                // and a failure 6 - 1 + 1 = 6. For a new folder, a success gives 3 + 1 = 4 and a
                // failure 0 - 1 + 1 = 0.
                EXPECT_EQ(tree(sets()).size(), (status == 0 ? tree(folder()).size() : old.size() - 1) + 1)
                    << "no leftover: " << describe(tree(sets()));
            }
        }
    }
}

TEST_F(SetFiles, AKillAtAnyCallLeavesASetThatReadsOldOrNewOnceRecovered)
{
    for (bool existing : {true, false}) {
        for (Call call :
             {Call::Mkdir, Call::Open, Call::Write, Call::Fsync, Call::Close, Call::Link, Call::Rename, Call::Unlink}) {
            makeOldSet();
            if (!existing)
                QDir(folder()).removeRecursively();
            int calls = 0;
            {
                syscallfaults::Armed counting(call, sets(), 0);
                ASSERT_EQ(saveNewSet(folder()), 0);
                calls = syscallfaults::count();
            }
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(existing ? "in place, " : "new folder, ") + "killed at " +
                             syscallfaults::callName(call) + " #" + std::to_string(n));
                makeOldSet();
                if (!existing)
                    QDir(folder()).removeRecursively();
                // The save runs in a child process, so the kill ends that one and the test goes on
                // to look at what is on disk.
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    // Armed without a scope object, since the child never goes back to normal: it
                    // is killed, or leaves through _exit, which runs no destructors and so leaves
                    // the parent's temporary root alone.
                    syscallfaults::arm(call, sets(), n, Action::Kill);
                    saveNewSet(folder());
                    ::_exit(0);
                }
                int how = 0;
                ASSERT_EQ(::waitpid(child, &how, 0), child);
                // A child that finished its save would have exited normally, and the round would
                // have tested no kill at all.
                ASSERT_TRUE(WIFSIGNALED(how)) << "the kill was reached";
                // What the next program to read the set finds.
                ZELK::removeLeftovers(sets());
                const Tree now = tree(sets());
                // Stays empty for a new folder, where the old state is a sets folder with nothing
                // in it.
                Tree oldSets;
                for (auto it = kOldSet.begin(); existing && it != kOldSet.end(); ++it)
                    oldSets.insert("Proto/" + it.key(), it.value());
                if (existing)
                    oldSets.insert("Proto", "<folder>");
                Tree newSets;
                const Tree& written = existing ? kNewSet : kWritten;
                // tree(sets()) gives paths relative to the sets folder, so each key gets the
                // prefix and Proto needs an entry of its own.
                for (auto it = written.begin(); it != written.end(); ++it)
                    newSets.insert("Proto/" + it.key(), it.value());
                newSets.insert("Proto", "<folder>");
                // Either state is right, depending on whether the kill came before or after the
                // new set was complete. A mixture, or a leftover beside Proto, matches neither.
                EXPECT_TRUE(now == oldSets || now == newSets) << describe(now);
            }
        }
    }
}

TEST_F(SetFiles, ADiskStateSeesAnotherProgramsChanges)
{
    makeOldSet();
    root.write("sets/Proto/.hidden", "x");
    // The hidden file is already there at this reading, and a second one is added after it;
    // neither may count.
    const ZELK::SetDiskState read = ZELK::SetDiskState::of(folder());
    ASSERT_TRUE(read.isKnown());
    EXPECT_TRUE(read.folderExists());
    EXPECT_EQ(read.difference(ZELK::SetDiskState::of(folder())), QString());
    // Hidden files, sub-folders and the shared stages file are no part of a set.
    root.write("sets/Proto/.another", "y");
    root.write("sets/Proto/tables/more.xml", "z");
    root.write("sets/Proto/RuleStagesSet.xml", "stages");
    EXPECT_EQ(read.difference(ZELK::SetDiskState::of(folder())), QString());

    // The lambdas capture by reference and are run further down in this same test, while
    // everything they refer to still exists. An expected text names the first thing that differs.
    const struct {
        const char* what;
        std::function<void()> change;
        QString differs;
    } changes[] = {
        {"replaced by a rename",
         [&] {
             root.write("sets/other.xml", "old rules");
             ::rename(path(sets() + "/other.xml").constData(), path(folder() + "/RuleSet.xml").constData());
         },
         "RuleSet.xml"},
        {"written in place", [&] { root.write("sets/Proto/FactorDefSet.xml", "old factorz"); }, "FactorDefSet.xml"},
        {"added", [&] { root.write("sets/Proto/lead_rules.xml", "new"); }, "lead_rules.xml"},
        {"removed", [&] { QFile::remove(folder() + "/Comptype.xml"); }, "Comptype.xml"},
        {"folder removed", [&] { QDir(folder()).removeRecursively(); }, "the folder"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Each change damages the set, so the next one starts from a fresh copy and a fresh
        // reading.
        makeOldSet();
        const ZELK::SetDiskState before = ZELK::SetDiskState::of(folder());
        change.change();
        EXPECT_EQ(before.difference(ZELK::SetDiskState::of(folder())), change.differs);
    }
    // A set folder made since a set was made in memory.
    QDir(sets()).removeRecursively();
    // A missing folder is a known state and differs from a folder made later. A
    // default-constructed state is unknown and reports no difference to anything.
    const ZELK::SetDiskState absent = ZELK::SetDiskState::of(folder());
    EXPECT_TRUE(absent.isKnown());
    EXPECT_FALSE(absent.folderExists());
    makeOldSet();
    EXPECT_EQ(absent.difference(ZELK::SetDiskState::of(folder())), "the folder");
    EXPECT_EQ(ZELK::SetDiskState().difference(ZELK::SetDiskState::of(folder())), QString()) << "unknown: no check";
}

TEST_F(SetFiles, TheLockKeepsTwoProgramsApartAndNestsInOne)
{
    QDir().mkpath(sets());
    // A short limit keeps the refused attempts below from holding up the test. It is static and
    // outlives the locks, so it is set back at the end.
    ZELK::SetsFolderLock::setWaitLimit(300);
    // One pipe tells the parent that the child has its lock, the other tells the child to finish.
    // No step depends on timing.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the sets folder until told to let go.
        const SetsFolderLock held(sets(), SetsFolderLock::Exclusive);
        char c = held.isHeld() ? 'y' : 'n';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried for its lock, so the attempts that follow are sure to meet
    // a held one.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    {
        LogCapture log;
        // An exclusive lock in another program keeps out readers as well as writers.
        const SetsFolderLock shared(sets(), SetsFolderLock::Shared);
        EXPECT_FALSE(shared.isHeld());
        const SetsFolderLock exclusive(sets(), SetsFolderLock::Exclusive);
        EXPECT_FALSE(exclusive.isHeld());
        EXPECT_EQ(exclusive.status(), 876003);
        EXPECT_TRUE(log.contains("ERROR", "Can't lock folder " + sets().toStdString() + ": another program"))
            << log.allLines();
        const SetsFolderLock tried(sets(), SetsFolderLock::Exclusive, true);
        EXPECT_FALSE(tried.isHeld());
    }
    c = 'x';
    // Any byte will do: the child only waits for something to arrive.
    ASSERT_EQ(::write(toChild[1], &c, 1), 1);
    int how = 0;
    // Waiting for the child's end makes sure that its lock is gone before this program asks again.
    ASSERT_EQ(::waitpid(child, &how, 0), child);
    {
        // Free again; and one program's locks nest.
        const SetsFolderLock outer(sets(), SetsFolderLock::Exclusive);
        ASSERT_TRUE(outer.isHeld());
        // Both a shared and a second exclusive lock are granted inside the exclusive one, so a
        // function that locks can be called by one that already holds the lock.
        const SetsFolderLock inner(sets(), SetsFolderLock::Shared);
        EXPECT_TRUE(inner.isHeld());
        const SetsFolderLock again(sets(), SetsFolderLock::Exclusive);
        EXPECT_TRUE(again.isHeld());
    }
    // Two readers at once.
    const SetsFolderLock first(sets(), SetsFolderLock::Shared);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        const SetsFolderLock second(sets(), SetsFolderLock::Shared);
        ::_exit(second.isHeld() ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(reader, &how, 0), reader);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first. The child
    // exits with 0 if it got the lock.
    EXPECT_TRUE(WIFEXITED(how) && WEXITSTATUS(how) == 0);
    ZELK::SetsFolderLock::setWaitLimit(20000);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

TEST_F(SetFiles, LeftoversAreRemovedUnlessAProgramStillUsesThem)
{
    makeOldSet();
    const QString temporary = root.file("tmp");
    QDir().mkpath(temporary);
    // Points the temporary folder into the test's root, so the clean-up finds only what is planted
    // here. It is unset at the end for the sake of other tests.
    qputenv("ULMAR_TMP", path(temporary));
    for (const char* leftover : {".zelk-new-1a2b3c4d", ".zelk-del-00ff00ff", ".copy-12345678", ".unzip-87654321"})
        root.write(QStringLiteral("sets/%1/RuleSet.xml").arg(leftover), "left");
    // Hidden like the leftovers but with none of their name beginnings, so the clean-up has to
    // leave it.
    root.write("sets/.hidden-by-the-user/x", "kept");
    root.write("tmp/zelk-import-abcdef/Proto/RuleSet.xml", "left");
    root.write("tmp/other-program/x", "kept");
    {
        // Has the same name beginning as the planted zelk-import-abcdef. What saves it from the
        // clean-up is that this program is still using it.
        const ZELK::TemporaryFolder inUse("zelk-import-");
        ASSERT_FALSE(inUse.path().isEmpty());
        LogCapture log;
        ZELK::removeLeftovers(sets());
        EXPECT_EQ(QDir(sets()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{".hidden-by-the-user", "Proto"}));
        EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"other-program", QFileInfo(inUse.path()).fileName()}));
        EXPECT_TRUE(log.contains("NONE", "Removed what an interrupted operation left: " + sets().toStdString()));
    }
    // The object removed its own folder when its scope ended, without another clean-up.
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"other-program"}));
    EXPECT_TRUE(tree(folder()) == kOldSet) << describe(tree(folder()));
    qunsetenv("ULMAR_TMP");
}

TEST_F(SetFiles, WholeFileWritesReportEveryFailingCall)
{
    QDir().mkpath(sets());
    const QString file = sets() + "/layer_action.erf";
    // Fails the first call of each kind. A write is cut short instead of refused, and that must
    // count as a failure just the same.
    for (Call call : {Call::Open, Call::Write, Call::Close}) {
        SCOPED_TRACE(syscallfaults::callName(call));
        LogCapture log;
        {
            syscallfaults::Armed armed(call, sets(), 1, call == Call::Write ? Action::ShortWrite : Action::Fail);
            EXPECT_FALSE(ZELK::writeWholeFile(file, QByteArray(5000, 'e')));
        }
        // The message has to name both the file and the system's reason for the failing call.
        EXPECT_TRUE(log.contains("ERROR", file.toStdString() + ": " +
                                              ZELK::systemReason(syscallfaults::defaultError(call)).toStdString()))
            << log.allLines();
    }
    // Whatever the failed attempts left at this path, a write that succeeds leaves exactly the
    // bytes given.
    EXPECT_TRUE(ZELK::writeWholeFile(file, "lines\n"));
    EXPECT_EQ(testsupport::readFile(file), "lines\n");
}

} // namespace
