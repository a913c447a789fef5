// Running the constraints of a classification set on a step: the module's own command
// "zelk_run" and what the host sees of it.
#pragma once

#include <QString>

#include "zelk_hostservices.h"

namespace ZELK {

// The handler of "zelk_run": selects the constraints, builds the checklist, answers its name,
// runs the queued commands and, with mode "run", opens and runs the checklist in the host.
int zelkRunHandler(int ctx, int stpid);

// Opens the step in an editor when no editor shows it, then opens and runs the checklist there.
int runChecklistOnStep(const QString& job, const QString& step, const QString& checklistName);

} // namespace ZELK

// The exports behind the editors' test runs, which the facade forwards to (declared with the
// others in zelk_proxy.h).
extern "C" {
ZELK_EXPORT int zelk__proxy_run_constraints(int id, const char* supplier, const char* constraints);
ZELK_EXPORT int zelk__proxy_dprs_run_test(const char* supplier, const char* groups);
ZELK_EXPORT int zelk__proxy_set_package_type(const char* supplier);
}
