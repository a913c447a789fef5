#include "zelk_proxy.h"

#include <QByteArray>

#include <cstring>
#include <vector>

#include "gen_base_low.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_editors.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_run.h"

using ZELK::isPresent;

namespace ZELK {

ZelkAdmWindow* zelkAdmWindow = nullptr;
ZelkGetStpidCb get_stpid_cb = nullptr;
ZelkRunChklistCb run_zelk_chklist_cb = nullptr;
LineValueTable line_vals = {};
DataValueTable data_vals = {};

} // namespace ZELK

// ================================================================================================
// The command table
// ================================================================================================

namespace {

// zelk_load_library: the definitions and the built-in set read and verified by a database of its
// own, so the facade's database is left as it is.
int loadLibraryHandler(int /*ctx*/, int /*stpid*/)
{
    ZELK::Database database;
    ZELK_STATUS(ZELK::runLibraryCheck(database));
    return 0;
}

// The editor-window handlers; defined with the editor-window exports.
int constraintsEditorHandler(int ctx, int stpid);
int filterConstraintsHandler(int ctx, int stpid);
int openSetAttrHandler(int ctx, int stpid);
int openAdmHandler(int ctx, int stpid);

// Handlers whose work other parts of the module bring; defined at the end of this file.
int pendingCommand(int index, int ctx);
template <int Index>
int pendingHandler(int ctx, int /*stpid*/)
{
    return pendingCommand(Index, ctx);
}

const char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789+-_.";
const char* const kModeOptions[] = {"create", "run"};
const char* const kEditorOps[] = {"none", "open", "hide", "close"};
const char* const kNoYes[] = {"no", "yes"};

constexpr LineCommandParam textParam(const char* name, int maxLength, const char* allowedChars = nullptr)
{
    LineCommandParam p{};
    p.kind = GEN_LINE_KIND_TEXT;
    p.name = name;
    p.default_value = "";
    p.allowed_chars = allowedChars;
    p.max_length = maxLength;
    return p;
}

template <int N>
constexpr LineCommandParam optionParam(const char* name, const char* const (&options)[N])
{
    LineCommandParam p{};
    p.kind = GEN_LINE_KIND_OPTION;
    p.name = name;
    p.default_value = options[0];
    p.options = options;
    p.option_count = N;
    return p;
}

const LineCommandParam kRunParams[] = {
    textParam("supplier", 64),       textParam("stages", 1400),          textParam("constraints", 1400),
    textParam("job", 64, kNameChars), textParam("step", 64, kNameChars), optionParam("mode", kModeOptions),
};
const LineCommandParam kEditorParams[] = {optionParam("op", kEditorOps)};
const LineCommandParam kFilterParams[] = {textParam("constraints", 5000)};
const LineCommandParam kOpenAcmParams[] = {
    textParam("actions", 64), textParam("constraints", 1400), textParam("supplier", 64),
    textParam("outputfolder", 1400),
};
const LineCommandParam kOpenSetAttrParams[] = {textParam("constraints", 1400), textParam("supplier", 64)};
const LineCommandParam kOpenAdmParams[] = {textParam("actions", 64), textParam("supplier", 64)};
const LineCommandParam kDprsRunParams[] = {
    textParam("groups", 1400), textParam("supplier", 64), optionParam("overwrite", kNoYes),
    optionParam("highlight", kNoYes),
};

template <int N>
constexpr LineCommandDef command(const char* name, LineCommandHandler handler, const LineCommandParam (&params)[N])
{
    LineCommandDef c{};
    c.name = name;
    c.handler = handler;
    c.params = params;
    c.param_count = N;
    return c;
}

constexpr LineCommandDef commandWithoutParams(const char* name, LineCommandHandler handler)
{
    LineCommandDef c{};
    c.name = name;
    c.handler = handler;
    return c;
}

const LineCommandDef kCommands[ZELK::CommandCount] = {
    commandWithoutParams("zelk_load_library", loadLibraryHandler),
    command("zelk_run", ZELK::zelkRunHandler, kRunParams),
    command("zelk_constraints_editor", constraintsEditorHandler, kEditorParams),
    command("zelk_filter_constraints", filterConstraintsHandler, kFilterParams),
    command("zelk_open_acm", pendingHandler<4>, kOpenAcmParams),
    command("zelk_open_set_attr", openSetAttrHandler, kOpenSetAttrParams),
    command("zelk_open_adm", openAdmHandler, kOpenAdmParams),
    command("zelk_dprs_run", pendingHandler<7>, kDprsRunParams),
};

int zelk__proxy_is_manager_ok(bool* is_ok)
{
    ZELK_CHECK_PTR(is_ok);
    *is_ok = false;
    *is_ok = ZELK::SingleToneManager::GetInstance()->isOk();
    return 0;
}

// Exports and callback-table functions whose work other parts of the module bring.
int notAvailableYet(const char* what);
int zelk__proxy_supplier_summary(char* supplier_name, char* file_name);
int zelk__proxy_set_current_suppliers(char** names, int count);

} // namespace

const LineCommandDef* ZELK::commandTable() { return kCommands; }

// ================================================================================================
// Host entry and callbacks
// ================================================================================================

extern "C" {

void zelk__proxy_set_cb(ZelkGetStpidCb cb) { ZELK::get_stpid_cb = cb; }

int zelk__proxy_get_stpid(int id, int* stpid)
{
    if (!ZELK::get_stpid_cb)
        return ZELK_ERR_INTERNAL;
    return ZELK::get_stpid_cb(id, stpid);
}

int zelk__proxy_set_run_zelk_chklist_cb(ZelkRunChklistCb cb)
{
    ZELK::run_zelk_chklist_cb = cb;
    return 0;
}

int zelk__proxy_get_callbacks(void** table)
{
    std::memset(table, 0, sizeof(ZelkProxyCallbacks));
    auto* callbacks = reinterpret_cast<ZelkProxyCallbacks*>(table);
    callbacks->show_constraint = zelk__proxy_show_constraint;
    callbacks->close = zelk__proxy_close;
    callbacks->close_adm_window = zelk__proxy_close_adm_window;
    callbacks->open_adm_window = zelk__proxy_open_adm_window;
    callbacks->is_manager_ok = zelk__proxy_is_manager_ok;
    callbacks->get_supplier_names = zelk__proxy_get_supplier_names;
    callbacks->is_adm_window_open_by_another_step = zelk__proxy_is_adm_window_open_by_another_step;
    callbacks->get_supplier_name_from_chklist = zelk__proxy_get_supplier_name_from_chklist;
    callbacks->open_filtered_adm = zelk__proxy_open_filtered_adm;
    callbacks->supplier_summary = zelk__proxy_supplier_summary;
    callbacks->get_image_for_category = zelk__proxy_get_image_for_category;
    callbacks->set_current_suppliers = zelk__proxy_set_current_suppliers;
    callbacks->get_analysis_stages = zelk__proxy_get_analysis_stages;
    callbacks->get_package_type_table = zelk__proxy_get_package_type_table;
    callbacks->add_comms = zelk__proxy_add_comms;
    callbacks->set_cb = zelk__proxy_set_cb;
    return 0;
}

int zelk__proxy_add_comms(int ctx)
{
    ZELK_STATUS(gen__line_add_comms(kCommands, ZELK::CommandCount, ctx));
    return 0;
}

int zelk__proxy_free_list(char** list, int count) { return gen__str_list_text_free(list, count); }

void zelk__proxy_free_text(char* text)
{
    if (text)
        gen__mem_free(text);
}

int zelk__proxy_log_enabled(void)
{
    char* value = nullptr;
    const int status = gen__ulmar_get_env_var("PYXO_ADM_LOG", &value);
    const int enabled = (status == 0 && value) ? 1 : 0;
    if (value)
        gen__mem_free(value);
    return enabled;
}

int zelk__proxy_dprs_run_test(const char* supplier, const char* groups)
{
    ZELK::CommandRunner runner(5);
    const QStringList params{
        QStringLiteral("groups=") + QString::fromUtf8(groups ? groups : ""),
        QStringLiteral("supplier=") + QString::fromUtf8(supplier ? supplier : ""),
        QStringLiteral("overwrite=yes"),
        QStringLiteral("highlight=yes"),
    };
    ZELK_STATUS(runner.exec(QStringLiteral("zelk_dprs_run"), params, true));
    return 0;
}

} // extern "C"

// ================================================================================================
// Sending commands
// ================================================================================================

namespace ZELK {

int sendCommandLine(const QString& name, const QList<QPair<QString, QString>>& params, int id, int a3,
                    int flag, QString* response)
{
    const QByteArray line = genline::buildCommandLine(name, params).toUtf8();
    char* answer = nullptr;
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

int sendNumberedCommand(const char* name, int valueCount, QString* response)
{
    ZELK_CHECK(valueCount >= 0 && valueCount <= LineValueCapacity);
    int cnum = -1;
    ZELK_STATUS(gen__line_name2cnum(name, -1, &cnum));
    line_vals.count = valueCount;
    ZELK_STATUS(gen__line_set_vals(cnum, line_vals.entries, line_vals.count, 0));
    ZELK_STATUS(gen__line_exec_comm(cnum, 0, 0, 0));
    if (response)
        ZELK_STATUS(lastCommandResponse(*response));
    return 0;
}

CommandRunner::CommandRunner(int /*units*/) {}

int CommandRunner::exec(const QString& name, const QStringList& params, bool flag)
{
    mResponse.clear();
    const QByteArray line = genline::buildCommandLine(name, params).toUtf8();
    char* answer = nullptr;
    ZELK_STATUS(gen__line_act(line.constData(), -1, -1, 1, 1, flag ? 1 : 0, &answer, -1));
    mResponse = QString::fromUtf8(answer ? answer : "");
    return 0;
}

int runLibraryCheck(Database& database)
{
    // The load raises when the definitions or the built-in set fail their checks.
    ZELK_STATUS(guardedStatus([&] { return database.load(); }));
    return 0;
}

int runDeferredCommands(const DeferredCommands& commands)
{
    for (const auto& command : commands) {
        CommandRunner runner(5);
        ZELK_STATUS(runner.exec(command.first, command.second, true));
    }
    return 0;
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
    ZELK_CHECK(exists);
    *libid = id;
    return 0;
}

int zelk__proxy_get_attr_id(int* atrid_p)
{
    ZELK_CHECK_PTR(atrid_p);
    int libraryId = -1;
    ZELK_STATUS(zelk__proxy_get_library_id(&libraryId));
    bool exists = false;
    int id = -1;
    ZELK_STATUS(kbn__data_exists(KindAttributeTable, kAttributeTable, libraryId, 0, &exists, &id));
    ZELK_CHECK(exists);
    *atrid_p = id;
    return 0;
}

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
        ZELK_STATUS(kbn__atr_get_text_with_opts_definition(attr_name, nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, &txt_opts, &num_txt_opts, &index));
        ZELK_CHECK_AS(num_txt_opts > 0 && isPresent(txt_opts),
                       "num_txt_opts > 0 && ((ullong)(txt_opts) > 1000)", ZELK_ERR_INTERNAL);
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
    opt_name[0] = '\0';
    const int attr_name_len = static_cast<int>(std::strlen(attr_name));
    // A short buffer is the host's slip, not a failure: it gets the empty text.
    ZELK_CHECK_AS(opt_name_len >= attr_name_len, "opt_name_len >= attr_name_len", 0);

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

int zelk__proxy_get_attr_default_val(int entity_id, int attr_num, int /*units*/, char* text)
{
    KbnAttrVal value{};
    ZELK_STATUS(kbn__atr_def2val(entity_id, attr_num, &value));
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
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES, noValue);
    if (entity_mask & FeatureBit)
        ZELK_STATUS(kbn__fatr_get_f(parent, -1, entity_id, values.data()));
    int attr_num = -1;
    ZELK_STATUS(zelk__proxy_get_attr_num(entity_mask, attr_name, &attr_num));
    ZELK_CHECK(attr_num > -1);
    ZELK_CHECK(attr_num < KBN_MAX_ATTRIBUTES);
    ZELK_STATUS(kbn__fatr_get_strs_by_units(parent, &values[static_cast<size_t>(attr_num)], units, attr_name, 0,
                                             text));
    return 0;
}

int zelk__proxy_rename_folder(const char* from, const char* to)
{
    ZELK_STATUS(gen__fs_rename(from, to));
    return 0;
}

int zelk__proxy_delete_folder(const char* path)
{
    ZELK_STATUS(gen__fs_deldir(path, 0));
    return 0;
}

int zelk__proxy_eda_mrk_pkg_type_description(int pkg_type, char* text)
{
    char* description = kbn__eda_mrk_pkg_type_description(pkg_type);
    ZELK_CHECK_PTR(description);
    gen__str_ncpy(text, description, ZELK_PKG_TYPE_DESCRIPTION_SIZE);
    gen__mem_free(description);
    return 0;
}

} // extern "C"

// ================================================================================================
// Editor windows and filtered views
//
// The exports open, close and narrow the "Analysis Definition Manager" window; the work on the
// step's panel runs in the module's own commands, which the host interpreter routes back here.
// ================================================================================================

namespace {

constexpr int OpEditorNone = 0;
constexpr int OpEditorOpen = 1;
constexpr int OpEditorHide = 2;
constexpr int OpEditorClose = 3;

// The text values of the running command by parameter name, in the order asked (empty when a
// value was not given).
int readTextValues(int ctx, std::initializer_list<const char*> names, QStringList& values)
{
    char* texts[ZELK::LineValueCapacity] = {};
    const int n = static_cast<int>(names.size());
    ZELK_CHECK(n <= ZELK::LineValueCapacity);
    int i = 0;
    for (const char* name : names) {
        ZELK::line_vals.entries[i] = {name, &texts[i], nullptr};
        ++i;
    }
    ZELK::line_vals.count = n;
    const int status = gen__line_get_vals(ctx, ZELK::line_vals.entries, ZELK::line_vals.count, -1);
    values.clear();
    for (int k = 0; k < n; ++k) {
        values << QString::fromUtf8(texts[k] ? texts[k] : "");
        if (texts[k])
            gen__mem_free(texts[k]);
    }
    ZELK_STATUS(status);
    return 0;
}

QStringList splitNames(const QString& joined) { return joined.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

} // namespace

namespace ZELK {

// The Constraints tab's filter text for "|"-joined constraint names: each distinct name's display
// name in double quotes, joined by "|".
QString constraintFilterText(const QString& names)
{
    QStringList list = splitNames(names);
    list.removeDuplicates();
    return SingleToneManager::GetInstance()->getIcDefFilter(list);
}

} // namespace ZELK

namespace {

int constraintsEditorHandler(int ctx, int stpid)
{
    int32_t op = OpEditorNone;
    ZELK::line_vals.entries[0] = {"op", &op, nullptr};
    ZELK::line_vals.count = 1;
    ZELK_STATUS(gen__line_get_vals(ctx, ZELK::line_vals.entries, ZELK::line_vals.count, -1));
    ZELK_CHECK_AS(ZELK::SingleToneManager::GetInstance()->isOk(), "zelkManager.isOk()", ZELK_ERR_DB_NOT_LOADED);
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    switch (op) {
    case OpEditorNone:
        return 0;
    case OpEditorOpen: {
        ZELK::ZELKEditors* editor = edtManager->getEditor(stpid);
        ZELK_CHECK_PTR(editor);
        QString units;
        ZELK_STATUS(ZELK::sendCommandLine(QStringLiteral("get_units"), {}, stpid, -1, 0, &units));
        editor->unitsChanged(units.compare(QLatin1String("inch"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        const QByteArray address =
            QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(editor)));
        ZELK_STATUS(gen__line_set_response(address.constData()));
        return 0;
    }
    case OpEditorHide: {
        ZELK::ZELKEditors* editor = edtManager->getEditor(stpid);
        ZELK_CHECK_PTR(editor);
        editor->hide();
        return 0;
    }
    case OpEditorClose:
        edtManager->removeEditor(stpid);
        return 0;
    default:
        ZELK_CHECK_AS(false, "0!=0", ZELK_ERR_INTERNAL);
    }
    return 0;
}

int filterConstraintsHandler(int ctx, int stpid)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"constraints"}, values));
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    ZELK_CHECK_AS(isPresent(edtManager), "((ullong)(edtManager) > 1000)", ZELK_ERR_NO_EDITOR);
    ZELK_CHECK_AS(edtManager->isEditorExist(stpid), "edtManager->isEditorExist(group) == true", ZELK_ERR_NO_EDITOR);
    ZELK::ZELKEditors* edt = edtManager->getEditor(stpid);
    ZELK_CHECK_AS(isPresent(edt), "((ullong)(edt) > 1000)", ZELK_ERR_NO_EDITOR);
    return ZELK::guardedStatus([&] {
        edt->setConstraintFilter(ZELK::constraintFilterText(values.at(0)));
        return 0;
    });
}

int openAdmHandler(int ctx, int stpid)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"actions", "supplier"}, values));
    const QStringList actions = splitNames(values.at(0));
    if (actions.isEmpty())
        return 0;
    return ZELK::guardedStatus([&] {
        ZELK::CategoryDefSet* categoryDefSet = ZELK::SingleToneManager::GetInstance()->getCategoryDefSet();
        ZELK_CHECK_PTR(categoryDefSet);
        const QString constraints = categoryDefSet->getData().getConstraintsOfActions(actions).join(QLatin1Char('|'));
        ZELK::ZELKEditors* edt = ZELK::EditorManager::GetInstance()->getEditor(stpid);
        ZELK_CHECK_PTR(edt);
        edt->selectSupplier(values.at(1));
        edt->setConstraintFilter(ZELK::constraintFilterText(constraints));
        return 0;
    });
}

int openSetAttrHandler(int ctx, int /*stpid*/)
{
    QStringList values;
    ZELK_STATUS(readTextValues(ctx, {"constraints", "supplier"}, values));
    // The tables are marked on the open window; without one there is nothing to show them on.
    ZELK_CHECK_PTR_OR(ZELK::zelkAdmWindow, ZELK_ERR_INTERNAL);
    return ZELK::guardedStatus([&] {
        ZELK::ConstraintDefSet* constraintDefSet = ZELK::SingleToneManager::GetInstance()->getConstraintDefSet();
        ZELK_CHECK_PTR(constraintDefSet);
        const QStringList groups = constraintDefSet->getDPRSGroups(values.at(0));
        ZELK::zelkAdmWindow->setCurrentTab(ZELK::AttributeAssignmentTab);
        ZELK::zelkAdmWindow->setConstraintsFilter(groups);
        return 0;
    });
}

// The filtered views share one form: the supplier is required, the parameters go in the order
// actions, constraints, supplier, and any response of the command is a failure.
int openFiltered(const char* command, const char* actions, const char* constraints, const char* supplier, bool flag)
{
    const QString supplierStr = QString::fromLocal8Bit(supplier ? supplier : "");
    ZELK_CHECK_AS(!supplierStr.isEmpty(), "!supplierStr.isEmpty()", ZELK_ERR_UNKNOWN_SET);
    QStringList params;
    if (actions && *actions)
        params << QStringLiteral("actions=") + QString::fromLocal8Bit(actions);
    if (constraints && *constraints)
        params << QStringLiteral("constraints=") + QString::fromLocal8Bit(constraints);
    params << QStringLiteral("supplier=") + supplierStr;
    ZELK::CommandRunner runner(5);
    ZELK_STATUS(runner.exec(QString::fromLatin1(command), params, flag));
    ZELK_CHECK(runner.response().isEmpty());
    return 0;
}

} // namespace

extern "C" {

int zelk__proxy_open_adm_window(int stpid, const char* job, const char* step, QWidget* parent)
{
    using ZELK::zelkAdmWindow;
    if (zelkAdmWindow) {
        // Kept on the step it was first opened for; the host may rely on that.
        zelkAdmWindow->setCurrentTab(ZELK::ConstraintsTab);
        zelkAdmWindow->show();
        return 0;
    }
    zelkAdmWindow = new ZELK::ZelkAdmWindow(stpid, parent, Qt::WindowFlags());
    ZELK_CHECK_AS(isPresent(zelkAdmWindow), "((ullong)(zelkAdmWindow) > 1000)", ZELK_ERR_WINDOW);
    zelkAdmWindow->setWindowTitle(
        QStringLiteral("%1 %2").arg(zelkAdmWindow->windowTitle(),
                                    ZELK::catalogText("zelk_proxy", 3473, "[Job: %1; Step: %2]")
                                        .arg(QString::fromUtf8(job ? job : ""), QString::fromUtf8(step ? step : ""))));
    QString response;
    const int status = ZELK::sendCommandLine(QStringLiteral("zelk_constraints_editor"),
                                             {{QStringLiteral("op"), QStringLiteral("open")}}, stpid, -1, 0, &response);
    // The panel comes from the registry; the answer only confirms which one was opened.
    ZELK::ZELKEditors* editor = nullptr;
    if (status == 0 && ZELK::EditorManager::GetInstance()->isEditorExist(stpid)) {
        ZELK::ZELKEditors* registered = ZELK::EditorManager::GetInstance()->getEditor(stpid);
        bool numeric = false;
        if (response.toULongLong(&numeric) == static_cast<qulonglong>(reinterpret_cast<quintptr>(registered)) && numeric)
            editor = registered;
    }
    if (!editor) {
        ZELK::askMessageBox(parent, QMessageBox::Critical, ZELK::catalogText("zelk_proxy", 3480, "Error"),
                            ZELK::catalogText("zelk_proxy", 3482,
                                              "Error opening Analysis Definitions Editor window.\n"
                                              "Check log file for further information."),
                            QMessageBox::Ok);
        // A window without a panel would answer every later open empty.
        delete zelkAdmWindow;
        zelkAdmWindow = nullptr;
        return ZELK_ERR_INTERNAL;
    }
    zelkAdmWindow->setEditor(editor);
    zelkAdmWindow->show();
    return 0;
}

int zelk__proxy_close_adm_window(int stpid)
{
    if (!ZELK::zelkAdmWindow)
        return 0;
    ZELK::zelkAdmWindow = nullptr;
    ZELK_STATUS(ZELK::sendCommandLine(QStringLiteral("zelk_constraints_editor"),
                                      {{QStringLiteral("op"), QStringLiteral("close")}}, stpid, -1, 0, nullptr));
    return 0;
}

int zelk__proxy_is_adm_window_open_by_another_step(int stpid, bool* is_open)
{
    ZELK_CHECK_PTR(is_open);
    *is_open = ZELK::zelkAdmWindow && ZELK::zelkAdmWindow->getStepId() != stpid;
    return 0;
}

int zelk__proxy_close(int edt_num, bool* can_close)
{
    ZELK_CHECK_PTR(can_close);
    ZELK::EditorManager* edtManager = ZELK::EditorManager::GetInstance();
    ZELK_CHECK_PTR(edtManager);
    *can_close = edtManager->isEditorExist(edt_num) ? edtManager->getEditor(edt_num)->maybeClose() : true;
    return 0;
}

int zelk__proxy_open_filtered_adm(const char* actions, const char* supplier)
{
    return openFiltered("zelk_open_adm", actions, nullptr, supplier, true);
}

int zelk__proxy_open_filtered_dprs(const char* constraints, const char* supplier)
{
    return openFiltered("zelk_open_set_attr", nullptr, constraints, supplier, false);
}

} // extern "C"

// ================================================================================================
// Not available yet
//
// The exports, callback-table functions and command handlers below belong to parts of the
// module that are still to come (running the constraints, the editor windows, attribute
// assignment, the classification-set services). Until then each one logs that it is
// not available and answers ZELK_ERR_INTERNAL; the handlers read their parameters first, so a
// command reaches them with its values checked and whole.
// ================================================================================================

namespace {

int notAvailableYet(const char* what)
{
    gen__log_write("ERROR", "%s is not available yet\n", what);
    return ZELK_ERR_INTERNAL;
}

int pendingCommand(int index, int ctx)
{
    const LineCommandDef& command = kCommands[index];
    const int n = command.param_count;
    char* texts[ZELK::LineValueCapacity] = {};
    int32_t options[ZELK::LineValueCapacity] = {};
    ZELK_CHECK(n <= ZELK::LineValueCapacity);
    for (int i = 0; i < n; ++i) {
        const bool isText = command.params[i].kind == GEN_LINE_KIND_TEXT;
        ZELK::line_vals.entries[i] = {command.params[i].name,
                                      isText ? static_cast<void*>(&texts[i]) : static_cast<void*>(&options[i]),
                                      nullptr};
    }
    ZELK::line_vals.count = n;
    if (n > 0)
        ZELK_STATUS(gen__line_get_vals(ctx, ZELK::line_vals.entries, ZELK::line_vals.count, -1));

    QStringList values;
    for (int i = 0; i < n; ++i) {
        const LineCommandParam& param = command.params[i];
        if (param.kind == GEN_LINE_KIND_TEXT) {
            values << QStringLiteral("%1=%2").arg(param.name, genline::quoteValue(QString::fromUtf8(texts[i] ? texts[i] : "")));
            if (texts[i])
                gen__mem_free(texts[i]);
        } else {
            const int option = options[i];
            const bool known = option >= 0 && option < param.option_count;
            values << QStringLiteral("%1=%2").arg(param.name, known ? param.options[option] : "?");
        }
    }
    const QByteArray what = n > 0 ? QStringLiteral("%1 (%2)").arg(command.name, values.join(',')).toUtf8()
                                  : QByteArray(command.name);
    return notAvailableYet(what.constData());
}

int zelk__proxy_supplier_summary(char* supplier_name, char* file_name)
{
    // Both texts are the module's from here on, whatever the outcome.
    gen__mem_free(supplier_name);
    gen__mem_free(file_name);
    return notAvailableYet("zelk__proxy_supplier_summary");
}

int zelk__proxy_set_current_suppliers(char** /*names*/, int /*count*/)
{
    return notAvailableYet("zelk__proxy_set_current_suppliers");
}

} // namespace

extern "C" {

int zelk__proxy_show_constraint(int, int, int, int, const char*) { return notAvailableYet("zelk__proxy_show_constraint"); }
int zelk__proxy_open_filtered_acm(const char*, const char*, const char*)
{
    return notAvailableYet("zelk__proxy_open_filtered_acm");
}
int zelk__proxy_action_failed(int, int) { return notAvailableYet("zelk__proxy_action_failed"); }

int zelk__proxy_get_supplier_names(char***, int*) { return notAvailableYet("zelk__proxy_get_supplier_names"); }
int zelk__proxy_get_supplier_name_from_chklist(int, char**)
{
    return notAvailableYet("zelk__proxy_get_supplier_name_from_chklist");
}
int zelk__proxy_get_image_for_category(const char*, const char*, char*, char*)
{
    return notAvailableYet("zelk__proxy_get_image_for_category");
}
int zelk__proxy_get_analysis_stages(char*, int) { return notAvailableYet("zelk__proxy_get_analysis_stages"); }
int zelk__proxy_get_package_type_table(const char*, void**) { return notAvailableYet("zelk__proxy_get_package_type_table"); }
int zelk__proxy_set_package_type(const char*) { return notAvailableYet("zelk__proxy_set_package_type"); }

} // extern "C"
