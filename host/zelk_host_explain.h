// What the stand-in host tells a person when a command fails: a sentence that names the set,
// stage, constraint, name or path that was wrong, worked out from the command's parameters and
// the rules database as it is after the failure. The module's log lines stay what they are; this
// is the host's reading of them.
#pragma once

#include <string>

namespace zelkhost {

// The sentence for a command line that failed with the status, run in the step; the meaning of
// the status (statusMeaning) when the parameters say nothing more, empty when neither is known.
std::string explainFailure(const std::string& line, int status, int step);

} // namespace zelkhost
