// The start-up load of the rules database and its consistency checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "DemoDatabase.h"
#include "FakeModelContext.h"
#include "InternalException.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_technology.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

// Exercises the start-up load of the rules database and checks three results together: the status
// number, the captured log texts and the model left in memory. A test first points the
// installation at demo data, often after editing a copied XML file, then builds a Database with a
// FakeModelContext on it and loads. Two derived fixtures feed in broken definitions and broken
// classification sets and compare the exact ERROR lines. The boolean and factor-list checks are
// static and are called directly with small tables, without a load.
class DatabaseLoad : public ::testing::Test {
protected:
    // A fatal assertion in a helper only leaves the helper, so the macro is needed to stop SetUp
    // here as well when the demo job cannot be loaded.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testsupport::loadDemoJob()); }
    void TearDown() override { testsupport::leaveDemoInstallation(); }

    // The demo installation with a copy of the demo sets folder, less the skipped files.
    void useDemo(const QStringList& skipInSets = {})
    {
        // A failed copy returns before the installation is switched. The copy lies below the
        // test's own folder, so a test may edit, drop or restore a sets file and leave the demo
        // data as it is.
        ASSERT_NO_FATAL_FAILURE(testsupport::copyDemoSets(root.file("sets"), skipInSets));
        testsupport::useDemoInstallation(root.file("sets"));
    }

    // The load's status; a raised internal error fails the test with the log.
    int loadOrReport(ZELK::Database& database)
    {
        // For loads where a raised error is unexpected. The failure is recorded at once, so the -1
        // answer cannot let a caller that only expects a status other than 0 pass.
        try {
            return database.load();
        } catch (const InternalException& e) {
            ADD_FAILURE() << "raised " << e.what() << "\n" << log.allLines();
            return -1;
        }
    }

    // The load's status, or the number of the internal error it raised.
    static int loadStatus(ZELK::Database& database)
    {
        // For tables that expect failing loads: a returned status and a raised error number end up
        // in the same value, so a row compares with one number whichever way the load reports the
        // problem.
        try {
            return database.load();
        } catch (const InternalException& e) {
            return e.getErrorNumber();
        }
    }

    TempDir root;
    // Collects for the whole test. A test that loads or verifies more than once calls clear()
    // before the step whose lines it compares, or the earlier lines would be counted too.
    LogCapture log;
};

TEST_F(DatabaseLoad, DemoInstallationLoadsWholeAndClean)
{
    useDemo();
    ZELK::Database database;
    // Built on the database and declared after it, so it is destroyed first and does not outlive
    // the object it was given.
    testsupport::FakeModelContext contexts(database);
    ASSERT_EQ(loadOrReport(database), 0) << log.allLines();
    EXPECT_TRUE(database.isLoaded());
    EXPECT_TRUE(log.texts("ERROR").empty()) << log.allLines();
    EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();
    ASSERT_TRUE(database.hasSupplier(ZELK::Storage::MyClassifications));
    EXPECT_EQ(database.getSupplier(QString()), nullptr); // the load chooses no current set
    ZELK::FactorDef* classification = database.getFactorDefSet()->getFactor("PMC");
    ASSERT_NE(classification, nullptr);
    const QStringList typeNames = database.getTechnologyTypes()->getTypeNames();
    // Without this the comparison below would also hold for two empty lists. That comparison
    // includes the order of the names, not just their presence.
    EXPECT_FALSE(typeNames.isEmpty());
    EXPECT_EQ(classification->getOptionsInUnits(5, 6), typeNames);
    EXPECT_TRUE(database.getFactorDefSet()->contains("AssemblyProcessMapAreas"));
    EXPECT_FALSE(database.getConstraintDefSet()->data().getDefinitionMap().isEmpty());
    EXPECT_NE(database.getSupplier(ZELK::Storage::MyClassifications)->getCompTypes(), nullptr);

    // Both lists of the group are compared in order, so a category and its short name share an
    // index: the second entry, ending in c2c_eda, belongs to the short name c2c_eda.
    ZELK::VirtualCategoryGroup* spacing =
        database.getCategoryDefSet()->getData().getVirtualCategoryHandler()->findGroup("c2c");
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(spacing->getNames(), QStringList({"ulmar_assembly_component_c2c", "ulmar_assembly_component_c2c_eda",
                                                ".red_ulmar_assembly_component_c2c_dfa"}));
    EXPECT_EQ(spacing->getShortNames(), QStringList({"c2c_mrk", "c2c_eda", "c2c_dfa"}));
    // A static call that depends on the installation chosen in useDemo(). The path lies below the
    // demo's own install folder, because only the sets folder was replaced by a copy.
    EXPECT_EQ(ZELK::Database::getSamplesFolder(),
              testsupport::demoDir() + "/install/all/documentation/samples/adm_samples");
}

TEST_F(DatabaseLoad, StoredVariableValuesOfTheBuiltInSetSurviveLoadAndSave)
{
    useDemo();
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    ASSERT_EQ(loadOrReport(database), 0) << log.allLines();
    const QString set = ZELK::Storage::MyClassifications;
    // In memory the value is found by two keys, the group name and the variable name. The file
    // joins them with a colon, as in ulmar_analysis_signal:v_sliver_min, which the checks after
    // the save look for.
    EXPECT_EQ(database.getErfVariableValues("ulmar_analysis_signal", set).value("v_sliver_min"), "3");

    // The save writes into the copied sets folder, so the text read next is the file the save
    // produced. The second value looked up there, 40 for v_comp2edge_min, was not queried before
    // and shows that saving does not depend on a previous read.
    ASSERT_EQ(database.saveSupplier(set, 0, QString(), QString()), 0) << log.allLines();
    const QString saved = QString::fromUtf8(testsupport::readFile(root.file("sets/variableRef.xml")));
    EXPECT_TRUE(saved.contains(R"(name="ulmar_analysis_signal:v_sliver_min" value="3")")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"(name="ulmar_assembly_component:v_comp2edge_min" value="40")")) << saved.toStdString();
}

TEST_F(DatabaseLoad, MissingSystemFolderStopsBeforeReading)
{
    // Writing this file creates install/all but no adm folder inside it. The installation
    // therefore exists while its system folder does not, which is the one condition under test.
    root.write("install/all/host.cfg", QByteArray());
    baselow::setInstallation(root.file("install").toStdString());
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    // The status must be returned, not raised: loadOrReport() would turn an exception into a
    // failure.
    EXPECT_EQ(loadOrReport(database), 876203);
    EXPECT_FALSE(database.isLoaded());
    // Two separate messages are expected. They differ only in the number of blanks after "folder",
    // so neither search text matches the other message.
    EXPECT_TRUE(log.contains("NONE", "System folder for ADM doesn't exist at location:  "));
    EXPECT_TRUE(log.contains("NONE", "System folder  for ADM doesn't exist at location:  "));
    // An empty definition map shows that the load gave up before it read the constraint
    // definitions.
    EXPECT_TRUE(database.getConstraintDefSet()->data().getDefinitionMap().isEmpty());
}

TEST_F(DatabaseLoad, MissingRuleSetLeavesTheDatabaseNotLoaded)
{
    useDemo({"RuleSet.xml"});
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    EXPECT_NE(loadOrReport(database), 0);
    // Not loaded: the model is incomplete, so the facade may try the load again.
    EXPECT_FALSE(database.isLoaded());
    EXPECT_FALSE(database.hasSupplier(ZELK::Storage::MyClassifications));

    // The failed load has already read the definitions, since only the rule file is absent. These
    // figures are kept to compare with the second load.
    const QStringList actions = database.getActionSet()->actionNames();
    const int categories = static_cast<int>(database.getCategoryDefSet()->getData().getCategoryMap().size());
    const int definitions = static_cast<int>(database.getConstraintDefSet()->data().getDefinitionMap().size());
    // Stops the test if nothing was read the first time, as the comparison after the second load
    // would then say nothing about doubled entries.
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_GT(categories, 0);

    // The facade tries again while the database is not loaded: with the file back it succeeds,
    // reading the definitions afresh rather than once more into the same sets.
    QFile::copy(testsupport::demoDir() + "/sets/RuleSet.xml", root.file("sets/RuleSet.xml"));
    // The first attempt logged its own problems; without clearing them the checks for errors and
    // duplicates would judge both loads at once.
    log.clear();
    EXPECT_EQ(loadOrReport(database), 0);
    EXPECT_TRUE(database.isLoaded());
    EXPECT_TRUE(database.hasSupplier(ZELK::Storage::MyClassifications));
    EXPECT_TRUE(log.texts("ERROR").empty()) << log.allLines();
    EXPECT_FALSE(log.contains("NONE", "Duplicate")) << log.allLines();
    // Equal names and equal sizes mean the second load replaced the first one's definitions.
    // Reading into the same sets would show up as more entries or as a "Duplicate" message.
    EXPECT_EQ(database.getActionSet()->actionNames(), actions);
    EXPECT_EQ(database.getCategoryDefSet()->getData().getCategoryMap().size(), categories);
    EXPECT_EQ(database.getConstraintDefSet()->data().getDefinitionMap().size(), definitions);
    EXPECT_NE(database.getCategoryDefSet()->getData().getVirtualCategoryHandler()->findGroup("c2c"), nullptr);
}

// The factor reader does not take a stored "PMC" definition, so the classification factor is
// always the load's own, with the technology types as its options.
TEST_F(DatabaseLoad, ClassificationFactorInTheFactorFileIsTheLoadsOwn)
{
    useDemo();
    const QString path = root.file("sets/FactorDefSet.xml");
    QByteArray text = testsupport::readFile(path);
    const QByteArray pmc = R"(  <FactorDef>
    <Properties>
      <Property name="mInternalName" value="PMC" />
      <Property name="mDisplayName" value="Classification" />
      <Property name="mOptions" value="Stale|Types" />
    </Properties>
  </FactorDef>
</FactorDefSet>)";
    // The replacement text ends with the same closing tag, so the new element lands just before
    // the end of the set and the XML stays well formed.
    text.replace("</FactorDefSet>", pmc);
    root.write("sets/FactorDefSet.xml", text);
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    ASSERT_EQ(loadOrReport(database), 0);
    EXPECT_TRUE(database.isLoaded());
    ZELK::FactorDef* classification = database.getFactorDefSet()->getFactor("PMC");
    ASSERT_NE(classification, nullptr);
    // The stored options Stale and Types must not appear. Equality with the type names proves
    // that, and the load still succeeds with the extra definition present.
    EXPECT_EQ(classification->getOptionsInUnits(5, 6), database.getTechnologyTypes()->getTypeNames());
}

// ---- Messages of the checks

struct BooleanCase {
    // Range type given for category "i"; the next field is the one for category "j".
    int first;
    int second;
    const char* expected; // null: no problem
};

TEST(DatabaseChecks, BooleanAndNumericCategoriesOfOneConstraint)
{
    // In these rows 2 and 3 act as boolean and 0 and 1 as not boolean, while the pairs holding -1
    // or 4 raise no problem. For {0, 3} category j is the boolean one, for {3, 0} it is i. The
    // texts are compared exactly, so the spelling "containts", expected when the first value is 1,
    // matters.
    const BooleanCase cases[] = {
        {1, 2, "Constraint c containts both boolean (j) and not boolean (i) categories"},
        {1, 3, "Constraint c containts both boolean (j) and not boolean (i) categories"},
        {0, 3, "Constraint c contains both boolean (j) and not boolean (i) categories"},
        {2, 1, "Constraint c contains both boolean (i) and not boolean (j) categories"},
        {3, 0, "Constraint c contains both boolean (i) and not boolean (j) categories"},
        {0, 1, nullptr},
        {2, 3, nullptr},
        {-1, 2, nullptr},
        {4, 0, nullptr},
        {2, 4, nullptr},
    };
    for (const BooleanCase& row : cases) {
        // A capture for each row, so the count of one line below is not disturbed by the rows
        // before.
        LogCapture log;
        const bool problem = ZELK::Database::checkBooleanCategories("c", "i", row.first, "j", row.second);
        SCOPED_TRACE(testing::Message() << "range types " << row.first << ", " << row.second);
        EXPECT_EQ(problem, row.expected != nullptr);
        const auto lines = log.texts("ERROR");
        if (row.expected) {
            // Must be fatal, because the next line reads the first element.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], row.expected);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// Needs only a loaded job and a factor definition set, no rules database and no installation.
// SetUp resets the job model first, so a job left by another test has no influence.
class FactorCoverage : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbn::reset();
        QString error;
        ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", nullptr, &error))
            << error.toStdString();
        factors = std::make_unique<ZELK::FactorDefSet>();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the factor set was made after the job was loaded and is released
        // before the job model is reset.
        factors.reset();
        kbn::reset();
    }
    // Held by pointer because a plain member would be constructed before SetUp has loaded the job.
    std::unique_ptr<ZELK::FactorDefSet> factors;
};

TEST_F(FactorCoverage, RemainingListsDecide)
{
    const QStringList detalization = factors->getDetalizationFactors(0);
    ASSERT_FALSE(detalization.isEmpty());
    // Any detalization factor serves the table, so the first one is taken from the set and no name
    // is fixed here.
    const QString d = detalization.first();
    struct Row {
        QStringList a;
        QStringList b;
        bool covered;
    };
    // Detalization factors are dropped from both lists before the rest is compared. {"x", d}
    // becomes {"x"} and is covered by {"x"}, and b may hold more names than a. An empty rest of a
    // is covered only by an empty rest of b, so {d} against {"x"} gives false although an empty
    // list would be a subset.
    const Row rows[] = {
        {{}, {}, true},   // a Parent and Leaf without factors agree
        {{d}, {d}, true}, // only detalization factors on both sides
        {{"x", d}, {"x"}, true}, {{"x"}, {"x", "y"}, true}, {{"x", "y"}, {"x"}, false},
        {{}, {"x"}, false},      {{d}, {"x"}, false},       {{"x"}, {"X"}, false}, // names compare with case
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(("A=" + row.a.join('|') + " B=" + row.b.join('|')).toStdString());
        EXPECT_EQ(ZELK::Database::factorsCovered(*factors, row.a, row.b), row.covered);
    }
}

// ---- Messages of the definition check, through the start-up load

QByteArray categoryXml(const char* name, const char* constraint, const char* rangeType, const char* classifier)
{
    // Builds one complete element to be put before a closing tag. Only the first classifier varies
    // between rows; the second and third are fixed to "*" and "None". The first piece is made a
    // QByteArray because + does not join plain character pointers.
    return QByteArray("  <CategoryDef>\n    <Properties>\n") + "      <Property name=\"mName\" value=\"" + name +
           "\" />\n      <Property name=\"mActionID\" value=\"ulmar_analysis_signal\" />\n" +
           "      <Property name=\"mFirstClassifier\" value=\"" + classifier + "\" />\n" +
           "      <Property name=\"mSecondClassifier\" value=\"*\" />\n" +
           "      <Property name=\"mThirdClassifier\" value=\"None\" />\n" +
           "      <Property name=\"mConstraintRefName\" value=\"" + constraint + "\" />\n" +
           "      <Property name=\"mRangeType\" value=\"" + rangeType + "\" />\n    </Properties>\n  </CategoryDef>\n";
}

// One edit of a definition file and the exact ERROR lines it must cause. An empty list of lines
// also means that the load must succeed.
struct DefinitionCase {
    const char* what;
    const char* file;  // in the system folder
    QByteArray anchor; // the new text goes before the first occurrence
    QByteArray inserted;
    std::vector<std::string> expected;
};

// Adds nothing to the fixture; it gives the definition checks a suite name of their own.
class DefinitionMessages : public DatabaseLoad {};

TEST_F(DefinitionMessages, ProblemsAreReportedAndFailTheLoad)
{
    // Gives an action a parameter of value type "constraint", the kind the affect-parameter
    // messages below are about. The trailing blanks keep the following tag indented.
    const auto parameter = [](const char* value) {
        return QByteArray("<Parameter name=\"pp_affect\" mDesc=\"Affected\" mValueType=\"constraint\" value=\"") +
               value + "\" />\n    ";
    };
    // The anchor decides which action is edited: the first "</Action>" closes
    // ulmar_analysis_signal, while the pp_layer text lies in ulmar_analysis_sm. Parent ar_min is
    // therefore accepted in the first and reported in the second. The value "ar_min_pth||" has
    // empty pieces after its bars, so the message carries an empty constraint name and shows two
    // blanks in a row. Both rows without a usable difference in classifier text still report the
    // dependence on the parent.
    const std::vector<DefinitionCase> cases = {
        {"category of a parent, no usable classifier",
         "CategoriesDefSet.xml",
         "</CategoryDefSet>",
         categoryXml("zz_parent_category", "ar_min", "Increasing", "None"),
         {"Category zz_parent_category depends on parent constraint ar_min",
          "No classification possible for the category zz_parent_category"}},
        {"category of a parent with a classifier",
         "CategoriesDefSet.xml",
         "</CategoryDefSet>",
         categoryXml("zz_parent_category", "ar_min", "Increasing", "LayerSide"),
         {"Category zz_parent_category depends on parent constraint ar_min"}},
        {"numeric then boolean category",
         "CategoriesDefSet.xml",
         "</CategoryDefSet>",
         categoryXml("ulmar_analysis_signal_ar_min_pth_z", "ar_min_pth", "all_red", "LayerSide"),
         {"Constraint ar_min_pth contains both boolean (ulmar_analysis_signal_ar_min_pth_z) and not boolean "
          "(ulmar_analysis_signal_ar_min_pth) categories"}},
        {"empty piece of an affect parameter",
         "DfmActionsSet.xml",
         "</Action>",
         parameter("ar_min_pth||"),
         {"Action ulmar_analysis_signal: obsolete constraint  affect parameter"}},
        {"unknown constraint",
         "DfmActionsSet.xml",
         "</Action>",
         parameter("no_such_constraint"),
         {"Action ulmar_analysis_signal: obsolete constraint no_such_constraint affect parameter"}},
        {"parent whose children the action does not run",
         "DfmActionsSet.xml",
         "<Parameter name=\"pp_layer\" mDesc=\"Solder-mask layers\"",
         parameter("ar_min"),
         {"Action ulmar_analysis_sm: parent constraint ar_min affect parameter but there are no categories "
          "affected by child constraint"}},
        {"parent whose children the action runs", "DfmActionsSet.xml", "</Action>", parameter("ar_min"), {}},
    };
    useDemo();
    for (const DefinitionCase& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir install;
        // A fresh copy for each row, so the edits do not add up from one row to the next. The sets
        // folder from useDemo() is shared, since no row changes it.
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/install", install.path()));
        const QString path = install.file(QString("all/adm/") + row.file);
        QByteArray text = testsupport::readFile(path);
        const int at = text.indexOf(row.anchor);
        // indexOf() answers -1 when the anchor is absent. Stopping here keeps a row from running
        // on a file that was not edited as intended.
        ASSERT_GE(at, 0);
        text.insert(at, row.inserted);
        install.write(QString("all/adm/") + row.file, text);
        baselow::setInstallation(install.path().toStdString());
        log.clear();
        ZELK::Database database;
        testsupport::FakeModelContext contexts(database);
        const int status = loadStatus(database);
        // Problems in the definitions give 876051, whereas problems in a classification set give
        // 876052 in the set tests further down.
        EXPECT_EQ(status, row.expected.empty() ? 0 : 876051) << log.allLines();
        EXPECT_EQ(database.isLoaded(), row.expected.empty());
        // The whole list is compared, so an additional line or another order fails the row too.
        EXPECT_EQ(log.texts("ERROR"), row.expected) << log.allLines();
    }
}

// ---- Messages of the set check: a factor added to the sets folder's factor file

QByteArray attributeFactorXml(const char* name, const char* attribute, const char* entity, const char* options)
{
    // Describes a user factor read from an attribute of the given entity. The options are one text
    // separated by "|". The display name gets " shown" appended, so it differs from the internal
    // name.
    return QByteArray("  <FactorDef>\n    <Properties>\n") + "      <Property name=\"mInternalName\" value=\"" + name +
           "\" />\n      <Property name=\"mDisplayName\" value=\"" + name + " shown\" />\n" +
           "      <Property name=\"mOptions\" value=\"" + options + "\" />\n" +
           "      <Property name=\"mKvfppAttributeName\" value=\"" + attribute + "\" />\n" +
           "      <Property name=\"mIsUserFactor\" value=\"true\" />\n" +
           "      <Property name=\"mConditionType\" value=\"=\" />\n" +
           "      <Property name=\"mExtractMethod\" value=\"Attribute\" />\n" +
           "      <Property name=\"mEntity\" value=\"" + entity + "\" />\n" +
           "      <Property name=\"mValueType\" value=\"Options\" />\n    </Properties>\n  </FactorDef>\n";
}

// Status and expected lines are separate because they are independent here: a set can log an ERROR
// line and still load.
struct SetCase {
    const char* what;
    QByteArray factor;
    int status; // 0: the load succeeds
    std::vector<std::string> expected;
};

class SetMessages : public DatabaseLoad {};

TEST_F(SetMessages, AttributeFactorsAreCheckedAgainstTheHost)
{
    // The host's attribute .producibility_level knows LevelC but not LevelX. LevelA|LevelB|LevelX
    // thus gives two lines, one for the illegal LevelX and one for the absent LevelC, and fails
    // the load. LevelA|LevelB gives only the LevelC line, and the load succeeds.
    const std::vector<SetCase> cases = {
        {"missing attribute",
         attributeFactorXml("zz_missing", ".no_such_attr", "Job", "A|B"),
         876052,
         {"Supplier <My Classifications> contains factor zz_missing based on missing attribute .no_such_attr"}},
        {"an option the attribute lacks",
         attributeFactorXml("zz_level", ".producibility_level", "Job", "LevelA|LevelB|LevelX"),
         876052,
         {"Supplier <My Classifications>: illegal option LevelX of factor zz_level based on attribute "
          ".producibility_level",
          "Supplier <My Classifications>: factor zz_level does not contain option LevelC of attr "
          ".producibility_level"}},
        {"fewer options than the attribute: logged only",
         attributeFactorXml("zz_level", ".producibility_level", "Job", "LevelA|LevelB"),
         0,
         {"Supplier <My Classifications>: factor zz_level does not contain option LevelC of attr "
          ".producibility_level"}},
        {"component factor on a system attribute is not checked",
         attributeFactorXml("zz_comp", "no_such_attr", "Component", "A|B"),
         0,
         {}},
    };
    for (const SetCase& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir sets;
        // Here the sets folder changes with each row and the installation stays the demo's own,
        // the opposite of the definition tests, so both are set in the loop and useDemo() is not
        // called.
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", sets.path()));
        QByteArray text = testsupport::readFile(sets.file("FactorDefSet.xml"));
        text.replace("</FactorDefSet>", row.factor + "</FactorDefSet>");
        sets.write("FactorDefSet.xml", text);
        baselow::setInstallation((testsupport::demoDir() + "/install").toStdString());
        baselow::setSetsFolder(sets.path().toStdString());
        log.clear();
        ZELK::Database database;
        testsupport::FakeModelContext contexts(database);
        const int status = loadStatus(database);
        EXPECT_EQ(status, row.status) << log.allLines();
        // Follows the status and not the log: the row with fewer options logs an error, yet its
        // database counts as loaded.
        EXPECT_EQ(database.isLoaded(), row.status == 0);
        EXPECT_EQ(log.texts("ERROR"), row.expected) << log.allLines();
    }
}

// Every set folder of the demo is read on demand and passes its checks without a problem.
TEST_F(DatabaseLoad, DemoSetFoldersReadOnDemandAndClean)
{
    useDemo();
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    ASSERT_EQ(loadOrReport(database), 0) << log.allLines();
    EXPECT_TRUE(log.texts("ERROR").empty()) << log.allLines();
    // The actions and the rule tables name the files they read; no other warning.
    for (const std::string& line : log.texts("WARNING"))
        EXPECT_TRUE(line.rfind("Read rules from ", 0) == 0 || line.rfind("Processing file ", 0) == 0) << line;
    QStringList folders = database.listSetFolders();
    // The folder list may carry the directory entries for itself and its parent; they are no sets
    // and are dropped before the comparison.
    folders.removeAll(".");
    folders.removeAll("..");
    ASSERT_EQ(folders, QStringList({"Quick Turn Proto"}));
    for (const QString& name : folders) {
        SCOPED_TRACE(name.toStdString());
        // Cleared after the start-up load, so the checks below judge the lines of this set alone.
        log.clear();
        ASSERT_EQ(database.reloadSupplier(name), 0) << log.allLines();
        EXPECT_TRUE(log.texts("ERROR").empty()) << log.allLines();
        EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();
        for (const std::string& line : log.texts("WARNING"))
            EXPECT_EQ(line.rfind("Read rules from ", 0), 0u) << line;
        ZELK::SupplierDef* set = database.getSupplier(name);
        ASSERT_NE(set, nullptr);
        EXPECT_FALSE(set->getTypeNames().isEmpty());
        // Both sides come from the set just read, so its classification factor must offer that
        // set's own types and not those of the built-in set.
        EXPECT_EQ(set->getFactorDefSet()->getFactor("PMC")->getOptionsInUnits(5, 6), set->getTypeNames());
        EXPECT_TRUE(database.verifySupplier(name));
    }
}

// A Leaf with rules whose Parent has none cannot inherit: every such Leaf is named.
TEST_F(SetMessages, LeafWithoutParentRules)
{
    useDemo();
    const QString path = root.file("sets/RuleSet.xml");
    QByteArray text = testsupport::readFile(path);
    // The closing quote after ar_min belongs to the search text; without it a child such as
    // ar_min_via could be found in place of the parent.
    const int from = text.indexOf("  <ConstraintRulesSet mConstraintRef=\"ar_min\"");
    ASSERT_GE(from, 0);
    const QByteArray end = "</ConstraintRulesSet>\n";
    const int to = text.indexOf(end, from);
    // Removes from the opening tag through the end tag and its line break. With from at 100 and to
    // at 250, the 22 bytes of the end text make the length 172, so bytes 100 to 271 go.
    text.remove(from, to + end.size() - from);
    root.write("sets/RuleSet.xml", text);
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    const int status = loadStatus(database);
    EXPECT_EQ(status, 876052);
    EXPECT_FALSE(database.isLoaded());
    const auto lines = log.texts("ERROR");
    // An empty list would let the loop below pass without checking a line. How many children are
    // named is left open; each line must begin with the message and the ar_min_ prefix.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Supplier <My Classifications>: no parent for constraint ar_min_", 0), 0u) << line;
}

// A Leaf whose list differs from its Parent's is named once with both lists; a Leaf that lists
// the Parent's factors in another order, and the constraints that head no members, are not.
TEST_F(SetMessages, LeafWithOtherFactorsThanItsParent)
{
    useDemo();
    ZELK::Database database;
    testsupport::FakeModelContext contexts(database);
    ASSERT_EQ(loadOrReport(database), 0) << log.allLines();
    const QString set = ZELK::Storage::MyClassifications;
    // Establishes that the set passes before the lists are changed, so the failure below can only
    // stem from the two changes.
    EXPECT_TRUE(database.verifySupplier(set)) << log.allLines();
    ZELK::ConstraintRefSetData* rules = database.getSupplier(set)->getRuleSet()->data();
    // Changes the lists in memory only. The parent has LayerSide and PMC: ar_min_via loses PMC and
    // must be named, while ar_min_pth keeps both in reverse order and must not be.
    rules->setFactorsList("ar_min_via", {"LayerSide"});
    rules->setFactorsList("ar_min_pth", {"PMC", "LayerSide"});
    log.clear();
    EXPECT_FALSE(database.verifySupplier(set));
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>({"Supplier <My Classifications>: different factors for "
                                                            "parent constraint ar_min and child constraint "
                                                            "ar_min_via (LayerSide|PMC vs. LayerSide)"}))
        << log.allLines();
}

} // namespace
