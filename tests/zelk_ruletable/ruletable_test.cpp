// The rule-table manager over a small rule set: rows and entries, column lookups, the value
// texts, the value syntax, the editing operations and the rebuild that reads back equal.
#include <gtest/gtest.h>

#include <QRegularExpressionValidator>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <memory>

#include "InternalException.h"
#include "PermittedOptions.h"
#include "RuleFiles.h"
#include "RuleTableSupport.h"
#include "TestSupport.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_ruletable.h"
#include "zelk_ruletablewidgets.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString. The two macros follow a Qt built with its own namespace and are empty otherwise.
// Without this function a failed comparison would print a QString as a container of characters
// instead of readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using UlmarGenerics::Condition;
using UlmarGenerics::LeadRule;
using UlmarGenerics::LeadRulesSet;
using UlmarGenerics::Term;
using ZELK::RuleTableManager;
using ZELK::TermData;
using ZELK::TermDataPtr;

// Conditions C1, OnlyBase, C2, C3 by priority. STANDARD names C2 before C1, OnlyBase has only a
// "BaseType" rule, C3 may not be edited; OTHER gives C2 a key rule only.
const char* const kRuleSet = R"(<?xml version="1.0" encoding="UTF-8"?>
<LeadRulesSet Version="1">
  <TermDefinitions>
    <TermDef name="Refdes" type="Text"><Option value="R*" /><Option value="C*" /></TermDef>
    <TermDef name="Kind" type="Options"><Option value="A" /><Option value="B" /></TermDef>
  </TermDefinitions>
  <Conditions>
    <Condition name="C1" priority="1">
      <Term name="Refdes" value="R*" op="EQ" type="Text" />
      <Term name="Kind" value="A" op="EQ" type="Options" />
      <Term name="BaseType" value="SMD" op="EQ" type="Text" />
    </Condition>
    <Condition name="OnlyBase" priority="2"><Term name="Refdes" value="X*" type="Text" /></Condition>
    <Condition name="C2" priority="3">
      <Term name="Kind" value="B" op="EQ" type="Options" />
      <Term name="Height" value="20" op="LT" type="LengthMil" />
      <Term name="BaseType" value="SMD" op="EQ" type="Text" />
    </Condition>
    <Condition name="C3" priority="4" editable="false"><Term name="BaseType" value="THT" type="Text" /></Condition>
  </Conditions>
  <Table name="STANDARD">
    <Rule name="Clearance" value="5" condition="C2" type="LengthMil" />
    <Rule name="Alias" value="BGA" condition="C1" type="Options" />
    <Rule name="Clearance" value="10%" condition="C1" type="Percent" />
    <Rule name="BaseType" value="X" condition="OnlyBase" />
    <Rule name="Alias" value="CHIP" condition="C3" type="Options" />
  </Table>
  <Table name="OTHER">
    <Rule name="BaseType" value="Y" condition="C2" />
  </Table>
</LeadRulesSet>
)";

// These must spell the table names of kRuleSet exactly, as they are the keys for every table
// lookup below. The fixture's text() reads STANDARD only.
const QString kStandard = QStringLiteral("STANDARD");
const QString kOther = QStringLiteral("OTHER");

using Units = testsupport::FixedUnits;

// One column of the grid under test. A condition of 0 makes it a rule column, whose cells belong
// to a table; other values make it a condition column, whose cells are terms of the row's
// condition. The type numbers are those of the terms, as TermTextsInTheShownUnits shows: 3 is a
// length held in mil, 6 a percentage.
struct Column {
    const char* name;
    int type;
    int condition;
};

// The position in this list is the column index that getColumnIndex returns. "Package Type" is the
// shown name for rules stored as "Alias", and type 8 lets a Clearance be either a length or a
// percentage.
const std::vector<Column> kColumns = {
    {"Package Type", 1, 0}, {"Clearance", 8, 0}, {"Name", 5, 1}, {"Refdes", 5, 1}, {"Kind", 1, 1}, {"Height", 3, 1},
};

// A manager with the given columns; cells show their raw texts; new entries are "EntryN".
class TestManager : public RuleTableManager {
public:
    // Loading runs in this body and not in the base constructor: only now do virtual calls reach
    // the overrides below, and mColumnSpec, which initColumns reads, is filled.
    explicit TestManager(const LeadRulesSet& rules, const std::vector<Column>& columns = kColumns)
        : RuleTableManager(rules), mColumnSpec(columns)
    {
        loadAllRuleTables();
    }

    // Appends to mColumns and counts upwards, so it relies on both being untouched and may run
    // only once per manager.
    void initColumns() override
    {
        for (const Column& column : mColumnSpec) {
            mColumns << TermDataPtr(new TermData(QString::fromLatin1(column.name), column.type, column.condition));
            if (column.condition == 0)
                ++mRuleColumnCount;
        }
    }
    // The table name matters for rule columns only; a condition cell reads the same in every
    // table. The condition list is ignored, which is why the tests pass an empty one.
    QString getCellText(const QModelIndex& index, const QString& tableName, const ZELK::ConditionList&) override
    {
        return isRuleColumn(index) ? getRuleCellText(tableName, index) : getConditionCellText(index);
    }
    // createEntry and copyEntry name the new row after the second proposal; the first, "NEW", is
    // never used as a row name here. The names are gathered afresh at each call, so rows added
    // earlier count as taken: the first new row is Entry0, the next Entry1.
    QStringList proposeEntryNames(const QModelIndex&) override
    {
        QStringList names;
        for (const ZELK::ConditionPtr& row : mConditionOrigData)
            names << row->getName();
        return {QStringLiteral("NEW"), makeUniqueName(names, QStringLiteral("Entry"))};
    }
    // The manager's smart pointer takes ownership and deletes any earlier object, so pass one made
    // with new and do not delete it.
    void setPermittedOptions(PermittedOptions* options) { mPermittedOptions.reset(options); }

private:
    // An own copy, so a temporary list may be passed, as the twin-column test does. The name
    // pointers inside are copied as they are and must outlive the manager; string literals do.
    std::vector<Column> mColumnSpec;
};

// Uses the same file name at each call, so two rule sets in one folder must be loaded one after
// the other, never written first and read later.
std::unique_ptr<LeadRulesSet> loadRuleSet(const testsupport::TempDir& dir, const QByteArray& text)
{
    return testsupport::readRuleFile(dir.write(QStringLiteral("rules.xml"), text));
}

// Keeps order and duplicates, so comparing the result checks the sequence of the rows as well as
// their names.
QStringList names(const ZELK::ConditionList& rows)
{
    QStringList out;
    for (const ZELK::ConditionPtr& row : rows)
        out << row->getName();
    return out;
}

// The same for the entries of one table, which may be more than the rows: conditions without a row
// follow at the end.
QStringList names(const ZELK::LeadRuleConditionList& entries)
{
    QStringList out;
    for (const ZELK::LeadRuleConditionPtr& entry : entries)
        out << entry->getName();
    return out;
}

// "condition:rule=value" of every rule of a table, sorted: the table's content in any order.
QStringList tableContent(const LeadRulesSet& rules, const QString& table)
{
    // A table that does not exist gives an empty list, just like one without rules. The term type
    // closes each text, so a "5" stored as a length and a "5" stored as a percentage count as
    // different. Sorting is needed because entries hold their rules in another order than the
    // file.
    QStringList out;
    if (const UlmarGenerics::LeadRuleTable* t = rules.getLeadRuleTable(table))
        for (const UlmarGenerics::LeadRulePtr& rule : t->getRules())
            out << QStringLiteral("%1:%2=%3/%4")
                       .arg(rule->getCondition(), rule->getName(), rule->getStrValue())
                       .arg(rule->getTermType());
    out.sort();
    return out;
}

// "name: term op value; ..." of every condition in priority order.
QStringList conditionContent(const LeadRulesSet& rules)
{
    // Conditions keep their order, since priority is part of what is compared, while the terms
    // inside one are sorted because their order is not. C2 of kRuleSet gives "C2: BaseType EQ SMD;
    // Height LT 20; Kind EQ B".
    QStringList out;
    for (const QString& name : rules.orderedConditionNames()) {
        // Not checked for null, because the name was just taken from the same set.
        const Condition* condition = rules.getConditionByName(name);
        QStringList terms;
        for (const Term* term : condition->getTerms())
            terms << QStringLiteral("%1 %2 %3").arg(term->getName(), term->getOpCodeAsString(), term->getStrValue());
        terms.sort();
        out << name + QStringLiteral(": ") + terms.join(QStringLiteral("; "));
    }
    return out;
}

// Builds a manager on a freshly read kRuleSet for each test, so edits never leak from one test to
// the next. The item model holds no data and only supplies indexes; the manager has the content.
// The facade records what the manager hands over when it rebuilds or saves.
class RuleTableManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRules = loadRuleSet(mDir, kRuleSet);
        // A fatal failure here makes GoogleTest skip the test body, so the tests may use mRules
        // and mManager unchecked.
        ASSERT_TRUE(mRules);
        mManager = std::make_unique<TestManager>(*mRules);
        // The model gets one row per condition row, not per entry: three rows, although each table
        // has four entries. The proxy neither sorts nor filters, so its row numbers equal those of
        // the model.
        mModel.setRowCount(static_cast<int>(mManager->getConditionRows().size()));
        mModel.setColumnCount(mManager->getColumnCount());
        mProxy.setSourceModel(&mModel);
    }

    // Adds model rows when an edit has added condition rows, as an index past the model's end
    // would be invalid. It never removes any, so after a deletion the model may be longer than the
    // grid. An unknown column name gives -1 and with it an invalid index.
    QModelIndex cell(int row, const char* column)
    {
        if (mModel.rowCount() < static_cast<int>(mManager->getConditionRows().size()))
            mModel.setRowCount(static_cast<int>(mManager->getConditionRows().size()));
        return mModel.index(row, mManager->getColumnIndex(QString::fromLatin1(column)));
    }
    // Here createEntry, copyEntry, getTermOptions and isRowPermitted are given proxy indexes, as a
    // view would have them; the other calls get source indexes from cell(). Keep the two apart
    // when adding tests.
    QModelIndex proxyCell(int row, const char* column) { return mProxy.mapFromSource(cell(row, column)); }
    QString text(int row, const char* column) { return mManager->getCellText(cell(row, column), kStandard, {}); }
    QStringList rowNames() { return names(mManager->getConditionRows()); }
    QStringList entryNames(const QString& table) { return names(mManager->getLeadRuleConditions(table)); }
    // Every table's entries begin with the rows, in row order.
    void expectAligned()
    {
        // Cuts each entry list to the number of rows, so trailing entries such as OnlyBase do not
        // count. The alignment matters because an entry is fetched by its row number: a table out
        // of step would show the rules of another row.
        for (const QString& table : mManager->getRuleTables().keys())
            EXPECT_EQ(entryNames(table).mid(0, rowNames().size()), rowNames()) << table.toStdString();
    }
    // Commits every table, rebuilds, writes the rebuilt set and reads it back.
    std::unique_ptr<LeadRulesSet> rebuildAndReadBack()
    {
        // All tables are committed before the single build, the order that the edited-set test
        // below keeps too.
        for (const QString& table : mManager->getRuleTables().keys())
            mManager->commitTableRules(table);
        // Returns 0 on success. Type and name arrive in the facade as replacedType and
        // replacedSet. EXPECT is used throughout since GoogleTest's fatal ASSERT macros work only
        // in functions that return void.
        EXPECT_EQ(mManager->buildRuleSet(0, QStringLiteral("Set A")), 0);
        mManager->resetChanged();
        EXPECT_TRUE(mFacade.replaced);
        const QString path = mDir.file(QStringLiteral("saved.xml"));
        // The local 8-bit copy of the path is a temporary that lives until this full expression
        // ends, so the pointer is valid for the whole call.
        EXPECT_EQ(gen__rules_save(mFacade.replaced.get(), path.toLocal8Bit().constData(), false), 0);
        return testsupport::readRuleFile(path);
    }

    // Members are destroyed in reverse order of declaration: the proxy goes before its source
    // model and the manager before the rule set it was built from. Keep that order when adding
    // members.
    testsupport::TempDir mDir;
    testsupport::LogCapture mLog;
    testsupport::RuleTableFacade mFacade;
    std::unique_ptr<LeadRulesSet> mRules;
    std::unique_ptr<TestManager> mManager;
    QStandardItemModel mModel;
    QSortFilterProxyModel mProxy;
};

// ---- Loading --------------------------------------------------------------------------------

TEST_F(RuleTableManagerTest, RowsFollowTheRuleSetAndEveryEntryListStartsWithThem)
{
    // "BaseType" rules make no row; one row per condition across the two tables.
    EXPECT_EQ(rowNames(), QStringList({"C1", "C2", "C3"}));
    // OnlyBase has no row but keeps an entry behind the rows, and in OTHER too, where it has no
    // rule at all. C2 does get a row in spite of its "BaseType" rule in OTHER, because its
    // Clearance in STANDARD counts.
    EXPECT_EQ(entryNames(kStandard), QStringList({"C1", "C2", "C3", "OnlyBase"}));
    EXPECT_EQ(entryNames(kOther), QStringList({"C1", "C2", "C3", "OnlyBase"}));
    // Each cell shows its own row's rules, though the table names C2 first.
    EXPECT_EQ(text(0, "Clearance"), "10%");
    EXPECT_EQ(text(1, "Clearance"), "5");
    // C3 has only an Alias in STANDARD; a missing rule reads as empty text and is no error.
    EXPECT_EQ(text(2, "Clearance"), "");
    EXPECT_EQ(text(0, "Refdes"), "R*");
    // The raw value without operator or unit. formatTermValue would make "< 20 mil" of the same
    // term.
    EXPECT_EQ(text(1, "Height"), "20");
    // An entry holds its rules in the reverse of their table order.
    const auto c1 = mManager->getRulesOfCondition(kStandard, *mManager->getConditionRows().at(0));
    ASSERT_EQ(c1.size(), 2);
    // The table lists C1's Alias before its Clearance, so here the Clearance comes first.
    EXPECT_EQ(c1.at(0)->getName(), "Clearance");
    EXPECT_EQ(c1.at(1)->getName(), "Alias");
    // Loading alone must not count as an edit.
    EXPECT_FALSE(mManager->isChanged());
    EXPECT_FALSE(mManager->isModified());
}

// Lookups by index first take the column's name and then search for it without regard to case, so
// two columns whose names differ only in case cannot be told apart that way. getColumnIndex
// compares exactly.
TEST_F(RuleTableManagerTest, ColumnLookupsByIndexIgnoreCaseAndByNameDoNot)
{
    // Type and condition differ between the twins, so each answer tells which of them was found.
    TestManager twins(*mRules, {{"Value", 2, 0}, {"value", 5, 1}});
    // Three model columns for two manager columns: index 2 is valid for Qt but lies outside the
    // manager's columns.
    QStandardItemModel model(1, 3);
    EXPECT_EQ(twins.getColumnIndex("value"), 1);
    EXPECT_EQ(twins.getColumnIndex("VALUE"), -1);
    // At the second column the first twin answers.
    EXPECT_EQ(twins.getColumnType(model.index(0, 1)), 2);
    // The second column is declared with condition 1, yet 0 comes back, the value of the first
    // twin.
    EXPECT_EQ(twins.isConditionColumn(model.index(0, 1)), 0);
    EXPECT_EQ(twins.getColumnData(model.index(0, 1))->name(), "Value");
    // Outside the columns: no name, type 0, a condition column, no data.
    EXPECT_EQ(twins.getColumnName(model.index(0, 2)), "");
    EXPECT_EQ(twins.getColumnType(model.index(0, 2)), 0);
    EXPECT_EQ(twins.isConditionColumn(model.index(0, 2)), 1);
    EXPECT_TRUE(twins.getColumnData(model.index(0, 2)).isNull());

    EXPECT_EQ(mManager->getRuleColumnNames(), QStringList({"Package Type", "Clearance"}));
    EXPECT_EQ(mManager->getConditionColumnNames(), QStringList({"Name", "Refdes", "Kind", "Height"}));
    EXPECT_EQ(mManager->getColumnNameList(), mManager->getColumnNames());
    EXPECT_TRUE(mManager->isRuleColumn(cell(0, "Clearance")));
    EXPECT_FALSE(mManager->isRuleColumn(cell(0, "Name")));
    QStandardItemModel rows(4, 1);
    // Index 3 lies past the three rows but is the fourth entry, OnlyBase. So conditionAt goes by
    // the length of the list it is given and answers null, not an exception, beyond its end.
    EXPECT_TRUE(mManager->conditionAt(rows.index(3, 0), mManager->getConditionRows()).isNull());
    EXPECT_FALSE(mManager->conditionAt(rows.index(3, 0), mManager->getLeadRuleConditions(kStandard)).isNull());
}

// setUnits has no effect on what getUnits returns. The unit shown in value texts comes from the
// object given to setUnitsObject instead.
TEST_F(RuleTableManagerTest, UnitsStayFourWhateverIsSet)
{
    for (int units : {0, 1, 2, 5})
        mManager->setUnits(units);
    EXPECT_EQ(mManager->getUnits(), 4);
}

TEST_F(RuleTableManagerTest, RuleFilePathsStayInsideTheRulesFolder)
{
    QString path;
    // "My Classifications" stands for the rules folder itself, while any other set, such as "Set
    // A" below, gets a subfolder of its own name. The path is both returned and written to the
    // last argument.
    EXPECT_EQ(mManager->getRuleFilePath("My Classifications", "Comptype.xml", path), "/rules/Comptype.xml");
    EXPECT_EQ(path, "/rules/Comptype.xml");
    EXPECT_EQ(mManager->getRuleFilePath("Set A", "lead_rules.xml", path), "/rules/Set A/lead_rules.xml");

    // A name that is no set folder name, or a file name that climbs out, is refused.
    const struct {
        const char* set;
        const char* file;
    } refused[] = {{"..", "Comptype.xml"}, {"../other", "Comptype.xml"}, {"a/b", "Comptype.xml"},
                   {"", "Comptype.xml"},   {"Set A", "../../x.xml"},     {"Set A", ""}};
    for (const auto& row : refused) {
        // A try block in place of EXPECT_THROW, because the error number is checked as well as the
        // type. ADD_FAILURE is not fatal, so the remaining rows still run.
        try {
            mManager->getRuleFilePath(row.set, row.file, path);
            ADD_FAILURE() << "accepted: " << row.set << " / " << row.file;
        } catch (const InternalException& e) {
            EXPECT_EQ(e.getErrorNumber(), ZELK::StatusInternal) << row.set << " / " << row.file;
        }
    }
    // The facade's status when the rules folder cannot be had.
    mFacade.rulesFolderStatus = 876099;
    // The facade's own status comes through unchanged and is not turned into StatusInternal, so
    // callers can tell a missing folder from a refused name.
    try {
        mManager->getRuleFilePath("Set A", "Comptype.xml", path);
        ADD_FAILURE() << "no rules folder accepted";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.getErrorNumber(), 876099);
    }
}

// ---- Value texts ----------------------------------------------------------------------------

TEST_F(RuleTableManagerTest, ComposedValueTexts)
{
    // Plain texts get a capital first letter, several values are joined with "; ", and range texts
    // end in a space. MININT and MAXINT mean no bound on that side: MININT and 5 under code 10
    // become "< 5 ", both together "N/A ". Bounds that are equal as numbers, such as 2 and 2.0,
    // shrink to one value.
    const struct {
        QStringList values;
        // As the rows show, 2 is "<", 5 is "<=" and 8 a list. Ranges run from 9 to 12: both ends
        // open, only the upper open, only the lower open, both closed. Codes outside the known
        // ones, here 0 and 13, give an empty text.
        int opCode;
        const char* text;
    } rows[] = {
        {{"b", "c"}, 8, "B; C"},
        {{"bga"}, 1, "Bga"},
        {{"5"}, 2, "< 5"},
        {{"1", "2"}, 5, "<= 1; 2"},
        {{"1", "5"}, 12, "[1, 5] "},
        {{"1", "5"}, 9, "(1, 5) "},
        {{"MININT", "5"}, 10, "< 5 "},
        {{"MININT", "5"}, 11, "<= 5 "},
        {{"1", "MAXINT"}, 9, "> 1 "},
        {{"1", "MAXINT"}, 12, ">= 1 "},
        {{"MININT", "MAXINT"}, 12, "N/A "},
        {{"2", "2.0"}, 12, "2 "},
        // What a file holds is shown as it is, never as a failure (the view asks while it paints).
        {{"5", "1"}, 12, "[5, 1] "},
        {{"1"}, 12, "1 "},
        {{"1"}, 0, ""},
        {{"1"}, 13, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mManager->composeConditionText(row.values, row.opCode), row.text)
            << row.values.join(",").toStdString() << " op " << row.opCode;
}

TEST_F(RuleTableManagerTest, TermTextsInTheShownUnits)
{
    // In the rows below the first object makes lengths appear in mil, the second in mm.
    Units imperial(0);
    Units metric(1);
    // Stored values separate their parts with "|". Lengths are converted from the unit of their
    // type and rounded to three decimals: 1000 of type 3 is 1000 mil, or 25.4 mm, and 1 of type 4
    // is 1 mm, or 39.37 mil. A blank precedes the unit and stays when the unit is left out; a
    // range text already ends in one, hence the two blanks in "< 5  mil".
    const struct {
        Units* units;
        const char* value;
        const char* op;
        // Type 8 is a kind of column, not of value, so it has no text of its own; a value entered
        // there is stored as type 3 or 6.
        int type;
        bool showUnits;
        const char* text;
    } rows[] = {
        {&imperial, "a|b|c", "IN", 1, true, "a;b;c"},
        {&imperial, "Text", "EQ", 5, true, "Text"},
        {&imperial, "SYM", "EQ", 9, true, "SYM"},
        {&imperial, "1", "EQ", 0, true, ""},
        {&imperial, "0.12345", "EQ", 3, true, "0.123 mil"},
        {&imperial, "1.5", "EQ", 3, false, "1.5 "},
        {&metric, "1000", "EQ", 3, true, "25.4 mm"},
        {&metric, "25.39999", "EQ", 4, true, "25.4 mm"},
        {&imperial, "1", "EQ", 4, true, "39.37 mil"},
        {&imperial, "12", "EQ", 6, true, "12 %"},
        {&imperial, "12", "EQ", 6, false, "12 "},
        {&imperial, "3.25", "EQ", 2, true, "3.25 "},
        {&imperial, "1|5", "GE_LE", 2, true, "[1, 5]  "},
        {&imperial, "MININT|5", "GE_LT", 3, true, "< 5  mil"},
        {&imperial, "2|MAXINT", "GT_LT", 3, true, "> 2  mil"},
        {&imperial, "MININT|MAXINT", "GE_LE", 3, true, "N/A  mil"},
        {&imperial, "20", "LT", 3, true, "< 20 mil"},
        {&imperial, "5", "EQ", 8, true, "Unknown Value Type"},
        {nullptr, "5", "EQ", 3, true, ""},
        {nullptr, "5", "EQ", 2, true, ""},
    };
    for (const auto& row : rows) {
        // The units are locals that the manager only points to. The last two rows set null, so it
        // keeps no pointer to them after the test body ends, and they show that numbers have no
        // text without a units object.
        mManager->setUnitsObject(row.units);
        const Term term("T", row.value, row.op, QString(), row.type);
        EXPECT_EQ(mManager->formatTermValue(term, row.showUnits), row.text)
            << row.value << " type " << row.type << (row.units ? "" : " without units");
    }
}

TEST_F(RuleTableManagerTest, CellOpCodeNamesTheTermsOpCode)
{
    EXPECT_EQ(mManager->getCellOpCode(cell(1, "Height")), "LT");
    EXPECT_EQ(mManager->getCellOpCode(cell(0, "Refdes")), "EQ");
    // C1 has no Height term. The call throws instead of returning a default operator, so a caller
    // must know that the cell has a term.
    EXPECT_THROW(mManager->getCellOpCode(cell(0, "Height")), InternalException);
}

// ---- Value syntax ---------------------------------------------------------------------------

TEST(RuleTableValuePatterns, TablesInPatternOrder)
{
    // The comparison covers the order of the patterns as well as their kinds. Kind 7 stands there
    // twice, for "N/A" and "n/a".
    const QList<int> numberKinds = ZELK::RuleTableValuePatterns::patterns(false).values();
    EXPECT_EQ(numberKinds, QList<int>({8, 16, 2, 5, 1, 3, 4, 7, 9, 11, 10, 12, 7}));
    EXPECT_EQ(ZELK::RuleTableValuePatterns::patterns(true).size(), 5);
}

TEST(RuleTableValuePatterns, KindOfTypedTexts)
{
    // Text that fits no pattern gets kind 1, the same as "=12", so 1 does not prove that the text
    // is a valid value: "abc" and an empty text get it too. The kinds 2, 5 and 9 to 12 agree with
    // the operator codes of the composed texts. "N/a" in mixed case is not recognised.
    const struct {
        const char* text;
        int kind;
    } rows[] = {
        {"12.5", 8},       {" 12", 8}, {"-3", 8},  {"+3", 8},      {"=12", 1},   {"<=0.5", 5},
        {">=1", 4},        {">1", 3},  {"<1", 2},  {"[1, 2)", 10}, {"(1,2)", 9}, {"(1, 2]", 11},
        {"[ 1 , 2 ]", 12}, {"N/A", 7}, {"n/a", 7}, {"N/a", 1},     {"1:2", 8},   {"7%", 8},
        {"=5%", 1},        {"", 1},    {"[", 1},   {"abc", 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ZELK::RuleTableValuePatterns::matchValueType(row.text), row.kind) << '"' << row.text << '"';
}

TEST(RuleTableValuePatterns, ValidatorsAcceptCompleteValuesAndRefuseImpossibleOnes)
{
    // Intermediate means that more typing can still complete the text, Invalid that the input
    // field refuses the keystroke. So "12" is complete as a number but only a beginning in percent
    // mode, where a unit or "%" has to follow, and comparison signs such as "<" are refused there.
    const struct {
        bool percent;
        const char* text;
        QValidator::State state;
    } rows[] = {
        {false, "12.5", QValidator::Acceptable},   {false, "<=5", QValidator::Acceptable},
        {false, "[1, 2)", QValidator::Acceptable}, {false, "N/A", QValidator::Acceptable},
        {false, "n/a", QValidator::Acceptable},    {false, "[", QValidator::Intermediate},
        {false, "[1, ", QValidator::Intermediate}, {false, "N/", QValidator::Intermediate},
        {false, "N/a", QValidator::Invalid},       {false, "x", QValidator::Invalid},
        {true, "=10%", QValidator::Acceptable},    {true, "10%", QValidator::Acceptable},
        {true, "10% ", QValidator::Acceptable},    {true, "3ml", QValidator::Acceptable},
        {true, "mm", QValidator::Acceptable},      {true, "N/A", QValidator::Acceptable},
        {true, "12", QValidator::Intermediate},    {true, "<", QValidator::Invalid},
        {true, "%", QValidator::Invalid},
    };
    for (const auto& row : rows) {
        QRegularExpressionValidator validator(LineEdit::buildValidatorRegExp(row.percent));
        // validate takes text and position by non-const reference, so both must be variables. The
        // position is set to the end, as if the text had just been typed.
        QString text = QString::fromLatin1(row.text);
        int position = static_cast<int>(text.size());
        EXPECT_EQ(validator.validate(text, position), row.state)
            << (row.percent ? "percent " : "number ") << '"' << row.text << '"';
    }
}

// ---- Editing --------------------------------------------------------------------------------

TEST_F(RuleTableManagerTest, CreatedAndCopiedEntriesFollowTheirSourceRow)
{
    // The new row goes directly below the source row: created from row 0, it becomes row 1 and the
    // rows below move down.
    ASSERT_TRUE(mManager->createEntry(proxyCell(0, "Name")));
    EXPECT_EQ(rowNames(), QStringList({"C1", "Entry0", "C2", "C3"}));
    const ZELK::ConditionPtr created = mManager->getConditionRows().at(1);
    EXPECT_TRUE(created->dataChanged());
    EXPECT_EQ(created->getTerm("Refdes"), nullptr); // a new condition has no terms
    // The condition is in the manager's rule set at once, not only after a rebuild.
    EXPECT_NE(mManager->ruleSet().getConditionByName("Entry0"), nullptr);

    // Row 3 is C3 now, moved down from row 2 by the insertion. cell() has to extend the model to
    // four rows before this index can exist.
    ASSERT_TRUE(mManager->copyEntry(proxyCell(3, "Name")));
    EXPECT_EQ(rowNames(), QStringList({"C1", "Entry0", "C2", "C3", "Entry1"}));
    const ZELK::ConditionPtr copy = mManager->getConditionRows().at(4);
    ASSERT_NE(copy->getTerm("BaseType"), nullptr);
    EXPECT_EQ(copy->getTerm("BaseType")->getStrValue(), "THT");
    EXPECT_TRUE(copy->isEditable());        // the source may not be edited, its copy may
    EXPECT_EQ(text(4, "Package Type"), ""); // "Alias" is no column name: see the Alias test
    // A copy takes over the rules of its source as well as its terms.
    EXPECT_EQ(mManager->getLeadRuleConditions(kStandard).at(4)->getRule("Alias")->getStrValue(), "CHIP");

    // Priorities are row + 1, the last row's the number of rows.
    for (int row = 0; row < mManager->getConditionRows().size(); ++row)
        EXPECT_EQ(mManager->getConditionRows().at(row)->getPriority(), row + 1) << row;
    // Both operations must insert an entry in every table, not just in the one shown.
    expectAligned();

    // Fewer than two proposed names is an internal error.
    class Silent : public TestManager {
    public:
        using TestManager::TestManager;
        // One name is too few because the row is named after the second proposal.
        QStringList proposeEntryNames(const QModelIndex&) override { return {"one"}; }
    } silent(*mRules);
    EXPECT_THROW(silent.createEntry(proxyCell(0, "Name")), InternalException);
}

TEST_F(RuleTableManagerTest, DeletingKeepsTheLastRowAndRowsThatMayNotBeEdited)
{
    // A refusal returns false and leaves the modified flag alone.
    EXPECT_FALSE(mManager->deleteEntry(kStandard, cell(2, "Name"))); // C3
    EXPECT_FALSE(mManager->isModified());
    ASSERT_TRUE(mManager->deleteEntry(kStandard, cell(0, "Name")));
    EXPECT_TRUE(mManager->isModified());
    EXPECT_EQ(rowNames(), QStringList({"C2", "C3"}));
    EXPECT_EQ(mManager->ruleSet().getConditionByName("C1"), nullptr);
    EXPECT_EQ(entryNames(kStandard), QStringList({"C2", "C3", "OnlyBase"}));
    // The entry disappears from OTHER too, though only STANDARD was passed; otherwise its rows
    // would no longer match.
    EXPECT_EQ(entryNames(kOther), QStringList({"C2", "C3", "OnlyBase"}));
    // C2 moves up from priority 3 to 1, as priorities are renumbered without gaps.
    EXPECT_EQ(mManager->getConditionRows().at(0)->getPriority(), 1);

    const std::unique_ptr<LeadRulesSet> one = loadRuleSet(mDir, R"(<LeadRulesSet>
      <Conditions><Condition name="Only" /></Conditions>
      <Table name="STANDARD"><Rule name="Clearance" value="1" condition="Only" /></Table></LeadRulesSet>)");
    TestManager single(*one);
    QStandardItemModel model(1, single.getColumnCount());
    // "Only" may be edited, so it is being the last row that protects it. Nothing is removed from
    // the entries either.
    EXPECT_FALSE(single.deleteEntry(kStandard, model.index(0, 0)));
    EXPECT_EQ(names(single.getConditionRows()), QStringList({"Only"}));
    EXPECT_EQ(single.getLeadRuleConditions(kStandard).size(), 1);
    EXPECT_FALSE(single.isModified());
}

TEST(RuleTableNames, UniqueNameTakesTheFirstFreeNumber)
{
    const std::unique_ptr<LeadRulesSet> empty = std::make_unique<LeadRulesSet>();
    TestManager manager(*empty);
    // The search starts at 0 and fills gaps: with Entry0 and Entry2 taken the result is Entry1.
    // Names are compared with case, so "entry0" does not block "Entry0".
    const struct {
        QStringList taken;
        const char* name;
    } rows[] = {
        {{}, "Entry0"}, {{"Entry0", "Entry1"}, "Entry2"}, {{"Entry0", "Entry2"}, "Entry1"}, {{"entry0"}, "Entry0"}};
    for (const auto& row : rows)
        EXPECT_EQ(manager.makeUniqueName(row.taken, "Entry"), row.name) << row.taken.join(",").toStdString();
}

TEST_F(RuleTableManagerTest, RenamingThroughTheNameCellReachesRowsEntriesAndRuleSet)
{
    const ZELK::ConditionPtr c2 = mManager->getConditionRows().at(1);
    // Any column other than "Name" is ignored, so the call can be made for whichever cell was
    // edited.
    mManager->renameConditionByNameColumn(c2, cell(1, "Refdes"), "Renamed");
    EXPECT_EQ(rowNames(), QStringList({"C1", "C2", "C3"}));

    mManager->renameConditionByNameColumn(c2, cell(1, "Name"), "Renamed");
    EXPECT_EQ(rowNames(), QStringList({"C1", "Renamed", "C3"}));
    EXPECT_EQ(entryNames(kStandard), QStringList({"C1", "Renamed", "C3", "OnlyBase"}));
    EXPECT_EQ(entryNames(kOther), QStringList({"C1", "Renamed", "C3", "OnlyBase"}));
    // The rules are still found, because the entries were renamed together with the row.
    EXPECT_EQ(text(1, "Clearance"), "5");
    EXPECT_NE(mManager->ruleSet().getConditionByName("Renamed"), nullptr);
    EXPECT_EQ(mManager->ruleSet().getConditionByName("C2"), nullptr);

    const std::unique_ptr<LeadRulesSet> read = rebuildAndReadBack();
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kStandard, "Renamed", "Clearance"), "5");
    // This rule has no column in the grid, yet it must follow the new name too.
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kOther, "Renamed", "BaseType"), "Y");
}

TEST_F(RuleTableManagerTest, MovedRowsTakeTheirEntryAndNewPriorities)
{
    // The second number is the row's final position: C1 leaves row 0 and ends up in row 2, while
    // C2 and C3 each move up by one.
    mManager->moveRow(kStandard, 0, 2);
    EXPECT_EQ(rowNames(), QStringList({"C2", "C3", "C1"}));
    EXPECT_EQ(entryNames(kStandard).mid(0, 3), rowNames());
    EXPECT_TRUE(mManager->getConditionRows().at(2)->dataChanged());
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(mManager->getConditionRows().at(row)->getPriority(), row + 1);
    EXPECT_EQ(text(2, "Clearance"), "10%");
    // The new priority also reaches the condition in the manager's rule set, not just the row.
    EXPECT_EQ(mManager->ruleSet().getConditionByName("C1")->getPriority(), 3);

    // The other table follows through its own move; a negative row changes nothing.
    mManager->moveLeadRuleCondition(kOther, 0, 2);
    expectAligned();
    mManager->moveRow(kStandard, -1, 0);
    EXPECT_EQ(rowNames(), QStringList({"C2", "C3", "C1"}));
}

TEST_F(RuleTableManagerTest, PackageTypeCellsAreTheAliasRules)
{
    // C1 has the Alias "BGA", which is replaced, while for C2 the rule is created. In both cases
    // the column name is translated, so no rule called "Package Type" may appear.
    mManager->setRuleValue(cell(0, "Package Type"), "QFN", kStandard);
    mManager->setRuleValue(cell(1, "Package Type"), "SOIC", kStandard); // C2 has no alias yet
    for (int row : {0, 1}) {
        const auto entry = mManager->getLeadRuleConditions(kStandard).at(row);
        EXPECT_TRUE(entry->getRule("Package Type").isNull()) << row;
        ASSERT_FALSE(entry->getRule("Alias").isNull()) << row;
        EXPECT_TRUE(entry->dataChanged()) << row;
    }
    EXPECT_EQ(mManager->getLeadRuleConditions(kStandard).at(0)->getRule("Alias")->getStrValue(), "QFN");
    EXPECT_EQ(mManager->getLeadRuleConditions(kStandard).at(1)->getRule("Alias")->getStrValue(), "SOIC");
    EXPECT_TRUE(mManager->isRowChanged(cell(0, "Name")));

    // A null text changes nothing, an empty one deletes the rule.
    mManager->setRuleValue(cell(0, "Package Type"), QString(), kStandard);
    EXPECT_FALSE(mManager->getLeadRuleConditions(kStandard).at(0)->getRule("Alias").isNull());
    // In Qt "" is empty but not null, while the QString() above is null; the two must not be
    // swapped here.
    mManager->setRuleValue(cell(0, "Package Type"), "", kStandard);
    EXPECT_TRUE(mManager->getLeadRuleConditions(kStandard).at(0)->getRule("Alias").isNull());

    const std::unique_ptr<LeadRulesSet> read = rebuildAndReadBack();
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kStandard, "C2", "Alias"), "SOIC");
    // A missing rule reads as empty text, so the deletion has survived saving and reading back.
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kStandard, "C1", "Alias"), "");
}

TEST_F(RuleTableManagerTest, LengthOrPercentCellsSwitchTheirRuleType)
{
    const TermDataPtr clearance = mManager->getColumnData(cell(2, "Clearance"));
    ASSERT_EQ(clearance->type(), 8);
    // Fetches the rule anew at each call, as a step may create, change or delete it.
    const auto ruleOf = [&](int row) {
        return mManager->getLeadRuleConditions(kStandard).at(row)->getRule("Clearance");
    };
    // The steps build on each other. C3 starts without a Clearance: "3" creates it as a length,
    // "12%" turns it into type 6 and keeps the sign, "<5 mil" turns it back into type 3 and stores
    // just "5", and the empty text deletes it. A null value means that no rule is expected.
    const struct {
        const char* typed;
        const char* value;
        int type;
    } steps[] = {{"3", "3", 3}, {"12%", "12%", 6}, {"15%", "15%", 6}, {"<5 mil", "5", 3}, {"", nullptr, -1}};
    for (const auto& step : steps) {
        mManager->setRuleCellText(cell(2, "Clearance"), kStandard, "C3", step.typed, clearance);
        if (!step.value) {
            EXPECT_TRUE(ruleOf(2).isNull()) << step.typed;
            continue;
        }
        ASSERT_FALSE(ruleOf(2).isNull()) << step.typed;
        EXPECT_EQ(ruleOf(2)->getStrValue(), step.value) << step.typed;
        EXPECT_EQ(ruleOf(2)->getTermType(), step.type) << step.typed;
    }
    EXPECT_EQ(mManager->ruleValueKind(clearance, "1%"), 6);
    EXPECT_EQ(mManager->ruleValueKind(clearance, "1"), 3);
    // The text decides only in columns of type 8. Refdes keeps its own type 5, even for "1%".
    EXPECT_EQ(mManager->ruleValueKind(mManager->getColumnData(cell(0, "Refdes")), "1%"), 5);
}

TEST_F(RuleTableManagerTest, ConditionCellsTakeValuesAndLoseTheirTermWhenEmptied)
{
    // C1 has no Height yet, so the term is created with the column's type. The typed "[1, 2)" is
    // taken apart and stored as "1|2"; brackets are not stored, the operator code 10 carries their
    // meaning.
    mManager->setConditionTerm(kStandard, cell(0, "Height"), "[1, 2)", 10);
    const Term* height = mManager->getConditionRows().at(0)->getTerm("Height");
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->getStrValue(), "1|2");
    EXPECT_EQ(height->getOpCode(), 10);
    EXPECT_EQ(height->getTermType(), 3);
    // Changes the existing term in place, so the pointer fetched above still shows the new
    // operator.
    mManager->setCellOpCode(cell(0, "Height"), 12);
    EXPECT_EQ(height->getOpCode(), 12);
    // Emptying removes the term from the condition, so the height pointer must not be used from
    // here on.
    mManager->setConditionTerm(kStandard, cell(0, "Height"), "", 1);
    EXPECT_EQ(mManager->getConditionRows().at(0)->getTerm("Height"), nullptr);

    mManager->setConditionTermText(cell(0, "Refdes"), "U*");
    EXPECT_EQ(text(0, "Refdes"), "U*");
    EXPECT_TRUE(mManager->isRowChanged(cell(0, "Name")));
    mManager->setConditionTermText(cell(2, "Kind"), "A");
    // A newly created term takes its type from the column, here 1 for options.
    EXPECT_EQ(mManager->getConditionRows().at(2)->getTerm("Kind")->getTermType(), 1);
    mManager->setConditionTermText(cell(0, "Refdes"), "");
    EXPECT_EQ(mManager->getConditionRows().at(0)->getTerm("Refdes"), nullptr);

    // Compares the "BaseType" terms of the two rows: C1 and C2 both have SMD, C3 has THT.
    EXPECT_TRUE(mManager->haveSameBaseType(cell(0, "Name"), cell(1, "Name")));
    EXPECT_FALSE(mManager->haveSameBaseType(cell(0, "Name"), cell(2, "Name")));
}

TEST_F(RuleTableManagerTest, PermittedOptionsNarrowTheTermOptions)
{
    // Starts as true so that the false expected below must have been written by the call.
    bool narrowed = true;
    EXPECT_EQ(mManager->getTermOptions(proxyCell(0, "Refdes"), narrowed), QStringList({"R*", "C*"}));
    EXPECT_FALSE(narrowed);
    EXPECT_TRUE(mManager->isRowPermitted(proxyCell(0, "Refdes")));
    EXPECT_TRUE(mManager->getTermOptions(QModelIndex(), narrowed).isEmpty());

    // "Refdes" by "Kind": A none, B all; "Kind" by "Refdes": R* only "A".
    auto* options = new PermittedOptions;
    // The first row of an option table names the narrowed term and then the deciding one. In the
    // rows after it the deciding value comes first and the options it allows second, with "-" for
    // none and "+" for all.
    options->addRule(new OptionRule({{"Refdes", "Kind"}, {"A|", "-"}, {"B|", "+"}}, false));
    options->addRule(new OptionRule({{"Kind", "Refdes"}, {"R*|", "A"}}, false));
    mManager->setPermittedOptions(options);
    ASSERT_TRUE(mManager->hasPermittedOptions());
    // C1 has R* and A. Kind A allows no Refdes, so that cell is not permitted, while R* allows
    // just "A", which is its Kind. For C2 the flag is true at Refdes though the list is full,
    // since it tells that a rule applied. C2 has no Refdes, so nothing narrows its Kind.
    const struct {
        int row;
        const char* column;
        QStringList options;
        bool narrowed;
        bool permitted;
    } rows[] = {
        {0, "Refdes", {}, true, false},
        {1, "Refdes", {"R*", "C*"}, true, true},
        {0, "Kind", {"A"}, true, true},
        {1, "Kind", {"A", "B"}, false, true},
    };
    for (const auto& row : rows) {
        // Set to the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        narrowed = !row.narrowed;
        EXPECT_EQ(mManager->getTermOptions(proxyCell(row.row, row.column), narrowed), row.options)
            << row.row << " " << row.column;
        EXPECT_EQ(narrowed, row.narrowed) << row.row << " " << row.column;
        // In spite of its name the answer depends on the column as well: C1 is refused at Refdes
        // and accepted at Kind.
        EXPECT_EQ(mManager->isRowPermitted(proxyCell(row.row, row.column)), row.permitted)
            << row.row << " " << row.column;
        EXPECT_EQ(mManager->getColumnOptions(cell(row.row, row.column)), row.options) << row.row << " " << row.column;
    }
}

// ---- Rebuild --------------------------------------------------------------------------------

TEST_F(RuleTableManagerTest, RebuildWithoutEditsKeepsEveryConditionAndRule)
{
    const std::unique_ptr<LeadRulesSet> read = rebuildAndReadBack();
    EXPECT_EQ(mFacade.replacedType, 0);
    EXPECT_EQ(mFacade.replacedSet, "Set A");
    ASSERT_TRUE(read);
    // The rows keep their order; the condition without a row of its own comes after them.
    EXPECT_EQ(read->orderedConditionNames(), QStringList({"C1", "C2", "C3", "OnlyBase"}));
    QStringList expected = conditionContent(*mRules);
    // The file has OnlyBase second by priority. Moving index 1 to 3 turns C1, OnlyBase, C2, C3
    // into C1, C2, C3, OnlyBase, the order the rebuild gives.
    expected.move(1, 3);
    EXPECT_EQ(conditionContent(*read), expected);
    for (const QString& table : {kStandard, kOther})
        EXPECT_EQ(tableContent(*read, table), tableContent(*mRules, table)) << table.toStdString();
    // The editing lock is not part of conditionContent, so it is checked separately.
    EXPECT_FALSE(read->getConditionByName("C3")->isEditable());
}

TEST_F(RuleTableManagerTest, RebuildAfterEditsReadsBackEqual)
{
    // Used as the set name when buildRuleSet gets an empty one, as it does below.
    mManager->setSupplierName("Fallback");
    // Entry0 becomes row 2 and C3 moves to row 3; the row numbers of the following edits rely on
    // that.
    ASSERT_TRUE(mManager->createEntry(proxyCell(1, "Name"))); // Entry0 after C2
    mManager->setConditionTerm(kStandard, cell(2, "Refdes"), "Q*", 1);
    mManager->setConditionTermText(cell(2, "Name"), "ignored"); // "Name" is never stored
    mManager->setRuleValue(cell(2, "Package Type"), "DPAK", kStandard);
    mManager->setRuleCellText(cell(2, "Clearance"), kStandard, "Entry0", "7%",
                              mManager->getColumnData(cell(2, "Clearance")));
    mManager->moveRow(kStandard, 3, 0); // C3 first
    // Repeats the move for OTHER, so that its entries match the rows before the commit.
    mManager->moveLeadRuleCondition(kOther, 3, 0);

    for (const QString& table : mManager->getRuleTables().keys())
        mManager->commitTableRules(table);
    ASSERT_EQ(mManager->buildRuleSet(7, QString()), 0);
    EXPECT_EQ(mFacade.replacedSet, "Fallback");
    EXPECT_EQ(mFacade.replacedType, 7);
    const QString path = mDir.file("edited.xml");
    ASSERT_EQ(gen__rules_save(mFacade.replaced.get(), path.toLocal8Bit().constData(), false), 0);
    const std::unique_ptr<LeadRulesSet> read = testsupport::readRuleFile(path);
    ASSERT_TRUE(read);

    EXPECT_EQ(read->orderedConditionNames(), QStringList({"C3", "C1", "C2", "Entry0", "OnlyBase"}));
    // Compared with the set handed to the facade, not with mRules, which was read before the
    // edits.
    EXPECT_EQ(conditionContent(*read), conditionContent(*mFacade.replaced));
    EXPECT_EQ(tableContent(*read, kStandard), tableContent(*mFacade.replaced, kStandard));
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(read.get(), "Entry0", "Refdes"), "Q*");
    // The text typed into the "Name" cell must not turn up as a term.
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(read.get(), "Entry0", "Name"), "");
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kStandard, "Entry0", "Alias"), "DPAK");
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kStandard, "Entry0", "Clearance"), "7%");
    // A condition without a row cannot be edited in the grid, but its rule has to survive the
    // rebuild.
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(read.get(), kStandard, "OnlyBase", "BaseType"), "X");

    // A manager made from the read set shows the same grid.
    TestManager again(*read);
    EXPECT_EQ(names(again.getConditionRows()), QStringList({"C3", "C1", "C2", "Entry0"}));
    QStandardItemModel model(4, again.getColumnCount());
    // Row 3 is Entry0, the last of the four rows; OnlyBase still has none after reading back.
    EXPECT_EQ(again.getCellText(model.index(3, again.getColumnIndex("Clearance")), kStandard, {}), "7%");

    mManager->saveSupplier("Set A");
    // saveSupplier passes the name on to the facade, which lists each saved set.
    EXPECT_EQ(mFacade.savedSets, QStringList({"Set A"}));
}

} // namespace
