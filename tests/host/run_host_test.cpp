// The host program runs the constraints of a set on its step and prints the checklist the job
// model then holds; the run's temporary folder lies in the job's own folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "HostProgram.h"
#include "TestSupport.h"

namespace {

using hostprogram::HostRun;

// The host on a copy of the demo jobs, with the options and commands.
HostRun runHost(const QString& jobs, const QStringList& commands, const QStringList& options = {})
{
    // absolutePath gives the folder that holds jobs, here the temporary root, so the host works
    // outside the demo folder. The options are put before the commands.
    return hostprogram::run(QFileInfo(jobs).absolutePath(),
                            QStringList{"--jobs", jobs, "--job", "demo_6l"} + options + commands);
}

// Gives one host run two commands, the first with two constraints that can be run and the second
// with a stage that does not exist. The checks therefore cover a checklist that was made and a
// refusal in the same output.
TEST(HostRun, RunConstraintsPrintsTheChecklistPerLayerAndStep)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    const HostRun run =
        runHost(root.file("jobs"),
                {"run_constraints,constraints=ar_min_pth|stub_length_max", "run_constraints,stages=\"No such stage\""},
                {"--trace", "--log", root.file("host.log")});
    const QString& out = run.out;
    const QString& err = run.err;
    // The number after zelk_ is left open, its sign included, since it is not fixed from run to
    // run; the rest of the text, indentation and line ends included, must match. The three numbers
    // of a constraint stand in one line, separated by commas.
    EXPECT_TRUE(out.contains(QRegularExpression(
        "checklist zelk_-?[0-9]+: set My Classifications, classification Standard, 4 actions, temporary\n"
        "  top \\(layer\\)\n    ulmar_analysis_signal \\(model Standard\\)\n"
        "      \\*:ulmar_analysis_signal_ar_min_pth;outer_Standard = 0.004800, 0.006000, 0.007200\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains("*:ulmar_analysis_signal_stub_length;outer_Standard = 0.060000, 0.050000, 0.040000"));
    // The whole run, the queued attribute assignment with it, succeeded. The run's folder went
    // with the last pass.
    EXPECT_FALSE(out.contains("the run failed after the checklist was made")) << out.toStdString();
    // The pattern takes any number after the dash, so the check does not depend on which folder
    // name the run chose.
    EXPECT_TRUE(QDir(root.file("jobs/demo_6l/misc")).entryList({"ZELKChecklist-*"}, QDir::Dirs).isEmpty());
    // A stage of no such name fails the command: no checklist is made.
    const qsizetype refused = out.indexOf("> run_constraints,stages=\"No such stage\"\nno checklist\n");
    // indexOf answers -1 for text that is absent. The text sought joins the echoed command to "no
    // checklist", which ties the refusal to the second command and not to the first.
    EXPECT_GE(refused, 0) << out.toStdString();
    EXPECT_TRUE(err.contains("status 876001")) << err.toStdString();
    // One failed command is enough for exit code 1, although the first command made its checklist.
    EXPECT_EQ(run.exitCode, 1);

    const HostRun help = hostprogram::run(root.path(), {"--help"});
    EXPECT_TRUE(help.out.contains("run_constraints,set=,stages=,constraints=,mode=[create|run]"));
}

// Runs the host twice on the same copy of the job: first with the two reads alone, then with
// run_constraints ahead of the same reads. The first run proves that the counts start at 0, so the
// 2 tooling holes and 20 capped vias of the second come from the assignment.
TEST(HostRun, TheQueuedAttributeAssignmentMarksTheStepsToolingHolesAndCappedVias)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    const QStringList reads = {"list_feature_attr,layer=drill,name=.tooling_hole",
                               "list_feature_attr,layer=top,name=.is_capped"};
    // The demo job carries neither before a run.
    const HostRun before = runHost(root.file("jobs"), reads, {"--log", root.file("host.log")});
    EXPECT_TRUE(before.out.contains("0 features of layer drill carry .tooling_hole")) << before.out.toStdString();
    EXPECT_TRUE(before.out.contains("0 features of layer top carry .is_capped")) << before.out.toStdString();

    // run_constraints has to come before the reads, because they report what the job holds once
    // its queued assignment has been done.
    const HostRun after =
        runHost(root.file("jobs"), QStringList{"run_constraints"} + reads, {"--log", root.file("host.log")});
    // Fatal, because the counts below mean nothing if the run itself failed.
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_TRUE(
        after.out.contains("2 features of layer drill carry .tooling_hole\n  feature 38: yes\n  feature 39: yes"))
        << after.out.toStdString();
    EXPECT_TRUE(after.out.contains("20 features of layer top carry .is_capped")) << after.out.toStdString();
}

// Asks for a constraint that does not exist and checks that the refusal is reported with its
// status and the name asked for, and that nothing stays behind in the job's misc folder.
TEST(HostRun, ARefusedRunLeavesNoFolderInTheJob)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    const HostRun run = runHost(root.file("jobs"), {"run_constraints,constraints=no_such_constraint"},
                                {"--log", root.file("host.log")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("status 876001: there is no constraint \"no_such_constraint\""))
        << run.err.toStdString();
    // AllEntries where a folder alone would be matched by Dirs: a leftover file of that name would
    // count as well.
    EXPECT_TRUE(QDir(root.file("jobs/demo_6l/misc")).entryList({"ZELKChecklist-*"}, QDir::AllEntries).isEmpty());
}

TEST(HostRun, TheRunsFolderIsNoneThatTheJobHasAlready)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    // A folder of the user's with a file, where the first run of a process would put its rule
    // files, and a link to a folder outside the job under the next name.
    const QString misc = root.file("jobs/demo_6l/misc/");
    // The file inside lets the test tell a folder left alone from one that was emptied, reused or
    // replaced.
    root.write("jobs/demo_6l/misc/ZELKChecklist-1/notes.txt", "mine");
    ASSERT_TRUE(QDir().mkpath(root.file("outside")));
    ASSERT_TRUE(QFile::link(root.file("outside"), misc + "ZELKChecklist-2"));

    const HostRun run = runHost(root.file("jobs"), {"run_constraints"}, {"--log", root.file("host.log")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The text shows that the file was not overwritten, and the listing after it that no rule file
    // was put beside it.
    EXPECT_EQ(testsupport::readFile(misc + "ZELKChecklist-1/notes.txt"), "mine");
    EXPECT_EQ(QDir(misc + "ZELKChecklist-1").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"notes.txt"});
    // The link itself must survive the clean-up at the end of the run, and the check after it
    // looks at the folder it points to.
    EXPECT_TRUE(QFileInfo(misc + "ZELKChecklist-2").isSymLink());
    EXPECT_TRUE(QDir(root.file("outside")).isEmpty()) << "no rule file written through the link";
    // entryList sorts by name unless told otherwise, so the order of the expected list is fixed.
    // The two names made by the test must be the only ones left, whatever name the run took for
    // its own folder.
    EXPECT_EQ(QDir(misc).entryList({"ZELKChecklist-*"}, QDir::AllEntries | QDir::System),
              QStringList({"ZELKChecklist-1", "ZELKChecklist-2"}))
        << "the run's own folder is gone";
}

TEST(HostRun, AnActionThatCannotBeMadeIsNamedAndFailsTheRunWithTheRestBuilt)
{
    // An installation whose drill analysis has a name longer than the job model takes for an
    // action: its actions cannot be made, the others can.
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/install", root.file("install")));
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", root.file("sets")));
    const QString adm = root.file("install/all/adm/");
    // The name is 69 characters long. It begins with the old name, so the last check of the test
    // looks for the whole of it.
    const QByteArray longName = "ulmar_analysis_drill_under_a_name_longer_than_any_the_job_model_takes";
    // Both files refer to the analysis by name and have to change together, as does the name of
    // its .vars file below; otherwise the installation would contradict itself and the run could
    // fail for another reason.
    for (const char* file : {"DfmActionsSet.xml", "CategoriesDefSet.xml"}) {
        QByteArray text = testsupport::readFile(adm + file);
        // The quotes limit the replacement to the complete name. The assertion stops the test if
        // the demo files no longer hold it, since replace would then change nothing without a
        // word.
        ASSERT_TRUE(text.contains("\"ulmar_analysis_drill\"")) << file;
        text.replace("\"ulmar_analysis_drill\"", "\"" + longName + "\"");
        root.write("install/all/adm/" + QString(file), text);
    }
    ASSERT_TRUE(QFile::rename(adm + "ulmar_analysis_drill.vars", adm + longName + ".vars"));

    const HostRun run = runHost(root.file("jobs"), {"run_constraints"},
                                {"--install", root.file("install"), "--sets", root.file("sets")});
    // The run counts as failed although a checklist was made: the error names the action left out,
    // while the output still lists the signal analysis and nothing under the long name.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("Analysis action " + longName + " of drill left out of the checklist"))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("the run failed after the checklist was made")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("ulmar_analysis_signal (model Standard)")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(longName)) << run.out.toStdString();
}

// Shows the assignment of one supplier's set in two separate host runs, once with the set still
// unread and once after show_constraints has read it, and requires the same output from both.
TEST(HostRun, TheAssignmentOfASetNotReadYetIsThatOfTheSetRead)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", root.file("sets")));
    const QString dprs = QStringLiteral("show_dprs_run,supplier=Quick Turn Proto");
    auto assignment = [&](const QStringList& commands) {
        const HostRun run =
            runHost(root.file("jobs"), commands, {"--sets", root.file("sets"), "--log", root.file("host.log")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Cuts away all that precedes the echoed show_dprs_run command. The second call also
        // prints the answer of show_constraints, which would otherwise make the two texts differ.
        return run.out.mid(run.out.indexOf("> " + dprs));
    };
    const QString unread = assignment({dprs});
    // Makes sure that the text holds a real assignment, so the comparison below cannot pass on two
    // outputs that are equally empty.
    EXPECT_TRUE(unread.contains("drill .tooling_hole set 2")) << unread.toStdString();
    // show_constraints reads the set before the run.
    EXPECT_EQ(assignment({"show_constraints,supplier=Quick Turn Proto", dprs}), unread);
    EXPECT_FALSE(testsupport::readFile(root.file("host.log")).contains("INTERNAL"));
}

} // namespace
