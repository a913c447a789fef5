// Two-dimensional tables: symmetric cells, inheritance from the Parent's table, the keys that
// can have no table, entity changes, key maintenance and the tables file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DefinitionFixtures.h"
#include "Properties.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "zelk_2dtable.h"
#include "zelk_constraintdef.h"
#include "zelk_factordef.h"
#include "zelk_storage.h"

using fixtures::constraint;
using fixtures::group;
using fixtures::readSet;
using testsupport::LogCapture;
using ZELK::_2dEntity;
using ZELK::ConstraintDefSet;
using ZELK::FactorTexts;
using ZELK::IConstraintDef;
using ZELK::TwoDTableData;
using ZELK::TwoDTableDataSet;
using ZELK::TwoDTableEntities;

namespace {

// The constraint tree behind the tests: c2c stands alone, c2c_leaf lies under c2c_parent so that
// its tables can inherit, and height, no_options and no_base are there to be refused a table, each
// for a reason set up in TestContext.
const QByteArray kDefinitions =
    group("Assembly", constraint("c2c", "Assembly", "Group") + constraint("c2c_parent", "Assembly", "Parent") +
                          constraint("c2c_leaf", "c2c_parent", "Leaf") + constraint("height", "Assembly", "Group") +
                          constraint("no_options", "Assembly", "Group") + constraint("no_base", "Assembly", "Group"));

// The rule data of a classification set as the tables see it: factor lists, options, base
// types from the component-type table, and the rules the file is written with.
class TestContext : public ZELK::TwoDTableContext {
public:
    TestContext()
    {
        // The order of the options matters, because makeRuleKey() turns an option's position into
        // a key byte.
        options["Side"] = {"top", "bottom"};
        // Both axes get the same five options. Odd has no entry in baseTypes, so it becomes no
        // entity and a table has four rows and four columns.
        options["pkg_type1"] = options["pkg_type2"] = {"BGA", "QFP", "SOIC", "BGA_fine", "Odd"};
        options["bare1"] = options["bare2"] = {"Odd"};
        // BGA_fine has two base types to show that the first one counts. QFP_small is known here
        // but is not an option until a test adds it.
        baseTypes = {{"BGA", {"BGA"}},
                     {"QFP", {"QFP"}},
                     {"SOIC", {"SOIC"}},
                     {"BGA_fine", {"BGA", "CSP"}},
                     {"QFP_small", {"QFP"}}};
        // Just these three constraints have the Side factor, so their keys differ by side. For the
        // other constraints makeRuleKey() finds no factor position and sets no byte.
        for (const char* name : {"c2c", "c2c_parent", "c2c_leaf"}) {
            factorNames[name] = {"Side"};
            detalization[name] = {"pkg_type1", "pkg_type2"};
        }
        // A table needs two type factors, one for each axis; height has one.
        detalization["height"] = {"pkg_type1"};
        // nothing1 and nothing2 have no entry in options, so getFactorOptions() answers with an
        // empty list for them.
        detalization["no_options"] = {"nothing1", "nothing2"};
        detalization["no_base"] = {"bare1", "bare2"};
    }

    IConstraintDef* getConstraintDefById(quint32 id) override { return definitions->getById(id); }
    IConstraintDef* getConstraintDef(const QString& name) override { return definitions->get(name); }
    int getConstraintId(const QString& name) override
    {
        IConstraintDef* d = definitions->get(name);
        // An unknown name gives -1. The callers that cast it to quint32 then work with the highest
        // id instead of failing.
        return d ? static_cast<int>(d->data()->getId()) : -1;
    }
    bool isGroup(const QString& name) override { return definitions->isGroup(name); }
    QStringList getFactorNames(const QString& c) override { return factorNames.value(c); }
    QStringList getAffectingFactors(const QString& c, int kind) override
    {
        // Kind 2 asks for the type factors that span a table's axes; other kinds get an empty
        // list.
        return kind == 2 ? detalization.value(c) : QStringList();
    }
    QStringList getSharedAffectingFactors(const QString& g, int kind) override { return getAffectingFactors(g, kind); }
    QStringList getFactorOptions(const QString& factor) override { return options.value(factor); }
    QStringList getTermValues(const QString& alias) override { return baseTypes.value(alias); }
    // Each byte is the option's position plus one, stored at the factor's place in the
    // constraint's list: Side "top" gives 1 and "bottom" gives 2. An option that is not listed
    // gives 0, since indexOf() returns -1. The last argument is ignored, so the 5 passed by the
    // tests has no effect on the key.
    KeyType makeRuleKey(const QString& c, const FactorTexts& values, int) override
    {
        KeyType key(static_cast<quint32>(getConstraintId(c)));
        const QStringList names = factorNames.value(c);
        for (const auto& value : values) {
            // A factor the constraint does not have is skipped, so it cannot write outside the
            // constraint's own bytes.
            const int position = names.indexOf(value.first);
            if (position >= 0)
                key.mFactorBytes[position] =
                    static_cast<quint8>(options.value(value.first).indexOf(value.second.toString()) + 1);
        }
        return key;
    }
    int writeSetProperties(UlmarGenerics::XmlHelper& xml) override
    {
        // The header goes first, and a failure there ends the writing before the properties.
        if (const int status = ZELK::writeAdmHeader(xml))
            return status;
        QString name = "Proto";
        // FileRoundTrip expects to get these units back from the file, so a change here needs a
        // change there.
        QString units = "Metric";
        UlmarGenerics::Properties::TextProperty p1("mName", &name);
        UlmarGenerics::Properties::TextProperty p2("mUnitsType", &units);
        return UlmarGenerics::Properties::BaseProperty::writePropertiesToXML(xml, {&p1, &p2});
    }
    QList<KeyType> getRuleKeys(const QString& c) override
    {
        QList<KeyType> keys;
        const int id = getConstraintId(c);
        // The rules of all constraints share one map, so the keys are filtered by id; they come
        // out in the map's key order.
        for (const KeyType& key : rules.keys())
            if (key.mConstraintId == static_cast<quint32>(id))
                keys << key;
        return keys;
    }
    // When there is no rule for the key, the result is false and texts is left as it was.
    bool getRuleFactorTexts(const QString&, const KeyType& key, QStringList& texts) override
    {
        if (!rules.contains(key))
            return false;
        texts = rules.value(key);
        return true;
    }
    // The child rules are outside these tests: nothing is completed or removed, and the caller is
    // told that nothing changed.
    bool completeChildRules(const QString&) override { return false; }
    void removeRedundantChildRules(const QString&) override {}

    // A rule of the constraint for the side, as the rule data would hold it.
    KeyType addRule(const QString& c, const QString& side)
    {
        const KeyType key = makeRuleKey(c, {{"Side", side}}, 5);
        // The value holds one text for each factor of the constraint. Side is the sole factor
        // here, so the list has one entry.
        rules.insert(key, {side});
        return key;
    }

    // Not owned, and null until a test sets it. The lookups use it without a check, so it must be
    // set before the first key is made.
    ConstraintDefSet* definitions = nullptr;
    // Factor name to its options. Tests change these lists in place, but a table learns of new
    // type options through updateEntitiesOfType().
    QMap<QString, QStringList> options;
    QMap<QString, QStringList> baseTypes;
    QMap<QString, QStringList> factorNames;
    // Constraint name to its type factors, the first for one axis and the second for the other.
    QMap<QString, QStringList> detalization;
    // The factor texts of each rule under its key, filled by addRule() and read when the tables
    // are written.
    QMap<KeyType, QStringList> rules;
};

// Gives each test a fresh set over its own context. The set keeps working through the context, so
// a test can change the options or the rules after tables have been made.
class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test starts with
        // unread definitions.
        ASSERT_EQ(readSet(definitions, kDefinitions), 0);
        context.definitions = &definitions;
    }

    KeyType key(const QString& c, const QString& side = "top") { return context.makeRuleKey(c, {{"Side", side}}, 5); }
    // Row or column index of an entity name.
    static int at(TwoDTableData* table, const QString& name)
    {
        // The names are searched along the rows, but the index serves for columns too because both
        // axes have the same options. A name that is no entity gives -1, which a test can check
        // for directly.
        for (int i = 0; i < table->rowCount(); ++i)
            if (table->getRowName(i) == name)
                return i;
        return -1;
    }

    static QByteArray write(TwoDTableDataSet& set, int& status)
    {
        UlmarGenerics::XmlHelper xml;
        xml.createNewDoc(set.getTag());
        // The status goes out by reference because the return value is the document; the caller
        // has to check it before using the bytes.
        status = set.writeToXML(xml);
        return xml.toBytes();
    }
    // Stops at the first failing step, which is parsing, entering the root element or reading the
    // content, and returns its status; 0 means that all three passed.
    static int read(TwoDTableDataSet& set, const QByteArray& document)
    {
        UlmarGenerics::XmlHelper xml;
        // The name is not opened as a file. It labels the document, and SomeKeysCanHaveNoTable
        // looks for it in the logged error.
        if (const int status = xml.openFromBytes(document, "TwoDTablesRuleSet.xml"))
            return status;
        if (const int status = xml.startTraversion(set.getTag()))
            return status;
        return set.readFromXML(xml);
    }

    // The order of these members counts: the context points to the definitions and the set to the
    // context, so the set must be made last and destroyed first.
    ConstraintDefSet definitions;
    TestContext context;
    TwoDTableDataSet set{&context};
};

TEST(CellKey, IsAnUnorderedPair)
{
    EXPECT_EQ(_2dEntity("b", "a").first(), "a");
    // Neither pair is less than the other, which makes them one key in an ordered map. That is how
    // a cell and its mirror share an entry.
    EXPECT_FALSE(_2dEntity("a", "b") < _2dEntity("b", "a"));
    EXPECT_FALSE(_2dEntity("b", "a") < _2dEntity("a", "b"));
    EXPECT_TRUE(_2dEntity("a", "b") < _2dEntity("a", "c"));
    // "B" sorts before "a" by character code; an order that ignored case would put the pair with
    // "a" first.
    EXPECT_TRUE(_2dEntity("B", "x") < _2dEntity("a", "b")) << "case-sensitive";
    EXPECT_TRUE(_2dEntity().isEmpty());
}

TEST_F(Tables, APairReadsTheSameBothWays)
{
    TwoDTableData* table = set.getOrCreateTable(key("c2c"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 4) << "the option without a base type is no entity";
    EXPECT_EQ(table->columnCount(), 4);
    // Written as BGA/QFP and read below as QFP/BGA. Value and change mark both answer for the
    // mirrored cell, and the count of one entry shows that nothing is stored twice.
    table->setValue(at(table, "BGA"), at(table, "QFP"), 12.5);
    EXPECT_EQ(table->getValue(at(table, "QFP"), at(table, "BGA")), QVariant(12.5));
    EXPECT_TRUE(table->isItemModified(at(table, "QFP"), at(table, "BGA")));
    EXPECT_TRUE(table->isModified());
    EXPECT_EQ(table->entries()->size(), 1);
    EXPECT_EQ(set.getOrCreateTable(key("c2c")), table) << "a stored table is returned";
    EXPECT_TRUE(set.hasTables("c2c"));
    EXPECT_FALSE(set.hasTables("c2c_leaf"));
}

TEST_F(Tables, ALeafInheritsItsParentsTableAndCanHideIt)
{
    TwoDTableData* leaf = set.getOrCreateTable(key("c2c_leaf"));
    ASSERT_NE(leaf, nullptr);
    ASSERT_TRUE(leaf->hasParent());
    // findTable() does not make tables, so finding the parent's here shows that asking for the
    // leaf's table made both.
    TwoDTableData* parent = set.findTable(key("c2c_parent"));
    ASSERT_NE(parent, nullptr) << "the parent table is made with the leaf's";
    // These indexes are used on the parent's table as well, which works because both constraints
    // have the same type factors.
    const int bga = at(leaf, "BGA");
    const int soic = at(leaf, "SOIC");

    // The value is set in the parent as BGA/SOIC and read from the leaf as SOIC/BGA, so
    // inheritance and symmetry are checked together.
    parent->setValue(bga, soic, 8);
    EXPECT_EQ(leaf->getValue(soic, bga), QVariant(8));
    EXPECT_EQ(leaf->getParentValue(bga, soic), QVariant(8));
    // An inherited value does not count as the leaf's content; isEmpty() looks at its own entries.
    EXPECT_TRUE(leaf->isEmpty());

    leaf->setValue(bga, soic, 9);
    EXPECT_EQ(leaf->getValue(bga, soic), QVariant(9));
    // Setting the inherited 8 over the own 9 drops the own entry, so the leaf follows the parent
    // again instead of keeping a copy.
    leaf->setValue(bga, soic, 8);
    EXPECT_EQ(leaf->entries()->size(), 0) << "the parent's value is not stored again";
    EXPECT_EQ(leaf->getValue(bga, soic), QVariant(8));
    EXPECT_TRUE(leaf->isModified()) << "a later store that changes nothing keeps the mark";

    // A null value differs from the inherited 8, so it has to be stored; dropping the entry would
    // let the 8 show through again.
    leaf->setValue(bga, soic, QVariant());
    EXPECT_EQ(leaf->entries()->size(), 1) << "an own empty cell hides the inherited value";
    EXPECT_TRUE(leaf->getValue(bga, soic).isNull());

    const int qfp = at(leaf, "QFP");
    leaf->setValue(qfp, qfp, QVariant());
    EXPECT_EQ(leaf->entries()->size(), 1) << "nothing to hide: nothing stored under a parent";
    // The parent now holds two entries, the 8 from above and this empty cell. The same call on the
    // leaf stored nothing, as there was no inherited value to hide.
    parent->setValue(qfp, qfp, QVariant());
    EXPECT_EQ(parent->entries()->size(), 2) << "a table without a parent stores the empty cell";

    // A key without factor values has no parent table.
    TwoDTableData* bare = set.getOrCreateTable(KeyType(static_cast<quint32>(context.getConstraintId("c2c_leaf"))));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->hasParent());

    // Deleting the parent's table leaves the leaf table usable.
    set.removeTables("c2c_parent");
    // The leaf's link must be cleared when the parent's table goes, as the read that follows would
    // otherwise go through a deleted table.
    EXPECT_FALSE(leaf->hasParent());
    EXPECT_TRUE(leaf->getValue(qfp, qfp).isNull());
}

TEST_F(Tables, AShownTableJoinsTheSetOnlyWhenACellIsWritten)
{
    const KeyType leafKey = key("c2c_leaf");
    // The table is made outside the set. The checks that follow look at every way the set could
    // give it away: lookup, list, flag and the parent's table.
    TwoDTableData* shown = set.getTableToShow(leafKey);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->rowCount(), 4);
    EXPECT_EQ(set.getTableToShow(leafKey), shown) << "the same table is shown again";
    EXPECT_FALSE(set.hasTable(leafKey)) << "looking makes no table";
    EXPECT_FALSE(set.hasTable(key("c2c_parent"))) << "nor a parent table";
    EXPECT_TRUE(set.tables().isEmpty());
    EXPECT_FALSE(set.hasTables("c2c_leaf"));
    EXPECT_FALSE(set.isModified());
    EXPECT_EQ(set.getTableToShow(key("height")), nullptr) << "a key that can have no table";

    // Writing goes through the table and not the set, so the table itself has to bring about its
    // joining. The pointer stays the same, which matters to a view that already holds it.
    shown->setValue(at(shown, "BGA"), at(shown, "QFP"), "5");
    EXPECT_EQ(set.findTable(leafKey), shown) << "the first cell makes it one of the tables";
    TwoDTableData* parent = set.findTable(key("c2c_parent"));
    ASSERT_NE(parent, nullptr) << "with its parent's table, as a made table has";
    EXPECT_EQ(shown->parentTable(), parent);
    // The value is given as text and comes back as text; the table does not turn it into a number.
    parent->setValue(at(parent, "SOIC"), at(parent, "SOIC"), "8");
    EXPECT_EQ(shown->getValue(at(shown, "SOIC"), at(shown, "SOIC")), QVariant(QString("8")));
    EXPECT_EQ(set.getOrCreateTable(leafKey), shown);

    // A stored parent table is inherited from while the leaf's is only shown.
    TwoDTableData* other = set.getTableToShow(key("c2c_leaf", "bottom"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->parentTable(), nullptr) << "no parent table for the bottom side yet";
    // Made after the leaf's table was first shown. The link is checked after the next
    // getTableToShow(), which is the call that has to pick the new parent up.
    TwoDTableData* bottomParent = set.getOrCreateTable(key("c2c_parent", "bottom"));
    EXPECT_EQ(set.getTableToShow(key("c2c_leaf", "bottom")), other);
    EXPECT_EQ(other->parentTable(), bottomParent) << "shown again, it inherits from the table made since";
    EXPECT_EQ(set.getOrCreateTable(key("c2c_leaf", "bottom")), other) << "made, the shown table is the one";
}

TEST_F(Tables, ReadingAgainKeepsNothingTheFileDoesNotHold)
{
    TwoDTableData* top = set.getOrCreateTable(key("c2c", "top"));
    top->setValue(at(top, "BGA"), at(top, "QFP"), "7.5");
    // The tables are written with the rules of the context, so the key gets its rule before the
    // save.
    context.addRule("c2c", "top");
    int status = -1;
    const QByteArray document = write(set, status);
    ASSERT_EQ(status, 0);

    // Edits after the save: a changed cell, a new cell, a new table.
    top->setValue(at(top, "BGA"), at(top, "QFP"), "9");
    top->setValue(at(top, "SOIC"), at(top, "SOIC"), "4");
    TwoDTableData* bottom = set.getOrCreateTable(key("c2c", "bottom"));
    bottom->setValue(0, 0, "1");

    // Read into the same set, so the file has to win over three edits: the 9 goes back to 7.5, the
    // SOIC cell disappears and the bottom table leaves the set.
    ASSERT_EQ(read(set, document), 0);
    EXPECT_EQ(set.findTable(key("c2c", "top")), top) << "the same object, for whoever shows it";
    EXPECT_EQ(top->getValue(at(top, "BGA"), at(top, "QFP")), QVariant(QString("7.5")));
    EXPECT_TRUE(top->getValue(at(top, "SOIC"), at(top, "SOIC")).isNull()) << "a cell the file does not hold";
    EXPECT_FALSE(set.hasTable(key("c2c", "bottom"))) << "a table the file does not hold";
    // The bottom table is out of the set but its object lives on, emptied and unmarked, because a
    // view may still point to it. Deleting it on reading would break this check and the two after
    // it.
    EXPECT_EQ(set.getTableToShow(key("c2c", "bottom")), bottom) << "still the object shown";
    EXPECT_TRUE(bottom->isEmpty());
    EXPECT_FALSE(bottom->isModified());
    EXPECT_FALSE(set.isModified());
}

TEST_F(Tables, SomeKeysCanHaveNoTable)
{
    struct Row {
        const char* what;
        KeyType key;
    };
    // One row for each reason to refuse a table. A refused key must also leave no trace in the
    // set, hence the second check in the loop.
    const std::vector<Row> rows = {
        {"the reserved id", KeyType(ZELK::FirstTableKeyId)},
        {"one detalization factor", key("height")},
        {"a type factor without options", key("no_options")},
        {"options without a base type", key("no_base")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(set.getOrCreateTable(row.key), nullptr) << row.what;
        EXPECT_FALSE(set.hasTable(row.key)) << row.what;
    }
    // Declared before the read, whose messages it has to catch.
    LogCapture log;
    // A well-formed document whose only problem is its constraint: no_base can have no table, so
    // the reading has to fail with a status and not skip the element.
    const QByteArray document = "<Constraint2DTableSet><TwoDTable mConstraintRef=\"no_base\"><Factors>"
                                "<Factor mName=\"Side\" mValue=\"top\"/></Factors><TableEntries/></TwoDTable>"
                                "</Constraint2DTableSet>";
    EXPECT_EQ(read(set, document), 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "_2dTable != 0"));
    EXPECT_TRUE(log.contains("ERROR", "TwoDTablesRuleSet.xml")) << "the failing file and element are named";
}

TEST_F(Tables, NewEntitiesStartFromTheirBaseTypeRemovedOnesLoseTheirCells)
{
    TwoDTableData* table = set.getOrCreateTable(key("c2c"));
    ASSERT_NE(table, nullptr);
    // These three cells are the source for the checks below: QFP/BGA 10, QFP/QFP 11 and SOIC/BGA
    // 12.
    table->setValue(at(table, "QFP"), at(table, "BGA"), 10);
    table->setValue(at(table, "QFP"), at(table, "QFP"), 11);
    table->setValue(at(table, "SOIC"), at(table, "BGA"), 12);
    EXPECT_EQ(set.getBaseType("pkg_type1", "BGA_fine"), "BGA") << "the first base type";

    // SOIC and Odd go and QFP_small comes. Changing the lists tells the table nothing; the updates
    // that follow do, one for each type factor, as each factor has its own axis.
    context.options["pkg_type1"] = context.options["pkg_type2"] = {"BGA", "QFP", "BGA_fine", "QFP_small"};
    EXPECT_TRUE(set.updateEntitiesOfType("pkg_type1", false));
    EXPECT_TRUE(set.updateEntitiesOfType("pkg_type2", false));
    EXPECT_FALSE(set.updateEntitiesOfType("pkg_type2", false)) << "nothing changed the second time";
    // Four names before and four after, so the count alone proves little; the missing SOIC row
    // shows that the names were replaced.
    EXPECT_EQ(table->rowCount(), 4) << "the table sees the new names";
    EXPECT_EQ(at(table, "SOIC"), -1);
    // QFP_small has the base type QFP and takes over its cells: QFP/BGA gives 10, and QFP/QFP
    // gives 11 for the pair of QFP_small and QFP.
    EXPECT_EQ(table->getValue(at(table, "QFP_small"), at(table, "BGA")), QVariant(10));
    EXPECT_EQ(table->getValue(at(table, "QFP_small"), at(table, "QFP")), QVariant(11));
    EXPECT_EQ(table->getValue(at(table, "QFP"), at(table, "BGA")), QVariant(10)) << "the base type's cells stay";
    // SOIC has no index any more, so a left-over cell could not be seen through getValue(). The
    // entries are walked instead, on both sides of the key, because the pair is sorted: SOIC/BGA
    // would have SOIC second.
    for (auto it = table->entries()->cbegin(); it != table->entries()->cend(); ++it)
        EXPECT_TRUE(it.key().first() != "SOIC" && it.key().second() != "SOIC") << it.key().first().toStdString();
    EXPECT_EQ(set.getBaseType("pkg_type1", "QFP_small"), "QFP");
}

TEST_F(Tables, KeyMaintenanceCopiesRemovesAndPrunes)
{
    TwoDTableData* top = set.getOrCreateTable(key("c2c", "top"));
    top->setValue(0, 1, 3);
    // The list holds plain pointers, so the deleter frees the factor values along with the list.
    // In a call such as copyTable(..., *values("top"), ...) the temporary owner lives to the end
    // of the full expression, which covers the call.
    const auto values = [](const QString& side) {
        QList<ZELK::FactorValue*> list;
        list << new ZELK::FactorValue("Side", side, 5);
        return std::shared_ptr<QList<ZELK::FactorValue*>>(new QList<ZELK::FactorValue*>(list), [](auto* l) {
            qDeleteAll(*l);
            delete l;
        });
    };
    set.copyTable("c2c", *values("top"), *values("bottom"));
    TwoDTableData* bottom = set.findTable(key("c2c", "bottom"));
    ASSERT_NE(bottom, nullptr);
    EXPECT_NE(bottom, top);
    // Set as (0, 1) in the old table and read as (1, 0) in the copy.
    EXPECT_EQ(bottom->getValue(1, 0), QVariant(3));
    EXPECT_TRUE(set.hasTable(key("c2c", "top"))) << "the old table stays";

    LogCapture log;
    // The target now exists, so this copy must leave it alone and report the refusal in the log.
    set.copyTable("c2c", *values("top"), *values("bottom"));
    EXPECT_EQ(set.findTable(key("c2c", "bottom")), bottom) << "an existing table is kept";
    EXPECT_TRUE(log.contains("INTERNAL", "oldFactorValues.count() > newFactorValues.count()"));

    // The list names the keys to keep: bottom stays and top, which is not in it, is removed.
    set.pruneTables("c2c", {key("c2c", "bottom")});
    EXPECT_FALSE(set.hasTable(key("c2c", "top")));
    set.removeTable("c2c", *values("bottom"));
    EXPECT_FALSE(set.hasTables("c2c"));
}

TEST_F(Tables, FileRoundTrip)
{
    set.getOrCreateTable(key("c2c", "bottom")); // never given a cell: not written
    TwoDTableData* top = set.getOrCreateTable(key("c2c", "top"));
    top->setValue(at(top, "BGA"), at(top, "QFP"), "7.5");
    top->setValue(at(top, "SOIC"), at(top, "SOIC"), "4");
    context.addRule("c2c", "top");
    // Bottom has a rule just as top has, so its absence from the file comes from its having no
    // cell and not from a missing rule.
    context.addRule("c2c", "bottom");
    TwoDTableData* emptied = set.getOrCreateTable(key("c2c_parent", "top"));
    emptied->setValue(0, 0, "1");
    // This table has lost its one cell again but is still written, unlike the table that was never
    // given one. That makes the two tables counted below: c2c top and this one.
    emptied->removeItem(0, 0);
    context.addRule("c2c_parent", "top");

    int status = -1;
    const QByteArray document = write(set, status);
    ASSERT_EQ(status, 0);
    // The space after the name limits the count to opening tags with attributes; closing tags do
    // not match.
    EXPECT_EQ(document.count("<TwoDTable "), 2) << document.toStdString();
    EXPECT_TRUE(document.contains("mValue=\"top\"")) << document.toStdString();
    EXPECT_FALSE(document.contains("mValue=\"bottom\"")) << document.toStdString();

    // A second set over the same context, so what it holds can only have come from the document.
    TwoDTableDataSet back(&context);
    ASSERT_EQ(read(back, document), 0) << document.toStdString();
    EXPECT_FALSE(back.isModified());
    TwoDTableData* again = back.findTable(key("c2c", "top"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getValue(at(again, "QFP"), at(again, "BGA")), QVariant(QString("7.5")));
    EXPECT_EQ(again->getValue(at(again, "SOIC"), at(again, "SOIC")), QVariant(QString("4")));
    ASSERT_NE(back.findTable(key("c2c_parent", "top")), nullptr);
    EXPECT_EQ(back.getUnits(), 1) << "Metric";
}

TEST_F(Tables, HeaderUnitsAndModifiedFlags)
{
    struct Row {
        const char* units;
        int status;
    };
    // The units are recognized in any of the tried letter cases, while an unknown word fails the
    // whole reading. Each row gets a fresh set so that no units carry over.
    for (const Row& row : std::vector<Row>{{"IMPERIAL", 0}, {"metric", 0}, {"mm", 876001}}) {
        TwoDTableDataSet fresh(&context);
        const QByteArray document = "<Constraint2DTableSet><Properties><Property name=\"mUnitsType\" value=\"" +
                                    QByteArray(row.units) + "\"/></Properties></Constraint2DTableSet>";
        EXPECT_EQ(read(fresh, document), row.status) << row.units;
    }

    // An empty name addresses the tables of all constraints; here there are none yet to mark. The
    // last call of this test clears the marks the same way.
    set.setModified("", true);
    EXPECT_FALSE(set.isModified()) << "a set without tables keeps its flag";
    TwoDTableData* top = set.getOrCreateTable(key("c2c"));
    TwoDTableData* leaf = set.getOrCreateTable(key("c2c_leaf"));
    // With a name, just that constraint's tables are marked, so c2c beside it stays unmarked.
    set.setModified("c2c_leaf", true);
    EXPECT_TRUE(leaf->isModified());
    EXPECT_FALSE(top->isModified());
    EXPECT_TRUE(set.hasModifiedTableOf(key("c2c_leaf").mConstraintId));
    EXPECT_FALSE(set.hasModifiedTableOf(key("c2c").mConstraintId));
    EXPECT_FALSE(set.hasModifiedTableOf(key("height").mConstraintId)) << "a constraint without tables";
    set.setModified("", false);
    EXPECT_FALSE(set.isModified());
}

TEST_F(Tables, DemoTablesReadForTheDemoConstraint)
{
    ConstraintDefSet demo;
    ASSERT_EQ(ZELK::Storage::readEntityFromPath(&demo, testsupport::demoDir() + "/install/all/adm/ConstraintDefSet.xml",
                                                demo.getTag(), ZELK::Storage::DefaultPolicy),
              0);
    // The lookups now answer from the demo definitions. The set is a local, so it is declared
    // before the tables that use it and outlives them.
    context.definitions = &demo;
    const QString name = "ulmar_assembly_component_c2c";
    ASSERT_TRUE(demo.contains(name));
    // The context must know the factors, options and base types before the tables are read,
    // because the keys and the axes are made from them during the reading.
    context.factorNames[name] = {"PMC"};
    context.options["PMC"] = {"HDI", "Standard", "Default"};
    context.detalization[name] = {"pkg_type1", "pkg_type2"};
    context.options["pkg_type1"] = context.options["pkg_type2"] = {"BGA", "QFP", "SOIC", "CHIP", "PLCC"};
    context.baseTypes = {
        {"BGA", {"BGA"}}, {"QFP", {"QFP"}}, {"SOIC", {"SOIC"}}, {"CHIP", {"CHIP"}}, {"PLCC", {"PLCC"}}};
    TwoDTableDataSet tables(&context);
    ASSERT_EQ(ZELK::Storage::readEntityFromPath(&tables, testsupport::demoDir() + "/sets/TwoDTablesRuleSet.xml",
                                                tables.getTag(), ZELK::Storage::DefaultPolicy),
              0);
    ASSERT_EQ(tables.tables().size(), 2);
    // Finding two tables is not enough: an axis name missing from the options above could leave a
    // table without cells.
    for (TwoDTableData* table : tables.tables())
        EXPECT_FALSE(table->isEmpty());
}

} // namespace
