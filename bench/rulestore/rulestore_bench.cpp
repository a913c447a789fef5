// The rule store of a classification set with 200,000 rules: a value lookup of an existing key
// against a bare std::lower_bound over the same sorted keys, and the load of "RuleSet.xml"
// against pugixml's bare parse of the same file.
//
// Four constraints, each detailed by three option factors (40 x 40 x 32 combinations), 50,000
// rules each. Compare BM_StoreGetValue with BM_BareLowerBound and BM_LoadRuleSet with
// BM_PugixmlParse of one run.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "XmlHelper.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintrules.h"
#include "zelk_factordef.h"

namespace {

constexpr int kConstraints = 4;
constexpr int kRulesPerConstraint = 50000;
constexpr int kOptions[3] = {40, 40, 32};
const char* const kFactorNames[3] = {"bench_a", "bench_b", "bench_c"};

const char* jobJson()
{
    return R"({"version": 1, "name": "bjob", "units": "inch",
  "attribute_definitions": [
    {"name": ".tear_drop", "type": "boolean", "entities": ["feature"]},
    {"name": ".via_type", "type": "option", "entities": ["feature"], "options": ["through", "blind"]}],
  "layers": [{"name": "top", "type": "signal", "side": "top"}], "steps": [{"name": "pcb"}]})";
}

QString optionName(int factor, int option) { return QStringLiteral("%1_%2").arg(QChar('a' + factor)).arg(option); }

// The definitions and the generated file, made once for every benchmark of the program.
struct Fixture {
    Fixture()
    {
        kbn::reset();
        kbn::loadJobText(QByteArray(jobJson()), QStringLiteral("bjob.json"), nullptr, nullptr);
        factors = std::make_unique<ZELK::FactorDefSet>();
        for (int f = 0; f < 3; ++f) {
            auto* definition = new ZELK::EntityAttrFactorDef(QString::fromLatin1(kFactorNames[f]),
                                                             ZELK::ValueType::OptionsType, true, 5,
                                                             ZELK::EntityType::EntityLayer);
            QStringList options;
            for (int o = 0; o < kOptions[f]; ++o)
                options << optionName(f, o);
            definition->setOptionsFromList(options, 5);
            factors->append(definition);
        }
        QByteArray definitions = "<ConstraintDefSet><Group><Properties><Property name=\"mName\" value=\"Bench\"/></Properties>";
        for (int c = 0; c < kConstraints; ++c)
            definitions += "<Constraint><Properties><Property name=\"mName\" value=\"bench_" + QByteArray::number(c) +
                           "\"/><Property name=\"mGroup\" value=\"Bench\"/><Property name=\"ConstraintType\" "
                           "value=\"Group\"/><Property name=\"mValueType\" value=\"mil\"/></Properties></Constraint>";
        definitions += "</Group></ConstraintDefSet>";
        UlmarGenerics::XmlHelper xml;
        xml.openFromBytes(definitions);
        xml.startTraversion(QStringLiteral("ConstraintDefSet"));
        constraints.readFromXML(xml);

        path = dir.path() + QStringLiteral("/RuleSet.xml");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConstraintRefSet>\n  <ADM_DB Version=\"1.0\" />\n"
                   "  <Pyxo Version=\"1.0\" />\n  <Properties>\n    <Property name=\"mName\" value=\"\" />\n"
                   "    <Property name=\"mUnitsType\" value=\"Imperial\" />\n  </Properties>\n");
        for (int c = 0; c < kConstraints; ++c) {
            QByteArray text = "  <ConstraintRulesSet mConstraintRef=\"bench_" + QByteArray::number(c) +
                              "\" mFactorsList=\"bench_a|bench_b|bench_c\" RedFactor=\"0.15\" GreenFactor=\"0.15\">\n";
            for (int r = 0; r < kRulesPerConstraint; ++r) {
                const int bytes[3] = {r / (kOptions[1] * kOptions[2]), (r / kOptions[2]) % kOptions[1], r % kOptions[2]};
                text += "    <Rule mValue=\"" + QByteArray::number(3 + (r % 97) * 0.25) + "\" mUnits=\"mil\">\n";
                for (int f = 0; f < 3; ++f)
                    text += "      <Factor mName=\"" + QByteArray(kFactorNames[f]) + "\" mConditionType=\"=\" mValue=\"" +
                            optionName(f, bytes[f]).toLatin1() + "\" />\n";
                text += "    </Rule>\n";
            }
            text += "  </ConstraintRulesSet>\n";
            file.write(text);
        }
        file.write("</ConstraintRefSet>\n");
        file.close();
        fileSize = QFile(path).size();
    }

    std::unique_ptr<ZELK::ConstraintRefSet> load()
    {
        auto rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
        UlmarGenerics::XmlHelper xml;
        if (xml.openExitingFile(path) != 0 || xml.startTraversion(QStringLiteral("ConstraintRefSet")) != 0 ||
            rules->readFromXML(xml) != 0)
            return nullptr;
        xml.endTraversionAndCloseDoc();
        return rules;
    }

    QTemporaryDir dir;
    QString path;
    qint64 fileSize = 0;
    std::unique_ptr<ZELK::FactorDefSet> factors;
    ZELK::ConstraintDefSet constraints;
    ZELK::CategoryDefSet categories;
};

Fixture& fixture()
{
    static Fixture* made = new Fixture;
    return *made;
}

// The loaded set and its keys in a shuffled order for the lookups.
struct Loaded {
    Loaded() : rules(fixture().load())
    {
        if (!rules)
            return;
        const QList<KeyType> keys = rules->data()->getRuleKeys();
        sorted.assign(keys.begin(), keys.end());
        queries = sorted;
        std::shuffle(queries.begin(), queries.end(), std::mt19937(7));
    }
    std::unique_ptr<ZELK::ConstraintRefSet> rules;
    std::vector<KeyType> sorted;
    std::vector<KeyType> queries;
};

Loaded& loaded()
{
    static Loaded* made = new Loaded;
    return *made;
}

void BM_StoreGetValue(benchmark::State& state)
{
    Loaded& set = loaded();
    if (!set.rules || set.sorted.size() != size_t(kConstraints * kRulesPerConstraint)) {
        state.SkipWithError("the rule set did not load");
        return;
    }
    ZELK::ConstraintRefSetData& store = *set.rules->data();
    size_t i = 0;
    for (auto _ : state) {
        const QString text = store.getValue(set.queries[i]);
        benchmark::DoNotOptimize(text.constData());
        if (++i == set.queries.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreGetValue);

void BM_BareLowerBound(benchmark::State& state)
{
    Loaded& set = loaded();
    if (set.sorted.empty()) {
        state.SkipWithError("the rule set did not load");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto it = std::lower_bound(set.sorted.begin(), set.sorted.end(), set.queries[i]);
        benchmark::DoNotOptimize(it);
        if (++i == set.queries.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareLowerBound);

void BM_LoadRuleSet(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::unique_ptr<ZELK::ConstraintRefSet> rules = f.load();
        if (!rules || rules->data()->getTotalRuleCount() != kConstraints * kRulesPerConstraint) {
            state.SkipWithError("the rule set did not load");
            return;
        }
        benchmark::DoNotOptimize(rules.get());
    }
    state.SetBytesProcessed(state.iterations() * f.fileSize);
    state.counters["rules"] = kConstraints * kRulesPerConstraint;
}
BENCHMARK(BM_LoadRuleSet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PugixmlParse(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray path = QFile::encodeName(f.path);
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_file(path.constData())) {
            state.SkipWithError("pugixml could not parse the file");
            return;
        }
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(state.iterations() * f.fileSize);
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->Iterations(5);

// The walk alone: every element entered and closed and every attribute read, as the reader does.
void BM_XmlHelperWalk(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        UlmarGenerics::XmlHelper xml;
        xml.openExitingFile(f.path);
        xml.startTraversion(QStringLiteral("ConstraintRefSet"));
        QString node;
        bool end = false;
        long attributes = 0;
        QString text;
        while (xml.getNextNode(node, end) == 0 && !end) {
            if (node == QLatin1String("ConstraintRulesSet")) {
                QString rule;
                bool ruleEnd = false;
                while (xml.getNextNode(rule, ruleEnd) == 0 && !ruleEnd) {
                    xml.readAttr("mValue", text);
                    xml.readAttr("mUnits", text);
                    QString factorNode;
                    bool factorEnd = false;
                    while (xml.getNextNode(factorNode, factorEnd) == 0 && !factorEnd) {
                        for (const char* a : {"mName", "mConditionType", "mValue", "mValue2", "mUnits"})
                            attributes += xml.readAttr(a, text) == 0;
                        xml.closeExistingNode(factorNode);
                    }
                    xml.closeExistingNode(rule);
                }
            }
            xml.closeExistingNode(node);
        }
        benchmark::DoNotOptimize(attributes);
    }
    state.SetBytesProcessed(state.iterations() * f.fileSize);
}
BENCHMARK(BM_XmlHelperWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
