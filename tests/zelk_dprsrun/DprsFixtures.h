// What the attribute-assignment tests share: a small job with components, pads, holes, via pads
// and silk layers; a facade that answers the six tables from rule texts and records each query;
// the host's display commands recorded; and a snapshot of every feature value of the job.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>

#include <memory>
#include <string>
#include <vector>

#include "LeadRulesSet.h"
#include "ReplacingFacade.h"
#include "RuleFiles.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_features.h"
#include "kbn_job_model_setup.h"
#include "zelk_dprsrun.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"

namespace dprstest {

// Answers the attribute-assignment tables of one set ("Set A") from the rule texts it was given.
class TableFacade : public testsupport::ReplacingFacade {
public:
    TableFacade() : ReplacingFacade(WithoutDatabase{}) {}

    struct Query {
        int type;
        ZELK::RulePairList pairs;
    };

    // Reads a table's rule text (the body inside LeadRulesSet) through a file of the folder.
    void setTable(int type, const QString& folder, const std::string& body)
    {
        const QString path = folder + QStringLiteral("/t%1.xml").arg(type);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LeadRulesSet Version=\"1\">" + body + "</LeadRulesSet>\n")
                .c_str());
        f.close();
        UlmarGenerics::LeadRulesSet* rules = nullptr;
        ASSERT_EQ(gen__rules_load(path.toLocal8Bit().constData(), &rules), 0) << body;
        mTables[type].reset(rules);
    }

    int readRuleTable(int type, const QString& setName, const ZELK::TextPairList& pairs, ZELK::TextPairList& results,
                      const QString& tableName) override
    {
        queries.push_back({type, pairs});
        results.clear();
        const auto* rules = table(type, setName);
        if (!rules)
            return 0;
        UlmarGenerics::Query query;
        for (const auto& p : pairs)
            query.addParameter(p.first, p.second);
        for (const UlmarGenerics::LeadRule* rule : rules->getRuleByQuery(tableName, query))
            results << qMakePair(rule->getName(), rule->getStrValue());
        return 0;
    }
    void getDprsRuleNames(QStringList& out, int type, const QString& setName) override
    {
        const auto* rules = table(type, setName);
        out = rules ? rules->getRuleNames(QStringLiteral("STANDARD")) : QStringList();
    }
    QStringList getRuleTableConditionNames(int type, const QString& setName) override
    {
        const auto* rules = table(type, setName);
        return rules ? rules->orderedConditionNames() : QStringList();
    }
    QList<UlmarGenerics::Term*> getConditionTerms(int type, const QString& setName, const QString& condition) override
    {
        const auto* rules = table(type, setName);
        const UlmarGenerics::Condition* c = rules ? rules->getConditionByName(condition) : nullptr;
        return c ? c->getTerms() : QList<UlmarGenerics::Term*>();
    }
    QList<UlmarGenerics::LeadRule*> getStandardRules(int type, const QString& setName,
                                                     const QString& condition) override
    {
        const auto* rules = table(type, setName);
        const UlmarGenerics::LeadRuleTable* t = rules ? rules->getLeadRuleTable(QStringLiteral("STANDARD")) : nullptr;
        return t ? t->getRulesOfCondition(condition) : QList<UlmarGenerics::LeadRule*>();
    }

    QString getCurrentSupplierName() override { return QStringLiteral("Set A"); }
    // Both sets are known and read.
    QStringList getSupplierNames() override { return {QStringLiteral("Set A"), QStringLiteral("Set B")}; }
    bool supplierExists(const QString& name) override { return getSupplierNames().contains(name); }
    QString getComponentTypeProperty(const QString& setName) override
    {
        propertyAskedFor << setName;
        return componentTypeProperty;
    }

    std::vector<Query> queries;
    QString componentTypeProperty;
    QStringList propertyAskedFor;

private:
    const UlmarGenerics::LeadRulesSet* table(int type, const QString& setName) const
    {
        auto it = mTables.find(type);
        return setName == QLatin1String("Set A") && it != mTables.end() ? it->second.get() : nullptr;
    }
    std::map<int, std::unique_ptr<UlmarGenerics::LeadRulesSet>> mTables;
};

// One host display command as the module sent it.
struct SentCommand {
    std::string name;
    std::string params;
};

class DprsRunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a job description; the step "pcb" becomes the fixture's step.
    void loadJob(const std::string& json);
    // Runs zelk_dprs_run in the context of the step (or id) through the interpreter.
    int run(const std::string& groups, bool overwrite = false, bool highlight = false, const std::string& set = "Set A",
            int id = -2);
    int layer(const char* name) const { return kbn::layerId(step, QString::fromLatin1(name)); }
    // A feature's value of an attribute as text ("" for none).
    std::string value(const char* layerName, int feature, const char* attribute) const;
    // Every feature value of the step, one line per value that is set.
    std::string snapshot() const;
    std::vector<std::string> sentNames() const;

    testsupport::TempDir dir;
    testsupport::LogCapture log;
    std::unique_ptr<TableFacade> facade;
    std::vector<SentCommand> sent;
    int step = -1;
};

const char* smallJob();
void setStandardTables(TableFacade& facade, const QString& folder);

} // namespace dprstest
