// The facade: the one entry into the rules database for every other part of the module.
// Nearly every operation hands its arguments to one operation of the database; the few with
// logic of their own are the load roads, the step resolution, the value options of a new
// factor, the name tables and the capitalisation helpers. Callers that know an operation under
// another name find the mapping in docs/facade.md.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include "zelk_modelcontext.h"

class QMainWindow;

namespace UlmarGenerics {
class Condition;
class LeadRule;
class LeadRulesSet;
class Term;
} // namespace UlmarGenerics

namespace ZELK {

class AnalysisStages;
class CategoryDefSet;
class ConstraintDefSet;
class ConstraintRefSet;
class Database;
class DfmActionSet;
class FactorDef;
class FactorDefSet;
class FactorName;
class FactorValue;
class SupplierDef;
class TwoDTableDataSet;

// (term, value) pairs of a rule-table query and its (rule name, value) results; the same
// alias as the rule tables'.
using TextPairList = QList<QPair<QString, QString>>;

// The model context of the module while it lives.
class SingleToneManager : public ModelContext {
public:
    // The process-wide facade, created (with its database, which it loads) on the first call;
    // the pointer is stored only after the constructor has returned. A call made from inside
    // the start-up load is an internal error and gets the facade under construction.
    static SingleToneManager* GetInstance();
    // Deletes the instance and clears the pointer; the next GetInstance creates a new one.
    static void destroyInstance();

    ~SingleToneManager() override;
    SingleToneManager(const SingleToneManager&) = delete;
    SingleToneManager& operator=(const SingleToneManager&) = delete;

    // ---- Plain members
    // "<installation>/all/adm" and "<installation>/all/lang/<language>"; need no instance.
    static QString getSystemFolder();
    static QString getLanguageFolder();
    // The units the rule's values are shown in for the units system; -1 without a current set
    // or type.
    int getTechnologyRuleUnits(int unitsSystem, const QString& typeName, const QString& ruleName);
    // The rule's last test result: 1 passed, 0 failed, -1 untested.
    int getTechnologyRuleState(const QString& typeName, const QString& ruleName);
    // Over the type's enabled rules: 0 at a failed one, -1 at an untested one, else 1.
    int getTechnologyTypeState(const QString& typeName);
    // Puts the values (one per factor of the constraint) into the constraint's factor order.
    void sortFactorValuesByConstraint(const QString& constraintName, QList<FactorValue*>& values);
    // Whether the text begins with "pp" (case matters).
    static bool startsWithPp(const QString& text);

    // ---- The virtual operations, in the order of their slots. Where nothing else is said an
    // empty set name is the current set, and the database's answer is answered unchanged.

    // Whether the database is loaded now (a later successful load is seen).
    virtual bool isOk();
    // Empty name: the whole load unless the database is loaded. Name without zip path: the set
    // read again from its folder (*loaded set on success). Name and zip path: the set imported
    // from the archive (message receives the import's warnings).
    virtual int loadDatabase(const QString& name, const QString& zipPath, QString& message, bool* loaded);
    virtual int load(const QString& name, const QString& zipPath);
    virtual bool createSupplierFrom(const QString& sourceName, const QString& newName);
    virtual bool supplierExists(const QString& name);
    // The part code is not read by the save.
    virtual int saveSupplier(const QString& name, int part);
    // An empty name saves nothing and answers 0.
    virtual int saveSupplier(const QString& name);
    virtual int saveSupplier(const QString& name, const QString& targetName, const QString& baseFolder);
    // Only the set's analysis-variable values (the configuration manager's save).
    virtual int saveSupplierVariables(const QString& name);
    virtual int exportSupplier(const QString& name, const QString& zipPath, bool skipOverwriteCheck);
    virtual int read2DTables(TwoDTableDataSet* tables, const QString& setName);
    virtual int read2DTables(const QString& setName);
    virtual int readAnalysisStages(AnalysisStages* stages);
    virtual int resetAnalysisStages();
    virtual int saveAnalysisStages(AnalysisStages* stages);
    ConstraintDefSet* getConstraintDefSet() override;
    CategoryDefSet* getCategoryDefSet() override;
    DfmActionSet* getActionSet() override;
    // Of the current set; null without one.
    virtual ConstraintRefSet* getConstraintRefSet();
    virtual TwoDTableDataSet* getTwoDTableDataSet();
    virtual AnalysisStages* getAnalysisStages();
    // The factor definitions of a classification set (empty name: the current set); not owned.
    FactorDefSet* getSupplierFactorDefSet(const QString& setName) override;
    virtual QStringList expandConstraintNames(const QString& name);
    virtual QStringList expandConstraintNames(const QStringList& names);
    virtual QStringList getSupplierNames();
    // Empty name: the current set.
    virtual SupplierDef* getSupplier(const QString& name);
    virtual bool setCurrentSupplier(const QString& name);
    QString getCurrentSupplierName() override;
    virtual SupplierDef* getCurrentSupplier();
    // The classification chosen for a step id; empty when there is none.
    QString getClassificationName(int stepId) override;
    // The classification of a step under the current set (the checklist's tag and model).
    QString getStepClassificationName(int stepId) { return getClassificationName(stepId); }
    // With two empty names: 0 when the database is loaded, else the whole load's status.
    int ensureDatabaseLoaded(const QString& name, const QString& zipPath);
    // By step number, resolved through the host; empty when the step cannot be resolved.
    virtual QStringList getMatchingClassifications(int stepNumber);
    virtual int testTechnologyRule(int stepNumber, const QString& typeName, const QString& ruleName);
    virtual int resetTechnologyRule(const QString& typeName, const QString& ruleName);
    virtual int testClassifications(int stepNumber);
    virtual int resetClassifications();
    virtual void unloadSupplier(const QString& name);
    virtual int deleteSupplier(const QString& name);
    virtual int renameSupplier(const QString& oldName, const QString& newName);
    virtual bool addTechnologyType(const QString& typeName, const QString& setName);
    virtual bool removeTechnologyType(const QString& typeName, const QString& setName);
    // These two work on the current set.
    virtual bool renameTechnologyType(const QString& oldName, const QString& newName);
    virtual bool moveTechnologyType(const QString& typeName, const QString& beforeName);
    // The names of the set's technology types (its classifications), in list order.
    QStringList getTechnologyTypeNames(const QString& setName) override;
    QStringList getTechnologyRuleNames(const QString& typeName, const QString& setName) override;
    virtual QStringList getTechnologyRuleMethodNames(const QString& typeName, const QString& ruleName);
    virtual QStringList getRuleKindOperatorNames(const QString& ruleKind);
    virtual QStringList getRuleKindNames(const QString& setName);
    virtual QStringList getEvalTypeNames();
    virtual int getRuleKindIndex(const QString& ruleKind);
    virtual int setTechnologyRuleMethods(const QString& typeName, const QString& ruleName, const QString& methods);
    virtual int removeTechnologyRule(const QString& ruleName);
    virtual int addTechnologyRule(const QString& typeName, const QString& ruleName, int unitsSystem);
    virtual int addTechnologyRuleToAllTypes(const QString& ruleName, int unitsSystem);
    virtual int getTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                           QStringList* values, int* operatorCode, int* units);
    virtual bool hasTechnologyRule(const QString& typeName, const QString& ruleName);
    virtual int setTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                           const QStringList& values, int operatorCode);
    virtual int getRuleKindAllowedValues(const QString& ruleKind, int unitsSystem, QStringList* values, int* units);
    virtual int getRuleKindValueType(const QString& ruleKind);
    virtual bool isTechnologyRuleChanged(const QString& typeName, const QString& ruleName);
    virtual void setTechnologyRuleChanged(const QString& typeName, const QString& ruleName, bool changed);
    virtual void setTechnologyRuleEnabled(const QString& ruleName, bool enabled);
    virtual bool isTechnologyRuleEnabled(const QString& ruleName);
    virtual QString getTechnologyRuleLastValue(const QString& ruleName, int units);
    virtual bool isTechnologyChanged(const QString& setName);
    virtual void setTechnologyChanged(const QString& setName, bool changed);
    virtual bool isSupplierModified(const QString& setName);
    // Runs the current set's constraints (all of them for an empty list) on the step through
    // the host interface; the host receives the checklist.
    virtual int runConstraints(int stepNumber, const QStringList& constraints);
    // The current set's name to zelk__proxy_set_package_type.
    virtual int setPackageType();
    // A test run of the current set's attribute-assignment table of that type (0 to 5) through
    // zelk__proxy_dprs_run_test; other types run nothing.
    virtual int runDprsTest(int tableType);
    virtual int setConstraintFactors(const QString& setName, const QString& constraintName,
                                     const QStringList& factorNames);
    virtual QStringList getSupplierFactorNames(const QString& setName, int entityMask);
    virtual QStringList getConstraintFactorNames(const QString& constraintName, const QString& setName);
    // The host attributes, and the calculated templates, a new factor of the entity type can use.
    virtual int getHostAttributeCandidates(int entityType, QList<FactorName>& out);
    virtual int getCalculatedFactorTemplates(int entityType, QList<FactorName>& out);
    virtual int getFactorEntityType(const QString& factorName, const QString& setName);
    virtual int getFactorKindCode(const QString& factorName, const QString& setName);
    virtual QString getFactorNameById(int id, const QString& setName);
    virtual int getFactorUnitsById(int id, const QString& setName);
    virtual int getFactorUnits(const QString& factorName, const QString& setName);
    // 0 "Up", 1 "Down", 2 "Closest", else "N/A".
    virtual QString getDirectionName(int index);
    // Of the current set.
    virtual int getFactorRoundDirection(const QString& factorName);
    // 0 "Attribute" .. 5 "Scan", else empty.
    virtual QString getEvalTypeName(int index);
    // Of the current set.
    virtual int getFactorEvalMethod(const QString& factorName);
    virtual int getFactorValueType(const QString& factorName, const QString& setName);
    virtual QStringList getFactorOptionsWithout(const QString& factorName, const QStringList& excluded, int units,
                                                const QString& setName);
    QStringList getFactorOptionsInUnits(const QString& factorName, int units, const QString& setName) override;
    // The options a new factor offers: kind 0 those of the host attribute, 1 those of the
    // calculated factor of that name, 2 those the attribute metadata knows; other kinds none.
    // The units play no part. A failure is shown in the error box and the list so far answered.
    virtual QStringList getFactorValueOptions(const QString& name, int units, int kind);
    virtual bool changeFactorOptions(const QString& options, const QString& factorName, QString& message, int units,
                                     const QString& setName);
    virtual bool setFactorDescription(const QString& factorName, const QString& text, const QString& setName,
                                      QString& message);
    virtual bool setFactorDisplayName(const QString& factorName, const QString& displayName, const QString& setName,
                                      QString& message);
    virtual bool setFactorRoundDirection(const QString& factorName, int direction, const QString& setName);
    virtual int getFactorInfo(const QString& factorName, int& valueType, QString& displayName, QString& description,
                              const QString& setName);
    virtual QString getFactorDisplayName(const QString& factorName, const QString& setName);
    virtual int getFactorRange(const QString& factorName, double* min, double* max, int* units, const QString& setName);
    virtual bool isFactorOptionsChanged(const QString& factorName, const QString& setName);
    virtual bool isFactorDescriptionChanged(const QString& factorName, const QString& setName);
    virtual bool isFactorDisplayNameChanged(const QString& factorName, const QString& setName);
    virtual bool isFactorRoundingChanged(const QString& factorName, const QString& setName);
    virtual bool isValidFactorValue(const QString& factorName, const QString& value, int units, const QString& setName);
    virtual QStringList getFactorSupportedEntityTypes(const QString& factorName, const QString& setName);
    virtual QStringList getAreaFactorNames(const QStringList& factorNames, const QString& setName);
    virtual int addUserFactor(const FactorName& description, const QString& descriptionText, int evalMethod,
                              const QString& setName);
    virtual int deleteFactor(const QString& name, const QString& setName);
    virtual int setConstraintAffectingFactors(const QString& constraintName, const QStringList& factors, bool* changed);
    // The stored names of the entity types, in code order.
    virtual int getEntityTypeNames(QStringList& out);
    virtual QString getSupplierFolder(const QString& name, const QString& baseFolder);
    virtual bool isParentConstraint(const QString& name);
    virtual bool isUngroupedConstraint(const QString& name);
    // Of "My Classifications".
    virtual bool isDetalizationFactor(const QString& factorName, int detalizationKind);
    virtual int getRulesFolder(QString& out);
    virtual void restoreWindowState(QMainWindow* window, const QString& key);
    virtual void saveWindowState(QMainWindow* window, const QString& key);
    // Upper-cases the first character of every entry; answers the number of entries.
    virtual int capitalizeAll(QStringList& texts);
    // Upper-cases the first character; an empty text stays empty.
    virtual void capitalize(QString& text);
    // These three read the rule data of "My Classifications".
    virtual QStringList getAffectingFactors(const QString& constraintName, int kind);
    virtual int getConstraintEntityType(const QString& constraintName);
    virtual int checkConstraintCategoryRange(const QString& constraintName);
    // The thresholds of a constraint (fractions between 0 and 1).
    virtual double getRedFactor(const QString& constraintName, const QString& setName);
    virtual double getGreenFactor(const QString& constraintName, const QString& setName);
    virtual int setRedFactor(double value, const QString& constraintName, const QString& setName);
    virtual int setGreenFactor(double value, const QString& constraintName, const QString& setName);
    // The quoted display names of the current set's constraints, joined by "|".
    virtual QString getIcDefFilter(const QStringList& names);
    virtual QStringList getConstraintsUsingFactor(const QString& factorName, const QString& setName);
    // The constraint's display name.
    virtual QString getIcDefText(const QString& icDefName, const QString& setName);
    virtual QStringList getOwnConstraintFactorNames(const QString& constraintName, const QString& setName);
    QMap<QString, QString> getErfVariableValues(const QString& actionName, const QString& setName) override;
    QString getComponentTypeProperty(const QString& setName) override;
    // Rule tables of a set: types 0-5 the attribute-assignment tables, 6 the component types,
    // 7 the lead rules; no table is handed over.
    QString getLeadRulesFilePath(const QString& setName, int mode) override;
    virtual UlmarGenerics::LeadRulesSet* getComponentTypes(const QString& setName);
    virtual UlmarGenerics::LeadRulesSet* getLeadRules(const QString& setName);
    virtual UlmarGenerics::LeadRulesSet* getComponentTypesWithFallback(const QString& setName);
    virtual UlmarGenerics::LeadRulesSet* getLeadRulesWithFallback(const QString& setName);
    virtual QStringList getPackageTypeNames(const QString& setName);
    virtual int readRuleTable(int type, const QString& setName, const TextPairList& pairs, TextPairList& results,
                              const QString& tableName);
    virtual UlmarGenerics::LeadRulesSet* getRuleTable(int type, const QString& setName);
    virtual UlmarGenerics::LeadRulesSet* getSystemRuleTable(int type);
    // Types 6 and 7: the set takes the table over; 0-5: the set keeps a copy.
    virtual int replaceRuleTable(int type, const QString& setName, UlmarGenerics::LeadRulesSet* table);
    virtual QList<UlmarGenerics::Condition*> getRuleTableEntries(int type, const QString& setName);
    virtual int applyRuleTable(int tableType, const QString& setName, const UlmarGenerics::LeadRulesSet* rules);
    virtual QStringList getRuleTableConditionNames(int type, const QString& setName);
    virtual QList<UlmarGenerics::Term*> getConditionTerms(int type, const QString& setName, const QString& condition);
    virtual QList<UlmarGenerics::LeadRule*> getStandardRules(int type, const QString& setName,
                                                             const QString& condition);
    // ---- Beyond those: what the rule-table pages ask of the set's attribute-assignment tables
    // The rule (result column) names of an attribute-assignment table of the set; empty when
    // the set or its tables are missing.
    virtual void getDprsRuleNames(QStringList& out, int tableType, const QString& setName);
    // ---- What the model context asks beyond those
    // Null also for a set that is not in memory (no error box).
    FactorDef* getSupplierFactor(const QString& factorName, const QString& setName) override;
    bool getRuleTableFactorOptions(const QString& factorName, QStringList& options) override;

protected:
    // Creates the database and runs its start-up load.
    SingleToneManager();
    // For a facade that stands in for this one: its database stays empty and is never loaded,
    // and it is not the model context until replaceInstance makes it the instance.
    struct WithoutDatabase {};
    explicit SingleToneManager(WithoutDatabase);
    // Makes another facade the instance and the model context (null: none, so the next
    // GetInstance creates one) and answers the one it replaced; the caller owns both.
    static SingleToneManager* replaceInstance(SingleToneManager* facade);

    // The step id of a step number through the host's resolver: 0 with -1 when the host
    // knows no step, the host's status (recorded) when it fails.
    static int resolveStep(int stepNumber, int& stepId);

private:
    Database* mDatabase = nullptr;
};

} // namespace ZELK
