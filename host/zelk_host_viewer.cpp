#include "zelk_host_viewer.h"

#include <QDir>
#include <QTabWidget>

#include "kbn_job_model_setup.h"
#include "zelk_editors.h"
#include "zelk_proxy.h"

namespace zelkhost {

namespace {
// Pictures keep one size, the one the window opens at, so that they compare from run to run.
// Status of render_adm when a picture cannot be written.
constexpr int HostErrPicture = 7010;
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
            // illustration and values.
            if (tab == ZELK::ConstraintsTab && window->editor())
                window->editor()->showConstraint(QStringLiteral("ar_min_pth"));
            const QString name = tabs->widget(tab)->objectName();
            const QString path = folder.absoluteFilePath(QStringLiteral("adm_tab%1_%2.png").arg(tab).arg(name));
            if (!window->grab().save(path))
                return HostErrPicture;
            written << path;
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
