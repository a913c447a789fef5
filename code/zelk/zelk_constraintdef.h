// Constraint definitions: what every classification set shares about a constraint (name,
// group, texts, value type, default, options, bounds, tolerances, action, its place in the
// Group/Parent/Leaf tree), read once from "ConstraintDefSet.xml"; display names and descriptions
// can be replaced per language by ".str" files. Then the constraint values of a classification
// set: rule records keyed by factor values, the key store, the rule set and "RuleSet.xml", and
// the editing of a constraint's affecting factors with the rule maintenance on option changes.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "UnitsSensitiveEntity.h"
#include "zelk_categorydef.h"
#include "zelk_entities.h"

namespace UlmarGenerics {
class XmlHelper;
namespace Properties {
class BaseProperty;
}
} // namespace UlmarGenerics

namespace ZELK {

// Names beginning with ".red" or ".green" (any case) mark the boolean threshold constraints.
bool isRedConstraintName(const QString& name);
bool isGreenConstraintName(const QString& name);

// The constraints whose rules the option maintenance rebuilt, for the constraints editor;
// process-wide, empty at start.
QStringList& optionChangedConstraints();

class IConstraintDef {
public:
    // The value record of one definition, held by value inside it.
    class data;
    using Data = class data;

    virtual ~IConstraintDef();
    virtual bool isEqual(IConstraintDef* other) = 0;
    virtual Data* data() = 0;
    virtual int readFromXML(UlmarGenerics::XmlHelper& xml) = 0;
    virtual int writeToXML(UlmarGenerics::XmlHelper& xml) = 0;
    virtual const QList<IConstraintDef*>& getChildren() = 0;
};

class IConstraintDef::data {
public:
    data();
    virtual ~data();
    data(const data&) = default;
    data& operator=(const data&) = default;

    virtual QString& name();
    virtual QString& group();
    virtual void setId(quint32 id);
    virtual quint32 getId() const;
    virtual QString& displayName();
    // The ".str" text of the language folder when there is one, else the stored text.
    virtual QString getDisplayName() const;
    virtual QString& actionId();
    virtual double getPlusTolerance() const;
    virtual double& plusTolerance();
    virtual void setPlusTolerance(double tolerance);
    virtual double getMinusTolerance() const;
    virtual double& minusTolerance();
    virtual void setMinusTolerance(double tolerance);
    // Split at "|", empty parts kept: an empty text gives one empty entry.
    virtual QStringList getOptions() const;
    virtual QString& options();
    virtual QString& valueTypeName();
    virtual double getMin() const;
    virtual double& min();
    virtual double getMax() const;
    virtual double& max();
    virtual QString& defaultValue();
    virtual QString getDescription() const;
    virtual QString& description();
    virtual QString& constraintTypeName();
    virtual void setValueType(int type);
    virtual int getValueType() const;
    virtual int getConstraintType() const;
    virtual void setConstraintType(int type);
    virtual void setAvailable(bool available);
    virtual bool isAvailable() const;
    virtual void setAffectingFactors(const QStringList& factors);
    virtual QStringList& affectingFactors();

private:
    QString mName;
    quint32 mId = 0;
    QString mGroup;
    QString mDisplayName;
    QString mDescription;
    QString mConstraintTypeName;
    QString mValueTypeName;
    QString mDefaultValue;
    QString mActionID;
    QString mOptions;
    double mMin = 0.0;
    double mMax = 0.0;
    double mPlusToleranceInPercentage = 0.0;
    double mMinusToleranceInPercentage = 0.0;
    int mConstraintType = ConstraintType::Unknown;
    int mValueType = -1;
    QStringList mAffectingFactors;
    bool mAvailable = false;
};

// A Group or Leaf definition; every definition is first read as one.
class ConstraintDef : public IConstraintDef, public BaseEntity {
public:
    ConstraintDef();
    ~ConstraintDef() override;

    // Same name, localized texts, value type, default, action, tolerances and constraint type.
    bool isEqual(IConstraintDef* other) override;
    Data* data() override { return &mData; }
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    const QList<IConstraintDef*>& getChildren() override;
    // The thirteen stored properties; the caller owns them.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;

private:
    Data mData;
};

// A definition with children (its Leaves, which it does not own).
class ConstraintDefParent : public IConstraintDef, public BaseEntity {
public:
    explicit ConstraintDefParent(ConstraintDef& source);
    ~ConstraintDefParent() override;

    bool isEqual(IConstraintDef* other) override;
    Data* data() override { return &mData; }
    // A Parent is never read or written as itself: both answer 1.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    const QList<IConstraintDef*>& getChildren() override { return mChildren; }
    // Ignores null and a child already registered.
    void addChild(IConstraintDef* child);

private:
    Data mData;
    QList<IConstraintDef*> mChildren;
};

// The storage of the set: the definitions by name (owned) and by id, the group names and the
// members under each group or Parent name.
class ConstraintDefSetData {
public:
    ConstraintDefSetData();
    virtual ~ConstraintDefSetData();
    ConstraintDefSetData(const ConstraintDefSetData&) = delete;
    ConstraintDefSetData& operator=(const ConstraintDefSetData&) = delete;

    IConstraintDef* get(const QString& name) const { return mByName.value(name, nullptr); }
    IConstraintDef* getById(quint32 id) const { return mById.value(id, nullptr); }
    bool contains(const QString& name) const { return mByName.contains(name); }
    // Registers a definition under the tree rules. A definition that reached the name index is
    // owned by the set from then on, even when the id index refuses it (see owns).
    bool append(IConstraintDef* definition);
    // Takes the name out of the name index only: the definition stays alive and reachable by
    // its id, in the group members and among its Parent's children.
    bool remove(const QString& name);
    bool owns(const IConstraintDef* definition) const { return mOwned.contains(definition); }
    // Deletes every definition and forgets the groups.
    void clear();
    // Localized display names in name order.
    QStringList getDisplayNames() const;
    QStringList getGroupConstraints(const QString& name) const { return mGroupMembers.value(name); }
    QStringList getGroupMembers(const QString& name) const { return mGroupMembers.value(name); }
    const QStringList& getGroupNames() const { return mGroupNames; }
    // 2 a Parent, 1 placed directly in a group, 0 placed under another definition; -1 (shown in
    // the error box) for a name without a definition.
    int getKind(const QString& name) const;
    // Adds the categories of the name: its own for kind 0, else those of its members, each once.
    virtual void collectCategories(const QString& name, QList<CategoryDef*>& list);
    // The attribute-assignment groups of the name's categories, each once.
    QStringList getDPRSGroups(const QString& name);
    // A definition without members gets the classifiers of its categories; the others none.
    // A missing category set is an assertion (InternalException 876001 to the caller).
    void updateAffectingFactors(CategoryDefSet* categorySet);
    // Available: a constraint that a category of a present action names, and a Parent with an
    // available child.
    void updateAvailability(CategoryDefSet* categorySet, DfmActionSet* actionSet);
    QMap<QString, IConstraintDef*> getDefinitionMap() const { return mDefinitions; }

private:
    void collectCategoriesOf(const QString& name, QList<CategoryDef*>& list, const CategoryDefSetData& categories,
                             QSet<QString>& expanded);

    QMap<QString, IConstraintDef*> mDefinitions;
    // The same by hash, for the lookups: a rule set's reading asks for its constraint some ten
    // times, and the names of a large set share long beginnings.
    QHash<QString, IConstraintDef*> mByName;
    QStringList mGroupNames;
    QMap<QString, QStringList> mGroupMembers;
    QHash<quint32, IConstraintDef*> mById;
    QSet<const IConstraintDef*> mOwned;
    bool mNamesRemoved = false;
};

class ConstraintDefSet : public TaggedBaseEntity {
public:
    ConstraintDefSet();
    ~ConstraintDefSet() override;
    ConstraintDefSet(const ConstraintDefSet&) = delete;
    ConstraintDefSet& operator=(const ConstraintDefSet&) = delete;

    // Reads the "Group" elements of the root element; the first definition of a name wins.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;

    virtual bool contains(const QString& name);
    virtual IConstraintDef* getById(quint32 id);
    virtual IConstraintDef* get(const QString& name);
    // Refuses null; otherwise the tree rules of the data.
    virtual bool append(IConstraintDef* definition);
    virtual bool remove(const QString& name);
    virtual QStringList getDisplayNames();
    virtual QStringList getGroupMembers(const QString& name);
    virtual QStringList getGroupConstraints(const QString& name);
    // One of the group names.
    virtual bool isGroup(const QString& name);
    // A name that heads members: a group name or a Parent.
    virtual bool isParent(const QString& name);
    // A definition placed under another definition (a Leaf under its Parent).
    virtual bool isUngrouped(const QString& name);
    virtual ConstraintDefSetData& data() { return mData; }
    // Empty when no definition has the name.
    virtual QStringList getDPRSGroups(const QString& name);

    // Reads one "Group" element.
    int readGroup(UlmarGenerics::XmlHelper& xml);
    // 2 step, 8 layer, -1 unknown or mixed among the constraint and its members.
    int getEntityType(const QString& name, CategoryDefSet* categorySet);
    // The range type of the constraint's categories, checked against its being boolean; -1
    // (failed checks shown in the error box) when undefined or unfit.
    int checkCategoryRange(const QString& name, CategoryDefSet* categorySet);

    // Display names of the constraints in optionChangedConstraints (through the facade's set).
    static QStringList getFilteredNames();
    static void clearFilteredNames();

private:
    ConstraintDefSetData mData;
};

} // namespace ZELK

// ================================================================================================
// Constraint rule records, the rule key and value store, the rule set and its file
// ================================================================================================
// The constraint values of a classification set: the rule key (a constraint id and one byte per
// factor value), the flat sorted store of rule values that the key is looked up in, the rule
// records with their factor references, and the rule set that reads and writes "RuleSet.xml".

// A key holds at most this many factor bytes; no writer ever goes beyond it.
constexpr int ZELK_TOTAL_MAX_FACTORS = 9;

// The key of one rule: the constraint's id and, in the order of the constraint's factor list,
// one byte per factor value (its valueKeyIndex; 0: no factor at that position). Plain value.
struct KeyType {
    quint32 mConstraintId = 0;
    quint8 mFactorBytes[ZELK_TOTAL_MAX_FACTORS];
    quint8 mUnused[3]; // always zero, so that keys compare and hash as 16 bytes

    KeyType() { std::memset(mFactorBytes, 0, sizeof(mFactorBytes) + sizeof(mUnused)); }
    explicit KeyType(quint32 constraintId) : KeyType() { mConstraintId = constraintId; }

    // A stored key against a search pattern: the ids must be equal; then the pattern's bytes
    // from the first: 0 ends the comparison with a match, 255 matches any value, any other
    // byte must equal this key's byte. This key's own bytes are never tested for 0 or 255.
    bool matches(const KeyType& pattern) const;
    // Whether some factor byte is not 0.
    bool hasFactorBytes() const;
    // "id:b1.b2...b9", for log lines and test messages.
    QString toString() const;
};
static_assert(sizeof(KeyType) == 16, "a rule key is 16 bytes");

inline bool operator==(const KeyType& a, const KeyType& b)
{
    return a.mConstraintId == b.mConstraintId &&
           std::memcmp(a.mFactorBytes, b.mFactorBytes, ZELK_TOTAL_MAX_FACTORS) == 0;
}
inline bool operator!=(const KeyType& a, const KeyType& b) { return !(a == b); }
// Ids as unsigned numbers, then the factor bytes as unsigned bytes from the first; equal keys
// are not less.
inline bool operator<(const KeyType& a, const KeyType& b)
{
    if (a.mConstraintId != b.mConstraintId)
        return a.mConstraintId < b.mConstraintId;
    return std::memcmp(a.mFactorBytes, b.mFactorBytes, ZELK_TOTAL_MAX_FACTORS) < 0;
}
size_t qHash(const KeyType& key, size_t seed = 0) noexcept;

struct KeyTypeHash {
    size_t operator()(const KeyType& key) const noexcept;
};

Q_DECLARE_METATYPE(KeyType)

namespace ZELK {

// Names no constraint: the two-dimensional tables use it for a parent key without a parent.
constexpr quint32 FirstTableKeyId = 2147483647u;

// The value texts of a set's rules by key: one sorted array of 16-byte entries, searched by
// binary search. An entry is the key's id and factor bytes, its spare bytes holding the number
// of its text in a table of the distinct texts (rule values repeat a lot), so that a found key
// needs no second array and the text it gives is one the table keeps hot. Keys added out of
// order wait in a hashed side array and are merged in at the next lookup; they come in runs (a
// file lists each constraint's keys in order, from either end), which the merge puts in order
// without a sort, so that reading a file of many rules stays linear.
class RuleValueCache {
public:
    int size() const { return static_cast<int>(mEntries.size() + mPending.size()); }
    bool isEmpty() const { return size() == 0; }
    void clear();

    bool contains(const KeyType& key) const { return find(key) != nullptr; }
    // The text cached under the key, null when none; valid until the cache next changes.
    const QString* find(const KeyType& key) const;
    // False (nothing changed) when the key is cached already.
    bool insert(const KeyType& key, const QString& text);
    // A key that holds its place (a rule of the key exists) and gives no text: find and the
    // matches pass it over. False when the key is cached already.
    bool insertWithoutText(const KeyType& key) { return insertNumbered(key, NoText); }
    // False when the key is not cached.
    bool replace(const KeyType& key, const QString& text);
    bool replaceWithoutText(const KeyType& key);
    bool remove(const KeyType& key);
    // Removes every key of the constraint id; answers how many left.
    int removeConstraint(quint32 constraintId);

    // Every key that gives a text, in key order.
    QList<KeyType> keys() const;
    // The keys of the pattern's id that match the pattern (KeyType::matches), in key order.
    // The literal bytes before the pattern's first 0 or 255 narrow the range by binary search.
    QList<KeyType> matchingKeys(const KeyType& pattern) const;
    // The first matching key in key order and its text; null when none matches.
    const QString* findFirstMatch(const KeyType& pattern, KeyType* matchedKey = nullptr) const;
    // Merges the waiting keys into the sorted array (at the next lookup otherwise).
    void settle() const;
    // For a reader that adds many keys of few distinct texts: the number of a text, and insert
    // with it. The numbers stay valid while textCount does not go down.
    quint32 textNumber(const QString& text) { return intern(text); }
    bool insertNumbered(const KeyType& key, quint32 textNumber);
    // Whether some key of the constraint id is cached.
    bool hasConstraint(quint32 constraintId) const;
    // Adds a key that the caller knows is not cached (e.g. one of a constraint that has none yet,
    // in strict order after the one it added last).
    void appendNew(const KeyType& key, quint32 textNumber);
    size_t textCount() const { return mTexts.size(); }

private:
    static constexpr quint32 NoText = 0xFFFFFFu; // beyond the texts that three bytes number
    struct Entry {
        quint32 mConstraintId;
        quint8 mFactorBytes[ZELK_TOTAL_MAX_FACTORS];
        quint8 mText[3]; // number of the text in mTexts, little-endian

        KeyType key() const;
        quint32 text() const { return quint32(mText[0]) | quint32(mText[1]) << 8 | quint32(mText[2]) << 16; }
        void setText(quint32 index);
    };
    static_assert(sizeof(Entry) == sizeof(KeyType), "an entry is a key");
    static Entry makeEntry(const KeyType& key, quint32 text);
    static bool entryBefore(const Entry& entry, const KeyType& key);
    static bool keyBefore(const KeyType& key, const Entry& entry);
    static bool entryLess(const Entry& a, const Entry& b);
    // Waits the key with the text number unless it is cached already.
    bool addPending(const KeyType& key, quint32 text);
    void appendPending(const KeyType& key, quint32 text) const;

    // The entry of the key in the sorted array, null when none.
    Entry* findEntry(const KeyType& key) const;
    quint32 intern(const QString& text);
    // [first, last) of the sorted array holding keys that begin with the pattern's literal prefix.
    std::pair<size_t, size_t> prefixRange(const KeyType& pattern) const;

    mutable std::vector<Entry> mEntries;
    mutable std::vector<Entry> mPending;
    // The waiting keys by hash: open addressing over their positions in mPending plus one (0 is
    // free). A load adds hundreds of thousands of keys, which a node per key would make slow.
    mutable std::vector<quint32> mPendingSlots;
    mutable size_t mIndexedPending = 0; // the waiting keys before this one are in mPendingSlots
    // The constraint ids of the waiting keys.
    mutable std::unordered_set<quint32> mPendingIds;
    mutable quint32 mLastPendingId = FirstTableKeyId; // names no constraint
    std::vector<QString> mTexts;
    QHash<QString, quint32> mTextNumbers;
};

// ================================================================================================
// Collaborators of the rule store
// ================================================================================================

class CategoryDefSet;
class ConstraintDefSet;
class ConstraintRef;
class ConstraintRefSet;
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
};
// Makes the tables of a new rule store (the owner is the store's rule set); the set's own
// two-dimensional tables (makeRuleSetTwoDTables) unless another maker is installed. Answers the
// maker replaced.
using TwoDTableStoreMaker = TwoDTableStore* (*)(ConstraintRefSet* owner);
TwoDTableStoreMaker setTwoDTableStoreMaker(TwoDTableStoreMaker maker);

// ================================================================================================
// Rule records
// ================================================================================================

// One value of one constraint for one combination of factor values. The units are those of
// the value (5 until read).
class ConstraintRefData : public UlmarGenerics::UnitsSensitiveEntity {
public:
    explicit ConstraintRefData(ConstraintRefSet* ruleSet);
    // Copies everything; each factor reference is copied anew.
    ConstraintRefData(const ConstraintRefData& other);
    ConstraintRefData& operator=(const ConstraintRefData&) = delete;
    ~ConstraintRefData() override;

    // ---- Identity and value
    const QString& getName() const { return mName; }
    void setName(const QString& name) { mName = name; }
    void setConstraintDef(IConstraintDef* definition) { mConstraintDef = definition; }
    // The definition, looked up by name through the rule store on first use; null when unknown.
    IConstraintDef* getConstraintDef();
    QVariant getValue() const { return mValue; }
    const QString& getStoredValueText() const { return mValueText; }
    // A numeric constraint's value that reads as no number ("abc", an unexpanded entity): kept as
    // written, so that the editors show it and a save keeps it, and never taken for 0.
    bool hasValueThatIsNoNumber();
    // Answers whether the value changed; unless quiet a change marks the constraint modified.
    bool setValue(const QString& text, bool quiet);
    // Throws when the definition is missing.
    bool getBoolValue();
    QString getValueText(int units, bool withUnitsLabel, int decimals);
    QString getDisplayValueText(int units) { return getValueText(units, true, 3); }
    void restorePreviousValue();
    bool applyPercentChanges(const QStringList& percentages);

    // ---- Factor references (owned, by the internal name of their factor)
    bool factorExist(const QString& name) const { return mFactors.contains(name); }
    FactorRef* getFactor(const QString& name) const { return mFactors.value(name, nullptr); }
    QList<FactorRef*> getFactors() const { return mFactors.values(); }
    // 1 when added (the record owns it then), 0 when refused (the caller keeps it).
    int appendFactor(FactorRef* reference, bool quiet);
    bool removeFactor(const QString& name);
    // New references with the factors' default values; 0 or 876001.
    int addFactors(const QStringList& names, ConstraintRef* rule);
    bool setFactorValue(const QString& name, const QString& oldText, const QString& newText);
    QVariant getFactorValue(const QString& name, int units);
    QString getFactorValueText(const QString& name, int units);
    FactorDef* getFactorDef(const QString& name) const;
    bool hasValidFactors() const;
    int writeFactors(UlmarGenerics::XmlHelper& xml);

    // ---- Keys and order
    // In the order of the constraint's factor list, without the excluded names; the caller owns
    // the values.
    QList<FactorValue*> getFactorValues(const QStringList& excludedNames);
    KeyType getRuleKey(const QStringList& excludedNames = QStringList());
    quint32 computeRuleNumber();
    quint32 getRuleNumber() const { return mRuleNumber; }
    // Column 0 orders by value, column c by the c-th factor of the constraint's factor list.
    bool lessThan(ConstraintRefData& other, int column);

    // ---- Relations
    bool differsFromParent(ConstraintRef* rule);
    // Both look in the tables of this record's own rule set.
    bool has2DTable();
    TwoDTableData* get2DTable();

    // ---- State
    // Setting marks the named constraint (an empty name: the whole set) modified in the store.
    void setModified(const QString& constraintName, bool flag);
    void markSetModified(bool flag);
    bool isModified() const { return mModified; }

    // ---- Persistence: the attributes and "Factor" children of one "Rule" element.
    int readFromXML(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule);
    // What readFromXML takes from the element's attributes, for a record made from a rule read
    // earlier: the units, then the value text and its value.
    void setReadValue(const QString& valueText, int units);
    // A reference read earlier, under its factor's internal name; the record owns it.
    void adoptReadFactor(const QString& internalName, FactorRef* reference)
    {
        mFactors.insert(internalName, reference);
    }

    ConstraintRefSet* getRuleSet() const { return mParent; }
    ConstraintRefSetData* store() const;

private:
    // The definition, or the assertion "(L_PTR(mConstraintDef))" (InternalException).
    IConstraintDef* requireDefinition(const char* condition);
    int readFactor(UlmarGenerics::XmlHelper& xml, ConstraintRef* rule);

    QString mName;
    QString mValueText;
    QMap<QString, FactorRef*> mFactors;
    IConstraintDef* mConstraintDef = nullptr;
    ConstraintRefSet* mParent;
    QVariant mValue;
    QVariant mPreviousValue;
    bool mModified = false;
    quint32 mRuleNumber = 0;
};

// The persistent rule: owns exactly one record.
class ConstraintRef : public BaseEntity {
public:
    explicit ConstraintRef(ConstraintRefSet* ruleSet);
    ConstraintRef(const ConstraintRef& other);
    ConstraintRef& operator=(const ConstraintRef&) = delete;

    // Reads the current "Rule" element into the record.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    // The rule set writes the element's attributes; nothing here.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    ~ConstraintRef() override;
    // Rule numbers compared as signed 32-bit numbers.
    virtual bool isBefore(const ConstraintRef* other) const;
    virtual int writeFactors(UlmarGenerics::XmlHelper& xml);
    virtual bool differsFromParent();
    virtual ConstraintRefData* data() { return &mData; }
    virtual bool isModified() const { return mData.isModified(); }
    virtual bool lessThan(ConstraintRef* other, int column);
    virtual int addFactors(const QStringList& factorNames);

    // "mRefName" and "mValue", copies bound to nothing.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;

    const ConstraintRefData* data() const { return &mData; }

private:
    ConstraintRefData mData;
};

// ================================================================================================
// The rule store
// ================================================================================================

// All rules of one classification set by constraint name, the value text of every rule key,
// the factor list and the thresholds of every constraint. Owns its rules and its tables.
class RuleFileReader;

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
    bool setFactorsList(const QString& name, const QStringList& names);
    bool setFactorsListText(const QString& name, const QString& text);
    QStringList getOwnFactorNames(const QString& name);
    QStringList getFactorNamesByEvalMethod(const QString& name, int method);
    QStringList getAffectingFactors(const QString& name, int kind);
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

private:
    friend class RuleFileReader;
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
    // Makes the records of the constraint's packed rules and puts them before its other rules
    // (the newest first); the store is logically unchanged.
    void makeRecords(const QString& name) const;
    void makeAllRecords() const;

    using RuleList = QList<ConstraintRef*>;
    QPair<double, double> thresholdPair(const QString& name) const;
    bool setThreshold(const QString& name, double value, bool red);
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

// ================================================================================================
// The rule set
// ================================================================================================

// The header of the set files: ADM_DB, Pyxo, then the property node with "mName" and
// "mUnitsType" of the store.
int writeSetProperties(ConstraintRefSetData* store, UlmarGenerics::XmlHelper& xml);
// The same header with the name and units texts given.
int writeSetHeader(UlmarGenerics::XmlHelper& xml, QString name, QString units);

// The rules of one classification set as the file "RuleSet.xml" holds them.
class ConstraintRefSet : public QObject, public UlmarGenerics::UnitsSensitiveEntity, public TaggedBaseEntity {
    Q_OBJECT
public:
    // The store is made with the three definition sets and the units text "Imperial".
    ConstraintRefSet(FactorDefSet* factorDefs, ConstraintDefSet* constraintDefs, CategoryDefSet* categoryDefs);
    ~ConstraintRefSet() override;
    ConstraintRefSet(const ConstraintRefSet&) = delete;
    ConstraintRefSet& operator=(const ConstraintRefSet&) = delete;

    int readFromXML(UlmarGenerics::XmlHelper& xml) override;
    int writeToXML(UlmarGenerics::XmlHelper& xml) override;
    // "mName" and "mUnitsType" with the store's texts.
    void getProperties(QList<UlmarGenerics::Properties::BaseProperty*>& properties) override;
    using UlmarGenerics::UnitsSensitiveEntity::getProperties;

    // Brings the rules of every constraint that depends on the factor in line with its new
    // options (renamed, added and removed options; keys and tables follow).
    virtual int updateFactorOptions(const QString& factorName, const QStringList& newOptions);

    virtual void copyFrom(ConstraintRefSet* other);
    virtual void addFactor(const QString& constraint, const QString& factor, bool quiet = false);
    virtual int addFactors(const QString& constraint, const QStringList& factors);
    virtual void removeFactor(const QString& constraint, const QString& factor);
    virtual int getConstraintCount() const;
    virtual bool setRuleValue(ConstraintRef* rule, const QString& valueText, bool markChanged);
    virtual void sortRules(QList<ConstraintRef*>& rules);
    virtual ConstraintRefSetData* data() const { return mData.data(); }
    virtual ConstraintRefSet* clone() const;
    virtual void assign(ConstraintRefSet* other);
    virtual int readRulesSet(UlmarGenerics::XmlHelper& xml);
    virtual int skipRulesSet(const QString& constraintName, UlmarGenerics::XmlHelper& xml);
    virtual int writeRulesSet(UlmarGenerics::XmlHelper& xml, const QString& constraintName);
    virtual void sortRulesByColumn(int column, int direction, QList<ConstraintRef*>& rules);
    virtual int readThreshold(UlmarGenerics::XmlHelper& xml, const char* attributeName, const QString& constraintName,
                              double& value);

    // The key of a constraint and factor values (in the order of its factor list) in units.
    KeyType makeRuleKey(const QString& constraintName, const QList<FactorValue*>& factorValues, int units);

public slots:
    // The technology type list of the classification set signals a changed option list here.
    void onFactorChanged(QString& factorName, QStringList& optList);

private:
    struct WithoutStore {};
    explicit ConstraintRefSet(WithoutStore);
    int readSetElements(UlmarGenerics::XmlHelper& xml);

    // The rules' reader of the document that readFromXML reads, for each readRulesSet.
    RuleFileReader* mReading = nullptr;

    QSharedPointer<ConstraintRefSetData> mData;
};

} // namespace ZELK

// ================================================================================================
// Editing the affecting factors of a constraint; rule maintenance on factor option changes
// ================================================================================================
// Rule maintenance when the options of a factor change: every constraint that depends on the
// factor gets rules for the new options, loses those of the removed ones or sees a renamed option
// in place; the key cache and the two-dimensional tables follow.

namespace ZELK {

class ConstraintRef;
class ConstraintRefSet;
class ConstraintRefSetData;
class FactorValue;
class IConstraintDef;
class TwoDTableDataSet;

// Changes the affecting factors of one constraint of a rule set: its factor list, its rules
// (one per combination of the factors' options), its children's rules and its tables, together.
class ConstraintRefHandler {
public:
    // The rule set is not owned; setConstraint names the constraint.
    explicit ConstraintRefHandler(ConstraintRefSet* ruleSet);
    virtual ~ConstraintRefHandler();
    ConstraintRefHandler(const ConstraintRefHandler&) = delete;
    ConstraintRefHandler& operator=(const ConstraintRefHandler&) = delete;

    // The set's tables, whose keys follow the changed rules; at first those of the rule store
    // when it was made with makeRuleSetTwoDTables.
    void setTables(TwoDTableDataSet* tables) { mTables = tables; }

    // 0 (also when nothing changed), 876001, 876007 (not extended), 876008 (not rebuilt),
    // 876009 (too many factors), 876010 (more than one area factor).
    virtual int setAffectingFactors(const QStringList& newNames, bool& changed);
    // Answers whether the handler is valid afterwards.
    virtual bool setConstraint(const QString& constraintName);
    virtual bool isValid() const { return mRuleSet && mConstraintDef; }
    // A new rule for every combination of the factors' options (the caller owns them), the
    // combinations of the last factor's first option first; empty after a failure.
    virtual QList<ConstraintRef*> buildRulesForFactors(const QString& constraintName, const QStringList& factorNames);

private:
    using FactorValueLists = QList<QList<FactorValue*>>;

    bool clearAffectingFactors();
    bool removeFactorsFromRules(const QStringList& removed, bool clearAll);
    bool addFactorsToRules(const QStringList& added);
    QList<ConstraintRef*> buildRulesFromFullMap();
    bool addFactorsOneByOne(const QStringList& factors, QList<ConstraintRef*> rules);
    QList<ConstraintRef*> createRulesForFactor(const QString& constraintName, const QString& factor,
                                               const QStringList& options, bool mark);
    QList<ConstraintRef*> extendRules(const QString& factor, const QList<ConstraintRef*>& rules,
                                      const QStringList& options, bool mark);
    void initNewRule(ConstraintRef* rule, const QString& constraintName, bool mark);
    bool addFactorValue(const QString& factor, const QString& value, ConstraintRef* rule, bool mark);
    bool storeRules(const QList<ConstraintRef*>& rules);
    bool propagateRemovalToChildren(const QStringList& removed);
    int restore2DTables(const FactorValueLists& snapshot);
    FactorValueLists factorValueLists();
    QStringList factorOptions(const QString& factor) const;
    // A handler for another constraint of the same set (a child), sharing the tables.
    ConstraintRefHandler* handlerFor(const QString& constraintName) const;

    ConstraintRefSet* mRuleSet;
    IConstraintDef* mConstraintDef = nullptr;
    QString mName;
    TwoDTableDataSet* mTables;
};

// Prepares a constraint's rules for the editors: adds the detalization factors it lacks, and
// gives a Leaf under a Parent the complete list of its rules, each valued from the Leaf's own
// rule or the Parent's.
class ParentChildConstraintHandler {
public:
    ParentChildConstraintHandler() = default;
    virtual ~ParentChildConstraintHandler();
    ParentChildConstraintHandler(const ParentChildConstraintHandler&) = delete;
    ParentChildConstraintHandler& operator=(const ParentChildConstraintHandler&) = delete;

    // Neither is owned; both lists are emptied.
    virtual void setConstraint(ConstraintRefSet* ruleSet, IConstraintDef* definition);
    virtual bool addMissingFactors();
    // The result is in getCollectedRules: the store's own rules and new copies (the caller
    // owns the copies, e.g. by handing the list to replaceRules).
    virtual bool collectChildRules();
    const QList<ConstraintRef*>& getCollectedRules() const { return mCollectedRules; }

private:
    QList<ConstraintRef*> mRules;
    QList<ConstraintRef*> mCollectedRules;
    IConstraintDef* mConstraintDef = nullptr;
    ConstraintRefSet* mRuleSet = nullptr;
};

// Works on one classification set's rule set (not owned).
class RuleOptionMaintenance {
public:
    explicit RuleOptionMaintenance(ConstraintRefSet* ruleSet);
    virtual ~RuleOptionMaintenance();

    // The set's tables, pruned after options were removed; at first the rule store's (as above).
    void setTables(TwoDTableDataSet* tables) { mTables = tables; }

    // The old options are the factor's current ones (units 5).
    virtual int updateFactorOptions(const QString& factor, const QStringList& newOptions);
    // Stores the new options in the factor and rebuilds the rules. A list the factor refuses
    // changes nothing and answers 876001.
    virtual int applyFactorOptions(const QString& factor, const QStringList& oldOptions, const QStringList& newOptions);
    virtual int renameOptionInAll(const QString& factor, const QString& oldOption, const QString& newOption);
    virtual int renameOptionInRules(const QList<ConstraintRef*>& rules, const QString& factor, const QString& oldOption,
                                    const QString& newOption);
    virtual int removeOptionsFromAll(const QString& factor, const QStringList& removed);
    virtual int removeOptionsFromConstraint(const QString& constraint, const QString& factor,
                                            const QStringList& removed);
    virtual int addOptionsToAll(const QString& factor, const QStringList& added);
    virtual int addOptionsToConstraint(const QString& constraint, const QString& factor, const QStringList& added);
    // New rules (the caller owns them).
    virtual QList<ConstraintRef*> rulesWithoutOptions(const QList<ConstraintRef*>& rules, const QString& factor,
                                                      const QStringList& removed);
    virtual QList<ConstraintRef*> rulesWithAddedOptions(const QList<ConstraintRef*>& rules, const QString& factor,
                                                        const QStringList& added);
    virtual int prune2DTables();

protected:
    // Every rule for each combination of the constraint's factor options.
    virtual QList<ConstraintRef*> buildRulesForFactors(const QString& constraint, const QStringList& factorNames);

private:
    // The constraint counts as a package-type pair for the factor "pkg_type".
    bool isPackageTypePair(const QString& constraint, const QString& factor);
    QStringList constraintNames() const;

    ConstraintRefSet* mRuleSet;
    TwoDTableDataSet* mTables;
};

} // namespace ZELK
