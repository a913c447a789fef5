// "CategoriesDefSet.xml", the installation's category definitions.
#include "FuzzSupport.h"
#include "zelk_categorydef.h"

// Sets up the demo first, then reads each input into a fresh set; a refused document also returns
// 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::setUpDemo();
    ZELK::CategoryDefSet categories;
    fuzzsupport::readDocument(categories, fuzzsupport::bytesOf(data, size), "CategoriesDefSet.xml");
    return 0;
}
