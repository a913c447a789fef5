// Entity base classes, value tests and the name maps between the module's enumerations and
// the texts stored in files and shown to the user.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "PropertiesProvider_Interface.h"
#include "TranslateClass.h"
#include "XML_Interface.h"

namespace ZELK {

// A persistent object: reads and writes itself as XML and hands its members out as properties.
// The defaults read and write nothing and accept every property.
class BaseEntity : public UlmarGenerics::XML_Interface,
                   public UlmarGenerics::Properties::PropertiesProvider_Interface {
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
    RangeExclusive = 6,      // "()"
    RangeLowInclusive = 7,   // "[)"
    RangeHighInclusive = 8,  // "(]"
    RangeInclusive = 9,      // "[]"
    NotApplicable = 10,      // no condition applies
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
