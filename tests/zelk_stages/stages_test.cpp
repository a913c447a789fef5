// Analysis stages: expansion of groups and Parents, the order indexes under insertion, removal
// and shifting, and the stages file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionFixtures.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "zelk_constraintdef.h"
#include "zelk_stages.h"
#include "zelk_storage.h"

using fixtures::constraint;
using fixtures::group;
using fixtures::readSet;
using testsupport::FakeModelContext;
using testsupport::LogCapture;
using ZELK::AnalysisStage;
using ZELK::AnalysisStages;
using ZELK::ConstraintDefSet;

namespace {

// The two groups differ in depth. "Annular Ring" holds the Parent "ar_min", which has two leaves
// of its own, next to the plain member "ar_npth_pad_min", while "Conductor" is flat. Expanding
// "Annular Ring" therefore has to go down two levels, and the Parent itself must not appear in the
// result.
const QByteArray kDefinitions =
    group("Annular Ring", constraint("ar_min", "Annular Ring", "Parent") + constraint("ar_min_pth", "ar_min", "Leaf") +
                              constraint("ar_min_via", "ar_min", "Leaf") +
                              constraint("ar_npth_pad_min", "Annular Ring", "Group")) +
    group("Conductor", constraint("width_line_min", "Conductor", "Group") +
                           constraint("spacing_line_line_min", "Conductor", "Group"));

// Googletest builds a new fixture for each test, so a test may change the context, even set its
// definitions to null, without affecting the others.
class Stages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on with half-read
        // definitions.
        ASSERT_EQ(readSet(definitions, kDefinitions), 0);
        // The stages are not handed any definitions; they reach them through this context when
        // they expand names.
        sets.constraints = &definitions;
    }

    // Every order index against its position.
    static std::string orderMismatch(AnalysisStages& stages)
    {
        // Returns an empty string when position and order index agree throughout, otherwise the
        // first stage that is off, so that comparing with "" prints the culprit. A name that
        // getStage cannot find counts as a mismatch too.
        const QStringList names = stages.getStageNames();
        for (int i = 0; i < names.size(); ++i) {
            AnalysisStage* stage = stages.getStage(names.at(i));
            if (!stage || stage->getOrderIndex() != i)
                return names.at(i).toStdString() + " at " + std::to_string(i);
        }
        return std::string();
    }

    // With the header of the set "Proto" in metric units, or without a header.
    static QByteArray write(AnalysisStages& stages, int& status, bool withHeader = true)
    {
        // The header is set anew on each call, so a call with withHeader false also clears the
        // name left by an earlier one.
        stages.setFileHeader(withHeader ? QStringLiteral("Proto") : QString(), QStringLiteral("Metric"));
        UlmarGenerics::XmlHelper xml;
        xml.createNewDoc(stages.getTag());
        status = stages.writeToXML(xml);
        return xml.toBytes();
    }

    // Gives back the first nonzero status of the three steps, or 0. The traversal has to be
    // started on the root tag before the stages can read from it.
    static int read(AnalysisStages& stages, const QByteArray& document)
    {
        UlmarGenerics::XmlHelper xml;
        if (const int status = xml.openFromBytes(document, "RuleStagesSet.xml"))
            return status;
        if (const int status = xml.startTraversion(stages.getTag()))
            return status;
        return stages.readFromXML(xml);
    }

    // Declared before the context that points to it, so it is destroyed after it.
    ConstraintDefSet definitions;
    FakeModelContext sets;
};

TEST_F(Stages, GroupsAndParentsStandForTheirMembers)
{
    struct Row {
        const char* what;
        QStringList added;
        QStringList expected;
    };
    // Results follow definition order within an expanded name and the order of the added names
    // otherwise. In the last row "legacy_rule" stays first as it is, then "Conductor" turns into
    // its two members.
    const std::vector<Row> rows = {
        {"a group, its Parent expanded too", {"Annular Ring"}, {"ar_min_pth", "ar_min_via", "ar_npth_pad_min"}},
        {"a Parent", {"ar_min"}, {"ar_min_pth", "ar_min_via"}},
        {"plain names, a repeat dropped",
         {"width_line_min", "ar_min_via", "width_line_min"},
         {"width_line_min", "ar_min_via"}},
        {"a name without a definition kept",
         {"legacy_rule", "Conductor"},
         {"legacy_rule", "width_line_min", "spacing_line_line_min"}},
    };
    for (const Row& row : rows) {
        AnalysisStage stage("s", 0);
        EXPECT_TRUE(stage.addConstraints(row.added)) << row.what;
        EXPECT_EQ(stage.getConstraints(), row.expected) << row.what;
        EXPECT_TRUE(stage.isModified()) << row.what;

        // The flag is cleared so that the next check shows whether the repeated call sets it
        // again.
        stage.setModified(false);
        EXPECT_FALSE(stage.addConstraints(row.added)) << row.what << ": a second time adds nothing";
        EXPECT_FALSE(stage.isModified()) << row.what;

        // Removal has to expand names just as adding does: the stage holds "ar_min_pth" and
        // "ar_min_via", not "ar_min", so matching the given name literally would remove nothing.
        EXPECT_TRUE(stage.removeConstraints(row.added)) << row.what;
        EXPECT_TRUE(stage.getConstraints().isEmpty()) << row.what;
        EXPECT_FALSE(stage.removeConstraints(row.added)) << row.what;
    }
}

TEST_F(Stages, ExpansionNeedsTheDefinitions)
{
    // Even a plain constraint name needs the definitions, since they decide whether it is
    // expanded. Without them the call fails and leaves the list empty.
    sets.constraints = nullptr;
    AnalysisStage stage("s", 0);
    LogCapture log;
    EXPECT_FALSE(stage.addConstraints({"width_line_min"}));
    EXPECT_TRUE(stage.getConstraints().isEmpty());
    EXPECT_TRUE(log.contains("INTERNAL", "(cDefSet != NULL)"));
}

TEST_F(Stages, SettingKeepsTheListButTheSetExpands)
{
    AnalysisStages stages;
    stages.insertStage("S", 0);
    // The stage's own setter stores the list verbatim, group name and repeat included. The setter
    // of the whole set, called next with the same input, expands "Conductor" to two names and
    // keeps "x" once.
    stages.getStage("S")->setConstraints({"Conductor", "x", "x"});
    EXPECT_EQ(stages.getStageConstraints("S"), QStringList({"Conductor", "x", "x"}));
    stages.setStageConstraints("S", {"Conductor", "x", "x"});
    EXPECT_EQ(stages.getStageConstraints("S"), QStringList({"width_line_min", "spacing_line_line_min", "x"}));

    LogCapture log;
    EXPECT_FALSE(stages.addStageConstraints("missing", {"x"}));
    EXPECT_TRUE(stages.getStageConstraints("missing").isEmpty());
    EXPECT_TRUE(log.contains("INTERNAL", "(aStage != NULL)"));
}

TEST_F(Stages, InsertRemoveAndShiftKeepOrdersAtTheirPositions)
{
    AnalysisStages stages;
    // The editor's sequence for a new stage after the one at k: insert at k + 1, shift (k + 1, up).
    auto addAfter = [&](const QString& name, int k) {
        // Inside a lambda, a failed ASSERT leaves just the lambda; the test itself continues.
        ASSERT_NE(stages.insertStage(name, k + 1), nullptr) << name.toStdString();
        stages.setModified(true);
        // The new stage keeps k + 1 and those behind it move up by one. Adding B after A in [A, C]
        // gives B order 1 and raises C from 1 to 2.
        stages.shiftOrderIndexes(k + 1, true);
    };
    auto removeAt = [&](int k) {
        stages.removeStage(stages.getStageNames().at(k));
        stages.setModified(true);
        // After the removal, the stage now at position k still carries k + 1, so the shift down
        // has to include position k.
        stages.shiftOrderIndexes(k, false);
    };
    // With k = -1 the stage goes to the front, here into an empty set and for "Z" ahead of three
    // stages that all have to shift.
    addAfter("A", -1);
    addAfter("C", 0);
    addAfter("B", 0);
    addAfter("Z", -1);
    EXPECT_EQ(stages.getStageNames(), QStringList({"Z", "A", "B", "C"}));
    EXPECT_EQ(orderMismatch(stages), "");
    removeAt(1);
    EXPECT_EQ(stages.getStageNames(), QStringList({"Z", "B", "C"}));
    EXPECT_EQ(orderMismatch(stages), "");
    removeAt(0);
    EXPECT_EQ(orderMismatch(stages), "");
    EXPECT_EQ(stages.getLastStageName(), "C");

    // Past the end appends; a negative index changes nothing.
    EXPECT_EQ(stages.insertStage("end", 40)->getOrderIndex(), 40);
    EXPECT_EQ(stages.getStageNames().last(), "end");
    LogCapture log;
    EXPECT_EQ(stages.insertStage("neg", -1), nullptr);
    EXPECT_TRUE(log.contains("INTERNAL", "(index >= 0)"));
    EXPECT_EQ(stages.getStage("neg"), nullptr);
    // "end" stands at position 2 but has order 40, as no shift or renumbering followed, and the
    // lookup of the last name yields an empty string.
    EXPECT_EQ(stages.getLastStageName(), "") << "the last stage's order is not its position";

    AnalysisStage first("f", 0);
    // The order index stops at 0 and does not turn negative.
    first.decreaseOrderIndex();
    EXPECT_EQ(first.getOrderIndex(), 0);
}

TEST_F(Stages, ReinsertingANameReplacesItsStage)
{
    AnalysisStages stages;
    stages.insertStage("A", 0);
    stages.insertStage("B", 1);
    stages.addStageConstraints("A", {"x"});
    // The old A goes first, leaving [B], and the new one enters at 1, giving [B, A]. The new stage
    // starts empty, so the constraint added before is gone.
    AnalysisStage* again = stages.insertStage("A", 1);
    EXPECT_EQ(stages.getStage("A"), again);
    EXPECT_EQ(stages.getStageNames(), QStringList({"B", "A"}));
    EXPECT_TRUE(stages.getStageConstraints("A").isEmpty());
}

// Since inserting an existing name replaces its stage, a generated name that clashed would
// silently destroy a stage. The constraint on the first stage serves as the marker that it
// survived.
TEST_F(Stages, CreatedStagesGetNamesNoStageHas)
{
    AnalysisStages stages;
    const QString first = stages.createStage(0);
    stages.addStageConstraints(first, {"width_line_min"});
    const QString second = stages.createStage(1);
    const QString copy = stages.copyStage(first, 2);
    EXPECT_NE(first, second);
    EXPECT_NE(copy, first);
    EXPECT_NE(copy, second);
    EXPECT_EQ(stages.getStageNames(), QStringList({first, second, copy}));
    EXPECT_EQ(stages.getStageConstraints(first), QStringList({"width_line_min"})) << "the first stage survives";
    EXPECT_EQ(stages.getStageConstraints(copy), QStringList({"width_line_min"}));
}

TEST_F(Stages, RenameKeepsPlaceOrderAndConstraints)
{
    AnalysisStages stages;
    stages.insertStage("A", 0);
    stages.insertStage("B", 1);
    stages.addStageConstraints("B", {"x"});
    // Cleared after the setup calls, so the later check shows that renaming alone does not set the
    // flag.
    stages.setModified(false);
    stages.renameStage("B", "Final");
    EXPECT_EQ(stages.getStageNames(), QStringList({"A", "Final"}));
    ASSERT_NE(stages.getStage("Final"), nullptr);
    EXPECT_EQ(stages.getStage("Final")->getName(), "Final");
    EXPECT_EQ(stages.getStage("Final")->getOrderIndex(), 1);
    EXPECT_EQ(stages.getStageConstraints("Final"), QStringList({"x"}));
    EXPECT_EQ(stages.getStage("B"), nullptr);
    EXPECT_FALSE(stages.isModified());
    // Renaming an unknown stage is ignored and creates no "other".
    stages.renameStage("nothing", "other");
    EXPECT_EQ(stages.getStageNames(), QStringList({"A", "Final"}));
}

TEST_F(Stages, FileRoundTrip)
{
    AnalysisStages stages;
    stages.insertStage("Quick", 0);
    // A stage without constraints sits between two filled ones to show that it is written and read
    // back in its place.
    stages.insertStage("Empty", 1);
    stages.insertStage("Full", 2);
    stages.addStageConstraints("Quick", {"width_line_min", "ar_min_via"});
    stages.addStageConstraints("Full", {"Annular Ring"});
    // Starts at a value that is not success, so a write that left it untouched would fail the
    // check.
    int status = -1;
    const QByteArray document = write(stages, status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(document.contains("<ADM_DB")) << document.toStdString();
    EXPECT_TRUE(document.contains("\"Metric\"")) << document.toStdString();

    AnalysisStages back;
    ASSERT_EQ(read(back, document), 0) << document.toStdString();
    EXPECT_EQ(back.getStageNames(), stages.getStageNames());
    for (const QString& name : stages.getStageNames())
        EXPECT_EQ(back.getStageConstraints(name), stages.getStageConstraints(name)) << name.toStdString();
    EXPECT_TRUE(back.isModified()) << "reading marks the stages";
    EXPECT_EQ(orderMismatch(back), "");

    // Without a current classification set nothing can be written.
    LogCapture log;
    write(stages, status, false);
    EXPECT_EQ(status, 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "cRefSet != 0"));
}

TEST_F(Stages, UnsortedOrdersAreRenumberedSoTheNextSaveWorks)
{
    // Stages enter in file order at their stated order: A with 2 is appended to the empty list, B
    // with 1 follows it, and C, whose unreadable order counts as 0, goes in front. That gives C,
    // A, B, renumbered to 0, 1, 2. The lower-case tag of B is accepted as well.
    const QByteArray document = "<RulesStageSet><ADM_DB Version=\"1.0\"/>"
                                "<RulesStage mStageName=\"A\" mStageOrder=\"2\"/>"
                                "<rulesstage mStageName=\"B\" mStageOrder=\"1\"/>"
                                "<RulesStage mStageName=\"C\" mStageOrder=\"zero\"/>"
                                "</RulesStageSet>";
    AnalysisStages stages;
    ASSERT_EQ(read(stages, document), 0);
    EXPECT_EQ(stages.getStageNames(), QStringList({"C", "A", "B"}));
    EXPECT_EQ(orderMismatch(stages), "");
    int status = -1;
    write(stages, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stages.getLastStageName(), "B");

    LogCapture log;
    AnalysisStages missing;
    // An order that is absent altogether makes the read fail, unlike one that is merely not a
    // number.
    EXPECT_NE(read(missing, "<RulesStageSet><RulesStage mStageName=\"A\"/></RulesStageSet>"), 0);
}

TEST_F(Stages, DemoStagesReadAndNameDefinedConstraints)
{
    ConstraintDefSet demo;
    ASSERT_EQ(ZELK::Storage::readEntityFromPath(&demo, testsupport::demoDir() + "/install/all/adm/ConstraintDefSet.xml",
                                                demo.getTag(), ZELK::Storage::DefaultPolicy),
              0);
    AnalysisStages stages;
    ASSERT_EQ(ZELK::Storage::readEntityFromPath(&stages, testsupport::demoDir() + "/sets/RuleStagesSet.xml",
                                                stages.getTag(), ZELK::Storage::DefaultPolicy),
              0);
    // Fixes the number first, so the loop below cannot pass by having nothing to visit.
    ASSERT_EQ(stages.getStageNames().size(), 3);
    for (const QString& stageName : stages.getStageNames()) {
        EXPECT_FALSE(stages.getStageConstraints(stageName).isEmpty()) << stageName.toStdString();
        // A stage keeps names that have no definition without complaint, so a misspelt name in the
        // demo file would show up only through this lookup.
        for (const QString& name : stages.getStageConstraints(stageName))
            EXPECT_TRUE(demo.contains(name)) << stageName.toStdString() << ": " << name.toStdString();
    }
}

} // namespace
