// The export of "My Classifications" against `zip -6 -r` of the same files.
//
// The demo sets folder is copied into a temporary folder and its "RuleSet.xml" enlarged to about
// 60 MB of rules. Each reading runs Database::exportSupplier of the set and `zip -6 -r -q` of a
// folder holding the files the export takes (its ".xml" files), in one loop, and reports their
// ratio; a missing zip program skips the benchmark.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>

#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"

namespace {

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
    for (auto _ : state) {
        QFile::remove(exported);
        QFile::remove(zipped);
        Clock::time_point start = Clock::now();
        if (database.exportSupplier(ZELK::Storage::MyClassifications, exported, true) != 0) {
            state.SkipWithError("the export failed");
            return;
        }
        exporting += Clock::now() - start;
        start = Clock::now();
        QProcess zip;
        zip.setWorkingDirectory(QFileInfo(setup.plain).path());
        zip.start(setup.zip, {"-6", "-r", "-q", zipped, "My_Classifications"});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
            state.SkipWithError("zip failed");
            return;
        }
        zipping += Clock::now() - start;
    }
    const double n = double(state.iterations());
    state.counters["export_ms"] = std::chrono::duration<double, std::milli>(exporting).count() / n;
    state.counters["zip_ms"] = std::chrono::duration<double, std::milli>(zipping).count() / n;
    state.counters["ratio"] = double(exporting.count()) / double(zipping.count());
    state.counters["MB"] = double(setup.bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExportVersusZip)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
