// The six attribute-assignment (DPRS) rule tables of one classification set: where their rule
// files are read from and written to, when, how a table is queried, and what the editors and
// the database get from them. Rule files: docs/rule-files.md.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

#include "LeadRulesSet.h"

namespace ZELK {

// A table's rules could not be had: the file was not read, or the factor definitions needed
// for its package-type options are missing.
constexpr int StatusRuleTableUnread = 876251;
// A table type that the set does not hold, or a table that has not been read.
constexpr int StatusNoRuleTable = 876252;

using TextPairList = QList<QPair<QString, QString>>;

// Table types and their rule files.
enum DprsTableType {
    DprsComponents = 0,
    DprsFiducials = 1,
    DprsRestrictions = 2,
    DprsTestpoints = 3,
    DprsHoles = 4,
    DprsIgnore = 5,
    DprsTableCount = 6,
};
// "DPRS4Components.xml" ... "DPRS4Ignore.xml"; empty outside 0-5.
QString dprsRuleFileName(int tableType);

// The rule set of an attribute-assignment table: its term "Package Type" offers the options of
// the factor "pkg_type" rather than the stored ones.
class LeadRulesSetZELK : public UlmarGenerics::LeadRulesSet {
public:
    explicit LeadRulesSetZELK(const UlmarGenerics::LeadRulesSet& rules);
    ~LeadRulesSetZELK() override;

    // For a mapped term (names compare without regard to case) the factor's options; raises
    // InternalException 876251 when they cannot be had. Other terms: the stored options.
    QStringList getTermOptionsByName(const QString& termName) const override;
    // Replaces the stored options of every mapped term definition by the factor's; the first
    // failing status, else 0.
    int refreshMappedTermOptions();

private:
    // The factor mapped to the term; empty for a term that is not mapped.
    QString mappedFactor(const QString& termName) const;
    int mappedTermOptions(const QString& factorName, QStringList& options) const;

    QMap<QString, QString> mTermFactorMap;
};

// One table: its rule file, its rules once read, and whether they were replaced since saving.
class RuleTable {
public:
    explicit RuleTable(const QString& fileName);
    virtual ~RuleTable();
    RuleTable(const RuleTable&) = delete;
    RuleTable& operator=(const RuleTable&) = delete;

    // Reads the rule file unless the table holds its rules; with force, a table that holds
    // them reads them again and one that does not stays unread. The file of the folder (its
    // stored form as policy 0 chooses), else the system folder's. An empty folder means the
    // system folder.
    int read(const QString& folder, bool force);
    // Writes the rules when they were replaced: the plain file and its ".adm" copy, or the
    // ".adm" file alone when plain files are not kept. Replaced with the text the file holds
    // already, the file is left as it is, unless the last save of the table failed part-way; so
    // is a file missing from a set folder whose table is the installation's unchanged, unless
    // the whole set is written (a copy carries every table).
    int save(const QString& folder, bool wholeSet = false);
    // The (rule name, value) pairs of the named table's rules that the pairs select.
    int query(const QString& folder, const TextPairList& pairs, TextPairList& results, const QString& tableName);
    // The rules, read first when needed; null after an error (shown in the error box).
    LeadRulesSetZELK* getRuleSet(const QString& folder);
    LeadRulesSetZELK* getLoadedRuleSet() const { return mRuleSet.get(); }
    QStringList getRuleNames(const QString& folder);
    // The table's rules become a copy of the given ones, marked modified.
    void replaceRuleSet(const UlmarGenerics::LeadRulesSet& rules);
    QStringList getConditions() const;
    bool isModified() const { return mModified; }
    void setModified(bool modified) { mModified = modified; }
    const QString& fileName() const { return mFileName; }

private:
    QString readPath(const QString& folder) const;
    // The rules as read from the file, with the term options a set folder maps.
    static int readRules(const QString& path, bool mapTerms, std::unique_ptr<LeadRulesSetZELK>& out);
    int writeRuleFile(const QString& path, bool plainKept) const;
    // The rules for an on-demand operation; raises when they cannot be had.
    LeadRulesSetZELK* requireRuleSet(const QString& folder);

    std::unique_ptr<LeadRulesSetZELK> mRuleSet;
    bool mModified = false;
    // A save that failed part-way leaves the files to be written whole by the next one.
    bool mSaveFailed = false;
    QString mFileName;
};

// The six tables keyed by table type.
class RuleTableSet {
public:
    RuleTableSet();
    virtual ~RuleTableSet();
    RuleTableSet(const RuleTableSet&) = delete;
    RuleTableSet& operator=(const RuleTableSet&) = delete;

    // Reads the tables in type order; stops at the first failing status and answers it.
    int load(const QString& folder, bool force);
    // Saves every modified table; the first failing status, else 0.
    int save(const QString& folder, bool wholeSet = false);
    int query(const QString& folder, int type, const TextPairList& pairs, TextPairList& results,
              const QString& tableName);
    QStringList getRuleNames(const QString& folder, int type);
    LeadRulesSetZELK* getRuleSet(const QString& folder, int type);
    // The table's rules when it has been read, else null; also for an unknown type.
    LeadRulesSetZELK* getLoadedRuleSet(int type) const;
    QList<UlmarGenerics::Condition*> getConditionList(const QString& folder, int type);
    void replaceTable(const UlmarGenerics::LeadRulesSet& rules, int type);
    bool isModified(int type) const;
    void clearModified(int type);
    RuleTable* table(int type) const { return mRuleTableSet.value(type, nullptr); }

private:
    QHash<int, RuleTable*> mRuleTableSet;
};

// The handle the rules database keeps for every classification set (and once more for the
// installation's own tables).
class IRuleTableSet {
public:
    IRuleTableSet();
    virtual ~IRuleTableSet();
    IRuleTableSet(const IRuleTableSet&) = delete;
    IRuleTableSet& operator=(const IRuleTableSet&) = delete;

    int load(const QString& folder, bool force);
    int save(const QString& folder, bool wholeSet = false);
    int query(const QString& folder, int type, const TextPairList& pairs, TextPairList& results,
              const QString& tableName);
    QStringList getRuleNames(const QString& folder, int type);
    // The table's rules (not handed over), read when needed; for a non-empty folder its
    // package-type options are refreshed on every call.
    LeadRulesSetZELK* getRuleSet(const QString& folder, int type);
    LeadRulesSetZELK* reloadTable(const QString& folder, int type) { return getRuleSet(folder, type); }
    // The table's conditions in priority order (owned by the table), read when needed.
    QList<UlmarGenerics::Condition*> getConditionList(const QString& folder, int type);
    // The given set stays the caller's.
    void replaceTable(const UlmarGenerics::LeadRulesSet* rules, int type);
    bool isModified() const;
    void clearModified();
    // The types of the tables whose rules were replaced since they were saved, and the mark
    // given back to them (after a save that did not reach the disk).
    QList<int> replacedTables() const;
    void markReplaced(const QList<int>& types);
    // Of a table that has been read: its condition names (0), else 876252.
    int getConditions(int type, QStringList& conditions) const;
    // Of a table that has been read (else InternalException 876001): the terms of the named
    // condition, and the rules of its table "STANDARD" for that condition, in table order.
    QList<UlmarGenerics::Term*> getConditionTerms(int type, const QString& conditionName) const;
    QList<UlmarGenerics::LeadRule*> getStandardRules(int type, const QString& conditionName) const;

private:
    void requireTableSet() const;
    // The rules of a table that has been read; the assertion's text names what is missing.
    const LeadRulesSetZELK& requireLoaded(int type, const char* condition) const;

    RuleTableSet* mRuleTableSet;
};

} // namespace ZELK
