/*
 * Turns the text typed into one cell into a stored value string with a numeric kind, or into a
 * message that says why the text is refused. A Reader cuts the text into tokens, takes the unit
 * words and percent signs off them, and then matches what is left against the accepted shapes.
 * That order is needed because the shapes are recognised by token count and position. Single
 * numeric fields go through readPlainNumber and numberRefusal instead, which share the number
 * scanner with the tokenizer, so both paths agree on how a number is written.
 */
#include "zelk_typedvalues.h"

#include <QList>
#include <QStringList>

#include <cmath>

#include "Units.h"
#include "zelk_errors.h"

namespace ZELK {

namespace Units = UlmarGenerics::Units;

namespace {

// An id stands for one text. Ids 1, 2, 4 and 12 are each passed from two places with the same
// English wording, so a change to one of those must be made in both.
QString message(int id, const char* english) { return catalogText("zelk_typedvalues", id, english); }

// ASCII digits only, unlike QChar::isDigit, which also accepts digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The end of the plain number that starts at `from` (sign, digits, one point); `from` when none
// starts there.
qsizetype plainNumberEnd(QStringView s, qsizetype from)
{
    qsizetype i = from;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "-", "." and
    // "+." are not.
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    return digits > 0 ? i : from;
}

// The number text as it is to be stored when it needs no conversion: as typed, without a "+"
// and with the digit a bare point leaves out.
QString storedNumberText(QString number)
{
    // Examples: "+.5" gives "0.5", "-.5" gives "-0.5" and "5." gives "5". The sign is set aside
    // first so that the zero goes between it and the point. At least one digit is expected, which
    // plainNumberEnd has already ensured for number tokens.
    if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    const bool negative = number.startsWith(QLatin1Char('-'));
    QString digits = negative ? number.mid(1) : number;
    if (digits.startsWith(QLatin1Char('.')))
        digits.prepend(QLatin1Char('0'));
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    return negative ? QStringLiteral("-") + digits : digits;
}

// One piece of the input. The text stays as typed so that a number can be stored without a round
// trip through double; value is filled for Number tokens and stays 0 for the others.
struct Token {
    enum Kind { Number, Word, Op, Open, Close, Comma, Semicolon, Colon, Percent };
    Kind kind;
    QString text;
    double value = 0;
};

// A non-empty refusal means scanning stopped early, so the list is then incomplete and must not be
// read.
struct Tokens {
    QList<Token> list;
    QString refusal;
};

Tokens tokenize(const QString& input)
{
    Tokens out;
    const QStringView s(input);
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // A sign belongs to the number whenever digits follow it, so "<-5" is an operator and -5,
        // and "1-2" becomes the two numbers 1 and -2, which match no shape. A sign without digits
        // falls through to the refusal at the end of the loop.
        const bool signedNumber = (c == QLatin1Char('-') || c == QLatin1Char('+')) && plainNumberEnd(s, i) > i;
        if (isDigit(c) || c == QLatin1Char('.') || signedNumber) {
            const qsizetype end = plainNumberEnd(s, i);
            if (end == i) {
                out.refusal = message(1, "\"%1\" is not a number").arg(input.trimmed());
                return out;
            }
            const QString number = s.mid(i, end - i).toString();
            // An exponent or a second point would make another number than the one typed.
            if (end < s.size() && (s[end] == QLatin1Char('e') || s[end] == QLatin1Char('E'))) {
                // Only an "e" that is followed by a digit, with or without a sign between, counts
                // as an exponent. Otherwise the letters are left to become a word token, which the
                // unit check judges.
                qsizetype j = end + 1;
                if (j < s.size() && (s[j] == QLatin1Char('-') || s[j] == QLatin1Char('+')))
                    ++j;
                if (j < s.size() && isDigit(s[j])) {
                    out.refusal =
                        message(2, "\"%1\" is not taken: write numbers without an exponent").arg(input.trimmed());
                    return out;
                }
            }
            if (end < s.size() && (s[end] == QLatin1Char('.') || s[end] == QLatin1Char(','))) {
                // "1.2.3", or a decimal comma: not one number. A comma between two numbers of an
                // interval is preceded by the bracket's content, so it is fine after a blank or
                // when a bracket is open.
                bool interval = false;
                for (const Token& t : out.list)
                    if (t.kind == Token::Open)
                        interval = true;
                if (s[end] == QLatin1Char('.') || !interval) {
                    out.refusal =
                        message(3, "\"%1\" is not a number: numbers have digits and at most one decimal point")
                            .arg(input.trimmed());
                    return out;
                }
            }
            out.list.append({Token::Number, number, QStringView(number).toDouble()});
            i = end;
            continue;
        }
        if (isLetter(c)) {
            qsizetype end = i;
            // The slash is accepted inside a word so that "N/A" arrives as one token.
            while (end < s.size() && (isLetter(s[end]) || s[end] == QLatin1Char('/')))
                ++end;
            out.list.append({Token::Word, s.mid(i, end - i).toString()});
            i = end;
            continue;
        }
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=') || c == QLatin1Char('!')) {
            // "=" never pairs with a following "=", so "==" gives two operators and is refused
            // later as a shape. "!" is valid only as the start of "!=".
            const bool twoChars = i + 1 < s.size() && s[i + 1] == QLatin1Char('=') && c != QLatin1Char('=');
            if (c == QLatin1Char('!') && !twoChars) {
                out.refusal = message(4, "\"%1\" is not part of a value").arg(QString(c));
                return out;
            }
            out.list.append({Token::Op, s.mid(i, twoChars ? 2 : 1).toString()});
            i += twoChars ? 2 : 1;
            continue;
        }
        Token::Kind kind;
        switch (c.unicode()) {
        case '[':
        case '(':
            kind = Token::Open;
            break;
        case ']':
        case ')':
            kind = Token::Close;
            break;
        case ',':
            kind = Token::Comma;
            break;
        case ';':
            kind = Token::Semicolon;
            break;
        case ':':
            kind = Token::Colon;
            break;
        case '%':
            kind = Token::Percent;
            break;
        default:
            out.refusal = message(4, "\"%1\" is not part of a value").arg(QString(c));
            return out;
        }
        out.list.append({kind, QString(c)});
        ++i;
    }
    return out;
}

// The units code of a unit word typed after a length; -1 for a word that is none.
int unitOfWord(const QString& word)
{
    const QString w = word.toLower();
    if (w == QLatin1String("mil") || w == QLatin1String("mils") || w == QLatin1String("ml"))
        return Units::Mil;
    if (w == QLatin1String("mm"))
        return Units::Millimeter;
    // Callers test for >= 0, so the codes returned above must not be negative.
    return -1;
}

// Maps an operator to its stored kind. The last return relies on the tokenizer producing no
// operators other than these six; a new one would silently be stored as "!=".
int opKind(const QString& op)
{
    if (op == QLatin1String("="))
        return 1;
    if (op == QLatin1String("<"))
        return 2;
    if (op == QLatin1String(">"))
        return 3;
    if (op == QLatin1String(">="))
        return 4;
    if (op == QLatin1String("<="))
        return 5;
    return 6; // "!="
}

// Square brackets include the bound and round ones exclude it: "(1, 2)" is 9, "[1, 2)" is 10, "(1,
// 2]" is 11 and "[1, 2]" is 12.
int intervalKind(const QString& open, const QString& close)
{
    const bool closedLower = open == QLatin1String("[");
    const bool closedUpper = close == QLatin1String("]");
    return closedLower ? (closedUpper ? 12 : 10) : (closedUpper ? 11 : 9);
}

// The reader of one text for one cell.
class Reader {
public:
    Reader(const QString& input, const RuleCellKind& cell) : mInput(input.trimmed()), mCell(cell) {}

    TypedRuleValue read()
    {
        TypedRuleValue answer;
        // An empty or blank cell is accepted, with the value left at its default, and does not
        // count as an error.
        if (mInput.isEmpty()) {
            answer.taken = true;
            return answer;
        }
        Tokens tokens = tokenize(mInput);
        if (!tokens.refusal.isEmpty())
            return refuse(tokens.refusal);
        mTokens = tokens.list;
        // Must come before the shape is read: "[1 mm, 2 mm)" has seven tokens, and only without
        // its two unit words does it have the five an interval needs.
        if (!takeUnits())
            return refuse(mRefusal);
        if (mTokens.size() == 1 && mTokens.first().kind == Token::Word &&
            mTokens.first().text.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0) {
            // N/A is accepted in condition cells that are not limited to whole numbers; elsewhere
            // the help text is the answer.
            if (!mCell.condition || mCell.wholeNumbers)
                return refuse(help());
            answer.taken = true;
            answer.value = QStringLiteral("N/A");
            answer.valueKind = 7;
            return answer;
        }
        // Words still present here did not follow a value, such as the unit in "mm 5", and no
        // shape contains a word.
        for (const Token& t : mTokens)
            if (t.kind == Token::Word)
                return refuse(message(5, "\"%1\" is not part of a value here").arg(t.text));
        if (!readShape(answer))
            return refuse(mRefusal.isEmpty() ? help() : mRefusal);
        answer.taken = true;
        return answer;
    }

private:
    TypedRuleValue refuse(const QString& reason) const
    {
        TypedRuleValue answer;
        answer.reason = reason;
        return answer;
    }

    bool lengthColumn() const { return storedUnitsOfColumnType(mCell.columnType) != Units::NoUnits; }
    // Type 8 is also a length column, so it accepts either a length or a percentage; type 6 has no
    // units and takes the percentage alone.
    bool percentColumn() const { return mCell.columnType == 6 || mCell.columnType == 8; }

    // The help that says what the cell takes.
    QString help() const
    {
        if (mCell.wholeNumbers)
            return message(
                6, "Enter a whole number from 1 to 99999, alone, after <, <=, >, >= or =, or as an interval such "
                   "as [2, 8)");
        if (!mCell.condition) {
            if (mCell.columnType == 8)
                return message(7, "Enter one length, or a percentage such as 12%");
            if (mCell.columnType == 6)
                return message(8, "Enter one percentage such as 12%");
            return message(9, "Enter one number");
        }
        return message(10,
                       "Enter a value, a comparison such as < 5, an interval such as [1, 2), a range such as 1:2, a "
                       "list such as 1; 2; 3, or N/A");
    }

    // Takes the unit words and percent signs off the tokens: one unit for the whole text (the
    // shown units when none is typed).
    bool takeUnits()
    {
        // -1 means that no unit was typed, and stored() then falls back to the shown units.
        mUnits = -1;
        QList<Token> kept;
        for (int i = 0; i < mTokens.size(); ++i) {
            const Token& t = mTokens.at(i);
            // The neighbour is looked up in the original tokens, not in the kept ones, so a unit
            // after a percent sign is still recognised and "5% mm" reaches the check for mixing
            // both. The first token gets Op as its neighbour, which makes a leading unit or "%"
            // count as misplaced.
            const Token::Kind before = i > 0 ? mTokens.at(i - 1).kind : Token::Op;
            const bool afterValue = before == Token::Number || before == Token::Close || before == Token::Percent;
            if (t.kind == Token::Percent) {
                if (!percentColumn() || !afterValue) {
                    mRefusal = percentColumn() ? help() : message(11, "This cell takes no percentages");
                    return false;
                }
                mPercent = true;
                continue;
            }
            if (t.kind == Token::Word && afterValue && unitOfWord(t.text) >= 0) {
                if (!lengthColumn()) {
                    mRefusal = message(12, "This cell takes plain numbers, without \"%1\"").arg(t.text);
                    return false;
                }
                // A unit typed once holds for all numbers: "[1, 2) mm" and "1; 2 mm" read both
                // numbers as millimeters. Repeating the same unit is fine, but two different ones
                // are refused, since a single field keeps the unit.
                const int units = unitOfWord(t.text);
                if (mUnits >= 0 && mUnits != units) {
                    mRefusal = message(13, "Type every number of the value in the same units");
                    return false;
                }
                mUnits = units;
                continue;
            }
            if (t.kind == Token::Word && afterValue) {
                mRefusal =
                    lengthColumn()
                        ? message(14, "\"%1\" is not a unit of this cell: type mil or mm, or no unit").arg(t.text)
                        : message(12, "This cell takes plain numbers, without \"%1\"").arg(t.text);
                return false;
            }
            kept.append(t);
        }
        if (mPercent && mUnits >= 0) {
            mRefusal = message(15, "A value is a length or a percentage, not both");
            return false;
        }
        mTokens = kept;
        return true;
    }

    bool isNumber(int i) const { return i < mTokens.size() && mTokens.at(i).kind == Token::Number; }
    bool is(int i, Token::Kind kind) const { return i < mTokens.size() && mTokens.at(i).kind == kind; }

    // The stored text of a number token: converted from the typed (or shown) units into the
    // column's, as typed when they are the same.
    QString stored(const Token& number) const
    {
        // Percentages and plain numbers have no units to convert, so their text is kept as typed.
        if (mPercent || !lengthColumn())
            return storedNumberText(number.text);
        const int from = mUnits >= 0 ? mUnits : mCell.shownUnits;
        const int to = storedUnitsOfColumnType(mCell.columnType);
        // Equal units skip the conversion, which keeps the typed digits free of rounding. In a mil
        // column shown in mm, "2 mil" is stored as "2", while a bare "2" is taken as millimeters
        // and converted.
        if (from == to)
            return storedNumberText(number.text);
        const double value = Units::GenUlmarConvertUnits(number.value, from, to);
        return Units::GenUlmarRemoveTrailingZeros(QString::number(value, 'f', 6));
    }

    bool wholeNumberTaken(const Token& number)
    {
        const QString& t = number.text;
        // Works on the text, not the value: a first digit other than 0 and at most five characters
        // give the range 1 to 99999. "07", "+5" and "5.0" are therefore refused, although their
        // values are whole.
        bool plain = !t.isEmpty() && isDigit(t.front()) && t.front() != QLatin1Char('0') && t.size() <= 5;
        for (const QChar c : t)
            plain = plain && isDigit(c);
        if (!plain)
            mRefusal = help();
        return plain;
    }

    bool readShape(TypedRuleValue& answer)
    {
        // Conditions compare numbers; a percentage is a result's.
        if (mPercent && mCell.condition)
            return false;
        const int n = static_cast<int>(mTokens.size());
        // One number, alone or after a comparison.
        if (n == 1 && isNumber(0)) {
            if (mCell.wholeNumbers && !wholeNumberTaken(mTokens.at(0)))
                return false;
            answer.value = stored(mTokens.at(0)) + (mPercent && !mCell.condition ? QStringLiteral("%") : QString());
            answer.valueKind = 8;
            return true;
        }
        if (n == 2 && is(0, Token::Op) && isNumber(1)) {
            const int kind = opKind(mTokens.at(0).text);
            // A result has no op code: "=5%" is the percentage itself.
            if (!mCell.condition) {
                if (kind != 1)
                    return false;
                answer.value = stored(mTokens.at(1)) + (mPercent ? QStringLiteral("%") : QString());
                answer.valueKind = 8;
                return true;
            }
            // Whole-number cells have no "!=". That case leaves mRefusal empty, so read() answers
            // with the help text.
            if (mCell.wholeNumbers && (kind == 6 || !wholeNumberTaken(mTokens.at(1))))
                return false;
            answer.value = stored(mTokens.at(1));
            answer.valueKind = kind;
            return true;
        }
        if (!mCell.condition || mPercent)
            return false;
        // An interval, or a range a:b, which is the closed interval.
        const bool interval =
            n == 5 && is(0, Token::Open) && isNumber(1) && is(2, Token::Comma) && isNumber(3) && is(4, Token::Close);
        // "1:2" is stored as "1|2" with kind 12, exactly as "[1, 2]" is.
        const bool range = n == 3 && isNumber(0) && is(1, Token::Colon) && isNumber(2);
        if (interval || range) {
            const Token& lower = mTokens.at(interval ? 1 : 0);
            const Token& upper = mTokens.at(interval ? 3 : 2);
            if (mCell.wholeNumbers && (!wholeNumberTaken(lower) || !wholeNumberTaken(upper)))
                return false;
            // Comparing the values before conversion is enough because both bounds share one unit.
            // Equal bounds pass.
            if (lower.value > upper.value) {
                mRefusal = message(16, "The lower bound %1 is above the upper bound %2").arg(lower.text, upper.text);
                return false;
            }
            answer.value = stored(lower) + QLatin1Char('|') + stored(upper);
            answer.valueKind = interval ? intervalKind(mTokens.at(0).text, mTokens.at(4).text) : 12;
            return true;
        }
        // A list: numbers separated by ";".
        if (mCell.wholeNumbers || n < 3 || n % 2 == 0)
            return false;
        // Even positions must hold numbers and odd ones semicolons, so a trailing ";" makes the
        // count even and is refused above. "1; 2; 3" becomes "1|2|3" with kind 8, the kind a
        // single value also has; intervals use the same separator but kinds 9 to 12.
        QStringList values;
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0 ? !isNumber(i) : !is(i, Token::Semicolon))
                return false;
            if (i % 2 == 0)
                values << stored(mTokens.at(i));
        }
        answer.value = values.join(QLatin1Char('|'));
        answer.valueKind = 8;
        return true;
    }

    QString mInput;
    RuleCellKind mCell;
    QList<Token> mTokens;
    // Holds a specific reason when a step has one. If readShape fails and this is empty, read()
    // uses the cell's help text instead.
    QString mRefusal;
    int mUnits = -1;
    // Set by the first percent sign and not reset, so a Reader serves for one read() only.
    bool mPercent = false;
};

} // namespace

bool readPlainNumber(QStringView text, double* value)
{
    // The empty test is needed because the scanner returns 0 for empty text, which equals its
    // size. Blanks around the number are refused too, so callers trim first. On refusal the output
    // is left untouched, and it may be null.
    if (text.isEmpty() || plainNumberEnd(text, 0) != text.size())
        return false;
    if (value)
        *value = text.toDouble();
    return true;
}

// Returns an empty string when the input is acceptable. The checks run from form to size, and each
// refusal also states the allowed range.
QString numberRefusal(const QString& input, double min, double max, int decimals, const QString& units)
{
    const QString typed = input.trimmed();
    const QString range = message(20, "Allowed: %1 to %2%3")
                              .arg(Units::GenUlmarRemoveTrailingZeros(QString::number(min, 'f', decimals)),
                                   Units::GenUlmarRemoveTrailingZeros(QString::number(max, 'f', decimals)),
                                   units.isEmpty() ? QString() : QStringLiteral(" ") + units);
    if (typed.isEmpty())
        return message(21, "Enter a number. %1").arg(range);
    double value = 0;
    if (!readPlainNumber(typed, &value)) {
        const qsizetype end = plainNumberEnd(typed, 0);
        if (end > 0 && end < typed.size() && (typed[end] == QLatin1Char('e') || typed[end] == QLatin1Char('E')))
            return message(2, "\"%1\" is not taken: write numbers without an exponent").arg(typed) +
                   QStringLiteral(". ") + range;
        return message(1, "\"%1\" is not a number").arg(typed) + QStringLiteral(". ") + range;
    }
    // Counts the typed characters after the point, trailing zeros included: with two decimals
    // allowed, "1.250" is refused and "1.25" passes. "5." has none.
    const qsizetype point = typed.indexOf(QLatin1Char('.'));
    if (point >= 0 && typed.size() - point - 1 > decimals)
        return message(22, "At most %1 decimals").arg(decimals) + QStringLiteral(". ") + range;
    // Both limits are allowed values. The finite test also catches a digit string too long for a
    // double, even if a limit is infinite.
    if (!std::isfinite(value) || value < min || value > max)
        return message(23, "%1 is out of range. %2").arg(typed, range);
    return QString();
}

TypedRuleValue readTypedRuleValue(const QString& typed, const RuleCellKind& cell) { return Reader(typed, cell).read(); }

// NoUnits, given for types not listed, is also what makes the Reader treat a column as plain
// numbers and refuse unit words there. A new length type must be added here for its input to be
// converted.
int storedUnitsOfColumnType(int columnType)
{
    switch (columnType) {
    case 3:
    case 8:
        return Units::Mil;
    case 4:
        return Units::Millimeter;
    case 7:
        return Units::Pix;
    default:
        return Units::NoUnits;
    }
}

} // namespace ZELK
