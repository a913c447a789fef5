// DfmActionsSet.xml: reading the actions with their parameters and ".vars" files, the read's
// error cases, the stored form written back, and the action's variable lines.
#include <gtest/gtest.h>

#include <QList>

#include <memory>
#include <string>

#include "FakeModelContext.h"
#include "Properties.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "actions_test_support.h"
#include "zelk_entities.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

using actionstest::Installation;
using testsupport::FakeModelContext;
using testsupport::LogCapture;
using namespace ZELK;

namespace {

// The status of a read that fails on the content of the actions or on their ".vars" files. Text
// that is not well-formed XML gives a different status, 3403.
constexpr int kInternal = 876001;

QByteArray actionsFile(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n<DfmActions>\n" + body + "</DfmActions>\n";
}

class ActionSetFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An action can be read only if its ".vars" file exists, so the names used below get one.
        // "ulmar_no_vars" is left out on purpose, for the error case that needs the file to be
        // absent.
        for (const char* name : {"ulmar_analysis_signal", "ulmar_analysis_sm", "ulmar_assembly_component", "plain_one"})
            install.write(QString(name) + ".vars", "v_min_spacing = 4\n");
    }

    // The same file is overwritten at each call, so a test can read several bodies one after
    // another. The result is the status of the read, 0 for success.
    int read(DfmActionSet& set, const QByteArray& body)
    {
        const QString path = install.write("DfmActionsSet.xml", actionsFile(body));
        return Storage::readEntityFromPath(&set, path, set.getTag(), Storage::DefaultPolicy);
    }

    Installation install;
    LogCapture log;
};

TEST_F(ActionSetFile, ReadsActionsParametersAndVariables)
{
    DfmActionSet set;
    // Element names and parameter types match without regard to case, as "ACTION", "parameter" and
    // "LAYER" show. Unknown elements, inside an action or beside it, are skipped and don't fail
    // the read.
    ASSERT_EQ(read(set,
                   "<Action name=\"ulmar_analysis_signal\" mDisplayName=\"Signal Layer Checks\" mDesc=\"Spacing\">\n"
                   "  <Parameter name=\"pp_layer\" mDesc=\"Layers\" mValueType=\"LAYER\" value=\"type=signal\"/>\n"
                   "  <Parameter name=\"pp_min_spacing\" mValueType=\"constraint\" value=\"line2line\" Factor=\"0.5\""
                   " mDefaultValue=\"4\"/>\n"
                   "  <Unknown name=\"skipped\"/>\n"
                   "</Action>\n"
                   "<ACTION name=\"ulmar_analysis_sm\">\n"
                   "  <parameter name=\"pp_tests\" mValueType=\"Tests\"/>\n"
                   "</ACTION>\n"
                   "<Comment text=\"not an action\"/>\n"),
              0);
    EXPECT_EQ(set.actionNames(), QStringList({"ulmar_analysis_signal", "ulmar_analysis_sm"}));

    DfmAction* signal = set.getAction("ulmar_analysis_signal");
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->getDisplayName(), "Signal Layer Checks");
    EXPECT_EQ(signal->getDescription(), "Spacing");
    EXPECT_TRUE(signal->isEnabled());
    // The file doesn't state the filter name. It is taken from the parameter whose type is
    // "layer".
    EXPECT_EQ(signal->getLayersFilterName(), "pp_layer");
    ASSERT_EQ(signal->parameterCount(), 2);
    // Parameters keep the order of the file, and the skipped element doesn't count, so index 1 is
    // the second Parameter element.
    const ActionParameter* spacing = signal->parameter(1);
    EXPECT_EQ(spacing->getName(), "pp_min_spacing");
    EXPECT_EQ(spacing->getType(), ActionParameterType::Constraint);
    EXPECT_EQ(spacing->getValue(), "line2line");
    EXPECT_EQ(spacing->getFactor(), "0.5");
    EXPECT_EQ(spacing->getDefaultValue(), "4");
    EXPECT_EQ(signal->getVars().value("v_min_spacing"), "4");
    // Parameter names are found without regard to case, unlike action names: the set doesn't find
    // "ULMAR_ANALYSIS_SM" below.
    EXPECT_TRUE(signal->hasProperty("PP_MIN_SPACING"));
    EXPECT_FALSE(signal->hasProperty("pp_other"));

    DfmAction* mask = set.getAction("ulmar_analysis_sm");
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->parameterCount(), 1);
    EXPECT_EQ(mask->parameter(0)->getType(), ActionParameterType::Tests);
    // An action without a layer parameter is valid. Its filter name is just empty.
    EXPECT_EQ(mask->getLayersFilterName(), "");
    EXPECT_FALSE(set.contains("ULMAR_ANALYSIS_SM"));
}

TEST_F(ActionSetFile, ErrorCases)
{
    // The logged text may be a fragment of the message. The kept list shows that a failed read is
    // not rolled back: "plain_one" stays when the action after it has no ".vars" file. A faulty
    // action itself is not added. A repeated one is dropped with status 0, but its parameters are
    // checked before that, so a bad type in it still fails the read.
    struct Row {
        const char* what;
        const char* body;
        int status;
        const char* category; // of the expected log line
        const char* logged;
        QStringList kept; // actions in the set afterwards
    } rows[] = {
        {"unknown parameter type",
         "<Action name=\"plain_one\"><Parameter name=\"pp_x\" mValueType=\"bogus\"/></Action>",
         kInternal,
         "NONE",
         "Wrong Parameter Type for parameter pp_x   for action plain_one ",
         {}},
        {"missing parameter type",
         "<Action name=\"plain_one\"><Parameter name=\"pp_x\"/></Action>",
         kInternal,
         "NONE",
         "Wrong Parameter Type for parameter pp_x   for action plain_one ",
         {}},
        {"parameter type \"none\"",
         "<Action name=\"plain_one\"><Parameter name=\"pp_x\" mValueType=\"none\"/></Action>",
         kInternal,
         "NONE",
         "Wrong Parameter Type for parameter pp_x   for action plain_one ",
         {}},
        {"second layer parameter",
         "<Action name=\"plain_one\"><Parameter name=\"pp_a\" mValueType=\"layer\"/>"
         "<Parameter name=\"pp_b\" mValueType=\"layer\"/></Action>",
         kInternal,
         "NONE",
         "Second Layer Parameter pp_b Defined  for action plain_one",
         {}},
        {"parameter names differing in case",
         "<Action name=\"plain_one\"><Parameter name=\"pp_side\" mValueType=\"constant\"/>"
         "<Parameter name=\"PP_SIDE\" mValueType=\"constant\"/></Action>",
         kInternal,
         "NONE",
         "Duplicate Parameter PP_SIDE Defined  for action plain_one ",
         {}},
        {"the place of a parameter error is logged",
         "<Action name=\"plain_one\"><Parameter name=\"pp_x\" mValueType=\"bogus\"/></Action>",
         kInternal,
         "NONE",
         "DfmActionsSet.xml:3: DfmActions/Action/Parameter",
         {}},
        {"an action without its .vars file fails the read",
         "<Action name=\"plain_one\"/><Action name=\"ulmar_no_vars\"/>",
         kInternal,
         "ERROR",
         "Can't open file ",
         {"plain_one"}},
        {"an action name that is no file name",
         "<Action name=\"../plain_one\"/>",
         kInternal,
         "ERROR",
         "is no plain file name",
         {}},
        {"an action without a name",
         "<Action mDisplayName=\"Nameless\"/>",
         kInternal,
         "ERROR",
         "is no plain file name",
         {}},
        {"a repeated action: the first stays",
         "<Action name=\"plain_one\" mDisplayName=\"First\"/><Action name=\"plain_one\" mDisplayName=\"Second\"/>",
         0,
         "NONE",
         "Duplicate Action Defined  plain_one ",
         {"plain_one"}},
        {"a repeated action is still checked",
         "<Action name=\"plain_one\"/><Action name=\"plain_one\"><Parameter name=\"pp\" mValueType=\"x\"/></Action>",
         kInternal,
         "NONE",
         "Wrong Parameter Type for parameter pp   for action plain_one ",
         {"plain_one"}},
        {"not well-formed", "<Action name=\"plain_one\">", 3403, "ERROR", "DfmActionsSet.xml", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The log belongs to the fixture and collects across rows. Without this, the message of
        // one row would satisfy the next, as the first three rows expect the same text.
        log.clear();
        // A new set for each row keeps actions from an earlier row out of the kept list.
        DfmActionSet set;
        EXPECT_EQ(read(set, row.body), row.status);
        EXPECT_TRUE(log.contains(row.category, row.logged));
        EXPECT_EQ(set.actionNames(), row.kept);
    }
    DfmActionSet set;
    // Index 9 is the row "a repeated action: the first stays". A row inserted before it shifts the
    // index. The loop compares only names, which are the same for both actions, so the display
    // name is needed to tell which one stayed.
    ASSERT_EQ(read(set, rows[9].body), 0);
    EXPECT_EQ(set.getAction("plain_one")->getDisplayName(), "First");
}

TEST_F(ActionSetFile, WritesTheStoredFormInNameOrder)
{
    DfmActionSet set;
    // The input differs from the stored form on purpose. The actions are out of name order, one
    // type is in capitals, and Factor and mDefaultValue are given. The expected text has the names
    // sorted and the type in lower case, leaves out those two attributes and adds
    // mLayersFilterPName.
    ASSERT_EQ(read(set,
                   "<Action name=\"ulmar_analysis_sm\" mDisplayName=\"Solder Mask\" mDesc=\"Clearances\">"
                   "<Parameter name=\"pp_tests\" mDesc=\"Tests\" mValueType=\"TESTS\" value=\"all\" Factor=\"2\""
                   " mDefaultValue=\"none\"/></Action>"
                   "<Action name=\"plain_one\"><Parameter name=\"pp_layer\" mValueType=\"layer\" value=\"type=drill\"/>"
                   "</Action>"),
              0);
    UlmarGenerics::XmlHelper xml;
    // The root element is created here, and writeToXML then adds the actions beneath it.
    ASSERT_EQ(xml.createNewDoc(set.getTag()), 0);
    ASSERT_EQ(set.writeToXML(xml), 0);
    const QByteArray written = xml.toBytes();
    const QByteArray expected =
        "<DfmActions>\n"
        "  <Action name=\"plain_one\" mDisplayName=\"\" mDesc=\"\" mLayersFilterPName=\"pp_layer\">\n"
        "    <Parameter name=\"pp_layer\" mDesc=\"\" mValueType=\"layer\" value=\"type=drill\" />\n"
        "  </Action>\n"
        "  <Action name=\"ulmar_analysis_sm\" mDisplayName=\"Solder Mask\" mDesc=\"Clearances\""
        " mLayersFilterPName=\"\">\n"
        "    <Parameter name=\"pp_tests\" mDesc=\"Tests\" mValueType=\"tests\" value=\"all\" />\n"
        "  </Action>\n"
        "</DfmActions>\n";
    // The expected text is searched for, not compared as a whole, so anything written ahead of the
    // root element doesn't matter. On failure the full output is printed.
    EXPECT_NE(written.indexOf(expected), -1) << written.constData();
}

TEST(ActionSet, OwnsWhatItAppendsAndRemovesWithoutDeleting)
{
    DfmActionSet set;
    EXPECT_EQ(set.getTag(), "DfmActions");
    EXPECT_FALSE(set.append(nullptr));
    auto* first = new DfmAction("b_action", "B", "");
    // A successful append hands the action over to the set, which is why the next one can be
    // created in the call without keeping a pointer.
    EXPECT_TRUE(set.append(first));
    EXPECT_TRUE(set.append(new DfmAction("a_action", "A", "")));
    // This one lives on the stack, so a refused append must leave ownership with the caller. A set
    // that took it anyway would later delete an object that was not made with new.
    DfmAction again("b_action", "B again", "");
    EXPECT_FALSE(set.append(&again));
    EXPECT_EQ(set.actionNames(), QStringList({"a_action", "b_action"}));
    // The pointer is the one appended first: a refused duplicate doesn't replace the action
    // already there.
    EXPECT_EQ(set.getAction("b_action"), first);
    EXPECT_EQ(set.getAction("B_ACTION"), nullptr);

    // Removing gives ownership back without deleting. The second call finds nothing and answers
    // false.
    EXPECT_TRUE(set.remove("b_action"));
    EXPECT_FALSE(set.remove("b_action"));
    EXPECT_EQ(first->getName(), "b_action"); // still alive: the caller owns it now
    // The set no longer holds this action, so its destructor won't free it.
    delete first;
}

TEST(ActionParameterIndex, OutsideTheListAnswersNullAfterTheMessage)
{
    Installation install;
    install.write("act.vars", "v = 1\n");
    DfmActionSet set;
    const QString path =
        install.write("DfmActionsSet.xml",
                      actionsFile("<Action name=\"act\"><Parameter name=\"pp\" mValueType=\"constant\"/></Action>"));
    ASSERT_EQ(Storage::readEntityFromPath(&set, path, set.getTag(), 0), 0);
    const DfmAction* action = set.getAction("act");
    ASSERT_NE(action, nullptr);
    // With one parameter, only index 0 is valid. The values test below the range, the first index
    // past the end, which equals the count, and one far outside.
    for (int index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        // A capture of its own for each index proves that the message came from this call and not
        // from the one before.
        LogCapture log;
        EXPECT_EQ(action->parameter(index), nullptr);
        // The logged text is the condition that failed, as written in the source, followed by the
        // place. Renaming the member in that condition would change the text.
        EXPECT_TRUE(log.contains("INTERNAL", "(i >= 0 && i < mParametrs.count()) at "));
    }
    EXPECT_NE(action->parameter(0), nullptr);
}

TEST(ActionCopy, CopiesParametersAsNewObjects)
{
    Installation install;
    install.write("act.vars", "#!prepare\nv = 1\n");
    DfmActionSet set;
    const QString path = install.write(
        "DfmActionsSet.xml",
        actionsFile(
            "<Action name=\"act\" mDisplayName=\"Act\"><Parameter name=\"pp\" mValueType=\"layer\"/></Action>"));
    ASSERT_EQ(Storage::readEntityFromPath(&set, path, set.getTag(), 0), 0);
    const DfmAction* source = set.getAction("act");
    ASSERT_NE(source, nullptr);
    // The copy is not added to the set, so it belongs to the caller. It is made from an action
    // that was read from a file, so it has a script text, variables and a parameter to carry over.
    std::unique_ptr<DfmAction> copy(set.createTypedAction(*source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDisplayName(), "Act");
    // Lines starting with "#!" go to the script text, with their line ends, and the remaining line
    // becomes a variable.
    EXPECT_EQ(copy->getScriptText(), "#!prepare\n");
    EXPECT_EQ(copy->getVars(), source->getVars());
    EXPECT_EQ(copy->getLayersFilterName(), "pp");
    EXPECT_TRUE(copy->isEnabled());
    ASSERT_EQ(copy->parameterCount(), 1);
    // The copy needs parameter objects of its own, as copy and source have separate owners and
    // lifetimes. Equal content is checked separately on the next line.
    EXPECT_NE(copy->parameter(0), source->parameter(0));
    EXPECT_TRUE(copy->parameter(0)->isEqual(*source->parameter(0)));
}

TEST(ActionProperties, NameTheFourTexts)
{
    DfmAction action("ulmar_analysis_signal", "Signal", "Spacing");
    // getProperties fills this list with objects that the caller has to delete.
    QList<UlmarGenerics::Properties::BaseProperty*> properties;
    action.getProperties(properties);
    QStringList names;
    QStringList values;
    for (auto* property : properties) {
        names << property->getName();
        values << property->toText();
    }
    // Names and texts have been copied out by now, so the objects can go before the checks run.
    qDeleteAll(properties);
    // The order is part of the expectation. The last value is empty because this action has no
    // layer parameter.
    EXPECT_EQ(names, QStringList({"mName", "mDisplayName", "mDesc", "mLayersFilterPName"}));
    EXPECT_EQ(values, QStringList({"ulmar_analysis_signal", "Signal", "Spacing", ""}));
}

TEST(ParameterEquality, IgnoresCaseOfTextsButNotTheType)
{
    // The name, description, type and value take part in the comparison. The last two texts do
    // not: the row with "x" and "2" in their place is still equal. The type has to match even when
    // all the texts are the same.
    const ActionParameter base("pp_side", "Side", ActionParameterType::Constant, "top", "bottom", "1");
    struct Row {
        const char* what;
        ActionParameter other;
        bool equal;
    } rows[] = {
        {"same", base, true},
        {"texts in other case", ActionParameter("PP_SIDE", "SIDE", ActionParameterType::Constant, "TOP", "x", "2"),
         true},
        {"other type", ActionParameter("pp_side", "Side", ActionParameterType::Special, "top", "bottom", "1"), false},
        {"other value", ActionParameter("pp_side", "Side", ActionParameterType::Constant, "both", "bottom", "1"),
         false},
        {"other description", ActionParameter("pp_side", "Layer side", ActionParameterType::Constant, "top", "", ""),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(base.isEqual(row.other), row.equal);
    }
}

// ---- variable lines

class VariableLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names test the rule for leaving out parameters. The prefix is "pp" without an
        // underscore, so "ppx_also_parameter" counts as a parameter too. The case is exact, so
        // "Pp_upper" stays an ordinary variable.
        install.write("ulmar_analysis_signal.vars", "#!prepare_layers\n"
                                                    "v_min_spacing = 4\n"
                                                    "v_max_report = 200\n"
                                                    "pp_min_spacing = 3\n"
                                                    "ppx_also_parameter = 1\n"
                                                    "Pp_upper = 5\n");
        // The action finds the file by its own name in the installation, so the file has to be
        // written before this call.
        ASSERT_EQ(action.loadVars(), 0);
    }

    Installation install;
    FakeModelContext facade{QStringLiteral("My Classifications")};
    DfmAction action{"ulmar_analysis_signal", "Signal", ""};
    LogCapture log;
};

TEST_F(VariableLines, LeaveOutPpNamesAndTakeTheSetsValue)
{
    // The set changes one variable of the file, from 4 to 3.5, and brings one that the file
    // doesn't have. The values must be in place before checkManagerVariables, which takes them
    // over for the calls that follow.
    facade.variableValues["ulmar_analysis_signal"] = {{"v_min_spacing", "3.5"}, {"v_retired", "1"}};
    ASSERT_EQ(action.checkManagerVariables(), 0);
    EXPECT_EQ(facade.lastVariablesSet, "");
    // The lines come in character order, with the capital "P" ahead of "v". "v_retired" gets no
    // line although the set has a value for it; it is only reported in the log.
    EXPECT_EQ(action.getVarLines(), QStringList({"Pp_upper = 5", "v_max_report = 200", "v_min_spacing = 3.5"}));
    EXPECT_TRUE(log.contains(
        "ERROR", "Variable v_retired no more supported in ACM. Factor based value or default one will be used"));
    EXPECT_FALSE(log.contains("ERROR", "Variable v_min_spacing "));

    struct Row {
        const char* name;
        const char* value;
    } rows[] = {
        {"v_min_spacing", "3.5"}, // the set's value
        {"v_max_report", "200"},  // the file's
        {"v_retired", "1"},       // the set's, although the file no longer has it
        {"pp_min_spacing", "3"},  // parameters are variables too
        {"v_unknown", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The set's value is tried first, then the file's, and an unknown name gives an empty
        // text. This lookup is wider than the lines above: it also answers for parameters and for
        // the retired variable.
        EXPECT_EQ(action.getVariableValue(row.name), row.value);
    }
}

TEST_F(VariableLines, WithoutSetValuesTheFileValuesStand)
{
    ASSERT_EQ(action.checkManagerVariables(), 0);
    EXPECT_EQ(action.getVarLines(), QStringList({"Pp_upper = 5", "v_max_report = 200", "v_min_spacing = 4"}));
    // A later preparation with the set's value replaces the earlier values.
    facade.variableValues["ulmar_analysis_signal"] = {{"v_max_report", "50"}};
    // The set's values are taken over by this call, so a change in the set shows only after the
    // action is prepared again.
    ASSERT_EQ(action.checkManagerVariables(), 0);
    EXPECT_EQ(action.getVarLines(), QStringList({"Pp_upper = 5", "v_max_report = 50", "v_min_spacing = 4"}));
    facade.variableValues.clear();
    ASSERT_EQ(action.checkManagerVariables(), 0);
    // The 50 from the preparation before must not linger. With no value from the set, the file's
    // 200 is back.
    EXPECT_EQ(action.getVariableValue("v_max_report"), "200");
}

TEST(DefaultModelContext, GivesNoSetValues)
{
    // No fake context exists in this test, so this is the default one. It answers with empty
    // results or null, which callers must be ready for, such as a null factor for the drill sizes.
    ModelContext& context = modelContext();
    EXPECT_TRUE(context.getErfVariableValues("ulmar_common", "").isEmpty());
    EXPECT_EQ(context.getComponentTypeProperty(""), "");
    EXPECT_EQ(context.getCurrentSupplierName(), "");
    EXPECT_EQ(context.getLeadRulesFilePath("", 0), "");
    EXPECT_EQ(context.getSupplierFactor("drill_size", ""), nullptr);
}

TEST(DefaultModelContext, ComponentTypePropertyComesFromTheCommonVariables)
{
    FakeModelContext facade;
    // The property is looked up among the variables of "ulmar_common" and trimmed of blanks. A set
    // that has other common variables but not this one gives an empty text, the same as no set at
    // all.
    facade.variableValues["ulmar_common"] = {{"u_component_type_property", "  MY_PART_CLASS  "}};
    EXPECT_EQ(facade.getComponentTypeProperty(""), "MY_PART_CLASS");
    facade.variableValues["ulmar_common"] = {{"v_comp_outline", "Body"}};
    EXPECT_EQ(facade.getComponentTypeProperty(""), "");
}

} // namespace

namespace {

// The demo installation's actions: every one reads with its ".vars" file and gets its kind.
TEST(DemoActions, ReadWithTheirVariablesAndKinds)
{
    // The installation is a setting for the whole process. It has to be made before
    // getSystemFolder is asked for the path, and it is emptied at the end so that later tests
    // don't read the demo files.
    baselow::setInstallation((testsupport::demoDir() + "/install").toStdString());
    LogCapture log;
    DfmActionSet set;
    const QString path = Storage::getSystemFolder() + "/DfmActionsSet.xml";
    ASSERT_EQ(Storage::readEntityFromPath(&set, path, set.getTag(), Storage::DefaultPolicy), 0);
    EXPECT_EQ(set.actionNames(), QStringList({"ulmar_analysis_drill", "ulmar_analysis_signal", "ulmar_analysis_sm",
                                              "ulmar_assembly_component", "ulmar_assembly_solder_validation"}));
    // A successful cast shows that reading from a file already creates the specific kinds, with no
    // separate conversion step.
    EXPECT_NE(dynamic_cast<DfmActionSignal*>(set.getAction("ulmar_analysis_signal")), nullptr);
    EXPECT_NE(dynamic_cast<DfmActionComponent*>(set.getAction("ulmar_assembly_component")), nullptr);
    EXPECT_NE(dynamic_cast<DfmActionSolder*>(set.getAction("ulmar_assembly_solder_validation")), nullptr);
    for (const QString& name : set.actionNames()) {
        SCOPED_TRACE(name.toStdString());
        const DfmAction* action = set.getAction(name);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_FALSE(action->getVars().isEmpty());
        EXPECT_EQ(action->getScriptText(), "#!erf_format 2\n");
        EXPECT_FALSE(action->getDisplayName().isEmpty());
        // Every "variable" parameter has its variable in the file.
        for (int i = 0; i < action->parameterCount(); ++i) {
            // Such a parameter refers to its variable by name. The lookup in the variables is
            // exact, so a difference in case between the two files fails here.
            const ActionParameter* parameter = action->parameter(i);
            if (parameter->getType() == ActionParameterType::Variable) {
                EXPECT_TRUE(action->getVars().contains(parameter->getName())) << parameter->getName().toStdString();
            }
        }
    }
    EXPECT_EQ(set.getAction("ulmar_analysis_signal")->getLayersFilterName(), "pp_layer");
    // The component kind takes this from its pp_side parameter, not from a layer parameter as the
    // signal action does.
    EXPECT_EQ(set.getAction("ulmar_assembly_component")->getLayersFilterValue(), "both");
    // A status of 0 doesn't rule out messages logged on the way, so the error lines are checked as
    // well.
    EXPECT_TRUE(log.texts("ERROR").empty());
    baselow::setInstallation(std::string());
}

} // namespace
