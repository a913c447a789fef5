// How a query picks its rules, how a term matches a value, and the typed value syntax of terms.
#include <gtest/gtest.h>

#include <QFile>

#include <memory>

#include "RuleFiles.h"
#include "RuleSetText.h"

using namespace UlmarGenerics;

namespace {

// Ownership of the raw pointer that gen__rules_load hands out goes straight to the unique_ptr. A
// failed load is only recorded here and does not stop the test, so a caller has to check the
// result with ASSERT_TRUE before using it. The pointer starts as null, which gives that check
// something to catch if the loader sets nothing.
std::unique_ptr<LeadRulesSet> loadFixture(const char* name)
{
    LeadRulesSet* set = nullptr;
    EXPECT_EQ(gen__rules_load(QFile::encodeName(ruletest::fixture(name)).constData(), &set), 0);
    return std::unique_ptr<LeadRulesSet>(set);
}

// "name=value" texts of the rules a query answers.
QStringList answer(const LeadRulesSet& set, const QString& table, const QList<QPair<QString, QString>>& pairs,
                   bool caseSensitive = false)
{
    // The case flag belongs to each parameter and not to the query or the set, so it is passed
    // again with every pair.
    Query query;
    for (const auto& p : pairs)
        query.addParameter(p.first, p.second, caseSensitive);
    QStringList texts;
    // The condition name is put in front of each text so that a test sees which condition won and
    // not just which values came back. The order of the rules is kept, and QStringList compares
    // with order.
    for (const LeadRule* rule : set.getRuleByQuery(table, query))
        texts << rule->getCondition() + ":" + rule->getName() + "=" + rule->getValueAsString(true);
    return texts;
}

// Each row gives the parameters of one component, and the expected list shows which condition took
// it. A condition wins only when its terms fit: BGA with pitch 40 still gives the BGA0 rules,
// pitch 50 drops to Default. A missing or non-numeric parameter makes the condition fail and is
// not an error.
TEST(RuleQuery, TheFirstMatchingConditionInPriorityOrderGivesItsRules)
{
    auto set = loadFixture("DPRS4Components.xml");
    // The rows below dereference the set, so a failed load must end the test here.
    ASSERT_TRUE(set);
    const QStringList bga = {"BGA0:Shadowed=Yes", "BGA0:Fiducial#=2", "BGA0:Fiducial Distance=150"};
    const QStringList chip = {"CHIP0:Component Ignore=Yes"};
    const QStringList fallback = {"Default:Component Ignore=No"};
    struct Row {
        const char* what;
        QList<QPair<QString, QString>> pairs;
        QStringList expected;
    } rows[] = {
        {"BGA with a fine pitch", {{"Package Type", "BGA"}, {"Pitch", "30"}, {"Refdes", "U1"}}, bga},
        {"upper bound of (MININT, 40] included", {{"Package Type", "BGA"}, {"Pitch", "40"}}, bga},
        {"BGA with a coarse pitch falls through", {{"Package Type", "BGA"}, {"Pitch", "50"}}, fallback},
        {"BGA without a pitch falls through", {{"Package Type", "BGA"}}, fallback},
        {"pitch not a number falls through", {{"Package Type", "BGA"}, {"Pitch", "N/A"}}, fallback},
        {"small resistor", {{"Package Type", "CHIP"}, {"Refdes", "R12"}, {"Height", "10"}}, chip},
        {"names and texts ignore case", {{"package type", "chip"}, {"REFDES", "c3"}, {"Height", "19.5"}}, chip},
        {"refdes outside the wildcard list", {{"Package Type", "CHIP"}, {"Refdes", "U7"}, {"Height", "10"}}, fallback},
        {"height on the open bound < 20", {{"Package Type", "CHIP"}, {"Refdes", "R1"}, {"Height", "20"}}, fallback},
        {"unknown height", {{"Package Type", "CHIP"}, {"Refdes", "R1"}, {"Height", "N/A"}}, fallback},
        {"no pairs reach the condition without terms", {}, fallback},
    };
    // The loop uses EXPECT, so one wrong row does not hide the others, and the trace names the row
    // in the failure text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(answer(*set, "STANDARD", row.pairs), row.expected);
    }
    // The same lower-case "chip" matches in the row about ignoring case. Here the refdes and the
    // height of 1 would fit as well, so only the case flag can push the answer down to Default.
    EXPECT_EQ(answer(*set, "STANDARD", {{"Package Type", "chip"}, {"Refdes", "R1"}, {"Height", "1"}}, true), fallback)
        << "a case-sensitive parameter compares its text with case";
    // Not even the Default condition answers here, because a condition without terms still needs
    // rules in the table that was asked.
    EXPECT_TRUE(answer(*set, "LevelA", {}).isEmpty()) << "an unknown table answers nothing";
    EXPECT_TRUE(answer(*set, "standard", {}).isEmpty()) << "table names compare with case";
}

// A lower priority number is asked earlier. The conditions are added as 5, 2, 1, the reverse of
// their priority, so a search in stored order would give a different answer.
TEST(RuleQuery, PriorityNotStoredOrderDecidesAndRowlessConditionsAreSkipped)
{
    LeadRulesSet set;
    Condition late("Late", 5);
    late.addTerm(new Term("Refdes", "U*"));
    Condition early("Early", 2);
    early.addTerm(new Term("Refdes", "U1"));
    Condition keyOnly("KeyOnly", 1); // no terms, but no rule in STANDARD either
    set.addCondition(late);
    set.addCondition(early);
    set.addCondition(keyOnly);
    // The third argument of a rule names its condition. That name is what ties the rows of a table
    // to the conditions added above.
    set.updateRules("STANDARD", {LeadRule("Test Point", "No", "Late"), LeadRule("Test Point", "Yes", "Early")});
    set.updateRules("OTHER", {LeadRule("Test Point", "Maybe", "KeyOnly")});

    // U1 fits both "U*" and "U1", and Early wins with 2 before 5. KeyOnly has priority 1 and no
    // terms, so it would come before both if it were not passed over for having no rule in this
    // table.
    EXPECT_EQ(answer(set, "STANDARD", {{"Refdes", "U1"}}), QStringList{"Early:Test Point=Yes"});
    // U2 fits only the wildcard of Late, so the search goes on past Early.
    EXPECT_EQ(answer(set, "STANDARD", {{"Refdes", "U2"}}), QStringList{"Late:Test Point=No"});
    // With no fitting condition left, the answer is an empty list.
    EXPECT_EQ(answer(set, "STANDARD", {{"Refdes", "R2"}}), QStringList());
    // The same refdes gets an answer in this table, because KeyOnly has a rule here and no term
    // that could reject it.
    EXPECT_EQ(answer(set, "OTHER", {{"Refdes", "R2"}}), QStringList{"KeyOnly:Test Point=Maybe"});

    // Equal priorities keep the stored order.
    set.getConditionByName("Early")->setPriority(5);
    // Both conditions now have priority 5 and both fit U1. Late was added before Early, so it
    // wins, and the new priority counts from the next query on.
    EXPECT_EQ(answer(set, "STANDARD", {{"Refdes", "U1"}}), QStringList{"Late:Test Point=No"});
}

// The term type decides how both sides are read. Numeric types compare as numbers: "5mil" equals
// 5, and 5.0000000001 is close enough to 5. The interval codes differ only at their ends: for 1|5,
// GE_LT takes 1 and refuses 5, while GT_LE takes 5. A given text that is no number, such as "N/A"
// against LT 20, does not match.
TEST(TermMatching, EveryOpCodeAndTermKind)
{
    struct Row {
        const char* op;
        int type;
        const char* value;
        const char* given;
        bool matches;
    } rows[] = {
        {"EQ", TermNumber, "5", "5.0", true},
        {"EQ", TermNumber, "5", "5.0000000001", true},
        {"EQ", TermNumber, "5", "6", false},
        {"EQ", TermLengthMil, "5", "5mil", true},
        {"EQ", TermNumber, "5", "", false},
        {"IN", TermNumber, "1|2|3", "2", true},
        {"IN", TermNumber, "1|2|3", "4", false},
        {"NE", TermNumber, "1|2", "3", true},
        {"NE", TermNumber, "1|2", "2", false},
        {"LT", TermLengthMil, "20", "19.99", true},
        {"LT", TermLengthMil, "20", "20", false},
        {"LE", TermLengthMil, "20", "20", true},
        {"GT", TermPercent, "50%", "51", true},
        {"GT", TermPercent, "50%", "50", false},
        {"GE", TermNumber, "-3", "-3", true},
        {"GE", TermNumber, "-3", "-4", false},
        {"GT_LT", TermNumber, "1|5", "1", false},
        {"GT_LT", TermNumber, "1|5", "3", true},
        {"GE_LT", TermNumber, "1|5", "1", true},
        {"GE_LT", TermNumber, "1|5", "5", false},
        {"GT_LE", TermNumber, "1|5", "5", true},
        {"GE_LE", TermNumber, "1|5", "5.5", false},
        {"GE_LE", TermNumber, "MININT|5", "-1e12", true},
        {"GE_LE", TermNumber, "1|MAXINT", "1e12", true},
        {"GE_LE", TermNumber, "1|MAXINT", "0.5", false},
        {"GE_LE", TermNumber, "MININT|MAXINT", "MAXINT", false}, // a bound word is no value
        {"GE_LE", TermNumber, "5", "5", false},                  // an interval needs two bounds
        {"LT", TermNumber, "20", "N/A", false},
        {"NA", TermNumber, "5", "anything", true},
        {"NA", TermNumber, "", "", true},
        {"EQ", TermText, "U1", "u1", true},
        {"EQ", TermText, "U*", "U17", true},
        {"EQ", TermText, "U?", "U17", false},
        {"EQ", TermText, "*", "", true},
        {"IN", TermOptions, "THT|PRESSFIT", "pressfit", true},
        {"NE", TermOptions, "THT|PRESSFIT", "SMT", true},
        {"EQ", TermSymbol, "r1*", "r126", true},
        {"EQ", TermNumber, "abc", "ABC", true}, // a numeric term holding text compares as text
        {"EQ", TermNone, "x", "y", true},
        {"EQ", TermText, "", "y", true}, // an empty term restricts nothing
    };
    for (const Row& row : rows) {
        // Operator, type and both values go into the trace, since the rows have no name of their
        // own.
        SCOPED_TRACE(std::string(row.op) + " " + termTypeName(row.type).toStdString() + " " + row.value + " vs \"" +
                     row.given + "\"");
        // The term is built from its stored form, with "|" between the parts and the operator
        // given by name. Nothing is parsed from typed text here, so a failure points to the
        // matching itself.
        const Term term("T", row.value, row.op, QString(), row.type);
        EXPECT_EQ(term.matches(row.given, false), row.matches);
    }
    // This is the counterpart of the row in which "U1" matches "u1": the same texts stop matching
    // once the second argument asks for case.
    EXPECT_FALSE(Term("T", "U1", "EQ").matches("u1", true));
}

// setValue splits a typed text into a bare value and an op code, and getValueAsString(true) joins
// them again. For example, " <5 " is stored as "5" with LT and shown as "<5". The shown form is
// normalised and need not equal the typed one: "1:2" comes back as "[1, 2]", and "1; 2;3" as
// "1|2|3". Text and option terms skip this parsing, so "<x" stays a value with EQ.
TEST(TermValueSyntax, TypedTextsSetValueAndOpCodeAndReadBack)
{
    struct Row {
        const char* typed;
        int type;
        const char* stored;
        const char* op;
        const char* shown; // getValueAsString(true)
    } rows[] = {
        {"12.5", TermLengthMil, "12.5", "EQ", "12.5"},
        {" <5 ", TermLengthMil, "5", "LT", "<5"},
        {"<=0.5", TermNumber, "0.5", "LE", "<=0.5"},
        {">=1", TermNumber, "1", "GE", ">=1"},
        {">1", TermNumber, "1", "GT", ">1"},
        {"!=2", TermNumber, "2", "NE", "!=2"},
        {"=12", TermNumber, "12", "EQ", "12"},
        {"[1, 2)", TermNumber, "1|2", "GE_LT", "[1, 2)"},
        {"(1,2)", TermNumber, "1|2", "GT_LT", "(1, 2)"},
        {"(1, 2]", TermNumber, "1|2", "GT_LE", "(1, 2]"},
        {"[ 1 , 2 ]", TermNumber, "1|2", "GE_LE", "[1, 2]"},
        {"(MININT, 3]", TermLengthMil, "MININT|3", "GT_LE", "(MININT, 3]"},
        {"1:2", TermNumber, "1|2", "GE_LE", "[1, 2]"},
        {"n/a", TermNumber, "N/A", "NA", "N/A"},
        {"1; 2;3", TermNumber, "1|2|3", "IN", "1|2|3"},
        {"12%", TermPercent, "12%", "EQ", "12%"},
        {" a;b ", TermOptions, "a;b", "EQ", "a;b"}, // texts are kept as typed, only trimmed
        {"<x", TermText, "<x", "EQ", "<x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // Each row starts with a new EQ term, so an operator other than EQ can only have come from
        // setValue.
        Term term("T", "", "EQ", "", row.type);
        term.setValue(row.typed);
        EXPECT_EQ(term.getStrValue(), QString(row.stored));
        EXPECT_EQ(term.getOpCodeAsString(), QString(row.op));
        EXPECT_EQ(term.getValueAsString(true), QString(row.shown));
        // Without the flag only the bare stored value comes back. It carries no operator, so it is
        // not enough to rebuild the term.
        EXPECT_EQ(term.getValueAsString(false), QString(row.stored));
        // What is shown reads back to the same term.
        Term again("T", "", "EQ", "", row.type);
        // An editor can show a term and take the same text back unchanged. "[1, 2)" has to give
        // "1|2" with GE_LT again, so a change to the shown form needs the matching change in
        // setValue.
        again.setValue(term.getValueAsString(true));
        EXPECT_EQ(again.getStrValue(), term.getStrValue());
        EXPECT_EQ(again.getOpCode(), term.getOpCode());
    }
}

TEST(TermValueSyntax, NumericValuesAndRuleTerms)
{
    // Four parts give three numbers: the word MININT becomes the lowest 32-bit integer, the unit
    // is dropped from "12.5mil", and "x" is left out. Positions in the result therefore need not
    // line up with the parts of the value.
    EXPECT_EQ(Term("T", "MININT|12.5mil|x|-3", "GE_LE", "", TermNumber).getNumericValues(),
              (QList<double>{-2147483648.0, 12.5, -3}));
    EXPECT_EQ(Term("T", "", "EQ").getNumericValues(), QList<double>());

    // A term made from a rule takes over the rule's type and reads its value like typed text, so
    // "<150" on a length turns into less-than 150.
    const Term fromLength("Fiducial Distance", LeadRule("Fiducial Distance", "<150", "C", TermLengthMil));
    EXPECT_EQ(fromLength.getStrValue(), "150");
    EXPECT_EQ(fromLength.getOpCode(), OpLess);
    EXPECT_EQ(fromLength.getTermType(), TermLengthMil);
    // An option value that merely starts with "<" must survive whole. The type decides this, not
    // the look of the text.
    const Term fromText("Fiducial", LeadRule("Fiducial", "<Local>", "C", TermOptions));
    EXPECT_EQ(fromText.getStrValue(), "<Local>");
    EXPECT_EQ(fromText.getOpCode(), OpEqual);
}

TEST(OpCodesAndTypes, NamesCodesAndDisplayTexts)
{
    // A code is accepted as its name in either case and as its decimal number. The loop relies on
    // the codes running without a gap from 0 to OpClosedInterval.
    for (int code = 0; code <= OpClosedInterval; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(opCodeFromName(opCodeName(code)), code);
        EXPECT_EQ(opCodeFromName(opCodeName(code).toLower()), code);
        EXPECT_EQ(opCodeFromName(QString::number(code)), code);
    }
    for (int type = 0; type <= TermSymbol; ++type)
        EXPECT_EQ(termTypeFromName(termTypeName(type)), type);
    EXPECT_EQ(opCodeFromName("ABOUT"), -1);
    // 13 is one past the last code, so a number is checked against the range and not just
    // converted.
    EXPECT_EQ(opCodeFromName("13"), -1);
    EXPECT_EQ(termTypeFromName("Texture"), -1);
    EXPECT_EQ(opCodeName(13), QString());
    // Op codes 9 to 12 show as an opening and a closing bracket.
    for (int code = OpOpenInterval; code <= OpClosedInterval; ++code)
        EXPECT_EQ(LeadRulesSet::getOpCodeMap().value(code).size(), 2);
    EXPECT_EQ(LeadRulesSet::getOpCodeMap().value(OpLess), "<");
    EXPECT_EQ(LeadRulesSet::getOpCodeMap().value(OpClosedInterval), "[]");
}

} // namespace
