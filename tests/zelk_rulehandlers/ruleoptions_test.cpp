// Rule maintenance when a factor's options change: renaming, removal, addition and reordering
// rewrite the rules and their keys; a list the factor refuses changes nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RuleFixtures.h"
#include "TableFixtures.h"
#include "zelk_constraintdef.h"

using rulefixtures::factor;
using rulefixtures::rule;
using rulefixtures::RuleSetTest;
using rulefixtures::rulesSet;
using ZELK::ConstraintRef;

namespace {

// A factor whose option lists are refused.
class RefusingFactor : public ZELK::EntityAttrFactorDef {
public:
    RefusingFactor()
        : ZELK::EntityAttrFactorDef("coating", ZELK::ValueType::OptionsType, true, 5, ZELK::EntityType::EntityLayer)
    {
    }
    // An empty result together with a message is the refusal. The maintenance is expected to
    // answer it with 876001 and leave the rules alone.
    QStringList setOptions(const QStringList&, int, QString& message) override
    {
        message = "refused";
        return QStringList();
    }
};

// Fixture with one constraint on an ordinary factor and one on the refusing factor. Results are
// read in two ways, from the rules and from the key cache, since an option change has to keep both
// in step.
class RuleOptions : public RuleSetTest {
protected:
    void SetUp() override
    {
        RuleSetTest::SetUp();
        auto* coating = new RefusingFactor();
        // The list goes in through setOptionsFromList, because setOptions of this factor turns
        // down whatever it is given.
        coating->setOptionsFromList({"Bare", "Coated"}, 5);
        ASSERT_TRUE(factors->append(coating));
        ASSERT_EQ(read(rulesSet("spacing", "technology",
                                rule("5", factor("technology", "Standard")) + rule("3", factor("technology", "HDI")) +
                                    rule("4", factor("technology", "RF"))) +
                       rulesSet("ratio", "coating",
                                rule("1", factor("coating", "Bare"), "") + rule("2", factor("coating", "Coated"), ""))),
                  0);
        // The list is shared by the whole program, so entries left by earlier work would upset the
        // `listed` checks.
        ZELK::optionChangedConstraints().clear();
    }

    // option -> value text of the constraint's rules.
    std::map<std::string, std::string> values(const char* constraintName, const char* factorName)
    {
        // Keyed by the option's text and not by its index, so a mere reordering leaves the map
        // equal.
        std::map<std::string, std::string> all;
        for (ConstraintRef* r : store().getOwnRules(constraintName))
            all[r->data()->getFactorValueText(factorName, 5).toStdString()] =
                r->data()->getStoredValueText().toStdString();
        return all;
    }
    // option -> the value the key cache gives under the rule's key.
    std::map<std::string, std::string> cached(const char* constraintName, const char* factorName)
    {
        // Goes from the rule to its key and from the key to the cache. A rule rewritten without
        // its cache entry would give another text here than in values().
        std::map<std::string, std::string> all;
        for (ConstraintRef* r : store().getOwnRules(constraintName))
            all[r->data()->getFactorValueText(factorName, 5).toStdString()] =
                store().getValue(r->data()->getRuleKey()).toStdString();
        return all;
    }
    QStringList technology() { return factors->getFactor("technology")->getOptionsInUnits(5, 6); }
};

TEST_F(RuleOptions, ChangesOfTheOptionListRewriteTheRules)
{
    struct Row {
        const char* what;
        QStringList options;
        std::map<std::string, std::string> expected;
        bool listed;
    };
    // One name changed in place counts as a rename, so HDI's 3 moves to HDI-2. A dropped name
    // takes its rule along, and an added one gets a rule with "0.0". Removal and addition list the
    // constraint as changed; rename and reorder do not.
    const std::vector<Row> rows = {
        {"rename", {"Standard", "HDI-2", "RF"}, {{"Standard", "5"}, {"HDI-2", "3"}, {"RF", "4"}}, false},
        {"removal", {"Standard", "HDI"}, {{"Standard", "5"}, {"HDI", "3"}}, true},
        {"addition",
         {"Standard", "HDI", "RF", "Flex"},
         {{"Standard", "5"}, {"HDI", "3"}, {"RF", "4"}, {"Flex", "0.0"}},
         true},
        {"reorder", {"RF", "Standard", "HDI"}, {{"Standard", "5"}, {"HDI", "3"}, {"RF", "4"}}, false},
    };
    for (const Row& row : rows) {
        // Each row needs the options and rules that SetUp made; after the rename row there would
        // be no HDI left for the removal row.
        restart();
        const auto cachedBefore = cached("spacing", "technology");
        ZELK::RuleOptionMaintenance maintenance(rules.get());
        EXPECT_EQ(maintenance.updateFactorOptions("technology", row.options), 0) << row.what;
        // The key cache follows the new option indexes: every kept option finds its old value.
        for (const auto& entry : cached("spacing", "technology")) {
            // HDI-2 and Flex have no entry from before, so for them only a non-empty text is asked
            // here; their exact values are checked through values() below.
            if (cachedBefore.count(entry.first))
                EXPECT_EQ(entry.second, cachedBefore.at(entry.first)) << row.what << ": " << entry.first;
            else
                EXPECT_FALSE(entry.second.empty()) << row.what << ": " << entry.first;
        }
        EXPECT_EQ(technology(), row.options) << row.what;
        EXPECT_EQ(values("spacing", "technology"), row.expected) << row.what;
        EXPECT_EQ(ZELK::optionChangedConstraints().contains("spacing"), row.listed) << row.what;
        EXPECT_TRUE(store().isModified(QString())) << row.what;
    }
}

// Dropping RF takes the third table away, and the tables of Standard and HDI stay reachable under
// their rules' keys.
TEST_F(RuleOptions, RemovedOptionsTakeTheirTables)
{
    tablefixtures::RuleSetTables context(rules.get());
    ZELK::TwoDTableDataSet tables(&context);
    // Each table is marked with its technology, so one that ended up under another rule's key
    // would be noticed.
    for (ConstraintRef* r : store().getOwnRules("spacing"))
        tables.getOrCreateTable(r->data()->getRuleKey())->setValue(0, 0, r->data()->getFactorValueText("technology", 5));
    ASSERT_EQ(tables.tables().size(), 3);

    ZELK::RuleOptionMaintenance maintenance(rules.get());
    // The maintenance has to know the tables before the update, since it changes them along with
    // the rules.
    maintenance.setTables(&tables);
    ASSERT_EQ(maintenance.updateFactorOptions("technology", {"Standard", "HDI"}), 0);
    ASSERT_EQ(tables.tables().size(), 2);
    for (ConstraintRef* r : store().getOwnRules("spacing")) {
        ZELK::TwoDTableData* table = tables.findTable(r->data()->getRuleKey());
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getValue(0, 0).toString(), r->data()->getFactorValueText("technology", 5));
    }
}

// The factor must accept the list before any rule is touched. Were the rules changed first, the
// rule "2" of Coated would already be gone when the refusal came.
TEST_F(RuleOptions, ARefusedListChangesNothing)
{
    ZELK::RuleOptionMaintenance maintenance(rules.get());
    const auto before = values("ratio", "coating");
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(maintenance.updateFactorOptions("coating", {"Bare"}), 876001);
    EXPECT_EQ(values("ratio", "coating"), before) << "the rules of the option the factor kept stay";
    EXPECT_EQ(factors->getFactor("coating")->getOptionsInUnits(5, 6), QStringList({"Bare", "Coated"}));

    // This factor refuses every list, so the 0 shows that an unchanged list is recognised without
    // the refusal counting.
    EXPECT_EQ(maintenance.updateFactorOptions("coating", {"Bare", "Coated"}), 0) << "the same list is no change";
    EXPECT_EQ(values("ratio", "coating"), before);
}

} // namespace
