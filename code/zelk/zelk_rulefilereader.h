// Reads the rules of "RuleSet.xml" straight from its parsed document into a classification set's
// rule store.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelk_rulekey.h"
#include "zelk_rulestore.h"

namespace pugi {
class xml_node;
}
namespace UlmarGenerics {
class XmlHelper;
}

namespace ZELK {

class ConstraintRefSet;
class XmlDocument;
class FactorDef;
class FactorRef;
class IConstraintDef;

// The NUL-terminated text equals known, of the given length: compared up to known's end, its
// NUL included, so no byte of text past a difference (and so past its own end) is read. One
// test per byte fewer than a comparison up to either NUL: the reader compares each factor's name
// and value this way.
inline bool equalsKnown(const char* text, const char* known, size_t length)
{
    for (size_t i = 0; i <= length; ++i)
        if (text[i] != known[i])
            return false;
    return true;
}

// Texts of a document to records, looked up by the document's own NUL-terminated bytes without
// making a string: open addressing over a power-of-two array. Records keep their place.
template <typename Record>
class DocumentTexts {
public:
    // The record of the text and whether it is new (default-made then).
    std::pair<Record*, bool> find(const char* text)
    {
        const size_t length = std::strlen(text);
        const std::uint64_t hash = hashOf(text, length);
        if ((mRecords.size() + 1) * 2 > mSlots.size())
            grow();
        const size_t mask = mSlots.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = mSlots[i];
            if (!slot.text) {
                mRecords.emplace_back();
                slot.text = text;
                slot.length = length;
                slot.hash = hash;
                slot.record = &mRecords.back();
                std::memcpy(slot.head, text, std::min(length, sizeof slot.head));
                return {slot.record, true};
            }
            if (slot.hash == hash && slot.length == length && sameText(slot, text))
                return {slot.record, false};
        }
    }

private:
    // Eight bytes at a time, each step a multiply and a shift: the reader hashes a few short texts
    // per rule, and a byte at a time cost more than the rest of a lookup.
    static std::uint64_t hashOf(const char* text, size_t length)
    {
        constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
        std::uint64_t hash = length * K;
        size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + at, 8);
            hash = (hash ^ word) * K;
            hash ^= hash >> 29;
        }
        std::uint64_t tail = 0;
        for (size_t i = at; i < length; ++i)
            tail |= std::uint64_t(static_cast<unsigned char>(text[i])) << (8 * (i - at));
        hash = (hash ^ tail) * K;
        return hash ^ (hash >> 32);
    }
    struct Slot {
        const char* text = nullptr;
        std::uint64_t hash = 0;
        Record* record = nullptr; // records keep their place
        size_t length = 0;
        // A short text's bytes kept here: the text's first place in the document is far behind
        // the one read, out of the cache, and most texts are short.
        char head[16];
    };
    static bool sameText(const Slot& slot, const char* text)
    {
        // Compared here byte by byte: the texts are a few bytes long, and a call of memcmp cost
        // more than the comparison.
        const size_t inHead = std::min(slot.length, sizeof slot.head);
        for (size_t i = 0; i < inHead; ++i)
            if (slot.head[i] != text[i])
                return false;
        return slot.length <= sizeof slot.head || equalsKnown(text, slot.text, slot.length);
    }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(16, mSlots.size() * 2));
        old.swap(mSlots);
        const size_t mask = mSlots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.text)
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (mSlots[i].text)
                i = (i + 1) & mask;
            mSlots[i] = slot;
        }
    }
    std::vector<Slot> mSlots;
    std::deque<Record> mRecords;
};

// Reads the "Rule" children of "ConstraintRulesSet" elements straight from the document. A set
// file holds hundreds of thousands of rules, and the walk's text per attribute, a record with its
// references per rule and a factor lookup per reference cost many times the parse. So each
// distinct value text of a factor is looked into once per reading (its key byte, whether it is
// an option, its don't-care mark) and a rule is kept packed in the store (PackedRules). A rule
// holding anything but the constraint's listed factors, each once and with a value, goes through
// the walk and the records' own reading, which reports what is wrong with it; so do all rules of
// an element whose factor list does not suit. Both give the same rules, keys and log lines.
// Lives for one reading of a document: it keeps views of the document's texts.
class RuleFileReader {
public:
    RuleFileReader(ConstraintRefSet& ruleSet, ConstraintRefSetData& store);
    ~RuleFileReader();
    RuleFileReader(const RuleFileReader&) = delete;
    RuleFileReader& operator=(const RuleFileReader&) = delete;

    // The children of a "ConstraintRulesSet" element of the document, the place-th element
    // below its root, its attributes read.
    int readRules(XmlDocument& document, pugi::xml_node element, int place, const QString& name,
                  IConstraintDef* definition, const QStringList& appended);
    // The children of the current "ConstraintRulesSet" element of the walk, each rule read as a
    // record.
    int readRulesThroughWalk(UlmarGenerics::XmlHelper& xml, const QString& name, IConstraintDef* definition,
                             const QStringList& appended);
    // Merges the keys read into the cache's sorted array, so that the first lookup finds it ready.
    void finish() { mStore.keyCache().settle(); }

    // A factor list text of a rules element as split at "|", and whether its names were all
    // found defined: the elements of a set share a few lists. Kept for one reading, in which the
    // factor definitions do not change.
    struct ListFacts {
        QStringList names;
        bool defined = false;
    };
    ListFacts& listFacts(const QString& text);

private:
    static constexpr int NoUnitsYet = -1000;

    // One distinct value text of one factor.
    struct Value {
        quint32 text = 0; // as read
        quint32 kept = 0; // a value that is no option becomes the first option
        bool dontCare = false;
        bool replaced = false;    // logged at every rule, as the records' reading does
        bool unplaceable = false; // and no option to replace it with: the records' reading fails
        QString firstOption;
        std::unique_ptr<FactorRef> holder; // holds the kept value, for the key byte
        int byteUnits = NoUnitsYet;
        quint8 byte = 0;
    };
    struct Factor {
        DocumentTexts<Value> values;
    };
    // The last text met at one place of the file and its number: such texts repeat from rule
    // to rule.
    struct LastText {
        const char* text = nullptr;
        quint32 number = 0;
    };
    // One position of the constraint's factor list: the order of the key's bytes.
    struct Position {
        LastText condition;
        // The last few value texts met here: a factor's values alternate between a few from rule
        // to rule, and comparing them costs less than a lookup.
        struct Recent {
            const char* text = nullptr;
            size_t length = 0;
            Value* value = nullptr;
        };
        std::array<Recent, 4> recent{};
        quint8 nextRecent = 0;
        quint8 lastRecent = 0; // the one met last: most factors keep their value from rule to rule
        QByteArray name;       // UTF-8, compared with "mName"
        size_t nameLength = 0; // up to its first NUL
        FactorDef* definition = nullptr;
        Factor* factor = nullptr; // null for a factor appended to every rule
        quint32 slot = 0;         // into the packed definitions, or the prototypes
        FactorRef* prototype = nullptr;
        int byteUnits = NoUnitsYet;
        quint8 byte = 0;
    };
    // A "Factor" child as found.
    struct Found {
        int position = -1;
        const char* name = nullptr;
        const char* condition = nullptr;
        const char* value = nullptr;
        const char* value2 = nullptr;
        const char* units = nullptr;
        Value* entry = nullptr;
    };
    // A "Rule" element's own attributes.
    struct RuleAttributes {
        const char* value = nullptr;
        const char* units = nullptr;
    };

    bool prepare(const QString& name, IConstraintDef* definition, const QStringList& appended);
    bool collect(pugi::xml_node rule, Found* found, int& count);
    // The texts of a "Factor" element's attributes, null for one not there: the first attribute
    // of a name, as a lookup by name finds it.
    static void factorTexts(pugi::xml_node factor, Found& found);
    static RuleAttributes attributesOf(pugi::xml_node rule);
    void keep(const RuleAttributes& attributes, const Found* found, int count, const QString& name,
              IConstraintDef* definition);
    // The rule at the place (element, child) of the document, read as a record through the walk.
    int readThroughWalk(XmlDocument& document, int place, int child, const char* ruleName, const QString& name,
                        IConstraintDef* definition, const QStringList& appended);
    // The walk's current element as a record.
    int readRecord(UlmarGenerics::XmlHelper& xml, const QString& name, IConstraintDef* definition,
                   const QStringList& appended);
    Value& valueOf(const Position& position, const char* text);
    Value* recentValue(Position& position, const char* text);
    Value* otherRecentValue(Position& position, const char* text);
    quint8 keyByte(FactorDef* definition, const FactorRef& holder, int& cachedUnits, quint8& cachedByte, int units);
    quint32 intern(const char* text);
    // The number of a text met at a place of the file where texts repeat; inline, as a few
    // such texts are read per rule and nearly all are the last one again.
    quint32 intern(const char* text, LastText& last);
    quint32 internAnew(const char* text, LastText& last);
    int unitsOf(const char* text, int none);
    quint32 cacheText(quint32 valueText, int units, const QString& name, IConstraintDef* definition);
    // cacheText where its table knows the text already: nearly every rule.
    quint32 knownCacheText(quint32 valueText, int units, const QString& name, IConstraintDef* definition)
    {
        const std::vector<quint32>& numbers = mCacheTexts->numbers;
        if (mStore.keyCache().textCount() < mCacheTextCount || units != mCacheTexts->units ||
            valueText >= numbers.size() || numbers[valueText] == kNoCacheText)
            return cacheText(valueText, units, name, definition);
        mCacheTextCount = mStore.keyCache().textCount();
        return numbers[valueText];
    }
    static constexpr quint32 kNoCacheText = 0xFFFFFFFFu;
    bool isNoNumberText(quint32 text);

    ConstraintRefSet& mRuleSet;
    ConstraintRefSetData& mStore;
    QHash<QString, ListFacts> mListFacts;
    std::unordered_map<FactorDef*, Factor> mFactors;
    DocumentTexts<quint32> mTexts;
    // Units by name; a name that gives none is not kept, as name2Enum reports it each time.
    DocumentTexts<int> mUnits;
    LastText mRuleUnits;
    // By text number: 0 not asked yet, 1 a number, 2 no number.
    std::vector<quint8> mNoNumberTexts;
    // The element being read.
    bool mFast = false;
    bool mNumericValues = false;
    // The constraint's values are Booleans: a text none of its words is read through the walk.
    bool mBooleanValues = false;
    quint32 mId = 0;
    // While the constraint had no key before this element and its keys come in strict order
    // (each file lists them so), a key cannot be a duplicate: the cache takes it unchecked.
    bool mUnchecked = false;
    int mDirection = 0; // of the keys so far: 1 ascending, -1 descending, 0 one key or none
    bool mHaveLastKey = false;
    KeyType mLastKey;
    std::vector<Position> mPositions;
    int mFileFactors = 0;
    ConstraintRefSetData::PackedRules* mPackedRules = nullptr;
    // While the cache keeps its numbers, the key cache's text numbers of value texts in units (a set's rules nearly all
    // have the same units). A number's text depends on the value type alone, so numeric constraints share one table per
    // type for the whole reading; the others have one per element.
    struct CacheTexts {
        std::vector<quint32> numbers; // by value text
        int units = NoUnitsYet;
    };
    CacheTexts mNumberCacheTexts[2]; // DoubleUnits, Double
    CacheTexts mElementCacheTexts;
    CacheTexts* mCacheTexts = &mElementCacheTexts;
    size_t mCacheTextCount = 0;
    LastText mRuleValue;
};

} // namespace ZELK
