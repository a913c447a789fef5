// The job-model stand-in's job loader (JSON).
#include "FuzzSupport.h"
#include "kbn_job_model_setup.h"

// Resets the job model before each load; the load's outcome is ignored, so refused text returns 0
// too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kbn::reset();
    int job = -1;
    QString error;
    kbn::loadJobText(fuzzsupport::bytesOf(data, size), QStringLiteral("job.json"), &job, &error);
    return 0;
}
