// The soldering table manager: the option rules that blank cells and narrow options, the three
// levels kept in step through creation, renaming and deletion, and the commit and rebuild.
#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <memory>

#include "InternalException.h"
#include "RuleFiles.h"
#include "RuleTableSupport.h"
#include "TestSupport.h"
#include "zelk_soldering.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stand in QString's
// own namespace. The Qt macros open that namespace when Qt is built inside one and expand to
// nothing otherwise. With it a failed comparison prints the quoted text instead of GoogleTest's
// generic rendering of a container.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using UlmarGenerics::LeadRulesSet;
using ZELK::SolderingManager;

// The names are the table names of kLeadRules and of the demo rule file, and they are passed to
// the manager as its level argument, so they must match those tables exactly.
const QStringList kLevels = {"LevelA", "LevelB", "LevelC"};

// Lead types by their code letters; Fixed may not be edited; NoKey has no lead type.
const char* const kLeadRules = R"(<LeadRulesSet>
  <TermDefinitions>
    <TermDef name="ExtLeadForm"><Option value="Butt" /><Option value="Flatten-Post" /><Option value="Concave" /></TermDef>
    <TermDef name="PullBack"><Option value="Yes" /><Option value="No" /></TermDef>
  </TermDefinitions>
  <Conditions>
    <Condition name="Axial"><Term name="LeadType" value="A" type="Options" /><Term name="ExtLeadForm" value="Butt" type="Options" /><Term name="Name" value="Axial" /></Condition>
    <Condition name="Concave"><Term name="LeadType" value="N" type="Options" /><Term name="ExtLeadForm" value="Concave" type="Options" /></Condition>
    <Condition name="Pulled"><Term name="LeadType" value="N-Nolead" type="Options" /><Term name="PullBack" value="Yes" type="Options" /></Condition>
    <Condition name="Corner"><Term name="LeadType" value="R" type="Options" /><Term name="ExtLeadForm" value="Concave" type="Options" /><Term name="LeadFormation" value="Corner" type="Options" /></Condition>
    <Condition name="Other"><Term name="LeadType" value="X" type="Options" /><Term name="Height" value="20" type="LengthMil" /></Condition>
    <Condition name="Fixed" editable="false"><Term name="LeadType" value="A" type="Options" /></Condition>
    <Condition name="NoKey" />
  </Conditions>
  <Table name="LevelA">
    <Rule name="Toe" value="10" condition="Axial" type="LengthMil" /><Rule name="Periphery" value="5%" condition="Axial" type="Percent" /><Rule name="Inner" value="3" condition="Axial" type="LengthMil" />
    <Rule name="Toe" value="11" condition="Concave" type="LengthMil" /><Rule name="Periphery" value="6" condition="Concave" type="LengthMil" /><Rule name="Inner" value="4" condition="Concave" type="LengthMil" />
    <Rule name="Toe" value="12" condition="Pulled" type="LengthMil" /><Rule name="Periphery" value="7" condition="Pulled" type="LengthMil" /><Rule name="Inner" value="5" condition="Pulled" type="LengthMil" />
    <Rule name="Toe" value="13" condition="Corner" type="LengthMil" /><Rule name="Periphery" value="8" condition="Corner" type="LengthMil" /><Rule name="Inner" value="6" condition="Corner" type="LengthMil" />
    <Rule name="Toe" value="14" condition="Other" type="LengthMil" /><Rule name="Periphery" value="9" condition="Other" type="LengthMil" />
    <Rule name="Toe" value="1" condition="Fixed" type="LengthMil" /><Rule name="Toe" value="2" condition="NoKey" type="LengthMil" />
  </Table>
  <Table name="LevelB"><Rule name="Toe" value="20" condition="Axial" type="LengthMil" /><Rule name="Heel" value="21" condition="Concave" type="LengthMil" /></Table>
  <Table name="LevelC"><Rule name="Side" value="30" condition="Axial" type="LengthMil" /></Table>
</LeadRulesSet>)";

// Fixture that gives each test its own manager on a freshly read kLeadRules, so a deletion or
// rename in one test cannot reach the next. The rules go through a file and the real reader
// instead of being built in memory. The delete question is replaced by a counter and a preset
// answer, which lets the tests tell a refusal by the manager from a refusal by the user.
class Soldering : public testsupport::ManagerTest<SolderingManager> {
protected:
    // A fatal assertion here keeps GoogleTest from running the test body, so *mRules is not
    // dereferenced after a failed read. The question is installed last and captures this, which
    // means the fixture must outlive it.
    void SetUp() override
    {
        mRules = testsupport::readRuleFile(mDir.write("lead_rules.xml", kLeadRules));
        ASSERT_TRUE(mRules);
        useManager(std::make_unique<SolderingManager>(*mRules));
        SolderingManager::setDeleteQuestion([this] {
            ++mQuestions;
            return mAnswer;
        });
    }
    // The question is set on the class, not on one manager, and its lambda points to this fixture.
    // It has to be withdrawn before the fixture is destroyed, or the next deletion would call into
    // a dead object. GoogleTest runs TearDown even when SetUp failed.
    void TearDown() override { SolderingManager::setDeleteQuestion(nullptr); }

    // The row is looked up by entry name on each call, so a check stays valid after rows were
    // inserted, deleted or renamed. The level argument alone decides whose value is read; the
    // condition rows are the same for the three levels.
    QString text(const QString& level, const QString& entry, const QString& column)
    {
        return mManager->getCellText(cell(rowOf(entry), column), level, mManager->getConditionRows());
    }
    // Names in the order of one level's own list. Tests compare it with rowNames(): equal lists
    // mean that the level is still in step with the shared rows, in content and in order.
    QStringList entryNames(const QString& level)
    {
        QStringList names;
        for (const ZELK::LeadRuleConditionPtr& entry : mManager->getLeadRuleConditions(level))
            names << entry->getName();
        return names;
    }
    // Names of the shared condition rows, in the order that gives a cell its row number.
    QStringList rowNames()
    {
        QStringList names;
        for (const ZELK::ConditionPtr& row : mManager->getConditionRows())
            names << row->getName();
        return names;
    }

    // Read at the moment the question is asked, because the lambda captures this and not the
    // value. A test can therefore change the answer between two deletions.
    bool mAnswer = false;
    // Counts the questions whatever the answer was, so a deletion refused without asking leaves it
    // unchanged.
    int mQuestions = 0;
};

// Pins the column order the other tests lean on: the six result columns come first, then Name and
// the remaining conditions. ruleColumnCount() marks the border, so a column index below 6 is a
// rule and Name sits at index 6.
TEST_F(Soldering, NineteenColumnsSixOfThemResults)
{
    const QStringList names = mManager->getColumnNames();
    EXPECT_EQ(names.size(), 19);
    EXPECT_EQ(names.mid(0, 7), QStringList({"Toe", "Heel", "Side", "Periphery", "Outer", "Inner", "Name"}));
    EXPECT_EQ(names.last(), "PullBack");
    EXPECT_EQ(mManager->ruleColumnCount(), 6);
    EXPECT_EQ(mManager->getColumnType(cell(0, "Outer")), 8);
    EXPECT_TRUE(mManager->isLeadTypeColumn(cell(0, "LeadType")));
    EXPECT_FALSE(mManager->isLeadTypeColumn(cell(0, "ExtLeadForm")));
    EXPECT_TRUE(mManager->hasPermittedOptions());
    EXPECT_EQ(rowNames(), QStringList({"Axial", "Concave", "Pulled", "Corner", "Other", "Fixed", "NoKey"}));
    // A level lists entries for which it has no rule too. LevelC holds a single rule, for Axial,
    // and still has to show all seven names.
    for (const QString& level : kLevels)
        EXPECT_EQ(entryNames(level), rowNames()) << level.toStdString();
}

// Most blanks here hide a stored value. LevelA keeps Toe 11 for Concave, but lead type N with the
// form Concave and no PullBack is excluded, so the cell is empty; Pulled has PullBack "Yes" and
// shows its 12. Other has lead type X, which no rule names: its Toe 14 is shown because that rule
// is not exclusive, while its Periphery 9 is blank.
TEST_F(Soldering, CellsTheOptionRulesExcludeAreBlank)
{
    const struct {
        const char* entry;
        const char* column;
        const char* text;
    } rows[] = {
        {"Axial", "Toe", "10 mil"},
        {"Axial", "Periphery", "5 %"},
        {"Axial", "Inner", ""},
        {"Concave", "Toe", ""},
        {"Concave", "Periphery", ""},
        {"Concave", "Inner", ""},
        {"Pulled", "Toe", "12 mil"},
        {"Pulled", "Periphery", "7 mil"},
        {"Pulled", "Inner", ""},
        {"Corner", "Toe", "13 mil"},
        {"Corner", "Periphery", ""},
        {"Corner", "Inner", "6 mil"},
        {"Other", "Toe", "14 mil"},
        {"Other", "Periphery", ""},
        {"Other", "Height", "20 mil"},
        {"Axial", "Name", "Axial"},
        {"Concave", "Name", "Concave"},
        {"Axial", "LeadType", "A"},
        {"Concave", "ExtLeadForm", "Concave"},
    };
    // The entry and column are added to the message, since the table's rows share this one
    // expectation.
    for (const auto& row : rows)
        EXPECT_EQ(text("LevelA", row.entry, row.column), row.text) << row.entry << " " << row.column;
    // The same cell of the same entry reads 10, 20 or nothing depending on the level. The last of
    // these is blank because LevelC has no Toe rule for Axial, not because an option rule hides
    // it.
    EXPECT_EQ(text("LevelB", "Axial", "Toe"), "20 mil");
    EXPECT_EQ(text("LevelC", "Axial", "Side"), "30 mil");
    EXPECT_EQ(text("LevelC", "Axial", "Toe"), "");
    // A row outside the level's list shows nothing; the error is shown, not raised.
    EXPECT_EQ(mManager->getCellText(cell(40, "Toe"), "LevelA", mManager->getConditionRows()), "");
}

// Distinguishes two kinds of empty list. With narrowed true and no options, an option rule applies
// and leaves nothing to choose; with narrowed false, no rule restricts the column. The expected
// "Open-ring" stands in no TermDef of kLeadRules, so a narrowed list is the rule's own answer and
// not a selection from the defined options.
TEST_F(Soldering, OptionsOfConditionCellsFollowTheLeadType)
{
    const struct {
        const char* entry;
        const char* column;
        QStringList options;
        bool narrowed;
    } rows[] = {
        {"Axial", "ExtLeadForm", {"Butt", "Flatten-Post"}, true},
        {"Concave", "ExtLeadForm", {"Concave", "Open-ring"}, true},
        {"Pulled", "PullBack", {"Yes", "No"}, true}, // "N-Nolead" is the lead type N
        {"Axial", "PullBack", {}, true},             // exclusive rule without an entry for A
        {"Corner", "LeadFormation", {"Corner"}, true},
        {"Other", "ExtLeadForm", {}, true},
        {"Axial", "Height", {}, false}, // no rule, no defined options
    };
    for (const auto& row : rows) {
        // Starts as the opposite of the expected flag, so a call that leaves it untouched fails
        // the check below.
        bool narrowed = !row.narrowed;
        EXPECT_EQ(mManager->getTermOptions(proxyCell(rowOf(row.entry), row.column), narrowed), row.options)
            << row.entry << " " << row.column;
        EXPECT_EQ(narrowed, row.narrowed) << row.entry << " " << row.column;
    }
}

// Both refusals return false, so only the question count tells them apart. The deletion is
// requested on LevelB and then checked in the three levels, to show that the level passed in does
// not limit its reach.
TEST_F(Soldering, DeletionAsksAndReachesEveryLevel)
{
    mAnswer = false;
    EXPECT_FALSE(mManager->deleteEntry("LevelB", cell(rowOf("Fixed"), "Toe")));
    EXPECT_EQ(mQuestions, 0); // an entry that may not be edited is refused without a question
    EXPECT_FALSE(mManager->deleteEntry("LevelB", cell(rowOf("Concave"), "Toe")));
    EXPECT_EQ(mQuestions, 1);
    EXPECT_EQ(rowOf("Concave"), 1);

    mAnswer = true;
    ASSERT_TRUE(mManager->deleteEntry("LevelB", cell(rowOf("Concave"), "Toe")));
    EXPECT_EQ(rowOf("Concave"), -1);
    for (const QString& level : kLevels) {
        EXPECT_FALSE(entryNames(level).contains("Concave")) << level.toStdString();
        // Concave had three rules in LevelA and one in LevelB. They must leave the rule tables as
        // well as the lists, or they would refer to a condition that no longer exists.
        EXPECT_TRUE(mManager->ruleSet().getLeadRuleTable(level)->getRulesOfCondition("Concave").isEmpty());
    }
    EXPECT_EQ(mManager->ruleSet().getConditionByName("Concave"), nullptr);
    // Priorities are closed up after a deletion: Pulled was third, moves to row index 1 and gets
    // priority 2.
    EXPECT_EQ(mManager->getConditionRows().at(1)->getPriority(), 2);

    // The last entry goes too.
    for (const char* name : {"Axial", "Pulled", "Corner", "Other", "NoKey"})
        ASSERT_TRUE(mManager->deleteEntry("LevelA", cell(rowOf(name), "Toe"))) << name;
    // Fixed is left because it is marked editable="false". The loop above looks each row up again,
    // since every deletion shifts the rows below it.
    EXPECT_EQ(rowNames(), QStringList({"Fixed"}));
}

// Covers both ways to make an entry from another. A new entry goes directly below its source, so
// the later one pushes the earlier one down: createEntry puts Axial0 at row 1, then copyEntry puts
// Axial1 there and Axial0 moves to row 2.
TEST_F(Soldering, NewEntriesCopyTheLeadTypeIntoEveryLevel)
{
    // Asking for names reserves nothing: createEntry still gets Axial0 afterwards, and only then
    // does the next entry have to take Axial1.
    const QStringList proposed = mManager->proposeEntryNames(proxyCell(0, "Toe"));
    EXPECT_EQ(proposed, QStringList({"Axial0", "Axial0"}));
    ASSERT_TRUE(mManager->createEntry(proxyCell(0, "Toe")));
    ASSERT_TRUE(mManager->copyEntry(proxyCell(0, "Toe")));
    EXPECT_EQ(rowNames().mid(0, 3), QStringList({"Axial", "Axial1", "Axial0"}));
    // Row 1 is the copy and row 2 the created entry; both need the lead type, because the option
    // rules decide by it which cells may hold values.
    for (int row : {1, 2}) {
        const UlmarGenerics::Term* lead = mManager->getConditionRows().at(row)->getTerm("LeadType");
        ASSERT_NE(lead, nullptr) << row;
        EXPECT_EQ(lead->getStrValue(), "A") << row;
        EXPECT_EQ(lead->getOpCode(), 1) << row;
    }
    for (const QString& level : kLevels)
        EXPECT_EQ(entryNames(level), rowNames()) << level.toStdString();
    // Axial0 came from createEntry, not from copyEntry, and it still carries the source's rule
    // values. It reads 20 in LevelB, where a value taken from LevelA would read 10.
    EXPECT_EQ(text("LevelB", "Axial0", "Toe"), "20 mil"); // each level's values of the source
    // NoKey has no LeadType term to hand on, so creating from it is refused with an exception
    // instead of producing an entry without one.
    EXPECT_THROW(mManager->createEntry(proxyCell(rowOf("NoKey"), "Toe")), InternalException);
    // The index comes from cell() and not from proxyCell(). An index of the wrong model is
    // rejected rather than read as a row number, which could name another entry once rows are
    // sorted or filtered.
    EXPECT_THROW(mManager->proposeEntryNames(cell(0, "Toe")), InternalException);
}

// Follows one edit from the cell to the saved file and back. Inside the manager an entry's name is
// kept as a Name term of its condition; the commit has to remove those terms, and the name must
// survive as the condition's own.
TEST_F(Soldering, NameCellRenamesEverywhereAndCommitStripsNameTerms)
{
    mManager->setConditionTerm("LevelA", cell(rowOf("Pulled"), "Name"), "PulledBack", 1);
    EXPECT_EQ(rowOf("Pulled"), -1);
    const int row = rowOf("PulledBack");
    // The rename keeps the entry at its row. This is a fatal check because the lines below use row
    // as an index.
    ASSERT_EQ(row, 2);
    EXPECT_TRUE(mManager->getConditionRows().at(row)->dataChanged());
    for (const QString& level : kLevels)
        EXPECT_EQ(entryNames(level), rowNames()) << level.toStdString();
    // The LevelA rule was stored under the old name, so finding 12 mil shows that the rules were
    // carried over with the rename.
    EXPECT_EQ(text("LevelA", "PulledBack", "Toe"), "12 mil");

    // LevelC has no Periphery rule for this entry yet, so this creates one instead of changing
    // one. The percent sign must be kept, as it makes the value a share and not a length.
    mManager->setRuleCellText(cell(row, "Periphery"), "LevelC", "PulledBack", "15%",
                              mManager->getColumnData(cell(row, "Periphery")));
    for (const QString& level : kLevels)
        mManager->commitTableRules(level);
    EXPECT_TRUE(mManager->isChanged()); // left for the model's commit
    for (const QString& name : mManager->ruleSet().conditionNames())
        EXPECT_EQ(mManager->ruleSet().getConditionByName(name)->getTerm("Name"), nullptr) << name.toStdString();

    // The built set is handed to the facade, which keeps it in replaced. The checks that follow
    // read the written file, so they cover the writer and the reader as well as the manager's
    // memory.
    ASSERT_EQ(mManager->buildRuleSet(7, "Set A"), 0);
    ASSERT_TRUE(mFacade.replaced);
    const QString path = mDir.file("saved.xml");
    ASSERT_EQ(gen__rules_save(mFacade.replaced.get(), path.toLocal8Bit().constData(), false), 0);
    const std::unique_ptr<LeadRulesSet> read = testsupport::readRuleFile(path);
    ASSERT_TRUE(read);
    // The file holds the bare number while the cell shows "12 mil": the unit belongs to the
    // display.
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), "LevelA", "PulledBack", "Toe"), "12");
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), "LevelC", "PulledBack", "Periphery"), "15%");
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(read.get(), "PulledBack", "Name"), "");
    // A second manager on the file's rules must find the same number of entries, so nothing was
    // lost or doubled on the way.
    SolderingManager again(*read);
    EXPECT_EQ(again.getConditionRows().size(), mManager->getConditionRows().size());
}

// Each of the twelve rules for a row of (LeadType, ExtLeadForm, PullBack, LeadFormation).
TEST(SolderingPermittedOptions, EveryRuleAnswersItsRows)
{
    // The rules are asked directly here, without a manager or a rule file. In the answers "+"
    // permits a value without listing options and "-" excludes it; both count as answered. An
    // empty answer means that the rule stayed silent, which is still permitted.
    ZELK::SolderingPermittedOptions options;
    const struct {
        const char* column;
        const char* lead;
        const char* ext;
        const char* pullBack;
        const char* formation;
        QStringList answer; // empty: no answer
        bool permitted;
    } rows[] = {
        {"ExtLeadForm", "A", "", "", "", {"Butt|Flatten-Post"}, true},
        {"ExtLeadForm", "B-Ball", "", "", "", {"Collapsing|Non-collapsing"}, true},
        {"ExtLeadForm", "N", "", "", "", {"Concave|Open-ring"}, true},
        {"ExtLeadForm", "R", "", "", "", {"Nibble|Ring|Concave|Convex"}, true},
        {"ExtLeadForm", "F", "", "", "", {"-"}, false},
        {"FlatLug", "F", "", "", "", {"Yes|No"}, true},
        {"FlatLug", "A", "", "", "", {"-"}, false},
        {"SubType", "L", "", "", "", {"E-Electrolyte_Capacitor|O-Oscillator_Crystal"}, true}, // shown translated
        {"LeadFormation", "N", "", "", "", {"Quad"}, true},
        {"LeadFormation", "R", "", "", "", {"Corner"}, true},
        {"PackageType", "L", "", "", "", {"CY"}, true},
        {"PackageType", "N", "", "", "", {"GA|SO"}, true},
        {"PullBack", "N", "", "", "", {"Yes|No"}, true},
        {"PullBack", "M", "", "", "", {"-"}, false},
        {"Periphery", "M", "", "", "", {"+"}, true},
        {"Periphery", "N", "Concave", "", "", {"-"}, false},
        {"Periphery", "N", "Open-ring", "", "", {"-"}, false},
        {"Periphery", "N", "", "", "", {"+"}, true},
        {"Periphery", "N", "", "Yes", "", {"+"}, true},
        {"Periphery", "R", "Concave", "", "Corner", {"-"}, false},
        {"Inner", "R", "Concave", "", "Corner", {"+"}, true},
        {"Inner", "N", "Concave", "", "", {"-"}, false},
        {"Inner", "A", "", "", "", {"-"}, false},
        {"Outer", "R", "Concave", "", "Corner", {"+"}, true},
        {"Outer", "N", "Open-ring", "Yes", "", {"-"}, false},
        {"Toe", "A", "", "", "", {"+"}, true},
        {"Toe", "N", "Concave", "", "", {"-"}, false},
        {"Toe", "N", "Concave", "Yes", "", {"+"}, true},
        {"Toe", "N", "Concave", "No", "", {}, true}, // no entry: not exclusive, so permitted
        {"Heel", "N", "", "Yes", "", {"+"}, true},
        {"Heel", "X", "", "", "", {}, true}, // not exclusive: no answer, permitted
        {"Side", "R", "Concave", "", "Corner", {"+"}, true},
        {"Side", "N", "Open-ring", "", "", {"-"}, false},
        {"#Leads", "A", "", "", "", {}, true}, // no rule at all
    };
    for (const auto& row : rows) {
        // The pairs stand in for one table row, each column name with its cell's text. Empty
        // strings are cells left blank, which the rules must tell from a value: Toe for lead N is
        // refused with the form Concave and a blank PullBack, and has no answer when PullBack is
        // "No".
        const OptionTextPairs pairs = {{"Name", "x"},
                                       {"LeadType", row.lead},
                                       {"ExtLeadForm", row.ext},
                                       {"PullBack", row.pullBack},
                                       {"LeadFormation", row.formation}};
        bool answered = false;
        const QStringList answer = options.getOptions(row.column, pairs, answered);
        const QString place =
            QStringLiteral("%1 for %2/%3/%4/%5").arg(row.column, row.lead, row.ext, row.pullBack, row.formation);
        EXPECT_EQ(answered, !row.answer.isEmpty()) << place.toStdString();
        // An expected answer is written as one string with bars. Joining both sides makes
        // {"Butt|Flatten-Post"} equal to a returned list of two options.
        EXPECT_EQ(answer.join("|"), row.answer.join("|")) << place.toStdString();
        // permitted() is handed the same answered variable, so the flag of getOptions() has to be
        // checked before this call.
        EXPECT_EQ(options.permitted(row.column, pairs, answered), row.permitted) << place.toStdString();
    }
}

TEST(SolderingDemo, EveryColumnShowsAValueInEveryLevel)
{
    // What the page shows: a cell the option rules leave out shows empty, so a value kept there
    // is not enough.
    const std::unique_ptr<LeadRulesSet> rules =
        testsupport::readRuleFile(testsupport::demoDir() + QStringLiteral("/install/all/adm/lead_rules.xml"));
    ASSERT_TRUE(rules);
    SolderingManager manager(*rules);
    testsupport::FixedUnits imperial(0);
    manager.setUnitsObject(&imperial);
    // The grid only lends indexes: its cells stay empty, and getCellText takes the row and column
    // from the index and the text from the manager.
    QStandardItemModel grid(static_cast<int>(manager.getConditionRows().size()), manager.getColumnCount());
    const QStringList columns = manager.getColumnNames();
    for (const QString& level : kLevels) {
        for (int column = 0; column < columns.size(); ++column) {
            // One non-blank cell is enough, so the row loop stops at the first; the test fails for
            // a column that is blank in all rows of a level.
            bool shown = false;
            for (int row = 0; row < grid.rowCount() && !shown; ++row)
                shown =
                    !manager.getCellText(grid.index(row, column), level, manager.getConditionRows()).trimmed().isEmpty();
            EXPECT_TRUE(shown) << level.toStdString() << " " << columns.at(column).toStdString();
        }
    }
    // Its lead types are the codes of the page's lead-type strip, every one of them.
    QStringList codes;
    // Entries without a LeadType term are passed over. Duplicates are removed afterwards, as many
    // entries may share a code, and sorting makes the comparison independent of their order in the
    // file.
    for (const ZELK::ConditionPtr& row : manager.getConditionRows())
        if (const UlmarGenerics::Term* leadType = row->getTerm(QStringLiteral("LeadType")))
            codes << leadType->getStrValue();
    codes.removeDuplicates();
    codes.sort();
    EXPECT_EQ(codes.join(",").toStdString(), "A,B,C,F,G,J,L,M,N,R,S,U");
}

} // namespace
