// The host's viewer window, parent of the module's "Analysis Definition Manager": it follows the
// window's units and tells it its own. With it come the commands that open the window on the
// current step and render each of its tabs to a picture.
#pragma once

#include <QMainWindow>
#include <vector>

#include "gen_base_low.h"
#include "zelk_host_commands.h"

namespace zelkhost {

class Viewer : public QMainWindow {
    Q_OBJECT
public:
    explicit Viewer(HostCommands& host);

signals:
    void unitsChanged(gen_units_enum units);

public slots:
    // The window toggled its units: the host's get_units follows.
    void adm_unitsChanged(gen_units_enum units);

private:
    HostCommands& mHost;
};

// Opens the window on the current step through the module's export (as the host does).
int openAdmWindow(const ModuleHost& module, const HostCommands& host, Viewer& viewer);

// Registers open_adm and render_adm; answers the first failing status.
int registerViewerCommands(const ModuleHost& module, HostCommands& host, Viewer& viewer);
const std::vector<CommandHelp>& viewerCommandHelp();

} // namespace zelkhost
