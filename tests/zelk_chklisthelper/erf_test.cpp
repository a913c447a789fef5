// The rule file of one analysis action on one layer, whole: header lines, script, merged
// variables, parameter definitions by parameter type, and the threshold lines (Increasing,
// Decreasing, on, off, the catch-all record, a two-dimensional table's cells with the pair code
// swapped, the host's "adm_no_yellow"); and the host action made from it.
#include <QFile>

#include "BuilderFixtures.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_2dtable.h"
#include "zelk_constraintdef.h"

namespace {

using namespace builderfixtures;

// The two-dimensional table of the rules of one constraint.
quint32 tableConstraintId = 0;
// Not an owner: SetUp points it at the fixture's table and TearDown clears it, so no store reaches
// a table that has gone with its fixture. File-level because the maker function below receives
// nothing about the running test.
ZELK::TwoDTableData* theTable = nullptr;
// A store that knows one table, that of the constraint whose id is in tableConstraintId. The
// writing and modified-state methods are empty, because the tests only read cells through it.
class OneTable : public ZELK::TwoDTableStore {
public:
    // Only the constraint id is compared, so each key of that constraint leads to the same table,
    // whatever classes or factor values the key holds.
    bool hasTable(const KeyType& key) override { return key.mConstraintId == tableConstraintId; }
    // Nothing is created here, despite the name: a key of another constraint gets a null pointer.
    ZELK::TwoDTableData* getOrCreateTable(const KeyType& key) override { return hasTable(key) ? theTable : nullptr; }
    void removeTables(const QString&) override {}
    void setModified(const QString&, bool) override {}
    bool isModified() override { return false; }
    bool isTableModified(const KeyType&) override { return false; }
    void setTableModified(const KeyType&, bool) override {}
};
// The rule set passed in is not used. Each call gives a new store, but all of them read the same
// two file-level variables, so the id and the table may be set after the store was made.
ZELK::TwoDTableStore* makeTables(ZELK::ConstraintRefSet*) { return new OneTable(); }

// The property goes in just before the closing tag. QByteArray::replace changes each match, so
// this counts on XML with a single Properties block; the array is taken by value, and the caller's
// copy stays as it was.
QByteArray withTest(QByteArray categoryXml, const char* test)
{
    return categoryXml.replace("</Properties>", property("mTest", test) + "</Properties>");
}

// Loads one action with five categories that differ in range type and classifiers, so that a
// single rule file shows each kind of record. The base class is set up first and torn down last,
// because the steps here work on its builder, factors and rule set.
class ErfTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        addOptionsFactor("layer_side", {"Inner", "Outer"});
        addOptionsFactor("side_pair", {"ab", "wn"});
        factors->refreshPackageTypeFactors({"SOIC", "BGA"}, true);
        // The action's variables: script lines, a variable the module's line replaces, one it
        // does not (a longer name), and a parameter's variable.
        root.write("install/all/adm/chk_a.vars",
                   "#!/bin/analysis\n#!mode fast\nu_run_from_adm = no\nu_run_from_adm_x = 1\npp_var = 9\nu_a = 3\n");
        // One parameter for each value type, and the golden text shows what each becomes. On
        // "top", r_inc is 5 and r_dec is 10, so pp_max with its factor 2 gives 10 * 2 = 20.
        // pp_nofactor names r_inc but has no factor, and gives its default 0.5 instead of 5.
        // pp_var has an empty value and takes 9 from the variables file; that variable then
        // appears under .pdef and no longer under .vars.
        loadActions(
            {{"chk_a",
              R"(<Parameter name="pp_layer" mDesc="" mValueType="layer" value="all"/>)"
              R"(<Parameter name="pp_tests" mDesc="" mValueType="tests" value="no_tests"/>)"
              R"(<Parameter name="pp_const" mDesc="" mValueType="constant" value="7"/>)"
              R"(<Parameter name="pp_max" mDesc="" mValueType="constraint" value="r_inc|r_dec" Factor="2"/>)"
              R"(<Parameter name="pp_nofactor" mDesc="" mValueType="constraint" value="r_inc" mDefaultValue="0.5"/>)"
              R"(<Parameter name="pp_var" mDesc="" mValueType="variable" value=""/>)"
              R"(<Parameter name="pp_special" mDesc="" mValueType="special" value="" mDefaultValue="dflt"/>)"}});
        const QByteArray a = "chk_a";
        // k_inc comes first here with "t_one", yet the rule file says "T_ONE": the category map is
        // walked by name, so k_dec's spelling is met before k_inc's and the later one counts as a
        // repeat.
        loadCategories(withTest(category("k_inc", a, "r_inc", "type=signal", "Increasing"), "t_one") +
                       withTest(category("k_dec", a, "r_dec", "type=signal", "Decreasing"), "T_ONE") +
                       withTest(category("k_flag", a, "r_flag", "type=signal", "all_red"), "t_two") +
                       category("k_cls", a, "r_cls", "type=signal", "Increasing", "Holes", {"pkg_type1"}) +
                       category("k_pair", a, "r_pair", "type=signal", "Increasing", "Component",
                                {"pkg_type1", "pkg_type2", "side_pair"}));
        // Saved before it is overwritten, because the installed hooks outlast the fixture and
        // TearDown has to put the old maker back.
        previousMaker = ZELK::modelHooks().makeTwoDTableStore;
        ZELK::installedModelHooks().makeTwoDTableStore = &makeTables;
        // r_inc has a rule for each side. The layer under test is "Outer", so only the 5 may reach
        // the file; a record around 3 would mean that the side was ignored.
        const QByteArray ruleSets =
            rulesSet("r_inc", "layer_side",
                     rule("5", factor("layer_side", "Outer"), "") + rule("3", factor("layer_side", "Inner"), ""),
                     RuleThresholds) +
            rulesSet("r_dec", "layer_side", rule("10", factor("layer_side", "Outer"), ""), RuleThresholds) +
            rulesSet("r_flag", "layer_side", rule("on", factor("layer_side", "Outer"), ""), RuleThresholds) +
            classAndPairRules();
        // r_flag and r_cls are declared as Text because their rules hold words such as "on"; the
        // constraints with plain numbers are Double.
        loadRules(constraint("r_inc", "Extra", "Group", "Double") + constraint("r_dec", "Extra", "Group", "Double") +
                      constraint("r_flag", "Extra", "Group", "Text") + constraint("r_cls", "Extra", "Group", "Text") +
                      constraint("r_pair", "Extra", "Group", "Double"),
                  ruleSets);
        // These lines fetch constraints that loadRules has just been given, so they have to come
        // after it.
        constraints.get("r_cls")->data()->setAffectingFactors({"pkg_type1"});
        constraints.get("r_pair")->data()->setAffectingFactors({"pkg_type1", "pkg_type2"});
        // From here on OneTable answers for r_pair. Ids are given out when the constraints are
        // loaded, so the number is looked up and not written down.
        tableConstraintId = constraints.get("r_pair")->data()->getId();
        table = std::make_unique<ZELK::TwoDTableData>(&pairNames, &pairNames, nullptr);
        // Both axes use pairNames, 0 for SOIC and 1 for BGA. Cell (0, 0) with 10 gives
        // SOIC_SOIC_wn = 9, 10, 12. Cell (0, 1) with 4 gives BGA_SOIC_nw = 3.6, 4, 4.8, its code
        // turned round from "wn". The other two cells stay empty and there is no parent table, so
        // BGA_BGA has no line at all.
        table->setValue(0, 0, 10);
        table->setValue(0, 1, 4);
        theTable = table.get();
        facade.classification = QStringLiteral("IPC Class 2");
        // With this variable set, addActions leaves the run folder in place. Without it the folder
        // is removed before the tests could read the rule file.
        qputenv("PYXO_ADM_LOG", "1");
    }
    void TearDown() override
    {
        // The environment, the host's configuration and the model hooks belong to the whole
        // process, so each is put back here; a value left behind would change the tests that run
        // later.
        qunsetenv("PYXO_ADM_LOG");
        baselow::setConfigValue("adm_no_yellow", "0");
        ZELK::installedModelHooks().makeTwoDTableStore = previousMaker;
        // Cleared while the table still exists: the fixture's members are destroyed only after
        // TearDown has returned.
        theTable = nullptr;
        BuilderTest::TearDown();
    }
    // The "top" layer object with its side "Outer", all constraints selected.
    std::unique_ptr<OpenLayer> topLayer()
    {
        auto layer = std::make_unique<OpenLayer>(&builder, top, "top", QStringList{});
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot stand in a function that returns the layer.
        EXPECT_EQ(layer->enterFactorValue(valueOf("layer_side", "Outer"), 0), 0);
        layer->setConstraints({"r_inc", "r_dec", "r_flag", "r_cls", "r_pair"});
        // Selecting constraints comes first: the actions are collected for the selected ones. All
        // five belong to chk_a, hence one action and not five.
        EXPECT_EQ(layer->collectActions(), 1);
        return layer;
    }
    // The folder's name matters: addActions accepts and removes this one, while a folder such as
    // "/misc/keep" is refused.
    QString runFolder() { return ZELK::makeJobFolder(job, QStringLiteral("/misc/ZELKChecklist-77")); }
    QString readFile(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Decoded with the local encoding, the one the rule files are written in. If the file
        // could not be opened this gives an empty text, so the caller's comparison fails as well.
        return QString::fromLocal8Bit(file.readAll());
    }

    // Handed to the table by address. It is declared before the table and is therefore destroyed
    // after it.
    const QStringList pairNames{"SOIC", "BGA"};
    std::unique_ptr<ZELK::TwoDTableData> table;
    ZELK::TwoDTableStoreMaker previousMaker = nullptr;
    // Constructed with the fixture, before SetUp has loaded any factor, category or rule. Tests
    // that need a helper which starts from a changed setting make their own.
    ZELK::ChecklistHelper helper{&builder};
};

// Each record is red, yellow, green, made from the rule value with a red factor of 0.1 and a green
// factor of 0.2. k_inc: 5 * 0.9 = 4.5, then 5, then 5 * 1.2 = 6. k_dec turns the directions round:
// 10 * 1.1 = 11, then 10, then 10 * 0.8 = 8. "on" is the fixed triple -1, -2, -3 and off is -3,
// -2, -1. Records follow the category name, and the catch-all with "*" closes the records of a
// category that has classes.
const char GoldenErf[] = ".name chk_a\n"
                         ".uid chk_a\n"
                         ".model IPC\n"
                         ".units Inch\n"
                         ".colors 991010 999910 109010\n"
                         "#!/bin/analysis\n"
                         "#!mode fast\n"
                         "\n"
                         ".vars\n"
                         "u_a = 3\n"
                         "u_run_from_adm = yes\n"
                         "u_run_from_adm_x = 1\n"
                         "\n"
                         ".pdef\n"
                         "pp_layer = top\n"
                         "pp_tests = T_ONE;t_two\n"
                         "pp_const = 7\n"
                         "pp_max = 20\n"
                         "pp_nofactor = 0.5\n"
                         "pp_var = 9\n"
                         "pp_special = dflt\n"
                         ".ranges\n"
                         "*:k_cls;BGA \t\t= -1.000000, -2.000000, -3.000000 \n"
                         "*:k_cls;SOIC \t\t= -3.000000, -2.000000, -1.000000 \n"
                         "*:k_cls;* \t\t= -1.000000, -2.000000, -3.000000 \n"
                         "*:k_dec \t\t= 11.000000, 10.000000, 8.000000 \n"
                         "*:k_flag \t\t= -1.000000, -2.000000, -3.000000 \n"
                         "*:k_inc \t\t= 4.500000, 5.000000, 6.000000 \n"
                         "*:k_pair;BGA_SOIC_nw \t\t= 3.600000, 4.000000, 4.800000 \n"
                         "*:k_pair;SOIC_BGA_wn \t\t= 0.900000, 1.000000, 1.200000 \n"
                         "*:k_pair;SOIC_SOIC_wn \t\t= 9.000000, 10.000000, 12.000000 \n"
                         "*:k_pair;*_*_* \t\t= -1.000000, -2.000000, -3.000000 \n";

TEST_F(ErfTest, OneActionOnOneLayerGivesTheWholeRuleFileAndItsHostAction)
{
    // The checklist has to exist first, because addActions puts the host action into it.
    ASSERT_EQ(helper.createChecklist(), 0);
    const QString folder = runFolder();
    auto layer = topLayer();
    ASSERT_EQ(helper.addActions(folder, layer.get()), 0) << log.allLines();
    // The file is named after the layer and the action, joined by an underscore.
    const QString erf = folder + "/top_chk_a.erf";
    EXPECT_EQ(readFile(erf), QString::fromLatin1(GoldenErf));

    // The host read the file back into the action it added.
    kbn::ChecklistInfo info;
    ASSERT_TRUE(kbn::checklistInfo(helper.getChecklistId(), &info));
    EXPECT_EQ(info.name, "zelk_chklist");
    // ASSERT, because the next line takes a reference to the first element and an empty list would
    // have none.
    ASSERT_EQ(info.actions.size(), 1);
    const kbn::ChecklistActionInfo& action = info.actions[0];
    EXPECT_EQ(action.name, "chk_a");
    EXPECT_EQ(action.file, "top_chk_a.erf");
    EXPECT_EQ(action.section(".model"), QStringList{"IPC"});
    EXPECT_EQ(action.section("script"), (QStringList{"#!/bin/analysis", "#!mode fast"}));
    // Three records of k_cls, one each of k_dec, k_flag and k_inc, and four of k_pair.
    EXPECT_EQ(action.section(".ranges").size(), 10);
    // Tests in category-map order, once each without regard to case: the first form stands.
    EXPECT_EQ(action.section(".pdef").value(1), "pp_tests = T_ONE;t_two");
    // The categories' DPRS groups reach the builder; the map is empty after the created action.
    EXPECT_EQ(builder.getDprsGroupsFound(), (QStringList{"Holes", "Component"}));
    EXPECT_EQ(helper.categoryCount(), 0);
}

TEST_F(ErfTest, NoYellowTakesTheRedBandAwayAndTheStepWritesNoLayerFilter)
{
    // Set before the helper works out its first record: a helper reads the setting once and keeps
    // what it read.
    baselow::setConfigValue("adm_no_yellow", "1");
    ASSERT_EQ(helper.createChecklist(), 0);
    const QString folder = runFolder();
    auto layer = topLayer();
    ASSERT_EQ(helper.addActions(folder, layer.get()), 0) << log.allLines();
    const QString erf = readFile(folder + "/top_chk_a.erf");
    // Only the red value moves, onto the limit itself: 4.5 becomes 5 here, and 11 becomes 10 in
    // the decreasing record below. The green values 6 and 8 stay.
    EXPECT_TRUE(erf.contains("*:k_inc \t\t= 5.000000, 5.000000, 6.000000 \n")) << erf.toStdString();
    EXPECT_TRUE(erf.contains("*:k_dec \t\t= 10.000000, 10.000000, 8.000000 \n")) << erf.toStdString();
}

TEST_F(ErfTest, ModelNameComesFromTheStepsClassification)
{
    // The model is the text before the first space. A space at the very start does not cut, so "
    // Lead" stays whole, and an empty classification falls back to "ADM".
    const std::pair<const char*, const char*> rows[] = {
        {"IPC Class 2", "IPC"}, {" Lead", " Lead"}, {"", "ADM"}, {"Plain", "Plain"}};
    for (const auto& [classification, model] : rows) {
        facade.classification = QString::fromLatin1(classification);
        // A new helper for each row, so that no name worked out for an earlier classification can
        // be carried over.
        ZELK::ChecklistHelper fresh(&builder);
        EXPECT_EQ(fresh.getModelName(), QString::fromLatin1(model)) << classification;
    }
}

TEST_F(ErfTest, ExtraLinesReplaceOnlyTheirOwnVariable)
{
    ZELK::DfmAction* action = builder.getDfmAction("chk_a");
    ASSERT_NE(action, nullptr);
    // The variables have to be loaded before they are written; the file's own "u_run_from_adm =
    // no" comes in with this call.
    ASSERT_EQ(action->loadVars(), 0);
    ZELK::ErfText stream;
    ASSERT_EQ(helper.writeVariables(stream, action), 0);
    const QString text = QString::fromUtf8(stream.bytes());
    // The module's "u_run_from_adm = yes" took the place of the file's value, not of the longer name.
    EXPECT_TRUE(text.contains("u_run_from_adm = yes\nu_run_from_adm_x = 1\n")) << text.toStdString();
    // The old value must be gone and not merely followed by the new one, or the file would set the
    // variable twice.
    EXPECT_FALSE(text.contains("u_run_from_adm = no"));
}

TEST_F(ErfTest, UnsafeNamesGiveNoRuleFilePath)
{
    const QString folder = runFolder();
    EXPECT_EQ(helper.erfFilePath(folder, "chk_a", top), folder + "/top_chk_a.erf");
    EXPECT_TRUE(helper.erfFilePath(folder, "../chk_a", top).isEmpty());
    EXPECT_TRUE(helper.erfFilePath(folder, "a/b", top).isEmpty());
    // Besides the names, the layer index is checked: a negative one and one beyond the job's
    // layers both give an empty path.
    EXPECT_TRUE(helper.erfFilePath(folder, "chk_a", -1).isEmpty());
    EXPECT_TRUE(helper.erfFilePath(folder, "chk_a", 999999).isEmpty());
    // A link in the file's place could lead the write anywhere: no path.
    const QString outside = QFileInfo(folder).absolutePath() + "/outside.erf";
    // The target is never created, so the link dangles. QFileInfo::exists follows links and
    // reports false for such an entry, which means that a plain test for an existing file would
    // miss it.
    ASSERT_TRUE(QFile::link(outside, folder + "/top_chk_b.erf"));
    EXPECT_TRUE(helper.erfFilePath(folder, "chk_b", top).isEmpty());
    // The folder named another way is still the same folder.
    const QString spelled = folder + "/../" + QFileInfo(folder).fileName();
    // The path comes back in the caller's own spelling; the two ways of naming the folder are
    // compared, but the result is not rewritten.
    EXPECT_EQ(helper.erfFilePath(spelled, "chk_a", top), spelled + "/top_chk_a.erf");
}

TEST_F(ErfTest, TheRunFolderIsRemovedOnlyWhenItIsTheRunsOwn)
{
    // SetUp has set the variable to keep the folder; this test needs the removal to happen.
    qunsetenv("PYXO_ADM_LOG");
    ASSERT_EQ(helper.createChecklist(), 0);
    auto layer = topLayer();
    const QString folder = runFolder();
    ASSERT_EQ(helper.addActions(folder, layer.get()), 0);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "removed without the log";
    // Gone already: a later pass has nothing to remove.
    auto again = topLayer();
    // With no constraint selected the action gives no records, so no rule file is written and the
    // missing folder is not needed. The call still has to end with 0.
    again->setConstraints({});
    EXPECT_EQ(helper.addActions(folder, again.get()), 0);

    // Another folder of the job, and a path longer than 512 bytes, are never removed.
    const QString other = ZELK::makeJobFolder(job, QStringLiteral("/misc/keep"));
    ASSERT_FALSE(other.isEmpty());
    again->setConstraints({});
    // The refusal is reported as the return value 876001, and the folder must still be there
    // afterwards.
    EXPECT_EQ(helper.addActions(other, again.get()), 876001);
    EXPECT_TRUE(QFileInfo::exists(other));
    // The folder part plus 520 letters is certain to pass the limit of 512, however short the
    // job's path is.
    EXPECT_EQ(helper.addActions(folder + "/" + QString(520, 'a'), again.get()), 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "topFolder.size() <= 512"));
}

} // namespace

namespace {

using namespace builderfixtures;

// The category map keeps what every applicability test added until an action is created: a
// layer whose actions did not apply leaves its entries for the next one.
TEST_F(ErfTest, TheCategoryMapIsEmptiedOnlyAfterACreatedAction)
{
    ASSERT_EQ(helper.createChecklist(), 0);
    auto layer = topLayer();
    ASSERT_TRUE(helper.isActionApplicable("chk_a", layer.get()));
    const int once = helper.categoryCount();
    // One entry for each of the five categories. Asking whether the action applies is therefore
    // not free of side effects: it fills the map.
    EXPECT_EQ(once, 5);
    // On the solder mask the action's categories give no threshold: it does not apply there, and
    // the entries it added stay.
    OpenLayer mask(&builder, smt, "smt", {});
    mask.setConstraints({"r_inc", "r_dec", "r_flag", "r_cls", "r_pair"});
    EXPECT_FALSE(helper.isActionApplicable("chk_a", &mask));
    // The failed test on the mask adds its five entries as well, 5 + 5 = 10, although it gives no
    // record.
    EXPECT_EQ(helper.categoryCount(), 2 * once);
    // Adding the action for "top" tests it again and then empties the whole map, including the
    // entries that the mask left.
    ASSERT_EQ(helper.addActions(runFolder(), layer.get()), 0);
    EXPECT_EQ(helper.categoryCount(), 0);
}

} // namespace

namespace {

using namespace builderfixtures;

// A rule file with texts beyond ASCII in every place a text of the set or the installation
// reaches: category, class and test names, the model, script and variable lines, parameter
// values and the layer side.
class NonAsciiErfTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        addOptionsFactor("layer_side", {"Inner", "Outer"});
        addOptionsFactor("klasse", {"Äpfel", "Birnen"});
        // One accented letter is in a script line and one in a variable's value, so that both
        // parts of the variables file are covered.
        root.write("install/all/adm/chk_u.vars", "#!/bin/analysé\nu_a = grün\nu_b = 1\n");
        loadActions({{"chk_u", R"(<Parameter name="pp_layer" mDesc="" mValueType="layer" value="all"/>)"
                               R"(<Parameter name="pp_tests" mDesc="" mValueType="tests" value="keine"/>)"
                               R"(<Parameter name="pp_const" mDesc="" mValueType="constant" value="größer"/>)"
                               R"(<Parameter name="pp_special" mDesc="" mValueType="special" mDefaultValue="€"/>)"}});
        // The test name is added in the same way as withTest does it, for one category only; the
        // other one keeps no test and adds nothing to pp_tests.
        loadCategories(category("k_größe", "chk_u", "r_größe", "type=signal", "Increasing")
                           .replace("</Properties>", property("mTest", "t_straße") + "</Properties>") +
                       category("k_klasse", "chk_u", "r_klasse", "type=signal", "Decreasing", "None", {"klasse"}));
        loadRules(
            constraint("r_größe", "Extra", "Group", "Double") + constraint("r_klasse", "Extra", "Group", "Double"),
            rulesSet("r_größe", "layer_side", rule("5", factor("layer_side", "Outer"), ""), RuleThresholds) +
                rulesSet("r_klasse", "layer_side|klasse",
                         rule("2", factor("layer_side", "Outer") + factor("klasse", "Äpfel"), ""), RuleThresholds));
        constraints.get("r_klasse")->data()->setAffectingFactors({"klasse"});
        // Only "Größe" reaches the .model line, since the name ends at the first space.
        facade.classification = QStringLiteral("Größe Klasse 2");
        qputenv("PYXO_ADM_LOG", "1");
    }
    void TearDown() override
    {
        qunsetenv("PYXO_ADM_LOG");
        BuilderTest::TearDown();
    }
    ZELK::ChecklistHelper helper{&builder};
};

// The bytes as the rule files were first written: the text through a text stream, then in the
// local 8-bit encoding (UTF-8 here).
const char NonAsciiErf[] = ".name chk_u\n"
                           ".uid chk_u\n"
                           ".model Gr\xc3\xb6\xc3\x9f"
                           "e\n"
                           ".units Inch\n"
                           ".colors 991010 999910 109010\n"
                           "#!/bin/analys\xc3\xa9\n"
                           "\n"
                           ".vars\n"
                           "u_a = gr\xc3\xbcn\n"
                           "u_b = 1\n"
                           "u_run_from_adm = yes\n"
                           "\n"
                           ".pdef\n"
                           "pp_layer = top\n"
                           "pp_tests = t_stra\xc3\x9f"
                           "e\n"
                           "pp_const = gr\xc3\xb6\xc3\x9f"
                           "er\n"
                           "pp_special = \xe2\x82\xac\n"
                           ".ranges\n"
                           "*:k_gr\xc3\xb6\xc3\x9f"
                           "e \t\t= 4.500000, 5.000000, 6.000000 \n"
                           "*:k_klasse;\xc3\x84pfel \t\t= 2.200000, 2.000000, 1.600000 \n"
                           "*:k_klasse;* \t\t= -1.000000, -2.000000, -3.000000 \n";

// The expected literal is broken off after some \x9f escapes, because a hex escape in C++ takes in
// every hex digit that follows: the "e" of "Größe" would otherwise become part of the byte.
TEST_F(NonAsciiErfTest, TheRuleFileIsWrittenByteForByteInTheLocalEncoding)
{
    ASSERT_EQ(helper.createChecklist(), 0);
    OpenLayer layer(&builder, top, "top", {});
    ASSERT_EQ(layer.enterFactorValue(valueOf("layer_side", "Outer"), 0), 0);
    // The two factor values go in one after the other, the side at position 0 and the class at
    // position 1. Both are needed to match r_klasse's rule, whose 2 gives 2.2, 2, 1.6 in the
    // decreasing direction.
    ASSERT_EQ(layer.enterFactorValue(valueOf("klasse", "Äpfel"), 1), 0);
    layer.setConstraints({"r_größe", "r_klasse"});
    ASSERT_EQ(layer.collectActions(), 1);
    const QString folder = ZELK::makeJobFolder(job, QStringLiteral("/misc/ZELKChecklist-78"));
    ASSERT_EQ(helper.addActions(folder, &layer), 0) << log.allLines();
    // Read as raw bytes: decoding the file first would hide a wrong encoding on the way out.
    const QByteArray written = testsupport::readFile(folder + "/top_chk_u.erf");
    EXPECT_EQ(written, QByteArray(NonAsciiErf)) << written.toStdString();
    // Holds together with the line above only where the local encoding is UTF-8, so under another
    // locale this line points to the environment and not to the writer.
    EXPECT_EQ(written, QString::fromUtf8(NonAsciiErf).toLocal8Bit());
    // The host read the same texts back.
    kbn::ChecklistInfo info;
    ASSERT_TRUE(kbn::checklistInfo(helper.getChecklistId(), &info));
    ASSERT_EQ(info.actions.size(), 1);
    EXPECT_EQ(info.actions[0].section(".model"), QStringList{"Größe"});
    // The record keeps its tabs and its trailing space when the host reads it back.
    EXPECT_EQ(info.actions[0].section(".ranges").value(1), "*:k_klasse;Äpfel \t\t= 2.200000, 2.000000, 1.600000 ");
}

} // namespace
