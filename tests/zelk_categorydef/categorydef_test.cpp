// Category definitions: reading, the queries by constraint and by action, the layer filter on
// the demo job, and the virtual category handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DefinitionFixtures.h"
#include "InternalException.h"
#include "TestSupport.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_errors.h"

using fixtures::category;
using fixtures::readSet;
using fixtures::TestAction;
using testsupport::FakeModelContext;
using testsupport::LogCapture;
using ZELK::CategoryDef;
using ZELK::CategoryDefData;
using ZELK::CategoryDefSet;

namespace {

// Renders each category as "name:constraint", so that comparing string lists checks the order of a
// query's answer as well as its members. The constraint part tells apart categories that share a
// name.
QStringList namesOf(const QList<CategoryDef*>& categories)
{
    QStringList names;
    for (const CategoryDef* c : categories)
        names << c->getData().getName() + ":" + c->getData().getConstraintRefName();
    return names;
}

// The set must hold at least one category: a wrong size is recorded but does not stop the
// function, and first() needs an element. The result refers to data of a category in the set, so
// callers keep the set alive while they use it.
const CategoryDefData& onlyCategory(const CategoryDefSet& set)
{
    const auto all = set.getData().getCategoryMap();
    EXPECT_EQ(all.size(), 1);
    return all.first()->getData();
}

// A stored filter is split at ";", a part with "=" loses one leading ".", and the parts are joined
// again with "&". So ".type=signal;.side=top" becomes "type=signal&side=top", while ".c" has no
// "=" and keeps its dot.
TEST(CategoryRead, LayerFilterIsNormalised)
{
    struct Row {
        const char* stored;
        const char* normalised;
    };
    const std::vector<Row> rows = {
        {".type=signal;.side=top", "type=signal&side=top"},
        {".a=1;b;.c", "a=1&b&.c"},     // only parts with "=" lose their "."
        {".type=drill", "type=drill"}, // one part is normalised too
        {"type=signal|mixed", "type=signal|mixed"},
        {"..side=outer", ".side=outer"},   // one character only
        {";.side=inner;", "&side=inner&"}, // empty parts kept
        {"", ""},
    };
    for (const Row& row : rows) {
        // A fresh set for each row, because onlyCategory() expects exactly one category.
        CategoryDefSet set;
        ASSERT_EQ(readSet(set, category("c", "k", "a", {{"mLayerFilter", row.stored}})), 0) << row.stored;
        EXPECT_EQ(onlyCategory(set).getStoredLayerFilter(), row.normalised) << "stored " << row.stored;
        // The same text goes straight through the static function, which shows that reading stores
        // exactly what this function gives and does nothing more to the filter.
        EXPECT_EQ(CategoryDefData::normalizeLayerFilter(row.stored), row.normalised) << "stored " << row.stored;
    }
}

// An unknown name such as "descending" is no read error: the status stays 0 and the range type
// falls back to Increasing, just as for an empty name. A number that does not parse, in contrast,
// fails the read.
TEST(CategoryRead, RangeTypeNamesIgnoreCase)
{
    struct Row {
        const char* name;
        int rangeType;
    };
    const std::vector<Row> rows = {
        {"Increasing", CategoryDefData::Increasing}, {"decreasing", CategoryDefData::Decreasing},
        {"DECREASING", CategoryDefData::Decreasing}, {"all_red", CategoryDefData::all_red},
        {"ALL_BLUE", CategoryDefData::all_blue},     {"descending", CategoryDefData::Increasing},
        {"", CategoryDefData::Increasing},
    };
    for (const Row& row : rows) {
        CategoryDefSet set;
        ASSERT_EQ(readSet(set, category("c", "k", "a", {{"mRangeType", row.name}})), 0) << row.name;
        EXPECT_EQ(onlyCategory(set).getRangeType(), row.rangeType) << "range type name \"" << row.name << "\"";
    }
}

// A category element without properties still makes a category, and the unknown elements inside
// and beside it are passed over with status 0. The getters then answer the initial values.
TEST(CategoryRead, WithoutPropertyNodeKeepsInitialValues)
{
    CategoryDefSet set;
    ASSERT_EQ(readSet(set, "<CategoryDef><Other/></CategoryDef><Unknown/>"), 0);
    const CategoryDefData& data = onlyCategory(set);
    EXPECT_EQ(data.getRangeType(), CategoryDefData::Increasing);
    EXPECT_TRUE(data.getStoredLayerFilter().isEmpty());
    EXPECT_EQ(data.getDefaultValue(), 0.0);
    EXPECT_EQ(data.getUnits(), 0);
}

// "5 mil" begins with a number, but the whole text has to convert, so the value is refused. The
// status comes back from readSet() unchanged, and the logged error names the source, here
// "fixture.xml".
TEST(CategoryRead, BadValueFailsWithTheHelperStatus)
{
    LogCapture log;
    CategoryDefSet set;
    EXPECT_EQ(readSet(set, category("c", "k", "a", {{"mDefaultValue", "5 mil"}})), UlmarGenerics::XML_ERR_VALUE);
    EXPECT_TRUE(log.contains("ERROR", "fixture.xml"));
}

// The second argument chooses between the whole name (true) and a part of it (false); both respect
// case. Categories of one name come back with the last read first, hence "second" before "first",
// and "sm_web" follows because the names are in sorted order.
TEST(CategoryQueries, SameNamesAndSubstrings)
{
    CategoryDefSet set;
    ASSERT_EQ(readSet(set, category("sm_clearance", "first", "a") + category("ar_pth", "x", "a") +
                               category("sm_clearance", "second", "a") + category("sm_web", "y", "a")),
              0);
    const auto& data = set.getData();
    EXPECT_EQ(namesOf(data.getCategories("sm_clearance", true)),
              QStringList({"sm_clearance:second", "sm_clearance:first"}));
    EXPECT_TRUE(data.getCategories("sm_", true).isEmpty());
    EXPECT_EQ(namesOf(data.getCategories("sm_", false)),
              QStringList({"sm_clearance:second", "sm_clearance:first", "sm_web:y"}));
    EXPECT_TRUE(data.getCategories("SM_", false).isEmpty());
}

// Classifiers are collected from categories whose constraint equals the name without regard to
// case, while getCategoriesOfConstraint() wants the exact name. The two queries therefore cover
// different categories for the same argument "ar".
TEST(CategoryQueries, ClassifiersAndGroupsOfConstraint)
{
    CategoryDefSet set;
    ASSERT_EQ(readSet(set, category("c1", "ar", "a",
                                    {{"mFirstClassifier", "LayerSide"},
                                     {"mSecondClassifier", "None"},
                                     {"mThirdClassifier", "PMC"},
                                     {"mDPRSGroups", "Component|Holes"}}) +
                               category("c2", "AR", "a",
                                        {{"mFirstClassifier", "*"},
                                         {"mSecondClassifier", "layerside"},
                                         {"mThirdClassifier", "NONE"},
                                         {"mDPRSGroups", "None"}}) +
                               category("c3", "ar", "a", {{"mFirstClassifier", "DrillLayerType"}}) +
                               category("c4", "other", "a", {{"mFirstClassifier", "Soldermask type"}})),
              0);
    const auto& data = set.getData();

    // The list starts with "PMC" to show that the query appends and skips what is there. From c1
    // comes "LayerSide"; "None" and the known "PMC" add nothing. From c2, "*" and "NONE" are no
    // classifiers and "layerside" repeats one in another case. c3 adds "DrillLayerType", and c4
    // belongs to another constraint.
    QStringList classifiers{"PMC"};
    data.getClassifiersOfConstraint("ar", classifiers);
    EXPECT_EQ(classifiers, QStringList({"PMC", "LayerSide", "DrillLayerType"}));

    QList<CategoryDef*> found;
    EXPECT_EQ(data.getCategoriesOfConstraint("ar", found), 2); // exact name: c2 names "AR"
    EXPECT_EQ(data.getCategoriesOfConstraint("ar", found), 2); // each once
    // "Component|Holes" is split at "|". For "None" (c2) and for a property that is not given (c3)
    // the answer is a list with one empty string, not an empty list, so code that tests isEmpty()
    // would not recognise a category without groups.
    EXPECT_EQ(found[0]->getData().getDPRSGroups(), QStringList({"Component", "Holes"}));
    EXPECT_EQ(data.getCategories("c2", true)[0]->getData().getDPRSGroups(), QStringList({""}));
    EXPECT_EQ(data.getCategories("c3", true)[0]->getData().getDPRSGroups(), QStringList({""}));
}

// The index answers as the search does, in the set's order, also where a name that is not all
// ASCII equals an ASCII one without regard to case (U+017F folds to "s").
TEST(CategoryQueries, ClassifierIndexAnswersAsTheSearch)
{
    CategoryDefSet set;
    // The literals are broken after "\x9f" because a hex escape takes in all hex digits that
    // follow: "\x9fe" would be read as one escape. "\xbfIZE" needs no break, as "I" is no hex
    // digit. The second classifier "a" of c3 repeats "A" in another case and so must not appear in
    // the results.
    ASSERT_EQ(readSet(set, category("c1", "size", "a", {{"mFirstClassifier", "A"}}) +
                               category("c2", "\xc5\xbfIZE", "a", {{"mFirstClassifier", "B"}}) +
                               category("c3", "SIZE", "a", {{"mFirstClassifier", "C"}, {"mSecondClassifier", "a"}}) +
                               category("c4",
                                        "Gr\xc3\xb6\xc3\x9f"
                                        "e",
                                        "a", {{"mFirstClassifier", "D"}}) +
                               category("c5",
                                        "GR\xc3\x96\xc3\x9f"
                                        "E",
                                        "a", {{"mFirstClassifier", "E"}}) +
                               category("c6", "width", "a", {{"mFirstClassifier", "F"}})),
              0);
    const auto& data = set.getData();
    // The index is built once from the set's data and then asked for several names, whereas the
    // search goes to the data for each name.
    const ZELK::CategoryDefSetData::ClassifierIndex index(data);
    const struct {
        QString name;
        QStringList expected;
    } cases[] = {
        {"Size", {"A", "B", "C"}},
        {QString::fromUtf8("\xc5\xbfize"), {"A", "B", "C"}},
        {QString::fromUtf8("gr\xc3\xb6\xc3\x9f"
                           "e"),
         {"D", "E"}},
        {"WIDTH", {"F"}},
        {"width ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Both lists begin with an entry of their own, so the test also fails if either way
        // replaces the caller's list instead of appending to it.
        QStringList searched{"z"};
        data.getClassifiersOfConstraint(c.name, searched);
        QStringList indexed{"z"};
        index.appendClassifiers(c.name, indexed);
        // The first check holds the index to the search; the second pins the actual answer, since
        // both could agree on a wrong one.
        EXPECT_EQ(indexed, searched);
        EXPECT_EQ(indexed, QStringList{"z"} + c.expected);
    }
}

// "ar_pth" belongs to two of the given actions but is answered once. Action names respect case:
// "ulmar_analysis_drill" does not reach the category of "ULMAR_ANALYSIS_DRILL", so "hole_size" is
// missing from the first answer and present in the second.
TEST(CategoryQueries, ConstraintsOfActions)
{
    CategoryDefSet set;
    ASSERT_EQ(readSet(set, category("a1", "ar_pth", "ulmar_analysis_signal") +
                               category("a2", "ar_pth", "ulmar_analysis_pg") +
                               category("b1", "sm_web", "ulmar_analysis_sm") +
                               category("c1", "hole_size", "ULMAR_ANALYSIS_DRILL")),
              0);
    EXPECT_EQ(
        set.getData().getConstraintsOfActions({"ulmar_analysis_pg", "ulmar_analysis_signal", "ulmar_analysis_drill"}),
        QStringList({"ar_pth"}));
    EXPECT_EQ(set.getData().getConstraintsOfActions({"ulmar_analysis_sm", "ULMAR_ANALYSIS_DRILL"}),
              QStringList({"sm_web", "hole_size"}));
}

// Which entity a constraint's categories run on follows their actions' run kind.
TEST(CategoryQueries, EntityTypeByRunKindOfActions)
{
    ZELK::DfmActionSet actions;
    actions.append(new TestAction("per_layer", false));
    actions.append(new TestAction("other_layer", false));
    actions.append(new TestAction("per_step", true));
    CategoryDefSet set;
    ASSERT_EQ(readSet(set, category("l1", "layers", "per_layer") + category("l2", "LAYERS", "other_layer") +
                               category("s1", "step", "per_step") + category("m1", "mixed", "per_layer") +
                               category("m2", "mixed", "per_step") + category("g1", "gone", "no_such_action") +
                               category("g2", "gone", "per_step")),
              0);
    // The queries are not given the actions; they reach them through this context, so it has to
    // exist while they run.
    FakeModelContext facade;
    facade.actions = &actions;
    const auto& data = set.getData();

    struct Row {
        const char* constraint;
        int entity;
    };
    // Actions that run per layer give 8, those that run per step give 2. "gone" has a valid
    // per-step action in g2, which alone would give 2, but the missing action of g1 makes the
    // whole answer -1. A constraint without categories also gives -1.
    for (const Row& row : std::vector<Row>{{"layers", 8}, {"step", 2}, {"gone", -1}, {"no categories", -1}})
        EXPECT_EQ(data.getEntityTypeOfConstraint(row.constraint), row.entity) << row.constraint;

    LogCapture log;
    // m1 runs per layer (8) and m2 per step (2), so no single entity fits. This conflict raises an
    // exception, unlike a missing action, which is answered with -1; callers have to be ready for
    // both.
    try {
        data.getEntityTypeOfConstraint("mixed");
        ADD_FAILURE() << "actions of both run kinds must raise";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.getErrorNumber(), 876001);
    }
    EXPECT_TRUE(log.contains("INTERNAL", "(constraintEntity == categoryEntity) at code/zelk/zelk_categorydef"));

    // Without an action set no action can be found, so a constraint that gave 8 above now gives
    // -1.
    facade.actions = nullptr;
    EXPECT_EQ(data.getEntityTypeOfConstraint("layers"), -1);
}

// The range types are compared after parsing, so "Decreasing" and "decreasing" agree. Undefined
// has two meanings that a caller cannot tell apart: the categories disagree, as all_red and
// all_blue do, or there are none.
TEST(CategoryQueries, RangeTypeOfConstraint)
{
    CategoryDefSet set;
    ASSERT_EQ(readSet(set, category("a", "same", "x", {{"mRangeType", "Decreasing"}}) +
                               category("b", "SAME", "x", {{"mRangeType", "decreasing"}}) +
                               category("c", "differ", "x", {{"mRangeType", "all_red"}}) +
                               category("d", "differ", "x", {{"mRangeType", "all_blue"}})),
              0);
    EXPECT_EQ(set.getData().getRangeTypeOfConstraint("same"), CategoryDefData::Decreasing);
    EXPECT_EQ(set.getData().getRangeTypeOfConstraint("differ"), CategoryDefData::Undefined);
    EXPECT_EQ(set.getData().getRangeTypeOfConstraint("none"), CategoryDefData::Undefined);
}

// The layer filters of categories on the layers of the demo job.
class DemoLayers : public ::testing::Test {
protected:
    // The job model is global, so it is cleared before loading and again in TearDown() to keep the
    // tests independent. A failed assertion here makes the test framework skip the test body,
    // which therefore can rely on a valid step.
    void SetUp() override
    {
        kbn::reset();
        QString error;
        int job = -1;
        ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &job, &error))
            << error.toStdString();
        step = kbn::stepId(job, "pcb");
        ASSERT_GT(step, 0);
    }
    void TearDown() override { kbn::reset(); }

    // The demo layers the category accepts, in matrix order.
    QStringList accepted(const CategoryDefData& data) const
    {
        QStringList names;
        for (const QString& layer : kbn::layerNames(step))
            if (data.acceptsLayer(kbn::layerId(step, layer)))
                names << layer;
        return names;
    }

    // Id of the "pcb" step of the loaded job. It also serves as an id that is not a layer in the
    // test of failures.
    int step = -1;
};

TEST_F(DemoLayers, FilterSelectsLayers)
{
    // The first action has no filter of its own, the second brings one that applies when the
    // category's filter is empty.
    ZELK::DfmActionSet actions;
    actions.append(new TestAction("ulmar_analysis_signal", false));
    actions.append(new TestAction("ulmar_assembly_component", false, "side=bottom&type=component"));
    FakeModelContext facade;
    facade.actions = &actions;

    struct Row {
        const char* filter;
        const char* action;
        QStringList layers;
    };
    const QStringList all = kbn::layerNames(step);
    // ".type=signal;.side=inner" keeps "l3" and "l4", because "top" and "bottom" meet the type but
    // not the side. "sm*" has no "=" and is matched against the layer name. In the last row the
    // category's filter replaces the action's: together, side=top and side=bottom would leave no
    // layer.
    const std::vector<Row> rows = {
        {".type=signal|mixed;.side=top|bottom", "ulmar_analysis_signal", {"top", "bottom"}},
        {".type=signal;.side=inner", "ulmar_analysis_signal", {"l3", "l4"}},
        {".type=power_ground", "ulmar_analysis_signal", {"l2", "l5"}},
        {".type=solder_mask", "ulmar_analysis_signal", {"smt", "smb"}},
        {".type=drill", "ulmar_analysis_signal", {"drill"}},
        {"sm*", "ulmar_analysis_signal", {"smt", "smb"}},
        {"sm*;.side=bottom", "ulmar_analysis_signal", {"smb"}},                  // every term must hold
        {"", "ulmar_analysis_signal", all},                                      // neither filter: every layer
        {"", "ulmar_assembly_component", {"comp_+_bot"}},                        // the action's filter
        {".side=top", "ulmar_assembly_component", {"comp_+_top", "smt", "top"}}, // own filter first
    };
    for (const Row& row : rows) {
        CategoryDefSet set;
        ASSERT_EQ(readSet(set, category("c", "k", row.action, {{"mLayerFilter", row.filter}})), 0);
        EXPECT_EQ(accepted(onlyCategory(set)), row.layers) << "filter \"" << row.filter << "\" of " << row.action;
    }
}

// acceptsLayer() does not raise for a failure but answers false and reports it, so to the caller a
// failure looks like a layer that was filtered out; the log alone tells them apart.
TEST_F(DemoLayers, FailuresAnswerFalse)
{
    ZELK::DfmActionSet actions;
    actions.append(new TestAction("ulmar_analysis_signal", false));
    FakeModelContext facade;
    facade.actions = &actions;
    const int top = kbn::layerId(step, "top");

    struct Row {
        const char* filter;
        const char* action;
        int layer;
        const char* logged;
    };
    // The empty filter of the first row sends the category to its action, which does not exist.
    // The second filter names an unknown attribute. The third filter is valid, but the id passed
    // is that of a step.
    const std::vector<Row> rows = {
        {"", "no_such_action", top, "(L_PTR(action)) at code/zelk/zelk_categorydef"},
        {".colour=red", "ulmar_analysis_signal", top, "(status == E_OK) at code/zelk/zelk_categorydef"},
        {".type=signal", "ulmar_analysis_signal", step, "(status == E_OK) at code/zelk/zelk_categorydef"},
    };
    for (const Row& row : rows) {
        CategoryDefSet set;
        ASSERT_EQ(readSet(set, category("c", "k", row.action, {{"mLayerFilter", row.filter}})), 0);
        // Created anew after the read in each row, so that messages of an earlier row or of the
        // reading cannot satisfy the checks.
        LogCapture log;
        EXPECT_FALSE(onlyCategory(set).acceptsLayer(row.layer)) << row.filter;
        EXPECT_TRUE(log.contains("INTERNAL", row.logged)) << row.filter;
        EXPECT_FALSE(log.texts("ERROR").empty()) << "the error box shows it: " << row.filter;
    }

    facade.actions = nullptr;
    CategoryDefSet set;
    // No filter is given on purpose: it is the empty filter that makes the category need its
    // action.
    ASSERT_EQ(readSet(set, category("c", "k", "ulmar_analysis_signal")), 0);
    EXPECT_FALSE(onlyCategory(set).acceptsLayer(top)) << "no action set: the action is missing";
}

// The least a group needs to be created: the inherited constructors take its name and the two name
// lists. isApplicable() agrees to everything, so it cannot be the reason why a lookup finds
// nothing.
class TestGroup : public ZELK::VirtualCategoryGroup {
public:
    using ZELK::VirtualCategoryGroup::VirtualCategoryGroup;
    bool isApplicable(const QString&, int, ZELK::ConstraintRefSet*) override { return true; }
};

TEST(VirtualCategories, GroupsFoundByEitherNameList)
{
    // Both groups carry "ulmar_assembly_component_c2c_eda" in the first list and "c2c_eda" in the
    // second, to show which one wins. They are declared before the set, which receives plain
    // pointers, so they outlive it.
    TestGroup c2c("c2c", {"ulmar_assembly_component_c2c", "ulmar_assembly_component_c2c_eda"}, {"c2c_mrk", "c2c_eda"});
    TestGroup later("later", {"ulmar_assembly_component_c2c_eda"}, {"c2c_eda", "late"});
    CategoryDefSet set;
    // The order of these calls decides the shared names: the group added last takes them over,
    // while names that only "c2c" lists still lead to "c2c".
    set.getData().addVirtualGroup(&c2c);
    set.getData().addVirtualGroup(&later);
    ZELK::IVirtualCategoryHandler* handler = set.getData().getVirtualCategoryHandler();

    EXPECT_EQ(handler->getGroupByFirstName("ulmar_assembly_component_c2c"), &c2c);
    EXPECT_EQ(handler->getGroupByFirstName("ulmar_assembly_component_c2c_eda"), &later);
    EXPECT_EQ(handler->getGroupByFirstName("c2c_mrk"), nullptr);
    EXPECT_EQ(handler->getGroupBySecondName("c2c_mrk"), &c2c);
    EXPECT_EQ(handler->getGroupBySecondName("c2c_eda"), &later);
    // findGroup() goes by the group's own name without regard to case, and does not look into the
    // two lists: "c2c_mrk" is in the second list of "c2c" and still finds nothing.
    EXPECT_EQ(handler->findGroup("C2C"), &c2c);
    EXPECT_EQ(handler->findGroup("LATER"), &later);
    EXPECT_EQ(handler->findGroup("c2c_mrk"), nullptr);
}

} // namespace
