// The editing model under every rule-table editor: one rule set of a classification set turned
// into a grid of rows (conditions) and columns (rule columns first, then condition terms), its
// value texts, its editing operations and the rebuild that hands the edited set back to the
// facade; and the value syntax that typed cell texts follow. docs/rule-files.md tells how the
// rows are kept and how the value patterns read.
#pragma once

#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "LeadRulesSet.h"
#include "UnitsSensitiveEntity_Interface.h"

class PermittedOptions;

namespace ZELK {

// One column: its name (also the name of the term or rule behind it), its term type code and
// whether it is a condition (term) column (1) or a rule (result) column (0).
class TermData {
public:
    TermData(const QString& name, int type, int conditionFlag) : mName(name), mType(type), mConditionFlag(conditionFlag)
    {
    }

    const QString& name() const { return mName; }
    int type() const { return mType; }
    int conditionFlag() const { return mConditionFlag; }

private:
    QString mName;
    int mType;
    int mConditionFlag;
};

using TermDataPtr = QSharedPointer<TermData>;
using ConditionPtr = QSharedPointer<UlmarGenerics::Condition>;
using ConditionList = QList<ConditionPtr>;
using LeadRuleConditionPtr = QSharedPointer<UlmarGenerics::LeadRuleCondition>;
using LeadRuleConditionList = QList<LeadRuleConditionPtr>;
using RuleTableEntries = QMap<QString, LeadRuleConditionList>;
using OptionPairs = QList<QPair<QString, QString>>;

// A column of a manager's fixed layout: its name and term type code.
struct ColumnSpec {
    const char* name;
    int type;
};

// Abstract: the subclasses define the columns and the display text of a cell.
//
// Rows and entries: the rows are copies of the conditions that give a rule other than
// "BaseType" in some table, in the rule set's order. Every table's entry list holds first one
// entry per row, at the row's index and named like it, then one entry for each condition of
// the rule set that is no row (in the rule set's order), so that the rules of those conditions
// survive a rebuild. Cells find their entry by the row's condition name.
class RuleTableManager : public UlmarGenerics::UnitsSensitiveEntity_Interface {
public:
    // Works on a copy of the given set; loads nothing.
    explicit RuleTableManager(const UlmarGenerics::LeadRulesSet& ruleSet);
    RuleTableManager(const RuleTableManager&) = delete;
    RuleTableManager& operator=(const RuleTableManager&) = delete;

    // ---- Virtual operations, in the order of their slots
    // The units code; setUnits stores 4 whatever it is given.
    int getUnits() const override;
    void setUnits(int units) override;
    ~RuleTableManager() override;
    // Adds the rows the table's rules name and builds its entry list; true.
    virtual bool loadRuleTable(UlmarGenerics::LeadRuleTable* table);
    // initColumns, then every table of the rule set in its order.
    virtual void loadAllRuleTables();
    // The rules of the condition's entry in the table whose condition name is the condition's
    // (names without regard to case); a table not yet in the entries is added empty.
    virtual QList<UlmarGenerics::LeadRulePtr> getRulesOfCondition(const QString& tableName,
                                                                  const UlmarGenerics::Condition& condition);
    // The rule behind a rule cell ("Package Type" is the rule "Alias") when the row's entry has
    // one; none otherwise (nothing is created: showing a cell never changes the rule set).
    UlmarGenerics::LeadRulePtr existingCellRule(const QModelIndex& index, const QString& tableName,
                                                const UlmarGenerics::Condition& condition);
    // The same, created when missing.
    virtual UlmarGenerics::LeadRulePtr getOrCreateCellRule(const QModelIndex& index, const QString& tableName,
                                                           const UlmarGenerics::Condition& condition);
    virtual void setCellOpCode(const QModelIndex& index, int opCode);
    virtual bool isRowEditable(const QModelIndex& index);
    // Whether both rows' "BaseType" terms hold the same stored value.
    virtual bool haveSameBaseType(const QModelIndex& source, const QModelIndex& destination);
    // "Create entry" and "Copy entry" after the row of a sort-proxy index; true.
    virtual bool createEntry(const QModelIndex& proxyIndex);
    virtual bool copyEntry(const QModelIndex& proxyIndex);
    // False for the only row and for a row that may not be edited; else deletes the row, its
    // condition and its rules and entries (of every table) and marks the manager modified.
    virtual bool deleteEntry(const QString& tableName, const QModelIndex& index);
    virtual void removeLeadRuleCondition(const QString& tableName, const QString& entryName);
    // An empty text removes the cell's term; otherwise the term takes the text and the op code.
    virtual void setConditionTerm(const QString& tableName, const QModelIndex& index, const QString& text, int opCode);
    // A null text changes nothing, an empty one deletes the cell's rule. Errors are shown.
    virtual void setRuleValue(const QModelIndex& index, const QString& text, const QString& tableName);
    // The term takes the text as stored; an empty text removes it. Errors are shown.
    virtual void setConditionTermText(const QModelIndex& index, const QString& text);
    virtual bool isRowChanged(const QModelIndex& index);
    virtual void setRuleTables(const RuleTableEntries& tables);
    virtual void setConditions(const ConditionList& conditions);
    virtual void setRuleName(const QString& tableName, const QModelIndex& index, const QString& newName);
    virtual void renameCondition(const QModelIndex& index, const QString& newName);
    virtual void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* unitsObject);
    virtual int ruleColumnCount() const;
    // Fills mColumns and sets mRuleColumnCount; nothing in the base.
    virtual void initColumns();
    // Hands a rebuilt copy of the edited set to the facade for the table type (0-5 the
    // attribute-assignment tables, 6 the package types, 7 the soldering tables) and the set
    // (mSupplierName when the name is empty); 0. Conditions that are no row are kept.
    virtual int buildRuleSet(int tableType, const QString& setName);
    // Asks the facade to save the set; 0 whatever it answers.
    virtual int saveSupplier(const QString& setName);
    virtual QStringList getColumnOptions(const QModelIndex& index);
    virtual QString getConditionCellText(const QModelIndex& index);
    virtual QString getRuleCellText(const QString& tableName, const QModelIndex& index);
    // Exact name; -1 when there is none.
    virtual int getColumnIndex(const QString& name) const;
    // Empty outside the columns.
    virtual QString getColumnName(const QModelIndex& index) const;
    // This and the other lookups by index compare the index's column name without regard to
    // case (the first match counts).
    virtual int getColumnType(const QModelIndex& index) const;
    virtual LeadRuleConditionPtr conditionAt(const QModelIndex& index, const LeadRuleConditionList& entries) const;
    virtual ConditionPtr conditionAt(const QModelIndex& index, const ConditionList& rows) const;
    virtual QStringList getConditionColumnNames() const;
    virtual int getRuleColumnCount() const;
    virtual int getConditionColumnCount() const;
    virtual QStringList getRuleColumnNames() const;
    virtual QStringList getColumnNames() const;
    virtual QString getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows) = 0;
    virtual int isConditionColumn(const QModelIndex& index) const;
    virtual TermDataPtr getColumnData(const QModelIndex& index) const;
    virtual int getColumnTypeByName(const QString& unused, const QModelIndex& index) const;
    // Renames the row's condition (rows, entries, rule set) when the index's column is "Name".
    virtual void renameConditionByNameColumn(const ConditionPtr& condition, const QModelIndex& index,
                                             const QString& newName);
    // Exact name; null when there is none.
    virtual UlmarGenerics::LeadRuleCondition* findLeadRuleConditionByName(const QString& tableName,
                                                                          const QString& entryName);
    // The prefix followed by the first number from 0 that makes a name not in the list.
    virtual QString makeUniqueName(const QStringList& existing, const QString& prefix) const;
    virtual QString formatTermValue(const UlmarGenerics::Term& term, bool showUnits) const;
    virtual RuleTableEntries& getRuleTables();
    // Empty for a table that is not in the entries.
    virtual LeadRuleConditionList getLeadRuleConditions(const QString& tableName) const;
    virtual ConditionList& getConditionRows();
    // Moves the row and its entry of the one table; renumbers. A negative row changes nothing.
    virtual void moveRow(const QString& tableName, int from, int to);
    virtual void moveLeadRuleCondition(const QString& tableName, int from, int to);
    virtual void setTableType(int tableType);
    virtual bool rulesChanged() const;
    // Whether the table's entry list holds an entry named like the first text.
    virtual bool hasConditionNamed(const QString& tableName, const QStringList& names) const;
    // Writes copies of the table's entry rules into the rule set's table; resetChanged.
    virtual void commitTableRules(const QString& tableName);
    virtual void setRuleCellText(const QModelIndex& index, const QString& tableName, const QString& conditionName,
                                 const QString& text, const TermDataPtr& column);
    // Row i gets priority i + 1; the rule set follows.
    virtual void renumberPriorities();
    virtual bool isRuleColumn(const QModelIndex& index) const;
    virtual bool isChanged() const;
    virtual void resetChanged();
    virtual bool hasPermittedOptions() const;
    virtual QStringList getPermittedOptions(const QString& termName, const OptionPairs& row, bool& answered);
    // The term's options narrowed by the permitted-option rules for the row; narrowed tells
    // whether the rules answered.
    virtual QStringList getTermOptions(const QModelIndex& index, bool& narrowed);
    virtual bool isRowPermitted(const QModelIndex& index);
    // Set only by deleting an entry.
    virtual bool isModified() const;
    virtual QStringList getColumnNameList() const;
    virtual int updateTermDefinition(const QString& termName, const QStringList& options);
    virtual bool isLeadTypeColumn(const QModelIndex& index) const;
    virtual int getColumnCount() const;
    virtual void writeRulesToTable(UlmarGenerics::LeadRuleTable* table);
    virtual QString getColumnDefault(const QModelIndex& index) const;
    virtual bool buildLeadRuleConditions(UlmarGenerics::LeadRuleTable* table);
    virtual ConditionPtr insertNewCondition(const QString& newName, const QModelIndex& sourceIndex);
    virtual ConditionPtr insertConditionCopy(const QString& newName, const QModelIndex& sourceIndex);
    // The values with the op code: a list, a comparison or an interval (open bounds folded).
    virtual QString composeConditionText(const QStringList& values, int opCode) const;
    // The numbers of a numeric term in the shown units, with the op code and the unit label.
    virtual QString formatConditionValue(const UlmarGenerics::Term& term, bool showUnits) const;
    virtual QString getCellOpCode(const QModelIndex& index);
    // The value of the new entry's rule, then the new condition's name; empty in the base.
    virtual QStringList proposeEntryNames(const QModelIndex& index);
    // The rules folder, "/", the set's name and "/" (not for "My Classifications") and the file
    // name, also written into path. Raises InternalException: the rules folder's status when it
    // cannot be had, 876001 for a set or file name that would lead outside the rules folder.
    virtual QString getRuleFilePath(const QString& setName, const QString& fileName, QString& path);
    virtual void copyKeyTerms(const ConditionPtr& source, const ConditionPtr& target);
    virtual bool addEntryRule(const QString& value, const QString& conditionName, const QModelIndex& sourceIndex);
    // Whether a created entry starts with the rules of the entry it follows (a copied one always
    // does); true in the base, where the rule-set library's entry copy decides.
    virtual bool newEntriesCopyRules() const;
    virtual UlmarGenerics::LeadRulePtr createLeadRule(const QString& ruleName, const QString& conditionName, int row);
    // For a length-or-percent column, 6 when the text ends with "%", else 3; otherwise the
    // column's own type.
    virtual int ruleValueKind(const TermDataPtr& column, const QString& text) const;

    // ---- Plain members
    const QString& supplierName() const { return mSupplierName; }
    void setSupplierName(const QString& name) { mSupplierName = name; }
    const UlmarGenerics::LeadRulesSet& ruleSet() const { return *mLeadRulesSet; }

protected:
    // The columns in order, the first ruleColumnCount of them rule columns.
    void setColumns(const QList<ColumnSpec>& columns, int ruleColumnCount);
    // Copies of the rules of the table's entries, entry by entry, each entry's in the order they
    // stand in the table.
    QList<UlmarGenerics::LeadRule> entryRuleCopies(const QString& tableName) const;
    // Gives the target a copy of the source's term of that name (value and type, op "EQ", no
    // default); false when the source has no such term.
    static bool copyTerm(const ConditionPtr& source, const ConditionPtr& target, const QString& termName);
    // An index of a proxy model mapped to its source model; any other as it is.
    static QModelIndex toSourceIndex(const QModelIndex& index);
    // The row's condition; asserts that the row lies inside the rows and has one.
    ConditionPtr requireRow(int row) const;
    // The entry of the condition in the table: the entry at the row when it is named like the
    // condition, else the first of that name (exact); null when there is none.
    LeadRuleConditionPtr rowEntry(const QString& tableName, int row, const QString& conditionName) const;
    QString conditionCellText(int row, const QString& columnName) const;
    // (column name, cell text) of every condition column of the row, in column order.
    OptionPairs conditionCellPairs(int row) const;

    QSharedPointer<UlmarGenerics::LeadRulesSet> mLeadRulesSet;
    QList<TermDataPtr> mColumns;
    RuleTableEntries mRuleTables;
    ConditionList mConditionOrigData;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    int mUnits = 4;
    QString mSupplierName;
    int mRuleColumnCount = 0;
    std::unique_ptr<PermittedOptions> mPermittedOptions;
    bool mModified = false;

private:
    // The column of that name, compared without regard to case; null when there is none.
    TermDataPtr findColumn(const QString& name) const;
    TermDataPtr columnOf(const QModelIndex& index) const { return findColumn(getColumnName(index)); }
    // Entries of rows first, in row order, then the others in their order.
    void alignWithRows(LeadRuleConditionList& entries) const;
    // Puts the new row after the source row, tells the rule set, and gives every table an
    // entry made from the source row's.
    void insertRowAfter(int sourceRow, const ConditionPtr& condition, int entryPriority, bool copyRules);
};

// The value kinds of typed cell texts are the op codes of the rule-set model (1-5, 7-12), plus
// this one for a range a:b, which the classifier never answers (see matchValueType).
constexpr int ValueKindRange = 16;

// The patterns of typed cell values, and the table order that decides which kind a text is.
class RuleTableValuePatterns {
public:
    // Pattern text to value kind, visited in ascending (UTF-16) order of the pattern text: the
    // percent table when percent is true, else the number table. Built on first use.
    static const QMap<QString, int>& patterns(bool percent);
    // The kind of the first number-table pattern that matches the whole text; 1 when none
    // does. A text that starts like a number is a bare number (8): the range is never found.
    static int matchValueType(const QString& text);
    // The patterns of one table, in its order, joined by "|" and wrapped in "(" ")".
    static QString alternatives(bool percent);
};

} // namespace ZELK
