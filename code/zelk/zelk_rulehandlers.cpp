/*
 * Keeps a rule set's stored rules in step with its factors: when a factor's options change, when a
 * constraint gains or loses factors, and when a child constraint needs a full rule list of its
 * own. Rules are not edited in place except for an option rename; new lists are built from copies
 * and handed to the store, which replaces the old ones. The three handlers share the store behind
 * the rule set, and the first two also the 2D tables attached to it. Tables are adjusted last,
 * because they are matched against the rules or keys the store holds by then.
 */
#include "zelk_rulehandlers.h"

#include <QMap>
#include <QSet>
#include <algorithm>
#include <memory>

#include "Units.h"
#include "gen_base_low.h"
#include "zelk_2dtable.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_rulehelpers.h"

namespace ZELK {

using namespace rulehelpers;

namespace {

// Option texts are set, formatted and compared in these units throughout. A rule's option is found
// by comparing text, so reading one side in other units would make equal options look different.
const int kStoredUnits = UlmarGenerics::Units::NoUnits;

// The items of list that other lacks, in list's order. Called both ways round it splits a change
// in two: old {A, B, C} and new {A, B, D} give removed {C} and added {D}.
QStringList missingFrom(const QStringList& list, const QStringList& other)
{
    QStringList missing;
    for (const QString& item : list) {
        if (!other.contains(item))
            missing.append(item);
    }
    return missing;
}

} // namespace

RuleOptionMaintenance::RuleOptionMaintenance(ConstraintRefSet* ruleSet)
    : mRuleSet(ruleSet), mTables(twoDTablesOf(ruleSet))
{
}

RuleOptionMaintenance::~RuleOptionMaintenance() = default;

QStringList RuleOptionMaintenance::constraintNames() const
{
    ConstraintDefSet* definitions = mRuleSet->data()->constraintDefSet();
    return definitions ? definitions->data().getDefinitionMap().keys() : QStringList();
}

// Reads the old options before applyFactorOptions sets the new ones; afterwards the definition
// could no longer tell what was removed.
int RuleOptionMaintenance::updateFactorOptions(const QString& factor, const QStringList& newOptions)
{
    ZELK_CHECK(mRuleSet != nullptr);
    FactorDef* definition = mRuleSet->data()->getFactorDef(factor);
    ZELK_CHECK(definition != nullptr);
    return applyFactorOptions(factor, definition->getKeyOptions(), newOptions);
}

int RuleOptionMaintenance::applyFactorOptions(const QString& factor, const QStringList& oldOptions,
                                              const QStringList& newOptions)
{
    ZELK_CHECK(mRuleSet != nullptr);
    ConstraintRefSetData* store = mRuleSet->data();
    FactorDef* definition = store->getFactorDef(factor);
    ZELK_CHECK(definition != nullptr);

    // The removed options follow from what the factor actually took: a refused list leaves the
    // factor's options as they were, and their rules must stay.
    QString message;
    // An empty result means the list was not taken. That counts as an error only if the new list,
    // raw and formatted, differs from the old one; otherwise the old options stand, nothing is
    // removed or added, and the keys are still rebuilt below.
    QStringList taken = definition->setOptions(newOptions, kStoredUnits, message);
    if (taken.isEmpty()) {
        const QStringList formatted = definition->getOptionsList(newOptions, kStoredUnits, kStoredUnits);
        if (formatted != oldOptions && newOptions != oldOptions) {
            gen__log_write("WARNING", "%s: options of %s refused: %s\n", "applyFactorOptions",
                           factor.toLocal8Bit().constData(), message.toLocal8Bit().constData());
            return recordStatus(StatusInternal, __FILE__, __LINE__);
        }
        taken = oldOptions;
    }

    const QStringList removed = missingFrom(oldOptions, taken);
    const QStringList added = missingFrom(taken, oldOptions);
    // One option gone and one new is treated as a rename, so the rules keep their values under the
    // new text: {A, B, C} to {A, B, D} turns C into D. With {A, B} to {A, D, E} one is gone but
    // two are new, so B's rules are dropped and rules for D and E are made.
    const bool rename = removed.size() == 1 && added.size() == 1;
    if (rename) {
        ZELK_STATUS(renameOptionInAll(factor, removed.first(), added.first()));
    } else {
        // The list of changed constraints is shared and filled by the two calls below, so it is
        // emptied first to describe this change alone. A rename leaves it untouched.
        if (!removed.isEmpty() || !added.isEmpty())
            optionChangedConstraints().clear();
        // Removal comes before addition: rules for the added options are copied from the own rules
        // found at that time, which should no longer include rules of removed options.
        ZELK_STATUS(removeOptionsFromAll(factor, removed));
        ZELK_STATUS(addOptionsToAll(factor, added));
    }
    // Must precede the pruning below, which decides which tables stay from the keys the store
    // returns.
    store->rebuildKeys();
    if (!removed.isEmpty() && !rename)
        ZELK_STATUS(prune2DTables());
    store->setModified(QString(), true);
    return 0;
}

int RuleOptionMaintenance::renameOptionInAll(const QString& factor, const QString& oldOption, const QString& newOption)
{
    for (const QString& name : constraintNames())
        ZELK_STATUS(renameOptionInRules(mRuleSet->data()->getOwnRules(name), factor, oldOption, newOption));
    return 0;
}

// Changes the rules in place, unlike the removal and addition paths, so each rule keeps its value
// and its identity. Their keys are brought up to date by the rebuildKeys call in
// applyFactorOptions.
int RuleOptionMaintenance::renameOptionInRules(const QList<ConstraintRef*>& rules, const QString& factor,
                                               const QString& oldOption, const QString& newOption)
{
    for (ConstraintRef* cRef : rules) {
        ZELK_CHECK_AS(cRef != nullptr, "cRef != 0", StatusInternal);
        cRef->data()->setFactorValue(factor, oldOption, newOption);
    }
    return 0;
}

// Such a constraint is recorded as changed even when the factor is not among its factor names, in
// which case its rules stay as they are.
bool RuleOptionMaintenance::isPackageTypePair(const QString& constraint, const QString& factor)
{
    return factor == QLatin1String("pkg_type") && mRuleSet->data()->getAffectingFactors(constraint, 2).size() == 2;
}

int RuleOptionMaintenance::removeOptionsFromAll(const QString& factor, const QStringList& removed)
{
    if (removed.isEmpty())
        return 0;
    for (const QString& name : constraintNames())
        ZELK_STATUS(removeOptionsFromConstraint(name, factor, removed));
    mRuleSet->data()->setModified(QString(), true);
    return 0;
}

// A constraint without own rules or without factors is left alone. Otherwise its own rules are
// replaced by copies of those that use none of the removed options; that list may be empty when
// every own rule used one.
int RuleOptionMaintenance::removeOptionsFromConstraint(const QString& constraint, const QString& factor,
                                                       const QStringList& removed)
{
    ConstraintRefSetData* store = mRuleSet->data();
    const QList<ConstraintRef*> ownRules = store->getOwnRules(constraint);
    const QStringList factorNames = store->getFactorNames(constraint);
    if (ownRules.isEmpty() || factorNames.isEmpty())
        return 0;
    if (isPackageTypePair(constraint, factor))
        optionChangedConstraints().append(constraint);
    if (factorNames.contains(factor)) {
        optionChangedConstraints().append(constraint);
        store->replaceRules(constraint, rulesWithoutOptions(ownRules, factor, removed));
    }
    return 0;
}

// Works in two passes, so every constraint without a parent has its new rules before the first one
// with a parent is handled.
int RuleOptionMaintenance::addOptionsToAll(const QString& factor, const QStringList& added)
{
    if (added.isEmpty())
        return 0;
    ConstraintRefSetData* store = mRuleSet->data();
    const QStringList names = constraintNames();
    for (const QString& name : names) {
        if (store->hasNoParentConstraint(name))
            ZELK_STATUS(addOptionsToConstraint(name, factor, added));
    }
    for (const QString& name : names) {
        if (!store->hasNoParentConstraint(name))
            ZELK_STATUS(addOptionsToConstraint(name, factor, added));
    }
    store->setModified(QString(), true);
    return 0;
}

// Own rules are extended by the added options. Without own rules, a constraint that has no parent
// gets a complete set built from its factors, while one with a parent gets nothing, so it does not
// acquire rules of its own here.
int RuleOptionMaintenance::addOptionsToConstraint(const QString& constraint, const QString& factor,
                                                  const QStringList& added)
{
    ConstraintRefSetData* store = mRuleSet->data();
    const QStringList factorNames = store->getFactorNames(constraint);
    if (factorNames.isEmpty())
        return 0;
    if (isPackageTypePair(constraint, factor))
        optionChangedConstraints().append(constraint);
    if (!factorNames.contains(factor))
        return 0;
    optionChangedConstraints().append(constraint);
    const QList<ConstraintRef*> ownRules = store->getOwnRules(constraint);
    QList<ConstraintRef*> newRules;
    if (!ownRules.isEmpty())
        newRules = rulesWithAddedOptions(ownRules, factor, added);
    else if (store->hasNoParentConstraint(constraint))
        newRules = buildRulesForFactors(constraint, factorNames);
    if (!newRules.isEmpty())
        store->replaceRules(constraint, newRules);
    return 0;
}

// Returns new copies, because replaceRules swaps out the very rules they are made from. An empty
// removed list gives an empty result, not a copy of everything; removeOptionsFromAll returns
// before that case can reach the store.
QList<ConstraintRef*> RuleOptionMaintenance::rulesWithoutOptions(const QList<ConstraintRef*>& rules,
                                                                 const QString& factor, const QStringList& removed)
{
    QList<ConstraintRef*> kept;
    if (rules.isEmpty() || removed.isEmpty())
        return kept;
    for (ConstraintRef* rule : rules) {
        if (!rule)
            continue;
        if (!removed.contains(rule->data()->getFactorValueText(factor, kStoredUnits)))
            kept.append(new ConstraintRef(*rule));
    }
    return kept;
}

// Copies each rule and adds one variant per added option with the value "0.0". Rules differing
// only in this factor lead to the same variants, so the key decides which is kept. With rules
// {F=A, G=1} and {F=B, G=1} and C added, the first yields its copy and {F=C, G=1}; the second
// yields its copy, and its own {F=C, G=1} is deleted as already seen. Three rules result.
QList<ConstraintRef*> RuleOptionMaintenance::rulesWithAddedOptions(const QList<ConstraintRef*>& rules,
                                                                   const QString& factor, const QStringList& added)
{
    QList<ConstraintRef*> result;
    if (rules.isEmpty() || added.isEmpty())
        return result;
    QMap<KeyType, ConstraintRef*> seen;
    for (ConstraintRef* rule : rules) {
        if (!rule || seen.contains(rule->data()->getRuleKey()))
            continue;
        result.append(new ConstraintRef(*rule));
        for (const QString& option : added) {
            auto* copy = new ConstraintRef(*rule);
            if (FactorRef* reference = copy->data()->getFactor(factor))
                reference->setValue(option);
            copy->data()->setValue(QStringLiteral("0.0"), true);
            const KeyType key = copy->data()->getRuleKey();
            if (seen.contains(key)) {
                delete copy;
                continue;
            }
            result.append(copy);
            seen.insert(key, copy);
        }
    }
    return result;
}

// Hands each constraint that has tables the keys its rules still have, so the tables can be cut
// down to them. Constraints with no key left are passed over.
int RuleOptionMaintenance::prune2DTables()
{
    if (!mTables)
        return 0;
    ConstraintRefSetData* store = mRuleSet->data();
    const QList<KeyType> keys = store->getRuleKeys();
    for (const QString& name : constraintNames()) {
        if (!mTables->hasTables(name))
            continue;
        const int id = store->getConstraintId(name);
        QList<KeyType> ownKeys;
        for (const KeyType& key : keys) {
            // The id is tested for being negative before the cast: -1 as a quint32 would be
            // 4294967295 and be compared as if it were a real id.
            if (id >= 0 && key.mConstraintId == static_cast<quint32>(id))
                ownKeys.append(key);
        }
        if (!ownKeys.isEmpty())
            mTables->pruneTables(name, ownKeys);
    }
    return 0;
}

// The handler needs no setConstraint here, since building rules uses only the name passed in and
// the rule set.
QList<ConstraintRef*> RuleOptionMaintenance::buildRulesForFactors(const QString& constraint,
                                                                  const QStringList& factorNames)
{
    ConstraintRefHandler handler(mRuleSet);
    handler.setTables(mTables);
    return handler.buildRulesForFactors(constraint, factorNames);
}

// ================================================================================================
// ConstraintRefHandler
// ================================================================================================

namespace {

// Counts the values of a found by name in b; a matches b when every value of the shorter list
// is matched.
bool factorListMatches(const QList<FactorValue*>& a, const QList<FactorValue*>& b)
{
    int equal = 0;
    for (const FactorValue* value : a) {
        for (const FactorValue* other : b) {
            if (other->getName() == value->getName()) {
                if (other->getValue() == value->getValue())
                    ++equal;
                break;
            }
        }
    }
    return equal == (a.size() <= b.size() ? a.size() : b.size());
}

// Deletes the values and empties the list, so a later call on the same list finds nothing to
// delete twice.
void deleteLists(QList<QList<FactorValue*>>& lists)
{
    for (QList<FactorValue*>& list : lists)
        qDeleteAll(list);
    lists.clear();
}

} // namespace

ConstraintRefHandler::ConstraintRefHandler(ConstraintRefSet* ruleSet)
    : mRuleSet(ruleSet), mTables(twoDTablesOf(ruleSet))
{
}

ConstraintRefHandler::~ConstraintRefHandler() = default;

// The definition is looked up once and kept; the methods that work on mName dereference it without
// a test of their own, so they need a constraint that was found. Without a rule set it is null.
bool ConstraintRefHandler::setConstraint(const QString& constraintName)
{
    mName = constraintName;
    mConstraintDef = mRuleSet ? mRuleSet->data()->getConstraintDef(constraintName) : nullptr;
    return isValid();
}

// The caller owns the returned handler. It shares this handler's rule set and tables.
ConstraintRefHandler* ConstraintRefHandler::handlerFor(const QString& constraintName) const
{
    auto* handler = new ConstraintRefHandler(mRuleSet);
    handler->setTables(mTables);
    handler->setConstraint(constraintName);
    return handler;
}

QStringList ConstraintRefHandler::factorOptions(const QString& factor) const
{
    FactorDef* definition = mRuleSet->data()->getFactorDef(factor);
    return definition ? definition->getKeyOptions() : QStringList();
}

// A snapshot of the factor values of the constraint's present rules, one list per rule. The caller
// owns the values and frees them with deleteLists.
ConstraintRefHandler::FactorValueLists ConstraintRefHandler::factorValueLists()
{
    FactorValueLists lists;
    for (ConstraintRef* rule : mRuleSet->data()->getRules(mName)) {
        if (!rule)
            continue;
        QList<FactorValue*> values = rule->data()->getFactorValues(QStringList());
        if (!values.isEmpty())
            lists.append(values);
    }
    return lists;
}

// Brings the constraint's factors to newNames: limits are checked first, then factors are removed,
// added, the children adjusted and the tables carried over. Everything that can refuse the list by
// its size or kind comes before the first change, so those returns leave the rules as they were.
// changed tells whether factors were removed or added, also when a later step fails.
int ConstraintRefHandler::setAffectingFactors(const QStringList& newNames, bool& changed)
{
    changed = false;
    ZELK_CHECK(isValid());
    ConstraintRefSetData* store = mRuleSet->data();
    const QStringList current = store->getFactorNames(mName);
    // An empty list means that the constraint is to have no factors, so its rules go as well. If
    // it had none already, nothing happens and changed stays false.
    if (newNames.isEmpty()) {
        if (!current.isEmpty()) {
            const bool ok = clearAffectingFactors();
            if (!ok) {
                logFailedCheck("ok", __FILE__, __LINE__);
                return recordStatus(StatusInternal, __FILE__, __LINE__);
            }
            changed = true;
        }
        return 0;
    }
    // The limit grows with the constraint's own list of affecting factors: with 3 of them, 10
    // names pass and 11 are refused.
    if (newNames.size() > store->getAffectingFactors(mName, 0).size() + 7)
        return 876009;
    int areaFactors = 0;
    for (const QString& name : newNames) {
        FactorDef* definition = store->getFactorDef(name);
        // Counts only factors whose sole supported entity type is Area; one that supports Area
        // among others does not count. A single such factor is accepted, two are not.
        if (definition && definition->getSupportedEntityTypes() == QStringList(QStringLiteral("Area")))
            ++areaFactors;
    }
    if (areaFactors >= 2)
        return 876010;

    FactorValueLists snapshot;
    const bool withTables = mTables && mTables->hasTables(mName);
    // Taken before the first change, because it is read from the live rules and restore2DTables
    // needs the old combinations to find each table's origin.
    if (withTables)
        snapshot = factorValueLists();

    // Names in this list are never taken away here, even when newNames leaves them out.
    const QStringList detalization = store->getAffectingFactors(QString(), 0);
    QStringList removed;
    for (const QString& name : current) {
        if (!newNames.contains(name) && !detalization.contains(name))
            removed.append(name);
    }
    if (!removed.isEmpty()) {
        if (!removeFactorsFromRules(removed, false)) {
            deleteLists(snapshot);
            return 876008;
        }
        changed = true;
    }
    // Read again, as the removal above has changed the constraint's factors. Only names still
    // absent are added.
    const QStringList now = store->getFactorNames(mName);
    QStringList added;
    for (const QString& name : newNames) {
        if (!now.contains(name))
            added.append(name);
    }
    if (!added.isEmpty()) {
        if (!addFactorsToRules(added)) {
            deleteLists(snapshot);
            return 876007;
        }
        changed = true;
    }
    propagateRemovalToChildren(removed);
    int status = 0;
    if (withTables)
        status = restore2DTables(snapshot);
    deleteLists(snapshot);
    if (status != 0)
        return recordStatus(status, __FILE__, __LINE__);
    return 0;
}

// Own rules of the children go first when the constraint is a Parent, then its factors, then its
// own rules. Only the last step decides the result.
bool ConstraintRefHandler::clearAffectingFactors()
{
    ConstraintRefSetData* store = mRuleSet->data();
    if (mConstraintDef->data()->getConstraintType() == ConstraintType::Parent) {
        for (IConstraintDef* child : mConstraintDef->getChildren()) {
            const QString childName = child->data()->name();
            if (!store->getOwnRules(childName).isEmpty())
                store->removeConstraintRules(childName, true);
        }
    }
    removeFactorsFromRules(store->getFactorNames(mName), false);
    return store->removeConstraintRules(mName, true);
}

// Does not strip single factors from existing rules. It takes off all factors and builds the rules
// anew from those remaining, starting from an empty rule list, so the new rules begin without the
// old values. If no factor remains, nothing is built and the result is true.
bool ConstraintRefHandler::removeFactorsFromRules(const QStringList& removed, bool clearAll)
{
    if (removed.isEmpty())
        return true;
    ConstraintRefSetData* store = mRuleSet->data();
    if (clearAll)
        return store->removeConstraintRules(mName, false);
    const QStringList current = store->getFactorNames(mName);
    for (const QString& factor : current)
        mRuleSet->removeFactor(mName, factor);
    QStringList remaining;
    for (const QString& factor : current) {
        if (!removed.contains(factor))
            remaining.append(factor);
    }
    return addFactorsOneByOne(remaining, QList<ConstraintRef*>());
}

// Factors from the common list returned for an empty constraint name start from rules built out of
// the full value map; others extend the rules the constraint has. One call must hold one kind
// only, as a mix fails the size assertion.
bool ConstraintRefHandler::addFactorsToRules(const QStringList& added)
{
    if (added.isEmpty())
        return true;
    return guarded(false, [&] {
        ZELK_ASSERT(mConstraintDef != NULL);
        const QStringList detalization = mRuleSet->data()->getAffectingFactors(QString(), 0);
        QStringList csFactors;
        for (const QString& name : added) {
            if (detalization.contains(name))
                csFactors.append(name);
        }
        if (csFactors.isEmpty())
            return addFactorsOneByOne(added, mRuleSet->data()->getRules(mName));
        const QStringList& factorNames = added;
        ZELK_ASSERT(factorNames.size() == csFactors.size());
        // The rules built from the full value map are this handler's; the extended ones are new.
        const QList<ConstraintRef*> baseRules = buildRulesFromFullMap();
        const bool added_ = addFactorsOneByOne(added, baseRules);
        // Can be freed here because extendRules copies its input, and after the first factor
        // addFactorsOneByOne goes on with the store's rules instead of these.
        qDeleteAll(baseRules);
        return added_;
    });
}

// Generates every combination of the constraint's present factors and gives each the value found
// for it in the full value map. Combinations without a value are dropped. The caller owns the
// copies returned.
QList<ConstraintRef*> ConstraintRefHandler::buildRulesFromFullMap()
{
    ConstraintRefSetData* store = mRuleSet->data();
    ConstraintDefSet* definitions = store->constraintDefSet();
    IConstraintDef* base = mConstraintDef;
    // For an ungrouped constraint the values may be filed under its group's definition, so that
    // definition's id serves for the second lookup.
    if (definitions && definitions->isUngrouped(mName)) {
        if (IConstraintDef* parent = store->getConstraintDef(mConstraintDef->data()->group()))
            base = parent;
    }
    const quint32 baseId = base->data()->getId();
    const QMap<KeyType, ConstraintRef*> full = store->getFullValueMap(mName);
    QList<ConstraintRef*> generated = buildRulesForFactors(mName, store->getFactorNames(mName));
    QList<ConstraintRef*> copies;
    for (ConstraintRef* g : generated) {
        const KeyType key = g->data()->getRuleKey();
        KeyType baseKey = key;
        baseKey.mConstraintId = baseId;
        // The constraint's own key wins over the base one. With id 12 for the constraint and 5 for
        // its group, the key is tried with 12 first and then, otherwise unchanged, with 5.
        ConstraintRef* giver = full.contains(key) ? full.value(key) : full.value(baseKey, nullptr);
        if (!full.contains(key) && !full.contains(baseKey))
            continue;
        ConstraintRef* parentCRef = giver;
        ZELK_ASSERT(parentCRef != NULL);
        auto* copy = new ConstraintRef(*g);
        copy->data()->setValue(giver->data()->getStoredValueText(), false);
        copies.append(copy);
    }
    qDeleteAll(generated);
    return copies;
}

// Each factor multiplies the rules by its options, and the result is stored before the next factor
// is taken. Without rules to start from, the first factor creates them: options {A, B} give two
// rules, and a second factor with three options makes them six. A factor without options cannot
// start a list, since storeRules refuses an empty one.
bool ConstraintRefHandler::addFactorsOneByOne(const QStringList& factors, QList<ConstraintRef*> rules)
{
    ConstraintRefSetData* store = mRuleSet->data();
    for (const QString& factor : factors) {
        const QStringList options = factorOptions(factor);
        mRuleSet->addFactor(mName, factor, false);
        bool success = false;
        if (rules.isEmpty()) {
            success = storeRules(createRulesForFactor(mName, factor, options, false));
        } else {
            success = storeRules(extendRules(factor, rules, options, false));
            // Children with own rules do not take over the parent's new ones, so theirs are
            // extended by the same factor. Children without own rules are skipped.
            if (success && mConstraintDef->data()->getConstraintType() != ConstraintType::Leaf) {
                for (IConstraintDef* child : mConstraintDef->getChildren()) {
                    const QString childName = child->data()->name();
                    const QList<ConstraintRef*> own = store->getOwnRules(childName);
                    if (own.isEmpty())
                        continue;
                    std::unique_ptr<ConstraintRefHandler> childHandler(handlerFor(childName));
                    mRuleSet->addFactor(childName, factor, false);
                    childHandler->storeRules(childHandler->extendRules(factor, own, options, false));
                }
            }
        }
        if (!success) {
            guarded(0, [] {
                const bool success = false;
                ZELK_ASSERT(success == true);
                return 0;
            });
            return false;
        }
        // The rules passed in are outdated once the store has replaced them, so the next factor
        // must extend what the store holds now.
        rules = store->getRules(mName);
    }
    return true;
}

// The rule starts with an empty value text. Its units are Mil only if the definition exists and
// its value type is named "mil"; in all other cases it has no units.
void ConstraintRefHandler::initNewRule(ConstraintRef* rule, const QString& constraintName, bool)
{
    ConstraintRefData* data = rule->data();
    data->setName(constraintName);
    IConstraintDef* definition = mRuleSet->data()->getConstraintDef(constraintName);
    data->setConstraintDef(definition);
    const bool mil = definition && definition->data()->valueTypeName() == QLatin1String("mil");
    data->setUnits(mil ? UlmarGenerics::Units::Mil : UlmarGenerics::Units::NoUnits);
    data->setValue(QString(), true);
}

bool ConstraintRefHandler::addFactorValue(const QString& factor, const QString& value, ConstraintRef* rule, bool)
{
    FactorDef* definition = mRuleSet->data()->getFactorDef(factor);
    if (!definition)
        return false;
    // Only a result of 1 means that the rule took the reference. Otherwise it still belongs to
    // this method and is deleted, and the caller decides what becomes of the rule.
    auto* factorRef = new FactorRef(rule, definition, value);
    if (rule->data()->appendFactor(factorRef, true) == 1)
        return true;
    delete factorRef;
    return false;
}

// One new rule per option, all or nothing: if one option cannot be added, the rules built so far
// are deleted and the list comes back empty. The caller owns the rules.
QList<ConstraintRef*> ConstraintRefHandler::createRulesForFactor(const QString& constraintName, const QString& factor,
                                                                 const QStringList& options, bool mark)
{
    QList<ConstraintRef*> rules;
    for (const QString& option : options) {
        auto* rule = new ConstraintRef(mRuleSet);
        initNewRule(rule, constraintName, mark);
        if (!addFactorValue(factor, option, rule, mark)) {
            delete rule;
            qDeleteAll(rules);
            guarded(0, [] {
                const bool success = false;
                ZELK_ASSERT(success == true);
                return 0;
            });
            return QList<ConstraintRef*>();
        }
        rules.append(rule);
    }
    return rules;
}

// Combines every option with every rule, options in the outer loop: rules {r1, r2} and options {A,
// B} give r1+A, r2+A, r1+B, r2+B. The input rules are neither changed nor deleted. Without options
// plain copies come back, so such a factor does not wipe out the list.
QList<ConstraintRef*> ConstraintRefHandler::extendRules(const QString& factor, const QList<ConstraintRef*>& rules,
                                                        const QStringList& options, bool mark)
{
    if (options.isEmpty()) {
        QList<ConstraintRef*> copies;
        for (ConstraintRef* rule : rules)
            copies.append(new ConstraintRef(*rule));
        return copies;
    }
    QList<ConstraintRef*> extended;
    for (const QString& option : options) {
        for (ConstraintRef* rule : rules) {
            auto* copy = new ConstraintRef(*rule);
            if (addFactorValue(factor, option, copy, mark))
                extended.append(copy);
            else
                delete copy;
        }
    }
    return extended;
}

// Takes charge of the rules in either case: they are deleted here if they cannot be stored, so
// callers must not touch them afterwards. An empty list counts as failure and leaves the stored
// rules as they are.
bool ConstraintRefHandler::storeRules(const QList<ConstraintRef*>& rules)
{
    ConstraintRefSetData* store = mRuleSet->data();
    if (!store->constraintDefSet() || !store->factorDefSet() || rules.isEmpty()) {
        qDeleteAll(rules);
        return false;
    }
    return store->replaceRules(mName, rules);
}

// A child's own rules were made with the removed factors, so they are dropped whole rather than
// reduced. A Leaf has no children to treat.
bool ConstraintRefHandler::propagateRemovalToChildren(const QStringList& removed)
{
    if (removed.isEmpty() || mConstraintDef->data()->getConstraintType() == ConstraintType::Leaf)
        return true;
    ConstraintRefSetData* store = mRuleSet->data();
    for (IConstraintDef* child : mConstraintDef->getChildren()) {
        const QString childName = child->data()->name();
        if (!store->getOwnRules(childName).isEmpty())
            store->removeConstraintRules(childName, false);
    }
    return true;
}

// Builds the full product of the factors' options, one factor at a time; options counts of 3 and 2
// give 6 rules. A first factor without options ends it with an empty list, while a later one
// leaves the number of rules unchanged. Nothing is stored, and the caller owns the result.
QList<ConstraintRef*> ConstraintRefHandler::buildRulesForFactors(const QString& constraintName,
                                                                 const QStringList& factorNames)
{
    ConstraintDefSet* definitions = mRuleSet ? mRuleSet->data()->constraintDefSet() : nullptr;
    const bool mark = definitions && definitions->isUngrouped(constraintName);
    QList<ConstraintRef*> rules;
    for (int i = 0; i < factorNames.size(); ++i) {
        const QStringList options = factorOptions(factorNames.at(i));
        QList<ConstraintRef*> next = i == 0 ? createRulesForFactor(constraintName, factorNames.at(i), options, mark)
                                            : extendRules(factorNames.at(i), rules, options, mark);
        // extendRules has made copies, so the previous round's rules are no longer needed.
        if (i > 0)
            qDeleteAll(rules);
        rules = next;
        if (rules.isEmpty())
            return rules;
    }
    return rules;
}

// Moves the tables from the old factor combinations to the new ones, for this constraint and,
// unless it is a Leaf, its children. The snapshot remains the caller's to free.
int ConstraintRefHandler::restore2DTables(const FactorValueLists& snapshot)
{
    ZELK_CHECK_AS(mTables != nullptr, "constraints2dTables != 0", StatusInternal);
    QStringList names(mName);
    if (mConstraintDef->data()->getConstraintType() != ConstraintType::Leaf) {
        for (IConstraintDef* child : mConstraintDef->getChildren())
            names.append(child->data()->name());
    }
    FactorValueLists now = factorValueLists();
    bool copy = true;
    // With equal counts the combinations may be the same in another order. If each old one matches
    // exactly one new one and no new one is matched twice, the tables still fit and stay. If not,
    // none is copied and the old ones are removed.
    if (snapshot.size() == now.size()) {
        QSet<int> recorded;
        bool corresponds = true;
        for (const QList<FactorValue*>& s : snapshot) {
            for (int j = 0; j < now.size(); ++j) {
                if (s.size() == now.at(j).size() && factorListMatches(s, now.at(j))) {
                    if (recorded.contains(j))
                        corresponds = false;
                    recorded.insert(j);
                }
            }
        }
        if (corresponds && recorded.size() == snapshot.size()) {
            deleteLists(now);
            return 0;
        }
        copy = false;
    }
    if (copy) {
        // Each new combination takes the table of the first old one it agrees with. After adding B
        // to {A=1}, both {A=1, B=x} and {A=1, B=y} receive the table of {A=1}; after removing B,
        // {A=1} receives that of whichever of the two comes first.
        for (const QList<FactorValue*>& n : now) {
            for (const QList<FactorValue*>& s : snapshot) {
                if (!factorListMatches(n, s))
                    continue;
                for (const QString& name : names)
                    mTables->copyTable(name, s, n);
                break;
            }
        }
    }
    // Runs after the copying, which still reads from the old tables.
    for (const QList<FactorValue*>& s : snapshot) {
        for (const QString& name : names)
            mTables->removeTable(name, s);
    }
    deleteLists(now);
    return 0;
}

// ================================================================================================
// ParentChildConstraintHandler
// ================================================================================================

ParentChildConstraintHandler::~ParentChildConstraintHandler() = default;

// The lists hold plain pointers, so clearing them deletes no rule; those that came from the store
// stay there.
void ParentChildConstraintHandler::setConstraint(ConstraintRefSet* ruleSet, IConstraintDef* definition)
{
    mRuleSet = ruleSet;
    mConstraintDef = definition;
    mRules.clear();
    mCollectedRules.clear();
}

// Adds the affecting factors that the constraint's rules do not use yet. A constraint without any
// factors is left as it is and counts as success.
bool ParentChildConstraintHandler::addMissingFactors()
{
    return guarded(false, [&] {
        ZELK_ASSERT(mConstraintDef != NULL);
        ZELK_ASSERT(mRuleSet != NULL);
        ConstraintRefSetData* store = mRuleSet->data();
        const QString name = mConstraintDef->data()->name();
        const QStringList factorNames = store->getFactorNames(name);
        if (factorNames.isEmpty())
            return true;
        // A Leaf is asked for its own affecting factors, any other type for the common ones.
        const QStringList detalization = mConstraintDef->data()->getConstraintType() == ConstraintType::Leaf
                                             ? store->getAffectingFactors(name, 1)
                                             : store->getCommonAffectingFactors(name, 1);
        const QStringList missing = missingFrom(detalization, factorNames);
        if (!missing.isEmpty()) {
            ConstraintRefHandler handler(mRuleSet);
            handler.setConstraint(name);
            bool changed = false;
            // The present names are passed along with the missing ones, since setAffectingFactors
            // would take a name left out as one to remove.
            const int status = handler.setAffectingFactors(factorNames + missing, changed);
            // 876009 is returned when there are too many names, before anything is changed, so the
            // constraint simply goes on with the factors it has.
            if (status != 0 && status != 876009)
                raiseStatus(status, __FILE__, __LINE__);
        }
        return true;
    });
}

// Fills mCollectedRules with a full set of rules for the constraint, whether they are its own,
// inherited, or combined from both. Without own factors the present rules suffice. With own
// factors every combination is generated, and each takes its value from a present rule or from one
// of the group's. Gives false when there are no rules to begin with.
bool ParentChildConstraintHandler::collectChildRules()
{
    if (!mConstraintDef || !mRuleSet)
        return false;
    return guarded(false, [&] {
        ConstraintRefSetData* store = mRuleSet->data();
        const QString name = mConstraintDef->data()->name();
        mRules = store->getRules(name);
        if (mRules.isEmpty())
            return false;
        QMap<KeyType, ConstraintRef*> byKey;
        for (ConstraintRef* rule : mRules) {
            IConstraintDef* own = rule->data()->getConstraintDef();
            if (!own || own->data()->getConstraintType() != ConstraintType::Leaf) {
                // Inherited from the Parent: a copy, so that the Leaf may own it.
                auto* copy = new ConstraintRef(*rule);
                byKey.insert(copy->data()->getRuleKey(), copy);
            } else {
                byKey.insert(rule->data()->getRuleKey(), rule);
            }
        }
        const QStringList ownFactors = store->getOwnFactorNames(name);
        QList<ConstraintRef*> result;
        if (ownFactors.isEmpty()) {
            result = byKey.values();
        } else {
            IConstraintDef* cd = store->getConstraintDef(mConstraintDef->data()->group());
            ZELK_ASSERT(cd != NULL);
            // Rules of the group's constraint only fill gaps: where both have a rule for a key,
            // the one already in byKey stays.
            QMap<KeyType, ConstraintRef*> fullMap = byKey;
            for (ConstraintRef* rule : store->getRules(cd->data()->name())) {
                const KeyType key = rule->data()->getRuleKey();
                if (!fullMap.contains(key))
                    fullMap.insert(key, rule);
            }
            ConstraintRefHandler handler(mRuleSet);
            QList<ConstraintRef*> generated = handler.buildRulesForFactors(name, store->getFactorNames(name));
            QMap<KeyType, ConstraintRef*> ordered;
            for (ConstraintRef* g : generated) {
                KeyType key = g->data()->getRuleKey();
                ConstraintRef* parentCRef = fullMap.value(key, nullptr);
                // A combination without a rule under its full key falls back to the group's: the
                // key is made again with the own factors passed in and given the group's id. One
                // of the two must be found, or the assertion fails.
                if (!fullMap.contains(key)) {
                    key = g->data()->getRuleKey(ownFactors);
                    key.mConstraintId = cd->data()->getId();
                    ZELK_ASSERT(fullMap.contains(key));
                    parentCRef = fullMap.value(key, nullptr);
                }
                ZELK_ASSERT(parentCRef != NULL);
                g->data()->setValue(parentCRef->data()->getStoredValueText(), false);
                ordered.insert(g->data()->getRuleKey(), g);
            }
            // The copies made above that no generated rule replaced are not handed out.
            for (ConstraintRef* rule : std::as_const(byKey)) {
                if (!mRules.contains(rule))
                    delete rule;
            }
            result = ordered.values();
        }
        // Whatever their origin, the collected rules now all carry this constraint's definition
        // and name. They come in key order, as both lists are taken from maps sorted by key.
        for (ConstraintRef* rule : result) {
            rule->data()->setConstraintDef(mConstraintDef);
            rule->data()->setName(name);
            mCollectedRules.append(rule);
        }
        return true;
    });
}

} // namespace ZELK
