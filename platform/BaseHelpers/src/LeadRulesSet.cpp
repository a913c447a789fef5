// Entries, tables and the rule set: its queries, edits and change state.
#include "LeadRulesSet.h"

#include <algorithm>

#include "RuleFiles.h"

namespace UlmarGenerics {

namespace {

// Name of the rules that addRule creates, as its callers pass only a value.
const QString kKeyRuleName = QStringLiteral("BaseType");

// For rule and definition names, where case is ignored; table and condition names are compared
// with ==, so there "A1" and "a1" differ.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// ---- LeadRuleCondition --------------------------------------------------------------------

LeadRuleCondition::LeadRuleCondition(const QString& name) : mName(name) {}

// Each rule taken over is a new object, so giving it the new condition name leaves the source's
// rules as they were. A null source gives a condition without rules.
LeadRuleCondition::LeadRuleCondition(const QString& name, int priority, const LeadRuleCondition* source)
    : mName(name), mPriority(priority)
{
    if (!source)
        return;
    for (const LeadRulePtr& rule : source->mRules) {
        if (!rule)
            continue;
        LeadRulePtr copy(new LeadRule(*rule));
        copy->setCondition(name);
        mRules.append(copy);
    }
}

void LeadRuleCondition::resetChanged() { mChanged = false; }

LeadRuleCondition::~LeadRuleCondition() = default;

// Adds without looking for a rule of the same name, so duplicates can arise here; replaceRule is
// the way that avoids them.
void LeadRuleCondition::append(const LeadRulePtr& rule)
{
    if (rule)
        mRules.append(rule);
}

void LeadRuleCondition::addRule(const LeadRulePtr& rule) { replaceRule(rule); }

// The first rule of the same name gives up its place to the new one, so the order stays; an
// unknown name goes to the end. The pointer itself is stored, so the caller and the condition
// share the rule.
void LeadRuleCondition::replaceRule(const LeadRulePtr& rule)
{
    if (!rule)
        return;
    for (LeadRulePtr& held : mRules) {
        if (held && sameName(held->getName(), rule->getName())) {
            held = rule;
            return;
        }
    }
    mRules.append(rule);
}

void LeadRuleCondition::setRule(const LeadRulePtr& rule)
{
    // Tests for the same object, not the same name. Without it, setting again the second of two
    // equally named rules would put it in the place of the first as well.
    if (rule && !mRules.contains(rule))
        replaceRule(rule);
}

// Goes by identity: another rule object with the same name stays. The overload below goes by name
// and removes every rule so named.
bool LeadRuleCondition::deleteRule(const LeadRulePtr& rule) { return rule && mRules.removeAll(rule) > 0; }

bool LeadRuleCondition::deleteRule(const QString& ruleName)
{
    return mRules.removeIf([&](const LeadRulePtr& r) { return r && sameName(r->getName(), ruleName); }) > 0;
}

LeadRulePtr LeadRuleCondition::getRule(const QString& ruleName) const
{
    for (const LeadRulePtr& rule : mRules)
        if (rule && rule->getName() == ruleName)
            return rule;
    return {};
}

// ---- LeadRuleTable ------------------------------------------------------------------------

LeadRuleTable::LeadRuleTable(const QString& name) : mName(name) {}

// Gives the copy its own rule objects, so that renaming a condition in one table does not reach
// the other. The rules are dereferenced untested because insertRule turns null away and
// replaceRules builds its own.
LeadRuleTable::LeadRuleTable(const LeadRuleTable& other) : mName(other.mName)
{
    for (const LeadRulePtr& rule : other.mRules)
        mRules.append(LeadRulePtr(new LeadRule(*rule)));
}

LeadRuleTable& LeadRuleTable::operator=(const LeadRuleTable& other)
{
    if (this != &other) {
        // The copy is finished before any member changes, so an exception while copying leaves
        // this table as it was. Sharing the pointers is harmless, as the temporary gives up its
        // hold on return.
        LeadRuleTable copy(other);
        mName = copy.mName;
        mRules = copy.mRules;
    }
    return *this;
}

LeadRuleTable::~LeadRuleTable() = default;

void LeadRuleTable::replaceRules(const QList<LeadRule>& rules)
{
    mRules.clear();
    for (const LeadRule& rule : rules)
        mRules.append(LeadRulePtr(new LeadRule(rule)));
}

// A position outside 0 to size appends, which lets callers pass on the -1 of insertionIndex
// unchecked.
void LeadRuleTable::insertRule(const LeadRulePtr& rule, int position)
{
    if (!rule)
        return;
    if (position < 0 || position > mRules.size())
        mRules.append(rule);
    else
        mRules.insert(position, rule);
}

// Answers borrowed pointers in table order. They last only while something still holds the rules,
// so replaceRules or removeRulesOfCondition can leave them dangling.
QList<LeadRule*> LeadRuleTable::getRulesOfCondition(const QString& conditionName) const
{
    QList<LeadRule*> rules;
    for (const LeadRulePtr& rule : mRules)
        if (rule->getCondition() == conditionName)
            rules << rule.get();
    return rules;
}

// The count lets deleteRules mark the set as changed only when a rule really went.
int LeadRuleTable::removeRulesOfCondition(const QString& conditionName)
{
    return static_cast<int>(mRules.removeIf([&](const LeadRulePtr& r) { return r->getCondition() == conditionName; }));
}

int LeadRuleTable::renameCondition(const QString& oldName, const QString& newName)
{
    int renamed = 0;
    for (const LeadRulePtr& rule : mRules) {
        if (rule->getCondition() == oldName) {
            rule->setCondition(newName);
            ++renamed;
        }
    }
    return renamed;
}

// ---- LeadRulesSet: copies -----------------------------------------------------------------

LeadRulesSet::LeadRulesSet() = default;

LeadRulesSet::LeadRulesSet(const LeadRulesSet& other) : XML_Interface(other) { copyFrom(other); }

LeadRulesSet& LeadRulesSet::operator=(const LeadRulesSet& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

LeadRulesSet::~LeadRulesSet() = default;

void LeadRulesSet::copyFrom(const LeadRulesSet& other)
{
    // Conditions and tables are copied into locals first, so a failed copy leaves this set whole.
    // Moving them in destroys the old objects, and with them the pointers that getConditionByName
    // or getLeadRuleTable gave out before.
    std::vector<std::unique_ptr<Condition>> conditions;
    conditions.reserve(other.mConditions.size());
    for (const auto& c : other.mConditions)
        conditions.push_back(std::make_unique<Condition>(*c));
    std::vector<std::unique_ptr<LeadRuleTable>> tables;
    tables.reserve(other.mTables.size());
    for (const auto& t : other.mTables)
        tables.push_back(std::make_unique<LeadRuleTable>(*t));
    mConditions = std::move(conditions);
    mTables = std::move(tables);
    mTermDefinitions = other.mTermDefinitions;
    mRuleDefinitions = other.mRuleDefinitions;
    // The change marks come over as they stand in the source; a caller that wants the result to
    // count as changed must set them afterwards, as apply does.
    mRulesChanged = other.mRulesChanged;
    mConditionsChanged = other.mConditionsChanged;
    mLeadingComments = other.mLeadingComments;
    mEmptyTermDefinitionsListed = other.mEmptyTermDefinitionsListed;
    mEmptyRuleDefinitionsListed = other.mEmptyRuleDefinitionsListed;
}

// ---- Tables -------------------------------------------------------------------------------

QStringList LeadRulesSet::getAllNames() const
{
    QStringList names;
    for (const auto& t : mTables)
        names << t->getName();
    return names;
}

// The table stays owned by the set. Adding further tables does not move it, since the vector holds
// pointers, but copyFrom destroys it.
LeadRuleTable* LeadRulesSet::getLeadRuleTable(const QString& name) const
{
    for (const auto& t : mTables)
        if (t->getName() == name)
            return t.get();
    return nullptr;
}

LeadRuleTable* LeadRulesSet::addLeadRuleTable(const QString& name)
{
    if (LeadRuleTable* table = getLeadRuleTable(name))
        return table;
    mTables.push_back(std::make_unique<LeadRuleTable>(name));
    return mTables.back().get();
}

// Creates the table when the name is new, and marks the rules as changed without comparing old and
// new ones.
int LeadRulesSet::updateRules(const QString& tableName, const QList<LeadRule>& rules)
{
    addLeadRuleTable(tableName)->replaceRules(rules);
    mRulesChanged = true;
    return 0;
}

// An unknown table or a condition without rules in it is no failure: the answer is 0 and the
// change mark stays as it was.
int LeadRulesSet::deleteRules(const QString& tableName, const QString& conditionName)
{
    if (LeadRuleTable* table = getLeadRuleTable(tableName))
        if (table->removeRulesOfCondition(conditionName) > 0)
            mRulesChanged = true;
    return 0;
}

// Turns a position among the conditions, counted from 1, into an index among the table's rules.
// With names A, B, C and position 2 the following names are B and C; in a table whose rules belong
// to A, A, C the answer is 2. It is -1 when no rule of a following condition exists, which
// insertRule takes as the end.
int LeadRulesSet::insertionIndex(const LeadRuleTable& table, const QStringList& orderedNames, int position)
{
    // Before the first rule of a condition that comes at or after the position.
    const QStringList following = orderedNames.mid(std::max(0, position - 1));
    const QList<LeadRulePtr>& rules = table.getRules();
    for (int i = 0; i < rules.size(); ++i)
        if (following.contains(rules[i]->getCondition()))
            return i;
    return -1;
}

// Puts an empty rule of this name for the condition into each table, every table getting its own
// object, and answers the one of the first table.
LeadRulePtr LeadRulesSet::addSingleRule(const QString& conditionName, const QString& ruleName, int position)
{
    QStringList others = orderedConditionNames();
    // The condition itself is left out so that the position selects the condition to insert
    // before: in A, X, B with X at 2, the names left are A, B and position 2 points at B.
    others.removeAll(conditionName);
    LeadRulePtr first;
    for (const auto& table : mTables) {
        LeadRulePtr rule(new LeadRule(ruleName, QString(), conditionName, TermText));
        // A defined rule name brings its own term type; without a definition the rule stays a
        // text.
        if (const TermDefinition* def = findDefinition(mRuleDefinitions, ruleName))
            rule->setTermType(def->termType);
        // Next to the condition's own rules when it has some, else by its position.
        int index = -1;
        const QList<LeadRulePtr>& rules = table->getRules();
        // Runs to the end on purpose, so that index lands behind the last rule of the condition:
        // for rules of A, X, X, B and condition X it ends at 3.
        for (int i = 0; i < rules.size(); ++i)
            if (rules[i]->getCondition() == conditionName)
                index = i + 1;
        if (index < 0)
            index = insertionIndex(*table, others, position);
        table->insertRule(rule, index);
        if (!first)
            first = rule;
    }
    mRulesChanged = true;
    // Without tables the caller still gets a usable rule and not null, but that rule belongs to no
    // table, so edits to it do not reach the set.
    return first ? first : LeadRulePtr(new LeadRule(ruleName, QString(), conditionName, TermText));
}

// Unlike addSingleRule, places the new rule by position alone, even when the condition already has
// rules in the table.
int LeadRulesSet::addRule(const QString& conditionName, const QString& value, int position)
{
    QStringList others = orderedConditionNames();
    others.removeAll(conditionName);
    for (const auto& table : mTables) {
        LeadRulePtr rule(new LeadRule(kKeyRuleName, value, conditionName, TermText));
        table->insertRule(rule, insertionIndex(*table, others, position));
    }
    mRulesChanged = true;
    return 0;
}

// Defined names come first in the order of their definitions, then names found only in tables, in
// table order.
QStringList LeadRulesSet::getRuleNames() const
{
    QStringList names;
    for (const TermDefinition& def : mRuleDefinitions)
        if (!names.contains(def.name))
            names << def.name;
    for (const auto& table : mTables)
        for (const QString& name : getRuleNames(table->getName()))
            if (!names.contains(name))
                names << name;
    return names;
}

QStringList LeadRulesSet::getRuleNames(const QString& tableName) const
{
    QStringList names;
    if (const LeadRuleTable* table = getLeadRuleTable(tableName))
        for (const LeadRulePtr& rule : table->getRules())
            if (!names.contains(rule->getName()))
                names << rule->getName();
    return names;
}

// The conditions are tried by rising priority number, and the first that matches and has rules in
// this table wins. If priorities 1 and 2 both match but only the second has rules here, its rules
// are the answer. An empty list means an unknown table or no such condition; the rules stay owned
// by the table.
QList<LeadRule*> LeadRulesSet::getRuleByQuery(const QString& tableName, const Query& query) const
{
    const LeadRuleTable* table = getLeadRuleTable(tableName);
    if (!table)
        return {};
    for (const Condition* condition : orderedConditions()) {
        if (!condition->matches(query))
            continue;
        // A condition without rules in this table is no row of it.
        const QList<LeadRule*> rules = table->getRulesOfCondition(condition->getName());
        if (!rules.isEmpty())
            return rules;
    }
    return {};
}

// ---- Conditions ---------------------------------------------------------------------------

QList<Condition*> LeadRulesSet::orderedConditions() const
{
    QList<Condition*> ordered;
    for (const auto& c : mConditions)
        ordered << c.get();
    // The sort must be stable: conditions of equal priority keep their order in mConditions, so
    // the choice in getRuleByQuery does not vary. Priorities 2, 1, 1 come out as second, third,
    // first.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Condition* a, const Condition* b) { return a->getPriority() < b->getPriority(); });
    return ordered;
}

// The pointer is borrowed and ends when the condition is replaced, deleted or cleared, also by
// addCondition with the same name.
Condition* LeadRulesSet::getConditionByName(const QString& name) const
{
    for (const auto& c : mConditions)
        if (c->getName() == name)
            return c.get();
    return nullptr;
}

QStringList LeadRulesSet::conditionNames() const
{
    QStringList names;
    for (const auto& c : mConditions)
        names << c->getName();
    return names;
}

QStringList LeadRulesSet::orderedConditionNames() const
{
    QStringList names;
    for (const Condition* c : orderedConditions())
        names << c->getName();
    return names;
}

int LeadRulesSet::getConditions(QStringList& names) const
{
    names = orderedConditionNames();
    return 0;
}

QList<Condition*> LeadRulesSet::getConditionList() const { return orderedConditions(); }

// Looks up in reverse: which conditions lead to this value of the rule. The rule name ignores
// case, the value must be equal exactly, and each condition appears once, in the order of the
// table's rules and not by priority.
QStringList LeadRulesSet::getConditions(const LeadRulesSet* set, const QString& tableName, const QString& ruleName,
                                        const QString& value)
{
    QStringList names;
    const LeadRuleTable* table = set ? set->getLeadRuleTable(tableName) : nullptr;
    if (!table)
        return names;
    for (const LeadRulePtr& rule : table->getRules())
        if (sameName(rule->getName(), ruleName) && rule->getStrValue() == value &&
            !names.contains(rule->getCondition()))
            names << rule->getCondition();
    return names;
}

// A null set, an unknown condition and a missing term all give an empty text, which a caller can't
// tell from a term whose own text is empty.
QString LeadRulesSet::getTermValueFromCondition(const LeadRulesSet* set, const QString& conditionName,
                                                const QString& termName)
{
    const Condition* condition = set ? set->getConditionByName(conditionName) : nullptr;
    const Term* term = condition ? condition->getTerm(termName) : nullptr;
    return term ? term->getStrValue() : QString();
}

QString LeadRulesSet::getRuleValueForCondition(const LeadRulesSet* set, const QString& tableName,
                                               const QString& conditionName, const QString& ruleName)
{
    const LeadRuleTable* table = set ? set->getLeadRuleTable(tableName) : nullptr;
    if (!table)
        return QString();
    // With several rules of that name under the condition, the first in table order gives the
    // value.
    for (const LeadRule* rule : table->getRulesOfCondition(conditionName))
        if (sameName(rule->getName(), ruleName))
            return rule->getStrValue();
    return QString();
}

int LeadRulesSet::addCondition(const Condition& condition)
{
    // Copied before anything is replaced, so the argument may even be the condition held here
    // under that name.
    auto copy = std::make_unique<Condition>(condition);
    for (auto& held : mConditions) {
        if (held->getName() == condition.getName()) {
            // Taking over the old slot keeps the place among conditions of equal priority, which
            // decides which of them is tried first.
            held = std::move(copy);
            mConditionsChanged = true;
            return 0;
        }
    }
    mConditions.push_back(std::move(copy));
    mConditionsChanged = true;
    return 0;
}

void LeadRulesSet::clearConditions()
{
    // Must be tested before the clearing; an already empty list does not count as a change.
    if (!mConditions.empty())
        mConditionsChanged = true;
    mConditions.clear();
}

// Removes only the condition. Rules in the tables that name it stay until deleteRules is called
// for each table. An unknown name is no failure.
int LeadRulesSet::deleteCondition(const QString& name)
{
    const auto it =
        std::find_if(mConditions.begin(), mConditions.end(), [&](const auto& c) { return c->getName() == name; });
    if (it != mConditions.end()) {
        mConditions.erase(it);
        mConditionsChanged = true;
    }
    return 0;
}

// Rules refer to their condition by name, so the tables are renamed along with it; otherwise
// getRuleByQuery would no longer find the rules of the renamed condition. The tables are renamed
// even when no condition has the old name, and each kind of change sets its own mark.
int LeadRulesSet::setCondition(const QString& oldName, const QString& newName)
{
    if (oldName == newName)
        return 0;
    if (Condition* condition = getConditionByName(oldName)) {
        condition->setName(newName);
        mConditionsChanged = true;
    }
    for (const auto& table : mTables)
        if (table->renameCondition(oldName, newName) > 0)
            mRulesChanged = true;
    return 0;
}

void LeadRulesSet::removeTermFromConditions(const QString& termName)
{
    for (const auto& c : mConditions)
        if (c->removeTerm(termName))
            mConditionsChanged = true;
}

void LeadRulesSet::updateData(const QList<Condition*>& conditions)
{
    // The copies must be complete before mConditions is replaced, because the pointers passed in
    // may come from getConditionList and so belong to this very set. Null entries are left out.
    std::vector<std::unique_ptr<Condition>> copies;
    for (const Condition* c : conditions)
        if (c)
            copies.push_back(std::make_unique<Condition>(*c));
    mConditions = std::move(copies);
    mConditionsChanged = true;
}

// Takes only the priorities from the rows, matched by name; rows that are null or name no held
// condition are skipped. The mark is set only when a number differs, so passing the present order
// again changes nothing.
void LeadRulesSet::recalculatePriority(const QList<QSharedPointer<Condition>>& rows)
{
    for (const QSharedPointer<Condition>& row : rows) {
        if (!row)
            continue;
        Condition* held = getConditionByName(row->getName());
        if (held && held->getPriority() != row->getPriority()) {
            held->setPriority(row->getPriority());
            mConditionsChanged = true;
        }
    }
}

// ---- Definitions --------------------------------------------------------------------------

const TermDefinition* LeadRulesSet::findDefinition(const QList<TermDefinition>& list, const QString& name) const
{
    // The exact spelling goes first in a pass of its own, so an entry differing only in case can't
    // win by standing earlier in the list. The pointer found lies inside the list and does not
    // outlast a change to it.
    for (const TermDefinition& def : list)
        if (def.name == name)
            return &def;
    for (const TermDefinition& def : list)
        if (sameName(def.name, name))
            return &def;
    return nullptr;
}

// A definition of the same name is replaced as a whole, spelling included, and keeps its place in
// the list.
void LeadRulesSet::putDefinition(QList<TermDefinition>& list, const TermDefinition& definition)
{
    for (TermDefinition& def : list) {
        if (sameName(def.name, definition.name)) {
            def = definition;
            return;
        }
    }
    list.append(definition);
}

void LeadRulesSet::addTermDefinition(const TermDefinition& definition) { putDefinition(mTermDefinitions, definition); }

void LeadRulesSet::addRuleDefinition(const TermDefinition& definition) { putDefinition(mRuleDefinitions, definition); }

QStringList LeadRulesSet::getTermOptionsByName(const QString& termName) const
{
    const TermDefinition* def = findDefinition(mTermDefinitions, termName);
    return def ? def->options : QStringList();
}

QStringList LeadRulesSet::getLeadRuleTermOptionsByName(const QString& ruleName) const
{
    const TermDefinition* def = findDefinition(mRuleDefinitions, ruleName);
    return def ? def->options : QStringList();
}

// Term definitions are asked first, so a name defined as both a term and a rule gives the term's
// default.
QString LeadRulesSet::getTermDefaultByName(const QString& name) const
{
    if (const TermDefinition* def = findDefinition(mTermDefinitions, name))
        return def->defaultValue;
    if (const TermDefinition* def = findDefinition(mRuleDefinitions, name))
        return def->defaultValue;
    return QString();
}

// Replaces only the options of a known term and keeps its other settings; an unknown term gets a
// new definition holding just the name and options.
int LeadRulesSet::updateTermDef(const QString& termName, const QStringList& options)
{
    for (TermDefinition& def : mTermDefinitions) {
        if (sameName(def.name, termName)) {
            def.options = options;
            return 0;
        }
    }
    TermDefinition def;
    def.name = termName;
    def.options = options;
    mTermDefinitions.append(def);
    return 0;
}

const QMap<int, QString>& LeadRulesSet::getOpCodeMap()
{
    // Built once at the first call, so the reference handed out stays valid between calls. In the
    // interval texts a round bracket stands for an open end and a square one for a closed end.
    static const QMap<int, QString> texts{
        {OpEqual, QStringLiteral("=")},           {OpLess, QStringLiteral("<")},
        {OpGreater, QStringLiteral(">")},         {OpGreaterEqual, QStringLiteral(">=")},
        {OpLessEqual, QStringLiteral("<=")},      {OpNotEqual, QStringLiteral("!=")},
        {OpNoRestriction, QStringLiteral("N/A")}, {OpList, QStringLiteral("IN")},
        {OpOpenInterval, QStringLiteral("()")},   {OpClosedOpen, QStringLiteral("[)")},
        {OpOpenClosed, QStringLiteral("(]")},     {OpClosedInterval, QStringLiteral("[]")},
    };
    return texts;
}

int LeadRulesSet::apply(const LeadRulesSet* rules)
{
    if (!rules)
        return RULES_ERR_ARGS;
    // Applying a set to itself must stop here, or it would be marked as changed below.
    if (rules == this)
        return 0;
    // Kept aside because copyFrom overwrites both lists. Each is put back on its own if the
    // incoming set has none, so rules that arrive without definitions do not cost this set its
    // options and defaults.
    const QList<TermDefinition> termDefinitions = mTermDefinitions;
    const QList<TermDefinition> ruleDefinitions = mRuleDefinitions;
    copyFrom(*rules);
    if (mTermDefinitions.isEmpty())
        mTermDefinitions = termDefinitions;
    if (mRuleDefinitions.isEmpty())
        mRuleDefinitions = ruleDefinitions;
    // Has to follow copyFrom, which brings the marks of the other set, possibly both false.
    mRulesChanged = true;
    mConditionsChanged = true;
    return 0;
}

// Changes are marked at three levels, the set, its conditions and their terms, and all three are
// cleared together here.
void LeadRulesSet::reset_changed()
{
    mRulesChanged = false;
    mConditionsChanged = false;
    for (const auto& c : mConditions) {
        c->dataChanged(false);
        for (Term* term : c->getTerms())
            term->setChanged(false);
    }
}

} // namespace UlmarGenerics
