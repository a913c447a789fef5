// Reading what a person types into a value cell, exactly: a text is either taken as it stands
// or refused with the reason, and never changed on the way (no character is dropped, no word is
// skipped). The editors' line edits ask these before they let a text be committed, and commit
// what they answer.
#pragma once

#include <QString>
#include <QStringView>

namespace ZELK {

// A number as a person writes it: an optional sign, digits and at most one decimal point
// ("12", "-0.5", ".5", "5."); no exponent, no group separators, no blanks inside. The value is
// set when the text is one.
bool readPlainNumber(QStringView text, double* value = nullptr);

// Why a text cannot be taken as a number from min to max with at most `decimals` decimals
// (the units label is shown with the bounds; it may be empty); empty when it can.
QString numberRefusal(const QString& text, double min, double max, int decimals, const QString& units);

// A rule-table cell as the reader of typed values sees it.
struct RuleCellKind {
    // The term type of the column (2 number, 3/4/7 lengths stored in mil/mm/pix, 6 percentage,
    // 8 length or percentage).
    int columnType = 2;
    // A condition cell takes comparisons, intervals, ranges, lists and "N/A"; a result takes one
    // value.
    bool condition = true;
    // The units the cell shows its lengths in and reads them in when no unit is typed: 1 mm,
    // 2 mil.
    int shownUnits = 2;
    // The package types' counts: whole numbers from 1 to 99999, alone, after a comparison or as
    // an interval.
    bool wholeNumbers = false;
};

// What a typed text stands for, in the form the rule-table model stores: the numbers in the
// column's stored units joined by "|" (or "12%", "N/A"), and the op code (value kind) they are
// stored with. An empty text is taken and clears the cell.
struct TypedRuleValue {
    bool taken = false;
    QString reason;
    QString value;
    int valueKind = 8;
};

TypedRuleValue readTypedRuleValue(const QString& text, const RuleCellKind& cell);

// The units code a column type stores its lengths in (2 mil, 1 mm, 4 pix; type 8 lengths are
// stored as mil); 5 for a column without lengths.
int storedUnitsOfColumnType(int columnType);

} // namespace ZELK
