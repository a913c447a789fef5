// The editor panel on the demo job's step "pcb", at one of its tabs, over the facade a test has
// made (DemoSets): every dialog a page runs is shown and played by the test's function (rejected
// unless the test says else) and counted, every box is answered Ok and kept. What the tab tests
// start from. Header only: the tests that use it link the editors.
#pragma once

#include <QDialog>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>

#include "ScriptedBoxes.h"
#include "kbn_job_model_setup.h"
#include "zelk_editors.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"

namespace testsupport {

class DemoPanel {
public:
    // Call inside a test function (it verifies).
    void open(int tab)
    {
        step = kbn::stepId(kbn::jobId(QStringLiteral("demo_6l")), QStringLiteral("pcb"));
        QVERIFY(step >= 0);
        zelk__proxy_set_cb(&resolveStep);
        boxes.clear();
        runs = 0;
        dialog = [](QDialog&) { return int(QDialog::Rejected); };
        ZELK::setDialogSeam([this](QDialog& shown) {
            ++runs;
            shown.show();
            const int result = dialog(shown);
            shown.hide();
            return result;
        });
        panel = std::make_unique<ZELK::ZELKEditors>(nullptr, Qt::WindowFlags());
        panel->setStepId(step);
        panel->unitsChanged(0);
        panel->resize(1100, 700);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QVERIFY(panel->setCurrentTab(tab));
    }
    void close()
    {
        panel.reset();
        ZELK::setDialogSeam(nullptr);
        zelk__proxy_set_cb(nullptr);
    }

    std::unique_ptr<ZELK::ZELKEditors> panel;
    int step = -1;
    ScriptedBoxes boxes;
    std::function<int(QDialog&)> dialog; // what each run of a dialog does; its answer
    int runs = 0;                        // the dialogs run since open

private:
    // The host's step id of a step number: the demo job's are the same.
    static int resolveStep(int id, int* stepId)
    {
        *stepId = id;
        return 0;
    }
};

} // namespace testsupport
