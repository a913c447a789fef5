// Reading the rules of "RuleSet.xml" without making a record per rule: a table of "Rule"
// elements, each read through the rule set and through the record's own reading, which must
// give equal records, keys and log lines; the order of the rules when some go through the
// record's reading; and the records made only when a constraint's rules are asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RuleFixtures.h"
#include "TestSupport.h"

using rulefixtures::factor;
using rulefixtures::readDocument;
using rulefixtures::rule;
using rulefixtures::RuleSetTest;
using rulefixtures::rulesSet;
using testsupport::LogCapture;
using ZELK::ConstraintRef;
using ZELK::ConstraintRefData;
using ZELK::FactorRef;

namespace {

constexpr const char* kList = "layer_side|plating|technology|width";

// One "Rule" element of each kind the reading tells apart, with the constraint it is read for.
struct RuleKind {
    const char* what;
    const char* constraint;
    QByteArray rule;
    bool looked = true; // false: a rule that no lookup finds (a value that is no number)
};
std::vector<RuleKind> ruleKinds()
{
    const QByteArray all = factor("layer_side", "Inner") + factor("plating", "Plated") + factor("technology", "HDI") +
                           factor("width", "1");
    return {
        {"factors in the list's order", "spacing", rule("3", all)},
        {"factors in another order", "spacing",
         rule("4.5", factor("width", "2") + factor("technology", "Standard") + factor("layer_side", "Outer") +
                         factor("plating", "NonPlated"))},
        {"condition, second value and units of a factor", "spacing",
         rule("3", "<Factor mName=\"layer_side\" mConditionType=\"&lt;=\" mValue=\"Inner\" mValue2=\"Outer\" "
                   "mUnits=\"mm\"/>" +
                       factor("plating", "Plated") + factor("technology", "HDI") + factor("width", "0.5"))},
        {"empty texts are not absent ones", "spacing",
         rule("3", "<Factor mName=\"layer_side\" mConditionType=\"\" mValue=\"Inner\" mValue2=\"\" mUnits=\"\"/>" +
                       factor("plating", "Plated") + factor("technology", "HDI") + factor("width", "1"))},
        {"a rule without units", "spacing", rule("3", all, "")},
        {"units named in another case", "spacing", rule("0.1", all, "MM")},
        {"units of no known name", "spacing", rule("2", all, "furlong")},
        {"a text option that is no option", "spacing",
         rule("3", factor("layer_side", "Middle") + factor("plating", "Plated") + factor("technology", "HDI") +
                       factor("width", "1"))},
        {"a number that is no option", "spacing",
         rule("3", factor("layer_side", "Inner") + factor("plating", "Plated") + factor("technology", "HDI") +
                       factor("width", "1.7"))},
        {"a don't-care value", "spacing",
         rule("3", factor("layer_side", "Inner") + factor("plating", "Plated") + factor("technology", "RF") +
                       factor("width", "1"))},
        {"a number option written otherwise", "spacing",
         rule("3", factor("layer_side", "Inner") + factor("plating", "Plated") + factor("technology", "HDI") +
                       factor("width", "1.0000"))},
        {"a value that is no number", "ratio", rule("abc", all), false},
        {"a Boolean constraint", ".red_sm", rule("On", all, "")},
        {"a text constraint", "finish", rule("ENIG", all, "")},
        {"other children between the factors", "spacing",
         rule("3", "<Note/>" + factor("layer_side", "Inner") + "<!-- c -->" + factor("plating", "Plated") +
                       factor("technology", "HDI") + factor("width", "1"))},
    };
}

class RuleFileRead : public RuleSetTest {
protected:
    void SetUp() override
    {
        RuleSetTest::SetUp();
        auto* width = new ZELK::EntityAttrFactorDef(QStringLiteral("width"), ZELK::ValueType::Double, true, 5,
                                                    ZELK::EntityType::EntityLayer);
        width->setOptionsFromList({"0.5", "1", "2"}, 5);
        ASSERT_TRUE(factors->append(width));
        factors->getFactor("technology")->setDontCareValue(QStringLiteral("RF"));
    }

    // Everything a record holds that its reading sets, one line per part.
    static std::string describe(ConstraintRef* rule)
    {
        ConstraintRefData* data = rule->data();
        QString text = QStringLiteral("units %1 value '%2' (%3 %4)\n")
                           .arg(data->getUnits())
                           .arg(data->getStoredValueText(), data->getValue().toString(), data->getValue().typeName());
        text += "key " + data->getRuleKey().toString() + "\n";
        for (FactorRef* reference : data->getFactors()) {
            text +=
                QStringLiteral(
                    "factor %1 by %2: cond '%3'%4 value '%5'%6 value2 '%7'%8 units %9 dontcare %10 -> %11 %12\n")
                    .arg(reference->getName(), reference->getFactorDef()->getInternalName(),
                         reference->getConditionTypeText(), reference->getConditionTypeText().isNull() ? "(null)" : "",
                         reference->getValueTextAsStored(), reference->getValueTextAsStored().isNull() ? "(null)" : "",
                         reference->getValue2Text(), reference->getValue2Text().isNull() ? "(null)" : "")
                    .arg(reference->getUnits())
                    .arg(reference->isDontCare())
                    .arg(reference->getValue().toString(), reference->getValue2().toString());
        }
        return text.toStdString();
    }

    static std::string logText(const LogCapture& log)
    {
        std::string all;
        for (const auto& line : log.lines())
            all += line.category + ": " + line.text + "\n";
        return all;
    }

    // What a reading left: its log, every key with its value, and the named constraints' lists
    // and records.
    std::string outcome(const LogCapture& log, const std::vector<const char*>& constraintNames)
    {
        std::string text = logText(log);
        for (const KeyType& key : store().getRuleKeys())
            text += key.toString().toStdString() + " = " + store().getValue(key).toStdString() + "\n";
        for (const char* name : constraintNames) {
            text += std::string(name) + " " + store().getFactorsList(name).toStdString() + "\n";
            for (ConstraintRef* read : store().getOwnRules(name))
                text += describe(read);
        }
        return text;
    }
    // A file of these elements read at once (one reader, whose tables of texts and values serve
    // every element) and read one element a document, from a fresh store each: what each reading
    // left.
    std::pair<std::string, std::string> readAtOnceAndOneByOne(const std::vector<QByteArray>& elements,
                                                              const std::vector<const char*>& constraintNames)
    {
        std::pair<std::string, std::string> outcomes;
        restart();
        {
            LogCapture log;
            QByteArray all;
            for (const QByteArray& element : elements)
                all += element;
            const int status = read(all);
            outcomes.first = "status " + std::to_string(status) + "\n" + outcome(log, constraintNames);
        }
        restart();
        {
            LogCapture log;
            int status = 0;
            for (const QByteArray& element : elements) {
                status = read(element);
                if (status != 0)
                    break; // where the whole file's reading stops
            }
            outcomes.second = "status " + std::to_string(status) + "\n" + outcome(log, constraintNames);
        }
        return outcomes;
    }
};

TEST_F(RuleFileRead, EachRuleReadsAsTheRecordReadsIt)
{
    const std::vector<RuleKind> rows = ruleKinds();
    for (const RuleKind& row : rows) {
        if (!row.looked)
            continue; // NumericValuesThatAreNoNumbers
        const QByteArray element = rulesSet(row.constraint, kList, row.rule);
        // Through the rule set.
        restart();
        std::string throughSet;
        std::string setLog;
        {
            LogCapture log;
            ASSERT_EQ(read(element), 0) << row.what;
            setLog = logText(log);
            const QList<KeyType> keys = store().getRuleKeys();
            ASSERT_EQ(keys.size(), 1) << row.what;
            EXPECT_EQ(store().getPackedConstraintCount(), 1) << row.what << ": read without a record";
            ASSERT_EQ(store().getOwnRules(row.constraint).size(), 1) << row.what;
            ConstraintRef* read = store().getOwnRules(row.constraint).first();
            throughSet = describe(read);
            EXPECT_EQ(keys.first(), read->data()->getRuleKey()) << row.what;
            EXPECT_EQ(store().getValue(keys.first()), read->data()->getValueText(0, false, 6)) << row.what;
        }
        // Through the record's reading, the factor list set as reading the element sets it.
        restart();
        std::string throughRecord;
        std::string recordLog;
        {
            ASSERT_EQ(read(rulesSet(row.constraint, kList, "")), 0) << row.what;
            LogCapture log;
            UlmarGenerics::XmlHelper xml;
            ASSERT_EQ(xml.openFromBytes(row.rule), 0);
            ASSERT_EQ(xml.startTraversion("Rule"), 0);
            ConstraintRef record(rules.get());
            record.data()->setName(row.constraint);
            record.data()->setConstraintDef(constraints.get(row.constraint));
            ASSERT_EQ(record.readFromXML(xml), 0) << row.what;
            throughRecord = describe(&record);
            recordLog = logText(log);
        }
        EXPECT_EQ(throughSet, throughRecord) << row.what;
        EXPECT_EQ(setLog, recordLog) << row.what;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "failing row: " << row.what;
            return;
        }
    }
}

// Read through the walk, which makes a record of every rule, a file gives the set and the log
// that the module's own parse of it gives: every kind of rule, rules that only the records'
// reading takes (a factor without a value, a value that is no number) between others, and a
// constraint that is not defined.
TEST_F(RuleFileRead, TheWalkReadsTheSetTheDocumentGives)
{
    QByteArray body;
    std::vector<const char*> names;
    for (const RuleKind& row : ruleKinds()) {
        body += rulesSet(row.constraint, kList, row.rule);
        if (std::find_if(names.begin(), names.end(),
                         [&](const char* n) { return std::strcmp(n, row.constraint) == 0; }) == names.end())
            names.push_back(row.constraint);
    }
    const QByteArray all = factor("layer_side", "Inner") + factor("plating", "Plated") + factor("technology", "HDI");
    body += rulesSet("spacing", kList,
                     rule("1", all + factor("width", "0.5")) +
                         rule("2", all + "<Factor mName=\"width\" mConditionType=\"=\"/>") +
                         rule("x", all + factor("width", "2")) + rule("4", all + factor("width", "1")));
    body += rulesSet("no_such_constraint", kList, rule("1", all));
    std::string outcomes[2];
    for (int road = 0; road < 2; ++road) {
        restart();
        LogCapture log;
        const QByteArray document = rulefixtures::ruleSetXml(body);
        const int status = road == 0 ? read(body) : rulefixtures::readDocumentThroughWalk(*rules, document);
        outcomes[road] = "status " + std::to_string(status) + "\n" + outcome(log, names);
        // The duplicate's assertion is reported once per process, whichever reading meets it first.
        const std::string once = "INTERNAL: (mConstraintRefSetData->append(constraintRef) == true)";
        for (size_t at; (at = outcomes[road].find(once)) != std::string::npos;)
            outcomes[road].erase(at, outcomes[road].find("\n\n", at) + 2 - at);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_NE(outcomes[0].find("RuleSet.xml:"), std::string::npos) << "the places of the records' reports";
}

// Values 1..5 in file order; the third rule has a factor without a value, which only the
// record's reading takes, and the fourth one a factor that the list lacks, which extends it.
TEST_F(RuleFileRead, RulesReadEitherWayKeepTheNewestFirst)
{
    const QByteArray inner = factor("layer_side", "Inner");
    const QByteArray outer = factor("layer_side", "Outer");
    const QByteArray body = rulesSet(
        "spacing", "layer_side",
        rule("1", inner) + rule("2", outer) +
            rule("3", "<Factor mName=\"layer_side\" mConditionType=\"=\"/>" + factor("plating", "Plated")) +
            rule("4", outer + factor("plating", "NonPlated")) + rule("5", inner + factor("plating", "NonPlated")));
    LogCapture log;
    ASSERT_EQ(read(body), 0);
    EXPECT_EQ(store().getFactorsList("spacing"), "layer_side|plating");
    QStringList values;
    for (ConstraintRef* r : store().getOwnRules("spacing"))
        values << r->data()->getStoredValueText();
    EXPECT_EQ(values, QStringList({"5", "4", "3", "2", "1"}));
    EXPECT_EQ(store().getTotalRuleCount(), 5);
    // The rules before the list grew take keys of the longer list, as a reading of the saved
    // set gives them (a factor a rule lacks makes the byte 255).
    EXPECT_EQ(store().getValue(key("spacing", {1, 255})), "0.001");
    EXPECT_EQ(store().getValue(key("spacing", {2, 255})), "0.002");
    EXPECT_EQ(store().getValue(key("spacing", {1, 1})), "0.003");
    EXPECT_EQ(store().getValue(key("spacing", {1})), "");
    EXPECT_EQ(store().getValue(key("spacing", {2, 2})), "0.004");
    EXPECT_EQ(store().getValue(key("spacing", {1, 2})), "0.005");
    EXPECT_EQ(store().getRuleKeys().size(), 5);
}

// A numeric constraint's value that is no number is reported with its file and place, kept as
// written (shown, saved) and found by no lookup: a Leaf's key gives its Parent's value, never 0.
TEST_F(RuleFileRead, NumericValuesThatAreNoNumbers)
{
    struct Row {
        const char* what;
        const char* constraint;
        const char* text;     // as the file holds it
        const char* value;    // as read
        const char* lookedUp; // the value of the rule's key
    };
    const Row rows[] = {
        {"letters in a value with units", "spacing", "abc", "abc", ""},
        {"an unexpanded entity", "ratio", "&amp;min_ratio;", "&min_ratio;", ""},
        {"a number with letters after it", "spacing", "3mil", "3mil", ""},
        {"a Leaf's value: its Parent's is found", "ar_min_pth", "x", "x", "0.007"},
    };
    const QByteArray inner = factor("layer_side", "Inner");
    const QByteArray outer = factor("layer_side", "Outer");
    for (const Row& row : rows) {
        restart();
        LogCapture log;
        const QByteArray body = rulesSet("ar_min", "layer_side", rule("7", inner)) +
                                rulesSet(row.constraint, "layer_side", rule("2", outer) + rule(row.text, inner));
        UlmarGenerics::XmlHelper xml;
        ASSERT_EQ(xml.openFromBytes(rulefixtures::ruleSetXml(body), QStringLiteral("/sets/RuleSet.xml")), 0);
        ASSERT_EQ(xml.startTraversion(rules->getTag()), 0);
        ASSERT_EQ(rules->readFromXML(xml), 0) << row.what;
        const std::vector<std::string> errors = log.texts("ERROR");
        ASSERT_EQ(errors.size(), 1u) << row.what << "\n" << log.allLines();
        EXPECT_EQ(errors.front(),
                  "/sets/RuleSet.xml:1: ConstraintRefSet/ConstraintRulesSet[2]/Rule[2]: Rule value that is "
                  "no number, left out of the lookups: \"" +
                      std::string(row.value) + "\"\n")
            << row.what;
        const QList<ConstraintRef*> read = store().getOwnRules(row.constraint);
        ASSERT_EQ(read.size(), 2) << row.what;
        ConstraintRefData* kept = read.first()->data();
        EXPECT_EQ(kept->getStoredValueText(), row.value) << row.what;
        EXPECT_EQ(kept->getValueText(0, false, 6), row.value) << row.what;
        const KeyType noNumber = key(row.constraint, {1});
        EXPECT_EQ(store().getValue(noNumber).toStdString(), row.lookedUp) << row.what;
        EXPECT_FALSE(store().getRuleKeys().contains(noNumber)) << row.what;
        EXPECT_EQ(store().findRuleKeys(key(row.constraint, {255})), QList<KeyType>({key(row.constraint, {2})}))
            << row.what;
        KeyType found;
        QString text;
        ASSERT_TRUE(store().findFirstValue(key(row.constraint, {255}), found, text)) << row.what;
        EXPECT_EQ(found, key(row.constraint, {2})) << row.what;
        // Its key is still taken, and a save keeps the text.
        ConstraintRef* again = makeRule(row.constraint, "4", {{"layer_side", "Inner"}});
        EXPECT_FALSE(store().addRule(again)) << row.what;
        delete again;
        const QByteArray saved = write();
        EXPECT_TRUE(saved.contains("mValue=\"" + QByteArray(row.text) + "\"")) << row.what << "\n"
                                                                               << saved.toStdString();
        // Mended in an editor, the value is found.
        ASSERT_TRUE(rules->setRuleValue(read.first(), QStringLiteral("4"), true)) << row.what;
        EXPECT_NE(store().getValue(noNumber), row.lookedUp) << row.what;
        EXPECT_NE(store().getValue(noNumber), "") << row.what;
    }
}

// A rule naming a factor that its constraint's list lacks extends the list mid-read; a save and a
// read of what was saved must give every key its value again, the duplicate the longer list makes
// reported at the first reading as at the second.
TEST_F(RuleFileRead, AListExtendedWhileReadingKeepsEveryValueThroughASave)
{
    // The classification factor with two types; "pin_type" is one of the set's own factors.
    const auto setUpFactors = [this] {
        addOptionsFactor("PMC", {"Standard", "HDI"});
        ASSERT_NE(factors->getFactor("pin_type"), nullptr);
    };
    setUpFactors();
    const char* constraint = ".green_sm_via_tented";
    const QByteArray hdi = factor("PMC", "HDI");
    const QByteArray file = rulesSet(
        constraint, "PMC", rule("On", hdi, "") + rule("On", factor("pin_type", "ES"), "") + rule("Off", hdi, ""));
    const auto values = [this] {
        std::string text;
        for (const KeyType& key : store().getRuleKeys())
            text += key.toString().toStdString() + " = " + store().getValue(key).toStdString() + "\n";
        return text;
    };
    std::string first;
    QByteArray saved;
    {
        LogCapture log;
        ASSERT_EQ(read(file), 0);
        EXPECT_EQ(store().getFactorsList(constraint), "PMC|pin_type");
        EXPECT_EQ(store().getRuleCount(constraint), 2);
        const std::vector<std::string> reports = log.texts("NONE");
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "Duplicate rule in  .green_sm_via_tented \n"), 1);
        first = values();
        saved = write();
    }
    restart();
    setUpFactors();
    {
        LogCapture log;
        ASSERT_EQ(readDocument(*rules, saved), 0);
        EXPECT_EQ(values(), first);
        EXPECT_EQ(store().getRuleCount(constraint), 2);
    }
    // The first rule of a key in file order stays.
    EXPECT_NE(first.find(" = On\n"), std::string::npos) << first;
    EXPECT_EQ(first.find(" = Off\n"), std::string::npos) << first;
}

// A Parent's list extended mid-read extends its Leaves' lists: their rules read before take the
// longer keys too, so that the values stay where a reading of the saved set puts them.
TEST_F(RuleFileRead, AParentsListExtendedWhileReadingRekeysItsLeavesRules)
{
    const QByteArray file =
        rulesSet("ar_min_pth", "layer_side",
                 rule("3", factor("layer_side", "Inner")) + rule("4", factor("layer_side", "Outer"))) +
        rulesSet("ar_min", "layer_side", rule("5", factor("layer_side", "Inner") + factor("plating", "Plated")));
    const auto values = [this] {
        std::string text;
        for (const KeyType& key : store().getRuleKeys())
            text += key.toString().toStdString() + " = " + store().getValue(key).toStdString() + "\n";
        return text;
    };
    ASSERT_EQ(read(file), 0);
    EXPECT_EQ(store().getFactorsList("ar_min_pth"), "layer_side|plating");
    EXPECT_EQ(store().getValue(key("ar_min_pth", {1, 255})), "0.003");
    EXPECT_EQ(store().getValue(key("ar_min_pth", {2, 255})), "0.004");
    const std::string first = values();
    const QByteArray saved = write();
    restart();
    ASSERT_EQ(readDocument(*rules, saved), 0);
    EXPECT_EQ(values(), first);
    EXPECT_EQ(store().getTotalRuleCount(), 3);
}

TEST_F(RuleFileRead, RecordsAreMadeWhenAConstraintsRulesAreAskedFor)
{
    const QByteArray inner = factor("layer_side", "Inner");
    const QByteArray outer = factor("layer_side", "Outer");
    ASSERT_EQ(read(rulesSet("spacing", "layer_side", rule("3", inner) + rule("4", outer)) +
                   rulesSet("ratio", "layer_side", rule("1.5", inner))),
              0);
    EXPECT_EQ(store().getPackedConstraintCount(), 2);
    // Lookups, counts and names need no records.
    EXPECT_EQ(store().getValue(key("spacing", {2})), "0.004");
    EXPECT_EQ(store().getRuleCount("spacing"), 2);
    EXPECT_EQ(store().getTotalRuleCount(), 3);
    EXPECT_EQ(store().getConstraintNames(), QStringList({"ratio", "spacing"}));
    EXPECT_EQ(rules->getConstraintCount(), 2);
    EXPECT_FALSE(store().isModified(QString()));
    EXPECT_EQ(store().getPackedConstraintCount(), 2);

    // One constraint's rules make its records only.
    EXPECT_EQ(store().getOwnRules("spacing").size(), 2);
    EXPECT_EQ(store().getPackedConstraintCount(), 1);
    EXPECT_EQ(store().getConstraintNames(), QStringList({"ratio", "spacing"}));

    // A rule added to a constraint whose records are not made yet comes first.
    ConstraintRef* added = makeRule("ratio", "2.5", {{"layer_side", "Outer"}}, 5);
    ASSERT_TRUE(store().addRule(added));
    const QList<ConstraintRef*> ratio = store().getOwnRules("ratio");
    ASSERT_EQ(ratio.size(), 2);
    EXPECT_EQ(ratio.first(), added);
    EXPECT_EQ(ratio.last()->data()->getStoredValueText(), "1.5");
    EXPECT_EQ(store().getPackedConstraintCount(), 0);

    // A duplicate of a packed rule's key is refused.
    restart();
    ASSERT_EQ(read(rulesSet("spacing", "layer_side", rule("3", inner))), 0);
    ConstraintRef* duplicate = makeRule("spacing", "9", {{"layer_side", "Inner"}}, 2);
    EXPECT_FALSE(store().addRule(duplicate));
    delete duplicate;
    EXPECT_EQ(store().getRuleCount("spacing"), 1);
}

TEST_F(RuleFileRead, AFileWrittenFromPackedRulesReadsBackTheSame)
{
    const QByteArray body =
        rulesSet("spacing", "layer_side|plating",
                 rule("3", factor("layer_side", "Inner") + factor("plating", "Plated")) +
                     rule("4", factor("layer_side", "Outer") + factor("plating", "Plated")) +
                     rule("5.25", factor("plating", "NonPlated") + factor("layer_side", "Outer"), "mm"),
                 "RedFactor=\"0.2\"") +
        rulesSet("ar_min", "layer_side", rule("6", factor("layer_side", "Inner"))) +
        rulesSet("ar_min_pth", "layer_side", rule("7", factor("layer_side", "Inner")));
    ASSERT_EQ(read(body), 0);
    const QByteArray first = write();
    EXPECT_EQ(store().getPackedConstraintCount(), 0);
    // Read back, every key has its value (the rules come out in the other order: newest first).
    restart();
    ASSERT_EQ(readDocument(*rules, first), 0);
    EXPECT_EQ(store().getTotalRuleCount(), 5);
    EXPECT_EQ(store().getValue(key("spacing", {2, 2})), "0.206693") << "5.25 mm in inch";
    EXPECT_EQ(store().getValue(key("ar_min_pth", {1})), "0.007");
    EXPECT_DOUBLE_EQ(store().getRedFactor("spacing"), 0.2);
    restart();
    // The same file with every record made before writing.
    ASSERT_EQ(read(body), 0);
    for (const QString& name : store().getConstraintNames())
        store().getOwnRules(name);
    EXPECT_EQ(write(), first);
}

// A file of many elements read by one reader must give what reading the same elements one document
// at a time gives, rules that go through the records' reading, reports and duplicates included.
TEST_F(RuleFileRead, ManyElementsReadAtOnceGiveWhatEachElementGives)
{
    const std::vector<const char*> constraintNames = {"spacing", "ratio", "ar_min_pth",
                                                      "finish",  "count", "ar_min_via"};
    const char* sides[] = {"Inner", "Outer"};
    const char* platings[] = {"Plated", "NonPlated"};
    const char* technologies[] = {"Standard", "HDI", "RF"};
    const char* widths[] = {"0.5", "1", "2"};
    const auto combination = [&](int n, const char* side) {
        return factor("layer_side", side ? side : sides[n % 2]) + factor("plating", platings[n / 2 % 2]) +
               factor("technology", technologies[n / 4 % 3]) + factor("width", widths[n / 12 % 3]);
    };
    // Empty condition, second value and units.
    const auto emptyTexts = [&](int n) {
        return "<Factor mName=\"layer_side\" mConditionType=\"\" mValue=\"" + QByteArray(sides[n % 2]) +
               "\" mValue2=\"\" mUnits=\"\"/>" + factor("plating", platings[n / 2 % 2]) +
               factor("technology", technologies[n / 4 % 3]) + factor("width", widths[n / 12 % 3]);
    };
    std::vector<QByteArray> elements;
    for (int e = 0; e < 96; ++e) {
        QByteArray rules;
        for (int r = 0; r < 3; ++r) // 48 rules a constraint over 36 keys: some are duplicates
            rules += rule(QByteArray::number(1 + (e + r) % 9).constData(), combination(e / 6 * 3 + r, nullptr));
        if (e % 7 == 3)
            rules += rule("4", combination(e, nullptr), "furlong") + rule("4", combination(e + 1, nullptr), "furlong");
        if (e % 11 == 5)
            rules += rule("5", combination(e + 1, "Middle"));
        if (e % 5 == 2)
            rules += rule("7", emptyTexts(e)) + rule("7", emptyTexts(e + 1));
        if (e % 13 == 6)
            rules += rule("6", "<Factor mName=\"layer_side\" mConditionType=\"=\"/>" + factor("plating", "Plated") +
                                   factor("technology", "HDI") + factor("width", "1"));
        elements.push_back(rulesSet(constraintNames[size_t(e) % constraintNames.size()], kList, rules));
    }
    // A duplicate's assertion is reported once a process: made here, both readings log alike.
    ASSERT_EQ(read(rulesSet("spacing", "layer_side",
                            rule("1", factor("layer_side", "Inner")) + rule("2", factor("layer_side", "Inner")))),
              0);
    const auto [atOnce, oneByOne] = readAtOnceAndOneByOne(elements, constraintNames);
    EXPECT_EQ(atOnce, oneByOne);
    EXPECT_GT(store().getTotalRuleCount(), 200);
    // Reported at every rule, as the records' reading reports them.
    const auto count = [&oneByOne = oneByOne](const std::string& part) {
        size_t n = 0;
        for (size_t at = oneByOne.find(part); at != std::string::npos; at = oneByOne.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("NONE: Non Existing value Middle"), 9u);
    EXPECT_EQ(count("WARNING: Unknown units name \"furlong\""), 28u);
    EXPECT_GT(count("NONE: Duplicate rule in  spacing"), 0u);
}

// Each kind of rule, read among other elements of the same file, as reading it alone reads it.
TEST_F(RuleFileRead, EachRuleReadsAlikeAmongOtherElements)
{
    std::vector<RuleKind> rows = ruleKinds();
    const QByteArray rest = factor("plating", "Plated") + factor("technology", "HDI") + factor("width", "1");
    rows.push_back({"a factor without a value", "spacing",
                    rule("6", "<Factor mName=\"layer_side\" mConditionType=\"=\"/>" + rest)});
    rows.push_back({"a factor twice, another missing", "spacing",
                    rule("6", factor("layer_side", "Inner") + factor("layer_side", "Outer") +
                                  factor("technology", "HDI") + factor("width", "1"))});
    rows.push_back({"more factors than a list has", "spacing",
                    rule("6", factor("layer_side", "Inner") + rest + factor("layer_side", "Inner") + rest +
                                  factor("layer_side", "Inner"))});
    const std::vector<const char*> others = {"ar_min_pth", "ar_min_via", "count"};
    for (const RuleKind& row : rows) {
        if (!row.looked)
            continue; // its report names its place, which differs; NumericValuesThatAreNoNumbers
        std::vector<QByteArray> elements = {rulesSet(row.constraint, kList, row.rule)};
        for (int f = 0; f < 11; ++f)
            elements.push_back(rulesSet(others[size_t(f) % others.size()], kList,
                                        rule("2", factor("layer_side", f / 3 % 2 ? "Inner" : "Outer") +
                                                      factor("plating", f / 6 % 2 ? "Plated" : "NonPlated") +
                                                      factor("technology", "HDI") + factor("width", "1"))));
        std::vector<const char*> names = others;
        names.push_back(row.constraint);
        const auto [atOnce, oneByOne] = readAtOnceAndOneByOne(elements, names);
        EXPECT_EQ(atOnce, oneByOne) << row.what;
    }
}

} // namespace

namespace {

// Keys come in runs, as files list each constraint's rules in order from either end; a key
// repeated out of its run's order is still refused, and the sorted keys come out whole.
TEST_F(RuleFileRead, KeysInRunsOfEitherOrderAreCheckedAndSorted)
{
    const auto tech = [](const char* option) { return factor("technology", option); };
    LogCapture log;
    ASSERT_EQ(read(rulesSet("spacing", "technology",
                            rule("3", tech("RF")) + rule("1", tech("Standard")) + rule("2", tech("HDI")) +
                                rule("9", tech("Standard"))) +
                   rulesSet("ratio", "technology", rule("1", tech("Standard")) + rule("2", tech("HDI"))) +
                   rulesSet("ar_min", "technology",
                            rule("3", tech("RF")) + rule("2", tech("HDI")) + rule("1", tech("Standard")) +
                                rule("8", tech("RF")))),
              0);
    EXPECT_EQ(log.texts("NONE"),
              std::vector<std::string>({"Duplicate rule in  spacing \n", "Duplicate rule in  ar_min \n"}));
    const QList<KeyType> keys = store().getRuleKeys();
    ASSERT_EQ(keys.size(), 8);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(keys[i - 1] < keys[i]) << i;
    EXPECT_EQ(store().getValue(key("spacing", {1})), "0.001");
    EXPECT_EQ(store().getValue(key("spacing", {3})), "0.003");
    EXPECT_EQ(store().getValue(key("ratio", {2})), "2");
    EXPECT_EQ(store().getValue(key("ar_min", {3})), "0.003") << "the first rule of a key stays";
    EXPECT_EQ(store().getValue(key("ar_min", {1})), "0.001");
}

TEST(RuleValueCacheRuns, OverlappingRunsStillSort)
{
    ZELK::RuleValueCache cache;
    const auto k = [](quint32 id, quint8 byte) {
        KeyType key(id);
        key.mFactorBytes[0] = byte;
        return key;
    };
    const quint32 text = cache.textNumber("x");
    cache.appendNew(k(7, 5), text);
    for (quint8 b : {4, 2})
        cache.appendNew(k(7, b), text); // a descending run
    for (quint8 b : {1, 3, 6})
        EXPECT_TRUE(cache.insertNumbered(k(7, b), text)) << int(b); // overlapping the first
    EXPECT_FALSE(cache.insertNumbered(k(7, 2), text));
    EXPECT_TRUE(cache.hasConstraint(7));
    EXPECT_FALSE(cache.hasConstraint(8));
    cache.appendNew(k(2, 9), text);
    const QList<KeyType> keys = cache.keys();
    ASSERT_EQ(keys.size(), 7);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(keys[i - 1] < keys[i]) << i;
    EXPECT_EQ(keys.first(), k(2, 9));
}

} // namespace

// However an element's rules lie in the file (text or comments among them, a first rule much
// shorter than the others, the file's last element), every rule is read, as the walk reads it.
TEST_F(RuleFileRead, RulesOfEveryLayoutAreReadWhole)
{
    const char* sides[] = {"Inner", "Outer"};
    const char* platings[] = {"Plated", "NonPlated"};
    const char* technologies[] = {"Standard", "HDI", "RF"};
    const char* widths[] = {"0.5", "1", "2"};
    // Rule n of 36 distinct keys; a long one has a second value, units and blanks.
    const auto ruleNumber = [&](int n, bool longer) {
        QByteArray factors = factor("layer_side", sides[n % 2]) + factor("plating", platings[n / 2 % 2]) +
                             factor("technology", technologies[n / 4 % 3]);
        factors += longer
                       ? "\n      <Factor mName=\"width\" mConditionType=\"=\" mValue=\"" + QByteArray(widths[n / 12]) +
                             "\" mValue2=\"" + QByteArray(widths[n / 12]) + "\" mUnits=\"mil\"   />\n    "
                       : factor("width", widths[n / 12]);
        return rule(QByteArray::number(1 + n % 7).constData(), factors);
    };
    const auto run = [&](int from, int to, bool longer, const QByteArray& between) {
        QByteArray all;
        for (int n = from; n < to; ++n)
            all += ruleNumber(n, longer && n > from) + (n + 1 < to ? between : QByteArray());
        return all;
    };
    struct Layout {
        const char* what;
        QByteArray body;
        int rules;
    };
    const Layout layouts[] = {
        {"text before the first rule, the last element",
         rulesSet("ratio", kList, run(0, 2, false, "")) + rulesSet("spacing", kList, "text" + run(0, 36, false, "")),
         38},
        {"comments among the rules",
         rulesSet("spacing", kList, run(0, 36, false, "<!-- c -->")) + rulesSet("ratio", kList, run(0, 3, false, "")),
         39},
        {"a short first rule, long ones after it",
         rulesSet("spacing", kList, run(0, 36, true, "")) + rulesSet("ratio", kList, run(0, 36, true, "\n")), 72},
        {"one rule, then none", rulesSet("spacing", kList, run(5, 6, false, "")) + rulesSet("ratio", kList, ""), 1},
        {"text among the rules of a constraint read twice",
         rulesSet("spacing", kList, run(0, 18, true, "x")) + rulesSet("ratio", kList, run(0, 1, false, "")) +
             rulesSet("spacing", kList, run(18, 36, true, "y")),
         37},
    };
    for (const Layout& layout : layouts) {
        std::string outcomes[2];
        for (int road = 0; road < 2; ++road) {
            restart();
            LogCapture log;
            const int status =
                road == 0 ? read(layout.body)
                          : rulefixtures::readDocumentThroughWalk(*rules, rulefixtures::ruleSetXml(layout.body));
            if (road == 0) {
                EXPECT_GT(store().getPackedConstraintCount(), 0) << layout.what << ": read without records";
            }
            outcomes[road] = "status " + std::to_string(status) + "\n" + outcome(log, {"spacing", "ratio"});
            EXPECT_EQ(store().getTotalRuleCount(), layout.rules) << layout.what << (road == 0 ? "" : ", the walk");
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << layout.what;
    }
}
