// Fixtures of the analysis-action tests: an installation whose system folder holds the
// definition files, and a facade whose classification set gives chosen values.
#pragma once

#include <QMap>
#include <QString>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "zelk_entities.h"

namespace actionstest {

// A temporary installation root; its "all/adm" is the system folder while the object lives.
class Installation {
public:
    Installation()
    {
        mRoot.write(QStringLiteral("all/adm/.keep"), QByteArray());
        baselow::setInstallation(mRoot.path().toStdString());
    }
    ~Installation() { baselow::setInstallation(std::string()); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString systemFolder() const { return mRoot.file(QStringLiteral("all/adm")); }
    QString root() const { return mRoot.path(); }
    // Writes a file of the system folder and answers its path.
    QString write(const QString& name, const QByteArray& content) const
    {
        return mRoot.write(QStringLiteral("all/adm/") + name, content);
    }
    QString writeRoot(const QString& relative, const QByteArray& content) const
    {
        return mRoot.write(relative, content);
    }

private:
    testsupport::TempDir mRoot;
};

// The current classification set as the test wants it.
class FakeFacade : public ZELK::ActionFacade {
public:
    QMap<QString, QString> getErfVariableValues(const QString& actionName, const QString& setName) override
    {
        lastSetName = setName;
        return variableValues.value(actionName);
    }
    QString getCurrentSupplierName() override { return currentSet; }
    QString getLeadRulesFilePath(const QString& setName, int mode) override
    {
        return setName.isEmpty() && mode == 0 ? leadRulesPath : QString();
    }
    ZELK::FactorDef* getSupplierFactor(const QString& setName, const QString& factorName) override
    {
        return setName.isEmpty() ? factors.value(factorName, nullptr) : nullptr;
    }

    // Action name -> variable name -> value.
    QMap<QString, QMap<QString, QString>> variableValues;
    QString currentSet = QStringLiteral("My Classifications");
    QString leadRulesPath;
    QMap<QString, ZELK::FactorDef*> factors;
    QString lastSetName = QStringLiteral("(not asked)");
};

// Installs a facade for the life of the object.
class ScopedFacade {
public:
    explicit ScopedFacade(ZELK::ActionFacade* facade) : mPrevious(ZELK::setActionFacade(facade)) {}
    ~ScopedFacade() { ZELK::setActionFacade(mPrevious); }
    ScopedFacade(const ScopedFacade&) = delete;
    ScopedFacade& operator=(const ScopedFacade&) = delete;

private:
    ZELK::ActionFacade* mPrevious;
};

} // namespace actionstest
