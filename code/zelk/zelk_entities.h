// Entity base classes, value tests and the name maps between the module's enumerations and
// the texts stored in files and shown to the user; the analysis actions and their kinds.
#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "PropertiesProvider_Interface.h"
#include "TranslateClass.h"
#include "XML_Interface.h"

namespace ZELK {

// A persistent object: reads and writes itself as XML and hands its members out as properties.
// The defaults read and write nothing and accept every property.
class BaseEntity : public UlmarGenerics::XML_Interface, public UlmarGenerics::Properties::PropertiesProvider_Interface {
public:
    BaseEntity() = default;
    BaseEntity(const BaseEntity&) = default;
    BaseEntity& operator=(const BaseEntity&) = default;
    ~BaseEntity() override;

    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;

    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    bool isProviderValid() override;
    void onPropertiesChanged() override;
    bool hasProperty(const QString& name) override;
    bool checkProperty(const QVariant& oldValue, const QVariant& newValue, bool* accepted = nullptr) override;
    QStringList getPropertyChoices() override;
};

// Property objects that are deleted with the list.
struct PropertyList {
    QList<UlmarGenerics::Properties::BaseProperty*> items;
    PropertyList() = default;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();
};

// Reads the entity's own properties (getProperties) from the current property node.
int readOwnProperties(BaseEntity& entity, UlmarGenerics::XmlHelper& xml);

// Walks the child elements of the current element: visit(name) on each, then leaves it, so
// that an element of another name cannot derail the walk. The first failing status, of the
// walk or of a visit, ends it and is answered.
int forEachChildElement(UlmarGenerics::XmlHelper& xml, const std::function<int(const QString& name)>& visit);

// An entity that is a whole set: its tag is the root element name of the set's file.
class TaggedBaseEntity : public BaseEntity {
public:
    TaggedBaseEntity() = default;
    TaggedBaseEntity(const TaggedBaseEntity&) = default;
    TaggedBaseEntity& operator=(const TaggedBaseEntity&) = default;
    ~TaggedBaseEntity() override;

    void setTag(const QString& newTag) { tag = newTag; }
    const QString& getTag() const { return tag; }

protected:
    QString tag;
};

namespace EntityType {
// Bits; factor definitions combine them into masks.
enum ET {
    EntityUndefined = -1,
    EntityJob = 1,
    EntityStep = 2,
    EntityLayer = 8,
    EntitySummary = 16,
    EntityArea = 32,
    EntityGeneric = 64,
    EntityNet = 0x10000000,
    EntityComponent = 0x20000000,
    EntityFeature = 0x40000000,
};
} // namespace EntityType

namespace ValueType {
// Value types of factors, constraints and parameters. There is no type 8.
enum ValueTypeEnum {
    NoValue = 0,
    DoubleUnits = 1,
    Double = 2,
    Text = 3,
    TextOptionsType = 4,
    OptionsType = 5,
    Boolean = 6,
    Integer = 7,
    p_mil = 9,
};
} // namespace ValueType

namespace ConditionType {
// Condition operators. The four range types take a lower and an upper bound; a round
// bracket marks an exclusive bound, a square one an inclusive bound.
enum ConditionTypeEnum {
    Equal = 0,
    NotEqual = 1,
    Greater = 2,
    GreaterOrEqual = 3,
    Less = 4,
    LessOrEqual = 5,
    RangeExclusive = 6,     // "()"
    RangeLowInclusive = 7,  // "[)"
    RangeHighInclusive = 8, // "(]"
    RangeInclusive = 9,     // "[]"
    NotApplicable = 10,     // no condition applies
};
} // namespace ConditionType

namespace ConstraintType {
enum ConstraintTypeEnum {
    Unknown = 0,
    Group = 1,
    Parent = 2,
    Leaf = 3,
};
} // namespace ConstraintType

namespace ActionParameterType {
enum ActionParameterTypeEnum {
    NoneType = 0,
    Layer = 1,
    Tests = 2,
    Constant = 3,
    Constraint = 4,
    Variable = 5,
    Special = 6,
};
} // namespace ActionParameterType

// Entity-type code to stored name, in ascending code order; built on first use, never released.
const QMap<int, QString>* entityTypeNames();
// Case matters; -1 for a name no entry carries.
int entityTypeFromName(const QString& name);

// Without regard to case, also "None", "mil" and "inch"; -1 for any other text.
int valueTypeFromName(const QString& name);
// Empty for a code without a name.
QString valueTypeName(int type);

// Operator code to operator text ("=" ... "N/A"); built on first use, never released.
const QMap<int, QString>* conditionTypeNames();
// Case matters; 0 ("=") for a text that is not an operator.
int conditionTypeFromName(const QString& name);
// Operator code to the display text of its range form ("min_val < x < max_val", ...).
const QMap<int, QString>* rangeConditionTexts();

// Without regard to case; 0 (Unknown) for any other text.
int constraintTypeFromName(const QString& name);
// Empty for Unknown and any other code.
QString constraintTypeName(int type);

// Filled when the library is loaded.
const QMap<int, QString>& actionParameterTypeNames();
const QMap<QString, int>& actionParameterTypesByName();
// Lower-cases the text first; 0 ("none") for an unknown text.
int actionParameterTypeFromName(const QString& name);
// "None" for a code that has no name.
QString actionParameterTypeName(int type);

// Value tests; every test of the base answers false.
class Condition {
public:
    virtual ~Condition();
    virtual bool testRange(const QString& low, const QString& high, const QString& value) const;
    virtual bool testRange(int low, int high, int value) const;
    virtual bool testRange(double low, double high, double value) const;
    virtual bool test(const QString& value, const QString& reference) const;
    virtual bool test(int value, int reference) const;
    virtual bool test(double value, double reference) const;
};

// value op reference with one of the operators 0 to 5. Texts pass only "=" and "!=", both
// without regard to case; numbers compare exactly.
class SimpleCondition : public Condition {
public:
    explicit SimpleCondition(int opCode);
    explicit SimpleCondition(const QString& opText);

    using Condition::testRange;
    bool test(const QString& value, const QString& reference) const override;
    bool test(int value, int reference) const override;
    bool test(double value, double reference) const override;

    int op;
};

// low lowOp value, and value highOp high.
class RangeCondition : public Condition {
public:
    RangeCondition(int lowOpCode, int highOpCode);
    // A bracket text such as "[)": "(" and ")" give "<", "[" and "]" give "<=", anything else "=".
    explicit RangeCondition(const QString& brackets);

    using Condition::test;
    bool testRange(const QString& low, const QString& high, const QString& value) const override;
    bool testRange(int low, int high, int value) const override;
    bool testRange(double low, double high, double value) const override;

    int lowOp;
    int highOp;
};

// Internal attribute names to their display names; names without an entry stay as they are.
class DisplayNamesTranslate : public TranslateClass {
public:
    DisplayNamesTranslate();
    QString internal2external(const QString& internal) override;

private:
    QMap<QString, QString> mDisplayNames;
};

} // namespace ZELK

// Lead-form codes ("G") and their texts ("G-Gullwing").
class LeadNamesTranslate : public TranslateClass {
public:
    LeadNamesTranslate();
};

// Package-family codes ("SO") and their texts ("SO-Small-Outline").
class PackageNamesTranslate : public TranslateClass {
public:
    PackageNamesTranslate();
};

// Part-subtype codes ("E") and their texts ("E-Electrolyte_Capacitor").
class PartSubtypeTranslate : public TranslateClass {
public:
    PartSubtypeTranslate();
};

namespace ZELK {
// The process-wide translators made when the library is loaded; null when that failed.
PackageNamesTranslate* packageNamesTranslator();
PartSubtypeTranslate* partSubtypeTranslator();
LeadNamesTranslate* leadNamesTranslator();
} // namespace ZELK

// ================================================================================================
// Analysis actions: the host's DFM analyses as the module knows them, with their parameters and
// analysis variables, and the kinds that differ in when they apply and what they add.
// ================================================================================================

namespace ZELK {

class FactorDef;

// Variables named "pp..." (case matters) are the analysis' own parameters, never rule-file lines.
bool startsWithPp(const QString& text);

// One parameter of an analysis; its type says where the checklist builder takes its value from.
class ActionParameter : public BaseEntity {
public:
    ActionParameter(const QString& name, const QString& description, int type, const QString& value,
                    const QString& defaultValue, const QString& factor);
    ActionParameter(const ActionParameter&) = default;

    // Reads nothing: the action reads its parameters.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~ActionParameter() override;
    // Name, description and value equal without regard to case, and the same type.
    virtual bool isEqual(const ActionParameter& other) const;
    virtual const QString& getName() const;
    virtual const QString& getValue() const;
    virtual const QString& getDefaultValue() const;
    virtual const QString& getFactor() const;
    virtual const QString& getDescription() const;
    int getType() const { return type; }

private:
    QString name;
    QString mDesc;
    QString value;
    QString mDefaultValue;
    QString Factor; // the multiplier of a "constraint" parameter's value
    int type;
};

// (command, parameters) to run before an analysis.
using ActionCommand = QPair<QString, QString>;
using ActionCommands = QList<ActionCommand>;

// One analysis: names, parameters (owned, in file order) and the variables of its ".vars" file.
class DfmAction : public BaseEntity {
public:
    DfmAction(const QString& name, const QString& displayName, const QString& description);
    // Copies everything but the class: the kinds are made from a generic action with it.
    DfmAction(const DfmAction& other);
    DfmAction& operator=(const DfmAction&) = delete;

    // Reads the "Parameter" elements of the current "Action" element; a wrong type, a second
    // "layer" parameter or a repeated name fails the read (876001) once the element is read.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~DfmAction() override;

    virtual QString getLayersFilterValue() const;
    virtual QString getLayersFilterName() const;
    virtual int parameterCount() const;
    // Null (after the error box) for an index outside 0 to count - 1.
    virtual ActionParameter* parameter(int i) const;
    // Reads the ".vars" file unless it was read already.
    virtual int loadVars();
    // Takes the current classification set's values of the variables; logs those the ".vars"
    // file no longer defines. Always 0.
    virtual int checkManagerVariables();
    virtual bool isEnabled() const;
    virtual void setEnabled(bool on);
    // Whether the analysis runs once for the step rather than once per layer.
    virtual bool isSingleRun() const;
    virtual bool appliesToDesign(int stepId) const;
    // Variable lines the module adds for the host, for a step or layer id.
    virtual QStringList getErfLines(int entityId) const;
    // Names of variables whose value the data decides; only the component analysis uses them.
    virtual void setDataDeterminedVariables(const QStringList& names);
    virtual ActionCommands getPreCommands(int stepId) const;
    // The value of a "special" parameter.
    virtual QString getAttributeValue(const QString& attributeName) const;

    // "mName", "mDisplayName", "mDesc", "mLayersFilterPName".
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    // Whether a parameter of that name exists (without regard to case).
    bool hasProperty(const QString& parameterName) override;

    // "name = value" for every variable of the ".vars" file in name order, "pp..." names left
    // out, with the classification set's value where it gives one.
    QStringList getVarLines() const;
    // The set's value, else the ".vars" file's, else empty.
    QString getVariableValue(const QString& variableName) const;
    // "<system folder>/<name>.vars": "#!" lines are script text, "name = value" lines variables.
    int readVarsFile();

    const QString& getName() const { return name; }
    const QString& getDisplayName() const { return mDisplayName; }
    const QString& getDescription() const { return mDesc; }
    // The "#!" lines, each ending with "\n".
    const QString& getScriptText() const { return scriptText; }
    const QMap<QString, QString>& getVars() const { return vars; }
    const QMap<QString, QString>& getManagerVars() const { return managerVars; }

private:
    int readParameter(UlmarGenerics::XmlHelper& xml, bool& errorNoted);
    void takeVarsLine(const QString& rawLine, const QString& fileName);

    QString name;
    QString mDisplayName;
    QString mDesc;
    QString mLayersFilterPName;
    QList<ActionParameter*> mParametrs;
    QString scriptText;
    QMap<QString, QString> vars;
    QMap<QString, QString> managerVars;
    bool enabled = false;
};

// Every action of DfmActionsSet.xml by name; owns them.
class DfmActionSet : public TaggedBaseEntity {
public:
    DfmActionSet();
    DfmActionSet(const DfmActionSet&) = delete;
    DfmActionSet& operator=(const DfmActionSet&) = delete;

    // Reads the "Action" elements below the root; each action is read with its ".vars" file and
    // kept as the kind its name selects. A repeated name is logged and the first one kept.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~DfmActionSet() override;

    // Case matters.
    virtual bool contains(const QString& actionName) const;
    virtual DfmAction* getAction(const QString& actionName) const;
    // Takes ownership; false for null or a name already present.
    virtual bool append(DfmAction* action);
    // Answers whether an entry was removed; the action is not deleted.
    virtual bool remove(const QString& actionName);
    virtual QStringList actionNames() const;
    // Deletes every action: a read that starts again starts from an empty set.
    void clear();
    // A new action of the kind the host analysis name selects, copied from the generic one; a
    // plain action for other names; null only when it cannot be allocated. The caller owns it.
    virtual DfmAction* createTypedAction(const DfmAction& generic) const;

private:
    int readAction(UlmarGenerics::XmlHelper& xml);

    QMap<QString, DfmAction*> mActions;
};

// ---- Action kinds

// Signal layers: the analysis gets the drill sizes of the set's "drill_size" factor.
class DfmActionSignal : public DfmAction {
public:
    explicit DfmActionSignal(const DfmAction& generic);
    QStringList getErfLines(int entityId) const override;
};

// Power and ground layers: as the signal analysis.
class DfmActionPG : public DfmAction {
public:
    explicit DfmActionPG(const DfmAction& generic);
    QStringList getErfLines(int entityId) const override;
};

// Micro-via analyses: only for micro-via designs.
class DfmActionMv : public DfmAction {
public:
    explicit DfmActionMv(const DfmAction& generic);
    bool appliesToDesign(int stepId) const override;
};

// HDI analyses: only for HDI designs.
class DfmActionHdi : public DfmAction {
public:
    explicit DfmActionHdi(const DfmAction& generic);
    bool appliesToDesign(int stepId) const override;
};

// Analyses that run once for the step.
class DfmActionSingle : public DfmAction {
public:
    explicit DfmActionSingle(const DfmAction& generic);
    bool isSingleRun() const override;
};

// Net-type checks: only for designs with such requirements.
class DfmActionSqa : public DfmActionSingle {
public:
    explicit DfmActionSqa(const DfmAction& generic);
    bool appliesToDesign(int stepId) const override;
};

class DfmActionBackDrill : public DfmActionSingle {
public:
    explicit DfmActionBackDrill(const DfmAction& generic);
    bool appliesToDesign(int stepId) const override;
};

class DfmActionRigidFlex : public DfmActionSingle {
public:
    explicit DfmActionRigidFlex(const DfmAction& generic);
    bool appliesToDesign(int stepId) const override;
};

// Assembly analyses: they need the step's EDA data, the process map and the component outline
// mode, and classify components by the set's component-type property.
class DfmActionAssembly : public DfmActionSingle {
public:
    explicit DfmActionAssembly(const DfmAction& generic);
    bool appliesToDesign(int stepId) const override;
    QStringList getErfLines(int entityId) const override;
    ActionCommands getPreCommands(int stepId) const override;
    // "pp_comp_outline": the set's "v_comp_outline" of "ulmar_common", "Envelope" when empty.
    QString getAttributeValue(const QString& attributeName) const override;

protected:
    // "Body", "T-Envelope" or "Envelope".
    QString outlineMode() const;
};

// Component analysis: runs per side layer; the set may leave one variable to the data.
class DfmActionComponent : public DfmActionAssembly {
public:
    explicit DfmActionComponent(const DfmAction& generic);
    bool isSingleRun() const override;
    QString getLayersFilterName() const override;
    QString getLayersFilterValue() const override;
    // Keeps the only name of a one-name list; any other list clears it.
    void setDataDeterminedVariables(const QStringList& names) override;
    QStringList getErfLines(int entityId) const override;

private:
    QString dataDeterminedVariable;
};

// Solder validation: names the set's lead-rules file and the job's producibility level table.
class DfmActionSolder : public DfmActionAssembly {
public:
    explicit DfmActionSolder(const DfmAction& generic);
    QStringList getErfLines(int entityId) const override;
    // "LevelA" unless the step's job has a ".producibility_level" value.
    static QString producibilityLevel(int stepId);
};

class DfmActionPadstack : public DfmActionAssembly {
public:
    explicit DfmActionPadstack(const DfmAction& generic);
    QStringList getErfLines(int entityId) const override;
};

} // namespace ZELK
