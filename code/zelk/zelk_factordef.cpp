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
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"
#include "zelk_techevaluation.h"

namespace Units = UlmarGenerics::Units;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::BoolProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

namespace ZELK {

namespace {

constexpr int NULL_DID = -1;
constexpr int StatusNotAnOption = 876221;
// The host's attribute value texts fit this buffer.
constexpr int AttrValueSize = 64;
constexpr int SummaryValueSize = 192;
constexpr double PlacementTolerance = 1e-6;

// A catalog text of this component.
QString catalogText(int id, const char* english) { return ZELK::catalogText("zelk_factordef", id, english); }

// ---- Number texts

QString fixedText(double value, int precision)
{
    return Units::GenUlmarRemoveTrailingZeros(QStringLiteral("%1").arg(value, 0, 'f', precision));
}

QString generalText(double value) { return QStringLiteral("%1").arg(value, 0, 'g'); }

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

int parentOf(int id)
{
    int parent = -1;
    ZELK_RAISE_ON_FAILURE(zelk__proxy_get_parent_id(id, &parent));
    return parent;
}

const KbnAttrDef* attributeRecord(void* record) { return static_cast<const KbnAttrDef*>(record); }

// The entity types whose factors divide a constraint by a class of items.
bool isDetalizationEntity(int entityType)
{
    return entityType == EntityType::EntityGeneric || entityType == EntityType::EntityNet ||
           entityType == EntityType::EntityComponent || entityType == EntityType::EntityFeature;
}

int nextFactorId()
{
    static int counter = 1;
    return counter++;
}

// Sets the value the evaluation answers: the body's value, or the start value after the
// error box when the body raises.
template <typename Body>
QVariant evaluateOr(QVariant& value, const QVariant& startValue, Body&& body)
{
    value = guarded(startValue, std::forward<Body>(body));
    return value;
}

const char* const kEvalMethodNames[] = {"Attribute", "Calculate", "Summary", "Area Analysis", "Subclass", "Scan"};
const char* const kRoundDirectionNames[] = {"Up", "Down", "Closest"};

} // namespace

// ================================================================================================
// Name maps
// ================================================================================================

QString evalMethodName(int method)
{
    if (method < 0 || method > EvaluationMethod::EvaluationMethodScan)
        return QString();
    return QString::fromLatin1(kEvalMethodNames[method]);
}

int evalMethodFromName(const QString& name)
{
    if (name.compare(QLatin1String("Detalization"), Qt::CaseInsensitive) == 0)
        return EvaluationMethod::EvaluationMethodDetalization;
    for (int method = 0; method <= EvaluationMethod::EvaluationMethodScan; ++method)
        if (name == QLatin1String(kEvalMethodNames[method]))
            return method;
    return EvaluationMethod::EvaluationMethodUndefined;
}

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

FactorDef* FactorDef::scratchFactor()
{
    static FactorDef* scratch = nullptr;
    if (!scratch) {
        scratch = new FactorDef();
    } else {
        scratch->d = FactorDefData();
        scratch->d.mId = nextFactorId();
    }
    return scratch;
}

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
            QList<BaseProperty*> properties;
            getProperties(properties);
            QString valueTypeText;
            properties.append(new TextProperty(QStringLiteral("mValueType"), &valueTypeText));
            status = BaseProperty::readPropertiesFromXML(xml, properties);
            if (status == 0) {
                d.mValueType = valueTypeFromName(valueTypeText);
                if (d.mValueType == ValueType::DoubleUnits || d.mValueType == ValueType::Double) {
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
            d.mFactorKind = evalMethodFromName(d.mExtractMethod) == EvaluationMethod::EvaluationMethodCalculate
                                ? Calculated
                                : UserDefined;
            // Two factors of old sets stand for host attributes today.
            const char* oldAttribute = nullptr;
            if (d.mInternalName == QLatin1String("Copper"))
                oldAttribute = ".copper_weight";
            else if (d.mInternalName == QLatin1String("LayerTechnology"))
                oldAttribute = ".layer_hdi_type";
            if (oldAttribute) {
                d.mKvfppAttributeName = QString::fromLatin1(oldAttribute);
                d.mFactorKind = UserDefined;
                d.mIsUserFactor = true;
            }
            setUnits(Units::name2Enum(d.mUnits));
        }
        status = xml.closeExistingNode(name);
        if (status != 0)
            return status;
    }
}

int FactorDef::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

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

FactorDef* FactorDef::createConcrete()
{
    return guarded<FactorDef*>(nullptr, [this]() -> FactorDef* {
        const QByteArray name = d.mInternalName.toUtf8();
        if (d.mFactorKind == Calculated) {
            FactorDef* factor = createCalculatedFactor(*this, d.mInternalName);
            if (!factor)
                gen__log_write("WARNING", "Calculated factor <%s> is obsolete and not supported in this version",
                               name.constData());
            return factor;
        }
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
        if (evalMethodFromName(d.mExtractMethod) == EvaluationMethod::EvaluationMethodDetalization) {
            gen__log_write("WARNING", "Subclass factor <%s> is obsolete and not supported in this version",
                           name.constData());
            return nullptr;
        }
        failAssertionAs("kind of a read factor", StatusInternal, __FILE__, __LINE__);
    });
}

bool FactorDef::updateFactorDef(const FactorDef&) { return false; }

QString FactorDef::formatValueList(const QStringList& values, int sourceUnits, int factorUnits) const
{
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
    if (d.mValueType == ValueType::DoubleUnits && numbers.size() >= 2 &&
        !std::is_sorted(numbers.begin(), numbers.end())) {
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < numbers.size(); ++i) {
            texts[i] = Units::GenUlmarRemoveTrailingZeros(generalText(numbers[i]));
            numbers[i] = texts[i].toDouble();
        }
    }
    if (convert)
        for (int i = 0; i < numbers.size(); ++i)
            texts[i] = fixedText(Units::units2Units(numbers[i], source, factorUnits), 6);
    return texts.join(QLatin1Char('|'));
}

QStringList FactorDef::setOptions(const QStringList& values, int units, QString& message)
{
    message.clear();
    const QString text = formatValueList(values, units, getUnits());
    if (text == d.mOptions)
        return QStringList();
    const QStringList list = text.split(QLatin1Char('|'));
    if (!checkValuesInRange(list, units, message))
        return QStringList();
    d.mOptions = text;
    d.mOptionsChanged = true;
    return list;
}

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

void FactorDef::setOptionsFromList(const QStringList& values, int units)
{
    d.mOptions = formatValueList(values, units, getUnits());
}

bool FactorDef::refreshOptions(const QStringList&, bool) { return false; }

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

bool FactorDef::setRoundDirection(int direction)
{
    if (direction == d.mRoundDirection)
        return false;
    d.mRoundDirection = direction;
    d.mRounding = roundDirectionName(direction);
    d.mRoundingChanged = true;
    return true;
}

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

unsigned char FactorDef::valueKeyIndex(const QVariant& value, int units)
{
    return guarded<unsigned char>(255, [&]() -> unsigned char {
        if (isIntegerValue(value))
            return static_cast<unsigned char>((value.toLongLong() + 1) & 0xFF);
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

QString FactorDef::getDisplayName() const { return d.mDisplayName.isEmpty() ? d.mInternalName : d.mDisplayName; }

bool FactorDef::isUserFactor() const { return d.mIsUserFactor; }
int FactorDef::getKindCode() const { return d.mFactorKind; }
int FactorDef::getId() const { return d.mId; }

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

void FactorDef::setChanged(bool changed)
{
    d.mDescChanged = changed;
    d.mDisplayNameChanged = changed;
    d.mOptionsChanged = changed;
    d.mRoundingChanged = changed;
}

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

int FactorDef::getEntityType() { return EntityType::EntityUndefined; }
QStringList FactorDef::getSupportedEntityTypes() { return QStringList(); }
int FactorDef::getEvalMethod() const { return evalMethodFromName(d.mExtractMethod); }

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

bool FactorDef::hasUnits() const
{
    return d.mValueType == ValueType::DoubleUnits || (d.mValueType == ValueType::TextOptionsType &&
                                                      (getUnits() == Units::Millimeter || getUnits() == Units::Mil));
}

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
        if (number < d.mMin || number > d.mMax)
            bad.append(convert ? fixedText(Units::units2Units(number, getUnits(), units), 6) : value);
    }
    return bad.isEmpty();
}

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
    default:
        failAssertionAs("value type has a form in units", StatusInternal, __FILE__, __LINE__);
    }
}

QVariant FactorDef::checkValue(const QVariant& value, bool& inOptions)
{
    inOptions = false;
    return guarded(QVariant(), [&]() -> QVariant {
        if (isIntegerValue(value))
            return value;
        if (isTextValue(value)) {
            const QStringList options = getKeyOptions();
            const QString text = value.toString();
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
            double lower = -1.0;
            for (const QString& optionText : options) {
                const double option = optionText.toDouble();
                if (std::fabs(number - lower) <= PlacementTolerance)
                    return QVariant(lower);
                if (std::fabs(number - option) <= PlacementTolerance)
                    return QVariant(option);
                if (lower <= number && number <= option) {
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
            return QVariant(options.last().toDouble());
        }
        failAssertionAs("value is an integer, a text or a double", StatusInternal, __FILE__, __LINE__);
    });
}

QString FactorDef::oldFactorNameOfAttribute(const QString& attributeName)
{
    if (attributeName == QLatin1String(".copper_weight"))
        return QStringLiteral("Copper");
    if (attributeName == QLatin1String(".layer_hdi_type"))
        return QStringLiteral("LayerTechnology");
    return QString();
}

void FactorDef::deriveFromStoredTexts()
{
    d.mEntityType = entityTypeFromName(d.mEntity);
    d.mEvalMethod = evalMethodFromName(d.mExtractMethod);
    d.mRoundDirection = getRoundDirection(d.mRounding);
}

// ================================================================================================
// Calculated kinds
// ================================================================================================

EntityCalculatedFactorDef::EntityCalculatedFactorDef(const QString& internalName, int valueType, int units,
                                                     int entityType, bool isUserFactor, int kind)
    : FactorDef(kind, EvaluationMethod::EvaluationMethodCalculate, internalName, valueType, isUserFactor, units,
                entityType)
{
    d.mKvfppAttributeName.clear();
}

EntityCalculatedFactorDef::EntityCalculatedFactorDef(const FactorDef& src) : FactorDef(src)
{
    deriveFromStoredTexts();
    d.mKvfppAttributeName.clear();
}

int EntityCalculatedFactorDef::getEntityType() { return d.mEntityType; }

int EntityCalculatedFactorDef::stepOfEntity(int entityId)
{
    if (zelk__proxy_is_layer(entityId))
        entityId = parentOf(entityId);
    try {
        ZELK_ASSERT(zelk__proxy_is_step(entityId));
    } catch (...) {
        reportCurrentException();
        return -1;
    }
    return entityId;
}

namespace {

// The fixed options of an option kind, with the range 0 to (number of options - 1).
void setFixedOptions(FactorDef& factor, const QStringList& options)
{
    factor.setOptionsFromList(options, Units::NoUnits);
    factor.setMin(0.0);
    factor.setMax(std::max<int>(static_cast<int>(options.size()) - 1, 0));
}

const QVariant NoText{QString()};
const QVariant NoNumber{0};

} // namespace

// ---- Classification

ClassificationTypeFactorDef::ClassificationTypeFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("PMC"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityGeneric, true, Classification)
{
    initDefinition();
}

ClassificationTypeFactorDef::ClassificationTypeFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}

FactorDef* ClassificationTypeFactorDef::createConcrete() { return new ClassificationTypeFactorDef(*this); }

void ClassificationTypeFactorDef::initDefinition()
{
    d.mDisplayName = QStringLiteral("Classification");
    d.mDesc =
        QStringLiteral("A Classification Set definition based on factor values defined under the Classifications tab");
    d.mDontCareValue = QStringLiteral("*");
    d.mConditionType = QStringLiteral("=");
    d.mMin = 0.0;
    d.mMax = 100.0;
}

QVariant ClassificationTypeFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        const int stpId = stepOfEntity(entityId);
        ZELK_ASSERT(stpId != NULL_DID);
        return QVariant(modelContext().getClassificationName(stpId));
    });
}

// ---- Layer count

LayerCountFactorDef::LayerCountFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("LayerCount"), ValueType::Double, Units::NoUnits, EntityType::EntityStep,
                                true, Calculated)
{
    initDefinition();
}

LayerCountFactorDef::LayerCountFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* LayerCountFactorDef::createConcrete() { return new LayerCountFactorDef(*this); }

void LayerCountFactorDef::initDefinition()
{
    setOptionsFromList({QStringLiteral("1"), QStringLiteral("128")}, Units::NoUnits);
    d.mMin = 0.0;
    d.mMax = 128.0;
}

QVariant LayerCountFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoNumber, [entityId]() -> QVariant {
        const int stpId = stepOfEntity(entityId);
        ZELK_ASSERT(stpId != NULL_DID);
        return readJobLayerCount(stpId);
    });
}

// ---- Minimum copper weight

MinCopperWeightFactorDef::MinCopperWeightFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("MinCopperWeight"), ValueType::DoubleUnits, Units::CopperOzPerSqFt,
                                EntityType::EntityStep, true, Calculated)
{
    initDefinition();
}

MinCopperWeightFactorDef::MinCopperWeightFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* MinCopperWeightFactorDef::createConcrete() { return new MinCopperWeightFactorDef(*this); }

void MinCopperWeightFactorDef::initDefinition()
{
    setOptionsFromList({QStringLiteral("0.375"), QStringLiteral("0.5")}, Units::NoUnits);
    d.mMin = 0.0;
    d.mMax = 10.0;
}

// Always in oz/ft^2 (code 30), whatever units are asked for: the checklist builder asks for 5
// and places the value among the options, which are held in the factor's own units 30; the
// technology rules convert the value from the factor's units into the rule's units themselves.
QVariant MinCopperWeightFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoNumber, [entityId]() -> QVariant {
        const int stpId = stepOfEntity(entityId);
        ZELK_ASSERT(stpId != NULL_DID);
        return readJobMinCopperWeight(stpId);
    });
}

// ---- Layer side

LayerSideFactorDef::LayerSideFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("LayerSide"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

LayerSideFactorDef::LayerSideFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* LayerSideFactorDef::createConcrete() { return new LayerSideFactorDef(*this); }

void LayerSideFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("inner"), QStringLiteral("outer")});
}

QVariant LayerSideFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    if (!zelk__proxy_is_layer(entityId))
        return getDefaultValue(value, entityId, units);
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        int side = 0;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_get_side_by_lyrid(entityId, &side));
        if (side == KBN_SIDE_TOP || side == KBN_SIDE_BOTTOM)
            return QVariant(QStringLiteral("Outer"));
        return QVariant(QStringLiteral("Inner"));
    });
}

QVariant LayerSideFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("Inner"));
    return value;
}

// ---- Layer plated

LayerPlatedFactorDef::LayerPlatedFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("LayerPlated"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

LayerPlatedFactorDef::LayerPlatedFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* LayerPlatedFactorDef::createConcrete() { return new LayerPlatedFactorDef(*this); }

void LayerPlatedFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("True"), QStringLiteral("False")});
}

QVariant LayerPlatedFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    if (!zelk__proxy_is_layer(entityId))
        return getDefaultValue(value, entityId, units);
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        bool plated = false;
        ZELK_RAISE_ON_FAILURE(kbn__stp_is_lyr_plated(entityId, &plated));
        return QVariant(plated ? QStringLiteral("True") : QStringLiteral("False"));
    });
}

QVariant LayerPlatedFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("False"));
    return value;
}

// ---- Drill layer type

DrillLayerTypeFactorDef::DrillLayerTypeFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("DrillLayerType"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

DrillLayerTypeFactorDef::DrillLayerTypeFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* DrillLayerTypeFactorDef::createConcrete() { return new DrillLayerTypeFactorDef(*this); }

void DrillLayerTypeFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("Through"), QStringLiteral("Buried"), QStringLiteral("Blind")});
}

QVariant DrillLayerTypeFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    if (!zelk__proxy_is_layer(entityId))
        return getDefaultValue(value, entityId, units);
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        const QVariant through(QStringLiteral("Through"));
        KbnLayerRec record{};
        bool found = false;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyrid2lyr_struc(entityId, &record, &found));
        // Only a drill layer of the board (its two layer-class words) has a drill type.
        if (!found || record.context != KBN_CTX_BOARD || record.type != KBN_LYR_DRILL)
            return through;
        int drillType = -1;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_drill_type(entityId, &drillType));
        switch (drillType) {
        case KBN_DRILL_BLIND_TOP:
        case KBN_DRILL_BLIND_BOTTOM:
            return QVariant(QStringLiteral("Blind"));
        case KBN_DRILL_BURIED:
            return QVariant(QStringLiteral("Buried"));
        default:
            return through;
        }
    });
}

QVariant DrillLayerTypeFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("Through"));
    return value;
}

// ---- Design centre

namespace {

// The host's design centres; the list is empty after a failure.
int hostDesignCentres(QStringList& names)
{
    names.clear();
    char** list = nullptr;
    int count = 0;
    const int status = gen__ulmar_get_dc_list(&list, &count);
    if (status == 0) {
        for (int i = 0; i < count; ++i)
            names << QString::fromUtf8(list[i]);
    }
    gen__str_list_text_free(list, count);
    return status;
}

} // namespace

DesignCenterFactorDef::DesignCenterFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("DesignCenter"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityGeneric, true, Calculated)
{
    initDefinition();
}

DesignCenterFactorDef::DesignCenterFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* DesignCenterFactorDef::createConcrete() { return new DesignCenterFactorDef(*this); }

void DesignCenterFactorDef::initDefinition() { refreshOptions(QStringList(), false); }

bool DesignCenterFactorDef::refreshOptions(const QStringList&, bool)
{
    QStringList names;
    const int status = hostDesignCentres(names);
    if (status != 0) {
        gen__log_write("ERROR", "Received status %d when trying to get list of Design Centers", status);
        names.clear();
    }
    setOptionsFromList(names, Units::NoUnits);
    // The centre is the job's, while the stored entity name stays "Generic".
    d.mEntityType = EntityType::EntityJob;
    d.mMin = 0.0;
    d.mMax = std::max<int>(static_cast<int>(names.size()) - 1, 0);
    return true;
}

QVariant DesignCenterFactorDef::evaluate(QVariant& value, int, int)
{
    return evaluateOr(value, NoText, []() -> QVariant {
        char name[GEN_DC_NAME_SIZE] = {};
        ZELK_RAISE_ON_FAILURE(gen__ulmar_get_current_dc(name));
        return QVariant(QString::fromUtf8(name));
    });
}

// ---- Step properties

StepPropertyFactorDef::StepPropertyFactorDef(const QString& internalName, int valueType, int units)
    : EntityCalculatedFactorDef(internalName, valueType, units, EntityType::EntityStep, true, Calculated)
{
}

StepPropertyFactorDef::StepPropertyFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}

QVariant StepPropertyFactorDef::readProperty(int entityId, int units, bool isDistance)
{
    ZELK_ASSERT(mPropId >= 0);
    const int stpId = stepOfEntity(entityId);
    ZELK_ASSERT(stpId != NULL_DID);
    char text[KBN_VALUE_SIZE] = {};
    double number = 0.0;
    bool valid = false;
    ZELK_RAISE_ON_FAILURE(kbn__stp_get_dprp(stpId, mPropId, text, &number, &valid));
    if (!valid)
        return QVariant(QString());
    if (!isDistance)
        return QVariant(number);
    // Units 5 asks for the factor's own units, in which its options and range are held.
    const int target = units == Units::NoUnits ? getUnits() : units;
    return QVariant(Units::units2Units(number, Units::Pix, target));
}

DistStepPropertyFactorDef::DistStepPropertyFactorDef(const QString& internalName)
    : StepPropertyFactorDef(internalName, ValueType::DoubleUnits, Units::Mil)
{
    initDefinition();
}

DistStepPropertyFactorDef::DistStepPropertyFactorDef(const FactorDef& src) : StepPropertyFactorDef(src) {}
FactorDef* DistStepPropertyFactorDef::createConcrete() { return new DistStepPropertyFactorDef(*this); }

void DistStepPropertyFactorDef::initDefinition()
{
    d.mMin = Units::units2Units(0.0, Units::Mil, getUnits());
    d.mMax = Units::units2Units(100.0, Units::Mil, getUnits());
    setOptionsFromList({QStringLiteral("0"), QStringLiteral("100")}, Units::NoUnits);
    mPropId = stepPropertyId(d.mInternalName);
}

QVariant DistStepPropertyFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    return evaluateOr(value, NoText, [this, entityId, units]() { return readProperty(entityId, units, true); });
}

RatioStepPropertyFactorDef::RatioStepPropertyFactorDef(const QString& internalName)
    : StepPropertyFactorDef(internalName, ValueType::Double, Units::NoUnits)
{
    initDefinition();
}

RatioStepPropertyFactorDef::RatioStepPropertyFactorDef(const FactorDef& src) : StepPropertyFactorDef(src) {}
FactorDef* RatioStepPropertyFactorDef::createConcrete() { return new RatioStepPropertyFactorDef(*this); }

void RatioStepPropertyFactorDef::initDefinition()
{
    d.mMin = 0.0;
    d.mMax = 100.0;
    setOptionsFromList({QStringLiteral("0"), QStringLiteral("100")}, Units::NoUnits);
    mPropId = stepPropertyId(d.mInternalName);
}

QVariant RatioStepPropertyFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    return evaluateOr(value, NoText, [this, entityId, units]() { return readProperty(entityId, units, false); });
}

// ---- Stack-up position

StackupPositionFactorDef::StackupPositionFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("Stackup position"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

StackupPositionFactorDef::StackupPositionFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* StackupPositionFactorDef::createConcrete() { return new StackupPositionFactorDef(*this); }

void StackupPositionFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("buildup"), QStringLiteral("core")});
}

QVariant StackupPositionFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        KbnAttrVal attrValue{};
        ZELK_RAISE_ON_FAILURE(kbn__etr_name2val(entityId, ".layer_hdi_type", &attrValue));
        char text[KBN_VALUE_SIZE] = {};
        const int status = kbn__atr_get_val_str(entityId, &attrValue, text);
        kbn__atr_val_free(entityId, &attrValue);
        ZELK_RAISE_ON_FAILURE(status);
        return QVariant(QString::fromUtf8(text));
    });
}

QVariant StackupPositionFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("buildup"));
    return value;
}

// ---- Solder-mask type

SolderMaskTypeFactorDef::SolderMaskTypeFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("Soldermask type"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

SolderMaskTypeFactorDef::SolderMaskTypeFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* SolderMaskTypeFactorDef::createConcrete() { return new SolderMaskTypeFactorDef(*this); }

void SolderMaskTypeFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("soldermask"), QStringLiteral("coverlay"), QStringLiteral("covercoat")});
}

QVariant SolderMaskTypeFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        int subtype = 0;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_get_subtype(entityId, &subtype));
        if (subtype != KBN_SUBTYPE_COVERLAY && subtype != KBN_SUBTYPE_COVERCOAT)
            return QVariant(QStringLiteral("soldermask"));
        char name[KBN_NAME_SIZE] = {};
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_subtype_to_name(subtype, name));
        return QVariant(QString::fromUtf8(name));
    });
}

QVariant SolderMaskTypeFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("soldermask"));
    return value;
}

// ---- Making calculated factors by name

namespace {

bool isDistanceStepProperty(const QString& name)
{
    return isStepPropertyInRange(name, 0, 9) || isStepPropertyInRange(name, 14, 37);
}

bool isRatioStepProperty(const QString& name) { return isStepPropertyInRange(name, 10, 13); }

template <typename StepKind>
EntityCalculatedFactorDef* withRowDisplayName(StepKind* factor)
{
    QString message;
    factor->setDisplayName(stepPropertyDisplayName(factor->getInternalName()), message);
    return factor;
}

} // namespace

EntityCalculatedFactorDef* createCalculatedFactor(const QString& name)
{
    if (isDistanceStepProperty(name))
        return withRowDisplayName(new DistStepPropertyFactorDef(name));
    if (isRatioStepProperty(name))
        return withRowDisplayName(new RatioStepPropertyFactorDef(name));
    if (name == QLatin1String("LayerCount"))
        return new LayerCountFactorDef();
    if (name == QLatin1String("MinCopperWeight"))
        return new MinCopperWeightFactorDef();
    if (name == QLatin1String("LayerSide"))
        return new LayerSideFactorDef();
    if (name == QLatin1String("DrillLayerType"))
        return new DrillLayerTypeFactorDef();
    if (name == QLatin1String("DesignCenter"))
        return new DesignCenterFactorDef();
    if (name == QLatin1String("PMC"))
        return new ClassificationTypeFactorDef();
    if (name == QLatin1String("Stackup position"))
        return new StackupPositionFactorDef();
    if (name == QLatin1String("Soldermask type"))
        return new SolderMaskTypeFactorDef();
    if (name == QLatin1String("LayerPlated"))
        return new LayerPlatedFactorDef();
    return nullptr;
}

EntityCalculatedFactorDef* createCalculatedFactor(const FactorDef& definition, const QString& name)
{
    if (isDistanceStepProperty(name)) {
        auto* factor = new DistStepPropertyFactorDef(definition);
        factor->initDefinition();
        return withRowDisplayName(factor);
    }
    if (isRatioStepProperty(name)) {
        auto* factor = new RatioStepPropertyFactorDef(definition);
        factor->initDefinition();
        return withRowDisplayName(factor);
    }
    if (name == QLatin1String("LayerCount"))
        return new LayerCountFactorDef(definition);
    if (name == QLatin1String("MinCopperWeight"))
        return new MinCopperWeightFactorDef(definition);
    if (name == QLatin1String("LayerSide"))
        return new LayerSideFactorDef(definition);
    if (name == QLatin1String("DrillLayerType"))
        return new DrillLayerTypeFactorDef(definition);
    if (name == QLatin1String("DesignCenter"))
        return new DesignCenterFactorDef(definition);
    if (name == QLatin1String("Stackup position"))
        return new StackupPositionFactorDef(definition);
    if (name == QLatin1String("Soldermask type"))
        return new SolderMaskTypeFactorDef(definition);
    if (name == QLatin1String("LayerPlated"))
        return new LayerPlatedFactorDef(definition);
    return nullptr;
}

// ---- The step design-property table

const QList<StepProperty>& stepProperties()
{
    static const QList<StepProperty> rows = {
        {0, QStringLiteral("MinArBlindVia"), QStringLiteral("Min Annual Ring Blind Via")},
        {1, QStringLiteral("MinArBuriedVia"), QStringLiteral("Min Annual Ring Buried Via")},
        {2, QStringLiteral("MinArPressfitPth"), QStringLiteral("Min Annual Ring Pressfit Pth")},
        {3, QStringLiteral("MinArPth"), QStringLiteral("Min Annual Ring PTH")},
        {4, QStringLiteral("MinArVia"), QStringLiteral("Min Annual Ring Via")},
        {5, QStringLiteral("MinHoleToHole"), QStringLiteral("Min Hole To Hole")},
        {6, QStringLiteral("MinSoldermaskClearanceBgaPads"), QStringLiteral("Min Soldermask Clearance BGA Pads")},
        {7, QStringLiteral("MinSoldermaskClearanceNpth"), QStringLiteral("Min Soldermask Clearance NPTH")},
        {8, QStringLiteral("MinSoldermaskClearancePthPads"), QStringLiteral("Min Soldermask Clearance PTH Pads")},
        {9, QStringLiteral("MinSoldermaskClearanceSmdPads"), QStringLiteral("Min Soldermask Clearance SMD Pads")},
        {10, QStringLiteral("MaxAspectRatioBlindVia"), QStringLiteral("Max Aspect Ratio Blind Via")},
        {11, QStringLiteral("MaxAspectRatioBurriedVia"), QStringLiteral("Max Aspect Ratio Burried Via")},
        {12, QStringLiteral("MaxAspectRatioPth"), QStringLiteral("Max Aspect Ratio PTH")},
        {13, QStringLiteral("MaxAspectRatioNpth"), QStringLiteral("Max Aspect Ratio NPTH")},
        {14, QStringLiteral("TypicalTraceToTrace"), QStringLiteral("Typical Trace to Trace")},
        {15, QStringLiteral("TypicalTraceToTraceInner"), QStringLiteral("Typical Trace to Trace (Inner)")},
        {16, QStringLiteral("TypicalTraceToTraceOuter"), QStringLiteral("Typical Trace to Trace (Outer)")},
        {17, QStringLiteral("TypicalTraceWidth"), QStringLiteral("Typical Trace Width")},
        {18, QStringLiteral("TypicalTraceWidthInner"), QStringLiteral("Typical Trace Width (Inner)")},
        {19, QStringLiteral("TypicalTraceWidthOuter"), QStringLiteral("Typical Trace Width (Outer)")},
        {20, QStringLiteral("TypicalTraceToPad"), QStringLiteral("Typical Trace to Pad")},
        {21, QStringLiteral("TypicalTraceToPadInner"), QStringLiteral("Typical Trace to Pad (Inner)")},
        {22, QStringLiteral("TypicalTraceToPadOuter"), QStringLiteral("Typical Trace to Pad (Outer)")},
        {23, QStringLiteral("TypicalPadToPad"), QStringLiteral("Typical Pad to Pad")},
        {24, QStringLiteral("TypicalPadToPadInner"), QStringLiteral("Typical Pad to Pad (Inner)")},
        {25, QStringLiteral("TypicalPadToPadOuter"), QStringLiteral("Typical Pad to Pad (Outer)")},
        {26, QStringLiteral("MinNpthHoleToCopper"), QStringLiteral("Min NPTH Hole to Copper")},
        {27, QStringLiteral("MinPthHoleToCopper"), QStringLiteral("Min PTH Hole to Copper")},
        {28, QStringLiteral("MinViaHoleToCopper"), QStringLiteral("Min Via Hole to Copper")},
        {29, QStringLiteral("MinBoardEdgeToCopper"), QStringLiteral("Min Board Edge to Copper")},
        {30, QStringLiteral("EdaMinPartPitch"), QStringLiteral("EDA Min Part Pitch")},
        {31, QStringLiteral("EdaMinPackageSize"), QStringLiteral("EDA Min Package Size")},
        {32, QStringLiteral("EdaMinSpacingBetweenPackages"), QStringLiteral("EDA Min Spacing Between Packages")},
        {33, QStringLiteral("MrkMinPartPitch"), QStringLiteral("MRK Min Part Pitch")},
        {34, QStringLiteral("MrkMinPackageSize"), QStringLiteral("MRK Min Package Size")},
        {35, QStringLiteral("MrkMinSpacingBetweenPackages"), QStringLiteral("MRK Min Spacing Between Packages")},
        {36, QStringLiteral("StackedMicroVias"), QStringLiteral("Stacked Micro Vias")},
        {37, QStringLiteral("StaggeredMicroVias"), QStringLiteral("Staggered Micro Vias")},
    };
    return rows;
}

namespace {
QMap<QString, QPair<QString, int>> buildStepPropertyMap()
{
    QMap<QString, QPair<QString, int>> map;
    for (const StepProperty& row : stepProperties())
        map.insert(row.internalName, qMakePair(row.displayName, row.id));
    return map;
}
} // namespace

const QMap<QString, QPair<QString, int>> stepPropertyMap = buildStepPropertyMap();

QString stepPropertyDisplayName(const QString& internalName) { return stepPropertyMap.value(internalName).first; }

int stepPropertyId(const QString& internalName)
{
    const auto it = stepPropertyMap.constFind(internalName);
    return it == stepPropertyMap.constEnd() ? 0 : it.value().second;
}

bool isStepPropertyInRange(const QString& internalName, int firstId, int lastId)
{
    const auto it = stepPropertyMap.constFind(internalName);
    if (it == stepPropertyMap.constEnd())
        return false;
    const int id = it.value().second;
    return id >= std::min(firstId, lastId) && id <= std::max(firstId, lastId);
}

// ================================================================================================
// Attribute factors
// ================================================================================================

QString attributeBooleanText(const QString& hostText)
{
    if (hostText.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("True");
    if (hostText.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("False");
    return hostText.toInt() < 1 ? QStringLiteral("False") : QStringLiteral("True");
}

EntityAttrFactorDef::EntityAttrFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units,
                                         int entityType)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodAttribute, internalName, valueType, isUserFactor, units,
                entityType)
{
}

EntityAttrFactorDef::EntityAttrFactorDef(const FactorDef& src) : FactorDef(src) { deriveFromStoredTexts(); }

FactorDef* EntityAttrFactorDef::createConcrete() { return new EntityAttrFactorDef(*this); }

bool EntityAttrFactorDef::isConsistent() const
{
    return d.mEvalMethod == EvaluationMethod::EvaluationMethodAttribute && d.mEntityType != EntityType::EntitySummary;
}

#define ATTR_FACTOR_CONSISTENCY                                                               \
    "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodAttribute && mEntityType != " \
    "EntityType::EntitySummary"

int EntityAttrFactorDef::getEntityType()
{
    if (!isConsistent()) {
        logFailedCheck(ATTR_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return d.mEntityType;
}

QVariant EntityAttrFactorDef::readAttributeValue(int entityId, int units, bool defaultValue)
{
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    int attrNum = -1;
    ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_num(d.mEntityType, name.constData(), &attrNum));
    ZELK_ASSERT(attrNum > -1);
    char text[AttrValueSize] = {};
    if (defaultValue)
        ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_default_val(entityId, attrNum, units, text));
    else
        ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_val(entityId, attrNum, units, text));
    int tableId = -1;
    void* record = nullptr;
    ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_info(attrNum, &tableId, &record));
    const KbnAttrDef* attr_elem_struc = attributeRecord(record);
    ZELK_ASSERT_AS(isPresent(attr_elem_struc), "L_PTR(attr_elem_struc)", StatusInternal);
    ZELK_ASSERT_AS(attr_elem_struc->ent_mask & d.mEntityType, "attr_elem_struc->ent_mask & mEntityType",
                   StatusInternal);
    const QString valueText = QString::fromUtf8(text);
    switch (attr_elem_struc->type) {
    case KBN_ATTR_INT:
    case KBN_ATTR_FLOAT:
        return QVariant(valueText.toDouble());
    case KBN_ATTR_BOOL:
        return QVariant(attributeBooleanText(valueText));
    default:
        return QVariant(valueText);
    }
}

QVariant EntityAttrFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    value = QVariant();
    if (!isConsistent()) {
        logFailedCheck(ATTR_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return value;
    }
    return evaluateOr(value, QVariant(), [this, entityId, units]() mutable -> QVariant {
        switch (d.mEntityType) {
        case EntityType::EntityJob:
            if (zelk__proxy_is_layer(entityId))
                entityId = parentOf(entityId);
            if (zelk__proxy_is_step(entityId))
                entityId = parentOf(entityId);
            ZELK_ASSERT(zelk__proxy_is_job(entityId));
            return readAttributeValue(entityId, units, false);
        case EntityType::EntityStep:
            if (zelk__proxy_is_layer(entityId))
                entityId = parentOf(entityId);
            ZELK_ASSERT(zelk__proxy_is_step(entityId));
            return readAttributeValue(entityId, units, false);
        case EntityType::EntityLayer:
            ZELK_ASSERT(zelk__proxy_is_layer(entityId));
            return readAttributeValue(entityId, units, false);
        case EntityType::EntityComponent:
        case EntityType::EntityFeature: {
            const QByteArray name = d.mKvfppAttributeName.toUtf8();
            char text[AttrValueSize] = {};
            ZELK_RAISE_ON_FAILURE(zelk__proxy_get_fattr_val(d.mEntityType, entityId, name.constData(), units, text));
            return QVariant(QString::fromUtf8(text));
        }
        default:
            return QVariant();
        }
    });
}

QVariant EntityAttrFactorDef::getDefaultValue(QVariant& value, int entityId, int units)
{
    value = QVariant();
    if (d.mEntityType != EntityType::EntityJob && d.mEntityType != EntityType::EntityStep &&
        d.mEntityType != EntityType::EntityLayer)
        return value;
    return evaluateOr(value, QVariant(),
                      [this, entityId, units]() { return readAttributeValue(entityId, units, true); });
}

QStringList EntityAttrFactorDef::getSupportedEntityTypes()
{
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    QStringList supported;
    const QMap<int, QString>* names = entityTypeNames();
    for (auto it = names->constBegin(); it != names->constEnd(); ++it) {
        int attrNum = -1;
        const int status = zelk__proxy_get_attr_num(it.key(), name.constData(), &attrNum);
        if (status != 0)
            ZELK_RECORD(status);
        else if (attrNum > -1)
            supported.append(it.value());
    }
    return supported;
}

bool EntityAttrFactorDef::isUserAttribute()
{
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    int attrNum = -1;
    const int status = zelk__proxy_get_attr_num(d.mEntityType, name.constData(), &attrNum);
    if (status != 0) {
        ZELK_RECORD(status);
        return true;
    }
    if (attrNum < 0)
        return true;
    return guarded(false, [this, &name]() {
        bool isUser = false;
        ZELK_RAISE_ON_FAILURE(zelk__proxy_is_user_attr(d.mEntityType, name.constData(), &isUser));
        return isUser;
    });
}

// ================================================================================================
// Summary factors
// ================================================================================================

SummaryAttrFactorDef::SummaryAttrFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units,
                                           int entityType)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodSummary, internalName, valueType, isUserFactor, units,
                entityType)
{
}

SummaryAttrFactorDef::SummaryAttrFactorDef(const FactorDef& src) : FactorDef(src) { deriveFromStoredTexts(); }

FactorDef* SummaryAttrFactorDef::createConcrete() { return new SummaryAttrFactorDef(*this); }

bool SummaryAttrFactorDef::isConsistent() const
{
    return d.mEvalMethod == EvaluationMethod::EvaluationMethodSummary && d.mEntityType == EntityType::EntitySummary;
}

#define SUMMARY_FACTOR_CONSISTENCY                                                          \
    "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodSummary && mEntityType == " \
    "EntityType::EntitySummary"

int SummaryAttrFactorDef::getEntityType()
{
    if (!isConsistent()) {
        logFailedCheck(SUMMARY_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return EntityType::EntitySummary;
}

QStringList SummaryAttrFactorDef::getSupportedEntityTypes()
{
    if (!isConsistent())
        logFailedCheck(SUMMARY_FACTOR_CONSISTENCY, __FILE__, __LINE__);
    return {QStringLiteral("Summary")};
}

namespace {

QString withoutQuotes(const QString& text)
{
    int first = 0;
    int last = static_cast<int>(text.size());
    while (first < last && text[first] == QLatin1Char('"'))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char('"'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

QVariant SummaryAttrFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    value = QVariant();
    if (!isConsistent()) {
        logFailedCheck(SUMMARY_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return value;
    }
    return evaluateOr(value, QVariant(), [this, entityId, units]() -> QVariant {
        int jobId = -1;
        int stepId = -1;
        if (zelk__proxy_is_job(entityId)) {
            jobId = entityId;
        } else {
            int id = entityId;
            while (id >= 0 && !zelk__proxy_is_step(id))
                id = parentOf(id);
            stepId = id;
            if (stepId >= 0)
                jobId = parentOf(stepId);
        }
        char jobName[KBN_NAME_SIZE] = {};
        char stepName[KBN_NAME_SIZE] = {};
        if (jobId >= 0)
            ZELK_RAISE_ON_FAILURE(kbn__data_id2name(jobId, jobName));
        if (stepId >= 0)
            ZELK_RAISE_ON_FAILURE(kbn__data_id2name(stepId, stepName));

        const QByteArray name = d.mInternalName.toUtf8();
        char summary[SummaryValueSize] = {};
        ZELK_RAISE_ON_FAILURE(
            metadata__Interface_get_attribute_value(jobName, stepName, name.constData(), summary, SummaryValueSize));

        QString valueText;
        int summaryUnits = Units::NoUnits;
        for (const QString& item : QString::fromUtf8(summary).split(QLatin1Char(':'))) {
            const QStringList pair = item.split(QLatin1Char('='));
            if (pair.size() != 2)
                continue;
            const QString& key = pair[0];
            const QString itemValue = withoutQuotes(pair[1]);
            if (key.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                ZELK_ASSERT_AS(itemValue.compare(d.mInternalName, Qt::CaseInsensitive) == 0, "summary names the factor",
                               StatusInternal);
            else if (key.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
                valueText = itemValue;
            else if (key.compare(QLatin1String("units"), Qt::CaseInsensitive) == 0)
                summaryUnits = Units::name2Enum(itemValue);
        }
        if (valueText.isEmpty() || valueText.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0)
            valueText = d.mOptions.isEmpty() ? generalText(d.mMin) : d.mOptions.split(QLatin1Char('|')).first();

        int type = -1;
        ZELK_RAISE_ON_FAILURE(
            metadata__Interface_get_attribute_info(name.constData(), nullptr, nullptr, &type, nullptr));
        switch (type) {
        case KBN_ATTR_BOOL:
            if (valueText.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
                return QVariant(QStringLiteral("True"));
            if (valueText.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
                return QVariant(QStringLiteral("False"));
            return QVariant(valueText);
        case KBN_ATTR_INT:
        case KBN_ATTR_FLOAT: {
            double number = valueText.toDouble();
            if (summaryUnits != Units::NoUnits && units != Units::NoUnits && summaryUnits != units)
                number = Units::units2Units(number, summaryUnits, units);
            return QVariant(number);
        }
        default:
            return QVariant(valueText);
        }
    });
}

// ================================================================================================
// Area factors
// ================================================================================================

AreaFactorDef::AreaFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units, int entityType)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodArea, internalName, valueType, isUserFactor, units,
                entityType)
{
}

AreaFactorDef::AreaFactorDef(const FactorDef& src) : FactorDef(src)
{
    if (d.mOptions.isEmpty())
        setOptionsFromList({QStringLiteral("*")}, Units::NoUnits);
    deriveFromStoredTexts();
}

FactorDef* AreaFactorDef::createConcrete() { return new AreaFactorDef(*this); }

bool AreaFactorDef::isConsistent() const
{
    return d.mEvalMethod == EvaluationMethod::EvaluationMethodArea && d.mEntityType == EntityType::EntityArea;
}

#define AREA_FACTOR_CONSISTENCY \
    "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodArea && mEntityType == EntityType::EntityArea"

QVariant AreaFactorDef::evaluate(QVariant& value, int, int)
{
    value = QVariant();
    return value;
}

int AreaFactorDef::getEntityType()
{
    if (!isConsistent()) {
        logFailedCheck(AREA_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return EntityType::EntityArea;
}

QStringList AreaFactorDef::getSupportedEntityTypes()
{
    return guarded(QStringList(), [this]() {
        ZELK_ASSERT_AS(isConsistent(), AREA_FACTOR_CONSISTENCY, StatusInternal);
        return QStringList{QStringLiteral("Area")};
    });
}

// ================================================================================================
// Detalization factors
// ================================================================================================

DetalizationFactorDef::DetalizationFactorDef(int detalizationKind)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodDetalization, QString(), -1, true, Units::NoUnits,
                EntityType::EntityUndefined),
      mDetalizationKind(detalizationKind)
{
}

FactorDef* DetalizationFactorDef::createConcrete() { return new DetalizationFactorDef(*this); }

bool DetalizationFactorDef::updateFactorDef(const FactorDef& src)
{
    ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
    const FactorDefData& stored = src.data();
    if (stored.mFactorKind != d.mFactorKind || stored.mInternalName != d.mInternalName ||
        stored.mKvfppAttributeName != d.mKvfppAttributeName)
        return false;
    d.mDisplayName = stored.mDisplayName;
    d.mDesc = stored.mDesc;

    bool takeOptions = false;
    if (!d.mKvfppAttributeName.isEmpty()) {
        const bool classOfItems = d.mEntityType == EntityType::EntityNet ||
                                  d.mEntityType == EntityType::EntityComponent ||
                                  d.mEntityType == EntityType::EntityFeature;
        takeOptions = classOfItems && (d.mValueType == ValueType::TextOptionsType ||
                                       (d.mOptions == QLatin1String("*") && !stored.mOptions.isEmpty()));
    } else {
        takeOptions = d.mValueType == ValueType::TextOptionsType;
    }
    if (takeOptions)
        d.mOptions = stored.mOptions;
    if (d.mOptions != stored.mOptions)
        gen__log_write(
            "WARNING",
            "Incompatible options <%s> for the factor %s (%s) are ignored.\nOriginal options <%s> will be used",
            stored.mOptions.toUtf8().constData(), getDisplayName().toUtf8().constData(),
            d.mInternalName.toUtf8().constData(), d.mOptions.toUtf8().constData());
    return true;
}

QVariant DetalizationFactorDef::evaluate(QVariant& value, int, int)
{
    ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
    value = QVariant(d.mOptions);
    return value;
}

QVariant DetalizationFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = d.mOptions.isEmpty() ? QVariant() : QVariant(d.mOptions.split(QLatin1Char('|')).first());
    return value;
}

int DetalizationFactorDef::getEntityType()
{
    if (d.mEvalMethod != EvaluationMethod::EvaluationMethodDetalization) {
        logFailedCheck("mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodDetalization", __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return isDetalizationEntity(d.mEntityType) ? d.mEntityType : EntityType::EntityUndefined;
}

QStringList DetalizationFactorDef::getSupportedEntityTypes()
{
    return guarded(QStringList(), [this]() {
        ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
        ZELK_ASSERT(isDetalizationEntity(d.mEntityType));
        return QStringList{entityTypeNames()->value(d.mEntityType)};
    });
}

QString DetalizationFactorDef::getOptionDescription(const QString& optionName)
{
    ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
    const QStringList supportedOptions = d.mOptions.split(QLatin1Char('|'));
    ZELK_ASSERT(supportedOptions.contains(optionName));
    const auto it = mOptionDescriptions.constFind(optionName);
    return it == mOptionDescriptions.constEnd() ? optionName : it.value();
}

int DetalizationFactorDef::getDetalizationKind() const { return mDetalizationKind; }

bool DetalizationFactorDef::addOptionDescription(const QString& option, const QString& value)
{
    if (d.mOptions.isEmpty() || !d.mOptions.split(QLatin1Char('|')).contains(option) ||
        mOptionDescriptions.contains(option))
        return false;
    mOptionDescriptions.insert(option, value);
    return true;
}

void DetalizationFactorDef::finishDefinition()
{
    if (d.mDisplayName.isEmpty())
        d.mDisplayName = d.mInternalName;
    d.mEntity = entityTypeNames()->value(d.mEntityType);
}

void DetalizationFactorDef::takeOptionsFromHostAttribute(const QString& attributeName, int valueType, int entityType)
{
    const QByteArray name = attributeName.toUtf8();
    void* record = nullptr;
    const int status = zelk__proxy_get_attr_general_info(entityType, name.constData(), &record);
    const KbnAttrDef* attr_elem_struc = attributeRecord(record);
    ZELK_ASSERT_AS(status == 0 && isPresent(attr_elem_struc), "status == E_OK && L_PTR(attr_elem_struc)",
                   StatusInternal);
    ZELK_ASSERT_AS(attr_elem_struc->ent_mask & entityType, "attr_elem_struc->ent_mask & entityType", StatusInternal);
    QStringList options;
    switch (attr_elem_struc->type) {
    case KBN_ATTR_BOOL:
        ZELK_ASSERT_AS(valueType == ValueType::OptionsType, "attrType == ValueType::ValueTypeEnum::OptionsType",
                       StatusInternal);
        options = QStringList{QStringLiteral("False"), QStringLiteral("True")};
        break;
    case KBN_ATTR_TEXT:
        ZELK_ASSERT_AS(valueType == ValueType::TextOptionsType, "attrType == ValueType::ValueTypeEnum::TextOptionsType",
                       StatusInternal);
        break;
    case KBN_ATTR_OPTION: {
        ZELK_ASSERT_AS(valueType == ValueType::OptionsType, "attrType == ValueType::ValueTypeEnum::OptionsType",
                       StatusInternal);
        char** texts = nullptr;
        int count = 0;
        char* current = nullptr;
        ZELK_ASSERT_AS(zelk__proxy_get_attr_options(name.constData(), &texts, &count, &current) == 0,
                       "zelk__proxy_get_attr_options(...) == E_OK", StatusInternal);
        for (int i = 0; i < count; ++i)
            options.append(QString::fromUtf8(texts[i]));
        break;
    }
    default:
        failAssertionAs("attribute type of a detalization factor", StatusInternal, __FILE__, __LINE__);
    }
    d.mInternalName = attributeName;
    d.mKvfppAttributeName = attributeName;
    d.mValueType = valueType;
    d.mEntityType = entityType;
    if (!options.isEmpty())
        d.mOptions = options.join(QLatin1Char('|'));
}

TearDropFactorDef::TearDropFactorDef() : DetalizationFactorDef(1)
{
    takeOptionsFromHostAttribute(QStringLiteral(".tear_drop"), ValueType::OptionsType, EntityType::EntityFeature);
    d.mDisplayName = QStringLiteral("Teardrop Features");
    d.mDesc = QStringLiteral("Does feature bear teardrop designator");
    if (!d.mOptions.isEmpty())
        for (const QString& option : d.mOptions.split(QLatin1Char('|')))
            addOptionDescription(option, option == QLatin1String("True") ? QStringLiteral("teardrop") : QString());
    finishDefinition();
}

ViaTypeFactorDef::ViaTypeFactorDef() : DetalizationFactorDef(1)
{
    takeOptionsFromHostAttribute(QStringLiteral(".via_type"), ValueType::OptionsType, EntityType::EntityFeature);
    d.mDisplayName = QStringLiteral("Via Type");
    d.mDesc = QStringLiteral("Via drill technology");
    finishDefinition();
}

PinTypeFactorDef::PinTypeFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("pin_type");
    d.mDisplayName = QStringLiteral("Pin Type");
    d.mDesc = QStringLiteral("First Letter: E (lectrical) or M(echanical). Second letter: S - SMT; D - recommended "
                             "SMT pad; T - TH; R - recommended TH; P - pressfit.");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    QStringList codes;
    for (const char first : {'E', 'M', 'B'})
        for (const char second : {'S', 'D', 'T', 'R', 'P'})
            codes.append(QString(QLatin1Char(first)) + QLatin1Char(second));
    d.mOptions = codes.join(QLatin1Char('|'));
    finishDefinition();
}

PackageFactorDef::PackageFactorDef() : PackageFactorDef(QStringLiteral("pkg_type"), 1) {}

PackageFactorDef::PackageFactorDef(const QString& internalName, int detalizationKind)
    : DetalizationFactorDef(detalizationKind)
{
    d.mInternalName = internalName;
    d.mKvfppAttributeName = QStringLiteral("pkg_type");
    d.mDisplayName = QStringLiteral("Package");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    d.mOptions = QStringLiteral("*");
    d.mMin = 0.0;
    d.mMax = 0.0;
    finishDefinition();
}

bool PackageFactorDef::refreshOptions(const QStringList& values, bool replace)
{
    bool taken = true;
    if (replace) {
        setOptionsFromList(values, Units::NoUnits);
    } else {
        QString message;
        taken = !setOptions(values, Units::NoUnits, message).isEmpty();
    }
    if (taken)
        d.mMax = std::max<int>(static_cast<int>(values.size()) - 1, 0);
    return taken;
}

Package1FactorDef::Package1FactorDef() : PackageFactorDef(QStringLiteral("pkg_type1"), 2) {}
Package2FactorDef::Package2FactorDef() : PackageFactorDef(QStringLiteral("pkg_type2"), 2) {}

PackageRelationshipFactorDef::PackageRelationshipFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("cside_double");
    d.mKvfppAttributeName = QStringLiteral("cside_double");
    d.mDisplayName = QStringLiteral("Package to Package Orientation");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    d.mOptions = QStringLiteral("Leaded-Leaded|Leaded-Unleaded|Unleaded-Leaded|Unleaded-Unleaded");
    addOptionDescription(QStringLiteral("Leaded-Leaded"), QStringLiteral("ww"));
    addOptionDescription(QStringLiteral("Leaded-Unleaded"), QStringLiteral("wn"));
    addOptionDescription(QStringLiteral("Unleaded-Leaded"), QStringLiteral("nw"));
    addOptionDescription(QStringLiteral("Unleaded-Unleaded"), QStringLiteral("nn"));
    finishDefinition();
}

PackageSideFactorDef::PackageSideFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("cside_single");
    d.mKvfppAttributeName = QStringLiteral("cside_single");
    d.mDisplayName = QStringLiteral("Package Side");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    d.mOptions = QStringLiteral("Leaded|Unleaded");
    addOptionDescription(QStringLiteral("Leaded"), QStringLiteral("w"));
    addOptionDescription(QStringLiteral("Unleaded"), QStringLiteral("n"));
    finishDefinition();
}

DrillSizeFactorDef::DrillSizeFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("drill_size");
    d.mDisplayName = QStringLiteral("Drill Size");
    d.mDesc = QStringLiteral("Drill Size Classes are used too define reliability properties for THT devices ");
    d.mEntityType = EntityType::EntityFeature;
    d.mValueType = ValueType::TextOptionsType;
    setUnits(Units::Mil);
    d.mUnits = Units::enum2Name(Units::Mil);
    d.mOptions = QStringLiteral("1000");
    finishDefinition();
}

bool DrillSizeFactorDef::checkDrillSizes(const QStringList& values, QStringList& rejected) const
{
    constexpr double LargestDrillSize = 2000000.0;
    rejected.clear();
    for (const QString& value : values) {
        bool isNumber = false;
        const double size = value.toDouble(&isNumber);
        if (!isNumber || !(size > 0.0) || size > LargestDrillSize)
            rejected.append(value);
    }
    return rejected.isEmpty();
}

// ================================================================================================
// Factor templates
// ================================================================================================

FactorTemplates* FactorTemplates::instance()
{
    static FactorTemplates* const templates = new FactorTemplates();
    return templates;
}

FactorTemplates::FactorTemplates()
{
    static const char* const kNamedTemplates[] = {"LayerCount",      "MinCopperWeight", "LayerSide",
                                                  "DrillLayerType",  "DesignCenter",    "Stackup position",
                                                  "Soldermask type", "LayerPlated"};
    for (const char* name : kNamedTemplates)
        if (FactorDef* factor = createCalculatedFactor(QString::fromLatin1(name)))
            mTemplates.append(factor);
    for (auto it = stepPropertyMap.constBegin(); it != stepPropertyMap.constEnd(); ++it)
        if (FactorDef* factor = createCalculatedFactor(it.key()))
            mTemplates.append(factor);
}

FactorDef* FactorTemplates::find(const QString& internalName) const
{
    for (FactorDef* factor : mTemplates)
        if (factor->getInternalName() == internalName)
            return factor;
    return nullptr;
}

QList<FactorName> FactorTemplates::factorsOfEntityType(int entityType) const
{
    QList<FactorName> names;
    for (FactorDef* factor : mTemplates)
        if (factor->getEntityType() == entityType)
            names.append(FactorName(factor->getDisplayName(), factor->getInternalName(), entityType));
    return names;
}

QStringList FactorTemplates::optionsOf(const QString& internalName) const
{
    FactorDef* factor = find(internalName);
    if (!factor)
        return QStringList();
    factor->refreshOptions(QStringList(), false);
    return factor->getKeyOptions();
}

bool FactorTemplates::contains(int entityType, const QString& internalName) const
{
    for (FactorDef* factor : mTemplates)
        if (factor->getEntityType() == entityType && factor->getInternalName() == internalName)
            return true;
    return false;
}

// ================================================================================================
// Factor definition set
// ================================================================================================

namespace {

// Spelling of the pointer checks in the log: "((ullong)(mParent) > 1000)".
using ullong = unsigned long long;

constexpr int StatusDisplayNameTaken = 876102;
constexpr int StatusUndefinedFactor = 876222;
constexpr double LargestAreaIndex = 2147483647.0;

const QString PmcName = QStringLiteral("PMC");
const QString AssemblyAreasName = QStringLiteral("AssemblyProcessMapAreas");

// A held definition that is missing is a failed check, and the set goes on without it.
bool definitionPresent(const FactorDef* factor, const char* condition, const char* file, int line)
{
    if (isPresent(factor))
        return true;
    logFailedCheck(condition, file, line);
    return false;
}

} // namespace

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
    setChanged(false);
}

FactorDefSet::~FactorDefSet() { qDeleteAll(factors); }

void FactorDefSet::getProperties(QList<BaseProperty*>& properties)
{
    properties.append(new TextProperty(QStringLiteral("mName"), &mName));
    properties.append(new TextProperty(QStringLiteral("mUnitsType"), &mUnitsType));
}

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

int FactorDefSet::readDefinition(UlmarGenerics::XmlHelper& xml)
{
    FactorDef* srcObject = FactorDef::scratchFactor();
    ZELK_STATUS(srcObject->readFromXML(xml));
    const QString name = srcObject->getInternalName();
    if (!factors.contains(name)) {
        if (FactorDef* newFD = srcObject->createConcrete()) {
            if (!append(newFD)) {
                delete newFD;
                failAssertion("append(newFD) == true", __FILE__, __LINE__);
            }
            return 0;
        }
        gen__log_write("WARNING",
                       "Factor definition set contains obsolete factor %s. Will be deleted from corresponding rules",
                       name.toUtf8().constData());
        obsoleteFactors.append(name);
        return 0;
    }
    FactorDef* oldDef = factors.value(name);
    ZELK_CHECK_PTR(oldDef);
    if (!oldDef->updateFactorDef(*srcObject)) {
        gen__log_write("ERROR", "%s: factor %s cannot take the stored definition\n",
                       xml.currentPlace().toUtf8().constData(), name.toUtf8().constData());
        logFailedCheck("oldDef->updateFactorDef(srcObject) == true", __FILE__, __LINE__);
        return StatusInternal;
    }
    return 0;
}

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
        xml.setGlobalUnits(Units::NoUnits);
        int status = writeAdmHeader(xml);
        if (status == 0)
            status = BaseProperty::writePropertiesToXML(xml, properties.items);
        xml.setGlobalUnits(entryUnits);
        ZELK_STATUS(status);
    }
    for (auto it = factors.constBegin(); it != factors.constEnd(); ++it) {
        if (it.key() == PmcName)
            continue;
        FactorDef* factor = it.value();
        PropertyList properties;
        factor->getProperties(properties.items);
        QString valueType = valueTypeName(factor->getValueType());
        properties.items.append(new TextProperty(QStringLiteral("mValueType"), &valueType));
        ZELK_STATUS(xml.openNewNode("FactorDef"));
        ZELK_STATUS(BaseProperty::writePropertiesToXML(xml, properties.items));
        ZELK_STATUS(xml.closeNewNode("FactorDef"));
    }
    setChanged(false);
    return 0;
}

// ---- Lookups

bool FactorDefSet::contains(const QString& internalName) const { return factors.contains(internalName); }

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

bool FactorDefSet::remove(const QString& internalName) { return factors.remove(internalName) > 0; }

int FactorDefSet::deleteFactor(const QString& internalName)
{
    FactorDef* fDef = factors.value(internalName, nullptr);
    ZELK_CHECK(fDef != 0);
    const bool ok = factors.remove(internalName) > 0;
    ZELK_CHECK(ok);
    delete fDef;
    changed = true;
    return 0;
}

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
    const QByteArray attrName = name.toLocal8Bit();
    void* record = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_general_info(entityType, attrName.constData(), &record));
    const KbnAttrDef* attr_elem_struc = attributeRecord(record);
    ZELK_ASSERT_AS(isPresent(attr_elem_struc), "((ullong)(attr_elem_struc) > 1000)", StatusInternal);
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
    made = factor.release();
    return 0;
}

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
    try {
        for (FactorDef* factor : factors) {
            if (!definitionPresent(factor, "L_PTR ( factor )", __FILE__, __LINE__))
                continue;
            factor->setChanged(flag);
        }
        changed = flag;
    } catch (...) {
        reportCurrentException();
    }
}

bool FactorDefSet::isChanged()
{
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
    try {
        for (auto it = factors.constBegin(); it != factors.constEnd(); ++it)
            if (isUserAttributeFactor(it.key()))
                names.append(it.key());
    } catch (...) {
        reportCurrentException();
    }
    return names;
}

QStringList FactorDefSet::getDetalizationFactors(int detalizationKind)
{
    if (detalizationKind == 0)
        return detalizationFactorNames;
    QStringList names;
    try {
        for (const QString& name : detalizationFactorNames) {
            FactorDef* factor = getFactor(name);
            if (!factor) {
                names.append(name);
                continue;
            }
            auto* detalFactor = dynamic_cast<DetalizationFactorDef*>(factor);
            ZELK_ASSERT(detalFactor != NULL);
            if (detalFactor->getDetalizationKind() == detalizationKind)
                names.append(name);
        }
    } catch (...) {
        reportCurrentException();
    }
    return names;
}

bool FactorDefSet::isDetalizationFactor(const QString& internalName, int detalizationKind)
{
    return guarded(false, [&]() {
        FactorDef* factor = internalName.isEmpty() ? nullptr : getFactor(internalName);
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

int FactorDefSet::checkDisplayName(const QString& text) const
{
    const QString wanted = text.trimmed();
    for (FactorDef* factor : factors)
        if (factor->getDisplayName().compare(wanted, Qt::CaseInsensitive) == 0)
            return StatusDisplayNameTaken;
    return 0;
}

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

FactorDef* FactorRef::requireDefinition() const
{
    FactorDef* fDef = factorDef;
    ZELK_ASSERT(fDef != NULL);
    return fDef;
}

bool FactorRef::isRangeOperator() const
{
    return conditionType.startsWith(QLatin1Char('[')) || conditionType.startsWith(QLatin1Char('('));
}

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
    const QString operatorPart = conditionType == QLatin1String("=") ? QString() : conditionType;
    const bool range = isRangeOperator();
    const QString opening = range ? conditionType.left(1) : QString();
    const QString closing = range ? conditionType.mid(1, 1) : QString();
    const int valueType = fDef->getValueType();

    if (valueType == ValueType::Double) {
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
    return value.toString();
}

void FactorRef::setChanged(bool flag)
{
    changed = flag;
    if (flag && owner)
        if (ConstraintRefData* record = owner->data())
            record->markSetModified(true);
}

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

int FactorRef::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    QString unitsName;
    ZELK_STATUS(xml.readAttr("mName", name, true));
    ZELK_STATUS(xml.readAttr("mConditionType", conditionType));
    ZELK_STATUS(xml.readAttr("mValue", valueText));
    ZELK_STATUS(xml.readAttr("mValue2", value2Text));
    ZELK_STATUS(xml.readAttr("mUnits", unitsName));
    ConstraintRef* mParent = owner;
    ZELK_CHECK(((ullong)(mParent) > 1000));
    ConstraintRefData* record = mParent->data();
    ZELK_CHECK_PTR(record);
    FactorDef* definition = record->getFactorDef(name);
    if (!definition)
        return StatusUndefinedFactor;
    factorDef = definition;
    setUnits(unitsName.isEmpty() ? Units::NoUnits : Units::name2Enum(unitsName));
    if (definition->isDontCareValue(QVariant(valueText)))
        dontCare = true;
    valueFromText(valueText, value);
    valueFromText(value2Text, value2);
    return 0;
}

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
    ZELK_STATUS(xml.writeAttr("mValue", value));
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

QString LayerFactor::getFactorName() const { return definition ? definition->getInternalName() : QString(); }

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

QStringList factorValueOptions(const QString& name, int kind)
{
    QStringList options;
    try {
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
        ZELK_RAISE_ON_FAILURE(status);
    } catch (...) {
        reportCurrentException();
    }
    return options;
}

} // namespace ZELK
