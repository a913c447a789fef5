// Rule files: the round trip of every table kind in both forms, and what a broken file answers.
#include <gtest/gtest.h>

#include <QFile>

#include <memory>

#include "RuleFiles.h"
#include "RuleSetText.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"

using namespace UlmarGenerics;
using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

const char* const kTestKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The file name goes through QFile::encodeName because the loader takes a local 8-bit path. The
// set it hands out is raw and belongs to the caller, so the unique_ptr takes it over. After a
// failed load the pointer is expected to be null, and callers test it before they look inside.
std::unique_ptr<LeadRulesSet> load(const QString& path, int* status = nullptr)
{
    LeadRulesSet* set = nullptr;
    const int s = gen__rules_load(QFile::encodeName(path).constData(), &set);
    if (status)
        *status = s;
    return std::unique_ptr<LeadRulesSet>(set);
}

int save(LeadRulesSet& set, const QString& path, bool encrypted)
{
    return gen__rules_save(&set, QFile::encodeName(path).constData(), encrypted);
}

class RuleFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Failures armed by failNthCall and the configured key live outside the fixture object, so
        // both are put in order before each test. Saving or loading an .adm file needs the key,
        // and one test below blanks it.
        baselow::resetFailures();
        baselow::setConfigValue("adm_cipher_key", kTestKey);
    }
    void TearDown() override { baselow::resetFailures(); }
    // gtest builds a new fixture object for each test, so files written under the same name in two
    // tests do not meet.
    TempDir dir;
};

// Every table kind, with what its example file holds.
struct Kind {
    const char* file;
    int tables;
    int conditions;
    int rules;
    int termDefinitions;
};

// gtest finds this by argument lookup and shows the file name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.file; }

class RuleFileKinds : public RuleFiles, public ::testing::WithParamInterface<Kind> {};

// Loads an example file, checks its counts, then takes the set through the plain and the stored
// form. The sets are compared by the text that ruletest::describe gives for them.
TEST_P(RuleFileKinds, RoundTripKeepsEverythingInBothForms)
{
    const Kind kind = GetParam();
    int status = -1;
    auto original = load(ruletest::fixture(kind.file), &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->getAllNames().size(), kind.tables);
    EXPECT_EQ(original->conditionNames().size(), kind.conditions);
    // Rules are summed over the tables of the file: lead_rules.xml has three tables with two rules
    // each, which makes the 6 in its row.
    int rules = 0;
    for (const QString& table : original->getAllNames())
        rules += original->getLeadRuleTable(table)->getRules().size();
    EXPECT_EQ(rules, kind.rules);
    EXPECT_EQ(original->getTermDefinitions().size(), kind.termDefinitions);
    // Loading fills the set, but must not count as an edit.
    EXPECT_FALSE(original->isChanged());

    const QString plain = dir.file(kind.file);
    ASSERT_EQ(save(*original, plain, false), 0);
    auto fromPlain = load(plain, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ruletest::describe(*fromPlain), ruletest::describe(*original));

    // Writing what was read gives the same bytes: the layout has one written form.
    const QByteArray firstBytes = testsupport::readFile(plain);
    ASSERT_EQ(save(*fromPlain, plain, false), 0);
    EXPECT_EQ(testsupport::readFile(plain), firstBytes);

    // Cuts the four characters of ".xml" and puts the other suffix on, so DPRS4Holes.xml becomes
    // DPRS4Holes.adm. The suffix matters, since loading goes by it.
    const QString stored = plain.left(plain.size() - 4) + ".adm";
    ASSERT_EQ(save(*original, stored, true), 0);
    const QByteArray storedBytes = testsupport::readFile(stored);
    // The stored form is known by its first four bytes, and the name of the root element must not
    // be readable in it.
    EXPECT_TRUE(storedBytes.startsWith("ADM1"));
    EXPECT_FALSE(storedBytes.contains("LeadRulesSet"));
    auto fromStored = load(stored, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ruletest::describe(*fromStored), ruletest::describe(*original));
}

// The numbers follow the order of the fields in Kind: tables, conditions, rules, term definitions.
// For lead_rules.xml that is 3, 2, 6 and 5.
INSTANTIATE_TEST_SUITE_P(EveryTableKind, RuleFileKinds,
                         ::testing::Values(Kind{"Comptype.xml", 1, 2, 6, 2}, Kind{"lead_rules.xml", 3, 2, 6, 5},
                                           Kind{"DPRS4Components.xml", 1, 3, 5, 2},
                                           Kind{"DPRS4Fiducials.xml", 1, 2, 2, 1},
                                           Kind{"DPRS4Restrictions.xml", 1, 1, 2, 0},
                                           Kind{"DPRS4Testpoints.xml", 1, 2, 2, 0}, Kind{"DPRS4Holes.xml", 1, 2, 2, 1},
                                           Kind{"DPRS4Ignore.xml", 1, 2, 2, 3}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             QString name = QString::fromLatin1(info.param.file);
                             // Drops ".xml", as gtest does not accept a dot in the name of a
                             // parameterized test.
                             name.chop(4);
                             return name.toStdString();
                         });

// Builds a set whose names and values hold quotes, angle brackets, ampersands, line breaks and
// tabs, and expects it back unaltered from both forms.
TEST_F(RuleFiles, ValuesThatNeedEscapingReadBackExactly)
{
    LeadRulesSet set;
    Condition c("Odd \"name\" <&>", 4);
    c.setEditable(false);
    // The condition takes the new term over, so nothing here deletes it.
    c.addTerm(new Term("Refdes", "A|B;C", "NE", "dflt", TermText));
    c.addTerm(new Term("Height", "MININT|12.5", "GE_LE", "", TermLengthMm));
    set.addCondition(c);
    // Values are kept in XML attributes, where a parser turns a bare line break or tab into a
    // blank. They only survive when they are written as character references.
    set.updateRules("STANDARD", {LeadRule("Fiducial Distance", "1e-05", c.getName(), TermLengthMil),
                                 LeadRule("Label", "line\nbreak\ttab", c.getName(), TermText)});
    TermDefinition def;
    def.name = "Package Type";
    // Options holding | or ; must not be split, and the option that is an empty string must not
    // get lost, so three options have to come back as three.
    def.options = {"a|b", "c;d", ""};
    def.defaultValue = "c;d";
    set.addTermDefinition(def);

    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "adm" : "xml");
        // The flag passed to save and the suffix of the file have to agree, because load has only
        // the name to go by.
        const QString path = dir.file(encrypted ? "odd.adm" : "odd.xml");
        ASSERT_EQ(save(set, path, encrypted), 0);
        int status = -1;
        auto read = load(path, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(ruletest::describe(*read), ruletest::describe(set));
    }
}

// Makes each broken file from a good one by a single replacement. If the example file is laid out
// differently and the searched text is not found, the replacement does nothing, the file loads,
// and the row fails on its status.
TEST_F(RuleFiles, BrokenFilesAnswerTheirStatusAndNameThePlace)
{
    const QByteArray good = testsupport::readFile(ruletest::fixture("DPRS4Holes.xml"));
    ASSERT_FALSE(good.isEmpty());
    QByteArray damagedStored;
    {
        auto set = load(ruletest::fixture("DPRS4Holes.xml"));
        ASSERT_EQ(save(*set, dir.file("damaged.adm"), true), 0);
        damagedStored = testsupport::readFile(dir.file("damaged.adm"));
        // An exclusive or with a value other than zero alters the byte whatever it was, for
        // instance 0x41 to 0x1b, while the length of the file stays the same.
        damagedStored[damagedStored.size() / 2] = static_cast<char>(damagedStored[damagedStored.size() / 2] ^ 0x5a);
    }
    // The searched text runs on into the next line, so that only the EQ term standing right before
    // the Symbol term is altered. The expected message names that place as Condition[1]/Term[1].
    QByteArray badOp = good;
    badOp.replace("op=\"EQ\" type=\"Options\" />\n      <Term name=\"Symbol\"",
                  "op=\"ABOUT\" type=\"Options\" />\n      <Term name=\"Symbol\"");
    // Here the text runs on to the start of Mounting0, which picks the last term of the condition
    // before it.
    QByteArray badType = good;
    badType.replace("type=\"Text\" />\n    </Condition>\n    <Condition name=\"Mounting0\"",
                    "type=\"Texture\" />\n    </Condition>\n    <Condition name=\"Mounting0\"");
    // Only the condition is renamed. The rule that refers to it says condition="Mounting0", which
    // the searched text does not match.
    QByteArray twice = good;
    twice.replace("name=\"Mounting0\"", "name=\"Tooling0\"");
    QByteArray noCondition = good;
    noCondition.replace(" condition=\"Mounting0\"", "");
    QByteArray badPriority = good;
    badPriority.replace("priority=\"2\"", "priority=\"second\"");

    // The file name is part of the case: the bytes in good are a valid rule file under an .xml
    // name, but are answered as damaged under f.adm.
    struct Row {
        const char* what;
        QByteArray content;
        const char* file;
        int status;
        const char* logged; // part of an ERROR line; empty when none is expected
    } rows[] = {
        {"not a rule file", "<ConstraintRefSet/>", "f.xml", XML_ERR_ROOT, "f.xml:1: ConstraintRefSet"},
        {"no XML at all", "Tooling=Yes", "f.xml", XML_ERR_PARSE, "f.xml"},
        {"unknown op code", badOp, "f.xml", RULES_ERR_FORMAT,
         "f.xml:22: LeadRulesSet/Conditions/Condition[1]/Term[1]: \"ABOUT\" is no op code"},
        {"unknown term type", badType, "f.xml", RULES_ERR_FORMAT, "Condition[1]/Term[2]: \"Texture\" is no term type"},
        {"a condition named twice", twice, "f.xml", RULES_ERR_FORMAT, "the condition \"Tooling0\" is named twice"},
        {"a rule without condition", noCondition, "f.xml", XML_ERR_NO_ATTR, "Table/Rule[2]"},
        {"a priority that is no number", badPriority, "f.xml", XML_ERR_VALUE, "Condition[2]"},
        {"damaged stored form", damagedStored, "f.adm", GEN_CRYPT_ERR_DAMAGED, ""},
        {"plain text under an .adm name", good, "f.adm", GEN_CRYPT_ERR_DAMAGED, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Rows share the names f.xml and f.adm, so each write replaces the content of an earlier
        // row.
        const QString path = dir.write(row.file, row.content);
        // Made anew for each row, so that a message of an earlier row cannot satisfy this one.
        LogCapture log;
        int status = -1;
        auto set = load(path, &status);
        EXPECT_EQ(status, row.status);
        // A broken file gives no set at all, not one filled up to the fault.
        EXPECT_FALSE(set);
        if (*row.logged) {
            EXPECT_TRUE(log.contains("ERROR", row.logged)) << (log.texts("ERROR").empty() ? "" : log.texts("ERROR")[0]);
        }
    }

    // Problems of content are all reported in one read.
    QByteArray both = badOp;
    // The copy has the unknown op code already and now gets the doubled name too. Reading must go
    // on after the first fault for both messages to appear.
    both.replace("name=\"Mounting0\"", "name=\"Tooling0\"");
    LogCapture log;
    int status = -1;
    EXPECT_FALSE(load(dir.write("both.xml", both), &status));
    EXPECT_EQ(status, RULES_ERR_FORMAT);
    EXPECT_TRUE(log.contains("ERROR", "is no op code"));
    EXPECT_TRUE(log.contains("ERROR", "is named twice"));
}

TEST_F(RuleFiles, MissingFilesAndArgumentsAreRefused)
{
    // A junk address that is never followed. It shows that the loader itself sets the pointer to
    // null when it fails, rather than leaving it as it was.
    LeadRulesSet* set = reinterpret_cast<LeadRulesSet*>(0x1234);
    LogCapture log;
    EXPECT_EQ(gen__rules_load(QFile::encodeName(dir.file("none.xml")).constData(), &set), RULES_ERR_MISSING);
    EXPECT_EQ(set, nullptr);
    EXPECT_TRUE(log.contains("ERROR", "none.xml: the rule file does not exist"));
    // A path that exists but is a folder gets the same answer as a missing file.
    EXPECT_EQ(gen__rules_load(QFile::encodeName(dir.path()).constData(), &set), RULES_ERR_MISSING);
    EXPECT_EQ(gen__rules_load(nullptr, &set), RULES_ERR_ARGS);
    // The missing out pointer decides the answer here, not the file: the status is RULES_ERR_ARGS
    // and not RULES_ERR_MISSING.
    EXPECT_EQ(gen__rules_load("x.xml", nullptr), RULES_ERR_ARGS);
    EXPECT_EQ(gen__rules_save(nullptr, "x.xml", false), RULES_ERR_ARGS);
    LeadRulesSet empty;
    // The set is valid, so it is the empty path that is refused.
    EXPECT_EQ(gen__rules_save(&empty, "", false), RULES_ERR_ARGS);
}

// Saves both forms, edits the set, then lets one step of saving fail at a time and compares the
// files with the bytes kept from before.
TEST_F(RuleFiles, AFailedSaveLeavesTheOldFileWhole)
{
    auto set = load(ruletest::fixture("DPRS4Testpoints.xml"));
    ASSERT_TRUE(set);
    const QString plain = dir.file("DPRS4Testpoints.xml");
    const QString stored = dir.file("DPRS4Testpoints.adm");
    ASSERT_EQ(save(*set, plain, false), 0);
    ASSERT_EQ(save(*set, stored, true), 0);
    const QByteArray plainBefore = testsupport::readFile(plain);
    const QByteArray storedBefore = testsupport::readFile(stored);
    // Without an edit a save that went through would write the same bytes, and the comparison
    // below could not tell it from a failed one.
    set->deleteCondition("Battery");
    set->deleteRules("STANDARD", "Battery");

    struct Row {
        // The step that is made to fail. The cipher step is tried with the encrypted form only,
        // while writing is tried with both.
        const char* kind;
        bool encrypted;
    } rows[] = {{"write", false}, {"cipher", true}, {"write", true}, {"rename", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + (row.encrypted ? " adm" : " xml"));
        // The 1 makes the very first call of this kind fail.
        baselow::failNthCall(row.kind, 1);
        EXPECT_NE(save(*set, row.encrypted ? stored : plain, row.encrypted), 0);
        // Disarmed before the files are read and the next row begins, so that each row sees its
        // own failure only.
        baselow::resetFailures();
        // Both files are compared in each row, so a failed save of one form may not touch the
        // other either.
        EXPECT_EQ(testsupport::readFile(plain), plainBefore);
        EXPECT_EQ(testsupport::readFile(stored), storedBefore);
    }
    // When compression fails the text is enciphered as it is, and still reads back.
    baselow::failNthCall("compress", 1);
    ASSERT_EQ(save(*set, stored, true), 0);
    int status = -1;
    auto reread = load(stored, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ruletest::describe(*reread), ruletest::describe(*set));
    // The save above went through, so from here on the edited set is what the stored file must
    // keep.
    const QByteArray storedNow = testsupport::readFile(stored);

    // Without a key the stored form cannot be written (nor read), and the plain one still can.
    baselow::setConfigValue("adm_cipher_key", "");
    EXPECT_EQ(save(*set, stored, true), GEN_CRYPT_ERR_KEY);
    EXPECT_EQ(testsupport::readFile(stored), storedNow);
    EXPECT_EQ(save(*set, plain, false), 0);
}

TEST_F(RuleFiles, ReadingReplacesWhatTheSetHeld)
{
    auto set = load(ruletest::fixture("DPRS4Ignore.xml"));
    ASSERT_TRUE(set);
    const QString before = ruletest::describe(*set);
    LeadRulesSet other;
    // Neither the condition nor the table OLD comes from the file. If reading added to the set
    // instead of replacing its content, they would show up in the description.
    other.addCondition(Condition("Stale", 1));
    other.updateRules("OLD", {LeadRule("Ignore", "Yes", "Stale")});
    XmlHelper xml;
    // The order is fixed: the file is opened, then the traversal is started with the expected root
    // element, and only then can the set read from the helper.
    ASSERT_EQ(xml.openExitingFile(ruletest::fixture("DPRS4Ignore.xml")), 0);
    ASSERT_EQ(xml.startTraversion(RuleFileRoot), 0);
    ASSERT_EQ(other.readFromXML(xml), 0);
    EXPECT_EQ(ruletest::describe(other), before);
}

} // namespace

// The installation's rule tables are what a set's first edit copies into its folder: read and
// written again they come out byte for byte, so that the copy differs from them by the edit.
TEST_F(RuleFiles, TheDemoInstallationsTablesWriteBackAsTheyAre)
{
    for (const char* file : {"Comptype.xml", "lead_rules.xml", "DPRS4Components.xml", "DPRS4Fiducials.xml",
                             "DPRS4Restrictions.xml", "DPRS4Testpoints.xml", "DPRS4Holes.xml", "DPRS4Ignore.xml"}) {
        SCOPED_TRACE(file);
        const QString path = testsupport::demoDir() + "/install/all/adm/" + file;
        auto set = load(path);
        ASSERT_TRUE(set);
        QByteArray text;
        // Gives the text a save would write without writing a file, so the installation's own
        // tables stay untouched.
        ASSERT_EQ(gen__rules_text(set.get(), &text), 0);
        const QByteArray held = testsupport::readFile(path);
        // Compared as std::string because gtest then shows differing lines of text.
        EXPECT_EQ(text.toStdString(), held.toStdString());
    }
}

// What a file gave and what it left out come back alike: the editable flag where it was written
// (true or false) and not where it was left out, an empty section where the file had one.
TEST_F(RuleFiles, AFileReadAndWrittenAgainComesBackAsItWas)
{
    // This text is both the input and the expected output, so it has to keep the writer's layout
    // down to the indentation, the blank before "/>" and the last line break. It has an empty
    // RuleDefinitions section and no TermDefinitions, and its three conditions show the flag as
    // true, false and left out.
    const QByteArray text = R"(<?xml version="1.0" encoding="UTF-8"?>
<LeadRulesSet Version="1">
  <RuleDefinitions />
  <Conditions>
    <Condition name="Stated" priority="1" editable="true">
      <Term name="Refdes" value="BT*" op="EQ" type="Text" />
    </Condition>
    <Condition name="Fixed" priority="2" editable="false" />
    <Condition name="Plain" priority="3" />
  </Conditions>
  <Table name="STANDARD">
    <Rule name="Test Point" value="No" condition="Stated" type="Options" />
    <Rule name="Test Point" value="Yes" condition="Plain" type="Options" />
  </Table>
</LeadRulesSet>
)";
    const QString path = dir.write("DPRS4Testpoints.xml", text);
    auto set = load(path);
    ASSERT_TRUE(set);
    // A flag left out reads as editable, the same as "true". The set must therefore also remember
    // whether it was written, or Stated and Plain could not come back differently.
    EXPECT_TRUE(set->getConditionByName("Plain")->isEditable());
    EXPECT_FALSE(set->getConditionByName("Fixed")->isEditable());
    QByteArray written;
    ASSERT_EQ(gen__rules_text(set.get(), &written), 0);
    EXPECT_EQ(written.toStdString(), text.toStdString());
    // A copy writes the same; a set made in code lists both sections, even empty.
    LeadRulesSet copy(*set);
    ASSERT_EQ(gen__rules_text(&copy, &written), 0);
    EXPECT_EQ(written.toStdString(), text.toStdString());
    LeadRulesSet made;
    made.addCondition(Condition("New", 1));
    ASSERT_EQ(gen__rules_text(&made, &written), 0);
    EXPECT_TRUE(written.contains("<TermDefinitions />") && written.contains("<RuleDefinitions />")) << written.data();
    // Nobody set the flag on this condition, so none is written.
    EXPECT_FALSE(written.contains("editable")) << written.data();
}
