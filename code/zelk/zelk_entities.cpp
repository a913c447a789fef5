#include "zelk_entities.h"

#include <new>

namespace ZELK {

BaseEntity::~BaseEntity() = default;

int BaseEntity::readFromXML(UlmarGenerics::XmlHelper&) { return 0; }

int BaseEntity::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

void BaseEntity::getProperties(QList<UlmarGenerics::Properties::BaseProperty*>&) {}

bool BaseEntity::isProviderValid() { return true; }

void BaseEntity::onPropertiesChanged() {}

bool BaseEntity::hasProperty(const QString&) { return true; }

bool BaseEntity::checkProperty(const QVariant&, const QVariant&, bool* accepted)
{
    if (accepted)
        *accepted = true;
    return true;
}

QStringList BaseEntity::getPropertyChoices() { return QStringList(); }

TaggedBaseEntity::~TaggedBaseEntity() = default;

// ---- name maps

const QMap<int, QString>* entityTypeNames()
{
    static const QMap<int, QString>* const names = new QMap<int, QString>{
        {EntityType::EntityJob, QStringLiteral("Job")},
        {EntityType::EntityStep, QStringLiteral("Step")},
        {EntityType::EntityLayer, QStringLiteral("Layer")},
        {EntityType::EntitySummary, QStringLiteral("Summary")},
        {EntityType::EntityArea, QStringLiteral("Area")},
        {EntityType::EntityGeneric, QStringLiteral("Generic")},
        {EntityType::EntityNet, QStringLiteral("Net")},
        {EntityType::EntityComponent, QStringLiteral("Component")},
        {EntityType::EntityFeature, QStringLiteral("Feature")},
    };
    return names;
}

int entityTypeFromName(const QString& name)
{
    const QMap<int, QString>* names = entityTypeNames();
    for (auto it = names->constBegin(); it != names->constEnd(); ++it)
        if (it.value() == name)
            return it.key();
    return EntityType::EntityUndefined;
}

namespace {

struct ValueTypeName {
    int type;
    const char* name;
};

// The first name of a type is the one written.
constexpr ValueTypeName kValueTypeNames[] = {
    {ValueType::NoValue, "NoValue"},
    {ValueType::DoubleUnits, "DoubleUnits"},
    {ValueType::Double, "Double"},
    {ValueType::Text, "Text"},
    {ValueType::TextOptionsType, "TextOptions"},
    {ValueType::OptionsType, "Options"},
    {ValueType::Boolean, "Boolean"},
    {ValueType::Integer, "Integer"},
    {ValueType::p_mil, "p_mil"},
    {ValueType::NoValue, "None"},
    {ValueType::DoubleUnits, "mil"},
    {ValueType::DoubleUnits, "inch"},
};

} // namespace

int valueTypeFromName(const QString& name)
{
    for (const auto& entry : kValueTypeNames)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.type;
    return -1;
}

QString valueTypeName(int type)
{
    for (const auto& entry : kValueTypeNames)
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    return QString();
}

const QMap<int, QString>* conditionTypeNames()
{
    static const QMap<int, QString>* const names = new QMap<int, QString>{
        {ConditionType::Equal, QStringLiteral("=")},
        {ConditionType::NotEqual, QStringLiteral("!=")},
        {ConditionType::Greater, QStringLiteral(">")},
        {ConditionType::GreaterOrEqual, QStringLiteral(">=")},
        {ConditionType::Less, QStringLiteral("<")},
        {ConditionType::LessOrEqual, QStringLiteral("<=")},
        {ConditionType::RangeExclusive, QStringLiteral("()")},
        {ConditionType::RangeLowInclusive, QStringLiteral("[)")},
        {ConditionType::RangeHighInclusive, QStringLiteral("(]")},
        {ConditionType::RangeInclusive, QStringLiteral("[]")},
        {ConditionType::NotApplicable, QStringLiteral("N/A")},
    };
    return names;
}

int conditionTypeFromName(const QString& name)
{
    const QMap<int, QString>* names = conditionTypeNames();
    for (auto it = names->constBegin(); it != names->constEnd(); ++it)
        if (it.value() == name)
            return it.key();
    return ConditionType::Equal;
}

const QMap<int, QString>* rangeConditionTexts()
{
    static const QMap<int, QString>* const texts = new QMap<int, QString>{
        {ConditionType::Equal, QStringLiteral("=")},
        {ConditionType::NotEqual, QStringLiteral("!=")},
        {ConditionType::Greater, QStringLiteral(">")},
        {ConditionType::GreaterOrEqual, QStringLiteral(">=")},
        {ConditionType::Less, QStringLiteral("<")},
        {ConditionType::LessOrEqual, QStringLiteral("<=")},
        {ConditionType::RangeExclusive, QStringLiteral("min_val < x < max_val")},
        {ConditionType::RangeLowInclusive, QStringLiteral("min_val <= x < max_val")},
        {ConditionType::RangeHighInclusive, QStringLiteral("min_val < x <= max_val")},
        {ConditionType::RangeInclusive, QStringLiteral("min_val <= x <= max_val")},
        {ConditionType::NotApplicable, QStringLiteral("N/A")},
    };
    return texts;
}

namespace {

struct ConstraintTypeName {
    int type;
    const char* name;
};

constexpr ConstraintTypeName kConstraintTypeNames[] = {
    {ConstraintType::Group, "Group"},
    {ConstraintType::Parent, "Parent"},
    {ConstraintType::Leaf, "Leaf"},
};

} // namespace

int constraintTypeFromName(const QString& name)
{
    for (const auto& entry : kConstraintTypeNames)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.type;
    return ConstraintType::Unknown;
}

QString constraintTypeName(int type)
{
    for (const auto& entry : kConstraintTypeNames)
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    return QString();
}

const QMap<int, QString>& actionParameterTypeNames()
{
    // A function-local table, so that a static initialiser elsewhere never sees it unbuilt.
    static const QMap<int, QString> names{
        {ActionParameterType::NoneType, QStringLiteral("none")},
        {ActionParameterType::Layer, QStringLiteral("layer")},
        {ActionParameterType::Tests, QStringLiteral("tests")},
        {ActionParameterType::Constant, QStringLiteral("constant")},
        {ActionParameterType::Constraint, QStringLiteral("constraint")},
        {ActionParameterType::Variable, QStringLiteral("variable")},
        {ActionParameterType::Special, QStringLiteral("special")},
    };
    return names;
}

const QMap<QString, int>& actionParameterTypesByName()
{
    static const QMap<QString, int> byName = [] {
        QMap<QString, int> map;
        const QMap<int, QString>& names = actionParameterTypeNames();
        for (auto it = names.constBegin(); it != names.constEnd(); ++it)
            map.insert(it.value(), it.key());
        return map;
    }();
    return byName;
}

int actionParameterTypeFromName(const QString& name)
{
    return actionParameterTypesByName().value(name.toLower(), ActionParameterType::NoneType);
}

QString actionParameterTypeName(int type)
{
    return actionParameterTypeNames().value(type, QStringLiteral("None"));
}

// ---- value tests

Condition::~Condition() = default;

bool Condition::testRange(const QString&, const QString&, const QString&) const { return false; }
bool Condition::testRange(int, int, int) const { return false; }
bool Condition::testRange(double, double, double) const { return false; }
bool Condition::test(const QString&, const QString&) const { return false; }
bool Condition::test(int, int) const { return false; }
bool Condition::test(double, double) const { return false; }

namespace {

template <typename T>
bool compareNumbers(int op, T value, T reference)
{
    switch (op) {
    case ConditionType::Equal:
        return value == reference;
    case ConditionType::NotEqual:
        return value != reference;
    case ConditionType::Greater:
        return value > reference;
    case ConditionType::GreaterOrEqual:
        return value >= reference;
    case ConditionType::Less:
        return value < reference;
    case ConditionType::LessOrEqual:
        return value <= reference;
    default:
        return false;
    }
}

// The operator of one bound of a bracket text; a missing character is neither bracket.
int boundOperator(const QString& brackets, int position, QChar exclusive, QChar inclusive)
{
    const QChar bracket = position < brackets.size() ? brackets.at(position) : QChar();
    if (bracket == exclusive)
        return ConditionType::Less;
    if (bracket == inclusive)
        return ConditionType::LessOrEqual;
    return ConditionType::Equal;
}

} // namespace

SimpleCondition::SimpleCondition(int opCode) : op(opCode) {}

SimpleCondition::SimpleCondition(const QString& opText) : op(conditionTypeFromName(opText)) {}

bool SimpleCondition::test(const QString& value, const QString& reference) const
{
    const bool equal = value.compare(reference, Qt::CaseInsensitive) == 0;
    if (op == ConditionType::Equal)
        return equal;
    if (op == ConditionType::NotEqual)
        return !equal;
    return false;
}

bool SimpleCondition::test(int value, int reference) const { return compareNumbers(op, value, reference); }

bool SimpleCondition::test(double value, double reference) const { return compareNumbers(op, value, reference); }

RangeCondition::RangeCondition(int lowOpCode, int highOpCode) : lowOp(lowOpCode), highOp(highOpCode) {}

RangeCondition::RangeCondition(const QString& brackets)
    : lowOp(boundOperator(brackets, 0, QLatin1Char('('), QLatin1Char('[')))
    , highOp(boundOperator(brackets, 1, QLatin1Char(')'), QLatin1Char(']')))
{
}

bool RangeCondition::testRange(const QString& low, const QString& high, const QString& value) const
{
    return SimpleCondition(lowOp).test(low, value) && SimpleCondition(highOp).test(value, high);
}

bool RangeCondition::testRange(int low, int high, int value) const
{
    return SimpleCondition(lowOp).test(low, value) && SimpleCondition(highOp).test(value, high);
}

bool RangeCondition::testRange(double low, double high, double value) const
{
    return SimpleCondition(lowOp).test(low, value) && SimpleCondition(highOp).test(value, high);
}

// ---- translators

DisplayNamesTranslate::DisplayNamesTranslate()
    : mDisplayNames{
          {QStringLiteral("Package Type"), QStringLiteral("Package Type")},
          {QStringLiteral("MountType"), QStringLiteral("Mount Type")},
          {QStringLiteral("TestPoints"), QStringLiteral("Test Points")},
          {QStringLiteral("Refdes"), QStringLiteral("RefDes")},
          {QStringLiteral("Layer type"), QStringLiteral("Layer Type")},
          {QStringLiteral("Feature type"), QStringLiteral("Feature Type")},
          {QStringLiteral("SYMMETRICAL"), QStringLiteral("Symmetrical")},
          {QStringLiteral("No TP Under"), QStringLiteral("No Testpoint Under")},
          {QStringLiteral("#Leads"), QStringLiteral("Leads #")},
          {QStringLiteral("Fiducial#"), QStringLiteral("Fiducial #")},
      }
{
}

QString DisplayNamesTranslate::internal2external(const QString& internal)
{
    return mDisplayNames.value(internal, internal);
}

} // namespace ZELK

namespace {

struct CodeText {
    const char* code;
    const char* text;
};

template <size_t N>
void appendPairs(QList<QPair<QString, QString>>& pairs, const CodeText (&table)[N])
{
    for (const auto& row : table)
        pairs.append({QString::fromLatin1(row.code), QString::fromLatin1(row.text)});
}

constexpr CodeText kLeadNames[] = {
    {"A", "A-PostTerminal"}, {"B", "B-Ball"}, {"C", "C-CBend"}, {"D", "D-SolderLug"},
    {"E", "E-PostTerminal"}, {"F", "F-Flat"}, {"G", "G-Gullwing"}, {"H", "H-HighCurrentCable"},
    {"I", "I-Insulated"}, {"J", "J-Jbend"}, {"K", "K-MixedTH"}, {"L", "L-Lbend"},
    {"M", "M-Column"}, {"N", "N-NoLead"}, {"O", "O-Press-fit"}, {"P", "P-PinOrPeg"},
    {"Q", "Q-QuickConnect"}, {"R", "R-Wraparound"}, {"S", "S-Sbend"}, {"T", "T-Through hole"},
    {"U", "U-Jinverted"}, {"V", "V-MixedTechnology"}, {"W", "W-Wire"}, {"X", "X-Other"},
    {"Y", "Y-Screw"},
};

constexpr CodeText kPackageNames[] = {
    {"AT", "AT-Array type"}, {"CC", "CC-Chip Carrier"}, {"CP", "CP-Clamped Package"},
    {"CY", "CY-CYlinder or can"}, {"DB", "DB-Disk-Button"}, {"FM", "FM-Flange-Mount"},
    {"FP", "FP-FlatPack"}, {"GA", "GA-Grid-Array"}, {"IP", "IP-DIP/SIP/ZIP"},
    {"LF", "LF-Long-Form horizontal"}, {"MA", "MA-Microelectronic Assembly"}, {"PM", "PM-Post-Mount"},
    {"SO", "SO-Small-Outline"}, {"XC", "XC-Connectors"}, {"XD", "XD-Discrete components"},
    {"XH", "XH-Hardware"}, {"XS", "XS-Switches"}, {"XX", "XX-Undefined"},
};

constexpr CodeText kPartSubtypes[] = {
    {"E", "E-Electrolyte_Capacitor"},
    {"O", "O-Oscillator_Crystal"},
};

// A shared translator, or null when it could not be made.
template <typename T>
T* createTranslator() noexcept
{
    try {
        return new T();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

LeadNamesTranslate::LeadNamesTranslate()
{
    appendPairs(mPairs, kLeadNames);
    init();
}

PackageNamesTranslate::PackageNamesTranslate()
{
    appendPairs(mPairs, kPackageNames);
    init();
}

PartSubtypeTranslate::PartSubtypeTranslate()
{
    appendPairs(mPairs, kPartSubtypes);
    init();
}

namespace ZELK {

// Function-local instances: a static initialiser of another file may ask before this file's
// own initialisers have run.
PackageNamesTranslate* packageNamesTranslator()
{
    static PackageNamesTranslate* const instance = createTranslator<PackageNamesTranslate>();
    return instance;
}

PartSubtypeTranslate* partSubtypeTranslator()
{
    static PartSubtypeTranslate* const instance = createTranslator<PartSubtypeTranslate>();
    return instance;
}

LeadNamesTranslate* leadNamesTranslator()
{
    static LeadNamesTranslate* const instance = createTranslator<LeadNamesTranslate>();
    return instance;
}

namespace {
// The translators and the parameter-type maps exist once the library is loaded.
[[maybe_unused]] const bool gLoadTimeTablesMade = [] {
    actionParameterTypesByName();
    packageNamesTranslator();
    partSubtypeTranslator();
    leadNamesTranslator();
    return true;
}();
} // namespace

} // namespace ZELK
