// Entity base classes, name maps, value tests and translators.
#include <gtest/gtest.h>

#include <cmath>

#include "zelk_entities.h"

using namespace ZELK;

namespace {

// A row of a text-to-code table. Holding the map function as a plain pointer lets one loop drive
// several maps, provided each takes a const QString& and returns int. The lookup field takes no
// part in the check; it only tells in a failure message which map was meant.
struct NameToCode {
    const char* lookup;
    int (*fromName)(const QString&);
    const char* text;
    int code;
};

// The reverse row, for functions that turn a code into its written name. The expected text is
// UTF-8 and is converted before the comparison.
struct CodeToName {
    const char* lookup;
    QString (*toName)(int);
    int code;
    const char* text;
};

} // namespace

// Pins what each map answers for a text it does not know. Entity and value types give -1, which is
// no valid code. Operators, constraint types and parameter types give 0, which is also a real
// code, so their callers cannot tell an unknown text from "=", "Unknown" or "none".
TEST(NameMaps, TextsGiveTheirCodesWithEachMapsCaseRule)
{
    // Rows next to each other show where matching ends. "Job " with a trailing blank is unknown,
    // so entity names are not trimmed, and " >" falls back to 0 for the same reason. "Bool" gives
    // -1 although "Boolean" is 6, so a prefix is not enough. "INCH", "mil" and "DoubleUnits" share
    // code 1, so several texts may lead to one code.
    const NameToCode rows[] = {
        // Entity types: case matters.
        {"entityType", entityTypeFromName, "Job", EntityType::EntityJob},
        {"entityType", entityTypeFromName, "job", -1},
        {"entityType", entityTypeFromName, "JOB", -1},
        {"entityType", entityTypeFromName, "Step", EntityType::EntityStep},
        {"entityType", entityTypeFromName, "Layer", EntityType::EntityLayer},
        {"entityType", entityTypeFromName, "Summary", EntityType::EntitySummary},
        {"entityType", entityTypeFromName, "Area", EntityType::EntityArea},
        {"entityType", entityTypeFromName, "Generic", EntityType::EntityGeneric},
        {"entityType", entityTypeFromName, "Net", 0x10000000},
        {"entityType", entityTypeFromName, "Component", 0x20000000},
        {"entityType", entityTypeFromName, "Feature", 0x40000000},
        {"entityType", entityTypeFromName, "", -1},
        {"entityType", entityTypeFromName, "Job ", -1},
        // Value types: case ignored, with the alias names.
        {"valueType", valueTypeFromName, "NoValue", 0},
        {"valueType", valueTypeFromName, "None", 0},
        {"valueType", valueTypeFromName, "none", 0},
        {"valueType", valueTypeFromName, "DoubleUnits", 1},
        {"valueType", valueTypeFromName, "doubleunits", 1},
        {"valueType", valueTypeFromName, "INCH", 1},
        {"valueType", valueTypeFromName, "mil", 1},
        {"valueType", valueTypeFromName, "MIL", 1},
        {"valueType", valueTypeFromName, "Double", 2},
        {"valueType", valueTypeFromName, "text", 3},
        {"valueType", valueTypeFromName, "TextOptions", 4},
        {"valueType", valueTypeFromName, "TextOptionsType", -1},
        {"valueType", valueTypeFromName, "OPTIONS", 5},
        {"valueType", valueTypeFromName, "Boolean", 6},
        {"valueType", valueTypeFromName, "integer", 7},
        {"valueType", valueTypeFromName, "P_MIL", 9},
        {"valueType", valueTypeFromName, "Bool", -1},
        {"valueType", valueTypeFromName, "", -1},
        // Operators: case matters, anything unknown is "=".
        {"conditionType", conditionTypeFromName, "=", 0},
        {"conditionType", conditionTypeFromName, "!=", 1},
        {"conditionType", conditionTypeFromName, ">", 2},
        {"conditionType", conditionTypeFromName, ">=", 3},
        {"conditionType", conditionTypeFromName, "<", 4},
        {"conditionType", conditionTypeFromName, "<=", 5},
        {"conditionType", conditionTypeFromName, "()", 6},
        {"conditionType", conditionTypeFromName, "[)", 7},
        {"conditionType", conditionTypeFromName, "(]", 8},
        {"conditionType", conditionTypeFromName, "[]", 9},
        {"conditionType", conditionTypeFromName, "N/A", 10},
        {"conditionType", conditionTypeFromName, "n/a", 0},
        {"conditionType", conditionTypeFromName, "==", 0},
        {"conditionType", conditionTypeFromName, " >", 0},
        {"conditionType", conditionTypeFromName, "", 0},
        // Constraint types: case ignored, anything else Unknown.
        {"constraintType", constraintTypeFromName, "Group", 1},
        {"constraintType", constraintTypeFromName, "parent", 2},
        {"constraintType", constraintTypeFromName, "leaf", 3},
        {"constraintType", constraintTypeFromName, "LEAF", 3},
        {"constraintType", constraintTypeFromName, "Unknown", 0},
        {"constraintType", constraintTypeFromName, "Leaves", 0},
        {"constraintType", constraintTypeFromName, "", 0},
        // Action parameter types: lower-cased first, anything else "none".
        {"actionParameterType", actionParameterTypeFromName, "LAYER", 1},
        {"actionParameterType", actionParameterTypeFromName, "layer", 1},
        {"actionParameterType", actionParameterTypeFromName, "Tests", 2},
        {"actionParameterType", actionParameterTypeFromName, "constant", 3},
        {"actionParameterType", actionParameterTypeFromName, "Constraint", 4},
        {"actionParameterType", actionParameterTypeFromName, "variable", 5},
        {"actionParameterType", actionParameterTypeFromName, "SPECIAL", 6},
        {"actionParameterType", actionParameterTypeFromName, "None", 0},
        {"actionParameterType", actionParameterTypeFromName, "spezial", 0},
        {"actionParameterType", actionParameterTypeFromName, "", 0},
    };
    // EXPECT instead of ASSERT lets the loop go on after a mismatch, so one run reports every
    // wrong row.
    for (const auto& row : rows)
        EXPECT_EQ(row.fromName(QString::fromUtf8(row.text)), row.code)
            << row.lookup << "FromName(\"" << row.text << "\")";
}

// Codes without a name differ by map. Value and constraint types answer an empty text, while
// parameter types answer "None" with a capital, which only its case sets apart from the "none" of
// code 0. Constraint code 0 is written as empty although the text "Unknown" reads as 0.
TEST(NameMaps, CodesGiveTheirWrittenNames)
{
    // The rows include codes just outside the named ones, such as 10 and -1 for value types, and
    // the gap at 8, so that a lookup must cope with any int and not only with the named codes.
    const CodeToName rows[] = {
        {"valueType", valueTypeName, 0, "NoValue"},
        {"valueType", valueTypeName, 1, "DoubleUnits"},
        {"valueType", valueTypeName, 2, "Double"},
        {"valueType", valueTypeName, 3, "Text"},
        {"valueType", valueTypeName, 4, "TextOptions"},
        {"valueType", valueTypeName, 5, "Options"},
        {"valueType", valueTypeName, 6, "Boolean"},
        {"valueType", valueTypeName, 7, "Integer"},
        {"valueType", valueTypeName, 8, ""},
        {"valueType", valueTypeName, 9, "p_mil"},
        {"valueType", valueTypeName, 10, ""},
        {"valueType", valueTypeName, -1, ""},
        {"constraintType", constraintTypeName, 0, ""},
        {"constraintType", constraintTypeName, 1, "Group"},
        {"constraintType", constraintTypeName, 2, "Parent"},
        {"constraintType", constraintTypeName, 3, "Leaf"},
        {"constraintType", constraintTypeName, 4, ""},
        {"actionParameterType", actionParameterTypeName, 0, "none"},
        {"actionParameterType", actionParameterTypeName, 1, "layer"},
        {"actionParameterType", actionParameterTypeName, 6, "special"},
        {"actionParameterType", actionParameterTypeName, 7, "None"},
        {"actionParameterType", actionParameterTypeName, -1, "None"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.toName(row.code), QString::fromUtf8(row.text)) << row.lookup << "Name(" << row.code << ")";
}

// Checks the two directions against each other instead of against a table, so a name changed on
// one side only is noticed. Aliases such as "mil" are left out, because code 1 is written as
// "DoubleUnits" and never as its alias.
TEST(NameMaps, EveryWrittenNameReadsBackAsItsCode)
{
    // Code 8 must stay out of this list: its name is empty, and the empty text reads back as -1,
    // not 8.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        EXPECT_EQ(valueTypeFromName(valueTypeName(code)), code) << "value type " << code;
    // Code 0 is left out because it has no written name; its text is empty.
    for (int code : {1, 2, 3})
        EXPECT_EQ(constraintTypeFromName(constraintTypeName(code)), code) << "constraint type " << code;
    // The bounds are the full set of named codes. Code 7 would fail here, as it is written "None"
    // and that reads back as 0.
    for (int code = 0; code <= 6; ++code)
        EXPECT_EQ(actionParameterTypeFromName(actionParameterTypeName(code)), code) << "parameter type " << code;
    // Walking the map itself covers entries added later without a change here. The begin and end
    // iterators come from separate calls, which is valid only because each call returns the same
    // map; the next test pins that.
    for (auto it = entityTypeNames()->constBegin(); it != entityTypeNames()->constEnd(); ++it)
        EXPECT_EQ(entityTypeFromName(it.value()), it.key()) << it.value().toStdString();
    for (auto it = conditionTypeNames()->constBegin(); it != conditionTypeNames()->constEnd(); ++it)
        EXPECT_EQ(conditionTypeFromName(it.value()), it.key()) << it.value().toStdString();
    // The by-name and by-code maps are separate containers, so an entry added to only one of them
    // shows up as a difference in size.
    EXPECT_EQ(actionParameterTypesByName().size(), actionParameterTypeNames().size());
}

// Comparing the pointers of two calls shows that both hand out the same object, so callers may
// keep the pointer or mix iterators from different calls. The order checks rest on QMap, which
// iterates by ascending key, here the code.
TEST(NameMaps, MapsAreBuiltOnceAndIterateInCodeOrder)
{
    ASSERT_NE(entityTypeNames(), nullptr);
    EXPECT_EQ(entityTypeNames(), entityTypeNames());
    // Net, Component and Feature come last because their codes 0x10000000, 0x20000000 and
    // 0x40000000 are the largest keys, not because they were inserted last.
    EXPECT_EQ(entityTypeNames()->values(),
              QStringList({"Job", "Step", "Layer", "Summary", "Area", "Generic", "Net", "Component", "Feature"}));
    // QMap::value answers a default-constructed QString for a missing key and inserts nothing, so
    // asking for an unnamed bit leaves the shared map as it was.
    EXPECT_EQ(entityTypeNames()->value(4), QString()); // a bit without a name

    ASSERT_NE(conditionTypeNames(), nullptr);
    EXPECT_EQ(conditionTypeNames(), conditionTypeNames());
    // The position in this list equals the operator's code, from 0 for "=" to 10 for "N/A".
    // Inserting an operator in the middle would shift the codes after it.
    EXPECT_EQ(conditionTypeNames()->values(),
              QStringList({"=", "!=", ">", ">=", "<", "<=", "()", "[)", "(]", "[]", "N/A"}));

    ASSERT_NE(rangeConditionTexts(), nullptr);
    EXPECT_EQ(rangeConditionTexts(), rangeConditionTexts());
    // These texts follow the same codes as the operator names. Only the four bracket forms, codes
    // 6 to 9, are spelled out as inequalities; for instance "[)" at 7 becomes "min_val <= x <
    // max_val".
    EXPECT_EQ(rangeConditionTexts()->values(),
              QStringList({"=", "!=", ">", ">=", "<", "<=", "min_val < x < max_val", "min_val <= x < max_val",
                           "min_val < x <= max_val", "min_val <= x <= max_val", "N/A"}));
}

// ---- value tests

TEST(Conditions, BaseAndUnoverriddenTestsAnswerFalse)
{
    const Condition base;
    // The operators are chosen so that a real comparison of equal arguments would pass: 1 = 1
    // here, and 1 <= 1 <= 1 for the range below. A false answer therefore comes from the base's
    // default and not from the values.
    const SimpleCondition simple(ConditionType::Equal);
    const RangeCondition range(ConditionType::LessOrEqual, ConditionType::LessOrEqual);
    // The calls go through base pointers, the way code that holds any condition makes them. A
    // simple condition has no range test, so it must fall back to false for texts, ints and
    // doubles alike.
    for (const Condition* c : {static_cast<const Condition*>(&base), static_cast<const Condition*>(&simple)}) {
        EXPECT_FALSE(c->testRange(QString("a"), QString("a"), QString("a")));
        EXPECT_FALSE(c->testRange(1, 1, 1));
        EXPECT_FALSE(c->testRange(1.0, 1.0, 1.0));
    }
    // The mirror case: a range condition does not answer the two-argument test, even where its
    // bounds would accept the value. Using the wrong kind of test gives a quiet false, not an
    // error.
    for (const Condition* c : {static_cast<const Condition*>(&base), static_cast<const Condition*>(&range)}) {
        EXPECT_FALSE(c->test(QString("a"), QString("a")));
        EXPECT_FALSE(c->test(1, 1));
        EXPECT_FALSE(c->test(1.0, 1.0));
    }
}

// The argument order matters: the value stands left of the operator and the reference right, so
// value 3 with reference 2 passes ">" and value 1 with reference 2 passes "<".
TEST(Conditions, SimpleConditionComparesValueWithReference)
{
    // Numbers are kept as doubles and cast for the int overload. All of them are whole, so the
    // cast loses nothing and both overloads must agree on the expected result.
    struct Row {
        const char* op;
        double value;
        double reference;
        bool passes;
    } rows[] = {
        {"=", 2, 2, true},      {"=", 2, 3, false},    {"!=", 2, 3, true},  {"!=", 2, 2, false}, {">", 3, 2, true},
        {">", 2, 2, false},     {">", 2, 3, false},    {">=", 2, 2, true},  {">=", 1, 2, false}, {"<", 1, 2, true},
        {"<", 2, 2, false},     {"<=", 2, 2, true},    {"<=", 3, 2, false}, {"()", 1, 1, false}, {"[]", 1, 1, false},
        {"N/A", 1, 1, false},   {"bogus", 1, 1, true}, // an unknown text is "="
        {"bogus", 1, 2, false},
    };
    for (const auto& row : rows) {
        const SimpleCondition byText{QString::fromUtf8(row.op)};
        // Built from the code that the text resolved to, so the second constructor is exercised
        // with the same operator. For "bogus" that code is 0, which makes both objects test
        // equality.
        const SimpleCondition byCode(byText.op);
        const int value = static_cast<int>(row.value), reference = static_cast<int>(row.reference);
        // The int overload is checked on the object built from text, the double overload below on
        // the one built from the code.
        EXPECT_EQ(byText.test(value, reference), row.passes) << row.value << " " << row.op << " " << row.reference;
        EXPECT_EQ(byCode.test(row.value, row.reference), row.passes)
            << row.value << " " << row.op << " " << row.reference << " (double)";
    }
    // Operator codes outside 0 to 5 answer false.
    for (int op : {-1, 6, 9, 10, 11})
        EXPECT_FALSE(SimpleCondition(op).test(1, 1)) << "op " << op;
}

// No tolerance is applied to doubles. Callers that compare computed values must expect a
// difference in the last bit to count.
TEST(Conditions, DoublesCompareExactly)
{
    // In binary floating point this sum is 0.30000000000000004, just above the double nearest to
    // 0.3, so "=" fails while "!=" and ">" pass.
    const double sum = 0.1 + 0.2;
    EXPECT_FALSE(SimpleCondition("=").test(sum, 0.3));
    EXPECT_TRUE(SimpleCondition("!=").test(sum, 0.3));
    EXPECT_TRUE(SimpleCondition(">").test(sum, 0.3));
    // NaN is equal to nothing, itself included, so a value that is not a number cannot pass "=".
    EXPECT_FALSE(SimpleCondition("=").test(std::nan(""), std::nan("")));
}

// Ordering operators are not defined for texts and answer false even where equality would satisfy
// them: "a" >= "a" fails. Only "=" and "!=" can pass, and "!=" ignores case too, so "abc" and
// "ABC" do not count as different.
TEST(Conditions, TextsPassOnlyEqualityWithoutRegardToCase)
{
    struct Row {
        const char* op;
        const char* value;
        const char* reference;
        bool passes;
    } rows[] = {
        {"=", "Abc", "aBC", true}, {"=", "abc", "abd", false}, {"!=", "abc", "ABC", false}, {"!=", "abc", "abd", true},
        {">", "b", "a", false},    {">=", "a", "a", false},    {"<", "a", "b", false},      {"<=", "a", "a", false},
        {"[]", "a", "a", false},   {"=", "", "", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SimpleCondition(QString::fromUtf8(row.op))
                      .test(QString::fromUtf8(row.value), QString::fromUtf8(row.reference)),
                  row.passes)
            << "\"" << row.value << "\" " << row.op << " \"" << row.reference << "\"";
}

// Each bracket sets the operator of its own side: a round one gives Less, a square one
// LessOrEqual. Any other character, or none, leaves Equal on that side. So "(" alone gives Less
// and Equal, and the reversed ")(" gives Equal twice, because neither bracket opens or closes on
// its proper side.
TEST(Conditions, RangeBracketsGiveTheBoundOperators)
{
    struct Row {
        const char* brackets;
        int lowOp;
        int highOp;
    } rows[] = {
        {"()", ConditionType::Less, ConditionType::Less},
        {"[)", ConditionType::LessOrEqual, ConditionType::Less},
        {"(]", ConditionType::Less, ConditionType::LessOrEqual},
        {"[]", ConditionType::LessOrEqual, ConditionType::LessOrEqual},
        {"(", ConditionType::Less, ConditionType::Equal},
        {"", ConditionType::Equal, ConditionType::Equal},
        {"x]", ConditionType::Equal, ConditionType::LessOrEqual},
        {")(", ConditionType::Equal, ConditionType::Equal},
        {"N/A", ConditionType::Equal, ConditionType::Equal},
    };
    for (const auto& row : rows) {
        const RangeCondition range{QString::fromUtf8(row.brackets)};
        EXPECT_EQ(range.lowOp, row.lowOp) << "\"" << row.brackets << "\"";
        EXPECT_EQ(range.highOp, row.highOp) << "\"" << row.brackets << "\"";
    }
}

// A value passes when low lowOp value and value highOp high both hold. For "[)" with 1 and 5, the
// value 5 gives 1 <= 5, which is true, and 5 < 5, which is false, so it fails; the value 1 gives 1
// <= 1 and 1 < 5 and passes. Crossed bounds 5 and 1 fail for 3 at once, since 5 <= 3 is false.
TEST(Conditions, RangeConditionTestsBothBounds)
{
    struct Row {
        const char* brackets;
        double low;
        double high;
        double value;
        bool passes;
    } rows[] = {
        {"[)", 1, 5, 1, true},  {"[)", 1, 5, 5, false}, {"[)", 1, 5, 3, true},  {"(]", 1, 5, 1, false},
        {"(]", 1, 5, 5, true},  {"()", 1, 5, 1, false}, {"()", 1, 5, 5, false}, {"()", 1, 5, 2, true},
        {"[]", 1, 5, 1, true},  {"[]", 1, 5, 5, true},  {"[]", 1, 5, 0, false}, {"[]", 1, 5, 6, false},
        {"[]", 5, 1, 3, false}, // crossed bounds pass nothing
        {"", 3, 3, 3, true},    // "=" on both bounds
    };
    // One object serves both overloads, so the int and the double version must read the stored
    // bound operators in the same way.
    for (const auto& row : rows) {
        const RangeCondition range{QString::fromUtf8(row.brackets)};
        EXPECT_EQ(range.testRange(static_cast<int>(row.low), static_cast<int>(row.high), static_cast<int>(row.value)),
                  row.passes)
            << row.brackets << " " << row.low << ".." << row.high << " value " << row.value << " (int)";
        EXPECT_EQ(range.testRange(row.low, row.high, row.value), row.passes)
            << row.brackets << " " << row.low << ".." << row.high << " value " << row.value << " (double)";
    }
    EXPECT_FALSE(RangeCondition("[]").testRange(0.1, 0.3, 0.1 + 0.2)); // 0.1 + 0.2 is above 0.3
}

// Each bound goes by the text rules of the simple condition: only Equal and NotEqual can pass. All
// bracket forms produce Less or LessOrEqual, so "[]" rejects even a text equal to both bounds.
TEST(Conditions, RangeOnTextsPassesOnlyThroughEqualityOperators)
{
    EXPECT_FALSE(RangeCondition("[]").testRange(QString("a"), QString("a"), QString("a")));
    EXPECT_TRUE(
        RangeCondition(ConditionType::Equal, ConditionType::Equal).testRange(QString("A"), QString("a"), QString("a")));
    // "b" differs from "a" and from "c", so both bounds hold. No alphabetical order is involved.
    EXPECT_TRUE(RangeCondition(ConditionType::NotEqual, ConditionType::NotEqual)
                    .testRange(QString("a"), QString("c"), QString("b")));
    // This fails on both sides: "a" does not equal "b", and "B" equals "b" without regard to case,
    // so NotEqual does not hold either.
    EXPECT_FALSE(RangeCondition(ConditionType::Equal, ConditionType::NotEqual)
                     .testRange(QString("a"), QString("B"), QString("b")));
}

// ---- translators

namespace {

// Gives the tests a translator with pairs of their own. The constructor only stores the pairs and
// leaves init to the test, so the state before init can be observed as well.
class PairsTranslator : public TranslateClass {
public:
    // mPairs is inherited, so it has to be assigned in the body; a member initializer list cannot
    // name a base's member.
    explicit PairsTranslator(const QList<QPair<QString, QString>>& pairs) { mPairs = pairs; }
    int pairCount() const { return static_cast<int>(mPairs.size()); }
};

// Counts the pairs that a translator holds right after default construction. T must be default
// constructible and must fill its pairs in the constructor, since init is not called here.
template <typename T>
int pairCountOf()
{
    // A local subclass gets at the inherited pair list without widening access in the translator
    // itself. The this-> is required: T is a template parameter, so an unqualified mPairs would
    // not be looked up in it.
    struct Exposed : T {
        int count() const { return static_cast<int>(this->mPairs.size()); }
    };
    return Exposed().count();
}

} // namespace

// The pair list alone translates nothing; init builds the lookups from it. A text that is not
// found comes back unchanged, so a caller cannot tell an unknown code from one that translates to
// itself. Lookup respects case, as "j-jbend" shows.
TEST(Translators, BaseTranslatesBothWaysOnlyAfterInit)
{
    PairsTranslator t({{"G", "G-Gullwing"}, {"J", "J-Jbend"}});
    EXPECT_EQ(t.internal2external("G"), "G");
    EXPECT_TRUE(t.init());
    EXPECT_EQ(t.internal2external("G"), "G-Gullwing");
    EXPECT_EQ(t.external2internal("J-Jbend"), "J");
    EXPECT_EQ(t.internal2external("Q"), "Q");
    EXPECT_EQ(t.external2internal("j-jbend"), "j-jbend");

    // The first entry wins, separately for each direction. A to one fills both ways; in the second
    // pair A is taken but "two" is new, so "two" leads to A; in the third B is new and leads to
    // "one", while "one" stays with A. The result false reports the repeats, yet the translator
    // remains usable.
    PairsTranslator repeated({{"A", "one"}, {"A", "two"}, {"B", "one"}});
    EXPECT_FALSE(repeated.init());
    EXPECT_EQ(repeated.internal2external("A"), "one");
    EXPECT_EQ(repeated.external2internal("one"), "A");
    EXPECT_EQ(repeated.external2internal("two"), "A");
    EXPECT_EQ(repeated.internal2external("B"), "one");

    // An empty list also makes init answer false, so false does not by itself mean that a code or
    // text was repeated.
    PairsTranslator empty({});
    EXPECT_FALSE(empty.init());
}

// The shared translators are used without a call to init, so they must arrive ready for lookup.
TEST(Translators, SharedTranslatorsRelateCodesAndTexts)
{
    ASSERT_NE(leadNamesTranslator(), nullptr);
    ASSERT_NE(packageNamesTranslator(), nullptr);
    ASSERT_NE(partSubtypeTranslator(), nullptr);
    EXPECT_EQ(leadNamesTranslator(), leadNamesTranslator());

    struct Row {
        TranslateClass* translator;
        const char* code;
        const char* text;
    } rows[] = {
        {leadNamesTranslator(), "A", "A-PostTerminal"},
        {leadNamesTranslator(), "E", "E-PostTerminal"},
        {leadNamesTranslator(), "G", "G-Gullwing"},
        {leadNamesTranslator(), "O", "O-Press-fit"},
        {leadNamesTranslator(), "T", "T-Through hole"},
        {leadNamesTranslator(), "Y", "Y-Screw"},
        {packageNamesTranslator(), "AT", "AT-Array type"},
        {packageNamesTranslator(), "CY", "CY-CYlinder or can"},
        {packageNamesTranslator(), "IP", "IP-DIP/SIP/ZIP"},
        {packageNamesTranslator(), "SO", "SO-Small-Outline"},
        {packageNamesTranslator(), "XX", "XX-Undefined"},
        {partSubtypeTranslator(), "E", "E-Electrolyte_Capacitor"},
        {partSubtypeTranslator(), "O", "O-Oscillator_Crystal"},
    };
    // Checking both directions for each row also catches two codes that share a text, since the
    // way back could then lead to only one of them.
    for (const auto& row : rows) {
        EXPECT_EQ(row.translator->internal2external(row.code), row.text) << row.code;
        EXPECT_EQ(row.translator->external2internal(row.text), row.code) << row.text;
    }
    // The rows above are samples; the counts catch an entry lost or added elsewhere in the tables.
    // They have to be adjusted together with the tables.
    EXPECT_EQ(pairCountOf<LeadNamesTranslate>(), 25);
    EXPECT_EQ(pairCountOf<PackageNamesTranslate>(), 18);
    EXPECT_EQ(pairCountOf<PartSubtypeTranslate>(), 2);
    // A fresh one is complete and consistent: init found no repeated code or text.
    EXPECT_TRUE(LeadNamesTranslate().init());
    EXPECT_TRUE(PackageNamesTranslate().init());
    EXPECT_TRUE(PartSubtypeTranslate().init());
}

// Names with no display form pass through unchanged, which lets callers translate every name
// without asking first. Matching respects case: "Refdes" becomes "RefDes", but "refdes" stays as
// it is.
TEST(Translators, DisplayNamesLeaveUnknownNamesAsTheyAre)
{
    // Used straight after construction, unlike the base translator, which needs init before it
    // translates.
    DisplayNamesTranslate t;
    const struct {
        const char* internal;
        const char* shown;
    } rows[] = {
        {"#Leads", "Leads #"},
        {"Refdes", "RefDes"},
        {"MountType", "Mount Type"},
        {"No TP Under", "No Testpoint Under"},
        {"Package Type", "Package Type"},
        {"Fiducial#", "Fiducial #"},
        {"refdes", "refdes"},
        {"Height", "Height"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(t.internal2external(row.internal), row.shown) << row.internal;
    // Only the one direction is translated.
    EXPECT_EQ(t.external2internal("Leads #"), "Leads #");
}

// ---- entity defaults

TEST(Entities, BaseDefaultsAcceptEverythingAndAddNothing)
{
    // The base class accepts everything, so a derived entity that forgets an override gets a
    // permissive answer instead of an error.
    TaggedBaseEntity entity;
    EXPECT_TRUE(entity.getTag().isEmpty());

    // The list holds raw pointers. The base appends none, so nothing has to be deleted here.
    QList<UlmarGenerics::Properties::BaseProperty*> properties;
    entity.getProperties(properties);
    EXPECT_TRUE(properties.isEmpty());
    EXPECT_TRUE(entity.isProviderValid());
    EXPECT_TRUE(entity.hasProperty("mName"));
    // Even a null name is reported as present, so a true answer from the base is no proof that a
    // property exists.
    EXPECT_TRUE(entity.hasProperty(QString()));
    EXPECT_TRUE(entity.getPropertyChoices().isEmpty());
    // Starts as false so that the true seen afterwards must have been written by checkProperty.
    // The pointer is optional, as the shorter call below shows.
    bool accepted = false;
    EXPECT_TRUE(entity.checkProperty(QVariant(1), QVariant(2), &accepted));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(entity.checkProperty(QVariant(1), QVariant(2)));

    entity.setTag("FactorDefSet");
    // The copy takes the tag as it is at this moment; changing the original afterwards must not
    // reach it.
    const TaggedBaseEntity copy(entity);
    EXPECT_EQ(copy.getTag(), "FactorDefSet");
    entity.setTag("Other");
    EXPECT_EQ(copy.getTag(), "FactorDefSet");
}
