// Analysis variables: definitions with defaults from the ".vars" files, the value file (only
// values that differ from their defaults are written) and the ":" name forms.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <string>

#include "FakeModelContext.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_storage.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::DfmActionSet;
using ZELK::ErfVarDefItem;
using ZELK::ErfVarRef;
using ZELK::ErfVarRefItem;

namespace {

// SetUp hands this to the "adm_cipher_key" setting before the action set is read, so the saves and
// reads inside a test run under the same key.
const char* const kTestKey = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";

// Two actions are installed here. The definitions below also name "act_gone", which is missing
// from this list on purpose: it gives a variable whose action cannot be found.
const QByteArray kActions = R"(<?xml version="1.0" encoding="UTF-8"?>
<DfmActions>
  <Action name="act_a" mDisplayName="A" mDesc="First" />
  <Action name="act_b" mDisplayName="B" mDesc="Second" />
</DfmActions>
)";

// These are the raw defaults of act_a, before the type of each definition is applied. Some do not
// fit their type: "wide" for a length, "4x" for an integer and "none" for an option out of pth and
// via. They drive the fallback rows of the defaults test.
const QByteArray kVarsA = "#!erf_format 2\n"
                          "v_half = 0.500 # half a mil\n"
                          "v_len = 6.25\n"
                          "v_bad_len = wide\n"
                          "v_count = 42\n"
                          "v_bad_count = 4x\n"
                          "v_mode = via\n"
                          "v_odd_mode = none\n"
                          "v_text = keep  this # not this\n"
                          "v_upper = 3.10\n";

const QByteArray kVarsB = "#!erf_format 2\nv_shared = 1\n";

// Eleven Property elements and one stray element. The tests count on the number and the order:
// v_half stands first with blanks around its texts, and v_count and v_mode are the two which the
// name-form test stores in a file, leaving nine defaults. Adding a property changes the counts 11
// and 4 + 9 below.
const QByteArray kDefinitions = R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableDef>
  <Properties>
    <Property name=" v_half " display=" Half " type="double" action="act_a" description=" half " />
    <Property name="v_len" display="Length" type="p_mil" action="act_a" />
    <Property name="v_bad_len" display="Bad length" type="p_mil" action="act_a" />
    <Property name="v_count" display="Count" type="int" action="act_a" />
    <Property name="v_bad_count" display="Bad count" type="int" action="act_a" />
    <Property name="v_mode" display="Mode" type="radio" range="pth|via" action="act_a" />
    <Property name="v_odd_mode" display="Odd mode" type="radio" range="pth|via" action="act_a" />
    <Property name="v_text" display="Text" type="string" action="act_a" />
    <Property name="v_upper" display="Upper" type="P_MIL" action="act_a" />
    <Property name="v_missing" display="No action" type="double" action="act_gone" />
    <Property name="v_shared" display="Shared B" type="int" action="act_b" />
    <Unexpected name="skipped" />
  </Properties>
</VariableDef>
)";

// An installation with two actions and their variables, and a sets folder.
class Variables : public ::testing::Test {
protected:
    // The order matters: the files must be on disk and the installation and key set before the
    // action set is read, and the context gets its pointer only once that read has succeeded. A
    // failed read stops here through the ASSERT, so no test body runs on half-read actions.
    void SetUp() override
    {
        root.write("install/all/adm/DfmActionsSet.xml", kActions);
        root.write("install/all/adm/act_a.vars", kVarsA);
        root.write("install/all/adm/act_b.vars", kVarsB);
        definitionsPath = root.write("install/all/adm/VariablesDefSet.xml", kDefinitions);
        // The empty file is there just to make the folder "Supplier A", a set without a value file
        // of its own.
        root.write("sets/Supplier A/.keep", QByteArray());
        baselow::setInstallation(root.file("install").toStdString());
        baselow::setConfigValue("adm_cipher_key", kTestKey);
        actions = std::make_unique<DfmActionSet>();
        ASSERT_EQ(ZELK::Storage::readEntityFromPath(actions.get(), root.file("install/all/adm/DfmActionsSet.xml"),
                                                    actions->getTag(), ZELK::Storage::DefaultPolicy),
                  0);
        // The context borrows the set that the unique_ptr owns, so whoever resets the pointer has
        // to clear this one as well.
        context.actions = actions.get();
        baselow::setSetsFolder(root.file("sets").toStdString());
    }
    // Both settings are held outside the fixture and would go on naming this test's folders after
    // it has ended.
    void TearDown() override
    {
        baselow::setSetsFolder(std::string());
        baselow::setInstallation(std::string());
    }

    // The first record whose action and name both match exactly, or nullptr. The pointer refers to
    // a record held by ref, so it must not be used after ref is gone. Tests that change a record
    // cast the const away, which is sound because their ErfVarRef is not const itself.
    static const ErfVarRefItem* find(const ErfVarRef& ref, const QString& action, const QString& name)
    {
        for (const ErfVarRefItem* item : ref.items()) {
            if (item->action == action && item->name == name)
                return item;
        }
        return nullptr;
    }

    TempDir root;
    QString definitionsPath;
    std::unique_ptr<DfmActionSet> actions;
    // Declared after the action set, so it is destroyed before the set it points to.
    testsupport::FakeModelContext context;
    LogCapture log;
};

// Each default is followed from its ".vars" line through the type of its definition to the exact
// text. For v_half the line "0.500 # half a mil" loses its comment, becomes 0.50 with two decimals
// and ends as "0.5". A text that does not parse as a whole gives "0": "4x" is not read as 4.
TEST_F(Variables, DefaultsComeFromTheVarsFilesInTheFormOfTheirType)
{
    ErfVarRef ref;
    ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
    ASSERT_EQ(ref.definitions().getItems().size(), 11) << "the element that is no property is skipped";
    const ErfVarDefItem* half = ref.definitions().getItems().first();
    EXPECT_EQ(half->name, "v_half") << "texts are trimmed";
    EXPECT_EQ(half->display, "Half");

    const struct Row {
        const char* name;
        const char* expected;
    } rows[] = {
        {"v_half", "0.5"},       // comment removed, 2 decimals, trailing zeros removed
        {"v_len", "6.25"},       //
        {"v_bad_len", "0"},      // no number
        {"v_count", "42"},       //
        {"v_bad_count", "0"},    // no integer
        {"v_mode", "via"},       // one of the options
        {"v_odd_mode", "pth"},   // not an option: the first
        {"v_text", "keep this"}, // ".vars" lines are simplified; the comment goes
        {"v_upper", "3.1"},      // type names ignore case
        {"v_missing", "0"},      // the action is not installed
        {"v_shared", "1"},
    };
    for (const Row& row : rows) {
        const ErfVarDefItem* definition = nullptr;
        // The lookup goes by name alone, which is enough because the names in kDefinitions are
        // unique. With a repeated name the last one would win.
        for (const ErfVarDefItem* item : ref.definitions().getItems()) {
            if (item->name == row.name)
                definition = item;
        }
        // This has to stop the test, since the next line passes the pointer on.
        ASSERT_NE(definition, nullptr) << row.name;
        EXPECT_EQ(ref.getDefaultValue(definition), row.expected) << row.name;
    }
}

TEST_F(Variables, WithoutAnActionSetADefaultIsEmptyAndTheCheckLogged)
{
    ErfVarRef ref;
    ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
    // The definitions were read while the set still existed and stay valid without it. The context
    // is cleared along with the owner so that it does not keep a pointer to the deleted set, and
    // the log is emptied so that the line found below comes from getDefaultValue.
    actions.reset();
    context.actions = nullptr;
    log.clear();
    EXPECT_TRUE(ref.getDefaultValue(ref.definitions().getItems().first()).isEmpty());
    EXPECT_TRUE(log.startsLine("INTERNAL", "(actionDefSet != NULL) at ")) << log.allLines();
}

// Type names match in any case but have to match whole: "mil" is not taken for "p_mil", and an
// unknown or empty name gives -1. Empty options between two bars are kept, so "a||b" has three
// parts, while an empty text has no part at all, unlike a plain QString::split, which would return
// one empty string.
TEST_F(Variables, TypeNamesAndOptions)
{
    const struct Row {
        const char* type;
        int code;
    } rows[] = {{"p_mil", 1}, {"P_Mil", 1}, {"double", 2}, {"string", 3},
                {"radio", 5}, {"INT", 7},   {"mil", -1},   {"", -1}};
    for (const Row& row : rows)
        EXPECT_EQ(ZELK::ErfVarDef::valueTypeName2Enum(row.type), row.code) << row.type;
    EXPECT_EQ(ZELK::ErfVarDef::splitOptions("a||b"), QStringList({"a", "", "b"}));
    EXPECT_TRUE(ZELK::ErfVarDef::splitOptions("").isEmpty());
}

// The two failures can be told apart by their codes: 876003 for a path where no file is, 876001
// for an empty path.
TEST_F(Variables, MissingDefinitionsFileFailsTheRead)
{
    ErfVarRef ref;
    EXPECT_EQ(ref.readDefinitions(root.file("install/all/adm/none.xml")), 876003);
    EXPECT_TRUE(log.contains("NONE", "Can't read file  "));
    EXPECT_EQ(ref.readDefinitions(QString()), 876001);
}

TEST_F(Variables, NameFormsOfTheValueFile)
{
    // One record for each name form: action and name with one colon, a bare name, a name with two
    // colons, and an action and variable that no definition knows. The first value has blanks
    // around it and must come back as "7".
    const QString path = root.write("sets/variableRef.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableRef>
  <Properties>
    <Property name="act_a:v_count" value=" 7 " />
    <Property name="v_mode" value="pth" />
    <Property name="x:y:z" value="3" />
    <Property name="act_gone:v_removed" value="kept" />
  </Properties>
</VariableRef>
)");
    ErfVarRef ref;
    // The definitions have to be read before the values: they supply the action of a bare name,
    // the display text and type of a record, and the default records added after the file's own.
    ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
    ASSERT_EQ(ref.readFromFile(path, "VariableRef"), 0);

    // File values first, in file order, then the defaults of the nine other definitions.
    ASSERT_EQ(ref.count(), 4 + 9);
    const ErfVarRefItem* count = ref.items().at(0);
    EXPECT_EQ(count->action, "act_a");
    EXPECT_EQ(count->name, "v_count");
    EXPECT_EQ(count->value, "7");
    EXPECT_EQ(count->display, "Count");
    EXPECT_EQ(count->type, "int");

    const ErfVarRefItem* mode = ref.items().at(1);
    EXPECT_EQ(mode->name, "v_mode");
    EXPECT_EQ(mode->action, "act_a") << "a name without ':' takes the definition's action";

    // Only a single colon separates an action from a name. With two of them the text cannot be
    // split with certainty, so it stays whole as the name and the action is left empty.
    const ErfVarRefItem* colons = ref.items().at(2);
    EXPECT_EQ(colons->name, "x:y:z");
    EXPECT_TRUE(colons->action.isEmpty());

    // A stored value without a definition is not dropped. Its empty display and type show that no
    // definition was found for it.
    const ErfVarRefItem* removed = ref.items().at(3);
    EXPECT_EQ(removed->value, "kept");
    EXPECT_TRUE(removed->display.isEmpty());
    EXPECT_TRUE(removed->type.isEmpty());

    EXPECT_EQ(ref.items().at(4)->name, "v_half") << "defaults follow in definition order";
    EXPECT_EQ(find(ref, "act_a", "v_count"), count) << "a stored variable gets no second record";
    EXPECT_FALSE(ref.isModified());
    // v_shared is the one variable of act_b and counts although its value is a default. The action
    // name is compared with its case.
    EXPECT_EQ(ref.collectValues("act_b").size(), 1);
    EXPECT_TRUE(ref.collectValues("ACT_B").isEmpty());
}

// Fuzz finding: a value that begins, once its blanks are trimmed, with a byte-order mark lost the
// mark at its second read, so that a saved set read back was not the set saved.
TEST_F(Variables, ValueBeginningWithAByteOrderMarkSurvivesSaveAndRead)
{
    // Reading an XML attribute turns each carriage return into a blank. Trimming then removes the
    // two in front, which leaves the mark as the first character, followed by one blank and the 2.
    // The expected value is therefore the mark, a blank and "2".
    const QString path =
        root.write("sets/variableRef.xml", "<VariableRef><Properties>\n"
                                           "<Property name=\"act_a:v_count\" value=\"\r\r\xEF\xBB\xBF\r2\" />\n"
                                           "</Properties></VariableRef>\n");
    QByteArray saved;
    // Round 0 reads the text written by hand, round 1 reads what round 0 saved. A loss at the
    // second read would show in the value or in the bytes compared at the end.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ErfVarRef ref;
        ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
        ASSERT_EQ(ref.readFromFile(path, "VariableRef"), 0);
        const ErfVarRefItem* count = find(ref, "act_a", "v_count");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->value, QStringLiteral("\uFEFF 2"));
        // Records from the file come first, so index 0 is the v_count record. The flag is set by
        // hand because an unmodified set would not be written.
        ref.items().at(0)->modified = true;
        ASSERT_EQ(ref.save("My Classifications"), 0);
        if (round == 1) {
            EXPECT_EQ(testsupport::readFile(path), saved);
        }
        saved = testsupport::readFile(path);
    }
}

// Fuzz finding: a name of three parts gained a ":" in front at every save.
TEST_F(Variables, NameOfNoActionFormSurvivesSaveAndRead)
{
    // ":lead" has an empty action before its colon and is read as the bare name "lead", which is
    // also how it is written back. "x:y:z" keeps its colons in both directions.
    const QString path = root.write("sets/variableRef.xml", R"(<VariableRef><Properties>
    <Property name="x:y:z" value="3" /><Property name=":lead" value="4" /></Properties></VariableRef>)");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ErfVarRef ref;
        ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
        ASSERT_EQ(ref.readFromFile(path, "VariableRef"), 0);
        EXPECT_EQ(ref.items().at(0)->name, "x:y:z");
        EXPECT_EQ(ref.items().at(1)->name, "lead");
        // A save writes a set's file only for a change.
        ref.items().at(0)->modified = true;
        ASSERT_EQ(ref.save("My Classifications"), 0);
        const QByteArray written = testsupport::readFile(path);
        // The pattern begins right at the opening quote, so a colon put in front of the name would
        // make it fail.
        EXPECT_TRUE(written.contains(R"(name="x:y:z" value="3")")) << written.constData();
        EXPECT_TRUE(written.contains(R"(name="lead" value="4")")) << written.constData();
    }
}

// The same steps run for both places a value file can have: "My Classifications" lies directly in
// the sets folder, any other set here in a folder of its own name.
TEST_F(Variables, SaveWritesOnlyValuesThatDifferAndReadsBack)
{
    const struct Row {
        const char* setName;
        const char* file;
    } rows[] = {
        {"My Classifications", "sets/variableRef.xml"},
        {"Supplier A", "sets/Supplier A/variableRef.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setName);
        ErfVarRef ref;
        ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
        QString path;
        ref.buildFilePath(row.setName, path);
        EXPECT_EQ(path, root.file(row.file));
        ASSERT_EQ(ref.readFromFile(path, "VariableRef"), 0) << "no file: defaults only";
        ASSERT_EQ(ref.count(), 11);

        ErfVarRefItem* count = const_cast<ErfVarRefItem*>(find(ref, "act_a", "v_count"));
        ErfVarRefItem* mode = const_cast<ErfVarRefItem*>(find(ref, "act_a", "v_mode"));
        ASSERT_TRUE(count && mode);
        count->value = "9";
        count->modified = true;
        // v_mode is flagged as modified but holds its default "via", so the save must leave it
        // out. The flag decides whether a file is written, the comparison with the default decides
        // which records go into it.
        mode->value = "via"; // its default again
        mode->modified = true;
        EXPECT_TRUE(ref.isModified());

        ASSERT_EQ(ref.save(row.setName), 0);
        EXPECT_FALSE(ref.isModified());
        const QByteArray written = testsupport::readFile(path);
        EXPECT_TRUE(written.contains("name=\"act_a:v_count\" value=\"9\"")) << written.constData();
        EXPECT_FALSE(written.contains("v_mode")) << written.constData();
        EXPECT_FALSE(written.contains("ADM_DB"));
        EXPECT_TRUE(QFile::exists(ZELK::Storage::storedVariantPath(path)));

        // The ".adm" copy alone reads back to the same values.
        QFile::remove(path);
        ErfVarRef again;
        ASSERT_EQ(again.readDefinitions(definitionsPath), 0);
        ASSERT_EQ(again.readFromFile(path, "VariableRef"), 0);
        ASSERT_EQ(again.count(), 11);
        // The stored value moves v_count to the front, since file records precede defaults. Had
        // the values not been read from the copy, v_half would be first.
        EXPECT_EQ(again.items().first()->name, "v_count");
        EXPECT_EQ(again.items().first()->value, "9");
        EXPECT_EQ(find(again, "act_a", "v_mode")->value, "via");
    }
}

// Once a run has handed the set's values to the actions, the defaults still are the ".vars"
// values, so a save keeps the set's own values.
TEST_F(Variables, SetValuesTakenInByTheActionsAreNoDefaults)
{
    {
        // The inner braces end this context before the defaults are asked for. While it lives,
        // act_a is handed v_count = 9 and takes it in through checkManagerVariables.
        testsupport::FakeModelContext setValues;
        setValues.actions = actions.get();
        setValues.variableValues["act_a"] = {{"v_count", "9"}};
        actions->getAction("act_a")->checkManagerVariables();
    }

    ErfVarRef ref;
    ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
    ASSERT_EQ(ref.readFromFile(root.file("sets/variableRef.xml"), "VariableRef"), 0);
    ErfVarRefItem* count = const_cast<ErfVarRefItem*>(find(ref, "act_a", "v_count"));
    ASSERT_NE(count, nullptr);
    // There is no value file yet, so this is the default: 42 from act_a.vars, not the 9 the action
    // was given.
    EXPECT_EQ(count->value, "42");
    count->value = "9";
    count->modified = true;
    // If the default had become 9, the value 9 would count as unchanged from it and be missing
    // from the file.
    ASSERT_EQ(ref.save("My Classifications"), 0);
    EXPECT_TRUE(
        testsupport::readFile(root.file("sets/variableRef.xml")).contains("name=\"act_a:v_count\" value=\"9\""));
}

TEST_F(Variables, AllDefaultsWriteAnEmptyNodeAndNoValuesWriteNothing)
{
    ErfVarRef ref;
    ASSERT_EQ(ref.readDefinitions(definitionsPath), 0);
    ASSERT_EQ(ref.readFromFile(root.file("sets/variableRef.xml"), "VariableRef"), 0);
    // Nothing changed: the file stays as it is.
    const QByteArray before = testsupport::readFile(root.file("sets/variableRef.xml"));
    ASSERT_EQ(ref.save("My Classifications"), 0);
    EXPECT_EQ(testsupport::readFile(root.file("sets/variableRef.xml")), before);
    // The flag alone forces the write while the values all still equal their defaults, so the file
    // comes out with its root node and no records.
    ref.items().at(0)->modified = true;
    ASSERT_EQ(ref.save("My Classifications"), 0);
    EXPECT_FALSE(ref.isModified());
    const QByteArray written = testsupport::readFile(root.file("sets/variableRef.xml"));
    EXPECT_TRUE(written.contains("<VariableRef>")) << written.constData();
    EXPECT_FALSE(written.contains("name=")) << written.constData();

    // The text is not even XML, so any rewrite would show. An ErfVarRef that has read nothing
    // saves with code 0 and does not touch the file.
    const QString untouched = root.write("sets/Supplier A/variableRef.xml", "left alone");
    ErfVarRef empty;
    EXPECT_EQ(empty.save("Supplier A"), 0);
    EXPECT_EQ(testsupport::readFile(untouched), QByteArray("left alone"));
}

// The demo installation's definitions name variables of the demo actions, and the demo's
// "My Classifications" values all differ from their defaults, so a save keeps every one.
TEST(DemoVariables, DefinitionsMatchTheActionsAndValuesDiffer)
{
    const QString demo = testsupport::demoDir();
    baselow::setInstallation((demo + "/install").toStdString());
    DfmActionSet actions;
    ASSERT_EQ(ZELK::Storage::readEntityFromPath(&actions, demo + "/install/all/adm/DfmActionsSet.xml", actions.getTag(),
                                                ZELK::Storage::DefaultPolicy),
              0);
    // Declared after the local action set, so it goes first and does not outlive what it points
    // to.
    testsupport::FakeModelContext context;
    context.actions = &actions;

    ErfVarRef ref;
    ASSERT_EQ(ref.readDefinitions(demo + "/install/all/adm/VariablesDefSet.xml"), 0);
    ASSERT_FALSE(ref.definitions().getItems().isEmpty());
    for (const ErfVarDefItem* item : ref.definitions().getItems()) {
        const ZELK::DfmAction* action = actions.getAction(item->action);
        ASSERT_NE(action, nullptr) << item->action.toStdString();
        EXPECT_TRUE(action->getVars().contains(item->name)) << item->name.toStdString();
        EXPECT_NE(ZELK::ErfVarDef::valueTypeName2Enum(item->type), -1) << item->name.toStdString();
    }

    ASSERT_EQ(ref.readFromFile(demo + "/sets/variableRef.xml", "VariableRef"), 0);
    // A record counts when a definition with the same action and name gives another default. A
    // record without a definition would not be counted.
    int differing = 0;
    for (const ErfVarRefItem* item : ref.items()) {
        for (const ErfVarDefItem* definition : ref.definitions().getItems()) {
            if (definition->action == item->action && definition->name == item->name &&
                ref.getDefaultValue(definition) != item->value)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 5);

    // A save after one change rewrites that one line of the demo's file, nothing else: the
    // file reads as the program writes it.
    TempDir root;
    // The save goes to a folder of its own so that the demo's files stay unchanged. Nothing has
    // made the folder yet, and the values were already read from the demo before the setting
    // moves.
    ASSERT_TRUE(QDir().mkpath(root.file("sets")));
    baselow::setSetsFolder(root.file("sets").toStdString());
    ErfVarRefItem* mode = nullptr;
    for (ErfVarRefItem* item : ref.items())
        if (item->action == "ulmar_analysis_signal" && item->name == "v_ar_mode")
            mode = item;
    ASSERT_NE(mode, nullptr);
    mode->value = QStringLiteral("via");
    mode->modified = true;
    ASSERT_EQ(ref.save("My Classifications"), 0);
    const QList<QByteArray> before = testsupport::readFile(demo + "/sets/variableRef.xml").split('\n');
    const QList<QByteArray> after = testsupport::readFile(root.file("sets/variableRef.xml")).split('\n');
    // The loop below indexes both lists by the same line number, so unequal lengths have to stop
    // the test here.
    ASSERT_EQ(after.size(), before.size());
    QList<QByteArray> changed;
    for (int i = 0; i < after.size(); ++i)
        if (after.at(i) != before.at(i))
            changed << after.at(i);
    EXPECT_EQ(changed, QList<QByteArray>{R"(    <Property name="ulmar_analysis_signal:v_ar_mode" value="via" />)"});
    // This test has no fixture to clear the settings, so it does so itself before its temporary
    // folder goes.
    baselow::setSetsFolder(std::string());
    baselow::setInstallation(std::string());
}

} // namespace
