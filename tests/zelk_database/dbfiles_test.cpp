// Rule-table files and the stages file of the database: table type names, where a set's rule
// file is read from (with the fall-back to the system folder), the validators, the system
// tables and the demo installation's tables, saving, and the stages file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <string>

#include "InternalException.h"
#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model.h"
#include "zelk_database.h"
#include "zelk_rules.h"
#include "zelk_stages.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using UlmarGenerics::LeadRulesSet;
using ZELK::Database;

namespace {

// SetUp stores this under adm_cipher_key before a test reads or saves a table.
const char* const kTestKey = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";
// Serves both as the set's name and as its folder name under sets, and is the one name
// FakeDatabase recognises.
const QString kSet = QStringLiteral("Supplier A");

// The raw pointer from the loader goes straight into a unique_ptr, so the caller owns the table. A
// bad status is only a non-fatal failure here and the result may be null, which is why callers
// assert on it before use.
std::unique_ptr<LeadRulesSet> loadRules(const QString& path)
{
    LeadRulesSet* loaded = nullptr;
    const int status = gen__rules_load(path.toLocal8Bit().constData(), &loaded);
    EXPECT_EQ(status, 0) << path.toStdString();
    return std::unique_ptr<LeadRulesSet>(loaded);
}

// A lead table with the given soldering terms, one option each.
QByteArray leadTable(const QList<QPair<QString, QString>>& terms)
{
    // Each pair becomes one TermDef, for example LeadType with the single option GULLWING. The
    // text is inserted without XML escaping, so terms must not hold markup characters. The empty
    // table LevelA is there so that a loaded file has a name to check through getAllNames.
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LeadRulesSet Version=\"1\">\n <TermDefinitions>\n";
    for (const auto& term : terms)
        text += QStringLiteral("  <TermDef name=\"%1\"><Option value=\"%2\"/></TermDef>\n")
                    .arg(term.first, term.second)
                    .toUtf8();
    text += " </TermDefinitions>\n <Table name=\"LevelA\"/>\n</LeadRulesSet>\n";
    return text;
}

// The order matters: the validator test removes index 2 to lose SubType and alters index 4 to
// spoil PackageType.
const QList<QPair<QString, QString>> kKnownSolderingTerms = {
    {"LeadType", "GULLWING"},  {"ExtLeadForm", "BENT"}, {"SubType", "FINE_PITCH"},
    {"LeadFormation", "GRID"}, {"PackageType", "QFP"},
};

// One classification set as the database sees it.
class FakeSet : public ZELK::SetRuleTables {
public:
    LeadRulesSet* getCompTypes() const override { return compTypes; }
    // Only overwrites the pointer. Whoever replaces a table must dispose of the old one, or it
    // leaks.
    void setCompTypes(LeadRulesSet* table) override { compTypes = table; }
    LeadRulesSet* getSolderingTypes() const override { return soldering; }
    void setSolderingTypes(LeadRulesSet* table) override { soldering = table; }
    ZELK::IRuleTableSet* getTableSet() const override { return tableSet.get(); }
    // The set owns both tables at the end of the test, so a pointer stored in it must not be
    // deleted elsewhere or held in both fields.
    ~FakeSet() override
    {
        delete compTypes;
        delete soldering;
    }

    // Null means that the set has no such table, which the package-name and save tests rely on.
    // Tests also assign these directly, bypassing the setters.
    LeadRulesSet* compTypes = nullptr;
    LeadRulesSet* soldering = nullptr;
    std::unique_ptr<ZELK::IRuleTableSet> tableSet = std::make_unique<ZELK::IRuleTableSet>();
};

class FakeDatabase : public Database {
public:
    // Other names give null, which is how the tests reach the unknown-set results: error 876001
    // when saving and an empty package list.
    ZELK::SetRuleTables* findSetRuleTables(const QString& setName) override { return setName == kSet ? &set : nullptr; }
    QString currentSetName() override { return current; }
    bool currentStagesHeader(QString& setName, QString& unitsText) override
    {
        setName = "My Classifications";
        unitsText = "Imperial";
        return true;
    }

    FakeSet set;
    // Empty unless a test assigns it, meaning that there is no current set.
    QString current;
};

class DbFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        baselow::resetFailures();
        // The placeholder files bring the folders into being; QFile::copy in copyDemo would not
        // create them.
        root.write("install/all/adm/.keep", QByteArray());
        root.write("sets/Supplier A/.keep", QByteArray());
        baselow::setInstallation(root.file("install").toStdString());
        baselow::setSetsFolder(root.file("sets").toStdString());
        baselow::setConfigValue("adm_cipher_key", kTestKey);
    }
    // The folders are settings outside the fixture, so they are cleared here, before the temporary
    // folder they point into is destroyed along with the fixture's members.
    void TearDown() override
    {
        baselow::setSetsFolder(std::string());
        baselow::setInstallation(std::string());
    }
    QString systemFile(const QString& name) const { return root.file("install/all/adm/" + name); }
    QString setFile(const QString& name) const { return root.file("sets/Supplier A/" + name); }
    QString setsFile(const QString& name) const { return root.file("sets/" + name); }
    // QFile::copy refuses to overwrite, hence the removal first. A failed assertion leaves only
    // this helper; the calling test carries on with its next statement.
    void copyDemo(const QString& name, const QString& to) const
    {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(testsupport::demoDir() + "/install/all/adm/" + name, to)) << name.toStdString();
    }

    TempDir root;
    FakeDatabase db;
    LogCapture log;
};

TEST_F(DbFiles, RuleTableTypeNames)
{
    // The rows show that case is ignored, that the .xml ending is optional and that singular and
    // plural both match: "fiducials" gives 1 and "TESTPOINT" gives 3. An empty name counts as type
    // 0.
    const struct Row {
        const char* name;
        int type;
    } rows[] = {
        {"", 0},      {"Component", 0},  {"fiducials", 1},    {"Restrictions.xml", 2}, {"TESTPOINT", 3},
        {"Holes", 4}, {"Ignore.xml", 5}, {"Comptype.xml", 6}, {"LEAD_RULES.XML", 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Database::ruleTableTypeFromName(row.name), row.type) << row.name;
    // The prefixed file name is not a type name, although the system folder uses it for the
    // component table. An unknown name is logged and thrown, not mapped to type 0.
    EXPECT_THROW(Database::ruleTableTypeFromName("DPRS4Components.xml"), InternalException);
    EXPECT_TRUE(log.contains("INTERNAL", "(found == true)"));

    const char* names[] = {"Component", "Fiducial", "Restrictions", "Testpoint", "Holes", "Ignore"};
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(Database::ruleTableTypeName(type), names[type]) << type;
    // Numbers outside 0 to 5 fall back to the name of type 0. That includes 6, which the opposite
    // lookup does return for Comptype.xml, so the two functions are not inverses over the whole
    // range.
    EXPECT_EQ(Database::ruleTableTypeName(6), "Component");
    EXPECT_EQ(Database::ruleTableTypeName(-1), "Component");
}

TEST_F(DbFiles, RuleFilePathFallsBackToTheSystemFolder)
{
    // The three files set up distinct cases: the system folder and Other have a plain
    // lead_rules.xml, while Supplier A has only an .adm file. That file's content does not matter,
    // because only its path is resolved here.
    root.write("install/all/adm/lead_rules.xml", leadTable(kKnownSolderingTerms));
    root.write("sets/Supplier A/Comptype.adm", "stored form only");
    root.write("sets/Other/lead_rules.xml", leadTable(kKnownSolderingTerms));

    // An empty expected path means that nothing was found. Supplier A lacks lead_rules.xml, so the
    // first row falls back to the system file and the second, with fall-back off, gets nothing. In
    // the last two rows Other is current and has the file, yet with fall-back on and no set named
    // the system file is chosen.
    const struct Row {
        const char* setName;
        const char* current;
        const char* file;
        int mode;
        bool fallBack;
        QString expected;
    } rows[] = {
        {"Supplier A", "", "lead_rules.xml", 0, true, systemFile("lead_rules.xml")},
        {"Supplier A", "", "lead_rules.xml", 0, false, QString()},
        {"Supplier A", "", "Comptype.xml", 0, false, setFile("Comptype.adm")},
        // Mode 1 keeps the plain name while plain files are allowed.
        {"Supplier A", "", "Comptype.xml", 1, false, QString()},
        // No set and no current set: the system folder, never the file-system root.
        {"", "", "lead_rules.xml", 0, false, systemFile("lead_rules.xml")},
        {"", "Other", "lead_rules.xml", 0, false, setsFile("Other/lead_rules.xml")},
        {"", "Other", "lead_rules.xml", 0, true, systemFile("lead_rules.xml")},
    };
    for (const Row& row : rows) {
        db.current = row.current;
        EXPECT_EQ(db.resolveRuleFilePath(row.setName, row.file, row.mode, row.fallBack), row.expected)
            << row.setName << " / " << row.current << " / " << row.file << " mode " << row.mode << " fall-back "
            << row.fallBack;
    }

    // The loader hands over a table the caller must delete, so even the expected null goes through
    // a unique_ptr. Without fall-back the missing file gives null; with it, the system file is
    // loaded, recognisable by its LevelA table.
    EXPECT_EQ(std::unique_ptr<LeadRulesSet>(db.loadSetRuleFile(kSet, "lead_rules.xml", false)), nullptr);
    std::unique_ptr<LeadRulesSet> fromSystem(db.loadSetRuleFile(kSet, "lead_rules.xml", true));
    ASSERT_NE(fromSystem, nullptr);
    EXPECT_EQ(fromSystem->getAllNames(), QStringList({"LevelA"}));
}

TEST_F(DbFiles, SolderingValidatorReportsMissingTermsAndUnknownOptions)
{
    // Both lists are copies, each with a single defect, so every failing row can be tied to one
    // message.
    QList<QPair<QString, QString>> withoutSubType = kKnownSolderingTerms;
    withoutSubType.removeAt(2);
    QList<QPair<QString, QString>> unknownOption = kKnownSolderingTerms;
    unknownOption[4].second = "NOT_A_PACKAGE";

    const struct Row {
        const char* label;
        QList<QPair<QString, QString>> terms;
        bool valid;
        const char* line;
    } rows[] = {
        {"all known", kKnownSolderingTerms, true, nullptr},
        {"no SubType", withoutSubType, false, "Term Name SubType not found in Lead Table "},
        {"unknown package", unknownOption, false, "PackageType option name NOT_A_PACKAGE not found "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Without clearing, a failure line from an earlier row would still be found and hide a
        // missing one.
        log.clear();
        root.write("sets/Supplier A/lead_rules.xml", leadTable(row.terms));
        // Reading runs the validator and logs its verdict, but returns the table either way. The
        // explicit validate call below then checks the same verdict directly.
        std::unique_ptr<LeadRulesSet> table(db.readSetRuleFile(kSet, "lead_rules.xml", nullptr));
        ASSERT_NE(table, nullptr) << "a table that fails its validator is still used";
        EXPECT_EQ(LeadRuleSetSoldering("lead_rules.xml", table.get()).validate(), row.valid);
        EXPECT_EQ(log.contains("ERROR", "Table validator has failed in validating lead_rules.xml"), !row.valid);
        // The valid row has no message to look for, so its null must not reach the log search.
        if (row.line) {
            EXPECT_TRUE(log.contains("NONE", row.line));
        }
    }
    // The two validators differ on a missing table: the soldering one rejects null, while the
    // general one accepts it.
    EXPECT_FALSE(LeadRuleSetSoldering("lead_rules.xml", nullptr).validate());
    EXPECT_TRUE(LeadRuleSetGeneral::create("DPRS4Holes.xml", nullptr)->validate());
}

TEST_F(DbFiles, SystemTablesNeedTheInstallationsFiles)
{
    // The installation's folder holds only the placeholder at this point, so the read must fail
    // with this code.
    EXPECT_EQ(db.readSystemRuleTables(ZELK::Storage::getSystemFolder()), 876051);

    Database other;
    // Eight files for eight table types: Comptype.xml is type 6, lead_rules.xml is type 7 and the
    // six prefixed files fill types 0 to 5.
    for (const char* name : {"Comptype.xml", "lead_rules.xml", "DPRS4Components.xml", "DPRS4Fiducials.xml",
                             "DPRS4Restrictions.xml", "DPRS4Testpoints.xml", "DPRS4Holes.xml", "DPRS4Ignore.xml"})
        copyDemo(name, systemFile(name));
    ASSERT_EQ(other.readSystemRuleTables(ZELK::Storage::getSystemFolder()), 0);
    ASSERT_NE(other.getSystemRuleTable(6), nullptr);
    ASSERT_NE(other.getSystemRuleTable(7), nullptr);
    for (int type = 0; type < 6; ++type)
        EXPECT_NE(other.getSystemRuleTable(type), nullptr) << type;
    EXPECT_EQ(other.readSystemRuleTables(ZELK::Storage::getSystemFolder()), 0) << "read once";
}

// Every demo table loads, the package types are the parts library's, and the lead table
// passes its validator.
TEST_F(DbFiles, DemoTablesLoadAndValidate)
{
    const QString demo = testsupport::demoDir() + "/install/all/adm/";
    for (const char* name : {"Comptype.xml", "lead_rules.xml", "DPRS4Components.xml", "DPRS4Fiducials.xml",
                             "DPRS4Restrictions.xml", "DPRS4Testpoints.xml", "DPRS4Holes.xml", "DPRS4Ignore.xml"}) {
        // These tables are read straight from the demo installation by path, with no Database in
        // between.
        std::unique_ptr<LeadRulesSet> table = loadRules(demo + name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_FALSE(table->getConditionList().isEmpty()) << name;
    }

    std::unique_ptr<LeadRulesSet> leads = loadRules(demo + "lead_rules.xml");
    EXPECT_EQ(leads->getAllNames(), QStringList({"LevelA", "LevelB", "LevelC"}));
    EXPECT_TRUE(LeadRuleSetSoldering("lead_rules.xml", leads.get()).validate());

    // The database looks in the set's folder, so the demo file has to be copied there before it
    // can be read as the set's own table.
    copyDemo("Comptype.xml", setFile("Comptype.xml"));
    // The set takes ownership and deletes the table in its destructor.
    db.set.compTypes = db.readSetRuleFile(kSet, "Comptype.xml", nullptr);
    const QStringList packages = db.getPackageTypeNames(kSet);
    EXPECT_TRUE(packages.contains("BGA"));
    for (const QString& package : packages) {
        // Starting from zero, a count of exactly 1 means that the parts library knows the package
        // under one unambiguous entry.
        int count = 0;
        EXPECT_EQ(kbn__eda_search_package_type(package.toLocal8Bit().constData(), &count), 0);
        EXPECT_EQ(count, 1) << package.toStdString();
        // The package is checked in both directions: as the value of an Alias rule it must lead to
        // at least one condition, and as a condition name it must yield a BaseType value.
        EXPECT_FALSE(LeadRulesSet::getConditions(db.set.compTypes, "STANDARD", "Alias", package).isEmpty())
            << package.toStdString();
        EXPECT_FALSE(LeadRulesSet::getRuleValueForCondition(db.set.compTypes, "STANDARD", package, "BaseType").isEmpty())
            << package.toStdString();
    }
}

TEST_F(DbFiles, PackageTypeNamesNeverHoldTheWildcard)
{
    // Two Alias rules, one with the value "*" and one with BGA. A list built from the raw values
    // would hold both, so the exact comparison at the end catches a wildcard slipping through.
    root.write("sets/Supplier A/Comptype.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<LeadRulesSet Version="1">
  <Conditions><Condition name="Any" /><Condition name="Bga" /></Conditions>
  <Table name="STANDARD">
    <Rule name="Alias" value="*" condition="Any" />
    <Rule name="Alias" value="BGA" condition="Bga" />
  </Table>
</LeadRulesSet>
)");
    // An unknown set gives an empty list, unlike a known set without a table, which gets the
    // library's types.
    EXPECT_TRUE(db.getPackageTypeNames("No such set").isEmpty());
    const QStringList library = db.getPackageTypeNames(kSet);
    EXPECT_TRUE(library.contains("CHIP")) << "without a table: the parts library's package types";
    db.set.compTypes = db.readSetRuleFile(kSet, "Comptype.xml", nullptr);
    // Once the set has a table, its aliases replace the library's list instead of adding to it, so
    // CHIP is gone.
    EXPECT_EQ(db.getPackageTypeNames(kSet), QStringList({"BGA"}));
}

TEST_F(DbFiles, SavedTablesReadBackInBothForms)
{
    // A known set without a table is a success that creates no file; an unknown set is an error.
    EXPECT_EQ(db.saveCompTypes(kSet), 0) << "no table: nothing to write";
    EXPECT_FALSE(QFile::exists(setFile("Comptype.xml")));
    EXPECT_EQ(db.saveLeadRules("No such set"), 876001);

    // release() passes ownership to the set; keeping the unique_ptr as well would delete the table
    // twice.
    db.set.soldering = loadRules(testsupport::demoDir() + "/install/all/adm/lead_rules.xml").release();
    ASSERT_EQ(db.saveLeadRules(kSet), 0);
    // One save must produce both the plain and the .adm file, and the same loader reads either.
    // The comparison covers table and condition names, not the rule values.
    for (const char* name : {"lead_rules.xml", "lead_rules.adm"}) {
        std::unique_ptr<LeadRulesSet> back = loadRules(setFile(name));
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(back->getAllNames(), db.set.soldering->getAllNames()) << name;
        EXPECT_EQ(back->conditionNames(), db.set.soldering->conditionNames()) << name;
    }

    // Replacing a table by itself keeps it; by another destroys the old one.
    LeadRulesSet* held = db.set.soldering;
    // Deleting the old table unconditionally would leave the set with a dangling pointer here, as
    // old and new are the same object.
    db.replaceRuleTable(kSet, held, 7);
    EXPECT_EQ(db.set.soldering, held);
    // The set owns this table after the call, and held must not be used any more because its table
    // has been destroyed.
    auto* fresh = new LeadRulesSet();
    db.replaceRuleTable(kSet, fresh, 7);
    EXPECT_EQ(db.getRuleTable(kSet, 7), fresh);
}

TEST_F(DbFiles, StagesFileFromTheSetsFolderElseTheSystemFolder)
{
    // Builds a file with a single stage whose name tells which folder it was read from.
    const auto stagesFile = [](const char* stageName) {
        return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<RulesStageSet>
  <ADM_DB Version="1.0"/><Pyxo Version="1.0"/>
  <RulesStage mStageName="%1" mStageOrder="0">
    <Properties><Property name="mConstraintName" value="ar_min_pth"/></Properties>
  </RulesStage>
</RulesStageSet>
)")
            .arg(stageName)
            .toUtf8();
    };
    // Reads into a new object each time, so no stage carries over between calls. It also checks
    // that loading does not mark the stages as modified. EXPECT is used because ASSERT cannot
    // return from a function that yields a value.
    const auto readNames = [this] {
        ZELK::AnalysisStages stages;
        EXPECT_EQ(db.readStages(&stages), 0);
        EXPECT_FALSE(stages.isModified());
        return stages.getStageNames();
    };
    EXPECT_EQ(db.readStages(nullptr), 876001);

    root.write("install/all/adm/RuleStagesSet.xml", stagesFile("SystemStage"));
    EXPECT_EQ(readNames(), QStringList({"SystemStage"}));

    // The sets folder's file wins, also when only its ".adm" form is there.
    const QString setsStages = root.write("sets/RuleStagesSet.xml", stagesFile("SetsStage"));
    EXPECT_EQ(readNames(), QStringList({"SetsStage"}));
    ZELK::AnalysisStages toStore;
    ASSERT_EQ(db.readStages(&toStore), 0);
    // The header is filled in on the stages object before it is saved, with the same texts
    // FakeDatabase reports as the current header.
    toStore.setFileHeader("My Classifications", "Imperial");
    ASSERT_EQ(db.saveEntityFile(&toStore, "RuleStagesSet.xml", QString(), QString(), 0, ZELK::Storage::EncryptedOnly),
              0);
    // With the plain file gone, only the .adm form is left in the sets folder. Reading SetsStage
    // again proves that it was used, since the fall-back would give SystemStage.
    QFile::remove(setsStages);
    ASSERT_TRUE(QFile::exists(setsFile("RuleStagesSet.adm")));
    EXPECT_EQ(readNames(), QStringList({"SetsStage"}));

    // Saving writes the process's stages into the sets folder in both forms.
    QFile::remove(setsFile("RuleStagesSet.adm"));
    // Both forms are gone from the sets folder by now, so the shared stages fetched after the
    // reset have to come from the system file.
    ASSERT_EQ(db.resetStages(), 0);
    ZELK::AnalysisStages* shared = db.getStages();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getStageNames(), QStringList({"SystemStage"}));
    EXPECT_EQ(db.getStages(), shared) << "one object for the process";
    // Index 1 places the new stage after SystemStage, the order expected in the final read.
    shared->insertStage("Added", 1);
    ASSERT_EQ(db.saveStages(shared), 0);
    EXPECT_TRUE(QFile::exists(setsFile("RuleStagesSet.xml")));
    EXPECT_TRUE(QFile::exists(setsFile("RuleStagesSet.adm")));
    // Leaves the .adm form as the only saved copy. If it were ignored, the system file would
    // answer with SystemStage alone and "Added" would be missing.
    QFile::remove(setsFile("RuleStagesSet.xml"));
    EXPECT_EQ(readNames(), QStringList({"SystemStage", "Added"}));
}

} // namespace
