// Where the demo job's description lies, for the job-model tests.
#pragma once

#include <QString>

#include "TestSupport.h"

namespace kbntest {

inline QString demoJobFile() { return testsupport::demoDir() + "/jobs/demo_6l/job.json"; }

} // namespace kbntest
