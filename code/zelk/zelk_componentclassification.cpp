/*
 * Feeds a table of component package types whose rows are conditions of a lead-rule set.
 * getCellText picks its source by column: a rule of the row's entry, a term of the condition, or
 * the description held by the parts library. For a new entry, proposeEntryNames offers a base type
 * and a free name, and addEntryRule then adds the rule and gives the matching entries their
 * BaseType and Alias. commitTableRules passes a table's entries back to the set. The description
 * helpers work without a manager and answer with an empty string on failure.
 */
#include "zelk_componentclassification.h"

#include <QAbstractProxyModel>
#include <QStringDecoder>

#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_entities.h"
#include "zelk_errors.h"
#include "zelk_hostservices.h"

namespace ZELK {

namespace {

const QString kStandardTable = QStringLiteral("STANDARD");
// The same key names a term of a condition, shown in the JEDEC column, and a rule of a table
// entry.
const QString kBaseType = QStringLiteral("BaseType");
const QString kAlias = QStringLiteral("Alias");

// Room reserved for a package-type description, terminator included.
constexpr int DescriptionRoom = 512;

const QList<ColumnSpec> kColumns = {
    {"Package Type", UlmarGenerics::TermText},    {"Title", UlmarGenerics::TermText},
    {"SYMMETRICAL", UlmarGenerics::TermOptions},  {"JEDEC", UlmarGenerics::TermOptions},
    {"Length", UlmarGenerics::TermLengthMil},     {"Width", UlmarGenerics::TermLengthMil},
    {"Thickness", UlmarGenerics::TermLengthMil},  {"LeadForm", UlmarGenerics::TermOptions},
    {"LeadPosition", UlmarGenerics::TermOptions}, {"Pitch", UlmarGenerics::TermLengthMil},
    {"#Leads", UlmarGenerics::TermNumber},        {"Leaded Sides", UlmarGenerics::TermNumber},
    {"EDA Name", UlmarGenerics::TermText},        {"MRK Name", UlmarGenerics::TermText},
    {"SubType", UlmarGenerics::TermOptions},      {"Mount Type", UlmarGenerics::TermOptions},
    {"Polarity", UlmarGenerics::TermOptions},
};
constexpr int RuleColumns = 3;
// The values are positions in kColumns, so moving or inserting a column among the first four has
// to be matched here.
enum Column { PackageTypeColumn = 0, TitleColumn = 1, SymmetricalColumn = 2, JedecColumn = 3 };

// The parts library's code of a package type: its place in the library's list; -1 when the
// library does not list it.
int packageTypeCode(const QString& packageType)
{
    char** names = nullptr;
    int count = 0;
    if (ZELK_RECORD(kbn__eda_get_mrk_pkg_types(&names, &count)) != 0)
        return -1;
    int code = -1;
    const QByteArray wanted = packageType.toLocal8Bit();
    // Names are compared as local 8-bit bytes and null slots are passed over. The first match ends
    // the loop, so a duplicate name gives the lower place.
    for (int i = 0; i < count && code < 0; ++i)
        if (names[i] && wanted == names[i])
            code = i;
    gen__str_list_text_free(names, count);
    return code;
}

// Lets the constructor check the pointer inside its initializer list, before the base class is
// given the reference.
const UlmarGenerics::LeadRulesSet& requireRuleSet(const UlmarGenerics::LeadRulesSet* ruleSet)
{
    ZELK_ASSERT(ruleSet != NULL);
    return *ruleSet;
}

} // namespace

// Goes from name to code to description; an unlisted name or a failing library call gives an empty
// string.
QString packageTypeDescription(const QString& packageType)
{
    const int code = packageTypeCode(packageType);
    if (code < 0)
        return QString();
    char room[DescriptionRoom] = {};
    if (zelk__proxy_eda_mrk_pkg_type_description(code, room) != 0)
        return QString();
    return textOfRoom(room, DescriptionRoom);
}

QString textOfRoom(const char* room, int size)
{
    if (!room || size <= 0)
        return QString();
    // The count stops at the terminator or at size, so a full buffer without a terminator is not
    // read past its end. With size 512 and "abc" in the buffer, length is 3.
    const qsizetype length = static_cast<qsizetype>(qstrnlen(room, static_cast<uint>(size)));
    // A stateful decoder keeps a character cut off at the end to itself.
    QStringDecoder decoder(QStringDecoder::System);
    return decoder.decode(QByteArrayView(room, length));
}

CmpPermittedOptions::CmpPermittedOptions() { addTranslator(packageNamesTranslator()); }

CmpClassManager::CmpClassManager(const UlmarGenerics::LeadRulesSet* ruleSet) : RuleTableManager(requireRuleSet(ruleSet))
{
    loadAllRuleTables();
    mPermittedOptions = std::make_unique<CmpPermittedOptions>();
}

CmpClassManager::~CmpClassManager() = default;

void CmpClassManager::initColumns() { setColumns(kColumns, RuleColumns); }

QString CmpClassManager::getCellText(const QModelIndex& index, const QString& tableName, const ConditionList& rows)
{
    const int row = index.row();
    // A row outside the list becomes a null pointer, which the check below catches, instead of
    // at() being called out of range.
    const ConditionPtr condition = row >= 0 && row < rows.size() ? rows.at(row) : ConditionPtr();
    ZELK_ASSERT(condition != NULL);
    const QString name = condition->getName();
    const UlmarGenerics::LeadRuleTable* table = mLeadRulesSet->getLeadRuleTable(kStandardTable);
    ZELK_ASSERT(table != NULL);
    switch (index.column()) {
    case TitleColumn: {
        const QString description = packageTypeDescription(name);
        return description == name ? QString() : description;
    }
    case PackageTypeColumn:
    case SymmetricalColumn: {
        // Looked up, not created: showing a row never changes the set. An edit of the cell
        // makes the rule.
        const UlmarGenerics::LeadRulePtr rule = existingCellRule(index, tableName, *condition);
        return rule ? rule->getValueAsString(true) : QString();
    }
    case JedecColumn: {
        const UlmarGenerics::Term* baseType = condition->getTerm(kBaseType);
        return baseType ? baseType->getStrValue() : QString();
    }
    default: {
        // The remaining columns find their term by column name, so the two names have to agree; a
        // condition without that term gives an empty cell.
        const UlmarGenerics::Term* term = condition->getTerm(getColumnName(index));
        return term ? formatTermValue(*term, true) : QString();
    }
    }
}

bool CmpClassManager::hasConditionNamed(const QString& tableName, const QStringList& names) const
{
    // Both at(0) and at(1) are read below, hence the size test. A shorter list, or a table that is
    // not in mRuleTables, is answered with true without a search.
    if (names.size() < 2 || !mRuleTables.contains(tableName))
        return true;
    for (const LeadRuleConditionPtr& entry : mRuleTables.value(tableName)) {
        bool baseTypeSeen = false;
        bool packageTypeSeen = false;
        for (const UlmarGenerics::LeadRulePtr& rule : entry->getListOfRules()) {
            if (rule->getName() == kBaseType && rule->getStrValue() == names.at(1))
                baseTypeSeen = true;
            if (rule->getName() == kAlias && rule->getStrValue() == names.at(0))
                packageTypeSeen = true;
            if (packageTypeSeen && !baseTypeSeen)
                return false;
        }
    }
    return true;
}

void CmpClassManager::commitTableRules(const QString& tableName)
{
    mLeadRulesSet->updateRules(tableName, entryRuleCopies(tableName));
}

QStringList CmpClassManager::proposeEntryNames(const QModelIndex& index)
{
    const auto* proxyModel = qobject_cast<const QAbstractProxyModel*>(index.model());
    if (!proxyModel)
        logFailedCheck("proxyModel != 0", __FILE__, __LINE__);
    // A proxy may sort or filter its rows, while mConditionOrigData is addressed by source row.
    // Without a proxy the index's own row is used.
    const int row = proxyModel ? proxyModel->mapToSource(index).row() : index.row();
    const ConditionPtr condition =
        row >= 0 && row < mConditionOrigData.size() ? mConditionOrigData.at(row) : ConditionPtr();
    const LeadRuleConditionPtr entry =
        condition ? rowEntry(kStandardTable, row, condition->getName()) : LeadRuleConditionPtr();
    const UlmarGenerics::LeadRulePtr baseType = entry ? entry->getRule(kBaseType) : UlmarGenerics::LeadRulePtr();
    // One test covers the whole chain: a row out of range, a missing entry and a missing rule each
    // end as a null baseType and give an empty list.
    if (!baseType)
        return QStringList();
    const QString value = baseType->getValueAsString(true);
    // The new name is the new row's package type too: free among the conditions and among the
    // package types.
    QStringList taken = mLeadRulesSet->conditionNames();
    for (const LeadRuleConditionPtr& each : mRuleTables.value(kStandardTable))
        if (each)
            if (const UlmarGenerics::LeadRulePtr alias = each->getRule(kAlias))
                taken << alias->getStrValue();
    return {value, makeUniqueName(taken, value)};
}

void CmpClassManager::copyKeyTerms(const ConditionPtr& source, const ConditionPtr& target)
{
    // A source row without a key gives the new entry none either.
    copyTerm(source, target, kBaseType);
}

bool CmpClassManager::addEntryRule(const QString& value, const QString& conditionName, const QModelIndex& sourceIndex)
{
    // The position passed is one past the source row, 5 for a source in row 4. An invalid index
    // has row -1 and so passes 0.
    mLeadRulesSet->addRule(conditionName, value, sourceIndex.row() + 1);
    // The new entry shows its own, unique package type (its name), not the one of the row it was
    // made from, and keeps its base type when the table is written.
    for (LeadRuleConditionList& entries : mRuleTables) {
        for (const LeadRuleConditionPtr& entry : entries) {
            if (!entry || entry->getName() != conditionName)
                continue;
            // With value "QFP" and conditionName "QFP_1", BaseType becomes "QFP" and Alias becomes
            // "QFP_1". The loops do not stop at a match, so entries of that name in other tables
            // get the same two rules.
            entry->replaceRule(UlmarGenerics::LeadRulePtr(
                new UlmarGenerics::LeadRule(kBaseType, value, conditionName, UlmarGenerics::TermText)));
            entry->replaceRule(UlmarGenerics::LeadRulePtr(
                new UlmarGenerics::LeadRule(kAlias, conditionName, conditionName, UlmarGenerics::TermText)));
            entry->dataChanged(true);
        }
    }
    return true;
}

bool CmpClassManager::newEntriesCopyRules() const { return false; }

} // namespace ZELK
