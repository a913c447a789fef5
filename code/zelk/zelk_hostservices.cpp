/*
 * Wraps calls into the host in checked functions that mostly return 0 or the first failing status,
 * and copies answers out after the call behind them has succeeded. Attribute queries build on one
 * another: the library job leads to its attribute table, a name gives a number in that table, and
 * the number gives the definition from which units, class and options are read. Naming a checklist
 * combines these lookups with line-mode commands. The callbacks and the two value tables are
 * shared module state, so a table has to be filled immediately before the call that uses it. The
 * readers of job data at the end report failure as zero instead of a status.
 */
#include "zelk_hostservices.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <cstring>

#include "Units.h"
#include "gen_base_low.h"
#include "kbn_job_features.h"
#include "zelk_errors.h"

using ZELK::isPresent;

namespace ZELK {

ZelkGetStpidCb get_stpid_cb = nullptr;
ZelkRunChklistCb run_zelk_chklist_cb = nullptr;
LineValueTable line_vals = {};
DataValueTable data_vals = {};

} // namespace ZELK

// ================================================================================================
// Host entry
// ================================================================================================

extern "C" {

void zelk__proxy_set_cb(ZelkGetStpidCb cb) { ZELK::get_stpid_cb = cb; }

int zelk__proxy_get_stpid(int id, int* stpid)
{
    // Until a resolver has been registered, or after a null one was passed to zelk__proxy_set_cb,
    // the call fails here and leaves *stpid as it was.
    if (!ZELK::get_stpid_cb)
        return ZELK_ERR_INTERNAL;
    return ZELK::get_stpid_cb(id, stpid);
}

int zelk__proxy_free_list(char** list, int count) { return gen__str_list_text_free(list, count); }

void zelk__proxy_free_text(char* text)
{
    if (text)
        gen__mem_free(text);
}

// Logging counts as enabled when the variable can be read, whatever its text: a value of "0"
// enables it just as "1" does.
int zelk__proxy_log_enabled(void)
{
    char* value = nullptr;
    const int status = gen__ulmar_get_env_var("PYXO_ADM_LOG", &value);
    const int enabled = (status == 0 && value) ? 1 : 0;
    // Released outside the test above, so a text that came with a failing status is freed as well.
    if (value)
        gen__mem_free(value);
    return enabled;
}

} // extern "C"

// ================================================================================================
// Sending commands
// ================================================================================================

namespace ZELK {

int sendCommandLine(const QString& name, const QList<QPair<QString, QString>>& params, int id, int a3, int flag,
                    QString* response)
{
    // The bytes are kept in a named variable because constData() points into them and they must
    // outlive the interpreter call.
    const QByteArray line = genline::buildCommandLine(name, params).toUtf8();
    char* answer = nullptr;
    // A failing status leaves here, before *response is assigned, so the caller's text then keeps
    // its former content. On success a null answer becomes an empty string.
    ZELK_STATUS(gen__line_act(line.constData(), id, a3, 1, 1, flag, response ? &answer : nullptr, -1));
    if (response)
        *response = QString::fromUtf8(answer ? answer : "");
    return 0;
}

int lastCommandResponse(QString& response)
{
    char* answer = nullptr;
    ZELK_STATUS(gen__line_get_response(&answer));
    response = QString::fromUtf8(answer ? answer : "");
    return 0;
}

// The caller has to put its values into line_vals.entries before calling; this function sets the
// count and sends them. With valueCount 3, entries 0 to 2 go out and whatever an earlier command
// left in entries 3 to 7 is ignored. Zero is allowed for a command without values.
int sendNumberedCommand(const char* name, int valueCount, QString* response)
{
    ZELK_CHECK(valueCount >= 0 && valueCount <= LineValueCapacity);
    int cnum = -1;
    // The name is resolved first because both following calls address the command by its number.
    // The values must be set under that number before it is executed.
    ZELK_STATUS(gen__line_name2cnum(name, -1, &cnum));
    line_vals.count = valueCount;
    ZELK_STATUS(gen__line_set_vals(cnum, line_vals.entries, line_vals.count, 0));
    ZELK_STATUS(gen__line_exec_comm(cnum, 0, 0, 0));
    // The execute call has no response parameter, so the answer is fetched separately, before
    // another command can replace it.
    if (response)
        ZELK_STATUS(lastCommandResponse(*response));
    return 0;
}

CommandRunner::CommandRunner(int /*units*/) {}

int CommandRunner::exec(const QString& name, const QStringList& params, bool flag)
{
    // Cleared before anything can fail: after a failed command response() is empty and does not
    // show the answer of the previous one.
    mResponse.clear();
    const QByteArray line = genline::buildCommandLine(name, params).toUtf8();
    char* answer = nullptr;
    ZELK_STATUS(gen__line_act(line.constData(), -1, -1, 1, 1, flag ? 1 : 0, &answer, -1));
    mResponse = QString::fromUtf8(answer ? answer : "");
    return 0;
}

// An empty list succeeds without doing anything. Commands that ran before a failing one are not
// undone, and their responses are lost with their runners.
int runDeferredCommands(const DeferredCommands& commands)
{
    for (const auto& command : commands) {
        CommandRunner runner(UlmarGenerics::Units::NoUnits);
        ZELK_STATUS(runner.exec(command.first, command.second, true));
    }
    return 0;
}

} // namespace ZELK

namespace ZELK {

bool isFolderPath(const char* path)
{
    if (!path || !path[0])
        return false;
    // Cleaning resolves "." and ".." first, so a path such as "/tmp/.." becomes "/" and is refused
    // as a root. The test works on the text alone: whether the folder exists is not checked.
    const QString clean = QDir::cleanPath(QString::fromLocal8Bit(path));
    return !clean.isEmpty() && clean != QLatin1String("/") && !QDir(clean).isRoot();
}
} // namespace ZELK

// ================================================================================================
// Attribute, library and job-entity queries
// ================================================================================================

namespace {

const char kLibraryJob[] = "cartanolib";
const char kAttributeTable[] = "attr";
constexpr int KindJob = 0;
constexpr int KindStep = 1;
constexpr int KindLayer = 3;
constexpr int KindAttributeTable = 9;
constexpr int FeatureBit = 0x40000000;
constexpr int UserAttributeClass = 14;

// Handed out for boolean attributes; the host must not free it.
const char* const kBooleanOptions[] = {"True", "False"};

// The bounds are tested before the table is indexed. With num_kbn_table at 10, ids 1 to 9 can
// match; 0, -1 and 10 give false, as does a table that is still null. Callers therefore cannot
// tell a bad id from an entity of another kind.
bool entityHasKind(int id, int kind)
{
    return id >= 1 && id < num_kbn_table && kbn_table && kbn_table[id].kind == kind;
}

} // namespace

extern "C" {

bool zelk__proxy_is_job(int id) { return entityHasKind(id, KindJob); }
bool zelk__proxy_is_step(int id) { return entityHasKind(id, KindStep); }
bool zelk__proxy_is_layer(int id) { return entityHasKind(id, KindLayer); }

int zelk__proxy_get_parent_id(int id, int* parent_id)
{
    ZELK_CHECK(id != -1);
    int parent = -1;
    // The shared table receives the address of a local variable. That address is stale once the
    // function returns, so the next user of data_vals must fill its pair again before calling the
    // host.
    ZELK::data_vals.pairs[0] = {"parent", &parent};
    ZELK::data_vals.count = 1;
    ZELK_STATUS(kbn__data_getv(id, ZELK::data_vals.pairs, ZELK::data_vals.count));
    *parent_id = parent;
    return 0;
}

int zelk__proxy_get_library_id(int* libid)
{
    ZELK_CHECK_PTR(libid);
    bool exists = false;
    int id = -1;
    ZELK_STATUS(kbn__data_exists(KindJob, kLibraryJob, -1, 0, &exists, &id));
    // A successful query can still report that the job does not exist, so the flag is checked
    // apart from the status.
    ZELK_CHECK(exists);
    *libid = id;
    return 0;
}

int zelk__proxy_get_attr_id(int* atrid_p)
{
    ZELK_CHECK_PTR(atrid_p);
    int libraryId = -1;
    // The attribute table is searched for inside the library job, so a missing library already
    // fails here.
    ZELK_STATUS(zelk__proxy_get_library_id(&libraryId));
    bool exists = false;
    int id = -1;
    ZELK_STATUS(kbn__data_exists(KindAttributeTable, kAttributeTable, libraryId, 0, &exists, &id));
    ZELK_CHECK(exists);
    *atrid_p = id;
    return 0;
}

// A zero status does not prove that the name is known, since the number may still be negative.
// zelk__proxy_get_attr_general_info turns that into an error, while
// zelk__proxy_attr_name_to_option takes it as "no option name".
int zelk__proxy_get_attr_num(int entity_mask, const char* attr_name, int* attr_num_p)
{
    ZELK_CHECK_PTR(attr_num_p);
    int tableId = -1;
    ZELK_STATUS(zelk__proxy_get_attr_id(&tableId));
    int number = -1;
    ZELK_STATUS(kbn__atr_name2num(tableId, attr_name, entity_mask, &number));
    *attr_num_p = number;
    return 0;
}

// The definition pointer is passed on without a null test, so callers check it themselves before
// reading a field. The id handed back is that of the attribute table, not of the attribute.
int zelk__proxy_get_attr_info(int attr_num, int* attr_id_p, void** attr_elem_struc)
{
    ZELK_CHECK_PTR(attr_id_p);
    ZELK_CHECK_PTR(attr_elem_struc);
    int tableId = -1;
    ZELK_STATUS(zelk__proxy_get_attr_id(&tableId));
    ZELK_STATUS(kbn__atr_num2attr(tableId, attr_num, reinterpret_cast<KbnAttrDef**>(attr_elem_struc)));
    *attr_id_p = tableId;
    return 0;
}

// Name to number to definition in one call. Results are collected in locals, and the caller's
// pointer is written after the last check, so it stays unchanged on failure.
int zelk__proxy_get_attr_general_info(int entity_mask, const char* attr_name, void** attr_elem_struc_p)
{
    ZELK_CHECK_PTR(attr_name);
    ZELK_CHECK_PTR(attr_elem_struc_p);
    int attr_num = -1;
    ZELK_STATUS(zelk__proxy_get_attr_num(entity_mask, attr_name, &attr_num));
    ZELK_CHECK(attr_num > -1);
    int tableId = -1;
    void* attr_elem_struc = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_info(attr_num, &tableId, &attr_elem_struc));
    ZELK_CHECK_PTR(attr_elem_struc);
    *attr_elem_struc_p = attr_elem_struc;
    return 0;
}

int zelk__proxy_get_attr_units(int attr_num, int* units_p)
{
    ZELK_CHECK_PTR(units_p);
    int tableId = -1;
    void* attr_elem_struc = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_info(attr_num, &tableId, &attr_elem_struc));
    ZELK_CHECK_PTR(attr_elem_struc);
    *units_p = static_cast<const KbnAttrDef*>(attr_elem_struc)->units;
    return 0;
}

int zelk__proxy_is_user_attr(int entity_mask, const char* attr_name, bool* is_user_attr)
{
    ZELK_CHECK_PTR(is_user_attr);
    void* atr_elem_struc = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_general_info(entity_mask, attr_name, &atr_elem_struc));
    ZELK_CHECK(atr_elem_struc != 0);
    *is_user_attr = static_cast<const KbnAttrDef*>(atr_elem_struc)->attr_class == UserAttributeClass;
    return 0;
}

// One step of an iteration. At the end the status is still 0: *attr_num becomes -1 and *attr_elem
// is not written, so the caller must test the number before using the element.
int zelk__proxy_get_next_attr(int entity, int /*ignored*/, int start, int* attr_num, void** attr_elem)
{
    KbnAttrDef* definition = nullptr;
    ZELK_STATUS(kbn__atr_next(entity, 1, start, attr_num, &definition));
    if (!isPresent(definition))
        *attr_num = -1;
    else
        *attr_elem = definition;
    return 0;
}

int zelk__proxy_get_attr_options(const char* attr_name, char*** options, int* count, char** current)
{
    *options = nullptr;
    *count = 0;
    int attrNum = -1;
    ZELK_STATUS(zelk__proxy_get_attr_num(-1, attr_name, &attrNum));
    int tableId = -1;
    void* attr_elem_struc = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_info(attrNum, &tableId, &attr_elem_struc));
    ZELK_CHECK_PTR(attr_elem_struc);
    // The source of the list depends on the attribute type: option attributes ask the host for
    // their definition, boolean ones get the fixed pair, and text attributes must bring at least
    // one option. Other types succeed with the null list and zero count set at the start.
    switch (static_cast<const KbnAttrDef*>(attr_elem_struc)->type) {
    case KBN_ATTR_OPTION:
        ZELK_STATUS(kbn__atr_get_opt_definition(attr_name, options, count, current, 0));
        return 0;
    case KBN_ATTR_BOOL:
        *options = const_cast<char**>(kBooleanOptions);
        *count = 2;
        return 0;
    case KBN_ATTR_TEXT: {
        char** txt_opts = nullptr;
        int num_txt_opts = 0;
        int index = -1;
        // The five null arguments are results this query does not need. What it keeps is the
        // option list, its length and the index of the current option.
        ZELK_STATUS(kbn__atr_get_text_with_opts_definition(attr_name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           &txt_opts, &num_txt_opts, &index));
        // An index outside the list falls back to the first option: with three options, index 2
        // gives the third, while -1 or 3 gives the first.
        ZELK_CHECK_AS(num_txt_opts > 0 && isPresent(txt_opts), "num_txt_opts > 0 && ((ullong)(txt_opts) > 1000)",
                      ZELK_ERR_INTERNAL);
        *options = txt_opts;
        *count = num_txt_opts;
        *current = (index >= 0 && index < num_txt_opts) ? txt_opts[index] : txt_opts[0];
        return 0;
    }
    default:
        return 0;
    }
}

int zelk__proxy_attr_name_to_option(const char* attr_name, char* opt_name, int opt_name_len)
{
    ZELK_CHECK_AS(isPresent(attr_name) && isPresent(opt_name),
                  "((ullong)(attr_name) > 1000) && ((ullong)(opt_name) > 1000)", ZELK_ERR_INTERNAL);
    // Emptied first, so that the early returns below for an unknown or non-boolean attribute
    // report "no option name" with status 0.
    opt_name[0] = '\0';
    const int attr_name_len = static_cast<int>(std::strlen(attr_name));
    // A short buffer fails: an empty answer would read as "no option name".
    ZELK_CHECK_AS(opt_name_len >= attr_name_len, "opt_name_len >= attr_name_len", ZELK_ERR_INTERNAL);

    int attrNum = -1;
    ZELK_STATUS(zelk__proxy_get_attr_num(-1, attr_name, &attrNum));
    if (attrNum < 0)
        return 0;
    int tableId = -1;
    void* attr_elem_struc = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_info(attrNum, &tableId, &attr_elem_struc));
    ZELK_CHECK_PTR(attr_elem_struc);
    if (static_cast<const KbnAttrDef*>(attr_elem_struc)->type != KBN_ATTR_BOOL)
        return 0;

    // The option name is the attribute name without underscores and dots, other characters keeping
    // their order and case: ".no_pop" becomes "nopop".
    int length = 0;
    for (const char* c = attr_name; *c; ++c) {
        if (*c != '_' && *c != '.')
            opt_name[length++] = *c;
    }
    opt_name[length] = '\0';
    return 0;
}

int zelk__proxy_get_attr_val(int entity_id, int attr_num, int units, char* text)
{
    ZELK_STATUS(kbn__etr_get_val_str_by_units(entity_id, attr_num, text, units));
    return 0;
}

// The default is first turned into a value and then into text. The requested units are not used:
// the conversion is called with fixed arguments.
int zelk__proxy_get_attr_default_val(int entity_id, int attr_num, int /*units*/, char* text)
{
    KbnAttrVal value{};
    ZELK_STATUS(kbn__atr_def2val(entity_id, attr_num, &value));
    // The status is held back until the value has been freed. Checking it at once would leave the
    // function on failure and skip the release.
    const int status = kbn__atr_get_val_str_by_units2(entity_id, &value, text, 0, 0);
    kbn__atr_val_free(entity_id, &value);
    ZELK_STATUS(status);
    return 0;
}

int zelk__proxy_get_fattr_val(int entity_mask, int entity_id, const char* attr_name, int units, char* text)
{
    int parent = -1;
    ZELK_STATUS(zelk__proxy_get_parent_id(entity_id, &parent));
    // A component's values are not read from the job: every entry answers "no value".
    KbnAttrVal noValue{};
    noValue.attr_num = -1;
    // The array is indexed by attribute number, hence its fixed size and the range checks on
    // attr_num below. Each entry starts as "no value", so without the feature bit the text is made
    // from such an entry.
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES, noValue);
    if (entity_mask & FeatureBit)
        ZELK_STATUS(kbn__fatr_get_f(parent, -1, entity_id, values.data()));
    int attr_num = -1;
    ZELK_STATUS(zelk__proxy_get_attr_num(entity_mask, attr_name, &attr_num));
    ZELK_CHECK(attr_num > -1);
    ZELK_CHECK(attr_num < KBN_MAX_ATTRIBUTES);
    // The values belong to a feature of the parent, so the parent is the entity that interprets
    // them.
    ZELK_STATUS(kbn__fatr_get_strs_by_units(parent, &values[static_cast<size_t>(attr_num)], units, attr_name, 0, text));
    return 0;
}

int zelk__proxy_rename_folder(const char* from, const char* to)
{
    // Both paths are checked before the host is called, so a refused target leaves the source
    // folder untouched. The paths are then passed on as given, not in their cleaned form.
    ZELK_CHECK(ZELK::isFolderPath(from) && ZELK::isFolderPath(to));
    ZELK_STATUS(gen__fs_rename(from, to));
    return 0;
}

int zelk__proxy_delete_folder(const char* path)
{
    ZELK_CHECK(ZELK::isFolderPath(path));
    ZELK_STATUS(gen__fs_deldir(path, 0));
    return 0;
}

int zelk__proxy_eda_mrk_pkg_type_description(int pkg_type, char* text)
{
    // The host's text is copied into the caller's buffer and then freed here, so the caller has
    // nothing to release. The buffer must offer ZELK_PKG_TYPE_DESCRIPTION_SIZE bytes.
    char* description = kbn__eda_mrk_pkg_type_description(pkg_type);
    ZELK_CHECK_PTR(description);
    gen__str_ncpy(text, description, ZELK_PKG_TYPE_DESCRIPTION_SIZE);
    gen__mem_free(description);
    return 0;
}

} // extern "C"

// ================================================================================================
// Naming the checklist
// ================================================================================================

namespace {

constexpr int MaxChecklistName = 64;

// The editor group showing the step, -1 when no editor shows it.
int editorGroupOfStep(const QByteArray& job, const QByteArray& step, int& group)
{
    group = -1;
    QString response;
    ZELK_STATUS(ZELK::sendCommandLine(QStringLiteral("editor_group"),
                                      {{QStringLiteral("job"), QString::fromLocal8Bit(job)},
                                       {QStringLiteral("is_step"), QStringLiteral("yes")},
                                       {QStringLiteral("name"), QString::fromLocal8Bit(step)}},
                                      -1, -1, 1, &response));
    // An answer that is not a number, or is negative, leaves group at -1 and still counts as
    // success; " 4\n" is trimmed and gives group 4. An error status means that the command itself
    // failed.
    bool ok = false;
    const int number = response.trimmed().toInt(&ok);
    if (ok && number >= 0)
        group = number;
    return 0;
}

// The host writes straight into the caller's buffer, which both callers size with KBN_NAME_SIZE.
int nameOf(int id, char* name)
{
    ZELK::data_vals.pairs[0] = {"name", name};
    ZELK::data_vals.count = 1;
    ZELK_STATUS(kbn__data_getv(id, ZELK::data_vals.pairs, ZELK::data_vals.count));
    return 0;
}

int parentOf(int id, int& parent)
{
    ZELK::data_vals.pairs[0] = {"parent", &parent};
    ZELK::data_vals.count = 1;
    ZELK_STATUS(kbn__data_getv(id, ZELK::data_vals.pairs, ZELK::data_vals.count));
    return 0;
}

} // namespace

extern "C" {

// Gives the checklist a name that another one in the same step may already hold. The holder's
// window is closed first, then the new checklist is renamed, then the old one is closed, and last
// the new one is marked temporary. A failure stops the sequence where it is; steps already done
// are not reversed.
int zelk__proxy_set_checklist_name(int chk_id, const char* name)
{
    ZELK_CHECK_PTR(name);
    // The length is counted in bytes, so 63 is the longest accepted name and a character encoded
    // in several bytes uses up several of them.
    if (std::strlen(name) >= MaxChecklistName) {
        gen__log_write("ERROR", "name of checklist too long %s", name);
        return ZELK_ERR_CHKLIST_NAME;
    }
    int stepId = -1;
    ZELK_STATUS(parentOf(chk_id, stepId));
    bool exists = false;
    int actions = 0;
    int oldId = -1;
    ZELK_STATUS(kbn__act_chklist_exists(name, stepId, &exists, &actions, &oldId));
    // If the holder of the name is the checklist itself, nothing is replaced: with chk_id 15, a
    // holder 12 is replaced, but a holder 15 is not. Without the last test the function would
    // close the very checklist it has just named.
    const bool replaces = exists && oldId != -1 && oldId != chk_id;
    if (replaces) {
        char stepName[KBN_NAME_SIZE] = {};
        char jobName[KBN_NAME_SIZE] = {};
        int jobId = -1;
        // The editor is looked up by job and step name, so the ids are followed upwards from step
        // to job. The queries share one table and must run one after the other.
        ZELK_STATUS(nameOf(stepId, stepName));
        ZELK_STATUS(parentOf(stepId, jobId));
        ZELK_STATUS(nameOf(jobId, jobName));
        int group = -1;
        ZELK_STATUS(editorGroupOfStep(jobName, stepName, group));
        // The window is addressed by name, so it is closed while that name still belongs to the
        // old checklist. When no editor shows the step there is no window to close and the command
        // is left out.
        if (group >= 0)
            ZELK_STATUS(ZELK::sendCommandLine(QStringLiteral("adm_close"),
                                              {{QStringLiteral("adm"), QString::fromLocal8Bit(name)},
                                               {QStringLiteral("mode"), QStringLiteral("destroy")}},
                                              group, -1, 1, nullptr));
    }
    // Renamed before the old one goes: a refused rename leaves the old checklist in place.
    ZELK::data_vals.pairs[0] = {"name", const_cast<char*>(name)};
    ZELK::data_vals.count = 1;
    if (kbn__data_setv(chk_id, ZELK::data_vals.pairs, ZELK::data_vals.count) != 0) {
        // The catalog text serves as the format of the log call, so a translation must keep
        // exactly one %s for the name.
        const QByteArray text =
            ZELK::catalogText("zelk_proxy", 3624, "error occurred while creating checklist - %s").toLocal8Bit();
        gen__log_write("ERROR", text.constData(), name);
        return ZELK_ERR_INTERNAL;
    }
    // Closed by id, because by now the new checklist carries the same name.
    if (replaces)
        ZELK_STATUS(kbn__data_close(oldId));
    ZELK_STATUS(kbn__data_temporary_set(chk_id, 1));
    return 0;
}

} // extern "C"

// ================================================================================================
// Job data for the calculated factors
// ================================================================================================

namespace ZELK {

namespace {

// The layer-list arguments the host expects: copper layers (7) of the board context (1) on any
// side (-1).
constexpr int CopperLayers = 7;
constexpr int BoardContext = 1;
constexpr int AnySide = -1;
// Attribute lookups on a layer.
constexpr int LayerEntityMask = 8;

} // namespace

bool readNamedInt(int id, const char* name, int& out)
{
    int value = -1;
    // A pair of its own is used in place of data_vals, so this reader can be called without
    // disturbing values prepared there. On failure out keeps its former value.
    KbnDataVal pair{name, &value};
    if (kbn__data_getv(id, &pair, 1) != 0)
        return false;
    out = value;
    return true;
}

QVariant readJobLayerCount(int stepId)
{
    int jobId = -1;
    int layerList = -1;
    int count = 0;
    // The step leads to its job, the job to its layer list, and the list to the count. The chain
    // stops at the first query that fails, so a later one does not run with an id of -1.
    if (!readNamedInt(stepId, "parent", jobId) || !readNamedInt(jobId, "job_lstid", layerList) ||
        kbn__lst_lyr_num(layerList, 0, CopperLayers, BoardContext, AnySide, &count) != 0)
        return QVariant(0);
    return QVariant(count);
}

QVariant readJobMinCopperWeight(int stepId)
{
    // Marks that no weight has been found. A double holds this number exactly, so the equality
    // test at the end is reliable.
    constexpr double NoWeightYet = 2147483647.0;
    double minimum = NoWeightYet;
    int cursor = 0;
    for (;;) {
        int layer = -1;
        // The host advances the cursor, and a layer of -1 ends the loop. A failing call gives 0.0
        // even when earlier layers had a weight, so a minimum over part of the layers is not
        // returned.
        if (kbn__lst_lyr_next_id(stepId, 0, CopperLayers, BoardContext, AnySide, &cursor, nullptr, &layer) != 0)
            return QVariant(0.0);
        if (layer == -1)
            break;
        int attrNum = -1;
        if (kbn__atr_num(layer, ".copper_weight", LayerEntityMask, &attrNum) != 0)
            return QVariant(0.0);
        // A layer without the attribute is skipped, not counted as zero: weights of 2.0, none and
        // 0.5 give 0.5.
        if (attrNum < 0)
            continue;
        KbnAttrDef* definition = nullptr;
        KbnAttrVal value{};
        if (kbn__atr_num2attr(layer, attrNum, &definition) != 0 || kbn__etr_get_val(layer, attrNum, &value) != 0)
            return QVariant(0.0);
        // The definition is tested for null before its fields are read, and the type must be float
        // because fval is read next.
        const bool copperWeight =
            definition && definition->type == KBN_ATTR_FLOAT && UlmarGenerics::Units::isCopperUnits(definition->units);
        ZELK_CHECK_OR(copperWeight, QVariant(0.0));
        // Weights are brought to one unit before they are compared; otherwise a thickness in
        // microns would be measured against ounces per square foot.
        double weight = value.fval;
        if (definition->units == UlmarGenerics::Units::CopperMicron)
            weight = UlmarGenerics::Units::units2Units(weight, UlmarGenerics::Units::CopperMicron,
                                                       UlmarGenerics::Units::CopperOzPerSqFt);
        minimum = std::min(minimum, weight);
    }
    return QVariant(minimum == NoWeightYet ? 0.0 : minimum);
}

} // namespace ZELK
