// The rule set and "RuleSet.xml": reading (a table of cases), writing, the round trip, the
// Leaf rules dropped on writing, and single rule values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RuleFixtures.h"
#include "TestSupport.h"

using rulefixtures::factor;
using rulefixtures::readDocument;
using rulefixtures::rule;
using rulefixtures::RuleSetTest;
using rulefixtures::rulesSet;
using testsupport::LogCapture;
using ZELK::ConstraintRef;

namespace {

// Tests of whole files: a body is read into the fixture's set, the store is checked, and some
// tests write it out and read it again. content() flattens the store into plain strings so that
// two states can be compared with one equality check, whatever order the rules came in.
class RuleSetFile : public RuleSetTest {
protected:
    // Constraint name -> "factor list; red; green; key=value ..." in key order, the whole content
    // that a file gives a set.
    std::map<std::string, std::string> content()
    {
        std::map<std::string, std::string> all;
        // The walk goes over all definitions and not just the constraints with rules, so a rule or
        // threshold that turns up at the wrong constraint shows as a difference too.
        for (const QString& name : constraints.data().getDefinitionMap().keys()) {
            // QString::number keeps six significant digits, so thresholds are compared only to
            // that precision, the same one the written file shows in WrittenForm.
            QString line = store().getFactorsList(name) + "; " + QString::number(store().getRedFactor(name)) + "; " +
                           QString::number(store().getGreenFactor(name));
            // The map sorts by key, which takes the order of the rules out of the comparison.
            // Equal keys would overwrite each other, but reading discards duplicate rules, so none
            // is lost here.
            QMap<KeyType, QString> values;
            // The values are taken in inches, so a rule of 4 mil and one of 0.004 inch give the
            // same text.
            for (ConstraintRef* r : store().getOwnRules(name))
                values.insert(r->data()->getRuleKey(), r->data()->getValueText(0, false, 6));
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                line += " " + it.key().toString() + "=" + it.value();
            all[name.toStdString()] = line.toStdString();
        }
        return all;
    }
};

// Each row is a small file body with the status it must return, an optional log line and a check
// of the store afterwards. A status of 0 means only that the file was read: many of those rows
// still expect a complaint, with the offending part replaced, dropped or passed over.
TEST_F(RuleSetFile, ReadCases)
{
    struct Row {
        const char* what;
        QByteArray body;
        int status;
        const char* category; // a log line expected, or null
        const char* logPart;
        // The lambdas capture the fixture by reference and look at the store as the read has just
        // left it, so they must run before the next restart.
        std::function<void()> check;
    };
    const QByteArray inner = factor("layer_side", "Inner");
    const QByteArray outer = factor("layer_side", "Outer");
    // In the keys below each number is the place of an option counted from 1: Inner is 1 and Outer
    // is 2. Values come back from the store in inches, so a rule of 3 mil reads as "0.003".
    const std::vector<Row> rows = {
        {"an unknown constraint is passed over with its rules",
         rulesSet("no_such", "layer_side", rule("1", inner)) + rulesSet("spacing", "layer_side", rule("3", inner)), 0,
         "NONE", "ConstraintRef no_such not found id Constrain Definition File",
         [&] { EXPECT_EQ(store().getRuleCount("spacing"), 1); }},
        {"an empty factor list ignores the constraint",
         rulesSet("spacing", "", rule("3", inner)) + rulesSet("ratio", "layer_side", rule("1.5", inner, "")), 0, "NONE",
         "No factor defined for constraint spacing. Constraint was ignored",
         [&] {
             // The rule in the body is dropped along with its constraint, while the constraint
             // after it is still read.
             EXPECT_EQ(store().getRuleCount("spacing"), 0);
             EXPECT_EQ(store().getRuleCount("ratio"), 1) << "the file goes on";
         }},
        {"a threshold that is no number gives 0.15",
         rulesSet("ar_min", "layer_side", rule("3", inner), "RedFactor=\"abc\" GreenFactor=\"0.3\""), 0, "NONE",
         "Threshold Values (abc) for Constraint ar_min incorrect. Default (0.15) applied",
         [&] {
             // The two thresholds are judged separately: the unreadable red one falls back to 0.15
             // and the green one keeps its 0.3.
             EXPECT_DOUBLE_EQ(store().getRedFactor("ar_min"), 0.15);
             EXPECT_DOUBLE_EQ(store().getGreenFactor("ar_min"), 0.3);
         }},
        {"thresholds are clamped; an absent one is 0.15",
         rulesSet("spacing", "layer_side", rule("3", inner), "RedFactor=\"2.5\"") +
             rulesSet("ratio", "layer_side", rule("3", inner), "RedFactor=\"-1\" GreenFactor=\"0.5\""),
         0, nullptr, nullptr,
         [&] {
             // The range is 0 to 1, so 2.5 becomes 1 and, for ratio below, -1 becomes 0.
             EXPECT_DOUBLE_EQ(store().getRedFactor("spacing"), 1.0);
             EXPECT_DOUBLE_EQ(store().getGreenFactor("spacing"), 0.15);
             EXPECT_DOUBLE_EQ(store().getRedFactor("ratio"), 0.0);
         }},
        {"thresholds in other number forms are read as numbers",
         rulesSet("spacing", "layer_side", rule("3", inner), "RedFactor=\" 0.25 \" GreenFactor=\"5e-1\"") +
             rulesSet("ratio", "layer_side", rule("3", inner), "RedFactor=\"-0\" GreenFactor=\"0.75\""),
         0, nullptr, nullptr,
         [&] {
             // Blanks around the number and the exponent form are accepted: " 0.25 " gives 0.25
             // and "5e-1" gives 0.5.
             EXPECT_DOUBLE_EQ(store().getRedFactor("spacing"), 0.25);
             EXPECT_DOUBLE_EQ(store().getGreenFactor("spacing"), 0.5);
             EXPECT_DOUBLE_EQ(store().getRedFactor("ratio"), 0.0);
             EXPECT_DOUBLE_EQ(store().getGreenFactor("ratio"), 0.75);
         }},
        {"a duplicate rule is reported and discarded",
         rulesSet("spacing", "layer_side", rule("3", inner) + rule("4", inner) + rule("5", outer)), 0, "NONE",
         "Duplicate rule in  spacing ",
         [&] {
             // The rules 3 and 4 both have the key {1}, so 4 is discarded; 5 has the key {2} and
             // stays, which makes two.
             EXPECT_EQ(store().getRuleCount("spacing"), 2);
             EXPECT_EQ(store().getValue(key("spacing", {1})), "0.003") << "the first one stays";
         }},
        {"fuzz finding: a rule naming a factor the list lacks keys the rules before it again, so that a later "
         "equal rule is still a duplicate",
         rulesSet("spacing", "layer_side",
                  rule("3", outer) + rule("4", factor("plating", "Plated")) + rule("5", outer)),
         0, "NONE", "Duplicate rule in  spacing ",
         [&] {
             // The first rule is keyed {2} while the list holds layer_side alone. The second one
             // brings in plating, so the first must be keyed again with 255 for the factor it
             // lacks, {2, 255}. The third gets that same key and is found to be a duplicate; with
             // the old key left in place it would have slipped in.
             EXPECT_EQ(store().getFactorsList("spacing"), "layer_side|plating");
             QStringList values;
             for (ConstraintRef* r : store().getOwnRules("spacing"))
                 values << r->data()->getValue().toString();
             // Sorted because the order in which the store hands out its rules is not the point
             // here.
             values.sort();
             EXPECT_EQ(values, QStringList({"3", "4"})) << "the first of the equal rules stays";
         }},
        {"element names without regard to case",
         "<constraintrulesset mConstraintRef=\"spacing\" mFactorsList=\"layer_side\"><rule mValue=\"3\" mUnits=\"MIL\">"
         "<FACTOR mName=\"layer_side\" mConditionType=\"=\" mValue=\"Outer\"/></rule></constraintrulesset>",
         0, nullptr, nullptr, [&] { EXPECT_EQ(store().getValue(key("spacing", {2})), "0.003"); }},
        {"an undefined factor fails the file", rulesSet("spacing", "layer_side", rule("3", factor("unknown", "x"))),
         876222, nullptr, nullptr, [&] { EXPECT_EQ(store().getRuleCount("spacing"), 0); }},
        {"an obsolete factor is dropped from the list and the rules",
         rulesSet("spacing", "old_factor|layer_side", rule("3", factor("old_factor", "a") + inner)), 0, "WARNING",
         "Obsolete factor old_factor for constarint spacing is ignored. Check possible rule duplication",
         [&] {
             // The key shrinks to the one remaining factor. Rules that differ only in the obsolete
             // factor end up with equal keys, which is why the warning speaks of duplication.
             EXPECT_EQ(store().getFactorsList("spacing"), "layer_side");
             EXPECT_EQ(store().getValue(key("spacing", {1})), "0.003");
         }},
        {"a value that is no option takes the first option",
         rulesSet("spacing", "layer_side", rule("3", factor("layer_side", "Middle"))), 0, "NONE",
         "Non Existing value Middle for Factor = layer_side replaced with Inner",
         [&] { EXPECT_EQ(store().getValue(key("spacing", {1})), "0.003"); }},
        {"two references of one factor fail the file", rulesSet("spacing", "layer_side", rule("3", inner + outer)),
         876001, "INTERNAL", "(factorExist(factorRef->mFactorDef->getName()) == false)", [] {}},
        {"a list part that is no factor fails the file", rulesSet("spacing", "layer_side||plating", rule("3", inner)),
         876001, "NONE", "Factor   referensed but not defined", [] {}},
        {"the constraint name is mandatory", "<ConstraintRulesSet mFactorsList=\"layer_side\"/>", 3405, nullptr,
         nullptr, [] {}},
        {"Boolean words are read in any letter case",
         rulesSet("plain_flag", "layer_side", rule("ON", inner, "") + rule("oFf", outer, "")), 0, nullptr, nullptr,
         [&] {
             // Whatever letter case the file uses, the value comes back as "On" or "Off".
             EXPECT_EQ(store().getValue(key("plain_flag", {1})), "On");
             EXPECT_EQ(store().getValue(key("plain_flag", {2})), "Off");
         }},
        {"a Boolean text that is no word nor number reads as Off, reported with its place",
         rulesSet("plain_flag", "layer_side", rule("maybe", inner, "")), 0, "ERROR",
         "RuleSet.xml:1: ConstraintRefSet/ConstraintRulesSet/Rule: Rule value that is neither On nor Off (nor a "
         "number), "
         "read as Off: \"maybe\"",
         [&] { EXPECT_EQ(store().getValue(key("plain_flag", {1})), "Off"); }},
        {"the values of an integer factor key its rules",
         rulesSet("spacing", "layer_count",
                  rule("3", factor("layer_count", "4")) + rule("5", factor("layer_count", "6"))),
         0, nullptr, nullptr,
         [&] {
             // The key holds the place of the option and not the number: 4 is the second option
             // and 6 the third, giving {2} and {3}.
             EXPECT_EQ(store().getRuleCount("spacing"), 2) << "no duplicates";
             // Their positions among the options, as the checklist places the job's values.
             EXPECT_EQ(store().getValue(key("spacing", {2})), "0.003");
             EXPECT_EQ(store().getValue(key("spacing", {3})), "0.005");
         }},
        {"a rule without a factor of its list is reported with its place and keyed without it",
         rulesSet("spacing", "layer_side|plating", rule("3", inner) + rule("4", outer + factor("plating", "Plated"))),
         0, "ERROR",
         "RuleSet.xml:1: ConstraintRefSet/ConstraintRulesSet/Rule[1]: Rule without a factor of its constraint's list, "
         "found by "
         "no lookup: \"plating\"",
         [&] {
             // The reported rule is kept all the same. The factor it lacks takes the byte 255 in
             // its key, which is the place of no option used here, while the complete rule gets
             // {2, 1}.
             EXPECT_EQ(store().getRuleCount("spacing"), 2);
             EXPECT_EQ(store().getValue(key("spacing", {1, 255})), "0.003");
             EXPECT_EQ(store().getValue(key("spacing", {2, 1})), "0.004");
         }},
        {"a rule without units has units 5", rulesSet("ratio", "layer_side", rule("1.5", inner, "")), 0, nullptr,
         nullptr,
         [&] {
             // An assertion and not an expectation, because first() on an empty list is not
             // allowed.
             ASSERT_EQ(store().getRuleCount("ratio"), 1);
             EXPECT_EQ(store().getOwnRules("ratio").first()->data()->getUnits(), 5);
         }},
    };
    for (const Row& row : rows) {
        // The rows use the same constraint names over and over, so without a fresh set the rules
        // of one row would be duplicates in the next.
        restart();
        // Created anew for each row, so that a line logged by an earlier row cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_EQ(read(row.body), row.status) << row.what;
        if (row.category) {
            EXPECT_TRUE(log.contains(row.category, row.logPart)) << row.what << "\n" << log.allLines();
        }
        // A file that reads shows no error box.
        if (row.status == 0) {
            EXPECT_FALSE(log.contains("ERROR", "Internal error")) << row.what << "\n" << log.allLines();
            // getFactorValue logs this text when a rule lacks the factor asked for. Reading must
            // not run into it even for the row where a rule lacks one.
            EXPECT_FALSE(log.contains("NONE", "Factor Not Found")) << row.what;
        }
        row.check();
        // HasFailure looks at the whole test so far, so the loop has to stop here; otherwise every
        // later row would be named as failing too.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "failing row: " << row.what;
            return;
        }
    }
}

TEST_F(RuleSetFile, MissingAffectingFactorsJoinTheListAndTheRules)
{
    // The factors are set on the definition before the read, since it is the reader that adds the
    // missing ones.
    constraints.get("spacing")->data()->setAffectingFactors({"cside_single", "pkg_type1"});
    ASSERT_EQ(read(rulesSet("spacing", "layer_side", rule("3", factor("layer_side", "Outer")))), 0);
    EXPECT_EQ(store().getFactorsList("spacing"), "layer_side|cside_single") << "pkg_type1 is never appended";
    // This variable hides the fixture's read() for the rest of the test, so a second file could
    // not be read under that name below.
    ConstraintRef* read = store().getOwnRules("spacing").first();
    EXPECT_EQ(read->data()->getFactorValue("cside_single", 5), QVariant("Leaded")) << "its default: the first option";
    // Outer is option 2 and the added Leaded is option 1. Finding the value under {2, 1} shows
    // that the rule was keyed with the added factor and not with 255 for a missing one.
    EXPECT_EQ(store().getValue(key("spacing", {2, 1})), "0.003");
}

TEST_F(RuleSetFile, ReadingLeavesTheStoreUnmodified)
{
    ASSERT_EQ(read(rulesSet("spacing", "layer_side", rule("3", factor("layer_side", "Outer")), "RedFactor=\"0.4\"")),
              0);
    // The empty name asks about the whole store and the second call about the one constraint;
    // neither the rule nor the threshold read from the file may count as a change.
    EXPECT_FALSE(store().isModified(QString()));
    EXPECT_FALSE(store().isModified("spacing"));
    EXPECT_EQ(rules->getUnits(), 0) << "Imperial";
}

TEST_F(RuleSetFile, WrittenForm)
{
    // The body is out of order on purpose: spacing comes first here but last in the output. Its
    // rules keep their file order, with Outer before Inner, although their keys would sort the
    // other way.
    ASSERT_EQ(read(rulesSet("spacing", "layer_side",
                            rule("3.5", factor("layer_side", "Outer")) + rule("3", factor("layer_side", "Inner")),
                            "RedFactor=\"0.123456789\" GreenFactor=\"1\"") +
                   rulesSet("nothing", "layer_side", QByteArray(), "RedFactor=\"0.2\" GreenFactor=\"0.2\"") +
                   rulesSet("finish", "layer_side", QByteArray(), "GreenFactor=\"0.5\"") +
                   rulesSet(".red_sm", "layer_side", rule("Off", factor("layer_side", "Inner"), ""))),
              0);
    const QByteArray written = write();
    // The comparison is exact, down to the indentation and the final line break. The threshold
    // 0.123456789 is written with six digits as 0.123457, and a threshold absent from the body is
    // written out as 0.15. The constraint finish appears without rules, while nothing does not
    // appear at all.
    const QByteArray expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConstraintRefSet>
  <ADM_DB Version="1.0" />
  <Pyxo Version="%VERSION%" />
  <Properties>
    <Property name="mName" value="" />
    <Property name="mUnitsType" value="Imperial" />
  </Properties>
  <ConstraintRulesSet mConstraintRef=".red_sm" mFactorsList="layer_side" RedFactor="0.15" GreenFactor="0.15">
    <Rule mValue="Off" mUnits="">
      <Factor mName="layer_side" mConditionType="=" mValue="Inner" />
    </Rule>
  </ConstraintRulesSet>
  <ConstraintRulesSet mConstraintRef="finish" mFactorsList="layer_side" RedFactor="0.15" GreenFactor="0.5" />
  <ConstraintRulesSet mConstraintRef="spacing" mFactorsList="layer_side" RedFactor="0.123457" GreenFactor="1">
    <Rule mValue="3.5" mUnits="mil">
      <Factor mName="layer_side" mConditionType="=" mValue="Outer" />
    </Rule>
    <Rule mValue="3" mUnits="mil">
      <Factor mName="layer_side" mConditionType="=" mValue="Inner" />
    </Rule>
  </ConstraintRulesSet>
</ConstraintRefSet>
)";
    // The host version in the header comes from the low-level stand-in.
    const int from = written.indexOf("<Pyxo Version=\"") + 15;
    // The offset 15 is the length of the text searched for, so the version runs from there to the
    // next quote.
    const QByteArray version = written.mid(from, written.indexOf('"', from) - from);
    EXPECT_EQ(QString::fromUtf8(written), QString::fromUtf8(QByteArray(expected).replace("%VERSION%", version)));
    // Writing must not mark the store as changed.
    EXPECT_FALSE(store().isModified(QString()));
}

TEST_F(RuleSetFile, RoundTripKeepsEveryValueFactorListAndThreshold)
{
    // The body mixes mil, inch and unitless rules, one and two factors, and a text and a Boolean
    // constraint, so that each kind of value passes through the writer and the reader.
    const QByteArray body =
        rulesSet("ar_min", "layer_side",
                 rule("4", factor("layer_side", "Inner")) + rule("5", factor("layer_side", "Outer")),
                 "RedFactor=\"0.25\" GreenFactor=\"0.1\"") +
        rulesSet("ar_min_pth", "layer_side|cside_single",
                 rule("6", factor("layer_side", "Inner") + factor("cside_single", "Unleaded"))) +
        rulesSet("spacing", "layer_side|technology",
                 rule("3", factor("layer_side", "Inner") + factor("technology", "HDI")) +
                     rule("0.004", factor("layer_side", "Outer") + factor("technology", "RF"), "inch")) +
        rulesSet("finish", "technology", rule("ENIG", factor("technology", "Standard"), "")) +
        rulesSet(".red_sm", "layer_side", rule("On", factor("layer_side", "Outer"), ""));
    ASSERT_EQ(read(body), 0);
    // Taken before write(), which can itself remove rules from the store.
    const auto before = content();
    const QByteArray written = write();

    // The set has to be fresh; rules still in it from the first read would make the comparison
    // pass without the written file.
    restart();
    // write() gives a complete document with its header, so it goes to readDocument, whereas
    // read() is given only the constraint elements.
    ASSERT_EQ(readDocument(*rules, written), 0);
    EXPECT_EQ(content(), before);
    // The second pass catches a loss that shows only once a written file has been read and written
    // again.
    const QByteArray again = write();
    restart();
    ASSERT_EQ(readDocument(*rules, again), 0);
    EXPECT_EQ(content(), before);
}

TEST_F(RuleSetFile, LeafRulesRepeatingTheParentAreDroppedOnWrite)
{
    // Inner repeats the Parent, since 4.0 and 4 are equal as numbers, while Outer has 6 against
    // the Parent's 5. Only the Inner rule of the Leaf may go.
    ASSERT_EQ(read(rulesSet("ar_min", "layer_side",
                            rule("4", factor("layer_side", "Inner")) + rule("5", factor("layer_side", "Outer"))) +
                   rulesSet("ar_min_via", "layer_side",
                            rule("4.0", factor("layer_side", "Inner")) + rule("6", factor("layer_side", "Outer")))),
              0);
    // Both rules are still there after reading; it is the writing that drops the repeated one.
    ASSERT_EQ(store().getRuleCount("ar_min_via"), 2);
    const QByteArray written = write();
    // The rule leaves the store as well as the file, so a save can change what getRuleCount and
    // getOwnRules give afterwards.
    EXPECT_EQ(store().getRuleCount("ar_min_via"), 1);
    // Two rules of the Parent and the one left in the Leaf.
    EXPECT_EQ(written.count("<Rule "), 3);
    EXPECT_TRUE(written.contains("<ConstraintRulesSet mConstraintRef=\"ar_min_via\""));
    EXPECT_EQ(store().getValue(key("ar_min_via", {1})), "0.004") << "the Parent's value";
    EXPECT_EQ(store().getValue(key("ar_min_via", {2})), "0.006");
    // The Parent comes before its Leaves in the file.
    EXPECT_LT(written.indexOf("\"ar_min\""), written.indexOf("\"ar_min_via\""));
}

TEST_F(RuleSetFile, ARuleValueReplacesTheCachedText)
{
    ASSERT_EQ(read(rulesSet("spacing", "layer_side", rule("3", factor("layer_side", "Outer")))), 0);
    ConstraintRef* r = store().getOwnRules("spacing").first();
    // The last argument works the other way round from setValue's quiet flag: false leaves the
    // store unmarked and true marks it. In both cases the text cached under the rule's key must
    // follow, here 4.5 mil as "0.0045".
    EXPECT_TRUE(rules->setRuleValue(r, "4.5", false));
    EXPECT_EQ(store().getValue(key("spacing", {2})), "0.0045");
    EXPECT_FALSE(store().isModified(QString()));
    EXPECT_TRUE(rules->setRuleValue(r, "5", true));
    EXPECT_TRUE(store().isModified("spacing"));

    EXPECT_THROW(rules->setRuleValue(nullptr, "1", false), InternalException);
    // This rule is made for Inner but never added to the store, where the only spacing rule is the
    // one for Outer. There is no cached text to replace, so the call throws and does not add one.
    std::unique_ptr<ConstraintRef> outside(makeRule("spacing", "1", {{"layer_side", "Inner"}}));
    EXPECT_THROW(rules->setRuleValue(outside.get(), "2", false), InternalException) << "its key is not cached";
}

TEST_F(RuleSetFile, FactorsAddedAndRemovedKeepTheListInStep)
{
    store().setModified(QString(), false);
    // The last argument makes the call quiet, so the list grows without marking the store.
    rules->addFactor("spacing", "layer_side", true);
    EXPECT_FALSE(store().isModified(QString())) << "quiet";
    // The result is 2 although only plating is new, so it is no count of the factors added. The
    // factor already listed is not listed twice and keeps its place.
    EXPECT_EQ(rules->addFactors("spacing", {"plating", "layer_side"}), 2);
    EXPECT_EQ(store().getFactorsList("spacing"), "layer_side|plating");
    EXPECT_TRUE(store().isModified(QString()));

    // The rule carries both factors, so that the removal below has a reference to take out of a
    // stored rule.
    ASSERT_TRUE(store().addRule(makeRule("spacing", "3", {{"layer_side", "Inner"}, {"plating", "Plated"}})));
    // The factor must leave the list and the rules together, because the keys are built in the
    // order of the list.
    rules->removeFactor("spacing", "plating");
    EXPECT_EQ(store().getFactorsList("spacing"), "layer_side");
    EXPECT_FALSE(store().getOwnRules("spacing").first()->data()->factorExist("plating"));
    EXPECT_EQ(rules->getConstraintCount(), 1);
}

} // namespace
