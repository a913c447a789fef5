// Rule records: value setting and texts by value type, percentage changes, factor references,
// the rule number and the orders of rules.
#include <gtest/gtest.h>

#include <memory>

#include "RuleFixtures.h"
#include "TestSupport.h"

using rulefixtures::RuleSetTest;
using testsupport::LogCapture;
using ZELK::ConstraintRef;

namespace {

// Tests that build single rules and check them directly. A rule from bare belongs to the caller
// through its unique_ptr and is not added to the store here, so most tests can change it freely
// without keys or duplicates coming into play.
class RuleRecord : public RuleSetTest {
protected:
    // A rule of the constraint without factors and without a value.
    std::unique_ptr<ConstraintRef> bare(const char* constraintName, int units = 2)
    {
        // The rule takes the fixture's set as its owner. An unknown constraint name is accepted at
        // this point and shows only later, as an exception from getBoolValue or as a message text
        // from getValueText.
        auto made = std::make_unique<ConstraintRef>(rules.get());
        made->data()->setName(QString::fromLatin1(constraintName));
        made->data()->setUnits(units);
        return made;
    }
};

// Two things are checked for each row: what setValue returns and what the rule holds afterwards.
// They can differ from what the text suggests: going from "5" to "5.000" returns false and keeps
// the old text "5".
TEST_F(RuleRecord, SetValueByValueType)
{
    struct Row {
        const char* constraintName;
        const char* before; // set quietly first, "" for none
        const char* text;
        bool changed;
        QVariant value;
    };
    // A number for a Boolean constraint is cut to its integer part, and of the numbers tried only
    // 1 means on: from On, "1.9" becomes 1 and changes nothing, while "2" turns the flag off.
    const std::vector<Row> rows = {
        {"spacing", "", "5", true, QVariant("5")},
        {"spacing", "5", "5.000", false, QVariant("5")}, // equal as numbers
        {"spacing", "0", "abc", true, QVariant("abc")},  // no number is kept as it is, never as 0
        {"spacing", "abc", "0", true, QVariant("0")},
        {"spacing", "5", "abc", true, QVariant("abc")},
        {"ratio", "1.5", "1.25", true, QVariant("1.25")},
        {"finish", "ENIG", "ENIG", false, QVariant("ENIG")},
        {"finish", "ENIG", "enig", true, QVariant("enig")}, // texts compare with case
        {"plain_flag", "", "On", true, QVariant(true)},
        {"plain_flag", "On", "yes", false, QVariant(true)},
        {"plain_flag", "On", "Off", true, QVariant(false)},
        {"plain_flag", "On", "1.9", false, QVariant(true)}, // integer part 1
        {"plain_flag", "On", "2", true, QVariant(false)},
        {"plain_flag", "On", "", true, QVariant(true)}, // empty: the current boolean, counted as a change
        // The words count in any letter case, as the checklist reads "on" and "off".
        {"plain_flag", "", "TRUE", true, QVariant(true)},
        {"plain_flag", "", "ON", true, QVariant(true)},
        {"plain_flag", "On", "oFF", true, QVariant(false)},
        {"plain_flag", "On", "No", true, QVariant(false)},
        {"plain_flag", "On", "maybe", true, QVariant(false)}, // no word and no number: off
        {"count", "", "3", false, QVariant()},                // Integer takes no value
        {"nothing", "", "3", false, QVariant()},
    };
    for (const Row& row : rows) {
        auto rule = bare(row.constraintName);
        // The first call is skipped for an empty starting text, because setting an empty text is
        // itself a counted change for a Boolean and not the same as a rule never set.
        if (*row.before)
            rule->data()->setValue(QString::fromLatin1(row.before), true);
        EXPECT_EQ(rule->data()->setValue(QString::fromLatin1(row.text), true), row.changed)
            << row.constraintName << ": " << row.before << " -> " << row.text;
        // The value is checked after a refused or unchanged set too: "count" must still hold an
        // invalid QVariant.
        EXPECT_EQ(rule->data()->getValue(), row.value)
            << row.constraintName << ": " << row.before << " -> " << row.text;
    }
}

TEST_F(RuleRecord, ANonQuietChangeMarksTheConstraint)
{
    // The second argument of setValue is the quiet flag. The empty name passed to the store stands
    // for the whole store, and its mark is cleared first so that nothing left from the set-up can
    // decide the checks.
    auto rule = bare("spacing");
    store().setModified(QString(), false);
    rule->data()->setValue("3", true);
    EXPECT_FALSE(store().isModified(QString()));
    EXPECT_FALSE(rule->isModified());
    // The new value has to differ from 3, since setValue reports an equal number as no change.
    rule->data()->setValue("4", false);
    EXPECT_TRUE(store().isModified(QString()));
    EXPECT_TRUE(rule->isModified());
}

// Neither .red_sm nor plain_flag gets a value here, so the different answers come from the
// constraints' definitions alone.
TEST_F(RuleRecord, ThresholdConstraintsReadAsOnWithoutAValue)
{
    EXPECT_TRUE(bare(".red_sm")->data()->getBoolValue());
    EXPECT_FALSE(bare("plain_flag")->data()->getBoolValue());
    EXPECT_FALSE(bare("spacing")->data()->getBoolValue()) << "not Boolean";
    auto unknown = bare("no_such_constraint");
    EXPECT_THROW(unknown->data()->getBoolValue(), InternalException) << "the caller gets the exception";
}

TEST_F(RuleRecord, ValueTexts)
{
    // ruleUnits is the unit the value is held in, units the one asked for: 0 is inch, 1 mm, 2 mil
    // and 5 none. For example 0.0035 inch times 25.4 is 0.0889 mm, shown with three decimals as
    // "0.089 mm".
    struct Row {
        const char* constraintName;
        int ruleUnits;
        const char* value;
        int units;
        bool label;
        int decimals;
        QString text;
    };
    const std::vector<Row> rows = {
        {"spacing", 2, "4", 0, false, 6, "0.004"},
        {"spacing", 2, "4", 2, true, 3, "4 mil"},
        {"spacing", 0, "0.0035", 1, true, 3, "0.089 mm"},
        {"spacing", 5, "4", 0, true, 6, "4 "}, // no units: not converted, no label
        {"ratio", 5, "1.500", 0, true, 6, "1.5"},
        {"finish", 5, "ENIG", 0, true, 6, "ENIG"},
        {"plain_flag", 5, "On", 0, true, 6, "On"},
        {"plain_flag", 5, "no", 0, true, 6, "Off"},
        {"nothing", 5, "1", 0, true, 6, QString()},
    };
    for (const Row& row : rows) {
        auto rule = bare(row.constraintName, row.ruleUnits);
        rule->data()->setValue(QString::fromLatin1(row.value), true);
        EXPECT_EQ(rule->data()->getValueText(row.units, row.label, row.decimals), row.text)
            << row.constraintName << " " << row.value << " in " << row.units;
    }
    // Here a failure comes back as the text itself and not as an exception, so the exact wording
    // is part of the result.
    EXPECT_EQ(bare("count")->data()->getValueText(0, false, 6), "mConstraintDef->getValueType() = UnknownValueType");
    EXPECT_EQ(bare("no_such_constraint")->data()->getValueText(0, false, 6), "mConstraintDef = NULL");
    auto shown = bare("spacing", 2);
    shown->data()->setValue("4.1234", true);
    EXPECT_EQ(shown->data()->getDisplayValueText(2), "4.123 mil");
}

TEST_F(RuleRecord, PercentChangesCompoundAndUndoToTheSetValue)
{
    // Each percentage works on the result of the one before: 100 plus 10% is 110, and 110 less 10%
    // is 99, not 100. The result is stored as text with six decimals.
    auto rule = bare("spacing");
    rule->data()->setValue("100", true);
    EXPECT_TRUE(rule->data()->applyPercentChanges({"10", "-10"}));
    EXPECT_EQ(rule->data()->getValue(), QVariant("99.000000"));
    // The undo goes back to the value before the whole list, 100, and not to the 110 in between.
    rule->data()->restorePreviousValue();
    EXPECT_EQ(rule->data()->getValue().toDouble(), 100.0);

    // A text constraint has nothing to scale, so the call returns false and leaves the text alone.
    auto text = bare("finish");
    text->data()->setValue("ENIG", true);
    EXPECT_FALSE(text->data()->applyPercentChanges({"10"}));
    EXPECT_EQ(text->data()->getValue(), QVariant("ENIG"));
}

TEST_F(RuleRecord, FactorReferences)
{
    std::unique_ptr<ConstraintRef> rule(makeRule("spacing", "3", {{"layer_side", "Inner"}}));
    ZELK::ConstraintRefData* data = rule->data();
    EXPECT_TRUE(data->factorExist("layer_side"));
    EXPECT_EQ(store().getFactorsList("spacing"), "layer_side") << "appending registers the factor";
    EXPECT_EQ(data->appendFactor(nullptr, false), 0);
    // A second reference of a factor already held is not taken over. The caller still owns it and
    // deletes it, although the call returns 0.
    auto* again = new ZELK::FactorRef(rule.get(), factors->getFactor("layer_side"), QStringLiteral("Outer"));
    EXPECT_EQ(data->appendFactor(again, false), 0) << "the factor is held already";
    delete again;

    EXPECT_EQ(data->getFactorValue("layer_side", 5), QVariant("Inner"));
    // The capture has to exist before the lookup that logs. A missing factor gives an invalid
    // value plus a log line from getFactorValue, but the message itself from getFactorValueText.
    LogCapture log;
    EXPECT_FALSE(data->getFactorValue("plating", 5).isValid());
    EXPECT_TRUE(log.contains("NONE", "Factor Not Found"));
    EXPECT_EQ(data->getFactorValueText("plating", 5), "Factor Not Found");
    EXPECT_TRUE(data->hasValidFactors());

    EXPECT_FALSE(data->setFactorValue("layer_side", "Inner", "Sideways")) << "no option of the factor";
    EXPECT_TRUE(log.contains("INTERNAL", "(fDef != NULL && fDef->getOptions().contains(newFValue))"));
    EXPECT_FALSE(data->setFactorValue("plating", "Plated", "NonPlated")) << "no such factor";

    store().setModified(QString(), false);
    // The factor joins both the rule and the constraint's list in the store, at the end, so the
    // places of the earlier factors in the key stay the same.
    EXPECT_EQ(data->addFactors({"plating"}, rule.get()), 0);
    EXPECT_EQ(data->getFactorValue("plating", 5), QVariant()) << "an attribute factor has no default value";
    EXPECT_EQ(store().getFactorsList("spacing"), "layer_side|plating");
    EXPECT_EQ(data->addFactors({"no_such_factor"}, rule.get()), 876001);
    // The result tells whether the factor was there, hence false the second time.
    EXPECT_TRUE(data->removeFactor("plating"));
    EXPECT_FALSE(data->removeFactor("plating"));
}

TEST_F(RuleRecord, RuleNumberOrdersByTheKeyBytes)
{
    // The order of this list sets the weight of each factor in the rule number. Option bytes count
    // from 1, so Outer with HDI gives 2 * 3 + 2 = 8.
    store().setFactorsList("spacing", {"layer_side", "technology"});
    struct Row {
        const char* side;
        const char* technology;
        quint32 number; // (side byte) * 3 options + technology byte
    };
    const std::vector<Row> rows = {
        {"Inner", "Standard", 1 * 3 + 1}, {"Inner", "RF", 1 * 3 + 3}, {"Outer", "HDI", 2 * 3 + 2}};
    QList<ConstraintRef*> list;
    for (const Row& row : rows) {
        ConstraintRef* made = makeRule("spacing", "1", {{"layer_side", row.side}, {"technology", row.technology}});
        EXPECT_EQ(made->data()->computeRuleNumber(), row.number) << row.side << " " << row.technology;
        // Prepending leaves the numbers as 8, 6, 4, so the sort has to reverse them.
        list.prepend(made);
    }
    rules->sortRules(list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->data()->getRuleNumber(), 4u);
    EXPECT_EQ(list[2]->data()->getRuleNumber(), 8u);

    // Descending by the first factor column, then ascending by value.
    list[0]->data()->setValue("3", true);
    // The rules numbered 4, 6 and 8 get the values 3, 1 and 2, so the order by value matches
    // neither the order by number nor the one by side.
    list[1]->data()->setValue("1", true);
    list[2]->data()->setValue("2", true);
    rules->sortRulesByColumn(1, 1, list);
    EXPECT_EQ(list[0]->data()->getFactorValue("layer_side", 5), QVariant("Outer"));
    rules->sortRulesByColumn(0, 0, list);
    EXPECT_EQ(list[0]->data()->getValue(), QVariant("1"));
    EXPECT_EQ(list[2]->data()->getValue(), QVariant("3"));
    // Column 0 is the value and columns 1 and 2 are the factors, so 3 is the first one beyond.
    // Both directions must be false, which makes the rules equal there; true both ways would break
    // the ordering a sort relies on.
    EXPECT_FALSE(list[0]->lessThan(list[1], 3)) << "a column beyond the factor list";
    EXPECT_FALSE(list[1]->lessThan(list[0], 3));
    // These rules were never added to the store, so the test frees them.
    qDeleteAll(list);
}

TEST_F(RuleRecord, CopiesAreIndependent)
{
    std::unique_ptr<ConstraintRef> original(makeRule("spacing", "3", {{"layer_side", "Inner"}}));
    ConstraintRef copy(*original);
    EXPECT_NE(copy.data()->getFactor("layer_side"), original->data()->getFactor("layer_side"));
    EXPECT_EQ(copy.data()->getValue(), QVariant("3"));
    EXPECT_EQ(copy.data()->getRuleKey(), original->data()->getRuleKey());
    // With the original destroyed, the next line can only succeed from the copy's own references.
    original.reset();
    EXPECT_EQ(copy.data()->getFactorValue("layer_side", 5), QVariant("Inner"));
}

} // namespace

// A copied rule's factor references belong to the copy, so the original can go first.
TEST_F(RuleSetTest, ACopiedRuleOwnsItsFactorReferences)
{
    // Held as a plain pointer so that it can be deleted while the copy lives on.
    ConstraintRef* original = makeRule("spacing", "3", {{"layer_side", "Inner"}, {"plating", "Plated"}});
    auto copy = std::make_unique<ConstraintRef>(*original);
    delete original;
    const QList<ZELK::FactorRef*> references = copy->data()->getFactors();
    ASSERT_EQ(references.size(), 2);
    for (ZELK::FactorRef* reference : references)
        EXPECT_EQ(reference->getOwner(), copy.get());
    references.first()->setChanged(true); // wrote through the deleted original before
}
