// Technology rules: value texts, range and option tests, editor lists and unit conversions.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Units.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_techevaluation.h"
#include "zelk_technology.h"

using namespace ZELK;
namespace Units = UlmarGenerics::Units;

namespace {

// A range rule as a kind prototype makes it: limits in the value units, "Attribute" supported.
CTechnologyRuleRange rangeRule(int units = Units::NoUnits, double limitMin = TechnologyMinBound,
                               double limitMax = TechnologyMaxBound, int valueUnits = Units::NoUnits)
{
    // The rule's own units and the units of its limits are separate settings and may differ.
    CTechnologyRuleRange rule(QStringLiteral("Rng"), units);
    rule.setLimits(limitMin, limitMax, valueUnits);
    // The method is a stub answering an empty text; it is there so that Attribute counts as
    // supported and setMethods can keep it.
    rule.addSupportedMethod(EvaluationMethod::EvaluationMethodAttribute, [](int) { return QString(); });
    rule.setOperatorByName(QStringLiteral("[]"));
    // A newly built rule is not valid and evaluate refuses it, so the helper does what the
    // registry does for real rules.
    rule.setValid();
    return rule;
}

CTechnologyRuleOptions optionsRule(const QStringList& allowed = {})
{
    // With an empty allowed list the rule has nothing to check options against and takes them as
    // they come.
    CTechnologyRuleOptions rule(QStringLiteral("Opt"), Units::NoUnits);
    for (const QString& option : allowed)
        rule.addAllowedOption(option);
    rule.addSupportedMethod(EvaluationMethod::EvaluationMethodAttribute, [](int) { return QString(); });
    rule.setValid();
    return rule;
}

} // namespace

// ---- Range value texts --------------------------------------------------------------------

TEST(TechnologyRangeText, ReadsAndWritesBoundsWithOpenEnds)
{
    struct Row {
        const char* text;
        double limitMin;
        double limitMax;
        bool accepted;
        const char* written; // when accepted
    };
    // Both sides of the bar are required and the lower must not exceed the upper, so 5, |10 and
    // 10|5 are refused. In the last row both bounds lie 0.0004 outside the limits 1 to 128 and
    // still pass: limits are checked with a tolerance, and the text is kept as given, not clamped.
    const Row rows[] = {
        {"5|10", TechnologyMinBound, TechnologyMaxBound, true, "5|10"},
        // An open lower end reads back as itself, not as 0.
        {"MININT|10", TechnologyMinBound, TechnologyMaxBound, true, "MININT|10"},
        {"mININt|10", TechnologyMinBound, TechnologyMaxBound, true, "MININT|10"},
        {"5|MAXINT", TechnologyMinBound, TechnologyMaxBound, true, "5|MAXINT"},
        {"5|MaXiNt", TechnologyMinBound, TechnologyMaxBound, true, "5|MAXINT"},
        {"0.5|2.25", TechnologyMinBound, TechnologyMaxBound, true, "0.5|2.25"},
        // A negative bound is a number, not an open end.
        {"-5|10", TechnologyMinBound, TechnologyMaxBound, true, "-5|10"},
        {"10|5", TechnologyMinBound, TechnologyMaxBound, false, ""},
        {"5", TechnologyMinBound, TechnologyMaxBound, false, ""},
        {"", TechnologyMinBound, TechnologyMaxBound, false, ""},
        {"MININT", TechnologyMinBound, TechnologyMaxBound, false, ""},
        {"|10", TechnologyMinBound, TechnologyMaxBound, false, ""},
        {"abc|10", TechnologyMinBound, TechnologyMaxBound, false, ""},
        {"MAXINT|10", TechnologyMinBound, TechnologyMaxBound, false, ""},
        // Within the kind's limits 1 to 128; the open ends stand for "no bound" and pass.
        {"4|MAXINT", 1, 128, true, "4|MAXINT"},
        {"MININT|8", 1, 128, true, "MININT|8"},
        {"0|10", 1, 128, false, ""},
        {"4|200", 1, 128, false, ""},
        {"0.9996|128.0004", 1, 128, true, "0.9996|128.0004"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTechnologyRuleRange rule = rangeRule(Units::NoUnits, row.limitMin, row.limitMax);
        testsupport::LogCapture log;
        EXPECT_EQ(rule.setValueText(QString::fromLatin1(row.text)), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(rule.getValueText().toStdString(), row.written);
            // And it reads back to the same range.
            CTechnologyRuleRange again = rangeRule(Units::NoUnits, row.limitMin, row.limitMax);
            ASSERT_TRUE(again.setValueText(rule.getValueText()));
            EXPECT_EQ(again.getMin(), rule.getMin());
            EXPECT_EQ(again.getMax(), rule.getMax());
        } else {
            EXPECT_TRUE(log.contains("ERROR", std::string("Illegal range <") + row.text + "> for the rule Rng"));
            // A refused text also takes away the validity the helper gave the rule, so the return
            // value is not the only trace of a failure.
            EXPECT_FALSE(rule.isValid());
        }
    }
}

TEST(TechnologyRangeText, ChangedFlagFollowsValueOperatorAndUnits)
{
    CTechnologyRuleRange rule = rangeRule();
    ASSERT_TRUE(rule.setValueText("5|10"));
    // Cleared after each step that raises it, so that a later check cannot pass on an earlier
    // change. Setting the same value or the present operator again leaves the flag down.
    rule.setChanged(false);
    ASSERT_TRUE(rule.setValueText("5|10"));
    EXPECT_FALSE(rule.isChanged());
    ASSERT_TRUE(rule.setValueText("5|11"));
    EXPECT_TRUE(rule.isChanged());
    rule.setChanged(false);
    EXPECT_FALSE(rule.setOperatorByName("!="));
    EXPECT_TRUE(rule.setOperatorByName("[]"));
    EXPECT_FALSE(rule.isChanged());
    EXPECT_TRUE(rule.setOperatorByName("()"));
    EXPECT_TRUE(rule.isChanged());
    rule.setChanged(false);
    rule.setUnits(Units::Mil);
    EXPECT_TRUE(rule.isChanged());
}

TEST(TechnologyRangeText, MicronOfACopperKindIsMetricCopper)
{
    // Micron can mean a length or a copper thickness, and the rule's value units decide: a kind
    // kept in copper weight turns it into CopperMicron, a kind in mil leaves it alone. The
    // distinction matters because copper weight and mil do not convert into each other, as the
    // conversion test below shows.
    CTechnologyRuleRange copper = rangeRule(Units::CopperOzPerSqFt, 0, 10, Units::CopperOzPerSqFt);
    copper.setUnits(Units::Micron);
    EXPECT_EQ(copper.getUnits(), int(Units::CopperMicron));
    CTechnologyRuleRange length = rangeRule(Units::Mil, 0, 100, Units::Mil);
    length.setUnits(Units::Micron);
    EXPECT_EQ(length.getUnits(), int(Units::Micron));
}

// ---- Range test ---------------------------------------------------------------------------

TEST(TechnologyRangeTest, OperatorsAndTolerance)
{
    struct Row {
        double value;
        int op;
        bool passes;
    };
    using CT = ConditionType::ConditionTypeEnum;
    // The bounds are 5 to 10 throughout. An inclusive bound gives way by less than 0.001: 10.0004
    // and 4.9996 pass, 10.001 and 4.999 fail. The half-open operators include only their named
    // side. An operator that is no range, such as Equal, fails even for 7, which lies well inside.
    const Row rows[] = {
        {5.0, CT::RangeInclusive, true},
        {10.0, CT::RangeInclusive, true},
        {10.0004, CT::RangeInclusive, true},
        {10.001, CT::RangeInclusive, false},
        {4.9996, CT::RangeInclusive, true},
        {4.999, CT::RangeInclusive, false},
        {5.0, CT::RangeExclusive, false},
        {10.0, CT::RangeExclusive, false},
        {7.0, CT::RangeExclusive, true},
        {5.0, CT::RangeLowInclusive, true},
        {10.0, CT::RangeLowInclusive, false},
        {4.9996, CT::RangeLowInclusive, true},
        {5.0, CT::RangeHighInclusive, false},
        {10.0004, CT::RangeHighInclusive, true},
        {7.0, CT::Equal, false},
        {7.0, CT::NotApplicable, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " op " << row.op);
        EXPECT_EQ(testTechnologyRange(row.value, Units::NoUnits, 5.0, 10.0, Units::NoUnits, row.op), row.passes);
    }
}

TEST(TechnologyRangeTest, ConvertsOnlyBetweenUnitsOfOneKind)
{
    struct Row {
        double value;
        int from;
        int to;
        bool converts;
        double expected;
    };
    // Copper thickness and copper weight convert into each other, with 35 micron to one ounce per
    // square foot. NoUnits converts only into itself, and an unknown unit number such as -1 is
    // refused.
    const Row rows[] = {
        {1.0, Units::Inch, Units::Mil, true, 1000.0},
        {254.0, Units::Micron, Units::Mil, true, 10.0},
        {35.0, Units::CopperMicron, Units::CopperOzPerSqFt, true, 1.0},
        {3.0, Units::NoUnits, Units::NoUnits, true, 3.0},
        {1.0, Units::NoUnits, Units::Mil, false, 0},
        {1.0, Units::Mil, Units::NoUnits, false, 0},
        {1.0, Units::CopperOzPerSqFt, Units::Mil, false, 0},
        {1.0, Units::Mil, Units::CopperOzPerSqFt, false, 0},
        {1.0, -1, Units::Mil, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
        // The result comes back through out, which is compared only after a successful conversion;
        // what it holds after a refusal is left open.
        double out = -1.0;
        EXPECT_EQ(convertTechnologyUnits(row.value, row.from, row.to, out), row.converts);
        if (row.converts) {
            EXPECT_NEAR(out, row.expected, 1e-9);
        }
    }
    // A value in micron tested against bounds in mil.
    EXPECT_TRUE(testTechnologyRange(254.0, Units::Micron, 5.0, 10.0, Units::Mil, ConditionType::RangeInclusive));
    // 254 micron is exactly 10 mil, the upper bound, so the same value passes the inclusive test
    // and fails the exclusive one.
    EXPECT_FALSE(testTechnologyRange(254.0, Units::Micron, 5.0, 10.0, Units::Mil, ConditionType::RangeExclusive));
}

// ---- Options ------------------------------------------------------------------------------

TEST(TechnologyOptions, OptionMatchByUnits)
{
    struct Row {
        const char* text;
        int textUnits;
        QStringList list;
        int listUnits;
        bool matches;
    };
    // With units both sides are brought to the same units and compared as numbers within a
    // tolerance: 25.4 micron is 1 mil and matches the second entry, 1.0004 matches 1, and 1.001
    // does not. A text that is no number, such as x, then matches nothing, and neither does an
    // empty list.
    const Row rows[] = {
        {"A", Units::NoUnits, {"a", "b"}, Units::NoUnits, true},
        {"c", Units::NoUnits, {"a", "b"}, Units::NoUnits, false},
        // Without units texts compare as texts, with units as numbers.
        {"1.0", Units::NoUnits, {"1"}, Units::NoUnits, false},
        {"1.0", Units::Mil, {"1"}, Units::Mil, true},
        {"1.0004", Units::Mil, {"1"}, Units::Mil, true},
        {"1.001", Units::Mil, {"1"}, Units::Mil, false},
        {"25.4", Units::Micron, {"0.5", "1"}, Units::Mil, true},
        {"x", Units::Mil, {"1"}, Units::Mil, false},
        {"a", Units::NoUnits, {}, Units::NoUnits, false},
        // A value without units never converts into units.
        {"1", Units::NoUnits, {"1"}, Units::Mil, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(matchTechnologyOption(row.text, row.textUnits, row.list, row.listUnits), row.matches);
    }
}

TEST(TechnologyOptions, ValueTextSelectsEachOptionOnce)
{
    CTechnologyRuleOptions free = optionsRule();
    // The second a is dropped and the order of first mention is kept.
    ASSERT_TRUE(free.setValueText("a|b|a"));
    EXPECT_EQ(free.getValueText(), "a|b");
    EXPECT_EQ(free.getOperatorName(), "contained");

    CTechnologyRuleOptions bounded = optionsRule({"a", "b"});
    testsupport::LogCapture log;
    // Options are taken one at a time, so a is already selected when c is refused. A false answer
    // here does not mean the rule is unchanged; setFromValueList, tested further down, does keep
    // the old selection.
    EXPECT_FALSE(bounded.setValueText("a|c"));
    EXPECT_TRUE(log.contains("ERROR", "Illegal option <c> for the rule Opt"));
    EXPECT_EQ(bounded.getValueText(), "a"); // what was selected before the refusal
    EXPECT_FALSE(bounded.setValueText(""));
    EXPECT_TRUE(log.contains("ERROR", "Empty option list for the rule Opt"));
    // An empty text and a text of bars alone are both refused, but with different messages, and
    // the rule is left invalid.
    EXPECT_FALSE(bounded.setValueText("|"));
    EXPECT_TRUE(log.contains("ERROR", "Illegal option list <|> for the rule Opt"));
    EXPECT_FALSE(bounded.isValid());
    // Blanks are trimmed and the match with the allowed b ignores case, yet the value keeps the
    // caller's spelling. The a left from the earlier refusal is replaced.
    EXPECT_TRUE(bounded.setValueText(" B "));
    EXPECT_EQ(bounded.getValueText(), "B");
}

// ---- Editor lists ------------------------------------------------------------------------

TEST(TechnologyEditorList, OperatorsWithOneValueBecomeRanges)
{
    struct Row {
        int op;
        QStringList values;
        int status;
        const char* text;
        const char* oper;
    };
    using CT = ConditionType::ConditionTypeEnum;
    // A comparison with one value becomes a range whose other side is open. Greater with 5 gives
    // 5|MAXINT and (], so 5 itself is shut out; Less gives MININT|5 and [). Equal repeats its
    // value on both sides. The range operators need two numbers in order and within the limits 1
    // to 128, and NotEqual has no range form, so it is refused.
    const Row rows[] = {
        {CT::Equal, {"5"}, 0, "5|5", "[]"},
        {CT::Greater, {"5"}, 0, "5|MAXINT", "(]"},
        {CT::GreaterOrEqual, {"5"}, 0, "5|MAXINT", "[]"},
        {CT::Less, {"5"}, 0, "MININT|5", "[)"},
        {CT::LessOrEqual, {"5"}, 0, "MININT|5", "[]"},
        {CT::RangeExclusive, {"2", "8"}, 0, "2|8", "()"},
        {CT::Equal, {"1", "2"}, StatusInternal, "", ""},
        {CT::Less, {}, StatusInternal, "", ""},
        {CT::RangeInclusive, {"1"}, StatusInternal, "", ""},
        {CT::RangeInclusive, {"3", "2"}, StatusInternal, "", ""},
        {CT::RangeInclusive, {"x", "2"}, StatusInternal, "", ""},
        {CT::RangeInclusive, {"0", "5"}, StatusInternal, "", ""},   // below the limit 1
        {CT::RangeInclusive, {"1", "129"}, StatusInternal, "", ""}, // above the limit 128
        {CT::NotEqual, {"1", "2"}, StatusInternal, "", ""},
        {CT::NotApplicable, {"1", "2"}, StatusInternal, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "op " << row.op << " " << row.values.join(",").toStdString());
        CTechnologyRuleRange rule = rangeRule(Units::NoUnits, 1, 128);
        // A known starting value lets the failing rows show that a refusal changes neither the
        // text nor the operator.
        ASSERT_TRUE(rule.setValueText("10|20"));
        testsupport::LogCapture log;
        EXPECT_EQ(rule.setFromValueList(Units::Imperial, row.values, row.op), row.status);
        if (row.status == 0) {
            EXPECT_EQ(rule.getValueText().toStdString(), row.text);
            EXPECT_EQ(rule.getOperatorName().toStdString(), row.oper);
        } else {
            EXPECT_EQ(rule.getValueText(), "10|20"); // unchanged
            EXPECT_EQ(rule.getOperatorName(), "[]");
        }
    }
    CTechnologyRuleRange rule = rangeRule();
    // The values and the operator are good here; it is the system number 2 that is refused.
    EXPECT_EQ(rule.setFromValueList(2, {"1", "2"}, ConditionType::RangeInclusive), StatusInternal);

    // Numbers at the extremes are the open ends of a rule with units.
    CTechnologyRuleRange mil = rangeRule(Units::Mil, 0, 100, Units::Mil);
    // The lowest number becomes MININT and so is not held against the limit of 0. Likewise 3e9
    // below lies beyond 2147483647, becomes MAXINT and is not held against 100.
    EXPECT_EQ(mil.setFromValueList(Units::Imperial, {"-2147483647", "8"}, ConditionType::RangeInclusive), 0);
    EXPECT_EQ(mil.getValueText(), "MININT|8");
    EXPECT_EQ(mil.setFromValueList(Units::Imperial, {"2", "3e9"}, ConditionType::RangeInclusive), 0);
    EXPECT_EQ(mil.getValueText(), "2|MAXINT");
}

TEST(TechnologyEditorList, ValuesInTheOtherSystem)
{
    CTechnologyRuleRange rule = rangeRule(Units::Mil, 0, 100, Units::Mil);
    ASSERT_TRUE(rule.setValueText("MININT|10"));
    QStringList values;
    int op = -1;
    int units = -1;
    // 10 mil times 25.4 is 254 micron. The open end is not scaled and stays MININT in either
    // system.
    ASSERT_EQ(rule.getValueList(Units::Metric, values, op, units), 0);
    EXPECT_EQ(values, QStringList({"MININT", "254"}));
    EXPECT_EQ(units, int(Units::Micron));
    EXPECT_EQ(op, int(ConditionType::RangeInclusive));
    // The variables are reused on purpose: the call has to replace the list from the metric query,
    // not append to it.
    ASSERT_EQ(rule.getValueList(Units::Imperial, values, op, units), 0);
    EXPECT_EQ(values, QStringList({"MININT", "10"}));
    EXPECT_EQ(units, int(Units::Mil));
    EXPECT_EQ(rule.getValueList(2, values, op, units), StatusInternal);
    // Values given in the other system are kept in the rule's units.
    ASSERT_EQ(rule.setFromValueList(Units::Metric, {"127", "254"}, ConditionType::RangeInclusive), 0);
    EXPECT_EQ(rule.getValueText(), "5|10");
    // Conversion and opening of the range combine: 127 micron becomes 5 mil as the upper bound,
    // and the lower side becomes MININT.
    ASSERT_EQ(rule.setFromValueList(Units::Metric, {"127"}, ConditionType::LessOrEqual), 0);
    EXPECT_EQ(rule.getValueText(), "MININT|5");
    ASSERT_EQ(rule.getValueList(Units::Metric, values, op, units), 0);
    EXPECT_EQ(values, QStringList({"MININT", "127"}));
    ASSERT_EQ(rule.setFromValueList(Units::Imperial, {"4"}, ConditionType::LessOrEqual), 0);
    EXPECT_EQ(rule.getValueText(), "MININT|4");
    // 2540 micron is the limit of 100 mil; more is refused.
    EXPECT_EQ(rule.setFromValueList(Units::Metric, {"0", "2600"}, ConditionType::RangeInclusive), StatusInternal);

    // The kind's limits as numbers, extremes included.
    ASSERT_EQ(rule.getAllowedValueList(Units::Metric, values, units), 0);
    EXPECT_EQ(values, QStringList({"0", "2540"}));
    CTechnologyRuleRange open = rangeRule();
    // A rule without limits reports them as plain numbers, whereas getValueList gives open ends as
    // MININT and MAXINT.
    ASSERT_EQ(open.getAllowedValueList(Units::Imperial, values, units), 0);
    EXPECT_EQ(values, QStringList({"-2147483647", "2147483647"}));

    QString text;
    // The metric partner of Inch is the millimetre, so 1 becomes 25.4; the partner of Mil was
    // micron above. The units passed in decide this, not the rule's own mil.
    EXPECT_EQ(rule.convertValueTextToSystem(Units::Metric, Units::Inch, "1", units, text, false), 0);
    EXPECT_EQ(text, "25.4");
    EXPECT_EQ(rule.convertValueTextToSystem(Units::Metric, Units::Inch, "MAXINT", units, text, false), 0);
    EXPECT_EQ(text, "MAXINT");
    // 1e10 is beyond the largest int value, so it comes back as the open end instead of a scaled
    // number.
    EXPECT_EQ(rule.convertValueTextToSystem(Units::Metric, Units::Inch, "1e10", units, text, false), 0);
    EXPECT_EQ(text, "MAXINT");
    // With units the text must be a number to be converted, so x is an error; with NoUnits, in the
    // next call, nothing is converted and x passes through.
    EXPECT_EQ(rule.convertValueTextToSystem(Units::Metric, Units::Inch, "x", units, text, false), StatusInternal);
    EXPECT_EQ(rule.convertValueTextToSystem(Units::Metric, Units::NoUnits, "x", units, text, false), 0);
    EXPECT_EQ(text, "x");
}

TEST(TechnologyEditorList, OptionsReplaceTheSelection)
{
    CTechnologyRuleOptions rule = optionsRule({"ENIG", "HASL", "OSP"});
    ASSERT_TRUE(rule.setOperatorByName("Contained"));
    ASSERT_TRUE(rule.setValueText("ENIG"));
    rule.setChanged(false);
    EXPECT_EQ(rule.setFromValueList(Units::Imperial, {"HASL", "OSP"}, ContainedOperator), 0);
    EXPECT_EQ(rule.getValueText(), "HASL|OSP");
    EXPECT_TRUE(rule.isChanged());
    // Gold is not allowed and an empty list selects nothing. Both are refused without touching the
    // selection, so HASL|OSP survives, unlike a partly refused setValueText.
    EXPECT_EQ(rule.setFromValueList(Units::Imperial, {"Gold"}, ContainedOperator), StatusInternal);
    EXPECT_EQ(rule.setFromValueList(Units::Imperial, {}, ContainedOperator), StatusInternal);
    EXPECT_EQ(rule.getValueText(), "HASL|OSP");

    QStringList values;
    int op = -1;
    int units = -1;
    // The options have no units, so asking in metric gives the same texts.
    ASSERT_EQ(rule.getValueList(Units::Metric, values, op, units), 0);
    EXPECT_EQ(values, QStringList({"HASL", "OSP"}));
    EXPECT_EQ(op, ContainedOperator);
    // The default is the whole allowed list, whatever is selected at the moment.
    EXPECT_EQ(rule.getDefaultValueText(Units::NoUnits), "ENIG|HASL|OSP");
    // An options rule offers one operator name, an empty one, so callers get a list of one entry
    // and not an empty list.
    EXPECT_EQ(rule.getOperatorNames(), QStringList({QString()}));
}

// ---- Methods ------------------------------------------------------------------------------

TEST(TechnologyMethods, OnlyTheFirstSupportedMethodIsKept)
{
    struct Row {
        const char* text;
        bool accepted;
        const char* kept;
        const char* logCategory;
        const char* logText;
    };
    // The helper's rule supports Attribute alone. A known but unsupported name is logged and
    // skipped while setMethods still answers true, so Calculate|Attribute keeps Attribute. An
    // illegal name fails the whole text, so Bogus|Attribute keeps nothing although Attribute
    // follows. Once a method is kept, further names bring only a warning.
    const Row rows[] = {
        {"Attribute", true, "Attribute", "", ""},
        {"attribute", true, "Attribute", "", ""},
        {"Attribute|Summary", true, "Attribute", "WARNING",
         "Multiple methods Attribute|Summary defined for the rule Rng. Only Attribute is used"},
        {"Calculate", true, "", "ERROR", "Method Calculate is not supported for the rule Rng"},
        {"Calculate|Attribute", true, "Attribute", "ERROR", "Method Calculate is not supported for the rule Rng"},
        {"", true, "", "WARNING", "No method defined for the rule Rng"},
        {"Scan", false, "", "ERROR", "Illegal method Scan is defined in the method list Scan for the rule Rng"},
        {"Bogus|Attribute", false, "", "ERROR", "Illegal method Bogus"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTechnologyRuleRange rule = rangeRule();
        testsupport::LogCapture log;
        EXPECT_EQ(rule.setMethods(row.text), row.accepted);
        EXPECT_EQ(rule.getMethodsText().toStdString(), row.kept);
        if (*row.logCategory) {
            EXPECT_TRUE(log.contains(row.logCategory, row.logText));
        }
    }
}

TEST(TechnologyMethods, SupportedMethodsAreRestricted)
{
    // Built without the helper, so that no method is supported yet and the default name is empty.
    CTechnologyRuleRange rule(QStringLiteral("R"), Units::NoUnits);
    const TechnologyMethod method = [](int) { return QString(); };
    EXPECT_EQ(rule.getDefaultMethodName(), "");
    // Each refusal, whether for the method number, a null function or a repeated method, must
    // leave the supported list as it was; the name check at the end confirms it.
    EXPECT_FALSE(rule.addSupportedMethod(EvaluationMethod::EvaluationMethodArea, method));
    EXPECT_FALSE(rule.addSupportedMethod(EvaluationMethod::EvaluationMethodDetalization, method));
    EXPECT_FALSE(rule.addSupportedMethod(6, method));
    EXPECT_FALSE(rule.addSupportedMethod(EvaluationMethod::EvaluationMethodSummary, nullptr));
    EXPECT_TRUE(rule.addSupportedMethod(EvaluationMethod::EvaluationMethodSummary, method));
    EXPECT_FALSE(rule.addSupportedMethod(EvaluationMethod::EvaluationMethodSummary, method));
    // Scan can be added here although setMethods rejects it as a name in the test above. The
    // default stays Summary, the first method added.
    EXPECT_TRUE(rule.addSupportedMethod(EvaluationMethod::EvaluationMethodScan, method));
    EXPECT_EQ(rule.getDefaultMethodName(), "Summary");
    EXPECT_EQ(rule.getSupportedMethodNames(), QStringList({"Summary", "Scan"}));
    EXPECT_FALSE(rule.supportsCalculate());
}

TEST(TechnologyMethods, ARuleWithoutMethodPassesAndAnInvalidOneFails)
{
    ZELKLogger logger(-1);
    EvaluationCache cache;
    CTechnologyRuleRange noMethod = rangeRule();
    ASSERT_TRUE(noMethod.setValueText("5|10"));
    // Calculate is not supported here, so setMethods answers true but keeps no method. The rule
    // then passes without storing anything, which the empty cache shows.
    ASSERT_TRUE(noMethod.setMethods("Calculate"));
    EXPECT_TRUE(noMethod.evaluate(1, logger, cache));
    EXPECT_TRUE(cache.isEmpty());

    // This rule has no method either, yet it fails instead of passing: validity is checked before
    // the lack of a method can let a rule through.
    CTechnologyRuleRange invalid(QStringLiteral("Never"), Units::NoUnits);
    testsupport::LogCapture log;
    EXPECT_FALSE(invalid.evaluate(1, logger, cache));
    EXPECT_TRUE(log.contains("ERROR", "Internal error: illegal rule Never"));
}

// ---- Clones ------------------------------------------------------------------------------

TEST(TechnologyClone, CopiesTheKindNotTheState)
{
    CTechnologyRuleRange prototype = rangeRule(Units::Mil, 0, 100, Units::Mil);
    ASSERT_TRUE(prototype.setValueText("1|2"));
    ASSERT_TRUE(prototype.setMethods("Attribute"));
    // Being disabled and having a test result are state and must not reach the clone; the value
    // and method set above must.
    prototype.setEnabled(false);
    prototype.setTestResult(1);
    std::unique_ptr<CTechnologyRule> clone(prototype.clone());
    ASSERT_TRUE(clone);
    // The cast proves that clone keeps the concrete class, and it gives access to the limits
    // checked below.
    auto* range = dynamic_cast<CTechnologyRuleRange*>(clone.get());
    ASSERT_TRUE(range);
    EXPECT_EQ(clone->getName(), "Rng");
    // The rule's own units fall back to NoUnits while the value units stay mil, so whoever uses a
    // clone has to set its units before relying on them.
    EXPECT_EQ(clone->getUnits(), int(Units::NoUnits));
    EXPECT_EQ(clone->getValueUnits(), int(Units::Mil));
    EXPECT_EQ(clone->getValueText(), "1|2");
    EXPECT_EQ(clone->getMethodsText(), "Attribute");
    EXPECT_EQ(clone->getOperatorName(), "[]");
    EXPECT_TRUE(clone->isEnabled());
    // -1 is the result of a rule not yet tested, in place of the prototype's 1.
    EXPECT_EQ(clone->getTestResult(), -1);
    EXPECT_EQ(range->getLimitValues(), QVariantList({0.0, 100.0}));
    testsupport::LogCapture log;
    EXPECT_FALSE(clone->isValid()); // until the registry makes it valid
}
