// Constraint values of a layer: the matching rule keys (a Leaf with its Parent's values, classifier
// wildcards), value entries per area and classifier combination, the maxima as texts.
#include "BuilderFixtures.h"

namespace {

using namespace builderfixtures;
using ZELK::ConstraintValueEntry;

// "layer_side" an option factor, "count_f" an integer factor, "areas" an area factor with the
// options *, A and B, and the package-type detalization factors with two options each.
class LookupTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        addOptionsFactor("layer_side", {"Inner", "Outer"});
        addFactor(new ZELK::EntityAttrFactorDef("count_f", ZELK::ValueType::Integer, true, 5, 8), {"0", "100"});
        addFactor(new ZELK::AreaFactorDef("areas", ZELK::ValueType::OptionsType, true, 5, 32), {"*", "A", "B"});
        factors->refreshPackageTypeFactors({"SOIC", "BGA"}, true);
        const QByteArray ruleSets =
            rulesSet("ar_min", "layer_side|pkg_type1",
                     rule("1", factor("layer_side", "Inner") + factor("pkg_type1", "SOIC")) +
                         rule("2", factor("layer_side", "Inner") + factor("pkg_type1", "BGA")) +
                         rule("3", factor("layer_side", "Outer") + factor("pkg_type1", "SOIC")) +
                         rule("4", factor("layer_side", "Outer") + factor("pkg_type1", "BGA"))) +
            rulesSet("ar_min_pth", "layer_side|pkg_type1",
                     rule("7", factor("layer_side", "Outer") + factor("pkg_type1", "SOIC"))) +
            rulesSet("spacing", "layer_side",
                     rule("5", factor("layer_side", "Inner")) + rule("6", factor("layer_side", "Outer"))) +
            rulesSet("count", "count_f",
                     rule("11", factor("count_f", "2"), "") + rule("12", factor("count_f", "3"), "")) +
            rulesSet("ratio", "layer_side", rule("0.25", factor("layer_side", "Outer"), "")) +
            rulesSet("finish", "layer_side", rule("gold", factor("layer_side", "Outer"), "")) +
            rulesSet("area_c", "areas|layer_side",
                     rule("1", factor("areas", "A") + factor("layer_side", "Outer")) +
                         rule("2", factor("areas", "B") + factor("layer_side", "Outer")) +
                         rule("3", factor("areas", "*") + factor("layer_side", "Outer"))) +
            rulesSet(
                "pair_c", "layer_side|pkg_type1|pkg_type2",
                rule("8", factor("layer_side", "Outer") + factor("pkg_type1", "SOIC") + factor("pkg_type2", "BGA")));
        loadRules(constraint("area_c", "Extra", "Group", "mil") + constraint("pair_c", "Extra", "Group", "mil"),
                  ruleSets);
        for (const char* name : {"ar_min", "ar_min_pth"})
            constraints.get(name)->data()->setAffectingFactors({"pkg_type1"});
        constraints.get("pair_c")->data()->setAffectingFactors({"pkg_type1", "pkg_type2"});
        layer = std::make_unique<OpenLayer>(&builder, top, QStringLiteral("top"), QStringList());
    }

    void enter(std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        int i = 0;
        for (const auto& v : values)
            ASSERT_EQ(layer->enterFactorValue(valueOf(v.first, v.second), i++), 0);
    }
    KeyType keyOf(const char* name, std::initializer_list<int> bytes)
    {
        KeyType k(constraints.get(name)->data()->getId());
        int i = 0;
        for (int b : bytes)
            k.mFactorBytes[i++] = static_cast<quint8>(b);
        return k;
    }
    static QStringList describe(const QList<ConstraintValueEntry>& entries)
    {
        QStringList out;
        for (const ConstraintValueEntry& e : entries) {
            QStringList classes;
            for (const QString& name : e.getClassNames())
                classes << name + "=" + e.getClass(name);
            out << e.mArea + "[" + classes.join(',') + "]" + e.mValue;
        }
        return out;
    }

    std::unique_ptr<OpenLayer> layer;
};

TEST_F(LookupTest, MatchingKeysTakeTheLeafsOwnAndTheParentsOtherValues)
{
    enter({{"layer_side", "Outer"}, {"count_f", 3}});
    struct Row {
        const char* constraint;
        QList<KeyType> keys;
    } rows[] = {
        // One option factor: the layer's option selects exactly one rule.
        {"spacing", {keyOf("spacing", {2})}},
        // The classifier is a wildcard: both Parent rules of the layer side.
        {"ar_min", {keyOf("ar_min", {2, 1}), keyOf("ar_min", {2, 2})}},
        // The Leaf's own value for SOIC, the Parent's for BGA.
        {"ar_min_pth", {keyOf("ar_min_pth", {2, 1}), keyOf("ar_min", {2, 2})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.constraint);
        const QList<KeyType> keys = layer->getMatchingKeys(row.constraint);
        ASSERT_EQ(keys.size(), row.keys.size());
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_TRUE(keys[i] == row.keys[i]) << keys[i].toString().toStdString();
    }
    EXPECT_EQ(layer->getMatchingValues("ar_min_pth"), (QStringList{"0.007", "0.004"}));
    EXPECT_DOUBLE_EQ(layer->getMaxValue("ar_min_pth"), 0.007);
    // An integer factor's pattern byte is its value plus one.
    QList<ZELK::FactorValue*> values = layer->getPatternFactorValues("count");
    EXPECT_EQ(rules->makeRuleKey("count", values, 5).mFactorBytes[0], 4);
    qDeleteAll(values);
}

// Layers of one build share the keys they found only with layers whose factor values are all
// the same; a layer asking again after a new value finds its keys afresh, for itself and others.
TEST_F(LookupTest, MatchingKeysAreSharedOnlyBetweenLayersWithTheSameValues)
{
    const auto keysOn = [&](OpenLayer& on, const char* constraint) {
        QStringList texts;
        for (const KeyType& key : on.getMatchingKeys(constraint))
            texts << key.toString();
        return texts;
    };
    // What a builder that met no other layer finds for the values.
    const auto alone = [&](std::initializer_list<std::pair<const char*, QVariant>> values, const char* constraint) {
        ZELK::DynamicChecklistBuilder own;
        own.setConstraintRefSet(rules.get());
        OpenLayer fresh(&own, top, "top", {});
        int i = 0;
        for (const auto& v : values)
            EXPECT_EQ(fresh.enterFactorValue(valueOf(v.first, v.second), i++), 0);
        return keysOn(fresh, constraint);
    };
    struct Row {
        std::initializer_list<std::pair<const char*, QVariant>> values;
        const char* constraint;
    } rows[] = {
        {{{"count_f", 3}, {"layer_side", "Outer"}}, "spacing"}, {{{"count_f", 3}, {"layer_side", "Inner"}}, "spacing"},
        {{{"count_f", 2}, {"layer_side", "Outer"}}, "ar_min"},  {{{"count_f", 3}, {"layer_side", "Inner"}}, "ar_min"},
        {{{"count_f", 3}, {"layer_side", "Outer"}}, "spacing"}, {{{"layer_side", "Inner"}}, "spacing"},
    };
    std::vector<std::unique_ptr<OpenLayer>> layers;
    for (const Row& row : rows) {
        const QStringList expected = alone(row.values, row.constraint);
        ASSERT_FALSE(expected.isEmpty()) << "row " << (&row - rows);
        layers.push_back(std::make_unique<OpenLayer>(&builder, top, "top", QStringList()));
        int i = 0;
        for (const auto& v : row.values)
            ASSERT_EQ(layers.back()->enterFactorValue(valueOf(v.first, v.second), i++), 0);
        EXPECT_EQ(keysOn(*layers.back(), row.constraint), expected) << "row " << (&row - rows);
    }
    EXPECT_NE(keysOn(*layers[0], "spacing"), keysOn(*layers[1], "spacing"));
    // Asked with one value, then again with a second one entered: the keys of both values, and a
    // later layer with only the first value still gets the keys of that value alone.
    const QStringList countOnly = alone({{"count_f", 3}}, "spacing");
    const QStringList countAndSide = alone({{"count_f", 3}, {"layer_side", "Inner"}}, "spacing");
    ASSERT_NE(countOnly, countAndSide);
    OpenLayer growing(&builder, top, "top", {});
    ASSERT_EQ(growing.enterFactorValue(valueOf("count_f", 3), 0), 0);
    EXPECT_EQ(keysOn(growing, "spacing"), countOnly);
    ASSERT_EQ(growing.enterFactorValue(valueOf("layer_side", "Inner"), 1), 0);
    EXPECT_EQ(keysOn(growing, "spacing"), countAndSide);
    OpenLayer later(&builder, top, "top", {});
    ASSERT_EQ(later.enterFactorValue(valueOf("count_f", 3), 0), 0);
    EXPECT_EQ(keysOn(later, "spacing"), countOnly);
}

// So is the answer whether a constraint is relevant: "ratio" has a value on Outer layers only.
TEST_F(LookupTest, RelevanceIsSharedOnlyBetweenLayersWithTheSameValues)
{
    const struct {
        const char* side;
        bool relevant;
    } rows[] = {{"Outer", true}, {"Inner", false}, {"Outer", true}, {"Inner", false}};
    std::vector<std::unique_ptr<OpenLayer>> layers;
    for (const auto& row : rows) {
        layers.push_back(std::make_unique<OpenLayer>(&builder, top, "top", QStringList()));
        ASSERT_EQ(layers.back()->enterFactorValue(valueOf("layer_side", row.side), 0), 0);
        EXPECT_EQ(layers.back()->isRelevant("ratio"), row.relevant) << "row " << (&row - rows);
    }
    // Without its factor's value nothing is relevant; with it entered later, it is.
    OpenLayer growing(&builder, top, "top", {});
    ASSERT_EQ(growing.enterFactorValue(valueOf("count_f", 3), 0), 0);
    EXPECT_FALSE(growing.isRelevant("ratio"));
    ASSERT_EQ(growing.enterFactorValue(valueOf("layer_side", "Outer"), 1), 0);
    EXPECT_TRUE(growing.isRelevant("ratio"));
    OpenLayer later(&builder, top, "top", {});
    ASSERT_EQ(later.enterFactorValue(valueOf("count_f", 3), 0), 0);
    EXPECT_FALSE(later.isRelevant("ratio"));
}

TEST_F(LookupTest, MaximaAreTextsWithSixDecimals)
{
    enter({{"layer_side", "Outer"}, {"count_f", 2}});
    EXPECT_EQ(layer->getMaxValueOfConstraints("ratio"), "0.250000");
    EXPECT_EQ(layer->getMaxValueOfConstraints("spacing|ratio|"), "0.250000");
    EXPECT_EQ(layer->getMaxValueOfConstraints("spacing"), "0.006000");
    // Texts that are no numbers count as 0.
    EXPECT_EQ(layer->getMaxValueOfConstraints("finish"), "0.000000");
    EXPECT_EQ(layer->getMaxValueOfConstraints(""), "0.000000");
    // A Parent's group maximum takes in its Leaves.
    EXPECT_EQ(layer->getMaxGroupValue("ar_min"), layer->getMaxGroupValue("ar_min_pth"));
}

TEST_F(LookupTest, ClassifierCombinationsAreExpandedInBlocks)
{
    QList<ConstraintValueEntry> entries;
    layer->expandClasses({"pkg_type1", "pkg_type2"}, entries, 0);
    EXPECT_EQ(describe(entries), (QStringList{"*[pkg_type1=SOIC,pkg_type2=SOIC]", "*[pkg_type1=BGA,pkg_type2=SOIC]",
                                              "*[pkg_type1=SOIC,pkg_type2=BGA]", "*[pkg_type1=BGA,pkg_type2=BGA]"}));
    // A factor of no options leaves the entries as they were.
    factors->refreshPackageTypeFactors({}, true);
    QList<ConstraintValueEntry> none;
    layer->expandClasses({"pkg_type"}, none, 0);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(LookupTest, ValueEntriesByAreaAndClass)
{
    enter({{"layer_side", "Outer"}, {"areas", "*"}});
    // Named areas first, "*" last.
    EXPECT_EQ(describe(layer->getConstraintValues("area_c")), (QStringList{"A[]0.001", "B[]0.002", "*[]0.003"}));
    // Each classifier option gets its entry, with an empty value where the set has none.
    const QStringList pair = describe(layer->getConstraintValues("pair_c"));
    EXPECT_EQ(pair.size(), 4);
    EXPECT_TRUE(pair.contains("*[pkg_type1=SOIC,pkg_type2=BGA]0.008")) << pair.join(' ').toStdString();
    EXPECT_TRUE(pair.contains("*[pkg_type1=BGA,pkg_type2=BGA]")) << pair.join(' ').toStdString();
}

TEST_F(LookupTest, AMissingFactorValueGivesTheDefaultEntryAndLogsTheFactors)
{
    // No "layer_side" value here.
    enter({{"count_f", 2}});
    EXPECT_FALSE(layer->hasAllFactorValues("spacing"));
    EXPECT_TRUE(layer->hasAllFactorValues("count"));
    log.clear();
    EXPECT_EQ(describe(layer->getConstraintValues("spacing")), QStringList{"*[]"});
    EXPECT_TRUE(log.contains("NONE", "Factor Value for Constraint spacing not found in Layer top.Factor names are:"))
        << log.allLines();
    EXPECT_TRUE(log.contains("NONE", "    0 - layer_side")) << log.allLines();
}

TEST(ConstraintValueEntry, ClassesAreAddedOnceAndReadBack)
{
    ConstraintValueEntry entry;
    EXPECT_EQ(entry.mArea, "*");
    entry.addClass("b", "x");
    entry.addClass("a", "y");
    EXPECT_EQ(entry.getClassNames(), (QStringList{"a", "b"}));
    EXPECT_EQ(entry.getClass("a"), "y");
    EXPECT_THROW(entry.addClass("a", "z"), InternalException);
    EXPECT_THROW(entry.getClass("c"), InternalException);
}

} // namespace
