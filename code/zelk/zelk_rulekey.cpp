#include "zelk_rulekey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "zelk_errors.h"

// ================================================================================================
// KeyType
// ================================================================================================

bool KeyType::matches(const KeyType& pattern) const
{
    if (mConstraintId != pattern.mConstraintId)
        return false;
    for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS; ++i) {
        const quint8 wanted = pattern.mFactorBytes[i];
        if (wanted == 0)
            return true;
        if (wanted != 255 && wanted != mFactorBytes[i])
            return false;
    }
    return true;
}

bool KeyType::hasFactorBytes() const
{
    for (quint8 byte : mFactorBytes)
        if (byte != 0)
            return true;
    return false;
}

QString KeyType::toString() const
{
    QString text = QString::number(mConstraintId) + ':';
    for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS; ++i) {
        if (i > 0)
            text += '.';
        text += QString::number(mFactorBytes[i]);
    }
    return text;
}

size_t KeyTypeHash::operator()(const KeyType& key) const noexcept
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &key, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&key) + 8, 8);
    // Two rounds of a 64-bit multiplicative mix; the spare bytes are always zero.
    std::uint64_t h = low * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (high * 0xC2B2AE3D27D4EB4Full);
    h *= 0x165667B19E3779F9ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

size_t qHash(const KeyType& key, size_t seed) noexcept { return KeyTypeHash()(key) ^ seed; }

namespace ZELK {

// ================================================================================================
// RuleValueCache
// ================================================================================================

KeyType RuleValueCache::Entry::key() const
{
    KeyType key(mConstraintId);
    std::memcpy(key.mFactorBytes, mFactorBytes, sizeof(mFactorBytes));
    return key;
}

void RuleValueCache::Entry::setText(quint32 index)
{
    mText[0] = quint8(index);
    mText[1] = quint8(index >> 8);
    mText[2] = quint8(index >> 16);
}

namespace {

// Keys and cache entries lay out the id and the factor bytes alike and compare alike.
template <typename A, typename B>
inline bool idAndBytesBefore(const A& a, const B& b)
{
    if (a.mConstraintId != b.mConstraintId)
        return a.mConstraintId < b.mConstraintId;
    return compareFactorBytes(a.mFactorBytes, b.mFactorBytes) < 0;
}

template <typename A, typename B>
inline bool sameIdAndBytes(const A& a, const B& b)
{
    return a.mConstraintId == b.mConstraintId &&
           std::memcmp(a.mFactorBytes, b.mFactorBytes, ZELK_TOTAL_MAX_FACTORS) == 0;
}

} // namespace

void RuleValueCache::appendEntry(std::vector<Entry>& entries, const KeyType& key, quint32 text)
{
    // Written in place: an entry made field by field on the stack and copied whole was read back
    // in one piece, which the processor cannot forward from its smaller stores (a set's reading
    // appends hundreds of thousands).
    Entry& entry = entries.emplace_back();
    entry.mConstraintId = key.mConstraintId;
    std::memcpy(entry.mFactorBytes, key.mFactorBytes, sizeof(entry.mFactorBytes));
    entry.setText(text);
}

bool RuleValueCache::entryBefore(const Entry& entry, const KeyType& key) { return idAndBytesBefore(entry, key); }

bool RuleValueCache::entryLess(const Entry& a, const Entry& b) { return idAndBytesBefore(a, b); }

bool RuleValueCache::keyBefore(const KeyType& key, const Entry& entry) { return idAndBytesBefore(key, entry); }

void RuleValueCache::clear()
{
    mEntries.clear();
    mPending.clear();
    mPendingSlots.clear();
    mIndexedPending = 0;
    mPendingIds.clear();
    mLastPendingId = FirstTableKeyId;
    mTexts.clear();
    mTextNumbers.clear();
}

quint32 RuleValueCache::intern(const QString& text)
{
    const auto found = mTextNumbers.constFind(text);
    if (found != mTextNumbers.cend())
        return found.value();
    if (mTexts.size() >= NoText) {
        // Texts no entry uses any more (replaced values) go; more live texts than fit in three
        // bytes would need more keys than a set ever holds.
        settle();
        std::vector<QString> live;
        QHash<QString, quint32> numbers;
        for (Entry& entry : mEntries) {
            if (entry.text() == NoText)
                continue;
            const QString& kept = mTexts[entry.text()];
            auto it = numbers.constFind(kept);
            if (it == numbers.cend()) {
                it = numbers.insert(kept, quint32(live.size()));
                live.push_back(kept);
            }
            entry.setText(it.value());
        }
        mTexts.swap(live);
        mTextNumbers.swap(numbers);
        if (mTexts.size() >= NoText)
            failAssertion("distinct rule values < 2^24", __FILE__, __LINE__);
        return intern(text);
    }
    const quint32 number = quint32(mTexts.size());
    mTexts.push_back(text);
    mTextNumbers.insert(text, number);
    return number;
}

void RuleValueCache::settle() const
{
    if (mPending.empty())
        return;
    // Keys wait in runs: a file lists each constraint's keys in order, from the first or (as the
    // module writes them) from the last. Runs turned ascending and put in order by their first
    // keys are sorted as a whole where no two overlap, which is the rule.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t begin = 0; begin < mPending.size();) {
        size_t end = begin + 1;
        const bool descending = end < mPending.size() && entryLess(mPending[end], mPending[begin]);
        while (end < mPending.size() &&
               (descending ? entryLess(mPending[end], mPending[end - 1]) : entryLess(mPending[end - 1], mPending[end])))
            ++end;
        if (descending)
            std::reverse(mPending.begin() + std::ptrdiff_t(begin), mPending.begin() + std::ptrdiff_t(end));
        runs.emplace_back(begin, end);
        begin = end;
    }
    std::sort(runs.begin(), runs.end(), [this](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
        return entryLess(mPending[a.first], mPending[b.first]);
    });
    // Runs that overlap (a constraint's keys listed in no order) form a group that is sorted
    // on its own.
    std::vector<Entry> ordered;
    ordered.reserve(mPending.size());
    size_t groupBegin = 0;
    bool groupSorted = true;
    Entry groupLast{};
    const auto closeGroup = [&]() {
        if (!groupSorted)
            std::sort(ordered.begin() + std::ptrdiff_t(groupBegin), ordered.end(), &entryLess);
    };
    for (const auto& run : runs) {
        const Entry& first = mPending[run.first];
        const Entry& last = mPending[run.second - 1];
        if (!ordered.empty() && !entryLess(groupLast, first)) {
            groupSorted = false;
            if (entryLess(groupLast, last))
                groupLast = last;
        } else {
            closeGroup();
            groupBegin = ordered.size();
            groupSorted = true;
            groupLast = last;
        }
        ordered.insert(ordered.end(), mPending.begin() + std::ptrdiff_t(run.first),
                       mPending.begin() + std::ptrdiff_t(run.second));
    }
    closeGroup();
    if (mEntries.empty()) {
        // A set's first reading: the ordered keys are the whole array, without a copy.
        mEntries.swap(ordered);
    } else {
        std::vector<Entry> merged;
        merged.reserve(mEntries.size() + ordered.size());
        // Keys of the two arrays never coincide: insert refuses a key cached in either.
        std::merge(mEntries.begin(), mEntries.end(), ordered.begin(), ordered.end(), std::back_inserter(merged),
                   &entryLess);
        mEntries.swap(merged);
    }
    mPending.clear();
    mPendingSlots.clear();
    mIndexedPending = 0;
    mPendingIds.clear();
    mLastPendingId = FirstTableKeyId;
}

bool RuleValueCache::addPending(const KeyType& key, quint32 text)
{
    // Finds the key's slot: free (0) or the one of the waiting entry with that key.
    const auto slotOf = [this](const KeyType& k) -> quint32& {
        const size_t mask = mPendingSlots.size() - 1;
        for (size_t i = KeyTypeHash()(k) & mask;; i = (i + 1) & mask) {
            quint32& slot = mPendingSlots[i];
            if (slot == 0 || sameIdAndBytes(mPending[slot - 1], k))
                return slot;
        }
    };
    if ((mPending.size() + 1) * 2 > mPendingSlots.size()) {
        size_t capacity = std::max<size_t>(64, mPendingSlots.size());
        while ((mPending.size() + 1) * 2 > capacity)
            capacity *= 2;
        std::vector<quint32>(capacity).swap(mPendingSlots);
        mIndexedPending = 0;
    }
    // Keys appended unchecked (appendNew) are indexed when a checked one comes.
    for (; mIndexedPending < mPending.size(); ++mIndexedPending)
        slotOf(mPending[mIndexedPending].key()) = quint32(mIndexedPending + 1);
    quint32& slot = slotOf(key);
    if (slot != 0)
        return false;
    appendPending(key, text);
    slot = quint32(mPending.size());
    mIndexedPending = mPending.size();
    return true;
}

void RuleValueCache::appendPending(const KeyType& key, quint32 text) const
{
    appendEntry(mPending, key, text);
    if (key.mConstraintId != mLastPendingId) {
        mPendingIds.insert(key.mConstraintId);
        mLastPendingId = key.mConstraintId;
    }
}

bool RuleValueCache::hasConstraint(quint32 constraintId) const
{
    if (mPendingIds.count(constraintId) != 0)
        return true;
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), KeyType(constraintId), &entryBefore);
    return first != mEntries.end() && first->mConstraintId == constraintId;
}

void RuleValueCache::appendNew(const KeyType& key, quint32 textNumber)
{
    if (mPending.empty() && (mEntries.empty() || entryBefore(mEntries.back(), key)))
        appendEntry(mEntries, key, textNumber);
    else
        appendPending(key, textNumber);
}

RuleValueCache::Entry* RuleValueCache::findEntry(const KeyType& key) const
{
    settle();
    const auto it = std::lower_bound(mEntries.begin(), mEntries.end(), key, &entryBefore);
    if (it == mEntries.end() || keyBefore(key, *it))
        return nullptr;
    return &*it;
}

const QString* RuleValueCache::find(const KeyType& key) const
{
    const Entry* entry = findEntry(key);
    return entry && entry->text() != NoText ? &mTexts[entry->text()] : nullptr;
}

bool RuleValueCache::insertNumbered(const KeyType& key, quint32 textNumber)
{
    // Keys that come in order (a file of ascending keys, a rebuild) go straight to the end.
    if (mPending.empty() && (mEntries.empty() || entryBefore(mEntries.back(), key))) {
        appendEntry(mEntries, key, textNumber);
        return true;
    }
    const auto sorted = std::lower_bound(mEntries.begin(), mEntries.end(), key, &entryBefore);
    if (sorted != mEntries.end() && !keyBefore(key, *sorted))
        return false;
    return addPending(key, textNumber);
}

bool RuleValueCache::insert(const KeyType& key, const QString& text)
{
    // Numbered first: numbering may merge the waiting keys. A refused key leaves its text in the
    // table, which only ever grows by the distinct values.
    return insertNumbered(key, intern(text));
}

bool RuleValueCache::replace(const KeyType& key, const QString& text)
{
    Entry* entry = findEntry(key);
    if (!entry)
        return false;
    entry->setText(intern(text));
    return true;
}

bool RuleValueCache::replaceWithoutText(const KeyType& key)
{
    Entry* entry = findEntry(key);
    if (!entry)
        return false;
    entry->setText(NoText);
    return true;
}

bool RuleValueCache::remove(const KeyType& key)
{
    Entry* entry = findEntry(key);
    if (!entry)
        return false;
    mEntries.erase(mEntries.begin() + (entry - mEntries.data()));
    return true;
}

int RuleValueCache::removeConstraint(quint32 constraintId)
{
    settle();
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), KeyType(constraintId), &entryBefore);
    auto last = first;
    while (last != mEntries.end() && last->mConstraintId == constraintId)
        ++last;
    const int removed = static_cast<int>(last - first);
    mEntries.erase(first, last);
    return removed;
}

QList<KeyType> RuleValueCache::keys() const
{
    settle();
    QList<KeyType> all;
    all.reserve(static_cast<qsizetype>(mEntries.size()));
    for (const Entry& entry : mEntries)
        if (entry.text() != NoText)
            all.append(entry.key());
    return all;
}

std::pair<size_t, size_t> RuleValueCache::prefixRange(const KeyType& pattern) const
{
    settle();
    // The literal prefix: the bytes before the first 0 (end) or 255 (any value).
    size_t prefix = 0;
    while (prefix < size_t(ZELK_TOTAL_MAX_FACTORS) && pattern.mFactorBytes[prefix] != 0 &&
           pattern.mFactorBytes[prefix] != 255)
        ++prefix;
    const auto below = [&pattern, prefix](const Entry& stored, bool) {
        if (stored.mConstraintId != pattern.mConstraintId)
            return stored.mConstraintId < pattern.mConstraintId;
        return std::memcmp(stored.mFactorBytes, pattern.mFactorBytes, prefix) < 0;
    };
    const auto above = [&pattern, prefix](bool, const Entry& stored) {
        if (stored.mConstraintId != pattern.mConstraintId)
            return pattern.mConstraintId < stored.mConstraintId;
        return std::memcmp(pattern.mFactorBytes, stored.mFactorBytes, prefix) < 0;
    };
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), true, below);
    const auto last = std::upper_bound(first, mEntries.end(), true, above);
    return {size_t(first - mEntries.begin()), size_t(last - mEntries.begin())};
}

QList<KeyType> RuleValueCache::matchingKeys(const KeyType& pattern) const
{
    QList<KeyType> found;
    const auto range = prefixRange(pattern);
    for (size_t i = range.first; i < range.second; ++i) {
        const KeyType key = mEntries[i].key();
        if (mEntries[i].text() != NoText && key.matches(pattern))
            found.append(key);
    }
    return found;
}

const QString* RuleValueCache::findFirstMatch(const KeyType& pattern, KeyType* matchedKey) const
{
    const auto range = prefixRange(pattern);
    for (size_t i = range.first; i < range.second; ++i) {
        const KeyType key = mEntries[i].key();
        if (mEntries[i].text() != NoText && key.matches(pattern)) {
            if (matchedKey)
                *matchedKey = key;
            return &mTexts[mEntries[i].text()];
        }
    }
    return nullptr;
}

} // namespace ZELK
