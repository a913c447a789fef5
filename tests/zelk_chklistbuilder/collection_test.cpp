// Layer and design action collection on a two-layer job ("smt" has no category): which
// categories, constraints and actions each object takes, parameter constraints, the factor
// values of a layer and of the step, the relevance of constraints, and the log.
#include <QDir>
#include <QFile>

#include "BuilderFixtures.h"
#include "SyscallFaults.h"

namespace {

using namespace builderfixtures;

// Tables for the rules of one constraint only.
quint32 tableConstraintId = 0;
// The id is looked up on every call and not stored, so a store may be made before the id is known;
// SetUp sets it once the constraints are loaded.
class OneConstraintTables : public ZELK::TwoDTableStore {
public:
    // Compares the constraint id and nothing else of the key, so whichever rule of t_table is
    // asked about, the answer is yes.
    bool hasTable(const KeyType& key) override { return key.mConstraintId == tableConstraintId; }
    // Gives no data even where hasTable says yes, so code run against this store has to get by
    // with knowing that a table exists.
    ZELK::TwoDTableData* getOrCreateTable(const KeyType&) override { return nullptr; }
    void removeTables(const QString&) override {}
    void setModified(const QString&, bool) override {}
    bool isModified() override { return false; }
    bool isTableModified(const KeyType&) override { return false; }
    void setTableModified(const KeyType&, bool) override {}
};
// The store is made with new and no pointer to it is kept here, so it belongs to the caller of the
// hook. The constraint set is ignored, since hasTable goes by tableConstraintId.
ZELK::TwoDTableStore* makeTables(ZELK::ConstraintRefSet*) { return new OneConstraintTables(); }

class CollectionTest : public BuilderTest {
protected:
    // Builds the job in steps that lean on one another: the base fixture, the factors, the
    // actions, the categories that name those actions, and last the rules, whose sets name the
    // factors. The table hook is replaced before loadRules.
    void SetUp() override
    {
        BuilderTest::SetUp();
        addFactor(ZELK::createCalculatedFactor(QStringLiteral("LayerSide")));
        addFactor(ZELK::createCalculatedFactor(QStringLiteral("LayerCount")));
        // A failed ASSERT leaves SetUp, so the next line does not call through a missing PMC
        // factor.
        ASSERT_EQ(factors->addPmcFactor(), 0);
        factors->getFactor("PMC")->setOptionsFromList({"Standard", "HDI"}, 5);
        addOptionsFactor("user_finish", {"enig", "hasl"});
        // A numeric factor with units of its own: the 2 here is what getUnits must return in the
        // factor values test.
        addFactor(new ZELK::EntityAttrFactorDef("user_gap", ZELK::ValueType::DoubleUnits, true, 2, 8), {"4", "5"});
        factors->refreshPackageTypeFactors({"SOIC", "BGA", "QFP"}, true);

        // The parameter's list mixes the possible cases: ar_min_pth can be used, ar_min is refused
        // as a parent constraint, then comes an empty entry, and gone is refused as obsolete.
        loadActions({{"ulmar_analysis_signal",
                      R"(<Parameter name="pp_c" mDesc="" mValueType="constraint" value="ar_min_pth|ar_min||gone"/>)"},
                     {"ulmar_analysis_net_type_checks", ""},
                     {"ulmar_hdi_signal", ""}});
        // cat_a and cat_b share constraint and action, to show that duplicates collapse into one
        // entry. cat_d has no layer filter and goes to the step. cat_f names an action that is not
        // loaded, so its constraint c_gone must turn up in none of the expected lists.
        loadCategories(category("cat_a", "ulmar_analysis_signal", "c_sig", "type=signal", "Increasing", "Holes") +
                       category("cat_b", "ulmar_analysis_signal", "c_sig", "type=signal") +
                       category("cat_c", "ulmar_analysis_signal", "c_other", "type=signal") +
                       category("cat_d", "ulmar_analysis_net_type_checks", "c_step", "") +
                       category("cat_e", "ulmar_hdi_signal", "c_hdi", "type=signal") +
                       category("cat_f", "no_such_action", "c_gone", ""));
        previousMaker = ZELK::modelHooks().makeTwoDTableStore;
        ZELK::installedModelHooks().makeTwoDTableStore = &makeTables;
        // On an outer layer of class Standard c_sig has the value 4 and ar_min_pth the value 3, so
        // both stay relevant there. c_other has no rule set, and the relevance test relies on
        // that.
        const QByteArray ruleSets =
            rulesSet("c_sig", "LayerSide|PMC", rule("4", factor("LayerSide", "outer") + factor("PMC", "Standard"))) +
            rulesSet("c_step", "PMC", rule("5", factor("PMC", "Standard"))) +
            rulesSet("c_attr", "user_finish|user_gap",
                     rule("1", factor("user_finish", "hasl") + factor("user_gap", "4"))) +
            rulesSet("ar_min_pth", "LayerSide|PMC",
                     rule("3", factor("LayerSide", "outer") + factor("PMC", "Standard"))) +
            rulesSet(".red_off", "PMC", rule("Off", factor("PMC", "Standard"), "")) +
            rulesSet(".red_on", "PMC", rule("ON", factor("PMC", "Standard"), "")) +
            rulesSet(".green_on", "PMC", rule("On", factor("PMC", "Standard"), "")) +
            rulesSet("t_small", "PMC|pkg_type1", smallValues()) + rulesSet("t_table", "PMC|pkg_type1", smallValues());
        loadRules(
            constraint("c_sig", "Extra", "Group", "mil") + constraint("c_other", "Extra", "Group", "mil") +
                constraint("c_step", "Extra", "Group", "mil") + constraint("c_hdi", "Extra", "Group", "mil") +
                constraint("c_attr", "Extra", "Group", "mil") + constraint(".red_off", "Extra", "Group", "Boolean") +
                constraint(".red_on", "Extra", "Group", "Text") + constraint(".green_on", "Extra", "Group", "Boolean") +
                constraint("t_small", "Extra", "Group", "Text") + constraint("t_table", "Extra", "Group", "Text"),
            ruleSets);
        // The rules of both constraints vary by pkg_type1, for which the relevance test enters no
        // value; t_table is nevertheless expected to be relevant.
        for (const char* name : {"t_small", "t_table"})
            constraints.get(name)->data()->setAffectingFactors({"pkg_type1"});
        // The id can be read only after loadRules has made the constraint. Until this line
        // hasTable compares with 0 or with the id left by an earlier test.
        tableConstraintId = constraints.get("t_table")->data()->getId();
    }
    void TearDown() override
    {
        // Cleared here as well, because a failed ASSERT in the log test returns before its own
        // qunsetenv, and the tests after it would then run with logging on.
        qunsetenv("PYXO_ADM_LOG");
        BuilderTest::TearDown();
        // The installed hooks outlive the test, so without this line later tests would still get
        // OneConstraintTables.
        ZELK::installedModelHooks().makeTwoDTableStore = previousMaker;
    }
    // Three rules whose values count as nothing: zero, a text that is no number, and 0.00005,
    // which is too small. Each package type gets one of them, so t_small has no usable value for
    // any of the three and must drop out.
    static QByteArray smallValues()
    {
        return rule("0", factor("PMC", "Standard") + factor("pkg_type1", "SOIC"), "") +
               rule("abc", factor("PMC", "Standard") + factor("pkg_type1", "BGA"), "") +
               rule("0.00005", factor("PMC", "Standard") + factor("pkg_type1", "QFP"), "");
    }
    // Turns the values into name=value texts in list order, so that one comparison checks the
    // order of the factors along with their values.
    static QStringList names(const QList<ZELK::LayerFactor*>& values)
    {
        QStringList out;
        for (const ZELK::LayerFactor* v : values)
            out << v->getFactorName() + "=" + v->getValue().toString();
        return out;
    }

    ZELK::TwoDTableStoreMaker previousMaker = nullptr;
};

// Runs the same three steps on layers and on the step: constraints, actions, parameter
// constraints. The selection narrows the constraints but not the actions: for top with ar_min_pth
// selected, no category constraint is left, yet ulmar_analysis_signal is found and its parameter
// brings ar_min_pth in.
TEST_F(CollectionTest, LayersTakeTheirFilteredCategoriesAndTheStepItsSingleRunOnes)
{
    // An empty selection means no restriction: the first row takes the constraints of all matching
    // categories, while {"c_sig"} leaves one of them.
    struct Row {
        const char* object;
        QStringList selection;
        QStringList constraints; // after collectConstraints
        QStringList actions;
        QStringList withParameters;
    } rows[] = {
        // Two categories of one constraint and one action give one entry each; the hdi action
        // does not apply to this design.
        {"top",
         {},
         {"c_sig", "c_other", "c_hdi"},
         {"ulmar_analysis_signal"},
         {"c_sig", "c_other", "c_hdi", "ar_min_pth"}},
        // A parameter constraint joins even outside the selection.
        {"top", {"c_sig"}, {"c_sig"}, {"ulmar_analysis_signal"}, {"c_sig", "ar_min_pth"}},
        {"top", {"ar_min_pth"}, {}, {"ulmar_analysis_signal"}, {"ar_min_pth"}},
        // Filtered out of every category.
        {"smt", {}, {}, {}, {}},
        // The single-run action belongs to the step, with the categories of no layer filter.
        {"pcb", {}, {"c_step"}, {"ulmar_analysis_net_type_checks"}, {"c_step"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.object) + " " + row.selection.join(',').toStdString());
        // Held through the base class, so that one loop body serves both the layers and the step.
        std::unique_ptr<ZELK::ActionsForLayer> object;
        if (QLatin1String(row.object) == QLatin1String("pcb"))
            object = std::make_unique<ZELK::ActionsForDesign>(&builder, step, "pcb", row.selection);
        else
            object = std::make_unique<ZELK::ActionsForLayer>(&builder, kbn::layerId(step, row.object), row.object,
                                                             row.selection);
        // Without this the messages of an earlier top row could satisfy the log checks of a later
        // one.
        log.clear();
        ASSERT_EQ(object->collectConstraints(), 0);
        EXPECT_EQ(object->getConstraints(), row.constraints);
        EXPECT_EQ(object->collectActions(), row.actions.size());
        EXPECT_EQ(object->getActionNames(), row.actions);
        // Returns 0 although two names in the parameter's list are refused: a refusal is logged
        // and the remaining names are still used.
        ASSERT_EQ(object->addParameterConstraints(), 0);
        EXPECT_EQ(object->getConstraints(), row.withParameters);
        if (row.actions.contains("ulmar_analysis_signal")) {
            EXPECT_TRUE(log.contains(
                "ERROR", "Parent Constraint ar_min can't be used for action ulmar_analysis_signal as parameter"))
                << log.allLines();
            EXPECT_TRUE(log.contains(
                "ERROR", "Obsolete constraint gone can't be used for action ulmar_analysis_signal as parameter"))
                << log.allLines();
        }
    }
    // The constructor accepts the id -1; the failure comes from collectConstraints, as an error
    // code together with an internal message.
    ZELK::ActionsForLayer design(&builder, -1, "x", {});
    EXPECT_EQ(design.collectConstraints(), 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "(inLyrid != -1)")) << log.allLines();
}

// The build checks each of its few layer filters once per layer; a filter that cannot be read is
// still the category's to report, on every layer, as when each category checked each layer.
TEST_F(CollectionTest, EachLayerTakesTheCategoriesItsFiltersAcceptAndAnUnreadableFilterReportsOnEach)
{
    // These join the categories of SetUp and do not replace them, which is why top still lists
    // c_sig, c_other and c_hdi. c_bad must appear on neither layer, because its filter cannot be
    // read.
    loadCategories(category("cat_bad", "ulmar_analysis_signal", "c_bad", ".colour=red") +
                   category("cat_mask", "ulmar_analysis_signal", "c_mask", "type=solder_mask"));
    // Counts the reports instead of looking for one, so that a report repeated within one layer
    // fails the test just as a missing one does.
    const auto reports = [&] {
        int n = 0;
        for (const std::string& text : log.texts("INTERNAL"))
            n += text.find("(status == E_OK) at code/zelk/zelk_categorydef") != std::string::npos ? 1 : 0;
        return n;
    };
    // top comes twice to cover a filter result that was kept from the first visit: the second must
    // give the same constraints and report the bad filter again.
    const std::pair<const char*, QStringList> rows[] = {
        {"top", {"c_sig", "c_other", "c_hdi"}}, {"smt", {"c_mask"}}, {"top", {"c_sig", "c_other", "c_hdi"}}};
    for (const auto& [layer, constraints] : rows) {
        SCOPED_TRACE(layer);
        log.clear();
        ZELK::ActionsForLayer object(&builder, kbn::layerId(step, layer), layer, {});
        ASSERT_EQ(object.collectConstraints(), 0);
        EXPECT_EQ(object.getConstraints(), constraints);
        EXPECT_EQ(reports(), 1) << log.allLines();
    }
}

// A parameter's constraint joins a layer's constraints once, whether the layer has it already or
// the list came with a name twice.
TEST_F(CollectionTest, AParameterConstraintJoinsOnce)
{
    // Gives ar_min_pth a category of its own, so collectConstraints has already found it when the
    // action's parameter names it again.
    loadCategories(category("cat_pth", "ulmar_analysis_signal", "ar_min_pth", "type=signal"));
    ZELK::ActionsForLayer collected(&builder, top, "top", {});
    ASSERT_EQ(collected.collectConstraints(), 0);
    const QStringList found{"c_sig", "c_other", "c_hdi", "ar_min_pth"};
    EXPECT_EQ(collected.getConstraints(), found);
    ASSERT_EQ(collected.collectActions(), 1);
    ASSERT_EQ(collected.addParameterConstraints(), 0);
    EXPECT_EQ(collected.getConstraints(), found);

    OpenLayer given(&builder, top, "top", {});
    ASSERT_EQ(given.collectActions(), 1);
    // Setting the list directly is how a name gets in twice. The repeated c_sig keeps its first
    // place, and ar_min_pth goes to the end.
    given.setConstraints({"c_sig", "c_other", "c_sig"});
    ASSERT_EQ(given.addParameterConstraints(), 0);
    EXPECT_EQ(given.getConstraints(), (QStringList{"c_sig", "c_other", "ar_min_pth"}));
}

TEST_F(CollectionTest, FactorValuesOfALayerAndOfTheStep)
{
    OpenLayer layer(&builder, top, "top", {});
    // c_sig stands in the list twice, yet LayerSide and PMC must come out once. Its factors come
    // first, followed by those of c_attr.
    layer.setConstraints({"c_sig", "c_attr", "c_sig"});
    ASSERT_EQ(layer.collectFactorValues(), 0);
    const QStringList layerValues = names(layer.getFactorValues());
    // Kind 1 (calculated), 2 (classification), 3 (attribute, numeric with its own units).
    EXPECT_EQ(layerValues.mid(0, 3), (QStringList{"LayerSide=Outer", "PMC=Standard", "user_finish=hasl"}));
    // Guards the at(3) below. user_gap is checked by name and units and not by the text of its
    // value.
    ASSERT_EQ(layerValues.size(), 4);
    ZELK::LayerFactor* gap = layer.getFactorValues().at(3);
    EXPECT_EQ(gap->getFactorName(), "user_gap");
    EXPECT_EQ(gap->getUnits(), 2);
    EXPECT_EQ(layer.getFactorValues().at(2)->getUnits(), 5);
    EXPECT_EQ(layer.collectFactorValues(), 876001) << "a second pass repeats the factors";

    OpenDesign design(&builder, step, "pcb", {});
    design.setConstraints({"c_sig", "c_step"});
    ASSERT_EQ(design.collectFactorValues(), 0);
    // The layer factor takes its default; of the calculated ones only the layer count counts.
    EXPECT_EQ(names(design.getFactorValues()), (QStringList{"LayerSide=Inner", "PMC=Standard"}));

    // c_step depends on PMC alone, so the missing classification is what makes both objects fail.
    // They have to be new ones, since a second pass on those above would end with 876001 instead.
    facade.classification.clear();
    OpenLayer noClassLayer(&builder, top, "top", {});
    OpenDesign noClassStep(&builder, step, "pcb", {});
    noClassLayer.setConstraints({"c_step"});
    noClassStep.setConstraints({"c_step"});
    for (ZELK::ActionsForLayer* object :
         {static_cast<ZELK::ActionsForLayer*>(&noClassLayer), static_cast<ZELK::ActionsForLayer*>(&noClassStep)}) {
        log.clear();
        EXPECT_EQ(object->collectFactorValues(), 876101) << object->getKindText().toStdString();
        EXPECT_TRUE(log.contains("ERROR", "No suitable classification found in the Classification Set"));
    }
}

TEST_F(CollectionTest, RelevantConstraintsCarryAValue)
{
    // The two values are entered by hand instead of being collected, so user_finish and user_gap
    // stay without one and the rule of c_attr cannot match.
    OpenLayer layer(&builder, top, "top", {});
    ASSERT_EQ(layer.enterFactorValue(valueOf("LayerSide", "Outer"), 0), 0);
    ASSERT_EQ(layer.enterFactorValue(valueOf("PMC", "Standard"), 1), 0);
    struct Row {
        const char* constraint;
        bool relevant;
    } rows[] = {
        {"c_sig", true},     {".red_off", false}, // only "Off"
        {".red_on", true},                        // "ON" in upper case (a text constraint keeps it so)
        {".green_on", true}, {"t_small", false},  // 0, abc and 0.00005
        {"t_table", true},                        // the same values, but its first rule has a table
        {"c_attr", false},                        // a factor without a value here
        {"c_other", false},                       // no rules
    };
    QStringList all;
    QStringList expected;
    for (const Row& row : rows) {
        all << row.constraint;
        if (row.relevant)
            expected << row.constraint;
    }
    // The list is doubled to check that a relevant name is kept once and in its first place: 16
    // names go in and 4 come out, namely c_sig, .red_on, .green_on and t_table.
    layer.setConstraints(all + all);
    EXPECT_EQ(layer.keepRelevantConstraints(), expected.size());
    EXPECT_EQ(layer.getConstraints(), expected);
}

TEST_F(CollectionTest, TheLogListsWhatEachStepFound)
{
    // Has to be set before the objects are made, because isLogOpen is expected to be true straight
    // after construction.
    qputenv("PYXO_ADM_LOG", "1");
    {
        // The inner block ends the object's life before the file is read, so that its log is
        // complete by then.
        ZELK::ActionsForLayer layer(&builder, top, "top", {"c_sig"});
        ASSERT_TRUE(layer.isLogOpen());
        ASSERT_EQ(layer.collectConstraints(), 0);
        layer.collectActions();
        ASSERT_EQ(layer.addParameterConstraints(), 0);
        ASSERT_EQ(layer.collectFactorValues(), 0);
        layer.keepRelevantConstraints();
    }
    // Item lines are filled to the width of their heading: "Constraints Found" has 17 characters,
    // so its items start with a blank and 16 dots. ar_min_pth is missing from the first section
    // and present in the last, since it joins as a parameter in between. The section of factor
    // values has no end line.
    const QString expected = "Constraints Found\n"
                             " ................\tc_sig\n"
                             "End of Constraints Found\n\n"
                             "Actons per Constraints\n"
                             " .....................\tulmar_analysis_signal\n"
                             "End of Actons per Constraints\n\n"
                             "Factors For All Constraints\n"
                             " ..........................\tLayerSide\n"
                             " ..........................\tPMC\n"
                             "End of Factors For All Constraints\n\n"
                             "Factors Values\tFor Layer\n"
                             "  0 LayerSide\tOuter\n"
                             "  1 PMC\tStandard\n"
                             "Relevant Only Constraints\n"
                             " ........................\tc_sig\n"
                             " ........................\tar_min_pth\n"
                             "End of Relevant Only Constraints\n\n";
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(root.file("tjob/misc/zelklog/top.log"))), expected);

    // A log that a full job folder cuts short is said to be so, with the file and the reason.
    for (syscallfaults::Call call : {syscallfaults::Call::Write, syscallfaults::Call::Close}) {
        SCOPED_TRACE(syscallfaults::callName(call));
        log.clear();
        {
            // Declared before the layer and therefore destroyed after it, so the fault is still
            // armed while the layer's destructor finishes the log. The error is looked for after
            // the block for the same reason.
            const syscallfaults::Armed full(call, root.file("tjob/misc/zelklog"), 1);
            ZELK::ActionsForLayer layer(&builder, top, "top", {"c_sig"});
            ASSERT_EQ(layer.collectConstraints(), 0);
            layer.collectActions();
        }
        EXPECT_TRUE(log.contains("ERROR", "Can't write file " + root.file("tjob/misc/zelklog/top.log").toStdString()))
            << log.allLines();
    }

    {
        // No category accepts smt, so the action list is empty and its section shrinks to one
        // line. collectConstraints is not called, hence no section for it.
        ZELK::ActionsForLayer empty(&builder, smt, "smt", {});
        empty.collectActions();
    }
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(root.file("tjob/misc/zelklog/smt.log"))),
              "Actons per Constraints:\tEmpty List\n");

    // A name that is no plain file name gets no log.
    for (const char* name : {"../top", "a/b", "..", "x y", "top\n"}) {
        log.clear();
        // The layer id is a good one, so the name is the sole ground for refusing the log.
        ZELK::ActionsForLayer odd(&builder, top, name, {});
        EXPECT_FALSE(odd.isLogOpen()) << name;
        EXPECT_TRUE(log.contains("ERROR", "Can't open file")) << name;
    }
    // "../top" would have put top.log into misc itself, one level above zelklog, so misc must hold
    // no files.
    EXPECT_EQ(QDir(root.file("tjob/misc")).entryList(QDir::Files), QStringList());
    EXPECT_FALSE(QFileInfo::exists(root.file("tjob/misc/zelklog/top\n.log")));
    qunsetenv("PYXO_ADM_LOG");
    // Same layer and name as the first object, but made without the variable, so no log is opened.
    ZELK::ActionsForLayer quiet(&builder, top, "top", {});
    EXPECT_FALSE(quiet.isLogOpen());
}

} // namespace
