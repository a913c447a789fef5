// The start-up load of a large installation against pugixml's bare parse of its files.
//
// The demo installation and sets folder are copied into a temporary folder and enlarged: a group
// of 2,000 further constraints in "ConstraintDefSet.xml" and 100 rules for each in the rule set
// of "My Classifications" (200,000 rules, each detailed by four option factors of the demo
// factor set, written as the module writes a set: the last key of a constraint first). Each
// reading runs Database::load and pugixml's load_file of every XML file of the installation and
// of the sets folder (the other classification sets, read on demand, left out) in one loop and
// reports their ratio, by the clock and by processor time. A process that repeats the load is
// measured with --benchmark_repetitions, pinned to one core with taskset.
#include <benchmark/benchmark.h>

#include "BareParse.h"
#include "BenchMemory.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_modelcontext.h"

namespace {

constexpr int kConstraints = 2000;
constexpr int kRulesPerConstraint = 100;

// Four option factors of the demo factor set: 15 x 3 x 3 x 2 combinations.
struct BenchFactor {
    const char* name;
    std::vector<const char*> options;
};
const std::vector<BenchFactor>& benchFactors()
{
    static const std::vector<BenchFactor> factors = {
        {"pin_type", {"ES", "ED", "ET", "ER", "EP", "MS", "MD", "MT", "MR", "MP", "BS", "BD", "BT", "BR", "BP"}},
        {"DrillLayerType", {"Through", "Buried", "Blind"}},
        {"Soldermask type", {"soldermask", "coverlay", "covercoat"}},
        {"LayerSide", {"inner", "outer"}},
    };
    return factors;
}

QString demoDir()
{
    const char* dir = std::getenv("ZELK_DEMO_DIR");
    return QString::fromUtf8(dir ? dir : ZELK_DEMO_DIR_DEFAULT);
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// Puts the text before the closing tag of the file's root element.
bool insertBeforeClosing(const QString& path, const QByteArray& closing, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    file.close();
    const qsizetype at = content.lastIndexOf(closing);
    if (at < 0)
        return false;
    content.insert(at, text);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray property(const char* name, const QByteArray& value)
{
    return "        <Property name=\"" + QByteArray(name) + "\" value=\"" + value + "\" />\n";
}

QByteArray constraintName(int c) { return "bench_load_" + QByteArray::number(c).rightJustified(4, '0'); }

QByteArray benchDefinitions()
{
    QByteArray text = "  <Group>\n    <Properties>\n" + property("mName", "Bench Load") + "    </Properties>\n";
    for (int c = 0; c < kConstraints; ++c)
        text += "    <Constraint>\n      <Properties>\n" + property("mName", constraintName(c)) +
                property("mGroup", "Bench Load") + property("mDisplayName", "Bench load " + QByteArray::number(c)) +
                property("mDescription", "A constraint of the start-up load benchmark") +
                property("ConstraintType", "Group") + property("mValueType", "mil") + property("mDefaultValue", "5") +
                property("mActionID", "ulmar_analysis_signal") + property("mOptions", "") +
                property("mPlusToleranceInPercentage", "1.2") + property("mMinusToleranceInPercentage", "0.8") +
                property("mMin", "0") + property("mMax", "50") + "      </Properties>\n    </Constraint>\n";
    return text + "  </Group>\n";
}

QByteArray benchRules()
{
    QByteArray list;
    for (const BenchFactor& factor : benchFactors())
        list += (list.isEmpty() ? "" : "|") + QByteArray(factor.name);
    QByteArray text;
    for (int c = 0; c < kConstraints; ++c) {
        text += "  <ConstraintRulesSet mConstraintRef=\"" + constraintName(c) + "\" mFactorsList=\"" + list +
                "\" RedFactor=\"0.15\" GreenFactor=\"0.15\">\n";
        for (int r = kRulesPerConstraint - 1; r >= 0; --r) {
            text += "    <Rule mValue=\"" + QByteArray::number(2 + ((c + r) % 40) * 0.25) + "\" mUnits=\"mil\">\n";
            // Combination r, the last factor varying fastest.
            int rest = r;
            std::vector<int> option(benchFactors().size());
            for (size_t f = benchFactors().size(); f-- > 0;) {
                option[f] = rest % int(benchFactors()[f].options.size());
                rest /= int(benchFactors()[f].options.size());
            }
            for (size_t f = 0; f < benchFactors().size(); ++f)
                text += "      <Factor mName=\"" + QByteArray(benchFactors()[f].name) +
                        "\" mConditionType=\"=\" mValue=\"" + QByteArray(benchFactors()[f].options[option[f]]) +
                        "\" />\n";
            text += "    </Rule>\n";
        }
        text += "  </ConstraintRulesSet>\n";
    }
    return text;
}

// The enlarged installation, made once for the program.
struct Installation {
    Installation()
    {
        kbn::reset();
        QString error;
        if (!kbn::loadJobFile(demoDir() + "/jobs/demo_6l/job.json", nullptr, &error))
            return;
        const QString install = dir.path() + "/install";
        const QString sets = dir.path() + "/sets";
        if (!copyTree(demoDir() + "/install", install) || !copyTree(demoDir() + "/sets", sets))
            return;
        if (!insertBeforeClosing(install + "/all/adm/ConstraintDefSet.xml", "</ConstraintDefSet>",
                                 benchDefinitions()) ||
            !insertBeforeClosing(sets + "/RuleSet.xml", "</ConstraintRefSet>", benchRules()))
            return;
        baselow::setInstallation(install.toStdString());
        baselow::setSetsFolder(sets.toStdString());
        // The log of a load goes nowhere: the benchmark checks the load's status instead.
        baselow::setLogFile(std::string());
        for (const QString& folder : {install + "/all/adm", sets}) {
            for (const QFileInfo& info : QDir(folder).entryInfoList({"*.xml"}, QDir::Files)) {
                files.push_back(QFile::encodeName(info.filePath()));
                bytes += info.size();
            }
        }
        ready = true;
    }

    QTemporaryDir dir;
    std::vector<QByteArray> files;
    qint64 bytes = 0;
    bool ready = false;
};

Installation& installation()
{
    // Destroyed at exit, so its temporary folder (some 70 MB) goes with the process.
    static Installation made;
    return made;
}

// In the host the facade answers the variables' defaults from the database's actions; the
// benchmark's database does the same, so the load reads the built-in set's values as it would.
class DatabaseActions : public ZELK::ModelContext {
public:
    ZELK::Database* database = nullptr;
    ZELK::DfmActionSet* getActionSet() override { return database ? database->getActionSet() : nullptr; }
};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

using Clock = std::chrono::steady_clock;
double milliseconds(Clock::duration d, double n) { return std::chrono::duration<double, std::milli>(d).count() / n; }

// The processor time of the process so far: on a shared machine the clock also counts the time
// other processes took the core, the processor time only the time this one ran.
std::chrono::nanoseconds processorTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Database::load of the installation and pugixml's bare load_file of all its XML files in one
// loop; the database is destroyed outside the timing. Argument: memory cold (1) or warm (0).
void BM_StartupLoadVersusPugixml(benchmark::State& state)
{
    Installation& setup = installation();
    if (!setup.ready) {
        state.SkipWithError("the installation could not be made");
        return;
    }
    const bool cold = state.range(0) != 0;
    Clock::duration load{}, parse{};
    std::chrono::nanoseconds loadProcessor{}, parseProcessor{};
    int rules = 0;
    long loadFaults = 0, parseFaults = 0;
    for (auto _ : state) {
        benchsupport::settleMemory(cold);
        Clock::time_point start = Clock::now();
        std::chrono::nanoseconds processorStart = processorTime();
        long faultsStart = minorFaults();
        for (const QByteArray& file : setup.files)
            if (!benchsupport::parseBare(file.constData()))
                state.SkipWithError("pugixml could not parse a file");
        parse += Clock::now() - start;
        parseProcessor += processorTime() - processorStart;
        parseFaults += minorFaults() - faultsStart;
        benchsupport::settleMemory(cold);
        start = Clock::now();
        processorStart = processorTime();
        faultsStart = minorFaults();
        auto database = std::make_unique<ZELK::Database>();
        DatabaseActions actions;
        actions.database = database.get();
        ZELK::ModelContext* previous = ZELK::setModelContext(&actions);
        const int status = database->load();
        ZELK::setModelContext(previous);
        load += Clock::now() - start;
        loadProcessor += processorTime() - processorStart;
        loadFaults += minorFaults() - faultsStart;
        ZELK::SupplierDef* mine = status == 0 ? database->getSupplier(ZELK::Database::MyClassifications) : nullptr;
        rules = mine && mine->getRuleSet() ? mine->getRuleSet()->data()->getTotalRuleCount() : 0;
        if (!database->isLoaded() || rules < kConstraints * kRulesPerConstraint) {
            state.SkipWithError("the installation did not load");
            return;
        }
        database.reset();
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = milliseconds(load, n);
    state.counters["pugixml_ms"] = milliseconds(parse, n);
    state.counters["ratio"] = double(load.count()) / double(parse.count());
    state.counters["cpu_ratio"] = double(loadProcessor.count()) / double(parseProcessor.count());
    state.counters["rules"] = rules;
    state.counters["load_faults"] = double(loadFaults) / n;
    state.counters["parse_faults"] = double(parseFaults) / n;
    state.counters["files"] = double(setup.files.size());
    state.counters["MB"] = double(setup.bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StartupLoadVersusPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
