/*
 * Keeps the rules of constraints in memory, by constraint name and newest first, and answers value
 * lookups by rule key from a cache of value texts. Rules that were read wait in mPacked and become
 * ConstraintRef records in mRules when makeRecords is called for their name, so code that needs
 * the records calls it before looking into mRules. Adding, taking out and replacing rules keeps
 * lists, cache and mRuleCount in step. Lookups by key first rebuild a stale cache, and a Leaf
 * constraint without a value falls back to its Parent. Factor lists, thresholds and modified flags
 * are kept beside the rules.
 */
#include "zelk_rulestore.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "Units.h"
#include "gen_base_low.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_rulehelpers.h"

namespace ZELK {

using namespace rulehelpers;

namespace {

// Factors with this evaluation method are the ones named to getRuleKey when a Leaf's rule finds no
// Parent rule under its own key; getFullValueMap and ruleDiffersFromParent must use the same
// method, or they would pair rules differently.
constexpr int kDetalizationMethod = EvaluationMethod::EvaluationMethodDetalization;

} // namespace

ISupplierDef::~ISupplierDef() = default;
TwoDTableStore::~TwoDTableStore() = default;

// ================================================================================================
// ConstraintRefSetData
// ================================================================================================

// Per factor: the answers given for its values, kept while its options, units and value type
// are those they were given for. Results that come with a report (a value that cannot be placed)
// are not kept, so the report is made each time.
struct ConstraintRefSetData::Memos {
    // Reaching the limit empties the whole table rather than dropping single entries. That costs
    // only recomputing, because whatever is stored here can be asked of the definition or the rule
    // again.
    static constexpr int Limit = 4096; // distinct values per table before it starts afresh

    // The first three fields are the state the answers depend on, compared on each access by of().
    // Texts and numbers have separate tables, so the text "5" and the number 5.0 never share an
    // answer.
    struct PerFactor {
        QString options;
        int factorUnits = -1;
        int valueType = -1;
        // Units the two byte tables were filled for; keyByteOf empties those two when it is asked
        // with others. The option tables do not depend on it.
        int keyUnits = -1;
        QHash<QString, quint8> textBytes;
        QHash<quint64, quint8> numberBytes;
        QHash<QString, bool> textInOptions;
        QHash<quint64, bool> numberInOptions;
    };

    // Gives the factor's entry, emptied first if its options, units or value type have changed.
    // The reference points into the hash, and adding an entry for another factor may move it, so
    // use it up before calling this again.
    PerFactor& of(FactorDef* factor)
    {
        // A factor met for the first time gets a blank entry here. Whether or not the comparison
        // below then resets it, its tables start empty.
        PerFactor& entry = factors[factor];
        const QString options = factor->getOptions();
        if (entry.options != options || entry.factorUnits != factor->getUnits() ||
            entry.valueType != factor->getValueType()) {
            // Replacing the whole entry drops the four tables together and puts keyUnits back to
            // -1, so no answer given under the old options survives.
            entry = PerFactor();
            entry.options = options;
            entry.factorUnits = factor->getUnits();
            entry.valueType = factor->getValueType();
        }
        return entry;
    }

    // Looks the key up and runs compute only on a miss. An answer equal to notKept is returned but
    // not stored, so the next call with that key computes, and reports, again.
    template <typename Key, typename Value, typename Compute>
    static Value remembered(QHash<Key, Value>& table, const Key& key, Compute&& compute, const Value& notKept)
    {
        const auto found = table.constFind(key);
        if (found != table.cend())
            return found.value();
        const Value value = compute();
        if (value != notKept) {
            // The table is emptied before the insertion, so one with 4096 entries goes on with
            // just the new one.
            if (table.size() >= Limit)
                table.clear();
            table.insert(key, value);
        }
        return value;
    }
    // The same, every answer kept.
    template <typename Key, typename Value, typename Compute>
    static Value remembered(QHash<Key, Value>& table, const Key& key, Compute&& compute)
    {
        const auto found = table.constFind(key);
        if (found != table.cend())
            return found.value();
        const Value value = compute();
        if (table.size() >= Limit)
            table.clear();
        table.insert(key, value);
        return value;
    }

    // Copies the double's bits so that numbers can serve as exact hash keys. Values differing in
    // the last bit are separate entries, 0.0 and -0.0 too, while a NaN finds its own entry again,
    // which comparing doubles would not allow.
    static quint64 bitsOf(double number)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof(bits));
        return bits;
    }

    // Keyed by the definition's address, which says nothing about its present content; that is why
    // of() compares the properties each time.
    QHash<FactorDef*, PerFactor> factors;
    // Cache texts of numeric rules by (units << 8 | value type), then by the value's text.
    QHash<int, QHash<QString, QString>> valueTexts;
};

// The key byte for a factor value, remembered per factor. Only texts and doubles have a memo
// table; a value of another type goes straight to the definition.
quint8 ConstraintRefSetData::keyByteOf(FactorDef* factor, const QVariant& value, int units)
{
    const int type = value.userType();
    if (type != QMetaType::QString && type != QMetaType::Double)
        return factor->valueKeyIndex(value, units);
    Memos::PerFactor& memo = mMemos->of(factor);
    // Bytes hold for one choice of units. Asked with units 1, 1 and 2, the second call can be
    // answered from the table, while the third empties both tables and starts again.
    if (memo.keyUnits != units) {
        memo.textBytes.clear();
        memo.numberBytes.clear();
        memo.keyUnits = units;
    }
    const auto compute = [&]() { return factor->valueKeyIndex(value, units); };
    // 255 is passed as the answer not to keep: it stands for a value that cannot be placed, and a
    // stored one would silence the report on later calls.
    if (type == QMetaType::QString)
        return Memos::remembered(memo.textBytes, value.toString(), compute, quint8(255));
    return Memos::remembered(memo.numberBytes, Memos::bitsOf(value.toDouble()), compute, quint8(255));
}

// Remembers for each factor whether a value is among its options. Without a definition, or for a
// value that is neither text nor double, the reference is asked directly.
bool ConstraintRefSetData::valueInOptions(const FactorRef& reference)
{
    FactorDef* factor = reference.getFactorDef();
    const QVariant value = reference.getValue();
    const int type = value.userType();
    if (!factor || (type != QMetaType::QString && type != QMetaType::Double))
        return reference.isValueInOptions();
    Memos::PerFactor& memo = mMemos->of(factor);
    // The answer is kept either way: a value that is no option is reported by the caller.
    const auto compute = [&]() { return reference.isValueInOptions(); };
    if (type == QMetaType::QString)
        return Memos::remembered(memo.textInOptions, value.toString(), compute);
    return Memos::remembered(memo.numberInOptions, Memos::bitsOf(value.toDouble()), compute);
}

// The text under which a rule's value goes into the key cache. For numeric types it is remembered,
// so many rules with the same value, units and type format it once; both paths format with the
// same arguments and so give the same text.
QString ConstraintRefSetData::cacheTextOf(ConstraintRefData& rule)
{
    IConstraintDef* definition = rule.getConstraintDef();
    const int valueType = definition ? definition->data()->getValueType() : -1;
    if (!isNumericType(valueType))
        return rule.getValueText(0, false, 6);
    // Units and value type are packed into one hash key, the shift binding before the "|": units 2
    // with type 3 give 2 * 256 + 3 = 515. The type has to fit in the low eight bits for the pairs
    // to stay distinct.
    return Memos::remembered(mMemos->valueTexts[rule.getUnits() << 8 | valueType], rule.getValue().toString(),
                             [&]() { return rule.getValueText(0, false, 6); });
}

// The three definition sets and the owner stay the caller's; the destructor deletes none of them.
// Each can be null, and the methods test or assert the ones they need.
ConstraintRefSetData::ConstraintRefSetData(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs,
                                           CategoryDefSet* categoryDefs, ConstraintRefSet* owner)
    : mCatDefSet(categoryDefs), mAFDSet(factorDefs), mAPDSet(constraintDefs), mMemos(std::make_unique<Memos>()),
      mOwner(owner)
{
    // makeRecords uses packed indices on this table without a test, so this entry has to be the
    // first: it makes a missing attribute read as an empty text.
    mPackedTexts.emplace_back(); // 0: an attribute that is not there
    // With no hook set there is no table store, which is why the other methods test mTwoDTables
    // before using it.
    if (const auto makeTables = modelHooks().makeTwoDTableStore)
        mTwoDTables = makeTables(owner);
}

// Deletes the records in mRules and the table store made in the constructor. Rules still packed
// own no records, so their map cleans up by itself.
ConstraintRefSetData::~ConstraintRefSetData()
{
    for (const RuleList& rules : std::as_const(mRules))
        qDeleteAll(rules);
    delete mTwoDTables;
}

// ---- Rules read and not yet made into records

ConstraintRefSetData::PackedRules::PackedRules() = default;
ConstraintRefSetData::PackedRules::~PackedRules() = default;
// makeRecords relies on this move to lift a constraint's rules out of the map before erasing the
// entry.
ConstraintRefSetData::PackedRules::PackedRules(PackedRules&&) noexcept = default;
ConstraintRefSetData::PackedRules& ConstraintRefSetData::PackedRules::operator=(PackedRules&&) noexcept = default;

// Turns the packed rules of one constraint into records. It is const because the set of rules
// stays the same and only their form changes; mRuleCount is left alone for the same reason. With
// nothing packed it returns at once, so callers may call it freely, but they have to do so before
// looking the name up in mRules, since the list there is replaced.
void ConstraintRefSetData::makeRecords(const QString& name) const
{
    const auto found = mPacked.find(name);
    if (found == mPacked.end())
        return;
    // Taken out first, so that nothing the records ask of the store finds these rules twice.
    const PackedRules packed = std::move(found->second);
    mPacked.erase(found);
    RuleList made;
    made.reserve(static_cast<qsizetype>(packed.rules.size()));
    // The newest rule first, as addRule would have put them.
    for (auto it = packed.rules.crbegin(); it != packed.rules.crend(); ++it) {
        auto* rule = new ConstraintRef(mOwner);
        ConstraintRefData* data = rule->data();
        data->setName(name);
        data->setConstraintDef(packed.definition);
        data->setReadValue(mPackedTexts[it->value], it->units);
        // A rule's factors lie next to each other in packed.factors: firstFactor 6 with
        // factorCount 2 means entries 6 and 7.
        for (quint32 i = 0; i < it->factorCount; ++i) {
            const PackedFactor& factor = packed.factors[it->firstFactor + i];
            // The slot has two meanings. For a made factor it indexes the prototypes, otherwise
            // the definitions and internal names. A copied prototype still has to be given this
            // rule as its owner.
            if (factor.made) {
                auto* reference = new FactorRef(*packed.prototypes[factor.slot]);
                reference->setOwner(rule);
                data->adoptReadFactor(reference->getFactorDef()->getInternalName(), reference);
                continue;
            }
            auto* reference = new FactorRef(rule);
            reference->setRead(packed.definitions[factor.slot], packed.internalNames[factor.slot],
                               mPackedTexts[factor.condition], mPackedTexts[factor.value], mPackedTexts[factor.value2],
                               factor.units, factor.dontCare);
            data->adoptReadFactor(packed.internalNames[factor.slot], reference);
        }
        made.append(rule);
    }
    // Leaving here keeps an empty list out of mRules.
    if (made.isEmpty())
        return;
    // The rules made now go before the records already there. Packed P1, P2 and records R2, R1
    // become P2, P1, R2, R1. addRule makes the records first so that its new rule still ends up in
    // front.
    const auto existing = mRules.find(name);
    if (existing != mRules.end())
        made.append(existing.value());
    mRules.insert(name, made);
}

// Counts constraints that have packed rules, not the rules themselves; entries left without rules
// are passed over.
int ConstraintRefSetData::getPackedConstraintCount() const
{
    return static_cast<int>(
        std::count_if(mPacked.begin(), mPacked.end(), [](const auto& packed) { return !packed.second.rules.empty(); }));
}

void ConstraintRefSetData::makeAllRecords() const
{
    // makeRecords erases the entry it handles, so the loop takes the first one each time instead
    // of holding an iterator. The name is copied because the key inside the map dies with its
    // entry.
    while (!mPacked.empty()) {
        const QString name = mPacked.begin()->first;
        makeRecords(name);
    }
}

// Gives the rules of a constraint, and those of a Parent's group, new cache keys after reading.
// The constraint's old keys are dropped and the rules inserted again from oldest to newest, so of
// two rules with the same key the older stays and the newer is reported and deleted.
void ConstraintRefSetData::rekeyReadRules(const QString& name, void (*reportDuplicate)(const QString& constraint))
{
    QStringList names = {name};
    IConstraintDef* definition = getConstraintDef(name);
    if (definition && definition->data()->getConstraintType() == ConstraintType::Parent && constraintDefSet())
        names += constraintDefSet()->getGroupConstraints(name);
    for (const QString& constraint : std::as_const(names)) {
        IConstraintDef* constraintDef = getConstraintDef(constraint);
        if (!constraintDef)
            continue;
        makeRecords(constraint);
        const auto found = mRules.find(constraint);
        if (found == mRules.end())
            continue;
        // Rules R3, R2, R1 where R1 and R3 share a key: R1 and R2 are cached, R3 is refused, and
        // R2, R1 remain. The iterator found is used again after the loop, so neither cacheRule nor
        // the callback may change mRules.
        const RuleList read = found.value();
        mCache.removeConstraint(constraintDef->data()->getId());
        RuleList kept;
        for (auto it = read.crbegin(); it != read.crend(); ++it) { // the store has the newest first
            if (cacheRule(*(*it)->data())) {
                // The walk runs from oldest to newest, so putting each rule in front restores the
                // newest-first order.
                kept.prepend(*it);
                continue;
            }
            reportDuplicate(constraint);
            delete *it;
            --mRuleCount;
        }
        if (kept.isEmpty())
            mRules.erase(found);
        else
            found.value() = kept;
    }
}

// ---- Rules and the key cache

bool ConstraintRefSetData::addRule(ConstraintRef* rule)
{
    // On true the store owns the rule and deletes it later; on false the caller still owns it, as
    // replaceRules shows by deleting what was refused.
    if (!rule || !rule->data())
        return false;
    ConstraintRefData* data = rule->data();
    // Caching comes first because it is the step that can refuse. A rule whose key is taken leaves
    // list and count untouched.
    if (!cacheRule(*data))
        return false;
    // Rules still packed must become records before the new one goes in front. Made later, they
    // would be put ahead of it and the newest-first order would be lost.
    makeRecords(data->getName());
    mRules[data->getName()].prepend(rule);
    ++mRuleCount;
    return true;
}

// Changes the cached text only; the rule's record keeps the value it has.
bool ConstraintRefSetData::replaceValue(const KeyType& key, const QString& text) { return mCache.replace(key, text); }

// Makes the cache anew from the rules. Keys are computed from records, so packed rules have to be
// turned into records first, which makes this the costly step behind the stale test of the
// lookups.
bool ConstraintRefSetData::rebuildKeys()
{
    makeAllRecords();
    mCache.clear();
    // The answer of cacheRule is not used: a rule that is refused because its key is taken stays
    // in its list.
    for (const RuleList& rules : std::as_const(mRules))
        for (ConstraintRef* rule : rules)
            if (rule)
                cacheRule(*rule->data());
    return true;
}

// Enters the rule's key with its value text, or the key alone when the value should be a number
// and is not. False means the key was refused, which addRule and rekeyReadRules treat as a
// duplicate.
bool ConstraintRefSetData::cacheRule(ConstraintRefData& rule)
{
    const KeyType key = rule.getRuleKey();
    return rule.hasValueThatIsNoNumber() ? mCache.insertWithoutText(key) : mCache.insert(key, cacheTextOf(rule));
}

// Chooses the text as cacheRule does but overwrites what the key holds. The key is computed from
// the rule as it is now, so an entry under a key the rule had earlier is not moved.
bool ConstraintRefSetData::recacheRule(ConstraintRefData& rule)
{
    const KeyType key = rule.getRuleKey();
    return rule.hasValueThatIsNoNumber() ? mCache.replaceWithoutText(key) : mCache.replace(key, cacheTextOf(rule));
}

// Tells whether the key is cached after bringing a stale cache up to date. Code that goes on to
// read mCache directly, such as ruleDiffersFromParent, depends on that refresh.
bool ConstraintRefSetData::ensureKeyCache(const KeyType& key)
{
    if (keyCacheIsStale())
        rebuildKeys();
    return mCache.contains(key);
}

// The value text for a key, with the Parent as fallback; a null string when neither has one.
QString ConstraintRefSetData::getValue(const KeyType& key)
{
    if (keyCacheIsStale())
        rebuildKeys();
    if (const QString* text = mCache.find(key))
        return *text;
    const int parentId = getParentConstraintId(key.mConstraintId);
    if (parentId >= 0) {
        // Only the constraint id is exchanged; the factor part stays. For a Leaf with id 12 under
        // a Parent with id 10, the key is tried with 12 and then with 10.
        KeyType parentKey = key;
        parentKey.mConstraintId = static_cast<quint32>(parentId);
        if (const QString* text = mCache.find(parentKey))
            return *text;
    }
    return QString();
}

QList<KeyType> ConstraintRefSetData::getRuleKeys()
{
    if (keyCacheIsStale())
        rebuildKeys();
    return mCache.keys();
}

QList<KeyType> ConstraintRefSetData::findRuleKeys(const KeyType& pattern)
{
    if (keyCacheIsStale())
        rebuildKeys();
    return mCache.matchingKeys(pattern);
}

// Finds one cached rule that fits the pattern. There is no fallback to a Parent here, unlike in
// getValue, and text keeps its content when nothing fits.
bool ConstraintRefSetData::findFirstValue(const KeyType& pattern, KeyType& key, QString& text)
{
    if (keyCacheIsStale())
        rebuildKeys();
    const QString* found = mCache.findFirstMatch(pattern, &key);
    if (!found)
        return false;
    text = *found;
    return true;
}

QStringList ConstraintRefSetData::getConstraintNames() const
{
    // Both maps are in name order; a name may be in both.
    QStringList names;
    // Walks the two sorted maps side by side, so the result is sorted and free of duplicates
    // without a set. Records for A and C with packed rules for B and C give A, B, C.
    auto made = mRules.cbegin();
    auto packed = mPacked.cbegin();
    while (made != mRules.cend() || packed != mPacked.cend()) {
        // The map with the smaller name moves on; once one has ended, the other is run to its end.
        // On equal names both advance, which is what lists a name in both maps once.
        if (packed == mPacked.cend() || (made != mRules.cend() && made.key() < packed->first)) {
            if (!made.value().isEmpty())
                names << made.key();
            ++made;
        } else if (made == mRules.cend() || packed->first < made.key()) {
            if (!packed->second.rules.empty())
                names << packed->first;
            ++packed;
        } else {
            if (!made.value().isEmpty() || !packed->second.rules.empty())
                names << made.key();
            ++made;
            ++packed;
        }
    }
    return names;
}

// For a Leaf with a Parent these are the rules in force, so the list can hold rules that belong to
// the Parent, in key order. For other constraints it is their own rules, newest first. The
// pointers stay the store's.
QList<ConstraintRef*> ConstraintRefSetData::getRules(const QString& name)
{
    return guarded(RuleList(), [&]() {
        ZELK_ASSERT_AS(!name.isEmpty(), "!name.isEmpty()", StatusInternal);
        if (getParentConstraintDef(name))
            return getFullValueMap(name).values();
        makeRecords(name);
        return mRules.value(name);
    });
}

// The rules stored under the name itself, without anything inherited. An empty name gives an empty
// list here, where getRules fails an assertion.
QList<ConstraintRef*> ConstraintRefSetData::getOwnRules(const QString& name) const
{
    if (name.isEmpty())
        return RuleList();
    makeRecords(name);
    return mRules.value(name);
}

// Adds records and packed rules without turning one into the other, so asking for a count stays
// cheap: 2 records and 4 packed rules give 6.
int ConstraintRefSetData::getRuleCount(const QString& name) const
{
    const auto packed = mPacked.find(name);
    const int notMade = packed == mPacked.end() ? 0 : static_cast<int>(packed->second.rules.size());
    const auto made = mRules.constFind(name);
    return (made == mRules.cend() ? 0 : static_cast<int>(made->size())) + notMade;
}

QHash<QString, int> ConstraintRefSetData::getRuleCounts() const
{
    QHash<QString, int> counts;
    counts.reserve(qsizetype(mPacked.size()) + mRules.size());
    // Counts are added up because a name can occur in both maps. A name without rules is absent
    // from the result rather than present with 0.
    for (auto it = mRules.cbegin(); it != mRules.cend(); ++it)
        if (!it.value().isEmpty())
            counts[it.key()] += int(it.value().size());
    for (const auto& [name, packed] : mPacked)
        if (!packed.rules.empty())
            counts[name] += int(packed.rules.size());
    return counts;
}

// The rules in force for a constraint by key: the Parent's rules, with those the Leaf overrides
// replaced by the Leaf's own. With a Parent (id 10) holding rules for a and b and a Leaf (id 12)
// holding one for a, the result is 12/a from the Leaf and 10/b from the Parent. A constraint that
// is not ungrouped gives just its own rules.
QMap<KeyType, ConstraintRef*> ConstraintRefSetData::getFullValueMap(const QString& name)
{
    QMap<KeyType, ConstraintRef*> fullMap;
    guardedRun([&] {
        ZELK_ASSERT_AS(!name.isEmpty(), "!name.isEmpty()", StatusInternal);
        const bool merge = mAPDSet && mAPDSet->isUngrouped(name);
        IConstraintDef* base = merge ? getParentConstraintDef(name) : getConstraintDef(name);
        if (!base)
            return;
        // Both names have to be made into records before the loops below, which read mRules alone
        // and would miss packed rules.
        makeRecords(base->data()->name());
        makeRecords(name);
        for (ConstraintRef* rule : mRules.value(base->data()->name()))
            if (rule)
                fullMap.insert(rule->data()->getRuleKey(), rule);
        if (!merge)
            return;
        const quint32 baseId = base->data()->getId();
        QStringList detalizationNames;
        bool detalizationKnown = false;
        QList<KeyType> inherited;
        for (ConstraintRef* rule : mRules.value(name)) {
            if (!rule)
                continue;
            const KeyType ownKey = rule->data()->getRuleKey();
            KeyType parentKey = ownKey;
            parentKey.mConstraintId = baseId;
            // No Parent rule under the Leaf's full key: the key is built again with the names of
            // the detalization factors, and a Parent rule must exist under that one. The names are
            // looked up at the first need and kept for the remaining rules.
            if (!fullMap.contains(parentKey)) {
                if (!detalizationKnown) {
                    detalizationNames = getFactorNamesByEvalMethod(name, kDetalizationMethod);
                    detalizationKnown = true;
                }
                parentKey = rule->data()->getRuleKey(detalizationNames);
                parentKey.mConstraintId = baseId;
                ZELK_ASSERT_AS(fullMap.contains(parentKey), "fullMap.contains(parentKey)", StatusInternal);
            }
            fullMap.insert(ownKey, rule);
            inherited.append(parentKey); // removed once below, however often it repeats
        }
        // Several Leaf rules can lead to the same Parent rule. Removed inside the loop, it would
        // be gone when the second of them looks for it, and the assertion above would fail.
        for (const KeyType& key : std::as_const(inherited))
            fullMap.remove(key);
    });
    return fullMap;
}

// Takes a rule out of its list without deleting it or touching the cache; both are left to the
// caller. It looks at records only, which suffices because a rule one can point to is a record. A
// list that becomes empty loses its entry.
void ConstraintRefSetData::takeOutRule(ConstraintRef* rule)
{
    const auto it = mRules.find(rule->data()->getName());
    if (it == mRules.end())
        return;
    if (it.value().removeOne(rule))
        --mRuleCount;
    if (it.value().isEmpty())
        mRules.erase(it);
}

// Hands the constraint's rules over: they leave list, cache and count, and the caller has to
// delete or add them again. Tables of the table store are not affected.
ConstraintRefSetData::RuleList ConstraintRefSetData::takeConstraintRules(const QString& name)
{
    makeRecords(name);
    const auto it = mRules.find(name);
    if (it == mRules.end())
        return {};
    const RuleList rules = it.value();
    if (!mCache.isEmpty()) {
        if (IConstraintDef* definition = getConstraintDef(name))
            mCache.removeConstraint(definition->data()->getId());
    }
    mRules.erase(it);
    mRuleCount -= static_cast<int>(rules.size());
    return rules;
}

// Having nothing to remove counts as success, for an empty name as for a constraint without rules.
bool ConstraintRefSetData::removeConstraintRules(const QString& name, bool withTables)
{
    if (name.isEmpty())
        return true;
    makeRecords(name);
    if (!mRules.contains(name))
        return true;
    qDeleteAll(takeConstraintRules(name));
    if (withTables && mTwoDTables)
        mTwoDTables->removeTables(name);
    return true;
}

bool ConstraintRefSetData::replaceRules(const QString& name, const QList<ConstraintRef*>& rules)
{
    // Rules of the store handed back in the list stay alive: only the others are deleted.
    for (ConstraintRef* rule : takeConstraintRules(name))
        if (!rules.contains(rule))
            delete rule;
    for (ConstraintRef* rule : rules) {
        if (!rule)
            continue;
        if (rule->data()->getName() != name)
            return false;
        // A refused rule is deleted here, so the caller must not use the pointers of its list
        // afterwards without asking the store again.
        if (!addRule(rule))
            delete rule;
    }
    return true;
}

// Touches the constraint's own rules only; those a Leaf takes from its Parent keep the factor.
void ConstraintRefSetData::removeFactorFromRules(const QString& name, const QString& factor)
{
    makeRecords(name);
    for (ConstraintRef* rule : mRules.value(name))
        if (rule)
            rule->data()->removeFactor(factor);
}

// Deletes the member rules that say the same as the Parent's and answers how many. Lookups lose
// nothing by it, as getValue falls back to the Parent. The count grows member by member, so if an
// assertion fails on the way it still tells what was removed.
int ConstraintRefSetData::removeRedundantChildRules(IConstraintDef* definition)
{
    int removed = 0;
    guardedRun([&] {
        ZELK_ASSERT_AS(definition, "cDef != NULL", StatusInternal);
        const QString parentName = definition->data()->name();
        // A Parent without rules leaves nothing to compare with; each member rule would then only
        // be reported as having no counterpart.
        if (definition->data()->getConstraintType() != ConstraintType::Parent || getOwnRules(parentName).isEmpty())
            return;
        const QStringList members = mAPDSet ? mAPDSet->getGroupMembers(parentName) : QStringList();
        for (const QString& member : members) {
            IConstraintDef* childDef = getConstraintDef(member);
            ZELK_ASSERT_AS(childDef, "childDef != NULL", StatusInternal);
            removed += removeRulesEqualToParent(definition, childDef);
        }
    });
    return removed;
}

int ConstraintRefSetData::removeRulesEqualToParent(IConstraintDef* parentDef, IConstraintDef* childDef)
{
    ZELK_ASSERT_AS(parentDef, "parentDef != NULL", StatusInternal);
    ZELK_ASSERT_AS(childDef, "childDef != NULL", StatusInternal);
    int removed = 0;
    makeRecords(childDef->data()->name());
    // A copy of the list is walked, because takeOutRule changes the one in mRules.
    const RuleList rules = mRules.value(childDef->data()->name());
    for (ConstraintRef* rule : rules) {
        if (!rule || ruleDiffersFromParent(parentDef, rule))
            continue;
        // The key is computed from the rule, so its cache entry has to go before the rule is
        // deleted.
        mCache.remove(rule->data()->getRuleKey());
        takeOutRule(rule);
        delete rule;
        ++removed;
    }
    return removed;
}

// Compares the cached texts of a rule and its Parent counterpart, not the values themselves: "0.1"
// against "0.1" is no difference, "0.1" against "0.15" is one. When either text cannot be found
// the answer is true, so that removeRulesEqualToParent keeps the rule.
bool ConstraintRefSetData::ruleDiffersFromParent(IConstraintDef* parentDef, ConstraintRef* rule)
{
    return guarded(false, [&]() {
        ZELK_ASSERT_AS(parentDef, "parentDef != NULL", StatusInternal);
        ZELK_ASSERT_AS(rule, "childRef != NULL", StatusInternal);
        ConstraintRefData* data = rule->data();
        ZELK_ASSERT_AS(data, "childRefData != NULL", StatusInternal);
        IConstraintDef* constraintDef = data->getConstraintDef();
        ZELK_ASSERT_AS(constraintDef, "constraintDef != NULL", StatusInternal);

        const KeyType key = data->getRuleKey();
        if (!ensureKeyCache(key))
            return true;
        const quint32 parentId = parentDef->data()->getId();
        KeyType parentKey = key;
        parentKey.mConstraintId = parentId;
        // The counterpart is searched as in getFullValueMap: first the same key under the Parent's
        // id, then the key built with the detalization factor names.
        if (!mCache.contains(parentKey)) {
            parentKey =
                data->getRuleKey(getFactorNamesByEvalMethod(constraintDef->data()->name(), kDetalizationMethod));
            parentKey.mConstraintId = parentId;
        }
        if (!mCache.contains(parentKey)) {
            // Reported, and the rule is kept.
            guardedRun([&] { failAssertion("mConstraintValueForRule.contains(parentKey)", __FILE__, __LINE__); });
            return true;
        }
        return *mCache.find(key) != *mCache.find(parentKey);
    });
}

// Stops at the first rule that differs. A child without rules of its own does not differ.
bool ConstraintRefSetData::childDiffersFromParent(IConstraintDef* parentDef, const QString& childName)
{
    makeRecords(childName);
    for (ConstraintRef* rule : mRules.value(childName))
        if (ruleDiffersFromParent(parentDef, rule))
            return true;
    return false;
}

// The distinct values the constraint's own rules give a factor, in the order the rules have them,
// newest first. A rule without the factor adds nothing.
QStringList ConstraintRefSetData::getFactorValuesInRules(const QString& name, const QString& factor)
{
    QStringList values;
    makeRecords(name);
    for (ConstraintRef* rule : mRules.value(name)) {
        if (!rule)
            return values;
        if (FactorRef* reference = rule->data()->getFactor(factor))
            values.append(reference->getValueTextAsStored());
    }
    values.removeDuplicates();
    return values;
}

// ---- Factor lists

QStringList ConstraintRefSetData::getFactorNames(const QString& name) const
{
    // The stored text is split at the first request and the names are kept, an unknown constraint
    // giving an empty list. Whoever changes mFactorLists has to renew or drop the entry here, as
    // setFactorsList does.
    const auto cached = mFactorNames.constFind(name);
    if (cached != mFactorNames.cend())
        return cached.value();
    const QString text = mFactorLists.value(name).trimmed();
    // Splitting an empty text with KeepEmptyParts would give one empty name, hence the test.
    // Inside a longer text empty parts do stay: "A||B" gives three names.
    const QStringList names = text.isEmpty() ? QStringList() : text.split('|', Qt::KeepEmptyParts, Qt::CaseSensitive);
    mFactorNames.insert(name, names);
    return names;
}

bool ConstraintRefSetData::setFactorsList(const QString& name, const QStringList& names)
{
    return setFactorsList(name, names, getConstraintDef(name));
}

// Stores a constraint's factor names in simple form and, for a Parent, rebuilds the lists of its
// members. With Parent A, B and member A, B, C, setting the Parent to A, D gives the member A, D,
// C.
bool ConstraintRefSetData::setFactorsList(const QString& name, const QStringList& names, IConstraintDef* definition)
{
    QStringList simplified;
    simplified.reserve(names.size());
    for (const QString& factor : names)
        simplified << simpleForm(factor);
    if (definition && definition->data()->getConstraintType() == ConstraintType::Parent && mAPDSet) {
        // The members keep their own further factors after the Parent's new list.
        const QStringList members = mAPDSet->getGroupConstraints(name);
        // The members' new lists are gathered before anything is stored. getOwnFactorNames
        // subtracts the Parent's present list, so once that had been replaced, the dropped B of
        // the example would pass for the member's own and stay.
        QList<QPair<QString, QString>> memberLists;
        for (const QString& member : members) {
            QStringList memberNames = simplified + getOwnFactorNames(member);
            memberNames.removeDuplicates();
            memberLists.append({member, memberNames.join('|').simplified()});
        }
        for (const auto& memberList : std::as_const(memberLists))
            setFactorsListText(memberList.first, memberList.second);
    }
    // Joined names in their simple form are a simple text already. Split again they give the
    // same names, unless a name holds the separator or the list is one empty name.
    const QString text = simplified.join('|');
    mFactorLists.insert(name, text);
    // The split names are kept right away when splitting would give the same. A list of "A|B" and
    // "C" would come back as three names, so its entry is dropped and getFactorNames splits the
    // text at the next request.
    if (text.isEmpty())
        mFactorNames.insert(name, QStringList());
    else if (std::any_of(simplified.cbegin(), simplified.cend(),
                         [](const QString& factor) { return factor.contains(QLatin1Char('|')); }))
        mFactorNames.remove(name);
    else
        mFactorNames.insert(name, simplified);
    return true;
}

bool ConstraintRefSetData::setFactorsListText(const QString& name, const QString& text)
{
    setFactorsList(name, text.split('|', Qt::KeepEmptyParts));
    return true;
}

// What a Leaf has beyond its group's list, in its own order: group A, B and Leaf A, B, C give C.
// For a constraint that is not a Leaf the answer is empty.
QStringList ConstraintRefSetData::getOwnFactorNames(const QString& name)
{
    QStringList own;
    guardedRun([&] {
        IConstraintDef* definition = getConstraintDef(name);
        if (!definition || definition->data()->getConstraintType() != ConstraintType::Leaf)
            return;
        const QStringList groupNames = getFactorNames(definition->data()->group());
        for (const QString& factor : getFactorNames(name))
            if (!groupNames.contains(factor))
                own << factor;
    });
    return own;
}

QStringList ConstraintRefSetData::getFactorNamesByEvalMethod(const QString& name, int method)
{
    QStringList found;
    guardedRun([&] {
        for (const QString& factor : getFactorNames(name)) {
            FactorDef* definition = getFactorDef(factor);
            // A factor without a definition counts as method -1, so it is passed over for any real
            // method.
            if ((definition ? definition->getEvalMethod() : -1) == method)
                found << factor;
        }
    });
    return found;
}

QStringList ConstraintRefSetData::getAffectingFactors(const QString& name, int kind)
{
    // An empty name asks for every factor of the kind: no definition is looked up for it.
    return getAffectingFactors(name, name.isEmpty() ? nullptr : getConstraintDef(name), kind);
}

// The factors named by the constraint's definition that are detalization factors of the given
// kind, in the definition's order. An empty name gives the whole list of the kind and needs no
// definition.
QStringList ConstraintRefSetData::getAffectingFactors(const QString& name, IConstraintDef* definition, int kind)
{
    QStringList affecting;
    guardedRun([&] {
        ZELK_ASSERT_AS(mAFDSet, "mAFDSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mCatDefSet, "mCatDefSet != NULL", StatusInternal);
        const QStringList all = mAFDSet->getDetalizationFactors(kind);
        if (all.isEmpty())
            return;
        if (name.isEmpty()) {
            affecting = all;
            return;
        }
        ZELK_ASSERT_AS(definition, "constraintDef != NULL", StatusInternal);
        // A name missing from the kind's list is left out either way. It is logged only when the
        // factor set still calls it a detalization factor of that kind.
        for (const QString& factor : definition->data()->affectingFactors()) {
            if (all.contains(factor))
                affecting << factor;
            else if (mAFDSet->isDetalizationFactor(factor, kind))
                gen__log_write("ERROR",
                               "Definition files are obsolete. Illegal detalization factor %s for constraint %s\n",
                               local8(factor).constData(), local8(name).constData());
        }
    });
    return affecting;
}

QStringList ConstraintRefSetData::getCommonAffectingFactors(const QString& group, int kind)
{
    const QStringList members = mAPDSet ? mAPDSet->getGroupMembers(group) : QStringList();
    if (members.isEmpty())
        return QStringList();
    // Starts from the first member's factors and strikes what a later member lacks, so the first
    // member's order is kept: A, B, C with B, C and C, B, D leaves B, C.
    QStringList common = getAffectingFactors(members.first(), kind);
    for (int i = 1; i < members.size(); ++i) {
        const QStringList memberFactors = getAffectingFactors(members[i], kind);
        common.erase(std::remove_if(common.begin(), common.end(),
                                    [&memberFactors](const QString& f) { return !memberFactors.contains(f); }),
                     common.end());
    }
    common.removeDuplicates();
    return common;
}

// All or nothing, unlike getCommonAffectingFactors: the list is given only when the members have
// the same factors, in whatever order. A, B and B, A give A, B, while A, B and A give nothing. A
// name without members is treated as a constraint itself.
QStringList ConstraintRefSetData::getSharedAffectingFactors(const QString& group, int kind)
{
    const QStringList members = mAPDSet ? mAPDSet->getGroupMembers(group) : QStringList();
    const QStringList first = getAffectingFactors(members.isEmpty() ? group : members.first(), kind);
    for (int i = 1; i < members.size(); ++i) {
        const QStringList memberFactors = getAffectingFactors(members[i], kind);
        // The loop below checks one direction only, that the member has the first one's factors.
        // Equal sizes are what rules out further ones.
        if (memberFactors.size() != first.size())
            return QStringList();
        for (const QString& factor : first)
            if (!memberFactors.contains(factor))
                return QStringList();
    }
    return first;
}

QStringList ConstraintRefSetData::getConstraintsUsingFactor(const QString& factor)
{
    QStringList users;
    guardedRun([&] {
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        // A Parent's Leaves are no group members but have rules of their own, which name the
        // factor as well; each follows its Parent.
        for (const QString& group : mAPDSet->data().getGroupNames())
            for (const QString& member : mAPDSet->getGroupMembers(group)) {
                QStringList names{member};
                // The Leaves are added only for a Parent that is not itself a group.
                if (mAPDSet->isParent(member) && !mAPDSet->isGroup(member))
                    names << mAPDSet->getGroupMembers(member);
                for (const QString& name : names)
                    if (getFactorNames(name).contains(factor))
                        users << name;
            }
    });
    return users;
}

// ---- Definitions

IConstraintDef* ConstraintRefSetData::getConstraintDef(const QString& name) const
{
    // Null without a definition set as well as for an unknown name, so the callers test the
    // result. The lookups by id and of factors behave alike.
    return mAPDSet ? mAPDSet->get(name) : nullptr;
}

IConstraintDef* ConstraintRefSetData::getConstraintDefById(quint32 id) const
{
    return mAPDSet ? mAPDSet->getById(id) : nullptr;
}

FactorDef* ConstraintRefSetData::getFactorDef(const QString& name) const
{
    return mAFDSet ? mAFDSet->getFactor(name) : nullptr;
}

// Turns a missing definition into a reported failure with the answer -1, where getConstraintDef
// would quietly give null.
int ConstraintRefSetData::getConstraintId(const QString& name)
{
    return guarded(-1, [&]() {
        IConstraintDef* cd = getConstraintDef(name);
        ZELK_ASSERT_AS(cd, "cd != NULL", StatusInternal);
        return static_cast<int>(cd->data()->getId());
    });
}

namespace {
// The Parent of a Leaf definition, or null.
IConstraintDef* parentOfLeaf(IConstraintDef* definition, const ConstraintRefSetData& store)
{
    if (!definition || definition->data()->getConstraintType() != ConstraintType::Leaf)
        return nullptr;
    // A Leaf's group need not be a Parent. It counts as one only if it has a definition of that
    // type, so a Leaf in another kind of group has no rules to inherit.
    IConstraintDef* parent = store.getConstraintDef(definition->data()->group());
    if (!parent || parent->data()->getConstraintType() != ConstraintType::Parent)
        return nullptr;
    return parent;
}
} // namespace

IConstraintDef* ConstraintRefSetData::getParentConstraintDef(const QString& name) const
{
    return parentOfLeaf(getConstraintDef(name), *this);
}

IConstraintDef* ConstraintRefSetData::getParentConstraintDefById(quint32 id) const
{
    return parentOfLeaf(getConstraintDefById(id), *this);
}

// Answers -1 for no Parent, so callers test for >= 0 before turning the result back into an
// unsigned id.
int ConstraintRefSetData::getParentConstraintId(quint32 id) const
{
    IConstraintDef* parent = getParentConstraintDefById(id);
    return parent ? static_cast<int>(parent->data()->getId()) : -1;
}

bool ConstraintRefSetData::hasNoParentConstraint(const QString& name) const { return !getParentConstraintDef(name); }

bool ConstraintRefSetData::hasNoParentById(quint32 id) const { return !getParentConstraintDefById(id); }

// ---- Thresholds

namespace {
// A plus tolerance above 1 is read as a factor, and the part over 1 is the threshold: 1.25 gives
// 0.25. At 1 or below, or without a definition, the general default applies.
double defaultThresholdOf(IConstraintDef* definition)
{
    if (definition && definition->data()->getPlusTolerance() > 1.0)
        return definition->data()->getPlusTolerance() - 1.0;
    return kDefaultThreshold;
}
} // namespace

double ConstraintRefSetData::getDefaultThreshold(const QString& name) const
{
    return defaultThresholdOf(getConstraintDef(name));
}

// Red first, green second. The constraint's own pair is taken, then its Parent's, then the default
// for both.
QPair<double, double> ConstraintRefSetData::thresholdPair(const QString& name) const
{
    const double fallback = getDefaultThreshold(name);
    IConstraintDef* definition = getConstraintDef(name);
    if (!definition)
        return {fallback, fallback};
    // One positive half makes a pair usable as a whole: (0, 0.2) is returned with its 0 for red,
    // while (0, 0) counts as not set and passes the question on.
    const auto usable = [](const QPair<double, double>& pair) { return pair.first > 0 || pair.second > 0; };
    const int id = static_cast<int>(definition->data()->getId());
    const auto own = mThresholds.constFind(id);
    if (own != mThresholds.cend() && usable(own.value()))
        return own.value();
    const int parentId = getParentConstraintId(static_cast<quint32>(id));
    if (parentId >= 0) {
        const auto inherited = mThresholds.constFind(parentId);
        if (inherited != mThresholds.cend() && usable(inherited.value()))
            return inherited.value();
    }
    return {fallback, fallback};
}

double ConstraintRefSetData::getRedFactor(const QString& name) const { return thresholdPair(name).first; }

double ConstraintRefSetData::getGreenFactor(const QString& name) const { return thresholdPair(name).second; }

bool ConstraintRefSetData::setThreshold(const QString& name, double value, bool red)
{
    return setThresholdOf(name, getConstraintDef(name), value, red);
}

void ConstraintRefSetData::setThresholds(const QString& name, IConstraintDef* definition, double red, double green)
{
    setThresholdOf(name, definition, red, true);
    setThresholdOf(name, definition, green, false);
}

// True only when the stored value really changes; the modified flag is set in that case alone, so
// storing the same threshold again does not mark the set.
bool ConstraintRefSetData::setThresholdOf(const QString& name, IConstraintDef* definition, double value, bool red)
{
    return guarded(false, [&]() {
        if (!definition)
            return false;
        const int id = static_cast<int>(definition->data()->getId());
        auto it = mThresholds.find(id);
        // The first setting fills both halves with the default, so the half not being set has a
        // meaningful value: red 0.3 with a default of 0.1 gives (0.3, 0.1).
        if (it == mThresholds.end()) {
            const double fallback = defaultThresholdOf(definition);
            it = mThresholds.insert(id, {fallback, fallback});
        }
        // Limits the value before comparing it: 1.7 is stored as 1, and setting 1.7 once more is
        // then no change.
        const double clamped = qBound(0.0, value, 1.0);
        double& stored = red ? it.value().first : it.value().second;
        if (stored == clamped)
            return false;
        stored = clamped;
        setModified(name, true);
        return true;
    });
}

bool ConstraintRefSetData::setRedFactor(const QString& name, double value) { return setThreshold(name, value, true); }

bool ConstraintRefSetData::setGreenFactor(const QString& name, double value)
{
    return setThreshold(name, value, false);
}

bool ConstraintRefSetData::shouldWriteRulesSet(const QString& name)
{
    if (getRuleCount(name) > 0)
        return true;
    const double fallback = getDefaultThreshold(name);
    const QPair<double, double> pair = thresholdPair(name);
    return qAbs(pair.second - fallback) > 0.001 || qAbs(pair.first - fallback) > 0.001;
}

// ---- Analysis

int ConstraintRefSetData::getEntityType(const QString& name)
{
    return guarded(-1, [&]() {
        ZELK_ASSERT_AS(mCatDefSet, "mCatDefSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        IConstraintDef* definition = getConstraintDef(name);
        // Boolean constraints count as layer constraints whatever their categories say, so the
        // definition set is asked only for the others.
        if (definition && definition->data()->getValueType() == ValueType::Boolean)
            return static_cast<int>(EntityType::EntityLayer);
        return mAPDSet->getEntityType(name, mCatDefSet);
    });
}

int ConstraintRefSetData::checkCategoryRange(const QString& name)
{
    return guarded(-1, [&]() {
        ZELK_ASSERT_AS(mCatDefSet, "mCatDefSet != NULL", StatusInternal);
        ZELK_ASSERT_AS(mAPDSet, "mAPDSet != NULL", StatusInternal);
        return mAPDSet->checkCategoryRange(name, mCatDefSet);
    });
}

// Fills the caller's list and returns that same list. The assertion is not guarded here, nor in
// isSymmetric, so a supplier has to be set before either is called.
QStringList& ConstraintRefSetData::getTermValues(QStringList& values, const QString& term)
{
    ZELK_ASSERT_AS(mSupplier, "supplier != NULL", StatusInternal);
    values = mSupplier->getBaseTypes(term);
    return values;
}

bool ConstraintRefSetData::isSymmetric(const QString& term)
{
    ZELK_ASSERT_AS(mSupplier, "supplier != NULL", StatusInternal);
    return mSupplier->isSymmetrical(term);
}

// ---- Modified state

ConstraintRefSetData::RuleList ConstraintRefSetData::rulesOfConstraint(const QString& name)
{
    // For a Leaf with a Parent getRules would mix in the Parent's rules and build the full map for
    // it. The modified state concerns the Leaf's own rules, so those are taken directly.
    return hasNoParentConstraint(name) ? getRules(name) : getOwnRules(name);
}

// An empty name asks about the whole set, tables included. For one constraint the cheap tests come
// first: the flags of existing records, then whether there are tables, then whether one of this
// constraint could be modified.
bool ConstraintRefSetData::isModified(const QString& name)
{
    if (name.isEmpty())
        return mModified || (mTwoDTables && mTwoDTables->isModified());
    return guarded(false, [&]() {
        // Asked for every constraint whenever the editor's tree is styled: neither the records
        // of rules still packed as read (which no edit has reached) nor the keys of every rule
        // are made for it, only the flags of the records there are.
        if (const auto made = mRules.constFind(name); made != mRules.cend()) {
            for (ConstraintRef* rule : *made) {
                ZELK_ASSERT_AS(rule, "cRef != NULL", StatusInternal);
                if (rule->isModified())
                    return true;
            }
        }
        if (!mTwoDTables || mTwoDTables->holdsNoTable())
            return false;
        if (IConstraintDef* definition = getConstraintDef(name);
            definition && !mTwoDTables->mayHoldModifiedTableOf(definition->data()->getId()))
            return false;
        // Only here are packed rules made into records and keys computed, because a table is found
        // by its rule's key.
        for (ConstraintRef* rule : rulesOfConstraint(name)) {
            ZELK_ASSERT_AS(rule, "cRef != NULL", StatusInternal);
            if (mTwoDTables->isTableModified(rule->data()->getRuleKey()))
                return true;
        }
        return false;
    });
}

// Sets the set's own flag and the flags of the tables that belong to the named constraint's rules,
// or of the whole table store for an empty name. The flags of the rule records are not changed
// here, though isModified reads them.
void ConstraintRefSetData::setModified(const QString& name, bool flag)
{
    // Clearing one constraint's state leaves the set's own flag alone.
    if (name.isEmpty() || flag)
        mModified = flag;
    if (!mTwoDTables)
        return;
    if (name.isEmpty()) {
        mTwoDTables->setModified(QString(), flag);
        return;
    }
    // Reading a set sets each constraint's thresholds before its rules and tables are read.
    if (mTwoDTables->holdsNoTable())
        return;
    for (ConstraintRef* rule : rulesOfConstraint(name)) {
        ZELK_ASSERT_AS(rule, "cRef != NULL", StatusInternal);
        const KeyType key = rule->data()->getRuleKey();
        // Not each rule has a table; the test keeps the flag from being set for a key the table
        // store does not hold.
        if (mTwoDTables->hasTable(key))
            mTwoDTables->setTableModified(key, flag);
    }
}

} // namespace ZELK
