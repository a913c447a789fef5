// The host services below the model: the thin exports through which the module asks the host
// about its jobs (step ids, entities, attributes, folders, package-type descriptions, its
// diagnostic logging) and names a checklist, the sending of line-mode commands through the
// host's interpreter with the shared value buffers, and two readers of job data. Model files
// reach the host through this header alone; zelk_proxy.h includes it, so that the 46 exports are
// declared together. Conventions as in zelk_proxy.h.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "gen_line.h"
#include "kbn_job_model.h"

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
extern "C" {

// The host's step-id resolver.
typedef int (*ZelkGetStpidCb)(int id, int* stpid);
// The host's checklist callback, through which a built checklist is run.
typedef int (*ZelkRunChklistCb)(int stpid, int chk_id, int act_info, const char* chk_name);

// Host entry: the step-id resolver, releasing what the module handed out, diagnostic logging
ZELK_EXPORT void zelk__proxy_set_cb(ZelkGetStpidCb cb);
ZELK_EXPORT int zelk__proxy_get_stpid(int id, int* stpid);
ZELK_EXPORT int zelk__proxy_free_list(char** list, int count);
ZELK_EXPORT void zelk__proxy_free_text(char* text);
ZELK_EXPORT int zelk__proxy_log_enabled(void);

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

// Naming the checklist
ZELK_EXPORT int zelk__proxy_set_checklist_name(int chk_id, const char* name);

} // extern "C"

namespace ZELK {

// ---- Module-wide state (created zeroed at load, never freed) --------------------------------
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

// Commands queued to run after another one: (command name, its "name=value" texts).
using DeferredCommands = QList<QPair<QString, QStringList>>;
// Runs them in order through a fresh runner each; the first failing status stops the rest.
int runDeferredCommands(const DeferredCommands& commands);

// A path that names a folder: neither empty nor a file-system root.
bool isFolderPath(const char* path);

// ---- Job data for the calculated factors and the creation log ---------------------------------
// The named integer of a job entity (kbn__data_getv); false when the host cannot tell.
bool readNamedInt(int id, const char* name, int& out);
// Copper layers of the step's job (board context, all sides), as an integer; 0 when the host
// cannot tell.
QVariant readJobLayerCount(int stepId);
// The smallest ".copper_weight" of the step's copper layers in oz/ft^2 (units code 30), as a
// double; 0.0 when no layer carries it or the host cannot tell.
QVariant readJobMinCopperWeight(int stepId);

} // namespace ZELK
