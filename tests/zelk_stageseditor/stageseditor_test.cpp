// The analysis stages window as a person uses it, on a copy of the demo sets: the stage lists for
// the chosen constraints, the candidate and included constraints, the buttons, new, copy, rename
// and delete, adding and removing constraints, saving to the stages file, the close question, a
// failed save and a reload from the panel.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>

#include "DemoSets.h"
#include "SyscallFaults.h"
#include "TestSupport.h"
#include "ui_StageEditorDialog.h"
#include "zelk_constraintdef.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_stages.h"
#include "zelk_stageseditor.h"
#include "zelk_storage.h"

using ZELK::StagesEditorDialog;

namespace {

// The three stages in the demo sets, in stored order: indexes 0, 1 and 2. Several tests count on
// that order, for instance when a stage put in between moves the assembly stage up.
const QString kQuick = QStringLiteral("Quick Pre-Check");
const QString kFabrication = QStringLiteral("Fabrication Analysis");
const QString kAssembly = QStringLiteral("Assembly Analysis");

// Gives the item texts in row order, so a comparison checks the order as well as the content.
// Texts of the constraint lists keep the leading space they are shown with.
QStringList texts(const QListWidget* list)
{
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown << list->item(row)->text();
    return shown;
}

// Keeps row order and leaves out items in the normal font. In the included list, bold marks the
// constraints related to the selection, so this separates them from the rest of the stage.
QStringList boldTexts(const QListWidget* list)
{
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->font().bold())
            shown << list->item(row)->text();
    return shown;
}

// What a message box asked, copied out while the box is at hand, because the seam sees it only by
// reference and the tests look at it after the action has returned.
struct Question {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

} // namespace

// The constraints page as the window sees it: the parent whose save and reload requests it follows.
class PagePanel : public QWidget {
    Q_OBJECT
signals:
    // Tests emit these two directly, with the same supplier that init() makes current.
    void saveDataRequest(const QString& supplier);
    void reloadDataRequest(const QString& supplier);
};

// Qt Test runs init() and cleanup() around every test function and every data row, so each starts
// with a new page, a new window and the stored stages. Tests drive the window through its form,
// then compare three places that must agree: the lists shown, the stages object in memory and,
// after a save, the stages file. Message boxes are answered from mAnswers and recorded in
// mQuestions, so an answer must be queued before the action that asks for it.
class StagesEditorTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    std::unique_ptr<PagePanel> mPage;
    // Not owned here: the page is its Qt parent and deletes it.
    StagesEditorDialog* mWindow = nullptr;
    // The boxes met since init(), in the order they were asked. A test that expects none checks
    // that this is empty.
    QList<Question> mQuestions;
    // Answers used from the front, one per box. With none left the box is answered with Ok.
    QList<int> mAnswers;

    Ui::StageEditorDialog* ui() { return mWindow->form(); }
    QListWidget* affected() { return ui()->stagesAffectedListWidget; }
    QListWidget* others() { return ui()->stagesNotAffectedListWidget; }
    QListWidget* candidates() { return ui()->relatedConstraints; }
    QListWidget* included() { return ui()->constraintsInStage; }
    // Fetched through the current facade on each call and not kept, so it still works after a test
    // closes and reopens the demo sets.
    ZELK::AnalysisStages* stages() { return mDemo.facade()->getAnalysisStages(); }
    QString stagesFile() { return mDemo.file("sets/RuleStagesSet.xml"); }

    // Selects first and shows afterwards. A failed check in this helper returns from the helper
    // alone: the test is marked as failed but carries on with its next line.
    void open(const QStringList& selected)
    {
        mWindow->setSelectedConstraints(selected);
        mWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mWindow));
    }
    // Clicks the item of the list that shows the text (call inside a test function).
    void click(QListWidget* list, const QString& text, Qt::KeyboardModifiers modifiers = {})
    {
        // The match is on the whole text, so constraint names must be given with their leading
        // space. Where two items share a text, the first one is clicked.
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        // An item scrolled out of sight has its rectangle outside the viewport, and a click at its
        // centre would miss it.
        list->scrollToItem(found.first());
        // Item views take mouse events on their viewport, and visualItemRect() is given in
        // viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(found.first()).center());
        // Shows that the click reached the item, so that a later failure is not caused by a missed
        // click.
        QCOMPARE(list->currentItem(), found.first());
    }
    void clickStage(const QString& stage)
    {
        // A stage stands in one of the two lists, depending on whether it holds a selected
        // constraint. If neither has it, click() fails with the stage's name.
        QListWidget* list = affected()->findItems(stage, Qt::MatchExactly).isEmpty() ? others() : affected();
        // A click on the chosen stage would start its in-place editor.
        if (!mWindow->currentStageItem() || mWindow->currentStageItem()->text() != stage)
            click(list, stage);
        QCOMPARE(mWindow->currentStageItem()->text(), stage);
    }
    // Renames the current stage through its in-place editor, as a person types (call inside a
    // test function).
    void typeNewName(const QString& typed, Qt::Key key = Qt::Key_Return)
    {
        // The action opens the editor inside the list item. The editor has no name in the form, so
        // it is found as the widget that holds the focus.
        ui()->actionRename->trigger();
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // Returns here if no editor was opened; the lines below would otherwise use a null
        // pointer.
        QVERIFY(edit);
        // The old name is deleted with a key of its own, because keyClicks() with an empty string
        // sends nothing and the old name would then stay in the editor.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        // Return commits the typed text, Escape drops it.
        QTest::keyClick(edit, key);
        // The delegate commits and closes its editor from the event loop.
        QTRY_VERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    }
    // Reads the stages object in memory, which changes as soon as a constraint is added or
    // removed. It says nothing about the file until the stages are saved and read again.
    QStringList stored(const QString& stage) { return stages()->getStageConstraints(stage); }

private slots:
    void initTestCase()
    {
        // Installed once for all tests, which is why init() has to clear the recorded questions
        // and the queued answers.
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox& box) {
            // defaultButton() is null for a box without a default button, so that case is recorded
            // as NoButton.
            mQuestions << Question{box.windowTitle(), box.text(), box.standardButtons(),
                                   box.defaultButton() ? box.standardButton(box.defaultButton())
                                                       : QMessageBox::NoButton};
            return mAnswers.isEmpty() ? int(QMessageBox::Ok) : mAnswers.takeFirst();
        });
    }
    // The seam's function holds a pointer to this object, so it is taken out before the object
    // goes away.
    void cleanupTestCase() { PyxoQMessageBox::setAnswerSeam({}); }
    void init()
    {
        // The demo sets come first, since the two calls below go through their facade.
        mDemo.open();
        // The page makes a set current before the window is used; the stages file's header names it.
        QVERIFY(mDemo.facade()->setCurrentSupplier(ZELK::Storage::MyClassifications));
        // The stages object outlives a facade: each test starts from the stored stages.
        QCOMPARE(mDemo.facade()->resetAnalysisStages(), 0);
        mQuestions.clear();
        mAnswers.clear();
        mPage = std::make_unique<PagePanel>();
        // Qt::Window makes it a window of its own although it has a parent; the parent is still
        // its owner.
        mWindow = new StagesEditorDialog(mPage.get(), Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                          Qt::WindowCloseButtonHint);
        // A fixed size gives the lists the same room in each test, so the clicks meet the same
        // layout.
        mWindow->resize(701, 862);
    }
    void cleanup()
    {
        // Nothing unsaved: the window closes without a question.
        stages()->setModified(false);
        // Deleting the page deletes the window with it, so the plain pointer is cleared next. The
        // demo sets are closed last, after the window is gone.
        mPage.reset();
        mWindow = nullptr;
        mDemo.close();
    }

    void formHoldsItsActionsInTheirMenus()
    {
        open({});
        // Lists the actions by object name and in order, with the separators left out, so moving a
        // separator does not break the test but moving an action does.
        auto actionNames = [](const QList<QAction*>& actions) {
            QStringList names;
            for (QAction* action : actions)
                if (!action->isSeparator())
                    names << action->objectName();
            return names;
        };
        QCOMPARE(actionNames(ui()->menuNew->actions()), QStringList({"actionSave", "actionSave_All", "actionClose"}));
        QCOMPARE(actionNames(ui()->menuEdit->actions()),
                 QStringList({"actionNew", "actionCopy", "actionRename", "actionDelete"}));
        QCOMPARE(actionNames(ui()->toolBar->actions()), QStringList({"actionNew", "actionSave", "actionSave_All",
                                                                     "actionCopy", "actionRename", "actionDelete"}));
        QCOMPARE(actionNames(affected()->actions()),
                 QStringList({"actionNew", "actionCopy", "actionRename", "actionDelete"}));
        QCOMPARE(actionNames(others()->actions()), actionNames(affected()->actions()));
        // The action is part of the menu and the toolbar, as compared above, but is hidden from
        // the user.
        QVERIFY(!ui()->actionSave_All->isVisible());
        QCOMPARE(ui()->actionDelete->text(), QStringLiteral("Delete stage"));
        QCOMPARE(ui()->actionNew->toolTip(), QStringLiteral("Create new stage"));
        QCOMPARE(ui()->label->text(), QStringLiteral("Candidate Constraints"));
        QVERIFY(!ui()->addButton->icon().isNull());
        QVERIFY(ui()->addButton->text().isEmpty());
    }

    // Each row gives a selection, the names shown in the headings, the stages in the two lists and
    // the status bar note. A stage counts as containing the selection when it holds at least one
    // of its leaves; the note names those containing stages that do not hold all of them.
    void stageListsFollowTheSelectedConstraints_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("containing");
        QTest::addColumn<QStringList>("without");
        QTest::addColumn<QString>("note");
        QTest::newRow("nothing selected") << QStringList() << QString() << QStringList()
                                          << QStringList({kQuick, kFabrication, kAssembly}) << QString();
        // A Parent stands for its five leaves; the quick check holds two of them.
        QTest::newRow("a Parent") << QStringList({"ar_min"}) << "Min Annular Ring"
                                  << QStringList({kQuick, kFabrication}) << QStringList({kAssembly})
                                  << "Not all constraints belong to stage: " + kQuick;
        // A group has no display name of its own; it stands for every leaf below it.
        QTest::newRow("a group") << QStringList({"Etch"}) << QString() << QStringList({kQuick, kFabrication})
                                 << QStringList({kAssembly}) << "Not all constraints belong to stage: " + kQuick;
        // The first leaf is in the quick and fabrication stages, the second in the assembly stage.
        // Each stage therefore holds one of the two, all three are listed as containing, and all
        // three are named in the note.
        QTest::newRow("two leaves") << QStringList({"width_line_min", "comp_height_max"})
                                    << "Min Conductor Width, Max Component Height"
                                    << QStringList({kQuick, kFabrication, kAssembly}) << QStringList()
                                    << "Not all constraints belong to stages: " +
                                           QStringList({kQuick, kFabrication, kAssembly}).join(", ");
        // With a single leaf, a containing stage holds the whole selection, so the note stays
        // empty.
        QTest::newRow("one leaf in none")
            << QStringList({"solder_toe_fillet_min"}) << "Min Toe Fillet" << QStringList({kAssembly})
            << QStringList({kQuick, kFabrication}) << QString();
    }
    void stageListsFollowTheSelectedConstraints()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, shown);
        QFETCH(QStringList, containing);
        QFETCH(QStringList, without);
        QFETCH(QString, note);
        open(selected);
        // With no display name the headings end in the blank after their fixed text, as in the
        // rows with nothing selected and with a group.
        QCOMPARE(mWindow->windowTitle(), "Selected constraint: " + shown);
        QCOMPARE(ui()->stageAffectedLabelNames->text(), "Stages containing " + shown);
        QCOMPARE(ui()->stageNotAffectedLabelNames->text(), "Stages without " + shown);
        QCOMPARE(texts(affected()), containing);
        QCOMPARE(texts(others()), without);
        QCOMPARE(ui()->statusbar->currentMessage(), note);
        // The first containing stage is current, else the first of the others.
        QVERIFY(mWindow->currentStageItem());
        QCOMPARE(mWindow->currentStageItem()->text(), containing.isEmpty() ? without.first() : containing.first());
    }

    void candidateAndIncludedConstraintsOfTheCurrentStage()
    {
        open({"ar_min"});
        QCOMPARE(mWindow->currentStageItem()->text(), kQuick);
        // The Parent has five leaves. The quick check holds two of them, shown in bold on the
        // other side, which leaves these three as candidates.
        QCOMPARE(texts(candidates()), QStringList({" Min Annular Ring Blind Via", " Min Annular Ring Buried Via",
                                                   " Min Annular Ring Press-fit"}));
        // The related constraints first and in bold, then the others in the stage's order.
        QCOMPARE(boldTexts(included()),
                 QStringList({" Min Annular Ring, Plated Through Holes", " Min Annular Ring Via"}));
        QCOMPARE(texts(included()).mid(0, 3), QStringList({" Min Annular Ring, Plated Through Holes",
                                                           " Min Annular Ring Via", " Min Conductor Width"}));
        // The included list shows the whole stage, related or not, so its length is that of the
        // stored stage.
        QCOMPARE(included()->count(), stored(kQuick).size());

        clickStage(kFabrication);
        // Fabrication holds all five leaves: none is left to add and five are bold. Assembly,
        // further down, is the reverse, with five candidates and nothing in bold.
        QVERIFY(candidates()->count() == 0);
        QCOMPARE(boldTexts(included()).size(), 5);
        QCOMPARE(affected()->currentItem()->text(), kFabrication);
        clickStage(kAssembly);
        // One current stage: the other list gives up its current item.
        QVERIFY(!affected()->currentItem());
        QCOMPARE(candidates()->count(), 5);
        QVERIFY(boldTexts(included()).isEmpty());
    }

    void buttonsFollowWhatIsChosen()
    {
        open({"ar_min"});
        // The pair is add first, delete second.
        auto buttons = [this] {
            return QPair<bool, bool>(ui()->addButton->isEnabled(), ui()->deleteButton->isEnabled());
        };
        // A chosen candidate can be added but not removed; choosing an included constraint below
        // turns both buttons the other way round.
        click(candidates(), " Min Annular Ring Press-fit");
        QCOMPARE(buttons(), qMakePair(true, false));
        click(included(), " Min Annular Ring Via");
        QCOMPARE(buttons(), qMakePair(false, true));
        // Only a related constraint is taken out here.
        click(included(), " Min Conductor Width");
        QCOMPARE(buttons(), qMakePair(false, false));
        // A new current constraint: the lists are shown afresh, nothing chosen in them.
        mWindow->setSelectedConstraint("ar_min_pth");
        QCOMPARE(mWindow->windowTitle(), QStringLiteral("Selected constraint: Min Annular Ring, Plated Through Holes"));
        // With nothing chosen both buttons are on, because each then acts on its whole list of
        // related constraints.
        QCOMPARE(buttons(), qMakePair(true, true));
        // The stages are divided for the constraint the headings name.
        mWindow->setSelectedConstraint("comp_height_max");
        QCOMPARE(texts(affected()), QStringList({kAssembly}));
        QCOMPARE(ui()->stageAffectedLabelNames->text(), QStringLiteral("Stages containing Max Component Height"));
    }

    void newStagesFollowTheCurrentStage()
    {
        open({"ar_min"});
        clickStage(kFabrication);
        ui()->actionNew->trigger();
        // A new stage goes directly behind the current one: fabrication is at 1, so the new stage
        // takes 2 and assembly moves to 3.
        QCOMPARE(stages()->getStageNames(), QStringList({kQuick, kFabrication, "NewStage0", kAssembly}));
        // Empty, it stands among the stages without the constraint; it is current and marked.
        QCOMPARE(texts(others()), QStringList({"NewStage0", kAssembly}));
        QCOMPARE(mWindow->currentStageItem()->text(), QStringLiteral("NewStage0"));
        // Red marks a stage with unsaved edits; a save or a reload turns it black again.
        QCOMPARE(mWindow->currentStageItem()->foreground().color(), QColor(Qt::red));
        QVERIFY(mWindow->isStageEdited("NewStage0"));
        ui()->actionNew->trigger();
        // The first new stage had become the current one, so the second is placed behind it and
        // not behind fabrication.
        QCOMPARE(stages()->getStageNames(), QStringList({kQuick, kFabrication, "NewStage0", "NewStage1", kAssembly}));
        // The order indexes must match the positions in the list, without gaps or repeats, after
        // stages have been put in between.
        for (int i = 0; i < stages()->getStageNames().size(); ++i)
            QCOMPARE(stages()->getStage(stages()->getStageNames().at(i))->getOrderIndex(), i);
        QVERIFY(stages()->isModified());
    }

    void aCopyHoldsTheStagesConstraintsAndIsSaved()
    {
        open({"ar_min"});
        clickStage(kFabrication);
        const QStringList members = stored(kFabrication);
        ui()->actionCopy->trigger();
        // A copy takes the name of its source with a 0 added. As the copy becomes current, copying
        // again gives a name that ends in 00.
        const QString copy = kFabrication + "0";
        QCOMPARE(stages()->getStageNames(), QStringList({kQuick, kFabrication, copy, kAssembly}));
        QCOMPARE(texts(affected()), QStringList({kQuick, kFabrication, copy}));
        QCOMPARE(mWindow->currentStageItem()->text(), copy);
        QCOMPARE(included()->count(), members.size());
        ui()->actionCopy->trigger();
        QCOMPARE(stages()->getStageNames().at(3), copy + "0");
        // Collects the log during the save, so that a failed save is reported along with what was
        // logged.
        testsupport::LogCapture log;
        ui()->actionSave->trigger();
        // A failed save shows a message box, so an empty list means that the save reported no
        // error.
        QVERIFY2(mQuestions.isEmpty(), log.allLines().c_str());
        QVERIFY(!stages()->isModified());
        QCOMPARE(mWindow->currentStageItem()->foreground().color(), QColor(Qt::black));
        // What was written is what is read back.
        QVERIFY(mDemo.facade()->resetAnalysisStages() == 0);
        QCOMPARE(stages()->getStageNames(), QStringList({kQuick, kFabrication, copy, copy + "0", kAssembly}));
        QCOMPARE(stored(copy), members);
        // Two copies were put in before it, so the assembly stage moved from 2 to 4.
        QCOMPARE(stages()->getStage(kAssembly)->getOrderIndex(), 4);
    }

    // For each typed name, the name the stage ends up with and whether it is then marked as
    // edited. Entering the name it already has is no change, and the last three rows are refused.
    void renameTakesANameNoStageHas_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("marked");
        QTest::newRow("a new name") << "Early check"
                                    << "Early check" << true;
        QTest::newRow("the name it has") << kQuick << kQuick << false;
        QTest::newRow("another stage's name") << kAssembly << kQuick << false;
        QTest::newRow("empty") << "" << kQuick << false;
        QTest::newRow("blanks") << "   " << kQuick << false;
    }
    void renameTakesANameNoStageHas()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, marked);
        open({"ar_min"});
        clickStage(kQuick);
        const QStringList members = stored(kQuick);
        typeNewName(typed);
        // The renamed stage keeps its place, and further down its constraints too; only the name
        // differs.
        QCOMPARE(stages()->getStageNames(), QStringList({shown, kFabrication, kAssembly}));
        QCOMPARE(mWindow->currentStageItem()->text(), shown);
        QCOMPARE(texts(affected()), QStringList({shown, kFabrication}));
        QCOMPARE(stored(shown), members);
        QCOMPARE(mWindow->isStageEdited(shown), marked);
        QCOMPARE(stages()->isModified(), marked);
        // Leaves out the accepted name and the unchanged one. The three refused names remain, and
        // for those the status bar must give the user a message.
        if (typed != shown && typed != kQuick)
            QVERIFY(!ui()->statusbar->currentMessage().isEmpty());
    }

    void escapeKeepsTheName()
    {
        open({"ar_min"});
        clickStage(kQuick);
        // The same text is accepted with Return in the rename test, so here it is the key alone
        // that keeps the old name.
        typeNewName("Early check", Qt::Key_Escape);
        QCOMPARE(stages()->getStageNames().first(), kQuick);
        QCOMPARE(affected()->item(0)->text(), kQuick);
        QVERIFY(!stages()->isModified());
    }

    void deleteAsksFirst()
    {
        open({"ar_min"});
        clickStage(kFabrication);
        // Cancel is also the box's default button. All three stages must still be there
        // afterwards.
        mAnswers << QMessageBox::Cancel;
        ui()->actionDelete->trigger();
        QCOMPARE(mQuestions.size(), 1);
        QCOMPARE(mQuestions.first().title, QStringLiteral("Remove stage"));
        QCOMPARE(mQuestions.first().text, "Are you sure to delete stage " + kFabrication + "?");
        QCOMPARE(mQuestions.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(mQuestions.first().defaultButton, QMessageBox::Cancel);
        QCOMPARE(stages()->getStageNames().size(), 3);

        mAnswers << QMessageBox::Ok;
        ui()->actionDelete->trigger();
        QCOMPARE(stages()->getStageNames(), QStringList({kQuick, kAssembly}));
        // The stages behind the deleted one move up: assembly goes from 2 to 1, while the quick
        // check stays at 0.
        QCOMPARE(stages()->getStage(kAssembly)->getOrderIndex(), 1);
        QCOMPARE(stages()->getStage(kQuick)->getOrderIndex(), 0);
        QCOMPARE(texts(affected()), QStringList({kQuick}));
        QVERIFY(stages()->isModified());
        // The list's next stage is the current one.
        QVERIFY(mWindow->currentStageItem());
        QCOMPARE(mWindow->currentStageItem()->text(), kQuick);
    }

    void addAndRemoveAreSavedAsTheyAreShown()
    {
        open({"ar_min"});
        const QByteArray before = testsupport::readFile(stagesFile());
        click(candidates(), " Min Annular Ring Blind Via");
        ui()->addButton->click();
        // The window has its own view of a stage's contents beside the stages object; an addition
        // must reach both at once, before any save.
        QVERIFY(mWindow->stageContents(kQuick).contains("ar_min_blind_via"));
        QVERIFY(stored(kQuick).contains("ar_min_blind_via"));
        QCOMPARE(affected()->item(0)->foreground().color(), QColor(Qt::red));
        // The two related constraints of the stage and the one just added.
        QCOMPARE(boldTexts(included()).size(), 3);
        ui()->actionSave->trigger();
        QCOMPARE(affected()->item(0)->foreground().color(), QColor(Qt::black));
        // The stage's new constraint is the one difference in the file.
        const QByteArray after = testsupport::readFile(stagesFile());
        const QByteArray added =
            "    <Properties>\n      <Property name=\"mConstraintName\" value=\"ar_min_blind_via\" />\n"
            "    </Properties>\n";
        // The expected file is built from the old bytes, so a change in layout, order or any other
        // stage would also show up as a difference.
        QByteArray expected = before;
        // The first closing tag ends the first stage in the file, the quick check. The new
        // constraint belongs directly before it, as the last of that stage.
        const int end = expected.indexOf("  </RulesStage>");
        expected.insert(end, added);
        QCOMPARE(after, expected);

        // Nothing chosen: every related constraint leaves the stage.
        candidates()->clearSelection();
        included()->clearSelection();
        ui()->deleteButton->click();
        // The two leaves the stage had at the start and the one added above. With none of the five
        // left, the stage moves to the list of those without the constraint.
        for (const char* leaf : {"ar_min_pth", "ar_min_via", "ar_min_blind_via"})
            QVERIFY(!stored(kQuick).contains(leaf));
        QCOMPARE(texts(others()).first(), kQuick);
        // Nothing chosen again: every candidate joins it.
        clickStage(kQuick);
        candidates()->clearSelection();
        ui()->addButton->click();
        // All five leaves are now in the stage, so there is nothing left to offer.
        QCOMPARE(candidates()->count(), 0);
        ui()->actionSave->trigger();
        mDemo.close();
        mDemo.open();
        const QStringList read = stored(kQuick);
        for (const char* leaf :
             {"ar_min_pth", "ar_min_via", "ar_min_blind_via", "ar_min_buried_via", "ar_min_pressfit"})
            QVERIFY2(read.contains(leaf), qPrintable(leaf));
        mWindow->close();
    }

    void saveWithoutChangesWritesNothing()
    {
        open({"ar_min"});
        // Covers the whole sets folder, so a write to a file other than the stages file would be
        // noticed as well.
        const QMap<QString, QByteArray> before = testsupport::fileDigests(mDemo.file("sets"));
        ui()->actionSave->trigger();
        // The second way to save: the request from the page, beside the window's own action.
        emit mPage->saveDataRequest(ZELK::Storage::MyClassifications);
        QCOMPARE(testsupport::changedFiles(before, testsupport::fileDigests(mDemo.file("sets"))), QStringList());
    }

    void displayNamesSharedByTwoConstraintsReadBackEach()
    {
        // Two constraints under one display name: each item stands for its own constraint.
        mDemo.facade()->getConstraintDefSet()->get("ar_min_via")->data()->displayName() =
            "Min Annular Ring, Plated Through Holes";
        open({"ar_min"});
        QCOMPARE(boldTexts(included()),
                 QStringList({" Min Annular Ring, Plated Through Holes", " Min Annular Ring, Plated Through Holes"}));
        // Chosen by row, because click() searches by text and would take the first of the two
        // equal items. Row 1 is ar_min_via, as the checks after the removal show.
        included()->setCurrentRow(1);
        QCOMPARE(included()->selectedItems().size(), 1);
        ui()->deleteButton->click();
        QVERIFY(stored(kQuick).contains("ar_min_pth"));
        QVERIFY(!stored(kQuick).contains("ar_min_via"));
        // Searching by text is enough here: only the removed constraint is a candidate, while the
        // other one of that name is still in the stage.
        click(candidates(), " Min Annular Ring, Plated Through Holes");
        ui()->addButton->click();
        QVERIFY(stored(kQuick).contains("ar_min_via"));
    }

    // For each answer, whether the window stays open and whether the file is changed. Cancel does
    // neither, Close drops the edits, and Save writes them and then closes.
    void closeAsksWhenStagesAreUnsaved_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<bool>("written");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << true << false;
        QTest::newRow("Close") << int(QMessageBox::Close) << false << false;
        QTest::newRow("Save") << int(QMessageBox::Save) << false << true;
    }
    void closeAsksWhenStagesAreUnsaved()
    {
        QFETCH(int, answer);
        QFETCH(bool, stays);
        QFETCH(bool, written);
        open({"ar_min"});
        const QByteArray before = testsupport::readFile(stagesFile());
        ui()->actionNew->trigger();
        mAnswers << answer;
        ui()->actionClose->trigger();
        QCOMPARE(mQuestions.size(), 1);
        QCOMPARE(mQuestions.first().title, QStringLiteral("Stage Editor"));
        QCOMPARE(mQuestions.first().text, QStringLiteral("Stages are not saved. Do you want to quit without saving?"));
        QCOMPARE(mQuestions.first().buttons, QMessageBox::Save | QMessageBox::Close | QMessageBox::Cancel);
        QCOMPARE(mQuestions.first().defaultButton, QMessageBox::NoButton);
        QCOMPARE(mWindow->isVisible(), stays);
        QCOMPARE(testsupport::readFile(stagesFile()) != before, written);
        // The new stage is still in memory if the window stayed open or the stage was written.
        // After Close both are false, so the stage must be gone from memory too.
        QCOMPARE(stages()->getStageNames().contains("NewStage0"), stays || written);
        // After Cancel the window is still open with its unsaved stage; cleanup() clears the
        // modified flag before the window is deleted.
        if (stays)
            return;
        // Closing empties the selection, so the window has to be given one again when it is
        // reopened.
        QVERIFY(mWindow->selectedConstraints().isEmpty());
        // Shown again: the stages as stored, none marked.
        open({"ar_min"});
        QCOMPARE(texts(others()).contains("NewStage0"), written);
        for (QListWidget* list : {affected(), others()})
            for (int row = 0; row < list->count(); ++row)
                QCOMPARE(list->item(row)->foreground().color(), QColor(Qt::black));
    }

    void aFailedSaveKeepsTheWindowAndTheEdits()
    {
        open({"ar_min"});
        click(candidates(), " Min Annular Ring Blind Via");
        ui()->addButton->click();
        const QByteArray before = testsupport::readFile(stagesFile());
        {
            // Makes a rename in the sets folder fail while this object lives, so that the save
            // cannot be completed. The block limits this to the calls inside it.
            const syscallfaults::Armed failing(syscallfaults::Call::Rename, mDemo.file("sets"), 1);
            ui()->actionSave->trigger();
            QCOMPARE(mQuestions.size(), 1);
            // Takes the error box off the list, so that the count after the close attempt starts
            // from zero.
            QCOMPARE(mQuestions.takeFirst().buttons, QMessageBox::Ok);
            QVERIFY(mWindow->isStageEdited(kQuick));
            QVERIFY(stages()->isModified());
        }
        {
            const syscallfaults::Armed failing(syscallfaults::Call::Rename, mDemo.file("sets"), 1);
            // One answer is queued for two boxes: Save goes to the close question, and the error
            // box that follows gets the Ok used when the queue is empty.
            mAnswers << QMessageBox::Save;
            mWindow->close();
            // The close question, then the error box: the window stays with its edits.
            QCOMPARE(mQuestions.size(), 2);
            QCOMPARE(mQuestions.first().title, QStringLiteral("Stage Editor"));
            QVERIFY(mWindow->isVisible());
            QVERIFY(stored(kQuick).contains("ar_min_blind_via"));
            QVERIFY(mWindow->stageContents(kQuick).contains("ar_min_blind_via"));
            QCOMPARE(affected()->item(0)->foreground().color(), QColor(Qt::red));
        }
        // Compared after both failed saves: the stages file must still have its old bytes.
        QCOMPARE(testsupport::readFile(stagesFile()), before);
        mQuestions.clear();
        // With the fault gone the same edits are saved without being entered again, which shows
        // that the failures lost nothing.
        ui()->actionSave->trigger();
        QVERIFY(mQuestions.isEmpty());
        QVERIFY(testsupport::readFile(stagesFile()).contains("ar_min_blind_via"));
    }

    void aReloadShowsTheStoredStages()
    {
        open({"ar_min"});
        click(candidates(), " Min Annular Ring Blind Via");
        ui()->addButton->click();
        QVERIFY(mWindow->isStageEdited(kQuick));
        // Comes from the page, not from the window, and asks nothing. The unsaved addition must
        // leave the stages object, the window's own contents and the edited mark alike.
        emit mPage->reloadDataRequest(ZELK::Storage::MyClassifications);
        QVERIFY(!stored(kQuick).contains("ar_min_blind_via"));
        QVERIFY(!mWindow->stageContents(kQuick).contains("ar_min_blind_via"));
        QVERIFY(!mWindow->isStageEdited(kQuick));
        QCOMPARE(affected()->item(0)->foreground().color(), QColor(Qt::black));
        QCOMPARE(texts(candidates()).first(), QStringLiteral(" Min Annular Ring Blind Via"));
        // The next addition writes only itself into the stages read again.
        click(candidates(), " Min Annular Ring Press-fit");
        ui()->addButton->click();
        // If the window had kept its old contents, this addition would bring the dropped
        // constraint back into the stage along with the new one.
        QVERIFY(stored(kQuick).contains("ar_min_pressfit"));
        QVERIFY(!stored(kQuick).contains("ar_min_blind_via"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(StagesEditorTest)
#include "stageseditor_test.moc"
