// The action kinds: which host analysis name gives which kind, when a kind applies to a design,
// and the rule-file lines and pre-commands each kind adds, on the demo job and on small jobs.
#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "FakeModelContext.h"
#include "TestSupport.h"
#include "Units.h"
#include "actions_test_support.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_factordef.h"

using testsupport::FakeModelContext;
using testsupport::LogCapture;
using namespace ZELK;

namespace {

// The kind is chosen from the name alone: the generic action carries no parameters and no
// variables, as nothing is read from disk. createTypedAction returns a new object that the caller
// owns. Both the generic action and the temporary set are gone when this returns, so the result
// must not point into either.
std::unique_ptr<DfmAction> typedAction(const QString& name)
{
    const DfmAction generic(name, name, QString());
    return std::unique_ptr<DfmAction>(DfmActionSet().createTypedAction(generic));
}

TEST(ActionKindSelection, TheHostAnalysisNameChoosesTheKind)
{
    // The kind is stored as std::type_index because a std::type_info can't be copied into an
    // array. The flag singleRun is the expected answer of isSingleRun(), which is not the same for
    // all kinds: the signal kind gives false, the back drill kind true.
    struct Row {
        const char* name;
        std::type_index kind;
        bool singleRun;
    } rows[] = {
        {"ulmar_hdi_mv_drill", typeid(DfmActionMv), false},
        {"ulmar_hdi_mv_signal", typeid(DfmActionMv), false},
        {"ulmar_hdi_mv_sm", typeid(DfmActionMv), false},
        {"ulmar_hdi_signal", typeid(DfmActionHdi), false},
        {"ulmar_hdi_sm", typeid(DfmActionHdi), false},
        {"ulmar_analysis_net_type_checks", typeid(DfmActionSqa), true},
        {"ulmar_analysis_back_drill", typeid(DfmActionBackDrill), true},
        {"ulmar_assembly_fiducial", typeid(DfmActionAssembly), true},
        {"ulmar_assembly_testpoint", typeid(DfmActionAssembly), true},
        {"ulmar_assembly_solderpaste", typeid(DfmActionAssembly), true},
        {"ulmar_assembly_padstack", typeid(DfmActionPadstack), true},
        {"ulmar_assembly_pin2pad", typeid(DfmActionAssembly), true},
        // Its base runs once for the step; the component analysis runs per side.
        {"ulmar_assembly_component", typeid(DfmActionComponent), false},
        {"ulmar_assembly_altparts", typeid(DfmActionAssembly), true},
        {"ulmar_assembly_solder_validation", typeid(DfmActionSolder), true},
        {"ulmar_rf_rigid_flex_check", typeid(DfmActionRigidFlex), true},
        {"ulmar_analysis_signal", typeid(DfmActionSignal), false},
        {"ulmar_analysis_pg", typeid(DfmActionPG), false},
        // Exact names only.
        {"ulmar_analysis_signal ", typeid(DfmAction), false},
        {"ULMAR_ANALYSIS_SIGNAL", typeid(DfmAction), false},
        {"Ulmar_assembly_component", typeid(DfmAction), false},
        {"ulmar_analysis_drill", typeid(DfmAction), false},
        {"", typeid(DfmAction), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("name \"") + row.name + "\"");
        const std::unique_ptr<DfmAction> action = typedAction(row.name);
        ASSERT_NE(action, nullptr);
        // typeid gives the dynamic type only for an expression that refers to a polymorphic
        // object. The reference provides one without putting the smart pointer's operator call
        // inside typeid.
        const DfmAction& made = *action;
        // The comparison is exact, so a more derived or less derived class fails. A dynamic_cast
        // would let a subclass pass for its base.
        EXPECT_EQ(std::type_index(typeid(made)), row.kind);
        EXPECT_EQ(action->isSingleRun(), row.singleRun);
        EXPECT_EQ(action->getName(), row.name);
    }
}

// ---- design tests

const char* const kKindsOnlyJob = R"({
  "version": 1, "name": "kinds_job",
  "layers": [{"name": "top", "type": "signal", "side": "top"}],
  "steps": [{"name": "hdi", "design_kinds": ["microvia", "hdi", "sqa", "backdrill", "rigid_flex"]}]
})";

// Two jobs are loaded side by side, with opposite properties, so that a kind which gives a
// constant answer fails on one of the two steps.
class DesignTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The job model is shared by the whole process, so jobs left by an earlier test are
        // dropped before these two are loaded, and TearDown drops these in turn.
        kbn::reset();
        QString error;
        int demoJob = -1;
        // A fatal failure in SetUp keeps the test body from running, while TearDown still runs.
        // The tests can therefore rely on both step ids being valid.
        ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &demoJob, &error))
            << error.toStdString();
        demoStep = kbn::stepId(demoJob, "pcb");
        int kindsJob = -1;
        ASSERT_TRUE(kbn::loadJobText(kKindsOnlyJob, "kinds_job", &kindsJob, &error)) << error.toStdString();
        // The step's name "hdi" only serves to find it. What matters to the kinds is its
        // design_kinds list, and this job has no "eda" entry at all.
        kindsStep = kbn::stepId(kindsJob, "hdi");
        ASSERT_NE(demoStep, -1);
        ASSERT_NE(kindsStep, -1);
    }
    void TearDown() override { kbn::reset(); }

    int demoStep = -1;
    int kindsStep = -1;
};

TEST_F(DesignTests, EachKindAsksTheJobModel)
{
    // The demo board has EDA data and none of the special design kinds; the other job the reverse.
    struct Row {
        // In the last three rows the answer is true for both steps: those kinds set no condition
        // on the design. The last one, "ulmar_analysis_sm", stands for the names that have no
        // entry of their own in the selection.
        const char* name;
        bool onDemo;
        bool onKindsJob;
    } rows[] = {
        {"ulmar_hdi_mv_signal", false, true},
        {"ulmar_hdi_signal", false, true},
        {"ulmar_analysis_net_type_checks", false, true},
        {"ulmar_analysis_back_drill", false, true},
        {"ulmar_rf_rigid_flex_check", false, true},
        {"ulmar_assembly_fiducial", true, false},
        {"ulmar_assembly_component", true, false},
        {"ulmar_assembly_solder_validation", true, false},
        {"ulmar_assembly_padstack", true, false},
        {"ulmar_analysis_signal", true, true},
        {"ulmar_analysis_pg", true, true},
        {"ulmar_analysis_sm", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<DfmAction> action = typedAction(row.name);
        // One action object is asked about both steps in turn, so the answer has to come from the
        // step passed in and can't be kept from the first call.
        EXPECT_EQ(action->appliesToDesign(demoStep), row.onDemo);
        EXPECT_EQ(action->appliesToDesign(kindsStep), row.onKindsJob);
    }
}

TEST_F(DesignTests, AFailingHostCallMeansTheKindDoesNotApply)
{
    const int notAStep = kbn::layerId(demoStep, "top");
    ASSERT_NE(notAStep, -1);
    for (const char* name : {"ulmar_hdi_mv_drill", "ulmar_hdi_sm", "ulmar_analysis_net_type_checks",
                             "ulmar_analysis_back_drill", "ulmar_rf_rigid_flex_check", "ulmar_assembly_pin2pad"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<DfmAction> action = typedAction(name);
        // The fixture itself takes -1 for a step that was not found, and 999999 is far beyond the
        // ids of two small jobs. The pin2pad action is in the list because assembly kinds do apply
        // to the demo board: false here can only come from the failed lookup.
        EXPECT_FALSE(action->appliesToDesign(-1));
        EXPECT_FALSE(action->appliesToDesign(999999));
    }
}

// ---- rule-file lines and pre-commands

class AssemblyKinds : public ::testing::Test {
protected:
    // The actions are never handed this object. It takes effect as the current model context as
    // long as it exists, so values set on it here reach actions that were created earlier or
    // later.
    FakeModelContext facade{QStringLiteral("My Classifications")};
};

TEST_F(AssemblyKinds, LinesAndPreCommandsWithAndWithoutAComponentTypeProperty)
{
    // One action serves the whole test while the facade changes around it. Lines and commands must
    // therefore be worked out at each call, not fixed when the action is created.
    const std::unique_ptr<DfmAction> fiducial = typedAction("ulmar_assembly_fiducial");
    facade.currentSet = "Fab West";

    // Lists compare element by element, so the order is checked too. The step is -1 because these
    // lines depend on the current set and its variables, not on a design.
    EXPECT_EQ(fiducial->getErfLines(-1),
              QStringList({"u_run_from_adm = yes", "v_sub_cat_default = cmp_prp:MRK_PACKAGE_TYPE",
                           "process_map_layer_top = processes_top", "process_map_layer_bot = processes_bot"}));
    EXPECT_EQ(fiducial->getPreCommands(-1), ActionCommands({{"create_process_map", ""},
                                                            {"set_package_type", "supplier=\"Fab West\""},
                                                            {"display_comp_outline_mode", "mode=Envelope"}}));
    // A set name can't add a parameter to the command.
    facade.currentSet = "A,mode=x";
    // The comma and the second equals sign stay inside the quotes, so the command still has the
    // single parameter supplier. Entry 1 is set_package_type, after create_process_map.
    EXPECT_EQ(fiducial->getPreCommands(-1).value(1), ActionCommand("set_package_type", "supplier=\"A,mode=x\""));
    facade.currentSet = "Fab West";

    // The blanks around the property name are there to be trimmed: the line below ends in
    // "cmp_prp:CUSTOMER_CLASS". Once the set names its own property, the set_package_type command
    // is dropped and two commands remain instead of three.
    facade.variableValues["ulmar_common"] = {{"u_component_type_property", " CUSTOMER_CLASS "},
                                             {"v_comp_outline", "Body"}};
    EXPECT_EQ(fiducial->getErfLines(-1).value(1), "v_sub_cat_default = cmp_prp:CUSTOMER_CLASS");
    EXPECT_EQ(fiducial->getPreCommands(-1),
              ActionCommands({{"create_process_map", ""}, {"display_comp_outline_mode", "mode=Body"}}));
}

TEST_F(AssemblyKinds, OutlineModeFromTheCommonVariable)
{
    // The attribute gives the variable's text as stored, while the mode is that text matched
    // without regard to case and written in its fixed spelling. For example "t-envelope" stays as
    // it is in the attribute but becomes "T-Envelope" in the command and the line. "Outline"
    // matches no mode, so the mode falls back to "Envelope" although the attribute still says
    // "Outline".
    struct Row {
        const char* variable; // null: the set gives no value
        const char* attribute;
        const char* mode;
    } rows[] = {
        {nullptr, "Envelope", "Envelope"},
        {"", "Envelope", "Envelope"},
        {"Body", "Body", "Body"},
        {"BODY", "BODY", "Body"},
        {"T-ENVELOPE", "T-ENVELOPE", "T-Envelope"},
        {"t-envelope", "t-envelope", "T-Envelope"},
        {"envelope", "envelope", "Envelope"},
        {"Outline", "Outline", "Envelope"},
    };
    const std::unique_ptr<DfmAction> padstack = typedAction("ulmar_assembly_padstack");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variable ? row.variable : "(none)");
        // Clearing first keeps a row with a null variable free of an earlier row's value, wherever
        // it stands in the table.
        facade.variableValues.clear();
        if (row.variable)
            facade.variableValues["ulmar_common"] = {{"v_comp_outline", row.variable}};
        EXPECT_EQ(padstack->getAttributeValue("pp_comp_outline"), row.attribute);
        // Only the last entry is compared, which also fixes the position of the outline mode: it
        // comes after the other commands, and likewise after the other lines.
        EXPECT_EQ(padstack->getPreCommands(-1).last(),
                  ActionCommand("display_comp_outline_mode", QString("mode=") + row.mode));
        EXPECT_EQ(padstack->getErfLines(-1).last(), QString("v_comp_outline=") + row.mode);
    }
    // Only the outline attribute has a value; the name is exact.
    EXPECT_EQ(padstack->getAttributeValue("PP_COMP_OUTLINE"), "");
    EXPECT_EQ(padstack->getAttributeValue("pp_side"), "");
    // The attribute belongs to the kinds that set an outline mode. A signal action gives an empty
    // text, not the "Envelope" default.
    EXPECT_EQ(typedAction("ulmar_analysis_signal")->getAttributeValue("pp_comp_outline"), "");
}

TEST_F(AssemblyKinds, ComponentAnalysisSideFilterAndDataDeterminedVariable)
{
    DfmAction generic("ulmar_assembly_component", "Components", "");
    std::unique_ptr<DfmAction> component(DfmActionSet().createTypedAction(generic));
    // The kind supplies the filter name itself, as this action has no parameters. The value is
    // looked up among the parameters, so without a pp_side parameter it is empty.
    EXPECT_EQ(component->getLayersFilterName(), "pp_side");
    EXPECT_EQ(component->getLayersFilterValue(), "");

    // A test point action, which is of the plain assembly kind, gives the expected lines.
    // Comparing with it shows that a component action adds nothing until it is told to.
    const QStringList assemblyLines = typedAction("ulmar_assembly_testpoint")->getErfLines(-1);
    EXPECT_EQ(component->getErfLines(-1), assemblyLines);
    // Only the name "u_sub_cat_local" adds a line, and each call replaces the names given before.
    // The list of "a" and "b" therefore takes the line away again. The name is then set once more,
    // so that the empty list has something to clear.
    component->setDataDeterminedVariables({"u_sub_cat_local"});
    EXPECT_EQ(component->getErfLines(-1), QStringList(assemblyLines) << "u_sub_cat_local = determined_by_data");
    component->setDataDeterminedVariables({"a", "b"});
    EXPECT_EQ(component->getErfLines(-1), assemblyLines);
    component->setDataDeterminedVariables({"u_sub_cat_local"});
    component->setDataDeterminedVariables({});
    EXPECT_EQ(component->getErfLines(-1), assemblyLines);

    // Other kinds ignore the names.
    const std::unique_ptr<DfmAction> fiducial = typedAction("ulmar_assembly_fiducial");
    fiducial->setDataDeterminedVariables({"u_sub_cat_local"});
    EXPECT_EQ(fiducial->getErfLines(-1), assemblyLines);
}

TEST(ComponentSideParameter, TheValueOfTheFirstPpSideParameter)
{
    actionstest::Installation install;
    // Reading an action also loads the ".vars" file of the same name and fails without it, so this
    // file has to be in place before the read.
    install.write("ulmar_assembly_component.vars", "v_comp_spacing = 10\n");
    const QString path = install.write("DfmActionsSet.xml",
                                       "<DfmActions><Action name=\"ulmar_assembly_component\">"
                                       "<Parameter name=\"pp_layer\" mValueType=\"layer\" value=\"type=component\"/>"
                                       "<Parameter name=\"pp_side\" mValueType=\"constant\" value=\"top\"/>"
                                       "</Action></DfmActions>");
    DfmActionSet set;
    ASSERT_EQ(Storage::readEntityFromPath(&set, path, set.getTag(), 0), 0);
    const DfmAction* component = set.getAction("ulmar_assembly_component");
    ASSERT_NE(component, nullptr);
    // For an action of the signal kind a parameter of type "layer" names the filter. The component
    // kind keeps "pp_side" although pp_layer is the layer parameter and comes first in the file.
    EXPECT_EQ(component->getLayersFilterName(), "pp_side");
    EXPECT_EQ(component->getLayersFilterValue(), "top");
}

TEST_F(AssemblyKinds, OtherKindsAddNoPreCommands)
{
    // The name "other" falls through to the generic action, so the base answer is tested together
    // with three kinds that inherit it.
    for (const char* name : {"ulmar_analysis_signal", "ulmar_hdi_mv_drill", "ulmar_analysis_back_drill", "other"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(typedAction(name)->getPreCommands(-1).isEmpty());
    }
}

TEST_F(AssemblyKinds, SignalAndPowerGroundListTheSetsDrillSizes)
{
    // The facade keeps a plain pointer to this local object. Changes made to it further down are
    // thus seen by the next getErfLines call, and the object has to outlive those calls.
    DrillSizeFactorDef drillSizes;
    drillSizes.setOptionsFromList({"8", "10", "12.5", "40"}, UlmarGenerics::Units::Mil);
    facade.factors["drill_size"] = &drillSizes;
    for (const char* name : {"ulmar_analysis_signal", "ulmar_analysis_pg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(typedAction(name)->getErfLines(17),
                  QStringList({"u_run_from_adm = yes", "u_ar_drill_size_list = 8,10,12.5,40"}));
    }
    // Options kept in metric units are listed in mil.
    drillSizes.setUnits(UlmarGenerics::Units::Millimeter);
    drillSizes.setOptionsFromList({"0.2", "0.5"}, UlmarGenerics::Units::Millimeter);
    // One mil is 0.0254 mm, so 0.2 / 0.0254 = 7.874016 and 0.5 / 0.0254 = 19.685039, rounded to
    // six decimals. Sizes such as 12.5 above are written without trailing zeros.
    EXPECT_EQ(typedAction("ulmar_analysis_signal")->getErfLines(17).last(),
              "u_ar_drill_size_list = 7.874016,19.685039");
    // A set without the factor still gets the line.
    facade.factors.clear();
    // The blank after the equals sign is part of the expected text: the line is the fixed prefix
    // followed by an empty list.
    EXPECT_EQ(typedAction("ulmar_analysis_pg")->getErfLines(17).last(), "u_ar_drill_size_list = ");
    // Kinds without drill sizes keep the base line alone.
    EXPECT_EQ(typedAction("ulmar_hdi_signal")->getErfLines(17), QStringList({"u_run_from_adm = yes"}));
    EXPECT_EQ(typedAction("ulmar_analysis_drill")->getErfLines(17), QStringList({"u_run_from_adm = yes"}));
}

// ---- solder validation

QByteArray levelJob(const char* definition, const char* value)
{
    // The text is put together from pieces. A null definition or value leaves out its whole key,
    // and each optional piece ends in a comma because "layers" follows in any case. The value goes
    // in as raw JSON, so a caller passing a string has to include its quotes.
    QByteArray json = R"({"version": 1, "name": "level_job",)";
    if (definition)
        json += QByteArray(R"("attribute_definitions": [)") + definition + "],";
    if (value)
        json += QByteArray(R"("attributes": {".producibility_level": )") + value + "},";
    json += R"("layers": [{"name": "top", "type": "signal", "side": "top"}],
               "steps": [{"name": "pcb", "eda": {"packages": [], "components": []}}]})";
    return json;
}

class SolderValidation : public ::testing::Test {
protected:
    void SetUp() override { kbn::reset(); }
    void TearDown() override { kbn::reset(); }

    // The step of a job loaded from the text.
    int loadStep(const QByteArray& json)
    {
        QString error;
        int job = -1;
        if (!kbn::loadJobText(json, "level_job", &job, &error)) {
            // ASSERT macros return without a value and so can't be used in a function that returns
            // int. The failure is recorded here, and the caller stops on the -1.
            ADD_FAILURE() << error.toStdString();
            return -1;
        }
        return kbn::stepId(job, "pcb");
    }

    FakeModelContext facade{QStringLiteral("My Classifications")};
};

TEST_F(SolderValidation, RuleFileLinesOnTheDemoJob)
{
    QString error;
    int job = -1;
    ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &job, &error))
        << error.toStdString();
    const int step = kbn::stepId(job, "pcb");
    // This path must turn up unchanged in the v_rule_file_path line. The supplier in the commands
    // is the name given to the facade's constructor, as currentSet is left alone here.
    facade.leadRulesPath = "/sets/lead_rules.xml";
    const std::unique_ptr<DfmAction> solder = typedAction("ulmar_assembly_solder_validation");
    EXPECT_TRUE(solder->appliesToDesign(step));
    // The first four lines are those of the assembly kind, and the solder kind appends two.
    // "LevelB" is not the fallback "LevelA", so it must have been read from the job.
    EXPECT_EQ(solder->getErfLines(step),
              QStringList({"u_run_from_adm = yes", "v_sub_cat_default = cmp_prp:MRK_PACKAGE_TYPE",
                           "process_map_layer_top = processes_top", "process_map_layer_bot = processes_bot",
                           "v_rule_file_path=/sets/lead_rules.xml", "v_rule_table_name=LevelB"}));
    EXPECT_EQ(solder->getPreCommands(step), ActionCommands({{"create_process_map", ""},
                                                            {"set_package_type", "supplier=\"My Classifications\""},
                                                            {"display_comp_outline_mode", "mode=Envelope"}}));
}

TEST_F(SolderValidation, ProducibilityLevelTable)
{
    const char* const textDefinition = R"({"name": ".producibility_level", "type": "text", "entities": ["job"]})";
    const char* const optionDefinition =
        R"({"name": ".producibility_level", "type": "option", "entities": ["job"], "options": ["LevelA", "LevelB", "LevelC"], "default": "LevelC"})";
    // Both definition and value are JSON fragments for levelJob, and null leaves the key out. The
    // text definition lets a value such as "Level2" through, which matches none of the three
    // levels and is passed on unchanged. "levelb" matches without regard to case and is written as
    // "LevelB". With the option definition and no value, the definition's "LevelC" wins over the
    // fallback "LevelA".
    struct Row {
        const char* what;
        const char* definition;
        const char* value;
        const char* level;
    } rows[] = {
        {"lower case is written as listed", textDefinition, "\"levelb\"", "LevelB"},
        {"capitals", textDefinition, "\"LEVELC\"", "LevelC"},
        {"a level outside the three is written as read", textDefinition, "\"Level2\"", "Level2"},
        {"an empty value keeps the default", textDefinition, "\"\"", "LevelA"},
        {"the job's value", optionDefinition, "\"LevelB\"", "LevelB"},
        {"the definition's default", optionDefinition, nullptr, "LevelC"},
        {"a job without the attribute", nullptr, nullptr, "LevelA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows all load a job of the same name, so the one from the row before has to go
        // first.
        kbn::reset();
        const int step = loadStep(levelJob(row.definition, row.value));
        ASSERT_NE(step, -1);
        EXPECT_EQ(DfmActionSolder::producibilityLevel(step), row.level);
        // The level has to be the same by both routes, the static function and the rule-file line,
        // which is the last one even though no lead rules path is set here.
        EXPECT_EQ(typedAction("ulmar_assembly_solder_validation")->getErfLines(step).last(),
                  QString("v_rule_table_name=") + row.level);
    }
}

TEST_F(SolderValidation, NoJobMeansTheDefaultLevel)
{
    LogCapture log;
    // A failed attribute lookup is no error to the caller: it gets the same level as for a job
    // that lacks the attribute.
    EXPECT_EQ(DfmActionSolder::producibilityLevel(999999), "LevelA");
    EXPECT_EQ(DfmActionSolder::producibilityLevel(-1), "LevelA");
}

} // namespace
