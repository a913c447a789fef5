// The module's boundary with the host: the exported C functions, the callback table the host
// fetches, the two host callbacks the module keeps, the line-mode command table and the ways the
// module sends commands through the host's interpreter.
//
// Conventions of every export: a pointer argument that an export tests counts as missing when its
// value is not above 1000; a failed test logs "(%s) at %s %d\n" under "INTERNAL", sounds the
// error signal and answers ZELK_ERR_INTERNAL without touching outputs not yet written. A failing
// host or library call is recorded with gen__log_status_check and its status answered unchanged.
// Everything runs on the host's GUI thread.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "gen_line.h"
#include "kbn_job_model.h"

class QWidget;

#define ZELK_EXPORT __attribute__((visibility("default")))

// ---- Statuses of the boundary ------------------------------------------------------------
#define ZELK_OK 0
#define ZELK_ERR_INTERNAL 876001        // failed check, missing object or callback, unexpected response
#define ZELK_ERR_DB_NOT_LOADED 876003   // zelk_constraints_editor: the database is not loaded
#define ZELK_ERR_CHKLIST_NAME 876103    // a checklist name of 64 characters or more
#define ZELK_ERR_NO_ACTION 876104       // the checklist builder created no action
#define ZELK_ERR_SETS_NOT_LOADED 876203 // zelk__proxy_get_supplier_names: the database is not loaded
#define ZELK_ERR_UNKNOWN_SET 876204     // empty or unknown classification set, or no set object
#define ZELK_ERR_NO_EDITOR 876205       // zelk_filter_constraints: no editor for the step
#define ZELK_ERR_WINDOW 824001          // the "Analysis Definition Manager" window could not be created

// Room the host provides for zelk__proxy_eda_mrk_pkg_type_description (terminator included).
#define ZELK_PKG_TYPE_DESCRIPTION_SIZE 256
// Room the host provides for zelk__proxy_get_image_for_category: the image path and the
// description (terminators included). Longer texts are cut after their last whole character.
#define ZELK_IMAGE_PATH_SIZE 1024
#define ZELK_CATEGORY_TEXT_SIZE 4096

extern "C" {

// The host's step-id resolver and its checklist callback.
typedef int (*ZelkGetStpidCb)(int id, int* stpid);
typedef int (*ZelkRunChklistCb)(int stpid, int chk_id, int act_info, const char* chk_name);

// The table of 16 function slots (128 bytes) that zelk__proxy_get_callbacks fills, in this order.
typedef struct ZelkProxyCallbacks {
    int (*show_constraint)(int edt_num, int chk_id, int act_id, int stpid, const char* constraint);
    int (*close)(int edt_num, bool* can_close);
    int (*close_adm_window)(int stpid);
    int (*open_adm_window)(int stpid, const char* job, const char* step, QWidget* parent);
    int (*is_manager_ok)(bool* is_ok);
    int (*get_supplier_names)(char*** supplier_names_p, int* supplier_num_p);
    int (*is_adm_window_open_by_another_step)(int stpid, bool* is_open);
    int (*get_supplier_name_from_chklist)(int chk_id, char** name);
    int (*open_filtered_adm)(const char* actions, const char* supplier);
    int (*supplier_summary)(char* supplier_name, char* file_name);
    int (*get_image_for_category)(const char* action, const char* constraint, char* image, char* text);
    int (*set_current_suppliers)(char** names, int count);
    int (*get_analysis_stages)(char* stages_buf, int buf_sz);
    int (*get_package_type_table)(const char* supplier, void** table);
    int (*add_comms)(int ctx);
    void (*set_cb)(ZelkGetStpidCb cb);
} ZelkProxyCallbacks;

#define ZELK_CALLBACK_SLOTS 16

// ---- The 46 exports -----------------------------------------------------------------------
// Host entry and conventions
ZELK_EXPORT int zelk__proxy_get_callbacks(void** table);
ZELK_EXPORT void zelk__proxy_set_cb(ZelkGetStpidCb cb);
ZELK_EXPORT int zelk__proxy_get_stpid(int id, int* stpid);
ZELK_EXPORT int zelk__proxy_set_run_zelk_chklist_cb(ZelkRunChklistCb cb);
ZELK_EXPORT int zelk__proxy_add_comms(int ctx);
ZELK_EXPORT int zelk__proxy_free_list(char** list, int count);
ZELK_EXPORT void zelk__proxy_free_text(char* text);
ZELK_EXPORT int zelk__proxy_log_enabled(void);
ZELK_EXPORT int zelk__proxy_dprs_run_test(const char* supplier, const char* groups);

// Attribute, library and job-entity queries
ZELK_EXPORT bool zelk__proxy_is_job(int id);
ZELK_EXPORT bool zelk__proxy_is_step(int id);
ZELK_EXPORT bool zelk__proxy_is_layer(int id);
ZELK_EXPORT int zelk__proxy_get_parent_id(int id, int* parent_id);
ZELK_EXPORT int zelk__proxy_get_library_id(int* libid);
ZELK_EXPORT int zelk__proxy_get_attr_id(int* atrid_p);
ZELK_EXPORT int zelk__proxy_get_attr_num(int entity_mask, const char* attr_name, int* attr_num_p);
ZELK_EXPORT int zelk__proxy_get_attr_info(int attr_num, int* attr_id_p, void** attr_elem_struc);
ZELK_EXPORT int zelk__proxy_get_attr_general_info(int entity_mask, const char* attr_name, void** attr_elem_struc_p);
ZELK_EXPORT int zelk__proxy_get_attr_units(int attr_num, int* units_p);
ZELK_EXPORT int zelk__proxy_is_user_attr(int entity_mask, const char* attr_name, bool* is_user_attr);
ZELK_EXPORT int zelk__proxy_get_next_attr(int entity, int ignored, int start, int* attr_num, void** attr_elem);
ZELK_EXPORT int zelk__proxy_get_attr_options(const char* attr_name, char*** options, int* count, char** current);
ZELK_EXPORT int zelk__proxy_attr_name_to_option(const char* attr_name, char* opt_name, int opt_name_len);
ZELK_EXPORT int zelk__proxy_get_attr_val(int entity_id, int attr_num, int units, char* text);
ZELK_EXPORT int zelk__proxy_get_attr_default_val(int entity_id, int attr_num, int units, char* text);
ZELK_EXPORT int zelk__proxy_get_fattr_val(int entity_mask, int entity_id, const char* attr_name, int units, char* text);
ZELK_EXPORT int zelk__proxy_rename_folder(const char* from, const char* to);
ZELK_EXPORT int zelk__proxy_delete_folder(const char* path);
ZELK_EXPORT int zelk__proxy_eda_mrk_pkg_type_description(int pkg_type, char* text);

// Running the constraints and naming the checklist
ZELK_EXPORT int zelk__proxy_run_constraints(int id, const char* supplier, const char* constraints);
ZELK_EXPORT int zelk__proxy_set_checklist_name(int chk_id, const char* name);

// Editor windows, configuration window and filtered views
ZELK_EXPORT int zelk__proxy_show_constraint(int edt_num, int chk_id, int act_id, int stpid, const char* constraint);
ZELK_EXPORT int zelk__proxy_close(int edt_num, bool* can_close);
ZELK_EXPORT int zelk__proxy_close_adm_window(int stpid);
ZELK_EXPORT int zelk__proxy_open_adm_window(int stpid, const char* job, const char* step, QWidget* parent);
ZELK_EXPORT int zelk__proxy_is_adm_window_open_by_another_step(int stpid, bool* is_open);
ZELK_EXPORT int zelk__proxy_open_filtered_adm(const char* actions, const char* supplier);
ZELK_EXPORT int zelk__proxy_open_filtered_acm(const char* actions, const char* constraints, const char* supplier);
ZELK_EXPORT int zelk__proxy_open_filtered_dprs(const char* constraints, const char* supplier);
ZELK_EXPORT int zelk__proxy_action_failed(int chk_id, int act_id);

// Classification sets, stages, package types and category images
ZELK_EXPORT int zelk__proxy_get_supplier_names(char*** supplier_names_p, int* supplier_num_p);
ZELK_EXPORT int zelk__proxy_get_supplier_name_from_chklist(int chk_id, char** name);
ZELK_EXPORT int zelk__proxy_get_image_for_category(const char* action, const char* constraint, char* image, char* text);
ZELK_EXPORT int zelk__proxy_get_analysis_stages(char* stages_buf, int buf_sz);
ZELK_EXPORT int zelk__proxy_get_package_type_table(const char* supplier, void** table);
ZELK_EXPORT int zelk__proxy_set_package_type(const char* supplier);

} // extern "C"

static_assert(sizeof(ZelkProxyCallbacks) == ZELK_CALLBACK_SLOTS * sizeof(void*), "16 slots of 8 bytes");

namespace ZELK {

class ZelkAdmWindow;

// ---- Module-wide state of the boundary (created zeroed at load, never freed) ---------------
// The one "Analysis Definition Manager" window, while the host has it open.
extern ZelkAdmWindow* zelkAdmWindow;
extern ZelkGetStpidCb get_stpid_cb;
extern ZelkRunChklistCb run_zelk_chklist_cb;

// The shared parameter value table of the handlers and of the numbered-command senders. Not
// re-entrant: fill it, set the count and hand it to the interpreter before anything else runs.
constexpr int LineValueCapacity = 8;
struct LineValueTable {
    int32_t count;
    LineVal entries[LineValueCapacity];
};
extern LineValueTable line_vals;

// The shared data value table handed to kbn__data_getv / kbn__data_setv (at most two pairs).
constexpr int DataValueCapacity = 2;
struct DataValueTable {
    int32_t count;
    KbnDataVal pairs[DataValueCapacity];
};
extern DataValueTable data_vals;

// ---- The command table registered by zelk__proxy_add_comms ----------------------------------
constexpr int CommandCount = 8;
// The 8 command records in table order, in the interpreter's fixed layout.
const LineCommandDef* commandTable();

// ---- Sending commands --------------------------------------------------------------------
// Whole command line: name and pairs quoted by the interpreter's rule, run with gen__line_act in
// the context of entity id. With response null the line runs without a response pointer; the
// sender may fetch it afterwards with lastCommandResponse.
int sendCommandLine(const QString& name, const QList<QPair<QString, QString>>& params, int id, int a3, int flag,
                    QString* response);
int lastCommandResponse(QString& response);

// Numbered command: the first valueCount entries of line_vals are sent with gen__line_set_vals,
// then the command runs with gen__line_exec_comm; response (nullable) receives its response.
int sendNumberedCommand(const char* name, int valueCount, QString* response);

// The command runner: a command by name with parameters as texts "name=value". Stands where the
// helper library's runner would: same operations, quoting every value.
class CommandRunner {
public:
    // units: those of the values; the interpreter takes every value as text, so none is kept.
    // The default is the no-units code: the host includes this header without the units one.
    explicit CommandRunner(int units = 5);
    int exec(const QString& name, const QStringList& params, bool flag);
    // The response of the last command this runner ran.
    QString response() const { return mResponse; }

private:
    QString mResponse;
};

class Database;

// The whole load of the definition files and the built-in set into the database, verified: 0
// or the load's status (a failed verification included), recorded.
int runLibraryCheck(Database& database);

// Commands queued to run after another one: (command name, its "name=value" texts).
using DeferredCommands = QList<QPair<QString, QStringList>>;
// Runs them in order through a fresh runner each; the first failing status stops the rest.
int runDeferredCommands(const DeferredCommands& commands);

// ---- Classification-set, stage, package-type and category-image services -------------------
// A path that names a folder: neither empty nor a file-system root.
bool isFolderPath(const char* path);
// Copies text (local 8-bit) into a buffer of size bytes; a longer text is cut after its last
// whole character that fits.
int copyBoundedText(char* out, int size, const QString& text);
QString categoryImagePath(const QString& name);
// The illustration name of an analysis action's category for a constraint ("name*": constraints
// that contain name), with the soldering and component-spacing fall-backs; empty when none.
int resolveCategoryImage(const QString& action, const QString& constraint, QString* name);
// The description of the constraint definition of that name; empty for groups and unknown names.
int categoryDescription(const QString& name, QString* text);
// Sends set_package_type with the set and, when not empty, the attribute.
int sendSetPackageType(const char* supplier, const char* attr_name);
// The Constraints tab's filter text for "|"-joined constraint names: each distinct name's
// display name in double quotes, joined by "|".
QString constraintFilterText(const QString& names);

} // namespace ZELK
