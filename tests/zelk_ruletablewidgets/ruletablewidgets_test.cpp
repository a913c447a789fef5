// The rule-table widgets as the editor pages use them, offscreen: a small soldering table in a
// temporary folder behind a table model, its proxy and view, the cell delegate, an editor page
// made of the base alone, and the column picture filter. Every box is answered through the
// message box's seam and recorded.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "InternalException.h"
#include "ReplacingFacade.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "UlmarGenerics/RuleFiles.h"
#include "zelk_database.h"
#include "zelk_listfilter.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_ruletablewidgets.h"
#include "zelk_soldering.h"

using ZELK::RuleTableModel;
using ZELK::RuleTableSortFilterProxyModel;
using ZELK::SolderingManager;

namespace {

// Builds three levels of a soldering table from one small XML rule set and drives the widgets over
// it. init() gives one shared manager to three models, each with its own proxy and view, so a
// change made through one level can be looked for in the others. The facade, the editor page and
// the message box are test doubles that record or script what the widgets ask for. The Toe values
// tell cells apart: LevelA runs from 10 to 14 in row order, LevelB from 20 and LevelC from 30, so
// a wrong row or level shows up as a wrong number.
const QByteArray kLeadRules = R"(<?xml version="1.0" encoding="UTF-8"?>
<LeadRulesSet Version="1">
  <TermDefinitions>
    <TermDef name="LeadType" type="Options"><Option value="A" /><Option value="N" /><Option value="R" /><Option value="X" /></TermDef>
    <TermDef name="ExtLeadForm"><Option value="Butt" /><Option value="Concave" /></TermDef>
  </TermDefinitions>
  <Conditions>
    <Condition name="Axial"><Term name="LeadType" value="A" type="Options" /><Term name="Name" value="Axial" /></Condition>
    <Condition name="Concave"><Term name="LeadType" value="N" type="Options" /><Term name="Name" value="Concave" /></Condition>
    <Condition name="Pulled"><Term name="LeadType" value="N" type="Options" /><Term name="Name" value="Pulled" /></Condition>
    <Condition name="Corner"><Term name="LeadType" value="R" type="Options" /><Term name="Name" value="Corner" /></Condition>
    <Condition name="Fixed" editable="false"><Term name="LeadType" value="X" type="Options" /><Term name="Name" value="Fixed" /></Condition>
  </Conditions>
  <Table name="LevelA">
    <Rule name="Toe" value="10" condition="Axial" type="LengthMil" /><Rule name="Toe" value="11" condition="Concave" type="LengthMil" />
    <Rule name="Toe" value="12" condition="Pulled" type="LengthMil" /><Rule name="Toe" value="13" condition="Corner" type="LengthMil" />
    <Rule name="Toe" value="14" condition="Fixed" type="LengthMil" />
  </Table>
  <Table name="LevelB"><Rule name="Toe" value="20" condition="Axial" type="LengthMil" /><Rule name="Toe" value="21" condition="Concave" type="LengthMil" />
    <Rule name="Toe" value="22" condition="Pulled" type="LengthMil" /><Rule name="Toe" value="23" condition="Corner" type="LengthMil" />
    <Rule name="Toe" value="24" condition="Fixed" type="LengthMil" /></Table>
  <Table name="LevelC"><Rule name="Toe" value="30" condition="Axial" type="LengthMil" /><Rule name="Toe" value="31" condition="Concave" type="LengthMil" />
    <Rule name="Toe" value="32" condition="Pulled" type="LengthMil" /><Rule name="Toe" value="33" condition="Corner" type="LengthMil" />
    <Rule name="Toe" value="34" condition="Fixed" type="LengthMil" /></Table>
</LeadRulesSet>)";

const QString kSet = QStringLiteral("Demo");
// These have to match the Table names in kLeadRules, because init() loads one model for each of
// them by name.
const QStringList kLevels = {QStringLiteral("LevelA"), QStringLiteral("LevelB"), QStringLiteral("LevelC")};

// The facade the widgets ask: the sets it is told, one set object, the rebuilt tables dropped.
class Facade : public testsupport::ReplacingFacade {
public:
    Facade() : ReplacingFacade(WithoutDatabase{}) {}

    // A listed name gets the address of the same mSet, which the facade owns; a name outside the
    // list gets null.
    ZELK::SupplierDef* getSupplier(const QString& name) override { return names.contains(name) ? &mSet : nullptr; }
    QStringList getSupplierNames() override { return names; }
    bool supplierExists(const QString& name) override { return existing.contains(name); }
    QString getCurrentSupplierName() override { return current; }
    // Takes over the table it is given for types 6 and 7 and deletes it. TestEditor answers 7 as
    // its table type, so the tables of its commits end here, and the 0 lets the commit go on as a
    // success.
    int replaceRuleTable(int type, const QString&, UlmarGenerics::LeadRulesSet* table) override
    {
        if (type == 6 || type == 7)
            delete table;
        return 0;
    }

    QStringList names{kSet};
    // Kept apart from names so that a test can list a set that does not exist, as the commit tests
    // do with "Gone".
    QStringList existing{kSet};
    QString current = kSet;

private:
    ZELK::SupplierDef mSet{nullptr, nullptr, nullptr, kSet};
};

// The soldering manager with a cell whose options can be emptied and cell texts that can fail.
class TestManager : public SolderingManager {
public:
    using SolderingManager::SolderingManager;
    // An empty list together with narrowed set to true is the answer that makes the model disable
    // a cell. The switch works for a whole column, whatever the row.
    QStringList getTermOptions(const QModelIndex& index, bool& narrowed) override
    {
        if (index.column() == noOptionsColumn) {
            narrowed = true;
            return {};
        }
        // Every other cell offers its term's options, unnarrowed: the soldering rules narrow
        // the rule columns to nothing, which its own model does not ask.
        const QStringList options = SolderingManager::getTermOptions(index, narrowed);
        // This has to follow the base call, which gets the same reference and could set it to true
        // again.
        narrowed = false;
        return options;
    }
    QString getCellText(const QModelIndex& index, const QString& tableName, const ZELK::ConditionList& rows) override
    {
        // The exception leaves through the model's data(), so one switch makes every cell text
        // fail and shows how the model deals with it.
        if (failCells)
            throw InternalException(876001, QStringLiteral("cell failed"));
        return SolderingManager::getCellText(index, tableName, rows);
    }
    // A valid index has a column of 0 or more, so -1 leaves the cells of the table alone until a
    // test picks a column.
    int noOptionsColumn = -1;
    bool failCells = false;
};

// A model whose manager is handed in from outside, so that several models can work on the same
// rows. It also makes cells editable and writes down the commits it is asked for.
class TestModel : public RuleTableModel {
public:
    TestModel(ZELK::RuleTableEditor* editor, std::shared_ptr<TestManager> manager)
        : RuleTableModel(editor), mManager(std::move(manager))
    {
    }
    // Puts the shared manager into the base's member and ignores the set name. init() calls it
    // before the proxy gets the model and before loadTable().
    bool createManager(const QString&) override
    {
        mRuleTableManager = mManager;
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Adds the editable bit and leaves the others as the base gave them, so a test can still
        // read from ItemIsEnabled whether the base disabled the cell.
        return RuleTableModel::flags(index) | Qt::ItemIsEditable;
    }
    void commitToRuleSet(int tableType, bool resetFlags, const QString& setName) override
    {
        // The bool is formatted as a number: set "Demo", type 7 and resetFlags true give
        // "Demo/7/1", and false gives "Demo/7/0". The base still does the real commit afterwards.
        commits << QStringLiteral("%1/%2/%3").arg(setName).arg(tableType).arg(resetFlags);
        RuleTableModel::commitToRuleSet(tableType, resetFlags, setName);
    }
    QStringList commits;

private:
    std::shared_ptr<TestManager> mManager;
};

// A page of the base alone: one set per model, the three soldering levels as its views.
class TestEditor : public ZELK::RuleTableEditor {
    Q_OBJECT
public:
    // The page creates the filter that getRuleFilter() hands to the tests, and its own destructor
    // deletes it. That destructor runs before the base's, so the filter is gone by the time child
    // widgets are destroyed.
    TestEditor() { mRuleFilter = new ZELK::RuleFilter(QString()); }
    ~TestEditor() override { delete mRuleFilter; }

    void setInfoText(const QString&) override {}
    // The recorded event shows which sets the base asked about, and the answer comes from the
    // base's own isModelChanged(), so the change marks on the rows count.
    bool hasChanges(const QString& setName) override
    {
        events << QStringLiteral("hasChanges ") + setName;
        return isModelChanged(models.value(setName));
    }
    RuleTableModel* getModel(const QString& setName, int tableType) override
    {
        // Keeps the type of each request, so a test can see that the base passes on what
        // getTableType() answered.
        modelRequests << tableType;
        return models.value(setName);
    }
    RuleTableSortFilterProxyModel* getProxyModel(const QString& setName) override { return proxies.value(setName); }
    void removeSupplierModels(const QString&) override {}
    void renameSupplierModels(const QString&, const QString&) override {}
    void reloadSupplier(const QString&) override {}
    RuleTableView* getCurrentView() override { return currentView; }
    QString getCurrentSupplier() override { return mCurrentSupplierName; }
    int getTableType() override
    {
        // The call itself is recorded, because the commit tests compare its place in the order of
        // events, ahead of focusLost.
        events << QStringLiteral("tableType");
        return 7;
    }
    void focusLost(int currentIndex) override { events << QStringLiteral("focusLost %1").arg(currentIndex); }
    void showSet(const QString& name) { mCurrentSupplierName = name; }

    // The maps hold plain pointers and delete nothing. init() enters LevelA's model and proxy
    // under the set's name, so what the editor does for "Demo" lands on LevelA.
    QMap<QString, RuleTableModel*> models;
    QMap<QString, RuleTableSortFilterProxyModel*> proxies;
    RuleTableView* currentView = nullptr;
    QStringList events;
    QList<int> modelRequests;

public slots:
    void onParentEditor_setSupplierRequest(const QString&) {}
};

} // namespace

// QtTest runs init() before and cleanup() after each test function, and once per data row, so a
// test may change rows, filters and marks freely without the next one seeing it. The helpers in
// the private section turn entry and column names into positions, which keeps the tests free of
// fixed row and column numbers.
class RuleTableWidgetsTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir mDir;
    std::unique_ptr<UlmarGenerics::LeadRulesSet> mRules;
    std::unique_ptr<Facade> mFacade;
    std::unique_ptr<TestEditor> mEditor;
    std::shared_ptr<TestManager> mManager;
    // One model, proxy and view per level, all over the one manager.
    QMap<QString, TestModel*> mModels;
    QMap<QString, RuleTableSortFilterProxyModel*> mProxies;
    QMap<QString, RuleTableView*> mViews;
    testsupport::ScriptedBoxes mBoxes;

    int column(const QString& name) const { return static_cast<int>(mManager->getColumnIndex(name)); }
    // Answers the row in the manager's unfiltered order, which is a source row and not a proxy
    // row. It is looked up afresh at each call because copies, deletions and moves shift it. An
    // unknown name gives -1, from which index() makes an invalid index.
    int rowOf(const QString& name) const
    {
        const ZELK::ConditionList& rows = mManager->getConditionRows();
        for (int row = 0; row < rows.size(); ++row)
            if (rows.at(row)->getName() == name)
                return row;
        return -1;
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (const ZELK::ConditionPtr& row : mManager->getConditionRows())
            names << row->getName();
        return names;
    }
    // Reads a level's own entries, while rowNames() reads the condition rows shared by the levels.
    // A row move has to keep the two in the same order, so the drag tests compare both.
    QStringList entryNames(const QString& level) const
    {
        QStringList names;
        for (const ZELK::LeadRuleConditionPtr& entry : mManager->getLeadRuleConditions(level))
            names << entry->getName();
        return names;
    }
    RuleTableView* view(const QString& level = QStringLiteral("LevelA")) { return mViews.value(level); }
    // Finds the cell by name in the level's source model and maps it through that level's proxy,
    // so the result follows sorting. If a filter hides the entry, the index is invalid.
    QModelIndex proxyCell(const QString& level, const QString& entry, const QString& columnName)
    {
        return mProxies.value(level)->mapFromSource(mModels.value(level)->index(rowOf(entry), column(columnName)));
    }
    // The limits leave room for smoothed glyph edges: a pixel counts as black or red when it is
    // near enough, not just at the exact colour.
    static bool isBlack(QRgb pixel) { return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }
    static bool isRed(QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90; }
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops. The rectangle must lie within the image.
    static bool anyPixel(const QImage& image, const QRect& rect, bool (*test)(QRgb))
    {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (test(image.pixel(x, y)))
                    return true;
        return false;
    }
    // Grabs the viewport and not the whole view, so visualRect() and section positions can be used
    // as image coordinates. RGB32 drops the alpha channel, which lets pixels be compared as plain
    // colours.
    QImage grabViewport(RuleTableView* table)
    {
        return table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // One flat colour lets a test tell from a single pixel which file was loaded. save() picks the
    // format from the suffix of the path.
    static QString writePicture(const QString& path, const QColor& colour)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path);
        return path;
    }

private slots:
    // Builds everything from the rules upwards: rules, facade, editor, manager, then a model,
    // proxy and view per level. The facade comes before the widgets because they ask it, and the
    // editor before the models because it is passed to them.
    void init()
    {
        UlmarGenerics::LeadRulesSet* rules = nullptr;
        // A result of 0 means the file was read and rules points to a new set, which mRules takes
        // over. The temporary byte array behind constData() lives until the call returns.
        QCOMPARE(gen__rules_load(mDir.write("lead_rules.xml", kLeadRules).toLocal8Bit().constData(), &rules), 0);
        mRules.reset(rules);
        mFacade = std::make_unique<Facade>();
        mEditor = std::make_unique<TestEditor>();
        mEditor->showSet(kSet);
        mManager = std::make_shared<TestManager>(*mRules);
        // The manager asks the editor for its units, so cell texts such as "12 mil" depend on this
        // link.
        mManager->setUnitsObject(mEditor.get());
        mBoxes.clear();
        for (const QString& level : kLevels) {
            auto* model = new TestModel(mEditor.get(), mManager);
            QVERIFY(model->createManager(kSet));
            auto* proxy = new RuleTableSortFilterProxyModel(mEditor.get());
            // From here on three row numberings exist side by side: the manager's rows, the
            // model's rows, which a rule filter can thin out, and the proxy's rows, which can be
            // sorted or filtered by column.
            proxy->setModel(model);
            model->loadTable(kSet, level, false, false);
            auto* table = new RuleTableView(mEditor.get());
            table->setTableName(level);
            table->setParentEditor(mEditor.get());
            table->setModel(proxy);
            // Clicks and pixel checks go by position, so the cells they aim at have to lie within
            // this size.
            table->resize(900, 300);
            mModels.insert(level, model);
            mProxies.insert(level, proxy);
            mViews.insert(level, table);
        }
        mEditor->models.insert(kSet, mModels.value("LevelA"));
        mEditor->proxies.insert(kSet, mProxies.value("LevelA"));
        mEditor->currentView = view();
    }
    // Takes things down in the reverse of the order init() built them, with the facade last
    // because the widgets may ask it until they are gone. mRules stays until the next init()
    // replaces it, when the manager built from it no longer exists.
    void cleanup()
    {
        // The question is static and would outlive this test, so it is cleared for the next one.
        SolderingManager::setDeleteQuestion(nullptr);
        // The maps hold plain pointers, so clearing them deletes nothing; it just keeps them from
        // dangling once the editor is gone.
        mModels.clear();
        mProxies.clear();
        mViews.clear();
        mEditor.reset();
        mManager.reset();
        mFacade.reset();
    }

    // ---- Model --------------------------------------------------------------------------------

    void modelAnswersTextConditionAndNothingElse()
    {
        TestModel* model = mModels.value("LevelA");
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->columnCount(), mManager->getColumnCount());
        const QModelIndex toe = model->index(rowOf("Pulled"), column("Toe"));
        QCOMPARE(model->data(toe).toString(), QStringLiteral("12 mil"));
        // The role hands out the address of the manager's own condition object as a void pointer,
        // so equality here means the same object and not just equal contents.
        QCOMPARE(model->data(toe, RuleTableModel::ConditionRole).value<void*>(),
                 static_cast<void*>(mManager->getConditionRows().at(rowOf("Pulled")).data()));
        QVERIFY(!model->data(toe, Qt::ToolTipRole).isValid());
        // makeIndex() builds an index for row 7 although the table has five rows, which puts
        // data() itself to the test with a row that does not exist.
        QVERIFY(!model->data(model->makeIndex(7, 0)).isValid());
    }

    void modelHeadersNumberRowsAndTranslateColumns()
    {
        TestModel* model = mModels.value("LevelA");
        // Row numbers count from 1 and are padded to three places: section 0 gives two spaces and
        // "1", while section 99 gives "100" with no padding. The second check also shows that the
        // header does not depend on there being that many rows.
        QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QStringLiteral("  1"));
        QCOMPARE(model->headerData(99, Qt::Vertical, Qt::ToolTipRole).toString(), QStringLiteral("100"));
        ZELK::DisplayNamesTranslate names;
        const QStringList columns = mManager->getColumnNames();
        for (int section = 0; section < columns.size(); ++section) {
            QCOMPARE(model->headerData(section, Qt::Horizontal).toString(),
                     names.internal2external(columns.at(section)));
            QCOMPARE(model->headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString(),
                     names.internal2external(columns.at(section)));
        }
        // A role the header does not serve has to give an invalid value, not a fallback to the
        // name.
        QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::EditRole).isValid());
        // Beyond the names: nothing shown, no box.
        QVERIFY(!model->headerData(static_cast<int>(columns.size()), Qt::Horizontal).isValid());
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void modelDisablesCellsWithoutOptions()
    {
        TestModel* model = mModels.value("LevelA");
        mManager->noOptionsColumn = column("ExtLeadForm");
        // TestModel adds the editable bit to the answer, so the test looks at ItemIsEnabled, which
        // still comes from the base. LeadType is the counter-check that just the chosen column is
        // affected.
        QVERIFY(!(model->flags(model->index(0, column("ExtLeadForm"))) & Qt::ItemIsEnabled));
        QVERIFY(model->flags(model->index(0, column("LeadType"))) & Qt::ItemIsEnabled);
    }

    void modelCellWritesMarkRowsAndTellTheEditor()
    {
        TestModel* model = mModels.value("LevelA");
        QSignalSpy changed(mEditor.get(), &ZELK::RuleTableEditor::dataChangedRequest);
        const QModelIndex toe = model->index(rowOf("Axial"), column("Toe"));
        // A role other than EditRole must be refused before anything happens: false comes back and
        // the editor hears nothing.
        QVERIFY(!model->setCellValue(toe, QStringLiteral("15 mil"), 8, Qt::DisplayRole));
        QCOMPARE(changed.count(), 0);
        QVERIFY(model->setCellValue(toe, QStringLiteral("15 mil"), 8, Qt::EditRole));
        QCOMPARE(model->data(toe).toString(), QStringLiteral("15 mil"));
        // A successful write leaves a mark in two places, on the condition row and on the model,
        // and sends one signal carrying the set name and true.
        QVERIFY(mManager->getConditionRows().at(rowOf("Axial"))->dataChanged());
        QVERIFY(model->isModified());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), kSet);
        QCOMPARE(changed.first().at(1).toBool(), true);
    }

    void modelSetCellTextJoinsConditionValuesWithBars()
    {
        TestModel* model = mModels.value("LevelA");
        const QModelIndex leadType = model->index(rowOf("Corner"), column("LeadType"));
        // The semicolon separates values: "A;R" replaces Corner's single "R" with the two values A
        // and R. The check reads the term itself, not the shown text.
        QVERIFY(model->setCellText(leadType, QStringLiteral("A;R"), Qt::EditRole));
        QCOMPARE(mManager->getConditionRows().at(rowOf("Corner"))->getTerm("LeadType")->getValues(),
                 QStringList({"A", "R"}));
        QVERIFY(!model->setCellText(QModelIndex(), QStringLiteral("A"), Qt::EditRole));
    }

    // With the filter on, the model's rows 0 and 1 stand for the manager's rows 2 (Pulled) and 3
    // (Corner). Reading and writing both have to go through that mapping; a write to model row 1
    // taken literally would hit Concave.
    void modelUnderARuleFilterShowsAndEditsTheMatchingRows()
    {
        TestModel* model = mModels.value("LevelA");
        ZELK::RuleFilter* filter = mEditor->getRuleFilter();
        filter->setActive(true);
        QCOMPARE(filter->loadModel(model, kSet, "LevelA", false), 0);
        QCOMPARE(model->rowCount(), 0); // active without alternatives: nothing passes
        // The bar separates alternative names. The model is loaded again afterwards, and that load
        // is what brings the two matching rows in.
        filter->setFilter(QStringLiteral("Pulled|Corner"));
        filter->loadModel(model, kSet, "LevelA", false);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(0, column("Toe"))).toString(), QStringLiteral("12 mil"));
        QCOMPARE(model->data(model->index(1, column("Toe"))).toString(), QStringLiteral("13 mil"));
        QVERIFY(model->setCellValue(model->index(1, column("Toe")), QStringLiteral("40"), 8, Qt::EditRole));
        // LevelA's model has two rows at this point and could not make an index for row 3, so the
        // index is taken from LevelB's unfiltered model while the table name asks for LevelA's
        // value.
        QCOMPARE(mManager->getCellText(mModels.value("LevelB")->index(rowOf("Corner"), column("Toe")), "LevelA",
                                       mManager->getConditionRows()),
                 QStringLiteral("40 mil"));
        QVERIFY(mManager->getConditionRows().at(rowOf("Corner"))->dataChanged());
        QVERIFY(!mManager->getConditionRows().at(rowOf("Axial"))->dataChanged());
    }

    // Copying Pulled puts the copy at row 3 of the manager and row 1 of the filtered model, so
    // Corner moves from filtered row 1 to 2. The list of matching rows has to be shifted along
    // with the entries, or the rows after the copy would show their neighbours. Deleting the copy
    // must bring the first order back.
    void entryActionsUnderARuleFilterKeepRowsOnTheirEntries()
    {
        TestModel* model = mModels.value("LevelA");
        RuleTableSortFilterProxyModel* proxy = mProxies.value("LevelA");
        ZELK::RuleFilter* filter = mEditor->getRuleFilter();
        filter->setActive(true);
        filter->setFilter(QStringLiteral("Pulled|Corner"));
        filter->loadModel(model, kSet, "LevelA", false);
        const int name = column("Name");
        QVERIFY(model->copyEntry(proxy->index(0, name), Qt::EditRole));
        QCOMPARE(model->rowCount(), 3);
        // The first six letters are compared because the copy gets a name of its own that starts
        // with that of its source.
        QCOMPARE(rowNames().at(3).left(6), QStringLiteral("Pulled"));
        QCOMPARE(model->data(model->index(1, name)).toString(), rowNames().at(3));
        QCOMPARE(model->data(model->index(2, name)).toString(), QStringLiteral("Corner"));
        QVERIFY(model->deleteEntry(proxy->index(1, name)));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(1, name)).toString(), QStringLiteral("Corner"));
        QCOMPARE(rowNames(), QStringList({"Axial", "Concave", "Pulled", "Corner", "Fixed"}));
    }

    void modelLogsFailuresWithoutABoxAndAnswersNothing()
    {
        // The view asks for data while it paints: a box there would come back with every
        // repaint.
        TestModel* model = mModels.value("LevelA");
        mManager->failCells = true;
        // The capture has to exist before the failing calls, which may log as soon as data() is
        // asked.
        testsupport::LogCapture log;
        QVERIFY(!model->data(model->index(0, 0)).isValid());
        // A real paint asks for many cells, so a box raised for a failing cell would show up in
        // the count here.
        view()->grab();
        QCOMPARE(mBoxes.shown.size(), 0);
        QVERIFY(log.contains("ERROR", "cell failed"));
    }

    // Puts one wait cursor on the stack and lets a cell fail. If the failure path popped a cursor
    // too many, the first check would find none; if it left one behind, the single restore would
    // not empty the stack.
    void errorBoxesKeepTheCursorStackBalanced()
    {
        TestModel* model = mModels.value("LevelA");
        mManager->failCells = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        model->data(model->index(0, 0));
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QApplication::restoreOverrideCursor();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void copyThroughASortedProxyCopiesTheSelectedEntry()
    {
        RuleTableView* table = view();
        table->initContextMenu();
        // Order 1 is descending, so the view shows Fixed (14), Corner (13), Pulled (12) and so on.
        // Corner is at proxy row 1 but source row 3, and a copy that forgot to map back would take
        // source row 1, Concave.
        mEditor->sortColumn(column("Toe"), 1);
        const QModelIndex corner = proxyCell("LevelA", "Corner", "Toe");
        QCOMPARE(corner.row(), 1); // 14, 13, 12, ...
        table->selectRow(corner.row());
        QSignalSpy changed(mEditor.get(), &ZELK::RuleTableEditor::dataChangedRequest);
        QSignalSpy inserted(mModels.value("LevelA"), &QAbstractItemModel::rowsInserted);
        // The action is found by its object name, which initContextMenu() gives it, so that call
        // has to come first.
        QAction* copy = table->findChild<QAction*>("copyEntryAction");
        QVERIFY(copy);
        QCOMPARE(copy->text(), QStringLiteral("Copy entry"));
        copy->trigger();
        QCOMPARE(mModels.value("LevelA")->rowCount(), 6);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 3); // announced at Corner's source row
        // The copy follows its source: Corner stays at row 3 and the new entry takes row 4.
        QCOMPARE(rowNames().at(4).left(6), QStringLiteral("Corner"));
        QVERIFY(mModels.value("LevelA")->isModified());
        QVERIFY(changed.count() >= 1);
    }

    // ---- View ---------------------------------------------------------------------------------

    void menuHoldsTheThreeEntryActionsInOrder()
    {
        RuleTableView* table = view();
        table->initContextMenu();
        // The second call is deliberate: setting the menu up again must not add the actions twice,
        // which would make six.
        table->initContextMenu();
        const QList<QAction*> actions = table->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Create entry"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Copy entry"));
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Delete entry"));
        for (QAction* action : actions)
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
        // With this policy Qt builds the menu from the widget's own actions(), so their order in
        // that list is the order in the menu.
        QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    }

    void rightClickSelectsThePointedRowAndHidesDeleteOnAFixedRow()
    {
        RuleTableView* table = view();
        table->initContextMenu();
        table->show();
        table->selectRow(rowOf("Axial"));
        const QModelIndex fixed = proxyCell("LevelA", "Fixed", "Toe");
        // The press has to do two things before a menu could open: move the selection from Axial
        // to the pointed row, and set the delete action's visibility by that row. Fixed is the
        // entry marked editable="false" in the rules.
        QTest::mouseClick(table->viewport(), Qt::RightButton, {}, table->visualRect(fixed).center());
        QVERIFY(!table->deleteAction()->isVisible());
        QCOMPARE(table->selectedIndex().row(), rowOf("Fixed"));
        QTest::mouseClick(table->viewport(), Qt::RightButton, {},
                          table->visualRect(proxyCell("LevelA", "Corner", "Toe")).center());
        QVERIFY(table->deleteAction()->isVisible());
        QCOMPARE(table->selectedIndex().row(), rowOf("Corner"));
        // No cell editor came up.
        QVERIFY(table->viewport()->findChildren<QLineEdit*>().isEmpty());
        // Delete entry from that menu deletes the row pointed at, not the one selected before.
        table->selectRow(rowOf("Axial"));
        QTest::mouseClick(table->viewport(), Qt::RightButton, {},
                          table->visualRect(proxyCell("LevelA", "Corner", "Toe")).center());
        // The scripted answer has to be in place before trigger(), because the question is asked
        // and answered within that call.
        mBoxes.answer = QMessageBox::Ok;
        table->deleteAction()->trigger();
        QVERIFY(!rowNames().contains(QStringLiteral("Corner")));
        QVERIFY(rowNames().contains(QStringLiteral("Axial")));
    }

    void deleteAsksThroughTheOneBox()
    {
        RuleTableView* table = view();
        table->initContextMenu();
        table->selectRow(rowOf("Corner"));
        // Cancel must leave the five rows as they are and also the selection, since the second
        // trigger() relies on Corner still being selected and removes it.
        mBoxes.answer = QMessageBox::Cancel;
        table->deleteAction()->trigger();
        QCOMPARE(mModels.value("LevelA")->rowCount(), 5);
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown.first().title, QStringLiteral("Warning"));
        QCOMPARE(mBoxes.shown.first().text, QStringLiteral("The entry will be deleted for all the levels"));
        QCOMPARE(mBoxes.shown.first().informative, QStringLiteral("Do you want to continue?"));
        mBoxes.answer = QMessageBox::Ok;
        table->deleteAction()->trigger();
        QCOMPARE(mModels.value("LevelA")->rowCount(), 4);
        QVERIFY(!rowNames().contains("Corner"));
    }

    void draggingARowMovesItsSiblingLevels()
    {
        // Moves the first section to position 2, as a drag of the header would: Axial ends up
        // behind Concave and Pulled. The move is made in LevelB to show that it reaches the level
        // before it and the one after it.
        view("LevelB")->verticalHeader()->moveSection(0, 2);
        QCOMPARE(rowNames(), QStringList({"Concave", "Pulled", "Axial", "Corner", "Fixed"}));
        for (const QString& level : kLevels)
            QCOMPARE(entryNames(level), QStringList({"Concave", "Pulled", "Axial", "Corner", "Fixed"}));
        // The header's own order is put back, because the new order now lives in the data. If the
        // section stayed moved as well, the move would be shown twice.
        QCOMPARE(view("LevelB")->verticalHeader()->visualIndex(0), 0);
    }

    void draggingSkipsFilteredSiblingsAndIsRefusedWhileFiltered()
    {
        // The list names each lead type in the table, so no row is hidden. The mere presence of a
        // filter is enough for LevelC to be left out of the move and to refuse one of its own.
        mProxies.value("LevelC")->setColumnFilterList(column("LeadType"), {"A", "N", "R", "X"});
        view("LevelB")->verticalHeader()->moveSection(0, 2);
        QCOMPARE(entryNames("LevelA"), QStringList({"Concave", "Pulled", "Axial", "Corner", "Fixed"}));
        QCOMPARE(entryNames("LevelC"), QStringList({"Axial", "Concave", "Pulled", "Corner", "Fixed"}));

        const QStringList before = rowNames();
        RuleTableView* filtered = view("LevelC");
        filtered->verticalHeader()->moveSection(0, 3);
        QCOMPARE(rowNames(), before);
        // A refused drag must also leave the header as it was, so both ends of the attempted move,
        // positions 0 and 3, are checked.
        QCOMPARE(filtered->verticalHeader()->visualIndex(0), 0);
        QCOMPARE(filtered->verticalHeader()->logicalIndex(3), 3);
    }

    void separatorLineSitsBeforeTheConditionColumns()
    {
        RuleTableView* table = view();
        // The flag changes over when the view paints, so reading it before and after the grab
        // shows that the view's own painting ran.
        const bool toggle = table->paintToggle();
        const QImage image = grabViewport(table);
        QVERIFY(table->paintToggle() != toggle);
        // Rule columns come first, so the section with the number of the rule column count is the
        // first condition column. The line is drawn on the pixel just left of it.
        const int x = table->horizontalHeader()->sectionViewportPosition(mManager->getRuleColumnCount()) - 1;
        const int y = table->visualRect(table->model()->index(0, 0)).center().y();
        QVERIFY2(isBlack(image.pixel(x, y)), qPrintable(QString::number(image.pixel(x, y), 16)));
        // At least one of the pixels six to the left and right must be lighter; otherwise a dark
        // area would pass for a line.
        QVERIFY(!isBlack(image.pixel(x - 6, y)) || !isBlack(image.pixel(x + 6, y)));
    }

    void filterBoxesOnlyOverConditionColumns()
    {
        RuleTableView* table = view();
        QVERIFY(!table->isFilterableColumn(0));
        // The rule column count is also the index of the first condition column, the place where
        // filter boxes have to begin.
        QVERIFY(table->isFilterableColumn(mManager->ruleColumnCount()));
        QVERIFY(!table->sortsOnHeaderClick());
    }

    // ---- Delegate -----------------------------------------------------------------------------

    void delegatePaintsChangedCurrentAndFixedRows()
    {
        RuleTableView* table = view();
        auto* delegate = new ZELK::RuleTableItemDelegate(mEditor.get(), table);
        table->setItemDelegate(delegate);
        // Prepares one row for each look in a single image: Axial changed, Pulled current, Fixed
        // not editable, and Corner with none of these as the plain case.
        mManager->getConditionRows().at(rowOf("Axial"))->dataChanged(true);
        table->setCurrentIndex(proxyCell("LevelA", "Pulled", "Toe"));
        const QImage image = grabViewport(table);
        const QRect axial = table->visualRect(proxyCell("LevelA", "Axial", "Toe"));
        QVERIFY(anyPixel(image, axial, isRed));
        const QRect current = table->visualRect(proxyCell("LevelA", "Pulled", "Toe"));
        const QColor highlight = QApplication::palette(table).highlight().color();
        // The point one pixel inside the top left corner shows the background, away from the text.
        QCOMPARE(QColor(image.pixel(current.topLeft() + QPoint(1, 1))), highlight);
        // Not selected, the current row keeps its text black.
        table->selectionModel()->clearSelection();
        QVERIFY(anyPixel(grabViewport(table), current, isBlack));
        const QRect fixed = table->visualRect(proxyCell("LevelA", "Fixed", "Toe"));
        // 200 * 80/255 + 255 * 175/255 is about 238, the grey expected here. Two steps either way
        // allow for rounding, and equal channels make sure it is a grey.
        const QColor grey(image.pixel(fixed.topLeft() + QPoint(1, 1)));
        // 200 at alpha 80 over the white of the view.
        QVERIFY2(qAbs(grey.red() - 238) <= 2 && grey.red() == grey.green() && grey.green() == grey.blue(),
                 qPrintable(grey.name()));
        const QRect corner = table->visualRect(proxyCell("LevelA", "Corner", "Toe"));
        QCOMPARE(QColor(image.pixel(corner.topLeft() + QPoint(1, 1))), QColor(Qt::white));

        QStyleOptionViewItem option;
        // A changed cell overrides the colour passed in with red and turns bold on. The same
        // option goes in again for the unchanged case, so bold has to be switched off explicitly
        // and not just left alone.
        delegate->setCellTextStyle(option, true, Qt::blue);
        QCOMPARE(option.palette.color(QPalette::Text), QColor(Qt::red));
        QVERIFY(option.font.bold());
        delegate->setCellTextStyle(option, false, Qt::blue);
        QCOMPARE(option.palette.color(QPalette::Text), QColor(Qt::blue));
        QVERIFY(!option.font.bold());
    }

    void delegateConvertsValueLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("converted");
        // Typed in the shown units (mode 1 mm, mode 2 mil), kept in mil.
        QTest::newRow("mm to mil") << "25.4,50.8 mm" << 1 << "1000,2000";
        QTest::newRow("mil stays") << "1000" << 2 << "1000";
        QTest::newRow("sign kept") << "-2.5" << 2 << "-2.5";
        QTest::newRow("a half") << "0.5" << 0 << "0.5";
        QTest::newRow("no digits") << "mil" << 0 << "0";
        // An empty part between commas counts as 0 and keeps its place, so the number of values
        // stays the same. A wholly empty text, in the next row, stays empty and does not become 0.
        QTest::newRow("empty part") << "1,,2" << 0 << "1,0,2";
        QTest::newRow("empty") << "" << 1 << "";
    }
    void delegateConvertsValueLists()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(QString, converted);
        ZELK::RuleTableItemDelegate delegate(nullptr, view());
        QCOMPARE(delegate.convertValueList(text, mode), converted);
    }

    void delegateCommitsLineEditTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("unitsMode");
        QTest::addColumn<int>("columnType");
        QTest::addColumn<QString>("stored");
        // A typed length means the units the cell shows; it is kept in mil.
        QTest::newRow("length in mil") << "25 mil" << 2 << 3 << "25";
        // 0.5 / 0.0254 is 19.68503937, kept with six decimals as 19.685039. The typed text names
        // no unit, so the units mode decides.
        QTest::newRow("length shown in mm") << "0.5" << 1 << 3 << "19.685039";
        QTest::newRow("negative length") << "-5" << 2 << 3 << "-5";
        // The leading equals sign and the unit are dropped, and the bare number is stored. In the
        // row below, a percentage keeps its sign, since without it the value would read as a
        // length.
        QTest::newRow("length or percent") << "= 25 mil" << 2 << 8 << "25";
        QTest::newRow("percentage") << "12%" << 2 << 8 << "12%";
        // A text the cell cannot read is not stored, nor any part of it.
        QTest::newRow("exponent refused") << "1e3" << 2 << 3 << "10";
        QTest::newRow("unknown unit refused") << "5 inch" << 2 << 3 << "10";
        QTest::newRow("comparison refused in a result") << "<= 25" << 2 << 3 << "10";
    }
    void delegateCommitsLineEditTexts()
    {
        QFETCH(QString, typed);
        QFETCH(int, unitsMode);
        QFETCH(int, columnType);
        QFETCH(QString, stored);
        ZELK::RuleTableItemDelegate delegate(nullptr, view());
        LineEdit edit(nullptr, 8, QStringLiteral("mil"));
        edit.setText(typed);
        const QModelIndex toe = proxyCell("LevelA", "Axial", "Toe");
        delegate.commitLineEditText(&edit, nullptr, toe, unitsMode, columnType);
        // Reads the stored rule value instead of the cell text, which would add the unit and round
        // the number.
        const ZELK::LeadRuleConditionPtr entry = mManager->getLeadRuleConditions("LevelA").at(rowOf("Axial"));
        QCOMPARE(entry->getRule("Toe")->getStrValue(), stored);
    }

    void anUnchangedCellIsNotWritten()
    {
        // The cell shows three decimals of what is stored: taking the shown text back would cut
        // the stored value.
        ZELK::RuleTableItemDelegate delegate(nullptr, view());
        const QModelIndex toe = proxyCell("LevelA", "Axial", "Toe");
        LineEdit first(nullptr, 8, QStringLiteral("mil"));
        first.setText(QStringLiteral("12.34567"));
        delegate.commitLineEditText(&first, nullptr, toe, 2, 3);
        QCOMPARE(toe.data().toString(), QStringLiteral("12.346 mil"));
        // The first commit changed the cell and set the flag, so it is cleared here to make the
        // second commit's effect visible.
        mModels.value("LevelA")->setModified(false);
        LineEdit again(nullptr, 8, QStringLiteral("mil"));
        // Takes the text the cell shows, "12.346 mil", as an editor opened on it and left
        // untouched would. Storing that would turn 12.34567 into 12.346, so the commit has to
        // compare with the shown text and do nothing.
        again.setText(toe.data().toString());
        delegate.commitLineEditText(&again, nullptr, toe, 2, 3);
        const ZELK::LeadRuleConditionPtr entry = mManager->getLeadRuleConditions("LevelA").at(rowOf("Axial"));
        QCOMPARE(entry->getRule("Toe")->getStrValue(), QStringLiteral("12.34567"));
        QVERIFY(!mModels.value("LevelA")->isModified());
    }

    void delegateLaysOutAtMostAHundredLines()
    {
        ZELK::RuleTableItemDelegate delegate(nullptr, view());
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 400, 20);
        int lines = 0;
        int width = 0;
        // The line count and the width come back through the last two arguments. Each newline in
        // the text starts a line of its own.
        delegate.layoutCellText(QStringLiteral("a\nb\nc"), option.font, option, lines, width);
        QCOMPARE(lines, 3);
        QStringList many;
        for (int line = 0; line < 150; ++line)
            many << QStringLiteral("x");
        // 150 lines are offered and the count stops at MaxCellLines, which bounds the work and the
        // height a single cell can ask for.
        delegate.layoutCellText(many.join('\n'), option.font, option, lines, width);
        QCOMPARE(lines, ZELK::RuleTableItemDelegate::MaxCellLines);
    }

    void delegateMeasuresCombosAndGivesNoEditor()
    {
        ZELK::RuleTableItemDelegate delegate(nullptr, view());
        QComboBox combo;
        QCOMPARE(delegate.comboBoxTextWidth(&combo, &combo), 0);
        QCOMPARE(delegate.comboBoxTextWidth(nullptr, &combo), 0);
        combo.addItems({"ab", "abcdef"});
        // The width is an estimate: the length of the longest item, six letters in "abcdef", times
        // the average character width of the font. An empty combo and a null one both give 0.
        QCOMPARE(delegate.comboBoxTextWidth(&combo, &combo), QFontMetrics(combo.font()).averageCharWidth() * 6);
        // The base delegate gives no editor even for a valid cell, so its caller has to expect
        // null.
        QVERIFY(delegate.createEditor(view(), QStyleOptionViewItem(), proxyCell("LevelA", "Axial", "Toe")) == nullptr);
        QSignalSpy info(&delegate, &ZELK::RuleTableItemDelegate::infoTextUpdate);
        delegate.showInfoText(QStringLiteral("help"));
        QCOMPARE(info.count(), 1);
    }

    // ---- Editor base --------------------------------------------------------------------------

    void pendingChangesAskOnlyExistingSets()
    {
        // Gone is listed by the facade but does not exist, so it has to be skipped before
        // hasChanges() is asked, as the single recorded event shows.
        mFacade->names = QStringList({"Gone", kSet});
        mFacade->existing = QStringList({kSet});
        QVERIFY(!mEditor->hasPendingChanges());
        QCOMPARE(mEditor->events, QStringList({"hasChanges Demo"}));
        mManager->getConditionRows().at(rowOf("Pulled"))->dataChanged(true);
        QVERIFY(mEditor->hasPendingChanges());
        // With no sets listed the answer is false, although Pulled's change mark is still set: the
        // marks are reached through the list of sets.
        mFacade->names.clear();
        QVERIFY(!mEditor->hasPendingChanges());
    }

    void commitChangesLeavesThePageFirstAndCommitsEachChangedSetOnce()
    {
        // Other gets a manager of its own, so the marks set on Demo's rows do not make it look
        // changed. It must end up without a commit.
        auto* other = new TestModel(mEditor.get(), std::make_shared<TestManager>(*mRules));
        other->createManager("Other");
        mEditor->models.insert("Other", other);
        mFacade->names = QStringList({kSet, "Other", "Gone"});
        mFacade->existing = QStringList({kSet, "Other"});
        mModels.value("LevelA")->setModified(true);
        mManager->getConditionRows().at(rowOf("Pulled"))->dataChanged(true);
        mEditor->commitChanges();
        // The page is told to let go, with index -1, before a set is looked at, so that whatever
        // it does on losing focus still happens ahead of the commit.
        QCOMPARE(mEditor->events.mid(0, 2), QStringList({"tableType", "focusLost -1"}));
        // Demo is changed twice over, by the model's flag and by a row's mark, yet gets one
        // commit. The 7 is the type from getTableType() and the 1 says that the marks are reset,
        // which the next checks confirm.
        QCOMPARE(mModels.value("LevelA")->commits, QStringList({"Demo/7/1"}));
        QVERIFY(other->commits.isEmpty());
        QVERIFY(!mModels.value("LevelA")->isModified());
        QVERIFY(!mManager->getConditionRows().at(rowOf("Pulled"))->dataChanged());
        QVERIFY(!mEditor->events.contains("hasChanges Gone"));

        // Without sets there is nothing to commit, but the page still has to be left in the same
        // way.
        mFacade->names.clear();
        mEditor->events.clear();
        mEditor->commitChanges();
        QCOMPARE(mEditor->events, QStringList({"tableType", "focusLost -1"}));
    }

    void commitSupplierKeepsTheChangeMarks()
    {
        mManager->getConditionRows().at(rowOf("Pulled"))->dataChanged(true);
        mEditor->commitSupplier(kSet);
        // The last part is 0 here, where commitChanges() passes 1: a commit of a single set keeps
        // the row marks, so the page still counts as changed afterwards.
        QCOMPARE(mModels.value("LevelA")->commits, QStringList({"Demo/7/0"}));
        QVERIFY(mManager->getConditionRows().at(rowOf("Pulled"))->dataChanged());
        // A name without a set must be passed over quietly, leaving the one earlier commit as the
        // only record.
        mEditor->commitSupplier("Gone");
        QCOMPARE(mModels.value("LevelA")->commits.size(), 1);
    }

    void resetAndChangedStateOfAModel()
    {
        TestModel* model = mModels.value("LevelA");
        // A model counts as changed through a marked row or through its own modified flag. The
        // test sets one after the other, with a reset between them, to show that either is enough.
        QVERIFY(!mEditor->isModelChanged(model));
        mManager->getConditionRows().at(rowOf("Pulled"))->dataChanged(true);
        QVERIFY(mEditor->isModelChanged(model));
        QVERIFY(!mEditor->resetChanges(model));
        QVERIFY(!mEditor->isModelChanged(model));
        model->setModified(true);
        QVERIFY(mEditor->isModelChanged(model));
    }

    void sortColumnOrders_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("dynamic");
        QTest::newRow("ascending") << 0 << QStringList({"10 mil", "11 mil", "12 mil", "13 mil", "14 mil"}) << true;
        QTest::newRow("descending") << 1 << QStringList({"14 mil", "13 mil", "12 mil", "11 mil", "10 mil"}) << true;
        QTest::newRow("source order") << 2 << QStringList({"10 mil", "11 mil", "12 mil", "13 mil", "14 mil"}) << false;
    }
    void sortColumnOrders()
    {
        QFETCH(int, order);
        QFETCH(QStringList, shown);
        QFETCH(bool, dynamic);
        RuleTableSortFilterProxyModel* proxy = mProxies.value("LevelA");
        // Sorts downwards first, so that each order has something to undo. Without this the
        // "source order" row would pass even if sortColumn() did nothing.
        mEditor->sortColumn(column("Toe"), 1);
        mEditor->sortColumn(column("Toe"), order);
        QStringList texts;
        for (int row = 0; row < proxy->rowCount(); ++row)
            texts << proxy->index(row, column("Toe")).data().toString();
        QCOMPARE(texts, shown);
        // Ascending and source order look alike here because the Toe values already rise with the
        // rows; the proxy's dynamic sorting, off for order 2, tells them apart.
        QCOMPARE(proxy->dynamicSortFilter(), dynamic);
    }

    void alignColumnWidthsAddsTwentyPixelsOnceTheTableIsShown()
    {
        RuleTableView* table = view();
        table->resizeColumnsToContents();
        QList<int> expected;
        QList<int> before;
        for (int section = 0; section < table->horizontalHeader()->count(); ++section) {
            // The expected width starts from the wider of header and contents and adds 20. It is
            // worked out before the alignment, since afterwards columnWidth() would already
            // contain the margin.
            expected << qMax(table->horizontalHeader()->sectionSizeHint(section), table->columnWidth(section)) + 20;
            before << table->columnWidth(section);
        }
        // A table not shown (another page's or level's) is aligned when it is shown.
        mEditor->alignColumnWidths(table);
        for (int section = 0; section < before.size(); ++section)
            QCOMPARE(table->columnWidth(section), before.at(section));
        // Showing the page shows the table in it, and the alignment that was put off has to happen
        // then, without a second call.
        mEditor->show();
        QVERIFY(QTest::qWaitForWindowExposed(mEditor.get()));
        for (int section = 0; section < expected.size(); ++section)
            QCOMPARE(table->columnWidth(section), expected.at(section));
        // Shown, at once.
        table->resizeColumnsToContents();
        mEditor->alignColumnWidths(table);
        for (int section = 0; section < expected.size(); ++section)
            QCOMPARE(table->columnWidth(section), expected.at(section));
    }

    void redrawHeaderFiltersShowsTheProxysFilters()
    {
        RuleTableView* table = view();
        const int leadType = column("LeadType");
        table->filterChanged(leadType, {"N"});
        // Rebuilding the header loses the choice in the box while the proxy keeps filtering by N.
        // This is the mismatch that redrawHeaderFilters() has to repair.
        table->updateHeader(); // the boxes built afresh show no choice
        QCOMPARE(table->filterHeader()->filterBox(leadType)->currentText(),
                 TableViewWithFilterboxesHeader::allItemText());
        mEditor->modelRequests.clear();
        mEditor->redrawHeaderFilters(table);
        QCOMPARE(mEditor->modelRequests, QList<int>({7}));
        QCOMPARE(table->filterHeader()->filterBox(leadType)->currentText(), QStringLiteral("N"));
        // Putting the choice back into the box must not disturb the proxy: the filter is still N,
        // and there is still exactly one.
        QCOMPARE(mProxies.value("LevelA")->columnFilter(leadType), QStringList({"N"}));
        QCOMPARE(mProxies.value("LevelA")->columnFilterCount(), 1);
    }

    // ---- List filter --------------------------------------------------------------------------

    void listFilterLabelsAndPictures()
    {
        const QString pictures = mDir.path() + "/pictures/";
        QDir().mkpath(pictures);
        // There is no fp_a.png on purpose. The suffixes are tried in their order, so the second
        // one, with the green picture, has to win over the blue third. For xx there is no picture
        // at all, and it gets no button.
        writePicture(pictures + "fp_b.png", Qt::green);
        writePicture(pictures + "fp_c.png", Qt::blue);
        mDir.write("names/ctype_fp.str", "Flat Package\n");
        mDir.write("descriptions/ctype_fp.str", "Flat pack.\nTwo rows of leads. " + QByteArray(60, 'w') + " end");
        ZELK::ListFilterForFilterableTable strip;
        QCOMPARE(strip.objectName(), QStringLiteral("ListFilterForFilterableTableWidget"));
        QCOMPARE(strip.windowTitle(), QStringLiteral("Form"));
        strip.setItems(view(), column("LeadType"), mDir.path() + "/names/ctype_", mDir.path() + "/descriptions/ctype_",
                       pictures, {"fp-Flat Pack", "xx"}, "_a.png;_b.png;_c.png");
        const QList<QToolButton*> buttons = strip.buttons();
        QCOMPARE(buttons.size(), 1);
        // The key is turned to upper case, and the label's text comes from the name file, "Flat
        // Package", in place of the "Flat Pack" in the item. itemKey() takes the part before the
        // dash back out.
        QCOMPARE(buttons.first()->text(), QStringLiteral("FP-Flat Package"));
        QCOMPARE(ZELK::ListFilterForFilterableTable::itemKey(buttons.first()->text()), QStringLiteral("FP"));
        QCOMPARE(buttons.first()->icon().pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::green));
        // The first line of the description is set off as a head by a blank line, a sentence end
        // starts a new line, and the 60-letter word is put on a line of its own.
        QCOMPARE(buttons.first()->toolTip(),
                 QStringLiteral("Flat pack.\n\nTwo rows of leads.\n\n") + QString(60, 'w') + QStringLiteral(" \nend"));
        QCOMPARE(buttons.first()->size(), QSize(80, 80));
        QVERIFY(buttons.first()->isCheckable());
    }

    void listFilterFindsTheBuiltInPictures_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("suffixes");
        // Two suffixes are given because the leaded picture is tried first and the non-leaded one
        // serves where there is none. The pictures come from the program's Qt resources.
        QTest::newRow("package families")
            << "ctypes/"
            << QStringList({"at-Array", "cc-Chip Carrier", "cy-Cylinder", "db-Disc Button", "fm-Flange Mount",
                            "fp-Flat Pack", "ga-Grid Array", "ip-In Line", "lf-Long Form", "ma-Micro Assembly",
                            "pm-Post Mount", "so-Small Outline", "xc-Connector", "xd-Discrete", "xh-Hardware",
                            "xs-Switch", "xx-Other"})
            << "_body_leaded.jpg;_body_non-leaded.jpg";
        QTest::newRow("lead types") << "ltypes/"
                                    << QStringList({"A-Post Terminal", "B-Ball", "C-C Bend", "F-Flat", "G-Gullwing",
                                                    "J-J Bend", "L-L Bend", "M-Column", "N-No Lead", "R-Wraparound",
                                                    "S-S Bend", "U-J Inverted"})
                                    << ".jpg";
    }
    void listFilterFindsTheBuiltInPictures()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, items);
        QFETCH(QString, suffixes);
        ZELK::ListFilterForFilterableTable strip;
        strip.setItems(view(), column("LeadType"), QString(), QString(), ":/Resources/Resources/" + folder, items,
                       suffixes);
        const QList<QToolButton*> buttons = strip.buttons();
        // An item without a picture gets no button, so an equal count already proves that a
        // picture was found for each one.
        QCOMPARE(buttons.size(), items.size());
        for (int item = 0; item < items.size(); ++item) {
            // Both sides go to upper case, since the strip changes the case of the key and the
            // items are written here with small letters.
            QCOMPARE(buttons.at(item)->text().toUpper(), items.at(item).toUpper());
            QVERIFY2(!buttons.at(item)->icon().pixmap(60, 60).isNull(), qPrintable(items.at(item)));
        }
    }

    void listFilterToolTips_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("tip");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("head only") << "  Head  "
                                   << "Head";
        QTest::newRow("sentence ends its line") << "H\nOne two. Three"
                                                << "H\n\nOne two.\nThree";
        // The breaks come before and after the long word and the spaces stay at the line ends, so
        // "ab " and the word each keep one.
        QTest::newRow("long word alone") << "H\nab " + QString(60, 'x') + " cd"
                                         << "H\n\nab \n" + QString(60, 'x') + " \ncd";
    }
    void listFilterToolTips()
    {
        QFETCH(QString, description);
        QFETCH(QString, tip);
        QCOMPARE(ZELK::ListFilterForFilterableTable::toolTipText(description), tip);
    }

    void listFilterKeepsButtonsAndFilterInStep()
    {
        const QString pictures = mDir.path() + "/pictures/";
        QDir().mkpath(pictures);
        for (const char* key : {"a", "n", "r"})
            writePicture(pictures + key + ".png", Qt::gray);
        RuleTableView* table = view();
        const int leadType = column("LeadType");
        ZELK::ListFilterForFilterableTable strip;
        strip.setItems(table, leadType, QString(), QString(), pictures, {"a-Axial", "n-No Lead", "r-Wrap"}, ".png");
        const QList<QToolButton*> buttons = strip.buttons();
        QCOMPARE(buttons.size(), 3);
        // The table holds lead types A, N and R, so the three buttons start enabled. Type X of the
        // Fixed entry has no button here.
        for (QToolButton* button : buttons)
            QVERIFY2(button->isEnabled(), qPrintable(button->text()));
        RuleTableSortFilterProxyModel* proxy = mProxies.value("LevelA");

        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QCOMPARE(proxy->columnFilter(leadType), QStringList({"A"}));
        QCOMPARE(proxy->rowCount(), 1);
        // A second click on the same button takes its value out again. With no value left the
        // filter is removed altogether, not kept as an empty list that would let no row through.
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QVERIFY(!proxy->filtersExist());
        QCOMPARE(proxy->rowCount(), 5);

        // The header's box chose a value: the buttons follow, the filter is not set again.
        table->filterChanged(leadType, {"n"});
        QVERIFY(!buttons.at(0)->isChecked());
        QVERIFY(buttons.at(1)->isChecked());
        QCOMPARE(proxy->columnFilter(leadType), QStringList({"n"}));
        table->filterCleared(leadType);
        QVERIFY(!buttons.at(1)->isChecked());

        // Another column leaves no A and no R: after the delay A is off, unchecked and dropped.
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QCOMPARE(proxy->columnFilter(leadType), QStringList({"A", "N"}));
        // 11 mil and 12 mil are Concave and Pulled, both of lead type N, so neither A nor R has a
        // row left. The lead type filter still names A until the buttons are brought up to date.
        table->filterChanged(column("Toe"), {"11 mil", "12 mil"});
        QVERIFY(buttons.at(0)->isEnabled());
        // The update of the buttons runs on a timer, which is why A is still enabled in the line
        // above. The wait has to be longer than that delay and has to run the event loop.
        QTest::qWait(60);
        QVERIFY(!buttons.at(0)->isEnabled());
        QVERIFY(!buttons.at(0)->isChecked());
        QVERIFY(buttons.at(1)->isEnabled());
        QVERIFY(!buttons.at(2)->isEnabled());
        // Dropping A keeps the filter equal to the checked buttons; a disabled button could not be
        // clicked to take its value out.
        QCOMPARE(proxy->columnFilter(leadType), QStringList({"N"}));
        table->filterCleared(column("Toe"));
        QTest::qWait(60);
        // With the other column's filter gone, rows of type A are back, so the button can be used
        // again after the same delay.
        QVERIFY(buttons.at(0)->isEnabled());
    }
};

// Makes a main() with a QApplication, which the widgets need. The .moc include below it brings in
// the generated code for the two Q_OBJECT classes defined in this source file, without which it
// would not link.
QTEST_MAIN(RuleTableWidgetsTest)
#include "ruletablewidgets_test.moc"
