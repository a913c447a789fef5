// A facade for the rule-table managers' tests: the rules folder it is given, and a copy of what
// a manager hands back. Made the instance while it lives. Header only: the tests that use it
// link the module.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "LeadRulesSet.h"
#include "zelk_manager.h"

namespace testsupport {

class RuleTableFacade : public ZELK::SingleToneManager {
public:
    RuleTableFacade() : SingleToneManager(WithoutDatabase{}), mReplaced(replaceInstance(this)) {}
    ~RuleTableFacade() override { replaceInstance(mReplaced); }
    RuleTableFacade(const RuleTableFacade&) = delete;
    RuleTableFacade& operator=(const RuleTableFacade&) = delete;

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

private:
    SingleToneManager* mReplaced;
};

} // namespace testsupport
