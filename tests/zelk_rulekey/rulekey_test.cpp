// The rule key's order and pattern match, and the flat value cache that keys are looked up in.
#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zelk_constraintdef.h"

using ZELK::RuleValueCache;

namespace {

// Builds a key from an id and its leading factor bytes. The list must not be longer than
// mFactorBytes, as nothing here checks it; bytes not given stay 0, which the tables below rely on.
KeyType makeKey(quint32 id, std::initializer_list<int> bytes = {})
{
    KeyType key(id);
    int i = 0;
    for (int b : bytes)
        key.mFactorBytes[i++] = static_cast<quint8>(b);
    return key;
}

std::string show(const KeyType& key) { return key.toString().toStdString(); }

TEST(KeyType, OrderAndEqualityTable)
{
    struct Row {
        KeyType a;
        KeyType b;
        bool less;  // a < b
        bool equal; // a == b
    };
    // Ids compare unsigned too: 4294967295 read as a signed number would be -1 and sort before
    // 2147483647. The longer rows place the deciding byte eighth or ninth, so the order is checked
    // beyond the first few bytes.
    const std::vector<Row> rows = {
        {makeKey(4, {1, 2}), makeKey(4, {1, 2}), false, true},
        {makeKey(4, {1, 2}), makeKey(4, {1, 3}), true, false},
        {makeKey(4, {1, 255}), makeKey(4, {2}), true, false}, // the first differing byte decides
        {makeKey(4, {255}), makeKey(4, {1}), false, false},   // bytes are unsigned: 255 after 1
        {makeKey(4, {1}), makeKey(4, {1, 1}), true, false},   // 0 sorts first
        {makeKey(4, {9, 9, 9}), makeKey(5), true, false},     // the id first
        {makeKey(4294967295u), makeKey(2147483647u, {255}), false, false},
        {makeKey(2147483647u), makeKey(4294967295u), true, false},
        {makeKey(7, {0, 0, 0, 0, 0, 0, 0, 0, 1}), makeKey(7, {0, 0, 0, 0, 0, 0, 0, 0, 2}), true, false},
        {makeKey(7, {128, 1}), makeKey(7, {127, 200}), false, false}, // the first byte above 127
        {makeKey(7, {3, 3, 3, 3, 3, 3, 3, 127, 9}), makeKey(7, {3, 3, 3, 3, 3, 3, 3, 128, 1}), true, false},
        {makeKey(7, {3, 3, 3, 3, 3, 3, 3, 3, 255}), makeKey(7, {3, 3, 3, 3, 3, 3, 3, 3, 128}), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.a < row.b, row.less) << show(row.a) << " < " << show(row.b);
        EXPECT_EQ(row.a == row.b, row.equal) << show(row.a) << " == " << show(row.b);
        // Both directions are tested. Of two different keys exactly one is less, and equal keys
        // are less in neither direction; sorted containers and binary search depend on this.
        if (row.equal)
            EXPECT_FALSE(row.b < row.a) << "equal keys are not less: " << show(row.a);
        else
            EXPECT_EQ(row.b < row.a, !row.less) << show(row.b) << " < " << show(row.a);
    }
}

TEST(KeyType, DefaultKeyClearsTheFactorBytes)
{
    const KeyType key;
    EXPECT_FALSE(key.hasFactorBytes());
    for (quint8 spare : key.mUnused)
        EXPECT_EQ(spare, 0);
    // The 3 stands behind two 0 bytes, so looking at the first byte is not enough to tell whether
    // a key has factor bytes.
    EXPECT_TRUE(makeKey(1, {0, 0, 3}).hasFactorBytes());
}

TEST(KeyType, PatternMatchTable)
{
    struct Row {
        KeyType stored;
        KeyType pattern;
        bool matches;
    };
    // The special meaning of 0 and 255 belongs to the pattern alone, so the two keys are not
    // interchangeable: the stored {255, 2} fails against {1, 2}, although the reverse would match.
    const std::vector<Row> rows = {
        {makeKey(3, {1, 2, 3}), makeKey(3), true},  // a first 0 byte matches every key of the id
        {makeKey(3, {1, 2, 3}), makeKey(4), false}, // another id never matches
        {makeKey(3, {1, 2, 3}), makeKey(3, {1, 2, 3}), true},
        {makeKey(3, {1, 2, 3}), makeKey(3, {1, 2, 4}), false},
        {makeKey(3, {1, 2, 3}), makeKey(3, {1, 255, 3}), true}, // 255 matches any value
        {makeKey(3, {1, 0, 3}), makeKey(3, {1, 255, 3}), true}, // ... a stored 0 included
        {makeKey(3, {1, 2, 3}), makeKey(3, {1, 0, 9}), true},   // 0 ends the comparison
        {makeKey(3, {1, 2, 3}), makeKey(3, {2, 0, 3}), false},
        {makeKey(3, {255, 2}), makeKey(3, {1, 2}), false}, // the stored 255 is no wildcard
        {makeKey(3, {0, 2}), makeKey(3, {1}), false},      // nor is a stored 0
        {makeKey(3, {1, 1, 1, 1, 1, 1, 1, 1, 1}), makeKey(3, {1, 1, 1, 1, 1, 1, 1, 1, 1}), true},
        {makeKey(3, {1, 1, 1, 1, 1, 1, 1, 1, 1}), makeKey(3, {1, 1, 1, 1, 1, 1, 1, 1, 2}), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.stored.matches(row.pattern), row.matches) << show(row.stored) << " against " << show(row.pattern);
}

// Inserting, finding, replacing and removing must give the same answers for a key that waits
// beside the sorted ones as for a sorted key.
TEST(RuleValueCache, KeepsOneTextPerKeyWhateverTheOrderOfInsertion)
{
    RuleValueCache cache;
    EXPECT_TRUE(cache.insert(makeKey(5, {2}), "b"));
    EXPECT_TRUE(cache.insert(makeKey(5, {3}), "c"));
    EXPECT_TRUE(cache.insert(makeKey(5, {1}), "a")); // out of order: waits beside the sorted keys
    EXPECT_FALSE(cache.insert(makeKey(5, {1}), "again")) << "a waiting key is refused again";
    EXPECT_FALSE(cache.insert(makeKey(5, {2}), "again")) << "a sorted key is refused again";
    EXPECT_EQ(cache.size(), 3);
    // The waiting key must be found before it is sorted in, and with its first text: the refused
    // insert may not overwrite "a".
    ASSERT_NE(cache.find(makeKey(5, {1})), nullptr);
    EXPECT_EQ(*cache.find(makeKey(5, {1})), "a");
    // The list comes out in key order and includes the key that was inserted late.
    EXPECT_EQ(cache.keys(), QList<KeyType>({makeKey(5, {1}), makeKey(5, {2}), makeKey(5, {3})}));

    EXPECT_TRUE(cache.replace(makeKey(5, {2}), "B"));
    // Replacing never inserts: a key that is not there is reported and stays absent.
    EXPECT_FALSE(cache.replace(makeKey(5, {9}), "none"));
    EXPECT_EQ(*cache.find(makeKey(5, {2})), "B");
    EXPECT_TRUE(cache.remove(makeKey(5, {2})));
    EXPECT_FALSE(cache.remove(makeKey(5, {2})));
    EXPECT_EQ(cache.find(makeKey(5, {2})), nullptr);
}

TEST(RuleValueCache, RemovesOneConstraintAndLeavesTheOthers)
{
    RuleValueCache cache;
    // Nine keys go in with their ids out of order. Id 5 then lies between 3 and 7, so its removal
    // cuts a range out of the middle and leaves six keys.
    for (quint32 id : {7u, 3u, 5u})
        for (int b = 1; b <= 3; ++b)
            cache.insert(makeKey(id, {b}), QString::number(id));
    EXPECT_EQ(cache.removeConstraint(5), 3);
    EXPECT_EQ(cache.removeConstraint(6), 0);
    EXPECT_EQ(cache.size(), 6);
    for (const KeyType& key : cache.keys())
        EXPECT_NE(key.mConstraintId, 5u) << show(key);
}

// The narrowed binary search finds exactly what a scan of every key with matches finds.
TEST(RuleValueCache, PatternSearchAgreesWithAFullScan)
{
    // The constant seed makes a failing pattern come up again on the next run.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> id(1, 4);
    std::uniform_int_distribution<int> byte(1, 4);
    RuleValueCache cache;
    QList<KeyType> all;
    // 4 ids x 4 x 4 x 4 bytes allow only 256 different keys, so 600 draws must repeat some. The
    // repeats are refused by insert and kept out of `all`, which keeps both sides alike.
    for (int i = 0; i < 600; ++i) {
        const KeyType key = makeKey(static_cast<quint32>(id(random)), {byte(random), byte(random), byte(random)});
        if (cache.insert(key, key.toString()))
            all.append(key);
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(cache.keys(), all);

    std::uniform_int_distribution<int> patternByte(0, 5); // 5 stands for the wildcard 255
    for (int i = 0; i < 400; ++i) {
        KeyType pattern(static_cast<quint32>(id(random)));
        for (int b = 0; b < 3; ++b) {
            const int drawn = patternByte(random);
            // A drawn 0 ends the comparison early, so {2, 0, 3} is searched like {2}, while 255 in
            // the middle leaves a gap that the search has to step over.
            pattern.mFactorBytes[b] = static_cast<quint8>(drawn == 5 ? 255 : drawn);
        }
        // The plain scan runs through the sorted list, so comparing the lists checks the order of
        // the matches as well as their number.
        QList<KeyType> expected;
        for (const KeyType& key : all)
            if (key.matches(pattern))
                expected.append(key);
        EXPECT_EQ(cache.matchingKeys(pattern), expected) << "pattern " << show(pattern);
        KeyType first;
        const QString* text = cache.findFirstMatch(pattern, &first);
        if (expected.isEmpty()) {
            EXPECT_EQ(text, nullptr) << "pattern " << show(pattern);
        } else {
            ASSERT_NE(text, nullptr) << "pattern " << show(pattern);
            EXPECT_EQ(first, expected.first());
            // Each key was stored with its own text, so this shows that the returned text belongs
            // to the returned key.
            EXPECT_EQ(*text, expected.first().toString());
        }
    }
}

TEST(KeyType, WorksAsAQtMapAndHashKey)
{
    QMap<KeyType, int> map;
    map.insert(makeKey(2, {1}), 1);
    map.insert(makeKey(1, {9}), 2);
    EXPECT_EQ(map.firstKey(), makeKey(1, {9}));
    EXPECT_EQ(qHash(makeKey(2, {1})), qHash(makeKey(2, {1})));
    // Different keys may share a hash in general; this checks one pair that differs in a single
    // byte, to show that the factor bytes take part.
    EXPECT_NE(qHash(makeKey(2, {1})), qHash(makeKey(2, {2})));
}

} // namespace
