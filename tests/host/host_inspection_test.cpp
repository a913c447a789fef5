// The stand-in host's "show_constraints" on the demo job: the database loads through the
// facade, the step is classified, and every layer lists the constraints that apply with their
// values and red and green bands.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "HostProgram.h"
#include "TestSupport.h"

namespace {

using hostprogram::HostRun;

// The host on the demo installation and job, with a copy of the demo sets folder.
class HostInspection : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString from = testsupport::demoDir() + "/sets";
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString target = mRoot.file("sets/" + QDir(from).relativeFilePath(source));
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
        }
    }

    HostRun run(const QStringList& commands)
    {
        return hostprogram::run(mRoot.path(),
                                QStringList{"--sets", mRoot.file("sets"), "--jobs", testsupport::demoDir() + "/jobs",
                                            "--job", "demo_6l", "--log", mRoot.file("host.log")} +
                                    commands);
    }

    testsupport::TempDir mRoot;
};

TEST_F(HostInspection, EveryLayerListsItsConstraintsWithValuesAndBands)
{
    const HostRun all = run({"show_constraints"});
    ASSERT_EQ(all.exitCode, 0) << all.out.toStdString();
    const std::string out = all.out.toStdString();
    const QRegularExpression header(
        R"(set My Classifications, step pcb: classification (\w+) \(accepted: \w+.*\), key byte (\d+))");
    const QRegularExpressionMatch classified = header.match(all.out);
    ASSERT_TRUE(classified.hasMatch()) << out;
    EXPECT_NE(classified.captured(1), "none");
    EXPECT_GT(classified.captured(2).toInt(), 0);

    // Copper layers: the annular ring of plated holes in mil, its bands and the factor values
    // its key was built from; the solder-mask layers their own constraints.
    for (const char* layer : {"top", "l3", "l4", "bottom"}) {
        const QRegularExpression line(QStringLiteral(R"(\n  layer %1:(\n    [^\n]*)*\n    Min Annular Ring, Plated )"
                                                     R"(Through Holes \(ar_min_pth\): \d+\.\d{3} mil, red band \d+%, )"
                                                     R"(green band \d+%  \[LayerSide=\w+, PMC=%2\])")
                                          .arg(layer, classified.captured(1)));
        EXPECT_TRUE(line.match(all.out).hasMatch()) << layer << "\n" << out;
    }
    EXPECT_TRUE(all.out.contains(QRegularExpression(R"(\n  layer smt:\n    [^\n]*\n    Pad Covered by Solder )"
                                                    R"(Mask \(\.red_sm_pad_covered\): On, )")))
        << out;
    // A constraint read per part lists its values by that factor's options.
    EXPECT_TRUE(all.out.contains(QRegularExpression(R"(\(solder_toe_fillet_min\): by pin_type: \d)"))) << out;

    // One layer only: the same lines, without the step's and the other layers'.
    const HostRun one = run({"show_constraints,layer=top"});
    ASSERT_EQ(one.exitCode, 0) << one.out.toStdString();
    EXPECT_FALSE(one.out.contains("\n  layer l3:"));
    EXPECT_FALSE(one.out.contains("\n  step pcb:"));
    const qsizetype topAt = all.out.indexOf("\n  layer top:");
    const qsizetype nextAt = all.out.indexOf("\n  layer ", topAt + 1);
    ASSERT_GT(topAt, 0);
    EXPECT_TRUE(one.out.contains(all.out.mid(topAt, nextAt - topAt))) << one.out.toStdString();
}

TEST_F(HostInspection, UnknownLayerOrSetFailsWithItsStatus)
{
    struct Row {
        const char* command;
        const char* status;
    } rows[] = {
        {"show_constraints,layer=nope", "status 7104"},
        {"show_constraints,supplier=No such set", "status 7102"},
    };
    for (const Row& row : rows) {
        const HostRun failed = run({row.command});
        EXPECT_EQ(failed.exitCode, 1) << row.command;
        EXPECT_TRUE(failed.err.contains(row.status)) << row.command << "\n" << failed.err.toStdString();
    }
}

} // namespace
