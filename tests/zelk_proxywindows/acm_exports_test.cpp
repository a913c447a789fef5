// The host's ways into the "Analysis Configuration Manager" and from a checklist action to its
// constraint: the exports and the module's command, on a copy of the demo installation and the
// demo job, with the "Analysis Definition Manager" opened as the host opens it and the
// constraints run as the host runs them. Every question goes through the message box's seam.
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_editors.h"
#include "zelk_erfeditor.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"
#include "zelk_suppliers.h"

using ZELK::ErfVarEditor;
using ZELK::SingleToneManager;
using ZELK::ZelkAdmWindow;
using ZELK::ZELKEditors;

namespace {

// The two sets the demo folder starts with. A freshly opened panel shows MC, so the cases ask for
// QTP when they need to see the current set change.
const QString MC = QStringLiteral("My Classifications");
const QString QTP = QStringLiteral("Quick Turn Proto");

// Registered as the module's step callback. It hands the id back unchanged with status 0, so the
// step number a case passes to an export is the job model's own step id.
int resolveStep(int id, int* stpid)
{
    *stpid = id;
    return 0;
}

// The id of the checklist delivered last. It stays -1 until a run calls takeChecklist, and
// runConstraints puts it back to -1 first, so an earlier run's id cannot pass for a new one.
int gChecklist = -1;
int takeChecklist(int /*stpid*/, int chk_id, int /*act_info*/, const char* /*name*/)
{
    gChecklist = chk_id;
    return 0;
}

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

} // namespace

// One object serves all cases: the installation copy, the job, the step and the host commands are
// set up once, while each case opens its own windows and cleanup destroys them. Files that a case
// saves stay changed for the cases after it, which matters when adding one behind the case that
// saves sets.
class AcmExportsTest : public QObject {
    Q_OBJECT

private:
    testsupport::TempDir mRoot;
    // Set once by initTestCase. The cases pass it to zelk__proxy_show_constraint twice, first as
    // the number of the panel and fourth as the step.
    int mStep = -1;
    testsupport::ScriptedBoxes mBoxes;
    testsupport::LogCapture mLog;

    ZelkAdmWindow* window() const { return ZELK::zelkAdmWindow; }
    // Null while no definitions window is open. tabs() and shownConstraint() use the result
    // unchecked, so a case calls openWindow() before them.
    ZELKEditors* panel() const { return window() ? window()->editor() : nullptr; }
    ErfVarEditor* acm() const { return window() ? window()->getErfVarEditor() : nullptr; }
    QTabWidget* tabs() const { return panel()->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    QString shownConstraint() const
    {
        // The constraint's name is read from the item's data at Qt::UserRole + 1, not from its
        // visible text. The result is empty when the tree has no current item.
        auto* tree = panel()->findChild<QTreeWidget*>(QStringLiteral("constraintsTreeWidget"));
        return tree && tree->currentItem() ? tree->currentItem()->data(0, Qt::UserRole + 1).toString() : QString();
    }
    static QList<ErfVarEditor*> configurationWindows()
    {
        // Filtering the application's top-level widgets also finds a configuration window that has
        // no definitions window as parent, which acm() cannot reach.
        QList<ErfVarEditor*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<ErfVarEditor*>(widget))
                windows << w;
        return windows;
    }
    static QStringList actionsOfRows(const ErfVarEditor* w)
    {
        // Gives the distinct actions in row order: ten rows of one analysis come out as one entry.
        // A row without a record adds "<ghost>", so it spoils a comparison instead of being
        // skipped.
        QStringList actions;
        const QAbstractItemModel* model = w->findChild<ErfVarTableView*>()->model();
        for (int row = 0; model && row < model->rowCount(); ++row) {
            // The model hands its record out as a void pointer, so this cast is unchecked and must
            // name the type that RecordRole carries.
            auto* item = static_cast<ZELK::ErfVarRefItem*>(
                model->index(row, 0).data(ZELK::ErfVarTableModel::RecordRole).value<void*>());
            actions << (item ? item->action : QStringLiteral("<ghost>"));
        }
        actions.removeDuplicates();
        return actions;
    }
    QStringList setsOfList(const ErfVarEditor* w) const
    {
        // Reads the names from column 0 in row order, without sorting, so a comparison with a list
        // also checks the order shown.
        auto* table = w->findChild<ZELKSuppliers*>()->findChild<QTableWidget*>(QStringLiteral("suppliersTableWidget"));
        QStringList names;
        for (int row = 0; row < table->rowCount(); ++row)
            names << table->item(row, 0)->text();
        return names;
    }
    // The colour of the set's name in the window's list: red while its values are unsaved.
    static QColor markOf(const ErfVarEditor* w, const QString& set)
    {
        QTableWidgetItem* item = w->findChild<ZELKSuppliers*>()->findItem(set);
        // A set that is not listed gives an invalid colour, which differs from red too. "Not red"
        // therefore says something only about a set known to be in the list.
        return item ? item->foreground().color() : QColor();
    }
    // A failed QCOMPARE returns from this helper only; the calling case is marked as failed but
    // runs on.
    void openWindow() { QCOMPARE(zelk__proxy_open_adm_window(mStep, "demo_6l", "pcb", nullptr), 0); }
    void closeWindow()
    {
        // The pointer is taken before the close export runs, because the window is deleted here
        // afterwards. Once this is done window() has to be null again: the case without a
        // definitions window begins by checking that.
        ZelkAdmWindow* w = window();
        if (!w)
            return;
        QCOMPARE(zelk__proxy_close_adm_window(w->getStepId()), 0);
        delete w;
    }
    // Runs every constraint of the set on the demo step as the host does; the checklist's id.
    int runConstraints(const QString& set)
    {
        gChecklist = -1;
        // The bytes are held in a named variable because constData() points into them and they
        // must outlive the call.
        const QByteArray name = set.toUtf8();
        const int status = zelk__proxy_run_constraints(mStep, name.constData(), "");
        // One number carries both results: the checklist's id on success, the negated status on
        // failure. Status 876204 comes back as -876204, and a run that succeeds without delivering
        // a checklist gives -1, so callers test for >= 0.
        return status == 0 ? gChecklist : -status;
    }
    // The number of the checklist's action that runs the analysis on the entity.
    static int actionNumber(int checklist, const QString& analysis, const QString& entity)
    {
        // Action numbers count from 1, so a match at index 0 gives 1. The file must start with the
        // entity and an underscore: "top" finds "top_x" but not "topside_x". An unknown checklist
        // and an action that is not there both give -1.
        kbn::ChecklistInfo info;
        if (!kbn::checklistInfo(checklist, &info))
            return -1;
        for (int i = 0; i < info.actions.size(); ++i)
            if (info.actions.at(i).uid == analysis && info.actions.at(i).file.startsWith(entity + QLatin1Char('_')))
                return i + 1;
        return -1;
    }

private slots:
    // The order matters: the folders are copied before the module is pointed at them, the jobs
    // root is set before the job is loaded, and the step is known before it becomes the host's
    // current entity.
    void initTestCase()
    {
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/install", mRoot.file("install")));
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/sets", mRoot.file("sets")));
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/jobs", mRoot.file("jobs")));
        baselow::setInstallation(mRoot.file("install").toStdString());
        baselow::setSetsFolder(mRoot.file("sets").toStdString());
        jobio::setJobsRoot(mRoot.file("jobs"));
        int job = -1;
        QString error;
        QVERIFY2(kbn::loadJobFile(mRoot.file("jobs/demo_6l/job.json"), &job, &error), qPrintable(error));
        mStep = kbn::stepId(job, QStringLiteral("pcb"));
        // A step of -1 means a failed action to zelk__proxy_show_constraint, so a step that was
        // not found must stop the run here.
        QVERIFY(mStep >= 0);
        QVERIFY(linehost::reset());
        linehost::setCurrentEntity(mStep);
        // zelk_open_acm is not among the commands added by hand below; the command case depends on
        // the module having registered it itself.
        QCOMPARE(zelk__proxy_add_comms(1), 0);
        zelk__proxy_set_cb(&resolveStep);
        QCOMPARE(zelk__proxy_set_run_zelk_chklist_cb(&takeChecklist), 0);
        using linehost::Param;
        // The host commands the window and the run send, answered as a host answers them.
        const auto answer = [](const char* response) {
            // The lambda keeps only the pointer, and the commands are answered long after this
            // function has returned. That works for string literals, which live as long as the
            // program; a temporary's text would not.
            return [response](linehost::Call& call) {
                call.setResponse(response);
                return 0;
            };
        };
        QCOMPARE(linehost::addCommand("get_units", {}, answer("inch")), 0);
        QCOMPARE(linehost::addCommand(
                     "editor_group",
                     {Param::text("job"), Param::option("is_step", {"no", "yes"}, 1), Param::text("name")}, answer("")),
                 0);
        QCOMPARE(linehost::addCommand("open_step",
                                      {Param::text("job"), Param::text("name"), Param::option("iconic", {"no", "yes"}),
                                       Param::option("hidden", {"no", "yes"})},
                                      answer("")),
                 0);
        QCOMPARE(linehost::addCommand("adm_close", {Param::text("adm"), Param::text("mode")}, answer("")), 0);
        // The queued attribute assignment's display commands.
        QCOMPARE(linehost::addCommand("create_process_map", {}, answer("")), 0);
        QCOMPARE(
            linehost::addCommand("set_package_type", {Param::text("supplier"), Param::text("attr_name")}, answer("")),
            0);
        QCOMPARE(linehost::addCommand("multi_layer_disp",
                                      {Param::text("mode"), Param::option("show_board", {"no", "yes"})}, answer("")),
                 0);
        QCOMPARE(linehost::addCommand("display_layer", {Param::text("name"), Param::integer("number")}, answer("")), 0);
        QCOMPARE(linehost::addCommand(
                     "affected_layer",
                     {Param::text("name"), Param::text("mode"), Param::option("affected", {"no", "yes"})}, answer("")),
                 0);
        QCOMPARE(linehost::addCommand("display_comp_outline_mode", {Param::text("mode")}, answer("")), 0);
        QCOMPARE(linehost::addCommand("sel_clear_feat", {}, answer("")), 0);
        QCOMPARE(linehost::addCommand("clear_highlight", {}, answer("")), 0);
        QCOMPARE(linehost::addCommand("update_package_type",
                                      {Param::text("supplier"), Param::text("mode"), Param::text("new_name")},
                                      answer("")),
                 0);
    }
    void cleanupTestCase()
    {
        // The host's commands and the loaded job sit behind free functions and not in this object,
        // so destroying the fixture would not clear them.
        linehost::reset();
        kbn::reset();
    }
    void init()
    {
        // Boxes and log lines pile up in members shared by all cases. Clearing them here makes "no
        // box was shown" and "the log contains" statements about the current case alone.
        mBoxes.clear();
        mLog.clear();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning("log:\n%s", mLog.allLines().c_str());
        // The definitions window goes first because it is the parent of its configuration window
        // and deletes it as well. The list below is built after that, so it holds no pointer to a
        // window already destroyed.
        closeWindow();
        for (ErfVarEditor* w : configurationWindows())
            delete w;
    }

    // ---- From a checklist action to its constraint

    void showConstraintSelectsTheChecklistsSetAndItsConstraint_data()
    {
        QTest::addColumn<QString>("analysis");
        QTest::addColumn<QString>("entity");
        // "text" is what the host passes in, "shown" the constraint expected to be current in the
        // tree. They differ when the text is a pattern or names a group.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a constraint of the action") << "ulmar_analysis_signal"
                                                    << "top"
                                                    << "ar_min_pth"
                                                    << "ar_min_pth";
        // "name*": the first category of the action whose constraint holds the name.
        QTest::newRow("the constraints that hold a name") << "ulmar_analysis_sm"
                                                          << "smt"
                                                          << "clearance*"
                                                          << "sm_clearance_bga_min";
        // The checklist names the component-spacing group; the member that applies is shown.
        QTest::newRow("a virtual group") << "ulmar_assembly_component"
                                         << "comp_+_top"
                                         << "c2c"
                                         << "ulmar_assembly_component_c2c_eda";
    }
    void showConstraintSelectsTheChecklistsSetAndItsConstraint()
    {
        QFETCH(QString, analysis);
        QFETCH(QString, entity);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        openWindow();
        const int checklist = runConstraints(QTP);
        QVERIFY2(checklist >= 0, qPrintable(QString::number(-checklist)));
        const int action = actionNumber(checklist, analysis, entity);
        // Prints every action the checklist does have, so that a renamed analysis or entity can be
        // told from a missing one; the check below then fails the case.
        if (action <= 0) {
            kbn::ChecklistInfo info;
            kbn::checklistInfo(checklist, &info);
            for (const auto& a : info.actions)
                qWarning("%s %s", qPrintable(a.uid), qPrintable(a.file));
        }
        QVERIFY2(action > 0, qPrintable(analysis + " on " + entity));
        // The panel shows another set before.
        QCOMPARE(facade()->getCurrentSupplierName(), MC);
        // The spy is made after the window is open and the constraints have run, so the count of 1
        // below belongs to the show request alone.
        QSignalSpy filters(panel(), &ZELKEditors::setConstraintFilterRequest);
        const QByteArray typed = text.toUtf8();
        QCOMPARE(zelk__proxy_show_constraint(mStep, checklist, action, mStep, typed.constData()), 0);
        QCOMPARE(facade()->getCurrentSupplierName(), QTP);
        QCOMPARE(tabs()->currentIndex(), 1);
        QCOMPARE(shownConstraint(), shown);
        QCOMPARE(filters.count(), 1);
        // The filter carries the constraint that was found, not the text passed in: for
        // "clearance*" it is the filter of sm_clearance_bga_min.
        QCOMPARE(filters.at(0).at(0).toString(), ZELK::constraintFilterText(shown));
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    void showConstraintRefusesWhatItCannotShow()
    {
        openWindow();
        const int checklist = runConstraints(MC);
        QVERIFY(checklist >= 0);
        const int signal = actionNumber(checklist, QStringLiteral("ulmar_analysis_signal"), QStringLiteral("top"));
        QVERIFY(signal > 0);
        // No category of the action names it.
        QCOMPARE(zelk__proxy_show_constraint(mStep, checklist, signal, mStep, "no_such_constraint"), 876001);
        // An unknown constraint and an unknown panel return the same status, 876001; the logged
        // assertion is what tells the two refusals apart.
        QVERIFY(mLog.contains("INTERNAL", "(categoryDef != 0)"));
        // No panel for that number.
        QCOMPARE(zelk__proxy_show_constraint(mStep + 1000, checklist, signal, mStep, "ar_min_pth"), 876001);
        QVERIFY(mLog.contains("INTERNAL", "(edtManager->isEditorExist ( edt_num ) == true)"));
        // An action number the checklist does not have.
        QVERIFY(zelk__proxy_show_constraint(mStep, checklist, 999, mStep, "ar_min_pth") != 0);
        // The solder validation's own fall-back.
        const int solder =
            actionNumber(checklist, QStringLiteral("ulmar_assembly_solder_validation"), QStringLiteral("pcb"));
        // actionNumber gives -1 when this checklist has no solder validation on the entity, and
        // the part is then skipped.
        if (solder > 0) {
            // The same kind of miss that gives 876001 for the signal analysis returns 0 here, and
            // the constraints tab still comes to the front.
            QCOMPARE(zelk__proxy_show_constraint(mStep, checklist, solder, mStep, "unknown"), 0);
            QCOMPARE(tabs()->currentIndex(), 1);
        }
    }

    // ---- A failed action: its variables

    void actionFailedOpensTheVariablesOfTheActionsAnalysis()
    {
        openWindow();
        const int checklist = runConstraints(QTP);
        QVERIFY(checklist >= 0);
        const int action = actionNumber(checklist, QStringLiteral("ulmar_analysis_sm"), QStringLiteral("smt"));
        QVERIFY(action > 0);
        QSignalSpy filters(panel(), &ZELKEditors::setConstraintFilterRequest);
        // A step of -1 without a constraint is the host's failed action.
        QCOMPARE(zelk__proxy_show_constraint(mStep, checklist, action, -1, nullptr), 0);
        QVERIFY(acm());
        QVERIFY(acm()->isVisible());
        QCOMPARE(acm()->getCurrentSupplierName(), QTP);
        QCOMPARE(actionsOfRows(acm()), QStringList{"ulmar_analysis_sm"});
        QVERIFY(acm()->getVariablesFilter()->getSwitch());
        // The panel's constraints narrowed to those of the action's variables.
        QCOMPARE(filters.count(), 1);
        // The expected filter is built from the configuration window's own answer for the
        // analysis, so this checks that the two windows agree and does not pin a list of
        // constraints.
        QCOMPARE(filters.at(0).at(0).toString(),
                 ZELK::constraintFilterText(acm()->constraintsOfActions({"ulmar_analysis_sm"})));
        QCOMPARE(tabs()->currentIndex(), 1);
        // Numbers start at 1, so 0 lies just below the range and 999 beyond this checklist's end.
        // Both must be refused with one and the same status.
        QCOMPARE(zelk__proxy_action_failed(checklist, 0), zelk__proxy_action_failed(checklist, 999));
        QVERIFY(zelk__proxy_action_failed(checklist, 0) != 0);
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    void theToolsEntryOpensTheCurrentSetsVariables()
    {
        openWindow();
        QVERIFY(acm());
        // The configuration window exists, hidden, as soon as the definitions window is open. That
        // acm() is not null therefore does not show that the entry opened anything; visibility
        // does.
        QVERIFY(!acm()->isVisible());
        QCOMPARE(acm()->parentWidget(), window());
        QAction* entry = window()->findChild<QAction*>(QStringLiteral("actionAnalysis_Configuration_Manager"));
        entry->trigger();
        QVERIFY(acm()->isVisible());
        QCOMPARE(acm()->getCurrentSupplierName(), facade()->getCurrentSupplierName());
        QVERIFY(!acm()->getVariablesFilter()->getSwitch());
        // The window's units reach it.
        window()->setUnits(1);
        QCOMPARE(acm()->getUnits(), 1);
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }

    // ---- The command

    void theCommandNarrowsAndListsOneConstraintsVariables()
    {
        openWindow();
        const QString folder = mRoot.file("dumps");
        // Builds one command line from a constraint list in which "|" separates the names, so
        // "a|b" asks for two constraints.
        const auto line = [&folder](const std::string& constraints) {
            return "zelk_open_acm,supplier=\"Quick Turn Proto\",outputfolder=" + folder.toStdString() +
                   ",constraints=" + constraints;
        };
        QCOMPARE(linehost::runLine(line("sm_clearance_smd_min"), mStep), 0);
        QCOMPARE(acm()->getCurrentSupplierName(), QTP);
        // The list's file is not left set on the window once the command is done.
        QCOMPARE(acm()->getDumpFile(), nullptr);
        const QString dump = QString::fromUtf8(testsupport::readFile(folder + "/sm_clearance_smd_min.txt"));
        QCOMPARE(dump,
                 QStringLiteral("Name: v_mask_clearance_min\n\tDisplay Name: Minimum mask clearance\n\tDescription: "
                                "Mask openings closer to copper than this are reported\nName: "
                                "v_max_errors_per_test\n\tDisplay Name: Maximum errors per test\n\tDescription: "
                                "Reporting of a test stops after this many errors\n"));
        // Two constraints: no list, a warning.
        QCOMPARE(linehost::runLine(line("sm_clearance_smd_min|sm_web_min"), mStep), 0);
        QVERIFY(mLog.contains("WARNING", "only a single constrant should be selected"));
        // The list is named after the constraints argument, so this is the name a list for both
        // would have had. The command itself still returns 0.
        QVERIFY(!QFile::exists(folder + "/sm_clearance_smd_min|sm_web_min.txt"));
        // A set of no such name.
        QCOMPARE(linehost::runLine("zelk_open_acm,supplier=\"Nope\",actions=ulmar_analysis_sm", mStep), 876204);
        QVERIFY(mLog.contains("ERROR", "zelk_open_acm: \"Nope\" is no classification set"));
        // A refused command leaves the set shown before in place.
        QCOMPARE(acm()->getCurrentSupplierName(), QTP);
        // The export: only the set.
        QCOMPARE(zelk__proxy_open_filtered_acm(nullptr, nullptr, "My Classifications"), 0);
        QCOMPARE(acm()->getCurrentSupplierName(), MC);
        // Naming only a set leaves the variables unfiltered, although the commands before it named
        // constraints.
        QVERIFY(!acm()->getVariablesFilter()->getSwitch());
        QCOMPARE(zelk__proxy_open_filtered_acm("", "", ""), 876204);
    }

    void withoutTheDefinitionsWindowOneWindowIsKeptUntilItIsClosed()
    {
        // Without a definitions window acm() is null as well, so this case finds its windows
        // through configurationWindows().
        QVERIFY(!window());
        QCOMPARE(zelk__proxy_open_filtered_acm("ulmar_analysis_drill", nullptr, "My Classifications"), 0);
        QCOMPARE(zelk__proxy_open_filtered_acm(nullptr, nullptr, "Quick Turn Proto"), 0);
        QCOMPARE(configurationWindows().size(), 1);
        ErfVarEditor* only = configurationWindows().first();
        QVERIFY(only->isVisible());
        QCOMPARE(only->parentWidget(), nullptr);
        QCOMPARE(only->getCurrentSupplierName(), QTP);
        // The window is not gone when close() returns: the check below keeps running the event
        // loop until it has been deleted. The pointer must not be used from here on.
        QVERIFY(only->close());
        QTRY_VERIFY(configurationWindows().isEmpty());
        // The next request makes a new one.
        QCOMPARE(zelk__proxy_open_filtered_acm(nullptr, nullptr, "My Classifications"), 0);
        QCOMPARE(configurationWindows().size(), 1);
        QVERIFY(configurationWindows().first()->close());
        QTRY_VERIFY(configurationWindows().isEmpty());
    }

    // ---- Following the panel's sets

    void theWindowFollowsThePanelsSetOperations()
    {
        openWindow();
        ErfVarEditor* companion = acm();
        QVERIFY(companion);
        // Expects just the two sets of the demo folder, so a case that saves further sets cannot
        // run before this one.
        QCOMPARE(setsOfList(companion), QStringList({MC, QTP}));
        QCOMPARE(companion->getCurrentSupplierName(), MC);

        // Revert in the panel while the companion shows a changed value of the set.
        QAbstractItemModel* shown = companion->findChild<ErfVarTableView*>()->model();
        QVERIFY(shown->rowCount() > 0);
        const QString before = shown->index(0, 1).data().toString();
        QVERIFY(shown->setData(shown->index(0, 1), QStringLiteral("99"), Qt::EditRole));
        QCOMPARE(markOf(companion, MC), QColor(Qt::red));
        panel()->revertSupplierData(MC);
        // grab() paints the window at once. The view thus has to read its rows again after the
        // revert, before the value is compared.
        companion->grab();
        QCOMPARE(shown->index(0, 1).data().toString(), before);
        QVERIFY(!companion->isSupplierModified(MC));
        QVERIFY(markOf(companion, MC) != QColor(Qt::red));

        // Save in the definitions window writes the companion's changed value with the set: the
        // value and the set are no longer marked there, and the companion's own save then
        // finds nothing to write.
        QVERIFY(shown->setData(shown->index(0, 1), QStringLiteral("77"), Qt::EditRole));
        window()->findChild<QAction*>(QStringLiteral("actionSave"))->trigger();
        QVERIFY(!companion->isSupplierModified(MC));
        QVERIFY(markOf(companion, MC) != QColor(Qt::red));
        QVERIFY(testsupport::readFile(mRoot.file("sets/variableRef.xml")).contains("value=\"77\""));
        // Taken after the definitions window's save and before the companion's own, so the
        // comparison below sees only what the second save writes.
        const auto saved = testsupport::fileDigests(mRoot.file("sets"));
        companion->findChild<QAction*>(QStringLiteral("actionSave"))->trigger();
        QCOMPARE(testsupport::changedFiles(saved, testsupport::fileDigests(mRoot.file("sets"))), QStringList());

        // New, from the window's action: the panel makes the set, the companion lists it after.
        window()->findChild<QAction*>(QStringLiteral("actionNew"))->trigger();
        QVERIFY2(setsOfList(companion).contains(QStringLiteral("supplier")),
                 qPrintable(setsOfList(companion).join(',')));
        QVERIFY(companion->supplierModel(QStringLiteral("supplier")));
        // A new set made in the panel is listed in the companion but does not become its current
        // set.
        QCOMPARE(companion->getCurrentSupplierName(), MC);

        // A rename of the set the companion shows: its row, its model and its current set follow.
        companion->setSupplier(QStringLiteral("supplier"));
        QCOMPARE(companion->getCurrentSupplierName(), QStringLiteral("supplier"));
        // Kept to compare after the rename: the same model object must be found under the new
        // name, not one built anew.
        ZELK::ErfVarTableModel* model = companion->supplierModel(QStringLiteral("supplier"));
        // Calls the panel's slot directly, with the old and the new name, in place of a rename
        // typed into the list.
        panel()->on_zelkEditorsSuppliersWidget_supplierRenameRequest(QStringLiteral("supplier"),
                                                                     QStringLiteral("renamed"));
        QVERIFY(setsOfList(companion).contains(QStringLiteral("renamed")));
        QVERIFY(!setsOfList(companion).contains(QStringLiteral("supplier")));
        QCOMPARE(companion->supplierModel(QStringLiteral("renamed")), model);
        QCOMPARE(companion->getCurrentSupplierName(), QStringLiteral("renamed"));
        // Copy, from the window's action; a rename of that other set leaves the companion's set
        // as it is.
        companion->setSupplier(MC);
        // Copy works on the panel's current set, so QTP is selected there while the companion
        // stays on MC. The copy is named after its source with "+1" added.
        panel()->selectSupplier(QTP);
        window()->findChild<QAction*>(QStringLiteral("actionCopy"))->trigger();
        const QString copy = QStringLiteral("Quick Turn Proto+1");
        QVERIFY2(setsOfList(companion).contains(copy), qPrintable(setsOfList(companion).join(',')));
        panel()->on_zelkEditorsSuppliersWidget_supplierRenameRequest(copy, QStringLiteral("second"));
        QCOMPARE(companion->getCurrentSupplierName(), MC);
        QVERIFY(setsOfList(companion).contains(QStringLiteral("second")));
        QVERIFY(companion->supplierModel(QStringLiteral("second")));

        // Delete: the row and the model go; the set's values were let go of first.
        companion->setSupplier(QStringLiteral("renamed"));
        panel()->on_zelkEditorsSuppliersWidget_supplierDeleted(QStringLiteral("renamed"));
        // Painting straight after the deletion makes the view read whatever model it now has.
        companion->grab();
        QVERIFY(!setsOfList(companion).contains(QStringLiteral("renamed")));
        QVERIFY(!companion->supplierModel(QStringLiteral("renamed")));
        // The window goes on with a set that exists, and its Save finds no lost set.
        QVERIFY2(setsOfList(companion).contains(companion->getCurrentSupplierName()),
                 qPrintable(companion->getCurrentSupplierName()));
        companion->findChild<QAction*>(QStringLiteral("actionSave"))->trigger();

        // init() clears the boxes only at the start of a case, so this covers the whole sequence:
        // revert, both saves, new, renames, copy and delete all ran without a question.
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.summary()));
    }
};

// Creates the QApplication that the widgets need. The class with Q_OBJECT is defined in this
// source file, so its generated moc code is included below.
QTEST_MAIN(AcmExportsTest)
#include "acm_exports_test.moc"
