// The key of one rule value (a constraint id and one byte per factor value) and the flat sorted
// cache of a set's rule value texts that keys are looked up in.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtEndian>
#include <cstddef>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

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

// -1, 0 or 1 as the factor bytes of a are before, equal to or after those of b, compared as
// unsigned bytes from the first: the first eight as one big-endian number, then the last, without
// a call of memcmp (the start-up load compares keys for each rule it reads).
inline int compareFactorBytes(const quint8 (&a)[ZELK_TOTAL_MAX_FACTORS], const quint8 (&b)[ZELK_TOTAL_MAX_FACTORS])
{
    static_assert(ZELK_TOTAL_MAX_FACTORS == 9, "eight bytes and one");
    const quint64 first = qFromBigEndian<quint64>(a);
    const quint64 other = qFromBigEndian<quint64>(b);
    if (first != other)
        return first < other ? -1 : 1;
    return a[8] < b[8] ? -1 : a[8] > b[8] ? 1 : 0;
}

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
    return compareFactorBytes(a.mFactorBytes, b.mFactorBytes) < 0;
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
    static void appendEntry(std::vector<Entry>& entries, const KeyType& key, quint32 text);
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

} // namespace ZELK
