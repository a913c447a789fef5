// Terms, conditions, rules and queries of the rule-set model, and how a term matches a value.
#include "LeadRulesSet.h"

#include "GlobMatch.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

namespace UlmarGenerics {

// Decides whether the values of a query satisfy the terms of a condition, and turns texts such as
// ">=5" into the form this needs. A Term holds an op code and a value text whose parts are joined
// by '|'; setValue() fills both from one text, and matches() splits the parts again and compares
// them as numbers or as wildcard texts. A Condition owns its terms and looks up a parameter in the
// Query for each one that restricts something. Units are not converted anywhere here: a number is
// read from the start of a text and the rest is ignored.
const char* const OpenLowerBound = "MININT";
// leadingNumber() reads the two words as INT_MIN and INT_MAX, so that they count as bounds of an
// interval, but matches() then skips the comparison on that side.
const char* const OpenUpperBound = "MAXINT";

namespace {

// The index is the op code, so the order must follow the enumeration: "GE" is 4 and "GE_LE", the
// last, is 12. A name inserted in the middle would shift the codes after it.
const char* const kOpCodeNames[] = {"NONE", "EQ", "LT",    "GT",    "GE",    "LE",   "NE",
                                    "NA",   "IN", "GT_LT", "GE_LT", "GT_LE", "GE_LE"};
// Indexed by term type in the same way. These names are also written to rule files, so a changed
// name would no longer be recognised in files that exist.
const char* const kTermTypeNames[] = {"None", "Options", "Number",    "LengthMil",       "LengthMm",
                                      "Text", "Percent", "LengthPix", "LengthOrPercent", "Symbol"};

// Finds a name, or else accepts the index itself as a number. Among the op codes " ge " and "4"
// both give 4, while "13" and an empty text give -1. The size comes from the array, so the range
// check follows the table.
template <size_t N>
int indexOfName(const char* const (&names)[N], const QString& name)
{
    const QString trimmed = name.trimmed();
    for (size_t i = 0; i < N; ++i)
        if (trimmed.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    bool isNumber = false;
    const int code = trimmed.toInt(&isNumber);
    return isNumber && code >= 0 && code < static_cast<int>(N) ? code : -1;
}

// Relies on the four interval codes standing next to each other in the enumeration.
bool isInterval(int opCode) { return opCode >= OpOpenInterval && opCode <= OpClosedInterval; }

// The leading number of a value text: "12.5", "-3", "12%" (12), "5mil" (5), "1e-05"; the open
// bounds. Scanned by hand: queries ask this for every term they test.
bool leadingNumber(const QString& text, double& value)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed == QLatin1String(OpenLowerBound)) {
        value = INT_MIN;
        return true;
    }
    if (trimmed == QLatin1String(OpenUpperBound)) {
        value = INT_MAX;
        return true;
    }
    // Answers false past the end, so the loops below need no bounds check of their own. Only ASCII
    // digits count.
    const auto isDigit = [&](qsizetype i) {
        return i < trimmed.size() && trimmed[i] >= QLatin1Char('0') && trimmed[i] <= QLatin1Char('9');
    };
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('-') || trimmed[i] == QLatin1Char('+')))
        ++i;
    const qsizetype digitsStart = i;
    while (isDigit(i))
        ++i;
    // Digits on both sides of the point count together, so ".5" is a number while "-." and "mil"
    // are not.
    qsizetype digits = i - digitsStart;
    if (i < trimmed.size() && trimmed[i] == QLatin1Char('.')) {
        ++i;
        const qsizetype fractionStart = i;
        while (isDigit(i))
            ++i;
        digits += i - fractionStart;
    }
    if (digits == 0)
        return false;
    // An exponent is taken only if a digit follows the letter and its sign: "1e-05" is used whole,
    // but "5em" stops before the "e" and gives 5.
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('e') || trimmed[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < trimmed.size() && (trimmed[j] == QLatin1Char('-') || trimmed[j] == QLatin1Char('+')))
            ++j;
        if (isDigit(j)) {
            while (isDigit(j))
                ++j;
            i = j;
        }
    }
    bool ok = false;
    // Converts just the scanned part, which leaves out a unit; a number too large for a double,
    // such as "1e999", is refused.
    value = trimmed.left(i).toDouble(&ok);
    return ok && std::isfinite(value);
}

// The tolerance grows with the larger number but never falls below 1e-9: at 1000 it is 1e-6, so
// 1000.0000005 still counts as equal.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// Brings a list to the stored form: "5; 8 ||9" becomes "5|8|9". Parts of blanks alone become empty
// only by trimming, hence the removeAll() after the split has already skipped empty ones.
QString joinedValues(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[;|]"));
    QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.trimmed();
    parts.removeAll(QString());
    return parts.join(QLatin1Char('|'));
}

} // namespace

// The range check keeps the index inside the table as long as OpClosedInterval is the last code;
// other codes give an empty string.
QString opCodeName(int opCode)
{
    return opCode >= 0 && opCode <= OpClosedInterval ? QLatin1String(kOpCodeNames[opCode]) : QString();
}

int opCodeFromName(const QString& name) { return indexOfName(kOpCodeNames, name); }

QString termTypeName(int termType)
{
    return termType >= 0 && termType <= TermSymbol ? QLatin1String(kTermTypeNames[termType]) : QString();
}

int termTypeFromName(const QString& name) { return indexOfName(kTermTypeNames, name); }

// For the types listed, setValue() looks for operators and intervals and matches() compares
// numbers; the values of the others are treated as plain texts.
bool isNumericTermType(int termType)
{
    switch (termType) {
    case TermNumber:
    case TermLengthMil:
    case TermLengthMm:
    case TermPercent:
    case TermLengthPix:
    case TermLengthOrPercent:
        return true;
    default:
        return false;
    }
}

// ---- Term ---------------------------------------------------------------------------------

Term::Term(const QString& name, const QString& value, const QString& opName, const QString& defaultValue, int termType)
    : mName(name), mValue(value), mDefault(defaultValue), mTermType(termType)
{
    // The value is stored without being interpreted. An unknown or empty op name becomes equality.
    const int code = opCodeFromName(opName);
    mOpCode = code < 0 ? OpEqual : code;
}

Term::Term(const QString& name, const LeadRule& rule)
    : mName(name), mValue(rule.getStrValue()), mTermType(rule.getTermType())
{
    // A rule has no op code, so for numeric types it is derived from the value: a rule value "[1,
    // 5]" becomes "1|5" with a closed interval.
    if (isNumericTermType(mTermType))
        setValue(rule.getStrValue());
}

Term::~Term() = default;

// Empty parts are kept, so there is at least one part even for an empty value.
QStringList Term::getValues() const { return mValue.split(QLatin1Char('|')); }

QString Term::getValueAsString(bool withOpCode) const
{
    if (!withOpCode)
        return mValue;
    const QStringList values = getValues();
    switch (mOpCode) {
    case OpNoRestriction:
        return QStringLiteral("N/A");
    case OpLess:
    case OpGreater:
    case OpGreaterEqual:
    case OpLessEqual:
    case OpNotEqual:
        return LeadRulesSet::getOpCodeMap().value(mOpCode) + mValue;
    case OpOpenInterval:
    case OpClosedOpen:
    case OpOpenClosed:
    case OpClosedInterval:
        if (values.size() == 2) {
            const QString brackets = LeadRulesSet::getOpCodeMap().value(mOpCode);
            // One arg() call fills in all four texts, so that a "%" within a value such as "12%"
            // is not taken for a place marker.
            return QStringLiteral("%1%2, %3%4").arg(brackets[0], values[0], values[1], brackets[1]);
        }
        return mValue;
    default:
        return mValue;
    }
}

// Parts without a leading number are dropped, so the result can be shorter than getValues();
// callers must check its size before indexing.
QList<double> Term::getNumericValues() const
{
    QList<double> numbers;
    for (const QString& part : getValues()) {
        double value = 0;
        if (leadingNumber(part, value))
            numbers << value;
    }
    return numbers;
}

// For texts only the value changes and the op code stays. For numeric types the forms are tried
// from the most specific to the least, and the first that fits sets both value and op code.
void Term::setValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!isNumericTermType(mTermType)) {
        mValue = trimmed;
        return;
    }
    if (trimmed.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0) {
        mValue = QStringLiteral("N/A");
        mOpCode = OpNoRestriction;
        return;
    }
    // "(0.5, 2]" gives "0.5|2" with OpOpenClosed. The bounds are not required to be numbers at
    // this point, which lets MININT and MAXINT through.
    static const QRegularExpression interval(QStringLiteral("^([\\[(])\\s*([^,]+?)\\s*,\\s*([^,\\])]+?)\\s*([\\])])$"));
    QRegularExpressionMatch m = interval.match(trimmed);
    if (m.hasMatch()) {
        const bool closedLower = m.captured(1) == QLatin1String("[");
        const bool closedUpper = m.captured(4) == QLatin1String("]");
        mOpCode = closedLower ? (closedUpper ? OpClosedInterval : OpClosedOpen)
                              : (closedUpper ? OpOpenClosed : OpOpenInterval);
        mValue = m.captured(2) + QLatin1Char('|') + m.captured(3);
        return;
    }
    // "1:5" is a short form of "[1, 5]"; only signs, digits and points are accepted around the
    // colon, no units.
    static const QRegularExpression range(QStringLiteral("^([-+]?[0-9.]+)\\s*:\\s*([-+]?[0-9.]+)$"));
    m = range.match(trimmed);
    if (m.hasMatch()) {
        mOpCode = OpClosedInterval;
        mValue = m.captured(1) + QLatin1Char('|') + m.captured(2);
        return;
    }
    // The two-character prefixes must come first, or ">=5" would be taken as ">" with the value
    // "=5".
    static const struct {
        const char* prefix;
        int opCode;
    } comparisons[] = {{">=", OpGreaterEqual}, {"<=", OpLessEqual}, {"!=", OpNotEqual},
                       {"<", OpLess},          {">", OpGreater},    {"=", OpEqual}};
    for (const auto& c : comparisons) {
        if (trimmed.startsWith(QLatin1String(c.prefix))) {
            mOpCode = c.opCode;
            mValue = trimmed.mid(static_cast<int>(qstrlen(c.prefix))).trimmed();
            return;
        }
    }
    // "5;8" becomes the list "5|8" and "5" an equality. A text of separators alone leaves an empty
    // value, which matches() treats as no restriction.
    mValue = joinedValues(trimmed);
    mOpCode = mValue.contains(QLatin1Char('|')) ? OpList : OpEqual;
}

bool Term::matches(const QString& value, bool caseSensitive) const
{
    if (mOpCode == OpNoRestriction || mTermType == TermNone || mValue.isEmpty())
        return true;
    const QStringList values = getValues();
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    double given = 0;
    // The words for open bounds have a meaning only in a term; given as a value they do not count
    // as numbers.
    const bool givenIsNumber = leadingNumber(value, given) && value.trimmed() != QLatin1String(OpenLowerBound) &&
                               value.trimmed() != QLatin1String(OpenUpperBound);

    // One value compared for equality: as numbers for numeric types when both sides are
    // numbers, else as texts (with wildcards).
    const auto equalsOne = [&](const QString& own) {
        double number = 0;
        // Once the term's own part is a number, the given value must be one too, and no comparison
        // of texts follows: "abc" fails against "5", while "12%" equals "12".
        if (isNumericTermType(mTermType) && leadingNumber(own, number))
            return givenIsNumber && nearlyEqual(given, number);
        return detail::globMatches(own.trimmed(), value.trimmed(), cs);
    };

    switch (mOpCode) {
    case OpNone:
    case OpEqual:
    case OpList:
        return std::any_of(values.begin(), values.end(), equalsOne);
    case OpNotEqual:
        return std::none_of(values.begin(), values.end(), equalsOne);
    default:
        break;
    }

    // From here on only comparisons of size remain, which a value without a number cannot satisfy.
    const QList<double> bounds = getNumericValues();
    if (!givenIsNumber || bounds.isEmpty())
        return false;
    // The strict comparisons exclude near equality and the others include it, so 5.0000000001 is
    // not greater than 5 but is still less than or equal to it.
    switch (mOpCode) {
    case OpLess:
        return given < bounds[0] && !nearlyEqual(given, bounds[0]);
    case OpGreater:
        return given > bounds[0] && !nearlyEqual(given, bounds[0]);
    case OpGreaterEqual:
        return given > bounds[0] || nearlyEqual(given, bounds[0]);
    case OpLessEqual:
        return given < bounds[0] || nearlyEqual(given, bounds[0]);
    default:
        break;
    }
    // Also the end for an op code that none of the cases knows.
    if (!isInterval(mOpCode) || bounds.size() != 2)
        return false;
    const bool closedLower = mOpCode == OpClosedOpen || mOpCode == OpClosedInterval;
    const bool closedUpper = mOpCode == OpOpenClosed || mOpCode == OpClosedInterval;
    const bool aboveLower = values[0].trimmed() == QLatin1String(OpenLowerBound) ||
                            (closedLower ? given > bounds[0] || nearlyEqual(given, bounds[0])
                                         : given > bounds[0] && !nearlyEqual(given, bounds[0]));
    const bool belowUpper = values[1].trimmed() == QLatin1String(OpenUpperBound) ||
                            (closedUpper ? given < bounds[1] || nearlyEqual(given, bounds[1])
                                         : given < bounds[1] && !nearlyEqual(given, bounds[1]));
    return aboveLower && belowUpper;
}

// ---- Condition ----------------------------------------------------------------------------

Condition::Condition(const QString& name, int priority) : mName(name), mPriority(priority) {}

// Clones each term, because a Term belongs to exactly one Condition; the copy's terms can be
// changed without affecting the original.
Condition::Condition(const Condition& other)
    : mName(other.mName), mPriority(other.mPriority), mEditable(other.mEditable),
      mEditableStated(other.mEditableStated), mChanged(other.mChanged)
{
    mTerms.reserve(other.mTerms.size());
    for (const auto& term : other.mTerms)
        mTerms.push_back(std::make_unique<Term>(*term));
}

Condition& Condition::operator=(const Condition& other)
{
    if (this != &other) {
        // The copy is complete before anything is overwritten, so an exception while cloning
        // leaves this condition as it was. The old terms are destroyed by the move, and pointers
        // to them with it.
        Condition copy(other);
        mName = copy.mName;
        mPriority = copy.mPriority;
        mEditable = copy.mEditable;
        mEditableStated = copy.mEditableStated;
        mChanged = copy.mChanged;
        mTerms = std::move(copy.mTerms);
    }
    return *this;
}

Condition::~Condition() = default;

// The name must match exactly, unlike in Query::find(). The condition keeps ownership, and the
// pointer holds only until the term is replaced or removed.
Term* Condition::getTerm(const QString& name) const
{
    for (const auto& term : mTerms)
        if (term->getName() == name)
            return term.get();
    return nullptr;
}

QStringList Condition::getTermNames() const
{
    QStringList names;
    for (const auto& term : mTerms)
        names << term->getName();
    return names;
}

QList<Term*> Condition::getTerms() const
{
    QList<Term*> terms;
    for (const auto& term : mTerms)
        terms << term.get();
    return terms;
}

// Takes ownership of the term and keeps one term per name; null is ignored.
void Condition::addTerm(Term* term)
{
    if (!term)
        return;
    const auto sameNameOther = [term](const std::unique_ptr<Term>& held) {
        return held.get() != term && held->getName() == term->getName();
    };
    // The very term held already (perhaps renamed since): it stays, and others of its name go.
    if (std::any_of(mTerms.begin(), mTerms.end(), [term](const auto& held) { return held.get() == term; })) {
        mTerms.erase(std::remove_if(mTerms.begin(), mTerms.end(), sameNameOther), mTerms.end());
        return;
    }
    // Reached only by a term that is not held yet; a second unique_ptr over a held one would
    // delete it twice.
    std::unique_ptr<Term> owned(term);
    for (auto& held : mTerms) {
        if (held->getName() == term->getName()) {
            // Replaces in place, so the order of the terms is kept; the former term is destroyed.
            held = std::move(owned);
            return;
        }
    }
    mTerms.push_back(std::move(owned));
}

bool Condition::removeTerm(const QString& name)
{
    const auto it = std::find_if(mTerms.begin(), mTerms.end(), [&](const auto& t) { return t->getName() == name; });
    if (it == mTerms.end())
        return false;
    mTerms.erase(it);
    return true;
}

// All restricting terms must match, so a condition without any fits every query. A parameter
// missing from the query fails the condition, even for a term that demands "not equal".
bool Condition::matches(const Query& query) const
{
    for (const auto& term : mTerms) {
        // A term that restricts nothing needs no value in the query.
        if (term->getOpCode() == OpNoRestriction || term->getTermType() == TermNone || term->getStrValue().isEmpty())
            continue;
        const Query::Parameter* parameter = query.find(term->getName());
        if (!parameter || !term->matches(parameter->value, parameter->caseSensitive))
            return false;
    }
    return true;
}

// ---- LeadRule -----------------------------------------------------------------------------

LeadRule::LeadRule(const QString& name, const QString& value, const QString& conditionName, int termType)
    : mName(name), mValue(value), mCondition(conditionName), mTermType(termType)
{
}

LeadRule::~LeadRule() = default;

// The flag changes nothing here, as a rule has no op code to show.
QString LeadRule::getValueAsString(bool) const { return mValue; }

// ---- Query --------------------------------------------------------------------------------

Query::Query() = default;
Query::~Query() = default;

// Adds without looking for the name, so of two parameters with the same name find() answers the
// earlier one.
void Query::addParameter(const QString& name, const QString& value, bool caseSensitive)
{
    mParameters.append({name, value, caseSensitive});
}

// The pointer leads into the parameter list, so it must not be kept across a later addParameter().
// Names are compared without regard to case.
const Query::Parameter* Query::find(const QString& name) const
{
    for (const Parameter& p : mParameters)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

} // namespace UlmarGenerics
