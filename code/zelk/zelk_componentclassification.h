// The rule-table manager of the package-type (component classification) table: its seventeen
// columns, the cell texts with the host's description of each package type, the "BaseType"
// key of new entries, and the commit of the table's rules.
#pragma once

#include "PermittedOptions.h"
#include "zelk_ruletable.h"

namespace ZELK {

// The permitted options of the package-type table: the package-family translator and no rules.
class CmpPermittedOptions : public PermittedOptions {
public:
    CmpPermittedOptions();
};

class CmpClassManager : public RuleTableManager {
public:
    // Copies the set, loads it and makes the permitted options.
    explicit CmpClassManager(const UlmarGenerics::LeadRulesSet* ruleSet);
    ~CmpClassManager() override;

    void initColumns() override;
    QString getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows) override;
    // Names [package type, base type]: false when an entry gives the package type with another
    // base type (or names its base type only after the package type); true for fewer texts or
    // an unknown table.
    bool hasConditionNamed(const QString& tableName, const QStringList& names) const override;
    // Hands the table's rules to the rule set; the changed state stays for the model's commit.
    void commitTableRules(const QString& tableName) override;
    // [the row's "BaseType" rule value, that value followed by the first free number]; empty
    // when the row has no such rule.
    QStringList proposeEntryNames(const QModelIndex& index) override;
    // The source's "BaseType" term, when it has one.
    void copyKeyTerms(const ConditionPtr& source, const ConditionPtr& target) override;
    // A "BaseType" rule of the value for the new condition in every table of the set.
    bool addEntryRule(const QString& value, const QString& conditionName, const QModelIndex& sourceIndex) override;
    // A created package type starts with its base type and its own name only.
    bool newEntriesCopyRules() const override;
};

// The host's description of a package type named by the parts library; empty for a name the
// library does not know. Bounded by the room the description export writes into, and never cut
// inside a character.
QString packageTypeDescription(const QString& packageType);
// The 8-bit text in the room (up to its terminator or the end of the room), without a
// character that the end of the room cut off.
QString textOfRoom(const char* room, int size);

} // namespace ZELK
