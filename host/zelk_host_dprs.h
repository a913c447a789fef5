// The stand-in host's view of an attribute-assignment run: what each group set on the step's
// layers and the host commands the run sent.
#pragma once

#include <vector>

#include "zelk_host_commands.h"

namespace zelkhost {

// Registers show_dprs_run; answers the first failing status.
int registerDprsInspection(HostCommands& host);
const std::vector<CommandHelp>& dprsInspectionHelp();

} // namespace zelkhost
