// The rule store of a classification set with 200,000 rules: a value lookup of an existing key
// against a bare std::lower_bound over the same sorted keys, and the load of "RuleSet.xml"
// against pugixml's bare parse of the same file.
//
// Four constraints, each detailed by three option factors (40 x 40 x 32 combinations), 50,000
// rules each. Each comparison runs both sides in one loop and reports their ratio.
#include <benchmark/benchmark.h>

#include "BareParse.h"
#include "BenchMemory.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "XmlHelper.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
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
            auto* definition =
                new ZELK::EntityAttrFactorDef(QString::fromLatin1(kFactorNames[f]), ZELK::ValueType::OptionsType, true,
                                              5, ZELK::EntityType::EntityLayer);
            QStringList options;
            for (int o = 0; o < kOptions[f]; ++o)
                options << optionName(f, o);
            definition->setOptionsFromList(options, 5);
            factors->append(definition);
        }
        QByteArray definitions =
            "<ConstraintDefSet><Group><Properties><Property name=\"mName\" value=\"Bench\"/></Properties>";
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
                const int bytes[3] = {r / (kOptions[1] * kOptions[2]), (r / kOptions[2]) % kOptions[1],
                                      r % kOptions[2]};
                text += "    <Rule mValue=\"" + QByteArray::number(3 + (r % 97) * 0.25) + "\" mUnits=\"mil\">\n";
                for (int f = 0; f < 3; ++f)
                    text += "      <Factor mName=\"" + QByteArray(kFactorNames[f]) +
                            "\" mConditionType=\"=\" mValue=\"" + optionName(f, bytes[f]).toLatin1() + "\" />\n";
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
    // Destroyed at exit, so its temporary folder goes with the process.
    static Fixture made;
    return made;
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
    // Made after the fixture, so destroyed before it.
    static Loaded made;
    return made;
}

using Clock = std::chrono::steady_clock;
double milliseconds(Clock::duration d, double n) { return std::chrono::duration<double, std::milli>(d).count() / n; }

// Both lookups in one loop over the same shuffled keys of the loaded set: getValue of the store
// and a bare std::lower_bound over the sorted keys. The figure to watch is "ratio".
void BM_LookupVersusLowerBound(benchmark::State& state)
{
    Loaded& set = loaded();
    if (!set.rules || set.sorted.size() != size_t(kConstraints) * kRulesPerConstraint) {
        state.SkipWithError("the rule set did not load");
        return;
    }
    ZELK::ConstraintRefSetData& store = *set.rules->data();
    constexpr size_t batch = 4096;
    Clock::duration lookup{}, bare{};
    size_t next = 0;
    qsizetype checksum = 0;
    for (auto _ : state) {
        const size_t from = next;
        Clock::time_point start = Clock::now();
        for (size_t i = 0; i < batch; ++i)
            checksum += store.getValue(set.queries[(from + i) % set.queries.size()]).size();
        lookup += Clock::now() - start;
        start = Clock::now();
        for (size_t i = 0; i < batch; ++i) {
            const auto it =
                std::lower_bound(set.sorted.begin(), set.sorted.end(), set.queries[(from + i) % set.queries.size()]);
            checksum += it->mFactorBytes[0];
        }
        bare += Clock::now() - start;
        next = (from + batch) % set.queries.size();
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations()) * batch;
    state.counters["getValue_ns"] = std::chrono::duration<double, std::nano>(lookup).count() / n;
    state.counters["lower_bound_ns"] = std::chrono::duration<double, std::nano>(bare).count() / n;
    state.counters["ratio"] = double(lookup.count()) / double(bare.count());
}
BENCHMARK(BM_LookupVersusLowerBound);

// Both readings of the same file in one loop: the rule set's load (XmlHelper's read and parse,
// then the rules) and pugixml's bare load_file. The set is destroyed outside the timing.
// Argument: memory cold (1) or warm (0), see benchsupport::settleMemory. The figure to watch is "ratio".
void BM_LoadVersusPugixml(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray path = QFile::encodeName(f.path);
    const bool cold = state.range(0) != 0;
    Clock::duration load{}, parse{};
    for (auto _ : state) {
        benchsupport::settleMemory(cold);
        Clock::time_point start = Clock::now();
        if (!benchsupport::parseBare(path.constData()))
            state.SkipWithError("pugixml could not parse the file");
        parse += Clock::now() - start;
        benchsupport::settleMemory(cold);
        start = Clock::now();
        std::unique_ptr<ZELK::ConstraintRefSet> rules = f.load();
        load += Clock::now() - start;
        if (!rules || rules->data()->getTotalRuleCount() != kConstraints * kRulesPerConstraint) {
            state.SkipWithError("the rule set did not load");
            return;
        }
        rules.reset();
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = milliseconds(load, n);
    state.counters["pugixml_ms"] = milliseconds(parse, n);
    state.counters["ratio"] = double(load.count()) / double(parse.count());
    state.counters["MB"] = double(f.fileSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadVersusPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the load: XmlHelper's read and parse of the file alone, next to pugixml's bare
// load_file in the same loop (warm memory).
void BM_HelperOpenVersusPugixml(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray path = QFile::encodeName(f.path);
    Clock::duration open{}, parse{};
    for (auto _ : state) {
        benchsupport::settleMemory(false);
        Clock::time_point start = Clock::now();
        if (!benchsupport::parseBare(path.constData()))
            state.SkipWithError("pugixml could not parse the file");
        parse += Clock::now() - start;
        benchsupport::settleMemory(false);
        start = Clock::now();
        {
            UlmarGenerics::XmlHelper xml;
            if (xml.openExitingFile(f.path) != 0 || xml.startTraversion(QStringLiteral("ConstraintRefSet")) != 0)
                state.SkipWithError("XmlHelper could not open the file");
        }
        open += Clock::now() - start;
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = milliseconds(open, n);
    state.counters["pugixml_ms"] = milliseconds(parse, n);
    state.counters["ratio"] = double(open.count()) / double(parse.count());
}
BENCHMARK(BM_HelperOpenVersusPugixml)->Unit(benchmark::kMillisecond)->Iterations(3);

// The load in its phases (warm memory): XmlHelper's read and parse, the rule set's reading of
// the document, the release of the document.
void BM_LoadPhases(benchmark::State& state)
{
    Fixture& f = fixture();
    Clock::duration open{}, read{}, close{};
    for (auto _ : state) {
        benchsupport::settleMemory(false);
        auto rules = std::make_unique<ZELK::ConstraintRefSet>(f.factors.get(), &f.constraints, &f.categories);
        UlmarGenerics::XmlHelper xml;
        Clock::time_point start = Clock::now();
        if (xml.openExitingFile(f.path) != 0 || xml.startTraversion(QStringLiteral("ConstraintRefSet")) != 0) {
            state.SkipWithError("XmlHelper could not open the file");
            return;
        }
        Clock::time_point next = Clock::now();
        open += next - start;
        start = next;
        if (rules->readFromXML(xml) != 0) {
            state.SkipWithError("the rule set did not load");
            return;
        }
        next = Clock::now();
        read += next - start;
        start = next;
        xml.endTraversionAndCloseDoc();
        close += Clock::now() - start;
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = milliseconds(open, n);
    state.counters["read_ms"] = milliseconds(read, n);
    state.counters["close_ms"] = milliseconds(close, n);
}
BENCHMARK(BM_LoadPhases)->Unit(benchmark::kMillisecond)->Iterations(3);

// The walk alone: every element entered and closed and every attribute read, as the reader
// does, for the share of the load that is XmlHelper's.
void BM_XmlHelperWalk(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        benchsupport::settleMemory(false);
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
BENCHMARK(BM_XmlHelperWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
