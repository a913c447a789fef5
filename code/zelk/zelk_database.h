// The rules database: the one object that holds the model and reads and writes its files.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include <QMap>

#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_entities.h"
#include "zelk_rules.h"
#include "zelk_setfiles.h"
#include "zelk_storage.h"

namespace UlmarGenerics {
class XML_Interface;
class XmlHelper;
class LeadRulesSet;
class Condition;
class Term;
class LeadRule;
} // namespace UlmarGenerics

namespace ZELK {

class AnalysisStages;
class CSupplierTechnologyTypes;
class CTechnologyRule;
class CTechnologyType;
class ErfVarRef;
class FactorDef;
class FactorDefSet;
class FactorName;
class FactorValue;
class SupplierDef;

// The rule tables one classification set holds: its component-type table, its lead table and
// its attribute-assignment table set. The set object provides them; the database reads, saves
// and hands them out.
class SetRuleTables {
public:
    virtual ~SetRuleTables();
    virtual UlmarGenerics::LeadRulesSet* getCompTypes() const = 0;
    // Takes ownership of the table; the one held before is the caller's to destroy.
    virtual void setCompTypes(UlmarGenerics::LeadRulesSet* table) = 0;
    virtual UlmarGenerics::LeadRulesSet* getSolderingTypes() const = 0;
    virtual void setSolderingTypes(UlmarGenerics::LeadRulesSet* table) = 0;
    // Null when the set has none.
    virtual IRuleTableSet* getTableSet() const = 0;
};

class Database {
public:
    Database();
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // ---- Folders
    // "<installation>/all/documentation/samples/adm_samples".
    static QString getSamplesFolder();
    // getRulesFolder and getSupplierDir: with the set operations below.
    // base (the sets folder when empty) + "/" + set name, except for "My Classifications" and
    // an empty name; empty when the sets folder cannot be obtained (shown in the error box).
    QString getSupplierFolder(const QString& supplierName, const QString& base);
    QString getSupplierFilePath(const QString& fileName, const QString& supplierName, const QString& base);

    // ---- Stored files
    // Reads the entity from a file of the set's folder, policy 0, root element = its tag.
    int readEntityFile(TaggedBaseEntity* out, const QString& fileName, const QString& supplierName,
                       const QString& folder);
    // Whether the file exists in the form the policy reads from; resolvedPath gets its path.
    bool resolveStoredFile(const QString& fileName, const QString& supplierName, const QString& folder,
                           QString& resolvedPath, int encPolicy);
    // Whether the plain file exists, or else its ".adm" variant where the policy switches to it.
    bool storedFileExists(const QString& fileName, const QString& supplierName, const QString& folder, int encPolicy);
    // Writes the entity in the forms the policy asks: plain then ".adm", or ".adm" alone. A file
    // that already holds the entity's text is left as it is, and an ".adm" copy is made only
    // with its plain file.
    int saveEntityFile(TaggedBaseEntity* in, const QString& fileName, const QString& supplierName,
                       const QString& folder, int unitsCode, int encPolicy);
    // Writes one file, enciphered exactly when plain is not allowed and the path was switched;
    // the comments before the root element of the file it replaces stay. Nothing is written when
    // the file holds that text already; written tells which. Given leading comments, the file
    // gets those and is written without a look at what it holds. The folder it goes to is the
    // path's.
    int writeEntityFile(TaggedBaseEntity* in, const QString& path, int unitsCode, bool plainAllowed, bool switched,
                        bool* written = nullptr, const QStringList* leadingComments = nullptr);

    // ---- Rule-table files and the stages file
    // Table types: 0-5 the attribute-assignment tables, 6 "Comptype.xml", 7 "lead_rules.xml".
    enum RuleTableType { CompTypesTable = 6, LeadRulesTable = 7 };
    // The first of "Component", "Fiducial", "Restrictions", "Testpoint", "Holes", "Ignore",
    // "Comptype", "lead_rules" the name begins with (case ignored); 0 for an empty name. No
    // match raises InternalException 876001.
    static int ruleTableTypeFromName(const QString& name);
    // The name of a table type 0-5; "Component" for any other.
    static QString ruleTableTypeName(int type);
    // Where a set's rule file is read from: the set's folder (an empty name: the current set's,
    // unless fallBack or there is none, then the system folder), in the form policy 0 chooses
    // (mode 0: the ".adm" name whenever switched; mode 1: only when plain files are not kept).
    // Missing there: the system folder's path with fallBack, else empty.
    QString resolveRuleFilePath(const QString& setName, const QString& fileName, int mode, bool fallBack);
    // The rule file read into a new table (the caller owns it); null when there is none or
    // it cannot be read (shown in the error box).
    UlmarGenerics::LeadRulesSet* loadSetRuleFile(const QString& setName, const QString& fileName, bool fallBack);
    // As loadSetRuleFile with fall-back, then checked by the file's validator; with a factor
    // set, its package-type factors take the table's package types.
    UlmarGenerics::LeadRulesSet* readSetRuleFile(const QString& setName, const QString& fileName,
                                                 FactorDefSet* factorSet);
    // The installation's own copies of the tables, read once; 876051 when they cannot be had.
    int readSystemRuleTables(const QString& systemFolder);
    int saveCompTypes(const QString& setName);
    int saveLeadRules(const QString& setName);
    // The set's package types ("*" removed): the aliases of its component-type table, or the
    // parts library's package types when it has none.
    QStringList getPackageTypeNames(const QString& setName);
    // Not handed over; null after a failure (shown in the error box).
    UlmarGenerics::LeadRulesSet* getRuleTable(const QString& setName, int type);
    UlmarGenerics::LeadRulesSet* getSystemRuleTable(int type);
    // Types 6 and 7: the set takes the table over and its previous one is destroyed; 0-5: the
    // table set keeps a copy and the table stays the caller's.
    void replaceRuleTable(const QString& setName, UlmarGenerics::LeadRulesSet* table, int type);
    int readRuleTable(const QString& setName, int type, const TextPairList& pairs, TextPairList& results,
                      const QString& tableName);
    QList<UlmarGenerics::Condition*> getRuleTableEntries(const QString& setName, int type);
    int getRuleTableConditionNames(const QString& setName, int type, QStringList& names);
    QList<UlmarGenerics::Term*> getConditionTerms(const QString& setName, int type, const QString& conditionName);
    QList<UlmarGenerics::LeadRule*> getStandardRules(const QString& setName, int type, const QString& conditionName);
    // "RuleStagesSet.xml" of the sets folder, else of the system folder.
    int readStages(AnalysisStages* stages);
    // Into the sets folder: the plain file and its ".adm" copy, under the header of
    // currentStagesHeader (not written without one).
    int saveStages(AnalysisStages* stages);
    // The set name and the units text ("Imperial" or "Metric") of the current set's rule set,
    // which the stages file's header names; false without a current set.
    virtual bool currentStagesHeader(QString& setName, QString& unitsText);
    AnalysisStages* getStages();
    int resetStages();

    // ---- Seams to the classification sets (provided with the set object)
    // The tables of the named set; null when there is no such set.
    virtual SetRuleTables* findSetRuleTables(const QString& setName);
    // The current set's name; empty when there is none.
    virtual QString currentSetName();
    // The process-wide stages object: the one held unless recreate, else a new one read from
    // the stages file (on a failure none is held and the status answered).
    virtual int analysisStagesObject(AnalysisStages*& out, bool recreate);

    // ---- The model and its start-up load
    // Reads the definitions, the factors and technology types of the sets folder, the system
    // rule tables and "My Classifications", then verifies them. 0 or the failing step's status;
    // a failed verification raises InternalException (876051 definitions, 876052 the set).
    // The database reports loaded only after the whole load and both checks succeeded.
    int load();
    bool isLoaded() const { return mLoaded; }
    void setLoaded() { mLoaded = true; }
    // Null before the load has reached the sets folder.
    FactorDefSet* getFactorDefSet() const { return mFactorDefSet.get(); }
    CSupplierTechnologyTypes* getTechnologyTypes() const { return mTechnologyTypes.get(); }
    // An empty name: the current set; an unknown name: null.
    SupplierDef* getSupplier(const QString& supplierName) const;
    bool hasSupplier(const QString& supplierName) const { return mAllSuppliers.contains(supplierName); }

    // ---- Consistency checks: one "ERROR" line per problem; true when none was found.
    bool verifyDefinitions();
    // Raises InternalException 876001 when the set or one of its parts is missing.
    bool verifySupplier(const QString& supplierName);
    // The category's classifiers without empty ones, "*" and "None".
    static QStringList getCategoryClassifiers(const CategoryDef& category);
    // True when one boolean and one numeric category were found (the problem is logged).
    static bool checkBooleanCategories(const QString& constraintName, const QString& firstCategory, int firstRange,
                                       const QString& secondCategory, int secondRange);
    // Whether every factor of A that is not a detalization factor is in B. Lists that are equal
    // once the detalization factors are left out (both empty too) count as covered.
    static bool factorsCovered(FactorDefSet& factorSet, const QStringList& a, const QStringList& b);
    // Takes out of the list the constraints that a category of the action refers to.
    void removeConstraintsOfAction(const QString& actionName, QStringList& constraintNames);

    // ---- Classification-set lifecycle: reading on demand, reload, copy, save, import, export
    // The entry names of the sets folder, folders only, sorted by name ("." and ".." included,
    // hidden folders left out); empty when the folder cannot be had.
    virtual QStringList listSetFolders();
    // A new set read from its folder (a null one: the installation's own files), not yet in
    // memory: the caller inserts or destroys it. Null after a failure (shown in the error box).
    virtual SupplierDef* readSupplierFolder(const Storage::SetFolder& set);
    // Reads and verifies the set afresh, and only then replaces the one in memory (the current
    // set follows). On any failure the set in memory stays as it was, unsaved edits included.
    // 876052 when the name is no set folder or the set read fails its checks, 876001 when it
    // cannot be read.
    virtual int reloadSupplier(const QString& supplierName);
    // Reads the source's folder (an empty name: the installation's files) as a new set of the
    // new name, which the caller saves. False when the new name is in memory (case matters),
    // cannot be a set folder, or the read fails.
    virtual bool createSupplierFrom(const QString& sourceName, const QString& newName);
    // "TwoDTablesRuleSet.xml" of the set's folder into the table set, when the file exists.
    virtual int readTwoDTables(TwoDTableDataSet* tableDataSet, const QString& supplierName);
    virtual int readSupplierTwoDTables(const QString& supplierName);
    // Writes every file of the set, in this order: RuleSet, TwoDTablesRuleSet, FactorDefSet,
    // TechnologySet, Comptype, lead_rules, the attribute-assignment tables, variableRef. With a
    // target name (and base folder; empty: the sets folder) every file goes to the target's
    // folder. The first failure is answered; each file is replaced atomically. part: unused.
    virtual int saveSupplier(const QString& supplierName, int part, const QString& targetName,
                             const QString& targetBase);
    // Writes only the set's "variableRef.xml" (and its stored variant, by the policy), when a
    // value is modified, on the road of a save; the modified marks are cleared on success. A set
    // whose files another program changed since they were read is refused by raising the
    // InternalException (876003) that says so, for the caller's one error box.
    virtual int saveSupplierVariables(const QString& supplierName);
    // Imports a set from a zip file (its one top folder, whatever its name) or a folder, under
    // the name. 876004 when a set of that name is in memory or on disk (case ignored); 876001
    // when the name cannot be a set folder, the source cannot be extracted or copied, or the set
    // cannot be read (message: why); 876052 when it fails its checks. On a failure nothing the
    // import created is left behind.
    virtual int importSupplier(const QString& source, const QString& supplierName, QString& message, bool& loaded);
    // Copies the source (a folder, or the top folder of a zip file extracted into a fresh
    // temporary folder that is removed afterwards) to the set's new folder; its path, or empty
    // when nothing was copied.
    QString extractSupplierZip(const QString& source, const Storage::SetFolder& target);
    // Reads an imported set from the folder; null with the reason in the message when the import
    // cannot go on. loaded turns false on an internal failure (shown).
    SupplierDef* readImportedSupplier(const QString& folder, const QString& supplierName, QString& message,
                                      bool& loaded);
    // The host's user-defined attributes of Job, Step and Layer, asked once while some are found.
    virtual QStringList getUserAttributes();
    // Appends the host attributes of the entity type that can become factors (not excluded by
    // "excluded_attr", on Job, Step or Layer, sharing a bit with the type, not of type code 1).
    virtual int getAttributeFactorNames(int entityType, QList<FactorName>& list);
    // Writes the set's folder as a zip file. "My Classifications" (the sets folder itself) gives
    // only its ".xml" files, in a top folder "My_Classifications", at the zip path with the blanks
    // of its file name replaced by "_". 2024 when the user declines to overwrite (unless
    // skipOverwriteQuestion); the zip file is replaced only when complete.
    virtual int exportSupplier(const QString& supplierName, const QString& zipPath, bool skipOverwriteQuestion);
    // The factor "PMC" (added when missing) offers the names of the technology types. Without a
    // factor set: the named set's (the database's own for "My Classifications"); without types:
    // the database's. A name not in memory raises InternalException 876001.
    virtual bool refreshPmcFactor(const QString& supplierName, FactorDefSet* factorSet,
                                  CSupplierTechnologyTypes* technologyTypes);
    // Every technology rule of the set (types in list order); empty (shown) for a name not in
    // memory or an invalid set.
    virtual QList<CTechnologyRule*> getSupplierTechnologyRules(const QString& supplierName);
    // (end of classification-set lifecycle)

    // ---- Sets, current set, technology, folders and rule tables of a set
    // "The set" below is getSupplier (name): an empty name is the current set.
    // The set's lead table ("lead_rules.xml"), read on first demand without fall-back; null
    // when there is no such set or no file (the set is read again on the next demand).
    virtual UlmarGenerics::LeadRulesSet* getLeadRules(const QString& setName);
    // The set's component-type table ("Comptype.xml"), read on first demand without fall-back.
    virtual UlmarGenerics::LeadRulesSet* getComponentTypes(const QString& setName);
    virtual ConstraintDefSet* getConstraintDefSet() { return &mConstraintDefSet; }
    virtual CategoryDefSet* getCategoryDefSet() { return &mCategoryDefSet; }
    virtual DfmActionSet* getActionSet() { return &mDfmActionSet; }
    // The set's factor definitions; an empty or unknown name is an assertion (null answered).
    virtual FactorDefSet* getSupplierFactorDefSet(const QString& setName);
    // Makes the set current, reading it first when it is not in memory; its "PMC" factor then
    // offers its technology type names. False (current set unchanged) when it cannot be read.
    virtual bool setCurrentSupplier(const QString& name);
    // Empty when there is no current set.
    virtual QString getCurrentSupplierName();
    virtual SupplierDef* getCurrentSupplier() const { return currentSupplier; }
    // The first technology type of the current set that accepts the step; empty without.
    virtual QString getClassificationName(int stepId);
    // Every accepting type of the current set, in list order.
    virtual QStringList getMatchingClassifications(int stepId);
    // Tests one rule (reset: marks it untested) of a type of the current set; answers 0.
    virtual int evaluateTechnologyRule(int stepId, const QString& typeName, const QString& ruleName, bool reset);
    // Tests every enabled rule of every type of the current set; answers 0.
    virtual int evaluateTechnologyTypes(int stepId, bool reset);
    // The sets in memory in name order, then the set folders not loaded yet in folder order.
    virtual QStringList getSupplierNames();
    // The same list as getSupplierNames.
    virtual QStringList getAllSupplierNames();
    // A top-level group: each member's own members, then the member; another group: its
    // members; anything else: the name itself.
    virtual QStringList expandConstraintName(const QString& name);
    // Every name expanded in order; ungrouped names kept to the end, each once.
    virtual QStringList expandConstraintNames(const QStringList& names);
    // The current set's constraint rule set; null without a current set.
    virtual ConstraintRefSet* getConstraintRefSet();
    // The current set's two-dimensional tables, read from its folder when it has none yet;
    // null without a current set or when the read fails.
    virtual TwoDTableDataSet* getTwoDTableDataSet();
    // Technology types of a set (an empty set name: the current set).
    // False when the set refuses the name (a type of that name exists).
    virtual bool addTechnologyType(const QString& typeName, const QString& setName);
    virtual bool removeTechnologyType(const QString& typeName, const QString& setName);
    // False for equal names, an unknown old name or a new name already used.
    virtual bool renameTechnologyType(const QString& oldName, const QString& newName, const QString& setName);
    // The type takes the place the type beforeName held.
    virtual bool moveTechnologyType(const QString& typeName, const QString& beforeName, const QString& setName);
    virtual QStringList getTechnologyTypeNames(const QString& setName);
    // Empty for an empty or unknown set name or an unknown type.
    virtual QStringList getTechnologyRuleNames(const QString& typeName, const QString& setName);
    // Technology rules of the current set. Status operations answer 876001 when the current
    // set, the type or the rule is missing; tests answer false and queries an empty result.
    // From every type; answers 0.
    virtual int removeTechnologyRule(const QString& ruleName);
    // A new rule with its kind's defaults; a refusal is shown in the error box; answers 0.
    virtual int addTechnologyRule(const QString& typeName, const QString& ruleName, int unitsSystem);
    virtual int addTechnologyRuleToAllTypes(const QString& ruleName, int unitsSystem);
    virtual QStringList getTechnologyRuleMethodNames(const QString& typeName, const QString& ruleName);
    // Rule kinds (the technology rule registry). Empty for an unknown kind.
    virtual QStringList getRuleKindOperatorNames(const QString& ruleKind);
    // The kinds offered for the set (the rows of the classifications editor).
    virtual QStringList getRuleKindNames(const QString& setName);
    virtual QStringList getEvalTypeNames();
    // Looked up in lower case; -1 when unknown.
    virtual int getRuleKindIndex(const QString& ruleKind);
    // 0 when the rule accepted the methods text, else 876001.
    virtual int setTechnologyRuleMethods(const QString& typeName, const QString& ruleName, const QString& methods);
    // Sets the rule's condition; an "N/A" operator (10), no values or the single value "N/A"
    // removes the rule from the type instead.
    virtual int setTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                           const QStringList& values, int operatorCode);
    // The rule's values in the units system; units receives their units.
    virtual int getTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                           QStringList* values, int* operatorCode, int* units);
    virtual bool hasTechnologyRule(const QString& typeName, const QString& ruleName);
    // The kind's limits or options; units is read and ends as the units of the values. 876001
    // without a current set or for an unknown kind.
    virtual int getRuleKindAllowedValues(const QString& ruleKind, int unitsSystem, QStringList* values, int* units);
    // 0 for an unknown kind.
    virtual int getRuleKindValueType(const QString& ruleKind);
    // For a rule the type lacks: whether the type had one of that name removed.
    virtual bool isTechnologyRuleChanged(const QString& typeName, const QString& ruleName);
    virtual void setTechnologyRuleChanged(const QString& typeName, const QString& ruleName, bool changed);
    // In every type of the current set that has the rule.
    virtual void setTechnologyRuleEnabled(const QString& ruleName, bool enabled);
    // Of the first type (list order) that has the rule; false when none has.
    virtual bool isTechnologyRuleEnabled(const QString& ruleName);
    // The last evaluated value of the rule in the first type that has it; empty otherwise.
    virtual QString getTechnologyRuleLastValue(const QString& ruleName, int units);
    // Whether the set's type list or any of its rules reports a change.
    virtual bool isTechnologyChanged(const QString& setName);
    // Clears the type list's change state, then gives every rule the changed flag.
    virtual void setTechnologyChanged(const QString& setName, bool changed);
    // Whether any part of the set in memory is modified; false for a name not in memory.
    virtual bool isSupplierModified(const QString& setName);
    // The constraint definitions' group tests.
    virtual bool isParentConstraint(const QString& name);
    virtual bool isUngroupedConstraint(const QString& name);
    // The folder of the classification sets: the configured one, else the host's default.
    virtual int getRulesFolder(QString& out);
    // The configured sets folder, or empty when none is configured.
    virtual int getSupplierDir(QString& out);
    // Where the set's "lead_rules.xml" is read from in mode 0 or 1 (the set's own file, else
    // the system one); empty for any other mode.
    virtual QString getLeadRulesFilePath(const QString& setName, int mode);
    // As getComponentTypes and getLeadRules, reading with fall-back to the system tables.
    virtual UlmarGenerics::LeadRulesSet* getComponentTypesWithFallback(const QString& setName);
    virtual UlmarGenerics::LeadRulesSet* getLeadRulesWithFallback(const QString& setName);
    // Applies the rules to the set's table of type 6 (component types) or 7 (lead rules);
    // 0 when the set holds no such table.
    virtual int applyRuleTable(int tableType, const QString& setName, const UlmarGenerics::LeadRulesSet* rules);

    // Drops the set from memory (clearing the current set when it is that one).
    void unloadSupplier(const QString& name);
    // Drops the set, deletes its folder and tells the host ("update_package_type", mode
    // "delete"). 876006 for an empty name or "My Classifications"; 876001, with nothing
    // changed, for a name that is no known set or cannot be a folder inside the sets folder.
    int deleteSupplier(const QString& oldName);
    // Renames the set's folder, then the set in memory (the current set stays current), then
    // tells the host (mode "rename"); when the folder cannot be renamed nothing is changed.
    // 876005 empty name or "My Classifications", 876202 not ASCII, 876004 name in use (in
    // memory or as a folder, case ignored), 876001 unknown or unsafe name.
    int renameSupplier(const QString& oldName, const QString& newName);
    // The units of the rule's values in the units system; -1 without a current set or type.
    int getTechnologyRuleUnits(int unitsSystem, const QString& typeName, const QString& ruleName);
    // The classifications editor's cell: the rule's test result (-1 untested, 0 failed, 1
    // passed); for a rule the type lacks, 1 once the set holds any test result, else -1.
    int getTechnologyRuleState(const QString& typeName, const QString& ruleName);
    // The editor's column: 0 when an enabled rule failed, 1 when all enabled rules passed, -1
    // when one is untested or there is no enabled rule.
    int getTechnologyTypeState(const QString& typeName);
    // (end of set operations)

    // ---- Factors, constraint values, thresholds and variables of a set
    // "The set" is getSupplier (name): an empty name is the current set. "The factor" is the
    // factor of that internal name in the set's factor definitions. Where a factor, set or rule
    // data is missing, the operation answers its neutral value (false, 0, -1, 5 for units, an
    // empty text, list or map); an assertion among them is shown in the error box first.
    // The constraint's factor list in the set (simplified, a Parent's list passed to its
    // members); 876001 for a set not in memory, a set without rules or a refused list.
    virtual int setConstraintFactors(const QString& setName, const QString& constraintName,
                                     const QStringList& factorNames);
    // The set's factor names (mask -1: all, else those sharing an entity bit); empty for a set
    // not in memory or without rules.
    virtual QStringList getSupplierFactorNames(const QString& setName, int entityMask);
    // The constraint's factor list in the set.
    virtual QStringList getConstraintFactorNames(const QString& constraintName, const QString& setName);
    // The host attributes an entity type offers as new factors: Job, Step, Layer and Generic;
    // 0 with an empty list for any other type. The host's failing status is answered.
    virtual int getHostAttributeCandidates(int entityType, QList<FactorName>& list);
    // The built-in calculated factors of Job, Step, Layer or Generic; 0 with an empty list for
    // any other type.
    virtual int getCalculatedFactorTemplates(int entityType, QList<FactorName>& list);
    virtual int getFactorEntityType(const QString& factorName, const QString& setName);
    // FactorDef::FactorType of the factor; 0 without.
    virtual int getFactorKindCode(const QString& factorName, const QString& setName);
    // The internal name of the set's first factor (name order) of that kind code.
    virtual QString getFactorNameById(int factorId, const QString& setName);
    // The units of the set's first factor of that kind code; 5 without, and for the kind
    // UserDefined, which names no single factor.
    virtual int getFactorUnitsById(int factorId, const QString& setName);
    virtual int getFactorUnits(const QString& factorName, const QString& setName);
    virtual int getFactorRoundDirection(const QString& factorName, const QString& setName);
    virtual int getFactorEvalMethod(const QString& factorName, const QString& setName);
    virtual int getFactorValueType(const QString& factorName, const QString& setName);
    // getFactorOptionsInUnits without the excluded entries (compared with case).
    virtual QStringList getFactorOptionsWithout(const QString& factorName, const QStringList& excluded, int units,
                                                const QString& setName);
    // The factor's options in the units, numbers with six decimals.
    virtual QStringList getFactorOptionsInUnits(const QString& factorName, int units, const QString& setName);
    // Replaces the factor's options with the "|"-separated text given in units; the set's rules
    // are re-keyed onto the new options. False when the list is unchanged or out of range
    // (message: why).
    virtual bool changeFactorOptions(const QString& options, const QString& factorName, QString& message, int units,
                                     const QString& setName);
    virtual bool setFactorDescription(const QString& factorName, const QString& text, const QString& setName,
                                      QString& message);
    // Gives the factor a display name no other factor of the set shows (trimmed, case ignored;
    // 876102 is shown otherwise). Re-casing the factor's own name is true without a change.
    virtual bool setFactorDisplayName(const QString& factorName, const QString& displayName, const QString& setName,
                                      QString& message);
    // Needs factor definitions in the current set as well.
    virtual bool setFactorRoundDirection(const QString& factorName, int direction, const QString& setName);
    // Value type, display name and description; 876001 without the factor.
    virtual int getFactorInfo(const QString& factorName, int& valueType, QString& displayName, QString& description,
                              const QString& setName);
    virtual QString getFactorDisplayName(const QString& factorName, const QString& setName);
    // Minimum, maximum and units of the factor, 0; 876001 (outputs untouched) without it.
    virtual int getFactorRange(const QString& factorName, double* min, double* max, int* units, const QString& setName);
    virtual bool isFactorOptionsChanged(const QString& factorName, const QString& setName);
    virtual bool isFactorDescriptionChanged(const QString& factorName, const QString& setName);
    virtual bool isFactorDisplayNameChanged(const QString& factorName, const QString& setName);
    virtual bool isFactorRoundingChanged(const QString& factorName, const QString& setName);
    virtual bool isValidFactorValue(const QString& factorName, const QString& value, int units, const QString& setName);
    // The entity-type names the factor can be read for.
    virtual QStringList getFactorSupportedEntityTypes(const QString& factorName, const QString& setName);
    // The names, in order, of the factors that can be read for the entity type Area only.
    virtual QStringList getAreaFactorNames(const QStringList& factorNames, const QString& setName);
    // A user factor in the set's factor definitions; 876102 when its display name is taken,
    // 876001 without the set or its factor definitions.
    virtual int addUserFactor(const FactorName& description, const QString& descriptionText, int evalMethod,
                              const QString& setName);
    virtual int deleteFactor(const QString& factorName, const QString& setName);
    // The affecting factors of a constraint of the current set, its rules rebuilt; changed
    // (may be null) tells whether anything changed. 0, 876001, 876007 to 876010.
    virtual int setConstraintAffectingFactors(const QString& constraintName, const QStringList& factorNames,
                                              bool* changed);
    // In the factor definitions of "My Classifications"; kind 0: any detalization kind.
    virtual bool isDetalizationFactor(const QString& factorName, int detalizationKind);
    // The constraint's affecting factors of a kind, in "My Classifications".
    virtual QStringList getAffectingFactors(const QString& constraintName, int kind);
    // 2 Step, 8 Layer, -1 mixed, from "My Classifications"; a missing set or rule data raises
    // InternalException to the caller.
    virtual int getConstraintEntityType(const QString& constraintName);
    // The range type of the constraint's categories; raises like getConstraintEntityType.
    virtual int checkConstraintCategoryRange(const QString& constraintName);
    // The threshold fractions (0 to 1) of the constraint in the set.
    virtual double getRedFactor(const QString& constraintName, const QString& setName);
    virtual double getGreenFactor(const QString& constraintName, const QString& setName);
    // Stores a threshold (clamped to 0..1): 1 when it changed, 0 when equal or on a failure.
    virtual int setRedFactor(double value, const QString& constraintName, const QString& setName);
    virtual int setGreenFactor(double value, const QString& constraintName, const QString& setName);
    // The current set's display names of the constraints, each in double quotes, "|"-joined.
    virtual QString getIcDefFilter(const QStringList& constraintNames);
    virtual QStringList getConstraintsUsingFactor(const QString& factorName, const QString& setName);
    // The set's variable "u_component_type_property" of "ulmar_common", trimmed; empty without.
    virtual QString getComponentTypeProperty(const QString& setName);

    // The display name of the constraint definition as the set's rule data finds it.
    QString getIcDefText(const QString& constraintName, const QString& setName);
    // A Leaf's factor names that its group's list lacks.
    QStringList getOwnConstraintFactorNames(const QString& constraintName, const QString& setName);
    // Name to value of the set's variables of the action; a later value of a name wins.
    QMap<QString, QString> getErfVariableValues(const QString& actionName, const QString& setName);
    // Puts the values (owned by the caller) into the order of the current set's factor list
    // of the constraint; nothing without a current set or when the counts differ.
    void sortFactorValuesByConstraint(const QString& constraintName, QList<FactorValue*>& values);

    // ---- Per-set lookups of factors, thresholds and templates
    // Null when the set, its factor definitions or the factor is missing.
    FactorDef* findSetFactor(const QString& factorName, const QString& setName) const;
    // Re-keys the set's rules onto the factor's new options (texts, six decimals). A set name
    // not in memory is the assertion (raised); false for a set without rules; a failing
    // status is raised as InternalException.
    bool updateSetFactorOptions(const QString& setName, const QString& factorName, const QStringList& options);
    // which: 0 red, 1 green. 0.0 for another selector and after an assertion (shown).
    double getThresholdFactor(const QString& constraintName, const QString& setName, int which);
    // 1 when the stored value changed, else 0 (another selector, a failure: shown).
    int setThresholdFactor(const QString& constraintName, const QString& setName, double value, int which);
    // The built-in calculated factors whose entity type equals the argument.
    static int getFactorTemplates(int entityType, QList<FactorName>& list);
    // (end of factor and constraint operations)

private:
    // The set's tables, or the assertion "(supplier != NULL)".
    SetRuleTables* requireSet(const QString& setName);
    IRuleTableSet* requireTableSet(const QString& setName);
    // The aliases of a component-type table, or the parts library's package types without one.
    static QStringList getPackageTypeNamesOf(const UlmarGenerics::LeadRulesSet* table);
    // Into the folder of the set name under the base (empty: the sets folder). A file holding
    // the table's text already is left as it is; so, unless the whole set is written, is a
    // missing file whose table is the installation's unchanged.
    int saveSetRuleFile(const QString& setName, UlmarGenerics::LeadRulesSet* table, const QString& fileName,
                        const QString& base = QString(), bool wholeSet = false);

    // ---- private: lifecycle
    // What a set read here owns beyond what SupplierDef destroys: its factor definitions (held
    // by its rule set's data), and for "My Classifications" the type list it shares.
    struct SetParts {
        std::unique_ptr<FactorDefSet> factors;
        std::unique_ptr<CSupplierTechnologyTypes> sharedTypes;
    };
    // readSupplierFolder's work; twoDStatus (nullable) receives the status of the table read.
    SupplierDef* readSetFolder(const Storage::SetFolder& set, int* twoDStatus);
    // The parts of sets that are no longer in memory are destroyed.
    void releaseUnusedSetParts();
    // Destroys a set that is not in memory, then its parts.
    void destroySet(SupplierDef* supplier);
    // Puts the set in memory under the name in place of the one held; a "My Classifications"
    // read afresh also becomes the database's factor definitions and type list.
    void installSet(const QString& supplierName, SupplierDef* supplier);
    // Verifies a set that is not in memory yet, under its name; the set held stays in place.
    bool verifyCandidate(const QString& supplierName, SupplierDef* candidate);
    // Whether an entry of the sets folder has the name, case ignored.
    static bool setFolderEntryExists(const QString& setsFolder, const QString& name);
    QMap<const SupplierDef*, std::shared_ptr<SetParts>> mSetParts;
    QStringList mUserAttributes;
    // Set folders whose names break the set-name rule, each warned about once.
    QSet<QString> mSkippedSetFolders;
    QStringList mExcludedAttributes;
    // What each set's folder held when this program last read or wrote it, by set name: a save
    // that finds the folder changed since then was another program's, and is not overwritten.
    QHash<QString, SetDiskState> mDiskStates;
    // A save's refusal when the set's folder changed on disk since it was read (raised as
    // InternalException 876003 with a message that says so); 0 otherwise.
    int refuseChangedOnDisk(const QString& supplierName, const QString& folder);
    // The files of a save, in their order, written into the set folder (where its open update
    // says).
    int writeSupplierFiles(SupplierDef* supplier, const QString& folder, bool elsewhere, bool wholeSet);
    // (end of private: lifecycle)
    // ---- private: set operations
    // The set's table of type 6 or 7, read on first demand; null (assertion shown) without set.
    UlmarGenerics::LeadRulesSet* setRuleTable(const QString& setName, int type, bool fallBack);
    // The type and rule of the current set; null when either is missing.
    CTechnologyType* currentTechnologyType(const QString& typeName) const;
    CTechnologyRule* currentTechnologyRule(const QString& typeName, const QString& ruleName) const;
    // The folder of a set that delete and rename may act on: a safe set name whose folder lies
    // inside the sets folder; null (logged) otherwise.
    static Storage::SetFolder checkedSetFolder(const QString& setsFolder, const QString& name);
    // (end of private: set operations)
    // ---- private: factor and constraint operations
    // The set's constraint rule data, or the assertions "(supplier != NULL)" and
    // "(constraints != NULL)".
    ConstraintRefSetData* requireRuleData(const QString& setName) const;
    // The factor of a set, or the assertion "(factor != NULL)".
    FactorDef* requireSetFactor(const QString& factorName, const QString& setName) const;
    // (end of private: factor and constraint operations)

    int loadMyClassifications(const QString& systemFolder, const QString& setsFolder);
    void deleteSuppliers();

    // Handed to the category set's handler, which does not own it; outlives the category set.
    std::unique_ptr<VirtualCategoryGroup> mSpacingGroup;
    ConstraintDefSet mConstraintDefSet;
    CategoryDefSet mCategoryDefSet;
    // Made by the load: the factor set asks the host for attributes when it is created.
    std::unique_ptr<FactorDefSet> mFactorDefSet;
    DfmActionSet mDfmActionSet;
    bool mLoaded = false;
    std::unique_ptr<CSupplierTechnologyTypes> mTechnologyTypes;
    SupplierDef* currentSupplier = nullptr;
    QMap<QString, SupplierDef*> mAllSuppliers;
    std::unique_ptr<UlmarGenerics::LeadRulesSet> mCompTypes;
    std::unique_ptr<UlmarGenerics::LeadRulesSet> mSolderingTypes;
    std::unique_ptr<IRuleTableSet> mTableSet;
};

// ================================================================================================
// The classification set object
// ================================================================================================

// One classification set in memory: its constraint values, technology types, variable values
// and rule tables. Forwards the technology operations to its type list and answers whether
// any of its parts was modified.
class SupplierDef : public QObject, public TaggedBaseEntity, public ISupplierDef, public SetRuleTables {
    Q_OBJECT
public:
    // Who destroys the technology types. "My Classifications" is given the database's own list,
    // which outlives the set (and its reloads); every other set owns the list it is given.
    enum TypeListOwnership { OwnTypeList, SharedTypeList };

    // Takes the rule set, the variables and an owned type list. The list's changes of the
    // classification factor reach the rule set's constraint values.
    SupplierDef(ConstraintRefSet* ruleSet, CSupplierTechnologyTypes* techTypes, ErfVarRef* variables,
                const QString& name, TypeListOwnership ownership = OwnTypeList);
    ~SupplierDef() override;
    SupplierDef(const SupplierDef&) = delete;
    SupplierDef& operator=(const SupplierDef&) = delete;

    // ---- ISupplierDef: lookups in the component-type table "STANDARD"
    QStringList getBaseTypes(const QString& alias) override;
    // True only for a "SYMMETRICAL" value "YES" (case ignored) of the alias's first condition.
    bool isSymmetrical(const QString& alias) override;

    virtual ConstraintRefSet* getRuleSet() const { return mRuleSet.get(); }
    virtual ErfVarRef* getVariables() const { return mVariables.get(); }
    // Held by the rule set's data; null without a rule set.
    virtual FactorDefSet* getFactorDefSet() const;
    virtual CSupplierTechnologyTypes* getTechnologyTypes() const { return mTechTypes; }
    virtual CTechnologyType* getType(const QString& typeName) const;
    virtual QStringList getTypeNames() const;
    virtual void setName(const QString& name) { mName = name; }
    virtual QString getName() const { return mName; }
    virtual QStringList getRuleNames(const QString& typeName) const;
    // Takes the type unless the list has one of that name. A set without a list gets one,
    // connected to the rule set like a list given at construction.
    virtual bool addType(CTechnologyType* type);
    virtual bool removeType(const QString& typeName);
    virtual bool renameType(const QString& oldName, const QString& newName);
    virtual bool moveType(const QString& typeName, const QString& targetName);
    virtual void setRuleEnabled(const QString& ruleName, bool enabled);
    // Of the first type (list order) that has the rule; false when none has.
    virtual bool isRuleEnabled(const QString& ruleName) const;
    virtual QString getRuleLastValueText(const QString& ruleName, int units) const;
    // The first failure status; 0 for a set without types.
    virtual int addRuleToAllTypes(const QString& ruleName, int unitsSystem);
    // The rule with its kind's defaults. A missing type or a refusal is shown in the error box;
    // answers 0 in every case.
    virtual int addRuleToType(const QString& typeName, const QString& ruleName, int unitsSystem);
    virtual int removeRuleFromAllTypes(const QString& ruleName);
    virtual int removeRuleFromType(const QString& typeName, const QString& ruleName);
    // No rule set, or a refusal: the assertion, 876001.
    virtual int setConstraintFactors(const QString& constraintName, const QStringList& factorNames);
    virtual QStringList getFactorNames(int entityType) const;
    virtual QString chooseClassification(int stepId);
    virtual QStringList getAcceptedTypeNames(int stepId);
    virtual void evaluateAllRules(int stepId, bool clear);
    virtual void evaluateRule(int stepId, const QString& typeName, const QString& ruleName, bool clear);
    virtual bool hasTestResults() const;
    // Whether any part of the set was modified: constraint values, stages, factors, technology,
    // rule tables, technology rules, variables.
    virtual bool isModified();
    // Clears the flags of every part except the types' own (writing TechnologySet.xml does).
    virtual void resetModified();
    virtual bool isTechnologyChanged();
    virtual void resetTechnologyChanged();
    // Every rule of every type: types in list order, rules in each type's order.
    virtual QList<CTechnologyRule*> getAllRules();
    // SetRuleTables: the set destroys the tables it holds; a setter leaves the one held before
    // to the caller.
    void setSolderingTypes(UlmarGenerics::LeadRulesSet* table) override { mSolderingTypes = table; }
    void setCompTypes(UlmarGenerics::LeadRulesSet* table) override { mCompTypes = table; }
    UlmarGenerics::LeadRulesSet* getCompTypes() const override { return mCompTypes; }
    UlmarGenerics::LeadRulesSet* getSolderingTypes() const override { return mSolderingTypes; }
    IRuleTableSet* getTableSet() const override { return mTableSet.get(); }
    // The host attribute names of the factors the technology rules test: evaluation method 0
    // (attribute factors) and 2 (summary factors). A name may come more than once.
    virtual QStringList getAttributeFactorAttributes();
    virtual QStringList getSummaryFactorAttributes();
    // The same names, each once, in the order they first come.
    QStringList getAttributeFactorNames();
    QStringList getSummaryFactorNames();
    // The set's analysis-variable values; null without.
    ErfVarRef* getErfVarRef() const { return getVariables(); }

    // The two-dimensional tables of the set, held by the rule set's data; null without.
    TwoDTableStore* getTableDataSet() const;

    // The analysis stages object of the process, not owned: the one held unless recreate,
    // else a new one read by the database's stages file read (on a failure none is held).
    static int getAnalysisStagesObject(Database& reader, AnalysisStages*& out, bool recreate);
    // The stages object held now, without reading; null when there is none.
    static AnalysisStages* currentAnalysisStages();

private:
    // The set's factor definitions as the facade knows them by the set's name.
    QStringList technologyFactorAttributes(int evalMethod);
    // The type of that name, or the assertion on the list and the name.
    CTechnologyType* requireType(const QString& typeName) const;
    CTechnologyType* firstTypeWithRule(const QString& ruleName) const;
    void connectTypeList();

    QString mName;
    std::unique_ptr<ConstraintRefSet> mRuleSet;
    std::unique_ptr<ErfVarRef> mVariables;
    CSupplierTechnologyTypes* mTechTypes = nullptr;
    TypeListOwnership mTypeListOwnership = OwnTypeList;
    UlmarGenerics::LeadRulesSet* mCompTypes = nullptr;
    UlmarGenerics::LeadRulesSet* mSolderingTypes = nullptr;
    std::unique_ptr<IRuleTableSet> mTableSet;
};

} // namespace ZELK

// Checks of a freshly read rule table, chosen by the exact file name.
class LeadRuleSetGeneral {
public:
    LeadRuleSetGeneral(const QString& fileName, UlmarGenerics::LeadRulesSet* table) : mFileName(fileName), mTable(table)
    {
    }
    virtual ~LeadRuleSetGeneral();
    virtual bool validate();
    // The validator for the file: "Comptype.xml" and "lead_rules.xml" have their own.
    static std::unique_ptr<LeadRuleSetGeneral> create(const QString& fileName, UlmarGenerics::LeadRulesSet* table);

protected:
    QString mFileName;
    UlmarGenerics::LeadRulesSet* mTable;
};

class LeadRuleSetPackage : public LeadRuleSetGeneral {
public:
    using LeadRuleSetGeneral::LeadRuleSetGeneral;
    bool validate() override;
};

// Every option of the soldering terms must be known to the parts library.
class LeadRuleSetSoldering : public LeadRuleSetGeneral {
public:
    using LeadRuleSetGeneral::LeadRuleSetGeneral;
    bool validate() override;
};
