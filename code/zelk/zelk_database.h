// The rules database: the one object that holds the model and reads and writes its files.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "XmlEncryptor.h"
#include "zelk_rules.h"

namespace UlmarGenerics {
class XML_Interface;
class XmlHelper;
class LeadRulesSet;
class Condition;
class Term;
class LeadRule;
} // namespace UlmarGenerics

namespace ZELK {

class TaggedBaseEntity;
class AnalysisStages;
class FactorDefSet;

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

private:
    // The set's tables, or the assertion "(supplier != NULL)".
    SetRuleTables* requireSet(const QString& setName);
    IRuleTableSet* requireTableSet(const QString& setName);
    // The aliases of a component-type table, or the parts library's package types without one.
    static QStringList getPackageTypeNamesOf(const UlmarGenerics::LeadRulesSet* table);
    int saveSetRuleFile(const QString& setName, UlmarGenerics::LeadRulesSet* table, const QString& fileName);

    std::unique_ptr<UlmarGenerics::LeadRulesSet> mCompTypes;
    std::unique_ptr<UlmarGenerics::LeadRulesSet> mSolderingTypes;
    std::unique_ptr<IRuleTableSet> mTableSet;

    int readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName,
                   bool switched);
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
