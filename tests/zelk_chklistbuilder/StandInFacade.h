// A facade over definition sets built in memory, for the checklist builder's tests and
// benchmark (no test framework here).
#pragma once

#include <QString>
#include <QStringList>

#include "ReplacingFacade.h"
#include "zelk_categorydef.h"
#include "zelk_entities.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_stages.h"

namespace builderfixtures {

// Answers the sets the test builds; made the instance (and so the model context) while it lives.
class StandInFacade : public testsupport::ReplacingFacade {
public:
    // The set pointers below start out null and nothing here deletes them, so whoever owns the
    // sets assigns them before the code under test asks and keeps them alive meanwhile.
    StandInFacade() : ReplacingFacade(WithoutDatabase{}) {}
    ZELK::CategoryDefSet* getCategoryDefSet() override { return categories; }
    ZELK::DfmActionSet* getActionSet() override { return actions; }
    ZELK::ConstraintDefSet* getConstraintDefSet() override { return constraints; }
    // The set name asked for is ignored; any name gets the same factor set.
    ZELK::FactorDefSet* getSupplierFactorDefSet(const QString&) override { return factors; }
    QString getCurrentSupplierName() override { return supplier; }
    QString getClassificationName(int) override { return classification; }
    QStringList getSupplierNames() override { return sets; }
    // Accepts any name, even one absent from sets, so refusing unknown names is up to the caller.
    // The switches are recorded in order, which lets a test see whether a run touched the current
    // set at all.
    bool setCurrentSupplier(const QString& name) override
    {
        supplier = name;
        setsMadeCurrent.append(name);
        return true;
    }
    ZELK::ConstraintRefSet* getConstraintRefSet() override { return refSet; }
    ZELK::AnalysisStages* getAnalysisStages() override { return stages; }
    // Names come back unexpanded, so tests must pass the exact constraint names.
    QStringList expandConstraintNames(const QStringList& names) override { return names; }
    // A non-zero loadStatus plays a failed load; the error text and the flag stay as the caller
    // left them.
    int loadDatabase(const QString&, const QString&, QString&, bool*) override { return loadStatus; }

    ZELK::CategoryDefSet* categories = nullptr;
    ZELK::DfmActionSet* actions = nullptr;
    ZELK::ConstraintDefSet* constraints = nullptr;
    ZELK::FactorDefSet* factors = nullptr;
    QString supplier = QStringLiteral("My Classifications");
    QString classification = QStringLiteral("Standard");
    QStringList sets{QStringLiteral("My Classifications"), QStringLiteral("Other")};
    QStringList setsMadeCurrent;
    ZELK::ConstraintRefSet* refSet = nullptr;
    ZELK::AnalysisStages* stages = nullptr;
    int loadStatus = 0;
};

} // namespace builderfixtures
