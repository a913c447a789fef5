// Running the constraints of a classification set on a step: the module's own command
// "zelk_run" and what the host sees of it.
#pragma once

#include <QString>

namespace ZELK {

// The handler of "zelk_run": selects the constraints, builds the checklist, answers its name,
// runs the queued commands and, with mode "run", opens and runs the checklist in the host.
int zelkRunHandler(int ctx, int stpid);

// Opens the step in an editor when no editor shows it, then opens and runs the checklist there.
int runChecklistOnStep(const QString& job, const QString& step, const QString& checklistName);

} // namespace ZELK
