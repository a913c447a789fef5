// The threshold records of an analysis action on a layer: from rule values (on, off, numbers by
// range type, the host's "adm_no_yellow"), named by area and classes, the catch-all record,
// duplicates dropped, and the pair codes of two-dimensional tables.
#include "BuilderFixtures.h"
#include "gen_base_low_setup.h"
#include "zelk_2dtable.h"

namespace {

using namespace builderfixtures;
using ZELK::CategoryRange;
using ZELK::ChecklistHelper;

// Works one level below the rule file: it asks the helper for records directly and compares them
// as short texts. The rules cover both sides, an area, a class and a pair of classes, so each test
// can pick the constraint it needs.
class RangesTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        addOptionsFactor("layer_side", {"Inner", "Outer"});
        addOptionsFactor("side_pair", {"ab", "wn"});
        addFactor(new ZELK::AreaFactorDef("areas", ZELK::ValueType::OptionsType, true, 5, 32), {"*", "A", "B"});
        factors->refreshPackageTypeFactors({"SOIC", "BGA"}, true);
        loadActions({{"ulmar_analysis_signal", ""}});
        const QByteArray signal = "ulmar_analysis_signal";
        // The last two categories are there to be left out: k_inc_again shares r_inc but is
        // filtered to the solder mask, and k_other shares r_dec but names another action.
        loadCategories(
            category("k_inc", signal, "r_inc", "type=signal", "Increasing") +
            category("k_dec", signal, "r_dec", "type=signal", "Decreasing") +
            category("k_flag", signal, "r_flag", "type=signal", "all_red") +
            category("k_cls", signal, "r_cls", "type=signal", "Increasing", "None", {"pkg_type1"}) +
            category("k_area", signal, "r_area", "type=signal", "Increasing", "None", {"pkg_type1", "pkg_type2"}) +
            category("k_pair", signal, "r_pair", "type=signal", "Increasing", "None",
                     {"pkg_type1", "pkg_type2", "side_pair"}) +
            category("k_inc_again", signal, "r_inc", "type=solder_mask", "Increasing") +
            category("k_other", "ulmar_analysis_sm", "r_dec", "", "Increasing"));
        // 0.0001 for r_inc lies just above the values that count as off, while 0.00005, used
        // elsewhere in these tests, lies below. "OFF" in capitals shows that case does not matter.
        const QByteArray ruleSets =
            rulesSet("r_inc", "layer_side",
                     rule("5", factor("layer_side", "Inner"), "") + rule("0.0001", factor("layer_side", "Outer"), ""),
                     RuleThresholds) +
            rulesSet("r_dec", "layer_side", rule("10", factor("layer_side", "Outer"), ""), RuleThresholds) +
            rulesSet("r_flag", "layer_side",
                     rule("on", factor("layer_side", "Inner"), "") + rule("OFF", factor("layer_side", "Outer"), ""),
                     RuleThresholds) +
            classAndPairRules() +
            rulesSet("r_area", "areas|layer_side|pkg_type1|pkg_type2",
                     rule("3",
                          factor("areas", "A") + factor("layer_side", "Outer") + factor("pkg_type1", "SOIC") +
                              factor("pkg_type2", "BGA"),
                          ""),
                     RuleThresholds);
        loadRules(constraint("r_inc", "Extra", "Group", "Double") + constraint("r_dec", "Extra", "Group", "Double") +
                      constraint("r_flag", "Extra", "Group", "Text") + constraint("r_cls", "Extra", "Group", "Text") +
                      constraint("r_area", "Extra", "Group", "Double") +
                      constraint("r_pair", "Extra", "Group", "Double"),
                  ruleSets);
        constraints.get("r_cls")->data()->setAffectingFactors({"pkg_type1"});
        constraints.get("r_area")->data()->setAffectingFactors({"pkg_type1", "pkg_type2"});
        constraints.get("r_pair")->data()->setAffectingFactors({"pkg_type1", "pkg_type2"});
    }
    void TearDown() override
    {
        // The setting belongs to the host and not to the fixture, so it is put back even for tests
        // that never changed it.
        baselow::setConfigValue("adm_no_yellow", "0");
        BuilderTest::TearDown();
    }
    // QList::value gives a null pointer when no category has the name, so a misspelt name in a
    // test ends up as a null category.
    ZELK::CategoryDef* cat(const char* name) { return categories.getData().getCategories(name, true).value(0); }
    // Goes through the keys of the whole rule set and keeps those with the constraint's id. The
    // order of the rule set is kept, and the expected lists below depend on it.
    QList<KeyType> keysOf(const char* constraintName)
    {
        QList<KeyType> keys;
        const quint32 id = constraints.get(constraintName)->data()->getId();
        for (const KeyType& key : rules->data()->getRuleKeys())
            if (key.mConstraintId == id)
                keys.append(key);
        return keys;
    }
    // QString::arg writes doubles in the short "g" form, which is why the expected texts read 4.5
    // and 9e-05 and not six decimals as in a rule file.
    static QStringList describe(const QList<CategoryRange>& ranges)
    {
        QStringList out;
        for (const CategoryRange& r : ranges)
            out << QStringLiteral("%1=%2,%3,%4").arg(r.getName()).arg(r.first()).arg(r.second()).arg(r.third());
        return out;
    }

    // A helper keeps its first reading of "adm_no_yellow" and its category map, so a test that
    // needs a fresh start makes another helper or clears the map.
    ChecklistHelper helper{&builder};
};

TEST_F(RangesTest, RuleValuesBecomeThresholdsByTheirCategorysRangeType)
{
    // The keys are passed without a layer, so the Inner and the Outer rule both give a record.
    // Categories without classes get no catch-all.
    struct Row {
        const char* category;
        const char* constraint;
        QStringList ranges;
    } rows[] = {
        // Inner 5 (red 0.1, green 0.2); Outer 0.0001 is still a value.
        {"k_inc", "r_inc", {"*:k_inc=4.5,5,6", "*:k_inc=9e-05,0.0001,0.00012"}},
        {"k_dec", "r_dec", {"*:k_dec=11,10,8"}},
        // "on" and "OFF" in any case.
        {"k_flag", "r_flag", {"*:k_flag=-1,-2,-3", "*:k_flag=-3,-2,-1"}},
        // 0.00005 is off, ON is on, and the catch-all for any class comes last.
        {"k_cls", "r_cls", {"*:k_cls;BGA=-1,-2,-3", "*:k_cls;SOIC=-3,-2,-1", "*:k_cls;*=-1,-2,-3"}},
        // Keys that all name an area: the catch-all has area and classes "*".
        {"k_area", "r_area", {"A:k_area;SOIC_BGA=2.7,3,3.6", "*:k_area;*_*=-1,-2,-3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.category);
        EXPECT_EQ(describe(helper.rangesOfCategory(cat(row.category), keysOf(row.constraint))), row.ranges);
    }
    // Without keys there is no catch-all either, so the result is empty and not a lone "*" record.
    EXPECT_TRUE(helper.rangesOfCategory(cat("k_cls"), {}).isEmpty());

    // The host's "adm_no_yellow" takes the red band away, in a build that starts after it is set.
    baselow::setConfigValue("adm_no_yellow", "1");
    EXPECT_EQ(describe(helper.rangesOfCategory(cat("k_inc"), keysOf("r_inc"))).first(), "*:k_inc=4.5,5,6")
        << "a build reads it once";
    ChecklistHelper nextBuild{&builder};
    EXPECT_EQ(describe(nextBuild.rangesOfCategory(cat("k_inc"), keysOf("r_inc"))),
              (QStringList{"*:k_inc=5,5,6", "*:k_inc=0.0001,0.0001,0.00012"}));
}

// A threshold line carries each value with six decimals, whatever values were written before.
TEST_F(RangesTest, ThresholdLinesWriteEachValueWithSixDecimals)
{
    // 0.0 and 1/3 come twice, with other values between them, so that a text kept from an earlier
    // value would show. 1e-7 is too small for six decimals and becomes 0.000000; 0.0078125 lies
    // exactly halfway between two six-decimal numbers.
    const double values[] = {0.0, -0.0, 1.0 / 3, 0.0078125, 1e-7, 123456.789, -2.5, 0.0, 1.0 / 3};
    for (const double value : values) {
        // Both factors are 0, so red, yellow and green are the same number and one expected text
        // serves for all three.
        const CategoryRange range = ChecklistHelper::makeValueRange(cat("k_inc"), value, 0.0, 0.0);
        ZELK::ErfText stream;
        range.write(stream);
        const QString text = QString::fromUtf8(stream.bytes());
        const QString number = QString::number(value, 'f', 6);
        EXPECT_EQ(text, range.getName() + " \t\t= " + number + ", " + number + ", " + number + " \n") << value;
    }
}

TEST_F(RangesTest, AKeyOfNoConstraintHasNoNames)
{
    // A default-constructed key, which belongs to no rule.
    const KeyType none;
    EXPECT_EQ(helper.areaNameOfKey(none), QString());
    // Still one entry for each of the category's two classifiers, so callers can rely on the
    // length of the list.
    EXPECT_EQ(helper.classNamesOfKey(cat("k_area"), none), (QStringList{"", ""}));
    EXPECT_EQ(helper.classNameOfKey(keysOf("r_cls").value(0), "*", 1), "*");
    EXPECT_EQ(helper.areaNameOfKey(keysOf("r_area").value(0)), "A");
}

TEST_F(RangesTest, AnActionCollectsTheRecordsOfItsCategoriesOnTheLayerOnce)
{
    OpenLayer layer(&builder, top, "top", {});
    ASSERT_EQ(layer.enterFactorValue(valueOf("layer_side", "Outer"), 0), 0);
    // r_flag, r_area and r_pair have rules as well, but they are not selected and so give no
    // record.
    layer.setConstraints({"r_inc", "r_dec", "r_cls"});
    // k_inc_again is filtered out on "top", k_other belongs to another action.
    EXPECT_EQ(describe(helper.collectRanges("ulmar_analysis_signal", &layer)),
              (QStringList{"*:k_cls;BGA=-1,-2,-3", "*:k_cls;SOIC=-3,-2,-1", "*:k_cls;*=-1,-2,-3", "*:k_dec=11,10,8",
                           "*:k_inc=9e-05,0.0001,0.00012"}));
    // The map only grows: a second collection adds the same entries again, the records stay one each.
    const int entries = helper.categoryCount();
    // The count of five is unchanged although the map now holds each category twice: equal records
    // are dropped.
    EXPECT_EQ(describe(helper.collectRanges("ulmar_analysis_signal", &layer)).size(), 5);
    EXPECT_EQ(helper.categoryCount(), 2 * entries);
    EXPECT_TRUE(helper.isActionApplicable("ulmar_analysis_signal", &layer));
    // The category k_other names this action, but no action of that name was loaded.
    EXPECT_FALSE(helper.isActionApplicable("ulmar_analysis_sm", &layer));

    OpenLayer unselected(&builder, top, "top", {"r_flag"});
    unselected.setConstraints({"r_inc"});
    // Clears what the calls above left in the map, so that the next collection starts from
    // nothing.
    helper.clearCategories();
    EXPECT_TRUE(helper.collectRanges("ulmar_analysis_signal", &unselected).isEmpty());
}

TEST_F(RangesTest, TwoDimensionalCellsNameTheirPairInOrder)
{
    const QStringList names{"SOIC", "BGA"};
    // The parent supplies a value for BGA with BGA only; the table below leaves that cell empty
    // and so falls back to the 7 here.
    ZELK::TwoDTableData parent(&names, &names, nullptr);
    parent.setValue(1, 1, 7);
    ZELK::TwoDTableData table(&names, &names, &parent);
    // The cells give 10 as 9, 10, 12 and 0.00005 as off, which is -3, -2, -1. Cell (1, 0) has no
    // value in the table or in its parent, so it gives no record.
    table.setValue(0, 0, 10);
    table.setValue(0, 1, 0.00005);
    const KeyType key = keysOf("r_pair").value(0);
    ASSERT_EQ(helper.classNamesOfKey(cat("k_pair"), key), (QStringList{"SOIC", "BGA", "wn"}));
    // A pair in swapped order swaps its pair code too; a cell without a value takes the parent's.
    EXPECT_EQ(describe(helper.rangesOfTwoDTable(cat("k_pair"), &table, key, 3)),
              (QStringList{"*:k_pair;SOIC_SOIC_wn=9,10,12", "*:k_pair;BGA_SOIC_nw=-3,-2,-1",
                           "*:k_pair;BGA_BGA_wn=6.3,7,8.4"}));
    // Fewer classes than classifiers: nothing.
    EXPECT_TRUE(helper.rangesOfTwoDTable(cat("k_pair"), &table, key, 4).isEmpty());
    // A category without classifiers has no pair to name, even when the expected count of 0
    // agrees.
    EXPECT_TRUE(helper.rangesOfTwoDTable(cat("k_inc"), &table, keysOf("r_inc").value(0), 0).isEmpty());
}

TEST(PairCodes, SwapUnlessTheRulesKeepThem)
{
    // Three rules meet here: a two-letter code is turned round, a code with an "x" in either place
    // stays, and so does a text that is not two letters long. "aa" is turned round too, without a
    // visible difference.
    const std::pair<const char*, const char*> rows[] = {
        {"wn", "nw"}, {"wx", "wx"}, {"ab", "ba"}, {"aa", "aa"},   {"nw", "wn"},
        {"nx", "nx"}, {"xN", "xN"}, {"xW", "xW"}, {"abc", "abc"}, {"", ""},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(ChecklistHelper::swapPairCode(in), QString::fromLatin1(out)) << in;
}

} // namespace
