// "TwoDTablesRuleSet.xml" read over the rule set of the loaded demo database, then the round trip.
#include <memory>

#include "FuzzSupport.h"
#include "zelk_2dtable.h"
#include "zelk_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZELK::Database& database = fuzzsupport::demoDatabase();
    static ZELK::RuleSetTableContext context(database.getSupplier(ZELK::Storage::MyClassifications)->getRuleSet());
    auto make = [] { return std::make_unique<ZELK::TwoDTableDataSet>(&context); };
    auto tables = make();
    if (fuzzsupport::readDocument(*tables, fuzzsupport::bytesOf(data, size), "TwoDTablesRuleSet.xml") == 0)
        fuzzsupport::checkRoundTrip("TwoDTablesRuleSet.xml", *tables, make);
    return 0;
}
