// The ".vars" file of an action: line forms, long lines, missing and empty files, names that are
// no plain file name, and reading once.
#include <gtest/gtest.h>

#include <QFile>

#include <string>

#include "TestSupport.h"
#include "actions_test_support.h"
#include "zelk_database.h"
#include "zelk_entities.h"

using actionstest::Installation;
using testsupport::LogCapture;
using ZELK::DfmAction;

namespace {

// The status that readVarsFile and loadVars must return in these tests whenever the read fails or
// the name is refused.
constexpr int kInternal = 876001;

// Each test gets a new installation and a new log capture, so files and messages do not leak from
// one test to the next. Tests that loop over rows still share both and have to clear or overwrite
// them themselves.
class VarsFile : public ::testing::Test {
protected:
    // Reads the text as the ".vars" file of an action named "ulmar_analysis_test".
    int readVars(DfmAction& action, const QByteArray& text)
    {
        // The file name is derived from the action's name, so the action finds it only if that
        // name is the one it was built with. An earlier file of the same name is replaced.
        install.write(action.getName() + ".vars", text);
        return action.readVarsFile();
    }

    // Declared before the log, so the installation is set first and, as members are destroyed in
    // reverse, outlives the capture.
    Installation install;
    LogCapture log;
};

// Blanks are simplified before the line is judged, so an indented "#!" still counts as script. The
// first "=" splits the line: "v_two=1=2" gives the name v_two and the value "1=2". Without any "="
// the whole text becomes both name and value, and with nothing before it the name is empty; both
// are logged as problems but kept, and the read still succeeds.
TEST_F(VarsFile, LineFormsAreSimplifiedAndSorted)
{
    enum Kind { Variable, Script, Skipped };
    struct Row {
        const char* line;
        Kind kind;
        const char* name;
        const char* value;
        bool problemLogged;
    } rows[] = {
        {"v_min_spacing = 4", Variable, "v_min_spacing", "4", false},
        {"   v_spacing   =   4    mil   apart   ", Variable, "v_spacing", "4 mil apart", false},
        {"v_tabs\t=\t1\t\t2", Variable, "v_tabs", "1 2", false},
        {"v_two=1=2", Variable, "v_two", "1=2", false},
        {"v_empty =", Variable, "v_empty", "", false},
        {"v_crlf = 7\r", Variable, "v_crlf", "7", false},
        {"no_equals_here", Variable, "no_equals_here", "no_equals_here", true},
        {"  no   equals  ", Variable, "no equals", "no equals", true},
        {"= 5", Variable, "", "5", true},
        {"#!/bin/sh", Script, nullptr, "#!/bin/sh\n", false},
        {"   #!  run    me  ", Script, nullptr, "#! run me\n", false},
        {"# v_comment = 3", Skipped, nullptr, nullptr, false},
        {"#", Skipped, nullptr, nullptr, false},
        {".v_dot = 4", Skipped, nullptr, nullptr, false},
        {"", Skipped, nullptr, nullptr, false},
        {" \t  ", Skipped, nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("line \"") + row.line + "\"");
        // Otherwise a problem logged for an earlier row would satisfy or spoil the check of this
        // one.
        log.clear();
        DfmAction action("ulmar_analysis_test", "Test", "");
        // A second, plain variable keeps the file readable when the row's line is skipped.
        const int status = readVars(action, QByteArray(row.line) + "\nanchor = 1\n");
        ASSERT_EQ(status, 0);
        // Holds the anchor for every row. Comparing the whole map then also finds entries that a
        // script or skipped line should not have produced.
        QMap<QString, QString> expectedVars{{"anchor", "1"}};
        QString expectedScript;
        if (row.kind == Variable)
            expectedVars.insert(row.name, row.value);
        if (row.kind == Script)
            expectedScript = row.value;
        EXPECT_EQ(action.getVars(), expectedVars);
        EXPECT_EQ(action.getScriptText(), expectedScript);
        EXPECT_EQ(log.contains("ERROR", "Problem in file ulmar_analysis_test.vars Line "), row.problemLogged);
    }
}

// A repeated variable keeps its last value, while script lines are all collected in file order,
// even with variables between them.
TEST_F(VarsFile, LaterLineReplacesAndScriptLinesKeepTheirOrder)
{
    DfmAction action("ulmar_analysis_test", "Test", "");
    ASSERT_EQ(readVars(action, "#!first\nv = 1\n#!second\nv = 2\n"), 0);
    EXPECT_EQ(action.getVars().value("v"), "2");
    EXPECT_EQ(action.getScriptText(), "#!first\n#!second\n");
    EXPECT_TRUE(log.contains("WARNING", "Processing file " +
                                            (install.systemFolder() + "/ulmar_analysis_test.vars ").toStdString()));
}

TEST_F(VarsFile, ALineLongerThanOneReadContinuesAsALineOfItsOwn)
{
    // 1023 characters make one read; the rest of the line is read on its own.
    const QByteArray head = "v_long = ";
    // The head has 9 characters, so 1014 times x fills the first read to exactly 1023 and the
    // remaining text starts the second one.
    const QByteArray firstPart = head + QByteArray(1023 - head.size(), 'x');
    const QByteArray rest = "tail_without_equals";
    DfmAction action("ulmar_analysis_test", "Test", "");
    ASSERT_EQ(readVars(action, firstPart + rest + "\n"), 0);
    // The value ends where the first read ended. The remainder has no "=", so it turns into a
    // variable that is its own value and is logged as a problem.
    EXPECT_EQ(action.getVars().value("v_long"), QString(1023 - head.size(), 'x'));
    EXPECT_EQ(action.getVars().value("tail_without_equals"), "tail_without_equals");
    EXPECT_TRUE(log.contains("ERROR", "Line tail_without_equals"));
}

// A file that opens but yields neither variables nor script is a failure as well, with a message
// different from that of a file that cannot be opened.
TEST_F(VarsFile, MissingOrEmptyFileFailsTheRead)
{
    struct Row {
        const char* what;
        const char* content; // null: no file
        const char* logged;
    } rows[] = {
        {"no file", nullptr, "Can't open file "},
        {"empty file", "", "Problem reading file "},
        {"comments only", "# nothing\n.also nothing = 1\n\n", "Problem reading file "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        DfmAction action("ulmar_analysis_test", "Test", "");
        // The rows share one system folder, so a file left by an earlier row has to go before the
        // case without a file means anything.
        QFile::remove(install.systemFolder() + "/ulmar_analysis_test.vars");
        // Only a null pointer skips the write; the empty text is not null and creates a file of
        // zero length.
        if (row.content)
            install.write("ulmar_analysis_test.vars", row.content);
        EXPECT_EQ(action.readVarsFile(), kInternal);
        EXPECT_TRUE(
            log.contains("ERROR", row.logged + (install.systemFolder() + "/ulmar_analysis_test.vars").toStdString()));
        EXPECT_TRUE(action.getVars().isEmpty());
    }
}

// The first four names each have a readable file waiting at the place they would lead to, so a
// failure there cannot be put down to a missing file. The empty name, for instance, would lead to
// ".vars".
TEST_F(VarsFile, ANameThatIsNoPlainFileNameIsRefused)
{
    // Readable files where the unsafe names would lead.
    install.writeRoot("all/outside.vars", "v_outside = 1\n");
    install.write("sub/inner.vars", "v_inner = 1\n");
    // On Linux a backslash is an ordinary character in a file name, on Windows it separates
    // folders; the name is refused in either case.
    install.write("a\\b.vars", "v_backslash = 1\n");
    install.write(".vars", "v_hidden = 1\n");
    for (const char* name : {"../outside", "sub/inner", "a\\b", "", ".", ".."}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        log.clear();
        DfmAction action(name, "Unsafe", "");
        EXPECT_EQ(action.loadVars(), kInternal);
        EXPECT_TRUE(action.getVars().isEmpty());
        EXPECT_TRUE(log.contains("ERROR", "is no plain file name"));
        // This message belongs to the reading of a file, so its absence shows that the name was
        // refused before that stage.
        EXPECT_FALSE(log.contains("WARNING", "Processing file"));
    }
}

// With script lines only, the variables stay empty after a successful read, so an empty map cannot
// serve as the sign that nothing was read yet. A second read would also append the script lines
// again.
TEST_F(VarsFile, LoadVarsReadsOnceEvenWithScriptLinesOnly)
{
    struct Row {
        const char* what;
        const char* content;
    } rows[] = {
        {"script lines only", "#!set_env A=1\n"},
        {"variables only", "v = 1\n"},
        {"both", "#!set_env A=1\nv = 1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DfmAction action("ulmar_analysis_test", "Test", "");
        install.write("ulmar_analysis_test.vars", row.content);
        ASSERT_EQ(action.loadVars(), 0);
        // Copies taken before the file changes. The new content differs in both script and
        // variables, so a second read would be visible in at least one of them.
        const QString script = action.getScriptText();
        const auto variables = action.getVars();
        // A second preparation of the action must not repeat the script.
        install.write("ulmar_analysis_test.vars", "#!changed\nv = 2\n");
        ASSERT_EQ(action.loadVars(), 0);
        EXPECT_EQ(action.getScriptText(), script);
        EXPECT_EQ(action.getVars(), variables);
    }
}

// A missing system folder is logged, but its path is still returned; the failure comes only when
// an action tries to open its file there.
TEST(SystemFolder, IsTheInstallationsAdmFolderAndAMissingOneIsLogged)
{
    testsupport::TempDir root;
    // Set by hand because the Installation fixture would create "all/adm", and this test needs the
    // folder to be missing at first.
    baselow::setInstallation(root.path().toStdString());
    LogCapture log;
    EXPECT_EQ(ZELK::Storage::getSystemFolder(), root.path() + "/all/adm");
    EXPECT_TRUE(log.contains("NONE", "System folder for ADM doesn't exist at location:  " +
                                         (root.path() + "/all/adm ").toStdString()));
    // The actions' own read then reports the file it cannot open.
    DfmAction action("ulmar_analysis_test", "Test", "");
    EXPECT_EQ(action.loadVars(), kInternal);
    EXPECT_TRUE(log.contains("ERROR", "Can't open file " + root.path().toStdString() +
                                          "/all/adm/ulmar_analysis_test.vars for read"));

    log.clear();
    // Writing the file also brings the folder into being. The same action object then loads
    // successfully, so a failed loadVars is not remembered as done and can be tried again.
    root.write("all/adm/ulmar_analysis_test.vars", "v = 1\n");
    EXPECT_EQ(ZELK::Storage::getSystemFolder(), root.path() + "/all/adm");
    EXPECT_EQ(action.loadVars(), 0);
    EXPECT_FALSE(log.contains("NONE", "System folder"));
    // The installation is global state that outlives this test, so it is reset before the
    // temporary folder disappears.
    baselow::setInstallation(std::string());
}

} // namespace
