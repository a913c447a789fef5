// A whole checklist build on a generated job: N signal layers, 500 constraints with rules on 3 or
// 4 factors each, 20 analysis actions (25 categories each), beside the plain writing of the same
// rule files; the time grows with the layers, and the peak memory is reported. The analysis
// variables are the demo set's, as a host with that set would have them.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "RuleXml.h"
#include "StandInFacade.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_chklistbuilder.h"
#include "zelk_constraintdef.h"
#include "zelk_erfeditor.h"

namespace {

using namespace rulefixtures;

// Constraint number c belongs to action c % Actions, and the first Actions constraints also serve
// as the actions' parameters, so Actions must not exceed Constraints.
constexpr int Constraints = 500;
constexpr int Actions = 20;
const char* const FactorNames[] = {"user_f0", "user_f1", "user_f2", "user_f3"};
// Indexed by layer number modulo 3 and by rule number 0 to 2, so it needs three entries. They must
// stay the same as the options spelled out in jobJson and in Setup.
const char* const Options[] = {"a", "b", "c"};

QByteArray jobJson(int layers)
{
    // The factor set's detalization kinds read these two.
    QByteArray definitions = "{\"name\": \".tear_drop\", \"type\": \"boolean\", \"entities\": [\"feature\"]},"
                             "{\"name\": \".via_type\", \"type\": \"option\", \"entities\": [\"feature\"], "
                             "\"options\": [\"through\", \"blind\"]}";
    for (const char* name : FactorNames)
        definitions += QByteArray(definitions.isEmpty() ? "" : ",") + "{\"name\": \"" + name +
                       "\", \"type\": \"option\", \"entities\": [\"layer\"], \"class\": \"user\", \"options\": [\"a\", "
                       "\"b\", \"c\"], \"default\": \"a\"}";
    QByteArray matrix;
    // Each layer sets only user_f1, in the cycle a, b, c; the other three factors are left to
    // their default "a". With 40 layers, l0 is the top, l39 the bottom and the 38 between are
    // inner; l4 has user_f1 "b", since 4 % 3 is 1.
    for (int i = 0; i < layers; ++i)
        matrix += QByteArray(i ? "," : "") + "{\"name\": \"l" + QByteArray::number(i) +
                  "\", \"type\": \"signal\", \"side\": \"" +
                  (i == 0            ? "top"
                   : i == layers - 1 ? "bottom"
                                     : "inner") +
                  "\", \"attributes\": {\"user_f1\": \"" + Options[i % 3] + "\"}}";
    return "{\"version\": 1, \"name\": \"bjob\", \"units\": \"inch\", \"attribute_definitions\": [" + definitions +
           "], \"layers\": [" + matrix + "], \"steps\": [{\"name\": \"pcb\"}]}";
}

QString demoDir()
{
    // The environment variable wins over the default built into the program.
    const char* dir = std::getenv("ZELK_DEMO_DIR");
    return QString::fromUtf8(dir ? dir : ZELK_DEMO_DIR_DEFAULT);
}

// The stand-in facade with the analysis variables of the demo's "My Classifications": without a
// set every action's variables failed an assertion, and the build measured an error path.
class FacadeWithVariables : public builderfixtures::StandInFacade {
public:
    bool readVariables()
    {
        // The tag is set before either file is read, and the values are read only when the
        // definitions were read without error. One failure makes the result false, which leaves
        // Setup::ok false.
        variables.setTag(QStringLiteral("VariableRef"));
        return variables.readDefinitions(demoDir() + "/install/all/adm/VariablesDefSet.xml") == 0 &&
               variables.readFromFile(demoDir() + "/sets/variableRef.xml", QStringLiteral("VariableRef")) == 0;
    }
    QMap<QString, QString> getErfVariableValues(const QString& actionName, const QString&) override
    {
        QMap<QString, QString> values;
        // If two collected items share a name, the later one's value replaces the earlier one's in
        // the map.
        for (const ZELK::ErfVarRefItem* item : variables.collectValues(actionName))
            values.insert(item->name, item->value);
        return values;
    }
    ZELK::ErfVarRef variables;
};

// Everything a build reads, made once per layer count.
struct Setup {
    // Members are destroyed in reverse order, so root, declared first, outlives the sets and the
    // facade declared after it.
    testsupport::TempDir root;
    FacadeWithVariables facade;
    std::unique_ptr<ZELK::FactorDefSet> factors;
    ZELK::ConstraintDefSet constraints;
    ZELK::CategoryDefSet categories;
    ZELK::DfmActionSet actions;
    // Built with pointers to the factors, constraints and categories, so it must not outlive them;
    // its place after them keeps that order on destruction.
    std::unique_ptr<ZELK::ConstraintRefSet> rules;
    int job = -1;
    int step = -1;
    // Becomes true only at the end of the constructor. An early return leaves it false, and the
    // benchmarks must test it, directly or through ruleFilesOf, before they rely on a build.
    bool ok = false;

    explicit Setup(int layers)
    {
        // The job model and the line host are reached through free functions and not through this
        // object, so both are cleared first to keep an earlier layer count's job and commands out
        // of this one.
        kbn::reset();
        linehost::reset();
        linehost::addCommand(
            "editor_group",
            {linehost::Param::text("job"), linehost::Param::text("is_step"), linehost::Param::text("name")},
            [](linehost::Call&) { return 0; });
        QString error;
        if (!kbn::loadJobText(jobJson(layers), "bjob.json", &job, &error))
            return;
        step = kbn::stepId(job, "pcb");
        jobio::setJobsRoot(root.path());
        factors = std::make_unique<ZELK::FactorDefSet>();
        for (const char* name : FactorNames) {
            // Name, options and entity repeat what jobJson defines for the layer attributes, so
            // that the factors and the job's attributes match.
            auto* definition = new ZELK::EntityAttrFactorDef(QString::fromLatin1(name), ZELK::ValueType::OptionsType,
                                                             true, 5, ZELK::EntityType::EntityLayer);
            definition->setOptionsFromList({"a", "b", "c"}, 5);
            factors->append(definition);
        }
        QByteArray actionXml;
        for (int a = 0; a < Actions; ++a) {
            const QByteArray name = "act" + QByteArray::number(a);
            // Each action gets a variables file of its own name in the folder that setInstallation
            // is pointed to below.
            root.write("install/all/adm/" + name + ".vars", "#!/bin/analysis\nu_a = 1\nu_b = 2\n");
            // The second parameter takes its value from the constraint with the action's own
            // number: act7 names c7, which is therefore defined as a Leaf below.
            actionXml += "<Action name=\"" + name + "\" mDisplayName=\"" + name +
                         "\" mDesc=\"\">"
                         "<Parameter name=\"pp_c\" mDesc=\"\" mValueType=\"constant\" value=\"1\"/>"
                         "<Parameter name=\"pp_max\" mDesc=\"\" mValueType=\"constraint\" value=\"c" +
                         QByteArray::number(a) + "\" Factor=\"1\"/></Action>";
        }
        baselow::setInstallation(root.file("install").toStdString());
        // The constraints the actions' parameters name are a Parent's Leaves, as an
        // installation's are: any other constraint is refused as a parameter with a logged error.
        QByteArray definitions = constraint("cmax", "Extra", "Parent", "Double");
        QByteArray ruleSets, categoryXml;
        for (int c = 0; c < Constraints; ++c) {
            const QByteArray name = "c" + QByteArray::number(c);
            // c0 to c19 become Leaves of cmax for the actions to name; c20 to c499 are plain
            // members of the group Extra.
            definitions += c < Actions ? constraint(QString::fromLatin1(name), "cmax", "Leaf", "Double")
                                       : constraint(QString::fromLatin1(name), "Extra", "Group", "Double");
            // Even constraints get three factors and odd ones four, so c7 has the list
            // user_f0|user_f1|user_f2|user_f3.
            const int nFactors = 3 + c % 2;
            QByteArray list;
            for (int f = 0; f < nFactors; ++f)
                list += QByteArray(f ? "|" : "") + FactorNames[f];
            QByteArray ruleXml;
            for (int r = 0; r < 3; ++r) {
                QByteArray factorXml;
                // The three rules of a constraint differ only in user_f1, which takes a, b and c
                // in turn, the values jobJson spreads over the layers. The other factors ask for
                // "a", the default there.
                for (int f = 0; f < nFactors; ++f)
                    factorXml += factor(FactorNames[f], f == 1 ? Options[r] : "a");
                // The rule values rise by one: c9 gives 1 + 2 = 3, so its rules hold 3, 4 and 5.
                // The temporary behind constData() lives until the call has returned.
                ruleXml += rule(QByteArray::number(1 + c % 7 + r).constData(), factorXml, "");
            }
            ruleSets += rulesSet(name.constData(), list.constData(), ruleXml, "RedFactor=\"0.1\" GreenFactor=\"0.2\"");
            // Spreads the categories evenly over the actions: k45 goes to act5 with constraint
            // c45, which makes 500 / 20 = 25 for each action. The layer filter names the type that
            // jobJson gives to every layer.
            categoryXml += "<CategoryDef><Properties>" + property("mName", "k" + QString::number(c)) +
                           property("mLayerFilter", "type=signal") +
                           property("mActionID", "act" + QString::number(c % Actions)) +
                           property("mConstraintRefName", QString::fromLatin1(name)) +
                           property("mRangeType", "Increasing") + property("mDPRSGroups", "None") +
                           property("mFirstClassifier", "None") + property("mSecondClassifier", "None") +
                           property("mThirdClassifier", "None") + "</Properties></CategoryDef>";
        }
        // The constraints are read first because the categories, actions and rule sets that follow
        // refer to them by name.
        if (readDocument(constraints, "<ConstraintDefSet><Group><Properties>" + property("mName", "Extra") +
                                          "</Properties>" + definitions + "</Group></ConstraintDefSet>") != 0)
            return;
        // The facade gets plain pointers to this object's members, so it is usable only while this
        // Setup lives.
        facade.factors = factors.get();
        facade.constraints = &constraints;
        facade.categories = &categories;
        facade.actions = &actions;
        if (readDocument(categories, "<CategoryDefSet>" + categoryXml + "</CategoryDefSet>") != 0 ||
            readDocument(actions, "<DfmActions>" + actionXml + "</DfmActions>") != 0)
            return;
        rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
        if (readDocument(*rules, ruleSetXml(ruleSets)) != 0)
            return;
        facade.refSet = rules.get();
        ok = facade.readVariables();
    }
    // The rules go first, while the sets they were built on and the loaded job still exist. The
    // jobs root, the line host and the job model outlive the object, so they are cleared by hand
    // for the next Setup.
    ~Setup()
    {
        rules.reset();
        jobio::setJobsRoot(QString());
        linehost::reset();
        kbn::reset();
    }
    int build() const
    {
        // A new builder for each call, so repeated builds on one Setup share the sets and the job
        // but no builder state. The callers take a result of 0 as success.
        ZELK::DynamicChecklistBuilder builder;
        builder.setIds(job, step);
        builder.setNames("bjob", "pcb");
        builder.setConstraintRefSet(rules.get());
        return builder.build({});
    }
};

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes and is the highest use since the process started. It never
    // falls, so a small run after a larger one would report the larger one's peak.
    return usage.ru_maxrss;
}

void BM_ChecklistBuild(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(0));
    // Made before the loop, so that generating and reading the job is not part of the measured
    // time.
    Setup setup(layers);
    if (!setup.ok) {
        state.SkipWithError("the generated job could not be set up");
        return;
    }
    for (auto _ : state) {
        if (setup.build() != 0) {
            state.SkipWithError("the build failed");
            // Leaving the loop early is allowed here because SkipWithError was called first.
            break;
        }
    }
    // Gives the layer count as N to the linear fit asked for by Complexity(oN) below.
    state.SetComplexityN(layers);
    state.counters["layers"] = layers;
    state.counters["peak_MB"] = static_cast<double>(peakKilobytes()) / 1024.0;
}
BENCHMARK(BM_ChecklistBuild)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The rule files of a build, kept once with the log on: names and texts; empty when the build
// failed.
QList<QPair<QString, QByteArray>> ruleFilesOf(Setup& setup)
{
    // The variable holds for the whole process, so it is removed right after the build and before
    // any return; otherwise the timed builds that follow would run with the log on too.
    qputenv("PYXO_ADM_LOG", "1");
    const int status = setup.ok ? setup.build() : -1;
    qunsetenv("PYXO_ADM_LOG");
    QList<QPair<QString, QByteArray>> files;
    if (status != 0)
        return files;
    // The folder follows from the jobs root set in Setup and the job name "bjob" passed to
    // setNames; changing either means changing this path.
    QDirIterator it(setup.root.file("bjob/misc"), {"*.erf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Only the bare file name is kept, so files of one name from different subfolders would
        // share one target in writePlain, the last one staying.
        if (file.open(QIODevice::ReadOnly))
            files.append({QFileInfo(path).fileName(), file.readAll()});
    }
    return files;
}

// The files written with plain file writes into one folder; false when one could not be.
bool writePlain(const QList<QPair<QString, QByteArray>>& files, const QString& out)
{
    bool written = true;
    for (const auto& [name, text] : files) {
        QFile file(out + "/" + name);
        // open() stands to the left of &&, so each file is still tried after an earlier failure.
        // The file is closed when it goes out of scope at the end of each pass, which puts the
        // flush into the measured time.
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) && written;
        file.write(text);
    }
    return written;
}

// The same rule files (kept once with the log on) written with plain file writes.
void BM_PlainErfWrites(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(0));
    Setup setup(layers);
    // The texts are held in memory before the loop starts, so only writing is timed.
    const QList<QPair<QString, QByteArray>> files = ruleFilesOf(setup);
    if (files.isEmpty()) {
        state.SkipWithError("the generated job could not be built");
        return;
    }
    const QString out = setup.root.file("plain");
    // QFile does not create missing folders, so the target must exist before the first write.
    QDir().mkpath(out);
    for (auto _ : state) {
        if (!writePlain(files, out))
            state.SkipWithError("a file could not be written");
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_PlainErfWrites)->Arg(40)->Unit(benchmark::kMillisecond);

// The file work the build's passes do by design, with plain calls: for each layer (and the step)
// its files created afresh in a new folder, each read back as the host does, the folder removed.
bool writePlainPasses(const QList<QPair<QString, QByteArray>>& files, const QString& out)
{
    QMap<QString, QList<QPair<QString, QByteArray>>> passes;
    // Groups the files by the part of the name before the first underscore: "l3_x.erf" would go to
    // group "l3". A name without an underscore becomes its own key.
    for (const auto& file : files)
        passes[file.first.section('_', 0, 0)].append(file);
    bool done = true;
    // Without as_const the loop would iterate the Qt container as non-const, which may detach it.
    for (const auto& pass : std::as_const(passes)) {
        QDir folder(out + "/pass");
        done = folder.mkpath(".") && done;
        for (const auto& [name, text] : pass) {
            QFile file(folder.filePath(name));
            done = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) && done;
            file.write(text);
            // Closing flushes the text to the file and lets the same QFile be opened again for
            // reading.
            file.close();
            // An empty file read back counts as a failure, as does one that cannot be opened.
            done = file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty() && done;
        }
        // Removing the folder makes the next group start in a fresh one, and its cost belongs to
        // the floor.
        done = folder.removeRecursively() && done;
    }
    return done;
}

// Counts user and system time of all threads of this process; time spent waiting, for the disk for
// example, is left out.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The build and its floor in turn, pair by pair, by processor time: the median of the pairs'
// ratios is the figure (a shared machine's speed drifts between two separate runs).
void BM_BuildVersusPlainWrites(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(0));
    Setup setup(layers);
    // This build is untimed and needed first: both plain sides write the files it produced.
    const QList<QPair<QString, QByteArray>> files = ruleFilesOf(setup);
    if (files.isEmpty()) {
        state.SkipWithError("the generated job could not be built");
        return;
    }
    const QString out = setup.root.file("plain");
    QDir().mkpath(out);
    std::vector<double> ratios;
    std::vector<double> passRatios;
    double build = 0.0;
    double plain = 0.0;
    double passes = 0.0;
    for (auto _ : state) {
        // Three sides run in each iteration, plain writes, passes and build, each between its own
        // two readings of the clock, so no side's time includes another's.
        double start = processorSeconds();
        const bool written = writePlain(files, out);
        const double plainTime = processorSeconds() - start;
        start = processorSeconds();
        const bool passed = writePlainPasses(files, out);
        const double passesTime = processorSeconds() - start;
        start = processorSeconds();
        const int status = setup.build();
        const double buildTime = processorSeconds() - start;
        // The results are checked after the last reading, so the checks cost no side any time. A
        // failure returns before the counters are set.
        if (!written || !passed || status != 0) {
            state.SkipWithError("a side failed");
            return;
        }
        build += buildTime;
        plain += plainTime;
        passes += passesTime;
        // Both ratios divide by the plain time of the same iteration: 0.3 s of build against 0.1 s
        // of plain writing gives 3.
        ratios.push_back(buildTime / plainTime);
        passRatios.push_back(passesTime / plainTime);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(passRatios.begin(), passRatios.end());
    const double n = static_cast<double>(state.iterations());
    state.counters["build_ms"] = build * 1000.0 / n;
    state.counters["plain_ms"] = plain * 1000.0 / n;
    state.counters["passes_ms"] = passes * 1000.0 / n;
    // With the 15 iterations set below, this is index 7, the middle of the sorted ratios. An even
    // number would give the upper of the two middle ones, and no completed iteration gives 0.
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    // What the passes' own file work alone costs against the plain writes.
    state.counters["passes_ratio"] = passRatios.empty() ? 0.0 : passRatios[passRatios.size() / 2];
}
// The count is fixed, so the library does not choose it from the running time. The time it reports
// per iteration covers all three sides together; the counters tell them apart.
BENCHMARK(BM_BuildVersusPlainWrites)->Arg(40)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
