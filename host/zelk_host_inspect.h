// Inspection commands of the stand-in host that read the module's model through its facade. The
// program links the module library for them; the library it loads at run time is the same one,
// so the facade seen here is the one the module's exports use.
#pragma once

#include <vector>

#include "zelk_host_commands.h"

namespace zelkhost {

// Registers the model inspection commands; answers the first failing status.
int registerModelInspection();
const std::vector<CommandHelp>& modelInspectionHelp();

}  // namespace zelkhost
