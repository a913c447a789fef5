// The constraints page's buttons and tree actions as a person uses them, on a copy of the demo
// sets: which buttons a constraint allows and why, the affecting-factors dialog with its limits,
// the dialogs made once, the stages window following the page, the windows narrowed to the
// selected constraint, and a changed two-dimensional cell copied into the constraint's other sides.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "DemoSets.h"
#include "TestSupport.h"
#include "gen_line_host.h"
#include "ui_AffectingFactorsDialog.h"
#include "ui_ConstraintsEditorUI.h"
#include "ui_TwoDimensionalTableWidget.h"
#include "zelk_2dtable.h"
#include "zelk_2dtablewidgets.h"
#include "zelk_acmodel.h"
#include "zelk_afeditor.h"
#include "zelk_classificationattributemodel.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_editors.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"
#include "zelk_rulestore.h"
#include "zelk_stageseditor.h"
#include "zelk_storage.h"

using ZELK::ACEditor;

namespace {

// What a message box would have told the user, kept so that a test can check it afterwards.
struct Question {
    QString title;
    QString text;
};

// Internal names, used as keys for factors and rules: the factor for the sides of the board and
// the constraint for spacing between package types.
const QString kSide = QStringLiteral("cside_double");
const QString kPairs = QStringLiteral("ulmar_assembly_component_c2c");

// The factor items of the affecting-factors dialog by internal name.
QListWidgetItem* factorItem(ZELK::AffectingFactorsDialog& dialog, const QString& name)
{
    // Gives null for a factor the dialog does not offer. Callers use the result directly, so they
    // pass only names taken from, or checked against, the offered list.
    QListWidget* list = dialog.form()->factorsListWidget;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == name)
            return list->item(row);
    return nullptr;
}

// Keeps the order of the list, so the first name is the dialog's first entry. Callers that compare
// sets of names have to sort both sides.
QStringList factorNames(ZELK::AffectingFactorsDialog& dialog, bool checkedOnly)
{
    QStringList names;
    QListWidget* list = dialog.form()->factorsListWidget;
    for (int row = 0; row < list->count(); ++row)
        if (!checkedOnly || list->item(row)->checkState() == Qt::Checked)
            names << list->item(row)->data(Qt::UserRole).toString();
    return names;
}

} // namespace

// Message boxes and modal dialogs are answered by functions set through two seams, so no test
// waits for a person. Those functions also record what was asked.
class ConstraintsButtonsTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    std::unique_ptr<ACEditor> mPage;
    // Filled by the message box seam and emptied in init(), so it holds the questions of the
    // current test alone.
    QList<Question> mQuestions;

    QTreeWidget* tree() { return mPage->form()->constraintsTreeWidget; }
    QTableView* table() { return mPage->form()->valuesTableView; }
    QPushButton* factors() { return mPage->form()->editAffectingFactorsPushButton; }
    QPushButton* stagesButton() { return mPage->form()->editStagesPushButton; }
    QPushButton* tolerances() { return mPage->form()->classificationAttributePushButton; }
    QPushButton* test() { return mPage->form()->runConstraintsPushButton; }
    // Asks the facade on each call, so the rules are those of the set that is current at that
    // moment.
    ZELK::ConstraintRefSetData* rules() { return mDemo.facade()->getConstraintRefSet()->data(); }
    void select(const QString& name) { testsupport::clickTreeItem(tree(), name); }
    void clickValueRow(int row)
    {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(row, 0)).center());
    }
    // The rule travels through the model's data as a void pointer, which must be cast back to the
    // exact type it was stored as. Asking the view's model keeps this right for sorted or filtered
    // rows.
    ZELK::ConstraintRef* ruleOfRow(int row)
    {
        return static_cast<ZELK::ConstraintRef*>(
            table()->model()->index(row, 0).data(ZELK::ACTableModel::RuleRole).value<void*>());
    }

private slots:
    void initTestCase()
    {
        // Installed once for the whole class. Each message box is recorded and answered with OK,
        // as if the user had acknowledged it.
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox& box) {
            mQuestions << Question{box.windowTitle(), box.text()};
            return int(QMessageBox::Ok);
        });
    }
    void cleanupTestCase()
    {
        // The function holds a pointer to this object, so it is removed before the object goes
        // away.
        PyxoQMessageBox::setAnswerSeam({});
        ZELK::setDialogSeam({});
    }
    void init()
    {
        mDemo.open();
        // Each test starts from the same design stages; zero is the result for success.
        QCOMPARE(mDemo.facade()->resetAnalysisStages(), 0);
        mQuestions.clear();
        mPage = std::make_unique<ACEditor>();
        mPage->setUnits(0);
        mPage->resize(1200, 900);
        mPage->show();
        QVERIFY(QTest::qWaitForWindowExposed(mPage.get()));
    }
    void cleanup()
    {
        // A test's dialog function captures the test's local variables by reference. They are gone
        // once the test has returned, early failure included, so the function is dropped before
        // anything else.
        ZELK::setDialogSeam({});
        // The page has to go before close() destroys the facade it works on.
        mPage.reset();
        mDemo.close();
    }

    // Each row names a constraint or group and gives the state and tool-tip expected for each
    // button. withoutValues removes the constraint's rules before it is selected.
    void buttonsFollowTheSelectedItem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withoutValues");
        QTest::addColumn<bool>("factorsOn");
        QTest::addColumn<QString>("factorsTip");
        QTest::addColumn<QString>("stagesTip");
        QTest::addColumn<bool>("tolerancesOn");
        QTest::addColumn<QString>("tolerancesTip");
        QTest::addColumn<bool>("testOn");
        QTest::addColumn<QString>("testTip");
        const QString addFactors = QStringLiteral("Add or remove the Factors affecting the constraint values.");
        const QString addStages = QStringLiteral("Add or remove constraints to design stages.");
        const QString editRange = QStringLiteral("Edit range tolerances for the current selected Constraint");
        const QString run = QStringLiteral("Run Analysis for the current selected Constraint");
        // For a group the factors and tolerances are off, but the test button stays on.
        QTest::newRow("a group") << "Etch" << false << false << "Factors cannot be defined for a Constraint Group"
                                 << "Design stages cannot be defined for a Constraint Group" << false
                                 << "Classification is not available for a Constraint Group" << true << run;
        QTest::newRow("a Parent") << "ar_min" << false << true << addFactors << addStages << true << editRange << true
                                  << run;
        // The factors belong to the Parent, so they are off here, while stages, tolerances and the
        // test remain open to the Leaf.
        QTest::newRow("a Leaf of a Parent")
            << "ar_min_via" << false << false << "Factors can only be defined for Parent Constraints" << addStages
            << true << editRange << true << run;
        QTest::newRow("an on/off constraint")
            << ".red_drill_extra_hole" << false << true << addFactors << addStages << false
            << "No range exists for boolean (on/off) constraints." << true << run;
        QTest::newRow("without values")
            << "spacing_smd_smd_min" << true << true << addFactors << addStages << false
            << "Range tolerances editing is not available for a Constraint which its values are not defined" << false
            << "Analysis cannot be ran for a Constraint which its values are not defined";
    }
    void buttonsFollowTheSelectedItem()
    {
        QFETCH(QString, name);
        QFETCH(bool, withoutValues);
        QFETCH(bool, factorsOn);
        QFETCH(QString, factorsTip);
        QFETCH(QString, stagesTip);
        QFETCH(bool, tolerancesOn);
        QFETCH(QString, tolerancesTip);
        QFETCH(bool, testOn);
        QFETCH(QString, testTip);
        if (withoutValues) {
            // Done before the selection, since the buttons are set from the rules found when the
            // constraint is shown.
            QVERIFY(rules()->removeConstraintRules(name, true));
            // Clears the changed mark of the preparation, so that the last check of the test sees
            // only what the selection itself caused.
            rules()->setModified(QString(), false);
        }
        select(name);
        QCOMPARE(factors()->isEnabled(), factorsOn);
        QCOMPARE(factors()->toolTip(), factorsTip);
        // The stages button is enabled in each of these rows; only its tool-tip differs.
        QVERIFY(stagesButton()->isEnabled());
        QCOMPARE(stagesButton()->toolTip(), stagesTip);
        QCOMPARE(tolerances()->isEnabled(), tolerancesOn);
        QCOMPARE(tolerances()->toolTip(), tolerancesTip);
        QCOMPARE(test()->isEnabled(), testOn);
        QCOMPARE(test()->toolTip(), testTip);
        // Looking at a constraint changes no set.
        QVERIFY(!rules()->isModified(QString()));
    }

    void aLeafWithoutOwnValuesShowsItsParentsAndCanBeTested()
    {
        // The table shows the Parent's values for the Leaf: the buttons are set after it did.
        QVERIFY(rules()->removeConstraintRules("ar_min_via", true));
        select("ar_min_via");
        QVERIFY(table()->model()->rowCount() > 0);
        // Together with the next check this demands a rule count above zero for the Leaf, although
        // its own rules have just been removed.
        QCOMPARE(test()->isEnabled(), rules()->getRuleCount("ar_min_via") > 0);
        QVERIFY(test()->isEnabled());
    }

    void countingValuesShowsNothingAnew()
    {
        select("spacing_line_line_min");
        // Row 2 serves as a marker: if the table were filled again, its first row would be
        // selected instead.
        clickValueRow(2);
        QVERIFY(rules()->removeConstraintRules("spacing_smd_smd_min", true));
        rules()->setModified(QString(), false);
        // The buttons are updated for a constraint that is not the selected one, which must leave
        // the table and the rules alone.
        mPage->updateButtons("spacing_smd_smd_min", false);
        // The values table was not shown again (it would select its first row), no rule was made.
        QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table()->selectionModel()->selectedRows().first().row(), 2);
        // Asking for the count must not create a rule for a constraint that has none.
        QCOMPARE(rules()->getRuleCount("spacing_smd_smd_min"), 0);
        QVERIFY(!rules()->isModified(QString()));
        QVERIFY(!test()->isEnabled());
    }

    void theFactorsDialogComesBackAfterALimit()
    {
        const QString constraint = QStringLiteral("width_line_min");
        select(constraint);
        // Kept in their original order, which the last part of the test compares as well.
        const QStringList before = rules()->getFactorNames(constraint);
        const QString setName = mDemo.facade()->getCurrentSupplierName();
        QSignalSpy changes(mPage.get(), &ACEditor::dataChangedRequest);
        QStringList offered;
        QStringList areas;
        int runs = 0;
        // Stands in for the user each time the dialog is run, and its return value is the dialog's
        // result. The page runs the dialog again after a refused choice, so the steps are told
        // apart by the count of runs.
        ZELK::setDialogSeam([&](QDialog& dialog) {
            auto* factorsDialog = qobject_cast<ZELK::AffectingFactorsDialog*>(&dialog);
            if (!factorsDialog)
                return int(QDialog::Rejected);
            ++runs;
            // Each run starts from the constraint's rules as they are.
            QStringList checked = factorNames(*factorsDialog, true);
            checked.sort();
            // The dialog does not offer MinCopperWeight, so that factor cannot appear among the
            // checked ones even if the constraint has it.
            QStringList expected = before;
            expected.removeAll("MinCopperWeight");
            expected.sort();
            // A wrong start state rejects the dialog, which ends the sequence early and shows up
            // as a wrong number of runs.
            if (checked != expected)
                return int(QDialog::Rejected);
            // The first run checks each offered factor that is not an area factor, which goes over
            // the limit of seven.
            if (runs == 1) {
                offered = factorNames(*factorsDialog, false);
                areas = mDemo.facade()->getAreaFactorNames(offered, setName);
                for (const QString& name : offered)
                    if (!areas.contains(name))
                        factorItem(*factorsDialog, name)->setCheckState(Qt::Checked);
                return int(QDialog::Accepted);
            }
            // The second run starts again from the stored factors and adds just the area factors,
            // at least two where one is allowed.
            if (runs == 2) {
                for (const QString& name : areas)
                    factorItem(*factorsDialog, name)->setCheckState(Qt::Checked);
                return int(QDialog::Accepted);
            }
            // The third run cancels, which ends the sequence without a change.
            return int(QDialog::Rejected);
        });
        factors()->click();
        // Two refused choices and one cancel. Each refusal also leaves one message, hence the two
        // questions below.
        QCOMPARE(runs, 3);
        QCOMPARE(offered.first(), QStringLiteral("PMC"));
        QVERIFY(!offered.contains("LayerCount"));
        QVERIFY(!offered.contains("MinCopperWeight"));
        QVERIFY2(areas.size() >= 2, qPrintable(areas.join(",")));
        QCOMPARE(mQuestions.size(), 2);
        QCOMPARE(mQuestions.at(0).title, QStringLiteral("Constraints"));
        QCOMPARE(mQuestions.at(0).text, QStringLiteral("Maximum number of Factors per Constraint permitted is  7"));
        QCOMPARE(mQuestions.at(1).text, "Maximum number of Area Factors per Constraint permitted is  1.\n"
                                        "Area Factors selected:  " +
                                            areas.join(", "));
        QCOMPARE(rules()->getFactorNames(constraint), before);
        // Neither the refused choices nor the cancel may report the set as changed.
        QCOMPARE(changes.count(), 0);

        // Within the limits the factor is the constraint's, and the dialog is the one made before.
        ZELK::AffectingFactorsDialog* made = mPage->factorsDialog();
        const QString added = QStringLiteral("LayerPlated");
        QVERIFY(offered.contains(added));
        ZELK::setDialogSeam([&](QDialog& dialog) {
            auto* factorsDialog = qobject_cast<ZELK::AffectingFactorsDialog*>(&dialog);
            // A different dialog is rejected, so the added factor would be missing below if the
            // page had built a second one.
            if (factorsDialog != made)
                return int(QDialog::Rejected);
            factorItem(*factorsDialog, added)->setCheckState(Qt::Checked);
            return int(QDialog::Accepted);
        });
        factors()->click();
        QCOMPARE(mPage->factorsDialog(), made);
        // The factor the dialog does not offer stays, and so does the order of those it had.
        QCOMPARE(rules()->getFactorNames(constraint), before + QStringList{added});
        // One accepted dialog sends one signal, naming the set and marking it as changed.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toString(), setName);
        QVERIFY(changes.at(0).at(1).toBool());
    }

    void theDialogsAreMadeOnce()
    {
        select("ar_min");
        int tolerancesRuns = 0;
        QString shownFor;
        // Rejects each dialog it is given, so the test can open them without altering a rule. It
        // only notes which constraint the tolerances were shown for.
        ZELK::setDialogSeam([&](QDialog& dialog) {
            if (auto* tolerancesDialog = qobject_cast<ZELK::ClassificationAttributeEditor*>(&dialog)) {
                ++tolerancesRuns;
                shownFor = tolerancesDialog->constraintName();
            }
            return int(QDialog::Rejected);
        });
        tolerances()->click();
        ZELK::ClassificationAttributeEditor* first = mPage->tolerancesDialog();
        QVERIFY(first);
        // As a child of the page the dialog is destroyed with it, so the test must not delete it.
        QCOMPARE(first->parent(), mPage.get());
        select("width_line_min");
        tolerances()->click();
        QCOMPARE(mPage->tolerancesDialog(), first);
        QCOMPARE(tolerancesRuns, 2);
        // The same dialog object has to switch to the newly selected constraint, not show the one
        // it was made for.
        QCOMPARE(shownFor, QStringLiteral("width_line_min"));

        stagesButton()->click();
        ZELK::StagesEditorDialog* stages = mPage->stagesEditor();
        QVERIFY(stages);
        // The click returns while the window is still open, so it stays beside the page and can
        // follow the selection.
        QVERIFY(stages->isVisible());
        QVERIFY(stages->isWindow());
        QCOMPARE(stages->selectedConstraints(), QStringList({"width_line_min"}));
        QVERIFY(stages->windowTitle().endsWith("Min Conductor Width"));
        // Hidden, not destroyed, so the tree's action can be seen to bring the same window back.
        stages->hide();
        select("ar_min");
        mPage->form()->actionEditStages->trigger();
        QCOMPARE(mPage->stagesEditor(), stages);
        QVERIFY(stages->isVisible());
        QCOMPARE(stages->selectedConstraints(), QStringList({"ar_min"}));
        // The window follows the page's current constraint and its values table.
        select("comp_height_max");
        QCOMPARE(stages->selectedConstraints(), QStringList({"comp_height_max"}));
        select("ar_min");
        clickValueRow(0);
        // The expected name is read from the rule in the clicked row, not from the constraint
        // selected in the tree.
        QCOMPARE(stages->selectedConstraints(), QStringList({ruleOfRow(0)->data()->getName()}));
        stages->close();
    }

    void aChangedCellGoesToTheSidesItHolds_data()
    {
        QTest::addColumn<QString>("type1");
        QTest::addColumn<QString>("type2");
        QTest::addColumn<QStringList>("sides");
        // The edited row is "Leaded-Unleaded": a symmetrical first type looks alike leaded or not.
        QTest::newRow("first symmetrical") << "CHIP"
                                           << "SOD" << QStringList({"Leaded-Unleaded", "Unleaded-Unleaded"});
        // SOIC looks alike leaded or not, so the second half of the side is free while the first
        // stays "Leaded". The list includes the edited row's own side, which the comparison skips.
        QTest::newRow("second symmetrical") << "SOD"
                                            << "SOIC" << QStringList({"Leaded-Leaded", "Leaded-Unleaded"});
        // With both halves free the value belongs in all four combinations.
        QTest::newRow("both symmetrical")
            << "CHIP"
            << "SOIC" << QStringList({"Leaded-Leaded", "Leaded-Unleaded", "Unleaded-Leaded", "Unleaded-Unleaded"});
        // Nothing is free, so no other row may receive the value.
        QTest::newRow("neither") << "SOD"
                                 << "SOT" << QStringList();
    }
    void aChangedCellGoesToTheSidesItHolds()
    {
        QFETCH(QString, type1);
        QFETCH(QString, type2);
        QFETCH(QStringList, sides);
        // The spacing by package types, detailed by the sides of the board as well.
        bool changed = false;
        // With these two factors the table has a row for each side, and the package types span the
        // grid behind a row. The call must report a change, or the demo data already had this
        // layout.
        QCOMPARE(mDemo.facade()->setConstraintAffectingFactors(kPairs, {kSide, "PMC"}, &changed), 0);
        QVERIFY(changed);
        select(kPairs);
        // Stays -1 if no row has the side, which the check after the loop reports. The loop ends
        // at the first match.
        int edited = -1;
        for (int row = 0; row < table()->model()->rowCount() && edited < 0; ++row)
            if (ruleOfRow(row)->data()->getFactorValueText(kSide, 5) == QLatin1String("Leaded-Unleaded"))
                edited = row;
        QVERIFY(edited >= 0);
        clickValueRow(edited);
        ZELK::TwoDimensionalTableWidget* grid = mPage->form()->TwoDTableWidget;
        // The grid appears once a row with a two-dimensional value is selected.
        QVERIFY(grid->isVisible());
        QTableView* view = grid->form()->twoDimensionalTableView;
        QAbstractItemModel* model = view->model();
        int row = -1;
        int column = -1;
        // The package types are found by their header texts, so the test does not depend on their
        // positions.
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->headerData(r, Qt::Vertical).toString() == type1)
                row = r;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == type2)
                column = c;
        // The cell has to lie on the diagonal or above it, where the column is not less than the
        // row.
        QVERIFY2(row >= 0 && column >= row, qPrintable(type1 + " " + type2));
        ZELK::TwoDTableDataSet* tables = mDemo.facade()->getTwoDTableDataSet();
        const QStringList constraints = rules()->getConstraintNames();
        // Records which constraints have tables before the edit, to be compared with the same list
        // afterwards.
        QStringList withTables;
        for (const QString& name : constraints)
            if (tables->hasTables(name))
                withTables << name;

        // A click needs the cell inside the viewport, and its rectangle is valid for that only
        // after scrolling.
        view->scrollTo(model->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(row, column)).center());
        view->setFocus();
        // F2 is the key that opens the editor of the current cell, which then takes the focus.
        QTest::keyClick(view, Qt::Key_F2);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, "33");
        // Qt's delegate handles Return through the event loop, so the value is not stored yet when
        // keyClick returns. The spy is set up first and then waited on.
        QSignalSpy closed(view->itemDelegate(), &QAbstractItemDelegate::closeEditor);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(closed.wait(2000));

        ZELK::ConstraintRefData* editedRule = ruleOfRow(edited)->data();
        // Read from the stored tables by the rule's key, not from the view, so this proves that
        // the edit reached the data.
        const QVariant stored = tables->findTable(editedRule->getRuleKey())->getValue(row, column);
        QCOMPARE(stored.toDouble(), 33.0);
        for (int r = 0; r < table()->model()->rowCount(); ++r) {
            if (r == edited)
                continue;
            ZELK::ConstraintRefData* other = ruleOfRow(r)->data();
            ZELK::TwoDTableData* otherTable = tables->findTable(other->getRuleKey());
            // A rule without a table counts as not copied. Otherwise the cell must hold the same
            // value at the same row and column.
            const bool copied = otherTable && otherTable->getValue(row, column) == stored;
            // Checks both directions: the sides listed must have the value, the others must not.
            QCOMPARE(copied, sides.contains(other->getFactorValueText(kSide, 5)));
        }
        // No other constraint got a table.
        QStringList withTablesAfter;
        for (const QString& name : constraints)
            if (tables->hasTables(name))
                withTablesAfter << name;
        QCOMPARE(withTablesAfter, withTables);
    }

    void openAcmAndAssignAttributesReachTheirWindows()
    {
        // The window opened below brings its own constraints page, so the one from init() is
        // dropped first.
        mPage.reset();
        QVERIFY(linehost::reset());
        QCOMPARE(zelk__proxy_add_comms(1), 0);
        // Registered before the window opens, so that a request for the units gets an answer.
        QCOMPARE(linehost::addCommand("get_units", {},
                                      [](linehost::Call& call) {
                                          call.setResponse("INCH");
                                          return 0;
                                      }),
                 0);
        QCOMPARE(zelk__proxy_open_adm_window(5, "demo_6l", "pcb", nullptr), 0);
        ZELK::ZelkAdmWindow* window = ZELK::zelkAdmWindow;
        QVERIFY(window);
        // A failed check returns from the test at once. The destructor still closes and deletes
        // the window and resets the host, so the next test finds none of them.
        struct Closer {
            ZELK::ZelkAdmWindow* window;
            ~Closer()
            {
                // The step's id is read from the window, so closing has to come before the delete.
                zelk__proxy_close_adm_window(window->getStepId());
                delete window;
                linehost::reset();
            }
        } closer{window};
        ZELK::ZELKEditors* panel = window->editor();
        auto* page = panel->findChild<ACEditor*>();
        QVERIFY(page);
        // The page's tab is brought to the front first, so that the change of tab after the action
        // can be seen.
        window->setCurrentTab(ZELK::ConstraintsTab);
        page->selectConstraint("ar_min_pth");
        page->form()->actionAssign_Attributes->trigger();
        QCOMPARE(panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->currentIndex(), 5);
        // Besides switching the tab, the action marks the attribute table that belongs to the
        // selected constraint.
        QCOMPARE(panel->markedAttributeTables(), QSet<int>({4}));
        // The action before moved to another tab, so the test returns to the constraints before it
        // uses the next one.
        window->setCurrentTab(ZELK::ConstraintsTab);
        page->form()->actionOpenACM->trigger();
        ZELK::ErfVarEditor* acm = window->getErfVarEditor();
        QVERIFY(acm);
        QVERIFY(acm->isVisible());
        // Neither action may have asked or warned the user on the way.
        QVERIFY(mQuestions.isEmpty());
    }
};

// Builds the QApplication and runs the private slots; the _data functions supply rows, and init()
// and cleanup() run around each row.
QTEST_MAIN(ConstraintsButtonsTest)
#include "constraintsbuttons_test.moc"
