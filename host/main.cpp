// The stand-in host program: loads the module library at run time and connects it as the host
// does, loads a job into the job model, and runs line-mode commands, printing each response.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_editors.h"
#include "zelk_host_commands.h"
#include "zelk_host_dprs.h"
#include "zelk_host_explain.h"
#include "zelk_host_inspect.h"
#include "zelk_host_run.h"
#include "zelk_host_viewer.h"
#include "zelk_module_host.h"
#include "zelk_proxy.h"

namespace {

// Exit statuses of the program.
constexpr int ExitOk = 0;
constexpr int ExitCommandFailed = 1;
constexpr int ExitSetupFailed = 2;

// The context id the module's commands are handed by the interpreter for this host.
constexpr int HostContext = 1;

QString commandsHelp()
{
    QString text =
        QStringLiteral("\nCommands are line-mode command lines, name{,key=value}; a value holding , = \" or blanks\n"
                       "goes in double quotes (\"\" for a quote). They run in the context of the current step, one by\n"
                       "one; each response is printed. A failing command prints \"status N: \" and what was wrong\n"
                       "(the set, stage, constraint, name or path) on standard error, with the ERROR log lines it\n"
                       "caused. Commands given as arguments stop at the first failure; from standard input the\n"
                       "session goes on (--stop-on-error stops it). The exit status is 1 when a command failed, 2\n"
                       "when the module or the job cannot be loaded. --log FILE takes every log line; without it\n"
                       "only the reasons of a failing command are shown.\n"
                       "\nModule commands:\n");
    auto add = [&text](const std::vector<zelkhost::CommandHelp>& list) {
        for (const auto& c : list) {
            text += QStringLiteral("  %1%2\n      %3\n")
                        .arg(QString::fromStdString(c.name),
                             c.params.empty() ? QString() : QStringLiteral(",") + QString::fromStdString(c.params),
                             QString::fromStdString(c.text));
        }
    };
    add(zelkhost::HostCommands::moduleCommandHelp());
    text += QStringLiteral("\nHost commands:\n");
    add(zelkhost::HostCommands::hostCommandHelp());
    add(zelkhost::runCommandHelp());
    add(zelkhost::modelInspectionHelp());
    add(zelkhost::dprsInspectionHelp());
    add(zelkhost::viewerCommandHelp());
    text += QStringLiteral("\nHost commands the module sends (they succeed; --trace shows them):\n");
    QString row = QStringLiteral(" ");
    for (const auto& name : zelkhost::HostCommands::answeredCommandNames()) {
        if (row.size() + static_cast<qsizetype>(name.size()) > 92) {
            text += row + QLatin1Char('\n');
            row = QStringLiteral(" ");
        }
        row += QLatin1Char(' ') + QString::fromStdString(name);
    }
    return text + row + QLatin1Char('\n');
}

// The first step of a job in the model, -1 when it has none.
int firstStep(int job)
{
    for (int id = 1; id < num_kbn_table; ++id) {
        if (kbn_table[id].kind == KBN_KIND_STEP && kbn_table[id].parent == job)
            return id;
    }
    return -1;
}

// What a person reads of a failing command on standard error: the status and what was wrong,
// then the ERROR lines it caused (each once); the INTERNAL lines only where nothing else says
// why, as they name the module's code rather than the user's input.
void reportFailure(const std::string& line, int status, int step, const std::vector<std::string>& reasons,
                   bool logToFile)
{
    const std::string sentence = zelkhost::explainFailure(line, status, step);
    std::fprintf(stderr, "status %d%s%s\n", status, sentence.empty() ? "" : ": ", sentence.c_str());
    std::vector<std::string> errors;
    std::vector<std::string> internals;
    const bool specific = !sentence.empty() && sentence != zelkhost::statusMeaning(status);
    // The module's error box for an internal error says no more than the sentence, and points to
    // a log there may not be.
    const std::string boxText = "Check log file for further information.";
    for (std::string reason : reasons) {
        const bool isError = reason.rfind("ERROR: ", 0) == 0;
        if (isError && specific && reason.size() >= boxText.size() &&
            reason.compare(reason.size() - boxText.size(), boxText.size(), boxText) == 0)
            continue;
        for (size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at + 1))
            reason.insert(at + 1, "    ");
        std::vector<std::string>& list = isError ? errors : internals;
        if (std::find(list.begin(), list.end(), reason) == list.end())
            list.push_back(reason);
    }
    for (const std::string& reason : errors)
        std::fprintf(stderr, "  %s\n", reason.c_str());
    if (!specific && errors.empty()) {
        for (const std::string& reason : internals)
            std::fprintf(stderr, "  %s\n", reason.c_str());
    }
    if (!logToFile && !internals.empty() && (specific || !errors.empty()))
        std::fprintf(stderr, "  (--log FILE keeps every log line)\n");
    std::fflush(stderr);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "zelk-host: %s\n", qPrintable(message));
    return ExitSetupFailed;
}

// The program's options, in the order --help lists them.
struct HostOptions {
    const QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help.")};
    const QCommandLineOption install{QStringLiteral("install"),
                                     QStringLiteral("Host installation folder (holds all/adm and all/host.cfg)."),
                                     QStringLiteral("folder")};
    const QCommandLineOption sets{
        QStringLiteral("sets"), QStringLiteral("Classification sets folder (default: as the installation configures)."),
        QStringLiteral("folder")};
    const QCommandLineOption jobs{QStringLiteral("jobs"),
                                  QStringLiteral("Jobs root: one folder per job, holding its job.json."),
                                  QStringLiteral("folder")};
    const QCommandLineOption job{QStringLiteral("job"), QStringLiteral("Job to load from the jobs root."),
                                 QStringLiteral("name")};
    const QCommandLineOption step{QStringLiteral("step"),
                                  QStringLiteral("Step the commands run in (default: the job's first step)."),
                                  QStringLiteral("name")};
    const QCommandLineOption log{
        QStringLiteral("log"),
        QStringLiteral("Log file, appended, for every log line (default: none; a failing command's reasons\n"
                       "are shown on standard error either way)."),
        QStringLiteral("file")};
    const QCommandLineOption module{QStringLiteral("module"),
                                    QStringLiteral("Module library (default: lib/ beside bin/)."),
                                    QStringLiteral("file")};
    const QCommandLineOption units{
        QStringLiteral("units"),
        QStringLiteral("Units of the host, inch or mm: what get_units answers and show_constraints prints\n"
                       "(mil or micron; default: the job's units)."),
        QStringLiteral("name")};
    const QCommandLineOption trace{QStringLiteral("trace"),
                                   QStringLiteral("Print each host command the module sends.")};
    const QCommandLineOption stop{QStringLiteral("stop-on-error"),
                                  QStringLiteral("From standard input too, stop at the first failing command.")};
    const QCommandLineOption window{
        QStringLiteral("window"),
        QStringLiteral("After the commands, open the Analysis Definition Manager window on the\n"
                       "step and wait until it is closed (needs a desktop: QT_QPA_PLATFORM=xcb).")};

    void addTo(QCommandLineParser& parser) const
    {
        for (const auto* o :
             {&help, &install, &sets, &jobs, &job, &step, &log, &module, &units, &trace, &stop, &window})
            parser.addOption(*o);
    }
};

// The ERROR and INTERNAL lines of the running command: its reasons when it fails. Static: the
// log sink may still be called while the process ends.
std::vector<std::string>& commandReasons()
{
    static std::vector<std::string> reasons;
    return reasons;
}

// The log file takes every line; the running command's reasons are kept for its failure report,
// while the other lines (what was read, how many saves) only the log file takes.
void setUpLogging(const QCommandLineParser& parser, const HostOptions& o)
{
    if (parser.isSet(o.log))
        baselow::setLogFile(QDir(parser.value(o.log)).absolutePath().toStdString());
    baselow::setLogSink([](const std::string& category, const std::string& text) {
        if (category != "ERROR" && category != "INTERNAL")
            return;
        std::string line = category + ": " + text;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        commandReasons().push_back(line);
    });
}

void setUpFolders(const QCommandLineParser& parser, const HostOptions& o)
{
    if (parser.isSet(o.install))
        baselow::setInstallation(QDir(parser.value(o.install)).absolutePath().toStdString());
    if (parser.isSet(o.sets))
        baselow::setSetsFolder(QDir(parser.value(o.sets)).absolutePath().toStdString());
    if (parser.isSet(o.jobs))
        jobio::setJobsRoot(parser.value(o.jobs));
}

// Registers the host's commands of every kind; ExitOk, or the exit status of the first failure.
int registerCommands(zelkhost::ModuleHost& module, zelkhost::HostCommands& host, zelkhost::Viewer& viewer)
{
    if (const int status = host.registerAll())
        return fail(QStringLiteral("the host commands could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerRunCommand(host, module))
        return fail(QStringLiteral("the run command could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerModelInspection(host))
        return fail(QStringLiteral("the inspection commands could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerDprsInspection(host))
        return fail(QStringLiteral("the inspection commands could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerViewerCommands(module, host, viewer))
        return fail(QStringLiteral("the viewer commands could not be registered: status %1").arg(status));
    return ExitOk;
}

// Loads the job --job names from the jobs root and makes its step current; ExitOk without --job.
int loadJob(const QCommandLineParser& parser, const HostOptions& o, zelkhost::HostCommands& host)
{
    if (!parser.isSet(o.job))
        return ExitOk;
    if (jobio::jobsRoot().isEmpty())
        return fail(QStringLiteral("--job needs --jobs"));
    const QString jobName = parser.value(o.job);
    int job = -1;
    QString error;
    if (!kbn::loadJobFile(jobio::jobsRoot() + QLatin1Char('/') + jobName + QStringLiteral("/job.json"), &job, &error))
        return fail(error);
    if (kbn::entityName(job) != jobName)
        return fail(QStringLiteral("the job in folder %1 is named %2").arg(jobName, kbn::entityName(job)));
    const int step = parser.isSet(o.step) ? kbn::stepId(job, parser.value(o.step)) : firstStep(job);
    if (step < 0)
        return fail(QStringLiteral("job %1 has no step %2").arg(jobName, parser.value(o.step)));
    host.setCurrent(job, step);
    std::printf("job %s, step %s\n", qPrintable(jobName), qPrintable(kbn::entityName(step)));
    return ExitOk;
}

// Runs the command lines given, or those of standard input when none are; each response is
// printed, each failure reported. ExitOk, or ExitCommandFailed when a command failed.
int runCommandLines(const QStringList& lines, bool stopOnInputError, const zelkhost::HostCommands& host, bool logToFile)
{
    const bool fromInput = lines.isEmpty();
    const bool stopOnError = !fromInput || stopOnInputError;
    int exitCode = ExitOk;
    std::string input;
    for (int index = 0;; ++index) {
        QString line;
        if (fromInput) {
            if (!std::getline(std::cin, input))
                break;
            line = QString::fromStdString(input).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
        } else {
            if (index >= lines.size())
                break;
            line = lines.at(index);
        }
        std::printf("> %s\n", qPrintable(line));
        std::fflush(stdout);
        std::string response;
        commandReasons().clear();
        const int status = linehost::runLine(line.toStdString(), host.currentStep(), &response);
        if (!response.empty())
            std::printf("%s\n", response.c_str());
        std::fflush(stdout);
        if (status != 0) {
            reportFailure(line.toStdString(), status, host.currentStep(), commandReasons(), logToFile);
            exitCode = ExitCommandFailed;
            if (stopOnError)
                break;
        }
    }
    return exitCode;
}

// Opens the Analysis Definition Manager window on the current step and runs until it is closed.
int runWindow(QApplication& app, zelkhost::ModuleHost& module, zelkhost::HostCommands& host, zelkhost::Viewer& viewer)
{
    if (const int status = zelkhost::openAdmWindow(module, host, viewer)) {
        std::fprintf(stderr, "status %d\n", status);
        return ExitCommandFailed;
    }
    // An accepted close only hides the window (the module keeps it); the run ends with it, not
    // with the last of the module's boxes or dialogs that closes.
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [] {
        if (!ZELK::zelkAdmWindow || !ZELK::zelkAdmWindow->isVisible())
            QApplication::quit();
    });
    watch.start(200);
    return app.exec() != 0 ? ExitCommandFailed : ExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // Error boxes of the module must never wait for a user here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelk-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in host of the DFM rules module: runs line-mode commands given as arguments, or one\n"
                       "per line from standard input when none are given."));
    const HostOptions o;
    o.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("Command lines to run."),
                                 QStringLiteral("[command...]"));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(o.help)) {
        std::printf("%s%s", qPrintable(parser.helpText()), qPrintable(commandsHelp()));
        return ExitOk;
    }
    if (parser.isSet(o.units) && parser.value(o.units) != QLatin1String("inch") &&
        parser.value(o.units) != QLatin1String("mm"))
        return fail(QStringLiteral("--units must be inch or mm"));

    setUpLogging(parser, o);
    setUpFolders(parser, o);

    zelkhost::ModuleHost module;
    QString error;
    const QString modulePath = parser.isSet(o.module)
                                   ? parser.value(o.module)
                                   : zelkhost::ModuleHost::defaultModulePath(QCoreApplication::applicationDirPath());
    if (!module.load(modulePath, &error))
        return fail(error);
    if (const int status = module.connect(HostContext))
        return fail(QStringLiteral("the module could not be connected: status %1").arg(status));

    zelkhost::HostCommands host(module);
    host.setTrace(parser.isSet(o.trace));
    if (parser.isSet(o.units))
        host.setUnits(parser.value(o.units).toStdString());
    zelkhost::Viewer viewer(host);
    if (const int status = registerCommands(module, host, viewer))
        return status;
    if (const int status = loadJob(parser, o, host))
        return status;

    int exitCode = runCommandLines(parser.positionalArguments(), parser.isSet(o.stop), host, parser.isSet(o.log));
    if (exitCode == ExitOk && parser.isSet(o.window))
        exitCode = runWindow(app, module, host, viewer);
    baselow::setLogSink(nullptr);
    return exitCode;
}
