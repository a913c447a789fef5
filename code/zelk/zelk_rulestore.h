// The rule store of a classification set: every rule by constraint name, the key cache of their
// values, the factor list and thresholds of every constraint; and what the store asks of the set
// that owns it (package types, two-dimensional tables).
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

#include "zelk_rulekey.h"

namespace ZELK {

// ================================================================================================
// Collaborators of the rule store
// ================================================================================================

class CategoryDefSet;
class ConstraintDefSet;
class ConstraintRef;
class ConstraintRefSet;
class ConstraintRefData;
class ConstraintRefSetData;
class FactorDef;
class FactorDefSet;
class FactorRef;
class FactorValue;
class IConstraintDef;
class TwoDTableData;

// What the rule store asks of the classification set that owns it: the package-type lookups of
// its component-type table.
class ISupplierDef {
public:
    virtual ~ISupplierDef();
    // The base types of a package-type alias.
    virtual QStringList getBaseTypes(const QString& alias) = 0;
    virtual bool isSymmetrical(const QString& alias) = 0;
};

// What the rule store and its records use of the set's two-dimensional tables.
class TwoDTableStore {
public:
    virtual ~TwoDTableStore();
    virtual bool hasTable(const KeyType& key) = 0;
    // The table of the key, made on first use; null when the key can have none.
    virtual TwoDTableData* getOrCreateTable(const KeyType& key) = 0;
    virtual void removeTables(const QString& constraintName) = 0;
    // An empty name sets the flag of every table.
    virtual void setModified(const QString& constraintName, bool flag) = 0;
    virtual bool isModified() = 0;
    // The flag of the table stored under the key; false without one.
    virtual bool isTableModified(const KeyType& key) = 0;
    virtual void setTableModified(const KeyType& key, bool flag) = 0;
    // Whether the store certainly holds no table: a set's flags then need no walk of its rules.
    virtual bool holdsNoTable() { return false; }
    // Whether a table under a key of the constraint may be modified: when not, a constraint's
    // modified state needs no walk of its rules' keys.
    virtual bool mayHoldModifiedTableOf(quint32 constraintId)
    {
        (void)constraintId;
        return true;
    }
};
// A new rule store's tables are made by the hook ModelHooks::makeTwoDTableStore.

// ================================================================================================
// The rule store
// ================================================================================================

// All rules of one classification set by constraint name, the value text of every rule key,
// the factor list and the thresholds of every constraint. Owns its rules and its tables.
class ConstraintRefSetData : public QObject {
public:
    ConstraintRefSetData(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs, CategoryDefSet* categoryDefs,
                         ConstraintRefSet* owner);
    ~ConstraintRefSetData() override;
    ConstraintRefSetData(const ConstraintRefSetData&) = delete;
    ConstraintRefSetData& operator=(const ConstraintRefSetData&) = delete;

    // ---- Virtual operations
    // Replaces the constraint's rules (not its tables) with the given ones, which the store
    // takes; a refused duplicate is deleted. False at the first rule of another constraint:
    // that one and those after it stay the caller's.
    virtual bool replaceRules(const QString& name, const QList<ConstraintRef*>& rules);
    virtual QStringList getSharedAffectingFactors(const QString& group, int kind);
    virtual void setSupplier(ISupplierDef* supplier) { mSupplier = supplier; }
    virtual ISupplierDef* getSupplier() const { return mSupplier; }
    virtual QStringList& getTermValues(QStringList& values, const QString& term);
    virtual bool isSymmetric(const QString& term);
    virtual QStringList getFactorValuesInRules(const QString& name, const QString& factor);

    // ---- Header texts
    const QString& getNameText() const { return mNameText; }
    void setNameText(const QString& text) { mNameText = text; }
    const QString& getUnitsText() const { return mUnitsText; }
    void setUnitsText(const QString& text) { mUnitsText = text; }

    // ---- Rules and the key cache
    // Takes the rule unless its key is cached already (then the caller keeps it).
    bool addRule(ConstraintRef* rule);
    bool replaceValue(const KeyType& key, const QString& text);
    bool rebuildKeys();
    bool ensureKeyCache(const KeyType& key);
    // The value text of the key, else the Parent's under the same factor bytes, else empty.
    QString getValue(const KeyType& key);
    QList<KeyType> getRuleKeys();
    // The cached keys matching a pattern (KeyType::matches), in key order.
    QList<KeyType> findRuleKeys(const KeyType& pattern);
    // The first cached key matching the pattern and its value text; false when none.
    bool findFirstValue(const KeyType& pattern, KeyType& key, QString& text);
    QStringList getConstraintNames() const;
    QList<ConstraintRef*> getRules(const QString& name);
    QList<ConstraintRef*> getOwnRules(const QString& name) const;
    int getRuleCount(const QString& name) const;
    // getRuleCount of every constraint that has rules, at once: for a caller that asks for all.
    QHash<QString, int> getRuleCounts() const;
    int getTotalRuleCount() const { return mRuleCount; }
    QMap<KeyType, ConstraintRef*> getFullValueMap(const QString& name);
    bool removeConstraintRules(const QString& name, bool withTables);
    void removeFactorFromRules(const QString& name, const QString& factor);
    int removeRedundantChildRules(IConstraintDef* definition);
    int removeRulesEqualToParent(IConstraintDef* parentDef, IConstraintDef* childDef);
    bool ruleDiffersFromParent(IConstraintDef* parentDef, ConstraintRef* rule);
    bool childDiffersFromParent(IConstraintDef* parentDef, const QString& childName);

    // ---- Factor lists
    QString getFactorsList(const QString& name) const { return mFactorLists.value(name); }
    QStringList getFactorNames(const QString& name) const;
    // Room for the factor lists of this many constraints, so that a set's reading does not grow
    // the table of split lists again and again.
    void reserveFactorLists(qsizetype constraints) { mFactorNames.reserve(constraints); }
    bool setFactorsList(const QString& name, const QStringList& names);
    // The same with the constraint's definition (getConstraintDef(name)) at hand.
    bool setFactorsList(const QString& name, const QStringList& names, IConstraintDef* definition);
    bool setFactorsListText(const QString& name, const QString& text);
    QStringList getOwnFactorNames(const QString& name);
    QStringList getFactorNamesByEvalMethod(const QString& name, int method);
    QStringList getAffectingFactors(const QString& name, int kind);
    // The same with the constraint's definition (getConstraintDef(name)) at hand.
    QStringList getAffectingFactors(const QString& name, IConstraintDef* definition, int kind);
    QStringList getCommonAffectingFactors(const QString& group, int kind);
    QStringList getConstraintsUsingFactor(const QString& factor);

    // ---- Definitions
    IConstraintDef* getConstraintDef(const QString& name) const;
    IConstraintDef* getConstraintDefById(quint32 id) const;
    FactorDef* getFactorDef(const QString& name) const;
    int getConstraintId(const QString& name);
    IConstraintDef* getParentConstraintDef(const QString& name) const;
    IConstraintDef* getParentConstraintDefById(quint32 id) const;
    int getParentConstraintId(quint32 id) const;
    bool hasNoParentConstraint(const QString& name) const;
    bool hasNoParentById(quint32 id) const;
    FactorDefSet* factorDefSet() const { return mAFDSet; }
    ConstraintDefSet* constraintDefSet() const { return mAPDSet; }
    CategoryDefSet* categoryDefSet() const { return mCatDefSet; }
    TwoDTableStore* twoDTables() const { return mTwoDTables; }
    ConstraintRefSet* ruleSet() const { return mOwner; }

    // ---- Thresholds: fractions between 0 and 1
    double getDefaultThreshold(const QString& name) const;
    double getRedFactor(const QString& name) const;
    double getGreenFactor(const QString& name) const;
    bool setRedFactor(const QString& name, double value);
    bool setGreenFactor(const QString& name, double value);
    // setRedFactor, then setGreenFactor, with the constraint's definition (getConstraintDef(name))
    // at hand: a set's reading does this for every constraint.
    void setThresholds(const QString& name, IConstraintDef* definition, double red, double green);
    bool shouldWriteRulesSet(const QString& name);

    // ---- Values the reader asks for every factor of every rule, remembered per factor while
    // the factor's options, units and value type stay as they were.
    // FactorDef::valueKeyIndex of the value in the units.
    quint8 keyByteOf(FactorDef* factor, const QVariant& value, int units);
    // FactorRef::isValueInOptions.
    bool valueInOptions(const FactorRef& reference);
    // The text the key cache holds for a rule: its value in units 0 with six decimals.
    QString cacheTextOf(ConstraintRefData& rule);
    // Caches the rule's key and value text (no text for a value that is no number, which no
    // lookup finds); false when the key is cached already.
    bool cacheRule(ConstraintRefData& rule);
    // The same for a rule whose key is cached; false when it is not.
    bool recacheRule(ConstraintRefData& rule);

    // ---- Analysis
    int getEntityType(const QString& name);
    int checkCategoryRange(const QString& name);

    // ---- Modified state: an empty name stands for the whole set.
    bool isModified(const QString& name);
    void setModified(const QString& name, bool flag);

    // Constraints whose rules were read but whose records are not made yet (see PackedRules).
    int getPackedConstraintCount() const;

    // ---- Bulk append: a reader of a set file appends rules packed instead of as records.
    // Rules read from a file whose records are not made yet, per constraint in file order.
    // A record with its references costs a handful of allocations and a set holds hundreds of
    // thousands of rules, of which a session opens a few constraints: lookups need only the key
    // cache, which holds these rules' keys and values already. A constraint's records are made
    // (makeRecords) before anything reads or changes its rules; they count in mRuleCount.
    struct PackedFactor {
        quint32 condition; // numbers in mPackedTexts
        quint32 value;
        quint32 value2;
        qint16 units;
        // Into definitions and internalNames (the name as read), or into prototypes for a
        // factor appended to every rule, whose reference is a copy of its prototype.
        quint16 slot : 14;
        quint16 dontCare : 1;
        quint16 made : 1;
    };
    static constexpr quint32 MaxPackedSlots = 1u << 14;
    struct PackedRule {
        quint32 value; // number in mPackedTexts
        qint32 units;
        quint32 firstFactor;
        quint32 factorCount;
    };
    struct PackedRules {
        IConstraintDef* definition = nullptr;
        std::vector<PackedRule> rules;
        std::vector<PackedFactor> factors;
        std::vector<FactorDef*> definitions;
        std::vector<QString> internalNames;
        std::vector<std::unique_ptr<FactorRef>> prototypes;
        PackedRules();
        ~PackedRules();
        PackedRules(PackedRules&&) noexcept;
        PackedRules& operator=(PackedRules&&) noexcept;
    };
    // The constraint's packed rules, made empty on first use; the reader appends to them, caches
    // each appended rule's key (keyCache) and counts it (countAppendedRule).
    PackedRules& packedRulesOf(const QString& name) { return mPacked[name]; }
    // Keeps a text of the packed rules; its number. Number 0 is the empty text: an attribute that
    // is not there.
    quint32 keepPackedText(const QString& text)
    {
        mPackedTexts.push_back(text);
        return quint32(mPackedTexts.size() - 1);
    }
    const QString& packedText(quint32 number) const { return mPackedTexts[number]; }
    RuleValueCache& keyCache() { return mCache; }
    void countAppendedRule() { ++mRuleCount; }
    // After a rule read named a factor its constraint's list lacked and so extended the list (a
    // Parent's, its members' too): the rules read before it take the keys of the longer list, as
    // they will when the set is read again. The first rule of a key in file order stays; a later
    // one is a duplicate, reported and deleted.
    void rekeyReadRules(const QString& name, void (*reportDuplicate)(const QString& constraint));

private:
    // Makes the records of the constraint's packed rules and puts them before its other rules
    // (the newest first); the store is logically unchanged.
    void makeRecords(const QString& name) const;
    void makeAllRecords() const;

    using RuleList = QList<ConstraintRef*>;
    QPair<double, double> thresholdPair(const QString& name) const;
    bool setThreshold(const QString& name, double value, bool red);
    bool setThresholdOf(const QString& name, IConstraintDef* definition, double value, bool red);
    // The rules whose tables follow the constraint's modified state.
    RuleList rulesOfConstraint(const QString& name);
    bool keyCacheIsStale() const { return mCache.isEmpty() || mCache.size() < mRuleCount; }
    struct Memos;
    void takeOutRule(ConstraintRef* rule);
    // Takes all of a constraint's rules (records made first) and their keys out of the store.
    RuleList takeConstraintRules(const QString& name);

    QString mNameText;
    QString mUnitsText;
    mutable QMap<QString, RuleList> mRules; // newest rule first
    mutable std::map<QString, PackedRules> mPacked;
    mutable std::vector<QString> mPackedTexts;
    int mRuleCount = 0;
    RuleValueCache mCache; // mConstraintValueForRule
    QMap<QString, QString> mFactorLists;
    QMap<int, QPair<double, double>> mThresholds; // by constraint id: (red, green)
    CategoryDefSet* mCatDefSet;
    FactorDefSet* mAFDSet;
    ConstraintDefSet* mAPDSet;
    TwoDTableStore* mTwoDTables = nullptr;
    ISupplierDef* mSupplier = nullptr;
    mutable QHash<QString, QStringList> mFactorNames; // getFactorNames of each factor list
    std::unique_ptr<Memos> mMemos;
    ConstraintRefSet* mOwner;
    bool mModified = false;
};

} // namespace ZELK
