#include "zelk_host_viewer.h"

#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "InternalException.h"
#include "kbn_job_model_setup.h"
#include "zelk_classificationattributemodel.h"
#include "zelk_constraintswidgets.h"
#include "zelk_editors.h"
#include "zelk_proxy.h"

namespace zelkhost {

namespace {
// Pictures keep one size, the one the window opens at, so that they compare from run to run.
// Status of render_adm when a picture cannot be written.
constexpr int HostErrPicture = 7010;
const QString kSpacing = QStringLiteral("ulmar_assembly_component_c2c");

// The component spacing, whose value depends on the package types of both components, with the
// rule of the "Standard" classification chosen in the values table.
void showSpacingGrid(ZELK::ZELKEditors& editor)
{
    editor.showConstraint(kSpacing);
    auto* values = editor.findChild<QTableView*>(QStringLiteral("valuesTableView"));
    if (!values || !values->model())
        return;
    QAbstractItemModel* model = values->model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 1; column < model->columnCount(); ++column)
            if (model->index(row, column).data().toString() == QLatin1String("Standard")) {
                values->selectRow(row);
                return;
            }
}

// The tolerances dialog of the shown spacing as it opens, with its preview in the values table
// put back afterwards.
bool writeTolerancesPicture(ZELK::ZELKEditors& editor, const QString& path)
{
    auto* page = editor.findChild<ZELK::ACEditor*>();
    if (!page)
        return false;
    ZELK::ClassificationAttributeEditor dialog(page, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, kSpacing);
    try {
        dialog.prepare();
    } catch (const InternalException&) {
        return false;
    }
    const bool saved = dialog.grab().save(path);
    dialog.showStoredValues();
    return saved;
}

} // namespace

Viewer::Viewer(HostCommands& host) : mHost(host) { setObjectName(QStringLiteral("hostViewer")); }

void Viewer::adm_unitsChanged(gen_units_enum units) { mHost.setUnits(units == GEN_UNITS_IMPERIAL ? "inch" : "mm"); }

int openAdmWindow(const ModuleHost& module, const HostCommands& host, Viewer& viewer)
{
    const int step = host.currentStep();
    if (step < 0)
        return HostErrNoStep;
    const QByteArray job = kbn::entityName(host.currentJob()).toUtf8();
    const QByteArray stepName = kbn::entityName(step).toUtf8();
    return module.exports().zelk__proxy_open_adm_window(step, job.constData(), stepName.constData(), &viewer);
}

int registerViewerCommands(const ModuleHost& module, HostCommands& host, Viewer& viewer)
{
    using linehost::Param;
    if (const int status =
            linehost::addCommand("open_adm", {}, [&](linehost::Call&) { return openAdmWindow(module, host, viewer); }))
        return status;
    return linehost::addCommand("render_adm", {Param::text("folder")}, [&](linehost::Call& call) {
        if (const int status = openAdmWindow(module, host, viewer))
            return status;
        ZELK::ZelkAdmWindow* window = ZELK::zelkAdmWindow;
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        const QDir folder(QString::fromStdString(call.text("folder")));
        if (!tabs || !QDir().mkpath(folder.absolutePath()))
            return HostErrPicture;
        window->resize(ZELK::ZelkAdmWindow::openingSize());
        QStringList written;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            window->setCurrentTab(tab);
            // The Constraints tab is shown as a user sees it: a constraint chosen, with its
            // illustration and values, and the grid of the package-type pairs of one of them.
            if (tab == ZELK::ConstraintsTab && window->editor())
                showSpacingGrid(*window->editor());
            // The Classifications tab with its Test pressed: which classification the step gets.
            auto* test =
                tab == ZELK::ClassificationsTab
                    ? tabs->widget(tab)->findChild<QPushButton*>(QStringLiteral("testClassificationsPushButton"))
                    : nullptr;
            if (test)
                test->setChecked(true);
            const QString name = tabs->widget(tab)->objectName();
            const QString path = folder.absoluteFilePath(QStringLiteral("adm_tab%1_%2.png").arg(tab).arg(name));
            const bool saved = window->grab().save(path);
            if (test)
                test->setChecked(false);
            if (!saved)
                return HostErrPicture;
            written << path;
            if (tab == ZELK::ConstraintsTab && window->editor()) {
                const QString dialogPath = folder.absoluteFilePath(QStringLiteral("tolerances_dialog.png"));
                if (!writeTolerancesPicture(*window->editor(), dialogPath))
                    return HostErrPicture;
                written << dialogPath;
            }
        }
        window->setCurrentTab(ZELK::ClassificationsTab);
        call.setResponse(written.join(QLatin1Char('\n')).toStdString());
        return 0;
    });
}

const std::vector<CommandHelp>& viewerCommandHelp()
{
    static const std::vector<CommandHelp> help = {
        {"open_adm", "", "opens the Analysis Definition Manager window on the current step, as the host does"},
        {"render_adm", "folder=..", "opens the window and writes a picture of each tab into the folder"},
    };
    return help;
}

} // namespace zelkhost
