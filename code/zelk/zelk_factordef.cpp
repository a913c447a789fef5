/*
 * Holds factor definitions, the set that owns them, and the references that compare a rule's
 * stored value with a value computed for a layer. A set starts with its built-in detalization
 * factors. It reads each stored definition into one shared scratch factor, which then becomes a
 * new concrete factor or is merged into the held one of that name. Options are kept as one text
 * joined by "|" in the factor's own units, and callers' values are converted on the way in and
 * out. References find their definition by name through their owner, and need it before a text can
 * become a typed value. Status operations hand failures up as codes, while other failures raise an
 * exception that the guarded wrappers report.
 */
#include "zelk_factordef.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BoolProperty.h"
#include "DoubleProperty.h"
#include "StringHelpers.h"
#include "TextProperty.h"
#include "Units.h"
#include "XmlHelper.h"
#include "kbn_job_model.h"
#include "metadata_interface.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factorcommon.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

namespace Units = UlmarGenerics::Units;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::BoolProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

namespace ZELK {

using namespace factorcommon;

namespace {

// Raised by valueKeyIndex when a text matches none of the factor's options, so that this case can
// be told from the general 876001.
constexpr int StatusNotAnOption = 876221;
// checkValue takes a number this close to an option as that option before it looks at the rounding
// direction.
constexpr double PlacementTolerance = 1e-6;

// A catalog text of this component.
QString catalogText(int id, const char* english) { return ZELK::catalogText("zelk_factordef", id, english); }

// ---- Number texts

QString fixedText(double value, int precision)
{
    // The value is rounded to the precision first and the zeros are dealt with afterwards: at
    // precision 3, 1.23456 is formatted as 1.235.
    return Units::GenUlmarRemoveTrailingZeros(QStringLiteral("%1").arg(value, 0, 'f', precision));
}

// Takes out white space inside the text as well as around it, so "1 000" becomes "1000" and can
// then be read as a number by formatValueList.
QString withoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out.append(c);
    return out;
}

// ---- Kinds of QVariant values

bool isIntegerValue(const QVariant& value)
{
    // A bool or a short is not counted as an integer here. valueKeyIndex and checkValue raise for
    // a value that is neither integer, text nor double, so a new integer kind has to be added to
    // this switch before they take it.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isDoubleValue(const QVariant& value)
{
    return value.userType() == QMetaType::Double || value.userType() == QMetaType::Float;
}

bool isTextValue(const QVariant& value) { return value.userType() == QMetaType::QString; }

// ---- Host access shared by the kinds

int nextFactorId()
{
    // Ids start at 1 and rise for the life of the process. The scratch factor takes a new one at
    // each reset, so the ids of the factors in a set have gaps and say nothing about their number.
    static int counter = 1;
    return counter++;
}

// The position in this array is the method number, and the text is what the stored form holds in
// mExtractMethod. Reordering the entries changes the meaning of numbers, and respelling one makes
// stored sets unreadable for that method.
const char* const kEvalMethodNames[] = {"Attribute", "Calculate", "Summary", "Area Analysis", "Subclass", "Scan"};
// Indexed by the direction number from RoundUp to RoundClosest. roundingDirectionNames hands the
// names out in this same order, so a position in that list is a direction too.
const char* const kRoundDirectionNames[] = {"Up", "Down", "Closest"};

// The factors of old sets that stand for a host attribute today: (factor, attribute).
const char* const kOldAttributeFactors[][2] = {{"Copper", ".copper_weight"}, {"LayerTechnology", ".layer_hdi_type"}};

// Maps an old factor name to its attribute, with exact case. An empty result means the factor is
// not one of the old ones, and readFromXML relies on that.
QString attributeOfOldFactor(const QString& factorName)
{
    for (const auto& pair : kOldAttributeFactors)
        if (factorName == QLatin1String(pair[0]))
            return QString::fromLatin1(pair[1]);
    return QString();
}

} // namespace

// The reverse of attributeOfOldFactor: ".copper_weight" gives "Copper". An attribute outside the
// table gives an empty text.
QString oldFactorAttributeName(const QString& attributeName)
{
    for (const auto& pair : kOldAttributeFactors)
        if (attributeName == QLatin1String(pair[1]))
            return QString::fromLatin1(pair[0]);
    return QString();
}

// ================================================================================================
// Name maps
// ================================================================================================

QString evalMethodName(int method)
{
    // The bounds are tested before the array is indexed, so an undefined or corrupt method number
    // ends as an empty name and not as a read outside the table.
    if (method < 0 || method > EvaluationMethod::EvaluationMethodScan)
        return QString();
    return QString::fromLatin1(kEvalMethodNames[method]);
}

// "Detalization" is a second spelling, taken in any letter case, for a method that the name table
// does not list under that word. The table names must match exactly. An empty or unknown text
// gives the undefined method.
int evalMethodFromName(const QString& name)
{
    if (name.compare(QLatin1String("Detalization"), Qt::CaseInsensitive) == 0)
        return EvaluationMethod::EvaluationMethodDetalization;
    for (int method = 0; method <= EvaluationMethod::EvaluationMethodScan; ++method)
        if (name == QLatin1String(kEvalMethodNames[method]))
            return method;
    return EvaluationMethod::EvaluationMethodUndefined;
}

// A direction of -1 is written as "N/A". roundDirectionFromName does not find that text and gives
// -1 again, so "no rounding" survives a write and a read.
QString roundDirectionName(int direction)
{
    if (direction < RoundUp || direction > RoundClosest)
        return QStringLiteral("N/A");
    return QString::fromLatin1(kRoundDirectionNames[direction]);
}

int roundDirectionFromName(const QString& name)
{
    for (int direction = RoundUp; direction <= RoundClosest; ++direction)
        if (name == QLatin1String(kRoundDirectionNames[direction]))
            return direction;
    return -1;
}

// Number types round up unless told otherwise. For text and option types there is nothing to
// round, which is expressed as -1.
int defaultRoundDirection(int valueType)
{
    return (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) ? RoundUp : -1;
}

// ================================================================================================
// FactorName
// ================================================================================================

FactorName::FactorName(const QString& displayName, const QString& name, int entityType)
    : mDisplayName(displayName), mName(name), mEntityType(entityType)
{
}

FactorName::~FactorName() = default;
QString FactorName::getDisplayName() const { return mDisplayName; }
QString FactorName::getName() const { return mName; }
int FactorName::getEntityType() const { return mEntityType; }
void FactorName::setDisplayName(const QString& displayName) { mDisplayName = displayName; }
void FactorName::setName(const QString& name) { mName = name; }

// ================================================================================================
// FactorDef
// ================================================================================================

FactorDef::FactorDef() : UlmarGenerics::UnitsSensitiveEntity(Units::NoUnits) { d.mId = nextFactorId(); }

// Builds a complete definition from code, keeping the number and text forms of units, method,
// entity and rounding in step. The attribute name starts equal to the internal name. A definition
// that comes from a file is filled by readFromXML instead.
FactorDef::FactorDef(int kind, int evalMethod, const QString& internalName, int valueType, bool isUserFactor, int units,
                     int entityType)
    : UlmarGenerics::UnitsSensitiveEntity(units)
{
    d.mId = nextFactorId();
    d.mFactorKind = kind;
    d.mInternalName = internalName;
    d.mKvfppAttributeName = internalName;
    d.mIsUserFactor = isUserFactor;
    d.mUnits = Units::enum2Name(units);
    // Marks all four parts as changed, and the last statement then sets the rounding mark again
    // from the direction. Moved below that statement, this call would leave a text factor with a
    // changed rounding it does not have.
    FactorDef::setChanged(true);
    d.mValueType = valueType;
    d.mEvalMethod = evalMethod;
    d.mExtractMethod = evalMethodName(evalMethod);
    d.mEntityType = entityType;
    d.mEntity = entityTypeNames()->value(entityType);
    d.mConditionType = QStringLiteral("=");
    d.mRoundDirection = defaultRoundDirection(valueType);
    d.mRounding = roundDirectionName(d.mRoundDirection);
    d.mRoundingChanged = d.mRoundDirection != -1;
}

FactorDef::~FactorDef() = default;

// Gives one process-wide factor, emptied at each call. The caller must neither delete it nor keep
// the pointer past the next call, because the next definition read overwrites it. createConcrete
// makes the lasting object.
FactorDef* FactorDef::scratchFactor()
{
    static FactorDef* scratch = nullptr;
    if (!scratch) {
        scratch = new FactorDef();
    } else {
        // Renews the data record alone. The units kept by the base class are set again by
        // readFromXML, once the stored units name is known.
        scratch->d = FactorDefData();
        scratch->d.mId = nextFactorId();
    }
    return scratch;
}

// Walks the child nodes until the end mark. The properties node fills the factor, and a node of
// another name is simply closed, so unknown content does not stop the read. The first failing
// status ends the walk.
int FactorDef::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    for (;;) {
        QString name;
        bool end = false;
        int status = xml.getNextNode(name, end);
        if (status != 0)
            return status;
        if (end)
            return 0;
        if (name.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0) {
            // The properties point straight into the data record, so reading them fills the factor
            // without a copy step. The list owns its objects, and they are deleted below before a
            // failing status is returned.
            QList<BaseProperty*> properties;
            getProperties(properties);
            QString valueTypeText;
            // The value type is stored as a name but held as a number, so getProperties leaves it
            // out. The reader takes it through this local text, and FactorDefSet::writeToXML adds
            // the matching property when it writes.
            properties.append(new TextProperty(QStringLiteral("mValueType"), &valueTypeText));
            status = BaseProperty::readPropertiesFromXML(xml, properties);
            if (status == 0) {
                d.mValueType = valueTypeFromName(valueTypeText);
                if (d.mValueType == ValueType::DoubleUnits || d.mValueType == ValueType::Double) {
                    // Options of number types must rise strictly: "1|2|5" passes, while "1|2|2"
                    // and "5|2" fail the read. An empty text or a single option has no pair to
                    // compare and passes. valueKeyIndex and checkValue need this order, since they
                    // walk from the lowest option upward.
                    const QStringList options = d.mOptions.split(QLatin1Char('|'));
                    for (int i = 0; i + 1 < options.size(); ++i) {
                        if (!(options[i].toDouble() < options[i + 1].toDouble())) {
                            gen__log_write("NONE", "Numeric Factor Range not ascending = %s",
                                           d.mOptions.toUtf8().constData());
                            logPlace("NONE", xml.currentPlace());
                            status = StatusInternal;
                            break;
                        }
                    }
                }
            }
            qDeleteAll(properties);
            if (status != 0)
                return status;
            // The kind is not stored. It follows from the extraction method, and createConcrete
            // uses it to choose between the calculated factors and the rest.
            d.mFactorKind = evalMethodFromName(d.mExtractMethod) == EvaluationMethod::EvaluationMethodCalculate
                                ? Calculated
                                : UserDefined;
            // Two factors of old sets stand for host attributes today.
            const QString oldAttribute = attributeOfOldFactor(d.mInternalName);
            // This has to come after the kind is derived, because it overrides it: a stored factor
            // "Copper" becomes a user-defined factor on ".copper_weight" even if its method text
            // says "Calculate".
            if (!oldAttribute.isEmpty()) {
                d.mKvfppAttributeName = oldAttribute;
                d.mFactorKind = UserDefined;
                d.mIsUserFactor = true;
            }
            // The base class keeps the units as a number for conversions, while the properties
            // carry the name, so the two are brought together here.
            setUnits(Units::name2Enum(d.mUnits));
        }
        status = xml.closeExistingNode(name);
        if (status != 0)
            return status;
    }
}

int FactorDef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

// The property objects belong to the caller, but they point into this factor and must not outlive
// it. Names given here are the names in stored sets, so changing one loses that field when an
// existing set is read.
void FactorDef::getProperties(QList<BaseProperty*>& properties)
{
    properties.append(new TextProperty(QStringLiteral("mInternalName"), &d.mInternalName));
    properties.append(new TextProperty(QStringLiteral("mDisplayName"), &d.mDisplayName));
    properties.append(new TextProperty(QStringLiteral("mDesc"), &d.mDesc));
    properties.append(new TextProperty(QStringLiteral("mOptions"), &d.mOptions));
    properties.append(new TextProperty(QStringLiteral("mKvfppAttributeName"), &d.mKvfppAttributeName));
    properties.append(new BoolProperty(QStringLiteral("mIsUserFactor"), &d.mIsUserFactor));
    properties.append(new TextProperty(QStringLiteral("mDontCareValue"), &d.mDontCareValue));
    properties.append(new TextProperty(QStringLiteral("mUnits"), &d.mUnits));
    properties.append(new TextProperty(QStringLiteral("mConditionType"), &d.mConditionType));
    properties.append(new TextProperty(QStringLiteral("mExtractMethod"), &d.mExtractMethod));
    properties.append(new TextProperty(QStringLiteral("mRounding"), &d.mRounding));
    properties.append(new TextProperty(QStringLiteral("mEntity"), &d.mEntity));
    properties.append(new DoubleProperty(QStringLiteral("mMin"), &d.mMin));
    properties.append(new DoubleProperty(QStringLiteral("mMax"), &d.mMax));
}

// Makes the lasting factor from what readFromXML left in this one. Null means that no class fits:
// either the factor is obsolete, or the assertion at the end was raised and reported by the guard.
// readDefinition puts the name on the obsolete list in both cases.
FactorDef* FactorDef::createConcrete()
{
    return guarded<FactorDef*>(nullptr, [this]() -> FactorDef* {
        const QByteArray name = d.mInternalName.toUtf8();
        // Calculated factors are picked by name and must be tested before the entity. They may
        // carry an entity such as a layer as well, and would otherwise become plain attribute
        // factors.
        if (d.mFactorKind == Calculated) {
            FactorDef* factor = createCalculatedFactor(*this, d.mInternalName);
            if (!factor)
                gen__log_write("WARNING", "Calculated factor <%s> is obsolete and not supported in this version",
                               name.constData());
            return factor;
        }
        // The entity text decides, not a number, because deriveFromStoredTexts has not run on the
        // scratch factor at this point.
        switch (entityTypeFromName(d.mEntity)) {
        case EntityType::EntityArea:
            return new AreaFactorDef(*this);
        case EntityType::EntitySummary:
            return new SummaryAttrFactorDef(*this);
        case EntityType::EntityJob:
        case EntityType::EntityStep:
        case EntityType::EntityLayer:
        case EntityType::EntityComponent:
        case EntityType::EntityFeature:
            return new EntityAttrFactorDef(*this);
        default:
            break;
        }
        // Reached only if the entity is none of those above. A detalization factor that the set
        // still supports is registered by its constructor and merged by name, so one that arrives
        // here has no class any more.
        if (evalMethodFromName(d.mExtractMethod) == EvaluationMethod::EvaluationMethodDetalization) {
            gen__log_write("WARNING", "Subclass factor <%s> is obsolete and not supported in this version",
                           name.constData());
            return nullptr;
        }
        failAssertionAs("kind of a read factor", StatusInternal, __FILE__, __LINE__);
    });
}

// The base form merges nothing and says so. For a class that keeps this form, adding or reading a
// second definition of a held name fails.
bool FactorDef::updateFactorDef(const FactorDef&) { return false; }

// Turns a caller's values into the stored option text. Text types only lose their empty entries.
// Numbers also lose their blanks, are sorted if the type is DoubleUnits, and are converted to the
// factor's units if it has units. Duplicates stay, and a value that is not a number raises.
QString FactorDef::formatValueList(const QStringList& values, int sourceUnits, int factorUnits) const
{
    // hasUnits also holds for text options in mm or mil, so the entries of such a factor have to
    // be numbers too.
    const bool convert = hasUnits();
    const bool numeric = convert || d.mValueType == ValueType::Double;
    if (!numeric) {
        QStringList kept;
        for (const QString& value : values)
            if (!value.isEmpty())
                kept.append(value);
        return kept.join(QLatin1Char('|'));
    }

    int source = sourceUnits;
    // Imperial and Metric name a whole system, while a copper weight needs a concrete unit.
    // Without this step the conversion below would start from the system and not from oz per
    // square foot or micron.
    if (Units::isCopperUnits(factorUnits)) {
        // Copper weights given in a units system: that system's copper-weight units.
        if (source == Units::Imperial)
            source = Units::CopperOzPerSqFt;
        else if (source == Units::Metric)
            source = Units::CopperMicron;
    }

    QStringList texts;
    QList<double> numbers;
    for (const QString& value : values) {
        const QString text = withoutBlanks(value);
        if (text.isEmpty())
            continue;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        ZELK_ASSERT_AS(isNumber, "option value is a number", StatusInternal);
        texts.append(text);
        numbers.append(number);
    }
    // A list already in order keeps the texts as they were typed. A list that had to be sorted
    // gets new texts: "10" and "2.50" become "2.5|10". The numbers are read back from those texts
    // so that both lists hold the same values for the conversion.
    if (d.mValueType == ValueType::DoubleUnits && numbers.size() >= 2 &&
        !std::is_sorted(numbers.begin(), numbers.end())) {
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < numbers.size(); ++i) {
            texts[i] = Units::GenUlmarRemoveTrailingZeros(generalText(numbers[i]));
            numbers[i] = texts[i].toDouble();
        }
    }
    // With units, the texts are written anew even if source and target units are equal, so the
    // stored form has at most six decimals whatever was typed.
    if (convert)
        for (int i = 0; i < numbers.size(); ++i)
            texts[i] = fixedText(Units::units2Units(numbers[i], source, factorUnits), 6);
    return texts.join(QLatin1Char('|'));
}

// Returns the new options, or an empty list if nothing was stored. The message tells the two empty
// cases apart: it is empty if the options were the same already, and filled if a value is out of
// range. A value that is not a number raises from formatValueList.
QStringList FactorDef::setOptions(const QStringList& values, int units, QString& message)
{
    message.clear();
    // Compared after formatting, so another order or spelling of the same numbers does not count
    // as a change for a DoubleUnits factor.
    const QString text = formatValueList(values, units, getUnits());
    if (text == d.mOptions)
        return QStringList();
    const QStringList list = text.split(QLatin1Char('|'));
    // The list is in the factor's own units by now, as the range check expects. The units argument
    // serves only to show rejected values in the units the user typed.
    if (!checkValuesInRange(list, units, message))
        return QStringList();
    d.mOptions = text;
    d.mOptionsChanged = true;
    return list;
}

// The values must be given in the factor's units. The other argument is the units for the message,
// in which the rejected values are joined by ";".
bool FactorDef::checkValuesInRange(const QStringList& values, int units, QString& message)
{
    message.clear();
    QStringList bad;
    if (validateValueText(values, units, bad))
        return true;
    message = QStringLiteral("%1 %2").arg(
        catalogText(308, "The following values entered are out of the factors defined range:"),
        bad.join(QLatin1Char(';')));
    return false;
}

// Stores options without a range check and without the changed mark. It is meant for filling a
// definition, so the factory methods can use it before a range is set, but a user's edit has to go
// through setOptions to be saved.
void FactorDef::setOptionsFromList(const QStringList& values, int units)
{
    d.mOptions = formatValueList(values, units, getUnits());
}

bool FactorDef::refreshOptions(const QStringList&, bool) { return false; }

// False means either "same text" or "refused", and the message is filled only on refusal. It is
// not cleared here, so the caller should pass an empty one to tell the two apart.
bool FactorDef::setDescription(const QString& text, QString& message)
{
    if (text == d.mDesc)
        return false;
    if (!UlmarGenerics::StringHelpers::isAscii(text)) {
        message = catalogText(321, "Only ASCII Characters are permitted to be used");
        return false;
    }
    d.mDesc = text;
    d.mDescChanged = true;
    return true;
}

// Works like setDescription. An empty text is allowed, and getDisplayName then falls back to the
// internal name.
bool FactorDef::setDisplayName(const QString& text, QString& message)
{
    if (text == d.mDisplayName)
        return false;
    if (!UlmarGenerics::StringHelpers::isAscii(text)) {
        message = catalogText(335, "Only ASCII Characters are permitted to be used");
        return false;
    }
    d.mDisplayName = text;
    d.mDisplayNameChanged = true;
    return true;
}

// The number and its name are changed together, because the code rounds by the number while the
// stored form holds the name.
bool FactorDef::setRoundDirection(int direction)
{
    if (direction == d.mRoundDirection)
        return false;
    d.mRoundDirection = direction;
    d.mRounding = roundDirectionName(direction);
    d.mRoundingChanged = true;
    return true;
}

// Tells whether a typed text would do as a value. Option types need an exact match with an option,
// a plain Double takes whatever reads as a number, and DoubleUnits must also lie in the range. The
// Integer type falls to the default and is refused.
bool FactorDef::isValidValue(const QString& text, int units)
{
    bool isNumber = false;
    switch (d.mValueType) {
    case ValueType::Double:
        text.toDouble(&isNumber);
        return isNumber;
    case ValueType::DoubleUnits: {
        // A value typed in `units` must lie within the factor's range, which is in its own units.
        double number = text.toDouble(&isNumber);
        if (!isNumber)
            return false;
        // The range is in the factor's units, so the typed number is brought there first. For a
        // factor in mil with a range of 0 to 100, a typed 1 mm becomes about 39.37 and passes.
        // Without units on either side the number is compared as it is.
        if (getUnits() != Units::NoUnits && units != Units::NoUnits && units != getUnits())
            number = Units::units2Units(number, units, getUnits());
        return number >= d.mMin && number <= d.mMax;
    }
    case ValueType::Text:
        return true;
    case ValueType::TextOptionsType:
    case ValueType::OptionsType:
        return getKeyOptions().contains(text);
    default:
        return false;
    }
}

// Tests that the layer can supply this user factor's attribute. The value itself is read into a
// local buffer and dropped, since only the success of the read matters. The first three checks
// give 876001, and a failing callee's own status is passed on unchanged.
int FactorDef::checkKvfAttribute(int lyrid)
{
    ZELK_CHECK(lyrid != -1);
    ZELK_CHECK(d.mIsUserFactor == true);
    ZELK_CHECK(d.mKvfppAttributeName.isEmpty() == false);
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    int attrNum = -1;
    ZELK_STATUS(kbn__atr_num(lyrid, name.constData(), EntityType::EntityLayer, &attrNum));
    char text[KBN_LONG_TEXT_SIZE] = {};
    ZELK_STATUS(kbn__etr_get_str(lyrid, attrNum, text, -1));
    return 0;
}

// Packs a value into one byte: the position of its option, counted from 1. A failure is shown in
// the error box and gives 255.
unsigned char FactorDef::valueKeyIndex(const QVariant& value, int units)
{
    return guarded<unsigned char>(255, [&]() -> unsigned char {
        // An integer is taken as a position counted from 0 and is not compared with the options.
        // It is kept to eight bits, so 0 gives 1 and 255 gives 0.
        if (isIntegerValue(value))
            return static_cast<unsigned char>((value.toLongLong() + 1) & 0xFF);
        // Tries the text as it is, then in lower case, then with its first letter raised. With
        // options False and True, "true" fails the first two tries and is found as "True", which
        // gives 2.
        if (isTextValue(value)) {
            const QStringList options = getKeyOptions();
            const QString text = value.toString();
            int i = options.indexOf(text) + 1;
            if (i == 0)
                i = options.indexOf(text.toLower()) + 1;
            if (i == 0 && !text.isEmpty())
                i = options.indexOf(text.left(1).toUpper() + text.mid(1)) + 1;
            ZELK_ASSERT_AS(i > 0, "i > 0", StatusNotAnOption);
            return static_cast<unsigned char>(i);
        }
        if (isDoubleValue(value)) {
            const QStringList options = getKeyOptions();
            ZELK_ASSERT_AS(!options.isEmpty(), "factor has options", StatusInternal);
            const double number = value.toDouble();
            // Takes the first option that is not below the number, with the options converted from
            // the factor's units to the value's. For options 1|2|5, a value of 2.5 gives 3. The
            // rounding direction plays no part here.
            if (number >= 0.0) {
                for (int i = 0; i < options.size(); ++i)
                    if (Units::units2Units(options[i].toDouble(), getUnits(), units) >= number)
                        return static_cast<unsigned char>(i + 1);
            }
            // Above every option, or negative: the last option.
            return static_cast<unsigned char>(options.size());
        }
        failAssertionAs("value is an integer, a text or a double", StatusInternal, __FILE__, __LINE__);
    });
}

QString FactorDef::getInternalName() const { return d.mInternalName; }

// The fallback to the internal name means that checkDisplayName also guards the internal names of
// factors without a display name of their own.
QString FactorDef::getDisplayName() const { return d.mDisplayName.isEmpty() ? d.mInternalName : d.mDisplayName; }

bool FactorDef::isUserFactor() const { return d.mIsUserFactor; }
int FactorDef::getKindCode() const { return d.mFactorKind; }
int FactorDef::getId() const { return d.mId; }

// Texts are compared without regard to case, and doubles exactly, with entries that are not
// numbers passed over. An integer value is not treated as a don't-care value.
bool FactorDef::isDontCareValue(const QVariant& value) const
{
    const QStringList dontCare = getDontCareValues();
    if (isTextValue(value)) {
        return dontCare.contains(value.toString(), Qt::CaseInsensitive);
    }
    if (isDoubleValue(value)) {
        const double number = value.toDouble();
        for (const QString& entry : dontCare) {
            bool isNumber = false;
            const double candidate = entry.toDouble(&isNumber);
            if (isNumber && candidate == number)
                return true;
        }
    }
    return false;
}

// True for a user-defined factor whose host attribute is a float with units. An unknown attribute
// is an ordinary no, while a failing host call is also logged. A units kind of -1 stands for an
// attribute without units.
bool FactorDef::isFloatAttributeWithUnits() const
{
    if (d.mFactorKind != UserDefined)
        return false;
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    bool exists = false;
    int type = -1;
    int status = kbn__atr_name2type(name.constData(), &exists, &type);
    ZELK_CHECK_OR(status == 0, false);
    if (!exists || type != KBN_ATTR_FLOAT)
        return false;
    int unitsKind = -1;
    status = kbn__atr_get_float_definition(name.constData(), nullptr, nullptr, nullptr, &unitsKind);
    ZELK_CHECK_OR(status == 0, false);
    return unitsKind != -1;
}

bool FactorDef::reservedQuery1() const { return false; }
bool FactorDef::reservedQuery2() const { return false; }
bool FactorDef::reservedQuery3() const { return false; }

int FactorDef::getValueType() const { return d.mValueType; }
// Splitting an empty text gives one empty entry, not an empty list. With no don't-care text set,
// isDontCareValue therefore accepts an empty text.
QStringList FactorDef::getDontCareValues() const { return d.mDontCareValue.split(QLatin1Char('|')); }
double FactorDef::getMin() const { return d.mMin; }
double FactorDef::getMax() const { return d.mMax; }
void FactorDef::setMin(double min) { d.mMin = min; }
void FactorDef::setMax(double max) { d.mMax = max; }
QString FactorDef::getDescription() const { return d.mDesc; }
QString FactorDef::getOptions() const { return d.mOptions; }
QString FactorDef::getKvfppAttributeName() const { return d.mKvfppAttributeName; }

int FactorDef::getInfo(int& valueType, QString& displayName, QString& description) const
{
    valueType = getValueType();
    displayName = getDisplayName();
    description = getDescription();
    return 0;
}

bool FactorDef::isOptionsEmpty() const { return d.mOptions.isEmpty(); }
bool FactorDef::isDescriptionChanged() const { return d.mDescChanged; }
bool FactorDef::isDisplayNameChanged() const { return d.mDisplayNameChanged; }
bool FactorDef::isOptionsChanged() const { return d.mOptionsChanged; }
bool FactorDef::isRoundingChanged() const { return d.mRoundingChanged; }

// Sets the four marks alike. FactorDefSet uses it with false after a write, so that isChanged
// starts again from a clean state.
void FactorDef::setChanged(bool changed)
{
    d.mDescChanged = changed;
    d.mDisplayNameChanged = changed;
    d.mOptionsChanged = changed;
    d.mRoundingChanged = changed;
}

// Gives the options for display. Without units they come back as stored. With units they are also
// formatted to the precision when no conversion is needed, so the look does not depend on the
// units chosen.
QStringList FactorDef::getOptionsInUnits(int units, int precision) const
{
    // No options is an empty list, not one empty option.
    if (d.mOptions.isEmpty())
        return QStringList();
    const QStringList options = d.mOptions.split(QLatin1Char('|'));
    if (!hasUnits())
        return options;
    const bool convert = getUnits() != Units::NoUnits && getUnits() != units;
    QStringList out;
    for (const QString& option : options) {
        double number = option.toDouble();
        if (convert)
            number = Units::units2Units(number, getUnits(), units);
        out.append(fixedText(number, precision));
    }
    return out;
}

// Shows what setOptions would make of the values for given factor units, without storing anything.
// The test for an empty text keeps the split from giving a single empty option.
QStringList FactorDef::getOptionsList(const QStringList& values, int units, int factorUnits) const
{
    const QString text = formatValueList(values, units, factorUnits);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

QVariant FactorDef::evaluate(QVariant& value, int, int)
{
    value = QVariant();
    return value;
}

QVariant FactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant();
    return value;
}

// A class that keeps this answer is left out by factorNames for a real entity mask, and is listed
// only for the mask -1.
int FactorDef::getEntityType() { return EntityType::EntityUndefined; }
QStringList FactorDef::getSupportedEntityTypes() { return QStringList(); }
// Derived from the stored text at each call, so it is already right for a factor that was just
// read, before deriveFromStoredTexts has run.
int FactorDef::getEvalMethod() const { return evalMethodFromName(d.mExtractMethod); }

// An empty stored rounding text means that the set gave no direction, and the default of the value
// type is used. Otherwise the given name is looked up, and "N/A" or an unknown name gives -1.
int FactorDef::getRoundDirection(const QString& name) const
{
    if (!d.mRounding.isEmpty())
        return roundDirectionFromName(name);
    return defaultRoundDirection(d.mValueType);
}

int FactorDef::roundDirection() const { return d.mRoundDirection; }
void FactorDef::setEvalMethod(int method) { d.mEvalMethod = method; }
void FactorDef::setDontCareValue(const QString& text) { d.mDontCareValue = text; }
void FactorDef::setConditionType(const QString& text) { d.mConditionType = text; }
QString FactorDef::getConditionType() const { return d.mConditionType; }
QString FactorDef::getOptionDescription(const QString& option) { return option; }

// Text options count as having units if the factor is in mm or mil. Such options are numbers held
// as texts and have to be converted like those of DoubleUnits.
bool FactorDef::hasUnits() const
{
    return d.mValueType == ValueType::DoubleUnits || (d.mValueType == ValueType::TextOptionsType &&
                                                      (getUnits() == Units::Millimeter || getUnits() == Units::Mil));
}

// Expects the values in the factor's units and collects those that are not numbers or lie outside
// the range. Types other than the two number types pass without a look at the values, and the list
// is not touched then.
bool FactorDef::validateValueText(const QStringList& values, int units, QStringList& bad) const
{
    if (d.mValueType != ValueType::DoubleUnits && d.mValueType != ValueType::Double)
        return true;
    bad.clear();
    if (values.isEmpty() || (values.size() == 1 && values.first().isEmpty())) {
        bad.append(catalogText(889, "Empty Value"));
        return false;
    }
    const bool convert = getUnits() != Units::NoUnits && getUnits() != units;
    for (const QString& value : values) {
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        if (!isNumber) {
            bad.append(value);
            continue;
        }
        // The test is made in the factor's units but the report is in the caller's. With a limit
        // of 100 mil, an entered 3 mm arrives as 118.110236, fails, and is listed as 3 again,
        // which the user can recognise.
        if (number < d.mMin || number > d.mMax)
            bad.append(convert ? fixedText(Units::units2Units(number, getUnits(), units), 6) : value);
    }
    return bad.isEmpty();
}

// Only DoubleUnits is converted. An Integer becomes a double with the same number, texts and
// options pass unchanged, and a type outside the list raises.
QVariant FactorDef::valueInUnits(const QVariant& value, int sourceUnits, int targetUnits) const
{
    switch (d.mValueType) {
    case ValueType::Double:
        return QVariant(value.toDouble());
    case ValueType::DoubleUnits:
        return QVariant(Units::units2Units(value.toDouble(), sourceUnits, targetUnits));
    case ValueType::Text:
    case ValueType::TextOptionsType:
    case ValueType::OptionsType:
        return value;
    case ValueType::Integer:
        return QVariant(value.toDouble());
    default:
        failAssertionAs("value type has a form in units", StatusInternal, __FILE__, __LINE__);
    }
}

// Places a computed value on one of the factor's options. An integer passes as it is. A text must
// be an option, or an invalid value is returned. A double is moved to a neighbouring option by the
// rounding direction.
QVariant FactorDef::checkValue(const QVariant& value, bool& inOptions)
{
    inOptions = false;
    return guarded(QVariant(), [&]() -> QVariant {
        if (isIntegerValue(value))
            return value;
        if (isTextValue(value)) {
            const QStringList options = getKeyOptions();
            const QString text = value.toString();
            // Here the rest of the text is lowered as well, so "WAVE" is accepted for the option
            // "Wave". The value goes back in its own spelling, not in the option's.
            const QString capitalised = text.left(1).toUpper() + text.mid(1).toLower();
            if (options.contains(text) || options.contains(text.toLower()) || options.contains(capitalised)) {
                inOptions = true;
                return value;
            }
            return QVariant();
        }
        if (isDoubleValue(value)) {
            const QStringList options = getKeyOptions();
            if (isOptionsEmpty() || options.isEmpty())
                return QVariant();
            inOptions = true;
            const double number = value.toDouble();
            // The bound below the first option, so that a number between it and the first option
            // falls into an interval like the others.
            double lower = -1.0;
            for (const QString& optionText : options) {
                const double option = optionText.toDouble();
                // Nearness is tested before rounding. With options 2|5 and direction Up, a
                // computed 2.0000004 stays at 2, where plain rounding would lift it to 5.
                if (std::fabs(number - lower) <= PlacementTolerance)
                    return QVariant(lower);
                if (std::fabs(number - option) <= PlacementTolerance)
                    return QVariant(option);
                if (lower <= number && number <= option) {
                    // For options 1|2|5 and the number 2.4, Up gives 5, and Down and Closest give
                    // 2. At the exact middle, 3.5, Closest takes the upper option because the
                    // comparison is strict. A factor without a direction raises here.
                    switch (d.mRoundDirection) {
                    case RoundUp:
                        return QVariant(option);
                    case RoundDown:
                        return QVariant(lower);
                    case RoundClosest:
                        return QVariant(number - lower < option - number ? lower : option);
                    default:
                        failAssertionAs("rounding direction is Up, Down or Closest", StatusInternal, __FILE__,
                                        __LINE__);
                    }
                }
                lower = option;
            }
            // Reached if no interval held the number. That is the case above the last option, and
            // also below -1.
            return QVariant(options.last().toDouble());
        }
        failAssertionAs("value is an integer, a text or a double", StatusInternal, __FILE__, __LINE__);
    });
}

QString FactorDef::oldFactorNameOfAttribute(const QString& attributeName)
{
    return oldFactorAttributeName(attributeName);
}

// Brings the numbers in line with the texts that were read. It must run after the properties are
// in, and before code uses roundDirection, which returns the number and does not look at the text.
void FactorDef::deriveFromStoredTexts()
{
    d.mEntityType = entityTypeFromName(d.mEntity);
    d.mEvalMethod = evalMethodFromName(d.mExtractMethod);
    d.mRoundDirection = getRoundDirection(d.mRounding);
}

// ================================================================================================
// Factor definition set
// ================================================================================================

namespace {

// Returned by checkDisplayName, and through it by addUserFactor before a definition has been made.
constexpr int StatusDisplayNameTaken = 876102;
// Returned by FactorRef::readFromXML for a name its constraint set does not know, so that a caller
// can tell an unknown factor from damaged content.
constexpr int StatusUndefinedFactor = 876222;
// The upper limit given to area factors here, next to 0 as the lower one. It is the largest signed
// 32-bit number.
constexpr double LargestAreaIndex = 2147483647.0;

// This factor is added by addPmcFactor and left out by writeToXML, so it has to be added again
// after a set is read.
const QString PmcName = QStringLiteral("PMC");
const QString AssemblyAreasName = QStringLiteral("AssemblyProcessMapAreas");

// A held definition that is missing is a failed check, and the set goes on without it.
bool definitionPresent(const FactorDef* factor, const char* condition, const char* file, int line)
{
    // The address test comes first, so callers can skip a bad entry and carry on with the loop
    // instead of ending the whole operation.
    if (isPresent(factor))
        return true;
    logFailedCheck(condition, file, line);
    return false;
}

} // namespace

// Builds a set that holds the detalization factors before anything is read, so that stored
// definitions of the same names are merged into them and do not need a class from createConcrete.
FactorDefSet::FactorDefSet()
    : UlmarGenerics::UnitsSensitiveEntity(Units::NoUnits), mName(QStringLiteral("Affecting Factors Definition")),
      mUnitsType(QStringLiteral("Imperial"))
{
    setTag(QStringLiteral("FactorDefSet"));
    try {
        registerDetalizationFactors();
    } catch (...) {
        // The destructor does not run for a set that was never made.
        qDeleteAll(factors);
        throw;
    }
    // New factors mark themselves as changed, so without this call a set nobody has edited would
    // ask to be saved.
    setChanged(false);
}

FactorDefSet::~FactorDefSet() { qDeleteAll(factors); }

void FactorDefSet::getProperties(QList<BaseProperty*>& properties)
{
    properties.append(new TextProperty(QStringLiteral("mName"), &mName));
    properties.append(new TextProperty(QStringLiteral("mUnitsType"), &mUnitsType));
}

// The order of these calls is the order in which getDetalizationFactors lists the names.
void FactorDefSet::registerDetalizationFactors()
{
    registerDetalizationFactor(new TearDropFactorDef());
    registerDetalizationFactor(new ViaTypeFactorDef());
    registerDetalizationFactor(new PinTypeFactorDef());
    registerDetalizationFactor(new PackageFactorDef());
    registerDetalizationFactor(new Package1FactorDef());
    registerDetalizationFactor(new Package2FactorDef());
    registerDetalizationFactor(new PackageSideFactorDef());
    registerDetalizationFactor(new PackageRelationshipFactorDef());
    registerDetalizationFactor(new DrillSizeFactorDef());
}

// Takes over the definition. If the name is held already, the new object is deleted and the held
// one stays, while the name is still added to the list.
void FactorDefSet::registerDetalizationFactor(FactorDef* definition)
{
    const QString name = definition->getInternalName();
    detalizationFactorNames.append(name);
    if (factors.contains(name))
        delete definition;
    else
        factors.insert(name, definition);
}

// ---- Stored form

int FactorDefSet::readSetProperties(UlmarGenerics::XmlHelper& xml)
{
    // Reads the set's own fields and turns the units text into the number. The case of the text
    // does not matter, but a text other than Imperial or Metric fails the read, since there would
    // be no units to work in.
    ZELK_STATUS(readOwnProperties(*this, xml));
    if (mUnitsType.compare(QLatin1String("Imperial"), Qt::CaseInsensitive) == 0) {
        setUnits(Units::Imperial);
    } else if (mUnitsType.compare(QLatin1String("Metric"), Qt::CaseInsensitive) == 0) {
        setUnits(Units::Metric);
    } else {
        gen__log_write("ERROR", "%s: units type \"%s\" is neither Imperial nor Metric\n",
                       xml.currentPlace().toUtf8().constData(), mUnitsType.toUtf8().constData());
        logFailedCheck("d.mUnitsType != d.mUnitsType", __FILE__, __LINE__);
        return StatusInternal;
    }
    return 0;
}

// Reads one definition through the shared scratch factor. A new name gets a concrete factor, a
// held name is updated in place so that pointers to it stay valid, and a name without a class is
// noted as obsolete and still counts as read.
int FactorDefSet::readDefinition(UlmarGenerics::XmlHelper& xml)
{
    FactorDef* srcObject = FactorDef::scratchFactor();
    ZELK_STATUS(srcObject->readFromXML(xml));
    const QString name = srcObject->getInternalName();
    if (!mFileOrder.contains(name))
        mFileOrder.append(name);
    // Keeps the options and upper bound as the file gave them, before a merge can alter them.
    // writeToXML needs the pair to write back what the user did not touch.
    mFileOptions.insert(name, qMakePair(srcObject->data().mOptions, srcObject->data().mMax));
    if (!factors.contains(name)) {
        if (FactorDef* newFD = srcObject->createConcrete()) {
            if (!append(newFD)) {
                delete newFD;
                // This raises and does not return a status. The new factor has to be deleted
                // first, because after the raise no one would hold it.
                failAssertion("append(newFD) == true", __FILE__, __LINE__);
            }
            return 0;
        }
        gen__log_write("WARNING",
                       "Factor definition set contains obsolete factor %s. Will be deleted from corresponding rules",
                       name.toUtf8().constData());
        // The name is kept so that removeObsoleteFactors can later take it out of the lists of
        // names that rules carry.
        obsoleteFactors.append(name);
        return 0;
    }
    FactorDef* oldDef = factors.value(name);
    ZELK_CHECK_PTR(oldDef);
    // A held definition that refuses the stored one ends the reading of the set with a failure,
    // whereas an obsolete factor above only causes a warning.
    if (!oldDef->updateFactorDef(*srcObject)) {
        gen__log_write("ERROR", "%s: factor %s cannot take the stored definition\n",
                       xml.currentPlace().toUtf8().constData(), name.toUtf8().constData());
        logFailedCheck("oldDef->updateFactorDef(srcObject) == true", __FILE__, __LINE__);
        return StatusInternal;
    }
    return 0;
}

// Sends each child element to its reader. An element of another name gives 0 and is passed over,
// so additional content does not make the set unreadable.
int FactorDefSet::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& name) {
        if (name.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0)
            return readSetProperties(xml);
        if (name.compare(QLatin1String("FactorDef"), Qt::CaseInsensitive) == 0)
            return readDefinition(xml);
        return 0;
    });
}

int FactorDefSet::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    {
        PropertyList properties;
        getProperties(properties.items);
        const int entryUnits = xml.getGlobalUnits();
        // The set's own fields are written with the writer's units switched off. The earlier value
        // is put back before the status is tested, so a failure does not leave the writer in the
        // wrong units.
        xml.setGlobalUnits(Units::NoUnits);
        int status = writeAdmHeader(xml);
        if (status == 0)
            status = BaseProperty::writePropertiesToXML(xml, properties.items);
        xml.setGlobalUnits(entryUnits);
        ZELK_STATUS(status);
    }
    // The factors the file held first, in its order, then the others in the order of their names.
    QStringList order;
    // Names from the file whose factor was deleted, or was obsolete from the start, are no longer
    // held and drop out here.
    for (const QString& name : std::as_const(mFileOrder))
        if (factors.contains(name))
            order.append(name);
    for (auto it = factors.constBegin(); it != factors.constEnd(); ++it)
        if (!mFileOrder.contains(it.key()))
            order.append(it.key());
    for (const QString& name : std::as_const(order)) {
        if (name == PmcName)
            continue;
        FactorDef* factor = factors.value(name);
        PropertyList properties;
        factor->getProperties(properties.items);
        QString valueType = valueTypeName(factor->getValueType());
        properties.items.append(new TextProperty(QStringLiteral("mValueType"), &valueType));
        // Options the user did not set are written as the file held them, with their bound.
        QPair<QString, double> stored =
            mFileOptions.value(name, qMakePair(factor->data().mOptions, factor->data().mMax));
        // The current values win if the user set the options, if the factor did not come from the
        // file, or if its options are the same as in the file. In the last case the current upper
        // bound is written. Otherwise, as when only a refresh replaced the options, the file's
        // pair is written.
        if (factor->isOptionsChanged() || !mFileOptions.contains(name) || stored.first == factor->data().mOptions)
            stored = qMakePair(factor->data().mOptions, factor->data().mMax);
        // The two properties are replaced by ones that point at the chosen pair. The file thus
        // gets the kept values while the factor in memory stays as it is.
        for (BaseProperty*& property : properties.items) {
            if (property->getName() == QLatin1String("mOptions")) {
                delete property;
                property = new TextProperty(QStringLiteral("mOptions"), &stored.first);
            } else if (property->getName() == QLatin1String("mMax")) {
                delete property;
                property = new DoubleProperty(QStringLiteral("mMax"), &stored.second);
            }
        }
        ZELK_STATUS(xml.openNewNode("FactorDef"));
        ZELK_STATUS(BaseProperty::writePropertiesToXML(xml, properties.items));
        ZELK_STATUS(xml.closeNewNode("FactorDef"));
        // What was written is now the file's form. Without this, the next write would find the
        // changed mark cleared and the older file options still noted, and would put those back
        // over the user's.
        mFileOptions.insert(name, stored);
    }
    // Reached only after all factors were written. An earlier failure returns with the marks still
    // set, so the set still counts as unsaved.
    setChanged(false);
    return 0;
}

// ---- Lookups

bool FactorDefSet::contains(const QString& internalName) const { return factors.contains(internalName); }

// Many factors can share a kind, and the first one found in the container's order is returned.
// Null means that there is none.
FactorDef* FactorDefSet::findByKindCode(int kind) const
{
    for (FactorDef* factor : factors)
        if (factor->getKindCode() == kind)
            return factor;
    return nullptr;
}

FactorDef* FactorDefSet::getFactor(const QString& internalName) const { return factors.value(internalName, nullptr); }

bool FactorDefSet::reservedQuery() const { return false; }

// ---- Changes

bool FactorDefSet::append(FactorDef* definition)
{
    // Adds the definition or merges it into the held one of that name. The set owns the object
    // only if the name was new. After a merge, as after a failure, the passed object still belongs
    // to the caller, and the result true alone does not tell which happened.
    if (!definition)
        return false;
    const QString name = definition->getInternalName();
    const auto it = factors.constFind(name);
    if (it == factors.constEnd()) {
        factors.insert(name, definition);
        return true;
    }
    return it.value()->updateFactorDef(*definition);
}

// Takes the factor out without deleting it, so the caller must hold the pointer beforehand.
// deleteFactor is the one that frees it.
bool FactorDefSet::remove(const QString& internalName) { return factors.remove(internalName) > 0; }

int FactorDefSet::deleteFactor(const QString& internalName)
{
    // The pointer is fetched before the removal because the name no longer leads to it afterwards.
    // References that still point at this factor must be gone by then.
    FactorDef* fDef = factors.value(internalName, nullptr);
    ZELK_CHECK(fDef != 0);
    const bool ok = factors.remove(internalName) > 0;
    ZELK_CHECK(ok);
    delete fDef;
    // The factor took its own marks with it, so the loss is visible to isChanged only through the
    // set's flag.
    changed = true;
    return 0;
}

// Goes through the whole list even after a miss, so that the log names each undefined factor in
// one run. An empty text splits into one empty name and is looked up like the others.
int FactorDefSet::checkReferencedFactors(const QString& names) const
{
    bool missing = false;
    for (const QString& name : names.split(QLatin1Char('|'))) {
        if (factors.contains(name))
            continue;
        gen__log_write("NONE", "Factor  %s referensed but not defined", name.toUtf8().constData());
        missing = true;
    }
    return missing ? StatusInternal : 0;
}

// A second call fails with a plain status and no log line. The new factor is marked unchanged, so
// adding it does not make the set look edited.
int FactorDefSet::addPmcFactor()
{
    if (factors.contains(PmcName))
        return StatusInternal;
    FactorDef* newFD = createCalculatedFactor(PmcName);
    ZELK_CHECK_PTR(newFD);
    if (!append(newFD)) {
        delete newFD;
        logFailedCheck("append(newFD) == true", __FILE__, __LINE__);
        return StatusInternal;
    }
    newFD->setChanged(false);
    return 0;
}

// The factor has to be there already, or the check fails. The options go in without the changed
// mark, since they come from the model and not from the user.
int FactorDefSet::setPmcOptions(const QString& setName)
{
    FactorDef* pmc = getFactor(PmcName);
    ZELK_CHECK_PTR(pmc);
    pmc->setOptionsFromList(modelContext().getTechnologyTypeNames(setName), Units::NoUnits);
    return 0;
}

QStringList FactorDefSet::getPmcOptions(const QString& setName)
{
    if (!factors.contains(PmcName))
        return QStringList();
    return modelContext().getTechnologyTypeNames(setName);
}

// A mask of -1 lists all names, including factors with an undefined entity. Otherwise entity types
// are treated as bits, so a mask can ask for several at once.
QStringList FactorDefSet::factorNames(int entityMask)
{
    QStringList names;
    for (auto it = factors.constBegin(); it != factors.constEnd(); ++it) {
        if (entityMask == -1) {
            names.append(it.key());
            continue;
        }
        const int entityType = it.value()->getEntityType();
        if (entityType != EntityType::EntityUndefined && (entityType & entityMask) != 0)
            names.append(it.key());
    }
    return names;
}

// ---- User factors

int FactorDefSet::makeAttributeFactor(int entityType, const QString& name, FactorDef*& made)
{
    // Builds a definition from what the host says about an attribute: value type, units, range and
    // a first option. The result is handed over only on success.
    const QByteArray attrName = name.toLocal8Bit();
    void* record = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_general_info(entityType, attrName.constData(), &record));
    const KbnAttrDef* attr_elem_struc = attributeRecord(record);
    ZELK_ASSERT_AS(isPresent(attr_elem_struc), "((ullong)(attr_elem_struc) > 1000)", StatusInternal);
    // An attribute that does not belong to the entity is logged, but the factor is still made.
    if (!(attr_elem_struc->ent_mask & entityType))
        logFailedCheck("attr_elem_struc->ent_mask & entityType", __FILE__, __LINE__);

    int valueType = ValueType::OptionsType;
    int units = Units::NoUnits;
    double min = 0.0;
    double max = 0.0;
    QStringList options;
    switch (attr_elem_struc->type) {
    case KBN_ATTR_FLOAT:
        if (attr_elem_struc->units != -1) {
            valueType = ValueType::DoubleUnits;
            units = attr_elem_struc->units;
        } else {
            valueType = ValueType::Double;
        }
        min = attr_elem_struc->float_min;
        max = attr_elem_struc->float_max;
        // A number factor starts with one option, the middle of the range cut to a whole number: a
        // range of 0 to 5 gives "2".
        options.append(QString::asprintf("%d", static_cast<int>((min + max) / 2.0)));
        break;
    case KBN_ATTR_INT:
        valueType = ValueType::Double;
        min = attr_elem_struc->int_min;
        max = attr_elem_struc->int_max;
        // Halved in 64 bits: the sum of two large ranges' ends does not fit an int.
        options.append(QString::asprintf(
            "%d", static_cast<int>((static_cast<long long>(attr_elem_struc->int_min) + attr_elem_struc->int_max) / 2)));
        break;
    case KBN_ATTR_OPTION:
        options = factorValueOptions(name, 0);
        break;
    case KBN_ATTR_BOOL:
        options = QStringList{QStringLiteral("False"), QStringLiteral("True")};
        break;
    default:
        break;
    }
    // Options that are no numbers raise; the definition is not made then.
    auto factor = std::make_unique<EntityAttrFactorDef>(name, valueType, true, units, entityType);
    factor->setMin(min);
    factor->setMax(max);
    factor->setOptionsFromList(options, Units::NoUnits);
    // Ownership passes to the caller only now. If a step above raises, the pointer deletes the
    // half-made factor and the caller's variable stays untouched.
    made = factor.release();
    return 0;
}

// The counterpart for summary values, with the metadata library as source. Integers and floats are
// handled alike, and units decide between DoubleUnits and Double. The first option is the text
// that the range query supplies, and other types take their listed options.
int FactorDefSet::makeSummaryFactor(int entityType, const QString& name, FactorDef*& made)
{
    const QByteArray attrName = name.toLocal8Bit();
    int type = -1;
    int unitsCode = -1;
    ZELK_STATUS(metadata__Interface_get_attribute_info(attrName.constData(), nullptr, nullptr, &type, &unitsCode));

    int valueType = ValueType::OptionsType;
    int units = Units::NoUnits;
    double min = 0.0;
    double max = 0.0;
    QStringList options;
    if (type == KBN_ATTR_INT || type == KBN_ATTR_FLOAT) {
        if (unitsCode != -1) {
            valueType = ValueType::DoubleUnits;
            units = unitsCode;
        } else {
            valueType = ValueType::Double;
        }
        char text[METADATA_RANGE_TEXT_SIZE] = {};
        ZELK_STATUS(metadata__Interface_get_attribute_range(attrName.constData(), &min, &max, text));
        options.append(QString::fromLocal8Bit(text));
    } else {
        options = factorValueOptions(name, 2);
    }
    // Options that are no numbers raise; the definition is not made then.
    auto factor = std::make_unique<SummaryAttrFactorDef>(name, valueType, true, units, entityType);
    factor->setMin(min);
    factor->setMax(max);
    factor->setOptionsFromList(options, Units::NoUnits);
    made = factor.release();
    return 0;
}

int FactorDefSet::makeAreaFactor(int entityType, const QString& name, FactorDef*& made)
{
    // An area factor begins with the single option "*" and needs no question to the host, so this
    // way of making a factor has no status that can fail.
    made = new AreaFactorDef(name, ValueType::TextOptionsType, true, Units::NoUnits, entityType);
    made->setOptionsFromList({QStringLiteral("*")}, Units::NoUnits);
    made->setMin(0.0);
    made->setMax(LargestAreaIndex);
    return 0;
}

int FactorDefSet::makeCalculatedFactor(const QString& name, FactorDef*& made)
{
    made = createCalculatedFactor(name);
    return made ? 0 : StatusInternal;
}

// Makes a factor the user asked for and puts it into the set. The display name is tested first,
// while there is nothing to free. The evaluation method then chooses the factory, and the texts
// are set before the factor is added, so a merge sees them too.
int FactorDefSet::addUserFactor(const FactorName& description, const QString& descriptionText, int evalMethod)
{
    const QString displayName = description.getDisplayName();
    const QString name = description.getName();
    const int entityType = description.getEntityType();
    ZELK_STATUS(checkDisplayName(displayName));

    FactorDef* fDef = nullptr;
    switch (evalMethod) {
    case EvaluationMethod::EvaluationMethodAttribute:
        ZELK_STATUS(makeAttributeFactor(entityType, name, fDef));
        break;
    case EvaluationMethod::EvaluationMethodCalculate:
        ZELK_STATUS(makeCalculatedFactor(name, fDef));
        break;
    case EvaluationMethod::EvaluationMethodSummary:
        ZELK_STATUS(makeSummaryFactor(entityType, name, fDef));
        break;
    case EvaluationMethod::EvaluationMethodArea:
        ZELK_STATUS(makeAreaFactor(entityType, name, fDef));
        break;
    default:
        failAssertion("evalMethod != evalMethod", __FILE__, __LINE__);
    }

    QString message;
    if (!displayName.isEmpty())
        fDef->setDisplayName(displayName, message);
    // The refusal text stays local. A description with other than ASCII characters is left out,
    // and the factor is added without it.
    fDef->setDescription(descriptionText, message);
    if (!append(fDef)) {
        logFailedCheck("append ( fDef )", __FILE__, __LINE__);
        delete fDef;
        return StatusInternal;
    }
    // A held definition of that name merged the new one and kept itself.
    if (factors.value(fDef->getInternalName()) != fDef)
        delete fDef;
    changed = true;
    return 0;
}

// ---- Changed state

void FactorDefSet::setChanged(bool flag)
{
    // Passes the mark down to the factors first and sets the set's own flag last.
    guardedRun([&] {
        for (FactorDef* factor : factors) {
            if (!definitionPresent(factor, "L_PTR ( factor )", __FILE__, __LINE__))
                continue;
            factor->setChanged(flag);
        }
        changed = flag;
    });
}

bool FactorDefSet::isChanged()
{
    // The set's own flag covers additions and deletions, and the factors' marks cover edits made
    // directly on them. Both have to be asked, since a factor does not tell the set when it is
    // edited.
    return guarded(false, [this]() {
        if (changed)
            return true;
        for (FactorDef* factor : factors) {
            if (!definitionPresent(factor, "L_PTR(factor)", __FILE__, __LINE__))
                continue;
            if (factor->isDescriptionChanged() || factor->isDisplayNameChanged() || factor->isOptionsChanged() ||
                factor->isRoundingChanged())
                return true;
        }
        return false;
    });
}

// ---- Kinds of factors

bool FactorDefSet::isUserAttributeFactor(const QString& internalName)
{
    // An unknown name raises here and does not give false, so callers must pass a held name or
    // catch the exception.
    FactorDef* fDef = getFactor(internalName);
    ZELK_ASSERT(fDef != NULL);
    if (!fDef->isUserFactor())
        return false;
    auto* attributeFactor = dynamic_cast<EntityAttrFactorDef*>(fDef);
    return attributeFactor && attributeFactor->isUserAttribute();
}

QStringList FactorDefSet::userAttributeFactorNames()
{
    QStringList names;
    // If a factor raises on the way, the failure is reported and the names found up to that point
    // are returned.
    guardedRun([&] {
        for (auto it = factors.constBegin(); it != factors.constEnd(); ++it)
            if (isUserAttributeFactor(it.key()))
                names.append(it.key());
    });
    return names;
}

QStringList FactorDefSet::getDetalizationFactors(int detalizationKind)
{
    // Kind 0 asks for all registered names, including those whose factor has since been removed
    // from the set.
    if (detalizationKind == 0)
        return detalizationFactorNames;
    QStringList names;
    guardedRun([&] {
        for (const QString& name : detalizationFactorNames) {
            FactorDef* factor = getFactor(name);
            // A name without a held factor has no kind to compare, so it is listed for whichever
            // kind was asked.
            if (!factor) {
                names.append(name);
                continue;
            }
            auto* detalFactor = dynamic_cast<DetalizationFactorDef*>(factor);
            ZELK_ASSERT(detalFactor != NULL);
            if (detalFactor->getDetalizationKind() == detalizationKind)
                names.append(name);
        }
    });
    return names;
}

bool FactorDefSet::isDetalizationFactor(const QString& internalName, int detalizationKind)
{
    return guarded(false, [&]() {
        FactorDef* factor = internalName.isEmpty() ? nullptr : getFactor(internalName);
        // The method text is tested before the cast. An empty or unknown name is a plain false,
        // without an error box.
        if (!factor || factor->getEvalMethod() != EvaluationMethod::EvaluationMethodDetalization)
            return false;
        if (detalizationKind == 0)
            return true;
        auto* detalFactor = dynamic_cast<DetalizationFactorDef*>(factor);
        return detalFactor && detalFactor->getDetalizationKind() == detalizationKind;
    });
}

bool FactorDefSet::isAreaFactor(const QString& internalName)
{
    return guarded(false, [&]() {
        FactorDef* factor = internalName.isEmpty() ? nullptr : getFactor(internalName);
        return factor && factor->getEntityType() == EntityType::EntityArea;
    });
}

// Returns the names whose factor says that it took the values. setPackageTypeOptions differs in
// that it compares the option text before and after, and so reports real changes whatever the
// factor answers.
QStringList FactorDefSet::refreshPackageTypeFactors(const QStringList& values, bool replace)
{
    QStringList refreshed;
    for (const char* name : {"pkg_type", "pkg_type1", "pkg_type2"}) {
        FactorDef* factor = getFactor(QLatin1String(name));
        if (factor && factor->refreshOptions(values, replace))
            refreshed.append(QLatin1String(name));
    }
    return refreshed;
}

QStringList FactorDefSet::setPackageTypeOptions(const QStringList& values, bool replace)
{
    QStringList changedNames;
    for (const char* name : {"pkg_type", "pkg_type1", "pkg_type2"}) {
        FactorDef* factor = getFactor(QLatin1String(name));
        if (!factor)
            continue;
        const QString before = factor->getOptions();
        factor->refreshOptions(values, replace);
        if (factor->getOptions() != before)
            changedNames.append(QLatin1String(name));
    }
    return changedNames;
}

// Outer blanks of the wanted text and letter case are ignored, so " layer " clashes with a factor
// shown as "Layer". A clash is an expected answer and is not logged.
int FactorDefSet::checkDisplayName(const QString& text) const
{
    const QString wanted = text.trimmed();
    for (FactorDef* factor : factors)
        if (factor->getDisplayName().compare(wanted, Qt::CaseInsensitive) == 0)
            return StatusDisplayNameTaken;
    return 0;
}

// Stricter than contains, which respects case: with "pkg_type" held, "PKG_TYPE" is not free
// either.
bool FactorDefSet::isInternalNameFree(const QString& text) const
{
    for (auto it = factors.constBegin(); it != factors.constEnd(); ++it)
        if (it.key().compare(text, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// ---- Obsolete factors

void FactorDefSet::removeObsoleteFactors(QString& names) const
{
    // Drops the obsolete names from a "|" list: with "Old" obsolete, "A|Old|B" becomes "A|B". The
    // text is left untouched if nothing was dropped, and becomes empty if all names were obsolete.
    if (obsoleteFactors.isEmpty())
        return;
    QStringList parts = names.split(QLatin1Char('|'));
    const auto isObsolete = [this](const QString& part) { return obsoleteFactors.contains(part); };
    const auto firstDropped = std::remove_if(parts.begin(), parts.end(), isObsolete);
    if (firstDropped == parts.end())
        return;
    parts.erase(firstDropped, parts.end());
    names = parts.join(QLatin1Char('|'));
}

bool FactorDefSet::isObsoleteFactor(const QString& name) const { return obsoleteFactors.contains(name); }

bool FactorDefSet::hasObsoleteFactors() const { return !obsoleteFactors.isEmpty(); }

// ---- Free functions

void createAssemblyProcessAreasFactor(FactorDefSet* set)
{
    // Can be called repeatedly: without a set, or if the factor is there already, it does nothing.
    // The set owns the factor after a successful append, and it is deleted here if the append
    // fails.
    if (!set || set->contains(AssemblyAreasName))
        return;
    auto* areas =
        new AreaFactorDef(AssemblyAreasName, ValueType::TextOptionsType, true, Units::NoUnits, EntityType::EntityArea);
    areas->setOptionsFromList(
        {QStringLiteral("Reflow"), QStringLiteral("Wave"), QStringLiteral("Pressfit"), QStringLiteral("*")},
        Units::NoUnits);
    areas->setMin(0.0);
    areas->setMax(LargestAreaIndex);
    QString message;
    areas->setDisplayName(QStringLiteral("Assembly Process Areas"), message);
    if (!set->append(areas))
        delete areas;
}

QStringList roundingDirectionNames()
{
    QStringList names;
    for (const char* name : kRoundDirectionNames)
        names.append(QString::fromLatin1(name));
    return names;
}

// ================================================================================================
// Factor references
// ================================================================================================

namespace {

// Values of references are shown with six decimals, a single value with units with three.
QString valueNumberText(const QVariant& value, int precision) { return fixedText(value.toDouble(), precision); }

// The copper-weight notation is shown short.
QString unitsNotation(int from, int to)
{
    QString notation = Units::GenUlmarNotification(from, to);
    if (notation == QLatin1String("oz/ft^2"))
        notation = QStringLiteral("oz");
    return notation;
}

// The position of a value among options; -1 when it is not one.
int optionPosition(const QStringList& options, const QVariant& value)
{
    // The position serves as a rank in matches, so the order of the options has a meaning for
    // comparisons.
    return static_cast<int>(options.indexOf(value.toString()));
}

} // namespace

FactorRef::FactorRef(ConstraintRef* owner)
    : UlmarGenerics::UnitsSensitiveEntity(Units::NoUnits), owner(owner), value(0), value2(0)
{
}

FactorRef::FactorRef(ConstraintRef* owner, FactorDef* definition, const QVariant& startValue)
    : UlmarGenerics::UnitsSensitiveEntity(Units::NoUnits), factorDef(definition), owner(owner), value(startValue),
      value2(startValue)
{
    // Tested before the definition is used below, since units, name and operator are all copied
    // from it. A bad pointer raises, and the reference is not made.
    if (!isPresent(definition))
        failAssertion("((ullong)(definition) > 1000)", __FILE__, __LINE__);
    setUnits(definition->getUnits());
    name = definition->getInternalName();
    conditionType = definition->getConditionType();
    dontCare = definition->isDontCareValue(startValue);
}

FactorRef::FactorRef(const FactorRef& other) = default;

FactorRef::~FactorRef() = default;

int FactorRef::getUnits() const { return UlmarGenerics::UnitsSensitiveEntity::getUnits(); }
void FactorRef::setUnits(int units) { UlmarGenerics::UnitsSensitiveEntity::setUnits(units); }
QString FactorRef::getName() const { return name; }
void FactorRef::setConditionType(const QString& text) { conditionType = text; }

// Keeps the text for the stored properties and the log, and the typed value for comparing. The
// definition must be known, or the conversion raises. The changed mark is left to the caller.
void FactorRef::setValue(const QString& text)
{
    valueText = text;
    valueFromText(text, value);
}

void FactorRef::setValue2(const QString& text)
{
    value2Text = text;
    valueFromText(text, value2);
}

int FactorRef::getConditionType() const { return conditionTypeFromName(conditionType); }

QVariant FactorRef::getValue() const { return value; }
QVariant FactorRef::getValue2() const { return value2; }
bool FactorRef::isChanged() const { return changed; }
FactorDef* FactorRef::getFactorDef() const { return factorDef; }

// Gives the definition or raises, so the methods that use it need no test of their own. matches
// tests the pointer itself instead and answers false.
FactorDef* FactorRef::requireDefinition() const
{
    FactorDef* fDef = factorDef;
    ZELK_ASSERT(fDef != NULL);
    return fDef;
}

// A range operator is a pair of brackets such as "[)". Its first character says whether the lower
// end belongs to the range, its second does so for the upper end, and both values are in use then.
bool FactorRef::isRangeOperator() const
{
    return conditionType.startsWith(QLatin1Char('[')) || conditionType.startsWith(QLatin1Char('('));
}

// The definition's type decides the form. A text that is no number becomes 0 for number types, and
// an unknown type leaves the target as it was.
void FactorRef::valueFromText(const QString& text, QVariant& target) const
{
    switch (requireDefinition()->getValueType()) {
    case ValueType::DoubleUnits:
    case ValueType::Double:
        target = QVariant(text.toDouble());
        break;
    case ValueType::Text:
    case ValueType::TextOptionsType:
    case ValueType::OptionsType:
        target = QVariant(text);
        break;
    case ValueType::Integer:
        // A number placed among the options, as the checklist places the job's value of the
        // factor; left as it was, the key byte would take no value at all.
        target = QVariant(text.toDouble());
        break;
    default:
        break;
    }
}

QVariant FactorRef::getValueInUnits(int units) const
{
    FactorDef* fDef = requireDefinition();
    return fDef->valueInUnits(value, fDef->getUnits(), units);
}

QString FactorRef::getValueText(int units) { return valueTextIn(units); }

QString FactorRef::valueTextIn(int units) const
{
    FactorDef* fDef = requireDefinition();
    // The equals sign is not shown, and its place stays empty, so the text then starts with a
    // blank. Other operators stand before the number, as in ">= 2.5".
    const QString operatorPart = conditionType == QLatin1String("=") ? QString() : conditionType;
    const bool range = isRangeOperator();
    const QString opening = range ? conditionType.left(1) : QString();
    const QString closing = range ? conditionType.mid(1, 1) : QString();
    const int valueType = fDef->getValueType();

    if (valueType == ValueType::Double) {
        // With the operator "[)" and the values 1 and 2.5, the result is "[1, 2.5)".
        if (range)
            return QStringLiteral("%1%2, %3%4")
                .arg(opening, valueNumberText(value, 6), valueNumberText(value2, 6), closing);
        return QStringLiteral("%1 %2").arg(operatorPart, valueNumberText(value, 6));
    }
    if (valueType == ValueType::DoubleUnits || (valueType == ValueType::TextOptionsType && fDef->hasUnits())) {
        const QString notation = unitsNotation(getUnits(), units);
        const QVariant first(Units::GenUlmarConvertUnits(value.toDouble(), getUnits(), units));
        if (range) {
            const QVariant second(Units::GenUlmarConvertUnits(value2.toDouble(), getUnits(), units));
            return QStringLiteral("%1%2, %3%4 %5")
                .arg(opening, valueNumberText(first, 6), valueNumberText(second, 6), closing, notation);
        }
        return QStringLiteral("%1 %2 %3").arg(operatorPart, valueNumberText(first, 3), notation);
    }
    // Texts and options without units are shown alone, without their operator.
    return value.toString();
}

void FactorRef::setChanged(bool flag)
{
    // Setting the mark also marks the owning constraint set as modified, while clearing it stays
    // local, since other parts of the set may still be unsaved. A reference without an owner keeps
    // just its own mark.
    changed = flag;
    if (flag && owner)
        if (ConstraintRefData* record = owner->data())
            record->markSetModified(true);
}

// Gives an order for sorting. Numbers are compared by the first value, then by the second if the
// first ones are equal. Other types are ordered by their shown text. Both sides are converted from
// this reference's units, so the two references must have the same units.
bool FactorRef::isLessThan(const FactorRef& other)
{
    FactorDef* fDef = requireDefinition();
    const int valueType = fDef->getValueType();
    if (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) {
        const auto number = [&](const QVariant& v) {
            const double n = v.toDouble();
            return valueType == ValueType::DoubleUnits ? Units::units2Units(n, getUnits(), fDef->getUnits()) : n;
        };
        const double mine = number(value);
        const double theirs = number(other.value);
        if (mine != theirs)
            return mine < theirs;
        return number(value2) < number(other.value2);
    }
    return valueTextIn(Units::NoUnits) < other.valueTextIn(Units::NoUnits);
}

bool FactorRef::isValueInOptions() const
{
    FactorDef* fDef = requireDefinition();
    const QStringList options = fDef->getKeyOptions();
    const int valueType = fDef->getValueType();
    if (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) {
        const double number = value.toDouble();
        for (const QString& option : options) {
            QVariant optionValue;
            valueFromText(option, optionValue);
            // The limit of 0.001 allows for rounding in stored texts and is wider than the one
            // checkValue uses. The number and the options are compared without a conversion.
            if (std::fabs(optionValue.toDouble() - number) < 0.001)
                return true;
        }
        return false;
    }
    return options.contains(value.toString());
}

void FactorRef::logValue() const
{
    gen__log_write("NONE", "Factor = %s Value = %s (Qvar = %s)", name.toUtf8().constData(),
                   valueText.toUtf8().constData(), value.toString().toUtf8().constData());
}

bool FactorRef::differs(const FactorRef&) const { return false; }

bool FactorRef::matches(const LayerFactor& computed) const
{
    // Tested first, because it is normal for a rule to meet values of other factors, and that must
    // not be logged as a failed check.
    if (computed.getFactorName() != name)
        return false;
    ZELK_CHECK_OR(isPresent(factorDef), false);
    const QVariant layerValue = computed.getValue();
    const bool range = isRangeOperator();
    switch (factorDef->getValueType()) {
    case ValueType::Double:
    case ValueType::DoubleUnits: {
        double low = value.toDouble();
        double high = value2.toDouble();
        // The rule's limits are converted to the units of the computed value, not the other way
        // round, so one layer value can be tested as it is against many rules.
        if (factorDef->getValueType() == ValueType::DoubleUnits) {
            low = Units::units2Units(low, getUnits(), computed.getUnits());
            high = Units::units2Units(high, getUnits(), computed.getUnits());
        }
        if (range)
            return RangeCondition(conditionType).testRange(low, high, layerValue.toDouble());
        return SimpleCondition(conditionType).test(layerValue.toDouble(), low);
    }
    case ValueType::Text:
        return SimpleCondition(conditionType).test(layerValue.toString(), value.toString());
    case ValueType::TextOptionsType:
    case ValueType::OptionsType: {
        // Options are compared by position, not by spelling. With Reflow|Wave|Pressfit, a rule
        // value "Wave" and a layer value "Pressfit" go into the test as 1 and 2. A value that is
        // not an option takes part as -1.
        const QStringList options = factorDef->getKeyOptions();
        const int position = optionPosition(options, layerValue);
        const int low = optionPosition(options, value);
        if (range)
            return RangeCondition(conditionType).testRange(low, optionPosition(options, value2), position);
        return SimpleCondition(conditionType).test(position, low);
    }
    default:
        return false;
    }
}

void FactorRef::getProperties(QList<BaseProperty*>& properties)
{
    BaseEntity::getProperties(properties);
    properties.append(new TextProperty(QStringLiteral("mRefName"), &name));
    properties.append(new TextProperty(QStringLiteral("mValue"), &valueText));
    properties.append(new TextProperty(QStringLiteral("mValue2"), &value2Text));
    properties.append(new TextProperty(QStringLiteral("mConditionType"), &conditionType));
}

// Reads the attributes, finds the definition through the owning constraint, and only then turns
// the texts into values. The reference must have an owner whose record is set up, or the checks
// fail.
int FactorRef::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    QString unitsName;
    ZELK_STATUS(xml.readAttr("mName", name, true));
    ZELK_STATUS(xml.readAttr("mConditionType", conditionType));
    ZELK_STATUS(xml.readAttr("mValue", valueText));
    ZELK_STATUS(xml.readAttr("mValue2", value2Text));
    ZELK_STATUS(xml.readAttr("mUnits", unitsName));
    ConstraintRef* mParent = owner;
    ZELK_CHECK_PTR(mParent);
    ConstraintRefData* record = mParent->data();
    ZELK_CHECK_PTR(record);
    FactorDef* definition = record->getFactorDef(name);
    if (!definition)
        return StatusUndefinedFactor;
    // Has to be set before the two conversions below, which ask the definition for its value type
    // and would raise without it.
    factorDef = definition;
    setUnits(unitsName.isEmpty() ? Units::NoUnits : Units::name2Enum(unitsName));
    if (definition->isDontCareValue(QVariant(valueText)))
        dontCare = true;
    valueFromText(valueText, value);
    valueFromText(value2Text, value2);
    return 0;
}

// Fills the reference from parts that were read and looked up elsewhere. The definition is stored
// before the values are converted, for the same reason as in readFromXML, and a null definition
// raises there.
void FactorRef::setRead(FactorDef* definition, const QString& nameText, const QString& conditionText,
                        const QString& valueText, const QString& value2Text, int units, bool dontCareValue)
{
    name = nameText;
    conditionType = conditionText;
    this->valueText = valueText;
    this->value2Text = value2Text;
    factorDef = definition;
    setUnits(units);
    dontCare = dontCareValue;
    valueFromText(this->valueText, value);
    valueFromText(this->value2Text, value2);
}

int FactorRef::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(xml.openNewNode("Factor"));
    ZELK_STATUS(xml.writeAttr("mName", name));
    ZELK_STATUS(xml.writeAttr("mConditionType", conditionType));
    // The typed value is written, not the text that was read, so a number may come out in another
    // spelling than it had in the file.
    ZELK_STATUS(xml.writeAttr("mValue", value));
    // The second value has a meaning for ranges alone, and units are left out if there are none.
    // readFromXML takes missing units as NoUnits, so the shorter form reads back the same.
    if (isRangeOperator())
        ZELK_STATUS(xml.writeAttr("mValue2", value2));
    if (getUnits() != Units::NoUnits)
        ZELK_STATUS(xml.writeAttr("mUnits", Units::enum2Name(getUnits())));
    ZELK_STATUS(xml.closeNewNode("Factor"));
    return 0;
}

// ================================================================================================
// Layer factors and factor values
// ================================================================================================

LayerFactor::LayerFactor(FactorDef* definition, const QVariant& value, int units)
    : UlmarGenerics::UnitsSensitiveEntity(units), value(value), definition(definition)
{
}

LayerFactor::LayerFactor(const LayerFactor& other) = default;
LayerFactor::~LayerFactor() = default;

// Without a definition the name is empty, so matches finds no equal name and stops before it
// compares values.
QString LayerFactor::getFactorName() const { return definition ? definition->getInternalName() : QString(); }

// An empty list says either that this is no area factor or that there is no definition.
QStringList LayerFactor::areaOptions() const
{
    if (!definition || definition->getEntityType() != EntityType::EntityArea)
        return QStringList();
    return definition->getKeyOptions();
}

FactorValue::FactorValue(const QString& name, const QVariant& value, int units)
    : UlmarGenerics::UnitsSensitiveEntity(Units::NoUnits), name(name), value(value)
{
    setUnits(units);
}

FactorValue::~FactorValue() = default;

// ---- Options of a new factor

namespace {

// The metadata library answers an attribute's options in one text of at most this size.
constexpr int MetadataOptionsSize = 6400;

// Options are added only after the host call succeeded, so a failure leaves the list as it was.
// The attribute's current value is asked for because the call has a place for it, and is not used.
int appendAttributeOptions(const QString& name, QStringList& options)
{
    const QByteArray attrName = name.toLocal8Bit();
    char** texts = nullptr;
    int count = 0;
    char* current = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_options(attrName.constData(), &texts, &count, &current));
    for (int i = 0; i < count; ++i)
        options.append(QString::fromLocal8Bit(texts[i]));
    return 0;
}

int appendCalculatedOptions(const QString& name, QStringList& options)
{
    FactorTemplates* calcFactorCreator = FactorTemplates::instance();
    ZELK_CHECK_PTR(calcFactorCreator);
    options.append(calcFactorCreator->optionsOf(name));
    return 0;
}

// Raises on failure, where its two siblings return a status. factorValueOptions turns their status
// into the same exception, so the three end alike. An empty answer splits into one empty entry,
// which formatValueList later leaves out.
int appendMetadataOptions(const QString& name, QStringList& options)
{
    const QByteArray attrName = name.toLocal8Bit();
    QByteArray buffer(MetadataOptionsSize, '\0');
    ZELK_RAISE_ON_FAILURE(
        metadata__Interface_get_attribute_options(attrName.constData(), buffer.data(), MetadataOptionsSize));
    options.append(QString::fromLocal8Bit(buffer.constData()).split(QLatin1Char('|')));
    return 0;
}

} // namespace

// Collects the first options of a new factor: kind 0 asks the host attribute, 1 the calculated
// templates and 2 the metadata library. Another kind gives an empty list without an error. A
// failure is shown in the error box, and the caller sees just a list without those options.
QStringList factorValueOptions(const QString& name, int kind)
{
    QStringList options;
    guardedRun([&] {
        int status = 0;
        switch (kind) {
        case 0:
            status = appendAttributeOptions(name, options);
            break;
        case 1:
            status = appendCalculatedOptions(name, options);
            break;
        case 2:
            status = appendMetadataOptions(name, options);
            break;
        default:
            break;
        }
        // Turns a failing status into an exception inside the guarded block, since that is what
        // brings up the error box. A returned status would be lost, as this function has no way to
        // pass one on.
        ZELK_RAISE_ON_FAILURE(status);
    });
    return options;
}

} // namespace ZELK
