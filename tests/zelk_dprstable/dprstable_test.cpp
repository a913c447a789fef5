// The attribute-assignment table manager: the column layout of each table type, the cells of
// the installation's components table, the proposal for a new entry, and a rebuild that reads
// back equal.
#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <memory>

#include "InternalException.h"
#include "RuleFiles.h"
#include "RuleTableSupport.h"
#include "TestSupport.h"
#include "zelk_dprstable.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace of QString. The two macros open that namespace when Qt is built inside one and expand
// to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using UlmarGenerics::LeadRulesSet;
using ZELK::DprsTableManager;

const QString kStandard = QStringLiteral("STANDARD");

std::unique_ptr<LeadRulesSet> installedTable(const char* file)
{
    return testsupport::readRuleFile(testsupport::demoDir() + QStringLiteral("/install/all/adm/") +
                                     QString::fromLatin1(file));
}

// The manager gets its table type first and loads its tables after that. No units object is set
// here, so a caller that compares texts with units has to set one, as the rebuild test does for
// its second manager.
std::unique_ptr<DprsTableManager> makeManager(const LeadRulesSet& rules, int type)
{
    auto manager = std::make_unique<DprsTableManager>(rules);
    manager->setTableType(type);
    manager->loadAllRuleTables();
    return manager;
}

// Every cell's text, row by row.
QStringList grid(DprsTableManager& manager)
{
    // The model stays without data. It is sized to the manager's rows and columns only so that
    // index() hands out valid indexes for getCellText().
    QStandardItemModel model(static_cast<int>(manager.getConditionRows().size()), manager.getColumnCount());
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < model.columnCount(); ++column)
            texts << manager.getCellText(model.index(row, column), kStandard, manager.getConditionRows());
        // A line reads "name: a | b | c". With the name in front, comparing two grids also
        // compares the row names and their order.
        cells << manager.getConditionRows().at(row)->getName() + QStringLiteral(": ") +
                     texts.join(QStringLiteral(" | "));
    }
    return cells;
}

TEST(DprsTableManager, LayoutOfEveryTableType)
{
    // An empty rule set is enough here, because the columns follow from the table type alone.
    const LeadRulesSet empty;
    // Rule columns come first, so ruleColumns is also the index of the first condition column:
    // type 2 has 13 columns, 7 of them rules, and names.at(7) is "Package Type". The types 9 and
    // -1 lie outside 0 to 5 and get the layout of type 0.
    const struct {
        int type;
        int columns;
        int ruleColumns;
        const char* first;
        const char* firstCondition;
        bool packageType;
    } rows[] = {
        {0, 14, 8, "Component Ignore", "Package Type", true},
        {1, 4, 1, "Fiducial", "Package Type", true},
        {2, 13, 7, "No Trace Under", "Package Type", true},
        {3, 4, 1, "Test Point", "Package Type", true},
        {4, 6, 2, "Tooling", "Refdes", false},
        {5, 7, 1, "Ignore", "Layer type", true},
        {9, 14, 8, "Component Ignore", "Package Type", true},
        {-1, 14, 8, "Component Ignore", "Package Type", true},
    };
    for (const auto& row : rows) {
        const auto manager = makeManager(empty, row.type);
        const QStringList names = manager->getColumnNames();
        // ASSERT ends the test at a wrong column count, before the name list is indexed by the
        // expected number of rule columns.
        ASSERT_EQ(manager->getColumnCount(), row.columns) << row.type;
        EXPECT_EQ(manager->ruleColumnCount(), row.ruleColumns) << row.type;
        EXPECT_EQ(manager->getRuleColumnCount(), row.ruleColumns) << row.type;
        EXPECT_EQ(names.first(), row.first) << row.type;
        EXPECT_EQ(names.at(row.ruleColumns), row.firstCondition) << row.type;
        EXPECT_EQ(names.contains("Package Type"), row.packageType) << row.type;
    }
    // "Symbol" is text in the holes table and a symbol name in the ignore table.
    QStandardItemModel model(1, 7);
    // Seven columns cover the highest index asked for, 6. Each manager is a temporary that lives
    // to the end of its statement, which is long enough for the one call.
    EXPECT_EQ(makeManager(empty, 4)->getColumnType(model.index(0, 5)), 5);
    EXPECT_EQ(makeManager(empty, 5)->getColumnType(model.index(0, 3)), 9);
    EXPECT_EQ(makeManager(empty, 0)->getColumnType(model.index(0, 6)), 3); // "Fiducial Distance"
}

class ComponentsTable : public testsupport::ManagerTest<DprsTableManager> {
protected:
    void SetUp() override
    {
        mRules = installedTable("DPRS4Components.xml");
        ASSERT_TRUE(mRules);
        useManager(makeManager(*mRules, 0));
        // The tests address rows 0 and 1 by number, so a table with fewer rows has to stop them
        // here.
        ASSERT_GE(mManager->getConditionRows().size(), 2);
    }
};

TEST_F(ComponentsTable, CellsShowTermsAndRulesWithUnits)
{
    // Every row shows every one of its rules and terms in some cell.
    const QStringList cells = grid(*mManager);
    for (int row = 0; row < mManager->getConditionRows().size(); ++row) {
        const QString name = mManager->getConditionRows().at(row)->getName();
        for (const UlmarGenerics::LeadRulePtr& rule :
             mManager->getLeadRuleConditions(kStandard).at(row)->getListOfRules()) {
            // The lookup goes by the rule name that is passed in. The "Shield" cell serves to name
            // the row, whichever rule is wanted.
            const UlmarGenerics::LeadRulePtr found =
                mManager->findCellRule(cell(row, "Shield"), kStandard, rule->getName());
            // This compares pointers: the manager has to return the very rule object held by the
            // row, not an equal one.
            EXPECT_EQ(found, rule) << name.toStdString() << " " << rule->getName().toStdString();
            // The search covers the joined text of the whole row and ignores case, so it does not
            // tie the value to a certain column.
            EXPECT_TRUE(cells.at(row).contains(rule->getStrValue(), Qt::CaseInsensitive))
                << cells.at(row).toStdString();
        }
    }
    // Rule names match without regard to case.
    const UlmarGenerics::LeadRulePtr first =
        mManager->getLeadRuleConditions(kStandard).at(0)->getListOfRules().value(0);
    // value(0) gives a null pointer for an empty list where at(0) would not be allowed, and this
    // check then ends the test.
    ASSERT_TRUE(first);
    EXPECT_EQ(mManager->findCellRule(cell(0, "Shield"), kStandard, first->getName().toUpper()), first);
    EXPECT_TRUE(mManager->findCellRule(cell(0, "Shield"), kStandard, "no such rule").isNull());
    // A row outside the rows is an internal error.
    const int outside = static_cast<int>(mManager->getConditionRows().size());
    EXPECT_THROW(mManager->findCellRule(cell(outside, "Shield"), kStandard, "Shield"), InternalException);
    EXPECT_THROW(mManager->getCellText(cell(outside, "Shield"), kStandard, mManager->getConditionRows()),
                 InternalException);
}

TEST_F(ComponentsTable, ConditionCellsMarkTheRowWhenTheyTakeAValue)
{
    const ZELK::ConditionPtr row = mManager->getConditionRows().at(0);
    // The mark is taken off first, so that a mark found later can only come from the calls below.
    row->dataChanged(false);
    mManager->setConditionTerm(kStandard, cell(0, "Height"), "", 1);
    EXPECT_EQ(row->getTerm("Height"), nullptr);
    EXPECT_FALSE(row->dataChanged()); // clearing leaves the mark

    // The operator goes into the term's code and only the number into its value: "<= 40" with code
    // 5 is stored as "40". The cell text puts operator, number and unit together again.
    mManager->setConditionTerm(kStandard, cell(0, "Height"), "<= 40", 5);
    const UlmarGenerics::Term* height = row->getTerm("Height");
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->getTermType(), 3);
    EXPECT_EQ(height->getOpCode(), 5);
    EXPECT_EQ(height->getStrValue(), "40");
    EXPECT_TRUE(row->dataChanged());
    EXPECT_EQ(mManager->getCellText(cell(0, "Height"), kStandard, mManager->getConditionRows()), "<= 40 mil");

    // A range is shown with its brackets and with two blanks before the unit, and the comparison
    // counts both blanks.
    mManager->setConditionTerm(kStandard, cell(0, "Height"), "(10, 20)", 9);
    EXPECT_EQ(mManager->getCellText(cell(0, "Height"), kStandard, mManager->getConditionRows()), "(10, 20)  mil");
}

TEST_F(ComponentsTable, NewEntriesAreNamedAfterTheirRow)
{
    const QString first = mManager->getConditionRows().at(0)->getName();
    // The proposal is a pair: first the value of the row's first rule, then a free name. The name
    // is the row's name with a number appended, starting at 0.
    const QStringList proposed = mManager->proposeEntryNames(mProxy.mapFromSource(cell(0, "Shield")));
    ASSERT_EQ(proposed.size(), 2);
    EXPECT_EQ(proposed.at(0),
              mManager->getLeadRuleConditions(kStandard).at(0)->getListOfRules().first()->getStrValue());
    EXPECT_EQ(proposed.at(1), first + "0");

    // A created entry starts without rules: nothing of the row above is taken over.
    ASSERT_TRUE(mManager->createEntry(mProxy.mapFromSource(cell(0, "Shield"))));
    // The new entry goes directly below the row it was asked for, here to row 1.
    EXPECT_EQ(mManager->getConditionRows().at(1)->getName(), first + "0");
    const ZELK::LeadRuleConditionPtr created = mManager->getLeadRuleConditions(kStandard).at(1);
    EXPECT_TRUE(created->getListOfRules().isEmpty());
    // A row without rules proposes no value; the names already used are skipped.
    const QStringList again = mManager->proposeEntryNames(mProxy.mapFromSource(cell(1, "Shield")));
    // Row 1 is now called first + "0", so its own proposal appends another 0. For row 0 the name
    // first + "0" is taken, and the count moves on to first + "1".
    EXPECT_EQ(again, QStringList({"", first + "00"}));
    EXPECT_EQ(mManager->proposeEntryNames(mProxy.mapFromSource(cell(0, "Shield"))).at(1), first + "1");
    // A copied entry keeps the row's rules.
    const int rules = static_cast<int>(mManager->getLeadRuleConditions(kStandard).at(0)->getListOfRules().size());
    // With no rules in row 0, a copy that lost them would pass unnoticed.
    ASSERT_GT(rules, 0);
    ASSERT_TRUE(mManager->copyEntry(mProxy.mapFromSource(cell(0, "Shield"))));
    EXPECT_EQ(mManager->getLeadRuleConditions(kStandard).at(1)->getListOfRules().size(), rules);

    // The index must come from the view's proxy.
    EXPECT_THROW(mManager->proposeEntryNames(cell(0, "Shield")), InternalException);
}

TEST_F(ComponentsTable, BaseTypeTermCopied)
{
    const ZELK::ConditionPtr source(new UlmarGenerics::Condition("S", 1));
    source->addTerm(new UlmarGenerics::Term("BaseType", "QFP", "NE", "x", 1));
    const ZELK::ConditionPtr target(new UlmarGenerics::Condition("T", 2));
    // The target was made without terms, so the term found afterwards can only come from this
    // call.
    mManager->copyBaseTypeTerm(source, target);
    const UlmarGenerics::Term* copied = target->getTerm("BaseType");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getStrValue(), "QFP");
    EXPECT_EQ(copied->getTermType(), 1);
    EXPECT_EQ(copied->getOpCode(), 1);
    EXPECT_EQ(copied->getDefault(), "");
}

TEST_F(ComponentsTable, RebuildWritesBackAndReadsBackEqual)
{
    // The three edits differ in kind: a rule value, a condition term and a whole copied row. The
    // grid taken after them is what the file has to give back.
    mManager->setRuleValue(cell(0, "Shield"), "Yes", kStandard);
    mManager->setConditionTerm(kStandard, cell(1, "Refdes"), "J*", 1);
    ASSERT_TRUE(mManager->copyEntry(mProxy.mapFromSource(cell(1, "Shield"))));
    const QStringList edited = grid(*mManager);

    // The order matters: the edits are committed to the manager's own table, then the rule set is
    // built and handed to the facade, and the change marks are reset last.
    mManager->commitTableRules(kStandard);
    ASSERT_EQ(mManager->buildRuleSet(0, "Set A"), 0);
    mManager->resetChanged();
    ASSERT_TRUE(mFacade.replaced);
    EXPECT_EQ(mFacade.replacedType, 0);
    // The manager's own table holds the edited rules too.
    const UlmarGenerics::LeadRuleTable* own = mManager->ruleSet().getLeadRuleTable(kStandard);
    const UlmarGenerics::LeadRuleTable* handed = mFacade.replaced->getLeadRuleTable(kStandard);
    ASSERT_TRUE(own && handed);
    // The loop below indexes both lists with the same i, so their sizes have to agree first.
    ASSERT_EQ(own->getRules().size(), handed->getRules().size());
    for (int i = 0; i < own->getRules().size(); ++i) {
        EXPECT_EQ(own->getRules().at(i)->getName(), handed->getRules().at(i)->getName()) << i;
        EXPECT_EQ(own->getRules().at(i)->getStrValue(), handed->getRules().at(i)->getStrValue()) << i;
    }

    const QString path = mDir.file("DPRS4Components.xml");
    // What goes to disk is the set the facade received, not the manager's own, so the comparison
    // below covers building, saving and reading together.
    ASSERT_EQ(gen__rules_save(mFacade.replaced.get(), path.toLocal8Bit().constData(), false), 0);
    const std::unique_ptr<LeadRulesSet> read = testsupport::readRuleFile(path);
    ASSERT_TRUE(read);
    const auto again = makeManager(*read, 0);
    // Without the units object the texts of the second grid could not be expected to match, since
    // the first grid was taken from a manager that shows units.
    again->setUnitsObject(&mUnits);
    EXPECT_EQ(grid(*again), edited);
    // The copied row adds exactly one condition name to those of the installed table.
    EXPECT_EQ(read->conditionNames().size(), mRules->conditionNames().size() + 1);
}

} // namespace
