// The attribute-assignment rule-table set: where tables are read from, when they are saved,
// queries, the on-demand operations and the package-type options of "Package Type".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

#include "FakeModelContext.h"
#include "InternalException.h"
#include "RuleFiles.h"
#include "RuleSetText.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "zelk_database.h"
#include "zelk_modelcontext.h"
#include "zelk_rules.h"
#include "zelk_storage.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using namespace ZELK;

namespace {

const char* const kTestKey = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";
const QString kStandard = QStringLiteral("STANDARD");

std::unique_ptr<UlmarGenerics::LeadRulesSet> loadFile(const QString& path)
{
    // Starts as null, and the unique_ptr takes over whatever the loader hands back. A failed load
    // is recorded but does not stop the caller, which must not count on a result then.
    UlmarGenerics::LeadRulesSet* set = nullptr;
    EXPECT_EQ(gen__rules_load(QFile::encodeName(path).constData(), &set), 0) << path.toStdString();
    return std::unique_ptr<UlmarGenerics::LeadRulesSet>(set);
}

QStringList readPaths(const LogCapture& log)
{
    QStringList paths;
    // Each read is logged as a warning, so the order of the texts is the order of the reads. The
    // prefix "Read rules from " is 16 characters long, and what follows it is the path.
    for (const std::string& text : log.texts("WARNING"))
        if (text.rfind("Read rules from ", 0) == 0)
            paths << QString::fromStdString(text.substr(16));
    return paths;
}

// Fixture with an installation and a set folder of its own in a temporary directory. All six
// tables lie in the system folder and the set folder starts empty, so a test decides which tables
// the set brings along.
class RuleTableSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        baselow::resetFailures();
        // The system folder is found below this path, so the installation is set before anything
        // is read.
        baselow::setInstallation(dir.file("install").toStdString());
        baselow::setConfigValue("adm_cipher_key", kTestKey);
        // Both folders must exist before copyFixture opens files in them, because opening a file
        // does not create its folder.
        QDir().mkpath(systemFolder());
        QDir().mkpath(setFolder());
        for (int type = 0; type < DprsTableCount; ++type)
            copyFixture(dprsRuleFileName(type), systemFolder());
        // Differs from the options stored in the components file (BGA, CHIP, QFP), so a refreshed
        // list can be told from a stored one.
        facade.ruleTableOptions["pkg_type"] = {"BGA", "QFP", "SOIC"};
    }
    void TearDown() override
    {
        // The planned failures and the installation path live outside the fixture and would carry
        // over into the next test.
        baselow::resetFailures();
        baselow::setInstallation("");
    }

    QString systemFolder() const { return dir.file("install/all/adm"); }
    QString setFolder() const { return dir.file("sets/Alpha"); }

    // The example table, with every occurrence of `from` replaced by `to`.
    void copyFixture(const QString& name, const QString& folder, const QByteArray& from = {}, const QByteArray& to = {})
    {
        // Replacing a name inside the copy marks it, so a condition name later tells which folder
        // a table was read from.
        QByteArray bytes = testsupport::readFile(ruletest::fixture(name));
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        if (!from.isEmpty())
            bytes.replace(from, to);
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QStringList conditionsOf(IRuleTableSet& set, int type, const QString& folder)
    {
        // getRuleSet reads the table if that has not happened yet. The text "(none)" keeps a
        // missing table apart from one that was read but holds no conditions.
        const LeadRulesSetZELK* rules = set.getRuleSet(folder, type);
        return rules ? rules->conditionNames() : QStringList{"(none)"};
    }

    TempDir dir;
    // Stands in for the facade: the options of the factor "pkg_type".
    testsupport::FakeModelContext facade;
};

// The place is chosen for each table separately: first the set folder's .xml, then its .adm, then
// the system folder. Here components come from the first, fiducials from the second and the other
// four from the third.
TEST_F(RuleTableSetTest, TablesComeFromTheSetFolderElseFromTheSystemFolder)
{
    copyFixture("DPRS4Components.xml", setFolder(), "BGA0", "AlphaBGA");
    // Only the stored form of the fiducials table in the set folder.
    {
        auto fiducials = loadFile(ruletest::fixture("DPRS4Fiducials.xml"));
        fiducials->setCondition("LocalFid", "AlphaLocal");
        ASSERT_EQ(
            gen__rules_save(fiducials.get(), QFile::encodeName(setFolder() + "/DPRS4Fiducials.adm").constData(), true),
            0);
    }
    IRuleTableSet set;
    // Started after the fiducials file is written, so it holds the messages of the load only.
    LogCapture log;
    ASSERT_EQ(set.load(setFolder(), false), 0);
    EXPECT_EQ(readPaths(log),
              (QStringList{setFolder() + "/DPRS4Components.xml", setFolder() + "/DPRS4Fiducials.adm",
                           systemFolder() + "/DPRS4Restrictions.xml", systemFolder() + "/DPRS4Testpoints.xml",
                           systemFolder() + "/DPRS4Holes.xml", systemFolder() + "/DPRS4Ignore.xml"}));
    EXPECT_EQ(conditionsOf(set, DprsComponents, setFolder()), (QStringList{"AlphaBGA", "CHIP0", "Default"}));
    EXPECT_EQ(conditionsOf(set, DprsFiducials, setFolder()), (QStringList{"AlphaLocal", "GlobalFid"}));
    EXPECT_EQ(conditionsOf(set, DprsHoles, setFolder()), (QStringList{"Tooling0", "Mounting0"}));
    // Reading tables and refreshing their options does not count as an edit.
    EXPECT_FALSE(set.isModified());

    // A second load keeps what was read.
    log.clear();
    // An unforced load skips the tables already held, so no path is logged.
    ASSERT_EQ(set.load(setFolder(), false), 0);
    EXPECT_TRUE(readPaths(log).isEmpty());
}

TEST_F(RuleTableSetTest, AnEmptyFolderReadsTheSystemFolderNeverTheRoot)
{
    IRuleTableSet set;
    LogCapture log;
    ASSERT_EQ(set.load(QString(), false), 0);
    const QStringList paths = readPaths(log);
    ASSERT_EQ(paths.size(), DprsTableCount);
    // An empty folder name simply joined with "/DPRS4Holes.xml" would point at the root directory,
    // so every path is checked for the system folder.
    for (const QString& path : paths)
        EXPECT_TRUE(path.startsWith(systemFolder() + "/DPRS4")) << path.toStdString();
    EXPECT_FALSE(log.contains("INTERNAL", "fi.exists()"));
    // The installation's own tables keep their stored options: no refresh without a folder.
    EXPECT_TRUE(facade.askedOptions.isEmpty());
    EXPECT_EQ(set.getRuleSet(QString(), DprsComponents)->getTermDefinitions().first().options,
              (QStringList{"BGA", "CHIP", "QFP"}));
}

TEST_F(RuleTableSetTest, ATableMissingEverywhereStopsTheLoad)
{
    // Testpoints is the fourth of the six tables, so three tables are read before the load stops
    // and two are never reached.
    QFile::remove(systemFolder() + "/DPRS4Testpoints.xml");
    IRuleTableSet set;
    LogCapture log;
    EXPECT_EQ(set.load(setFolder(), false), UlmarGenerics::RULES_ERR_MISSING);
    EXPECT_TRUE(log.contains("INTERNAL", "(fi.exists() == true) at code/zelk/zelk_rules"));
    EXPECT_EQ(readPaths(log).last(), systemFolder() + "/DPRS4Testpoints.adm") << "the stored form is looked for";
    QStringList names;
    EXPECT_EQ(set.getConditions(DprsRestrictions, names), 0);
    EXPECT_EQ(set.getConditions(DprsHoles, names), StatusNoRuleTable)
        << "the tables after the failing one are not read";

    // A query of the missing table reads again, fails, and says so.
    TextPairList results{{"stale", "result"}};
    log.clear();
    EXPECT_EQ(set.query(setFolder(), DprsTestpoints, {{"Refdes", "BT1"}}, results, kStandard), StatusRuleTableUnread);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(log.contains("INTERNAL", "(((ullong)(mRuleSet) > 1000)) at"));
    // The calls without a status show the same failure as null and as an empty list.
    EXPECT_EQ(set.getRuleSet(setFolder(), DprsTestpoints), nullptr);
    EXPECT_TRUE(set.getRuleNames(setFolder(), DprsTestpoints).isEmpty());
}

// Forcing means reading again, not reading for the first time: a table not held yet is left alone.
TEST_F(RuleTableSetTest, ForcedLoadRereadsOnlyTablesAlreadyRead)
{
    IRuleTableSet set;
    LogCapture log;
    ASSERT_EQ(set.load(setFolder(), true), 0);
    EXPECT_TRUE(readPaths(log).isEmpty()) << "before any load a forced load reads nothing";
    QStringList names;
    EXPECT_EQ(set.getConditions(DprsIgnore, names), StatusNoRuleTable);

    ASSERT_EQ(set.load(setFolder(), false), 0);
    copyFixture("DPRS4Ignore.xml", setFolder(), "Logo", "AlphaLogo");
    // The new file in the set folder goes unnoticed at first, because the ignore table is already
    // held. The forced load then looks for each file afresh and finds the one in the set folder
    // before the system folder's.
    ASSERT_EQ(set.load(setFolder(), false), 0);
    EXPECT_EQ(conditionsOf(set, DprsIgnore, setFolder()), (QStringList{"Logo", "PastePads"}));
    log.clear();
    ASSERT_EQ(set.load(setFolder(), true), 0);
    EXPECT_EQ(readPaths(log).size(), DprsTableCount);
    EXPECT_EQ(conditionsOf(set, DprsIgnore, setFolder()), (QStringList{"AlphaLogo", "PastePads"}));
}

TEST_F(RuleTableSetTest, OnlyReplacedTablesAreSavedInTheFormsThePolicyAsks)
{
    IRuleTableSet set;
    ASSERT_EQ(set.load(setFolder(), false), 0);
    ASSERT_EQ(set.save(setFolder()), 0);
    EXPECT_TRUE(QDir(setFolder()).entryList(QDir::Files).isEmpty()) << "tables never edited are not written";

    // The holes table came from the system folder; once edited it is written into the set's.
    UlmarGenerics::LeadRulesSet holes(*set.getRuleSet(setFolder(), DprsHoles));
    holes.deleteRules(kStandard, "Mounting0");
    holes.deleteCondition("Mounting0");
    set.replaceTable(&holes, DprsHoles);
    holes.deleteCondition("Tooling0"); // the set keeps its own copy
    EXPECT_EQ(conditionsOf(set, DprsHoles, setFolder()), QStringList{"Tooling0"});
    // Replaced by the same rules, the ignore table stays where it is read from, the system folder.
    UlmarGenerics::LeadRulesSet ignore(*set.getRuleSet(setFolder(), DprsIgnore));
    set.replaceTable(&ignore, DprsIgnore);
    // The replaced ignore table has no different rules, yet together with the holes table it
    // leaves the set modified.
    EXPECT_TRUE(set.isModified());

    ASSERT_EQ(set.save(setFolder()), 0);
    EXPECT_EQ(QDir(setFolder()).entryList(QDir::Files), (QStringList{"DPRS4Holes.adm", "DPRS4Holes.xml"}));
    for (const QString& file : {setFolder() + "/DPRS4Holes.xml", setFolder() + "/DPRS4Holes.adm"})
        EXPECT_EQ(loadFile(file)->conditionNames(), QStringList{"Tooling0"}) << file.toStdString();
    // The edited copy still carries its change until the modified state is cleared.
    EXPECT_TRUE(set.isModified());
    set.clearModified();
    EXPECT_FALSE(set.isModified());

    // Nothing is written again until the next replacement.
    QFile::remove(setFolder() + "/DPRS4Holes.xml");
    // The deleted file would come back if the save wrote the holes table again, which makes its
    // absence the proof.
    ASSERT_EQ(set.save(setFolder()), 0);
    EXPECT_FALSE(QFile::exists(setFolder() + "/DPRS4Holes.xml"));

    // A whole set (a copy) carries every replaced table, the unchanged ones too.
    set.replaceTable(&ignore, DprsIgnore);
    // The second argument asks for the whole set. The replaced ignore table has no changed rules
    // and would be skipped by the plain save, as it was above.
    ASSERT_EQ(set.save(setFolder(), true), 0);
    EXPECT_TRUE(QFile::exists(setFolder() + "/DPRS4Ignore.xml"));
}

TEST_F(RuleTableSetTest, AFailedSaveKeepsTheTableModified)
{
    IRuleTableSet set;
    ASSERT_EQ(set.load(setFolder(), false), 0);
    UlmarGenerics::LeadRulesSet ignore(*set.getRuleSet(setFolder(), DprsIgnore));
    ignore.setCondition("Logo", "BrandLogo");
    // Takes the change mark off the copy, so the table counts as modified through replaceTable
    // alone. That is why a good save clears the state here without clearModified, unlike in the
    // test before.
    ignore.reset_changed();
    set.replaceTable(&ignore, DprsIgnore);

    // The first cipher call fails once. The plain file is written before the encryption, so the
    // folder holds the .xml without its .adm.
    baselow::failNthCall("cipher", 1);
    EXPECT_EQ(set.save(setFolder()), GEN_CRYPT_ERR_FAILED);
    EXPECT_TRUE(set.isModified());
    EXPECT_TRUE(QFile::exists(setFolder() + "/DPRS4Ignore.xml")) << "the plain file comes first";
    EXPECT_FALSE(QFile::exists(setFolder() + "/DPRS4Ignore.adm"));

    // The table is still waiting to be saved, so simply saving again completes the pair of files.
    ASSERT_EQ(set.save(setFolder()), 0);
    EXPECT_TRUE(QFile::exists(setFolder() + "/DPRS4Ignore.adm"));
    EXPECT_FALSE(set.isModified());
}

TEST_F(RuleTableSetTest, TheSystemTablesAreSavedIntoTheSystemFolder)
{
    IRuleTableSet system;
    ASSERT_EQ(system.load(QString(), false), 0);
    UlmarGenerics::LeadRulesSet testpoints(*system.getRuleSet(QString(), DprsTestpoints));
    testpoints.setCondition("TP0", "TP1");
    system.replaceTable(&testpoints, DprsTestpoints);
    ASSERT_EQ(system.save(QString()), 0);
    // The empty folder name must not turn into a path at the root when saving, just as when
    // reading.
    EXPECT_FALSE(QFile::exists("/DPRS4Testpoints.xml"));
    // Read back from the stored form, which shows that the encrypted file reached the system
    // folder and can be opened again.
    EXPECT_EQ(loadFile(systemFolder() + "/DPRS4Testpoints.adm")->conditionNames(), (QStringList{"Battery", "TP1"}));
}

// Checked in both directions: what the rules code saves opens with the database's decryptor, and
// what the database's encryptor writes loads as rules. A change of the stored form on one side
// only would break one half of this test.
TEST_F(RuleTableSetTest, StoredRuleFilesShareThePipelineOfTheDatabaseFiles)
{
    // A rule file in the stored form reads through the database's decryptor...
    auto holes = loadFile(ruletest::fixture("DPRS4Holes.xml"));
    const QString stored = setFolder() + "/DPRS4Holes.adm";
    ASSERT_EQ(gen__rules_save(holes.get(), QFile::encodeName(stored).constData(), true), 0);
    DatabaseDecryptor decryptor;
    QByteArray text;
    ASSERT_EQ(decryptor.read(QFile::encodeName(stored).constData(), text), 0);
    EXPECT_TRUE(text.contains("<LeadRulesSet Version=\"1\">"));
    // ...and what the database's encryptor writes reads as a rule file.
    DatabaseEncryptor encryptor;
    const QString written = setFolder() + "/DPRS4Ignore.adm";
    ASSERT_EQ(encryptor.write(QFile::encodeName(written).constData(),
                              testsupport::readFile(ruletest::fixture("DPRS4Ignore.xml"))),
              0);
    // The rules are compared by their description and not byte by byte.
    EXPECT_EQ(ruletest::describe(*loadFile(written)),
              ruletest::describe(*loadFile(ruletest::fixture("DPRS4Ignore.xml"))));
}

TEST_F(RuleTableSetTest, QueriesAnswerTheRulesOfTheMatchingCondition)
{
    // No load comes first: the first query of each type reads its table on demand.
    IRuleTableSet set;
    // A query that matches nothing is no error: the testpoints row expects status 0 and an empty
    // list. Without any pairs the components table answers "Component Ignore" = "No".
    struct Row {
        const char* what;
        int type;
        TextPairList pairs;
        TextPairList expected;
    } rows[] = {
        {"a BGA",
         DprsComponents,
         {{"Package Type", "BGA"},
          {"Refdes", "U1"},
          {"Height", "30"},
          {"Pitch", "31"},
          {"#Leads", "256"},
          {"MountType", "SMT"}},
         {{"Shadowed", "Yes"}, {"Fiducial#", "2"}, {"Fiducial Distance", "150"}}},
        {"no pairs", DprsComponents, {}, {{"Component Ignore", "No"}}},
        {"a global fiducial", DprsFiducials, {{"Package Type", "FID"}, {"Refdes", "FID3"}}, {{"Fiducial", "Global"}}},
        {"a padstack pass", DprsFiducials, {{"Padstack", "FID_LOCAL_1"}}, {{"Fiducial", "Local"}}},
        {"nothing matches", DprsTestpoints, {{"Padstack", "smd_40"}}, {}},
        {"a tall connector",
         DprsRestrictions,
         {{"Package Type", "HDR"}, {"Refdes", "J2"}, {"Height", "250"}, {"MountType", "THT"}},
         {{"No Trace Under", "Yes"}, {"No Component on Other Side", "PinsOnly"}}},
        {"a tooling hole",
         DprsHoles,
         {{"Padstack", ""}, {"Drill", "NPTH"}, {"Symbol", "r126"}, {"Refdes", ""}},
         {{"Tooling", "Yes"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Leftovers from an earlier query must be cleared, so each row begins with one.
        TextPairList results{{"stale", "result"}};
        EXPECT_EQ(set.query(setFolder(), row.type, row.pairs, results, kStandard), 0);
        EXPECT_EQ(results, row.expected);
    }

    LogCapture log;
    TextPairList results{{"stale", "result"}};
    // The types run from 0 to 5, so 7 names no table and gets a status of its own.
    EXPECT_EQ(set.query(setFolder(), 7, {}, results, kStandard), StatusNoRuleTable);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(log.contains("INTERNAL", "(((ullong)(table) > 1000)) at code/zelk/zelk_rules"));
    // An unknown level is no failure either: the status is 0 and the list stays empty.
    EXPECT_EQ(set.query(setFolder(), DprsComponents, {}, results, "LevelA"), 0);
    EXPECT_TRUE(results.isEmpty());
}

TEST_F(RuleTableSetTest, ConditionsTermsAndStandardRulesOfAReadTable)
{
    IRuleTableSet set;
    QStringList names{"stale"};
    {
        LogCapture log;
        // These calls take no folder and so cannot read a table themselves; it must have been read
        // before.
        EXPECT_EQ(set.getConditions(DprsIgnore, names), StatusNoRuleTable);
        EXPECT_TRUE(log.contains("INTERNAL", "(((ullong)(table) > 1000)) at"));
        // The calls that return a list have no status to give, so they raise when the table has
        // not been read.
        EXPECT_THROW(set.getConditionTerms(DprsIgnore, "Logo"), InternalException);
        EXPECT_THROW(set.getStandardRules(DprsIgnore, "Logo"), InternalException);
        EXPECT_EQ(set.getConditions(9, names), StatusNoRuleTable);
    }
    // This call gets a folder and reads the table, after which the calls without a folder answer
    // too.
    const QList<UlmarGenerics::Condition*> conditions = set.getConditionList(setFolder(), DprsIgnore);
    ASSERT_EQ(conditions.size(), 2);
    EXPECT_EQ(conditions[0]->getName(), "Logo");
    EXPECT_EQ(set.getConditions(DprsIgnore, names), 0);
    EXPECT_EQ(names, (QStringList{"Logo", "PastePads"}));

    QStringList terms;
    for (const UlmarGenerics::Term* term : set.getConditionTerms(DprsIgnore, "Logo"))
        terms << term->getName() + "=" + term->getStrValue();
    EXPECT_EQ(terms, (QStringList{"Layer type=Silk screen", "Feature type=Arc", "Symbol=logo_*"}));
    EXPECT_TRUE(set.getConditionTerms(DprsIgnore, "Nobody").isEmpty());

    const QList<UlmarGenerics::LeadRule*> rules = set.getStandardRules(DprsIgnore, "PastePads");
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0]->getName() + "=" + rules[0]->getStrValue(), "Ignore=No");
    EXPECT_TRUE(set.getStandardRules(DprsIgnore, "pastepads").isEmpty()) << "condition names compare exactly";
    EXPECT_EQ(set.getRuleNames(setFolder(), DprsIgnore), QStringList{"Ignore"});

    // A table whose file holds no "STANDARD" table.
    copyFixture("lead_rules.xml", setFolder());
    // copyFixture keeps the file's own name, so the copy is renamed to the one under which the
    // holes table is looked for.
    QFile::rename(setFolder() + "/lead_rules.xml", setFolder() + "/DPRS4Holes.xml");
    ASSERT_NE(set.getRuleSet(setFolder(), DprsHoles), nullptr);
    EXPECT_TRUE(set.getStandardRules(DprsHoles, "Axial").isEmpty());

    LogCapture log;
    // Types just past either end, 6 and -1, are answered with empty lists and null, and the log
    // carries the failed check.
    EXPECT_TRUE(set.getConditionList(setFolder(), 6).isEmpty());
    EXPECT_EQ(set.getRuleSet(setFolder(), 6), nullptr);
    EXPECT_EQ(set.reloadTable(setFolder(), -1), nullptr);
    EXPECT_TRUE(set.getRuleNames(setFolder(), 6).isEmpty());
    EXPECT_TRUE(log.contains("INTERNAL", "(mRuleTableSet.contains(type)) at"));
    EXPECT_TRUE(log.contains("INTERNAL", "(L_PTR(table)) at"));
}

TEST_F(RuleTableSetTest, ReplacingAndTheModifiedStateOfSeveralTables)
{
    IRuleTableSet set;
    // The loaded set is a temporary that lives to the end of this statement; `fresh` is a full
    // copy and does not depend on it.
    UlmarGenerics::LeadRulesSet fresh(*loadFile(ruletest::fixture("DPRS4Fiducials.xml")));
    EXPECT_FALSE(set.isModified());
    set.replaceTable(&fresh, 8); // no such table: nothing changes
    EXPECT_FALSE(set.isModified());
    set.replaceTable(&fresh, DprsFiducials); // a table never read takes the rules too
    // The rules meant for fiducials are taken by the ignore table as well: the type picks the
    // slot, and the content is not compared with it.
    set.replaceTable(&fresh, DprsIgnore);
    EXPECT_TRUE(set.isModified());
    EXPECT_EQ(conditionsOf(set, DprsIgnore, setFolder()), (QStringList{"LocalFid", "GlobalFid"}));
    EXPECT_THROW(set.replaceTable(nullptr, DprsIgnore), InternalException);

    set.clearModified();
    EXPECT_FALSE(set.isModified());
    // A change made through the held rules counts as well.
    set.getRuleSet(setFolder(), DprsIgnore)->deleteCondition("GlobalFid");
    EXPECT_TRUE(set.isModified());
    set.clearModified();
    EXPECT_FALSE(set.isModified());
}

TEST_F(RuleTableSetTest, PackageTypeOffersTheFactorOptions)
{
    IRuleTableSet set;
    LeadRulesSetZELK* components = set.getRuleSet(setFolder(), DprsComponents);
    ASSERT_NE(components, nullptr);
    EXPECT_TRUE(facade.askedOptions.contains("pkg_type"));
    EXPECT_EQ(components->getTermOptionsByName("Package Type"), facade.ruleTableOptions.value("pkg_type"));
    // Term names are matched without regard to case here, while condition names compare exactly.
    EXPECT_EQ(components->getTermOptionsByName("package type"), facade.ruleTableOptions.value("pkg_type"));
    // Only "Package Type" takes its options from the factor; other terms keep those stored in the
    // file.
    EXPECT_EQ(components->getTermOptionsByName("MountType"), (QStringList{"SMT", "THT", "PRESSFIT"}));
    EXPECT_EQ(components->getTermDefinitions().first().options, facade.ruleTableOptions.value("pkg_type"))
        << "stored options refreshed";

    // Every on-demand call refreshes the options.
    facade.ruleTableOptions["pkg_type"] = {"LGA"};
    components = set.getRuleSet(setFolder(), DprsComponents);
    EXPECT_EQ(components->getTermDefinitions().first().options, QStringList{"LGA"});
    EXPECT_FALSE(set.isModified()) << "refreshed options are no edit";

    // A table without the term asks nothing.
    facade.askedOptions.clear();
    // The holes table has no "Package Type" term, so the model context is not asked.
    ASSERT_NE(set.getRuleSet(setFolder(), DprsHoles), nullptr);
    EXPECT_TRUE(facade.askedOptions.isEmpty());
}

TEST_F(RuleTableSetTest, MissingFactorDefinitionsAreAnInternalError)
{
    // Without options for pkg_type the refresh fails, although the files themselves are there and
    // readable.
    facade.ruleTableOptions.clear();
    IRuleTableSet set;
    LogCapture log;
    EXPECT_EQ(set.load(setFolder(), false), StatusRuleTableUnread);
    EXPECT_TRUE(log.contains("INTERNAL", "(L_PTR(factorDef)) at code/zelk/zelk_rules"));
    // The rules were read; only their options are missing.
    ASSERT_NE(set.getRuleSet(QString(), DprsComponents), nullptr);
    EXPECT_THROW(set.getRuleSet(QString(), DprsComponents)->getTermOptionsByName("Package Type"), InternalException);
    EXPECT_EQ(set.getRuleSet(setFolder(), DprsComponents), nullptr) << "the refresh fails";
    TextPairList results;
    EXPECT_EQ(set.query(setFolder(), DprsComponents, {}, results, kStandard), 0) << "queries need no options";
    // The single result is the answer of the components table to a query without pairs.
    EXPECT_EQ(results.size(), 1);

    // The default context knows no factor definitions either.
    setModelContext(nullptr);
    RuleTable fiducials("DPRS4Fiducials.xml");
    // A table read by itself reports the same status as one read through the set.
    EXPECT_EQ(fiducials.read(setFolder(), false), StatusRuleTableUnread);
    EXPECT_EQ(Storage::getSystemFolder(), systemFolder());
}

TEST_F(RuleTableSetTest, AnExceptionInsideAnswersItsStatusNotSuccess)
{
    // The facade raises this number when it is asked for options. The load catches the exception
    // and returns the number as its status, so the caller does not see a success.
    facade.throwStatus = 876099;
    IRuleTableSet set;
    LogCapture log;
    EXPECT_EQ(set.load(setFolder(), false), 876099);
    EXPECT_FALSE(log.texts("ERROR").empty()) << "shown in the error box";
    TextPairList results;
    EXPECT_EQ(set.query(setFolder(), DprsFiducials, {}, results, kStandard), 0)
        << "the rules are read, only their refresh failed";
    // A set folder asks for the refresh again, which raises again; calls without a status answer
    // with null or an empty list.
    EXPECT_EQ(set.getRuleSet(setFolder(), DprsFiducials), nullptr);
    EXPECT_TRUE(set.getRuleNames(setFolder(), DprsFiducials).isEmpty());
}

TEST(RuleTableFiles, SixTablesWithFixedFileNames)
{
    const QStringList expected{"DPRS4Components.xml", "DPRS4Fiducials.xml", "DPRS4Restrictions.xml",
                               "DPRS4Testpoints.xml", "DPRS4Holes.xml",     "DPRS4Ignore.xml"};
    // Nothing is read in this test, so it needs neither the folders nor the facade of the fixture.
    RuleTableSet set;
    for (int type = 0; type < DprsTableCount; ++type) {
        EXPECT_EQ(dprsRuleFileName(type), expected[type]);
        ASSERT_NE(set.table(type), nullptr);
        EXPECT_EQ(set.table(type)->fileName(), expected[type]);
        // getLoadedRuleSet does not read on demand: it is null for each table until something else
        // has read it.
        EXPECT_EQ(set.getLoadedRuleSet(type), nullptr);
    }
    // Type 6 is one past the last table and gives a null name and a null table.
    EXPECT_EQ(dprsRuleFileName(6), QString());
    EXPECT_EQ(set.table(6), nullptr);
}

} // namespace
