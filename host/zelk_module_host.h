// The host's side of the module boundary: loading the module library at run time as the host
// does, resolving its exports, fetching its callback table and handing in the host's callbacks.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "zelk_proxy.h"

// The module's 46 exports, by name; a table the formatter would reflow differently each run.
// clang-format off
#define ZELK_HOST_EXPORT_NAMES(X)                                                                       \
    X(zelk__proxy_action_failed) X(zelk__proxy_add_comms) X(zelk__proxy_attr_name_to_option)            \
    X(zelk__proxy_close) X(zelk__proxy_close_adm_window) X(zelk__proxy_delete_folder)                   \
    X(zelk__proxy_dprs_run_test) X(zelk__proxy_eda_mrk_pkg_type_description) X(zelk__proxy_free_list)   \
    X(zelk__proxy_free_text) X(zelk__proxy_get_analysis_stages) X(zelk__proxy_get_attr_default_val)     \
    X(zelk__proxy_get_attr_general_info) X(zelk__proxy_get_attr_id) X(zelk__proxy_get_attr_info)        \
    X(zelk__proxy_get_attr_num) X(zelk__proxy_get_attr_options) X(zelk__proxy_get_attr_units)           \
    X(zelk__proxy_get_attr_val) X(zelk__proxy_get_callbacks) X(zelk__proxy_get_fattr_val)               \
    X(zelk__proxy_get_image_for_category) X(zelk__proxy_get_library_id) X(zelk__proxy_get_next_attr)    \
    X(zelk__proxy_get_package_type_table) X(zelk__proxy_get_parent_id) X(zelk__proxy_get_stpid)         \
    X(zelk__proxy_get_supplier_name_from_chklist) X(zelk__proxy_get_supplier_names)                     \
    X(zelk__proxy_is_adm_window_open_by_another_step) X(zelk__proxy_is_job) X(zelk__proxy_is_layer)     \
    X(zelk__proxy_is_step) X(zelk__proxy_is_user_attr) X(zelk__proxy_log_enabled)                       \
    X(zelk__proxy_open_adm_window) X(zelk__proxy_open_filtered_acm) X(zelk__proxy_open_filtered_adm)    \
    X(zelk__proxy_open_filtered_dprs) X(zelk__proxy_rename_folder) X(zelk__proxy_run_constraints)       \
    X(zelk__proxy_set_cb) X(zelk__proxy_set_checklist_name) X(zelk__proxy_set_package_type)             \
    X(zelk__proxy_set_run_zelk_chklist_cb) X(zelk__proxy_show_constraint)
// clang-format on

namespace zelkhost {

// Every export of the module, resolved by name.
struct ModuleExports {
#define ZELK_HOST_EXPORT_FIELD(name) \
    decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses): a declaration
    ZELK_HOST_EXPORT_NAMES(ZELK_HOST_EXPORT_FIELD)
#undef ZELK_HOST_EXPORT_FIELD
};

std::vector<std::string> exportNames();

// What the host's checklist callback was handed.
struct ChecklistCall {
    int stpid;
    int chkId;
    int actInfo;
    std::string name;
};

class ModuleHost {
public:
    ModuleHost() = default;
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;
    // The module stays loaded: its commands stay registered with the interpreter.
    ~ModuleHost() = default;

    // The module library beside the program: <program folder>/../lib/<module file>.
    static QString defaultModulePath(const QString& programFolder);

    // Loads the library and resolves every export; a missing one fails the load.
    bool load(const QString& path, QString* error);
    bool isLoaded() const { return mHandle != nullptr; }
    const ModuleExports& exports() const { return mExports; }
    // Any symbol of the module by name, null when it has none.
    void* symbol(const char* name) const;

    // Connects as the host does: fetches the callback table, hands in the step-id resolver and
    // the checklist callback, and lets the module register its commands under ctx. Answers the
    // first failing status.
    int connect(int ctx);
    const ZelkProxyCallbacks& callbacks() const { return mCallbacks; }

    // The host's step-id resolver: a step answers itself, a layer or checklist its step,
    // anything else -1 (status 0 in every case).
    static int resolveStepId(int id, int* stpid);
    // The host's checklist callback: records the call.
    static int checklistReady(int stpid, int chk_id, int act_info, const char* chk_name);
    static const std::vector<ChecklistCall>& checklistCalls();
    static void clearChecklistCalls();

private:
    void* mHandle = nullptr;
    ModuleExports mExports;
    ZelkProxyCallbacks mCallbacks = {};
};

} // namespace zelkhost
