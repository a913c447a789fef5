// The host's pictures of the Analysis Definition Manager: one of every tab and of every dialog
// the tabs' buttons open, each a picture of its own; taking them changes no set.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "HostProgram.h"
#include "TestSupport.h"

// Runs the host once with render_adm on private copies of the demo jobs and sets, then takes the
// picture paths from the output lines that begin with the picture folder. The file names are
// checked against a fixed list, while the file contents go into a set where equal pictures
// collapse into one. Digests of the sets folder, taken before the host starts, are compared with
// those after it, so a set changed by opening a tab or dialog would show.
TEST(HostPictures, EveryTabAndDialogOfTheWindowIsPictured)
{
    testsupport::TempDir root;
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/jobs", root.file("jobs")));
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", root.file("sets")));
    const QMap<QString, QByteArray> sets = testsupport::fileDigests(root.file("sets"));
    const hostprogram::HostRun run =
        hostprogram::run(root.path(), {"--sets", root.file("sets"), "--jobs", root.file("jobs"), "--job", "demo_6l",
                                       "render_adm,folder=" + root.file("pictures")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList names;
    QSet<QByteArray> pictures;
    for (const QString& path : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The host prints other lines as well; without this test they would be loaded as images
        // and fail.
        if (!path.startsWith(root.file("pictures")))
            continue;
        names << path.section(QLatin1Char('/'), -1);
        const QImage picture(path);
        EXPECT_FALSE(picture.isNull()) << path.toStdString();
        EXPECT_GT(picture.width(), 200) << path.toStdString();
        pictures.insert(testsupport::readFile(path));
    }
    const QStringList expected = {"adm_tab0_editorPMCTab.png",           "add_classification_dialog.png",
                                  "rename_classification_dialog.png",    "affecting_factors_dialog.png",
                                  "adm_tab1_editorConstraintsTab.png",   "tolerances_dialog.png",
                                  "adm_tab2_factorEditorTab.png",        "add_factor_dialog.png",
                                  "adm_tab3_componentDefinitionTab.png", "adm_tab4_solderingParametersTab.png",
                                  "adm_tab5_attributeAssignmentTab.png"};
    // Only the presence of these names is required, so a further picture does not fail here.
    for (const QString& name : expected)
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " in " << run.out.toStdString();
    // names counts files and pictures counts distinct contents: 11 files of which two are byte for
    // byte equal would give 11 against 10.
    EXPECT_EQ(pictures.size(), names.size()) << "every picture shows something of its own";
    EXPECT_EQ(testsupport::fileDigests(root.file("sets")), sets);
}
