/*
 * Presents a rule set as an editable grid: each row is a condition, the rule columns come first
 * and the condition columns after them. Loading fills two shared structures, the rows in
 * mConditionOrigData and, per rule table, a list of entries in mRuleTables whose first entries
 * stand in row order. Cell and row edits look up a row, then its entry by position or name, and
 * change these objects, some of them the rule set too. buildRuleSet then writes the rows back into
 * the set and hands a copy to the facade. Columns have to be set before cells are read or written
 * by index. The pattern tables at the end map a typed value to its operator.
 */
#include "zelk_ruletable.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

#include "PermittedOptions.h"
#include "Units.h"
#include "zelk_database.h"
#include "zelk_errors.h"
#include "zelk_manager.h"

namespace ZELK {

namespace {

const char* const kComponent = "zelk_ruletable";
const QString kBaseTypeRule = QStringLiteral("BaseType");
const QString kNameColumn = QStringLiteral("Name");
const QString kPackageTypeColumn = QStringLiteral("Package Type");
const QString kAliasRule = QStringLiteral("Alias");

// Operator letters, brackets and separators with the blanks around them: what is left of a
// typed value once they are gone is its number.
const QRegularExpression& operatorCharacters()
{
    // The percent sign, comma, sign and decimal point are not in the class and so survive a
    // removal: ">= 12.5 mm" becomes "12.5", while "> 20%" becomes "20%" and can still be told from
    // a length.
    static const QRegularExpression pattern(QStringLiteral(" *([A-Za-z_()\\[\\]<>=;]+) *"));
    return pattern;
}

// ---- Units: the one place where the term types and the units object meet the units table.
// The units code a length type is stored in; -1 for the other types.
int storedUnits(int termType)
{
    // Callers test the result with >= 0 to tell lengths from percentages and plain numbers, so -1
    // must stay outside the units codes.
    switch (termType) {
    case UlmarGenerics::TermLengthMil:
        return UlmarGenerics::Units::Mil;
    case UlmarGenerics::TermLengthMm:
        return UlmarGenerics::Units::Millimeter;
    case UlmarGenerics::TermLengthPix:
        return UlmarGenerics::Units::Pix;
    default:
        return -1;
    }
}

// The units lengths are shown in: the units object answers 0 for imperial (mil) and anything
// else for metric (mm).
int shownUnits(const UlmarGenerics::UnitsSensitiveEntity_Interface& unitsObject)
{
    return unitsObject.getUnits() != 0 ? UlmarGenerics::Units::Millimeter : UlmarGenerics::Units::Mil;
}

// A number as a cell shows it. The rule-set library yields the open bounds as the smallest and
// largest 32-bit integers; they keep their stored names so that the interval folds them.
QString shownNumber(double value, int fromUnits, int toUnits)
{
    // The bounds are tested before any conversion; scaling one first would turn it into an
    // ordinary number that composeConditionText no longer recognises as open.
    if (value <= INT_MIN)
        return QString::fromLatin1(UlmarGenerics::OpenLowerBound);
    if (value >= INT_MAX)
        return QString::fromLatin1(UlmarGenerics::OpenUpperBound);
    // Without stored units nothing is converted, and the value is cut to six significant digits:
    // 1234567 reads 1.23457e+06.
    if (fromUnits < 0)
        return QString::number(value, 'g', 6);
    // Three decimals first, so that 25.39999 reads 25.4.
    const double converted = UlmarGenerics::Units::GenUlmarConvertUnits(value, fromUnits, toUnits);
    // The inner text rounds to three decimals and the outer one drops trailing zeros and keeps six
    // significant digits, so 0.0004 reads 0 and 1234.567 reads 1234.57.
    return QString::number(QString::number(converted, 'f', 3).toDouble(), 'g', 6);
}

// The set name a rule-file path may join: the database's rule for set folders.
bool isSafeRuleSetName(const QString& name) { return Storage::isSafeSetName(name); }

bool isInsideFolder(const QString& path, const QString& folder)
{
    // Cleaning resolves ".." in the text before the comparison, and the added slash keeps
    // "/rules2/x" from counting as inside "/rules". The folder itself is not inside, and an empty
    // folder contains nothing.
    const QString root = QDir::cleanPath(folder);
    return !root.isEmpty() && QDir::cleanPath(path).startsWith(root + QLatin1Char('/'));
}

// With duplicates under one name, the flag chooses between the first and the last. Null entries
// are skipped, and a null pointer is the answer when no name matches.
LeadRuleConditionPtr findEntry(const LeadRuleConditionList& entries, const QString& name, Qt::CaseSensitivity cs,
                               bool last)
{
    LeadRuleConditionPtr found;
    for (const LeadRuleConditionPtr& entry : entries) {
        if (entry && entry->getName().compare(name, cs) == 0) {
            found = entry;
            if (!last)
                break;
        }
    }
    return found;
}

void moveWithin(QList<LeadRuleConditionPtr>& list, int from, int to)
{
    // Just the upper ends are tested here; negative positions have to be turned away by the
    // caller, as moveLeadRuleCondition does.
    ZELK_ASSERT(from < list.size() && to < list.size());
    list.move(from, to);
}

} // namespace

RuleTableManager::RuleTableManager(const UlmarGenerics::LeadRulesSet& ruleSet)
    // The base class's copy: a package-type set's mapped options are not carried along.
    : mLeadRulesSet(new UlmarGenerics::LeadRulesSet(ruleSet))
{
}

RuleTableManager::~RuleTableManager() = default;

int RuleTableManager::getUnits() const { return mUnits; }

// The argument is not read: Pix is stored on each call. Value texts take their units from the
// units object and not from this number.
void RuleTableManager::setUnits(int) { mUnits = UlmarGenerics::Units::Pix; }

// ================================================================================================
// Loading
// ================================================================================================

void RuleTableManager::loadAllRuleTables()
{
    // The columns are set up before the tables are read. Rows then gather over the tables: a later
    // table can add rows, and loadRuleTable realigns the entries of the tables loaded before it.
    initColumns();
    for (const QString& name : mLeadRulesSet->getAllNames())
        loadRuleTable(mLeadRulesSet->getLeadRuleTable(name));
}

// Adds the rows this table needs and then builds its entries. A condition becomes a row when a
// rule other than a "BaseType" one refers to it, in this table or in one loaded earlier.
bool RuleTableManager::loadRuleTable(UlmarGenerics::LeadRuleTable* table)
{
    ZELK_ASSERT(table != NULL);
    QStringList referenced;
    // The names of the present rows go in first, so that one list both stops duplicates and shows,
    // by growing beyond knownRows, that the table brings new conditions.
    for (const ConditionPtr& row : mConditionOrigData)
        referenced << row->getName();
    const int knownRows = static_cast<int>(referenced.size());
    for (const UlmarGenerics::LeadRulePtr& rule : table->getRules())
        if (rule->getName().compare(kBaseTypeRule, Qt::CaseInsensitive) != 0 &&
            !referenced.contains(rule->getCondition()))
            referenced << rule->getCondition();

    // The rows in the rule set's order, so that a rebuild keeps the priorities it read; rows
    // met before keep their objects. A rule of a condition the set does not have makes no row.
    if (referenced.size() > knownRows) {
        // Suppose the set orders its conditions A, B, C, the rows are A and C, and the table
        // refers to B. The names are then A, C, B, three against two known, and the rebuilt rows
        // are A, B, C with A and C still the same objects.
        ConditionList rows;
        for (const QString& name : mLeadRulesSet->orderedConditionNames()) {
            if (!referenced.contains(name))
                continue;
            const auto known = std::find_if(mConditionOrigData.begin(), mConditionOrigData.end(),
                                            [&](const ConditionPtr& row) { return row->getName() == name; });
            if (known != mConditionOrigData.end())
                rows << *known;
            else if (const UlmarGenerics::Condition* condition = mLeadRulesSet->getConditionByName(name))
                rows << ConditionPtr(new UlmarGenerics::Condition(*condition));
        }
        mConditionOrigData = rows;
        // The tables loaded before follow the new rows.
        for (LeadRuleConditionList& entries : mRuleTables)
            alignWithRows(entries);
    }
    // Entries are built after the rows are final, because aligning them reads mConditionOrigData.
    return buildLeadRuleConditions(table);
}

// Makes an entry for each condition the rule set orders, with or without rules in this table, and
// stores the list under the table's name. A list already stored there is replaced, and edits held
// in it are lost.
bool RuleTableManager::buildLeadRuleConditions(UlmarGenerics::LeadRuleTable* table)
{
    ZELK_ASSERT(table != NULL);
    QMultiMap<QString, UlmarGenerics::LeadRulePtr> rulesByCondition;
    // The entries get copies of the rules, so cell edits do not touch the table's own rules until
    // they are written back.
    for (const UlmarGenerics::LeadRulePtr& rule : table->getRules())
        rulesByCondition.insert(rule->getCondition(), UlmarGenerics::LeadRulePtr(new UlmarGenerics::LeadRule(*rule)));
    LeadRuleConditionList entries;
    for (const QString& name : mLeadRulesSet->orderedConditionNames()) {
        LeadRuleConditionPtr entry(new UlmarGenerics::LeadRuleCondition(name));
        // The multi-map answers the rule stored last first.
        for (const UlmarGenerics::LeadRulePtr& rule : rulesByCondition.values(name))
            entry->append(rule);
        // Cleared after the rules are appended, so that loading by itself does not leave the entry
        // marked as changed.
        entry->dataChanged(false);
        entries << entry;
    }
    alignWithRows(entries);
    mRuleTables.insert(table->getName(), entries);
    return true;
}

// Reorders a table's entries so that entry i belongs to row i. With rows A, B and entries B, X the
// result is a new empty entry for A, then B, then X. Code that pairs rows and entries by position
// relies on this order.
void RuleTableManager::alignWithRows(LeadRuleConditionList& entries) const
{
    LeadRuleConditionList aligned;
    for (const ConditionPtr& row : mConditionOrigData) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const LeadRuleConditionPtr& entry) {
            return entry && entry->getName() == row->getName();
        });
        if (it != entries.end()) {
            aligned << *it;
            // A matched entry leaves the old list, so that what remains at the end is exactly the
            // entries without a row; they are kept behind the aligned ones.
            entries.erase(it);
        } else {
            aligned << LeadRuleConditionPtr(new UlmarGenerics::LeadRuleCondition(row->getName()));
        }
    }
    entries = aligned + entries;
}

void RuleTableManager::initColumns() {}

// The position decides the kind: with five columns and a count of two the flags are 0, 0, 1, 1, 1.
// Rule columns must therefore come first, since some methods go by this count and others by the
// flag, and both have to agree.
void RuleTableManager::setColumns(const QList<ColumnSpec>& columns, int ruleColumnCount)
{
    mColumns.clear();
    for (int i = 0; i < columns.size(); ++i)
        mColumns << TermDataPtr(
            new TermData(QString::fromLatin1(columns.at(i).name), columns.at(i).type, i < ruleColumnCount ? 0 : 1));
    mRuleColumnCount = ruleColumnCount;
}

void RuleTableManager::setTableType(int) {}

// ================================================================================================
// Columns
// ================================================================================================

TermDataPtr RuleTableManager::findColumn(const QString& name) const
{
    // Ignores case, whereas getColumnIndex below wants the exact spelling, so the two can answer
    // differently for the same name.
    for (const TermDataPtr& column : mColumns)
        if (column->name().compare(name, Qt::CaseInsensitive) == 0)
            return column;
    return TermDataPtr();
}

QString RuleTableManager::getColumnName(const QModelIndex& index) const
{
    const int column = index.column();
    // An invalid index has column -1 and yields an empty name, so callers that look up a term by
    // this name need no range test of their own.
    return column >= 0 && column < mColumns.size() ? mColumns.at(column)->name() : QString();
}

int RuleTableManager::getColumnIndex(const QString& name) const
{
    for (int i = 0; i < mColumns.size(); ++i)
        if (mColumns.at(i)->name() == name)
            return i;
    return -1;
}

int RuleTableManager::getColumnType(const QModelIndex& index) const
{
    const TermDataPtr column = columnOf(index);
    // A position without a column answers 0 as its type.
    return column ? column->type() : 0;
}

int RuleTableManager::getColumnTypeByName(const QString&, const QModelIndex& index) const
{
    // The name is not used; the index alone decides the type.
    return getColumnType(index);
}

int RuleTableManager::isConditionColumn(const QModelIndex& index) const
{
    const TermDataPtr column = columnOf(index);
    // A position without a column counts as a condition column.
    return column ? column->conditionFlag() : 1;
}

TermDataPtr RuleTableManager::getColumnData(const QModelIndex& index) const { return columnOf(index); }

// Compares the position alone, so the index must be valid: column -1 of an invalid index would
// pass the test.
bool RuleTableManager::isRuleColumn(const QModelIndex& index) const { return index.column() < mRuleColumnCount; }

int RuleTableManager::ruleColumnCount() const { return mRuleColumnCount; }

QStringList RuleTableManager::getColumnNames() const
{
    QStringList names;
    for (const TermDataPtr& column : mColumns)
        names << column->name();
    return names;
}

QStringList RuleTableManager::getColumnNameList() const
{
    QStringList names;
    for (int i = 0; i < mColumns.size(); ++i)
        names << mColumns.at(i)->name();
    return names;
}

QStringList RuleTableManager::getConditionColumnNames() const
{
    QStringList names;
    for (const TermDataPtr& column : mColumns)
        if (column->conditionFlag() != 0)
            names << column->name();
    return names;
}

QStringList RuleTableManager::getRuleColumnNames() const
{
    QStringList names;
    // The sister method tests for "not 0" and this one for "not 1". As setColumns gives out just
    // these two flags, the two lists split the columns between them with no overlap.
    for (const TermDataPtr& column : mColumns)
        if (column->conditionFlag() != 1)
            names << column->name();
    return names;
}

int RuleTableManager::getConditionColumnCount() const { return static_cast<int>(getConditionColumnNames().size()); }

int RuleTableManager::getRuleColumnCount() const { return static_cast<int>(getRuleColumnNames().size()); }

int RuleTableManager::getColumnCount() const { return static_cast<int>(mColumns.size()); }

QString RuleTableManager::getColumnDefault(const QModelIndex& index) const
{
    return mLeadRulesSet->getTermDefaultByName(getColumnName(index));
}

// ================================================================================================
// Rows and tables
// ================================================================================================

ConditionList& RuleTableManager::getConditionRows() { return mConditionOrigData; }

// Hands out the live tables. Whoever reorders or removes entries through this reference has to
// keep them in row order.
RuleTableEntries& RuleTableManager::getRuleTables() { return mRuleTables; }

// The lists are taken as they are, without alignment, so they must already follow the rows.
void RuleTableManager::setRuleTables(const RuleTableEntries& tables) { mRuleTables = tables; }

// Replaces the rows and passes them to the rule set. The entries in mRuleTables are not realigned
// here, so a caller that changes the order or number of rows must bring them into line.
void RuleTableManager::setConditions(const ConditionList& conditions)
{
    mConditionOrigData = conditions;
    QList<UlmarGenerics::Condition*> plain;
    // The plain pointers are borrowed from the shared ones in mConditionOrigData, which go on
    // owning the conditions.
    for (const ConditionPtr& condition : conditions)
        plain << condition.data();
    mLeadRulesSet->updateData(plain);
}

LeadRuleConditionList RuleTableManager::getLeadRuleConditions(const QString& tableName) const
{
    // An unknown table gives an empty list and, unlike the [] operator, adds nothing to the map.
    // The list is a copy but its pointers are shared, so changing an entry changes the table.
    return mRuleTables.value(tableName);
}

// The answer is a bare pointer owned by the table's list: it is null when there is no such entry
// and must not be used after that entry is removed or replaced.
UlmarGenerics::LeadRuleCondition* RuleTableManager::findLeadRuleConditionByName(const QString& tableName,
                                                                                const QString& entryName)
{
    return findEntry(getLeadRuleConditions(tableName), entryName, Qt::CaseSensitive, false).data();
}

bool RuleTableManager::hasConditionNamed(const QString& tableName, const QStringList& names) const
{
    // Although a list is passed, the first name alone is looked up; an empty list or an unknown
    // table means no.
    if (names.isEmpty() || !mRuleTables.contains(tableName))
        return false;
    return !findEntry(mRuleTables.value(tableName), names.first(), Qt::CaseSensitive, false).isNull();
}

// The lenient lookup: a row outside the list gives a null pointer. requireRow is the strict one,
// for callers that cannot go on without a row.
LeadRuleConditionPtr RuleTableManager::conditionAt(const QModelIndex& index, const LeadRuleConditionList& entries) const
{
    const int row = index.row();
    return row >= 0 && row < entries.size() ? entries.at(row) : LeadRuleConditionPtr();
}

ConditionPtr RuleTableManager::conditionAt(const QModelIndex& index, const ConditionList& rows) const
{
    const int row = index.row();
    return row >= 0 && row < rows.size() ? rows.at(row) : ConditionPtr();
}

ConditionPtr RuleTableManager::requireRow(int row) const
{
    ZELK_ASSERT(row >= 0 && row < mConditionOrigData.size());
    const ConditionPtr condition = mConditionOrigData.at(row);
    ZELK_ASSERT(condition != NULL);
    return condition;
}

// Tries the row's position first and trusts it only if the name agrees, then searches by name. The
// search is needed because moveRow shifts the entries of one table, after which another table's
// entry at that position may belong to a different condition.
LeadRuleConditionPtr RuleTableManager::rowEntry(const QString& tableName, int row, const QString& conditionName) const
{
    const LeadRuleConditionList entries = mRuleTables.value(tableName);
    if (row >= 0 && row < entries.size() && entries.at(row) && entries.at(row)->getName() == conditionName)
        return entries.at(row);
    return findEntry(entries, conditionName, Qt::CaseSensitive, false);
}

// Takes the last entry of that name, ignoring case, and from it the rules whose own condition name
// agrees as well. No entry gives an empty list, and asking for an unknown table leaves an empty
// one in the map.
QList<UlmarGenerics::LeadRulePtr> RuleTableManager::getRulesOfCondition(const QString& tableName,
                                                                        const UlmarGenerics::Condition& condition)
{
    const QString name = condition.getName();
    const LeadRuleConditionPtr entry = findEntry(mRuleTables[tableName], name, Qt::CaseInsensitive, true);
    QList<UlmarGenerics::LeadRulePtr> rules;
    if (!entry)
        return rules;
    for (const UlmarGenerics::LeadRulePtr& rule : entry->getListOfRules())
        if (rule && rule->getCondition().compare(name, Qt::CaseInsensitive) == 0)
            rules << rule;
    return rules;
}

// Undoes one proxy level. An index of a plain model, or one without a model, comes back unchanged
// because the cast of its model gives null.
QModelIndex RuleTableManager::toSourceIndex(const QModelIndex& index)
{
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        return proxy->mapToSource(index);
    return index;
}

// ================================================================================================
// Units, change state and the way back
// ================================================================================================

void RuleTableManager::setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* unitsObject)
{
    // The pointer is stored and read again whenever a value is formatted, so the object has to
    // outlive that use. While it is null, formatConditionValue answers an empty text.
    mUnitsObject = unitsObject;
}

// This mark belongs to the manager and is raised by deleteEntry. The two queries below ask the
// rule set instead, and resetChanged clears the set's marks without touching this one.
bool RuleTableManager::isModified() const { return mModified; }
bool RuleTableManager::rulesChanged() const { return mLeadRulesSet->rulesChanged(); }
bool RuleTableManager::isChanged() const { return mLeadRulesSet->isChanged(); }
void RuleTableManager::resetChanged() { mLeadRulesSet->reset_changed(); }

QList<UlmarGenerics::LeadRule> RuleTableManager::entryRuleCopies(const QString& tableName) const
{
    // An entry holds its rules in the reverse of their order in the table (as it was loaded);
    // they go back in the order they were read, so that a save moves no line of the file.
    QList<UlmarGenerics::LeadRule> rules;
    for (const LeadRuleConditionPtr& entry : getLeadRuleConditions(tableName)) {
        const QList<UlmarGenerics::LeadRulePtr>& held = entry->getListOfRules();
        // Walking backwards undoes the reversal made on loading: rules read as r1, r2 are held as
        // r2, r1 and leave here as r1, r2. Entries and rules are dereferenced directly, so neither
        // may be null.
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            rules << **it;
    }
    return rules;
}

void RuleTableManager::commitTableRules(const QString& tableName)
{
    mLeadRulesSet->updateRules(tableName, entryRuleCopies(tableName));
    // The reset comes last so that marks set by the update itself are cleared as well.
    resetChanged();
}

// Does nothing here. buildRuleSet calls it for each table name once the rebuilt set has been
// handed over.
void RuleTableManager::writeRulesToTable(UlmarGenerics::LeadRuleTable*) {}

// Rewrites the conditions of the working set from the rows, then gives a copy of that set to the
// facade under the given name, or under the supplier name when none is given.
int RuleTableManager::buildRuleSet(int tableType, const QString& setName)
{
    renumberPriorities();
    // The conditions that are no row (their rules are only "BaseType" ones) stay, after the
    // rows and in their order.
    QList<UlmarGenerics::Condition> others;
    // These conditions are copied by value before clearConditions, since afterwards the set could
    // no longer supply them.
    for (const QString& name : mLeadRulesSet->orderedConditionNames()) {
        const bool isRow = std::any_of(mConditionOrigData.begin(), mConditionOrigData.end(),
                                       [&](const ConditionPtr& row) { return row->getName() == name; });
        if (!isRow)
            others << *mLeadRulesSet->getConditionByName(name);
    }
    mLeadRulesSet->clearConditions();
    for (const ConditionPtr& row : mConditionOrigData)
        mLeadRulesSet->addCondition(*row);
    // Numbering goes on where the rows stop: with three rows and two further conditions, the rows
    // keep 1 to 3 and the others get 4 and 5.
    int priority = static_cast<int>(mConditionOrigData.size());
    for (UlmarGenerics::Condition& other : others) {
        other.setPriority(++priority);
        mLeadRulesSet->addCondition(other);
    }
    // The name belongs to the condition itself, which is what renameConditionByNameColumn changes,
    // so it is not kept as a term beside it.
    mLeadRulesSet->removeTermFromConditions(kNameColumn);

    // The facade receives a separate object, so this manager can go on editing its own set
    // afterwards.
    auto rebuilt = std::make_unique<UlmarGenerics::LeadRulesSet>(*mLeadRulesSet);
    const QStringList tableNames = rebuilt->getAllNames();
    SingleToneManager* facade = SingleToneManager::GetInstance();
    const QString name = setName.isEmpty() ? mSupplierName : setName;
    // The package-type and soldering sets are taken over; of the others the set keeps a copy.
    const bool takenOver = tableType == Database::CompTypesTable || tableType == Database::LeadRulesTable;
    facade->replaceRuleTable(tableType, name, rebuilt.get());
    // Releasing after the call settles ownership: for the two taken-over kinds the facade now owns
    // the object, otherwise it is deleted when this method ends. If the call throws, it is still
    // deleted here.
    if (takenOver)
        rebuilt.release();
    for (const QString& tableName : tableNames)
        writeRulesToTable(mLeadRulesSet->getLeadRuleTable(tableName));
    return 0;
}

int RuleTableManager::saveSupplier(const QString& setName)
{
    SingleToneManager::GetInstance()->saveSupplier(setName);
    // The result is 0 whatever the facade did, so a return value of 0 says nothing about the
    // outcome of the save.
    return 0;
}

int RuleTableManager::updateTermDefinition(const QString& termName, const QStringList& options)
{
    if (!mLeadRulesSet)
        return StatusInternal;
    return mLeadRulesSet->updateTermDef(termName, options);
}

// Builds the path and returns it both as the result and through the last argument. A set "Lab"
// with file "rules.xml" gives Lab/rules.xml below the rules folder, while the default set's files
// lie directly in that folder.
QString RuleTableManager::getRuleFilePath(const QString& setName, const QString& fileName, QString& path)
{
    QString rulesFolder;
    ZELK_RAISE_ON_FAILURE(SingleToneManager::GetInstance()->getRulesFolder(rulesFolder));
    path = rulesFolder + QLatin1Char('/');
    // The default set is recognised by its catalogue text, so callers have to pass that same text
    // and not a fixed spelling.
    if (setName != catalogText(kComponent, 1065, "My Classifications")) {
        // The name becomes a folder of the rules folder.
        ZELK_ASSERT(isSafeRuleSetName(setName));
        path += setName + QLatin1Char('/');
    }
    path += fileName;
    // Tests the finished path, because the file name can hold ".." too: without a set folder,
    // "../x" leads out of the rules folder and fails, while below a set folder it still ends
    // inside and passes.
    ZELK_ASSERT(!fileName.isEmpty() && isInsideFolder(path, rulesFolder));
    return path;
}

// ================================================================================================
// Value texts
// ================================================================================================

QString RuleTableManager::getConditionCellText(const QModelIndex& index)
{
    return conditionCellText(index.row(), getColumnName(index));
}

QString RuleTableManager::conditionCellText(int row, const QString& columnName) const
{
    const ConditionPtr condition = requireRow(row);
    const UlmarGenerics::Term* term = condition->getTerm(columnName);
    // A condition without a term for this column shows an empty cell; a row that does not exist
    // fails in requireRow.
    return term ? term->getValueAsString(false) : QString();
}

// Describes a row to the permitted options as name and text of its condition columns, in column
// order. Empty cells are included with an empty text.
OptionPairs RuleTableManager::conditionCellPairs(int row) const
{
    OptionPairs pairs;
    for (int column = mRuleColumnCount; column < mColumns.size(); ++column) {
        const QString name = mColumns.at(column)->name();
        pairs << qMakePair(name, conditionCellText(row, name));
    }
    return pairs;
}

QString RuleTableManager::getRuleCellText(const QString& tableName, const QModelIndex& index)
{
    const int row = index.row();
    const LeadRuleConditionList& entries = mRuleTables[tableName];
    // The list may be longer than the rows, since entries without a row stand behind them. Those
    // are taken by position below, as there is no row to give a name.
    ZELK_ASSERT(row >= 0 && row < entries.size());
    // The row's own entry, found by its condition's name.
    const LeadRuleConditionPtr entry = row < mConditionOrigData.size()
                                           ? rowEntry(tableName, row, mConditionOrigData.at(row)->getName())
                                           : entries.at(row);
    ZELK_ASSERT(entry != NULL);
    const UlmarGenerics::LeadRulePtr rule = entry->getRule(getColumnName(index));
    return rule ? rule->getValueAsString(false) : QString();
}

QString RuleTableManager::getCellOpCode(const QModelIndex& index)
{
    const ConditionPtr condition = requireRow(index.row());
    const UlmarGenerics::Term* term = condition->getTerm(getColumnName(index));
    // Unlike a cell's text, the operator has no empty answer, so the cell must hold a term before
    // this is called.
    ZELK_ASSERT(term != NULL);
    return term->getOpCodeAsString();
}

QString RuleTableManager::formatTermValue(const UlmarGenerics::Term& term, bool showUnits) const
{
    switch (term.getTermType()) {
    case UlmarGenerics::TermNone:
        return QString();
    case UlmarGenerics::TermOptions:
        // Options are stored with "|" between them and shown with ";", so "A|B" reads "A;B". The
        // replacement works on a copy and leaves the term as it is.
        return QString(term.getStrValue()).replace(QLatin1Char('|'), QLatin1Char(';'));
    case UlmarGenerics::TermNumber:
        // A plain number has no units, so the caller's wish to show them is ignored.
        return formatConditionValue(term, false);
    case UlmarGenerics::TermLengthMil:
    case UlmarGenerics::TermLengthMm:
    case UlmarGenerics::TermPercent:
    case UlmarGenerics::TermLengthPix:
        return formatConditionValue(term, showUnits);
    case UlmarGenerics::TermText:
    case UlmarGenerics::TermSymbol:
        return term.getStrValue();
    default:
        return catalogText(kComponent, 487, "Unknown Value Type");
    }
}

// Turns each stored number into display text, joins the texts according to the operator and adds
// the units. A length stored as 100 mil reads 2.54 when metric units are shown.
QString RuleTableManager::formatConditionValue(const UlmarGenerics::Term& term, bool showUnits) const
{
    const int type = term.getTermType();
    const int fromUnits = storedUnits(type);
    if (!mUnitsObject)
        return QString();
    const int toUnits = shownUnits(*mUnitsObject);
    QString label;
    if (showUnits && fromUnits >= 0)
        label = UlmarGenerics::Units::toNotification(toUnits);
    else if (showUnits && type == UlmarGenerics::TermPercent)
        label = QStringLiteral("%");
    QStringList texts;
    for (double value : term.getNumericValues()) {
        if (fromUnits >= 0 || type == UlmarGenerics::TermNumber || type == UlmarGenerics::TermPercent)
            texts << shownNumber(value, fromUnits, toUnits);
        else
            texts << QString();
    }
    // The blank before the label is added even when the label is empty, so the result can end in
    // blanks and should not be compared with typed text as it stands.
    return composeConditionText(texts, term.getOpCode()) + QStringLiteral(" %1").arg(label);
}

// Builds the text of a value from its operator: values alone for equality and lists, operator and
// values for comparisons, and for intervals the shortest form that says the same. The range tests
// rely on the order of the operator codes.
QString RuleTableManager::composeConditionText(const QStringList& values, int opCode) const
{
    return guardedLogged(QString(), [&]() -> QString {
        if (opCode < UlmarGenerics::OpEqual || opCode > UlmarGenerics::OpClosedInterval)
            return QString();
        const QMap<int, QString>& opTexts = UlmarGenerics::LeadRulesSet::getOpCodeMap();
        if (opCode == UlmarGenerics::OpEqual || opCode == UlmarGenerics::OpList) {
            // The values are copied first because capitalizeAll changes the list it is given.
            QStringList shown = values;
            SingleToneManager::GetInstance()->capitalizeAll(shown);
            return shown.join(QStringLiteral("; "));
        }
        // Passing both texts to one arg call replaces the two markers in a single pass, so a "%1"
        // inside a value is not taken for a marker.
        if (opCode >= UlmarGenerics::OpLess && opCode <= UlmarGenerics::OpNotEqual)
            return QStringLiteral("%1 %2").arg(opTexts.value(opCode), values.join(QStringLiteral("; ")));
        if (opCode == UlmarGenerics::OpNoRestriction)
            return QString();

        // A stored interval of another number of values shows its values, rather than a failure
        // on every repaint.
        if (values.size() != 2)
            return QStringLiteral("%1 ").arg(values.join(QStringLiteral("; ")));
        const QString& lower = values.at(0);
        const QString& upper = values.at(1);
        // The open ends are recognised by the names that shownNumber leaves in place of the
        // extreme integers; both sides must use the same constants.
        const bool openLower = lower == QLatin1String(UlmarGenerics::OpenLowerBound);
        const bool openUpper = upper == QLatin1String(UlmarGenerics::OpenUpperBound);
        // No bound at all is no restriction: its text alone, as the value syntax reads it.
        if (openLower && openUpper)
            return QStringLiteral("%1 ").arg(opTexts.value(UlmarGenerics::OpNoRestriction));
        if (openLower) {
            // With no lower bound, just the upper bracket matters. An open-closed interval up to 5
            // becomes "less or equal" with 5, an open or closed-open one becomes "less" with 5.
            const bool upperOpen = opCode == UlmarGenerics::OpOpenInterval || opCode == UlmarGenerics::OpClosedOpen;
            return QStringLiteral("%1 %2 ").arg(
                opTexts.value(upperOpen ? UlmarGenerics::OpLess : UlmarGenerics::OpLessEqual), upper);
        }
        if (openUpper) {
            // The mirror case: a closed-open interval from 5 without an upper bound becomes
            // "greater or equal" with 5, while an open lower bracket gives "greater".
            const bool lowerOpen = opCode == UlmarGenerics::OpOpenInterval || opCode == UlmarGenerics::OpOpenClosed;
            return QStringLiteral("%1 %2 ").arg(
                opTexts.value(lowerOpen ? UlmarGenerics::OpGreater : UlmarGenerics::OpGreaterEqual), lower);
        }
        // Compared as numbers, so that "5" and "5.0" count as equal. An interval from 5 to 5 then
        // reads as the single value 5, whatever its brackets.
        if (lower.toDouble() == upper.toDouble())
            return QStringLiteral("%1 ").arg(lower);
        const QString brackets = opTexts.value(opCode);
        // The operator's text supplies both brackets, the opening one as its first character and
        // the closing one as its second, so it must have exactly two.
        ZELK_ASSERT(brackets.size() == 2);
        return QStringLiteral("%1%2, %3%4 ").arg(brackets.at(0), lower, upper, brackets.at(1));
    });
}

// ================================================================================================
// Entries
// ================================================================================================

QStringList RuleTableManager::proposeEntryNames(const QModelIndex&) { return QStringList(); }

// Adds a row below the given one, with the first proposed name going to the rule and the second to
// the condition. The proposal here is an empty list, so the size test can pass only where
// proposeEntryNames is overridden.
bool RuleTableManager::createEntry(const QModelIndex& proxyIndex)
{
    const QStringList names = proposeEntryNames(proxyIndex);
    ZELK_ASSERT(names.count() >= 2);
    ZELK_ASSERT(proxyIndex.model() != NULL);
    // Row numbers of a sorted or filtered view differ from those of mConditionOrigData, so the
    // index is mapped before a row is taken from it.
    const QModelIndex sourceIndex = toSourceIndex(proxyIndex);
    const ConditionPtr condition = insertNewCondition(names.at(1), sourceIndex);
    ZELK_ASSERT(condition != NULL);
    addEntryRule(names.at(0), condition->getName(), sourceIndex);
    return true;
}

// Runs like createEntry, but the new condition starts as a full copy of the source with its terms,
// and the source's rules are copied in any case.
bool RuleTableManager::copyEntry(const QModelIndex& proxyIndex)
{
    const QStringList names = proposeEntryNames(proxyIndex);
    ZELK_ASSERT(names.count() >= 2);
    ZELK_ASSERT(proxyIndex.model() != NULL);
    const QModelIndex sourceIndex = toSourceIndex(proxyIndex);
    const ConditionPtr condition = insertConditionCopy(names.at(1), sourceIndex);
    ZELK_ASSERT(condition != NULL);
    addEntryRule(names.at(0), condition->getName(), sourceIndex);
    return true;
}

ConditionPtr RuleTableManager::insertNewCondition(const QString& newName, const QModelIndex& sourceIndex)
{
    const int row = sourceIndex.row();
    const ConditionPtr source = requireRow(row);
    ConditionPtr condition(new UlmarGenerics::Condition(newName, source->getPriority() + 1));
    condition->dataChanged(true);
    // The key terms are added before the row is inserted, because insertRowAfter passes the
    // condition to the rule set and it should be complete by then.
    copyKeyTerms(source, condition);
    // The priority given so far is provisional: a source at row 2 with priority 3 puts the new
    // condition at row 3 with 4, and the renumbering then shifts the rows below to 5 and on.
    insertRowAfter(row, condition, source->getPriority() + 1, newEntriesCopyRules());
    return condition;
}

ConditionPtr RuleTableManager::insertConditionCopy(const QString& newName, const QModelIndex& sourceIndex)
{
    const int row = sourceIndex.row();
    const ConditionPtr source = requireRow(row);
    ConditionPtr copy(new UlmarGenerics::Condition(*source));
    copy->setName(newName);
    copy->setPriority(source->getPriority() + 1);
    // A copy can be changed and deleted even when its source is fixed; deleteEntry refuses rows
    // that are not editable.
    copy->setEditable(true);
    copy->dataChanged(true);
    copyKeyTerms(source, copy);
    insertRowAfter(row, copy, row + 1, true);
    return copy;
}

// With this answer a new entry starts with the source row's rules even though its condition
// carries over no more than the key terms.
bool RuleTableManager::newEntriesCopyRules() const { return true; }

// Inserts the condition below the source row and an entry at the same position in each table, so
// that rows and entries stay in step. The source must have an entry in each of these tables.
void RuleTableManager::insertRowAfter(int sourceRow, const ConditionPtr& condition, int entryPriority, bool copyRules)
{
    const QString sourceName = mConditionOrigData.at(sourceRow)->getName();
    mConditionOrigData.insert(sourceRow + 1, condition);
    mLeadRulesSet->addCondition(*condition);
    renumberPriorities();
    for (auto it = mRuleTables.begin(); it != mRuleTables.end(); ++it) {
        const LeadRuleConditionPtr source = rowEntry(it.key(), sourceRow, sourceName);
        ZELK_ASSERT(source != NULL);
        it.value().insert(sourceRow + 1,
                          LeadRuleConditionPtr(new UlmarGenerics::LeadRuleCondition(
                              condition->getName(), entryPriority, copyRules ? source.data() : nullptr)));
    }
}

void RuleTableManager::copyKeyTerms(const ConditionPtr&, const ConditionPtr&) {}

// Copies the value text and type of one term. The operator is set to "EQ" and the default is left
// empty, whatever the source holds. If the source lacks the term, the answer is false and the
// target stays as it was.
bool RuleTableManager::copyTerm(const ConditionPtr& source, const ConditionPtr& target, const QString& termName)
{
    ZELK_ASSERT(source != NULL && target != NULL);
    const UlmarGenerics::Term* term = source->getTerm(termName);
    if (!term)
        return false;
    target->addTerm(
        new UlmarGenerics::Term(termName, term->getStrValue(), QStringLiteral("EQ"), QString(), term->getTermType()));
    return true;
}

bool RuleTableManager::addEntryRule(const QString&, const QString&, const QModelIndex&) { return true; }

// Removes a row together with its condition and rules. The last remaining row and rows that are
// not editable are refused, with false and before anything has changed.
bool RuleTableManager::deleteEntry(const QString& tableName, const QModelIndex& index)
{
    const ConditionPtr condition = requireRow(index.row());
    if (mConditionOrigData.size() == 1 || !condition->isEditable())
        return false;
    // The name is kept in a copy because the steps below still need it after the row and the set's
    // condition are gone.
    const QString name = condition->getName();
    mConditionOrigData.removeAt(index.row());
    mLeadRulesSet->deleteCondition(name);
    renumberPriorities();
    // Every table loses the entry with the row, so that no rule names a condition that is gone.
    QStringList tables{tableName};
    // The named table comes first and is left out here, so it is treated once even if it is also a
    // key of the map.
    for (const QString& other : mRuleTables.keys())
        if (other != tableName)
            tables << other;
    for (const QString& table : tables) {
        mLeadRulesSet->deleteRules(table, name);
        removeLeadRuleCondition(table, name);
    }
    mModified = true;
    return true;
}

void RuleTableManager::removeLeadRuleCondition(const QString& tableName, const QString& entryName)
{
    // A find instead of the [] operator, so that an unknown table is not added to the map while
    // deleting from it.
    const auto it = mRuleTables.find(tableName);
    if (it == mRuleTables.end())
        return;
    LeadRuleConditionList& entries = it.value();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i)->getName().compare(entryName, Qt::CaseInsensitive) == 0) {
            entries.removeAt(i);
            // Stops at the first match; going on after the removal would skip the entry that moved
            // into its place.
            return;
        }
    }
}

// Takes the lowest free number from 0 upwards: with "Row0" and "Row2" present the answer is
// "Row1". The comparison minds case, and the loop ends because the list of names is finite.
QString RuleTableManager::makeUniqueName(const QStringList& existing, const QString& prefix) const
{
    for (int number = 0;; ++number) {
        const QString candidate = prefix + QString::number(number);
        if (!existing.contains(candidate))
            return candidate;
    }
}

// ================================================================================================
// Renaming, moving, priorities
// ================================================================================================

void RuleTableManager::renameCondition(const QModelIndex& index, const QString& newName)
{
    const ConditionPtr condition = requireRow(index.row());
    // The set has to be told first, while the condition still carries the old name by which the
    // set finds it.
    mLeadRulesSet->setCondition(condition->getName(), newName);
    condition->setName(newName);
}

// Acts just on the "Name" column. Besides the condition and the rule set it also renews the row's
// entry in each table, which renameCondition does not do.
void RuleTableManager::renameConditionByNameColumn(const ConditionPtr& condition, const QModelIndex& index,
                                                   const QString& newName)
{
    if (getColumnName(index) != kNameColumn)
        return;
    ZELK_ASSERT(condition != NULL);
    const int row = index.row();
    // Saved before the change, since the entries and the rule set are still found under the old
    // name.
    const QString oldName = condition->getName();
    condition->setName(newName);
    for (auto it = mRuleTables.begin(); it != mRuleTables.end(); ++it) {
        LeadRuleConditionList& entries = it.value();
        const LeadRuleConditionPtr old = rowEntry(it.key(), row, oldName);
        ZELK_ASSERT(old != NULL);
        // The renamed entry takes the place of the old one.
        entries[entries.indexOf(old)] =
            LeadRuleConditionPtr(new UlmarGenerics::LeadRuleCondition(newName, row + 1, old.data()));
    }
    ZELK_ASSERT(row >= 0 && row < mConditionOrigData.size());
    // The condition passed in need not be the object held by the row, so it is put there
    // explicitly.
    mConditionOrigData[row] = condition;
    mLeadRulesSet->setCondition(oldName, newName);
}

void RuleTableManager::setRuleName(const QString& tableName, const QModelIndex& index, const QString& newName)
{
    const ConditionPtr condition = requireRow(index.row());
    // Naming an empty cell creates its rule, so after this call the cell can hold a rule it did
    // not have before.
    const UlmarGenerics::LeadRulePtr rule = getOrCreateCellRule(index, tableName, *condition);
    UlmarGenerics::LeadRuleCondition* entry = findLeadRuleConditionByName(tableName, condition->getName());
    if (entry && rule) {
        rule->setRuleName(newName);
        entry->setRule(rule);
    }
}

// The moved row ends at index "to": moving 0 to 2 turns A, B, C, D into B, C, A, D. Negative
// positions are ignored, ones past the end fail. The entries of the named table move along; for
// other tables rowEntry finds them by name.
void RuleTableManager::moveRow(const QString& tableName, int from, int to)
{
    if (from < 0 || to < 0)
        return;
    ZELK_ASSERT(from < mConditionOrigData.size() && to < mConditionOrigData.size());
    mConditionOrigData.move(from, to);
    moveLeadRuleCondition(tableName, from, to);
    // The moved row alone is marked as changed, although the rows it passes get new priorities as
    // well.
    mConditionOrigData.at(to)->dataChanged(true);
    renumberPriorities();
}

void RuleTableManager::moveLeadRuleCondition(const QString& tableName, int from, int to)
{
    if (from < 0 || to < 0)
        return;
    moveWithin(mRuleTables[tableName], from, to);
}

// The row order is the priority order: row 0 gets 1, row 1 gets 2, and so on. Inserting, deleting
// and moving rows end up here, as does buildRuleSet, so the priorities have no gaps or duplicates
// among the rows.
void RuleTableManager::renumberPriorities()
{
    for (int i = 0; i < mConditionOrigData.size(); ++i)
        mConditionOrigData.at(i)->setPriority(i + 1);
    mLeadRulesSet->recalculatePriority(mConditionOrigData);
}

// ================================================================================================
// Row queries
// ================================================================================================

bool RuleTableManager::isRowEditable(const QModelIndex& index) { return requireRow(index.row())->isEditable(); }

bool RuleTableManager::isRowChanged(const QModelIndex& index)
{
    const int row = index.row();
    // An index outside the rows reads as unchanged, where isRowEditable would fail in requireRow.
    if (row < 0 || row >= mConditionOrigData.size())
        return false;
    return mConditionOrigData.at(row)->dataChanged();
}

// Compares the stored "BaseType" texts exactly, case included. Both rows must have that term; a
// missing one does not count as a difference.
bool RuleTableManager::haveSameBaseType(const QModelIndex& source, const QModelIndex& destination)
{
    const UlmarGenerics::Term* first = requireRow(source.row())->getTerm(kBaseTypeRule);
    const UlmarGenerics::Term* second = requireRow(destination.row())->getTerm(kBaseTypeRule);
    ZELK_ASSERT(first != NULL);
    ZELK_ASSERT(second != NULL);
    return first->getStrValue() == second->getStrValue();
}

bool RuleTableManager::isLeadTypeColumn(const QModelIndex&) const { return false; }

// ================================================================================================
// Cell editing
// ================================================================================================

UlmarGenerics::LeadRulePtr RuleTableManager::existingCellRule(const QModelIndex& index, const QString& tableName,
                                                              const UlmarGenerics::Condition& condition)
{
    QString ruleName = getColumnName(index);
    // The package-type table keeps its package-type column as the rules "Alias".
    if (ruleName == kPackageTypeColumn)
        ruleName = kAliasRule;
    UlmarGenerics::LeadRulePtr found;
    // The loop runs on after a match, so the last rule of that name wins, just as the last entry
    // does in getRulesOfCondition.
    for (const UlmarGenerics::LeadRulePtr& rule : getRulesOfCondition(tableName, condition))
        if (rule->getName().compare(ruleName, Qt::CaseInsensitive) == 0)
            found = rule;
    return found;
}

// Answers the cell's rule and makes one if there is none. The "Package Type" name has to be mapped
// exactly as in existingCellRule, or the next lookup would not find the rule made here.
UlmarGenerics::LeadRulePtr RuleTableManager::getOrCreateCellRule(const QModelIndex& index, const QString& tableName,
                                                                 const UlmarGenerics::Condition& condition)
{
    if (UlmarGenerics::LeadRulePtr found = existingCellRule(index, tableName, condition))
        return found;
    QString ruleName = getColumnName(index);
    if (ruleName == kPackageTypeColumn)
        ruleName = kAliasRule;
    UlmarGenerics::LeadRulePtr created = createLeadRule(ruleName, condition.getName(), index.row());
    // The entries share the object that the rule set returned, so a later change to the rule is
    // seen through both.
    for (const LeadRuleConditionPtr& entry : mRuleTables[tableName])
        if (entry->getName().compare(condition.getName(), Qt::CaseInsensitive) == 0)
            entry->addRule(created);
    return created;
}

UlmarGenerics::LeadRulePtr RuleTableManager::createLeadRule(const QString& ruleName, const QString& conditionName,
                                                            int row)
{
    // Rows count from 0 and priorities from 1, hence the added one.
    return mLeadRulesSet->addSingleRule(conditionName, ruleName, row + 1);
}

void RuleTableManager::setCellOpCode(const QModelIndex& index, int opCode)
{
    const ConditionPtr condition = requireRow(index.row());
    if (UlmarGenerics::Term* term = condition->getTerm(getColumnName(index)))
        term->setOpCode(opCode);
}

// Three cases: a text for an existing term changes it, a text without a term adds one, and an
// empty text removes the term or does nothing. With no rows at all the call is ignored.
void RuleTableManager::setConditionTerm(const QString&, const QModelIndex& index, const QString& text, int opCode)
{
    if (mConditionOrigData.isEmpty())
        return;
    const ConditionPtr condition = requireRow(index.row());
    const QString columnName = getColumnName(index);
    if (UlmarGenerics::Term* term = condition->getTerm(columnName)) {
        if (text.isEmpty()) {
            condition->removeTerm(columnName);
        } else {
            term->setValue(text);
            // Set after the value, so that the caller's operator stands whatever setValue does
            // with the text.
            term->setOpCode(opCode);
        }
        return;
    }
    if (text.isEmpty())
        return;
    // The "EQ" is a starting value that the caller's operator replaces below. The term is added to
    // the condition once its value and operator are set.
    auto* term =
        new UlmarGenerics::Term(columnName, text, QStringLiteral("EQ"), getColumnDefault(index), getColumnType(index));
    term->setValue(text);
    term->setOpCode(opCode);
    condition->addTerm(term);
}

// Stores the text as it is, with no operator from the caller, and an empty text removes the term.
// A term made here has the options type whatever the column's type is.
void RuleTableManager::setConditionTermText(const QModelIndex& index, const QString& text)
{
    const ConditionPtr condition = requireRow(index.row());
    guarded(0, [&] {
        const QString columnName = getColumnName(index);
        if (text.isEmpty()) {
            condition->removeTerm(columnName);
            return 0;
        }
        if (UlmarGenerics::Term* term = condition->getTerm(columnName)) {
            condition->dataChanged(true);
            term->setChanged(true);
            term->setStringValue(text);
            return 0;
        }
        auto* term = new UlmarGenerics::Term(columnName, text, QStringLiteral("EQ"), getColumnDefault(index),
                                             UlmarGenerics::TermOptions);
        term->setChanged(true);
        term->setStringValue(text);
        condition->addTerm(term);
        return 0;
    });
}

// A null text means that there is nothing to set and is ignored; an empty one deletes the rule.
void RuleTableManager::setRuleValue(const QModelIndex& index, const QString& text, const QString& tableName)
{
    if (text.isNull())
        return;
    guarded(0, [&] {
        const int row = index.row();
        const ConditionPtr condition = requireRow(row);
        const QString conditionName = condition->getName();
        const UlmarGenerics::LeadRulePtr rule = getOrCreateCellRule(index, tableName, *condition);
        // Uses the same choice as getRulesOfCondition, the last entry of that name without regard
        // to case, so that the rule found above belongs to this entry.
        const LeadRuleConditionPtr entry = findEntry(mRuleTables[tableName], conditionName, Qt::CaseInsensitive, true);
        ZELK_ASSERT(entry != NULL);
        if (text.isEmpty()) {
            entry->deleteRule(rule);
            return 0;
        }
        if (!rule) {
            UlmarGenerics::LeadRulePtr added(
                new UlmarGenerics::LeadRule(getColumnName(index), text, conditionName, getColumnType(index)));
            added->setValue(text);
            entry->addRule(added);
            return 0;
        }
        entry->dataChanged(true);
        condition->dataChanged(true);
        rule->setValue(text);
        return 0;
    });
}

// A column that takes both kinds decides by the last character: "50%" is a percentage, "12" a
// length in mil. The sign must really be last, as a blank behind it makes the text a length.
int RuleTableManager::ruleValueKind(const TermDataPtr& column, const QString& text) const
{
    ZELK_ASSERT(column != NULL);
    if (column->type() == UlmarGenerics::TermLengthOrPercent)
        return text.endsWith(QLatin1Char('%')) ? UlmarGenerics::TermPercent : UlmarGenerics::TermLengthMil;
    return column->type();
}

// Writes a rule cell: an empty value deletes the rule, a value without a rule creates one, and
// otherwise the present rule takes the value. A null text is ignored.
void RuleTableManager::setRuleCellText(const QModelIndex& index, const QString& tableName, const QString& conditionName,
                                       const QString& text, const TermDataPtr& column)
{
    if (text.isNull())
        return;
    ZELK_ASSERT(column != NULL);
    QString value = text;
    const LeadRuleConditionPtr entry = rowEntry(tableName, index.row(), conditionName);
    ZELK_ASSERT(entry != NULL);
    UlmarGenerics::LeadRulePtr rule = entry->getRule(column->name());
    // A length that becomes a percentage (or back) is a new rule of the other type.
    if (rule && column->type() == UlmarGenerics::TermLengthOrPercent &&
        ruleValueKind(column, text) != rule->getTermType()) {
        // If the cell holds a length of 12 and "> 20%" is typed, the length rule goes, the text
        // shrinks to "20%", and the cleared pointer sends the code into the branch that makes a
        // percentage rule.
        entry->deleteRule(rule);
        value.remove(operatorCharacters());
        rule.reset();
    }
    // The stripped value is tested, not the typed text: "mm" typed over a percentage leaves
    // nothing, so the old rule is gone and no new one is made.
    if (value.isEmpty()) {
        if (rule)
            entry->deleteRule(rule);
    } else if (!rule) {
        UlmarGenerics::LeadRulePtr added(
            new UlmarGenerics::LeadRule(column->name(), value, entry->getName(), ruleValueKind(column, value)));
        added->setValue(value);
        entry->replaceRule(added);
    } else {
        rule->setValue(value);
    }
    entry->dataChanged(true);
}

// ================================================================================================
// Options
// ================================================================================================

bool RuleTableManager::hasPermittedOptions() const { return mPermittedOptions != nullptr; }

// An empty list can mean that no option is permitted or that there was no answer; the flag tells
// the two apart and has to be read first.
QStringList RuleTableManager::getPermittedOptions(const QString& termName, const OptionPairs& row, bool& answered)
{
    answered = false;
    return mPermittedOptions ? mPermittedOptions->getOptions(termName, row, answered) : QStringList();
}

QStringList RuleTableManager::getTermOptions(const QModelIndex& index, bool& narrowed)
{
    const QString columnName = getColumnName(index);
    // Returns before the flag is touched, so callers should give it a value before the call.
    if (!index.model())
        return QStringList();
    narrowed = false;
    const QModelIndex source = toSourceIndex(index);
    const QStringList options = mLeadRulesSet->getTermOptionsByName(columnName);
    if (!mPermittedOptions)
        return options;
    bool answered = false;
    // The row comes from the mapped index, while the column name was read from the index as
    // passed. A proxy in between may therefore sort or filter rows but must keep the column order.
    const QStringList permitted = mPermittedOptions->getOptions(columnName, conditionCellPairs(source.row()), answered);
    if (!answered)
        return options;
    narrowed = true;
    // A lone "+" permits the set's full list and a lone "-" permits nothing. Both count as an
    // answer, so the flag stays true for them.
    if (permitted == QStringList{QStringLiteral("+")})
        return options;
    if (permitted == QStringList{QStringLiteral("-")})
        return QStringList();
    return permitted;
}

// Without permitted options there is nothing to forbid, so the row passes; an index without a
// model does not.
bool RuleTableManager::isRowPermitted(const QModelIndex& index)
{
    if (!mPermittedOptions)
        return true;
    if (!index.model())
        return false;
    const QModelIndex source = toSourceIndex(index);
    bool answered = false;
    return mPermittedOptions->permitted(getColumnName(index), conditionCellPairs(source.row()), answered);
}

QStringList RuleTableManager::getColumnOptions(const QModelIndex& index)
{
    // Condition columns start at this count and draw on the term options, narrowed by the row; the
    // rule columns before it have their own option lists.
    if (index.column() >= mRuleColumnCount) {
        bool narrowed = false;
        return getTermOptions(index, narrowed);
    }
    return mLeadRulesSet->getLeadRuleTermOptionsByName(getColumnName(index));
}

// ================================================================================================
// Value syntax
// ================================================================================================

namespace {

// The building blocks of the patterns.
const QString kNumber = QStringLiteral(" *([-+]?[0-9]+)\\.*([0-9]*).*");
// Unlike the plain number, which lets any text such as a units label follow, this one ends with
// the percent sign and blanks. In "12.5%" the groups hold 12 and 5.
const QString kPercent = QStringLiteral(" *([-+]?[0-9]+)\\.*([0-9]*)?% *");
const QString kComma = QStringLiteral(" *%1 *").arg(QLatin1Char(','));
const QString kColon = QStringLiteral(" *%1 *").arg(QLatin1Char(':'));

// The map is sorted by the pattern text, so the order written here is not the order in which
// matchValueType tries them. A new pattern must be checked against those that sort before it and
// might match the same text.
QMap<QString, int> numberPatterns()
{
    const QString pair = kNumber + kComma + kNumber;
    return {
        {QStringLiteral("=") + kNumber, UlmarGenerics::OpEqual},
        {QStringLiteral("<") + kNumber, UlmarGenerics::OpLess},
        {QStringLiteral(">") + kNumber, UlmarGenerics::OpGreater},
        {QStringLiteral(">=") + kNumber, UlmarGenerics::OpGreaterEqual},
        {QStringLiteral("<=") + kNumber, UlmarGenerics::OpLessEqual},
        {QStringLiteral("N/A"), UlmarGenerics::OpNoRestriction},
        {QStringLiteral("N/A").toLower(), UlmarGenerics::OpNoRestriction},
        {kNumber, UlmarGenerics::OpList},
        {QStringLiteral("\\(") + pair + QStringLiteral("\\).*") + QStringLiteral(" *"), UlmarGenerics::OpOpenInterval},
        {QStringLiteral("\\[") + pair + QStringLiteral("\\).*") + QStringLiteral(" *"), UlmarGenerics::OpClosedOpen},
        {QStringLiteral("\\(") + pair + QStringLiteral("\\].*") + QStringLiteral(" *"), UlmarGenerics::OpOpenClosed},
        {QStringLiteral("\\[") + pair + QStringLiteral("\\].*") + QStringLiteral(" *"),
         UlmarGenerics::OpClosedInterval},
        {kNumber + kColon + kNumber, ValueKindRange},
    };
}

// Percentages have no comparison or interval patterns here; the entries cover equality, lists and
// the two spellings of N/A.
QMap<QString, int> percentPatterns()
{
    return {
        {QStringLiteral("=") + kPercent, UlmarGenerics::OpEqual},
        {kPercent, UlmarGenerics::OpList},
        {kNumber + QStringLiteral("ml|mm"), UlmarGenerics::OpList},
        {QStringLiteral("N/A"), UlmarGenerics::OpNoRestriction},
        {QStringLiteral("N/A").toLower(), UlmarGenerics::OpNoRestriction},
    };
}

} // namespace

const QMap<QString, int>& RuleTableValuePatterns::patterns(bool percent)
{
    // Built once, kept for the life of the process.
    static const QMap<QString, int>* const numbers = new QMap<QString, int>(numberPatterns());
    static const QMap<QString, int>* const percents = new QMap<QString, int>(percentPatterns());
    return percent ? *percents : *numbers;
}

// Answers the operator code of the first number pattern that fits: "<=5" gives less or equal, "[1,
// 5)" the closed-open interval and a bare "5" a list.
int RuleTableValuePatterns::matchValueType(const QString& text)
{
    // Each pattern must match the whole text, in the table's order.
    static const QList<QPair<QRegularExpression, int>> anchored = [] {
        QList<QPair<QRegularExpression, int>> list;
        const QMap<QString, int>& table = patterns(false);
        for (auto it = table.begin(); it != table.end(); ++it)
            list << qMakePair(QRegularExpression(QRegularExpression::anchoredPattern(it.key())), it.value());
        return list;
    }();
    for (const auto& [pattern, kind] : anchored)
        if (pattern.match(text).hasMatch())
            return kind;
    // Text that fits no pattern, such as a plain word or an empty string, counts as an equality.
    return UlmarGenerics::OpEqual;
}

// Joins the patterns into one expression that is not anchored. The outer parentheses are a capture
// group themselves, so the groups inside the patterns start at number 2.
QString RuleTableValuePatterns::alternatives(bool percent)
{
    return QStringLiteral("(%1)").arg(patterns(percent).keys().join(QLatin1Char('|')));
}

} // namespace ZELK
