// The stand-in host's command that runs the constraints of a set on the current step as the host
// does, and prints the checklist it receives.
#pragma once

#include <string>
#include <vector>

#include "zelk_host_commands.h"

namespace zelkhost {

// Registers "run_constraints"; answers its status.
int registerRunCommand(const HostCommands& host, const ModuleHost& module);
const std::vector<CommandHelp>& runCommandHelp();

// The checklist of that id as the run command prints it: its name and tags, then per layer and
// the step its actions, each with its threshold lines.
std::string describeChecklist(int checklistId);

// The number (from 1) of the action that runs the analysis on the entity (a layer, or the step
// by its name, as describeChecklist shows them) in the step's newest checklist, whose id goes to
// checklist; -1 when there is none.
int findChecklistAction(int step, const std::string& entity, const std::string& analysis, int* checklist);

} // namespace zelkhost
