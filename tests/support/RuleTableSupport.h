// What the rule-table managers' tests share: a facade that gives the rules folder it is told
// and keeps a copy of what a manager hands back, fixed editor units, rule files read, and rows
// found by name. Header only: the tests that use it link the module.
#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <memory>

#include "FixedUnits.h"
#include "LeadRulesSet.h"
#include "ReplacingFacade.h"
#include "RuleFiles.h"
#include "TestSupport.h"
#include "zelk_manager.h"
#include "zelk_ruletable.h"

namespace testsupport {

class RuleTableFacade : public testsupport::ReplacingFacade {
public:
    RuleTableFacade() : ReplacingFacade(WithoutDatabase{}) {}

    int getRulesFolder(QString& out) override
    {
        out = rulesFolder;
        return rulesFolderStatus;
    }
    // The package-type (6) and soldering (7) sets are taken over, as the database does.
    int replaceRuleTable(int type, const QString& setName, UlmarGenerics::LeadRulesSet* table) override
    {
        replacedType = type;
        replacedSet = setName;
        replaced = std::make_unique<UlmarGenerics::LeadRulesSet>(*table);
        if (type == 6 || type == 7)
            delete table;
        return 0;
    }
    int saveSupplier(const QString& name) override
    {
        savedSets << name;
        return 0;
    }

    QString rulesFolder = QStringLiteral("/rules");
    int rulesFolderStatus = 0;
    int replacedType = -1;
    QString replacedSet;
    std::unique_ptr<UlmarGenerics::LeadRulesSet> replaced;
    QStringList savedSets;
};

// The rule file read; null (and a failure) when it cannot be.
inline std::unique_ptr<UlmarGenerics::LeadRulesSet> readRuleFile(const QString& path)
{
    UlmarGenerics::LeadRulesSet* rules = nullptr;
    EXPECT_EQ(gen__rules_load(path.toLocal8Bit().constData(), &rules), 0) << path.toStdString();
    return std::unique_ptr<UlmarGenerics::LeadRulesSet>(rules);
}

// The row of the condition of that name; -1 when there is none.
inline int rowOf(ZELK::RuleTableManager& manager, const QString& name)
{
    const ZELK::ConditionList& rows = manager.getConditionRows();
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row)->getName() == name)
            return row;
    return -1;
}

// A manager under test with a table model of its rows and columns and a sort proxy over it, in
// a temporary folder, with the facade above and imperial units.
template <typename Manager>
class ManagerTest : public ::testing::Test {
protected:
    void useManager(std::unique_ptr<Manager> manager)
    {
        mManager = std::move(manager);
        mManager->setUnitsObject(&mUnits);
        mProxy.setSourceModel(&mModel);
    }
    // A cell of the table model, which grows with the rows.
    QModelIndex cell(int row, const QString& column)
    {
        mModel.setRowCount(std::max(mModel.rowCount(), static_cast<int>(mManager->getConditionRows().size()) + 1));
        mModel.setColumnCount(mManager->getColumnCount());
        return mModel.index(row, mManager->getColumnIndex(column));
    }
    QModelIndex proxyCell(int row, const QString& column) { return mProxy.mapFromSource(cell(row, column)); }
    int rowOf(const QString& name) const { return testsupport::rowOf(*mManager, name); }

    TempDir mDir;
    LogCapture mLog;
    RuleTableFacade mFacade;
    FixedUnits mUnits{0};
    std::unique_ptr<UlmarGenerics::LeadRulesSet> mRules;
    std::unique_ptr<Manager> mManager;
    QStandardItemModel mModel;
    QSortFilterProxyModel mProxy;
};

} // namespace testsupport
