/*
 * Binds a library opened at run time to the program, using one export-name list for both the
 * lookup texts and the function pointers they fill. A successful load has to come before connect,
 * which fetches the module's callbacks and hands it two static functions of this class. Calls that
 * arrive through the checklist function end up in one process-wide list, which callers read and
 * clear.
 */
#include "zelk_module_host.h"

#include <QFile>

#include <dlfcn.h>

#include "kbn_job_model_setup.h"

namespace zelkhost {

namespace {

// A static callback receives no object, so the list lives here, shared by every ModuleHost and
// created on first use.
std::vector<ChecklistCall>& recordedChecklists()
{
    static std::vector<ChecklistCall> calls;
    return calls;
}

} // namespace

std::vector<std::string> exportNames()
{
#define ZELK_HOST_EXPORT_NAME(name) #name,
    return {ZELK_HOST_EXPORT_NAMES(ZELK_HOST_EXPORT_NAME)};
#undef ZELK_HOST_EXPORT_NAME
}

QString ModuleHost::defaultModulePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/../lib/") + QStringLiteral(ZELK_MODULE_FILE);
}

bool ModuleHost::load(const QString& path, QString* error)
{
    // Kept loaded for the life of the process, as the host keeps its modules.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        if (error)
            *error = QStringLiteral("cannot load module %1: %2").arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    ModuleExports exports;
    QStringList missing;
// A failed lookup does not stop the expansion, so the error names every missing export at once.
#define ZELK_HOST_RESOLVE(name)                                                    \
    exports.name = reinterpret_cast<decltype(exports.name)>(dlsym(handle, #name)); \
    if (!exports.name)                                                             \
        missing << QStringLiteral(#name);
    ZELK_HOST_EXPORT_NAMES(ZELK_HOST_RESOLVE)
#undef ZELK_HOST_RESOLVE
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("module %1 lacks %2").arg(path, missing.join(QStringLiteral(", ")));
        dlclose(handle);
        return false;
    }
    // Stored only once every export is resolved: a failed load leaves the previous handle and
    // exports as they were.
    mHandle = handle;
    mExports = exports;
    return true;
}

void* ModuleHost::symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }

// Answers 1 when nothing is loaded. Commands are registered last, when both callbacks have been
// handed in; a failing status ends the sequence without undoing earlier steps.
int ModuleHost::connect(int ctx)
{
    if (!mHandle)
        return 1;
    int status = mExports.zelk__proxy_get_callbacks(reinterpret_cast<void**>(&mCallbacks));
    if (status != 0)
        return status;
    mExports.zelk__proxy_set_cb(&ModuleHost::resolveStepId);
    status = mExports.zelk__proxy_set_run_zelk_chklist_cb(&ModuleHost::checklistReady);
    if (status != 0)
        return status;
    return mExports.zelk__proxy_add_comms(ctx);
}

int ModuleHost::resolveStepId(int id, int* stpid)
{
    if (!stpid)
        return 1;
    switch (kbn::entityKind(id)) {
    case KBN_KIND_STEP:
        *stpid = id;
        break;
    case KBN_KIND_LAYER:
    case KBN_KIND_CHECKLIST:
    case KBN_KIND_EDA:
        *stpid = kbn::entityParent(id);
        break;
    default:
        *stpid = -1;
        break;
    }
    return 0;
}

int ModuleHost::checklistReady(int stpid, int chk_id, int act_info, const char* chk_name)
{
    // A std::string cannot be built from a null pointer, so a null name is recorded as empty text.
    recordedChecklists().push_back({stpid, chk_id, act_info, chk_name ? chk_name : ""});
    return 0;
}

const std::vector<ChecklistCall>& ModuleHost::checklistCalls() { return recordedChecklists(); }

void ModuleHost::clearChecklistCalls() { recordedChecklists().clear(); }

} // namespace zelkhost
