// The window and its panel as the host opens them: through the open export, which sends the
// module's own command through the interpreter, with the host's get_units answered here. Every
// question box is answered through the message box's seam and recorded.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <optional>

#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "UAcceptDirFileDialog.h"
#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "gui_qt_about.h"
#include "gui_view_shell.h"
#include "kbn_job_model_setup.h"
#include "zelk_componentclassificationwidgets.h"
#include "zelk_dprstablewidgets.h"
#include "zelk_editors.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"
#include "zelk_solderingwidgets.h"

using ZELK::ZelkAdmWindow;
using ZELK::ZELKEditors;

// The host's viewer: it and the window follow each other's units.
class Viewer : public QMainWindow {
    Q_OBJECT
public:
    // Holds the units the slot was sent, as plain ints in order of arrival, so a test can compare
    // the whole list at once. One viewer serves the whole run, so init() has to empty it between
    // tests.
    QList<int> received;
signals:
    // Emitted by hand in the toggle test to play the host changing its units. The tests connect
    // neither this signal nor the slot below themselves; both directions rest on the open call,
    // which is handed the viewer.
    void unitsChanged(gen_units_enum units);
public slots:
    void adm_unitsChanged(gen_units_enum units) { received << static_cast<int>(units); }
};

class EditorsWindowTest : public QObject {
    Q_OBJECT

private:
    // The step the window is opened for. OtherStep is a second id without a panel of its own, used
    // to ask from elsewhere and to check that no panel is made for it.
    static constexpr int Step = 5;
    static constexpr int OtherStep = 9;

    // A private copy of the demo installation and classification sets. The tests save and revert
    // sets, so the module is pointed at these copies and not at the demo folders.
    testsupport::TempDir mRoot;
    Viewer mViewer;
    // The get_units handler reads this and mUnitsStatus at the moment it is called, so a test must
    // change them before open(); a change made afterwards does not touch the units the panel
    // already took.
    QString mUnitsAnswer = QStringLiteral("INCH");
    int mUnitsStatus = 0;
    // Answers every box but where a test shows a real one.
    std::optional<testsupport::ScriptedBoxes> mBoxes;
    testsupport::LogCapture mLog;

    // Gives back the export's status: 0 on success, or the module's own error number. The viewer
    // is passed as the parent, which is what ties the window to it.
    int open(int step = Step) { return zelk__proxy_open_adm_window(step, "demo_6l", "pcb", &mViewer); }
    // Reads the module's global on each call and keeps nothing. The result turns null once the
    // close export has run, so a test that still needs the object afterwards must take the pointer
    // first.
    ZelkAdmWindow* window() const { return ZELK::zelkAdmWindow; }
    // Gives null when there is no window. tabs() and action() have no such guard and go straight
    // through the pointer, so they may be called only after an open that succeeded.
    ZELKEditors* panel() const { return window() ? window()->findChild<ZELKEditors*>() : nullptr; }
    QTabWidget* tabs() const { return panel()->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    QAction* action(const char* name) const { return window()->findChild<QAction*>(QLatin1String(name)); }
    // Lists object names in display order, with "-" for a separator. Comparing the lists therefore
    // checks order and count together, and a separator slipped into a menu fails the comparison
    // too.
    static QStringList texts(const QList<QAction*>& actions)
    {
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return out;
    }
    // Closes the window as the host does and deletes it (the module keeps it alive otherwise).
    void closeWindow()
    {
        // The pointer is taken before the export runs, because closing clears the global that
        // window() reads. The close names the window's own step, since the window keeps the step
        // it was first opened for whichever step asked later.
        ZelkAdmWindow* w = window();
        if (!w)
            return;
        QCOMPARE(zelk__proxy_close_adm_window(w->getStepId()), 0);
        delete w;
    }
    // Marks the built-in set modified, so closing asks.
    static void modifyBuiltInSet()
    {
        // Works on the manager singleton, which outlives the window, so the modified mark stays
        // until a save, a revert or the test takes it away. A failing QVERIFY here returns from
        // this helper only; the calling test carries on.
        auto* facade = ZELK::SingleToneManager::GetInstance();
        QVERIFY(facade->setCurrentSupplier(QStringLiteral("My Classifications")));
        facade->setTechnologyChanged(QStringLiteral("My Classifications"), true);
        QVERIFY(facade->isSupplierModified(QStringLiteral("My Classifications")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/install", mRoot.file("install")));
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/sets", mRoot.file("sets")));
        // The panel opens even without this file and merely logs an error, as the last test shows.
        // Checking for it here makes a build that did not write it fail at the start with a clear
        // message.
        QVERIFY2(QFile::exists(mRoot.file("install/all/zelk_qrc.rcc")), "the build writes the run-time resource file");
        baselow::setInstallation(mRoot.file("install").toStdString());
        baselow::setSetsFolder(mRoot.file("sets").toStdString());
        // The database reads the host's attribute library, which comes with the job model.
        int job = -1;
        QString error;
        QVERIFY2(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &job, &error), qPrintable(error));
        QVERIFY(linehost::reset());
        QCOMPARE(zelk__proxy_add_comms(1), 0);
        // Opening the window asks for units through this command. The text set as the response
        // decides between imperial and metric, while a non-zero return makes the open fail. The
        // lambda captures this, so it sees whatever the running test has put in the two members.
        QCOMPARE(linehost::addCommand("get_units", {},
                                      [this](linehost::Call& call) {
                                          call.setResponse(mUnitsAnswer.toStdString());
                                          return mUnitsStatus;
                                      }),
                 0);
        mBoxes.emplace();
        // The set list's import and export dialogs are declined.
        UAcceptDirFileDialog::setAnswerSeam([](UAcceptDirFileDialog&) { return int(UAcceptDirFileDialog::Cancelled); });
    }
    void cleanupTestCase()
    {
        UAcceptDirFileDialog::setAnswerSeam({});
        mBoxes.reset();
        linehost::reset();
    }
    // Runs before each test and puts back the units answer and the recordings. The classification
    // sets live in a singleton and are not put back here, so a test that marks a set modified has
    // to leave it unmodified itself.
    void init()
    {
        // Dereferences the optional without a check, so a test that takes the scripted boxes away
        // to show real ones must emplace them again before it ends.
        mBoxes->clear();
        mUnitsAnswer = QStringLiteral("INCH");
        mUnitsStatus = 0;
        mViewer.received.clear();
        mLog.clear();
    }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test as well, so the log of a failure is printed
        // and the window is still closed when a check returned early. Without that the next open()
        // would find the old window and show it again.
        if (QTest::currentTestFailed())
            qWarning("log:\n%s", mLog.allLines().c_str());
        closeWindow();
    }

    void openThroughTheExportEmbedsTheStepsPanel()
    {
        QCOMPARE(open(), 0);
        QVERIFY(window());
        QCOMPARE(window()->windowTitle(), QStringLiteral("Analysis Definition Manager [Job: demo_6l; Step: pcb]"));
        QVERIFY(window()->isVisible());
        QCOMPARE(window()->getStepId(), Step);
        QCOMPARE(window()->parentWidget(), &mViewer);
        QVERIFY(panel());
        // The panel is reached in two ways, as a child of the window and through the manager's
        // record by step. Both must give the same object, because later tests use one or the
        // other.
        QCOMPARE(panel(), ZELK::EditorManager::GetInstance()->getEditor(Step));
        QCOMPARE(panel()->getStepId(), Step);
        QCOMPARE(tabs()->currentIndex(), 0);
        QCOMPARE(tabs()->count(), 6);
        // The order here is the meaning of the bare tab numbers used in the other tests: 0 is
        // Classifications, 1 Constraints, 2 Factors, 3 Package Types, 4 Soldering Requirements and
        // 5 Attribute Assignment. The count is checked first so that at(i) stays within the list.
        const QStringList tabTexts = {"Classifications",        "Constraints",         "Factors", "Package Types",
                                      "Soldering Requirements", "Attribute Assignment"};
        for (int i = 0; i < tabs()->count(); ++i)
            QCOMPARE(tabs()->tabText(i), tabTexts.at(i));
        // "inch" in any case is imperial.
        QCOMPARE(panel()->getUnits(), 0);
        QCOMPARE(panel()->unitsText(), QStringLiteral("Units: Imperial"));
        QVERIFY(mBoxes->shown.isEmpty());
    }

    void otherUnitsAnswersAreMetric()
    {
        // Set before open(), because the panel takes its units while it opens. The value 1 stands
        // for metric and 0 for imperial in getUnits().
        mUnitsAnswer = QStringLiteral("mm");
        QCOMPARE(open(), 0);
        QCOMPARE(panel()->getUnits(), 1);
        QCOMPARE(panel()->unitsText(), QStringLiteral("Units: Metric"));
    }

    void openingAgainShowsTheSameWindowOnConstraintsForItsFirstStep()
    {
        QCOMPARE(open(), 0);
        ZelkAdmWindow* first = window();
        ZELKEditors* firstPanel = panel();
        // Hidden first, so that the visibility check below proves the second open shows the window
        // again and does not merely find it still on the screen.
        first->hide();
        // Step 9 asks while the window belongs to step 5. The call succeeds, yet window, panel and
        // step id stay those of step 5, and what changes is the current tab, from 0 to 1.
        QCOMPARE(open(OtherStep), 0);
        QCOMPARE(window(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(panel(), firstPanel);
        QCOMPARE(first->getStepId(), Step);
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(!ZELK::EditorManager::GetInstance()->isEditorExist(OtherStep));

        // Starts with the opposite of the expected answer, so a call that returned 0 without
        // writing the flag would fail. The second call gets the flag still true and has to turn it
        // to false: the step that owns the window does not count as another one.
        bool isOpen = false;
        QCOMPARE(zelk__proxy_is_adm_window_open_by_another_step(OtherStep, &isOpen), 0);
        QVERIFY(isOpen);
        QCOMPARE(zelk__proxy_is_adm_window_open_by_another_step(Step, &isOpen), 0);
        QVERIFY(!isOpen);
    }

    void aFailedOpenAsksNothingButTheErrorAndLeavesNoWindow()
    {
        // The command's own status is not handed on: 42 goes in and the open returns 876001. The
        // number 42 has no meaning beyond being non-zero.
        mUnitsStatus = 42;
        QCOMPARE(open(), 876001);
        QVERIFY(!window());
        QCOMPARE(mBoxes->shown.size(), 1);
        QCOMPARE(mBoxes->shown[0].title, QStringLiteral("Error"));
        QCOMPARE(mBoxes->shown[0].text, QStringLiteral("Error opening Analysis Definitions Editor window.\n"
                                                       "Check log file for further information."));
        QCOMPARE(mBoxes->shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The next open makes a window with its panel again.
        mUnitsStatus = 0;
        QCOMPARE(open(), 0);
        QVERIFY(panel());
        // Still the one box from the failed open, so the open that succeeded showed none.
        QCOMPARE(mBoxes->shown.size(), 1);
    }

    void closingThroughTheExportForgetsTheWindowAndThePanel()
    {
        QCOMPARE(open(), 0);
        // Kept because window() is null after the export, while the object itself lives on until
        // the test deletes it.
        ZelkAdmWindow* w = window();
        QVERIFY(ZELK::EditorManager::GetInstance()->isEditorExist(Step));
        QCOMPARE(zelk__proxy_close_adm_window(Step), 0);
        QVERIFY(!window());
        QVERIFY(!ZELK::EditorManager::GetInstance()->isEditorExist(Step));
        delete w;
        // Closing with no window open is no error and gives 0 again, so the host need not ask
        // first.
        QCOMPARE(zelk__proxy_close_adm_window(Step), 0);
        // True beforehand, so the export has to write false for the check below to pass.
        bool isOpen = true;
        QCOMPARE(zelk__proxy_is_adm_window_open_by_another_step(OtherStep, &isOpen), 0);
        QVERIFY(!isOpen);
    }

    void menusToolBarAndSetListHoldTheActionsInOrder()
    {
        // The tests compare object names and not texts, because action() and the menu lookup find
        // their objects by those names. Renaming an object in the form breaks the lookups here
        // even though the window looks the same.
        QCOMPARE(open(), 0);
        QStringList menus;
        for (QAction* m : window()->menuBar()->actions())
            menus << m->menu()->objectName();
        QCOMPARE(menus, QStringList({"menuFile", "menuEdit", "menuTools", "menuHelp"}));
        auto menu = [this](const char* name) { return window()->findChild<QMenu*>(QLatin1String(name)); };
        // Every menu and entry has its mnemonic.
        const QStringList titles{"&File", "&Edit", "&Tools", "&Help"};
        for (QAction* m : window()->menuBar()->actions())
            QCOMPARE(m->menu()->title(), titles.at(window()->menuBar()->actions().indexOf(m)));
        QCOMPARE(texts(menu("menuFile")->actions()), QStringList({"actionNew", "actionSave", "actionRevertChanges",
                                                                  "actionImport", "actionExport", "actionQuit"}));
        QCOMPARE(texts(menu("menuEdit")->actions()), QStringList({"actionCopy", "actionDelete", "actionRename"}));
        QCOMPARE(texts(menu("menuTools")->actions()),
                 QStringList({"actionAnalysis_Configuration_Manager", "actionToggle_Units"}));
        QCOMPARE(texts(menu("menuHelp")->actions()), QStringList({"actionHelp", "actionAbout"}));
        auto* toolBar = window()->findChild<QToolBar*>(QStringLiteral("toolBar"));
        QCOMPARE(window()->toolBarArea(toolBar), Qt::TopToolBarArea);
        QCOMPARE(texts(toolBar->actions()),
                 QStringList({"actionNew", "actionSave", "actionRevertChanges", "actionImport", "actionExport",
                              "actionCopy", "actionDelete", "actionRename", "actionToggle_Units"}));
        QWidget* list = panel()->findChild<QWidget*>(QStringLiteral("suppliersTableWidget"));
        // With this policy Qt builds the context menu from the widget's own action list, so the
        // list compared next is the menu the user gets. It leaves out Revert Changes and Toggle
        // Units, which the tool bar has.
        QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(texts(list->actions()), QStringList({"actionNew", "actionSave", "actionImport", "actionExport",
                                                      "actionCopy", "actionDelete", "actionRename"}));

        // One expected action. A null toolTip means the tool tip is not checked, and icon tells
        // whether the action must have one.
        struct Row {
            const char* name;
            const char* text;
            const char* toolTip;
            bool icon;
        };
        const Row rows[] = {
            {"actionNew", "&New", "Create a new classification set", true},
            {"actionSave", "&Save", "Save current classification set", true},
            {"actionRevertChanges", "&Revert Changes", "Revert the current classification set to its saved files",
             true},
            {"actionImport", "&Import...", "Import classification set", true},
            {"actionExport", "&Export...", "Export current classification set", true},
            {"actionCopy", "&Copy", "Copy current classification set", true},
            {"actionDelete", "&Delete", "Delete classification set", true},
            {"actionRename", "Re&name", "Rename current classification set", true},
            {"actionQuit", "&Close Analysis Definition Manager", nullptr, false},
            {"actionAnalysis_Configuration_Manager", "&Analysis Configuration Manager", nullptr, false},
            {"actionToggle_Units", "&Toggle Units", nullptr, true},
            {"actionHelp", "View &Help", nullptr, false},
            {"actionAbout", "&About", nullptr, false},
        };
        for (const Row& row : rows) {
            QAction* a = action(row.name);
            QVERIFY2(a, row.name);
            QCOMPARE(a->text(), QString::fromUtf8(row.text));
            if (row.toolTip)
                QCOMPARE(a->toolTip(), QString::fromUtf8(row.toolTip));
            // Passes when exactly one side is true. An action that should have an icon needs
            // isNull() false against icon true; one that should have none needs isNull() true
            // against false.
            QVERIFY2(a->icon().isNull() != row.icon, row.name);
        }
        QCOMPARE(action("actionHelp")->shortcut(), QKeySequence(QStringLiteral("F1")));
        // The standard Save bindings differ between platforms, so the expected list is taken from
        // Qt and not spelled out as Ctrl+S.
        QCOMPARE(action("actionSave")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Save));
        QVERIFY(!window()->windowIcon().isNull());
    }

    void eachSetActionEmitsItsRequestOnlyWithAPanel()
    {
        QCOMPARE(open(), 0);
        // The list's own questions are declined: the sets stay as they are.
        mBoxes->answer = QMessageBox::Cancel;
        // Pairs an action with the signal the window emits and the one the panel passes on. The
        // panel's signal is null for Save and Revert, whose effect on the panel is checked after
        // the loop instead.
        struct Row {
            const char* action;
            void (ZelkAdmWindow::*request)();
            void (ZELKEditors::*panelRequest)();
        };
        const Row rows[] = {
            {"actionNew", &ZelkAdmWindow::newSupplierRequest, &ZELKEditors::newSupplierRequest},
            {"actionSave", &ZelkAdmWindow::saveSupplierRequest, nullptr},
            {"actionImport", &ZelkAdmWindow::importSupplierRequest, &ZELKEditors::importSupplierRequest},
            {"actionExport", &ZelkAdmWindow::exportSupplierRequest, &ZELKEditors::exportSupplierRequest},
            {"actionCopy", &ZelkAdmWindow::copySupplierRequest, &ZELKEditors::copySupplierRequest},
            {"actionDelete", &ZelkAdmWindow::deleteSupplierRequest, &ZELKEditors::deleteSupplierRequest},
            {"actionRename", &ZelkAdmWindow::renameSupplierRequest, &ZELKEditors::renameSupplierRequest},
            {"actionRevertChanges", &ZelkAdmWindow::revertSupplierRequest, nullptr},
        };
        // A window with no panel inside, made beside the open one. Its actions can be triggered
        // like the others, but its request signals must stay silent. It leaves the module's global
        // alone, so window() and panel() go on meaning the open window.
        ZelkAdmWindow bare(OtherStep, nullptr);
        for (const Row& row : rows) {
            QSignalSpy spy(window(), row.request);
            std::unique_ptr<QSignalSpy> panelSpy;
            if (row.panelRequest)
                panelSpy = std::make_unique<QSignalSpy>(panel(), row.panelRequest);
            action(row.action)->trigger();
            QVERIFY2(spy.count() == 1, row.action);
            if (panelSpy)
                QVERIFY2(panelSpy->count() == 1, row.action);

            QSignalSpy bareSpy(&bare, row.request);
            bare.findChild<QAction*>(QLatin1String(row.action))->trigger();
            QVERIFY2(bareSpy.isEmpty(), row.action);
        }
        // Save reaches the panel, which saves the current set; so does the standard Save key.
        QSignalSpy saved(panel(), &ZELKEditors::supplierSaved);
        action("actionSave")->trigger();
        QCOMPARE(saved.count(), 1);
        window()->show();
        window()->activateWindow();
        // Qt delivers a shortcut only to the active window, so sending the keys before activation
        // could lose them and leave the count at 1.
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keySequence(window(), QKeySequence::Save);
        QCOMPARE(saved.count(), 2);
        // Revert reaches the panel, which asks first (and the answer here keeps the set).
        mBoxes->shown.clear();
        action("actionRevertChanges")->trigger();
        QCOMPARE(mBoxes->shown.size(), 1);
        QCOMPARE(mBoxes->shown.first().title, QStringLiteral("Analysis Constraints Manager"));
        // Copy tells the configuration manager afterwards, with no name.
        QSignalSpy copied(panel(), &ZELKEditors::supplierCopied);
        action("actionCopy")->trigger();
        QCOMPARE(copied.count(), 1);
        // In a spy the first index is the emission and the second the argument, so this is the
        // first argument of the first copy.
        QCOMPARE(copied.at(0).at(0).toString(), QString());
        // Without a panel the two calls differ: choosing a tab answers false, while setting the
        // filter still answers true.
        QVERIFY(!bare.setCurrentTab(1));
        QVERIFY(bare.setConstraintsFilter({"Component"}));
    }

    void toggleUnitsSwitchesTheLabelAndTellsTheViewer()
    {
        QCOMPARE(open(), 0);
        QSignalSpy spy(window(), &ZelkAdmWindow::unitsChanged);
        action("actionToggle_Units")->trigger();
        QCOMPARE(panel()->unitsText(), QStringLiteral("Units: Metric"));
        action("actionToggle_Units")->trigger();
        QCOMPARE(panel()->unitsText(), QStringLiteral("Units: Imperial"));
        QCOMPARE(spy.count(), 2);
        // The panel starts at 0 from the INCH answer, so the first toggle sends 1 and the second
        // sends 0. The viewer must get them in that order.
        QCOMPARE(mViewer.received, QList<int>({1, 0}));
        // The viewer's units reach the panel; any non-zero value is metric.
        emit mViewer.unitsChanged(GEN_UNITS_METRIC);
        QCOMPARE(panel()->getUnits(), 1);
        emit mViewer.unitsChanged(GEN_UNITS_IMPERIAL);
        QCOMPARE(panel()->getUnits(), 0);
        window()->setUnits(7);
        QCOMPARE(panel()->getUnits(), 1);
        // Units that come from the viewer or through setUnits() are not announced again, so the
        // count stays at the two toggles. Were they sent back, window and viewer would keep
        // answering each other.
        QCOMPARE(spy.count(), 2);
    }

    void helpAndAboutReachTheirLibraries()
    {
        QCOMPARE(open(), 0);
        // The counter runs on over the life of the program, so the test checks that it grew by one
        // and not what it holds.
        const int before = viewshell::helpRequestCount();
        action("actionHelp")->trigger();
        QCOMPARE(viewshell::helpRequestCount(), before + 1);
        QCOMPARE(QString::fromUtf8(viewshell::lastHelpTopic()), QStringLiteral("Analysis Definition Manager"));
        baselow::setVersion(3, 7);
        action("actionAbout")->trigger();
        QVERIFY(!QString::fromUtf8(viewqt::lastAboutTitle()).isEmpty());
        QCOMPARE(QString::fromUtf8(viewqt::lastAboutText()), QStringLiteral("Version 3.7"));
        // Neither help nor About went through the module's message box, so the scripted boxes
        // recorded nothing.
        QVERIFY(mBoxes->shown.isEmpty());
    }

    void boxesBelongToTheWindowAndClosingThemKeepsItOpen()
    {
        // As the host has it: the window is a child of the host's hidden viewer, so a box without
        // a parent is the last window of its own, and closing it ends a program that quits with
        // its last window.
        QCOMPARE(open(), 0);
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // From here real boxes come up, both the About library's and the module's own, because the
        // scripted ones are taken away in the next line. Any box opened now blocks until something
        // closes it.
        viewshell::setWindowsOff(0);
        mBoxes.reset();
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        QList<QWidget*> owners;
        // Must be called before the box is opened. The opening call does not return while the box
        // is up, but the box runs its own event loop, and the zero timer fires there, notes the
        // box's parent and closes it. Without a box a null is noted, which the comparison of
        // owners catches.
        const auto closeTheBox = [&owners] {
            QTimer::singleShot(0, [&owners] {
                QWidget* box = QApplication::activeModalWidget();
                owners << (box ? box->parentWidget() : nullptr);
                if (box)
                    box->close();
            });
        };
        closeTheBox();
        action("actionAbout")->trigger();
        // The configuration manager opens without a box; its own About belongs to it.
        action("actionAnalysis_Configuration_Manager")->trigger();
        ZELK::ErfVarEditor* acm = window()->getErfVarEditor();
        QVERIFY(acm && acm->isVisible());
        closeTheBox();
        acm->findChild<QAction*>(QStringLiteral("actionAbout"))->trigger();
        // So does an error box that comes up while it is the active window.
        acm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(acm));
        closeTheBox();
        ZELK::showErrorBox(QStringLiteral("Can't write file variableRef.xml"));
        // Lets a timer that has not fired yet run now, while the owners list it refers to still
        // exists and before the scripted boxes return.
        QCoreApplication::processEvents();
        // Both replacements are put back before the comparisons, because a failed comparison
        // leaves the function at once and the next init() needs the scripted boxes.
        viewshell::setWindowsOff(-1);
        mBoxes.emplace();
        // The owners in order of opening: the window for its own About, then the configuration
        // manager for its About and for the error box shown while it was active. A box without a
        // parent would show up here as null.
        QCOMPARE(owners, (QList<QWidget*>{window(), acm, acm}));
        QCOMPARE(lastClosed.count(), 0);
        QVERIFY(window()->isVisible());
        // With no window active, a box goes to the editor window while it is shown.
        acm->close();
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(ZELK::dialogParent(), window());
        window()->hide();
        // A hidden window is not offered as a parent, so with none active and none shown the box
        // gets no parent at all.
        QCOMPARE(ZELK::dialogParent(), static_cast<QWidget*>(nullptr));
    }

    void theWindowOpensWhereEveryPageShowsItsTables()
    {
        QCOMPARE(open(), 0);
        const QSize opening = ZelkAdmWindow::openingSize();
        QVERIFY(opening.width() > 991 && opening.height() > 547); // larger than the form
        const QSize screen = window()->screen()->availableGeometry().size();
        // boundedTo takes the smaller value of each dimension by itself: an opening size of 1400
        // by 900 on a free area of 1280 by 1000 would give 1280 by 900.
        QCOMPARE(window()->size(), opening.boundedTo(screen));
        // Goes back to the full opening size even where the screen is smaller, so the measurements
        // below do not depend on the screen the test runs on.
        window()->resize(opening);
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        panel()->showConstraint(QStringLiteral("ar_min_pth"));
        // Layouts and column widths settle through posted events, so these must be handled before
        // anything is measured; the same holds after each resize below.
        QCoreApplication::processEvents();
        auto* values = window()->findChild<QTableView*>(QStringLiteral("valuesTableView"));
        QVERIFY(values && values->isVisible());
        QVERIFY(values->model()->rowCount() > 0);
        // Room for a good many rows, not two.
        QVERIFY2(values->viewport()->height() >= 8 * values->verticalHeader()->defaultSectionSize(),
                 qPrintable(QString::number(values->viewport()->height())));
        // Made larger, the last column takes what is left of the width.
        window()->resize(opening.width() + 600, opening.height());
        QCoreApplication::processEvents();
        QVERIFY(values->horizontalHeader()->stretchLastSection());
        QCOMPARE(values->horizontalHeader()->length(), values->viewport()->width());
        window()->resize(opening);
        QCoreApplication::processEvents();
        // A name too long for the tree widens its column, which then scrolls sideways.
        auto* tree = window()->findChild<QTreeWidget*>(QStringLiteral("constraintsTreeWidget"));
        QVERIFY(tree);
        // Finds the right end of the longest text among the rows on view. A row counts when it is
        // not hidden and is either at the top level or under an expanded parent; text in a closed
        // branch needs no room yet.
        int widest = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (!(*it)->isHidden() && (!(*it)->parent() || (*it)->parent()->isExpanded()))
                widest = qMax(widest,
                              tree->visualItemRect(*it).left() + tree->fontMetrics().horizontalAdvance((*it)->text(0)));
        // visualItemRect gives positions in the viewport, which move left as the tree scrolls, so
        // the scroll offset is added back. Scrolled by 30, a text ending at 270 needs a column of
        // at least 300.
        QVERIFY2(tree->columnWidth(0) >= widest + tree->horizontalScrollBar()->value(),
                 qPrintable(QStringLiteral("%1 < %2").arg(tree->columnWidth(0)).arg(widest)));
        // Makes the tree narrower than its text. If the column shrank along with it there would be
        // nothing to scroll and the maximum would stay 0.
        tree->resize(120, tree->height());
        QCoreApplication::processEvents();
        QVERIFY(tree->horizontalScrollBar()->maximum() > 0);
    }

    void closingAsksThePanelAndStaysOpenOnCancel()
    {
        QCOMPARE(open(), 0);
        // Nothing modified: closes without a question.
        QVERIFY(window()->close());
        QVERIFY(!window()->isVisible());
        QVERIFY(mBoxes->shown.isEmpty());

        QCOMPARE(open(), 0);
        modifyBuiltInSet();
        mBoxes->answer = QMessageBox::Cancel;
        // The menu entry takes the same path as close(), so the question is asked here too, and
        // Cancel leaves the window on the screen with the change still pending.
        action("actionQuit")->trigger();
        QVERIFY(window()->isVisible());
        QCOMPARE(mBoxes->shown.size(), 1);
        QCOMPARE(mBoxes->shown[0].title, QStringLiteral("Analysis Definition Manager"));
        QCOMPARE(mBoxes->shown[0].text,
                 QStringLiteral("Changes have been made.\nClick 'Save' to save data before closing."));
        QCOMPARE(mBoxes->shown[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);

        // Save has the pages write the modified sets, and the window closes.
        mBoxes->answer = QMessageBox::Save;
        QSignalSpy saved(panel(), &ZELKEditors::supplierSaved);
        QVERIFY(window()->close());
        QVERIFY(!window()->isVisible());
        // One set was marked modified, so one save is reported, under that set's name. The two
        // boxes counted below are the cancelled question and this one.
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), QStringLiteral("My Classifications"));
        QCOMPARE(mBoxes->shown.size(), 2);
        // Makes sure the mark is down before the next part, so that modifyBuiltInSet() is what
        // raises it again for the Discard case.
        ZELK::SingleToneManager::GetInstance()->setTechnologyChanged(QStringLiteral("My Classifications"), false);

        // Discard reads every loaded set again from its files, the built-in one too, and closes.
        QCOMPARE(open(), 0);
        modifyBuiltInSet();
        mBoxes->answer = QMessageBox::Discard;
        QSignalSpy reverted(panel(), &ZELKEditors::supplierReverted);
        QVERIFY(window()->close());
        QVERIFY(!window()->isVisible());
        // The number of reverts depends on how many sets are loaded, so only a lower bound is
        // checked. What matters is tested next: the built-in set still exists, is no longer
        // modified and is still the current one.
        QVERIFY(reverted.count() >= 1);
        auto* facade = ZELK::SingleToneManager::GetInstance();
        QVERIFY(facade->supplierExists(QStringLiteral("My Classifications")));
        QVERIFY(!facade->isSupplierModified(QStringLiteral("My Classifications")));
        QCOMPARE(facade->getCurrentSupplierName(), QStringLiteral("My Classifications"));

        // False beforehand, so the answer for the step without a panel has to be written by the
        // call.
        bool canClose = false;
        QCOMPARE(zelk__proxy_close(OtherStep, &canClose), 0);
        QVERIFY2(canClose, "a step without a panel may close");
    }

    void setCurrentTabAnswersAndMarksTheTab()
    {
        QCOMPARE(open(), 0);
        QVERIFY(panel()->setCurrentTab(2));
        QCOMPARE(tabs()->currentIndex(), 2);
        QVERIFY2(!tabs()->tabIcon(2).isNull(), "the tab the host chose carries the marker");
        // Six is one past the last tab, 5. The call answers false and the current tab stays at 2,
        // but the marker set by the call before is taken away, so a refused request still clears
        // it.
        QVERIFY(!panel()->setCurrentTab(6));
        QCOMPARE(tabs()->currentIndex(), 2);
        for (int i = 0; i < tabs()->count(); ++i)
            QVERIFY(tabs()->tabIcon(i).isNull());
        QVERIFY(window()->setCurrentTab(4));
        QCOMPARE(tabs()->currentIndex(), 4);
    }

    void aTabChangeClearsTheAttributeTableMarksExceptOnItsOwnTab()
    {
        QCOMPARE(open(), 0);
        // The names are turned into table positions on the Attribute Assignment page: Component is
        // 0, Testpoint 3, Holes 4 and Ignore 5. A new filter replaces the marks of the last one,
        // and an empty filter clears them.
        QVERIFY(window()->setConstraintsFilter({"Component", "Holes", "Ignore"}));
        QCOMPARE(panel()->markedAttributeTables(), QSet<int>({0, 4, 5}));
        QVERIFY(window()->setConstraintsFilter({}));
        QVERIFY(panel()->markedAttributeTables().isEmpty());

        QVERIFY(window()->setConstraintsFilter({"Testpoint"}));
        // Going to tab 5, where the marked tables are, keeps the marks so the user can see them.
        // Going on to tab 3 drops them.
        QVERIFY(panel()->setCurrentTab(5));
        QCOMPARE(panel()->markedAttributeTables(), QSet<int>({3}));
        QVERIFY(panel()->setCurrentTab(3));
        QVERIFY(panel()->markedAttributeTables().isEmpty());
    }

    void theRuleTablePagesAreMadeWhenTheirTabIsFirstShown()
    {
        QCOMPARE(open(), 0);
        // The pages do not exist yet, so any code that reaches for one of them must allow for null
        // until its tab has been shown.
        QVERIFY(!panel()->findChild<ZELK::CmpClassEditor*>());
        QVERIFY(!panel()->findChild<ZELK::SolderingEditor*>());
        QVERIFY(!panel()->findChild<ZELK::DprsEditor*>());
        // The Attribute Assignment page saves the whole set; before it is made the panel does,
        // so a change of another part is not lost.
        modifyBuiltInSet();
        action("actionSave")->trigger();
        QVERIFY(!ZELK::SingleToneManager::GetInstance()->isSupplierModified(QStringLiteral("My Classifications")));

        // A page made later shows the panel's set in the panel's units.
        panel()->selectSupplier(QStringLiteral("Quick Turn Proto"));
        QVERIFY(panel()->setCurrentTab(ZELK::SolderingTab));
        auto* soldering = panel()->findChild<ZELK::SolderingEditor*>();
        QVERIFY(soldering);
        QVERIFY(soldering->isVisible());
        QCOMPARE(soldering->getCurrentSupplier(), QStringLiteral("Quick Turn Proto"));
        // Selecting a set after the page was made must reach it as well, so the panel both hands
        // over its set on creation and passes on later changes.
        panel()->selectSupplier(QStringLiteral("My Classifications"));
        QCOMPARE(soldering->getCurrentSupplier(), QStringLiteral("My Classifications"));
        QCOMPARE(soldering->getUnits(), 0);
        // The host's marks of attribute tables reach the page made after them.
        QVERIFY(window()->setConstraintsFilter({"Holes"}));
        QVERIFY(panel()->setCurrentTab(ZELK::AttributeAssignmentTab));
        auto* dprs = panel()->findChild<ZELK::DprsEditor*>();
        QVERIFY(dprs);
        QCOMPARE(dprs->getCurrentSupplier(), QStringLiteral("My Classifications"));
        auto* tables = dprs->findChild<QTabWidget*>(QStringLiteral("dprsTabWidget"));
        QVERIFY(!tables->tabIcon(4).isNull());
        QVERIFY(tables->tabIcon(0).isNull());
        QVERIFY(mBoxes->shown.isEmpty());
    }

    // The Factors page sizes its columns to their contents when its tab is shown, not as the
    // window opens on another tab.
    void theFactorsPageSizesItsColumnsWhenShown()
    {
        QCOMPARE(open(), 0);
        auto* view = panel()->findChild<QTableView*>(QStringLiteral("factorsTableView"));
        QVERIFY(view && view->model() && view->model()->rowCount() > 0);
        QVERIFY(!view->isVisible());
        // The width a column has before anything sizes it. The first column still having it shows
        // that the page was not sized while the window opened on tab 0.
        const int unsized = view->horizontalHeader()->defaultSectionSize();
        QCOMPARE(view->columnWidth(0), unsized);
        QVERIFY(panel()->setCurrentTab(ZELK::FactorsTab));
        QVERIFY(view->isVisible());
        QList<int> shown;
        for (int column = 0; column < view->model()->columnCount(); ++column)
            shown << view->columnWidth(column);
        // Sizing to the contents once more must change nothing if the page had already done so,
        // which is why the widths are noted beforehand and compared afterwards.
        view->resizeColumnsToContents();
        for (int column = 0; column < view->model()->columnCount(); ++column)
            QCOMPARE(shown.at(column), view->columnWidth(column));
        // Guards against a false pass: if the contents happened to need just the default width,
        // the comparison above would hold without any sizing having taken place.
        QVERIFY(shown.first() != unsized);
    }

    void theConfigurationManagerIsMadeWhenFirstAskedFor()
    {
        QCOMPARE(open(), 0);
        // findChild looks through the window's children without making anything, unlike
        // getErfVarEditor(), which makes the editor on the first call and gives the same one from
        // then on. Swapping the two calls would spoil the test.
        QVERIFY(!window()->findChild<ZELK::ErfVarEditor*>());
        ZELK::ErfVarEditor* acm = window()->getErfVarEditor();
        QVERIFY(acm);
        QCOMPARE(window()->findChild<ZELK::ErfVarEditor*>(), acm);
        QCOMPARE(window()->getErfVarEditor(), acm);
        QCOMPARE(acm->getUnits(), 0); // the panel's units
        QCOMPARE(acm->getCurrentSupplierName(), QStringLiteral("My Classifications"));
        QVERIFY(!acm->isVisible());
    }

    void theAttributeAssignmentCommandNeedsTheWindow()
    {
        // Without a window: 876001 rather than a crash.
        QCOMPARE(zelk__proxy_open_filtered_dprs("MinArPth", "My Classifications"), 876001);
        QCOMPARE(open(), 0);
        // A constraint that is not known is no error: the command gives 0 and still goes to the
        // Attribute Assignment tab, with no table marked.
        QCOMPARE(zelk__proxy_open_filtered_dprs("no such constraint", "My Classifications"), 0);
        QCOMPARE(tabs()->currentIndex(), 5);
        QVERIFY(panel()->markedAttributeTables().isEmpty());
    }

    void theFilterCommandsNarrowTheConstraintsTabOfTheStepsPanel()
    {
        QCOMPARE(open(), 0);
        auto* facade = ZELK::SingleToneManager::GetInstance();
        QSignalSpy filters(panel(), &ZELKEditors::setConstraintFilterRequest);
        QSignalSpy sets(panel(), &ZELKEditors::selectSupplierRequest);

        // The name is given twice and the list ends in a bar, yet the filter equals the one for
        // the single name, so repeated and empty entries are dropped.
        QCOMPARE(linehost::runLine("zelk_filter_constraints,constraints=ar_min_pth|ar_min_pth|", Step), 0);
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(filters.count(), 1);
        const QString filter = filters.at(0).at(0).toString();
        QCOMPARE(filter, facade->getIcDefFilter({"ar_min_pth"}));
        QVERIFY2(filter.startsWith('"') && filter.endsWith('"'), qPrintable(filter));
        // The filter command works on the panel of the step it runs in. Step 9 has none, so it
        // fails with 876205 and does not fall back to the open panel.
        QCOMPARE(linehost::runLine("zelk_filter_constraints,constraints=ar_min_pth", OtherStep), 876205);

        // The action's constraints, on the named set (the host runs the command in the step).
        QCOMPARE(linehost::runLine("zelk_open_adm,actions=ulmar_analysis_signal|,supplier=\"Quick Turn Proto\"", Step),
                 0);
        QCOMPARE(sets.count(), 1);
        QCOMPARE(sets.at(0).at(0).toString(), QStringLiteral("Quick Turn Proto"));
        QCOMPARE(filters.count(), 2);
        // The filter compared still has its quotes, so this finds the whole quoted name and not a
        // longer one that merely begins the same way.
        QVERIFY2(filters.at(1).at(0).toString().contains(filter), qPrintable(filters.at(1).at(0).toString()));

        // The export sends the same command naming no step: it runs in the host's current step, on
        // the panel the window shows, and makes none for "no step".
        linehost::setCurrentEntity(Step);
        QCOMPARE(zelk__proxy_open_filtered_adm("ulmar_analysis_signal", "My Classifications"), 0);
        linehost::setCurrentEntity(-1);
        QCOMPARE(sets.count(), 2);
        QCOMPARE(sets.at(1).at(0).toString(), QStringLiteral("My Classifications"));
        QCOMPARE(filters.count(), 3);
        // The same action must give the same filter whether it comes by command line or by export,
        // although the named set differs.
        QCOMPARE(filters.at(2).at(0).toString(), filters.at(1).at(0).toString());
        QVERIFY(!ZELK::EditorManager::GetInstance()->isEditorExist(-1));

        // The attribute-assignment groups of a constraint are marked on their tab.
        QCOMPARE(zelk__proxy_open_filtered_dprs("ar_min_pth", "My Classifications"), 0);
        QCOMPARE(tabs()->currentIndex(), 5);
        QCOMPARE(panel()->markedAttributeTables(), QSet<int>({4}));

        // A completed table edit is passed on under the page's own signal.
        QSignalSpy packageTypes(panel(), &ZELKEditors::cmpClassificationDataChanged);
        QSignalSpy soldering(panel(), &ZELKEditors::solderingDataChanged);
        // The slots are called directly, as if a page had finished an edit. The set name must
        // arrive unchanged, even where it is not the panel's current set.
        panel()->onCmpClassEditor_editCompleted(QStringLiteral("Quick Turn Proto"));
        panel()->onSolderingEditor_editCompleted(QStringLiteral("My Classifications"));
        QCOMPARE(packageTypes.count(), 1);
        QCOMPARE(packageTypes.at(0).at(0).toString(), QStringLiteral("Quick Turn Proto"));
        QCOMPARE(soldering.count(), 1);
        QCOMPARE(soldering.at(0).at(0).toString(), QStringLiteral("My Classifications"));

        QCOMPARE(linehost::runLine("zelk_constraints_editor,op=hide", Step), 0);
        // isHidden() tells that the panel itself was hidden. Testing isVisible() would also pass
        // if the window around it had been hidden instead.
        QVERIFY(panel()->isHidden());
    }

    void selectingAnUnknownSetWarns()
    {
        QCOMPARE(open(), 0);
        QSignalSpy spy(panel(), &ZELKEditors::selectSupplierRequest);
        panel()->selectSupplier(QStringLiteral("Quick Turn Proto"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Quick Turn Proto"));
        QVERIFY(mBoxes->shown.isEmpty());
        // The comparison regards case.
        panel()->selectSupplier(QStringLiteral("quick turn proto"));
        // The count is still 1, so an unknown name is refused with a box before any request goes
        // out.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(mBoxes->shown.size(), 1);
        QCOMPARE(mBoxes->shown[0].title, QStringLiteral("Show Constraint"));
        QCOMPARE(mBoxes->shown[0].text, QStringLiteral("The Classification Set \"quick turn proto\" does not exist."));
    }

    void thePanelOpensWithoutTheResourceFile()
    {
        testsupport::TempDir bare;
        QVERIFY(testsupport::copyTree(mRoot.file("install"), bare.file("install"), {"zelk_qrc.rcc"}));
        // The module is pointed at the copy without the resource file only while the panel is
        // being built. The usual folders are put back before the first check, since a failed check
        // would return and leave later code with the wrong installation.
        baselow::setInstallation(bare.file("install").toStdString());
        baselow::setSetsFolder(mRoot.file("sets").toStdString());
        testsupport::LogCapture log;
        // A panel made on its own, with no window, no step and no export. A log of its own is
        // opened just before, so the error looked for below comes from this construction.
        ZELKEditors editors;
        baselow::setInstallation(mRoot.file("install").toStdString());
        baselow::setSetsFolder(mRoot.file("sets").toStdString());
        QVERIFY(log.contains("ERROR", "Unable to load ZELK resource file"));
        // The panel must remain usable after the error: its tabs exist and can be chosen.
        QVERIFY(editors.setCurrentTab(1));
        QCOMPARE(editors.findChild<QTabWidget*>()->currentIndex(), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared. The moc include after it is required because the classes with Q_OBJECT
// are defined in this source file and not in a header.
QTEST_MAIN(EditorsWindowTest)
#include "editors_window_test.moc"
