// "RuleSet.xml" read over the demo definitions and factors, then the round trip.
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZELK::Database& database = fuzzsupport::demoDatabase();
    ZELK::SupplierDef* set = database.getSupplier(ZELK::Storage::MyClassifications);
    auto make = [&] {
        return std::make_unique<ZELK::ConstraintRefSet>(set->getFactorDefSet(), database.getConstraintDefSet(),
                                                        database.getCategoryDefSet());
    };
    auto rules = make();
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    const int status = fuzzsupport::readDocument(*rules, bytes, "RuleSet.xml");
    // The walk, which reads every rule as a record, reads the same set.
    auto walked = make();
    if (fuzzsupport::readDocumentThroughWalk(*walked, bytes, "RuleSet.xml") != status ||
        (status == 0 &&
         fuzzsupport::writeDocument(*walked, walked->getTag()) != fuzzsupport::writeDocument(*rules, rules->getTag())))
        std::abort();
    if (status == 0)
        // A constraint's rules are held by key, newest first: each save lists them in the
        // other order.
        fuzzsupport::checkRoundTrip("RuleSet.xml", *rules, make, {QStringLiteral("ConstraintRulesSet")});
    return 0;
}
