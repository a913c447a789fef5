// Stand-in host: loads the module library at run time and reports what it found.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <cstdio>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelk-host");
    QCommandLineParser parser;
    parser.setApplicationDescription("Stand-in host of the DFM rules module.");
    parser.addHelpOption();
    QCommandLineOption installOpt("install", "Host installation folder (holds all/adm).", "folder");
    QCommandLineOption moduleOpt("module", "Module library to load.", "file");
    QCommandLineOption logOpt("log", "Log file.", "file");
    parser.addOption(installOpt);
    parser.addOption(moduleOpt);
    parser.addOption(logOpt);
    parser.process(app);

    const QString libDir = QCoreApplication::applicationDirPath() + "/../lib";
    const QString module = parser.isSet(moduleOpt) ? parser.value(moduleOpt) : libDir + "/" + ZELK_MODULE_FILE;
    if (parser.isSet(logOpt))
        baselow::setLogFile(parser.value(logOpt).toStdString());

    void* handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load module %s: %s\n", qPrintable(module), dlerror());
        return 1;
    }
    std::printf("module: %s (%s)\n", qPrintable(QFileInfo(module).canonicalFilePath()),
                qPrintable(QFileInfo(module).canonicalFilePath().section('/', -1)));

    if (parser.isSet(installOpt)) {
        const QString root = QDir(parser.value(installOpt)).absolutePath();
        baselow::setInstallation(root.toStdString());
        const QString adm = QString::fromUtf8(gen__ulmar_get_epath()) + "/all/adm";
        std::printf("installation: %s (%s)\n", qPrintable(root),
                    QFileInfo(adm).isDir() ? "all/adm found" : "all/adm missing");
        char sets[1024];
        bool configured = false;
        gen__ulmar_zelk_supplier_dir(sets, &configured);
        std::printf("sets folder: %s\n", configured ? sets : "(not configured)");
        int major = 0, minor = 0;
        gns__ver_get_version(&major, &minor);
        std::printf("host version: %d.%d\n", major, minor);
    }
    dlclose(handle);
    return 0;
}
