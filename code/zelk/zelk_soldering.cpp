/*
 * Presents soldering rules as a table whose rows are conditions, with rule values on the left, the
 * condition's name next and its terms on the right. The condition list is shared by the named
 * tables of the rule set, while each table keeps its own entry for a row, found by position and
 * name, so the two must stay in step. The option rules state which values go with which lead type.
 * commitTableRules and writeRulesToTable copy a table's entries out to the rule set or to a given
 * table, whereas adding a rule or deleting a row changes the rule set directly.
 */
#include "zelk_soldering.h"

#include <QAbstractProxyModel>

#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_modelcontext.h"

namespace ZELK {

namespace {

using UlmarGenerics::TermLengthMil;
using UlmarGenerics::TermLengthOrPercent;
using UlmarGenerics::TermNumber;
using UlmarGenerics::TermOptions;
using UlmarGenerics::TermText;

// Compared with the column name in isLeadTypeColumn and used as the controlling term of the option
// rules, so its spelling has to agree with the entry in kColumns.
const QString kLeadType = QStringLiteral("LeadType");
const QString kName = QStringLiteral("Name");

// Order matters: the rule columns come first, Name follows directly at index 6, and the condition
// terms fill the rest. getCellText picks its source by comparing the column number with the rule
// column count.
const QList<ColumnSpec> kColumns = {
    {"Toe", TermLengthMil},
    {"Heel", TermLengthMil},
    {"Side", TermLengthMil},
    {"Periphery", TermLengthOrPercent},
    {"Outer", TermLengthOrPercent},
    {"Inner", TermLengthOrPercent},
    {"Name", TermText},
    {"LeadType", TermOptions},
    {"ExtLeadForm", TermOptions},
    {"FlatLug", TermOptions},
    {"#Leads", TermNumber},
    {"SubType", TermOptions},
    {"Length", TermLengthMil},
    {"Width", TermLengthMil},
    {"Height", TermLengthMil},
    {"Pitch", TermLengthMil},
    {"LeadFormation", TermOptions},
    {"PackageType", TermOptions},
    {"PullBack", TermOptions},
};
// Counts Toe to Inner, indexes 0 to 5. A rule column added to kColumns must go before Name and
// raise this number, or names and terms are read from the wrong columns.
constexpr int RuleColumns = 6;

// The order of these names gives the position of each value in the entry keys below. In
// "R|Concave||Corner|", R stands for LeadType, Concave for ExtLeadForm, PullBack is left empty and
// Corner is the LeadFormation.
const QString kResultControls = QStringLiteral("LeadType|ExtLeadForm|PullBack|LeadFormation");

// The entries of the length results (Toe, Heel, Side).
const OptionTextPairs kLengthEntries = {
    {"A|", "+"},
    {"B|", "+"},
    {"M|", "+"},
    {"N|Concave| |", "-"},
    {"N|Open-ring| |", "-"},
    {"N|| |", "+"},
    {"N||Yes|", "+"},
    {"R|Concave||Corner|", "+"},
};
// The entries of Inner and Outer.
const OptionTextPairs kRingEntries = {{"R|Concave||Corner|", "+"}, {"N|Concave||", "-"}, {"N|Open-ring||", "-"}};

// The first pair is a header naming the ruled column and its controlling columns; the value pairs
// must follow it.
OptionTextPairs rulePairs(const QString& ruled, const QString& controls, const OptionTextPairs& entries)
{
    return OptionTextPairs{{ruled, controls}} + entries;
}

// The box the default question asks in; the editors install it (none: the answer is false).
SolderingManager::DeleteQuestion& deleteQuestion()
{
    // One question serves all managers, and being local to the function it exists from the first
    // call on, whichever caller comes first.
    static SolderingManager::DeleteQuestion question;
    return question;
}

} // namespace

// ---- Option rules -------------------------------------------------------------------------

SolderingPermittedOptions::SolderingPermittedOptions()
{
    const QString lead = kLeadType;
    // The left side is a lead type and the right side its options, separated by bars: lead type A
    // goes with Butt or Flatten-Post.
    addRule(new OptionRule(rulePairs("ExtLeadForm", lead,
                                     {{"A|", "Butt|Flatten-Post"},
                                      {"B|", "Collapsing|Non-collapsing"},
                                      {"N|", "Concave|Open-ring"},
                                      {"R|", "Nibble|Ring|Concave|Convex"}}),
                           true));
    addRule(new OptionRule(rulePairs("FlatLug", lead, {{"F|", "Yes|No"}}), true));
    addRule(new OptionRule(rulePairs("SubType", lead, {{"L|", "E|O"}}), true));
    addRule(new OptionRule(rulePairs("LeadFormation", lead, {{"N|", "Quad"}, {"R|", "Corner"}}), true));
    addRule(new OptionRule(rulePairs("PackageType", lead, {{"L|", "CY"}, {"N|", "GA|SO"}}), true));
    addRule(new OptionRule(rulePairs("PullBack", lead, {{"N|", "Yes|No"}}), true));
    addRule(new OptionRule(rulePairs("Periphery", kResultControls,
                                     {{"A|", "+"},
                                      {"B|", "+"},
                                      {"M|", "+"},
                                      {"N|Concave||", "-"},
                                      {"N|Open-ring||", "-"},
                                      {"N|| |", "+"},
                                      {"N||Yes|", "+"}}),
                           true));
    addRule(new OptionRule(rulePairs("Inner", kResultControls, kRingEntries), true));
    addRule(new OptionRule(rulePairs("Outer", kResultControls, kRingEntries), true));
    for (const char* result : {"Toe", "Heel", "Side"})
        addRule(new OptionRule(rulePairs(QString::fromLatin1(result), kResultControls, kLengthEntries), false));
    addTranslator(partSubtypeTranslator());
}

// ---- Manager ------------------------------------------------------------------------------

SolderingManager::SolderingManager(const UlmarGenerics::LeadRulesSet& ruleSet) : RuleTableManager(ruleSet)
{
    loadAllRuleTables();
    mPermittedOptions = std::make_unique<SolderingPermittedOptions>();
}

SolderingManager::~SolderingManager() = default;

// Replaces the question for every manager at once. An empty function brings back the fallback to
// the model hook in deleteEntry.
void SolderingManager::setDeleteQuestion(DeleteQuestion question) { deleteQuestion() = std::move(question); }

void SolderingManager::initColumns() { setColumns(kColumns, RuleColumns); }

// The row must exist both in the rows passed in and in the table's own entries, since rule values
// come from the entry and the name and terms from the condition.
QString SolderingManager::getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows)
{
    return guardedLogged(QString(), [&]() -> QString {
        const int row = index.row();
        const ConditionPtr condition = row >= 0 && row < rows.size() ? rows.at(row) : ConditionPtr();
        ZELK_ASSERT(condition != NULL);
        const LeadRuleConditionList lrConditionsList = getLeadRuleConditions(tableName);
        ZELK_ASSERT(index.row() < lrConditionsList.count());
        const LeadRuleConditionPtr lrCondition = rowEntry(tableName, row, condition->getName());
        ZELK_ASSERT(lrCondition != NULL);
        const QString columnName = getColumnName(index);
        QString text;
        if (index.column() < mRuleColumnCount) {
            if (const UlmarGenerics::LeadRulePtr rule = lrCondition->getRule(columnName))
                text = formatTermValue(UlmarGenerics::Term(columnName, *rule), true);
        } else if (index.column() == mRuleColumnCount) {
            // Returns before the permission check below, so a row that is not permitted still
            // shows its name while its other cells are blank.
            return condition->getName();
        } else if (const UlmarGenerics::Term* term = condition->getTerm(columnName)) {
            text = formatTermValue(*term, true);
        }
        if (!text.isEmpty() && !isRowPermitted(index))
            return QString();
        return text;
    });
}

// The table name is ignored because a row is removed from every table. Returns false with nothing
// changed when the condition is not editable or the question is declined.
bool SolderingManager::deleteEntry(const QString&, const QModelIndex& index)
{
    ZELK_ASSERT(index.row() < mConditionOrigData.size());
    const ConditionPtr currentCondition = index.row() >= 0 ? mConditionOrigData.at(index.row()) : ConditionPtr();
    ZELK_ASSERT(currentCondition != NULL);
    if (!currentCondition->isEditable())
        return false;
    const DeleteQuestion& question = deleteQuestion();
    const auto box = modelHooks().askSolderingDeleteForAllLevels;
    // An installed question takes precedence over the hook; with neither present the answer is no
    // and the row stays.
    if (!(question ? question() : box && box()))
        return false;
    // The name is the key for the removals that follow, in the rule set and then in each table's
    // rules and entries.
    const QString name = currentCondition->getName();
    mConditionOrigData.removeAt(index.row());
    mLeadRulesSet->deleteCondition(name);
    renumberPriorities();
    for (const QString& tableName : mLeadRulesSet->getAllNames()) {
        mLeadRulesSet->deleteRules(tableName, name);
        removeLeadRuleCondition(tableName, name);
    }
    return true;
}

void SolderingManager::setConditionTerm(const QString& tableName, const QModelIndex& index, const QString& text,
                                        int opCode)
{
    // The base class stores the term first; only then is the condition renamed, if the Name column
    // was edited, put back in its row and marked as changed.
    RuleTableManager::setConditionTerm(tableName, index, text, opCode);
    const ConditionPtr condition = requireRow(index.row());
    renameConditionByNameColumn(condition, index, text);
    mConditionOrigData[index.row()] = condition;
    condition->dataChanged(true);
}

void SolderingManager::commitTableRules(const QString& tableName)
{
    // The copies are taken before the rule set is altered. The Name term is then dropped from its
    // conditions, as the name is held by the condition itself.
    const QList<UlmarGenerics::LeadRule> rules = entryRuleCopies(tableName);
    mLeadRulesSet->removeTermFromConditions(kName);
    mLeadRulesSet->updateRules(tableName, rules);
}

void SolderingManager::writeRulesToTable(UlmarGenerics::LeadRuleTable* table)
{
    ZELK_ASSERT(table != NULL);
    // Fills the caller's table from the entries kept under that table's own name and leaves the
    // rule set as it is.
    table->replaceRules(entryRuleCopies(table->getName()));
}

bool SolderingManager::isLeadTypeColumn(const QModelIndex& index) const { return getColumnName(index) == kLeadType; }

QStringList SolderingManager::proposeEntryNames(const QModelIndex& index)
{
    // The index must belong to a proxy model, because its row is a position in the view and has to
    // be mapped to the source row before the condition is looked up.
    const auto* proxyModel = qobject_cast<const QAbstractProxyModel*>(index.model());
    ZELK_ASSERT(proxyModel != NULL);
    const QAbstractItemModel* solderingModel = proxyModel->sourceModel();
    ZELK_ASSERT(solderingModel != NULL);
    if (mLeadRulesSet->getAllNames().isEmpty())
        return QStringList();
    // Every level holds the row's entry under the row's name.
    const int row = proxyModel->mapToSource(index).row();
    const QString name = makeUniqueName(mLeadRulesSet->conditionNames(), requireRow(row)->getName());
    return {name, name};
}

void SolderingManager::copyKeyTerms(const ConditionPtr& source, const ConditionPtr& target)
{
    const bool copied = copyTerm(source, target, kLeadType);
    ZELK_ASSERT(copied);
}

bool SolderingManager::addEntryRule(const QString& value, const QString& conditionName, const QModelIndex& sourceIndex)
{
    // Model rows count from 0 and the number passed on counts from 1, so source row 0 gives 1 and
    // row 4 gives 5.
    mLeadRulesSet->addRule(conditionName, value, sourceIndex.row() + 1);
    return true;
}

// Finds the entry by row position alone and its rule by name without regard to case, so "toe"
// finds "Toe". A row outside the table's entries fails the assertion, while a missing rule gives a
// null pointer that callers must check.
UlmarGenerics::LeadRulePtr SolderingManager::findCellRule(const QModelIndex& index, const QString& tableName,
                                                          const QString& ruleName)
{
    const LeadRuleConditionList entries = getLeadRuleConditions(tableName);
    const int row = index.row();
    const LeadRuleConditionPtr lrCondition =
        row >= 0 && row < entries.size() ? entries.at(row) : LeadRuleConditionPtr();
    ZELK_ASSERT(lrCondition != NULL);
    for (const UlmarGenerics::LeadRulePtr& rule : lrCondition->getListOfRules()) {
        ZELK_ASSERT(rule != NULL);
        if (rule->getName().compare(ruleName, Qt::CaseInsensitive) == 0)
            return rule;
    }
    return UlmarGenerics::LeadRulePtr();
}

} // namespace ZELK
