// "VariablesDefSet.xml", the installation's analysis-variable definitions.
#include "FuzzSupport.h"
#include "zelk_erfeditor.h"

// Reads the bytes into an ErfVarDef, tagged first because readDocument takes the root element from
// the tag; the status is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::setUpDemo();
    ZELK::ErfVarDef definitions;
    definitions.setTag(QStringLiteral("VariableDef"));
    fuzzsupport::readDocument(definitions, fuzzsupport::bytesOf(data, size), "VariablesDefSet.xml");
    return 0;
}
