// The rule-table manager of the six attribute-assignment (DPRS) tables: the column layout of
// each table type, the cell texts, the write-back of edited rules and the proposal of a new
// entry's value and name.
#pragma once

#include "zelk_ruletable.h"

namespace ZELK {

class DprsTableManager : public RuleTableManager {
public:
    // The owner calls setTableType, then loadAllRuleTables.
    explicit DprsTableManager(const UlmarGenerics::LeadRulesSet& ruleSet);
    ~DprsTableManager() override;

    // Unlike the base, an edit marks the row changed, and an empty text removes the term.
    void setConditionTerm(const QString& tableName, const QModelIndex& index, const QString& text, int opCode) override;
    // The layout of the table type; a type outside 1-5 is the Components layout.
    void initColumns() override;
    // A term or rule formatted with its units.
    QString getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows) override;
    void setTableType(int tableType) override;
    // The table's edited rules replace all its rules.
    void writeRulesToTable(UlmarGenerics::LeadRuleTable* table) override;
    // [the first "STANDARD" rule value of the row, the row's name followed by a free number];
    // the index is one of the view's proxy.
    QStringList proposeEntryNames(const QModelIndex& index) override;
    // A created entry starts without rules (its cells empty); a copied one keeps the row's.
    bool newEntriesCopyRules() const override;
    // The row's rule of that name (without regard to case); null when there is none.
    virtual UlmarGenerics::LeadRulePtr findCellRule(const QModelIndex& index, const QString& tableName,
                                                    const QString& ruleName);
    // A copy of the source's "BaseType" term (value and type, op "EQ") for the target.
    virtual void copyBaseTypeTerm(const ConditionPtr& source, const ConditionPtr& target);

    int tableType() const { return mTableType; }

private:
    // The row's entry in the table; an internal error when there is none.
    LeadRuleConditionPtr requireEntry(const QString& tableName, int row) const;

    int mTableType = 0;
};

} // namespace ZELK
