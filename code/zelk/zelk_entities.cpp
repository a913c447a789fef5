/*
 * Builds typed analysis actions from an XML description plus one variables file per action, and
 * supplies the name tables, value tests and text translators around them. DfmActionSet walks the
 * XML; for each action it fills a generic DfmAction with parameters and then variables, enables it
 * and copies it into the kind its name selects. The kinds override the plain action's answers:
 * which designs they apply to, their run lines and their pre-commands, asking the model context
 * and the host when called. The set owns its actions and each action owns its parameters.
 */
#include "zelk_entities.h"

#include <QFile>
#include <QHash>

#include <new>
#include <utility>

#include "Properties.h"
#include "Units.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "gen_line.h"
#include "kbn_job_model.h"
#include "zelk_errors.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

namespace ZELK {

// The list owns the property objects put into items, so a caller of getProperties need not delete
// them on any return path.
PropertyList::~PropertyList() { qDeleteAll(items); }

// Visits the children of the current node in turn until getNextNode reports the end. The visitor
// must leave the child node open, because it is closed here after the visit; that brings the
// reader back to the parent for the next child. A failing visit ends the walk before the node is
// closed, so the reader should not be used to carry on after an error.
int forEachChildElement(UlmarGenerics::XmlHelper& xml, const std::function<int(const QString& name)>& visit)
{
    QString childName;
    bool end = false;
    for (;;) {
        ZELK_STATUS(xml.getNextNode(childName, end));
        if (end)
            return 0;
        const QString name = childName;
        ZELK_STATUS(visit(name));
        ZELK_STATUS(xml.closeExistingNode(name));
    }
}

// The entity lists its own properties through the virtual getProperties and the reader fills them
// from the node. The property objects live only for this call; what was read stays because they
// point at the entity's fields.
int readOwnProperties(BaseEntity& entity, UlmarGenerics::XmlHelper& xml)
{
    PropertyList properties;
    entity.getProperties(properties.items);
    return UlmarGenerics::Properties::BaseProperty::readPropertiesFromXML(xml, properties.items);
}

BaseEntity::~BaseEntity() = default;

// Reading and writing do nothing and report success here, so an entity without XML of its own
// needs no override.
int BaseEntity::readFromXML(UlmarGenerics::XmlHelper&) { return 0; }

int BaseEntity::writeToXML(UlmarGenerics::XmlHelper&) { return 0; }

void BaseEntity::getProperties(QList<UlmarGenerics::Properties::BaseProperty*>&) {}

bool BaseEntity::isProviderValid() { return true; }

void BaseEntity::onPropertiesChanged() {}

// Answers true for every name; DfmAction overrides it with a real search of its parameters.
bool BaseEntity::hasProperty(const QString&) { return true; }

// Accepts every change. The out flag is optional, hence the null test before it is set.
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
    // Allocated once and never deleted, so the returned pointer stays valid until the process
    // ends, even while other static objects are being destroyed.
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

namespace {

// The code of the first entry whose text equals name exactly, else the fallback.
int codeOf(const QMap<int, QString>& names, const QString& name, int fallback)
{
    // A linear search from text to code. The map is walked in ascending key order, so if two codes
    // ever shared a text the lower one would win.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        if (it.value() == name)
            return it.key();
    return fallback;
}

} // namespace

// The match is case-sensitive: "Job" is found, while "job" gives EntityUndefined.
int entityTypeFromName(const QString& name) { return codeOf(*entityTypeNames(), name, EntityType::EntityUndefined); }

namespace {

// One row of the value type table. Several rows may carry the same type, which gives a type
// further accepted spellings.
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

// Ignores case and accepts each spelling in the table, so "MIL", "inch" and "DoubleUnits" all give
// DoubleUnits. An unknown name gives -1, which callers must test for.
int valueTypeFromName(const QString& name)
{
    for (const auto& entry : kValueTypeNames)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.type;
    return -1;
}

// Stops at the first row of the type, so row order matters: a type read as "mil" is written back
// as "DoubleUnits". A type without a row gives an empty text.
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

// An unknown or empty operator text becomes Equal, so a caller cannot tell a misspelt operator
// from "=".
int conditionTypeFromName(const QString& name) { return codeOf(*conditionTypeNames(), name, ConditionType::Equal); }

const QMap<int, QString>* rangeConditionTexts()
{
    // The operator texts, with the four range forms spelt out.
    static const QMap<int, QString>* const texts = [] {
        // Starts from a copy of the operator map; insert on a key already present replaces its
        // text, so the other operators keep their short form. These long texts are for output
        // only: conditionTypeFromName searches the short ones and would turn "min_val < x <
        // max_val" into Equal.
        auto* made = new QMap<int, QString>(*conditionTypeNames());
        made->insert(ConditionType::RangeExclusive, QStringLiteral("min_val < x < max_val"));
        made->insert(ConditionType::RangeLowInclusive, QStringLiteral("min_val <= x < max_val"));
        made->insert(ConditionType::RangeHighInclusive, QStringLiteral("min_val < x <= max_val"));
        made->insert(ConditionType::RangeInclusive, QStringLiteral("min_val <= x <= max_val"));
        return made;
    }();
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

// Ignores case, unlike the entity and operator lookups above. A name outside the table gives
// Unknown, for which constraintTypeName in turn has an empty text.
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

// The inverse of actionParameterTypeNames, built from it on first use so that the two cannot drift
// apart.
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
    // The name is lowered before the search, so the texts in actionParameterTypeNames must be
    // lower case or they would not be found. "Layer" becomes "layer" and matches. An unknown name
    // gives NoneType just as "none" does, and DfmAction::readParameter reports both as a wrong
    // type.
    return actionParameterTypesByName().value(name.toLower(), ActionParameterType::NoneType);
}

// A type outside the table gives "None", which reads back as NoneType because the lookup lowers it
// first.
QString actionParameterTypeName(int type) { return actionParameterTypeNames().value(type, QStringLiteral("None")); }

// ---- value tests

Condition::~Condition() = default;

// Every test fails by default. SimpleCondition overrides the two-value tests and RangeCondition
// the three-value ones, so asking a condition the wrong kind of question gives false rather than
// an error.
bool Condition::testRange(const QString&, const QString&, const QString&) const { return false; }
bool Condition::testRange(int, int, int) const { return false; }
bool Condition::testRange(double, double, double) const { return false; }
bool Condition::test(const QString&, const QString&) const { return false; }
bool Condition::test(int, int) const { return false; }
bool Condition::test(double, double) const { return false; }

namespace {

// Doubles are compared exactly, without a tolerance. The range codes and NotApplicable have no
// case of their own and give false, since one reference value is not enough for them.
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
    // A text that is too short yields the null character, which matches no bracket, so the bound
    // falls through to Equal below.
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

// Texts are equal when they differ only in case. They have no order here, so Greater, Less and the
// other ordering operators give false.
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

// Only the first two characters count: the first sets the low bound, the second the high one. "[)"
// gives LessOrEqual and Less. A text without brackets gives Equal twice, and then a value passes
// only when it equals both low and high.
RangeCondition::RangeCondition(const QString& brackets)
    : lowOp(boundOperator(brackets, 0, QLatin1Char('('), QLatin1Char('['))),
      highOp(boundOperator(brackets, 1, QLatin1Char(')'), QLatin1Char(']')))
{
}

// Each bound goes through the text form of SimpleCondition, which knows no order, so a bound made
// from a bracket is not met by any text. Only Equal and NotEqual bounds can hold.
bool RangeCondition::testRange(const QString& low, const QString& high, const QString& value) const
{
    return SimpleCondition(lowOp).test(low, value) && SimpleCondition(highOp).test(value, high);
}

// Both bounds are written as "smaller side first": low against value, then value against high.
// With "[)", low 2 and high 5, the value 2 passes (2 <= 2 and 2 < 5) and 5 fails (5 < 5 is false).
// Reversed limits such as low 5 and high 2 match nothing.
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

// A name missing from the table comes back unchanged, so only names shown differently need a row.
// Keys match exactly: "Refdes" becomes "RefDes", while "REFDES" stays as it is.
QString DisplayNamesTranslate::internal2external(const QString& internal)
{
    return mDisplayNames.value(internal, internal);
}

} // namespace ZELK

namespace {

// A code and the text shown for it. In the tables below each text begins with its own code.
struct CodeText {
    const char* code;
    const char* text;
};

// Taking the table by reference to an array lets the compiler supply its length, so a row can be
// added to a table without touching a count.
template <size_t N>
void appendPairs(QList<QPair<QString, QString>>& pairs, const CodeText (&table)[N])
{
    for (const auto& row : table)
        pairs.append({QString::fromLatin1(row.code), QString::fromLatin1(row.text)});
}

constexpr CodeText kLeadNames[] = {
    {"A", "A-PostTerminal"}, {"B", "B-Ball"},
    {"C", "C-CBend"},        {"D", "D-SolderLug"},
    {"E", "E-PostTerminal"}, {"F", "F-Flat"},
    {"G", "G-Gullwing"},     {"H", "H-HighCurrentCable"},
    {"I", "I-Insulated"},    {"J", "J-Jbend"},
    {"K", "K-MixedTH"},      {"L", "L-Lbend"},
    {"M", "M-Column"},       {"N", "N-NoLead"},
    {"O", "O-Press-fit"},    {"P", "P-PinOrPeg"},
    {"Q", "Q-QuickConnect"}, {"R", "R-Wraparound"},
    {"S", "S-Sbend"},        {"T", "T-Through hole"},
    {"U", "U-Jinverted"},    {"V", "V-MixedTechnology"},
    {"W", "W-Wire"},         {"X", "X-Other"},
    {"Y", "Y-Screw"},
};

constexpr CodeText kPackageNames[] = {
    {"AT", "AT-Array type"},
    {"CC", "CC-Chip Carrier"},
    {"CP", "CP-Clamped Package"},
    {"CY", "CY-CYlinder or can"},
    {"DB", "DB-Disk-Button"},
    {"FM", "FM-Flange-Mount"},
    {"FP", "FP-FlatPack"},
    {"GA", "GA-Grid-Array"},
    {"IP", "IP-DIP/SIP/ZIP"},
    {"LF", "LF-Long-Form horizontal"},
    {"MA", "MA-Microelectronic Assembly"},
    {"PM", "PM-Post-Mount"},
    {"SO", "SO-Small-Outline"},
    {"XC", "XC-Connectors"},
    {"XD", "XD-Discrete components"},
    {"XH", "XH-Hardware"},
    {"XS", "XS-Switches"},
    {"XX", "XX-Undefined"},
};

constexpr CodeText kPartSubtypes[] = {
    {"E", "E-Electrolyte_Capacitor"},
    {"O", "O-Oscillator_Crystal"},
};

// A shared translator, or null when it could not be made.
template <typename T>
T* createTranslator() noexcept
{
    // The function is noexcept and runs while the library loads, so an exception that got out
    // would end the process. It is turned into a null pointer instead.
    try {
        return new T();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

LeadNamesTranslate::LeadNamesTranslate()
{
    // The pairs are filled in before init is called; the two translators below keep the same
    // order.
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
    // The first call decides for the whole process: if creation failed, the null is kept and later
    // calls do not try again, so callers must be ready for null.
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
    // This call also builds actionParameterTypeNames, from which the inverse map is made, so both
    // maps are covered by the one line.
    actionParameterTypesByName();
    packageNamesTranslator();
    partSubtypeTranslator();
    leadNamesTranslator();
    return true;
}();
} // namespace

} // namespace ZELK

// ================================================================================================
// Analysis actions
// ================================================================================================

namespace ZELK {

namespace {

constexpr int kVarsReadSize = 1024; // a ".vars" read takes at most 1023 characters

// The first run line of every action kind below: each override of getErfLines starts from its base
// class result and appends to it.
const QString kBaseErfLine = QStringLiteral("u_run_from_adm = yes");

// The action name becomes a file name beside the other definition files: it must stay there.
bool isSingleFileName(const QString& text)
{
    // "." and ".." are refused only as the whole name, so "a..b" is still allowed, while "../a"
    // fails on the slash. QChar() is the null character, at which a C-style path would end early.
    return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..") &&
           !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) && !text.contains(QChar());
}

// The returned array is a temporary. Its constData() is good until the end of the full expression,
// which covers a log call, but the pointer must not be kept.
QByteArray utf8(const QString& text) { return text.toUtf8(); }

} // namespace

// Case-sensitive. DfmAction::getVarLines uses it to keep such variables out of the run lines.
bool startsWithPp(const QString& text) { return text.startsWith(QLatin1String("pp")); }

// ---- ActionParameter

ActionParameter::ActionParameter(const QString& name, const QString& description, int type, const QString& value,
                                 const QString& defaultValue, const QString& factor)
    : name(name), mDesc(description), value(value), mDefaultValue(defaultValue), Factor(factor), type(type)
{
}

ActionParameter::~ActionParameter() = default;

// Reads nothing: DfmAction::readParameter collects the attributes and passes them to the
// constructor.
int ActionParameter::readFromXML(UlmarGenerics::XmlHelper&) { return 0; }

int ActionParameter::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(xml.openNewNode("Parameter"));
    ZELK_STATUS(xml.writeAttr("name", name));
    ZELK_STATUS(xml.writeAttr("mDesc", mDesc));
    // The type is written as its name, not its number, in the form actionParameterTypeFromName
    // reads back.
    ZELK_STATUS(xml.writeAttr("mValueType", actionParameterTypeName(type)));
    ZELK_STATUS(xml.writeAttr("value", value));
    ZELK_STATUS(xml.closeNewNode("Parameter"));
    return 0;
}

// Name, description and value are compared without regard to case and the type exactly. The
// default value and the factor do not take part, so parameters that differ only in those count as
// equal.
bool ActionParameter::isEqual(const ActionParameter& other) const
{
    return name.compare(other.name, Qt::CaseInsensitive) == 0 && mDesc.compare(other.mDesc, Qt::CaseInsensitive) == 0 &&
           value.compare(other.value, Qt::CaseInsensitive) == 0 && type == other.type;
}

const QString& ActionParameter::getName() const { return name; }
const QString& ActionParameter::getValue() const { return value; }
const QString& ActionParameter::getDefaultValue() const { return mDefaultValue; }
const QString& ActionParameter::getFactor() const { return Factor; }
const QString& ActionParameter::getDescription() const { return mDesc; }

// ---- DfmAction

DfmAction::DfmAction(const QString& name, const QString& displayName, const QString& description)
    : name(name), mDisplayName(displayName), mDesc(description)
{
}

// Each parameter is cloned, because the destructor deletes them and shared pointers would be
// deleted twice. This is also how a generic action passes its content to a typed one, so a new
// field must be added to this list or it is lost in that step.
DfmAction::DfmAction(const DfmAction& other)
    : BaseEntity(other), name(other.name), mDisplayName(other.mDisplayName), mDesc(other.mDesc),
      mLayersFilterPName(other.mLayersFilterPName), scriptText(other.scriptText), vars(other.vars),
      managerVars(other.managerVars), enabled(other.enabled)
{
    for (const ActionParameter* parameter : other.mParametrs)
        mParametrs.append(new ActionParameter(*parameter));
}

DfmAction::~DfmAction() { qDeleteAll(mParametrs); }

// Problems inside parameters are only noted, so the remaining ones are still checked; the noted
// flag turns into a failure once the children are done. A failing reader call ends the walk at
// once. Children other than "Parameter" are passed over.
int DfmAction::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    bool errorNoted = false;
    const auto readChild = [&](const QString& node) -> int {
        if (node.compare(QLatin1String("Parameter"), Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readParameter(xml, errorNoted));
        return 0;
    };
    if (const int failed = forEachChildElement(xml, readChild))
        return failed;
    return errorNoted ? StatusInternal : 0;
}

// Reads the attributes of the current node and adds one parameter. A wrong type or a second layer
// parameter is noted but the parameter is still added, whereas a duplicate is noted and dropped.
// The result is 0 in all these cases; the caller learns of them through errorNoted.
int DfmAction::readParameter(UlmarGenerics::XmlHelper& xml, bool& errorNoted)
{
    QString parameterName;
    QString description;
    QString typeName;
    QString parameterValue;
    QString factor;
    QString defaultValue;
    ZELK_STATUS(xml.readAttr("name", parameterName));
    ZELK_STATUS(xml.readAttr("mDesc", description));
    ZELK_STATUS(xml.readAttr("mValueType", typeName));
    ZELK_STATUS(xml.readAttr("value", parameterValue));
    ZELK_STATUS(xml.readAttr("Factor", factor));
    ZELK_STATUS(xml.readAttr("mDefaultValue", defaultValue));

    // Each problem is logged with its place, and the whole action is read so that one pass shows
    // them all.
    const auto noteError = [&](const QByteArray& message) {
        // The message goes in as an argument, not as the format, so a percent sign in a name from
        // the XML is printed and not interpreted.
        gen__log_write("NONE", "%s", message.constData());
        logPlace("NONE", xml.currentPlace());
        errorNoted = true;
    };
    const int parameterType = actionParameterTypeFromName(typeName);
    if (parameterType == ActionParameterType::Layer) {
        // An action has one layer parameter at most: the first one gives the filter name, and a
        // later one does not replace it.
        if (mLayersFilterPName.isEmpty())
            mLayersFilterPName = parameterName;
        else
            noteError(QString::asprintf("Second Layer Parameter %s Defined  for action %s (the layer parameter is %s) ",
                                        utf8(parameterName).constData(), utf8(name).constData(),
                                        utf8(mLayersFilterPName).constData())
                          .toUtf8());
    } else if (parameterType == ActionParameterType::NoneType) {
        noteError(QString::asprintf("Wrong Parameter Type for parameter %s   for action %s ",
                                    utf8(parameterName).constData(), utf8(name).constData())
                      .toUtf8());
    }
    // hasProperty ignores case, so "Side" after "side" is a duplicate. The test must come before
    // the append, or the parameter would find itself.
    if (hasProperty(parameterName)) {
        noteError(QString::asprintf("Duplicate Parameter %s Defined  for action %s ", utf8(parameterName).constData(),
                                    utf8(name).constData())
                      .toUtf8());
        return 0;
    }
    mParametrs.append(
        new ActionParameter(parameterName, description, parameterType, parameterValue, defaultValue, factor));
    return 0;
}

// Writes the attributes and then the parameters inside the node. Variables and script text are not
// written; they come from the action's ".vars" file each time.
int DfmAction::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(xml.openNewNode("Action"));
    ZELK_STATUS(xml.writeAttr("name", name));
    ZELK_STATUS(xml.writeAttr("mDisplayName", mDisplayName));
    ZELK_STATUS(xml.writeAttr("mDesc", mDesc));
    ZELK_STATUS(xml.writeAttr("mLayersFilterPName", mLayersFilterPName));
    for (ActionParameter* parameter : mParametrs)
        ZELK_STATUS(parameter->writeToXML(xml));
    ZELK_STATUS(xml.closeNewNode("Action"));
    return 0;
}

QString DfmAction::getLayersFilterValue() const { return QString(); }

QString DfmAction::getLayersFilterName() const { return mLayersFilterPName; }

int DfmAction::parameterCount() const { return static_cast<int>(mParametrs.count()); }

// The index runs from 0 to parameterCount() - 1. Callers should test the result for null, as
// DfmActionComponent::getLayersFilterValue does. The parameter remains the action's own.
ActionParameter* DfmAction::parameter(int i) const
{
    return guarded(static_cast<ActionParameter*>(nullptr), [&] {
        ZELK_ASSERT(i >= 0 && i < mParametrs.count());
        return mParametrs.at(i);
    });
}

// Fills the script text and the variables once. After a failed read both are still empty, so the
// next call tries the file again.
int DfmAction::loadVars()
{
    // A read that succeeded left script text or variables; reading again would repeat the
    // script lines.
    if (!scriptText.isEmpty() || !vars.isEmpty())
        return 0;
    ZELK_STATUS(readVarsFile());
    return 0;
}

// Replaces the values set in the configuration manager for this action and logs those whose
// variable is not in the ".vars" file. It should run after loadVars, since with no variables
// loaded every set value would be logged. Unknown ones are only reported, not removed.
int DfmAction::checkManagerVariables()
{
    managerVars = modelContext().getErfVariableValues(name, QString());
    for (auto it = managerVars.constBegin(); it != managerVars.constEnd(); ++it)
        if (!vars.contains(it.key()))
            gen__log_write("ERROR",
                           "Variable %s no more supported in ACM. Factor based value or default one will be used",
                           utf8(it.key()).constData());
    return 0;
}

bool DfmAction::isEnabled() const { return enabled; }

void DfmAction::setEnabled(bool on) { enabled = on; }

// This and the answers below are those of an action without a kind of its own: not single-run, fit
// for every design, the base run line only, no pre-commands and no attribute values. The kinds
// further down override what differs.
bool DfmAction::isSingleRun() const { return false; }

bool DfmAction::appliesToDesign(int) const { return true; }

QStringList DfmAction::getErfLines(int) const { return QStringList{kBaseErfLine}; }

void DfmAction::setDataDeterminedVariables(const QStringList&) {}

ActionCommands DfmAction::getPreCommands(int) const { return ActionCommands(); }

QString DfmAction::getAttributeValue(const QString&) const { return QString(); }

// Appends new property objects, which the caller must delete; PropertyList does so. They hold
// pointers to this action's fields, so they must not be used after the action is gone.
void DfmAction::getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties)
{
    using UlmarGenerics::Properties::TextProperty;
    properties.append(new TextProperty(QStringLiteral("mName"), &name));
    properties.append(new TextProperty(QStringLiteral("mDisplayName"), &mDisplayName));
    properties.append(new TextProperty(QStringLiteral("mDesc"), &mDesc));
    properties.append(new TextProperty(QStringLiteral("mLayersFilterPName"), &mLayersFilterPName));
}

// Here the properties are the action's parameters, matched without regard to case, and not the
// fields listed by getProperties.
bool DfmAction::hasProperty(const QString& parameterName)
{
    for (const ActionParameter* parameter : mParametrs)
        if (parameter->getName().compare(parameterName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Gives one "name = value" line per variable of the ".vars" file, with the manager's value in
// place of the file's where one is set. If the file has v_gap = 5 and the manager has 7, the line
// is "v_gap = 7". Values the manager holds for variables not in the file produce no line.
QStringList DfmAction::getVarLines() const
{
    QStringList lines;
    for (auto it = vars.constBegin(); it != vars.constEnd(); ++it) {
        if (startsWithPp(it.key()))
            continue;
        const auto setValue = managerVars.constFind(it.key());
        lines.append(
            QStringLiteral("%1 = %2").arg(it.key(), setValue != managerVars.constEnd() ? *setValue : it.value()));
    }
    return lines;
}

// The manager's value comes first, then the file's, then an empty text. Unlike getVarLines, this
// also answers for "pp" names and for manager values whose variable is not in the file.
QString DfmAction::getVariableValue(const QString& variableName) const
{
    return guarded(QString(), [&] {
        const auto setValue = managerVars.constFind(variableName);
        if (setValue != managerVars.constEnd())
            return *setValue;
        return vars.value(variableName);
    });
}

// Reads the action's ".vars" file from the system folder line by line into the script text and the
// variables. A name that is no plain file name, a file that cannot be opened and a file that
// yields nothing all fail with StatusInternal.
int DfmAction::readVarsFile()
{
    if (!isSingleFileName(name)) {
        gen__log_write("ERROR", "Action name \"%s\" is no plain file name: its variables file is not read",
                       utf8(name).constData());
        return StatusInternal;
    }
    const QString fileName = name + QStringLiteral(".vars");
    const QString path = Storage::getSystemFolder() + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        gen__log_write("ERROR", "Can't open file %s for read", utf8(path).constData());
        return StatusInternal;
    }
    gen__log_write_severity(2, "Processing file %s ", utf8(path).constData());
    char buffer[kVarsReadSize];
    for (;;) {
        const qint64 length = file.readLine(buffer, sizeof buffer);
        // readLine gives -1 at the end or on an error. An empty line still counts its line break,
        // so its length is 1 and it does not stop the loop.
        if (length <= 0)
            break;
        takeVarsLine(QString::fromUtf8(buffer, static_cast<int>(length)), fileName);
    }
    // A file holding only comments or blank lines counts as a failed read. loadVars depends on
    // this, since it takes script text or variables as the sign that the file was read.
    if (scriptText.isEmpty() && vars.isEmpty()) {
        gen__log_write("ERROR", "Problem reading file %s", utf8(path).constData());
        return StatusInternal;
    }
    return 0;
}

// Sorts one line into script text, comment or variable. Surrounding blanks go and inner runs of
// blanks shrink to one space, in values as well.
void DfmAction::takeVarsLine(const QString& rawLine, const QString& fileName)
{
    const QString line = rawLine.simplified();
    if (line.isEmpty())
        return;
    // This test must come before the one for "#", which would otherwise drop the script lines as
    // comments.
    if (line.startsWith(QLatin1String("#!"))) {
        scriptText += line + QLatin1Char('\n');
        return;
    }
    if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('.')))
        return;
    // The split is at the first "=", so "a = b = c" gives the variable a the value "b = c". A line
    // without "=" is logged and still stored, with the whole line as both name and value. A name
    // that occurs again takes the later value.
    const int equals = static_cast<int>(line.indexOf(QLatin1Char('=')));
    if (equals <= 0)
        gen__log_write("ERROR", "Problem in file %s Line %s", utf8(fileName).constData(), utf8(line).constData());
    if (equals < 0)
        vars.insert(line, line);
    else
        vars.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
}

// ---- DfmActionSet

DfmActionSet::DfmActionSet() { setTag(QStringLiteral("DfmActions")); }

DfmActionSet::~DfmActionSet() { qDeleteAll(mActions); }

// The map is emptied after the deletion so that no dangling pointers stay behind and the set can
// be filled again.
void DfmActionSet::clear()
{
    qDeleteAll(mActions);
    mActions.clear();
}

// Adds to what the set already holds, so call clear first for a fresh read; otherwise actions
// already present count as duplicates and are kept. An action that fails to read ends the whole
// walk, and those added before it stay in the set.
int DfmActionSet::readFromXML(UlmarGenerics::XmlHelper& xml)
{
    return forEachChildElement(xml, [&](const QString& node) -> int {
        if (node.compare(QLatin1String("Action"), Qt::CaseInsensitive) == 0)
            ZELK_STATUS(readAction(xml));
        return 0;
    });
}

// Reads one action node, loads its variables file and adds the typed action. The generic action is
// a local that serves only as the source of the copy.
int DfmActionSet::readAction(UlmarGenerics::XmlHelper& xml)
{
    QString actionName;
    QString displayName;
    QString description;
    ZELK_STATUS(xml.readAttr("name", actionName));
    // A repeated action is still read and checked, but the first one stays.
    const bool duplicate = contains(actionName);
    if (duplicate)
        gen__log_write("NONE", "Duplicate Action Defined  %s ", utf8(actionName).constData());
    // The node's own attributes are read while the reader still stands on it, before readFromXML
    // moves through its children.
    ZELK_STATUS(xml.readAttr("mDisplayName", displayName));
    ZELK_STATUS(xml.readAttr("mDesc", description));

    DfmAction generic(actionName, displayName, description);
    ZELK_STATUS(generic.readFromXML(xml));
    ZELK_STATUS(generic.loadVars());
    // Must come before the typed action is made, because the enabled state reaches it through the
    // copy.
    generic.setEnabled(true);
    if (duplicate)
        return 0;
    DfmAction* act = createTypedAction(generic);
    ZELK_ASSERT(act != 0);
    // The set takes ownership only when append succeeds, so a refused action has to be deleted
    // here.
    if (!append(act)) {
        delete act;
        failAssertion("append(act) == true", __FILE__, __LINE__);
    }
    return 0;
}

int DfmActionSet::writeToXML(UlmarGenerics::XmlHelper& xml)
{
    for (DfmAction* action : std::as_const(mActions))
        ZELK_STATUS(action->writeToXML(xml));
    return 0;
}

// Action names are matched exactly, unlike parameter names: "Abc" and "abc" are two actions.
bool DfmActionSet::contains(const QString& actionName) const { return mActions.contains(actionName); }

// Null when there is no such action. The set keeps ownership, and the pointer is no longer valid
// after clear.
DfmAction* DfmActionSet::getAction(const QString& actionName) const { return mActions.value(actionName, nullptr); }

// On true the set owns the action and will delete it. On false, for null or a name already taken,
// the caller still owns it. The key is the name at this moment; a later change of the action's
// name does not move the entry.
bool DfmActionSet::append(DfmAction* action)
{
    if (!action || mActions.contains(action->getName()))
        return false;
    mActions.insert(action->getName(), action);
    return true;
}

// Takes the entry out without deleting the action, so a caller that removes one must already hold
// its pointer and is then responsible for it.
bool DfmActionSet::remove(const QString& actionName) { return mActions.remove(actionName) > 0; }

QStringList DfmActionSet::actionNames() const { return mActions.keys(); }

namespace {

using ActionMaker = DfmAction* (*)(const DfmAction&);

// The nothrow form gives null when the object's memory cannot be had, which readAction checks.
// Each kind used here needs a constructor taking the generic action.
template <typename Kind>
DfmAction* makeAction(const DfmAction& generic)
{
    return new (std::nothrow) Kind(generic);
}

// The host analysis names whose actions are of a kind of their own; exact names.
const QHash<QString, ActionMaker>& actionKindsByName()
{
    // To give an analysis its own behaviour, add its name here with the kind to build.
    static const QHash<QString, ActionMaker> kinds{
        {QStringLiteral("ulmar_hdi_mv_drill"), &makeAction<DfmActionMv>},
        {QStringLiteral("ulmar_hdi_mv_signal"), &makeAction<DfmActionMv>},
        {QStringLiteral("ulmar_hdi_mv_sm"), &makeAction<DfmActionMv>},
        {QStringLiteral("ulmar_hdi_signal"), &makeAction<DfmActionHdi>},
        {QStringLiteral("ulmar_hdi_sm"), &makeAction<DfmActionHdi>},
        {QStringLiteral("ulmar_analysis_net_type_checks"), &makeAction<DfmActionSqa>},
        {QStringLiteral("ulmar_analysis_back_drill"), &makeAction<DfmActionBackDrill>},
        {QStringLiteral("ulmar_assembly_fiducial"), &makeAction<DfmActionAssembly>},
        {QStringLiteral("ulmar_assembly_testpoint"), &makeAction<DfmActionAssembly>},
        {QStringLiteral("ulmar_assembly_solderpaste"), &makeAction<DfmActionAssembly>},
        {QStringLiteral("ulmar_assembly_padstack"), &makeAction<DfmActionPadstack>},
        {QStringLiteral("ulmar_assembly_pin2pad"), &makeAction<DfmActionAssembly>},
        {QStringLiteral("ulmar_assembly_component"), &makeAction<DfmActionComponent>},
        {QStringLiteral("ulmar_assembly_altparts"), &makeAction<DfmActionAssembly>},
        {QStringLiteral("ulmar_assembly_solder_validation"), &makeAction<DfmActionSolder>},
        {QStringLiteral("ulmar_rf_rigid_flex_check"), &makeAction<DfmActionRigidFlex>},
        {QStringLiteral("ulmar_analysis_signal"), &makeAction<DfmActionSignal>},
        {QStringLiteral("ulmar_analysis_pg"), &makeAction<DfmActionPG>},
    };
    return kinds;
}

} // namespace

DfmAction* DfmActionSet::createTypedAction(const DfmAction& generic) const
{
    // A name outside the table falls back to the plain kind: "ulmar_hdi_sm" becomes a
    // DfmActionHdi, while "Ulmar_hdi_sm" becomes a DfmAction. The maker is therefore never null.
    const ActionMaker maker = actionKindsByName().value(generic.getName(), &makeAction<DfmAction>);
    return maker(generic);
}

// ---- action kinds

namespace {

using DesignTest = int (*)(int step, int reserved1, int reserved2, bool* flag);

// A failing host call means the design is not of that kind.
bool isDesignOfKind(DesignTest test, int stepId)
{
    bool flag = false;
    // The flag counts only when the call returned 0, which is why the status is tested first.
    return test(stepId, 0, 0, &flag) == 0 && flag;
}

// True only when the call succeeds and has replaced the initial -1 with a real id.
bool hasEdaData(int stepId)
{
    int edaId = -1;
    return kbn__eda_get_edaid(stepId, &edaId) == 0 && edaId != -1;
}

// The drill sizes the set's rules are given for, so that the analysis reports by the same sizes.
QString drillSizeListLine()
{
    // The options are asked for in mils and joined without blanks: sizes 8 and 10 give
    // "u_ar_drill_size_list = 8,10". With no options the line is still written, with nothing after
    // the "=".
    const QStringList sizes =
        modelContext().getFactorOptionsInUnits(QStringLiteral("drill_size"), UlmarGenerics::Units::Mil, QString());
    return QStringLiteral("u_ar_drill_size_list = %1").arg(sizes.join(QLatin1Char(',')));
}

} // namespace

DfmActionSignal::DfmActionSignal(const DfmAction& generic) : DfmAction(generic) {}

QStringList DfmActionSignal::getErfLines(int entityId) const
{
    return DfmAction::getErfLines(entityId) << drillSizeListLine();
}

DfmActionPG::DfmActionPG(const DfmAction& generic) : DfmAction(generic) {}

QStringList DfmActionPG::getErfLines(int entityId) const
{
    return DfmAction::getErfLines(entityId) << drillSizeListLine();
}

DfmActionMv::DfmActionMv(const DfmAction& generic) : DfmAction(generic) {}

bool DfmActionMv::appliesToDesign(int stepId) const { return isDesignOfKind(&kbn__stp_is_microvia_design, stepId); }

DfmActionHdi::DfmActionHdi(const DfmAction& generic) : DfmAction(generic) {}

bool DfmActionHdi::appliesToDesign(int stepId) const { return isDesignOfKind(&kbn__stp_is_hdi_design, stepId); }

// Common base of the kinds that report a single run. DfmActionComponent, although derived from it,
// reverses that answer.
DfmActionSingle::DfmActionSingle(const DfmAction& generic) : DfmAction(generic) {}

bool DfmActionSingle::isSingleRun() const { return true; }

DfmActionSqa::DfmActionSqa(const DfmAction& generic) : DfmActionSingle(generic) {}

bool DfmActionSqa::appliesToDesign(int stepId) const { return isDesignOfKind(&kbn__stp_is_sqa_design, stepId); }

DfmActionBackDrill::DfmActionBackDrill(const DfmAction& generic) : DfmActionSingle(generic) {}

bool DfmActionBackDrill::appliesToDesign(int stepId) const
{
    return isDesignOfKind(&kbn__stp_is_backdrill_design, stepId);
}

DfmActionRigidFlex::DfmActionRigidFlex(const DfmAction& generic) : DfmActionSingle(generic) {}

bool DfmActionRigidFlex::appliesToDesign(int stepId) const
{
    return isDesignOfKind(&kbn__stp_is_rigid_flex_design, stepId);
}

// Base of the assembly checks. They apply only to a step with EDA data, a rule the component,
// solder and padstack kinds inherit.
DfmActionAssembly::DfmActionAssembly(const DfmAction& generic) : DfmActionSingle(generic) {}

bool DfmActionAssembly::appliesToDesign(int stepId) const { return hasEdaData(stepId); }

// Adds the component classification and the two process map layers. With no component-type
// property set, the line reads "v_sub_cat_default = cmp_prp:MRK_PACKAGE_TYPE"; getPreCommands
// makes the same test and then adds the command that assigns package types, so the two conditions
// must stay alike.
QStringList DfmActionAssembly::getErfLines(int entityId) const
{
    QString componentType = modelContext().getComponentTypeProperty(QString());
    if (componentType.isEmpty())
        componentType = QStringLiteral("MRK_PACKAGE_TYPE");
    return DfmActionSingle::getErfLines(entityId) << QStringLiteral("v_sub_cat_default = cmp_prp:%1").arg(componentType)
                                                  << QStringLiteral("process_map_layer_top = processes_top")
                                                  << QStringLiteral("process_map_layer_bot = processes_bot");
}

// Returns the commands in this order: the process map, the package types where needed, then the
// outline display. The supplier name is quoted because it is free text; the mode needs no quoting,
// as outlineMode returns one of three fixed words.
ActionCommands DfmActionAssembly::getPreCommands(int) const
{
    ModelContext& context = modelContext();
    ActionCommands commands{{QStringLiteral("create_process_map"), QString()}};
    // Without a component-type property the components are classified by their package type,
    // which the set assigns first.
    if (context.getComponentTypeProperty(QString()).isEmpty())
        commands.append({QStringLiteral("set_package_type"),
                         QStringLiteral("supplier=") + genline::quoteValue(context.getCurrentSupplierName())});
    commands.append({QStringLiteral("display_comp_outline_mode"), QStringLiteral("mode=") + outlineMode()});
    return commands;
}

// Answers for "pp_comp_outline" only, from the v_comp_outline value set under "ulmar_common", and
// gives an empty text for other names. The value is returned as it was set; outlineMode brings it
// to a fixed spelling.
QString DfmActionAssembly::getAttributeValue(const QString& attributeName) const
{
    if (attributeName != QLatin1String("pp_comp_outline"))
        return QString();
    const QString outline = modelContext()
                                .getErfVariableValues(QStringLiteral("ulmar_common"), QString())
                                .value(QStringLiteral("v_comp_outline"));
    return outline.isEmpty() ? QStringLiteral("Envelope") : outline;
}

// Maps the setting to the spelling used in the run lines and commands: "BODY" gives "Body" and
// "T-ENVELOPE" gives "T-Envelope". Anything unrecognised gives "Envelope", the same as no setting.
QString DfmActionAssembly::outlineMode() const
{
    const QString outline = getAttributeValue(QStringLiteral("pp_comp_outline"));
    if (outline.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Body");
    if (outline.compare(QLatin1String("t-envelope"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("T-Envelope");
    return QStringLiteral("Envelope");
}

DfmActionComponent::DfmActionComponent(const DfmAction& generic) : DfmActionAssembly(generic) {}

bool DfmActionComponent::isSingleRun() const { return false; }

// The filter name is fixed for this kind, whatever layer parameter the XML declared.
QString DfmActionComponent::getLayersFilterName() const { return QStringLiteral("pp_side"); }

// The value of the first parameter named exactly "pp_side", or an empty text when there is none.
// The match is case-sensitive, unlike hasProperty.
QString DfmActionComponent::getLayersFilterValue() const
{
    for (int i = 0; i < parameterCount(); ++i) {
        const ActionParameter* p = parameter(i);
        if (p && p->getName() == QLatin1String("pp_side"))
            return p->getValue();
    }
    return QString();
}

// Only a single name is kept. An empty list or one with several names clears the earlier choice,
// so each call fully replaces the last.
void DfmActionComponent::setDataDeterminedVariables(const QStringList& names)
{
    dataDeterminedVariable = names.size() == 1 ? names.first() : QString();
}

QStringList DfmActionComponent::getErfLines(int entityId) const
{
    QStringList lines = DfmActionAssembly::getErfLines(entityId);
    // With the one name "v_x" kept, the last line is "v_x = determined_by_data"; with none kept,
    // the assembly lines stand alone.
    if (!dataDeterminedVariable.isEmpty())
        lines.append(QStringLiteral("%1 = determined_by_data").arg(dataDeterminedVariable));
    return lines;
}

DfmActionSolder::DfmActionSolder(const DfmAction& generic) : DfmActionAssembly(generic) {}

// Adds the rule file and the table within it, the table name being the job's producibility level.
// The id is passed on as a step id, so this kind must be asked with a step. "+" binds tighter than
// "<<", so each name and value are joined before they are appended.
QStringList DfmActionSolder::getErfLines(int entityId) const
{
    return DfmActionAssembly::getErfLines(entityId)
           << QStringLiteral("v_rule_file_path=") + modelContext().getLeadRulesFilePath(QString(), 0)
           << QStringLiteral("v_rule_table_name=") + producibilityLevel(entityId);
}

// Finds the level in the ".producibility_level" attribute of the step's parent job. If the parent,
// the attribute or its text is missing, the answer is "LevelA".
QString DfmActionSolder::producibilityLevel(int stepId)
{
    static const QStringList levels{QStringLiteral("LevelA"), QStringLiteral("LevelB"), QStringLiteral("LevelC")};
    const QString defaultLevel = levels.first();
    // Each lookup must succeed and give a usable id before the next one is made.
    int jobId = -1;
    if (zelk__proxy_get_parent_id(stepId, &jobId) != 0 || jobId == -1)
        return defaultLevel;
    int attributeNumber = -1;
    if (kbn__atr_num(jobId, ".producibility_level", -1, &attributeNumber) != 0 || attributeNumber < 0)
        return defaultLevel;
    // Zero-filled, so the test for an empty text below reads a defined character even if the call
    // writes nothing.
    char text[KBN_VALUE_SIZE] = {};
    if (kbn__etr_get_val_str(jobId, attributeNumber, text) != 0 || text[0] == '\0')
        return defaultLevel;
    const QString level = QString::fromUtf8(text);
    // A known level is returned in the list's own spelling, so "levelb" gives "LevelB". Any other
    // text is returned as it stands and so becomes the table name.
    for (const QString& known : levels)
        if (level.compare(known, Qt::CaseInsensitive) == 0)
            return known;
    return level;
}

DfmActionPadstack::DfmActionPadstack(const DfmAction& generic) : DfmActionAssembly(generic) {}

// Uses the same outlineMode as the display command in getPreCommands, so the run and the display
// agree on the outline.
QStringList DfmActionPadstack::getErfLines(int entityId) const
{
    return DfmActionAssembly::getErfLines(entityId) << QStringLiteral("v_comp_outline=") + outlineMode();
}

} // namespace ZELK
