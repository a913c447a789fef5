// Shared fixtures of the technology tests: a classification-set source that answers from
// factor definitions the test holds, the demo job, and the set file of a folder.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include "FakeModelContext.h"
#include "zelk_factordef.h"
#include "zelk_technology.h"

namespace techtest {

const QString SetName = QStringLiteral("My Classifications");

// The classification set "My Classifications" as the current set of the model context, with
// the factors (owned here) and types a test gives it, while it lives.
class FakeSetAccess : public testsupport::FakeModelContext {
public:
    FakeSetAccess() : FakeModelContext(SetName) {}

    // Takes the factor; answers it.
    template <typename Factor>
    Factor* add(Factor* factor)
    {
        mFactors[factor->getInternalName()] = std::unique_ptr<ZELK::FactorDef>(factor);
        factors[factor->getInternalName()] = factor;
        return factor;
    }

private:
    std::map<QString, std::unique_ptr<ZELK::FactorDef>> mFactors;
};

// A layer-count factor that counts its evaluations.
class CountingLayerCount : public ZELK::LayerCountFactorDef {
public:
    QVariant evaluate(QVariant& value, int entityId, int units) override;
    int calls = 0;
};

// Loads the demo job into a fresh job model; the id of its step "pcb", -1 when that failed.
int loadDemoStep(int* jobId = nullptr);

// TechnologySet.xml of a folder, as the set "My Classifications" keeps it in the sets folder.
int readTechnologySet(ZELK::CSupplierTechnologyTypes& types, const QString& folder);
int writeTechnologySet(ZELK::CSupplierTechnologyTypes& types, const QString& folder);

} // namespace techtest
