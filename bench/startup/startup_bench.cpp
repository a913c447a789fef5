// The start-up load of a large installation against pugixml's bare parse of its files.
//
// The installation (bench/support/LargeInstallation.h) holds 2,000 further constraints, each
// with its own category, and 100 rules for each in the rule set of "My Classifications"
// (200,000 rules, each detailed by four option factors of the demo factor set). Each reading
// runs Database::load and pugixml's load_file of every XML file of the installation and of the
// sets folder in one loop and reports their ratio, by the clock and by processor time. Further
// benchmarks give the load's growth in rules and in constraints.
//
// With --fresh=N the program measures first loads instead: it starts itself N times for a load
// and N times for a bare parse, one after the other, each in a fresh process, and prints the
// median of the pairs' ratios of processor time, and the load's peak memory over the files' size.
#include <benchmark/benchmark.h>

#include "BareParse.h"
#include "BenchFigures.h"
#include "BenchMemory.h"
#include "LargeInstallation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_modelcontext.h"

namespace {

using benchsupport::median;
using benchsupport::residentKilobytes;

using benchsupport::InstallationShape;
using benchsupport::LargeInstallation;

// The installations, made once per shape for the program; destroyed at exit, so their
// temporary folders go with the process.
LargeInstallation& installation(InstallationShape shape = {})
{
    static std::map<std::pair<int, int>, std::unique_ptr<LargeInstallation>> made;
    auto& slot = made[{shape.constraints, shape.rulesPerConstraint}];
    if (!slot)
        slot = std::make_unique<LargeInstallation>(shape);
    slot->use();
    return *slot;
}

// In the host the facade answers the variables' defaults from the database's actions; the
// benchmark's database does the same, so the load reads the built-in set's values as it would.
class DatabaseActions : public ZELK::ModelContext {
public:
    ZELK::Database* database = nullptr;
    ZELK::DfmActionSet* getActionSet() override { return database ? database->getActionSet() : nullptr; }
};

// Database::load as the facade runs it; the rules of "My Classifications", or -1 when the load
// failed.
int loadDatabase(std::unique_ptr<ZELK::Database>& database)
{
    database = std::make_unique<ZELK::Database>();
    DatabaseActions actions;
    actions.database = database.get();
    ZELK::ModelContext* previous = ZELK::setModelContext(&actions);
    const int status = database->load();
    ZELK::setModelContext(previous);
    ZELK::SupplierDef* mine = status == 0 ? database->getSupplier(ZELK::Storage::MyClassifications) : nullptr;
    if (!database->isLoaded() || !mine || !mine->getRuleSet())
        return -1;
    return mine->getRuleSet()->data()->getTotalRuleCount();
}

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
    LargeInstallation& setup = installation();
    if (!setup.ready()) {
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
        for (const QByteArray& file : setup.files())
            if (!benchsupport::parseBare(file.constData()))
                state.SkipWithError("pugixml could not parse a file");
        parse += Clock::now() - start;
        parseProcessor += processorTime() - processorStart;
        parseFaults += minorFaults() - faultsStart;
        benchsupport::settleMemory(cold);
        start = Clock::now();
        processorStart = processorTime();
        faultsStart = minorFaults();
        std::unique_ptr<ZELK::Database> database;
        rules = loadDatabase(database);
        load += Clock::now() - start;
        loadProcessor += processorTime() - processorStart;
        loadFaults += minorFaults() - faultsStart;
        if (rules < setup.totalRules()) {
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
    state.counters["files"] = double(setup.files().size());
    state.counters["MB"] = double(setup.bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StartupLoadVersusPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The load's growth (warm memory): its processor time for installations of the given shape.
void loadGrowth(benchmark::State& state, InstallationShape shape, int n)
{
    LargeInstallation& setup = installation(shape);
    if (!setup.ready()) {
        state.SkipWithError("the installation could not be made");
        return;
    }
    for (auto _ : state) {
        benchsupport::settleMemory(false);
        std::unique_ptr<ZELK::Database> database;
        if (loadDatabase(database) < setup.totalRules()) {
            state.SkipWithError("the installation did not load");
            return;
        }
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.counters["constraints"] = shape.constraints;
    state.counters["rules"] = setup.totalRules();
}

// 2,000 constraints with 25, 50 or 100 rules each.
void BM_LoadGrowthInRules(benchmark::State& state)
{
    const InstallationShape shape{2000, int(state.range(0))};
    loadGrowth(state, shape, shape.constraints * shape.rulesPerConstraint);
}
BENCHMARK(BM_LoadGrowthInRules)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

// 1,000, 2,000 or 4,000 constraints, each with its category and 25 rules.
void BM_LoadGrowthInConstraints(benchmark::State& state)
{
    const InstallationShape shape{int(state.range(0)), 25};
    loadGrowth(state, shape, shape.constraints);
}
BENCHMARK(BM_LoadGrowthInConstraints)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

// ---- First loads in fresh processes

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: one load or one bare parse of the installation the parent made, then a line
// "<processor ns> <clock ns> <peak KB beyond the start> <file bytes>".
int freshChild(const char* what)
{
    const char* install = std::getenv("BENCH_INSTALL");
    const char* sets = std::getenv("BENCH_SETS");
    if (!install || !sets)
        return 2;
    baselow::setInstallation(install);
    baselow::setSetsFolder(sets);
    baselow::setLogFile(std::string());
    std::vector<QByteArray> files;
    qint64 bytes = 0;
    for (const QString& folder : {QString::fromUtf8(install) + "/all/adm", QString::fromUtf8(sets)})
        for (const QFileInfo& info : QDir(folder).entryInfoList({"*.xml"}, QDir::Files)) {
            files.push_back(QFile::encodeName(info.filePath()));
            bytes += info.size();
        }
    const bool load = std::strcmp(what, "load") == 0;
    std::unique_ptr<ZELK::Database> database;
    if (load) {
        // The job model the load reads is the parent's demo job, loaded outside the timing.
        QString error;
        if (!kbn::loadJobFile(QString::fromUtf8(std::getenv("BENCH_JOB")), nullptr, &error))
            return 3;
    }
    const long base = residentKilobytes();
    const Clock::time_point start = Clock::now();
    const std::chrono::nanoseconds processorStart = processorTime();
    if (load) {
        if (loadDatabase(database) < 0)
            return 4;
    } else {
        for (const QByteArray& file : files)
            if (!benchsupport::parseBare(file.constData()))
                return 4;
    }
    const auto processor = processorTime() - processorStart;
    const auto clock = Clock::now() - start;
    std::printf("%lld %lld %ld %lld\n", static_cast<long long>(processor.count()),
                static_cast<long long>(std::chrono::nanoseconds(clock).count()), peakKilobytes() - base,
                static_cast<long long>(bytes));
    return 0;
}

struct ChildFigures {
    double processor = 0;
    double clock = 0;
    double peakKilobytes = 0;
    double bytes = 0;
};

bool runChild(const QString& program, const char* what, const QProcessEnvironment& environment, ChildFigures& out)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(program, {QStringLiteral("--fresh-child=%1").arg(QLatin1String(what))});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4)
        return false;
    out = {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble()};
    return true;
}

int freshParent(int pairs)
{
    const LargeInstallation& setup = installation();
    if (!setup.ready()) {
        std::fprintf(stderr, "the installation could not be made\n");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BENCH_INSTALL"), setup.installFolder());
    environment.insert(QStringLiteral("BENCH_SETS"), setup.setsFolder());
    environment.insert(QStringLiteral("BENCH_JOB"), setup.jobFile());
    const QString program = QCoreApplication::applicationFilePath();
    std::vector<double> processorRatios, clockRatios, peakRatios, parsePeakRatios;
    for (int i = 0; i < pairs; ++i) {
        ChildFigures load, parse;
        if (!runChild(program, "load", environment, load) || !runChild(program, "parse", environment, parse)) {
            std::fprintf(stderr, "a fresh process failed\n");
            return 1;
        }
        processorRatios.push_back(load.processor / parse.processor);
        clockRatios.push_back(load.clock / parse.clock);
        peakRatios.push_back(load.peakKilobytes * 1024 / load.bytes);
        parsePeakRatios.push_back(parse.peakKilobytes * 1024 / parse.bytes);
        std::printf("pair %2d: load %7.1f ms  parse %7.1f ms  processor ratio %.3f  clock ratio %.3f  "
                    "load peak %.2fx files\n",
                    i + 1, load.processor / 1e6, parse.processor / 1e6, processorRatios.back(), clockRatios.back(),
                    peakRatios.back());
    }
    std::printf("first load / bare parse, fresh processes, median of %d pairs: processor %.3f (aim < 1.5), "
                "clock %.3f\n",
                pairs, median(processorRatios), median(clockRatios));
    std::printf("peak memory of the first load / the files' size: %.2f (aim < 4); of the bare parse: %.2f\n",
                median(peakRatios), median(parsePeakRatios));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fresh-child=", 14) == 0)
            return freshChild(argv[i] + 14);
        if (std::strncmp(argv[i], "--fresh=", 8) == 0) {
            QCoreApplication application(argc, argv);
            return freshParent(std::max(1, std::atoi(argv[i] + 8)));
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
