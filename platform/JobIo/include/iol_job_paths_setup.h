// Control of the job-path stand-in by the host program and the tests.
#pragma once

#include <QString>

namespace jobio {

// The folder that holds one folder per job (made absolute and clean); empty unsets it.
void setJobsRoot(const QString& root);
QString jobsRoot();

} // namespace jobio
