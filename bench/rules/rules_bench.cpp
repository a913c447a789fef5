// Rule queries as an attribute-assignment run makes them (one per component or pad), and the
// reading of a rule file, for tables of growing size.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "RuleFiles.h"
#include "gen_base_low_setup.h"

using namespace UlmarGenerics;

namespace {

// n conditions of three terms each, one rule each, priorities in order; the last one matches
// the benchmark's query, so every query tries every condition.
LeadRulesSet makeTable(int n)
{
    LeadRulesSet set;
    QList<LeadRule> rules;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Entry%1").arg(i);
        // The name is the link between a condition and its rule, and priorities start at 1: for i
        // = 3 both carry Entry3 and the condition has priority 4.
        Condition c(name, i + 1);
        c.addTerm(new Term("Package Type", QStringLiteral("PKG%1").arg(i), "EQ", "", TermOptions));
        c.addTerm(new Term("Refdes", "U*|IC*", "IN", "", TermText));
        c.addTerm(new Term("Height", "10|MAXINT", "GE_LT", "", TermLengthMil));
        set.addCondition(c);
        rules << LeadRule("Component Ignore", i % 2 ? "Yes" : "No", name, TermOptions);
    }
    set.updateRules("STANDARD", rules);
    return set;
}

void BM_QueryWorstCase(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const LeadRulesSet set = makeTable(n);
    Query query;
    // With n = 10 this is PKG9, which only Entry9 asks for; U17 and 250 fit the other two terms of
    // every condition, so the package alone decides.
    query.addParameter("Package Type", QStringLiteral("PKG%1").arg(n - 1));
    query.addParameter("Refdes", "U17");
    query.addParameter("Height", "250");
    // No term in the table names this parameter or the two after it.
    query.addParameter("Pitch", "50");
    query.addParameter("#Leads", "64");
    query.addParameter("MountType", "SMT");
    for (auto _ : state) {
        const QList<LeadRule*> rules = set.getRuleByQuery("STANDARD", query);
        if (rules.size() != 1)
            state.SkipWithError("the last condition did not match");
        benchmark::DoNotOptimize(rules);
    }
    // One item is one query over the whole table, whatever n is, so the time per item is expected
    // to grow with n.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryWorstCase)->Arg(10)->Arg(100)->Arg(1000);

void BM_LoadRuleFile(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool stored = state.range(1) != 0;
    baselow::setConfigValue("adm_cipher_key", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    QTemporaryDir dir;
    LeadRulesSet set = makeTable(n);
    const QByteArray path = QFile::encodeName(dir.filePath(stored ? "DPRS4Components.adm" : "DPRS4Components.xml"));
    // Saved once before the loop, so only the reading is timed.
    if (gen__rules_save(&set, path.constData(), stored) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        LeadRulesSet* loaded = nullptr;
        if (gen__rules_load(path.constData(), &loaded) != 0)
            state.SkipWithError("load failed");
        // The caller owns the loaded set; its release falls inside the timed loop and counts
        // towards the result.
        delete loaded;
    }
    // Here an item is one rule, so rates for 100 and 1000 rules compare directly.
    state.SetItemsProcessed(state.iterations() * n);
}
// The second argument picks the file: {100, 0} reads 100 rules from the .xml, {100, 1} from the
// .adm.
BENCHMARK(BM_LoadRuleFile)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
