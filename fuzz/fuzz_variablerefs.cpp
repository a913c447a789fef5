// A set's "variableRef.xml" read as the load reads it (its values, then the defaults of the
// installation's definitions), then the round trip.
#include <memory>

#include "FuzzSupport.h"
#include "InternalException.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"

namespace {

std::unique_ptr<ZELK::ErfVarRef> makeValues()
{
    auto values = std::make_unique<ZELK::ErfVarRef>();
    values->setTag(QStringLiteral("VariableRef"));
    values->readDefinitions(fuzzsupport::systemDir() + "/VariablesDefSet.xml");
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::demoDatabase();
    const QString path = fuzzsupport::writeFile(fuzzsupport::scratchDir() + "/variables/variableRef.xml",
                                                fuzzsupport::bytesOf(data, size));
    auto values = makeValues();
    int status = -1;
    try {
        status = values->readFromFile(path, values->getTag());
    } catch (const InternalException&) {
    }
    if (status == 0)
        fuzzsupport::checkRoundTrip("variableRef.xml", *values, makeValues);
    return 0;
}
