// The model context a test gives the model in place of the facade: it answers from what the
// test puts in it and, where one is given, from a database. Installed for its lifetime; the
// context before it comes back afterwards. Header only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "InternalException.h"
#include "zelk_database.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_technology.h"

namespace testsupport {

class FakeModelContext : public ZELK::ModelContext {
public:
    FakeModelContext() : mPrevious(ZELK::setModelContext(this)) {}
    // The actions, the sets' factor definitions and the rule tables' factor options of the
    // database, unless the test gives others.
    explicit FakeModelContext(ZELK::Database& database) : FakeModelContext() { this->database = &database; }
    explicit FakeModelContext(const QString& currentSetName) : FakeModelContext() { currentSet = currentSetName; }
    ~FakeModelContext() override { ZELK::setModelContext(mPrevious); }
    FakeModelContext(const FakeModelContext&) = delete;
    FakeModelContext& operator=(const FakeModelContext&) = delete;

    ZELK::DfmActionSet* getActionSet() override { return actions || !database ? actions : database->getActionSet(); }
    ZELK::CategoryDefSet* getCategoryDefSet() override { return categories; }
    ZELK::ConstraintDefSet* getConstraintDefSet() override { return constraints; }

    QString getCurrentSupplierName() override { return currentSet; }
    QString getClassificationName(int stepId) override
    {
        askedSteps.append(stepId);
        return classification;
    }
    ZELK::FactorDefSet* getSupplierFactorDefSet(const QString& setName) override
    {
        ZELK::SupplierDef* set = database ? database->getSupplier(setName) : nullptr;
        return set ? set->getFactorDefSet() : nullptr;
    }
    ZELK::FactorDef* getSupplierFactor(const QString& factorName, const QString& setName) override
    {
        return isCurrent(setName) ? factors.value(factorName, nullptr) : nullptr;
    }
    QStringList getFactorOptionsInUnits(const QString& factorName, int units, const QString& setName) override
    {
        const ZELK::FactorDef* factor = getSupplierFactor(factorName, setName);
        return factor ? factor->getOptionsInUnits(units, ZELK::FactorDef::KeyPrecision) : QStringList();
    }
    QStringList getTechnologyTypeNames(const QString& setName) override
    {
        return types && isCurrent(setName) ? types->getTypeNames() : QStringList();
    }
    QStringList getTechnologyRuleNames(const QString& typeName, const QString& setName) override
    {
        const ZELK::CTechnologyType* type = types && isCurrent(setName) ? types->getType(typeName) : nullptr;
        return type ? type->getRuleNames() : QStringList();
    }
    QMap<QString, QString> getErfVariableValues(const QString& actionName, const QString& setName) override
    {
        lastVariablesSet = setName;
        return variableValues.value(actionName);
    }
    QString getLeadRulesFilePath(const QString& setName, int mode) override
    {
        return setName.isEmpty() && mode == 0 ? leadRulesPath : QString();
    }
    // The test's options by factor name; with a database and none given, the current set's
    // factor, or while none is current the database's own factor set's.
    bool getRuleTableFactorOptions(const QString& factorName, QStringList& options) override
    {
        askedOptions << factorName;
        if (throwStatus != 0)
            throw InternalException(throwStatus);
        options.clear();
        if (ruleTableOptions.contains(factorName)) {
            options = ruleTableOptions.value(factorName);
            return true;
        }
        if (!database)
            return false;
        ZELK::SupplierDef* current = database->getCurrentSupplier();
        ZELK::FactorDefSet* set = current ? current->getFactorDefSet() : database->getFactorDefSet();
        ZELK::FactorDef* factor = set ? set->getFactor(factorName) : nullptr;
        if (!factor)
            return false;
        options = factor->getKeyOptions();
        return true;
    }

    // ---- What the test gives (none owned)
    ZELK::Database* database = nullptr;
    ZELK::DfmActionSet* actions = nullptr;
    ZELK::CategoryDefSet* categories = nullptr;
    ZELK::ConstraintDefSet* constraints = nullptr;
    // The current set; its factors by name and its technology types.
    QString currentSet;
    QMap<QString, ZELK::FactorDef*> factors;
    ZELK::CSupplierTechnologyTypes* types = nullptr;
    // The classification of every step.
    QString classification;
    // Action name -> variable name -> value.
    QMap<QString, QMap<QString, QString>> variableValues;
    QString leadRulesPath;
    QMap<QString, QStringList> ruleTableOptions;
    // Raised by getRuleTableFactorOptions when not 0.
    int throwStatus = 0;

    // ---- What the model asked
    QList<int> askedSteps;
    QString lastVariablesSet = QStringLiteral("(not asked)");
    QStringList askedOptions;

private:
    bool isCurrent(const QString& setName) const { return setName.isEmpty() || setName == currentSet; }

    ZELK::ModelContext* mPrevious;
};

} // namespace testsupport
