// The rule store: value lookup with the Parent fall-back, the full value map, redundant child
// rules, factor lists, thresholds, key limits and the modified state.
#include <gtest/gtest.h>

#include <QSet>

#include <map>
#include <memory>
#include <set>

#include "InternalException.h"
#include "RuleFixtures.h"
#include "TestSupport.h"
#include "zelk_2dtable.h"
#include "zelk_modelcontext.h"

using rulefixtures::RuleSetTest;
using testsupport::LogCapture;
using ZELK::ConstraintRef;
using ZELK::FactorValue;

namespace {

// The Parent "ar_min" detailed by layer side, its Leaf "ar_min_pth" also by the package side (a
// detalization factor), the Leaf "ar_min_via" without rules of its own.
class ParentLeafRules : public RuleSetTest {
protected:
    // A failed ASSERT in SetUp makes googletest skip the test body, so the tests below may rely on
    // these three rules being in the store.
    void SetUp() override
    {
        RuleSetTest::SetUp();
        store().setFactorsList("ar_min", {"layer_side"});
        // The Leaf gets its own factor on top of the Parent's list, so its rule keys carry two
        // bytes: layer side first, then package side.
        rules->addFactor("ar_min_pth", "cside_single", true);
        // Inner becomes key byte 1 and Outer byte 2, so this rule is later found under
        // key("ar_min", {1}). The value entered as 4 reads back from getValue as 0.004.
        ASSERT_TRUE(addRule(makeRule("ar_min", "4", {{"layer_side", "Inner"}})));
        ASSERT_TRUE(addRule(makeRule("ar_min", "5", {{"layer_side", "Outer"}})));
        ASSERT_TRUE(addRule(makeRule("ar_min_pth", "6", {{"layer_side", "Inner"}, {"cside_single", "Leaded"}})));
    }
};

TEST_F(ParentLeafRules, FactorListsOfTheLeavesFollowTheParent)
{
    EXPECT_EQ(store().getFactorsList("ar_min_pth"), "layer_side|cside_single");
    EXPECT_EQ(store().getFactorsList("ar_min_via"), "layer_side");
    EXPECT_EQ(store().getOwnFactorNames("ar_min_pth"), QStringList({"cside_single"}));
    EXPECT_TRUE(store().getOwnFactorNames("ar_min").isEmpty()) << "only a Leaf has own factors";

    // At this point plating belongs to the Leaf alone. The next call puts it in the Parent's list
    // as well, which is how the Leaf comes to have the same factor from two sources.
    rules->addFactor("ar_min_pth", "plating", true);
    store().setFactorsList("ar_min", {" layer_side ", "plating"});
    EXPECT_EQ(store().getFactorsList("ar_min"), "layer_side|plating");
    EXPECT_EQ(store().getFactorsList("ar_min_pth"), "layer_side|plating|cside_single")
        << "the Parent's list, then the Leaf's own factors, without duplicates";
    EXPECT_EQ(store().getFactorsList("ar_min_via"), "layer_side|plating");
}

// A list's names as set and as asked for afterwards: the names come back as the stored text splits.
TEST_F(RuleSetTest, FactorListsAreStoredInTheirSimpleForm)
{
    struct Row {
        const char* what;
        QStringList set;
        QString text;
        QStringList names;
    };
    // The names are joined with the separator and split again on reading, so the way back is not
    // exact. A name containing the separator returns as two names. A single empty name stores an
    // empty text and returns as no names, while an empty name between others survives.
    const std::vector<Row> rows = {
        {"simple names", {"layer_side", "plating"}, "layer_side|plating", {"layer_side", "plating"}},
        {"blanks at the ends and inside",
         {" layer  side ", "\tplating"},
         "layer side|plating",
         {"layer side", "plating"}},
        {"a blank that is not a space", {"layer\u00a0side"}, "layer side", {"layer side"}},
        {"a name holding the separator", {"layer_side|plating"}, "layer_side|plating", {"layer_side", "plating"}},
        {"one empty name", {""}, "", {}},
        {"empty names among others",
         {"layer_side", "", "plating"},
         "layer_side||plating",
         {"layer_side", "", "plating"}},
    };
    for (const Row& row : rows) {
        // Each row sets the list of the same constraint, so the check also needs setFactorsList to
        // replace the earlier list instead of adding to it.
        store().setFactorsList("spacing", row.set);
        EXPECT_EQ(store().getFactorsList("spacing"), row.text) << row.what;
        EXPECT_EQ(store().getFactorNames("spacing"), row.names) << row.what;
    }
}

TEST_F(ParentLeafRules, ValueLookupFallsBackToTheParentUnderTheSameBytes)
{
    struct Row {
        const char* what;
        KeyType key;
        QString text;
    };
    // The fall-back swaps the constraint and leaves the bytes as they are. ar_min_via {1} has no
    // rule and is looked up as ar_min {1}, giving 0.004. ar_min_pth {2, 1} is looked up as ar_min
    // {2, 1}, which does not exist, although ar_min {2} holds 0.005. An empty text means no value.
    const std::vector<Row> rows = {
        {"the Parent's own value", key("ar_min", {2}), "0.005"},
        {"the Leaf's own value", key("ar_min_pth", {1, 1}), "0.006"},
        {"a Leaf without a value takes the Parent's", key("ar_min_via", {1}), "0.004"},
        {"the Parent has no value for the longer combination", key("ar_min_via", {1, 1}), ""},
        {"no fall-back for a shorter combination", key("ar_min_pth", {2, 1}), ""},
        {"a constraint without a parent", key("spacing", {1}), ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(store().getValue(row.key), row.text) << row.what;
}

TEST_F(ParentLeafRules, PatternSearchOverTheSortedKeys)
{
    const QList<KeyType> keys = store().getRuleKeys();
    ASSERT_EQ(keys.size(), 3);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // A byte of 255 in the search key matches any value at that place, so {255} finds both Inner
    // {1} and Outer {2}.
    EXPECT_EQ(store().findRuleKeys(key("ar_min", {255})), QList<KeyType>({key("ar_min", {1}), key("ar_min", {2})}));
    KeyType found;
    QString text;
    ASSERT_TRUE(store().findFirstValue(key("ar_min_pth", {1, 255}), found, text));
    EXPECT_EQ(found, key("ar_min_pth", {1, 1}));
    EXPECT_EQ(text, "0.006");
    // The Parent has a rule under {2}, yet the search for the Leaf fails: unlike getValue, the
    // pattern search does not fall back to the Parent.
    EXPECT_FALSE(store().findFirstValue(key("ar_min_pth", {2}), found, text));
}

TEST_F(ParentLeafRules, FullValueMapMergesTheLeafOverItsParentWithoutDetalizationFactors)
{
    // The merge depends on this: only because the package side counts as a detalization factor is
    // it left out when the Leaf's key {1, 1} is matched with the Parent's {1}.
    ASSERT_EQ(store().getFactorNamesByEvalMethod("ar_min_pth", 4), QStringList({"cside_single"}));
    const QMap<KeyType, ConstraintRef*> map = store().getFullValueMap("ar_min_pth");
    // The Leaf's rule replaces the Parent's Inner rule, found through the key without the
    // package side; the Parent's Outer rule stays under the Parent's key.
    ASSERT_EQ(map.keys(), QList<KeyType>({key("ar_min", {2}), key("ar_min_pth", {1, 1})}));
    // QMap::value returns a null pointer for an absent key, so the ASSERT on the keys has to come
    // before these dereferences. getValueText gives the value as entered, 5, where getValue would
    // give 0.005.
    EXPECT_EQ(map.value(key("ar_min", {2}))->data()->getValueText(2, false, 3), "5");
    EXPECT_EQ(map.value(key("ar_min_pth", {1, 1}))->data()->getValueText(2, false, 3), "6");
    // getRules returns the merged rules in the key order of the map, the Parent's Outer rule
    // included, while getOwnRules returns only the rule stored under the Leaf itself.
    EXPECT_EQ(store().getRules("ar_min_pth"), map.values());
    EXPECT_EQ(store().getOwnRules("ar_min_pth").size(), 1);
    EXPECT_EQ(store().getFullValueMap("ar_min").size(), 2) << "a constraint without a parent: its own rules";
}

TEST_F(ParentLeafRules, RedundantChildRulesAreRemovedAndDifferentOnesKept)
{
    // This rule repeats the Parent's value for Inner, 4 against 4, and the next one departs from
    // the Parent's value for Outer, 7 against 5.
    ConstraintRef* same = addRule(makeRule("ar_min_via", "4", {{"layer_side", "Inner"}}));
    ConstraintRef* different = addRule(makeRule("ar_min_via", "7", {{"layer_side", "Outer"}}));
    ASSERT_TRUE(same);
    ASSERT_TRUE(different);
    EXPECT_FALSE(same->differsFromParent());
    EXPECT_TRUE(different->differsFromParent());
    // One differing rule is enough for the Leaf as a whole to differ, even though its other rule
    // equals the Parent's.
    EXPECT_TRUE(store().childDiffersFromParent(constraints.get("ar_min"), "ar_min_via"));

    EXPECT_EQ(store().removeRedundantChildRules(constraints.get("ar_min")), 1);
    EXPECT_EQ(store().getOwnRules("ar_min_via"), QList<ConstraintRef*>({different}));
    EXPECT_EQ(store().getOwnRules("ar_min_pth").size(), 1) << "6 differs from the Parent's 4";
    EXPECT_EQ(store().getValue(key("ar_min_via", {1})), "0.004") << "the Parent's value shows through again";
    // Three rules come from SetUp and two were added here; one was removed, which leaves four.
    EXPECT_EQ(store().getRuleKeys().size(), 4);
    EXPECT_EQ(store().removeRedundantChildRules(constraints.get("spacing")), 0) << "not a Parent";
}

TEST_F(ParentLeafRules, AChildRuleWithoutAParentValueIsReportedAndKept)
{
    // Both Parent rules go and only Inner comes back, so a Leaf rule for Outer has the key byte 2
    // with no Parent value to compare with.
    store().removeConstraintRules("ar_min", false);
    ASSERT_TRUE(addRule(makeRule("ar_min", "4", {{"layer_side", "Inner"}})));
    ConstraintRef* orphan = addRule(makeRule("ar_min_via", "7", {{"layer_side", "Outer"}}));
    ASSERT_TRUE(orphan);
    LogCapture log;
    // A missing Parent value is logged as an internal error and the rule counts as different. That
    // answer is what keeps the rule from being removed as redundant further down, where its value
    // would otherwise be lost.
    EXPECT_TRUE(store().ruleDiffersFromParent(constraints.get("ar_min"), orphan));
    EXPECT_TRUE(log.contains("INTERNAL", "(mConstraintValueForRule.contains(parentKey))"));
    EXPECT_EQ(store().removeRedundantChildRules(constraints.get("ar_min")), 0);
    EXPECT_EQ(store().getOwnRules("ar_min_via"), QList<ConstraintRef*>({orphan}));
}

TEST_F(ParentLeafRules, RemovingOneConstraintLeavesTheOthersCached)
{
    ASSERT_TRUE(addRule(makeRule("spacing", "3", {{"layer_side", "Inner"}})));
    EXPECT_TRUE(store().removeConstraintRules("ar_min", true));
    EXPECT_EQ(store().getRuleCount("ar_min"), 0);
    // The Leaf's own rule outlives its Parent's rules. ar_min_via, which has no rules, is missing
    // from the list of names.
    EXPECT_EQ(store().getRuleKeys(), QList<KeyType>({key("ar_min_pth", {1, 1}), key("spacing", {1})}));
    EXPECT_EQ(store().getConstraintNames(), QStringList({"ar_min_pth", "spacing"}));
    EXPECT_EQ(store().getValue(key("ar_min_via", {1})), "") << "the Parent's value left with its rules";
}

TEST_F(ParentLeafRules, ReplaceRulesStopsAtARuleOfAnotherConstraint)
{
    // The rule of the other constraint stands in the middle on purpose: the rule before it shows
    // what has been done by the time of the failure, the rule after it what is no longer reached.
    const QList<ConstraintRef*> replacement = {makeRule("ar_min", "8", {{"layer_side", "Inner"}}),
                                               makeRule("spacing", "3", {{"layer_side", "Inner"}}),
                                               makeRule("ar_min", "9", {{"layer_side", "Outer"}})};
    // The replacement is not undone on failure. The old rules of ar_min are already gone, so
    // Outer, 0.005 before, has no value afterwards, while Inner has the new 0.008.
    EXPECT_FALSE(store().replaceRules("ar_min", replacement));
    EXPECT_EQ(store().getOwnRules("ar_min"), QList<ConstraintRef*>({replacement[0]})) << "the rules before it stay";
    EXPECT_EQ(store().getValue(key("ar_min", {1})), "0.008");
    EXPECT_EQ(store().getValue(key("ar_min", {2})), "");
    // The store took over only the first rule, so the two it did not take still belong to the
    // test.
    delete replacement[1];
    delete replacement[2];

    // It has the same key as the rule now in the store, ar_min {1}, but another value, so the
    // value read at the end tells which of the two was kept.
    ConstraintRef* duplicate = makeRule("ar_min", "1", {{"layer_side", "Inner"}});
    ConstraintRef* kept = store().getOwnRules("ar_min").first();
    // The list may hold a rule that is already in the store, and that rule survives the
    // replacement. Of two rules with one key the first wins, and unlike a rule of another
    // constraint the second does not make the call fail.
    EXPECT_TRUE(store().replaceRules("ar_min", {kept, duplicate})) << "a refused duplicate is dropped";
    EXPECT_EQ(store().getRuleCount("ar_min"), 1);
    EXPECT_EQ(store().getValue(key("ar_min", {1})), "0.008");
}

TEST_F(RuleSetTest, AddRuleRefusesACachedKey)
{
    ConstraintRef* first = makeRule("spacing", "3", {{"layer_side", "Inner"}});
    ConstraintRef* second = makeRule("spacing", "4", {{"layer_side", "Inner"}});
    EXPECT_TRUE(store().addRule(first));
    // The second rule has the key of the first, so it is refused whatever its value. A refused
    // rule stays with the caller, which is why the test deletes it at the end.
    EXPECT_FALSE(store().addRule(second));
    EXPECT_FALSE(store().addRule(nullptr));
    EXPECT_EQ(store().getTotalRuleCount(), 1);
    EXPECT_EQ(store().getValue(key("spacing", {1})), "0.003");
    delete second;
}

TEST_F(RuleSetTest, FactorNamesOfTheStoredText)
{
    struct Row {
        const char* text;
        QStringList names;
    };
    // Here the text is stored directly and not built from names. Blanks around the whole text are
    // dropped, an empty name in the middle is kept, and a text of blanks alone gives no names.
    const std::vector<Row> rows = {
        {"a|b", {"a", "b"}}, {"a||b", {"a", "", "b"}}, {"  a|b  ", {"a", "b"}}, {"   ", {}}, {"", {}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(store().setFactorsListText("finish", QString::fromLatin1(row.text)));
        EXPECT_EQ(store().getFactorNames("finish"), row.names) << '"' << row.text << '"';
    }
    EXPECT_TRUE(store().getFactorNames("unknown").isEmpty());
}

TEST_F(RuleSetTest, ConstraintsUsingAFactor)
{
    store().setFactorsList("spacing", {"layer_side", "plating"});
    store().setFactorsList("ratio", {"plating"});
    store().setFactorsList("ar_min", {"layer_side"});
    // The Parent's list is set first, so layer_side is already covered and technology is what
    // remains as the Leaf's own factor.
    store().setFactorsList("ar_min_via", {"layer_side", "technology"});
    // The result does not follow the alphabet here, nor the order of the calls below, where ar_min
    // comes before spacing although its list was set later.
    EXPECT_EQ(store().getConstraintsUsingFactor("plating"), QStringList({"spacing", "ratio"}));
    // The Leaves sit under their Parent, which is no group, and follow it.
    EXPECT_EQ(store().getConstraintsUsingFactor("layer_side"),
              QStringList({"ar_min", "ar_min_pth", "ar_min_via", "spacing"}));
    // A factor of one Leaf is reported neither for the Parent nor for the other Leaf.
    EXPECT_EQ(store().getConstraintsUsingFactor("technology"), QStringList({"ar_min_via"}));
}

// A factor is deleted only when the check finds no constraint using it; afterwards no
// constraint, a Leaf's own extra factors included, names a deleted factor.
TEST_F(RuleSetTest, DeletingTheFactorsNoConstraintUsesLeavesNoRuleNamingThem)
{
    store().setFactorsList("spacing", {"plating"});
    store().setFactorsList("ar_min", {"layer_side"});
    store().setFactorsList("ar_min_pth", {"layer_side", "technology"});
    using rulefixtures::factor;
    using rulefixtures::rule;
    // The rule is read from a document so that a stored rule, and not only a factor list, names
    // the Leaf's extra factor.
    ASSERT_EQ(read(rulefixtures::rulesSet("ar_min_pth", "layer_side|technology",
                                          rule("4", factor("layer_side", "Inner") + factor("technology", "HDI")))),
              0);
    // No list names this factor, which makes it the one candidate in the loop that may be deleted.
    addOptionsFactor("unused", {"a", "b"});
    QStringList deleted;
    for (const QString& name : {QStringLiteral("layer_side"), QStringLiteral("plating"), QStringLiteral("technology"),
                                QStringLiteral("unused")}) {
        if (!store().getConstraintsUsingFactor(name).isEmpty())
            continue;
        ASSERT_EQ(factors->deleteFactor(name), 0) << name.toStdString();
        deleted << name;
    }
    EXPECT_EQ(deleted, QStringList({"unused"}));
    // The walk covers every defined constraint, so a deleted factor left over in a list this test
    // never set would be found too.
    for (const QString& constraintName : constraints.data().getDefinitionMap().keys())
        for (const QString& name : store().getFactorNames(constraintName))
            EXPECT_FALSE(deleted.contains(name)) << constraintName.toStdString() << " names " << name.toStdString();
    ASSERT_EQ(store().getOwnRules("ar_min_pth").size(), 1);
    EXPECT_EQ(store().getOwnRules("ar_min_pth").first()->data()->getFactorValueText("technology", 5), "HDI");
}

// ---- Key limits

QList<FactorValue*> sideValues(int count)
{
    // The caller owns the returned values and has to delete them. They are all Outer, so each one
    // contributes the byte 2 to a key.
    QList<FactorValue*> values;
    for (int i = 0; i < count; ++i)
        values.append(new FactorValue("layer_side", QStringLiteral("Outer"), 5));
    return values;
}

TEST_F(RuleSetTest, KeyLimitsAllowSevenFactorsBesideTheDetalizationFactors)
{
    const KeyType idOnly = rules->makeRuleKey("spacing", {}, 5);
    // Without factor values the key is the constraint id alone and equals a key built from just
    // that id.
    EXPECT_EQ(idOnly, KeyType(id("spacing")));
    EXPECT_FALSE(idOnly.hasFactorBytes());

    struct Row {
        QStringList affecting;
        int values;
        bool allowed;
    };
    // The limit is seven plus the number of affecting factors, with nine as the ceiling. One
    // affecting factor allows 7 + 1 = 8 values. Three would allow 10, but the ceiling holds it at
    // 9, so 10 values are refused.
    const std::vector<Row> rows = {
        {{}, 7, true},
        {{}, 8, false},
        {{"cside_single"}, 8, true},
        {{"cside_single"}, 9, false},
        {{"cside_single", "pkg_type1", "pkg_type2"}, 9, true},
        {{"cside_single", "pkg_type1", "pkg_type2"}, 10, false}, // never beyond nine bytes
    };
    for (const Row& row : rows) {
        constraints.get("spacing")->data()->setAffectingFactors(row.affecting);
        QList<FactorValue*> values = sideValues(row.values);
        // A new capture for each row keeps the message of an earlier refusal from satisfying the
        // check of a later one.
        LogCapture log;
        if (row.allowed) {
            const KeyType made = rules->makeRuleKey("spacing", values, 5);
            // All bytes of the key are compared: the used ones must be 2 and the rest 0, so no
            // stray byte can make two equal combinations differ.
            for (int i = 0; i < ZELK_TOTAL_MAX_FACTORS; ++i)
                EXPECT_EQ(made.mFactorBytes[i], i < row.values ? 2 : 0) << row.values << " values, byte " << i;
        } else {
            EXPECT_THROW(rules->makeRuleKey("spacing", values, 5), InternalException) << row.values << " values";
            EXPECT_TRUE(log.contains("INTERNAL", "(num <= maxFactors)")) << row.values << " values";
        }
        // makeRuleKey only reads the values, so they are deleted here after either branch, the
        // throwing one included.
        qDeleteAll(values);
    }
}

// ---- Thresholds

TEST_F(RuleSetTest, ThresholdDefaultsClampingAndTheParentPair)
{
    EXPECT_NEAR(store().getRedFactor("ar_min"), 0.2, 1e-12) << "plus tolerance 1.2";
    EXPECT_DOUBLE_EQ(store().getGreenFactor("spacing"), 0.15) << "plus tolerance 1.0";
    EXPECT_DOUBLE_EQ(store().getRedFactor("unknown"), 0.15);
    // An unknown constraint can be asked for its threshold and gives the default, but nothing can
    // be stored for it.
    EXPECT_FALSE(store().setRedFactor("unknown", 0.5));

    struct Row {
        double set;
        double stored;
    };
    // Values are held within 0 to 1, so 1.7 becomes 1.0 and -0.2 becomes 0.0. The row 0.4 has to
    // stay last because the check after the loop sets the same value again.
    for (const Row& row : std::vector<Row>{{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}}) {
        store().setRedFactor("spacing", row.set);
        EXPECT_DOUBLE_EQ(store().getRedFactor("spacing"), row.stored) << row.set;
        EXPECT_DOUBLE_EQ(store().getGreenFactor("spacing"), 0.15) << "the other value of the pair stays";
    }
    // An empty name stands for the whole set. Clearing the flag first ties the following checks to
    // the single call made before each of them.
    store().setModified(QString(), false);
    // Setting the value already stored returns false and leaves the set unmodified; only a real
    // change returns true and marks it.
    EXPECT_FALSE(store().setRedFactor("spacing", 0.4)) << "the stored value again";
    EXPECT_FALSE(store().isModified(QString()));
    EXPECT_TRUE(store().setGreenFactor("spacing", 0.3));
    EXPECT_TRUE(store().isModified(QString()));

    // A Leaf without a pair of its own reads its Parent's pair, whole.
    store().setGreenFactor("ar_min", 0.5);
    // Only green was set on the Parent, so red is still its default of 0.2. The Leaf has to show
    // both, the computed default and the stored value.
    EXPECT_NEAR(store().getRedFactor("ar_min_pth"), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(store().getGreenFactor("ar_min_pth"), 0.5);
    // A stored (0, 0) pair counts as none.
    store().setRedFactor("ar_min_via", 0.0);
    store().setGreenFactor("ar_min_via", 0.0);
    EXPECT_DOUBLE_EQ(store().getGreenFactor("ar_min_via"), 0.5);
    store().setRedFactor("spacing", 0.0);
    store().setGreenFactor("spacing", 0.0);
    EXPECT_DOUBLE_EQ(store().getRedFactor("spacing"), 0.15) << "no parent: the default";
}

TEST_F(RuleSetTest, ConstraintsWorthWriting)
{
    EXPECT_FALSE(store().shouldWriteRulesSet("spacing"));
    store().setRedFactor("spacing", 0.2);
    EXPECT_TRUE(store().shouldWriteRulesSet("spacing")) << "a threshold away from the default";
    // 0.1505 is 0.0005 away from the default 0.15, too little to count, whereas 0.2 above is 0.05
    // away.
    store().setRedFactor("spacing", 0.1505);
    EXPECT_FALSE(store().shouldWriteRulesSet("spacing")) << "within 0.001 of the default";
    // The thresholds of ratio are untouched, so its single rule is the only reason to write it.
    ASSERT_TRUE(addRule(makeRule("ratio", "1.5", {{"layer_side", "Inner"}})));
    EXPECT_TRUE(store().shouldWriteRulesSet("ratio"));
}

// ---- Modified state

TEST_F(ParentLeafRules, ClearingOneConstraintLeavesTheSetFlag)
{
    // The set starts out clear, so that what is reported below can come only from the one edit.
    store().setModified(QString(), false);
    ConstraintRef* rule = store().getOwnRules("ar_min").first();
    // The edit goes through the record and not through the store, which nevertheless has to report
    // the constraint and the whole set as modified.
    rule->data()->setValue("12", false);
    EXPECT_TRUE(rule->isModified());
    EXPECT_TRUE(store().isModified("ar_min"));
    EXPECT_FALSE(store().isModified("spacing"));
    EXPECT_TRUE(store().isModified(QString()));

    store().setModified("spacing", false);
    EXPECT_TRUE(store().isModified(QString())) << "a constraint's clearing does not clear the set";
    store().setModified(QString(), false);
    EXPECT_FALSE(store().isModified(QString()));
}

// Tables that remember which keys they were asked about.
class RecordingTables : public ZELK::TwoDTableStore {
public:
    bool hasTable(const KeyType& key) override { return mTables.count(key.toString().toStdString()) > 0; }
    ZELK::TwoDTableData* getOrCreateTable(const KeyType& key) override
    {
        // Only the request is recorded and no table is made: the caller gets null, while hasTable
        // answers true for this key from now on.
        mTables.insert(key.toString().toStdString());
        return nullptr;
    }
    void removeTables(const QString&) override {}
    void setModified(const QString&, bool flag) override { mSetFlag = flag; }
    bool isModified() override { return mSetFlag; }
    bool isTableModified(const KeyType& key) override { return mModified.count(key.toString().toStdString()) > 0; }
    void setTableModified(const KeyType& key, bool flag) override
    {
        if (flag)
            mModified.insert(key.toString().toStdString());
        else
            mModified.erase(key.toString().toStdString());
        // The count per constraint id lets mayHoldModifiedTableOf answer without looking at any
        // key.
        mIds[key.mConstraintId] += flag ? 1 : -1;
    }
    // An id never seen before gets a new entry of 0 from operator[], so the answer is false.
    bool mayHoldModifiedTableOf(quint32 constraintId) override { return mIds[constraintId] > 0; }

    std::set<std::string> mTables;
    std::set<std::string> mModified;
    std::map<quint32, int> mIds; // modified tables per constraint id
    bool mSetFlag = false;
};

// The maker hook is a plain function pointer that cannot hand its object to a test, so the latest
// one is left here. It must be read right after a rule set is built, because the next set
// overwrites it.
RecordingTables* gLastTables = nullptr;
ZELK::TwoDTableStore* makeRecordingTables(ZELK::ConstraintRefSet*)
{
    gLastTables = new RecordingTables;
    return gLastTables;
}

TEST_F(RuleSetTest, ARuleAsksTheTablesOfItsOwnRuleSet)
{
    // The hooks are shared by the whole process, so the previous maker is put back as soon as the
    // sets exist. This comes before the first ASSERT, which could leave the test early and keep
    // the recording maker installed for later tests.
    const ZELK::TwoDTableStoreMaker previous = ZELK::modelHooks().makeTwoDTableStore;
    ZELK::installedModelHooks().makeTwoDTableStore = &makeRecordingTables;
    ZELK::ConstraintRefSet mine(factors.get(), &constraints, &categories);
    RecordingTables* myTables = gLastTables;
    ZELK::ConstraintRefSet other(factors.get(), &constraints, &categories);
    RecordingTables* otherTables = gLastTables;
    ZELK::installedModelHooks().makeTwoDTableStore = previous;
    ASSERT_NE(myTables, otherTables);

    // The unique_ptr owns the rule until the set has accepted it, so a failing ASSERT in between
    // does not leak it. After that it must be released, or the rule would be deleted twice.
    auto made = std::make_unique<ConstraintRef>(&mine);
    made->data()->setName("spacing");
    ASSERT_EQ(made->data()->addFactors({"layer_side"}, made.get()), 0);
    ASSERT_TRUE(mine.data()->addRule(made.get()));
    ConstraintRef* rule = made.release(); // the set's now
    // The table is entered in the other set under exactly this rule's key, so only asking the
    // wrong store could make has2DTable true.
    otherTables->getOrCreateTable(rule->data()->getRuleKey());
    EXPECT_FALSE(rule->data()->has2DTable()) << "the other set's table is not this rule's";
    // The returned pointer is not used, as the recording store gives null. What counts is that the
    // request reaches the tables of this rule's set.
    rule->data()->get2DTable();
    EXPECT_TRUE(rule->data()->has2DTable());

    // Marking the constraint marks the tables of its rules; clearing the set clears all tables.
    mine.data()->setModified("spacing", true);
    EXPECT_TRUE(myTables->isTableModified(rule->data()->getRuleKey()));
    EXPECT_TRUE(mine.data()->isModified("spacing"));
    mine.data()->setModified("spacing", false);
    EXPECT_FALSE(myTables->isTableModified(rule->data()->getRuleKey()));
    mine.data()->setModified(QString(), true);
    EXPECT_TRUE(myTables->mSetFlag);
}

// The editor's tree asks every constraint for its state: rules still as read need no records
// for it, and their keys are looked at only for a constraint with a modified table.
TEST_F(RuleSetTest, AConstraintsModifiedStateNeedsNoRecordsOfRulesAsRead)
{
    const ZELK::TwoDTableStoreMaker previous = ZELK::modelHooks().makeTwoDTableStore;
    ZELK::installedModelHooks().makeTwoDTableStore = &makeRecordingTables;
    ZELK::ConstraintRefSet mine(factors.get(), &constraints, &categories);
    RecordingTables* myTables = gLastTables;
    ZELK::installedModelHooks().makeTwoDTableStore = previous;
    const QByteArray inner = rulefixtures::factor("layer_side", "Inner");
    const QByteArray outer = rulefixtures::factor("layer_side", "Outer");
    ASSERT_EQ(rulefixtures::readDocument(
                  mine, rulefixtures::ruleSetXml(
                            rulefixtures::rulesSet("spacing", "layer_side",
                                                   rulefixtures::rule("3", inner) + rulefixtures::rule("4", outer)) +
                            rulefixtures::rulesSet("ratio", "layer_side", rulefixtures::rule("1.5", inner)))),
              0);
    ZELK::ConstraintRefSetData& data = *mine.data();
    // Both constraints are still packed after reading, meaning no records exist for their rules.
    // This count is the measure for the checks that follow.
    ASSERT_EQ(data.getPackedConstraintCount(), 2);
    EXPECT_FALSE(data.isModified("spacing"));
    EXPECT_FALSE(data.isModified("ratio"));
    EXPECT_EQ(data.getPackedConstraintCount(), 2) << "no records made for the question";

    const quint32 spacing = static_cast<quint32>(data.getConstraintId("spacing"));
    KeyType tableKey;
    // The loop ends with the last key of spacing, but either of its two keys would do for the
    // mark.
    for (const KeyType& key : data.getRuleKeys())
        if (key.mConstraintId == spacing)
            tableKey = key;
    // The mark is made in the table store directly, so the rule data is not told and has to find
    // it through the keys of spacing.
    myTables->setTableModified(tableKey, true);
    EXPECT_TRUE(data.isModified("spacing")) << "a modified table of one of its rules";
    EXPECT_FALSE(data.isModified("ratio"));
    // The count falls from 2 to 1: spacing was unpacked to compare its keys, and ratio was
    // answered from its id alone.
    EXPECT_EQ(data.getPackedConstraintCount(), 1) << "only the constraint with a modified table walked its rules";
    myTables->setTableModified(tableKey, false);
    EXPECT_FALSE(data.isModified("spacing"));

    // Asking for the rules of ratio creates its records, and from then on an edit of such a record
    // decides the answer.
    data.getOwnRules("ratio").first()->data()->setValue("2", false);
    EXPECT_TRUE(data.isModified("ratio")) << "an edited record";
    EXPECT_FALSE(data.isModified("spacing"));
}

TEST_F(RuleSetTest, ARuleSetHasItsTwoDimensionalTablesByDefault)
{
    EXPECT_NE(ZELK::twoDTablesOf(rules.get()), nullptr);
}

TEST_F(RuleSetTest, WithoutTablesARuleReportsTheMissingSet)
{
    // A rule set made while no table maker is installed has no two-dimensional tables.
    const ZELK::TwoDTableStoreMaker previous = ZELK::modelHooks().makeTwoDTableStore;
    // The maker is consulted while a rule set is being built, so the hook has to be empty before
    // the next line and can be restored straight after it.
    ZELK::installedModelHooks().makeTwoDTableStore = nullptr;
    rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
    ZELK::installedModelHooks().makeTwoDTableStore = previous;
    ConstraintRef* rule = makeRule("spacing", "3", {{"layer_side", "Inner"}});
    LogCapture log;
    // Asking whether there is a table answers no, and asking for the table returns null and logs
    // an internal error; neither throws.
    EXPECT_FALSE(rule->data()->has2DTable());
    EXPECT_EQ(rule->data()->get2DTable(), nullptr);
    EXPECT_TRUE(log.contains("INTERNAL", "(_2dTables != NULL)"));
    // The rule was never added to the store, so the test still owns it.
    delete rule;
}

TEST_F(RuleSetTest, EntityTypeOfABooleanConstraintIsTheLayer)
{
    EXPECT_EQ(store().getEntityType(".red_sm"), 8);
    // An unknown name gives -1, which as an unsigned id would turn into 4294967295, so the result
    // needs checking before it is put into a key.
    EXPECT_EQ(store().getConstraintId("unknown"), -1);
}

TEST_F(RuleSetTest, SupplierLookupsNeedASupplier)
{
    // The store is given the address of this local object, so the object has to outlive the
    // lookups made through it.
    struct Supplier : ZELK::ISupplierDef {
        QStringList getBaseTypes(const QString& alias) override { return {alias + "_base"}; }
        bool isSymmetrical(const QString& alias) override { return alias == "SOIC"; }
    } supplier;
    QStringList values;
    // Without a supplier the lookup throws instead of returning an empty list, which could be
    // mistaken for an alias without base types.
    EXPECT_THROW(store().getTermValues(values, "SOIC"), InternalException);
    store().setSupplier(&supplier);
    EXPECT_EQ(store().getTermValues(values, "SOIC"), QStringList({"SOIC_base"}));
    EXPECT_TRUE(store().isSymmetric("SOIC"));
    EXPECT_FALSE(store().isSymmetric("QFP"));
}

} // namespace

namespace {

// The store remembers key bytes and option checks per factor value; a change of the factor's
// options must not leave an answer of the old options behind.
TEST_F(RuleSetTest, RememberedKeyBytesFollowTheFactorsOptions)
{
    store().setFactorsList("spacing", {"technology"});
    ConstraintRef* rule = addRule(makeRule("spacing", "3", {{"technology", "HDI"}}));
    ASSERT_TRUE(rule);
    // The key is asked for before the options change, so that there is a remembered byte that
    // could go stale. HDI is byte 2 at this point.
    EXPECT_EQ(rule->data()->getRuleKey(), key("spacing", {2}));
    // The byte follows the place of the value in the options, counted from 1. HDI now comes first,
    // so the same rule has the key {1} without having been edited itself.
    factors->getFactor("technology")->setOptionsFromList({"HDI", "Standard", "RF"}, 5);
    EXPECT_EQ(rule->data()->getRuleKey(), key("spacing", {1}));
    EXPECT_TRUE(store().valueInOptions(*rule->data()->getFactor("technology")));
    // HDI is no longer among the options, so the positive answer remembered by the check just
    // before must not be given again.
    factors->getFactor("technology")->setOptionsFromList({"Standard", "RF"}, 5);
    EXPECT_FALSE(store().valueInOptions(*rule->data()->getFactor("technology")));
}

TEST_F(RuleSetTest, EveryRuleWithAValueThatIsNoOptionIsReported)
{
    LogCapture log;
    // Both rules hold the same value that is no option, Middle, and differ in technology. A check
    // remembered for the first rule must not silence the report for the second, hence two messages
    // below.
    ASSERT_EQ(read(rulefixtures::rulesSet("spacing", "layer_side|technology",
                                          rulefixtures::rule("3", rulefixtures::factor("layer_side", "Middle") +
                                                                      rulefixtures::factor("technology", "HDI")) +
                                              rulefixtures::rule("4", rulefixtures::factor("layer_side", "Middle") +
                                                                          rulefixtures::factor("technology", "RF")))),
              0);
    EXPECT_EQ(log.texts("NONE").size(), 2u);
    // The reported rules are still loaded and can be looked up: Middle takes byte 1, and HDI and
    // RF take 2 and 3, which keeps the two keys apart.
    EXPECT_EQ(store().getValue(key("spacing", {1, 2})), "0.003");
    EXPECT_EQ(store().getValue(key("spacing", {1, 3})), "0.004");
}

} // namespace
