// The demo installation's constraint, category and action definitions read together, as the
// start-up load links them, and its categories on the layers of the demo job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionFixtures.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_entities.h"
#include "zelk_storage.h"

using testsupport::LogCapture;
using ZELK::CategoryDefData;
using ZELK::IConstraintDef;

namespace {

// Loads the shipped demo definitions instead of small made-up ones, so these tests check the data
// files as much as the code. The sets are read first, then linked, then offered through the
// facade.
class DemoDefinitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the system folder asked for next lies in the installation.
        baselow::setInstallation((testsupport::demoDir() + "/install").toStdString());
        const QString adm = ZELK::Storage::getSystemFolder();
        ASSERT_EQ(ZELK::Storage::readEntityFromPath(&categories, adm + "/CategoriesDefSet.xml", categories.getTag(),
                                                    ZELK::Storage::DefaultPolicy),
                  0);
        ASSERT_EQ(ZELK::Storage::readEntityFromPath(&constraints, adm + "/ConstraintDefSet.xml", constraints.getTag(),
                                                    ZELK::Storage::DefaultPolicy),
                  0);
        ASSERT_EQ(ZELK::Storage::readEntityFromPath(&actions, adm + "/DfmActionsSet.xml", actions.getTag(),
                                                    ZELK::Storage::DefaultPolicy),
                  0);
        // Both calls look names up in the other sets, so they have to wait until the three files
        // are read.
        constraints.data().updateAffectingFactors(&categories);
        constraints.data().updateAvailability(&categories, &actions);
        facade.actions = &actions;
        facade.categories = &categories;
        facade.constraints = &constraints;
    }
    // The installation outlasts the fixture, so it is reset for the tests that follow.
    void TearDown() override { baselow::setInstallation(std::string()); }

    // The returned reference points into the category set and is valid as long as that set is. The
    // name must exist, because first() needs a list that is not empty.
    const CategoryDefData& categoryNamed(const QString& name) const
    {
        const auto found = categories.getData().getCategories(name, true);
        // An ASSERT cannot be used here, since it needs a function that returns void; a wrong
        // count is therefore recorded and the code goes on.
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.first()->getData();
    }

    ZELK::CategoryDefSet categories;
    ZELK::ConstraintDefSet constraints;
    ZELK::DfmActionSet actions;
    testsupport::FakeModelContext facade;
};

TEST_F(DemoDefinitions, EveryConstraintIsUsable)
{
    const QStringList names = constraints.data().getDefinitionMap().keys();
    // Without a lower limit an empty set would pass, as the loop below would check nothing.
    EXPECT_GE(names.size(), 40);
    // One capture spans the whole loop, so the two log checks at the end cover the lookups for all
    // names together.
    LogCapture log;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        IConstraintDef::Data& d = *constraints.get(name)->data();
        EXPECT_TRUE(d.isAvailable());
        EXPECT_NE(d.getValueType(), -1);
        EXPECT_FALSE(d.getDisplayName().isEmpty());
        EXPECT_TRUE(actions.contains(d.actionId()));
        EXPECT_NE(constraints.getEntityType(name, &categories), -1);
        const int range = constraints.checkCategoryRange(name, &categories);
        EXPECT_NE(range, -1);
        // Three independent signs of a threshold constraint have to agree: the prefix of the name,
        // the red or blue range of its category, and the Boolean value type. A definition changed
        // in just one of them fails here.
        const bool threshold = ZELK::isRedConstraintName(name) || ZELK::isGreenConstraintName(name);
        EXPECT_EQ(threshold, range == CategoryDefData::all_red || range == CategoryDefData::all_blue);
        EXPECT_EQ(threshold, d.getValueType() == ZELK::ValueType::Boolean);
        // A Parent is left out because its categories hang on its Leaves, as the next test
        // demands.
        if (!constraints.isParent(name)) {
            QList<ZELK::CategoryDef*> own;
            EXPECT_GT(categories.getData().getCategoriesOfConstraint(name, own), 0);
        }
    }
    EXPECT_TRUE(log.texts("INTERNAL").empty());
    EXPECT_TRUE(log.texts("ERROR").empty());
}

TEST_F(DemoDefinitions, CategoriesFollowTheLoadChecks)
{
    for (const ZELK::CategoryDef* category : categories.getData().getCategoryMap()) {
        const CategoryDefData& data = category->getData();
        SCOPED_TRACE(data.getName().toStdString());
        // Stops the test at a dangling reference, because the checks after it rely on the
        // definition being there.
        ASSERT_TRUE(constraints.contains(data.getConstraintRefName()));
        EXPECT_FALSE(constraints.isParent(data.getConstraintRefName())) << "a Parent takes its Leaves' categories";
        EXPECT_TRUE(actions.contains(data.getActionId()));
        EXPECT_EQ(categories.getData().getCategories(data.getName(), true).size(), 1);
    }

    // Every constraint an action names in a "constraint" parameter is checked by that action.
    for (const QString& actionName : actions.actionNames()) {
        const ZELK::DfmAction* action = actions.getAction(actionName);
        // Goes from the action through its categories to the constraints they serve, which is the
        // opposite direction to the parameter values read below.
        const QStringList checked = categories.getData().getConstraintsOfActions({actionName});
        for (int i = 0; i < action->parameterCount(); ++i) {
            if (action->parameter(i)->getType() != ZELK::ActionParameterType::Constraint)
                continue;
            // One parameter can name several constraints, separated by "|".
            for (const QString& name : action->parameter(i)->getValue().split('|')) {
                SCOPED_TRACE((actionName + ": " + name).toStdString());
                ASSERT_TRUE(constraints.contains(name));
                bool covered = checked.contains(name);
                // Categories do not refer to Parents, so a Parent named in a parameter would not
                // be found directly. It counts as covered when at least one of its members is
                // checked.
                for (const QString& member : constraints.getGroupMembers(name))
                    covered = covered || checked.contains(member);
                EXPECT_TRUE(covered);
            }
        }
    }
}

TEST_F(DemoDefinitions, TreeFactorsAndTexts)
{
    QStringList leaves;
    for (IConstraintDef* leaf : constraints.get("ar_min")->getChildren())
        leaves << leaf->data()->name();
    EXPECT_EQ(leaves,
              QStringList({"ar_min_pth", "ar_min_via", "ar_min_blind_via", "ar_min_buried_via", "ar_min_pressfit"}));
    // Leaves placed under a definition count as ungrouped, because ar_min is a Parent and not a
    // group name.
    for (const QString& leaf : leaves)
        EXPECT_TRUE(constraints.isUngrouped(leaf)) << leaf.toStdString();
    // The factors belong to the Leaves, as their classifiers may differ; the Parent stays empty.
    EXPECT_TRUE(constraints.get("ar_min")->data()->affectingFactors().isEmpty());
    EXPECT_EQ(constraints.get("ar_min_pth")->data()->affectingFactors(), QStringList({"LayerSide", "PMC"}));
    // Two package types detail the spacing table.
    EXPECT_EQ(constraints.get("ulmar_assembly_component_c2c")->data()->affectingFactors(),
              QStringList({"pkg_type1", "pkg_type2", "PMC"}));
    EXPECT_EQ(constraints.getDPRSGroups("ar_min"), QStringList({"Holes"}));
    EXPECT_EQ(constraints.getEntityType("ar_min", &categories), ZELK::EntityType::EntityLayer);
    EXPECT_EQ(constraints.getEntityType("solder_toe_fillet_min", &categories), ZELK::EntityType::EntityStep);

    // The language folder's texts replace a few stored ones, whole.
    IConstraintDef::Data& pth = *constraints.get("ar_min_pth")->data();
    // displayName() still returns the text of the XML, so the pair shows both sources side by
    // side.
    EXPECT_EQ(pth.displayName(), "Min Annular Ring PTH");
    EXPECT_EQ(pth.getDisplayName(), "Min Annular Ring, Plated Through Holes");
    EXPECT_TRUE(pth.getDescription().startsWith("Smallest copper ring left around a plated component hole"));
    EXPECT_FALSE(pth.getDescription().endsWith('\n'));
    IConstraintDef::Data& web = *constraints.get("sm_web_min")->data();
    // This constraint takes its display name from the definition but its description from a file,
    // which shows that the two texts are replaced independently.
    EXPECT_EQ(web.getDisplayName(), web.displayName());
    EXPECT_NE(web.getDescription(), web.description());
}

// Runs the layer filter of selected categories over the layers of a real job and compares what is
// accepted.
TEST_F(DemoDefinitions, CategoriesOnTheDemoLayers)
{
    // The job model is shared by the whole program, so it is emptied before loading and again at
    // the end.
    kbn::reset();
    QString error;
    int job = -1;
    ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &job, &error))
        << error.toStdString();
    const int step = kbn::stepId(job, "pcb");

    struct Row {
        const char* category;
        QStringList layers;
    };
    // Layers are tried in the order of layerNames, so the expected lists must follow the order of
    // the job. A category without a filter accepts them all, hence the full list in the last row.
    const std::vector<Row> rows = {
        {"ulmar_analysis_signal_ar_min_pth", {"top", "l3", "l4", "bottom"}},
        {"ulmar_analysis_signal_spacing_smd_smd", {"top", "bottom"}},
        {"ulmar_analysis_signal_d2c_pth_inner", {"l3", "l4"}},
        {"ulmar_analysis_drill_hole_size_pth_min", {"drill"}},
        {"ulmar_analysis_sm_web", {"smt", "smb"}},
        {"ulmar_assembly_component_c2c", {"comp_+_top", "comp_+_bot"}},
        {"ulmar_assembly_solder_validation_toe_fillet", kbn::layerNames(step)}, // no filter at all
    };
    for (const Row& row : rows) {
        const CategoryDefData& data = categoryNamed(row.category);
        QStringList accepted;
        for (const QString& layer : kbn::layerNames(step))
            if (data.acceptsLayer(kbn::layerId(step, layer)))
                accepted << layer;
        EXPECT_EQ(accepted, row.layers) << row.category;
    }
    kbn::reset();
}

} // namespace
