// Changing the affecting factors of a constraint: the limits, rules rebuilt for the remaining
// factors or extended by added ones, and the tables carried over to the new combinations.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RuleFixtures.h"
#include "TableFixtures.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "zelk_2dtable.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_modelcontext.h"

using rulefixtures::factor;
using rulefixtures::rule;
using rulefixtures::RuleSetTest;
using rulefixtures::rulesSet;
using tablefixtures::RuleSetTables;
using ZELK::ConstraintRef;

namespace {

// A factor read from area entities only.
class AreaFactor : public ZELK::EntityAttrFactorDef {
public:
    // Both this entity type and the list below name areas, so a pair of these factors is what the
    // "two area factors" row of LimitsAndUnchangedLists is refused for.
    explicit AreaFactor(const QString& name)
        : ZELK::EntityAttrFactorDef(name, ZELK::ValueType::OptionsType, true, 5, ZELK::EntityType::EntityArea)
    {
    }
    QStringList getSupportedEntityTypes() override { return {"Area"}; }
};

// Fixture that compares the rules of a constraint as text maps taken before and after
// setAffectingFactors. Text is compared instead of pointers because a changed factor list may
// replace the rule objects themselves.
class AffectingFactors : public RuleSetTest {
protected:
    // Every combination of the three option factors, valued "<side>-<plating>-<technology>".
    void readThreeFactors()
    {
        // 2 sides x 2 platings x 3 technologies make 12 rules, each built with the text "1".
        QByteArray body;
        for (const char* side : {"Inner", "Outer"})
            for (const char* plating : {"Plated", "NonPlated"})
                for (const char* tech : {"Standard", "HDI", "RF"})
                    body +=
                        rule("1", factor("layer_side", side) + factor("plating", plating) + factor("technology", tech));
        // A fatal assertion in a helper returns from the helper only. The calling test goes on, so
        // tests check their own counts afterwards.
        ASSERT_EQ(read(rulesSet("spacing", "layer_side|plating|technology", body)), 0);
    }
    // For every rule: "factor=value,..." -> value text.
    std::map<std::string, std::string> ruleTable(const char* name)
    {
        // The combination text lists the factors in the store's order, for example
        // "technology=HDI,layer_side=Inner". Two rules with the same combination would fall into
        // one entry, so the size of the map also shows duplicates.
        std::map<std::string, std::string> all;
        for (ConstraintRef* r : store().getOwnRules(name)) {
            QStringList combination;
            for (const QString& f : store().getFactorNames(name))
                combination << f + "=" + r->data()->getFactorValueText(f, 5);
            all[combination.join(",").toStdString()] = r->data()->getStoredValueText().toStdString();
        }
        return all;
    }
    ZELK::ConstraintRefHandler& handler()
    {
        // The handler of the previous call is destroyed here. A reference returned earlier must
        // not be used again, and anything set on it, such as the tables, is gone.
        mHandler = std::make_unique<ZELK::ConstraintRefHandler>(rules.get());
        EXPECT_TRUE(mHandler->setConstraint("spacing"));
        return *mHandler;
    }
    std::unique_ptr<ZELK::ConstraintRefHandler> mHandler;
};

// An unchanged list and a list beyond a limit both leave the rules and `changed` alone; the status
// alone tells them apart.
TEST_F(AffectingFactors, LimitsAndUnchangedLists)
{
    ASSERT_EQ(read(rulesSet("spacing", "technology",
                            rule("5", factor("technology", "Standard")) + rule("3", factor("technology", "HDI")) +
                                rule("4", factor("technology", "RF")))),
              0);
    ASSERT_TRUE(factors->append(new AreaFactor("area_a")));
    ASSERT_TRUE(factors->append(new AreaFactor("area_b")));
    // One snapshot serves all rows, since none of them may alter the store. A row that did would
    // make the later rows fail as well.
    const auto before = ruleTable("spacing");
    struct Row {
        const char* what;
        QStringList names;
        int status;
    };
    // The last list has only three names, so its status comes from the two area factors and not
    // from the length of the list.
    const std::vector<Row> rows = {
        {"the same list", {"technology"}, 0},
        {"eight ordinary factors", {"technology", "f2", "f3", "f4", "f5", "f6", "f7", "f8"}, 876009},
        {"two area factors", {"technology", "area_a", "area_b"}, 876010},
    };
    for (const Row& row : rows) {
        // Starts as true, so the check for false proves that the handler wrote the flag and did
        // not just leave it.
        bool changed = true;
        EXPECT_EQ(handler().setAffectingFactors(row.names, changed), row.status) << row.what;
        EXPECT_FALSE(changed) << row.what;
        EXPECT_EQ(ruleTable("spacing"), before) << row.what;
    }

    // Starts as false this time, because emptying the list has to set it. The accepted empty list
    // drops the factor names and the rules together.
    bool changed = false;
    EXPECT_EQ(handler().setAffectingFactors({}, changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(store().getOwnRules("spacing").isEmpty());
    EXPECT_TRUE(store().getFactorNames("spacing").isEmpty());
}

// 3 rules x 2 sides give 6 rules. Each copy keeps the value of the rule it came from, so HDI's "3"
// appears for Inner and for Outer.
TEST_F(AffectingFactors, AnAddedFactorCopiesEveryRuleForEachOption)
{
    ASSERT_EQ(read(rulesSet("spacing", "technology",
                            rule("5", factor("technology", "Standard")) + rule("3", factor("technology", "HDI")) +
                                rule("4", factor("technology", "RF")))),
              0);
    bool changed = false;
    ASSERT_EQ(handler().setAffectingFactors({"technology", "layer_side"}, changed), 0);
    EXPECT_TRUE(changed);
    // The factors are named in the order of the list passed in, technology first; ruleTable builds
    // its keys in that order.
    const std::map<std::string, std::string> expected = {
        {"technology=Standard,layer_side=Inner", "5"}, {"technology=Standard,layer_side=Outer", "5"},
        {"technology=HDI,layer_side=Inner", "3"},      {"technology=HDI,layer_side=Outer", "3"},
        {"technology=RF,layer_side=Inner", "4"},       {"technology=RF,layer_side=Outer", "4"},
    };
    EXPECT_EQ(ruleTable("spacing"), expected);
}

// Dropping plating lets two old combinations meet in one new one: Inner/Plated/HDI and
// Inner/NonPlated/HDI both become Inner/HDI. The rules start again with empty values, while the
// tables move to the new keys.
TEST_F(AffectingFactors, RemovingOneOfThreeRebuildsRulesAndCarriesTheTablesOver)
{
    readThreeFactors();
    RuleSetTables context(rules.get());
    // The data set holds on to the context given here, so the context is declared first and
    // destroyed last.
    ZELK::TwoDTableDataSet tables(&context);
    // A table for each combination, holding the values of the factors that stay.
    for (ConstraintRef* r : store().getOwnRules("spacing")) {
        // The text names only the two factors that stay, so the tables of the Plated and the
        // NonPlated rule of a pair hold the same text. The checks below therefore hold whichever
        // of the two is carried over.
        ZELK::TwoDTableData* table = tables.getOrCreateTable(r->data()->getRuleKey());
        ASSERT_NE(table, nullptr);
        // Written with the arguments (0, 1) and read back below with (1, 0); keep the two calls in
        // step.
        table->setValue(0, 1,
                        r->data()->getFactorValueText("layer_side", 5) + "/" +
                            r->data()->getFactorValueText("technology", 5));
    }
    // Twelve tables for twelve rules show that each combination has a key of its own.
    ASSERT_EQ(tables.tables().size(), 12);

    // Keep this one reference: a second call of handler() would build a new handler without the
    // tables set on the next line.
    ZELK::ConstraintRefHandler& h = handler();
    h.setTables(&tables);
    bool changed = false;
    ASSERT_EQ(h.setAffectingFactors({"layer_side", "technology"}, changed), 0);
    EXPECT_TRUE(changed);
    const auto now = ruleTable("spacing");
    // 2 sides x 3 technologies are left once plating is gone.
    EXPECT_EQ(now.size(), 6u);
    for (const auto& entry : now)
        EXPECT_EQ(entry.second, "") << entry.first << ": fresh rules have empty values";

    EXPECT_EQ(tables.tables().size(), 6) << "the old combinations' tables are gone";
    for (ConstraintRef* r : store().getOwnRules("spacing")) {
        const QString expected =
            r->data()->getFactorValueText("layer_side", 5) + "/" + r->data()->getFactorValueText("technology", 5);
        // findTable is asked and not getOrCreateTable, so a table missing under the new key shows
        // up as null instead of being made on the spot.
        ZELK::TwoDTableData* table = tables.findTable(r->data()->getRuleKey());
        ASSERT_NE(table, nullptr) << expected.toStdString();
        EXPECT_EQ(table->getValue(1, 0).toString(), expected);
    }

    // The carried-over tables are written with the new factor values and read back.
    UlmarGenerics::XmlHelper xml;
    xml.createNewDoc(tables.getTag());
    ASSERT_EQ(tables.writeToXML(xml), 0);
    const QByteArray document = xml.toBytes();
    // The space at the end of the searched text limits the count to opening tags with attributes;
    // closing tags and longer names that start the same way are not counted.
    EXPECT_EQ(document.count("<TwoDTable "), 6) << document.toStdString();
    // The factors written for a table must be those of its new key, so the dropped factor may not
    // appear anywhere in the document.
    EXPECT_FALSE(document.contains("plating")) << document.toStdString();
    // A second, empty set reads the text, so the six tables found in it can only come from the
    // document.
    ZELK::TwoDTableDataSet back(&context);
    ASSERT_EQ(rulefixtures::readDocument(back, document), 0) << document.toStdString();
    EXPECT_EQ(back.tables().size(), 6);
}

} // namespace

namespace {

// Adds the parent ar_min, with a rule for each side, and its child ar_min_pth, with a rule of its
// own for Outer only. For Inner the child has just the parent's value, and the tests below build
// on that gap.
class ParentFactors : public AffectingFactors {
protected:
    void SetUp() override
    {
        AffectingFactors::SetUp();
        ASSERT_EQ(read(rulesSet("ar_min", "layer_side",
                                rule("5", factor("layer_side", "Inner")) + rule("6", factor("layer_side", "Outer"))) +
                       rulesSet("ar_min_pth", "layer_side", rule("7", factor("layer_side", "Outer")))),
                  0);
        // The child must hold its single rule after the read. If the parent's Inner rule were
        // copied in at this point, the counts of the tests would mean nothing.
        ASSERT_EQ(store().getOwnRules("ar_min_pth").size(), 1);
    }
    ZELK::ConstraintRefHandler& parentHandler()
    {
        // Uses the same member as handler(), so a call of either function destroys what the other
        // one returned.
        mHandler = std::make_unique<ZELK::ConstraintRefHandler>(rules.get());
        EXPECT_TRUE(mHandler->setConstraint("ar_min"));
        return *mHandler;
    }
};

// The three calls work on the same store one after the other: layer_side grows to layer_side and
// plating, shrinks to plating, then to no factor at all. Each step relies on the result of the one
// before.
TEST_F(ParentFactors, AddingExtendsTheChildrenRemovingClearsThem)
{
    bool changed = false;
    ASSERT_EQ(parentHandler().setAffectingFactors({"layer_side", "plating"}, changed), 0);
    EXPECT_EQ(ruleTable("ar_min").size(), 4u);
    // One child rule x 2 platings gives two rules. Extending does not add Inner, for which the
    // child had no rule.
    const std::map<std::string, std::string> child = {{"layer_side=Outer,plating=Plated", "7"},
                                                      {"layer_side=Outer,plating=NonPlated", "7"}};
    EXPECT_EQ(ruleTable("ar_min_pth"), child) << "the child's own rules are extended the same way";

    ASSERT_EQ(parentHandler().setAffectingFactors({"plating"}, changed), 0);
    EXPECT_TRUE(changed);
    // The parent gets one rule for each plating, while the child's rules are removed and not
    // rebuilt.
    EXPECT_EQ(ruleTable("ar_min").size(), 2u);
    EXPECT_TRUE(store().getOwnRules("ar_min_pth").isEmpty()) << "a removal takes the children's own rules";

    ASSERT_EQ(parentHandler().setAffectingFactors({}, changed), 0);
    EXPECT_TRUE(store().getOwnRules("ar_min").isEmpty());
}

} // namespace

namespace {

// For each side the leaf's own rule wins over the parent's: Outer takes the leaf's 7 and not the 6
// of ar_min, and Inner falls back to the parent's 5.
TEST_F(ParentFactors, ALeafCollectsItsOwnAndItsParentsRules)
{
    ZELK::ParentChildConstraintHandler handler;
    handler.setConstraint(rules.get(), constraints.get("ar_min_pth"));
    ASSERT_TRUE(handler.collectChildRules());
    ASSERT_EQ(handler.getCollectedRules().size(), 2);
    // The rule that comes from ar_min carries the leaf's name too, so the whole collection can be
    // stored under the leaf.
    for (ConstraintRef* r : handler.getCollectedRules())
        EXPECT_EQ(r->data()->getName(), "ar_min_pth");
    ASSERT_TRUE(store().replaceRules("ar_min_pth", handler.getCollectedRules()));
    const std::map<std::string, std::string> expected = {{"layer_side=Inner", "5"}, {"layer_side=Outer", "7"}};
    EXPECT_EQ(ruleTable("ar_min_pth"), expected);
    EXPECT_EQ(ruleTable("ar_min").size(), 2u) << "the Parent keeps its rules";

    // Without setConstraint there is nothing to collect for, and the handler answers false.
    ZELK::ParentChildConstraintHandler none;
    EXPECT_FALSE(none.collectChildRules());
}

} // namespace

namespace {

TEST_F(ParentFactors, ALeafDetalizationFactorStartsFromTheLeafAndParentValues)
{
    // Naming cside_single in the leaf's own definition, before the handler is set up, is what
    // makes it a detalization factor of this leaf.
    constraints.get("ar_min_pth")->data()->setAffectingFactors({"cside_single"});
    const QStringList options = factors->getFactor("cside_single")->getOptionsInUnits(5, 6);
    // With no options the expected map would be empty and the comparison would prove nothing.
    ASSERT_FALSE(options.isEmpty());
    // One handler serves both calls below, so the second starts from the factors that the first
    // one set.
    ZELK::ConstraintRefHandler h(rules.get());
    ASSERT_TRUE(h.setConstraint("ar_min_pth"));
    bool changed = false;
    ASSERT_EQ(h.setAffectingFactors({"layer_side", "cside_single"}, changed), 0);
    EXPECT_TRUE(changed);
    // With n options there are 2n rules: every option starts from 5 for Inner, taken from the
    // parent, and from 7 for Outer, the leaf's own value.
    std::map<std::string, std::string> expected;
    for (const QString& option : options) {
        expected["layer_side=Inner,cside_single=" + option.toStdString()] = "5";
        expected["layer_side=Outer,cside_single=" + option.toStdString()] = "7";
    }
    EXPECT_EQ(ruleTable("ar_min_pth"), expected);

    // A detalization factor missing from a new list stays.
    ASSERT_EQ(h.setAffectingFactors({"layer_side"}, changed), 0);
    // The call succeeds although its list leaves the factor out; the constraint's definition keeps
    // it in place.
    EXPECT_TRUE(store().getFactorNames("ar_min_pth").contains("cside_single"));
}

} // namespace

namespace {

// A supplier for which each alias is its own single base type and every lookup is symmetrical, so
// the tables need no package data.
class BaseTypes : public ZELK::ISupplierDef {
public:
    QStringList getBaseTypes(const QString& alias) override { return {alias}; }
    bool isSymmetrical(const QString&) override { return true; }
};

TEST_F(AffectingFactors, TheStoreOwnsItsTablesAndTheHandlerFindsThem)
{
    // The maker is a program-wide hook. It is swapped just for the construction of the rule set,
    // which is when the store gets its tables, and put back at once so that other tests keep
    // theirs.
    ZELK::TwoDTableStoreMaker previous = ZELK::modelHooks().makeTwoDTableStore;
    ZELK::installedModelHooks().makeTwoDTableStore = &ZELK::makeRuleSetTwoDTables;
    // This destroys the rule set made by the fixture, so pointers into the old one must not be
    // kept across this line.
    rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
    ZELK::installedModelHooks().makeTwoDTableStore = previous;
    BaseTypes baseTypes;
    store().setSupplier(&baseTypes);
    constraints.get("spacing")->data()->setAffectingFactors({"pkg_type1", "pkg_type2"});
    for (const char* name : {"pkg_type1", "pkg_type2"}) {
        ASSERT_NE(factors->getFactor(name), nullptr) << name;
        factors->getFactor(name)->setOptionsFromList({"BGA", "QFP"}, 5);
    }
    ASSERT_EQ(read(rulesSet("spacing", "technology",
                            rule("5", factor("technology", "Standard")) + rule("3", factor("technology", "HDI")) +
                                rule("4", factor("technology", "RF")))),
              0);
    // The set belongs to the store; the test uses this pointer only to count the tables that the
    // rules reach through get2DTable.
    ZELK::TwoDTableDataSet* tables = ZELK::twoDTablesOf(rules.get());
    ASSERT_NE(tables, nullptr);
    for (ConstraintRef* r : store().getOwnRules("spacing")) {
        ZELK::TwoDTableData* table = r->data()->get2DTable();
        ASSERT_NE(table, nullptr);
        table->setValue(0, 1, r->data()->getFactorValueText("technology", 5));
    }
    ASSERT_EQ(tables->tables().size(), 3);

    bool changed = false;
    // No setTables call comes before this: the handler has to find the store's own tables. Three
    // tables become six, one copy for Inner and one for Outer of each technology.
    ASSERT_EQ(handler().setAffectingFactors({"technology", "layer_side"}, changed), 0);
    EXPECT_EQ(tables->tables().size(), 6) << "each new combination has its old combination's table";
    for (ConstraintRef* r : store().getOwnRules("spacing")) {
        // Asked first, so that a rule without a table stops the test here and is not dereferenced
        // on the next line.
        ASSERT_TRUE(r->data()->has2DTable());
        EXPECT_EQ(r->data()->get2DTable()->getValue(1, 0).toString(), r->data()->getFactorValueText("technology", 5));
    }
    store().removeConstraintRules("spacing", true);
    EXPECT_TRUE(tables->tables().isEmpty());
    // The supplier is a local of this test while the rule set is a fixture member and outlives it,
    // so the pointer is withdrawn before the local goes.
    store().setSupplier(nullptr);
}

// ---- Faults inside the tables' own lookups: nothing made on the way may be left behind (the
// sanitizer build's leak check watches these).

// A base-type lookup that raises for one package type.
class RaisingTermTables : public RuleSetTables {
public:
    using RuleSetTables::RuleSetTables;
    QStringList getTermValues(const QString& alias) override
    {
        // Any other alias answers itself, so a lookup over several types can get partway before it
        // meets QFP and raises.
        if (alias == "QFP")
            ZELK::failAssertion("base types of QFP", __FILE__, __LINE__);
        return {alias};
    }
};

using TableFaults = RuleSetTest;

TEST_F(TableFaults, MoreFactorsThanAKeyHoldsRaiseWithoutLeaking)
{
    RuleSetTables context(rules.get());
    // All twelve pairs repeat a factor and an option that exist, so it is their number that the
    // key has no room for, not an unknown name.
    ZELK::FactorTexts twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(qMakePair(QStringLiteral("layer_side"), QVariant(QStringLiteral("Inner"))));
    EXPECT_THROW(context.makeRuleKey("spacing", twelve, 5), InternalException);

    // The same through a tables file: the read fails, the tables stay empty.
    QByteArray factors;
    for (int i = 0; i < 12; ++i)
        factors += "<Factor mName=\"layer_side\" mValue=\"Inner\"/>";
    const QByteArray document = "<Constraint2DTableSet><TwoDTable mConstraintRef=\"spacing\"><Factors>" + factors +
                                "</Factors><TableEntries/></TwoDTable></Constraint2DTableSet>";
    ZELK::TwoDTableDataSet tables(&context);
    UlmarGenerics::XmlHelper xml;
    ASSERT_EQ(xml.openFromBytes(document, "TwoDTablesRuleSet.xml"), 0);
    ASSERT_EQ(xml.startTraversion(tables.getTag()), 0);
    int status = 0;
    // The failure may arrive as a returned status or as an exception. Both end up in `status`, so
    // the check below holds for either way.
    try {
        status = tables.readFromXML(xml);
    } catch (const InternalException& e) {
        status = e.getErrorNumber();
    }
    EXPECT_EQ(status, 876001);
    // The table was begun before its key failed; it must not stay in the set half read.
    EXPECT_TRUE(tables.tables().isEmpty());
}

TEST_F(TableFaults, EntitiesWhoseLookupRaisesAreNotKept)
{
    RaisingTermTables context(rules.get());
    ZELK::TwoDTableDataSet tables(&context);
    testsupport::LogCapture log;
    // The raise does not reach the caller: the lookup answers null, and the log alone tells why.
    EXPECT_EQ(tables.getEntitiesOfType("pkg_a"), nullptr);
    EXPECT_TRUE(log.contains("INTERNAL", "(base types of QFP)"));
}

} // namespace
