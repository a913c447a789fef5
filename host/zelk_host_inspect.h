// Inspection commands of the stand-in host that read the module's model through its facade. The
// program links the module library for them; the library it loads at run time is the same one,
// so the facade seen here is the one the module's exports use.
#pragma once

#include <QString>

#include <vector>

#include "zelk_host_commands.h"

namespace ZELK {
class SingleToneManager;
}

namespace zelkhost {

// Statuses of the inspection and set commands.
enum InspectionStatus {
    InspectNoDatabase = 7101,   // the rules database could not be loaded
    InspectNoSet = 7102,        // no classification set of that name
    InspectNoStep = 7103,       // the command runs in no step
    InspectNoLayer = 7104,      // the step has no layer of that name
    InspectNoJob = 7105,        // the command needs a job and none was loaded
    InspectSetNotLoaded = 7106, // the set exists but could not be loaded (the log says why)
    InspectSetNotMade = 7107,   // the copy could not be made (the log says why)
};

// The set a command means by the name given: that name; without one the current set, and before
// any is current the built-in one.
QString defaultSetName(ZELK::SingleToneManager& facade, const QString& named);

// Registers the model inspection and set commands; answers the first failing status. The host
// gives the units the reports print in (those get_units answers).
int registerModelInspection(const HostCommands& host);
const std::vector<CommandHelp>& modelInspectionHelp();

} // namespace zelkhost
