// "RuleStagesSet.xml", then the round trip.
#include <memory>

#include "FuzzSupport.h"
#include "zelk_stages.h"

// Parses the bytes into an AnalysisStages; only a read with status 0 goes on to the comparison,
// for which make supplies a second, empty entity.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::demoDatabase();
    auto make = [] { return std::make_unique<ZELK::AnalysisStages>(); };
    auto stages = make();
    if (fuzzsupport::readDocument(*stages, fuzzsupport::bytesOf(data, size), "RuleStagesSet.xml") == 0)
        fuzzsupport::checkRoundTrip("RuleStagesSet.xml", *stages, make);
    return 0;
}
