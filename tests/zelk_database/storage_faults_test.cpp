// The set commands under failing system calls, kills and a second program: whatever call fails
// (or is the last one made), the command says so exactly when the sets are as they were, every
// set is old or new whole, and the sets load again.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DemoDatabase.h"
#include "FakeModelContext.h"
#include "SyscallFaults.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_line_host.h"
#include "zelk_database.h"
#include "zelk_setfiles.h"
#include "zelk_technology.h"

using syscallfaults::Action;
using syscallfaults::Call;
using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::Database;

namespace {

const QString kProto = QStringLiteral("Quick Turn Proto");
using Tree = QMap<QString, QByteArray>;

// The test starts its sets afresh thousands of times: copied without the flushes to disk that
// QFile::copy makes.
bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(testsupport::readFile(source)) < 0)
            return false;
    }
    return true;
}

QStringList zipEntries(const QString& path)
{
    QStringList names;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    return names;
}

// Every entry below root, hidden ones too: a stored file by its deciphered text (its bytes
// differ at every write), a zip file by its entries, any other file by its bytes.
Tree tree(const QString& root)
{
    Tree entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        QByteArray bytes;
        if (it.fileInfo().isDir()) {
            bytes = "<folder>";
        } else if (path.endsWith(".adm")) {
            ZELK::DatabaseDecryptor decryptor;
            if (decryptor.read(QFile::encodeName(path).constData(), bytes) != 0)
                bytes = "<unreadable>";
        } else if (path.endsWith(".zip")) {
            const QStringList names = zipEntries(path);
            bytes = names.isEmpty() ? testsupport::readFile(path) : names.join('\n').toUtf8();
        } else {
            bytes = testsupport::readFile(path);
        }
        entries.insert(relative, bytes);
    }
    return entries;
}

// Where two trees differ, for a failing test's message.
std::string difference(const Tree& now, const Tree& expected)
{
    std::string text;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!expected.contains(it.key()) || expected.value(it.key()) != it.value())
            text += " " + it.key().toStdString() + (expected.contains(it.key()) ? " (differs)" : " (extra)");
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (!now.contains(it.key()))
            text += " " + it.key().toStdString() + " (missing)";
    return text;
}

// One set command: what is read and changed in memory first (no file written), then the
// command itself and the set that must load afterwards.
struct Command {
    const char* name;
    std::function<void(Database&)> prepare;
    std::function<int(Database&, const QString& root)> run;
    QString loadsAfter; // the set that is read back once the sets are as they end up
};

bool addType(Database& db, const QString& set, const char* type)
{
    return db.getSupplier(set) && db.getSupplier(set)->addType(new ZELK::CTechnologyType(QString::fromLatin1(type)));
}

const std::vector<Command>& commands()
{
    static const std::vector<Command> all = {
        {"save",
         [](Database& db) {
             ASSERT_EQ(db.reloadSupplier(kProto), 0);
             ASSERT_TRUE(addType(db, kProto, "Overnight"));
         },
         [](Database& db, const QString&) { return db.saveSupplier(kProto, 0, QString(), QString()); }, kProto},
        {"save of the built-in set",
         [](Database& db) { ASSERT_TRUE(addType(db, ZELK::Storage::MyClassifications, "Overnight")); },
         [](Database& db, const QString&) {
             return db.saveSupplier(ZELK::Storage::MyClassifications, 0, QString(), QString());
         },
         ZELK::Storage::MyClassifications},
        {"copy", [](Database& db) { ASSERT_TRUE(db.createSupplierFrom(kProto, "Copied")); },
         [](Database& db, const QString&) { return db.saveSupplier("Copied", 0, QString(), QString()); }, "Copied"},
        {"delete", [](Database&) {}, [](Database& db, const QString&) { return db.deleteSupplier(kProto); },
         ZELK::Storage::MyClassifications},
        {"rename", [](Database&) {}, [](Database& db, const QString&) { return db.renameSupplier(kProto, "Renamed"); },
         "Renamed"},
        {"import", [](Database&) {},
         [](Database& db, const QString& root) {
             QString message;
             bool loaded = false;
             return db.importSupplier(root + "/source/proto.zip", "Imported", message, loaded);
         },
         "Imported"},
        {"export", [](Database&) {},
         [](Database& db, const QString& root) {
             return db.exportSupplier(kProto, root + "/sets/../out/proto.zip", true);
         },
         kProto},
    };
    return all;
}

class SetsOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(testsupport::loadDemoJob());
        // The host's notice of a deleted or renamed set.
        ASSERT_TRUE(linehost::reset());
        ASSERT_EQ(linehost::addCommand("update_package_type",
                                       {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                        linehost::Param::text("new_name")},
                                       [](linehost::Call&) { return 0; }),
                  0);
        qputenv("ULMAR_TMP", QFile::encodeName(root.file("tmp")));
        testsupport::useDemoInstallation(sets());
        // The installation a copy in the test's own folder: the tests that run as another user
        // then need nothing of where the sources were checked out.
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/install", root.file("install")));
        baselow::setInstallation(root.file("install").toStdString());
        ASSERT_NO_FATAL_FAILURE(testsupport::copyDemoSets(root.file("pristine")));
        root.write("source/.keep", "");
        ASSERT_EQ(gen__fs_create_zip(QFile::encodeName(root.file("pristine/" + kProto)).constData(),
                                     QFile::encodeName(root.file("source/proto.zip")).constData()),
                  0);
    }
    void TearDown() override
    {
        syscallfaults::disarm();
        contexts.reset();
        database.reset();
        qunsetenv("ULMAR_TMP");
        linehost::reset();
        testsupport::leaveDemoInstallation();
    }
    QString sets() const { return root.file("sets"); }
    // The sets as the test starts them, an export's old zip file beside them, and a database
    // that has read them.
    void reset()
    {
        contexts.reset();
        database.reset();
        for (const char* folder : {"sets", "tmp", "out"})
            QDir(root.file(folder)).removeRecursively();
        ASSERT_TRUE(copyFolder(root.file("pristine"), sets()));
        QDir().mkpath(root.file("tmp"));
        root.write("out/proto.zip", "the previous zip file");
        open();
    }
    void open()
    {
        contexts.reset();
        database = std::make_unique<Database>();
        contexts = std::make_unique<testsupport::FakeModelContext>(*database);
        ASSERT_EQ(database->load(), 0);
    }
    Tree disk()
    {
        Tree all;
        for (const char* folder : {"sets", "out", "tmp"}) {
            const Tree part = tree(root.file(folder));
            for (auto it = part.begin(); it != part.end(); ++it)
                all.insert(QString::fromLatin1(folder) + "/" + it.key(), it.value());
        }
        return all;
    }

    TempDir root;
    std::unique_ptr<Database> database;
    std::unique_ptr<testsupport::FakeModelContext> contexts;
};

class StorageFaults : public SetsOnDisk, public ::testing::WithParamInterface<const char*> {
protected:
    // The sets before and after the command, run once without a fault.
    void outcomes(const Command& command, Tree& before, Tree& after)
    {
        ASSERT_NO_FATAL_FAILURE(reset());
        before = disk();
        command.prepare(*database);
        ASSERT_EQ(command.run(*database, root.path()), 0);
        open();
        after = disk();
        ASSERT_NE(before, after);
    }
    // How often the command makes the call below the test's folder.
    int callsOf(const Command& command, Call call)
    {
        reset();
        command.prepare(*database);
        const syscallfaults::Armed counting(call, root.path(), 0);
        EXPECT_EQ(command.run(*database, root.path()), 0);
        return syscallfaults::count();
    }
};

const Command& commandNamed(const char* name)
{
    for (const Command& command : commands())
        if (std::string(command.name) == name)
            return command;
    return commands().front();
}

TEST_P(StorageFaults, EveryFailingCallIsReportedAndLeavesTheSetsAsTheyWere)
{
    const Command& command = commandNamed(GetParam());
    const struct {
        Call call;
        Action action;
    } faults[] = {
        {Call::Mkdir, Action::Fail},  {Call::Open, Action::Fail},   {Call::Write, Action::ShortWrite},
        {Call::Fsync, Action::Fail},  {Call::Close, Action::Fail},  {Call::Link, Action::Fail},
        {Call::Rename, Action::Fail}, {Call::Unlink, Action::Fail},
    };
    // The two outcomes: the sets as they were, and as the command leaves them.
    Tree before;
    Tree after;
    ASSERT_NO_FATAL_FAILURE(outcomes(command, before, after));
    int reported = 0;
    for (const auto& fault : faults) {
        const int calls = callsOf(command, fault.call);
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(command.name) + ", " + syscallfaults::callName(fault.call) + " #" +
                         std::to_string(n) + " of " + std::to_string(calls));
            ASSERT_NO_FATAL_FAILURE(reset());
            command.prepare(*database);
            LogCapture log;
            int status = 0;
            {
                const syscallfaults::Armed armed(fault.call, root.path(), n, fault.action);
                status = command.run(*database, root.path());
            }
            if (status != 0) {
                ++reported;
                // Said with what failed, on which file or folder, and the system's reason.
                const std::string reason = std::strerror(syscallfaults::defaultError(fault.call));
                bool named = false;
                for (const std::string& text : log.texts("ERROR"))
                    named = named || (text.rfind("Can't ", 0) == 0 &&
                                      text.find(root.path().toStdString()) != std::string::npos &&
                                      text.find(reason) != std::string::npos);
                EXPECT_TRUE(named) << "no line names the file and \"" << reason << "\":\n" << log.allLines();
            } else {
                // Only what follows the change (flushes, the removal of what was replaced) may
                // fail without the command failing.
                EXPECT_TRUE(fault.call == Call::Fsync || fault.call == Call::Unlink || fault.call == Call::Close)
                    << "a failing call went unnoticed";
                // ... and it is said all the same, as a warning.
                const std::string reason = std::strerror(syscallfaults::defaultError(fault.call));
                bool said = false;
                for (const char* category : {"WARNING", "ERROR"})
                    for (const std::string& text : log.texts(category))
                        said = said || (text.find(root.path().toStdString()) != std::string::npos &&
                                        text.find(reason) != std::string::npos);
                EXPECT_TRUE(!syscallfaults::fired() || said)
                    << "a failing call that the command survives is not said:\n"
                    << log.allLines();
            }
            // The next program to load the sets finds them old or new, whole, and loads them.
            open();
            EXPECT_EQ(database->reloadSupplier(command.loadsAfter == "Copied" || command.loadsAfter == "Renamed" ||
                                                       command.loadsAfter == "Imported"
                                                   ? (status == 0 ? command.loadsAfter : kProto)
                                                   : command.loadsAfter),
                      0);
            const Tree now = disk();
            if (status == 0) {
                EXPECT_TRUE(now == after) << "not the new sets:" << difference(now, after);
            } else {
                EXPECT_TRUE(now == before) << "not the old sets:" << difference(now, before);
            }
        }
    }
    EXPECT_GT(reported, 0);
}

TEST_P(StorageFaults, AKillAtAnyCallLeavesSetsThatLoadOldOrNew)
{
    const Command& command = commandNamed(GetParam());
    Tree before;
    Tree after;
    ASSERT_NO_FATAL_FAILURE(outcomes(command, before, after));
    for (Call call :
         {Call::Mkdir, Call::Open, Call::Write, Call::Fsync, Call::Close, Call::Link, Call::Rename, Call::Unlink}) {
        const int calls = callsOf(command, call);
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(command.name) + ", killed at " + syscallfaults::callName(call) + " #" +
                         std::to_string(n) + " of " + std::to_string(calls));
            ASSERT_NO_FATAL_FAILURE(reset());
            command.prepare(*database);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                syscallfaults::arm(call, root.path(), n, Action::Kill);
                command.run(*database, root.path());
                ::_exit(0);
            }
            int how = 0;
            ASSERT_EQ(::waitpid(child, &how, 0), child);
            ASSERT_TRUE(WIFSIGNALED(how)) << "the kill was reached";
            // The next program to load the sets puts back or clears away what the killed one left;
            // a zip file's new copy, killed between its naming and its rename, goes with the next
            // export to the file.
            open();
            if (std::string(command.name) == "export" && (call == Call::Close || call == Call::Rename)) {
                ASSERT_EQ(command.run(*database, root.path()), 0);
            }
            const Tree now = disk();
            EXPECT_TRUE(now == before || now == after)
                << "neither old nor new: against the old" << difference(now, before) << "; against the new"
                << difference(now, after);
            const bool isNew = now == after;
            const QString readable = isNew || (command.loadsAfter != "Copied" && command.loadsAfter != "Renamed" &&
                                               command.loadsAfter != "Imported")
                                         ? command.loadsAfter
                                         : kProto;
            EXPECT_EQ(database->reloadSupplier(readable), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, StorageFaults,
                         ::testing::Values("save", "save of the built-in set", "copy", "delete", "rename", "import",
                                           "export"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Two programs that read the same set and then save it at the same moment.
struct Race {
    // Each program: what it does before the start (reads), and the command it then runs.
    std::function<void(Database&, int which)> prepare;
    std::function<int(Database&, int which)> run;
};

// Runs both programs, started together once both are prepared; their exit codes: 0 success,
// 1 a failure.
std::pair<int, int> race(SetsOnDisk& fixture, const Race& what, const std::function<void()>& open,
                         std::unique_ptr<Database>& database)
{
    (void)fixture;
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0)
        return {-1, -1};
    pid_t children[2] = {-1, -1};
    for (int which = 0; which < 2; ++which) {
        children[which] = ::fork();
        if (children[which] == 0) {
            open();
            what.prepare(*database, which);
            char c = 'r';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            ::_exit(what.run(*database, which) == 0 ? 0 : 1);
        }
    }
    char c = 0;
    for (int i = 0; i < 2; ++i)
        (void)!::read(ready[0], &c, 1);
    c = 'g';
    (void)!::write(go[1], &c, 1);
    (void)!::write(go[1], &c, 1);
    int codes[2] = {-1, -1};
    for (int which = 0; which < 2; ++which) {
        int how = 0;
        ::waitpid(children[which], &how, 0);
        codes[which] = WIFEXITED(how) ? WEXITSTATUS(how) : -1;
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    return {codes[0], codes[1]};
}

TEST_F(SetsOnDisk, TwoProgramsSavingOneSetLeaveOneOfTheirSetsWholeAndTheOtherIsTold)
{
    const char* const types[] = {"Made by the first", "Made by the second"};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(reset());
        const auto [first, second] = race(
            *this,
            {[&](Database& db, int which) {
                 db.reloadSupplier(kProto);
                 addType(db, kProto, types[which]);
             },
             [](Database& db, int) { return db.saveSupplier(kProto, 0, QString(), QString()); }},
            [this] { open(); }, database);
        // One save stands; the other finds the set changed since it read it and writes nothing.
        EXPECT_EQ(first + second, 1) << first << " " << second;
        open();
        ASSERT_EQ(database->reloadSupplier(kProto), 0);
        const QStringList names = database->getSupplier(kProto)->getTypeNames();
        EXPECT_NE(names.contains(types[0]), names.contains(types[1])) << names.join(", ").toStdString();
        EXPECT_EQ(names.contains(types[0]), first == 0);
    }
}

TEST_F(SetsOnDisk, TwoProgramsCopyingToOneNameMakeOneSet)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(reset());
        const auto [first, second] = race(
            *this,
            {[](Database& db, int which) {
                 db.createSupplierFrom(which == 0 ? kProto : ZELK::Storage::MyClassifications, "Twin");
             },
             [](Database& db, int) { return db.saveSupplier("Twin", 0, QString(), QString()); }},
            [this] { open(); }, database);
        EXPECT_EQ(first + second, 1) << first << " " << second;
        open();
        ASSERT_EQ(database->reloadSupplier("Twin"), 0);
        // The set is the one copy or the other, not a mixture of both.
        const QStringList proto = {"Express", "Standard Proto", "Default"};
        EXPECT_EQ(database->getSupplier("Twin")->getTypeNames() == proto, first == 0);
        EXPECT_EQ(QDir(sets()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".zelk-"),
                  QStringList());
    }
}

// A file system of its own, mounted while the object lives (only root can).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder, const char* size) : mFolder(folder)
    {
        QDir().mkpath(folder);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.c_str()) == 0)
            mMounted = true;
        else
            mReason = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (mMounted)
            ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mMounted; }
    const std::string& reason() const { return mReason; }
    // Fills the file system up to the given number of bytes left free.
    bool fill(const QString& file, long long leftFree) const
    {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(mFolder).constData(), &info) != 0)
            return false;
        const long long free = static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
        QFile filler(file);
        return free > leftFree && filler.open(QIODevice::WriteOnly) &&
               filler.write(QByteArray(static_cast<qsizetype>(free - leftFree), 'f')) == free - leftFree;
    }

private:
    QString mFolder;
    bool mMounted = false;
    std::string mReason;
};

TEST_F(SetsOnDisk, ASaveOnAFullFileSystemLeavesTheSetAsItWasAndSaysWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root to be mounted; the system-call faults of "
                        "the other tests stand in for it";
    const QString mountPoint = root.file("small");
    const SmallFileSystem small(mountPoint, "3m");
    if (!small.mounted())
        GTEST_SKIP() << "a small file system could not be mounted (" << small.reason() << ")";
    const QString smallSets = mountPoint + "/sets";
    ASSERT_TRUE(copyFolder(root.file("pristine"), smallSets));
    testsupport::useDemoInstallation(smallSets);
    open();
    const Tree before = tree(smallSets);
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    ASSERT_TRUE(addType(*database, kProto, "Overnight"));
    // Room for a few of the set's files, not for all of them.
    for (long long leftFree : {0LL, 8LL << 10, 32LL << 10}) {
        SCOPED_TRACE(leftFree);
        ASSERT_TRUE(small.fill(mountPoint + "/filler", leftFree));
        LogCapture log;
        EXPECT_NE(database->saveSupplier(kProto, 0, QString(), QString()), 0);
        EXPECT_TRUE(log.contains("ERROR", std::strerror(ENOSPC))) << log.allLines();
        EXPECT_TRUE(log.contains("ERROR", "Can't save classification set " + kProto.toStdString())) << log.allLines();
        EXPECT_TRUE(tree(smallSets) == before) << difference(tree(smallSets), before);
        EXPECT_TRUE(database->isSupplierModified(kProto)) << "still to be saved";
        QFile::remove(mountPoint + "/filler");
    }
    // With room again the save goes through, and the set reads back.
    ASSERT_EQ(database->saveSupplier(kProto, 0, QString(), QString()), 0);
    open();
    ASSERT_EQ(database->reloadSupplier(kProto), 0);
    EXPECT_TRUE(database->getSupplier(kProto)->getTypeNames().contains("Overnight"));
    contexts.reset();
    database.reset();
}

TEST_F(SetsOnDisk, ASetsFolderThatCannotBeEnteredIsNamedWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(reset());
    contexts.reset();
    database.reset();
    // The program runs as a user who may not enter the sets folder: as "nobody" when the test
    // runs as root (whom no folder keeps out), else with the folder closed to its owner too.
    const bool asRoot = ::geteuid() == 0;
    // The test's folder open to it (the installation is there), the sets folder shut.
    QFile::setPermissions(root.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    ASSERT_TRUE(QFile::setPermissions(sets(), asRoot ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     : QFileDevice::Permissions()));
    const std::string factors = (sets() + "/FactorDefSet.xml").toStdString();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(9);
        LogCapture log;
        Database db;
        const testsupport::FakeModelContext context(db);
        int failed = 0;
        failed |= db.load() == 876003 ? 0 : 1;
        failed |= log.contains("ERROR", "Can't read file " + factors + ": " + std::strerror(EACCES)) ? 0 : 2;
        failed |= log.contains("WARNING", "Can't lock folder " + sets().toStdString()) ? 0 : 4;
        ::_exit(failed);
    }
    int how = 0;
    ASSERT_EQ(::waitpid(child, &how, 0), child);
    QFile::setPermissions(sets(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WIFEXITED(how));
    EXPECT_EQ(WEXITSTATUS(how), 0) << "1: not 876003, 2: no line with the file and the reason, 4: no word of the lock";
}

// What the program may write to, when another user owns the sets: nothing at all, or only the
// folder of one set (and its files), its own in a sets folder that is not.
struct Ownership {
    const char* label;
    QString ownFolder;            // below the sets folder; empty: none
    std::vector<std::string> may; // the commands that may then succeed
};

// Closes (or opens again) every folder of the sets and of the export's target to writing, but
// the own one; as root the own one and its files go to "nobody".
void setOwnership(const QString& root, const Ownership& ownership, bool restore)
{
    const QFileDevice::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString own = ownership.ownFolder.isEmpty() ? QString() : root + "/sets/" + ownership.ownFolder;
    const uid_t owner = restore || ::geteuid() != 0 ? ::geteuid() : 65534;
    for (const char* top : {"sets", "out"}) {
        QStringList folders = {root + "/" + top};
        QDirIterator it(folders.first(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
        for (const QString& folder : folders)
            QFile::setPermissions(folder, restore || folder == own ? open : open & ~QFile::WriteOwner);
    }
    if (!own.isEmpty() && ::geteuid() == 0) {
        QStringList entries = {own};
        QDirIterator it(own, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        for (const QString& entry : entries)
            (void)!::chown(QFile::encodeName(entry).constData(), owner, owner);
    }
}

TEST_F(SetsOnDisk, SetsOfAnotherUserAreNeverChangedAndEveryRefusalSaysWhy)
{
    // The program runs as a user who may read the sets but not write them: as "nobody" when the
    // test runs as root (whom no folder keeps out; the sets stay root's), else with the folders
    // closed to their owner's writes. The temporary folder stays open to it.
    const bool asRoot = ::geteuid() == 0;
    const Ownership ownerships[] = {
        {"nothing of its own", QString(), {}},
        {"its own set in the sets of another", kProto, {"save"}},
    };
    for (const Ownership& ownership : ownerships) {
        for (const Command& command : commands()) {
            SCOPED_TRACE(std::string(ownership.label) + ": " + command.name);
            ASSERT_NO_FATAL_FAILURE(reset());
            contexts.reset();
            database.reset();
            const Tree before = disk();
            QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther);
            QFile::setPermissions(root.file("tmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
            setOwnership(root.path(), ownership, false);
            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipeEnds[0]);
                if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                    ::_exit(9);
                LogCapture log;
                int outcome = 0;
                {
                    open();
                    command.prepare(*database);
                    const int status = command.run(*database, root.path());
                    // A refusal says what could not be done to which file or folder, and why.
                    bool named = false;
                    for (const std::string& text : log.texts("ERROR"))
                        named = named || (text.rfind("Can't ", 0) == 0 &&
                                          text.find(root.path().toStdString()) != std::string::npos &&
                                          text.find(std::strerror(EACCES)) != std::string::npos);
                    outcome = status == 0 ? 1 : named ? 2 : 3;
                    contexts.reset();
                    database.reset();
                }
                if (HasFailure())
                    outcome = 4;
                const std::string lines = log.allLines();
                (void)!::write(pipeEnds[1], lines.data(), lines.size());
                ::_exit(outcome);
            }
            ::close(pipeEnds[1]);
            std::string lines;
            char buffer[4096];
            for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
                lines.append(buffer, static_cast<size_t>(got));
            ::close(pipeEnds[0]);
            int how = 0;
            ASSERT_EQ(::waitpid(child, &how, 0), child);
            setOwnership(root.path(), ownership, true);
            ASSERT_TRUE(WIFEXITED(how));
            const bool may = std::find(ownership.may.begin(), ownership.may.end(), command.name) != ownership.may.end();
            EXPECT_EQ(WEXITSTATUS(how), may ? 1 : 2)
                << "1: succeeded, 2: refused with the path and the reason, 3: refused without, 4: not prepared\n"
                << lines;
            const Tree now = disk();
            if (WEXITSTATUS(how) == 1) {
                open();
                ASSERT_EQ(database->reloadSupplier(kProto), 0);
                EXPECT_TRUE(database->getSupplier(kProto)->getTypeNames().contains("Overnight"));
            } else {
                EXPECT_TRUE(now == before) << "changed:" << difference(now, before);
            }
        }
    }
}

} // namespace
