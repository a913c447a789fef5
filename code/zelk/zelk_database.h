// The rules database: the one object that holds the model and reads and writes its files.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "XmlEncryptor.h"
#include <QMap>

#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_entities.h"
#include "zelk_rules.h"

namespace UlmarGenerics {
class XML_Interface;
class XmlHelper;
class LeadRulesSet;
class Condition;
class Term;
class LeadRule;
} // namespace UlmarGenerics

class QWidget;

namespace ZELK {

class AnalysisStages;
class CSupplierTechnologyTypes;
class CTechnologyRule;
class CTechnologyType;
class ErfVarRef;
class FactorDefSet;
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
    // Which form of a stored file is read and written: plain ".xml", enciphered ".adm", or both.
    enum EncPolicy {
        DefaultPolicy = 0,         // the database's own choice, EncryptedAndDecrypted
        EncryptedAndDecrypted = 1, // read the plain file when it exists; write both
        EncryptedOnly = 2,         // read and write the ".adm" file only
    };

    static const QString PlainSuffix;       // ".xml"
    static const QString StoredSuffix;      // ".adm"
    static const QString MyClassifications; // the built-in set, kept in the sets folder itself

    Database();
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // ---- Folders
    // The installation's "all/adm" folder of the definition files. Answered even when it does
    // not exist (that is logged), so that the caller's own read reports the missing file.
    static QString getSystemFolder();
    // "<installation>/all/documentation/samples/adm_samples".
    static QString getSamplesFolder();
    // Window geometry, main-window state and splitter states of a window key, kept in the
    // settings file the host names for the key (INI format). Only main windows take part.
    static void restoreWindowState(const QString& key, QWidget* window);
    static void saveWindowState(const QString& key, QWidget* window);
    // "<installation>/all/lang/<language>": the texts in the host's language. The language is
    // asked of the host once per process.
    static QString getLanguageFolder();
    // The folder of the classification sets: the configured one, else the host's default.
    int getRulesFolder(QString& out);
    // The configured sets folder, or empty when none is configured.
    int getSupplierDir(QString& out);
    // base (the sets folder when empty) + "/" + set name, except for "My Classifications" and
    // an empty name; empty when the sets folder cannot be obtained (shown in the error box).
    QString getSupplierFolder(const QString& supplierName, const QString& base);
    QString getSupplierFilePath(const QString& fileName, const QString& supplierName, const QString& base);

    // ---- Stored files
    // Chooses the form of one path. A path ending in ".xml" is switched to its ".adm" variant
    // (answer true) unless plain files are allowed and the plain file exists. plainAllowed
    // receives whether the policy allows plain files; other paths leave both untouched.
    // A policy other than 0, 1 or 2 raises InternalException 876001.
    static bool applyEncPolicy(QString& path, bool& plainAllowed, int encPolicy);
    // ".xml" path with its last four characters replaced by ".adm".
    static QString storedVariantPath(const QString& path);

    // Reads the entity from a file of the set's folder, policy 0, root element = its tag.
    int readEntityFile(TaggedBaseEntity* out, const QString& fileName, const QString& supplierName,
                       const QString& folder);
    int readEntityFromPath(UlmarGenerics::XML_Interface* entity, const QString& fromPath,
                           const QString& rootNodeName, int encPolicy);
    // Whether the file exists in the form the policy reads from; resolvedPath gets its path.
    bool resolveStoredFile(const QString& fileName, const QString& supplierName, const QString& folder,
                           QString& resolvedPath, int encPolicy);
    // Whether the plain file exists, or else its ".adm" variant where the policy switches to it.
    bool storedFileExists(const QString& fileName, const QString& supplierName, const QString& folder,
                          int encPolicy);
    // Writes the entity in the forms the policy asks: plain then ".adm", or ".adm" alone.
    int saveEntityFile(TaggedBaseEntity* in, const QString& fileName, const QString& supplierName,
                       const QString& folder, int unitsCode, int encPolicy);
    // Writes one file, enciphered exactly when plain is not allowed and the path was switched.
    int writeEntityFile(TaggedBaseEntity* in, const QString& path, const QString& supplierName,
                        const QString& folder, int unitsCode, bool plainAllowed, bool switched);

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
    // Into the sets folder: the plain file and its ".adm" copy.
    int saveStages(AnalysisStages* stages);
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
    ConstraintDefSet* getConstraintDefSet() { return &mConstraintDefSet; }
    CategoryDefSet* getCategoryDefSet() { return &mCategoryDefSet; }
    DfmActionSet* getActionSet() { return &mDfmActionSet; }
    // Null before the load has reached the sets folder.
    FactorDefSet* getFactorDefSet() const { return mFactorDefSet.get(); }
    CSupplierTechnologyTypes* getTechnologyTypes() const { return mTechnologyTypes.get(); }
    // An empty name: the current set; an unknown name: null.
    SupplierDef* getSupplier(const QString& supplierName) const;
    bool hasSupplier(const QString& supplierName) const { return mAllSuppliers.contains(supplierName); }
    SupplierDef* getCurrentSupplier() const { return currentSupplier; }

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

    // ---- Set names on disk
    // A name that can be one folder of the sets folder: letters, digits, blank, "_", "-" and
    // ".", not empty and not starting with ".", at most 200 characters. Import, delete and
    // rename refuse any other name, so a name can never reach outside the sets folder.
    static bool isSafeSetName(const QString& name);
    // Whether the path, once resolved (symbolic links followed), lies strictly inside the folder.
    static bool isPathInsideFolder(const QString& path, const QString& folder);

    // ---- Classification-set lifecycle: reading on demand, reload, copy, save, import, export
    // (end of classification-set lifecycle)

    // ---- Sets, current set, technology, folders and rule tables of a set
    // (end of set operations)

    // ---- Factors, constraint values, thresholds and variables of a set
    // (end of factor and constraint operations)

private:
    // The set's tables, or the assertion "(supplier != NULL)".
    SetRuleTables* requireSet(const QString& setName);
    IRuleTableSet* requireTableSet(const QString& setName);
    // The aliases of a component-type table, or the parts library's package types without one.
    static QStringList getPackageTypeNamesOf(const UlmarGenerics::LeadRulesSet* table);
    int saveSetRuleFile(const QString& setName, UlmarGenerics::LeadRulesSet* table, const QString& fileName);

    // ---- private: lifecycle
    // (end of private: lifecycle)
    // ---- private: set operations
    // (end of private: set operations)
    // ---- private: factor and constraint operations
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

    int readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName,
                   bool switched);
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

// Reads an ".adm" file for the XML helper: deciphered and, when it was compressed, inflated.
class DatabaseDecryptor : public UlmarGenerics::XmlEncryptor {
public:
    int read(const char* fileName, QByteArray& out) override;
    bool needDecryption() override;
};

// Stores the XML helper's finished document as an ".adm" file: compressed, then enciphered.
class DatabaseEncryptor : public UlmarGenerics::XmlEncryptor {
public:
    int write(const char* fileName, const QByteArray& document) override;
    bool needEncryption() override;
};

// The two header elements at the top of every set file: ADM_DB (Version "1.0") and Pyxo
// (Version: the host's major and minor version).
int writeAdmHeader(UlmarGenerics::XmlHelper& xml);

} // namespace ZELK

// Checks of a freshly read rule table, chosen by the exact file name.
class LeadRuleSetGeneral {
public:
    LeadRuleSetGeneral(const QString& fileName, UlmarGenerics::LeadRulesSet* table)
        : mFileName(fileName), mTable(table)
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
