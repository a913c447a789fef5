// What a person reads when a command of the stand-in host fails: the status and a sentence that
// names the set, stage, constraint, name or path that was wrong; and what standard error carries
// with and without a log file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "HostProgram.h"
#include "TestSupport.h"

namespace {

using hostprogram::HostRun;

// Each test gets a fresh fixture and so its own copy of the demo sets and jobs. Commands that
// copy, rename, save or delete sets work on these copies, not on the demo folders that other tests
// read.
class HostFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed copy is fatal here, and googletest then skips the test body, so no test runs on
        // half a tree.
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", mRoot.file("sets")));
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", mRoot.file("jobs")));
    }

    // Every call starts a new host process, so nothing held in memory passes from one call to the
    // next; only what is on disk under mRoot does. The options go before the commands. A host that
    // does not end in time comes back with exit code -1 and empty texts, which fails the checks
    // for 0 or 1.
    HostRun run(const QStringList& commands, const QStringList& options = {})
    {
        return hostprogram::run(
            mRoot.path(), QStringList{"--sets", mRoot.file("sets"), "--jobs", mRoot.file("jobs"), "--job", "demo_6l"} +
                              options + commands);
    }

    // Holds the copied sets and jobs, the host's runtime folder, and the zip and log files a test
    // names.
    testsupport::TempDir mRoot;
};

// All rows share one root, so each command has to be refused without changing anything: a set made
// or renamed by one row would alter the list of sets that later rows expect. The folder listing at
// the end confirms this. It holds only "Quick Turn Proto", because "My Classifications" is built
// in and has no folder there.
TEST_F(HostFailures, ARefusalNamesWhatWasWrong)
{
    // One file serves two kinds of row: as a target that already exists for export_set, and as a
    // source that is no zip archive for import_set.
    mRoot.write("taken.zip", "x");
    // A folder with a zip file's name, so that the name alone cannot pass for a file.
    ASSERT_TRUE(QDir().mkpath(mRoot.file("folder.zip")));
    const QString sets = QStringLiteral("(the sets are \"My Classifications\", \"Quick Turn Proto\")");
    // Used where the name given differs from a real set only in case: the message then gives the
    // right spelling instead of the list of sets.
    const QString caseNote = QStringLiteral(": letter case counts in set names, and the set is called ");
    const QString exists = QStringLiteral(" exists already (set names are compared without regard to letter case)");
    // The sentence may be just a part of the message, while the status has to match in full.
    struct Row {
        QString command;
        int status;
        QString sentence;
    };
    // The same mistake has a different status depending on the command: an unknown set is 7107 for
    // copy_set, 876001 for rename_set, 7102 for save_set and 3305 for export_set. Existing sets
    // are looked up by exact case, but new names are compared without it, so "quick turn proto" is
    // not found as a source while "MY CLASSIFICATIONS" collides as a target. The name of 65
    // letters is one over the limit of 64.
    const std::vector<Row> rows = {
        {"copy_set,from=Nope,to=x", 7107, "there is no classification set \"Nope\" " + sets},
        {"copy_set,from=quick turn proto,to=x", 7107,
         "there is no classification set \"quick turn proto\"" + caseNote + "\"Quick Turn Proto\""},
        {"copy_set,from=Quick Turn Proto,to=a/b", 7107,
         "the new name \"a/b\" is not a set name: it holds \"/\" (a set name is 1 to 64 printable ASCII characters, "
         "none of < > | ? * : \" \\ / , =, and does not start with a dot or a blank)"},
        {"copy_set,from=Quick Turn Proto,to=" + QString(65, 'a'), 7107, "is longer than 64 characters"},
        {"copy_set,from=Quick Turn Proto,to=MY CLASSIFICATIONS", 7107,
         "a classification set \"My Classifications\"" + exists},
        {"rename_set,name=Nope,new_name=z", 876001, "there is no classification set \"Nope\" " + sets},
        {"rename_set,name=My Classifications,new_name=z", 876005, "\"My Classifications\" cannot be renamed"},
        {"rename_set,name=Quick Turn Proto,new_name=.hidden", 876001, "it starts with a dot"},
        {"rename_set,name=Quick Turn Proto,new_name=my classifications", 876004,
         "a classification set \"My Classifications\"" + exists},
        {"import_set,name=quick turn PROTO,zip=" + mRoot.file("taken.zip"), 876004,
         "a classification set \"Quick Turn Proto\"" + exists},
        {"import_set,name=New,zip=" + mRoot.file("none.zip"), 876001,
         "there is no file or folder \"" + mRoot.file("none.zip") + "\" to import from"},
        {"import_set,name=New,zip=" + mRoot.file("folder.zip"), 876001,
         "the set could not be imported from \"" + mRoot.file("folder.zip") + "\""},
        {"import_set,name=New,zip=" + mRoot.file("taken.zip"), 876001,
         "the set could not be imported from \"" + mRoot.file("taken.zip") + "\"\n  ERROR: Can't extract "},
        {"rename_set,name=Quick Turn Proto,new_name=Quick Turn Proto", 876004,
         "the set is called \"Quick Turn Proto\" already"},
        {"save_set,name=Nope", 7102, "there is no classification set \"Nope\""},
        {"delete_set,name=quick turn proto", 876001,
         "there is no classification set \"quick turn proto\"" + caseNote + "\"Quick Turn Proto\""},
        {"delete_set,name=My Classifications", 876006, "\"My Classifications\" cannot be deleted"},
        {"export_set,name=Nope,zip=" + mRoot.file("x.zip"), 3305, "there is no classification set \"Nope\""},
        {"export_set,name=Quick Turn Proto,zip=" + mRoot.file("taken.zip"), 2024,
         "a file \"" + mRoot.file("taken.zip") + "\" exists already: overwrite=yes replaces it"},
        // Without a name, the built-in set (none is current yet).
        {"export_set,zip=" + mRoot.file("taken.zip"), 2024,
         "a file \"" + mRoot.file("taken.zip") + "\" exists already: overwrite=yes replaces it"},
        {"export_set,name=Quick Turn Proto,zip=" + mRoot.file("folder.zip"), 3301,
         "\"" + mRoot.file("folder.zip") + "\" is a folder: name the zip file to write in it"},
        {"export_set,name=Quick Turn Proto,zip=" + mRoot.file("no/x.zip"), 3305,
         "the folder \"" + mRoot.file("no") + "\" does not exist"},
        {"run_constraints,set=my classifications", 876204,
         "there is no classification set \"my classifications\"" + caseNote + "\"My Classifications\""},
        {"run_constraints,stages=Nope", 876001, "there is no analysis stage \"Nope\" (the stages are "},
        {"run_constraints,constraints=ar_min_pth|nope", 876001, "there is no constraint \"nope\""},
        {"show_constraints,supplier=Nope", 7102, "there is no classification set \"Nope\""},
        {"show_constraints,layer=nope", 7104, "the step \"pcb\" has no layer \"nope\""},
        {"show_dprs_run,supplier=Nope", 876204, "there is no classification set \"Nope\""},
        {"zelk_run,supplier=Nope,job=demo_6l,step=pcb", 876204, "there is no classification set \"Nope\""},
        {"zelk_run,supplier=My Classifications,job=demo_6l,step=nope", 876001,
         "the job \"demo_6l\" has no step \"nope\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command.toStdString());
        const HostRun result = run({row.command});
        EXPECT_EQ(result.exitCode, 1);
        // For the first row this gives "status 7107: "; the colon and blank keep a longer number
        // from matching.
        const QString expected = QStringLiteral("status %1: ").arg(row.status);
        // The reason must be the very first thing on standard error, so any stray output before it
        // fails the row too.
        EXPECT_TRUE(result.err.startsWith(expected)) << result.err.toStdString();
        // One failure is reported once, not again by each layer it passes through.
        EXPECT_EQ(result.err.count("status "), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(row.sentence)) << result.err.toStdString();
        // The module's code lines are not what a person is shown.
        EXPECT_FALSE(result.err.contains("INTERNAL")) << result.err.toStdString();
    }
    // Nothing was made on the way.
    EXPECT_EQ(QDir(mRoot.file("sets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Quick Turn Proto"});
}

// Three commands that read a set in different ways must all report the damaged file in the same
// form.
TEST_F(HostFailures, ASetThatCannotBeReadIsNamedWithWhereItBreaks)
{
    const QString rules = mRoot.file("sets/Quick Turn Proto/RuleSet.xml");
    // The argument is read in full before write replaces the same file. The cut leaves elements
    // unclosed only as long as the demo file is longer than 2000.
    mRoot.write("sets/Quick Turn Proto/RuleSet.xml", testsupport::readFile(rules).left(2000));
    for (const QString command : {"show_constraints,supplier=Quick Turn Proto", "run_constraints,set=Quick Turn Proto",
                                  "show_dprs_run,supplier=Quick Turn Proto"}) {
        SCOPED_TRACE(command.toStdString());
        const HostRun result = run({command});
        EXPECT_EQ(result.exitCode, 1);
        // The status may be any number, since only the wording is compared here. The dot does not
        // match a line break, so the file name and the line number must stand on the same ERROR
        // line.
        EXPECT_TRUE(result.err.contains(QRegularExpression(
            "^status [0-9]+: the classification set \"Quick Turn Proto\" could not be read\n  ERROR: .*RuleSet.xml: "
            "line [0-9]+: ")))
            << result.err.toStdString();
    }
}

// All three commands go to one host, and exit code 0 shows that an unknown group is a notice, not
// a failure.
TEST_F(HostFailures, ASaveOrExportNamingNoSetTakesTheBuiltInOneAndAGroupOfNoSuchNameIsTold)
{
    const HostRun result =
        run({"save_set", "export_set,zip=" + mRoot.file("mine.zip"), "show_dprs_run,groups=Vias|Holes"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The echoed command has no name in it, so the set name on the next line can only be the
    // host's own choice.
    EXPECT_TRUE(result.out.contains("> save_set\nsaved set My Classifications\n")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("exported set My Classifications to ")) << result.out.toStdString();
    // The size is 0 for a missing file as well, so this checks both that the zip exists and that
    // it has content.
    EXPECT_TRUE(QFileInfo(mRoot.file("mine.zip")).size() > 0);
    // "Vias" gets its notice and "Holes" still gets its section right after, in the order asked
    // for.
    EXPECT_TRUE(
        result.out.contains("\n  Vias: no such group (the groups are Fiducial, Testpoint, Restrictions, Component, "
                            "Holes, Ignore, Mandatory1), nothing\n  Holes:\n"))
        << result.out.toStdString();
}

TEST_F(HostFailures, StandardErrorCarriesReasonsAndTheLogFileEveryLine)
{
    // A command that succeeds says nothing on standard error without a log file.
    const HostRun quiet = run({"show_constraints"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err.trimmed(), QString()) << quiet.err.toStdString();

    // With one, the file takes every line and standard error still only the reasons.
    const QString logFile = mRoot.file("host.log");
    // The first command succeeds and fills the log; the second fails and gives standard error its
    // one reason.
    const HostRun logged = run({"show_constraints", "save_set,name=Nope"}, {"--log", logFile});
    EXPECT_EQ(logged.exitCode, 1);
    // Compared as a whole rather than searched, so any line of the first command that leaked to
    // standard error would fail here.
    EXPECT_EQ(logged.err.trimmed(), "status 7102: there is no classification set \"Nope\" (the sets are \"My "
                                    "Classifications\", \"Quick Turn Proto\")");
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // These lines come from ordinary loading, and the comparison above has shown that standard
    // error lacks them.
    EXPECT_TRUE(log.contains("Read rules from ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Processing file ")) << log.toStdString();

    // A failure without a sentence of its own shows the ERROR lines it caused.
    const HostRun refused = run({"show_entity,layer=\"no\"\"quote"});
    // The argument reaches the host without a shell, as layer="no""quote, with three quote marks
    // and so one left unpaired. No log file is given, so the ERROR line has to appear on standard
    // error.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("  ERROR: Line mode: ")) << refused.err.toStdString();
}

} // namespace
