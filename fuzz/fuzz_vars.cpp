// An analysis action's ".vars" file of the system folder, and the variable lines made from it.
#include "FuzzSupport.h"
#include "InternalException.h"
#include "zelk_entities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::demoDatabase();
    const QString name = QStringLiteral("ulmar_analysis_fuzz");
    fuzzsupport::writeFile(fuzzsupport::systemDir() + "/" + name + ".vars", fuzzsupport::bytesOf(data, size));
    ZELK::DfmAction action(name, name, QString());
    try {
        if (action.readVarsFile() == 0)
            action.getVarLines();
    } catch (const InternalException&) {
    }
    return 0;
}
