// What the model asks of the facade while a database is read, answered by the database under
// test: the sets folder, the analysis actions (the variables' defaults) and the factor options
// of the attribute-assignment tables. Header only: the tests that use it link the module.
#pragma once

#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_rules.h"

namespace testsupport {

// Installed for its lifetime; the defaults come back afterwards.
class DatabaseContexts : public ZELK::ErfVarContext, public ZELK::RuleTableContext {
public:
    explicit DatabaseContexts(ZELK::Database& database) : mDatabase(database)
    {
        ZELK::setErfVarContext(this);
        ZELK::setRuleTableContext(this);
    }
    ~DatabaseContexts() override
    {
        ZELK::setErfVarContext(nullptr);
        ZELK::setRuleTableContext(nullptr);
    }
    DatabaseContexts(const DatabaseContexts&) = delete;
    DatabaseContexts& operator=(const DatabaseContexts&) = delete;

    int rulesFolder(QString& out) override { return mDatabase.getRulesFolder(out); }
    ZELK::DfmActionSet* actionSet() override { return mDatabase.getActionSet(); }
    // The current set's factor; while none is current, the database's own factor set's.
    bool factorOptions(const QString& factorName, QStringList& options) override
    {
        ZELK::SupplierDef* current = mDatabase.getCurrentSupplier();
        ZELK::FactorDefSet* factors = current ? current->getFactorDefSet() : mDatabase.getFactorDefSet();
        ZELK::FactorDef* factor = factors ? factors->getFactor(factorName) : nullptr;
        if (!factor)
            return false;
        options = factor->getKeyOptions();
        return true;
    }

private:
    ZELK::Database& mDatabase;
};

} // namespace testsupport
