// Technology rules, the registry of their kinds, and the technology types of a classification
// set with their file TechnologySet.xml.
//
// A technology rule tests one factor of a job step (a board layer count within a range, a
// surface finish among options); a technology type is one classification, accepted when all its
// enabled rules pass; the ordered type list of a set is the priority order of the
// classifications and the option order of the classification factor "PMC". The choice itself
// and the creation log are in zelk_techevaluation.h.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "Units.h"
#include "UnitsSensitiveEntity.h"
#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
}

namespace ZELK {

class FactorDef;
class ZELKLogger;

// Factor values of one classification run, keyed by (rule name, evaluation-method index), so that
// each factor is evaluated once however many types test it.
using EvaluationCacheKey = QPair<QString, int>;
using EvaluationCache = QMap<EvaluationCacheKey, QVariant>;

// ================================================================================================
// Technology rules
// ================================================================================================

// The smallest and largest bound a range can hold; written "MININT" and "MAXINT".
constexpr double TechnologyMinBound = -2147483647.0;
constexpr double TechnologyMaxBound = 2147483647.0;
// Closed bounds are widened by this much.
constexpr double TechnologyTolerance = 0.0005;
// The operator "contained" of option rules (no entry in the operator name map).
constexpr int ContainedOperator = 11;

// A method that computes a rule's value by itself. Factor-bound rules take their value from the
// factor instead; their method only marks the evaluation type as supported.
using TechnologyMethod = QString (*)(int stepId);

// value, in units `from`, expressed in `to`; false when the two units are not of one kind
// (lengths 0 to 4 among themselves, copper weights 30 and 31 between each other).
bool convertTechnologyUnits(double value, int from, int to, double& out);
// The range test of a value (in units valueUnits) against bounds (in units boundUnits) with one
// of the operators "()", "[)", "(]", "[]"; any other operator fails.
bool testTechnologyRange(double value, int valueUnits, double low, double high, int boundUnits, int op);
// Whether the text (in units textUnits) matches an item of the list (in listUnits): without
// regard to case when both units are 5, else as numbers closer than the tolerance.
bool matchTechnologyOption(const QString& text, int textUnits, const QStringList& list, int listUnits);

class CTechnologyRule : public BaseEntity, public UlmarGenerics::UnitsSensitiveEntity, public Condition {
public:
    CTechnologyRule(const QString& name, int units);
    CTechnologyRule(const CTechnologyRule&) = default;
    CTechnologyRule& operator=(const CTechnologyRule&) = delete;
    ~CTechnologyRule() override;

    virtual QString getName() const;
    virtual QStringList getSupportedMethodNames() const;
    virtual QStringList getMethodNames() const;
    virtual QList<int> getMethods() const;
    // Keeps the first supported method of a "|" list; false only for an unknown method name.
    virtual bool setMethods(const QString& text);
    virtual QString getMethodsText() const;
    // A copy of this rule with units 5, not valid yet; the caller owns it.
    virtual CTechnologyRule* clone() const = 0;
    virtual bool setValueText(const QString& text) = 0;
    virtual bool setOperatorByName(const QString& name) = 0;
    virtual QString getValueText() const = 0;
    virtual QString getOperatorName() const = 0;
    virtual int getValueUnits() const = 0;
    virtual QStringList getOperatorNames() const = 0;
    virtual int getValueType() const = 0;
    virtual void setValid();
    // Tests the step; logs the method results and the verdict.
    virtual bool evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache) = 0;
    virtual QString getLastValueText(int units) const = 0;
    virtual QVariantList getLimitValues() const = 0;
    // The rule's values for the editor, in the units system; outUnits gets their units.
    virtual int getValueList(int system, QStringList& list, int& op, int& outUnits) const = 0;
    // The kind's limits or options in the units system (outUnits is read for rules in pix).
    virtual int getAllowedValueList(int system, QStringList& list, int& outUnits) const = 0;
    virtual int setFromValueList(int system, const QStringList& list, int op) = 0;
    virtual bool isChanged() const;
    virtual void setChanged(bool changed);
    virtual bool isEnabled() const;
    virtual void setEnabled(bool enabled);
    virtual QString getDefaultMethodName() const;
    virtual QString getDefaultValueText(int units) const = 0;
    virtual QString getDefaultOperatorName() const = 0;
    virtual int getUnitsInSystem(int system) const;
    virtual bool addSupportedMethod(int index, TechnologyMethod method);
    virtual int getValueUnitsInSystem(int system) const;
    virtual bool supportsCalculate() const;
    virtual int getTestResult() const;
    virtual void setTestResult(int result);
    virtual bool isValid() const;
    virtual int getMethodCount() const;
    // The value of the rule's factor for the step by the method at position i, from the cache
    // when the run has it already; invalid when the factor cannot be evaluated.
    virtual QVariant evaluateMethod(int i, int stepId, ZELKLogger& logger, EvaluationCache& cache, const QString& name);
    virtual void copyMethodsTo(CTechnologyRule* rule) const;
    virtual int formatValueInSystem(int system, int units, double value, int& outUnits, QString& outText,
                                    bool keepExtremes) const;
    virtual int convertValueTextToSystem(int system, int units, const QString& text, int& outUnits, QString& outText,
                                         bool keepExtremes) const;
    virtual int parseBound(const QString& text, int from, int to, double& value) const;

    // A units code 3 stands for 31 in a copper-weight kind.
    void setUnits(int units) override;

protected:
    // The units of the other system that values in `units` are shown in.
    static int unitsInSystem(int system, int units);
    void markChanged() { mChanged = true; }
    // What a clone starts with: units 5, not valid, enabled, no test result, unchanged.
    void resetAsClone();
    int mOperator = -1;

private:
    QString mName;
    QMap<int, TechnologyMethod> mSupportedMethods;
    QList<int> mMethods;
    bool mValid = false;
    bool mEnabled = true;
    int mTestResult = -1;
    bool mChanged = false;
};

// A numeric range with open or closed bounds.
class CTechnologyRuleRange : public CTechnologyRule {
public:
    CTechnologyRuleRange(const QString& name, int units);
    CTechnologyRuleRange(const CTechnologyRuleRange&) = default;

    CTechnologyRule* clone() const override;
    // "min|max", each a number or MININT / MAXINT.
    bool setValueText(const QString& text) override;
    bool setOperatorByName(const QString& name) override;
    QString getValueText() const override;
    QString getOperatorName() const override;
    int getValueUnits() const override;
    QStringList getOperatorNames() const override;
    int getValueType() const override;
    bool evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache) override;
    QString getLastValueText(int units) const override;
    QVariantList getLimitValues() const override;
    int getValueList(int system, QStringList& list, int& op, int& outUnits) const override;
    int getAllowedValueList(int system, QStringList& list, int& outUnits) const override;
    int setFromValueList(int system, const QStringList& list, int op) override;
    QString getDefaultValueText(int units) const override;
    QString getDefaultOperatorName() const override;
    bool isValid() const override;

    virtual void setLimits(double min, double max, int units);
    virtual void widenLimits(double min, double max, int units);

    double getMin() const { return mMin; }
    double getMax() const { return mMax; }
    int getOperator() const { return mOperator; }

private:
    // A bound of the rule's own units within the kind's limits.
    bool withinLimits(double bound) const;

    double mMin = TechnologyMaxBound;
    double mMax = TechnologyMinBound;
    double mLastValue = TechnologyMaxBound;
    double mLimitMin = TechnologyMinBound;
    double mLimitMax = TechnologyMaxBound;
    int mValueUnits = UlmarGenerics::Units::NoUnits;
};

// The accepted values of an option factor; operator "contained".
class CTechnologyRuleOptions : public CTechnologyRule {
public:
    CTechnologyRuleOptions(const QString& name, int units);
    CTechnologyRuleOptions(const CTechnologyRuleOptions&) = default;

    CTechnologyRule* clone() const override;
    bool setValueText(const QString& text) override;
    bool setOperatorByName(const QString& name) override;
    QString getValueText() const override;
    QString getOperatorName() const override;
    int getValueUnits() const override;
    QStringList getOperatorNames() const override;
    int getValueType() const override;
    bool evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache) override;
    QString getLastValueText(int units) const override;
    QVariantList getLimitValues() const override;
    int getValueList(int system, QStringList& list, int& op, int& outUnits) const override;
    int getAllowedValueList(int system, QStringList& list, int& outUnits) const override;
    int setFromValueList(int system, const QStringList& list, int op) override;
    QString getDefaultValueText(int units) const override;
    QString getDefaultOperatorName() const override;
    bool isValid() const override;

    // Appended unless already allowed (compared with regard to case).
    virtual void addAllowedOption(const QString& text);

    const QStringList& getSelectedOptions() const { return mSelected; }
    const QStringList& getAllowedOptions() const { return mAllowed; }

private:
    QStringList mSelected;
    QString mLastValue;
    QStringList mAllowed;
    int mValueUnits = UlmarGenerics::Units::NoUnits;
};

// ================================================================================================
// The registry of rule kinds
// ================================================================================================

// One prototype rule per kind; a kind is named after the factor its rules test. Process-wide,
// grows as kinds are met and is never emptied.
class TechnologyRuleRegistry {
public:
    enum { UndefinedTechnologyRule = -1, FirstKindType = 10 };

    static TechnologyRuleRegistry* instance();

    // A new rule of the kind (the caller owns it); null, with the reason logged, when the kind is
    // unknown or a text is refused.
    CTechnologyRule* createRule(const QString& name, const QString& valueText, const QString& methodsText,
                                const QString& operatorName, int units);
    // The kind of a factor of the current set, from its range or options.
    int registerFactorKind(const QString& factorName);
    // The kind of a rule element of TechnologySet.xml, from its allowed values.
    int registerKind(const QString& name, const QString& allowedValues, const QString& operatorName, int units);
    // Widens a known kind by the allowed values of a further rule element.
    int updateKind(const QString& name, const QString& allowedValues, const QString& operatorName, int units);
    bool hasKind(const QString& name) const;
    int getKindType(const QString& name) const;
    bool isFactorKind(const QString& name) const;
    int getMethodIndex(const QString& methodName) const;
    QStringList getEvaluationTypeNames() const;
    int convertValue(double value, int from, double& out, int to) const;
    // The kinds the rules of the set's types use, in the order met (the editor's rows).
    QStringList getKindNames(const QString& setName) const;

    QStringList getOperatorNamesOfKind(const QString& name) const;
    int getValueTypeOfKind(const QString& name) const;
    int getValueUnitsOfKind(const QString& name) const;
    int getUnitsInSystemOfKind(const QString& name, int system) const;
    int getAllowedValuesOfKind(const QString& name, int system, QStringList& list, int& outUnits) const;
    QString getDefaultValueText(const QString& name, int units) const;
    QString getDefaultOperatorName(const QString& name) const;
    QString getDefaultMethodName(const QString& name) const;

private:
    TechnologyRuleRegistry();
    ~TechnologyRuleRegistry() = delete;
    TechnologyRuleRegistry(const TechnologyRuleRegistry&) = delete;
    TechnologyRuleRegistry& operator=(const TechnologyRuleRegistry&) = delete;

    // The prototype of a registered kind; null (logged) otherwise.
    CTechnologyRule* prototypeOf(const QString& name) const;
    int addKind(CTechnologyRule* rule);

    QMap<int, CTechnologyRule*> mRules;
    QMap<QString, int> mMethodNames;
    QMap<QString, int> mKindNames;
};

// ================================================================================================
// Technology types
// ================================================================================================

// One classification: a name and its rules, at most one per factor.
class CTechnologyType : public TaggedBaseEntity {
public:
    explicit CTechnologyType(const QString& name = QString());
    CTechnologyType(const CTechnologyType&) = delete;
    CTechnologyType& operator=(const CTechnologyType&) = delete;

    // On a "TechnologyType" element: its name and one rule per child element.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // Into the "TechnologyType" element the caller opened.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~CTechnologyType() override;

    virtual int removeRule(const QString& name);
    virtual int setRule(const QString& name, int unitsSystem, const QString& valueText, const QString& methodsText,
                        const QString& operatorName);
    virtual bool hasRuleValue(const QString& name, const QStringList& values, int op) const;
    // Whether every enabled rule passes for the step (zelk_techevaluation.cpp).
    virtual bool evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache);
    virtual void evaluateAllRules(int stepId, EvaluationCache& cache, bool clear);
    virtual void evaluateRuleByName(int stepId, const QString& ruleName, EvaluationCache& cache, bool clear);
    virtual bool hasTestResults() const;
    virtual QList<CTechnologyRule*> getRules() const;
    virtual QStringList getRuleNames() const;
    virtual CTechnologyRule* getRule(const QString& name) const;
    virtual QString getName() const;
    virtual void setName(const QString& name);
    virtual bool isChanged() const;
    virtual bool wasRuleRemoved(const QString& name) const;

private:
    QString mName;
    QMap<QString, CTechnologyRule*> mRules; // by lower-case name
    QStringList mRemovedRules;
    bool mChanged = false;
};

// The ordered technology types of a classification set; the root "Supplier" of TechnologySet.xml.
class CSupplierTechnologyTypes : public QObject, public TaggedBaseEntity {
    Q_OBJECT
public:
    explicit CSupplierTechnologyTypes(QObject* parent = nullptr);
    ~CSupplierTechnologyTypes() override;
    CSupplierTechnologyTypes(const CSupplierTechnologyTypes&) = delete;
    CSupplierTechnologyTypes& operator=(const CSupplierTechnologyTypes&) = delete;

    // The classification of the step: the first accepting type (zelk_techevaluation.cpp).
    virtual QString chooseClassification(int stepId);
    virtual QStringList getAcceptedTypeNames(int stepId);
    virtual QStringList getTypeNames() const;
    virtual void evaluateAllRules(int stepId, bool clear);
    virtual void evaluateRule(int stepId, const QString& typeName, const QString& ruleName, bool clear);
    virtual bool hasTestResults() const;
    virtual QList<CTechnologyType*> getTypes() const;
    virtual bool hasType(const QString& name) const;
    virtual CTechnologyType* getType(const QString& name) const;
    // Takes the type unless one of that name exists (then the caller keeps it).
    virtual bool addType(CTechnologyType* type);
    virtual bool removeType(const QString& name);
    // Refused when the new name is the old one or another type's (case ignored).
    virtual bool renameType(const QString& oldName, const QString& newName);
    // The type takes the place the target held; an unknown target sends it to the front.
    virtual bool moveType(const QString& name, const QString& targetName);
    virtual void clear();
    virtual bool isChanged() const;
    virtual void setChanged(bool changed);

    // Inside the "Supplier" root: the header elements, then the "TechnologyType" elements.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;

    static const QString ClassificationFactorName; // "PMC"

signals:
    // The classification factor's new option list: the type names in list order.
    void classificationListChanged(QString& factorName, QStringList& optList);

private:
    int indexOf(const QString& name) const;
    void emitListChanged();
    // Logs each rule whose method differs from the first method its kind has in the list.
    void checkMethodConsistency() const;

    QList<CTechnologyType*> mTypes;
    bool mChanged = false;
};

} // namespace ZELK
