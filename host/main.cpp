// The stand-in host program: loads the module library at run time and connects it as the host
// does, loads a job into the job model, and runs line-mode commands, printing each response.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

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
                       "one; each response is printed. A failing command prints \"status N\" and its reason (the\n"
                       "ERROR and INTERNAL log lines it caused) on standard error. Commands given as arguments\n"
                       "stop at the first failure; from standard input the session goes on (--stop-on-error stops\n"
                       "it). The exit status is 1 when a command failed, 2 when the module or the job cannot be\n"
                       "loaded. Without --log the log goes to standard error.\n"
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

int fail(const QString& message)
{
    std::fprintf(stderr, "zelk-host: %s\n", qPrintable(message));
    return ExitSetupFailed;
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
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption installOpt(QStringLiteral("install"),
                                        QStringLiteral("Host installation folder (holds all/adm and all/host.cfg)."),
                                        QStringLiteral("folder"));
    const QCommandLineOption setsOpt(
        QStringLiteral("sets"), QStringLiteral("Classification sets folder (default: as the installation configures)."),
        QStringLiteral("folder"));
    const QCommandLineOption jobsOpt(QStringLiteral("jobs"),
                                     QStringLiteral("Jobs root: one folder per job, holding its job.json."),
                                     QStringLiteral("folder"));
    const QCommandLineOption jobOpt(QStringLiteral("job"), QStringLiteral("Job to load from the jobs root."),
                                    QStringLiteral("name"));
    const QCommandLineOption stepOpt(QStringLiteral("step"),
                                     QStringLiteral("Step the commands run in (default: the job's first step)."),
                                     QStringLiteral("name"));
    const QCommandLineOption logOpt(
        QStringLiteral("log"), QStringLiteral("Log file (appended; default: standard error)."), QStringLiteral("file"));
    const QCommandLineOption moduleOpt(QStringLiteral("module"),
                                       QStringLiteral("Module library (default: lib/ beside bin/)."),
                                       QStringLiteral("file"));
    const QCommandLineOption unitsOpt(
        QStringLiteral("units"),
        QStringLiteral("Units of the host, inch or mm: what get_units answers and show_constraints prints\n"
                       "(mil or micron; default: the job's units)."),
        QStringLiteral("name"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Print each host command the module sends."));
    const QCommandLineOption stopOpt(QStringLiteral("stop-on-error"),
                                     QStringLiteral("From standard input too, stop at the first failing command."));
    const QCommandLineOption windowOpt(
        QStringLiteral("window"),
        QStringLiteral("After the commands, open the Analysis Definition Manager window on the\n"
                       "step and wait until it is closed (needs a desktop: QT_QPA_PLATFORM=xcb)."));
    parser.addOption(helpOpt);
    for (const auto* o : {&installOpt, &setsOpt, &jobsOpt, &jobOpt, &stepOpt, &logOpt, &moduleOpt, &unitsOpt, &traceOpt,
                          &stopOpt, &windowOpt})
        parser.addOption(*o);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("Command lines to run."),
                                 QStringLiteral("[command...]"));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(helpOpt)) {
        std::printf("%s%s", qPrintable(parser.helpText()), qPrintable(commandsHelp()));
        return ExitOk;
    }
    if (parser.isSet(unitsOpt) && parser.value(unitsOpt) != QLatin1String("inch") &&
        parser.value(unitsOpt) != QLatin1String("mm"))
        return fail(QStringLiteral("--units must be inch or mm"));

    const bool logToFile = parser.isSet(logOpt);
    if (logToFile)
        baselow::setLogFile(QDir(parser.value(logOpt)).absolutePath().toStdString());
    // The ERROR and INTERNAL lines of the running command are its reason when it fails.
    // Static: the sink may still be called while the process ends.
    static std::vector<std::string> reasons;
    baselow::setLogSink([logToFile](const std::string& category, const std::string& text) {
        std::string line = category + ": " + text;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!logToFile)
            std::fprintf(stderr, "%s\n", line.c_str());
        if (category == "ERROR" || category == "INTERNAL")
            reasons.push_back(line);
    });
    if (parser.isSet(installOpt))
        baselow::setInstallation(QDir(parser.value(installOpt)).absolutePath().toStdString());
    if (parser.isSet(setsOpt))
        baselow::setSetsFolder(QDir(parser.value(setsOpt)).absolutePath().toStdString());
    if (parser.isSet(jobsOpt))
        jobio::setJobsRoot(parser.value(jobsOpt));

    zelkhost::ModuleHost module;
    QString error;
    const QString modulePath = parser.isSet(moduleOpt)
                                   ? parser.value(moduleOpt)
                                   : zelkhost::ModuleHost::defaultModulePath(QCoreApplication::applicationDirPath());
    if (!module.load(modulePath, &error))
        return fail(error);
    if (const int status = module.connect(HostContext))
        return fail(QStringLiteral("the module could not be connected: status %1").arg(status));

    zelkhost::HostCommands host(module);
    host.setTrace(parser.isSet(traceOpt));
    if (parser.isSet(unitsOpt))
        host.setUnits(parser.value(unitsOpt).toStdString());
    if (const int status = host.registerAll())
        return fail(QStringLiteral("the host commands could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerRunCommand(host, module))
        return fail(QStringLiteral("the run command could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerModelInspection(host))
        return fail(QStringLiteral("the inspection commands could not be registered: status %1").arg(status));
    if (const int status = zelkhost::registerDprsInspection(host))
        return fail(QStringLiteral("the inspection commands could not be registered: status %1").arg(status));
    zelkhost::Viewer viewer(host);
    if (const int status = zelkhost::registerViewerCommands(module, host, viewer))
        return fail(QStringLiteral("the viewer commands could not be registered: status %1").arg(status));

    if (parser.isSet(jobOpt)) {
        if (jobio::jobsRoot().isEmpty())
            return fail(QStringLiteral("--job needs --jobs"));
        const QString jobName = parser.value(jobOpt);
        int job = -1;
        if (!kbn::loadJobFile(jobio::jobsRoot() + QLatin1Char('/') + jobName + QStringLiteral("/job.json"), &job,
                              &error))
            return fail(error);
        if (kbn::entityName(job) != jobName)
            return fail(QStringLiteral("the job in folder %1 is named %2").arg(jobName, kbn::entityName(job)));
        const int step = parser.isSet(stepOpt) ? kbn::stepId(job, parser.value(stepOpt)) : firstStep(job);
        if (step < 0)
            return fail(QStringLiteral("job %1 has no step %2").arg(jobName, parser.value(stepOpt)));
        host.setCurrent(job, step);
        std::printf("job %s, step %s\n", qPrintable(jobName), qPrintable(kbn::entityName(step)));
    }

    QStringList lines = parser.positionalArguments();
    const bool fromInput = lines.isEmpty();
    const bool stopOnError = !fromInput || parser.isSet(stopOpt);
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
        reasons.clear();
        const int status = linehost::runLine(line.toStdString(), host.currentStep(), &response);
        if (!response.empty())
            std::printf("%s\n", response.c_str());
        std::fflush(stdout);
        if (status != 0) {
            // Without --log the reason is already on standard error, just above.
            std::fprintf(stderr, "status %d\n", status);
            if (logToFile) {
                for (const std::string& reason : reasons)
                    std::fprintf(stderr, "  %s\n", reason.c_str());
            }
            std::fflush(stderr);
            exitCode = ExitCommandFailed;
            if (stopOnError)
                break;
        }
    }
    if (exitCode == ExitOk && parser.isSet(windowOpt)) {
        if (const int status = zelkhost::openAdmWindow(module, host, viewer)) {
            std::fprintf(stderr, "status %d\n", status);
            exitCode = ExitCommandFailed;
        } else {
            // An accepted close only hides the window (the module keeps it); the run ends with it.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, &app, [] {
                if (!ZELK::zelkAdmWindow || !ZELK::zelkAdmWindow->isVisible())
                    QApplication::quit();
            });
            watch.start(200);
            if (app.exec() != 0)
                exitCode = ExitCommandFailed;
        }
    }
    baselow::setLogSink(nullptr);
    return exitCode;
}
