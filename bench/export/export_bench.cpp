// The export of "My Classifications" against `zip -6 -r` of the same files.
//
// The demo sets folder is copied into a temporary folder and its "RuleSet.xml" enlarged to about
// 60 MB of rules. Each iteration is one pair: Database::exportSupplier of the set and `zip -6 -r
// -q` of a folder holding the files the export takes (its ".xml" files), one after the other. The
// figure is the median of the pairs' ratios of processor time (the export's own, the zip
// program's from its usage record), which a shared machine's other work does not count in; a
// missing zip program skips the benchmark.
//
// The import of that zip file as a new classification set is set against its floor the same
// way: `unzip -q` of the zip file and pugixml's bare parse of the files it holds.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "BareParse.h"
#include "BenchFigures.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_modelcontext.h"

namespace {

using benchsupport::median;

QString demoDir()
{
    const char* dir = std::getenv("ZELK_DEMO_DIR");
    return QString::fromUtf8(dir ? dir : ZELK_DEMO_DIR_DEFAULT);
}

bool copyFile(const QString& source, const QString& target)
{
    return QDir().mkpath(QFileInfo(target).path()) && QFile::copy(source, target);
}

// Rules of a few distinct constraints, so that the text compresses as a set's rules do.
QByteArray rules(int count)
{
    QByteArray text;
    for (int r = 0; r < count; ++r)
        text += "  <ConstraintRulesSet mConstraintRef=\"bench_export_" + QByteArray::number(r % 2000) +
                "\" mFactorsList=\"pin_type|LayerSide\" RedFactor=\"0.15\" GreenFactor=\"0.15\">\n"
                "    <Rule mValue=\"" +
                QByteArray::number(2 + (r % 40) * 0.25) +
                "\" mUnits=\"mil\">\n"
                "      <Factor mName=\"pin_type\" mConditionType=\"=\" mValue=\"ES\" />\n"
                "      <Factor mName=\"LayerSide\" mConditionType=\"=\" mValue=\"" +
                (r % 2 ? "inner" : "outer") + "\" />\n    </Rule>\n  </ConstraintRulesSet>\n";
    return text;
}

struct Sets {
    Sets()
    {
        kbn::reset();
        const QString sets = dir.path() + "/sets";
        // The export's own files, and a copy of them for the zip program.
        for (const QFileInfo& file : QDir(demoDir() + "/sets").entryInfoList({"*.xml"}, QDir::Files)) {
            if (!copyFile(file.filePath(), sets + "/" + file.fileName()))
                return;
        }
        QFile ruleSet(sets + "/RuleSet.xml");
        if (!ruleSet.open(QIODevice::Append) || ruleSet.write(rules(180000)) < 0)
            return;
        ruleSet.close();
        plain = dir.path() + "/plain/My_Classifications";
        for (const QFileInfo& file : QDir(sets).entryInfoList({"*.xml"}, QDir::Files))
            if (!copyFile(file.filePath(), plain + "/" + file.fileName()))
                return;
        // The other sets' folders stay out of the export.
        QDirIterator it(demoDir() + "/sets", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString relative = QDir(demoDir() + "/sets").relativeFilePath(source);
            if (relative.contains('/') && !copyFile(source, sets + "/" + relative))
                return;
        }
        baselow::setInstallation((demoDir() + "/install").toStdString());
        baselow::setSetsFolder(sets.toStdString());
        setsFolder = sets;
        baselow::setLogFile(std::string());
        qputenv("ULMAR_TMP", QFile::encodeName(dir.path() + "/tmp"));
        QDir().mkpath(dir.path() + "/tmp");
        for (const QFileInfo& file : QDir(plain).entryInfoList(QDir::Files))
            bytes += file.size();
        zip = QStandardPaths::findExecutable("zip");
        ready = true;
    }
    QTemporaryDir dir;
    QString plain;
    QString setsFolder;
    QString zip;
    qint64 bytes = 0;
    bool ready = false;
};

Sets& sets()
{
    // Destroyed at exit, so its temporary folder goes with the process.
    static Sets made;
    return made;
}

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// The processor time (user and system) of this process, or of its finished children.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ExportVersusZip(benchmark::State& state)
{
    Sets& setup = sets();
    if (!setup.ready || setup.zip.isEmpty()) {
        state.SkipWithError(setup.ready ? "no zip program" : "the sets folder could not be made");
        return;
    }
    ZELK::Database database;
    const QString exported = setup.dir.path() + "/export.zip";
    const QString zipped = setup.dir.path() + "/zipped.zip";
    Clock::duration exporting{}, zipping{};
    double exportProcessor = 0, zipProcessor = 0;
    std::vector<double> ratios, clockRatios;
    for (auto _ : state) {
        QFile::remove(exported);
        QFile::remove(zipped);
        Clock::time_point start = Clock::now();
        const double processorStart = processorSeconds(RUSAGE_SELF);
        if (database.exportSupplier(ZELK::Storage::MyClassifications, exported, true) != 0) {
            state.SkipWithError("the export failed");
            return;
        }
        const double exportCpu = processorSeconds(RUSAGE_SELF) - processorStart;
        const Clock::duration exportClock = Clock::now() - start;
        start = Clock::now();
        const double childrenStart = processorSeconds(RUSAGE_CHILDREN);
        QProcess zip;
        zip.setWorkingDirectory(QFileInfo(setup.plain).path());
        zip.start(setup.zip, {"-6", "-r", "-q", zipped, "My_Classifications"});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
            state.SkipWithError("zip failed");
            return;
        }
        const double zipCpu = processorSeconds(RUSAGE_CHILDREN) - childrenStart;
        const Clock::duration zipClock = Clock::now() - start;
        exporting += exportClock;
        zipping += zipClock;
        exportProcessor += exportCpu;
        zipProcessor += zipCpu;
        ratios.push_back(exportCpu / zipCpu);
        clockRatios.push_back(double(exportClock.count()) / double(zipClock.count()));
    }
    const double n = double(state.iterations());
    state.counters["export_ms"] = std::chrono::duration<double, std::milli>(exporting).count() / n;
    state.counters["zip_ms"] = std::chrono::duration<double, std::milli>(zipping).count() / n;
    state.counters["export_cpu_ms"] = exportProcessor * 1000 / n;
    state.counters["zip_cpu_ms"] = zipProcessor * 1000 / n;
    state.counters["cpu_ratio"] = median(ratios);
    state.counters["clock_ratio"] = median(clockRatios);
    state.counters["MB"] = double(setup.bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExportVersusZip)->Unit(benchmark::kMillisecond)->Iterations(9);

// In the host the facade answers the variables' defaults from the database's actions; so does
// the benchmark's, as the import reads the new set's values.
class DatabaseActions : public ZELK::ModelContext {
public:
    ZELK::Database* database = nullptr;
    ZELK::DfmActionSet* getActionSet() override { return database ? database->getActionSet() : nullptr; }
};

void BM_ImportVersusUnzip(benchmark::State& state)
{
    Sets& setup = sets();
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (!setup.ready || unzip.isEmpty()) {
        state.SkipWithError(setup.ready ? "no unzip program" : "the sets folder could not be made");
        return;
    }
    const QString zipFile = setup.dir.path() + "/import.zip";
    QFile::remove(zipFile);
    {
        ZELK::Database database;
        if (database.exportSupplier(ZELK::Storage::MyClassifications, zipFile, true) != 0) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    // The import compares the set's attribute factors with the job's user attributes.
    QString error;
    if (!kbn::loadJobFile(demoDir() + "/jobs/demo_6l/job.json", nullptr, &error)) {
        state.SkipWithError("the demo job could not be loaded");
        return;
    }
    const QString unzipped = setup.dir.path() + "/unzipped";
    std::vector<double> ratios;
    double importProcessor = 0, floorProcessor = 0;
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A database of its own for each import: the imported sets stay in memory.
        auto database = std::make_unique<ZELK::Database>();
        DatabaseActions actions;
        actions.database = database.get();
        ZELK::ModelContext* previous = ZELK::setModelContext(&actions);
        if (database->load() != 0) {
            ZELK::setModelContext(previous);
            state.SkipWithError("the database did not load");
            return;
        }
        QDir(unzipped).removeRecursively();
        const QString name = QStringLiteral("Imported_%1").arg(++next);
        state.ResumeTiming();

        const double childrenStart = processorSeconds(RUSAGE_CHILDREN);
        double selfStart = processorSeconds(RUSAGE_SELF);
        QProcess process;
        process.start(unzip, {"-q", zipFile, "-d", unzipped});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            ZELK::setModelContext(previous);
            state.SkipWithError("unzip failed");
            return;
        }
        QDirIterator files(unzipped, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (!benchsupport::parseBare(QFile::encodeName(files.next()).constData()))
                state.SkipWithError("pugixml could not parse a file");
        const double floorCpu =
            processorSeconds(RUSAGE_CHILDREN) - childrenStart + processorSeconds(RUSAGE_SELF) - selfStart;

        selfStart = processorSeconds(RUSAGE_SELF);
        QString message;
        bool loaded = false;
        const int status = database->importSupplier(zipFile, name, message, loaded);
        const double importCpu = processorSeconds(RUSAGE_SELF) - selfStart;
        state.PauseTiming();
        database.reset();
        ZELK::setModelContext(previous);
        QDir(setup.setsFolder + "/" + name).removeRecursively();
        state.ResumeTiming();
        if (status != 0 || !loaded) {
            state.SkipWithError("the import failed");
            return;
        }
        importProcessor += importCpu;
        floorProcessor += floorCpu;
        ratios.push_back(importCpu / floorCpu);
    }
    const double n = double(state.iterations());
    state.counters["import_cpu_ms"] = importProcessor * 1000 / n;
    state.counters["floor_cpu_ms"] = floorProcessor * 1000 / n;
    state.counters["cpu_ratio"] = median(ratios);
}
BENCHMARK(BM_ImportVersusUnzip)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
