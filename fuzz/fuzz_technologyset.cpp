// "TechnologySet.xml" read for the demo set, the round trip, then the demo step classified by
// the types read, with the demo set's factors.
#include <memory>

#include "FuzzSupport.h"
#include "InternalException.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_technology.h"

namespace {

// The types under test as the demo set's, with that set's factors.
class DemoSetAccess : public ZELK::ModelContext {
public:
    DemoSetAccess(ZELK::Database& database, ZELK::CSupplierTechnologyTypes& types)
        : mDatabase(database), mTypes(types), mReplaced(ZELK::setModelContext(this))
    {
    }
    ~DemoSetAccess() override { ZELK::setModelContext(mReplaced); }
    DemoSetAccess(const DemoSetAccess&) = delete;
    DemoSetAccess& operator=(const DemoSetAccess&) = delete;

    QString getCurrentSupplierName() override { return ZELK::Storage::MyClassifications; }
    ZELK::FactorDef* getSupplierFactor(const QString& factorName, const QString& /*setName*/) override
    {
        ZELK::SupplierDef* set = mDatabase.getSupplier(ZELK::Storage::MyClassifications);
        return set && set->getFactorDefSet() ? set->getFactorDefSet()->getFactor(factorName) : nullptr;
    }
    QStringList getTechnologyTypeNames(const QString& /*setName*/) override { return mTypes.getTypeNames(); }
    QStringList getTechnologyRuleNames(const QString& typeName, const QString& /*setName*/) override
    {
        const ZELK::CTechnologyType* type = mTypes.getType(typeName);
        return type ? type->getRuleNames() : QStringList();
    }

private:
    ZELK::Database& mDatabase;
    ZELK::CSupplierTechnologyTypes& mTypes;
    ZELK::ModelContext* mReplaced;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZELK::Database& database = fuzzsupport::demoDatabase();
    static const int step = kbn::stepId(kbn::jobId(QStringLiteral("demo_6l")), QStringLiteral("pcb"));
    auto make = [] { return std::make_unique<ZELK::CSupplierTechnologyTypes>(); };
    auto read = make();
    ZELK::CSupplierTechnologyTypes& types = *read;
    DemoSetAccess access(database, types);
    if (fuzzsupport::readDocument(types, fuzzsupport::bytesOf(data, size), "TechnologySet.xml") != 0)
        return 0;
    // The kinds of rules are process-wide and widen their allowed values as files are read: a
    // rule read before a later type widened its kind saves the narrower ones once. So the round
    // trip starts from the first save read again.
    auto saved = make();
    if (fuzzsupport::readDocument(*saved, fuzzsupport::writeDocument(types, types.getTag()), "TechnologySet.xml") != 0)
        fuzzsupport::fail("TechnologySet.xml", "the saved document does not read back");
    fuzzsupport::checkRoundTrip("TechnologySet.xml", *saved, make);
    try {
        types.chooseClassification(step);
    } catch (const InternalException&) {
    }
    return 0;
}
