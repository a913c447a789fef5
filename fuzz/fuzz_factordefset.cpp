// "FactorDefSet.xml" read with the demo job in the job model, then the round trip.
#include <memory>

#include "FuzzSupport.h"
#include "zelk_factordef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::setUpDemo();
    auto make = [] { return std::make_unique<ZELK::FactorDefSet>(); };
    auto factors = make();
    if (fuzzsupport::readDocument(*factors, fuzzsupport::bytesOf(data, size), "FactorDefSet.xml") == 0)
        fuzzsupport::checkRoundTrip("FactorDefSet.xml", *factors, make);
    return 0;
}
