// The rule set as the rule-table managers and the database use it: copies, edits, change state,
// entries and the lookups by rule value.
#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <memory>

#include "RuleFiles.h"
#include "RuleSetText.h"

using namespace UlmarGenerics;

namespace {

// A failed load is reported here but does not stop the test, as an EXPECT only notes it. Callers
// therefore check the pointer with ASSERT_TRUE before using it.
std::unique_ptr<LeadRulesSet> loadFixture(const char* name)
{
    LeadRulesSet* set = nullptr;
    EXPECT_EQ(gen__rules_load(QFile::encodeName(ruletest::fixture(name)).constData(), &set), 0);
    return std::unique_ptr<LeadRulesSet>(set);
}

// Puts each rule of a table into one text, "condition:name=value", in table order, for example
// "Middle:Heel=4". A table the set does not have gives an empty list.
QStringList rulesOf(const LeadRulesSet& set, const QString& table)
{
    QStringList texts;
    if (const LeadRuleTable* t = set.getLeadRuleTable(table))
        for (const LeadRulePtr& r : t->getRules())
            texts << r->getCondition() + ":" + r->getName() + "=" + r->getStrValue();
    return texts;
}

TEST(RuleSetCopies, ACopyIsDeepAndCarriesTheChangeState)
{
    auto source = loadFixture("lead_rules.xml");
    ASSERT_TRUE(source);
    LeadRulesSet copy(*source);
    EXPECT_EQ(ruletest::describe(copy), ruletest::describe(*source));

    const QString before = ruletest::describe(*source);
    // The edits reach different depths: the value of a term, the list of terms, a rule inside a
    // table and the name of a condition. A pointer shared with the source at one of these levels
    // would alter its description.
    copy.getConditionByName("Axial")->getTerm("LeadType")->setStringValue("B");
    copy.getConditionByName("Axial")->addTerm(new Term("PullBack", "Yes"));
    copy.getLeadRuleTable("LevelA")->getRules().first()->setValue("99");
    copy.setCondition("NoLead", "Leadless");
    EXPECT_EQ(ruletest::describe(*source), before) << "the source is untouched by edits of its copy";
    EXPECT_FALSE(source->isChanged());
    EXPECT_TRUE(copy.isChanged());

    LeadRulesSet copyOfChanged(copy);
    // setCondition marks both the rules and the conditions as changed, so both flags have to
    // arrive in the copy.
    EXPECT_TRUE(copyOfChanged.rulesChanged());
    EXPECT_TRUE(copyOfChanged.conditionsChanged());
    // Assignment takes over the state of the source along with its content, so the flags of an
    // edited set go back to unchanged.
    copy = *source;
    EXPECT_EQ(ruletest::describe(copy), before);
    EXPECT_FALSE(copy.isChanged());
}

// Runs each operation on a freshly loaded set and checks which of the two flags it raises.
// Operations that find nothing to do raise none: recalculatePriority marks the conditions when
// Axial gets 7, but not when it gets the 1 it has already.
TEST(RuleSetChanges, WhichOperationsMarkTheSetChanged)
{
    using Edit = std::function<void(LeadRulesSet&)>;
    struct Row {
        const char* what;
        Edit edit;
        bool rules;
        bool conditions;
    } rows[] = {
        {"updateRules", [](LeadRulesSet& s) { s.updateRules("LevelA", {}); }, true, false},
        {"deleteRules", [](LeadRulesSet& s) { s.deleteRules("LevelB", "Axial"); }, true, false},
        {"deleteRules of nothing", [](LeadRulesSet& s) { s.deleteRules("LevelB", "Nobody"); }, false, false},
        {"addSingleRule", [](LeadRulesSet& s) { s.addSingleRule("Axial", "Heel", 1); }, true, false},
        {"addRule", [](LeadRulesSet& s) { s.addRule("Axial", "A", 1); }, true, false},
        {"addCondition", [](LeadRulesSet& s) { s.addCondition(Condition("New", 3)); }, false, true},
        {"deleteCondition", [](LeadRulesSet& s) { s.deleteCondition("Axial"); }, false, true},
        {"clearConditions", [](LeadRulesSet& s) { s.clearConditions(); }, false, true},
        {"setCondition", [](LeadRulesSet& s) { s.setCondition("Axial", "Axial2"); }, true, true},
        {"removeTermFromConditions", [](LeadRulesSet& s) { s.removeTermFromConditions("LeadType"); }, false, true},
        {"removeTermFromConditions of nothing", [](LeadRulesSet& s) { s.removeTermFromConditions("Name"); }, false,
         false},
        {"updateData", [](LeadRulesSet& s) { s.updateData({}); }, false, true},
        {"recalculatePriority",
         [](LeadRulesSet& s) { s.recalculatePriority({QSharedPointer<Condition>::create("Axial", 7)}); }, false, true},
        {"recalculatePriority without change",
         [](LeadRulesSet& s) { s.recalculatePriority({QSharedPointer<Condition>::create("Axial", 1)}); }, false, false},
        {"apply",
         [](LeadRulesSet& s) {
             // An empty set is enough: apply marks both parts even though there is nothing in it
             // to take over.
             LeadRulesSet other;
             s.apply(&other);
         },
         true, true},
        {"updateTermDef (options come from outside)", [](LeadRulesSet& s) { s.updateTermDef("LeadType", {"X"}); },
         false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Loaded again for each row, since the edits would otherwise add up and Axial would be
        // gone after the row that deletes it.
        auto set = loadFixture("lead_rules.xml");
        ASSERT_TRUE(set);
        row.edit(*set);
        EXPECT_EQ(set->rulesChanged(), row.rules);
        EXPECT_EQ(set->conditionsChanged(), row.conditions);
        // The overall state is no third flag to look after, but has to be true exactly when one of
        // the two is.
        EXPECT_EQ(set->isChanged(), row.rules || row.conditions);
        set->reset_changed();
        EXPECT_FALSE(set->isChanged());
    }
}

TEST(RuleSetEdits, ConditionsRenamesAndPriorities)
{
    auto set = loadFixture("lead_rules.xml");
    ASSERT_TRUE(set);
    // Renames the condition, and the rules of all three tables follow, so that none is left naming
    // Axial.
    set->setCondition("Axial", "AxialLead");
    EXPECT_EQ(set->getConditionByName("Axial"), nullptr);
    ASSERT_NE(set->getConditionByName("AxialLead"), nullptr);
    for (const QString level : {"LevelA", "LevelB", "LevelC"})
        EXPECT_TRUE(rulesOf(*set, level).first().startsWith("AxialLead:Toe=")) << level.toStdString();

    // A condition added under an existing name replaces it; a copy is added, not the object.
    Condition replacement("NoLead", 9);
    replacement.addTerm(new Term("LeadType", "R"));
    set->addCondition(replacement);
    // Comes after the set has made its copy, so the set still answers 9 below.
    replacement.setPriority(1);
    EXPECT_EQ(set->conditionNames(), (QStringList{"AxialLead", "NoLead"}));
    EXPECT_EQ(set->getConditionByName("NoLead")->getPriority(), 9);
    EXPECT_EQ(set->getConditionByName("NoLead")->getTermNames(), QStringList{"LeadType"});

    // The conditions handed in serve as pairs of name and priority. NoLead goes from 9 to 1 and
    // AxialLead gets 2, while their terms stay as they are.
    set->recalculatePriority(
        {QSharedPointer<Condition>::create("NoLead", 1), QSharedPointer<Condition>::create("AxialLead", 2)});
    // The ordered names go by priority, whereas conditionNames keeps the order in which the set
    // holds the conditions. That is why the two lists differ here.
    EXPECT_EQ(set->orderedConditionNames(), (QStringList{"NoLead", "AxialLead"}));
    EXPECT_EQ(set->conditionNames(), (QStringList{"AxialLead", "NoLead"}));
    QStringList names;
    // The return value is a status, and the names come back through the argument, in order of
    // priority.
    EXPECT_EQ(set->getConditions(names), 0);
    EXPECT_EQ(names, set->orderedConditionNames());

    set->removeTermFromConditions("LeadType");
    // AxialLead loses one of its two terms and keeps the other.
    EXPECT_EQ(set->getConditionByName("AxialLead")->getTermNames(), QStringList{"ExtLeadForm"});

    // updateData keeps copies of the rows handed in.
    QSharedPointer<Condition> row = QSharedPointer<Condition>::create("Row", 1);
    // The list replaces all conditions the set had, and the null entry is skipped, so Row alone
    // remains.
    set->updateData({row.data(), nullptr});
    row->setName("Changed later");
    EXPECT_EQ(set->conditionNames(), QStringList{"Row"});
}

TEST(RuleSetEdits, NewRulesArePlacedByPriorityAndSharedWithTheFirstTable)
{
    auto set = loadFixture("lead_rules.xml");
    ASSERT_TRUE(set);
    set->addCondition(Condition("Middle", 2));
    // Makes room for the new condition: the priorities are now 1 for Axial, 2 for Middle and 3 for
    // NoLead.
    set->getConditionByName("NoLead")->setPriority(3);

    // Adds the rule to each table at the place its priority asks for. The tables hold one rule of
    // Axial and one of NoLead, so priority 2 puts the new one at index 1. It starts without a
    // value.
    const LeadRulePtr rule = set->addSingleRule("Middle", "Heel", 2);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->getStrValue(), QString());
    for (const QString level : {"LevelA", "LevelB", "LevelC"}) {
        SCOPED_TRACE(level.toStdString());
        const QStringList rules = rulesOf(*set, level);
        ASSERT_EQ(rules.size(), 3);
        EXPECT_EQ(rules[1], "Middle:Heel=");
    }
    // Shared pointers compare by address, so this asks for the same object and not for an equal
    // one.
    EXPECT_EQ(set->getLeadRuleTable("LevelA")->getRules()[1], rule) << "the first table holds the rule handed out";
    // A value set through the returned pointer reaches the first table only, as the other tables
    // got rules of their own.
    rule->setValue("4");
    EXPECT_EQ(rulesOf(*set, "LevelA")[1], "Middle:Heel=4");
    EXPECT_EQ(rulesOf(*set, "LevelB")[1], "Middle:Heel=");

    // A second rule of the condition goes next to its first one.
    set->addSingleRule("Middle", "Side", 2);
    // Index 1 is the Heel rule of the same condition, so the new one comes to 2 and the rule of
    // NoLead moves on to 3.
    EXPECT_EQ(rulesOf(*set, "LevelC")[2], "Middle:Side=");

    // The key rule of a new entry.
    set->addCondition(Condition("Last", 4));
    // Unlike addSingleRule this takes a value and not a rule name: the rule is called BaseType and
    // gets "N". Priority 4 is the highest, which places it at the end.
    ASSERT_EQ(set->addRule("Last", "N", 4), 0);
    EXPECT_EQ(rulesOf(*set, "LevelB").last(), "Last:BaseType=N");
    EXPECT_TRUE(set->getRuleNames("LevelB").contains("BaseType"));

    // Without tables the rule exists but belongs to no table.
    LeadRulesSet empty;
    // The pointer is still valid though no table shares it, so the caller is its only holder here.
    const LeadRulePtr orphan = empty.addSingleRule("C", "Toe", 1);
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->getName(), "Toe");
    EXPECT_TRUE(empty.getAllNames().isEmpty());
}

TEST(RuleSetEdits, DefinitionsOptionsAndDefaults)
{
    auto set = loadFixture("DPRS4Components.xml");
    ASSERT_TRUE(set);
    // The definition is called "Package Type", so the lookup does not regard case.
    EXPECT_EQ(set->getTermOptionsByName("package type"), (QStringList{"BGA", "CHIP", "QFP"}));
    // Options of rule columns are asked for separately from those of terms.
    EXPECT_EQ(set->getLeadRuleTermOptionsByName("Shadowed"), (QStringList{"Yes", "No"}));
    EXPECT_EQ(set->getTermDefaultByName("Shadowed"), "No") << "a rule column's default";
    EXPECT_EQ(set->getTermOptionsByName("Height"), QStringList());
    EXPECT_EQ(set->getRuleNames(), (QStringList{"Component Ignore", "Shadowed", "Fiducial#", "Fiducial Distance"}));

    EXPECT_EQ(set->updateTermDef("Package Type", {"SOIC"}), 0);
    // The new list replaces BGA, CHIP and QFP and is not added to them.
    EXPECT_EQ(set->getTermOptionsByName("Package Type"), QStringList{"SOIC"});
    EXPECT_EQ(set->updateTermDef("Polarity", {"+", "-"}), 0);
    EXPECT_EQ(set->getTermOptionsByName("Polarity"), (QStringList{"+", "-"}));

    LeadRulesSet local;
    local.addTermDefinition({"Package Type", {"LOCAL"}, "", TermOptions});
    // The definitions of the second set win: LOCAL gives way to SOIC, and the rule columns are
    // taken over as well.
    EXPECT_EQ(gen__rules_update_definitions(&local, set.get()), 0);
    EXPECT_EQ(local.getTermOptionsByName("Package Type"), QStringList{"SOIC"});
    EXPECT_EQ(local.getLeadRuleTermOptionsByName("Component Ignore"), (QStringList{"Yes", "No"}));
    // No source is not an error and leaves the definitions as they were, while a missing target is
    // refused.
    EXPECT_EQ(gen__rules_update_definitions(&local, nullptr), 0);
    EXPECT_EQ(local.getTermOptionsByName("Package Type"), QStringList{"SOIC"});
    EXPECT_EQ(gen__rules_update_definitions(nullptr, set.get()), RULES_ERR_ARGS);
}

TEST(RuleSetEdits, ApplyTakesOverConditionsAndTables)
{
    auto set = loadFixture("Comptype.xml");
    // Loaded a second time to have a set that can be edited without touching the first.
    auto edited = loadFixture("Comptype.xml");
    ASSERT_TRUE(set && edited);
    edited->deleteCondition("QF0");
    edited->deleteRules("STANDARD", "QF0");
    edited->setTermDefinitions({});
    ASSERT_EQ(set->apply(edited.get()), 0);
    EXPECT_EQ(set->conditionNames(), QStringList{"AT0"});
    // Comptype.xml has six rules in its one table. Those of QF0 are gone, which leaves the three
    // of AT0.
    EXPECT_EQ(rulesOf(*set, "STANDARD").size(), 3);
    EXPECT_EQ(set->getTermDefinitions().size(), 2) << "a set without definitions keeps the table's";
    EXPECT_TRUE(set->isChanged());
    EXPECT_EQ(set->apply(nullptr), RULES_ERR_ARGS);
}

TEST(RuleSetLookups, ByRuleValueTermValueAndRuleValue)
{
    auto set = loadFixture("Comptype.xml");
    ASSERT_TRUE(set);
    EXPECT_EQ(LeadRulesSet::getConditions(set.get(), "STANDARD", "Alias", "QFP"), QStringList{"QF0"});
    // The name of the rule is found without regard to case, but its value is not: "qfp" on the
    // next line finds nothing.
    EXPECT_EQ(LeadRulesSet::getConditions(set.get(), "STANDARD", "ALIAS", "QFP"), QStringList{"QF0"});
    EXPECT_EQ(LeadRulesSet::getConditions(set.get(), "STANDARD", "Alias", "qfp"), QStringList());
    // An unknown table, or no set at all, gives an empty list and not an error.
    EXPECT_EQ(LeadRulesSet::getConditions(set.get(), "LevelA", "Alias", "QFP"), QStringList());
    EXPECT_EQ(LeadRulesSet::getConditions(nullptr, "STANDARD", "Alias", "QFP"), QStringList());
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(set.get(), "QF0", "BaseType"), "QF");
    // A term the condition lacks and a condition the set lacks give the same empty answer, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(set.get(), "QF0", "Height"), QString());
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(set.get(), "XX", "BaseType"), QString());
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(set.get(), "STANDARD", "AT0", "symmetrical"), "YES");
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(set.get(), "STANDARD", "AT0", "Title"), QString());

    EXPECT_EQ(gen__rules_get_value_list(set.get(), "", "Alias"), (QStringList{"BGA*", "QFP"}));
    EXPECT_EQ(gen__rules_get_value_list(set.get(), "STANDARD", "alias"), (QStringList{"BGA*", "QFP"}));
    EXPECT_EQ(gen__rules_get_value_list(set.get(), "LevelA", "Alias"), QStringList());
    auto soldering = loadFixture("lead_rules.xml");
    // No table name means the search goes beyond one table: each table of this file holds only two
    // rules, yet three values of Toe come back.
    EXPECT_EQ(gen__rules_get_value_list(soldering.get(), nullptr, "Toe"), (QStringList{"10", "8", "5"}));
    EXPECT_EQ(gen__rules_get_value_list(nullptr, "", "Alias"), QStringList());
}

TEST(RuleEntries, EntriesHoldSharedRules)
{
    LeadRulePtr toe(new LeadRule("Toe", "10", "Axial", TermLengthMil));
    LeadRulePtr heel(new LeadRule("Heel", "4", "Axial", TermLengthMil));
    LeadRuleCondition entry("Axial");
    entry.append(toe);
    entry.append(heel);
    // A null rule is dropped on the way in, so the entry holds two rules after three calls.
    entry.append(LeadRulePtr());
    EXPECT_EQ(entry.getListOfRules().size(), 2);
    EXPECT_EQ(entry.getRule("Heel"), heel);
    EXPECT_FALSE(entry.getRule("heel")) << "getRule compares with case";

    // addRule and replaceRule replace by name without regard to case.
    LeadRulePtr newToe(new LeadRule("TOE", "12", "Axial", TermLengthMil));
    // "TOE" matches "Toe", and the new rule takes its place at the front instead of going to the
    // end.
    entry.addRule(newToe);
    EXPECT_EQ(entry.getListOfRules(), (QList<LeadRulePtr>{newToe, heel}));
    // setRule keeps an object that is held already, also after a rename.
    heel->setRuleName("Side");
    // Recognised by the object and not by the name. Searching for "Side" would find nothing, as
    // the entry took the rule in as Heel.
    entry.setRule(heel);
    EXPECT_EQ(entry.getListOfRules(), (QList<LeadRulePtr>{newToe, heel}));

    // A copied entry has rules of its own that name the new condition.
    LeadRuleCondition copy("Axial0", 2, &entry);
    // The copies take the value over but are objects of their own, so naming Axial0 in them leaves
    // the rules of the first entry with Axial.
    ASSERT_EQ(copy.getListOfRules().size(), 2);
    EXPECT_NE(copy.getListOfRules()[0], newToe);
    EXPECT_EQ(copy.getListOfRules()[0]->getCondition(), "Axial0");
    EXPECT_EQ(copy.getListOfRules()[0]->getStrValue(), "12");
    EXPECT_EQ(newToe->getCondition(), "Axial");
    EXPECT_EQ(copy.getPriority(), 2);
    EXPECT_TRUE(LeadRuleCondition("Fresh", 1, nullptr).getListOfRules().isEmpty());

    EXPECT_TRUE(entry.deleteRule(QString("side")));
    // The rule was just deleted by name, in another case, so the same object is no longer found.
    EXPECT_FALSE(entry.deleteRule(heel));
    EXPECT_TRUE(entry.deleteRule(newToe));
    EXPECT_TRUE(entry.getListOfRules().isEmpty());

    // With an argument dataChanged sets the flag, without one it reads it, and resetChanged clears
    // it.
    entry.dataChanged(true);
    LeadRuleCondition* asBase = &entry;
    asBase->resetChanged();
    EXPECT_FALSE(entry.dataChanged());
}

TEST(RuleConditions, TermsAreTakenOverAndReplacedByName)
{
    Condition c("C", 1);
    Term* first = new Term("Refdes", "U1");
    // The condition keeps this very object and not a copy, which is why the pointer still reaches
    // the held term below.
    c.addTerm(first);
    c.addTerm(first); // the very term again: nothing changes
    EXPECT_EQ(c.getTerms(), QList<Term*>{first});
    first->setStringValue("U2");
    EXPECT_EQ(c.getTerm("Refdes")->getStrValue(), "U2") << "the condition holds the caller's object";
    // U3 pushes out the term of the same name. The condition no longer holds the old one, so its
    // pointer is not used after this.
    c.addTerm(new Term("Refdes", "U3"));
    EXPECT_EQ(c.getTerms().size(), 1);
    EXPECT_EQ(c.getTerm("Refdes")->getStrValue(), "U3");
    // A null term is ignored.
    c.addTerm(nullptr);
    EXPECT_EQ(c.getTermNames(), QStringList{"Refdes"});
    // Unlike rule names in an entry's addRule, the name of a term is matched with case.
    EXPECT_EQ(c.getTerm("refdes"), nullptr);

    Condition copy(c);
    copy.getTerm("Refdes")->setStringValue("X");
    EXPECT_EQ(c.getTerm("Refdes")->getStrValue(), "U3");
    // Assignment throws the edited "X" away and, like the copy constructor, makes terms of its
    // own, so no term is shared by two conditions.
    copy = c;
    EXPECT_EQ(copy.getTerm("Refdes")->getStrValue(), "U3");
    EXPECT_NE(copy.getTerm("Refdes"), c.getTerm("Refdes"));

    EXPECT_TRUE(c.removeTerm("Refdes"));
    EXPECT_FALSE(c.removeTerm("Refdes"));

    // A held term renamed to the name of another and added again replaces that other one.
    Term* height = new Term("Height", "5");
    Term* pitch = new Term("Pitch", "2");
    c.addTerm(height);
    c.addTerm(pitch);
    pitch->setName("Height");
    // Two held terms are called Height at this point. Adding pitch settles it in favour of pitch,
    // and height must not be used any more.
    c.addTerm(pitch);
    EXPECT_EQ(c.getTerms(), QList<Term*>{pitch});
}

} // namespace
