// The Constraints tab of the editor panel: the page placed on the tab and wired to the panel's
// requests, and its Test button running the selected constraint on the demo step, where the
// host receives the checklist.
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "DemoSets.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "gen_line_host.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "ui_ConstraintsEditorUI.h"
#include "zelk_acmodel.h"
#include "zelk_constraintswidgets.h"
#include "zelk_database.h"
#include "zelk_editors.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"

using ZELK::ACEditor;
using ZELK::ZELKEditors;

namespace {

// The name is copied into a std::string, so a record stays readable after the callback's pointer
// is gone.
struct Handed {
    int stpid;
    int chk;
    std::string name;
};
// File-wide because the callback is a plain function pointer with no argument for a test object.
// It outlives a single test, so init empties it and the counts start from zero.
std::vector<Handed> handed;
// A null name is stored as an empty string, since a std::string must not be built from a null
// pointer.
int recordChecklist(int stpid, int chk, int, const char* name)
{
    handed.push_back({stpid, chk, name ? name : ""});
    return 0;
}
// A layer answers its step.
int resolveStep(int id, int* stpid)
{
    *stpid = kbn::entityKind(id) == KBN_KIND_LAYER ? kbn::entityParent(id) : id;
    // An id of another kind, such as the step itself, comes back unchanged.
    return 0;
}

} // namespace

class ConstraintsTabTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    // Owns the widgets that page() and tree() find, so pointers from those helpers are dead once
    // cleanup resets it.
    std::unique_ptr<ZELKEditors> mPanel;
    int mStep = -1;
    testsupport::ScriptedBoxes mBoxes;

    // Searches by object name on each call and does not check the result; tree() dereferences it
    // directly.
    ACEditor* page() const { return mPanel->findChild<ACEditor*>(QStringLiteral("editorConstraintsTab")); }
    QTreeWidget* tree() const { return page()->form()->constraintsTreeWidget; }
    void click(const QString& name) { testsupport::clickTreeItem(tree(), name); }
    QTreeWidgetItem* itemNamed(QTreeWidget* tree, const char* name) { return testsupport::treeItemNamed(tree, name); }

private slots:
    void init()
    {
        // The demo has to be open before its job and step can be looked up by name.
        mDemo.open();
        const int job = kbn::jobId(QStringLiteral("demo_6l"));
        mStep = kbn::stepId(job, QStringLiteral("pcb"));
        QVERIFY(mStep >= 0);
        // The run's working folders go under the job's folder.
        jobio::setJobsRoot(mDemo.file("jobs"));
        QVERIFY(linehost::reset());
        QCOMPARE(zelk__proxy_add_comms(1), 0);
        // Both callbacks are in place before the panel is built and are removed only after it is
        // destroyed.
        zelk__proxy_set_cb(&resolveStep);
        zelk__proxy_set_run_zelk_chklist_cb(&recordChecklist);
        handed.clear();
        mBoxes.clear();
        mPanel = std::make_unique<ZELKEditors>(nullptr, Qt::WindowFlags());
        mPanel->setStepId(mStep);
        mPanel->resize(1100, 800);
        mPanel->show();
        // show() only asks for the window; the wait makes sure it is on screen before a test sends
        // mouse clicks.
        QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
        QVERIFY(mPanel->setCurrentTab(ZELK::ConstraintsTab));
    }
    void cleanup()
    {
        // The panel goes first, while the callbacks, the host and the demo data it was built on
        // are still there.
        mPanel.reset();
        zelk__proxy_set_run_zelk_chklist_cb(nullptr);
        zelk__proxy_set_cb(nullptr);
        linehost::reset();
        jobio::setJobsRoot(QString());
        mDemo.close();
    }

    void theTabHoldsThePageShowingTheCurrentSet()
    {
        auto* tabs = mPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        // The enum value doubles as the tab index, so reordering the tabs without the enum breaks
        // this.
        QCOMPARE(tabs->widget(ZELK::ConstraintsTab), page());
        QCOMPARE(tabs->tabText(ZELK::ConstraintsTab), QStringLiteral("Constraints"));
        QVERIFY(tree()->topLevelItemCount() > 0);
        QVERIFY(tree()->currentItem());
        click("hole_size_pth_min");
        QVERIFY(page()->form()->valuesTableView->model()->rowCount() > 0);
    }

    void testButtonBuildsTheChecklistOnTheStep()
    {
        click("width_line_min");
        // Capture starts before the click, so that the run's log lines can serve as the failure
        // message if a box appears.
        testsupport::LogCapture log;
        QTest::mouseClick(page()->form()->runConstraintsPushButton, Qt::LeftButton);
        QVERIFY2(mBoxes.shown.isEmpty(), log.allLines().c_str());
        QCOMPARE(handed.size(), size_t(1));
        QCOMPARE(handed[0].stpid, mStep);
        kbn::ChecklistInfo info;
        QVERIFY(kbn::checklistInfo(handed[0].chk, &info));
        QCOMPARE(info.name.toStdString(), handed[0].name);
        QCOMPARE(info.setName, ZELK::Storage::MyClassifications);
        QVERIFY(!info.actions.isEmpty());
        QVERIFY(kbn::checklistIds(mStep).contains(handed[0].chk));
    }

    void aPanelWithoutAStepRefusesTheRunInTheErrorBox()
    {
        testsupport::LogCapture log;
        // Overrides the step given in init. The run must then stop before the host callback,
        // leaving handed empty.
        mPanel->setStepId(-1);
        click("width_line_min");
        QTest::mouseClick(page()->form()->runConstraintsPushButton, Qt::LeftButton);
        QCOMPARE(mBoxes.shown.size(), 1);
        QVERIFY(handed.empty());
        QVERIFY(log.contains("INTERNAL", "(edtNum >= 0)"));
    }

    // The panel's display, filter and save requests reach the page.
    void panelRequestsReachThePage()
    {
        // init left the Constraints tab open; moving away first makes the index check below prove
        // that the display request switches tabs.
        mPanel->setCurrentTab(ZELK::FactorsTab);
        mPanel->displayConstraintSlot(QStringLiteral("hole_size_pth_min"));
        auto* tabs = mPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->currentIndex(), int(ZELK::ConstraintsTab));
        QCOMPARE(tree()->currentItem(), itemNamed(tree(), "hole_size_pth_min"));
        mPanel->showConstraint(QStringLiteral("width_line_min"));
        QCOMPARE(tree()->currentItem(), itemNamed(tree(), "width_line_min"));

        mPanel->setConstraintFilter(QStringLiteral("width"));
        QCOMPARE(page()->form()->filterLineEdit->text(), QStringLiteral("width"));
        // "hole_size_pth_min" does not contain "width" and is hidden, while "width_line_min" does
        // and stays visible.
        QVERIFY(itemNamed(tree(), "hole_size_pth_min")->isHidden());
        QVERIFY(!itemNamed(tree(), "width_line_min")->isHidden());

        // A spy counts only signals emitted after it is created, so both come before the panel's
        // requests. A count of 1 also rules out a doubled connection.
        QSignalSpy saving(page(), &ACEditor::saveDataRequest);
        QSignalSpy reloading(page(), &ACEditor::reloadDataRequest);
        emit mPanel->saveSupplierRequest(ZELK::Storage::MyClassifications);
        QCOMPARE(saving.size(), 1);
        emit mPanel->reloadSupplierRequest(ZELK::Storage::MyClassifications);
        QCOMPARE(reloading.size(), 1);
        QVERIFY(mBoxes.shown.isEmpty());
    }
};

QTEST_MAIN(ConstraintsTabTest)
#include "constraintstab_test.moc"
