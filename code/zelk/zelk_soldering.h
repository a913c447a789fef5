// The rule-table manager of the soldering requirements: one row list over the three levels
// "LevelA", "LevelB" and "LevelC", the "LeadType" key, cells left blank where the option rules
// exclude them, and deletion across all levels; with the fixed option rules themselves.
#pragma once

#include <functional>

#include "PermittedOptions.h"
#include "zelk_ruletable.h"

namespace ZELK {

// The twelve option rules of the soldering table and the part-subtype translator.
class SolderingPermittedOptions : public PermittedOptions {
public:
    SolderingPermittedOptions();
};

class SolderingManager : public RuleTableManager {
public:
    // Copies the set, loads its levels and attaches the option rules.
    explicit SolderingManager(const UlmarGenerics::LeadRulesSet& ruleSet);
    ~SolderingManager() override;

    // Asks first; deletes the entry from every level, also the last one. False for an entry
    // that may not be edited and for any answer but OK.
    bool deleteEntry(const QString& tableName, const QModelIndex& index) override;
    // The base's edit; a text in the "Name" column also renames the entry everywhere.
    void setConditionTerm(const QString& tableName, const QModelIndex& index, const QString& text, int opCode) override;
    void initColumns() override;
    // Empty where the option rules do not permit the cell; errors are shown, the text is then
    // empty.
    QString getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows) override;
    // Hands one level's rules to the rule set, without "Name" terms; the changed state stays.
    void commitTableRules(const QString& tableName) override;
    bool isLeadTypeColumn(const QModelIndex& index) const override;
    void writeRulesToTable(UlmarGenerics::LeadRuleTable* table) override;
    // [new name, new name]: the row's entry name followed by the first free number.
    QStringList proposeEntryNames(const QModelIndex& index) override;
    // The source's "LeadType" term; an internal error when it has none.
    void copyKeyTerms(const ConditionPtr& source, const ConditionPtr& target) override;
    bool addEntryRule(const QString& value, const QString& conditionName, const QModelIndex& sourceIndex) override;
    // The rule of that name (without regard to case) of the row's entry in the level.
    virtual UlmarGenerics::LeadRulePtr findCellRule(const QModelIndex& index, const QString& tableName,
                                                    const QString& ruleName);

    // What deleteEntry asks ("The entry will be deleted for all the levels"); true for OK. The
    // default asks in a box while the host windows are on and answers false otherwise; null
    // restores it.
    // The box is the editors' (ModelHooks::askSolderingDeleteForAllLevels): the model shows no
    // widget itself.
    using DeleteQuestion = std::function<bool()>;
    static void setDeleteQuestion(DeleteQuestion question);
};

} // namespace ZELK
