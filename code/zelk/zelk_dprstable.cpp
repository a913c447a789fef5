/*
 * Defines the columns of six rule tables and moves cell values between those columns and the rules
 * and conditions of a rule set. The table type set beforehand picks a layout in which rule columns
 * stand left of condition columns, and the number of rule columns then tells where a cell's value
 * lives. Reading a cell goes through the row's condition and its entry in the named table, so each
 * row shown needs both. Edits of condition cells change the terms in place, while edited rules
 * reach a table when they are written back as a whole.
 */
#include "zelk_dprstable.h"

#include <QAbstractProxyModel>

#include "zelk_errors.h"

namespace ZELK {

namespace {

using UlmarGenerics::TermLengthMil;
using UlmarGenerics::TermNumber;
using UlmarGenerics::TermOptions;
using UlmarGenerics::TermSymbol;
using UlmarGenerics::TermText;

// The two halves are joined in initColumns with the rules first, so moving a column from one list
// to the other also changes where its value is looked up.
struct Layout {
    QList<ColumnSpec> rules;
    QList<ColumnSpec> conditions;
};

// Shared by table types 0 and 2, so a column added here shows up in both of them.
const QList<ColumnSpec> kPartConditions = {{"Package Type", TermOptions}, {"Refdes", TermText},
                                           {"MountType", TermOptions},    {"Height", TermLengthMil},
                                           {"Pitch", TermLengthMil},      {"#Leads", TermNumber}};
// Shared by table types 1 and 3.
const QList<ColumnSpec> kPadConditions = {{"Package Type", TermOptions}, {"Refdes", TermText}, {"Padstack", TermText}};

// The layouts by table type, in column order.
const Layout& layoutOf(int tableType)
{
    // The position in this array is the table type, so the entries must stay in the order 0 to 5.
    // The array is built once, on the first call.
    static const Layout layouts[] = {
        {{{"Component Ignore", TermOptions},
          {"Component Ignore Spacing", TermOptions},
          {"Shadowed", TermOptions},
          {"Shield", TermOptions},
          {"Label Clearance", TermOptions},
          {"Fiducial#", TermNumber},
          {"Fiducial Distance", TermLengthMil},
          {"Center Fiducial Required", TermOptions}},
         kPartConditions},
        {{{"Fiducial", TermOptions}}, kPadConditions},
        {{{"No Trace Under", TermOptions},
          {"No Text Under", TermOptions},
          {"No Copper Under", TermOptions},
          {"No TP Under", TermOptions},
          {"No Uncapped Via Under", TermOptions},
          {"No Hole Under", TermOptions},
          {"No Component on Other Side", TermOptions}},
         kPartConditions},
        {{{"Test Point", TermOptions}}, kPadConditions},
        {{{"Tooling", TermOptions}, {"Mounting", TermOptions}},
         {{"Refdes", TermText}, {"Padstack", TermText}, {"Drill", TermOptions}, {"Symbol", TermText}}},
        {{{"Ignore", TermOptions}},
         {{"Layer type", TermOptions},
          {"Feature type", TermOptions},
          {"Symbol", TermSymbol},
          {"Units", TermOptions},
          {"Package Type", TermOptions},
          {"Refdes", TermText}}},
    };
    // Type 4 gives the "Tooling" and "Mounting" layout, while -1 or 6 falls back to entry 0, so
    // the index stays inside the array.
    return layouts[tableType >= 1 && tableType <= 5 ? tableType : 0];
}

const QString kStandardTable = QStringLiteral("STANDARD");
const QString kBaseType = QStringLiteral("BaseType");

} // namespace

DprsTableManager::DprsTableManager(const UlmarGenerics::LeadRulesSet& ruleSet) : RuleTableManager(ruleSet) {}

DprsTableManager::~DprsTableManager() = default;

void DprsTableManager::setTableType(int tableType) { mTableType = tableType; }

void DprsTableManager::initColumns()
{
    const Layout& layout = layoutOf(mTableType);
    // The second argument is the border between the halves: type 4 has two rules and four
    // conditions, so columns 0 and 1 are rules and 2 to 5 are conditions.
    setColumns(layout.rules + layout.conditions, static_cast<int>(layout.rules.size()));
}

LeadRuleConditionPtr DprsTableManager::requireEntry(const QString& tableName, int row) const
{
    // A row outside the list gives a null condition, and that in turn a null entry, so both cases
    // end at the one check below.
    const ConditionPtr condition =
        row >= 0 && row < mConditionOrigData.size() ? mConditionOrigData.at(row) : ConditionPtr();
    const LeadRuleConditionPtr lrCondition =
        condition ? rowEntry(tableName, row, condition->getName()) : LeadRuleConditionPtr();
    ZELK_ASSERT(lrCondition != NULL);
    return lrCondition;
}

QString DprsTableManager::getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows)
{
    const int row = index.row();
    // The condition comes from the list passed in, but requireEntry looks up the same row number
    // in mConditionOrigData, so both lists must have the same row order.
    const ConditionPtr condition = row >= 0 && row < rows.size() ? rows.at(row) : ConditionPtr();
    ZELK_ASSERT(condition != NULL);
    // Called for its check alone: a condition cell also needs the row to have an entry in this
    // table.
    requireEntry(tableName, row);
    const QString columnName = getColumnName(index);
    // With the eight rule columns of type 0, column 7 is looked up as a rule and column 8,
    // "Package Type", as a term.
    if (index.column() >= mRuleColumnCount) {
        const UlmarGenerics::Term* term = condition->getTerm(columnName);
        return term ? formatTermValue(*term, true) : QString();
    }
    const UlmarGenerics::LeadRulePtr rule = findCellRule(index, tableName, columnName);
    // The rule is wrapped in a temporary term so that rules and conditions share one formatter.
    return rule ? formatTermValue(UlmarGenerics::Term(columnName, *rule), true) : QString();
}

UlmarGenerics::LeadRulePtr DprsTableManager::findCellRule(const QModelIndex& index, const QString& tableName,
                                                          const QString& ruleName)
{
    const LeadRuleConditionPtr lrCondition = requireEntry(tableName, index.row());
    for (const UlmarGenerics::LeadRulePtr& rule : lrCondition->getListOfRules()) {
        ZELK_ASSERT(rule != NULL);
        if (rule->getName().compare(ruleName, Qt::CaseInsensitive) == 0)
            return rule;
    }
    return UlmarGenerics::LeadRulePtr();
}

void DprsTableManager::setConditionTerm(const QString&, const QModelIndex& index, const QString& text, int opCode)
{
    if (mConditionOrigData.isEmpty())
        return;
    ZELK_ASSERT(index.row() < mConditionOrigData.size());
    const ConditionPtr condition = requireRow(index.row());
    const QString columnName = getColumnName(index);
    if (text.isEmpty()) {
        condition->removeTerm(columnName);
        return;
    }
    UlmarGenerics::Term* term = condition->getTerm(columnName);
    if (!term) {
        term = new UlmarGenerics::Term(columnName, text, QStringLiteral("EQ"), getColumnDefault(index),
                                       getColumnType(index));
        term->setValue(text);
        condition->addTerm(term);
    } else {
        term->setValue(text);
    }
    // Runs for new and existing terms alike, so the operator passed in replaces the "EQ" a new
    // term starts with.
    term->setOpCode(opCode);
    condition->dataChanged(true);
}

void DprsTableManager::writeRulesToTable(UlmarGenerics::LeadRuleTable* table)
{
    ZELK_ASSERT(table != NULL);
    table->replaceRules(entryRuleCopies(table->getName()));
}

QStringList DprsTableManager::proposeEntryNames(const QModelIndex& index)
{
    const auto* proxyModel = qobject_cast<const QAbstractProxyModel*>(index.model());
    ZELK_ASSERT(proxyModel != NULL);
    const QAbstractItemModel* dprsTableModel = proxyModel->sourceModel();
    ZELK_ASSERT(dprsTableModel != NULL);
    // The view may be sorted or filtered, so its row number must be mapped before it can pick a
    // row of the manager.
    const int row = proxyModel->mapToSource(index).row();
    const QString prefix = requireRow(row)->getName();
    const QString name = makeUniqueName(mLeadRulesSet->conditionNames(), prefix);
    const LeadRuleConditionPtr entry = rowEntry(kStandardTable, row, prefix);
    const QString value =
        entry && !entry->getListOfRules().isEmpty() ? entry->getListOfRules().first()->getStrValue() : QString();
    // Callers tell the two apart by position: value first, then name. The value is empty when the
    // row has no entry or the entry has no rules.
    return {value, name};
}

bool DprsTableManager::newEntriesCopyRules() const { return false; }

void DprsTableManager::copyBaseTypeTerm(const ConditionPtr& source, const ConditionPtr& target)
{
    const bool copied = copyTerm(source, target, kBaseType);
    ZELK_ASSERT(copied);
}

} // namespace ZELK
