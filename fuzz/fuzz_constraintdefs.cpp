// "ConstraintDefSet.xml", the installation's constraint definitions, with the demo categories'
// affecting factors worked out over them as the load does.
#include "FuzzSupport.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZELK::Database& database = fuzzsupport::demoDatabase();
    ZELK::ConstraintDefSet constraints;
    if (fuzzsupport::readDocument(constraints, fuzzsupport::bytesOf(data, size), "ConstraintDefSet.xml") == 0)
        constraints.data().updateAffectingFactors(database.getCategoryDefSet());
    return 0;
}
