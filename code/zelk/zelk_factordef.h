// Factor definitions: the design properties of a job, step, layer or set of features that a
// constraint's value depends on. FactorDef is the common definition (options, ranges, rounding,
// the key byte of a value, the stored form); FactorDefSet holds a set's definitions. The kinds
// (calculated, attribute, summary, area and detalization, which read their value from the job)
// and FactorTemplates, the built-in calculated factors the editors offer, are in
// zelk_factorkinds.h, which this header includes at its end.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "Units.h"
#include "UnitsSensitiveEntity.h"
#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
namespace Properties {
class BaseProperty;
}
} // namespace UlmarGenerics

namespace ZELK {

// How a factor's value is obtained; stored by name in "mExtractMethod".
namespace EvaluationMethod {
enum EvalType {
    EvaluationMethodUndefined = -1,
    EvaluationMethodAttribute = 0,
    EvaluationMethodCalculate = 1,
    EvaluationMethodSummary = 2,
    EvaluationMethodArea = 3,
    EvaluationMethodDetalization = 4, // stored as "Subclass"
    EvaluationMethodScan = 5,
};
} // namespace EvaluationMethod

// The stored name of a method; empty for a code outside 0 to 5.
QString evalMethodName(int method);
// "Detalization" in any case gives 4; otherwise the method whose stored name equals the text
// (case matters); -1 for any other text.
int evalMethodFromName(const QString& name);

// Rounding directions of a numeric value onto the options: 0 "Up", 1 "Down", 2 "Closest".
constexpr int RoundUp = 0;
constexpr int RoundDown = 1;
constexpr int RoundClosest = 2;
// "N/A" for a direction outside 0 to 2.
QString roundDirectionName(int direction);
// Exact match; -1 for any other text.
int roundDirectionFromName(const QString& name);
// 0 ("Up") for DoubleUnits and Double, otherwise -1.
int defaultRoundDirection(int valueType);

// A factor named before it exists: display name, internal (attribute or calculated) name and
// entity-type bit. The editors' factor lists and the templates hand these out.
class FactorName {
public:
    FactorName() = default;
    FactorName(const QString& displayName, const QString& name, int entityType);
    virtual ~FactorName();
    FactorName(const FactorName&) = default;
    FactorName& operator=(const FactorName&) = default;

    virtual QString getDisplayName() const;
    virtual QString getName() const;
    virtual int getEntityType() const;
    virtual void setDisplayName(const QString& displayName);
    virtual void setName(const QString& name);

private:
    QString mDisplayName;
    QString mName;
    int mEntityType = EntityType::EntityUndefined;
};

// The stored and derived members of a factor definition.
struct FactorDefData {
    int mFactorKind = 0;
    QString mInternalName;
    int mId = 0;
    QString mDisplayName;
    QString mDesc;
    QString mOptions;            // "|"-separated; numeric factors ascend
    QString mKvfppAttributeName; // the host attribute read; empty for calculated factors
    bool mIsUserFactor = false;
    QString mDontCareValue; // "|"-separated values meaning "any"
    QString mUnits;         // name of the units code
    QString mConditionType;
    QString mEntity; // stored name of the entity type
    double mMin = 0.0;
    double mMax = 0.0;
    QString mExtractMethod;
    QString mRounding;
    bool mDescChanged = false;
    bool mDisplayNameChanged = false;
    bool mOptionsChanged = false;
    bool mRoundingChanged = false;
    // Derived from the texts when a concrete factor is made; set directly by the constructors.
    int mValueType = 0;
    int mEntityType = EntityType::EntityUndefined;
    int mEvalMethod = EvaluationMethod::EvaluationMethodUndefined;
    int mRoundDirection = -1;
};

class FactorDef : public BaseEntity, public UlmarGenerics::UnitsSensitiveEntity {
public:
    enum FactorType {
        NoKind = 0,
        Calculated = 1,
        Classification = 2, // the classification factor "PMC"
        UserDefined = 3,    // read from the design: attribute, summary, area, detalization
    };

    FactorDef();
    FactorDef(int kind, int evalMethod, const QString& internalName, int valueType, bool isUserFactor, int units,
              int entityType);
    FactorDef(const FactorDef& other) = default;
    FactorDef& operator=(const FactorDef& other) = default;

    // The one plain factor that the factor set reads each stored definition into; reset (new id,
    // every member as after default construction, units kept) at each call. Never released.
    static FactorDef* scratchFactor();

    // ---- Stored form
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // The set writes its factors through their properties; nothing here.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~FactorDef() override;
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    // ---- Own operations
    // The concrete kind of a definition read from a file (the caller owns it), null when its
    // kind is no longer supported. Every kind overrides it with a clone of itself.
    virtual FactorDef* createConcrete();
    // Merges a definition read from a file into this one; only detalization factors do.
    virtual bool updateFactorDef(const FactorDef& src);
    // Takes new options given in `units` when they differ from the stored ones and pass the
    // range check; answers the list taken, empty otherwise (message: why it was refused).
    virtual QStringList setOptions(const QStringList& values, int units, QString& message);
    virtual bool checkValuesInRange(const QStringList& values, int units, QString& message);
    // Stores the formatted values without checks and without marking the options changed.
    virtual void setOptionsFromList(const QStringList& values, int units);
    // Kinds whose options come from the host refresh them; the others answer false.
    virtual bool refreshOptions(const QStringList& values, bool replace);
    virtual bool setDescription(const QString& text, QString& message);
    virtual bool setDisplayName(const QString& text, QString& message);
    virtual bool setRoundDirection(int direction);
    virtual bool isValidValue(const QString& text, int units);
    // Reads the user attribute of the factor on a layer; 0 or the host's status.
    virtual int checkKvfAttribute(int lyrid);
    // The factor's byte in a rule key for a value; 255 when the value cannot be placed.
    virtual unsigned char valueKeyIndex(const QVariant& value, int units);
    virtual QString getInternalName() const;
    // The display name, or the internal name when it has none.
    virtual QString getDisplayName() const;
    virtual bool isUserFactor() const;
    virtual int getKindCode() const;
    virtual int getId() const;
    virtual bool isDontCareValue(const QVariant& value) const;
    // A user-defined factor on a host float attribute that has units.
    virtual bool isFloatAttributeWithUnits() const;
    // Three reserved slots; every factor class answers false.
    virtual bool reservedQuery1() const;
    virtual bool reservedQuery2() const;
    virtual bool reservedQuery3() const;
    virtual int getValueType() const;
    virtual QStringList getDontCareValues() const;
    virtual double getMin() const;
    virtual double getMax() const;
    virtual void setMin(double min);
    virtual void setMax(double max);
    virtual QString getDescription() const;
    virtual QString getOptions() const;
    virtual QString getKvfppAttributeName() const;
    virtual int getInfo(int& valueType, QString& displayName, QString& description) const;
    virtual bool isOptionsEmpty() const;
    virtual bool isDescriptionChanged() const;
    virtual bool isDisplayNameChanged() const;
    virtual bool isOptionsChanged() const;
    virtual bool isRoundingChanged() const;
    virtual void setChanged(bool changed);
    // The options in `units`, numbers printed with `precision` decimals.
    virtual QStringList getOptionsInUnits(int units, int precision) const;
    // Key bytes and value checks compare the options in the factor's own units, six decimals.
    static constexpr int KeyPrecision = 6;
    QStringList getKeyOptions() const { return getOptionsInUnits(UlmarGenerics::Units::NoUnits, KeyPrecision); }
    // The values formatted as setOptions would store them, without storing them.
    virtual QStringList getOptionsList(const QStringList& values, int units, int factorUnits) const;
    // The factor's value for a job, step or layer id; the base reads nothing (invalid value).
    virtual QVariant evaluate(QVariant& value, int entityId, int units);
    // The value to use when the entity's own value cannot be read; invalid in the base.
    virtual QVariant getDefaultValue(QVariant& value, int entityId, int units);
    virtual int getEntityType();
    virtual QStringList getSupportedEntityTypes();
    virtual int getEvalMethod() const;
    virtual int getRoundDirection(const QString& name) const;
    virtual int roundDirection() const;
    virtual void setEvalMethod(int method);
    virtual void setDontCareValue(const QString& text);
    virtual void setConditionType(const QString& text);
    virtual QString getConditionType() const;
    virtual QString getOptionDescription(const QString& option);
    virtual bool hasUnits() const;
    // Numeric factors: every value must be a number within the range; bad gets the others.
    virtual bool validateValueText(const QStringList& values, int units, QStringList& bad) const;

    // ---- Helpers
    // A Double or DoubleUnits value as a double (DoubleUnits converted); texts as they are.
    QVariant valueInUnits(const QVariant& value, int sourceUnits, int targetUnits) const;
    // The checklist builder's placement of a value among the options (inOptions: whether the
    // value was placed); invalid when it cannot be placed.
    QVariant checkValue(const QVariant& value, bool& inOptions);
    // Old factor names of two host attributes: "Copper", "LayerTechnology"; empty otherwise.
    static QString oldFactorNameOfAttribute(const QString& attributeName);

    const FactorDefData& data() const { return d; }

protected:
    // The derived integers from the stored texts (after a copy from a read definition).
    void deriveFromStoredTexts();
    // The numbers of a value list in the factor's units, "|"-joined, as the options are stored.
    QString formatValueList(const QStringList& values, int sourceUnits, int factorUnits) const;

    FactorDefData d;
};

// ================================================================================================
// Factor definition set
// ================================================================================================

// Every factor definition a classification set knows, by internal name (ascending), with the
// file "FactorDefSet.xml". Every new set holds the nine detalization factors; reading adds or
// updates definitions and remembers the names it could not make (obsolete factors), so that
// rules naming them can be cleaned. Owns its definitions.
class FactorDefSet : public TaggedBaseEntity, public UlmarGenerics::UnitsSensitiveEntity {
public:
    // Registers the detalization factors; the teardrop and via-type kinds read their options
    // from the host attributes ".tear_drop" and ".via_type" and raise 876001 without them.
    FactorDefSet();
    FactorDefSet(const FactorDefSet&) = delete;
    FactorDefSet& operator=(const FactorDefSet&) = delete;

    // ---- Stored form: the document positioned inside the root element
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // Header, the set's property node, then one "FactorDef" per definition but "PMC"; clears
    // every changed flag.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~FactorDefSet() override;

    // ---- Lookups (names compared with case)
    virtual bool contains(const QString& internalName) const;
    // The first definition, in name order, of that kind code; null when none.
    virtual FactorDef* findByKindCode(int kind) const;
    virtual FactorDef* getFactor(const QString& internalName) const;
    // A reserved slot; answers false.
    virtual bool reservedQuery() const;

    // ---- Changes
    // Takes a definition whose name is new (the set owns it then). For a name already held the
    // held definition merges the new one (updateFactorDef) and the caller keeps the new one.
    virtual bool append(FactorDef* definition);
    // Takes the entry out without deleting the definition.
    virtual bool remove(const QString& internalName);
    // Logs every part of the "|"-joined list (empty parts too) that names no definition;
    // 876001 when one was logged.
    virtual int checkReferencedFactors(const QString& names) const;
    // Adds the classification factor "PMC"; 876001 when it is there already.
    virtual int addPmcFactor();
    // "PMC" takes the classification names of the named set as its options.
    virtual int setPmcOptions(const QString& setName);
    // The classification names of the named set; empty without a "PMC" factor.
    virtual QStringList getPmcOptions(const QString& setName);
    // Names in name order: all with the mask -1, else those whose entity type shares a bit.
    virtual QStringList factorNames(int entityMask);
    // A user factor of the host attribute, summary value, area or calculated factor that the
    // description names (its first text becomes the display name); 876102 when another factor
    // shows that display name already.
    virtual int addUserFactor(const FactorName& description, const QString& descriptionText, int evalMethod);
    virtual int deleteFactor(const QString& internalName);
    // Sets the flag of every definition and the set's own.
    virtual void setChanged(bool changed);
    virtual bool isChanged();
    virtual QStringList userAttributeFactorNames();
    // Kind 0: every registered detalization name; otherwise those of that detalization kind
    // (a registered name the set no longer holds is listed as well).
    virtual QStringList getDetalizationFactors(int detalizationKind);
    virtual bool isDetalizationFactor(const QString& internalName, int detalizationKind);
    virtual bool isAreaFactor(const QString& internalName);
    // Offers the values to "pkg_type", "pkg_type1" and "pkg_type2"; answers those that took them.
    virtual QStringList refreshPackageTypeFactors(const QStringList& values, bool replace);
    // The same, answering those of the three whose options are other than before.
    virtual QStringList setPackageTypeOptions(const QStringList& values, bool replace);
    // 876102 when a definition shows the trimmed text as its display name (without regard to case).
    virtual int checkDisplayName(const QString& text) const;
    // False when a definition's internal name equals the text without regard to case.
    virtual bool isInternalNameFree(const QString& text) const;
    // A user factor on a host attribute that the user defined; the definition must exist.
    virtual bool isUserAttributeFactor(const QString& internalName);

    // "mName" and "mUnitsType".
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    void registerDetalizationFactors();
    // Lists the name (always); takes the definition when the name is new, else deletes it.
    void registerDetalizationFactor(FactorDef* definition);
    // Drops the obsolete names from a "|"-joined list; a list without one keeps its exact text.
    void removeObsoleteFactors(QString& names) const;
    bool isObsoleteFactor(const QString& name) const;
    bool hasObsoleteFactors() const;

    const QMap<QString, FactorDef*>& definitions() const { return factors; }
    const QString& getName() const { return mName; }
    const QString& getUnitsType() const { return mUnitsType; }

private:
    int readSetProperties(UlmarGenerics::XmlHelper& xml);
    int readDefinition(UlmarGenerics::XmlHelper& xml);
    int makeAttributeFactor(int entityType, const QString& name, FactorDef*& made);
    int makeSummaryFactor(int entityType, const QString& name, FactorDef*& made);
    int makeAreaFactor(int entityType, const QString& name, FactorDef*& made);
    int makeCalculatedFactor(const QString& name, FactorDef*& made);

    QMap<QString, FactorDef*> factors;
    // The factors in the order the file held them, and the option texts and upper bounds it
    // held (or the last save wrote): a save keeps both, so that options refreshed on every load
    // (the package types, the design centres: "*" stays "any") are not written in their place.
    QStringList mFileOrder;
    QHash<QString, QPair<QString, double>> mFileOptions;
    QStringList obsoleteFactors;
    QStringList detalizationFactorNames;
    QString mName;
    QString mUnitsType;
    bool changed = false;
};

// The set's built-in area factor "AssemblyProcessMapAreas", added when it is missing.
void createAssemblyProcessAreasFactor(FactorDefSet* set);
// "Up", "Down", "Closest": the rounding choices of the factor editor.
QStringList roundingDirectionNames();
// The factor of old sets that stands for the host attribute: "Copper" for ".copper_weight",
// "LayerTechnology" for ".layer_hdi_type"; empty for any other attribute.
QString oldFactorAttributeName(const QString& attributeName);

// ================================================================================================
// Factor references, layer factors and factor values
// ================================================================================================

class ConstraintRef;
class LayerFactor;

// One factor condition of a constraint rule: the factor, an operator and one or two values;
// stored as the element "Factor" of a rule. The units are those of the values.
class FactorRef : public UlmarGenerics::UnitsSensitiveEntity, public BaseEntity {
public:
    explicit FactorRef(ConstraintRef* owner);
    // Bound to the definition: its units, name and operator; both values set to the value.
    FactorRef(ConstraintRef* owner, FactorDef* definition, const QVariant& value);
    FactorRef(const FactorRef& other);
    FactorRef& operator=(const FactorRef&) = delete;

    int getUnits() const override;
    void setUnits(int units) override;
    // The condition as shown to the user, values in the given units.
    virtual QString getValueText(int units);
    virtual QString getName() const;
    virtual void setConditionType(const QString& text);
    // Stores the text and its value converted by the definition's value type.
    virtual void setValue(const QString& text);
    virtual void setValue2(const QString& text);
    // The operator code; 0 for an empty or unknown operator.
    virtual int getConditionType() const;
    // The first value converted from the definition's units into the given units.
    virtual QVariant getValueInUnits(int units) const;
    virtual QVariant getValue() const;
    virtual QVariant getValue2() const;
    // Setting also marks the owning rule's classification set modified.
    virtual void setChanged(bool flag);
    virtual bool isChanged() const;
    // For two references of the same factor: whether this one's values are the smaller.
    virtual bool isLessThan(const FactorRef& other);
    virtual FactorDef* getFactorDef() const;

    // Reads the current "Factor" element; 876222 when the owner's set does not define the factor.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // What readFromXML sets from a "Factor" element, for a reference made from one read earlier:
    // the texts as read (the value as the reader placed it), the definition, the units and the
    // don't-care mark; the values follow from the texts.
    void setRead(FactorDef* definition, const QString& nameText, const QString& conditionText, const QString& valueText,
                 const QString& value2Text, int units, bool dontCareValue);
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~FactorRef() override;
    // "mRefName", "mValue", "mValue2", "mConditionType".
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    // By the bound definition's value type: a double for 1 and 2 (0 for a text that is no
    // number), the text for 3, 4 and 5; other types leave the target as it is.
    void valueFromText(const QString& text, QVariant& target) const;
    bool isValueInOptions() const;
    void logValue() const;
    // Always false: rule records compare their references by factor name only.
    bool differs(const FactorRef& other) const;
    // Whether a computed value passes this condition.
    bool matches(const LayerFactor& computed) const;

    ConstraintRef* getOwner() const { return owner; }
    // A copied reference belongs to the rule it was copied into.
    void setOwner(ConstraintRef* rule) { owner = rule; }
    const QString& getValueTextAsStored() const { return valueText; }
    const QString& getValue2Text() const { return value2Text; }
    const QString& getConditionTypeText() const { return conditionType; }
    bool isDontCare() const { return dontCare; }

private:
    // The bound definition, or the assertion "(fDef != NULL)".
    FactorDef* requireDefinition() const;
    QString valueTextIn(int units) const;
    bool isRangeOperator() const;

    FactorDef* factorDef = nullptr;
    ConstraintRef* owner;
    QVariant value;
    QVariant value2;
    bool dontCare = false;
    bool changed = false;
    QString name;
    QString valueText;
    QString value2Text;
    QString conditionType;
};

// The value a factor definition computed for one layer or step during a checklist build.
class LayerFactor : public UlmarGenerics::UnitsSensitiveEntity, public BaseEntity {
public:
    LayerFactor(FactorDef* definition, const QVariant& value, int units);
    LayerFactor(const LayerFactor& other);
    LayerFactor& operator=(const LayerFactor&) = default;
    ~LayerFactor() override;

    QString getFactorName() const;
    QVariant getValue() const { return value; }
    FactorDef* getDefinition() const { return definition; }
    // The options of an area factor (units 5, six decimals); empty for any other factor.
    QStringList areaOptions() const;

private:
    QVariant value;
    FactorDef* definition;
};

// A named value with units, handed between the checklist builder, the rule records and the
// two-dimensional tables.
class FactorValue : public UlmarGenerics::UnitsSensitiveEntity, public BaseEntity {
public:
    FactorValue(const QString& name, const QVariant& value, int units);
    FactorValue(const FactorValue&) = default;
    FactorValue& operator=(const FactorValue&) = default;
    ~FactorValue() override;

    const QString& getName() const { return name; }
    QVariant getValue() const { return value; }

private:
    QString name;
    QVariant value;
};

} // namespace ZELK

// The kinds derive from FactorDef above.
#include "zelk_factorkinds.h"
