// The Classifications tab of the editor panel as a person uses it, on a copy of the demo sets and
// the demo job: adding, renaming, removing and reordering classifications, choosing the factors
// they test, the Test button on the demo step, and what the panel's save request writes.
#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

#include "DemoPanel.h"
#include "DemoSets.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "ui_AffectingFactorsDialog.h"
#include "ui_EditClassificationDialog.h"
#include "ui_PMCEditorUI.h"
#include "zelk_acmodel.h"
#include "zelk_afeditor.h"
#include "zelk_constraintswidgets.h"
#include "zelk_editors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_pmcmodel.h"
#include "zelk_pmcwidgets.h"
#include "zelk_proxy.h"

using ZELK::PMCEditor;

namespace {

// The built-in set: its file lies directly in the sets folder and deleting it is refused. kProto
// has a folder of its own and can be deleted, so the deletion test uses that one.
const QString kSet = QStringLiteral("My Classifications");
const QString kProto = QStringLiteral("Quick Turn Proto");

// A file that cannot be opened reads as empty, so a contains() check on it fails.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each slot gets a freshly opened copy of the sets and a new panel on the Classifications tab.
// Tests act through clicks, header moves and actions, then compare three places that must agree:
// the facade's type names, the headers of the table's model and the page's signals. Modal dialogs
// would block a test, so mFixture.dialog is set beforehand to a function that works the dialog and
// closes it; boxes.answers does the same for message boxes, and boxes.shown records them.
class ClassificationsTabTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    testsupport::DemoPanel mFixture;

    // Found by object name on each call, because init() opens a new panel for each test; do not
    // keep the pointer across tests.
    PMCEditor* page() const { return mFixture.panel->findChild<PMCEditor*>(QStringLiteral("editorPMCTab")); }
    Ui::PMCEditorUI* form() const { return page()->form(); }
    QTableView* table() const { return form()->tableView; }
    // Follows the set that is current, so after showSet(kProto) it lists that set's types. A type
    // at position i is column i + 1 of the table.
    QStringList types() const { return mDemo.facade()->getTechnologyTypeNames(QString()); }
    // Reads the model by logical column, so the result tells the order in the model, not where a
    // dragged header section stands on screen.
    QStringList headers() const
    {
        QStringList names;
        for (int c = 0; c < table()->model()->columnCount(); ++c)
            names << table()->model()->headerData(c, Qt::Horizontal).toString();
        return names;
    }
    // A real mouse click, so the view selects the column as it would for a person. The point lies
    // 5 pixels inside the section and at half the header's height.
    void clickHeader(int column)
    {
        QHeaderView* header = table()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
    // Clicking makes the cell current, which is how the remove action learns its classification.
    // The cell must be laid out and in view, since its rectangle gives the point to click.
    void clickCell(int row, int column)
    {
        const QRect rect = table()->visualRect(table()->model()->index(row, column));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Switches through the panel, then checks that both the facade and the page followed. A failed
    // QCOMPARE returns from this helper only; the calling test runs on and is reported as failed.
    void showSet(const QString& name)
    {
        mFixture.panel->selectSupplier(name);
        QCOMPARE(mDemo.facade()->getCurrentSupplierName(), name);
        QCOMPARE(page()->model()->supplierName(), name);
    }
    // Delete empties the field before typing, so nothing of the old name stays even if the new
    // text is empty.
    static void typeName(QDialog& dialog, const QString& text)
    {
        QLineEdit* edit = dialog.findChild<QLineEdit*>(QStringLiteral("classificationNameLineEdit"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Expects a button box named "buttonBox" in the dialog; without one the null pointer would be
    // used.
    static QPushButton* button(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
    }

private slots:
    // The sets come first, because the panel shows the current one as soon as it opens; cleanup()
    // closes the two in the opposite order.
    void init()
    {
        mDemo.open();
        mFixture.open(ZELK::ClassificationsTab);
    }
    void cleanup()
    {
        mFixture.close();
        mDemo.close();
    }

    void theTabShowsTheCurrentSet()
    {
        auto* tabs = mFixture.panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        // The enumerator serves as the tab's index, so moving the tab in the form without changing
        // it breaks this.
        QCOMPARE(tabs->widget(ZELK::ClassificationsTab), page());
        QCOMPARE(tabs->tabText(ZELK::ClassificationsTab), QStringLiteral("Classifications"));
        QCOMPARE(headers(), (QStringList{"Factor", "HDI", "Standard", "Default"}));
        // Row 1 is MinArVia and column 1 is HDI, right after the factor column.
        QCOMPARE(table()->model()->index(1, 1).data().toString(), QStringLiteral("<= 4  mil"));
        QCOMPARE(form()->rulesInfoLabel->text(), QString());
        // The actions, on the table's context menu and behind the tool buttons.
        QCOMPARE(table()->contextMenuPolicy(), Qt::ActionsContextMenu);
        // With this menu policy the table's own action list is the context menu, so the order here
        // is the order a person sees.
        QCOMPARE(table()->actions(),
                 (QList<QAction*>{form()->actionAdd_Classification, form()->actionRemove_Classification,
                                  form()->actionRename_Classification}));
        QCOMPARE(form()->actionAdd_Classification->text(), QStringLiteral("Add Classification"));
        QVERIFY(!form()->actionAdd_Classification->icon().isNull());
        QVERIFY(!form()->actionRemove_Classification->icon().isNull());
        QCOMPARE(form()->addClassificationToolButton->defaultAction(), form()->actionAdd_Classification);
        QCOMPARE(form()->addClassificationToolButton->toolTip(), QStringLiteral("Add classification"));
        QCOMPARE(form()->renameClassificationToolButton->text(), QStringLiteral("..."));
        QVERIFY(form()->testClassificationsPushButton->isCheckable());
        QVERIFY(table()->horizontalHeader()->sectionsMovable());
        // In the other units the cells are drawn again, as wide as they need.
        const int imperialWidth = table()->columnWidth(1);
        mFixture.panel->unitsChanged(1);
        // 4 mil times 25.4 is 101.6 micron. The longer text is why the column must grow, and its
        // width was taken before the switch for that comparison.
        QCOMPARE(table()->model()->index(1, 1).data().toString(), QStringLiteral("<= 101.6  micron"));
        QVERIFY(table()->columnWidth(1) > imperialWidth);
        // Another set of the list is shown on the page.
        showSet(kProto);
        QCOMPARE(headers(), (QStringList{"Factor", "Express", "Standard Proto", "Default"}));
    }

    // Apply adds and keeps the dialog open; a name the set has, in any case and with blanks
    // around it, is refused with the reason; the stored name is the trimmed one.
    void addingClassifications()
    {
        // The Constraints page shows a constraint by classification; it is shown again after.
        mFixture.panel->showConstraint(QStringLiteral("ar_min_pth"));
        // The constraint's values are shown on another page of the same panel, so the
        // Classifications tab is brought back before its actions are used.
        QVERIFY(mFixture.panel->setCurrentTab(ZELK::ClassificationsTab));
        QAbstractItemModel* values = mFixture.panel->findChild<ZELK::ACEditor*>()->valuesModel();
        const int valueRows = values->rowCount();
        // This signal comes once per closed dialog, not once per name: the first dialog adds two
        // types and counts 1, and the later one, closed with an empty name, still raises the count
        // to 2.
        QSignalSpy changed(page(), &PMCEditor::classificationChanged);
        QSignalSpy marked(page(), &PMCEditor::dataChangedRequest);
        // Runs while the dialog is open and returns its result. QVERIFY and QCOMPARE contain a
        // plain return, which does not compile in a function that returns a value, so they sit in
        // small lambdas called on the spot. A failed check then leaves only its own lambda, and
        // the script still goes on to close the dialog.
        mFixture.dialog = [this](QDialog& dialog) {
            typeName(dialog, QStringLiteral("  Rigid Flex "));
            QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
            [&] { QVERIFY(dialog.isVisible()); }();
            [&] { QCOMPARE(types().last(), QStringLiteral("Rigid Flex")); }();
            // Clashes with "HDI": the blanks are trimmed and case is ignored. The message quotes
            // the trimmed text as typed, "hdi".
            typeName(dialog, QStringLiteral(" hdi "));
            [&] {
                QVERIFY(!button(dialog, QDialogButtonBox::Ok)->isEnabled());
                QVERIFY(!button(dialog, QDialogButtonBox::Apply)->isEnabled());
                QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("infoLabel"))->text(),
                         QStringLiteral("Classification name \"hdi\" already exists"));
            }();
            // A character the name cannot hold stays typed; the name is refused with the reason.
            typeName(dialog, QStringLiteral("Flex.2"));
            [&] {
                QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("classificationNameLineEdit"))->text(),
                         QStringLiteral("Flex.2"));
                QVERIFY(!button(dialog, QDialogButtonBox::Ok)->isEnabled());
                QVERIFY(
                    dialog.findChild<QLabel*>(QStringLiteral("infoLabel"))->text().contains(QStringLiteral("letters")));
            }();
            typeName(dialog, QStringLiteral("Flex"));
            QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
            return dialog.result();
        };
        form()->actionAdd_Classification->trigger();
        // New types go to the end, after "Default", in the order in which they were added.
        QCOMPARE(types(), (QStringList{"HDI", "Standard", "Default", "Rigid Flex", "Flex"}));
        QCOMPARE(headers().last(), QStringLiteral("Flex"));
        QCOMPARE(page()->nameDialog()->windowTitle(), QStringLiteral("Add Classification"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(values->rowCount() > valueRows);
        QVERIFY(!marked.isEmpty());
        // The request carries the set's name and a flag, true here for a set with unsaved edits.
        QCOMPARE(marked.last().at(0).toString(), kSet);
        QCOMPARE(marked.last().at(1).toBool(), true);
        // Ok with an empty name only closes the dialog.
        mFixture.dialog = [](QDialog& dialog) {
            QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
            return dialog.result();
        };
        form()->addClassificationToolButton->click();
        QCOMPARE(types().size(), 5);
        QCOMPARE(changed.size(), 2);
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    void renamingAClassification()
    {
        // Nothing selected: the warning.
        form()->actionRename_Classification->trigger();
        // This warning stays in the record, so the count is still 1 at the end of the test if the
        // later steps raise no box.
        QCOMPARE(mFixture.boxes.shown.size(), 1);
        QCOMPARE(mFixture.boxes.shown.first().title, QStringLiteral("Classifications"));
        QCOMPARE(mFixture.boxes.shown.first().text, QStringLiteral("Select one classification to rename"));
        QVERIFY(!page()->nameDialog());
        // The "Factor" column selected: nothing opens.
        clickHeader(0);
        form()->actionRename_Classification->trigger();
        QVERIFY(!page()->nameDialog());
        // Column 2 is "Standard": the factor column is 0 and HDI is 1.
        clickHeader(2);
        QSignalSpy changed(page(), &PMCEditor::classificationChanged);
        mFixture.dialog = [](QDialog& dialog) {
            QLineEdit* edit = dialog.findChild<QLineEdit*>(QStringLiteral("classificationNameLineEdit"));
            [&] {
                QCOMPARE(dialog.windowTitle(), QStringLiteral("Rename Classification"));
                QCOMPARE(edit->text(), QStringLiteral("Standard"));
                // The set already has "Standard", but a type's own name does not count as a
                // duplicate when it is renamed. "default" below does clash, with another type.
                QVERIFY(button(dialog, QDialogButtonBox::Ok)->isEnabled());
            }();
            typeName(dialog, QStringLiteral("default"));
            [&] { QVERIFY(!button(dialog, QDialogButtonBox::Ok)->isEnabled()); }();
            // The blank at the end is trimmed before the name is stored.
            typeName(dialog, QStringLiteral("Standard Build "));
            QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
            return dialog.result();
        };
        form()->renameClassificationToolButton->click();
        QCOMPARE(types(), (QStringList{"HDI", "Standard Build", "Default"}));
        QCOMPARE(headers().at(2), QStringLiteral("Standard Build"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(mFixture.boxes.shown.size(), 1);
    }

    void removingClassifications()
    {
        QSignalSpy deleteRequests(page(), &PMCEditor::deleteSupplierRequest);
        // The "Factor" column current: nothing happens, not even to a type of that name.
        QVERIFY(mDemo.facade()->addTechnologyType(QStringLiteral("factor"), kSet));
        // The type was added past the page, so the set is loaded again to give the table its
        // column.
        page()->setSupplier(kSet);
        clickCell(0, 0);
        form()->actionRemove_Classification->trigger();
        QCOMPARE(types(), (QStringList{"HDI", "Standard", "Default", "factor"}));
        // Column 4 is the added type "factor", after HDI, Standard and Default; this time it is a
        // real type and goes.
        clickCell(0, 4);
        form()->actionRemove_Classification->trigger();
        QCOMPARE(types().size(), 3);
        // Removing shifts the later columns to the left, so each step clicks the column as it
        // stands at that moment: 3 is "Default" now, and 1 is HDI after that.
        clickCell(0, 3);
        form()->removeClassificationToolButton->click();
        QCOMPARE(types(), (QStringList{"HDI", "Standard"}));
        QCOMPARE(headers(), (QStringList{"Factor", "HDI", "Standard"}));
        QVERIFY(mFixture.boxes.shown.isEmpty());
        clickCell(0, 1);
        form()->actionRemove_Classification->trigger();
        QCOMPARE(types(), QStringList{"Standard"});
        // The last one: the question, Cancel keeps everything.
        mFixture.boxes.answers = {int(QMessageBox::Cancel)};
        clickCell(0, 1);
        form()->actionRemove_Classification->trigger();
        // Cancel was the one scripted answer and this box uses it up; the next question finds none
        // left and goes on as if Ok had been pressed.
        QCOMPARE(mFixture.boxes.shown.size(), 1);
        QCOMPARE(mFixture.boxes.shown.first().title, QStringLiteral("Classifications"));
        QVERIFY(mFixture.boxes.shown.first().text.startsWith(
            QStringLiteral("A Classification Set must contain at least one")));
        QCOMPARE(types(), QStringList{"Standard"});
        QVERIFY(deleteRequests.isEmpty());
        // Ok asks to delete the set, which the set list refuses for the built-in set.
        form()->actionRemove_Classification->trigger();
        QCOMPARE(deleteRequests.size(), 1);
        QCOMPARE(deleteRequests.first().at(0).toString(), kSet);
        // The cancelled question, the same question again and the refusal make three boxes.
        QCOMPARE(mFixture.boxes.shown.size(), 3);
        QVERIFY(mFixture.boxes.shown.last().text.contains(QStringLiteral("cannot be deleted")));
    }

    void removingTheLastClassificationDeletesTheSet()
    {
        // This set has Express, Standard Proto and Default. Clicking column 1 and removing twice
        // takes the first two, as the second moves up into column 1.
        showSet(kProto);
        clickCell(0, 1);
        form()->actionRemove_Classification->trigger();
        clickCell(0, 1);
        form()->actionRemove_Classification->trigger();
        QCOMPARE(types(), QStringList{"Default"});
        // The host hears of the deleted set.
        QStringList told;
        QVERIFY(linehost::reset());
        QCOMPARE(linehost::addCommand(
                     "update_package_type", {linehost::Param::text("supplier"), linehost::Param::text("mode")},
                     [&](linehost::Call& call) {
                         told << QString::fromStdString(call.text("mode") + " " + call.text("supplier"));
                         return 0;
                     }),
                 0);
        form()->actionRemove_Classification->trigger();
        // Two boxes in turn: the question about the last classification, then the confirmation
        // that the set is to be deleted.
        QCOMPARE(mFixture.boxes.shown.size(), 2);
        QCOMPARE(mFixture.boxes.shown.last().text, QStringLiteral("Delete Classification Set 'Quick Turn Proto'?"));
        QVERIFY(!mDemo.facade()->getSupplierNames().contains(kProto));
        // The set must be gone from the disk as well as from the facade's list.
        QVERIFY(!QFileInfo::exists(mDemo.file("sets/Quick Turn Proto")));
        QCOMPARE(told, QStringList{"delete Quick Turn Proto"});
        linehost::reset();
    }

    // A dragged header snaps back; the types move in the model, which is the evaluation order.
    void reorderingByDraggingTheHeader()
    {
        QHeaderView* header = table()->horizontalHeader();
        QSignalSpy marked(page(), &PMCEditor::dataChangedRequest);
        // Moving a section in code sends the same signal as a drag. Section 3 is "Default"; the
        // page puts the header back and moves the type to the first place instead, so the new
        // order comes from the model.
        header->moveSection(3, 1);
        QCOMPARE(header->visualIndex(3), 3);
        QCOMPARE(header->visualIndex(1), 1);
        QCOMPARE(types(), (QStringList{"Default", "HDI", "Standard"}));
        QCOMPARE(headers(), (QStringList{"Factor", "Default", "HDI", "Standard"}));
        // The selection goes with the moved type, which is in column 1 now.
        QCOMPARE(page()->selectedColumns(), QList<int>{1});
        QVERIFY(!marked.isEmpty());
        QCOMPARE(marked.last().at(0).toString(), kSet);
        // The "Factor" column takes no part.
        marked.clear();
        // Tries both directions: the factor column moved away, then a type moved in front of it.
        // Neither may change the order of the types or mark the set.
        header->moveSection(0, 2);
        header->moveSection(2, 0);
        QCOMPARE(header->visualIndex(0), 0);
        QCOMPARE(types(), (QStringList{"Default", "HDI", "Standard"}));
        QVERIFY(marked.isEmpty());
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    // The factors dialog offers the set's job, step, summary and generic factors without the
    // classification factor, with the rows' factors checked; the checked ones become the rows.
    void choosingTheFactorsClassificationsTest()
    {
        // Filled by the dialog function through references; the click that opens the dialog
        // returns only after it has closed, so both lists are complete when they are compared.
        QStringList offered;
        QStringList checked;
        mFixture.dialog = [&](QDialog& dialog) {
            QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("factorsListWidget"));
            for (int i = 0; i < list->count(); ++i) {
                // The factor's name is taken from the item's user data, which does not depend on
                // the text the list displays.
                const QString name = list->item(i)->data(Qt::UserRole).toString();
                offered << name;
                // Noted before the toggle below, so this list holds the state the dialog opened
                // with.
                if (list->item(i)->checkState() == Qt::Checked)
                    checked << name;
                // Toggles two factors, one each way: SurfaceFinish becomes checked and
                // MinCopperWeight unchecked, so the rows change from LayerCount, MinArVia,
                // MinCopperWeight to LayerCount, MinArVia, SurfaceFinish.
                if (name == QLatin1String("SurfaceFinish") || name == QLatin1String("MinCopperWeight"))
                    list->item(i)->setCheckState(list->item(i)->checkState() == Qt::Checked ? Qt::Unchecked
                                                                                            : Qt::Checked);
            }
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return dialog.result();
        };
        QSignalSpy marked(page(), &PMCEditor::dataChangedRequest);
        QTest::mouseClick(form()->editAffectingFactorsPushButton, Qt::LeftButton);
        QStringList expected = mDemo.facade()->getSupplierFactorNames(kSet, 83);
        expected.removeAll(QStringLiteral("PMC"));
        // Lists are compared item by item, so the dialog must keep the facade's order too.
        QCOMPARE(offered, expected);
        QVERIFY(offered.contains(QStringLiteral("LayerCount")));
        QVERIFY(!offered.contains(QStringLiteral("LayerSide")));
        QCOMPARE(checked, (QStringList{"LayerCount", "MinArVia", "MinCopperWeight"}));
        QCOMPARE(page()->factorsDialog()->form()->dialogTitleLabel->text(), QStringLiteral("Classification Types"));
        QCOMPARE(page()->model()->factorNames(false), (QStringList{"LayerCount", "MinArVia", "SurfaceFinish"}));
        QVERIFY(!marked.isEmpty());
        // Cancel changes nothing.
        marked.clear();
        mFixture.dialog = [](QDialog& dialog) {
            QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("factorsListWidget"));
            // The change is made before the dialog is rejected, to show that an unchecked first
            // factor is dropped with it and no row is lost.
            list->item(0)->setCheckState(Qt::Unchecked);
            dialog.reject();
            return dialog.result();
        };
        QTest::mouseClick(form()->editAffectingFactorsPushButton, Qt::LeftButton);
        QCOMPARE(page()->model()->factorNames(false), (QStringList{"LayerCount", "MinArVia", "SurfaceFinish"}));
        QVERIFY(marked.isEmpty());
    }

    // Test on the demo step colours the cells and underlines the classifications that match;
    // an edit releases the button and forgets the results.
    void theTestButtonShowsWhatTheDemoStepGets()
    {
        QAbstractItemModel* model = table()->model();
        QPushButton* test = form()->testClassificationsPushButton;
        QTest::mouseClick(test, Qt::LeftButton);
        QVERIFY(test->isChecked());
        const QString chosen = mDemo.facade()->getClassificationName(mFixture.step);
        const int column = int(types().indexOf(chosen)) + 1;
        // A name that is not among the types gives -1 + 1 = 0, the factor column, so this fails
        // when no classification was found for the step.
        QVERIFY(column >= 1);
        QVERIFY(model->headerData(column, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
        // The passed rules' cells are green on the screen.
        int green = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            // Without a condition there is no rule that could have passed, so such cells are left
            // out of the colour check.
            if (index.data().toString() == QLatin1String("N/A"))
                continue;
            const QImage picture = table()->viewport()->grab().toImage();
            const QRect rect = table()->visualRect(index);
            // The sample lies 2 pixels in from the right edge at half height, to hit the cell's
            // background and not its text.
            QCOMPARE(QColor(picture.pixel(rect.right() - 2, rect.center().y())), ZELK::PMCTableModel::PassedRuleColour);
            ++green;
        }
        // Had all cells been "N/A", the loop would have checked nothing; this makes sure that at
        // least one colour was compared.
        QVERIFY(green > 0);
        // An edit of any cell releases the button and forgets the results.
        table()->setCurrentIndex(model->index(1, 1));
        table()->edit(model->index(1, 1));
        auto* edit = table()->viewport()->findChild<QLineEdit*>();
        QVERIFY(edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("<=3"));
        QTest::keyClick(edit, Qt::Key_Return);
        // The commit runs through the event loop, so the release of the button is waited for. The
        // checks that follow rely on the edit being finished.
        QTRY_VERIFY(!test->isChecked());
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("<= 3  mil"));
        QVERIFY(!model->headerData(column, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
        // -1 is the state of a type without a test result. The click below, made with no step set,
        // must leave it at that.
        QCOMPARE(mDemo.facade()->getTechnologyTypeState(chosen), -1);
        // Without a step the button shows nothing.
        mFixture.panel->setStepId(-1);
        QTest::mouseClick(test, Qt::LeftButton);
        QCOMPARE(mDemo.facade()->getTechnologyTypeState(chosen), -1);
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    // The panel's save request writes the set it names, not the one on the page; the shown
    // set's edits stay unsaved and marked.
    void aSaveRequestWritesTheNamedSet()
    {
        showSet(kProto);
        QAbstractItemModel* model = table()->model();
        // A condition is handed over as its values followed by its kind: "2", "4" and 9 is the
        // closed interval from 2 to 4, saved as "2|4".
        QVERIFY(model->setData(model->index(0, 1), QVariantList{QStringLiteral("2"), QStringLiteral("4"), 9}));
        showSet(kSet);
        QVERIFY(model->setData(model->index(1, 1), QVariantList{QStringLiteral("3"), 5}));
        // Taken after the edit and before any save. Edits stay in memory, so this is the file as
        // it must still read once the other set has been saved.
        const QByteArray shownBefore = readFile(mDemo.file("sets/TechnologySet.xml"));
        mFixture.panel->saveSupplier(kProto);
        QVERIFY(readFile(mDemo.file("sets/Quick Turn Proto/TechnologySet.xml")).contains("arg=\"2|4\""));
        QVERIFY(!mDemo.facade()->isTechnologyChanged(kProto));
        QCOMPARE(readFile(mDemo.file("sets/TechnologySet.xml")), shownBefore);
        QVERIFY(mDemo.facade()->isTechnologyChanged(kSet));
        // Red text marks an unsaved edit, which saving the other set must not clear.
        QCOMPARE(model->index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        mFixture.panel->saveSupplier(kSet);
        QVERIFY(!mDemo.facade()->isTechnologyChanged(kSet));
        // "Less or equal 3" has no lower bound of its own, so the file has MININT in its place.
        QVERIFY(readFile(mDemo.file("sets/TechnologySet.xml")).contains("arg=\"MININT|3\""));
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    // A set read again that is not the shown one leaves the page as it is.
    void aReloadOfAnotherSetLeavesThePage()
    {
        QPushButton* test = form()->testClassificationsPushButton;
        QTest::mouseClick(test, Qt::LeftButton);
        // The pressed button is the witness here: reloading the shown set releases it, so finding
        // it still pressed after the other set's reload shows that the page was left alone.
        QVERIFY(test->isChecked());
        page()->reloadSupplierRequestSlot(kProto);
        QCOMPARE(page()->model()->supplierName(), kSet);
        QCOMPARE(headers(), (QStringList{"Factor", "HDI", "Standard", "Default"}));
        QVERIFY(test->isChecked());
        page()->reloadSupplierRequestSlot(kSet);
        QVERIFY(!test->isChecked());
        QCOMPARE(page()->model()->supplierName(), kSet);
    }

    // A message stays on the info line for the first click into the table and goes with the
    // second. The alternation is one for the whole process: it is brought to its start first.
    void theInfoLineClearsOnTheSecondClick()
    {
        QLabel* label = form()->rulesInfoLabel;
        label->setText(QStringLiteral("a message"));
        // Clicks until the text goes, twice at most. Clearing is the second half of the
        // alternation, so stopping there leaves the next click with a message as a first one,
        // whatever earlier tests did.
        for (int click = 0; click < 2 && !label->text().isEmpty(); ++click)
            clickCell(0, 1);
        QVERIFY(label->text().isEmpty());
        label->setText(QStringLiteral("The following values are out of range :200"));
        clickCell(0, 1);
        QCOMPARE(label->text(), QStringLiteral("The following values are out of range :200"));
        clickCell(0, 2);
        QCOMPARE(label->text(), QString());
        // Clicks on an empty line change nothing.
        clickCell(0, 1);
        // Had the click on the empty line counted as a first one, the next click would be the
        // second and would clear this text; its staying shows that such clicks do not advance the
        // alternation.
        label->setText(QStringLiteral("again"));
        clickCell(0, 1);
        QCOMPARE(label->text(), QStringLiteral("again"));
    }
};

QTEST_MAIN(ClassificationsTabTest)
#include "classificationstab_test.moc"
