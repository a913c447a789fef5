// The module's boundary with the host: the exported C functions, the callback table the host
// fetches, the checklist callback the module keeps and the line-mode command table. The host
// services below the model (the thin host-query exports, the step-id resolver, the sending of
// commands) are in zelk_hostservices.h, which this header includes.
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

#include "zelk_hostservices.h"

class QWidget;

// Room the host provides for zelk__proxy_get_image_for_category: the image path and the
// description (terminators included). Longer texts are cut after their last whole character.
#define ZELK_IMAGE_PATH_SIZE 1024
#define ZELK_CATEGORY_TEXT_SIZE 4096

extern "C" {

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
// The host services (step ids, releasing lists, diagnostic logging, the attribute, library and
// job-entity queries, the checklist's naming) are declared in zelk_hostservices.h.
// Host entry and conventions
ZELK_EXPORT int zelk__proxy_get_callbacks(void** table);
ZELK_EXPORT int zelk__proxy_set_run_zelk_chklist_cb(ZelkRunChklistCb cb);
ZELK_EXPORT int zelk__proxy_add_comms(int ctx);
ZELK_EXPORT int zelk__proxy_dprs_run_test(const char* supplier, const char* groups);

// Running the constraints (naming the checklist: zelk_hostservices.h)
ZELK_EXPORT int zelk__proxy_run_constraints(int id, const char* supplier, const char* constraints);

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

// ---- The command table registered by zelk__proxy_add_comms ----------------------------------
constexpr int CommandCount = 8;
// The 8 command records in table order, in the interpreter's fixed layout.
const LineCommandDef* commandTable();

class Database;

// The whole load of the definition files and the built-in set into the database, verified: 0
// or the load's status (a failed verification included), recorded.
int runLibraryCheck(Database& database);

// ---- Classification-set, stage, package-type and category-image services -------------------
// Copies text (local 8-bit) into a buffer of size bytes; a longer text is cut after its last
// whole character that fits.
int copyBoundedText(char* out, int size, const QString& text);
QString categoryImagePath(const QString& name);
// The illustration name of an analysis action's category for a constraint ("name*": constraints
// that contain name), with the soldering and component-spacing fall-backs; empty when none.
int resolveCategoryImage(const QString& action, const QString& constraint, QString* name);
// The description of the constraint definition of that name; empty for groups and unknown names.
int categoryDescription(const QString& name, QString* text);
// The Constraints tab's filter text for "|"-joined constraint names: each distinct name's
// display name in double quotes, joined by "|".
QString constraintFilterText(const QString& names);
// The member of the virtual category group of that name that applies to the step under the
// current set; empty without such a group or member.
QString resolveVirtualCategory(const QString& name, int stpid);

} // namespace ZELK
