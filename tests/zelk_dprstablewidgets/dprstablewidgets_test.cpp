// The Attribute Assignment page as a person uses it, offscreen, on a copy of the demo sets: the
// six table models and their cell editors, tab switches that apply a table, saving, the close
// question, the panel's tab and its Test button reaching the attribute-assignment run. Every box
// is answered through the message box's seam and recorded.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QValidator>

#include <memory>
#include <string>
#include <vector>

#include "DemoSets.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_dprstable.h"
#include "zelk_dprstablewidgets.h"
#include "zelk_editors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"

// The compiled-in pictures, taken away and put back by the test of a missing mark picture.
int qInitResources_zelk_icons();
// Qt's resource compiler generates both functions at global scope, so these declarations have to
// stay outside the namespaces below.
int qCleanupResources_zelk_icons();

using ZELK::DprsEditor;
using ZELK::RuleTableModel;
using ZELK::RuleTableSortFilterProxyModel;

namespace {

// This set is the current one once the demo is open, so a new page shows it first.
const QString kMine = ZELK::Storage::MyClassifications;
const QString kQuick = QStringLiteral("Quick Turn Proto");

// Columns of the Components table: rules first, then conditions.
constexpr int ComponentIgnoreColumn = 0;
constexpr int FiducialCountColumn = 5;
constexpr int FiducialDistanceColumn = 6;
// The eight rule columns take 0 to 7, so the condition columns start at 8.
constexpr int PackageTypeColumn = 8;
constexpr int RefdesColumn = 9;
// Rows of the demo Components table.
constexpr int FinePitchArrayRow = 0;
// This row starts with "Component Ignore" at "Yes", while row 0 starts without that rule. The
// tests pick the row by the start they need.
constexpr int SmallPassiveRow = 2;

// The value of a condition's "STANDARD" rule in the facade's table; null when it has none.
QString facadeRule(int type, const QString& set, const QString& condition, const QString& rule)
{
    // This reads what has been applied to the facade, not what a page still holds in its models,
    // which is how the tests tell the two stages apart. Null entries in the list are passed over.
    for (const UlmarGenerics::LeadRule* each :
         ZELK::SingleToneManager::GetInstance()->getStandardRules(type, set, condition))
        if (each && each->getName() == rule)
            return each->getStrValue();
    // A null string equals an empty one under ==, so a test that must tell a missing rule from an
    // empty value asks isNull().
    return QString();
}

// The editor the view made for the cell, as a person opens it.
template <typename Editor>
Editor* openEditor(RuleTableView* view, const QModelIndex& index)
{
    // Editors closed before are gone first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The cell is made current before it is edited, in the order in which a person reaches it.
    view->setCurrentIndex(index);
    view->edit(index);
    // Item views make their editors children of the viewport. An old editor still waiting for
    // deletion could be found here in place of the new one, hence the flush above. The result is
    // null when the cell has no editor of the asked type.
    return view->viewport()->findChild<Editor*>();
}

// Return in the editor, as a person ends an edit; the view commits and closes it in its next
// round of events (call inside a test function: it verifies).
void pressReturn(RuleTableView* view, QWidget* editor)
{
    // The spy has to exist before the key is pressed, because closeEditor may be emitted during
    // the key press itself or only later from the event loop. The count covers the first case, and
    // the wait of up to two seconds covers the second.
    QSignalSpy closed(view->itemDelegate(), &QAbstractItemDelegate::closeEditor);
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(closed.count() > 0 || closed.wait(2000));
}

// One call of the run command as the host received it, together with the facade's rule at that
// moment. Reading the rule during the call is what proves that the edit was applied before the
// run.
struct RunCall {
    std::string groups;
    std::string supplier;
    QString ruleSeenByTheRun;
};

} // namespace

// QtTest runs the private slots as tests, with init() before and cleanup() after each of them, so
// they share the demo sets and the box record but not their contents. A helper without parameters,
// such as loadQuickTurn(), has to stay out of the slots section, or it would be run as a test too.
class DprsTableWidgetsTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    // Boxes are recorded in shown instead of waiting for a person. A test that expects a question
    // puts its reply into answer beforehand.
    testsupport::ScriptedBoxes mBoxes;

    // Loads the second demo set, keeping the first current.
    void loadQuickTurn()
    {
        ZELK::SingleToneManager* facade = mDemo.facade();
        // Making a set current also loads it, so the second switch puts the first set back without
        // unloading this one.
        QVERIFY(facade->setCurrentSupplier(kQuick));
        QVERIFY(facade->setCurrentSupplier(kMine));
        QVERIFY(facade->supplierExists(kQuick));
    }
    // Sets the Components table's "Component Ignore" of the row through the set's proxy.
    void editComponentIgnore(DprsEditor& page, const QString& set, int row, const QString& value)
    {
        // The row counts in the proxy, that is, after sorting and filtering. The edit stays in the
        // page's model; it reaches the facade only when the page applies it.
        RuleTableSortFilterProxyModel* proxy = page.getOrCreateProxyModel(set, 0);
        QVERIFY(proxy);
        QVERIFY(proxy->setCellText(proxy->index(row, ComponentIgnoreColumn), value, Qt::EditRole));
        QCOMPARE(proxy->index(row, ComponentIgnoreColumn).data().toString(), value);
    }
    // Shown, as a person sees it, at a size that holds the columns the tests use.
    static void showAtTestSize(QWidget& page)
    {
        page.resize(900, 600);
        page.show();
    }
    // The widget is looked up by its object name, so renaming it in the page breaks the tests that
    // go through here.
    QTabWidget* tabsOf(DprsEditor& page) { return page.findChild<QTabWidget*>(QStringLiteral("dprsTabWidget")); }
    void clickTab(DprsEditor& page, int tab)
    {
        QTabBar* bar = tabsOf(page)->tabBar();
        // The click goes to the middle of the tab's rectangle, which needs a bar that has been
        // laid out. The tests that click tabs therefore show the page first.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCOMPARE(tabsOf(page)->currentIndex(), tab);
    }
    QString infoText(DprsEditor& page) { return page.findChild<QLabel*>(QStringLiteral("rulesInfoLabel"))->text(); }

private slots:
    void init()
    {
        mDemo.open();
        // The record is cleared after the demo is opened, so a box shown while opening does not
        // count in a test.
        mBoxes.clear();
    }
    void cleanup()
    {
        // Commands added by a test can hold references to its local variables, as the one that
        // records runs does. Resetting the host here removes them before the next test starts,
        // also after a failed check.
        linehost::reset();
        mDemo.close();
    }

    // ---- Models

    void everyLoadedSetHasSixModelsAndTheFirstSetShowsItsComponents()
    {
        // The second set has to be loaded before the page is made, because the page builds its
        // models for the sets the facade holds at that time.
        loadQuickTurn();
        // The captured log only serves as the failure text, to show why a box came up.
        testsupport::LogCapture log;
        DprsEditor page;
        QVERIFY2(mBoxes.shown.isEmpty(), log.allLines().c_str());
        for (const QString& set : {kMine, kQuick})
            for (int type = 0; type < DprsEditor::TableCount; ++type) {
                QVERIFY2(page.hasModel(set, type), qPrintable(QStringLiteral("%1 %2").arg(set).arg(type)));
                // The expected class is taken from a fresh model of the same type, so no class
                // names are written down here.
                QCOMPARE(page.getModel(set, type)->metaObject()->className(),
                         ZELK::createDprsTableModel(type, &page)->metaObject()->className());
            }
        // The types run from 0 to 5, so 6 is the first one without a table.
        QVERIFY(!page.hasModel(kMine, 6));
        QCOMPARE(page.getCurrentSupplier(), kMine);
        // The table is named "Component" while its tab reads "Components" below. They are two
        // separate texts, and one cannot stand in for the other.
        QCOMPARE(page.getCurrentTableName(), QStringLiteral("Component"));
        QCOMPARE(tabsOf(page)->currentIndex(), 0);
        QCOMPARE(page.getCurrentView(), page.tableView(0));
        // The view shows the proxy of the set, not the table model beneath it, so indexes taken
        // from the view are proxy indexes.
        QCOMPARE(page.getCurrentView()->model(), page.getTableModelMap(0)->value(kMine));
        QCOMPARE(page.getCurrentView()->model()->rowCount(), 4);
        const QStringList tabTexts = {"Components", "Fiducials", "Restrictions", "Test Points", "Holes", "Ignore"};
        for (int tab = 0; tab < tabTexts.size(); ++tab)
            QCOMPARE(tabsOf(page)->tabText(tab), tabTexts.at(tab));
        QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("testButton"))->maximumSize(), QSize(84, 24));
        QVERIFY(infoText(page).isEmpty());
    }

    void aModelBindsOnceAndOnlyToASetTheFacadeHolds()
    {
        DprsEditor page;
        for (int type = 0; type < DprsEditor::TableCount; ++type) {
            // The model belongs to the test and is deleted at the end of each pass, before the
            // page goes.
            std::unique_ptr<ZELK::DprsTableModel> model(ZELK::createDprsTableModel(type, &page));
            // A refused set leaves the model without a manager but still usable: the next call
            // binds the same model to a set that exists.
            QVERIFY(!model->createManager(QStringLiteral("No Such Set")));
            QVERIFY(!model->getManager());
            QVERIFY(model->createManager(kMine));
            const std::shared_ptr<ZELK::RuleTableManager> first = model->getManager();
            QVERIFY(first);
            QCOMPARE(std::dynamic_pointer_cast<ZELK::DprsTableManager>(first)->tableType(), type);
            // Binding again reports success and keeps the manager object, so edits held in it are
            // not lost by a second call.
            QVERIFY(model->createManager(kMine));
            QCOMPARE(model->getManager(), first);
        }
        // A type without a table gives no model at all, so a caller with an unchecked type has to
        // test the result.
        QVERIFY(!ZELK::createDprsTableModel(6, &page));
    }

    void everyCellOfEveryTableIsEditable()
    {
        DprsEditor page;
        for (int type = 0; type < DprsEditor::TableCount; ++type) {
            RuleTableModel* model = page.getModel(kMine, type);
            // An empty table would let the loops below pass without checking a single cell.
            QVERIFY(model->rowCount() > 0 && model->columnCount() > 0);
            // An invalid index, which stands for the table's background, takes no flags.
            QCOMPARE(model->flags(QModelIndex()), Qt::NoItemFlags);
            for (int row = 0; row < model->rowCount(); ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    QVERIFY2(model->flags(model->index(row, column)) ==
                                 (Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled),
                             qPrintable(QStringLiteral("table %1 cell %2,%3").arg(type).arg(row).arg(column)));
        }
    }

    // ---- Cell editors

    void optionCellsOfferTheColumnOptionsWithAnEmptyFirstEntryOnlyInConditions()
    {
        DprsEditor page;
        showAtTestSize(page);
        RuleTableView* view = page.tableView(0);
        const std::shared_ptr<ZELK::RuleTableManager> manager = page.getManager(kMine, 0);
        struct Row {
            int column;
            bool emptyFirst;
        };
        // One rule column and one condition column stand for the two kinds. Only the condition
        // offers an empty first entry, which allows for a condition that is not set.
        for (const Row& row : {Row{ComponentIgnoreColumn, false}, Row{PackageTypeColumn, true}}) {
            const QModelIndex index = view->model()->index(FinePitchArrayRow, row.column);
            auto* combo = openEditor<QComboBox>(view, index);
            QVERIFY2(combo, qPrintable(QString::number(row.column)));
            QStringList items;
            for (int item = 0; item < combo->count(); ++item) {
                items << combo->itemText(item);
                // The item data is true for the empty entry as well, so it cannot be used to tell
                // that entry from the others.
                QCOMPARE(combo->itemData(item), QVariant(true));
            }
            // The expected options come from the manager for the same cell, so this checks that
            // the editor passes them on in full and in order, whatever the table defines.
            QStringList expected = manager->getColumnOptions(index);
            QVERIFY(!expected.isEmpty());
            if (row.emptyFirst)
                expected.prepend(QString());
            QCOMPARE(items, expected);
            QCOMPARE(infoText(page), QStringLiteral("Select from availabe options from drop down list"));
            // Escape ends the edit without a write, so the second pass starts from an unchanged
            // table.
            QTest::keyClick(combo, Qt::Key_Escape);
        }
    }

    void anUnchangedOptionWritesNothingAndAChosenOneIsWritten()
    {
        DprsEditor page;
        showAtTestSize(page);
        RuleTableView* view = page.tableView(0);
        RuleTableModel* model = page.getModel(kMine, 0);
        // The spy watches the table model beneath the proxy, where a write from the editor
        // arrives.
        QSignalSpy written(model, &QAbstractItemModel::dataChanged);
        const QModelIndex index = view->model()->index(SmallPassiveRow, ComponentIgnoreColumn);
        QCOMPARE(index.data().toString(), QStringLiteral("Yes"));
        auto* combo = openEditor<QComboBox>(view, index);
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), QStringLiteral("Yes"));
        // Ending the edit with the old choice still counts as no edit: there is no dataChanged and
        // no change mark. A text cell behaves differently, as the next test shows.
        pressReturn(view, combo);
        QCOMPARE(written.count(), 0);
        QVERIFY(!page.isModelChanged(model));

        // The first combo box is done for once its edit has ended, and openEditor() carries out
        // its pending deletion, so the pointer has to be taken anew.
        combo = openEditor<QComboBox>(view, index);
        QVERIFY(combo);
        combo->setCurrentIndex(combo->findText(QStringLiteral("No")));
        // The spy starts after the editor is open, so the hint shown on opening is not counted and
        // the single text left is the empty one that clears the label. The signal is named as a
        // string because itemDelegate() returns the base delegate type, which does not declare it.
        QSignalSpy infoTexts(view->itemDelegate(), SIGNAL(infoTextUpdate(QString)));
        pressReturn(view, combo);
        QCOMPARE(written.count(), 1);
        QCOMPARE(index.data().toString(), QStringLiteral("No"));
        QVERIFY(page.isModelChanged(model));
        QCOMPARE(infoTexts.count(), 1);
        QCOMPARE(infoTexts.at(0).at(0).toString(), QString());
    }

    void aTextCellTakesUpTo255CharactersAndIsWrittenEvenUnchanged()
    {
        DprsEditor page;
        showAtTestSize(page);
        RuleTableView* view = page.tableView(0);
        RuleTableModel* model = page.getModel(kMine, 0);
        QSignalSpy written(model, &QAbstractItemModel::dataChanged);
        const QModelIndex index = view->model()->index(SmallPassiveRow, RefdesColumn);
        const QString shown = index.data().toString();
        QVERIFY(!shown.isEmpty());
        auto* edit = openEditor<QLineEdit>(view, index);
        QVERIFY(edit);
        // A text cell gets a plain line edit. The value edit with its unit is kept for number
        // cells.
        QVERIFY(!qobject_cast<LineEdit*>(edit));
        QCOMPARE(edit->text(), shown);
        // The whole text starts out selected, so typing replaces it and does not add to it.
        QCOMPARE(edit->selectedText(), shown);
        QCOMPARE(infoText(page), QStringLiteral("Enter text up to 255 symbols long"));
        struct Case {
            QString text;
            QValidator::State state;
        };
        // The cases sit on both sides of the limit: 255 characters are accepted and 256 are
        // Intermediate. With Intermediate a line edit lets the text stand while it is typed but
        // does not take Return as the end of the edit.
        for (const Case& c :
             {Case{QString(255, QLatin1Char('x')), QValidator::Acceptable},
              // Too long is kept in the edit (never cut) and not accepted.
              Case{QString(256, QLatin1Char('x')), QValidator::Intermediate},
              Case{QStringLiteral("ä€;|* <>"), QValidator::Acceptable}, Case{QString(), QValidator::Acceptable}}) {
            // validate() takes the text and the cursor position by reference and may change them,
            // so it works on copies.
            QString text = c.text;
            int position = 0;
            QVERIFY2(edit->validator()->validate(text, position) == c.state,
                     qPrintable(QString::number(c.text.size())));
        }
        // Return without any typing still writes the cell once and marks the model as modified,
        // although the text stays the same. An option cell would write nothing here.
        pressReturn(view, edit);
        QCOMPARE(written.count(), 1);
        QVERIFY(model->isModified());
        QCOMPARE(index.data().toString(), shown);
    }

    void aNumberCellUsesTheValueLineEdit()
    {
        DprsEditor page;
        showAtTestSize(page);
        RuleTableView* view = page.tableView(0);
        const QModelIndex index = view->model()->index(FinePitchArrayRow, FiducialCountColumn);
        const QString shown = index.data().toString();
        // The text is trimmed because only the number matters here, not blanks around it.
        QCOMPARE(shown.trimmed(), QStringLiteral("2"));
        auto* edit = openEditor<LineEdit>(view, index);
        QVERIFY(edit);
        // The edit names the unit "mil" even though the cell of a count shows a bare number.
        QCOMPARE(edit->unitsText(), QStringLiteral("mil"));
        QCOMPARE(edit->selectedText(), shown);
        QCOMPARE(infoText(page), QStringLiteral("Enter number "));
        // The old value is selected, so the typed 3 replaces the 2; without the selection the edit
        // would hold both digits.
        QTest::keyClicks(edit, QStringLiteral("3"));
        pressReturn(view, edit);
        QCOMPARE(index.data().toString().trimmed(), QStringLiteral("3"));
    }

    // QtTest calls this function for the rows of the test with the same name less "_data". The
    // column names and types have to match the QFETCH lines there. Units 0 stand for mil and 1 for
    // mm, and the stored column is in mil in all rows.
    void aLengthIsStoredInTheUnitsTheCellShows_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::newRow("mil") << 0 << "175"
                             << "175 mil"
                             << "175";
        QTest::newRow("mil with its unit") << 0 << "250 mil"
                                           << "250 mil"
                                           << "250";
        // One mil is 0.0254 mm, so 2.54 mm is stored as 2.54 / 0.0254 = 100 mil.
        QTest::newRow("mm") << 1 << "2.54"
                            << "2.54 mm"
                            << "100";
        // A unit that is typed goes before the one the page shows: 50 mil is stored as 50 and
        // shown as 50 * 0.0254 = 1.27 mm.
        QTest::newRow("mil typed while mm shown") << 1 << "50 mil"
                                                  << "1.27 mm"
                                                  << "50";
    }
    void aLengthIsStoredInTheUnitsTheCellShows()
    {
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        {
            // The page lives in a block of its own, so it is gone before the saved file is
            // compared.
            DprsEditor page;
            // The units are set before the editor opens, since they decide how a number without a
            // unit is read.
            page.setUnits(units);
            showAtTestSize(page);
            RuleTableView* view = page.tableView(0);
            const QModelIndex index = view->model()->index(FinePitchArrayRow, FiducialDistanceColumn);
            auto* edit = openEditor<LineEdit>(view, index);
            QVERIFY(edit);
            // Selecting everything makes the typed text replace the old length.
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            pressReturn(view, edit);
            QCOMPARE(index.data().toString(), shown);
            // The slot is called by name through the meta-object system. Page and test share one
            // thread, so the call is direct and the save is finished when it returns.
            QVERIFY(QMetaObject::invokeMethod(&page, "saveSupplierRequestSlot", Q_ARG(QString, kMine)));
            QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
        }
        // The file holds the number as the page shows it in mil, as the runs read it; the set's
        // copy of the installation's table differs from it by that rule's line alone.
        const QString rule = QStringLiteral(
            R"(<Rule name="Fiducial Distance" value="%1" condition="FinePitchArray" type="LengthMil" />)");
        // A changed line is reported as "old => new". The installed value is 200, so the first row
        // expects the line with 200 to become the one with 175, and a second changed line would
        // fail the comparison.
        QCOMPARE(testsupport::changedLines(
                     testsupport::readFile(testsupport::demoDir() + "/install/all/adm/DPRS4Components.xml"),
                     testsupport::readFile(mDemo.file(QStringLiteral("sets/DPRS4Components.xml")))),
                 QStringList(rule.arg("200") + " => " + rule.arg(stored)));
    }

    void aCreatedEntryIsShownSelectedAndStartsEmpty()
    {
        DprsEditor page;
        page.resize(600, 200); // a view that shows only a few rows
        page.show();
        RuleTableView* view = page.tableView(0);
        // The create and copy actions belong to the context menu, so the menu is set up before
        // they are triggered.
        view->initContextMenu();
        const QAbstractItemModel* shown = view->model();
        const int rows = shown->rowCount();
        // This value has to be non-empty: it shows that the created row took nothing over, and
        // later that the copied row did.
        const QString above = shown->index(SmallPassiveRow, ComponentIgnoreColumn).data().toString();
        QVERIFY(!above.isEmpty());
        view->selectRow(SmallPassiveRow);
        view->createAction()->trigger();
        QCOMPARE(shown->rowCount(), rows + 1);
        // The new row follows the selected one, is selected and in sight.
        const QModelIndex made = view->currentIndex();
        QCOMPARE(made.row(), SmallPassiveRow + 1);
        QVERIFY(view->selectionModel()->isRowSelected(made.row(), QModelIndex()));
        // With only a few rows in view the new row could lie below the edge, so this checks that
        // the view scrolled to it.
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(made)));
        // Nothing of the row above is taken over.
        for (int column = 0; column < shown->columnCount(); ++column)
            QVERIFY2(shown->index(made.row(), column).data().toString().trimmed().isEmpty(),
                     qPrintable(QString::number(column)));
        // A copy keeps the values.
        view->selectRow(SmallPassiveRow);
        // The copy also goes directly below the selected row, to row 3, and pushes the entry
        // created before it down to row 4.
        view->copyAction()->trigger();
        QCOMPARE(view->currentIndex().row(), SmallPassiveRow + 1);
        QCOMPARE(shown->index(SmallPassiveRow + 1, ComponentIgnoreColumn).data().toString(), above);
    }

    void aFailingEditorCreationIsShownAndGivesNoEditor()
    {
        DprsEditor page;
        RuleTableView view;
        // A view over a model that is no rule table, whose cell still answers a row.
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), QVariant::fromValue(static_cast<void*>(&model)),
                      RuleTableModel::ConditionRole);
        view.setModel(&model);
        ZELK::DprsTableItemDelegate delegate(&page, &view);
        delegate.setParentEditor(&page);
        testsupport::LogCapture log;
        QWidget* editor = delegate.createEditor(view.viewport(), QStyleOptionViewItem(), model.index(0, 0));
        QVERIFY(!editor);
        QCOMPARE(mBoxes.shown.size(), 1);
        // The log has to carry the failed condition itself, so the box can be traced to the check
        // that raised it.
        QVERIFY2(log.contains("INTERNAL", "(dprsTable != NULL) at"), log.allLines().c_str());
        // An invalid index or a missing parent gives no editor either, but quietly: the number of
        // boxes stays at one.
        QVERIFY(!delegate.createEditor(view.viewport(), QStyleOptionViewItem(), QModelIndex()));
        QVERIFY(!delegate.createEditor(nullptr, QStyleOptionViewItem(), model.index(0, 0)));
        QCOMPARE(mBoxes.shown.size(), 1);
    }

    void aNameTypedForAnEntryRenamesItsRowAndCondition()
    {
        DprsEditor page;
        RuleTableView* view = page.tableView(0);
        auto* delegate = qobject_cast<ZELK::DprsTableItemDelegate*>(view->itemDelegate());
        QVERIFY(delegate);
        QLineEdit edit;
        edit.setText(QStringLiteral("Renamed"));
        // The delegate takes the new name from the edit it is given, so no editor has to be open.
        // Column 0 only serves to name the row.
        delegate->renameEntryFromEditor(&edit, view->model(), view->model()->index(FinePitchArrayRow, 0));
        const std::shared_ptr<ZELK::RuleTableManager> manager = page.getManager(kMine, 0);
        QCOMPARE(manager->getConditionRows().at(FinePitchArrayRow)->getName(), QStringLiteral("Renamed"));
        // The new name has to be there and the old one gone; an entry added beside the old one
        // would pass the first check only.
        QVERIFY(manager->ruleSet().orderedConditionNames().contains(QStringLiteral("Renamed")));
        QVERIFY(!manager->ruleSet().orderedConditionNames().contains(QStringLiteral("FinePitchArray")));
    }

    // ---- Filters, units, sets

    void aColumnFilterKeepsItsRowsAcrossTabsUntilCleared()
    {
        DprsEditor page;
        showAtTestSize(page);
        RuleTableView* view = page.tableView(0);
        // The filter value is taken from row 1, and no other row has the same package type, which
        // is why one row remains.
        const QString quad = view->model()->index(1, PackageTypeColumn).data().toString();
        QVERIFY(!quad.isEmpty());
        view->filterChanged(PackageTypeColumn, {quad});
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(page.getCurrentProxyModel()->columnFilter(PackageTypeColumn), QStringList{quad});
        // Leaving the tab and coming back shows the table again. The filter survives because it is
        // held by the set's proxy and not by the tab.
        clickTab(page, 1);
        clickTab(page, 0);
        QCOMPARE(view->model()->rowCount(), 1);
        // The box in the header has to agree with the rows, or the user would see a short table
        // with no sign of a filter.
        QCOMPARE(view->filterHeader()->filterBox(PackageTypeColumn)->currentText(), quad);
        QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("clearFilterToolButton")), Qt::LeftButton);
        QCOMPARE(view->model()->rowCount(), 4);
        // The filter is set again to try the second way out: clearing a single column from the
        // header instead of all of them with the button.
        view->filterChanged(PackageTypeColumn, {quad});
        view->filterCleared(PackageTypeColumn);
        QCOMPARE(view->model()->rowCount(), 4);
        QVERIFY(page.getCurrentProxyModel()->columnFilter(PackageTypeColumn).isEmpty());
    }

    void aUnitsChangeRedrawsTheShownTable()
    {
        ZELK::ZELKEditors panel(nullptr, Qt::WindowFlags());
        QVERIFY(panel.setCurrentTab(ZELK::AttributeAssignmentTab)); // the page is made when first shown
        auto* page = panel.findChild<DprsEditor*>();
        QVERIFY(page);
        // The spy watches the proxy, since that is the model the view listens to when it redraws.
        QSignalSpy redrawn(page->getCurrentView()->model(), &QAbstractItemModel::dataChanged);
        panel.unitsChanged(1);
        QCOMPARE(page->getUnits(), 1);
        // One signal covers the table from its first to its last cell. Cell texts carry units, so
        // a smaller range could leave old ones on the screen.
        QCOMPARE(redrawn.count(), 1);
        const QAbstractItemModel* shown = page->getCurrentView()->model();
        QCOMPARE(redrawn.at(0).at(0).value<QModelIndex>(), shown->index(0, 0));
        QCOMPARE(redrawn.at(0).at(1).value<QModelIndex>(),
                 shown->index(shown->rowCount() - 1, shown->columnCount() - 1));
        // The argument type has to be spelled as in the slot's signature, because the call is
        // matched by name at run time. Imperial units come out as 0, the value for mil.
        QVERIFY(
            QMetaObject::invokeMethod(page, "parentViewer_unitsChanged", Q_ARG(gen_units_enum, GEN_UNITS_IMPERIAL)));
        QCOMPARE(page->getUnits(), 0);
    }

    void aSetsModelsGoWithTheSetAndFollowItsNewName()
    {
        loadQuickTurn();
        DprsEditor page;
        // The proxies are noted before the renaming, so that the loop after it can show that the
        // same objects moved to the new name and were not made again.
        QList<RuleTableSortFilterProxyModel*> proxies;
        for (int type = 0; type < DprsEditor::TableCount; ++type)
            proxies << page.getTableModelMap(type)->value(kQuick);
        const QString renamed = QStringLiteral("Renamed Set");
        page.renameSupplierModels(kQuick, renamed);
        for (int type = 0; type < DprsEditor::TableCount; ++type) {
            QVERIFY(!page.hasModel(kQuick, type));
            QCOMPARE(page.getTableModelMap(type)->value(renamed), proxies.at(type));
        }
        // A QPointer turns null when its object is deleted. The checks follow without a return to
        // the event loop, so removing a set has to delete its models at once and not leave them
        // for later.
        QPointer<RuleTableModel> model = page.getModel(renamed, 0);
        QPointer<RuleTableSortFilterProxyModel> proxy = proxies.at(0);
        page.removeSupplierModels(renamed);
        for (int type = 0; type < DprsEditor::TableCount; ++type)
            QVERIFY(!page.hasModel(renamed, type));
        QVERIFY(!proxy);
        QVERIFY(!model);
        QVERIFY(page.hasModel(kMine, 0));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // ---- Applying, saving, closing

    void leavingATableAppliesItToTheFacadeBeforeTheNextIsShown()
    {
        DprsEditor page;
        showAtTestSize(page);
        editComponentIgnore(page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
        // The edit is still in the page only. Without this check the test could not tell that
        // leaving the tab is what applied it.
        QVERIFY(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")).isNull());
        clickTab(page, 4);
        QCOMPARE(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                 QStringLiteral("Yes"));
        QCOMPARE(page.getCurrentTableName(), QStringLiteral("Holes"));
        QCOMPARE(page.getTableType(), 4);
        QCOMPARE(page.getCurrentView(), page.tableView(4));
        QCOMPARE(page.getCurrentView()->model(), page.getTableModelMap(4)->value(kMine));
        QCOMPARE(page.getCurrentView()->model()->rowCount(), 3);
        // Applying changes the facade's copy in memory and marks the set as modified; writing the
        // file is a separate step.
        QVERIFY(mDemo.facade()->isSupplierModified(kMine));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void focusLostAppliesOnOtherTabsAndReshowsItsOwnOnlyWhenChanged()
    {
        struct Case {
            const char* name;
            bool edited;
            int tab;
            bool applied;
            bool reshown;
        };
        // The number is the panel tab that is shown next: 5 is the page's own, and -1 commits all
        // sets. On its own tab the page applies nothing and only shows a changed table again; in
        // the other two cases it applies the edit and resets no model.
        const Case cases[] = {
            {"own tab, unchanged", false, 5, false, false},
            {"own tab, changed", true, 5, false, true},
            {"another tab, changed", true, 1, true, false},
            {"commit of every set", true, -1, true, false},
        };
        for (const Case& c : cases) {
            DprsEditor page;
            if (c.edited)
                editComponentIgnore(page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
            // The spy starts after the edit, so it counts only the resets that focusLost() causes.
            QSignalSpy resets(page.getCurrentView()->model(), &QAbstractItemModel::modelReset);
            page.focusLost(c.tab);
            // The case name goes with the check, as the loop would otherwise not say which case
            // failed.
            QVERIFY2(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")) ==
                         (c.applied ? QStringLiteral("Yes") : QString()),
                     c.name);
            QVERIFY2((resets.count() > 0) == c.reshown, c.name);
            QVERIFY2(mBoxes.shown.isEmpty(), c.name);
            // Every case starts from the demo's table again.
            mDemo.facade()->unloadSupplier(kMine);
            // An applied edit lives only in the facade's memory, so unloading the set and reading
            // it again brings back the table from disk.
            QCOMPARE(mDemo.facade()->load(kMine, QString()), 0);
        }
    }

    void aSavedEditIsReadBackFromDiskAndLeavesNoPendingChanges()
    {
        {
            DprsEditor page;
            editComponentIgnore(page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
            QVERIFY(page.hasPendingChanges());
            QSignalSpy completed(&page, &DprsEditor::editCompleted);
            QVERIFY(QMetaObject::invokeMethod(&page, "saveSupplierRequestSlot", Q_ARG(QString, kMine)));
            QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
            // A save is announced once, with the name of the set.
            QCOMPARE(completed.count(), 1);
            QCOMPARE(completed.at(0).at(0).toString(), kMine);
            // The saved table's change marks are gone: nothing is left to apply or to ask about.
            QVERIFY(!page.hasPendingChanges());
            QVERIFY(!page.isModelChanged(page.getModel(kMine, 0)));
        }
        // A new facade has to read the set from disk, so a value that was only kept in memory
        // cannot satisfy the checks below.
        ZELK::SingleToneManager::destroyInstance();
        mDemo.openFacade();
        QCOMPARE(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                 QStringLiteral("Yes"));
        DprsEditor reopened;
        QCOMPARE(reopened.tableView(0)->model()->index(FinePitchArrayRow, ComponentIgnoreColumn).data().toString(),
                 QStringLiteral("Yes"));
    }

    // The blocking folder is made after the page has read its tables, so only the save is
    // affected. mkpath() fails when a file of that name exists, so the check on it also shows that
    // the set has no table file of its own before the first save.
    void aFailedSaveIsShownAndKeepsTheChangeMarks()
    {
        DprsEditor page;
        editComponentIgnore(page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
        // A folder where the table's file goes: the file cannot be written.
        QVERIFY(QDir().mkpath(mDemo.file(QStringLiteral("sets/DPRS4Components.xml"))));
        QVERIFY(QMetaObject::invokeMethod(&page, "saveSupplierRequestSlot", Q_ARG(QString, kMine)));
        QCOMPARE(mBoxes.shown.size(), 1);
        // The marks have to outlive the failure: they are what makes the page offer the edit again
        // for applying or saving.
        QVERIFY(page.hasPendingChanges());
        QVERIFY(page.getModel(kMine, 0)->isModified());
    }

    void closingWithTwoChangedSetsAsksOnce()
    {
        struct Case {
            const char* name;
            int answer;
            bool closed;
            bool applied;
        };
        const Case cases[] = {
            {"apply", QMessageBox::Apply, true, true},
            {"discard", QMessageBox::Discard, true, false},
            {"cancel", QMessageBox::Cancel, false, false},
        };
        for (const Case& c : cases) {
            // All cases share one test, so the boxes of the case before have to be dropped before
            // this one is counted.
            mBoxes.shown.clear();
            mBoxes.answer = c.answer;
            loadQuickTurn();
            DprsEditor page;
            page.show();
            editComponentIgnore(page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
            // The two sets get different values, so a value applied to the wrong set would show.
            editComponentIgnore(page, kQuick, FinePitchArrayRow, QStringLiteral("No"));
            QSignalSpy completed(&page, &DprsEditor::editCompleted);
            // close() returns false when the page refuses to go, which only Cancel brings about.
            QCOMPARE(page.close(), c.closed);
            QCOMPARE(mBoxes.shown.size(), 1);
            QCOMPARE(mBoxes.shown.at(0).title, QStringLiteral("Analysis Configuration Manager"));
            QCOMPARE(mBoxes.shown.at(0).text,
                     QStringLiteral("Changes have been made.\nClick 'Apply' to apply data before closing."));
            QVERIFY2(page.isVisible() != c.closed, c.name);
            // On Apply both sets are announced, the first one first; Discard and Cancel announce
            // none. The order is part of the comparison.
            QStringList completedSets;
            for (const QList<QVariant>& signal : completed)
                completedSets << signal.at(0).toString();
            QCOMPARE(completedSets, c.applied ? QStringList({kMine, kQuick}) : QStringList());
            QCOMPARE(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                     c.applied ? QStringLiteral("Yes") : QString());
            QCOMPARE(facadeRule(0, kQuick, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                     c.applied ? QStringLiteral("No") : QString());
            // Values applied in this case are dropped for both sets by reading them again, or the
            // next case would find them in the facade.
            for (const QString& set : {kMine, kQuick}) {
                mDemo.facade()->unloadSupplier(set);
                QCOMPARE(mDemo.facade()->load(set, QString()), 0);
            }
        }
        // Without changes the page closes unasked.
        mBoxes.shown.clear();
        // A page without edits must not ask at all, even after the rounds above.
        DprsEditor page;
        page.show();
        QVERIFY(page.close());
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aTableMadeForAnotherSetLeavesTheShownSetAlone()
    {
        DprsEditor page;
        // The set is loaded only after the page was made, so the page has no models for it yet.
        loadQuickTurn();
        QVERIFY(!page.hasModel(kQuick, 0));
        // Asking for the manager makes the missing model on the way, as the check after it shows.
        // This must not switch the page over to that set.
        QVERIFY(page.getManager(kQuick, 0));
        QVERIFY(page.hasModel(kQuick, 0));
        QCOMPARE(page.getCurrentSupplier(), kMine);
        QCOMPARE(page.tableView(0)->model(), page.getTableModelMap(0)->value(kMine));
        QCOMPARE(page.getModel(kQuick, 0)->rowCount(), 4);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aPackageTypeChangeReachesEveryTableButHoles()
    {
        DprsEditor page;
        // A value that no real table holds, so a list that was not refreshed can be recognised
        // afterwards.
        const QStringList stale = {QStringLiteral("STALE")};
        for (int type = 0; type < DprsEditor::TableCount; ++type)
            QCOMPARE(page.getManager(kMine, type)->updateTermDefinition(QStringLiteral("Package Type"), stale), 0);
        const QStringList packageTypes = mDemo.facade()->getPackageTypeNames(kMine);
        QVERIFY(!packageTypes.isEmpty());
        // The slot is called by name, as the signal of the parent panel would reach it.
        QVERIFY(QMetaObject::invokeMethod(&page, "onParentEditor_cmpClassificationDataChanged", Q_ARG(QString, kMine)));
        for (int type = 0; type < DprsEditor::TableCount; ++type)
            QVERIFY2(page.getManager(kMine, type)->ruleSet().getTermOptionsByName(QStringLiteral("Package Type")) ==
                         (type == 4 ? stale : packageTypes),
                     qPrintable(QString::number(type)));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aMarkedTableCarriesTheEditMarkUntilCleared()
    {
        DprsEditor page;
        QTabWidget* tabs = tabsOf(page);
        page.markTab(4);
        // There is no tab 7, and marking it has to change nothing: the loop expects tab 4 to be
        // the only one with an icon.
        page.markTab(7);
        for (int tab = 0; tab < tabs->count(); ++tab)
            QCOMPARE(tabs->tabIcon(tab).isNull(), tab != 4);
        page.clearTabMarks();
        for (int tab = 0; tab < tabs->count(); ++tab)
            QVERIFY(tabs->tabIcon(tab).isNull());
    }

    void withoutTheMarkPictureNoTabIsMarked()
    {
        qCleanupResources_zelk_icons();
        // This makes sure that the picture is really gone; if it were still found, the test would
        // prove nothing.
        QVERIFY(!QFile::exists(QStringLiteral(":/Resources/Resources/editTable.png")));
        {
            DprsEditor page;
            for (int type = 0; type < DprsEditor::TableCount; ++type)
                page.markTab(type);
            for (int tab = 0; tab < tabsOf(page)->count(); ++tab)
                QVERIFY(tabsOf(page)->tabIcon(tab).isNull());
        }
        // Resources are registered for the whole process, so the pictures have to come back for
        // the tests that follow.
        qInitResources_zelk_icons();
        QVERIFY(QFile::exists(QStringLiteral(":/Resources/Resources/editTable.png")));
    }

    // ---- On the panel

    void thePanelsTabHoldsThePageWhichAppliesWhenTheUserLeavesIt()
    {
        ZELK::ZELKEditors panel(nullptr, Qt::WindowFlags());
        panel.resize(1100, 800);
        panel.show();
        auto* tabs = panel.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QVERIFY2(!panel.findChild<DprsEditor*>(), "made when its tab is first shown");
        QVERIFY(panel.setCurrentTab(ZELK::AttributeAssignmentTab));
        auto* page = panel.findChild<DprsEditor*>();
        QVERIFY(page);
        QCOMPARE(tabs->tabText(ZELK::AttributeAssignmentTab), QStringLiteral("Attribute Assignment"));
        // The page has to sit inside the panel's tab, possibly several widgets deep, which is why
        // ancestry is checked and not the direct parent.
        QVERIFY(tabs->widget(ZELK::AttributeAssignmentTab)->isAncestorOf(page));
        editComponentIgnore(*page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
        // An edit that has not been applied already counts as a change for the panel.
        QVERIFY(panel.anyRulePageChanged());
        // Moving to another panel tab is what makes the page apply its edits; the test calls
        // nothing on the page itself.
        QVERIFY(panel.setCurrentTab(ZELK::FactorsTab));
        QCOMPARE(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                 QStringLiteral("Yes"));
        // The marks of the host's filter show on the page's tabs and go when another tab is shown.
        panel.markAttributeTable(4);
        // The mark reaches the page although another panel tab is showing.
        QVERIFY(!page->findChild<QTabWidget*>(QStringLiteral("dprsTabWidget"))->tabIcon(4).isNull());
        QVERIFY(panel.setCurrentTab(ZELK::ConstraintsTab));
        QVERIFY(page->findChild<QTabWidget*>(QStringLiteral("dprsTabWidget"))->tabIcon(4).isNull());
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    void aRevertedSetShowsItsTablesAsReadAgain()
    {
        ZELK::ZELKEditors panel(nullptr, Qt::WindowFlags());
        QVERIFY(panel.setCurrentTab(ZELK::AttributeAssignmentTab)); // the page is made when first shown
        auto* page = panel.findChild<DprsEditor*>();
        QVERIFY(page);
        editComponentIgnore(*page, kMine, SmallPassiveRow, QStringLiteral("No"));
        // The edit is applied first, so the revert has to undo the facade's table and not just the
        // page's own copy.
        page->focusLost(ZELK::FactorsTab);
        panel.revertSupplierData(kMine);
        QVERIFY(!panel.anyRulePageChanged());
        // The view's model is fetched after the revert, because reading the set again may have
        // replaced it.
        const QAbstractItemModel* shown = page->getCurrentView()->model();
        QVERIFY(shown);
        QCOMPARE(shown, page->getTableModelMap(0)->value(kMine));
        QCOMPARE(shown->rowCount(), 4);
        QCOMPARE(shown->index(SmallPassiveRow, ComponentIgnoreColumn).data().toString(), QStringLiteral("Yes"));
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    void aSetRenamedOnThePanelKeepsItsUnappliedEdits()
    {
        loadQuickTurn();
        ZELK::ZELKEditors panel(nullptr, Qt::WindowFlags());
        QVERIFY(panel.setCurrentTab(ZELK::AttributeAssignmentTab)); // the page is made when first shown
        auto* page = panel.findChild<DprsEditor*>();
        QVERIFY(page);
        // The panel's signal makes the page change to the second set, just as picking it on the
        // panel would.
        emit panel.setSupplierRequest(kQuick);
        editComponentIgnore(*page, kQuick, FinePitchArrayRow, QStringLiteral("Yes"));
        // The host hears of the new name.
        QVERIFY(linehost::reset());
        QCOMPARE(linehost::addCommand("update_package_type",
                                      {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                       linehost::Param::text("new_name")},
                                      [](linehost::Call&) { return 0; }),
                 0);
        const QString renamed = QStringLiteral("Proto B");
        panel.on_zelkEditorsSuppliersWidget_supplierRenameRequest(kQuick, renamed);
        QVERIFY(ZELK::SingleToneManager::GetInstance()->supplierExists(renamed));
        // The models must no longer be found under the old name, and the view has to show the
        // proxy that is now filed under the new one.
        QVERIFY2(!page->hasModel(kQuick, 0), qPrintable(mBoxes.summary()));
        QCOMPARE(page->getCurrentSupplier(), renamed);
        QCOMPARE(page->getCurrentView()->model(), page->getTableModelMap(0)->value(renamed));
        // The edit was made under the old name and not yet applied. Leaving the page now has to
        // write it to the set under its new name.
        page->focusLost(ZELK::FactorsTab);
        QCOMPARE(facadeRule(0, renamed, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                 QStringLiteral("Yes"));
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    void anEmptySetRequestShowsNothingAndAsksNothing()
    {
        ZELK::ZELKEditors panel(nullptr, Qt::WindowFlags());
        QVERIFY(panel.setCurrentTab(ZELK::AttributeAssignmentTab)); // the page is made when first shown
        auto* page = panel.findChild<DprsEditor*>();
        QVERIFY(page);
        // An empty name means that no set is chosen. The page must not make models under it, and
        // leaving the page has nothing to apply.
        emit panel.setSupplierRequest(QString());
        page->focusLost(ZELK::FactorsTab);
        QVERIFY(!page->hasModel(QString(), 0));
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    void closingThePanelWithAPageEditSavesItToDisk()
    {
        {
            ZELK::ZELKEditors panel(nullptr, Qt::WindowFlags());
            QVERIFY(panel.setCurrentTab(ZELK::AttributeAssignmentTab));
            auto* page = panel.findChild<DprsEditor*>();
            QVERIFY(page);
            editComponentIgnore(*page, kMine, FinePitchArrayRow, QStringLiteral("Yes"));
            // The reply is set before maybeClose(), which asks its question before it returns.
            mBoxes.answer = QMessageBox::Save;
            QVERIFY(panel.maybeClose());
            QCOMPARE(mBoxes.shown.size(), 1);
            // The panel's question has its own title, different from the one the page uses when it
            // is closed by itself. With a count of one this shows that the page did not ask as
            // well.
            QCOMPARE(mBoxes.shown.at(0).title, QStringLiteral("Analysis Definition Manager"));
            QVERIFY(!panel.anyRulePageChanged());
        }
        // The facade is made anew and reads from disk, so the value checked below must have been
        // written by the close.
        ZELK::SingleToneManager::destroyInstance();
        mDemo.openFacade();
        QCOMPARE(facadeRule(0, kMine, QStringLiteral("FinePitchArray"), QStringLiteral("Component Ignore")),
                 QStringLiteral("Yes"));
    }

    void theTestButtonRunsTheShownTableAfterApplyingItsEdits()
    {
        QVERIFY(linehost::reset());
        std::vector<RunCall> runs;
        const QString condition = QStringLiteral("Tooling0");
        using linehost::Param;
        QCOMPARE(linehost::addCommand("zelk_dprs_run",
                                      {Param::text("groups"), Param::text("supplier"), Param::text("overwrite"),
                                       Param::text("highlight")},
                                      [&](linehost::Call& call) {
                                          // The command refuses a call without both switches. The
                                          // refusal would come up as a box and fail the test
                                          // further down.
                                          if (call.text("overwrite") != "yes" || call.text("highlight") != "yes")
                                              return 1;
                                          // The facade's rule is read while the run is going on.
                                          // Had the page applied its edit only afterwards, the old
                                          // value would be recorded here.
                                          runs.push_back({call.text("groups"), call.text("supplier"),
                                                          facadeRule(4, kMine, condition, QStringLiteral("Tooling"))});
                                          return 0;
                                      }),
                 0);
        // The run names the facade's current set.
        QVERIFY(mDemo.facade()->setCurrentSupplier(kMine));
        DprsEditor page;
        showAtTestSize(page);
        clickTab(page, 4);
        RuleTableSortFilterProxyModel* proxy = page.getOrCreateProxyModel(kMine, 4);
        // The command looks its rule up under this condition name, so the first row, which is
        // edited next, has to be that condition.
        QCOMPARE(page.getManager(kMine, 4)->getConditionRows().first()->getName(), condition);
        // Column 0 of the Holes table is its "Tooling" rule, the one the command reads.
        QVERIFY(proxy->setCellText(proxy->index(0, 0), QStringLiteral("No"), Qt::EditRole));
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("testButton")), Qt::LeftButton);
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
        QCOMPARE(runs.size(), size_t(1));
        // The run is named after the table, not after the set: "Holes" is also what the page gives
        // as its current table name.
        QCOMPARE(runs[0].groups, std::string("Holes"));
        QCOMPARE(QString::fromStdString(runs[0].supplier), kMine);
        // The run saw the edit in the facade's table.
        QCOMPARE(runs[0].ruleSeenByTheRun, QStringLiteral("No"));

        // A run the host refuses is shown in the page's box.
        QVERIFY(linehost::reset());
        // After the reset the host no longer knows the run command, so the same click fails and
        // has to end in exactly one box.
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("testButton")), Qt::LeftButton);
        QCOMPARE(mBoxes.shown.size(), 1);
    }

    void theTestButtonAssignsTheTablesAttributesOnTheHostsStep()
    {
        // The module's commands and the host's display commands, as the host has them; the host's
        // resolver knows steps only, and its current step is the demo job's.
        QVERIFY(linehost::reset());
        // Here the module's real commands are registered, unlike in the test before, so the button
        // goes through the actual run.
        QCOMPARE(zelk__proxy_add_comms(1), 0);
        using linehost::Param;
        const std::vector<std::pair<const char*, std::vector<Param>>> display = {
            {"sel_clear_feat", {}},
            {"clear_highlight", {}},
            {"multi_layer_disp", {Param::text("mode"), Param::text("show_board")}},
            {"display_layer", {Param::text("name"), Param::text("number")}},
            {"affected_layer", {Param::text("name"), Param::text("mode"), Param::text("affected")}},
        };
        for (const auto& [name, params] : display)
            QCOMPARE(linehost::addCommand(name, params, [](linehost::Call&) { return 0; }), 0);
        // The callback passes a step's id through and answers -1 for other kinds of entity. The
        // lambda captures nothing, which lets it be handed over as a plain function pointer.
        zelk__proxy_set_cb([](int id, int* stpid) {
            *stpid = kbn::entityKind(id) == KBN_KIND_STEP ? id : -1;
            return 0;
        });
        const int step = kbn::stepId(kbn::jobId(QStringLiteral("demo_6l")), QStringLiteral("pcb"));
        QVERIFY(step > 0);
        linehost::setCurrentEntity(step);
        const int drill = kbn::layerId(step, QStringLiteral("drill"));
        // This becomes the position of the attribute in a feature's value array, so it has to be 0
        // or more before it is used as an index.
        int tooling = -1;
        QCOMPARE(kbn__atr_num(drill, ".tooling_hole", -1, &tooling), 0);
        QVERIFY(tooling >= 0);
        // The demo's two tooling holes, whose symbols the Holes table names.
        auto toolingValues = [&] {
            QStringList values;
            for (int feature : {38, 39}) {
                // The reader fills an array that must have room for the largest number of
                // attributes, so it is sized to that limit and not to what this job uses.
                std::vector<KbnAttrVal> attrs(KBN_MAX_ATTRIBUTES);
                // A failed read gives a list with a single "?", which equals neither of the two
                // lists expected below and so cannot pass for an empty value.
                if (kbn__fatr_get_f(drill, -1, feature, attrs.data()) != 0)
                    return QStringList{QStringLiteral("?")};
                // The buffer starts zeroed, so a feature without the attribute reads as an empty
                // text.
                char text[KBN_VALUE_SIZE] = {};
                kbn__fatr_get_strs_by_units(drill, &attrs[static_cast<size_t>(tooling)], -1, ".tooling_hole", 0, text);
                values << QString::fromLatin1(text);
            }
            return values;
        };
        // Both holes start without a value, so a "yes" found later can only come from the run.
        QCOMPARE(toolingValues(), QStringList({"", ""}));

        QVERIFY(mDemo.facade()->setCurrentSupplier(kMine));
        DprsEditor page;
        showAtTestSize(page);
        clickTab(page, 4);
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("testButton")), Qt::LeftButton);
        // The callback is global to the process. It is removed directly after the click, ahead of
        // the checks, because a failing check returns from the test at once.
        zelk__proxy_set_cb(nullptr);
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
        QCOMPARE(toolingValues(), QStringList({"yes", "yes"}));
    }
};

// The macro supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT
// is declared in this source file, so its generated moc code has to be included below it.
QTEST_MAIN(DprsTableWidgetsTest)
#include "dprstablewidgets_test.moc"
