// "DfmActionsSet.xml", the analysis actions (each reads its ".vars" file of the demo installation).
#include "FuzzSupport.h"
#include "zelk_entities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::demoDatabase();
    ZELK::DfmActionSet actions;
    fuzzsupport::readDocument(actions, fuzzsupport::bytesOf(data, size), "DfmActionsSet.xml");
    return 0;
}
