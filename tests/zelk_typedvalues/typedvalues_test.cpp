// What a typed cell text stands for: taken exactly as written (numbers converted from the
// typed or shown units into the column's stored units, op codes from what was typed) or refused
// with a reason; never cut down to another value.
#include <gtest/gtest.h>

#include "zelk_typedvalues.h"

namespace {

using ZELK::RuleCellKind;

// With column type 3 a plain 25 is stored as 25 under shownUnits 2 and as 984.251969 under 1. The
// default therefore leaves numbers in such a column as typed.
RuleCellKind condition(int type, int shownUnits = 2)
{
    RuleCellKind kind;
    kind.columnType = type;
    kind.condition = true;
    kind.shownUnits = shownUnits;
    return kind;
}

// Differs from a condition only in the flag, which narrows what is taken: comparisons, lists and
// N/A are refused with "one number".
RuleCellKind result(int type, int shownUnits = 2)
{
    RuleCellKind kind = condition(type, shownUnits);
    kind.condition = false;
    return kind;
}

// Built on column type 2, which takes plain numbers without units. The flag also rules out 0,
// negative numbers, fractions, lists and 100000.
RuleCellKind wholeNumbers()
{
    RuleCellKind kind = condition(2);
    kind.wholeNumbers = true;
    return kind;
}

} // namespace

TEST(TypedRuleValues, TakenTextsAreStoredAsTheyWereMeant)
{
    const RuleCellKind mil = condition(3);
    const RuleCellKind mm = condition(3, 1);
    // The last column is the kind read from the typed form: "=" gives 1, "<" 2, ">=" 4, "<=" 5,
    // "!=" 6, N/A 7, plain numbers and lists 8. Intervals give 10, 11 or 12 depending on their
    // brackets, and 1:2 equals [1, 2]. Bounds and list items are joined by "|". A typed unit takes
    // precedence over the shown one, and a unit after the bracket covers both bounds. In a result
    // cell "=" adds nothing, so "=12%" has kind 8.
    const struct {
        const char* typed;
        RuleCellKind cell;
        const char* value;
        int kind;
    } rows[] = {
        // Lengths typed in the shown units, stored in mil.
        {"25", mil, "25", 8},
        {"25", mm, "984.251969", 8},
        {"250 mil", mil, "250", 8},
        {"0.5 mm", mil, "19.685039", 8},
        {"-5", mil, "-5", 8},
        {"+3", mil, "3", 8},
        {".5", mil, "0.5", 8},
        // Comparisons, intervals, ranges, lists.
        {"<5", mil, "5", 2},
        {"<= 0.5", mil, "0.5", 5},
        {">=1", mil, "1", 4},
        {"=12", mil, "12", 1},
        {"!= 3", mil, "3", 6},
        {"[10,20)", mil, "10|20", 10},
        {"(1, 2]", mil, "1|2", 11},
        {"[ 1 , 2 ]", mil, "1|2", 12},
        {"[1, 5] mil", mil, "1|5", 12},
        {"[1 mm, 2 mm]", mil, "39.370079|78.740157", 12},
        {"1:2", mil, "1|2", 12},
        {"1; 2; 3 mil", mil, "1|2|3", 8},
        {"N/A", mil, "N/A", 7},
        {"n/a ", condition(2), "N/A", 7},
        // Other stored units.
        {"1", condition(4), "0.0254", 8},
        {"1", condition(7), "10160", 8},
        {"7", condition(2), "7", 8},
        // Results take one value; percentages keep their sign.
        {"175", result(3), "175", 8},
        {"12%", result(8), "12%", 8},
        {"=12%", result(8), "12%", 8},
        {"3 ml", result(8, 1), "3", 8},
        {"2 mm", result(8), "78.740157", 8},
        // The counts of the package types.
        {"8", wholeNumbers(), "8", 8},
        {">= 2", wholeNumbers(), "2", 4},
        {"[2, 8)", wholeNumbers(), "2|8", 10},
        // Nothing clears the cell.
        {"", mil, "", 8},
        {"   ", result(3), "", 8},
    };
    for (const auto& row : rows) {
        const ZELK::TypedRuleValue typed = ZELK::readTypedRuleValue(QString::fromUtf8(row.typed), row.cell);
        // A failed row prints the reason for the refusal, and the loop goes on to the remaining
        // rows.
        EXPECT_TRUE(typed.taken) << row.typed << ": " << typed.reason.toStdString();
        EXPECT_EQ(typed.value.toStdString(), row.value) << row.typed;
        EXPECT_EQ(typed.valueKind, row.kind) << row.typed;
    }
}

TEST(TypedRuleValues, OtherTextsAreRefusedWithTheReason)
{
    const RuleCellKind mil = condition(3);
    // The reason column holds a fragment of the message. A comma separates bounds inside brackets
    // only, so "1,5" is neither a decimal nor a list; lists use semicolons and must keep to one
    // unit. Percentages depend on the column: type 3 refuses them, type 8 takes them but not
    // together with a unit.
    const struct {
        const char* typed;
        RuleCellKind cell;
        const char* reason;
    } rows[] = {
        {"1e3", mil, "exponent"},
        {"1E-2", mil, "exponent"},
        {"1.2.3", mil, "not a number"},
        {"1,5", mil, "not a number"},
        {"5 abc", mil, "\"abc\" is not a unit"},
        {"abc", mil, "\"abc\""},
        {"5 mil", condition(2), "plain numbers"},
        {"5 mil; 6 mm", mil, "same units"},
        {"[5, 1]", mil, "lower bound 5 is above the upper bound 1"},
        {"[1, 2", mil, "Enter a value"},
        {"1 2", mil, "Enter a value"},
        {"5#", mil, "\"#\""},
        {"12%", mil, "no percentages"},
        {"<5", result(3), "one number"},
        {"1; 2", result(3), "one number"},
        {"N/A", result(3), "one number"},
        {"12% mil", result(8), "not both"},
        {"0", wholeNumbers(), "whole number"},
        {"-3", wholeNumbers(), "whole number"},
        {"100000", wholeNumbers(), "whole number"},
        {"2.5", wholeNumbers(), "whole number"},
        {"1; 2", wholeNumbers(), "whole number"},
    };
    for (const auto& row : rows) {
        const ZELK::TypedRuleValue typed = ZELK::readTypedRuleValue(QString::fromUtf8(row.typed), row.cell);
        // Prints the value that was wrongly taken, which shows how the text was misread.
        EXPECT_FALSE(typed.taken) << row.typed << " was taken as " << typed.value.toStdString();
        EXPECT_TRUE(typed.reason.contains(QString::fromUtf8(row.reason)))
            << row.typed << ": " << typed.reason.toStdString();
    }
}

TEST(TypedNumbers, PlainNumbersAndTheirRefusals)
{
    double value = 0;
    EXPECT_TRUE(ZELK::readPlainNumber(u"-0.5", &value));
    EXPECT_EQ(value, -0.5);
    // The output pointer may be left out when only the answer matters. Even a trailing space is
    // refused, so callers have to trim the text first.
    for (const char* notPlain : {"1e3", "1.2.3", "", "-", ".", "5 ", "1,5", "inf"})
        EXPECT_FALSE(ZELK::readPlainNumber(QString::fromUtf8(notPlain))) << notPlain;

    // The limits are 0 to 50 with at most three decimals. 50 itself is taken. 50.001 has just
    // three decimals and so fails on the range alone, while 0.1234 is in range and fails on its
    // decimals. 1e999 is refused for its exponent, not for its size.
    const struct {
        const char* typed;
        const char* reason; // empty: taken
    } rows[] = {
        {"5", ""},
        {"50", ""},
        {"0.125", ""},
        {"-5", "-5 is out of range. Allowed: 0 to 50 mil"},
        {"50.001", "out of range"},
        {"1e999", "exponent"},
        {"1999", "1999 is out of range"},
        {"0.1234", "At most 3 decimals"},
        {"five", "\"five\" is not a number"},
        {"", "Enter a number"},
    };
    for (const auto& row : rows) {
        const QString reason = ZELK::numberRefusal(QString::fromUtf8(row.typed), 0, 50, 3, "mil");
        // Taken texts need a branch of their own: every string contains the empty string, so the
        // check below would pass for them whatever the reason was.
        if (*row.reason == 0)
            EXPECT_TRUE(reason.isEmpty()) << row.typed << ": " << reason.toStdString();
        else
            EXPECT_TRUE(reason.contains(QString::fromUtf8(row.reason))) << row.typed << ": " << reason.toStdString();
    }
}
