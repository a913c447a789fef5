/*
 * Turns the technology types of a classification set into rule objects, tests a job step against
 * single rules, and reads and writes the types as XML. One registry holds a prototype per rule
 * kind with its allowed values and supported methods; a rule is made by cloning the prototype and
 * then setting units, operator, value and methods. A kind must therefore be registered before a
 * rule of it can be created. An evaluation asks the current set's factor for a value, keeps it in
 * a cache shared by the rules of one kind, and tests it after unit conversion. A set owns its
 * types, and a type owns its rules.
 */
#include "zelk_technology.h"

#include <QLocale>
#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <new>

#include "Units.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"
#include "zelk_techevaluation.h"

namespace ZELK {

namespace Units = UlmarGenerics::Units;

namespace {

// These words stand for an open low or high end of a range in rule texts. In the rule objects the
// same ends are TechnologyMinBound and TechnologyMaxBound, so each reader and writer of range
// texts has to map between the two forms.
const QString MinIntText = QStringLiteral("MININT");
const QString MaxIntText = QStringLiteral("MAXINT");
const QString ContainedName = QStringLiteral("contained");
const QString NotApplicableText = QStringLiteral("N/A");

// The returned array owns the bytes. A log call may use constData() of the temporary within its
// own full expression; where the bytes are needed longer, the callers keep the array in a local.
QByteArray text8(const QString& text) { return text.toLocal8Bit(); }

// A number text: a double, else a decimal integer.
bool parseNumber(const QString& text, double& value)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok) {
        value = number;
        return true;
    }
    const int integer = text.toInt(&ok, 10);
    if (ok)
        value = integer;
    return ok;
}

// Whether the value holds a number (a double or an integer), and which.
bool numericValue(const QVariant& value, double& out)
{
    // Only the stored type counts: a text that looks like a number is refused, so a factor that
    // answers with a string gives a range rule no number. On refusal out is left untouched.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        out = value.toDouble();
        return true;
    default:
        return false;
    }
}

// The shortest text that reads back to the same number.
QString shortestText(double value)
{
    // FloatingPointShortest asks for just as many digits as tell the value from its neighbours, so
    // 0.1 is written as 0.1 and not with a tail of binary rounding digits.
    return Units::GenUlmarRemoveTrailingZeros(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

// Rounds, so the text need not read back to the same number: 0.00004 becomes zero here, while
// shortestText keeps it.
QString threeDecimals(double value) { return Units::GenUlmarRemoveTrailingZeros(QString::number(value, 'f', 3)); }

// The imperial units of the same kind (5 stays 5): the units of the allowed values in the file.
int unitsInImperial(int units) { return Units::translateUnitType(Units::Imperial, units); }

bool isNotApplicable(const QString& text) { return text.compare(NotApplicableText, Qt::CaseInsensitive) == 0; }

// Factor-bound rules never compute a value themselves.
QString noOwnValue(int /*stepId*/) { return QString(); }

void logIllegalRange(const QString& text, const QString& rule)
{
    gen__log_write("ERROR", "Illegal range <%s> for the rule %s\n", text8(text).constData(), text8(rule).constData());
}

} // namespace

// ================================================================================================
// The current set's factors
// ================================================================================================

namespace {

// The factor queries of the rule kinds: entity type -1, 876001 or an empty list for a missing
// factor (outputs untouched then).
int factorEntityType(const QString& factorName, const QString& setName)
{
    // An unknown factor gives the undefined type, which makes evaluateMethod stop at its entity
    // check before it asks for the factor itself.
    FactorDef* factor = modelContext().getSupplierFactor(factorName, setName);
    return factor ? factor->getEntityType() : EntityType::EntityUndefined;
}

int factorInfo(const QString& factorName, int& valueType, QString& displayName, QString& description,
               const QString& setName)
{
    FactorDef* factor = modelContext().getSupplierFactor(factorName, setName);
    ZELK_CHECK_PTR(factor);
    return factor->getInfo(valueType, displayName, description);
}

int factorRange(const QString& factorName, double* min, double* max, int* units, const QString& setName)
{
    FactorDef* factor = modelContext().getSupplierFactor(factorName, setName);
    ZELK_CHECK_PTR(factor);
    ZELK_CHECK(min && max && units);
    *min = factor->getMin();
    *max = factor->getMax();
    *units = factor->getUnits();
    return 0;
}

QStringList factorOptionsInUnits(const QString& factorName, int units, const QString& setName)
{
    FactorDef* factor = modelContext().getSupplierFactor(factorName, setName);
    return factor ? factor->getOptionsInUnits(units, FactorDef::KeyPrecision) : QStringList();
}

} // namespace

// ================================================================================================
// Value tests
// ================================================================================================

bool convertTechnologyUnits(double value, int from, int to, double& out)
{
    // Equal codes pass before all other tests, so values without units (5 and 5) go through
    // unchanged instead of being refused as not convertible.
    if (from == to) {
        out = value;
        return true;
    }
    if (from < 0)
        return false;
    // Two families convert: lengths among themselves, and the two copper units into each other. A
    // pair outside them is refused and out stays untouched; the range and option tests then count
    // the value as not matching, and do not compare numbers of different kinds.
    const bool lengths = Units::isLengthUnits(from) && Units::isLengthUnits(to);
    const bool copper = (from == Units::CopperOzPerSqFt && to == Units::CopperMicron) ||
                        (from == Units::CopperMicron && to == Units::CopperOzPerSqFt);
    if (!lengths && !copper)
        return false;
    out = Units::units2Units(value, from, to);
    return true;
}

bool testTechnologyRange(double value, int valueUnits, double low, double high, int boundUnits, int op)
{
    double x = 0.0;
    if (!convertTechnologyUnits(value, valueUnits, boundUnits, x))
        return false;
    // x is now in boundUnits, and so is the tolerance. An inclusive end is widened outward by
    // TechnologyTolerance, so that a value which a conversion moved slightly past the bound still
    // passes; an exclusive end is compared exactly. With 4 to 8 and RangeLowInclusive, 4 passes
    // and 8 fails.
    switch (op) {
    case ConditionType::RangeExclusive:
        return low < x && x < high;
    case ConditionType::RangeLowInclusive:
        return x >= low - TechnologyTolerance && x < high;
    case ConditionType::RangeHighInclusive:
        return low < x && x <= high + TechnologyTolerance;
    case ConditionType::RangeInclusive:
        return x >= low - TechnologyTolerance && x <= high + TechnologyTolerance;
    // An operator that is no range matches nothing. The range rule's setters keep such operators
    // out, since a rule holding one could not pass.
    default:
        return false;
    }
}

bool matchTechnologyOption(const QString& text, int textUnits, const QStringList& list, int listUnits)
{
    // An empty list matches nothing. Callers for whom an empty allowed list means "no restriction"
    // have to test for that before they call.
    if (list.isEmpty())
        return false;
    // Without units on both sides the options are words and are compared as text in either case:
    // "yes" matches "YES", but "1.0" does not match "1".
    if (textUnits == Units::NoUnits && listUnits == Units::NoUnits) {
        return std::any_of(list.cbegin(), list.cend(),
                           [&](const QString& item) { return item.compare(text, Qt::CaseInsensitive) == 0; });
    }
    // With units the comparison is by number, in listUnits: "1.50" matches "1.5". When just one
    // side has units the conversion is refused, and so nothing matches.
    double number = 0.0;
    double converted = 0.0;
    if (!parseNumber(text.trimmed(), number) || !convertTechnologyUnits(number, textUnits, listUnits, converted))
        return false;
    return std::any_of(list.cbegin(), list.cend(), [&](const QString& item) {
        // A list entry that is no number is passed over; it does not spoil the match for the
        // entries after it.
        double option = 0.0;
        return parseNumber(item.trimmed(), option) && std::abs(option - converted) < TechnologyTolerance;
    });
}

// ================================================================================================
// CTechnologyRule
// ================================================================================================

CTechnologyRule::CTechnologyRule(const QString& name, int units)
    : UlmarGenerics::UnitsSensitiveEntity(units), mName(name)
{
}

CTechnologyRule::~CTechnologyRule() = default;

QString CTechnologyRule::getName() const { return mName; }

QStringList CTechnologyRule::getSupportedMethodNames() const
{
    QStringList names;
    for (auto it = mSupportedMethods.constBegin(); it != mSupportedMethods.constEnd(); ++it)
        names.append(evalMethodName(it.key()));
    return names;
}

QStringList CTechnologyRule::getMethodNames() const
{
    QStringList names;
    for (int index : mMethods) {
        // An index outside the known methods is logged and dropped, so this list can be shorter
        // than the one getMethods() returns.
        const bool known =
            index >= EvaluationMethod::EvaluationMethodAttribute && index <= EvaluationMethod::EvaluationMethodScan;
        if (!known) {
            logFailedCheck("index >= 0 && index <= 5", __FILE__, __LINE__);
            continue;
        }
        names.append(evalMethodName(index));
    }
    return names;
}

QList<int> CTechnologyRule::getMethods() const { return mMethods; }

bool CTechnologyRule::setMethods(const QString& text)
{
    // The old choice goes first, so a refused text leaves the rule without a method. From the list
    // the first method the rule supports is taken and the rest is not looked at. For
    // "calculate|attribute" on a rule that supports attribute alone, calculate is logged and
    // skipped and attribute is taken.
    mMethods.clear();
    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QByteArray rule = text8(mName);
    if (parts.isEmpty()) {
        gen__log_write("WARNING", "No method defined for the rule %s\n", rule.constData());
        return true;
    }
    if (parts.size() > 1)
        gen__log_write("WARNING", "Multiple methods %s defined for the rule %s. Only %s is used\n",
                       text8(text).constData(), rule.constData(), text8(parts.first().trimmed()).constData());
    const TechnologyRuleRegistry* registry = TechnologyRuleRegistry::instance();
    for (const QString& part : parts) {
        const QString method = part.trimmed();
        const int index = registry->getMethodIndex(method);
        // A name the registry does not know ends the call, even if a usable one follows. A known
        // method that this rule does not support is merely skipped, and the search goes on.
        if (index < 0) {
            gen__log_write("ERROR", "Illegal method %s is defined in the method list %s for the rule %s\n",
                           text8(method).constData(), text8(text).constData(), rule.constData());
            return false;
        }
        if (!mSupportedMethods.contains(index)) {
            gen__log_write("ERROR", "Method %s is not supported for the rule %s\n", text8(method).constData(),
                           rule.constData());
            continue;
        }
        mMethods.append(index);
        break;
    }
    // This is still a success: the caller keeps a rule without a method, which evaluate() lets
    // pass. readFromXML warns about such rules.
    if (mMethods.isEmpty())
        gen__log_write("ERROR", "No method from the method list %s was added for the rule %s\n",
                       text8(text).constData(), rule.constData());
    return true;
}

QString CTechnologyRule::getMethodsText() const { return getMethodNames().join(QLatin1Char('|')); }

// Checks nothing itself. A clone starts out invalid, and createRule calls this only after units,
// operator, value and methods have been accepted.
void CTechnologyRule::setValid() { mValid = true; }

bool CTechnologyRule::isChanged() const { return mChanged; }

void CTechnologyRule::setChanged(bool changed) { mChanged = changed; }

bool CTechnologyRule::isEnabled() const { return mEnabled; }

void CTechnologyRule::setEnabled(bool enabled) { mEnabled = enabled; }

QString CTechnologyRule::getDefaultMethodName() const
{
    // The map is ordered by method index, so the default is the supported method with the lowest
    // index. A prototype without supported methods has no default, and the text is empty.
    return mSupportedMethods.isEmpty() ? QString() : evalMethodName(mSupportedMethods.firstKey());
}

int CTechnologyRule::unitsInSystem(int system, int units)
{
    // Copper units have a pair of their own: micron of copper for metric, ounces per square foot
    // for the other system. They are handled before the general translation so that a copper rule
    // stays in units that convertTechnologyUnits can convert to its kind's copper units.
    if (units == Units::CopperOzPerSqFt || units == Units::CopperMicron)
        return system == Units::Metric ? Units::CopperMicron : Units::CopperOzPerSqFt;
    return Units::translateUnitType(system, units);
}

int CTechnologyRule::getUnitsInSystem(int system) const { return unitsInSystem(system, getUnits()); }

bool CTechnologyRule::addSupportedMethod(int index, TechnologyMethod method)
{
    // The first method given for an index stays: a second one is refused, not swapped in. An empty
    // method is refused too, so the map holds none. addKind treats a refusal as a failed
    // registration.
    const bool refusedIndex = index == EvaluationMethod::EvaluationMethodArea ||
                              index == EvaluationMethod::EvaluationMethodDetalization ||
                              index > EvaluationMethod::EvaluationMethodScan;
    if (!method || refusedIndex || mSupportedMethods.contains(index))
        return false;
    mSupportedMethods.insert(index, method);
    return true;
}

int CTechnologyRule::getValueUnitsInSystem(int system) const
{
    // A negative units code in the rule means that it has none of its own, and the kind's value
    // units are used instead.
    const int units = getUnits() < 0 ? getValueUnits() : getUnits();
    if (units == Units::NoUnits)
        return units;
    return Units::translateUnitType(system, units);
}

bool CTechnologyRule::supportsCalculate() const
{
    return mSupportedMethods.contains(EvaluationMethod::EvaluationMethodCalculate);
}

int CTechnologyRule::getTestResult() const { return mTestResult; }

void CTechnologyRule::setTestResult(int result) { mTestResult = result; }

bool CTechnologyRule::isValid() const
{
    // Not a silent query: each call on an invalid rule writes an error line, so this should not be
    // used for mere probing.
    if (!mValid)
        gen__log_write("ERROR", "Internal error: illegal rule %s\n", text8(mName).constData());
    return mValid;
}

int CTechnologyRule::getMethodCount() const { return static_cast<int>(mMethods.size()); }

QVariant CTechnologyRule::evaluateMethod(int i, int stepId, ZELKLogger& logger, EvaluationCache& cache,
                                         const QString& name)
{
    ZELK_CHECK_OR(i >= 0 && i < mMethods.size(), QVariant());
    ModelContext& context = modelContext();
    // The factor is looked up in the set that is current at the time of the evaluation; the rule
    // itself does not remember which set it came from.
    const QString setName = context.getCurrentSupplierName();
    const int eType = factorEntityType(name, setName);
    // Only factors of the whole job or of a step have a value for a step id. For others the answer
    // is an invalid variant: a range rule passes over it, an options rule reads it as an empty
    // text.
    ZELK_CHECK_AS(eType == EntityType::EntityJob || eType == EntityType::EntityStep,
                  "eType == EntityType::ET::EntityJob || eType == EntityType::ET::EntityStep", QVariant());
    FactorDef* factor = context.getSupplierFactor(name, setName);
    ZELK_CHECK_PTR_OR(factor, QVariant());
    logger.logLine(QStringLiteral("      Execute evaluation method for factor ") + name);

    // The key holds the kind's name and the method, but neither the step nor the set. One cache
    // must therefore serve one step of one set; shared between steps it would hand out the first
    // step's value. The name is the prototype's spelling, as clones copy it, so rules of one kind
    // meet in the same entry.
    const EvaluationCacheKey key(mName, mMethods.at(i));
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return cached.value();
    // Asked in the kind's value units, whatever units this rule is written in: the kind's
    // evaluation converts from them, and the run's cache holds one value for every rule of the
    // kind.
    QVariant value;
    // The factor gives the value whichever method the rule names; the method index only separates
    // the cache entries. An invalid answer is cached like a good one, so the factor is not asked
    // again in the same run.
    value = factor->evaluate(value, stepId, getValueUnits());
    cache.insert(key, value);
    return value;
}

void CTechnologyRule::copyMethodsTo(CTechnologyRule* rule) const
{
    if (!rule)
        return;
    // Both members are copied together, because the chosen methods must stay among the supported
    // ones, as setMethods ensures.
    rule->mSupportedMethods = mSupportedMethods;
    rule->mMethods = mMethods;
}

namespace {

// A value's text in outUnits, converted from units with three decimals; MININT or MAXINT at the
// technology bounds unless extremes are kept; the given text where no conversion is needed.
QString textInUnits(double value, int units, int outUnits, bool keepExtremes, const QString& unconverted)
{
    // The ends are tested before the units, so an open end becomes its word even in a rule without
    // units and is not scaled by a conversion. With keepExtremes the numbers stay numbers, for
    // readers that do not know the words.
    if (!keepExtremes && value <= TechnologyMinBound)
        return MinIntText;
    if (!keepExtremes && value >= TechnologyMaxBound)
        return MaxIntText;
    if (units == Units::NoUnits || outUnits == units)
        return unconverted;
    // Only a converted value is rounded: 5 mil becomes 127 micron, while a value already in
    // outUnits keeps the exact text that was passed in.
    return threeDecimals(Units::GenUlmarConvertUnits(value, units, outUnits));
}

} // namespace

int CTechnologyRule::formatValueInSystem(int system, int units, double value, int& outUnits, QString& outText,
                                         bool keepExtremes) const
{
    ZELK_CHECK(system <= Units::Metric);
    outUnits = units == Units::NoUnits ? units : unitsInSystem(system, units);
    outText = textInUnits(value, units, outUnits, keepExtremes, shortestText(value));
    return 0;
}

int CTechnologyRule::convertValueTextToSystem(int system, int units, const QString& text, int& outUnits,
                                              QString& outText, bool keepExtremes) const
{
    ZELK_CHECK(system <= Units::Metric);
    // Set before the first test, so that words and texts without units come back as given,
    // together with their own units. The words are matched in exact case here.
    outText = text;
    outUnits = units;
    if (units == Units::NoUnits || text == MinIntText || text == MaxIntText)
        return 0;
    outUnits = unitsInSystem(system, units);
    bool ok = false;
    // On failure outUnits already names the system's units while outText still holds the source
    // text, so the caller must use neither.
    const double value = text.toDouble(&ok);
    if (!ok)
        return StatusInternal;
    // A text already in the system's units stays as it was written.
    outText = textInUnits(value, units, outUnits, keepExtremes, text);
    return 0;
}

int CTechnologyRule::parseBound(const QString& text, int from, int to, double& value) const
{
    // The words map straight to the technology bounds and are not converted; scaling them would
    // give a number that no longer counts as an open end.
    if (text == MinIntText) {
        value = TechnologyMinBound;
        return 0;
    }
    if (text == MaxIntText) {
        value = TechnologyMaxBound;
        return 0;
    }
    double number = 0.0;
    // value is written only after the text has been read, so a failed check leaves it as it was.
    const bool parsed = parseNumber(text.trimmed(), number);
    ZELK_CHECK(parsed == true);
    if (from != to)
        number = Units::units2Units(number, from, to);
    value = number;
    return 0;
}

void CTechnologyRule::setUnits(int units)
{
    int code = units;
    const int valueUnits = getValueUnits();
    // Plain micron for a kind measured in copper means copper micron. Left as a length unit it
    // would not form a pair with the kind's copper units in convertTechnologyUnits.
    if (code == Units::Micron && (valueUnits == Units::CopperOzPerSqFt || valueUnits == Units::CopperMicron))
        code = Units::CopperMicron;
    if (code != getUnits())
        mChanged = true;
    UlmarGenerics::UnitsSensitiveEntity::setUnits(code);
}

void CTechnologyRule::resetAsClone()
{
    // The base setter is called directly, so neither the copper mapping nor the change mark of
    // setUnits takes part. Name, supported methods and limits stay as copied from the prototype;
    // the clone is invalid until setValid() is called.
    UlmarGenerics::UnitsSensitiveEntity::setUnits(Units::NoUnits);
    mValid = false;
    mEnabled = true;
    mTestResult = -1;
    mChanged = false;
}

// ================================================================================================
// CTechnologyRuleRange
// ================================================================================================

CTechnologyRuleRange::CTechnologyRuleRange(const QString& name, int units) : CTechnologyRule(name, units) {}

CTechnologyRule* CTechnologyRuleRange::clone() const
{
    // The copy constructor brings along the limits and value units of the kind. The caller owns
    // the copy and has to expect null when memory runs out.
    auto* copy = new (std::nothrow) CTechnologyRuleRange(*this);
    if (copy) {
        copy->resetAsClone();
        copy->mLastValue = TechnologyMaxBound;
    }
    return copy;
}

bool CTechnologyRuleRange::withinLimits(double bound) const
{
    // The bound is in the rule's units and the limits are in the kind's, so the bound is converted
    // first. That is why units must be set before a value text: the same "5" may lie within the
    // limits in mil and outside them in mm. Units that cannot be converted count as outside.
    return testTechnologyRange(bound, getUnits(), mLimitMin, mLimitMax, mValueUnits, ConditionType::RangeInclusive);
}

bool CTechnologyRuleRange::setValueText(const QString& text)
{
    // The old bounds serve only to decide the change mark. The range is then turned inside out
    // (maximum below minimum), so that a refused text leaves a rule that isValid() rejects, and
    // not one with its former range.
    const double oldMin = mMin;
    const double oldMax = mMax;
    mMin = TechnologyMaxBound;
    mMax = TechnologyMinBound;
    // Absent ends are dropped by the split, so "|8" has one part and is refused; an open low end
    // has to be written out, as in "MININT|8". Parts after the second are ignored.
    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // A missing bound would keep its reset value, which an open lower end equals.
    bool legal = parts.size() >= 2;
    double bounds[2] = {TechnologyMaxBound, TechnologyMinBound};
    for (int i = 0; legal && i < 2; ++i) {
        const QString part = parts.at(i).trimmed();
        // The open ends take no part in the limits test: they stand for "no bound".
        if (i == 0 && part.compare(MinIntText, Qt::CaseInsensitive) == 0)
            bounds[0] = TechnologyMinBound;
        else if (i == 1 && part.compare(MaxIntText, Qt::CaseInsensitive) == 0)
            bounds[1] = TechnologyMaxBound;
        else
            legal = parseNumber(part, bounds[i]) && withinLimits(bounds[i]);
    }
    // Equal bounds are legal: "5|5" means the single value 5, which needs an inclusive operator,
    // as nothing lies strictly between 5 and 5. "8|5" is refused.
    if (!legal || bounds[0] > bounds[1]) {
        logIllegalRange(text, getName());
        return false;
    }
    mMin = bounds[0];
    mMax = bounds[1];
    // Compared with the bounds from before the reset, so that setting the same range again does
    // not mark the rule as changed.
    if (mMin != oldMin || mMax != oldMax)
        markChanged();
    return true;
}

bool CTechnologyRuleRange::setOperatorByName(const QString& name)
{
    const int code = conditionTypeFromName(name);
    // Relies on the four range codes standing next to each other in the enum, with RangeExclusive
    // first and RangeInclusive last. Other condition names are refused here.
    if (code < ConditionType::RangeExclusive || code > ConditionType::RangeInclusive)
        return false;
    if (code != mOperator)
        markChanged();
    mOperator = code;
    return true;
}

QString CTechnologyRuleRange::getValueText() const
{
    // Only the open ends are written as words; any other bound, a negative one too, as its
    // number, so that the text reads back to the same range.
    const QString low = mMin <= TechnologyMinBound ? MinIntText : shortestText(mMin);
    const QString high = mMax >= TechnologyMaxBound ? MaxIntText : shortestText(mMax);
    return low + QLatin1Char('|') + high;
}

QString CTechnologyRuleRange::getOperatorName() const { return conditionTypeNames()->value(mOperator); }

int CTechnologyRuleRange::getValueUnits() const { return mValueUnits; }

// Lists all condition names, not just the ranges: setFromValueList also takes the single
// comparisons and turns them into ranges. setOperatorByName accepts range names alone.
QStringList CTechnologyRuleRange::getOperatorNames() const { return conditionTypeNames()->values(); }

int CTechnologyRuleRange::getValueType() const { return ValueType::Double; }

bool CTechnologyRuleRange::evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache)
{
    if (!isValid())
        return false;
    // A rule without a method passes without asking the factor, and the last value stays as it
    // was.
    if (getMethodCount() == 0)
        return true;
    // Stands for "no value yet". It remains when no method gives a number, and the rule then
    // fails.
    mLastValue = TechnologyMaxBound;
    for (int i = 0; i < getMethodCount(); ++i) {
        const QVariant value = evaluateMethod(i, stepId, logger, cache, getName());
        double number = 0.0;
        // A method without a numeric answer is passed over and does not decide the result; the
        // next one, if there is one, still can.
        if (!value.isValid() || !numericValue(value, number))
            continue;
        mLastValue = number;
        logger.logValue(QStringLiteral("      Result of evaluation method: "), number, mValueUnits, getUnits());
        // The value is in the kind's units and the bounds are in the rule's. With a kind in mil
        // and a rule of 0.1 to 0.2 mm, a value of 5 mil is tested as 0.127 and passes.
        if (testTechnologyRange(number, mValueUnits, mMin, mMax, getUnits(), mOperator)) {
            logger.logLine(QStringLiteral("    Rule passed."));
            return true;
        }
    }
    logger.logLine(QStringLiteral("    Rule did not pass."));
    return false;
}

QString CTechnologyRuleRange::getLastValueText(int units) const
{
    return threeDecimals(Units::units2Units(mLastValue, mValueUnits, units));
}

// In the kind's value units, which may differ from the units of the rule's own bounds.
QVariantList CTechnologyRuleRange::getLimitValues() const { return {mLimitMin, mLimitMax}; }

int CTechnologyRuleRange::getValueList(int system, QStringList& list, int& op, int& outUnits) const
{
    QString low;
    QString high;
    // Open ends come out as MININT and MAXINT. Both calls start from the same units and system, so
    // outUnits holds for both texts.
    ZELK_STATUS(formatValueInSystem(system, getUnits(), mMin, outUnits, low, false));
    ZELK_STATUS(formatValueInSystem(system, getUnits(), mMax, outUnits, high, false));
    list = QStringList{low, high};
    op = mOperator;
    return 0;
}

int CTechnologyRuleRange::getAllowedValueList(int system, QStringList& list, int& outUnits) const
{
    int sourceUnits = mValueUnits;
    double low = mLimitMin;
    double high = mLimitMax;
    // For a rule in pix outUnits is read as well as written: the caller has to set it beforehand
    // to the units in which the limits are wanted. For other rules its value on entry does not
    // matter.
    if (getUnits() == Units::Pix) {
        sourceUnits = outUnits;
        low = Units::units2Units(low, mValueUnits, sourceUnits);
        high = Units::units2Units(high, mValueUnits, sourceUnits);
    }
    QString lowText;
    QString highText;
    // Extremes are kept as numbers, because writeToXML puts these texts into the allowed values,
    // and parseLimitPair reads numbers only: a word there would make the file unreadable.
    ZELK_STATUS(formatValueInSystem(system, sourceUnits, low, outUnits, lowText, true));
    ZELK_STATUS(formatValueInSystem(system, sourceUnits, high, outUnits, highText, true));
    list = QStringList{lowText, highText};
    return 0;
}

int CTechnologyRuleRange::setFromValueList(int system, const QStringList& list, int op)
{
    ZELK_CHECK(system <= Units::Metric);
    QStringList values = list;
    int rangeOp = op;
    // A single comparison becomes a range with one open end. "Greater" with 4 turns into 4 to
    // MAXINT with RangeHighInclusive, so 4 itself fails; "less" with 8 turns into MININT to 8 with
    // RangeLowInclusive, so 8 fails. "Equal" with 5 becomes 5 to 5 inclusive, where the tolerance
    // absorbs rounding.
    switch (op) {
    case ConditionType::Equal:
    case ConditionType::Greater:
    case ConditionType::GreaterOrEqual:
    case ConditionType::Less:
    case ConditionType::LessOrEqual: {
        if (list.size() != 1)
            return StatusInternal;
        const QString x = list.first();
        if (op == ConditionType::Equal) {
            values = QStringList{x, x};
            rangeOp = ConditionType::RangeInclusive;
        } else if (op == ConditionType::Greater || op == ConditionType::GreaterOrEqual) {
            values = QStringList{x, MaxIntText};
            rangeOp = op == ConditionType::Greater ? ConditionType::RangeHighInclusive : ConditionType::RangeInclusive;
        } else {
            values = QStringList{MinIntText, x};
            rangeOp = op == ConditionType::Less ? ConditionType::RangeLowInclusive : ConditionType::RangeInclusive;
        }
        break;
    }
    case ConditionType::RangeExclusive:
    case ConditionType::RangeLowInclusive:
    case ConditionType::RangeHighInclusive:
    case ConditionType::RangeInclusive:
        break;
    default:
        // "!=" and "N/A" are no ranges: a rule holding them could not be written and read back.
        return StatusInternal;
    }
    if (values.size() != 2)
        return StatusInternal;
    const int systemUnits = getUnitsInSystem(system);
    double bounds[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        int units = systemUnits;
        QString text;
        // In a rule with units, a number at or beyond a technology bound comes back as the
        // matching word, which parseBound then maps to the bound itself.
        ZELK_STATUS(convertValueTextToSystem(system, systemUnits, values.at(i), units, text, false));
        // The editor's values are in the system's units (micron for a mil rule in metric): the
        // bound is kept in the rule's own units, as the file holds it.
        ZELK_STATUS(parseBound(text, units, getUnits(), bounds[i]));
        // A word counts as an open end only on its own side. MAXINT as the low value is tested
        // against the limits like a number.
        const bool openEnd = (i == 0 && text == MinIntText) || (i == 1 && text == MaxIntText);
        if (!openEnd && !withinLimits(bounds[i]))
            return StatusInternal;
    }
    if (bounds[0] > bounds[1])
        return StatusInternal;
    // Nothing is stored before all checks have passed, so a refused list leaves the rule as it
    // was, unlike a refused text in setValueText.
    if (bounds[0] != mMin || bounds[1] != mMax || rangeOp != mOperator)
        markChanged();
    mMin = bounds[0];
    mMax = bounds[1];
    mOperator = rangeOp;
    return 0;
}

QString CTechnologyRuleRange::getDefaultValueText(int units) const
{
    // The whole allowed range at full precision. setValueText tests this text against the same
    // limits, and a bound rounded to three decimals could fall outside them.
    return shortestText(Units::units2Units(mLimitMin, mValueUnits, units)) + QLatin1Char('|') +
           shortestText(Units::units2Units(mLimitMax, mValueUnits, units));
}

QString CTechnologyRuleRange::getDefaultOperatorName() const
{
    // A default rule thus leaves out the limits themselves: with limits 0 and 10 the values 0 and
    // 10 do not pass.
    return conditionTypeNames()->value(ConditionType::RangeExclusive);
}

// The second test catches the inverted bounds that setValueText leaves after a refused text. This
// case writes no log line of its own.
bool CTechnologyRuleRange::isValid() const { return CTechnologyRule::isValid() && mMax >= mMin; }

void CTechnologyRuleRange::setLimits(double min, double max, int units)
{
    mLimitMin = min;
    mLimitMax = max;
    // Fixes the units in which the factor is asked for its value and in which widenLimits stores
    // later limits.
    mValueUnits = units;
}

void CTechnologyRuleRange::widenLimits(double min, double max, int units)
{
    // The new limits are converted into the kind's units, which do not change. The limits only
    // grow: 2 to 6 joined with 4 to 9 gives 2 to 9. Rules cloned earlier keep the limits they were
    // cloned with.
    if (units != mValueUnits) {
        min = Units::units2Units(min, units, mValueUnits);
        max = Units::units2Units(max, units, mValueUnits);
    }
    mLimitMin = std::min(mLimitMin, min);
    mLimitMax = std::max(mLimitMax, max);
}

// ================================================================================================
// CTechnologyRuleOptions
// ================================================================================================

CTechnologyRuleOptions::CTechnologyRuleOptions(const QString& name, int units) : CTechnologyRule(name, units) {}

CTechnologyRule* CTechnologyRuleOptions::clone() const
{
    auto* copy = new (std::nothrow) CTechnologyRuleOptions(*this);
    if (copy) {
        copy->resetAsClone();
        copy->mLastValue.clear();
    }
    return copy;
}

bool CTechnologyRuleOptions::setValueText(const QString& text)
{
    // The former selection is dropped first, so after a refusal the rule holds just the entries
    // accepted before the bad one. createRule deletes the rule in that case.
    mSelected.clear();
    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QByteArray rule = text8(getName());
    if (parts.isEmpty()) {
        if (text.isEmpty())
            gen__log_write("ERROR", "Empty option list for the rule %s\n", rule.constData());
        else
            gen__log_write("ERROR", "Illegal option list <%s> for the rule %s\n", text8(text).constData(),
                           rule.constData());
        return false;
    }
    const bool lengthValues = mValueUnits >= Units::Inch && mValueUnits <= Units::Micron;
    const int fromUnits = lengthValues ? Units::Pix : mValueUnits;
    for (const QString& entry : parts) {
        const QString part = entry.trimmed();
        if (!mAllowed.isEmpty() && !matchTechnologyOption(part, fromUnits, mAllowed, mValueUnits)) {
            gen__log_write("ERROR", "Illegal option <%s> for the rule %s\n", text8(part).constData(), rule.constData());
            return false;
        }
        // An entry that matches one already chosen is dropped: "Yes|YES" keeps "Yes", and in a
        // rule with units "1.0" after "1" adds nothing.
        if (!matchTechnologyOption(part, getUnits(), mSelected, getUnits())) {
            mSelected.append(part);
            markChanged();
        }
    }
    return true;
}

bool CTechnologyRuleOptions::setOperatorByName(const QString& name)
{
    if (name.compare(ContainedName, Qt::CaseInsensitive) != 0)
        return false;
    if (mOperator != ContainedOperator)
        markChanged();
    mOperator = ContainedOperator;
    return true;
}

QString CTechnologyRuleOptions::getValueText() const { return mSelected.join(QLatin1Char('|')); }

QString CTechnologyRuleOptions::getOperatorName() const { return ContainedName; }

int CTechnologyRuleOptions::getValueUnits() const { return mValueUnits; }

QStringList CTechnologyRuleOptions::getOperatorNames() const
{
    return QStringList{conditionTypeNames()->value(ContainedOperator)};
}

int CTechnologyRuleOptions::getValueType() const { return ValueType::OptionsType; }

bool CTechnologyRuleOptions::evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache)
{
    if (!isValid())
        return false;
    if (getMethodCount() == 0)
        return true;
    mLastValue.clear();
    for (int i = 0; i < getMethodCount(); ++i) {
        // An invalid answer turns into an empty text here and is logged and matched like the
        // others; unlike in the range rule, no method is passed over.
        const QString value = evaluateMethod(i, stepId, logger, cache, getName()).toString();
        mLastValue = value;
        logger.logLine(QStringLiteral("      Result of evaluation method: "), value);
        // The value comes in the kind's units and is converted into the rule's units, in which the
        // selection is written.
        if (matchTechnologyOption(value, mValueUnits, mSelected, getUnits())) {
            logger.logLine(QStringLiteral("    Rule passed."));
            return true;
        }
    }
    logger.logLine(QStringLiteral("    Rule did not pass."));
    return false;
}

QString CTechnologyRuleOptions::getLastValueText(int /*units*/) const { return mLastValue; }

QVariantList CTechnologyRuleOptions::getLimitValues() const
{
    // The result has a single element that holds the whole option list, where a range rule returns
    // two numbers. Without allowed options the list holds one empty text, so it is not empty
    // itself.
    return {mAllowed.isEmpty() ? QStringList{QString()} : mAllowed};
}

int CTechnologyRuleOptions::getValueList(int system, QStringList& list, int& op, int& outUnits) const
{
    // Collected aside, so a failure leaves list and op as they were. outUnits is written by the
    // conversion of each option and stays untouched when nothing is selected.
    QStringList values;
    for (const QString& option : mSelected) {
        QString text;
        ZELK_STATUS(convertValueTextToSystem(system, getUnits(), option, outUnits, text, false));
        const bool allowed = mAllowed.isEmpty() || mAllowed.contains(text, Qt::CaseInsensitive);
        if (!allowed)
            return StatusInternal;
        values.append(text);
    }
    list = values;
    op = mOperator;
    return 0;
}

int CTechnologyRuleOptions::getAllowedValueList(int system, QStringList& list, int& outUnits) const
{
    QStringList values;
    for (const QString& option : mAllowed) {
        QString text;
        // Extremes stay numbers, as in the range rule. With no allowed options outUnits is not
        // written, so a caller should give it a value beforehand.
        ZELK_STATUS(convertValueTextToSystem(system, mValueUnits, option, outUnits, text, true));
        values.append(text);
    }
    list = values;
    return 0;
}

int CTechnologyRuleOptions::setFromValueList(int system, const QStringList& list, int op)
{
    ZELK_CHECK(system <= Units::Metric);
    // An empty selection or an option the kind does not allow would make a rule that cannot be
    // read back.
    if (list.isEmpty())
        return StatusInternal;
    // Built aside, so that an option refused in the loop leaves the old selection in place. An
    // option given twice is taken once, whatever its case.
    QStringList selection;
    for (const QString& value : list) {
        int units = getUnits();
        QString text;
        ZELK_STATUS(convertValueTextToSystem(system, getUnits(), value.trimmed(), units, text, false));
        if (!mAllowed.isEmpty() && !matchTechnologyOption(text, getUnits(), mAllowed, mValueUnits))
            return StatusInternal;
        if (!selection.contains(text, Qt::CaseInsensitive))
            selection.append(text);
    }
    if (selection != mSelected) {
        mSelected = selection;
        markChanged();
    }
    if (op != ContainedOperator)
        return StatusInternal;
    if (mOperator != op)
        markChanged();
    mOperator = op;
    return 0;
}

QString CTechnologyRuleOptions::getDefaultValueText(int units) const
{
    if (mValueUnits == Units::NoUnits)
        return mAllowed.join(QLatin1Char('|'));
    QStringList values;
    for (const QString& option : mAllowed) {
        double number = 0.0;
        // One option that is no number empties the whole text. setValueText refuses an empty text,
        // so no rule is made from a partial default.
        if (!parseNumber(option.trimmed(), number))
            return QString();
        values.append(shortestText(Units::units2Units(number, mValueUnits, units)));
    }
    return values.join(QLatin1Char('|'));
}

QString CTechnologyRuleOptions::getDefaultOperatorName() const { return ContainedName; }

bool CTechnologyRuleOptions::isValid() const { return CTechnologyRule::isValid() && !mSelected.isEmpty(); }

void CTechnologyRuleOptions::addAllowedOption(const QString& text)
{
    // Compared in exact case: "Yes" and "YES" are both kept as allowed texts, although
    // matchTechnologyOption treats them as equal when there are no units.
    if (!mAllowed.contains(text, Qt::CaseSensitive))
        mAllowed.append(text);
}

// ================================================================================================
// TechnologyRuleRegistry
// ================================================================================================

TechnologyRuleRegistry::TechnologyRuleRegistry()
{
    // These are the only method names a rule text may use; getMethodIndex gives -1 for others and
    // setMethods then refuses the text. The keys are in lower case, because the lookup lowers its
    // argument.
    for (int index : {EvaluationMethod::EvaluationMethodAttribute, EvaluationMethod::EvaluationMethodCalculate,
                      EvaluationMethod::EvaluationMethodSummary})
        mMethodNames.insert(evalMethodName(index).toLower(), index);
}

TechnologyRuleRegistry* TechnologyRuleRegistry::instance()
{
    // Created on first use and not deleted, so it can still be used by objects destroyed at
    // program exit.
    static TechnologyRuleRegistry* const registry = new TechnologyRuleRegistry();
    return registry;
}

namespace {

// A failed allocation of a kind's prototype is raised: nothing can be registered without memory.
template <typename Rule>
Rule* newPrototype(const QString& name, int units)
{
    Rule* newRule = new (std::nothrow) Rule(name, units);
    if (!newRule) {
        logFailedCheck("newRule != NULL", __FILE__, __LINE__);
        throw InternalException(876002);
    }
    return newRule;
}

CTechnologyRule* makeRangeKind(const QString& name, double min, double max, int units)
{
    // addKind turns the null into a failed check, so an inverted pair registers nothing.
    if (min > max)
        return nullptr;
    auto* rule = newPrototype<CTechnologyRuleRange>(name, units);
    rule->setLimits(min, max, units);
    return rule;
}

CTechnologyRule* makeOptionsKind(const QString& name, const QStringList& options)
{
    if (options.isEmpty())
        return nullptr;
    // The prototype is made without units, and the units handed to registerKind play no part for
    // options.
    auto* rule = newPrototype<CTechnologyRuleOptions>(name, Units::NoUnits);
    for (const QString& option : options)
        rule->addAllowedOption(option);
    return rule;
}

// The two numbers of a range's allowed values.
int parseLimitPair(const QStringList& range, double& min, double& max)
{
    // Needs two entries at least; both callers check the count before they call. min may already
    // be written when the second text fails.
    const bool parsed = parseNumber(range.at(0).trimmed(), min) && parseNumber(range.at(1).trimmed(), max);
    ZELK_CHECK(parsed == true);
    return 0;
}

QStringList trimmedParts(const QString& text)
{
    QStringList parts;
    for (const QString& part : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        // An entry of blanks is dropped as well, which SkipEmptyParts alone would keep: "4| |8"
        // gives the two parts 4 and 8.
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

} // namespace

int TechnologyRuleRegistry::addKind(CTechnologyRule* rule)
{
    ZELK_CHECK(rule != 0);
    // The registry takes the rule over: it is deleted when refused and otherwise stays in mRules
    // as the prototype. Attribute is the one method a kind gets here, and it becomes the default
    // method.
    if (!rule->addSupportedMethod(EvaluationMethod::EvaluationMethodAttribute, &noOwnValue)) {
        delete rule;
        return StatusInternal;
    }
    rule->setValid();
    // The new type is one above the highest in use and not below FirstKindType: after 12 comes 13.
    // isFactorKind depends on types starting there.
    const int type = mRules.isEmpty() ? int(FirstKindType) : std::max<int>(FirstKindType, mRules.lastKey() + 1);
    // setRule and readFromXML ask hasKind first. Adding a known name again would point it at the
    // new prototype, while the old one stayed in mRules out of reach by name.
    mKindNames.insert(rule->getName().toLower(), type);
    mRules.insert(type, rule);
    return 0;
}

CTechnologyRule* TechnologyRuleRegistry::createRule(const QString& name, const QString& valueText,
                                                    const QString& methodsText, const QString& operatorName, int units)
{
    const QByteArray rule8 = text8(name);
    const int ruleType = getKindType(name);
    if (ruleType == UndefinedTechnologyRule) {
        gen__log_write("ERROR", "Rule %s is not supported\n", rule8.constData());
        return nullptr;
    }
    const CTechnologyRule* prototype = mRules.value(ruleType);
    ZELK_CHECK_OR(prototype != nullptr, nullptr);
    CTechnologyRule* rule = prototype->clone();
    ZELK_CHECK_OR(rule != nullptr, nullptr);
    // Units come before the value text, because setValueText tests the bounds in the rule's own
    // units.
    rule->setUnits(units);
    // An empty operator name is no error: the clone then keeps the operator of its prototype.
    if (!operatorName.isEmpty() && !rule->setOperatorByName(operatorName)) {
        delete rule;
        gen__log_write("ERROR", "Rule %s: illegal operation %s \n", rule8.constData(), text8(operatorName).constData());
        return nullptr;
    }
    if (!rule->setValueText(valueText)) {
        delete rule;
        gen__log_write("ERROR", "Rule %s: illegal arguments %s \n", rule8.constData(), text8(valueText).constData());
        return nullptr;
    }
    if (!rule->setMethods(methodsText)) {
        delete rule;
        gen__log_write("ERROR", "Rule %s: illegal methods %s \n", rule8.constData(), text8(methodsText).constData());
        return nullptr;
    }
    // Set last, so the caller gets either a complete rule, which it then owns, or null.
    rule->setValid();
    return rule;
}

int TechnologyRuleRegistry::registerFactorKind(const QString& factorName)
{
    const QString setName = modelContext().getCurrentSupplierName();
    int valueType = ValueType::NoValue;
    QString displayName;
    QString description;
    ZELK_STATUS(factorInfo(factorName, valueType, displayName, description, setName));
    CTechnologyRule* rule = nullptr;
    // Numbers become a range kind over the factor's minimum and maximum, options an options kind.
    // Other value types give an error, so setRule can make no rule for such a factor. An inverted
    // range or an empty option list fails later, in addKind.
    if (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) {
        double min = 0.0;
        double max = 0.0;
        int units = Units::NoUnits;
        ZELK_STATUS(factorRange(factorName, &min, &max, &units, setName));
        rule = makeRangeKind(factorName, min, max, units);
    } else if (valueType == ValueType::OptionsType) {
        rule = makeOptionsKind(factorName, factorOptionsInUnits(factorName, Units::NoUnits, setName));
    } else {
        return StatusInternal;
    }
    return addKind(rule);
}

int TechnologyRuleRegistry::registerKind(const QString& name, const QString& allowedValues, const QString& operatorName,
                                         int units)
{
    const QStringList parts = trimmedParts(allowedValues);
    // Every operator other than "contained", an empty one included, is taken for a range, so the
    // allowed values must then be exactly two numbers, such as "4|8".
    if (operatorName.compare(ContainedName, Qt::CaseInsensitive) != 0) {
        const QStringList& range = parts;
        // The logged texts are the ones the host's logs know, spaces included: given, not formatted.
        ZELK_CHECK_AS(range.count() == 2, "range.count ( ) == 2", StatusInternal);
        double min = 0.0;
        double max = 0.0;
        ZELK_STATUS(parseLimitPair(range, min, max));
        return addKind(makeRangeKind(name, min, max, units));
    }
    const QStringList& optList = parts;
    ZELK_CHECK_AS(optList.count() > 0, "optList.count ( ) > 0", StatusInternal);
    return addKind(makeOptionsKind(name, optList));
}

int TechnologyRuleRegistry::updateKind(const QString& name, const QString& allowedValues, const QString& operatorName,
                                       int units)
{
    const int ruleType = getKindType(name);
    ZELK_CHECK_OR(ruleType != UndefinedTechnologyRule, 0);
    CTechnologyRule* prototype = mRules.value(ruleType);
    ZELK_CHECK_OR(prototype != nullptr, 0);
    const QStringList parts = trimmedParts(allowedValues);
    if (operatorName.compare(ContainedName, Qt::CaseInsensitive) != 0) {
        // A known kind cannot change between range and options. When the operator does not fit the
        // prototype's class the call fails, and with it the reading of the type.
        auto* range = dynamic_cast<CTechnologyRuleRange*>(prototype);
        ZELK_CHECK(range != nullptr);
        // A wrong count or an inverted pair is passed over without an error, unlike in
        // registerKind: the kind already has limits and can go on with them. Two parts that are
        // not both numbers still fail.
        if (parts.size() != 2)
            return 0;
        double min = 0.0;
        double max = 0.0;
        ZELK_STATUS(parseLimitPair(parts, min, max));
        if (min > max)
            return 0;
        range->widenLimits(min, max, units);
        return 0;
    }
    auto* options = dynamic_cast<CTechnologyRuleOptions*>(prototype);
    ZELK_CHECK(options != nullptr);
    // Options are only ever added to the kind, so rules read earlier stay within the allowed
    // values.
    for (const QString& part : parts)
        options->addAllowedOption(part);
    return 0;
}

bool TechnologyRuleRegistry::hasKind(const QString& name) const { return mKindNames.contains(name.toLower()); }

int TechnologyRuleRegistry::getKindType(const QString& name) const
{
    return mKindNames.value(name.toLower(), UndefinedTechnologyRule);
}

bool TechnologyRuleRegistry::isFactorKind(const QString& name) const
{
    const int ruleType = getKindType(name);
    ZELK_CHECK_OR(ruleType != UndefinedTechnologyRule, false);
    // Every kind is registered from a factor; types below 9 are never given out.
    return ruleType >= 9;
}

int TechnologyRuleRegistry::getMethodIndex(const QString& methodName) const
{
    // Upper and lower case do not matter; -1 tells the caller that the name is unknown.
    return mMethodNames.value(methodName.toLower(), -1);
}

QStringList TechnologyRuleRegistry::getEvaluationTypeNames() const
{
    QStringList names;
    for (int index : mMethodNames)
        names.append(evalMethodName(index));
    return names;
}

int TechnologyRuleRegistry::convertValue(double value, int from, double& out, int to) const
{
    // The parameters stand in another order than in convertTechnologyUnits: here out comes before
    // to.
    return convertTechnologyUnits(value, from, to, out) ? 0 : StatusInternal;
}

QStringList TechnologyRuleRegistry::getKindNames(const QString& setName) const
{
    if (mRules.isEmpty())
        return QStringList();
    ModelContext& context = modelContext();
    QStringList names;
    // Lists the set's rules that have a registered kind, in the order of their first use and
    // spelled as found there. A name that differs only in case from an earlier one is left out.
    for (const QString& typeName : context.getTechnologyTypeNames(setName)) {
        for (const QString& ruleName : context.getTechnologyRuleNames(typeName, setName)) {
            if (hasKind(ruleName) && !names.contains(ruleName, Qt::CaseInsensitive))
                names.append(ruleName);
        }
    }
    return names;
}

CTechnologyRule* TechnologyRuleRegistry::prototypeOf(const QString& name) const
{
    // The pointer returned stays the registry's: callers must neither delete nor keep it as a rule
    // of their own. Rules are made through createRule.
    const int ruleType = getKindType(name);
    ZELK_CHECK_OR(ruleType != UndefinedTechnologyRule, nullptr);
    ZELK_CHECK_AS(mRules.contains(ruleType), "mRules.contains ( ruleType )", nullptr);
    return mRules.value(ruleType);
}

QStringList TechnologyRuleRegistry::getOperatorNamesOfKind(const QString& name) const
{
    // An unknown name fails no check here, unlike in the getters that use prototypeOf: the lookup
    // finds no prototype and the list is empty.
    const CTechnologyRule* prototype = mRules.value(getKindType(name));
    return prototype ? prototype->getOperatorNames() : QStringList();
}

int TechnologyRuleRegistry::getValueTypeOfKind(const QString& name) const
{
    const CTechnologyRule* prototype = mRules.value(getKindType(name));
    return prototype ? prototype->getValueType() : 0;
}

int TechnologyRuleRegistry::getValueUnitsOfKind(const QString& name) const
{
    const CTechnologyRule* prototype = prototypeOf(name);
    return prototype ? prototype->getValueUnits() : int(Units::NoUnits);
}

int TechnologyRuleRegistry::getUnitsInSystemOfKind(const QString& name, int system) const
{
    const CTechnologyRule* prototype = prototypeOf(name);
    return prototype ? prototype->getUnitsInSystem(system) : int(Units::NoUnits);
}

int TechnologyRuleRegistry::getAllowedValuesOfKind(const QString& name, int system, QStringList& list,
                                                   int& outUnits) const
{
    // For a kind in pix outUnits must be set on entry, since the range rule reads it as the units
    // wanted.
    const CTechnologyRule* prototype = prototypeOf(name);
    return prototype ? prototype->getAllowedValueList(system, list, outUnits) : StatusInternal;
}

QString TechnologyRuleRegistry::getDefaultValueText(const QString& name, int units) const
{
    const CTechnologyRule* prototype = prototypeOf(name);
    return prototype ? prototype->getDefaultValueText(units) : QString();
}

QString TechnologyRuleRegistry::getDefaultOperatorName(const QString& name) const
{
    const CTechnologyRule* prototype = prototypeOf(name);
    return prototype ? prototype->getDefaultOperatorName() : QString();
}

QString TechnologyRuleRegistry::getDefaultMethodName(const QString& name) const
{
    const CTechnologyRule* prototype = prototypeOf(name);
    return prototype ? prototype->getDefaultMethodName() : QString();
}

// ================================================================================================
// CTechnologyType
// ================================================================================================

CTechnologyType::CTechnologyType(const QString& name) : mName(name) { setTag(QStringLiteral("TechnologyType")); }

// Pointers from getRule and getRules end here at the latest; removing or rereading a rule ends
// them earlier.
CTechnologyType::~CTechnologyType() { qDeleteAll(mRules); }

int CTechnologyType::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(xml.readAttr("name", mName, true));
    TechnologyRuleRegistry* registry = TechnologyRuleRegistry::instance();
    const auto readChild = [&](const QString& element) -> int {
        QString arg;
        QString method;
        QString unitsName;
        QString oper;
        ZELK_STATUS(xml.readAttr("arg", arg, true));
        ZELK_STATUS(xml.readAttr("method", method, true));
        ZELK_STATUS(xml.readAttr("units", unitsName, true));
        ZELK_STATUS(xml.readAttr("oper", oper, true));
        const int units = unitsName.isEmpty() ? int(Units::NoUnits) : Units::name2Enum(unitsName);

        QString name = element;
        // Takes back the underscore the writer puts before a leading point: "_.abc" becomes
        // ".abc". The name as written is tried first, so a kind that really begins with "_." is
        // still found.
        if (!registry->hasKind(name) && name.startsWith(QLatin1String("_.")))
            name.remove(0, 1);
        QString opts;
        ZELK_STATUS(xml.readAttr("opts", opts, true));
        // The writer gives the allowed values in the imperial units of the rule's kind of units.
        const int optsUnits = units == Units::NoUnits ? units : unitsInImperial(units);
        int status = 0;
        // Must come before createRule, which needs the prototype. The first rule of a kind
        // registers it from its allowed values; later ones widen it, so the kind ends up covering
        // the values of all types read and not just those of the first.
        if (!registry->hasKind(name))
            status = registry->registerKind(name, opts, oper, optsUnits);
        else if (registry->isFactorKind(name))
            status = registry->updateKind(name, opts, oper, optsUnits);
        // Allowed values that give no kind end the reading of the whole type, whereas a rule that
        // createRule refuses is only left out with a warning.
        if (status != 0) {
            gen__log_write("ERROR", "%s: the allowed values <%s> of the rule %s give no rule kind\n",
                           text8(xml.currentPlace()).constData(), text8(opts).constData(), text8(name).constData());
            return recordStatus(status, __FILE__, __LINE__);
        }

        CTechnologyRule* rule = registry->createRule(name, arg, method, oper, units);
        if (rule) {
            // The setters mark a fresh rule as changed, but here it equals what the file holds.
            rule->setChanged(false);
            // Kept as it is: a rule without a method passes every evaluation. Said here, where
            // the file that holds it is known.
            if (rule->getMethodCount() == 0)
                gen__log_write(
                    "WARNING", "%s: the rule %s of the technology %s has no usable method and passes every job\n",
                    text8(xml.currentPlace()).constData(), text8(name).constData(), text8(mName).constData());
            const QString key = name.toLower();
            // A second rule of the same name, in whatever case, replaces the first. The old one is
            // deleted beforehand, because insert would merely overwrite the pointer; deleting null
            // does nothing when there was none.
            delete mRules.value(key);
            mRules.insert(key, rule);
        } else {
            gen__log_write("WARNING", "%s: the rule %s is left out of the technology %s\n",
                           text8(xml.currentPlace()).constData(), text8(name).constData(), text8(mName).constData());
        }
        return 0;
    };
    // On failure the rules read so far stay in the type and the marks are not reset;
    // CSupplierTechnologyTypes::readFromXML deletes such a type.
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    mRemovedRules.clear();
    mChanged = false;
    return 0;
}

int CTechnologyType::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(xml.writeAttr("name", mName));
    for (CTechnologyRule* rule : std::as_const(mRules)) {
        QString element = rule->getName();
        // An XML name cannot begin with ".".
        if (element.startsWith(QLatin1Char('.')))
            element.prepend(QLatin1Char('_'));
        const int units = rule->getUnits();
        QString unitsName = Units::enum2Name(units);
        // Without this name the attribute would be empty, and the reader would take the inch rule
        // for one without units.
        if (unitsName.isEmpty() && units == Units::Inch)
            unitsName = QStringLiteral("inch");
        // Set before the call because a range rule in pix reads it as the units wanted. The reader
        // assumes the same imperial units for the allowed values.
        int optsUnits = unitsInImperial(units);
        QStringList allowed;
        ZELK_STATUS(rule->getAllowedValueList(Units::Imperial, allowed, optsUnits));
        // "N/A" means "no rule" to setRule and is not a value a rule could hold, so it is not
        // written among the options.
        allowed.erase(std::remove_if(allowed.begin(), allowed.end(), isNotApplicable), allowed.end());

        ZELK_STATUS(xml.openNewNode(element));
        ZELK_STATUS(xml.writeAttr("arg", rule->getValueText()));
        ZELK_STATUS(xml.writeAttr("method", rule->getMethodsText()));
        ZELK_STATUS(xml.writeAttr("units", unitsName));
        ZELK_STATUS(xml.writeAttr("oper", rule->getOperatorName()));
        ZELK_STATUS(xml.writeAttr("opts", allowed.join(QLatin1Char('|'))));
        rule->setChanged(false);
        ZELK_STATUS(xml.closeNewNode());
    }
    mRemovedRules.clear();
    mChanged = false;
    return 0;
}

int CTechnologyType::removeRule(const QString& name)
{
    const QString key = name.toLower();
    CTechnologyRule* rule = mRules.take(key);
    if (rule) {
        // The name is remembered until the next successful read or write, so that wasRuleRemoved
        // can answer for it. Removing a rule that is not there is no error.
        if (!mRemovedRules.contains(key))
            mRemovedRules.append(key);
        delete rule;
        mChanged = true;
    }
    return 0;
}

int CTechnologyType::setRule(const QString& name, int unitsSystem, const QString& valueText, const QString& methodsText,
                             const QString& operatorName)
{
    // "N/A" in the name, the value or the methods takes the rule away. For a missing rule take
    // gives null, and deleting that does nothing.
    if (isNotApplicable(name) || isNotApplicable(valueText) || isNotApplicable(methodsText)) {
        delete mRules.take(name.toLower());
        return 0;
    }
    // An existing rule keeps its units: unitsSystem serves only a new rule, so the value text must
    // here be in the rule's own units.
    if (CTechnologyRule* rule = getRule(name)) {
        if (!rule->setValueText(valueText) || !rule->setMethods(methodsText))
            return StatusInternal;
        if (!operatorName.isEmpty() && !rule->setOperatorByName(operatorName))
            return StatusInternal;
        return 0;
    }
    TechnologyRuleRegistry* registry = TechnologyRuleRegistry::instance();
    if (!registry->hasKind(name))
        ZELK_STATUS(registry->registerFactorKind(name));
    int units = registry->getValueUnitsOfKind(name);
    QString value = valueText;
    QString pCondType = operatorName;
    // An empty value asks for the default: the kind's whole allowed range or option list with its
    // default operator. A separate operator would make no sense then and is refused. units stays
    // at the kind's value units, in which the default text is written.
    if (value.isEmpty()) {
        ZELK_CHECK(pCondType.isEmpty());
        value = registry->getDefaultValueText(name, units);
        pCondType = registry->getDefaultOperatorName(name);
    } else if (units != Units::NoUnits) {
        // A given value is read in the units of the caller's system: for a kind in mil and the
        // metric system "127|254" means micron, or 5 to 10 mil.
        units = registry->getUnitsInSystemOfKind(name, unitsSystem);
    }
    const QString methods = methodsText.isEmpty() ? registry->getDefaultMethodName(name) : methodsText;
    CTechnologyRule* rule = registry->createRule(name, value, methods, pCondType, units);
    ZELK_CHECK(rule != 0);
    // getRule found nothing under this key above, so no older rule is overwritten and lost.
    mRules.insert(name.toLower(), rule);
    mChanged = true;
    return 0;
}

bool CTechnologyType::hasRuleValue(const QString& name, const QStringList& values, int op) const
{
    if (!getRule(name) || op == ConditionType::NotApplicable || values.isEmpty())
        return false;
    // A lone "N/A" counts as no value; among several values it does not.
    return !(values.size() == 1 && isNotApplicable(values.first()));
}

QList<CTechnologyRule*> CTechnologyType::getRules() const { return mRules.values(); }

QStringList CTechnologyType::getRuleNames() const
{
    QStringList names;
    for (const CTechnologyRule* rule : mRules)
        names.append(rule->getName());
    return names;
}

// Keys are in lower case throughout the type, so the name is found in either case; null when there
// is no such rule.
CTechnologyRule* CTechnologyType::getRule(const QString& name) const { return mRules.value(name.toLower()); }

QString CTechnologyType::getName() const { return mName; }

// Neither looks for a type of the same name nor marks a change; renameType does both for types in
// a set.
void CTechnologyType::setName(const QString& name) { mName = name; }

bool CTechnologyType::isChanged() const { return mChanged; }

bool CTechnologyType::wasRuleRemoved(const QString& name) const { return mRemovedRules.contains(name.toLower()); }

// ================================================================================================
// CSupplierTechnologyTypes
// ================================================================================================

const QString CSupplierTechnologyTypes::ClassificationFactorName = QStringLiteral("PMC");

CSupplierTechnologyTypes::CSupplierTechnologyTypes(QObject* parent) : QObject(parent)
{
    setTag(QStringLiteral("Supplier"));
}

CSupplierTechnologyTypes::~CSupplierTechnologyTypes() { clear(); }

int CSupplierTechnologyTypes::indexOf(const QString& name) const
{
    for (int i = 0; i < mTypes.size(); ++i)
        if (mTypes.at(i)->getName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void CSupplierTechnologyTypes::emitListChanged()
{
    // The methods that add, remove, rename or move a type call this after the change, so listeners
    // get the complete new option list in its new order. clear and readFromXML do not emit.
    QString factorName = ClassificationFactorName;
    QStringList optList = getTypeNames();
    emit classificationListChanged(factorName, optList);
}

QStringList CSupplierTechnologyTypes::getTypeNames() const
{
    QStringList names;
    for (const CTechnologyType* type : mTypes)
        names.append(type->getName());
    return names;
}

QList<CTechnologyType*> CSupplierTechnologyTypes::getTypes() const { return mTypes; }

bool CSupplierTechnologyTypes::hasType(const QString& name) const { return indexOf(name) >= 0; }

CTechnologyType* CSupplierTechnologyTypes::getType(const QString& name) const
{
    const int index = indexOf(name);
    return index >= 0 ? mTypes.at(index) : nullptr;
}

bool CSupplierTechnologyTypes::addType(CTechnologyType* type)
{
    ZELK_CHECK_OR(type != nullptr, false);
    // The set owns the type only when this returns true. After a refusal, which a name differing
    // only in case also causes, the caller still has to delete it.
    if (hasType(type->getName()))
        return false;
    mTypes.append(type);
    mChanged = true;
    emitListChanged();
    return true;
}

bool CSupplierTechnologyTypes::removeType(const QString& name)
{
    const int index = indexOf(name);
    if (index < 0)
        return false;
    // Deleted before the signal goes out, so a listener sees the shorter list and must not use a
    // pointer to the old type.
    delete mTypes.takeAt(index);
    mChanged = true;
    emitListChanged();
    return true;
}

bool CSupplierTechnologyTypes::renameType(const QString& oldName, const QString& newName)
{
    // Names are compared without case, so a change of case alone, such as "abc" to "ABC", is
    // refused as well.
    if (oldName.compare(newName, Qt::CaseInsensitive) == 0)
        return false;
    const int index = indexOf(oldName);
    // Two types of one name would be one option of the classification factor.
    if (index < 0 || hasType(newName))
        return false;
    mTypes.at(index)->setName(newName);
    mChanged = true;
    emitListChanged();
    return true;
}

bool CSupplierTechnologyTypes::moveType(const QString& name, const QString& targetName)
{
    const int from = indexOf(name);
    if (from < 0)
        return false;
    // The target's place is taken before the type is removed. In A, B, C, D moving D to B gives A,
    // D, B, C, before the target; moving A to C gives B, C, A, D, after it, because the rest moved
    // up by one. Moving A to D appends. An unknown target has index -1 and moves the type to the
    // front.
    const int target = indexOf(targetName);
    CTechnologyType* type = mTypes.takeAt(from);
    if (target <= 0)
        mTypes.prepend(type);
    else if (target >= mTypes.size())
        mTypes.append(type);
    else
        mTypes.insert(target, type);
    mChanged = true;
    // The order is the option order of the classification factor, and so the rule-key bytes.
    emitListChanged();
    return true;
}

void CSupplierTechnologyTypes::clear()
{
    qDeleteAll(mTypes);
    mTypes.clear();
}

bool CSupplierTechnologyTypes::isChanged() const
{
    return mChanged ||
           std::any_of(mTypes.cbegin(), mTypes.cend(), [](const CTechnologyType* t) { return t->isChanged(); });
}

// Clears or sets the mark of the set alone. The marks of its types are reset when they are read or
// written.
void CSupplierTechnologyTypes::setChanged(bool changed) { mChanged = changed; }

int CSupplierTechnologyTypes::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    const auto readChild = [&](const QString& element) -> int {
        // Elements of other names are passed over without an error. Types are added to those
        // already held, so a fresh read needs clear() first.
        if (element.compare(QLatin1String("TechnologyType"), Qt::CaseInsensitive) == 0) {
            auto* type = new (std::nothrow) CTechnologyType();
            ZELK_CHECK_OR(type != nullptr, 876002);
            const int status = type->readFromXML(xml);
            // The failed type is not yet in the list and has to be deleted here. Types read before
            // it stay in the set.
            if (status != 0) {
                delete type;
                return status;
            }
            mTypes.append(type);
        }
        return 0;
    };
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    // Runs after the last type, as it compares rules across all of them. It only logs and does not
    // change the result of the read.
    checkMethodConsistency();
    return 0;
}

int CSupplierTechnologyTypes::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(writeAdmHeader(xml));
    // The order of the list is written as it stands, and reading restores it. Each type resets its
    // own change mark; the set's mark stays until setChanged(false).
    for (CTechnologyType* type : std::as_const(mTypes)) {
        ZELK_STATUS(xml.openNewNode(type->getTag()));
        ZELK_STATUS(type->writeToXML(xml));
        ZELK_STATUS(xml.closeNewNode());
    }
    return 0;
}

void CSupplierTechnologyTypes::checkMethodConsistency() const
{
    // The first type in list order that has a method for a rule sets the common one, not the
    // majority. With attribute in two types and calculate in a third, the third is reported; were
    // the calculate type first, the other two would be.
    QMap<QString, int> commonMethods;
    for (const CTechnologyType* type : mTypes)
        for (const CTechnologyRule* rule : type->getRules())
            if (rule->getMethodCount() > 0 && !commonMethods.contains(rule->getName().toLower()))
                commonMethods.insert(rule->getName().toLower(), rule->getMethods().first());
    for (const CTechnologyType* type : mTypes) {
        for (const CTechnologyRule* rule : type->getRules()) {
            if (rule->getMethodCount() == 0)
                continue;
            // The first pass stored an entry for each rule that has a method, so the lookup finds
            // one. Both passes skip rules without methods, whose list has no first element.
            const int common = commonMethods.value(rule->getName().toLower());
            const int own = rule->getMethods().first();
            if (own != common)
                gen__log_write("ERROR",
                               "Evaluation method %s in the rule %s for technlogy %s does not fit common method %s "
                               "for the supplier\n",
                               text8(evalMethodName(own)).constData(), text8(rule->getName()).constData(),
                               text8(type->getName()).constData(), text8(evalMethodName(common)).constData());
        }
    }
}

} // namespace ZELK
