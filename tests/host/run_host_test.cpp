// The host program runs the constraints of a set on its step and prints the checklist the job
// model then holds; the run's temporary folder lies in the job's own folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "TestSupport.h"

namespace {

QString binDir()
{
    const QByteArray dir = qgetenv("ZELK_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(ZELK_FALLBACK_BIN_DIR) : QString::fromLocal8Bit(dir);
}

TEST(HostRun, RunConstraintsPrintsTheChecklistPerLayerAndStep)
{
    testsupport::TempDir root;
    const QString demo = testsupport::demoDir();
    ASSERT_TRUE(testsupport::copyTree(demo + "/jobs", root.file("jobs")));
    QProcess process;
    process.setProgram(binDir() + "/bin/zelk-host");
    process.setArguments({"--install", demo + "/install", "--jobs", root.file("jobs"), "--job", "demo_6l", "--trace",
                          "--log", root.file("host.log"), "run_constraints,constraints=ar_min_pth|stub_length_max",
                          "run_constraints,stages=\"No such stage\""});
    process.start();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(out.contains(QRegularExpression(
        "checklist zelk_-?[0-9]+: set My Classifications, classification Standard, 4 actions, temporary\n"
        "  top \\(layer\\)\n    ulmar_analysis_signal \\(model Standard\\)\n"
        "      \\*:ulmar_analysis_signal_ar_min_pth;outer_Standard = 0.004800, 0.006000, 0.007200\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains("*:ulmar_analysis_signal_stub_length;outer_Standard = 0.060000, 0.050000, 0.040000"));
    // The whole run, the queued attribute assignment with it, succeeded. The run's folder went
    // with the last pass.
    EXPECT_FALSE(out.contains("the run failed after the checklist was made")) << out.toStdString();
    EXPECT_TRUE(QDir(root.file("jobs/demo_6l/misc")).entryList({"ZELKChecklist-*"}, QDir::Dirs).isEmpty());
    // A stage of no such name fails the command: no checklist is made.
    const qsizetype refused = out.indexOf("> run_constraints,stages=\"No such stage\"\nno checklist\n");
    EXPECT_GE(refused, 0) << out.toStdString();
    EXPECT_TRUE(err.contains("status 876001")) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 1);

    QProcess help;
    help.start(binDir() + "/bin/zelk-host", {"--help"});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(help.readAllStandardOutput())
                    .contains("run_constraints,set=,stages=,constraints=,mode=[create|run]"));
}

// What the host prints for a run of its commands on a copy of the demo job.
struct HostRun {
    QString out;
    QString err;
    int exitCode = -1;
};
HostRun runHost(const QString& jobs, const QStringList& commands, const QStringList& options = {})
{
    const QString demo = testsupport::demoDir();
    QProcess process;
    process.setProgram(binDir() + "/bin/zelk-host");
    process.setArguments(QStringList{"--install", demo + "/install", "--jobs", jobs, "--job", "demo_6l"} + options +
                         commands);
    process.start();
    HostRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.exitCode = process.exitCode();
    return run;
}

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

    const HostRun after =
        runHost(root.file("jobs"), QStringList{"run_constraints"} + reads, {"--log", root.file("host.log")});
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_TRUE(
        after.out.contains("2 features of layer drill carry .tooling_hole\n  feature 38: yes\n  feature 39: yes"))
        << after.out.toStdString();
    EXPECT_TRUE(after.out.contains("20 features of layer top carry .is_capped")) << after.out.toStdString();
}

TEST(HostRun, ARefusedRunLeavesNoFolderInTheJob)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    const HostRun run = runHost(root.file("jobs"), {"run_constraints,constraints=no_such_constraint"},
                                {"--log", root.file("host.log")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("status 876001: there is no constraint \"no_such_constraint\""))
        << run.err.toStdString();
    EXPECT_TRUE(QDir(root.file("jobs/demo_6l/misc")).entryList({"ZELKChecklist-*"}, QDir::AllEntries).isEmpty());
}

} // namespace
