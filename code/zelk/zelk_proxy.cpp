#include "zelk_proxy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstring>
#include <vector>

#include "LeadRulesSet.h"
#include "Units.h"
#include "gen_base_low.h"
#include "kbn_job_features.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_dprsrun.h"
#include "zelk_errors.h"
#include "zelk_manager.h"
#include "zelk_modelcontext.h"
#include "zelk_run.h"
#include "zelk_setfiles.h"
#include "zelk_stages.h"

using ZELK::isPresent;

namespace ZELK {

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

// Handlers whose work other parts of the module bring; defined at the end of this file.
int pendingCommand(int index, int ctx);
template <int Index>
int pendingHandler(int ctx, int /*stpid*/)
{
    return pendingCommand(Index, ctx);
}

// The editor-window commands: the editors do their work; without them a command answers as
// one not built yet.
using EditorHandler = int (*ZELK::EditorSide::*)(int, int);
template <int Index, EditorHandler Handler>
int editorHandler(int ctx, int stpid)
{
    const auto handler = ZELK::editorSide().*Handler;
    return handler ? handler(ctx, stpid) : pendingCommand(Index, ctx);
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
    textParam("supplier", 64),        textParam("stages", 1400),         textParam("constraints", 1400),
    textParam("job", 64, kNameChars), textParam("step", 64, kNameChars), optionParam("mode", kModeOptions),
};
const LineCommandParam kEditorParams[] = {optionParam("op", kEditorOps)};
const LineCommandParam kFilterParams[] = {textParam("constraints", 5000)};
const LineCommandParam kOpenAcmParams[] = {
    textParam("actions", 64),
    textParam("constraints", 1400),
    textParam("supplier", 64),
    textParam("outputfolder", 1400),
};
const LineCommandParam kOpenSetAttrParams[] = {textParam("constraints", 1400), textParam("supplier", 64)};
const LineCommandParam kOpenAdmParams[] = {textParam("actions", 64), textParam("supplier", 64)};
const LineCommandParam kDprsRunParams[] = {
    textParam("groups", 1400),
    textParam("supplier", 64),
    optionParam("overwrite", kNoYes),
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
    command("zelk_constraints_editor", editorHandler<2, &ZELK::EditorSide::constraintsEditorHandler>, kEditorParams),
    command("zelk_filter_constraints", editorHandler<3, &ZELK::EditorSide::filterConstraintsHandler>, kFilterParams),
    command("zelk_open_acm", pendingHandler<4>, kOpenAcmParams),
    command("zelk_open_set_attr", editorHandler<5, &ZELK::EditorSide::openSetAttrHandler>, kOpenSetAttrParams),
    command("zelk_open_adm", editorHandler<6, &ZELK::EditorSide::openAdmHandler>, kOpenAdmParams),
    command("zelk_dprs_run", ZELK::dprsRunCommand, kDprsRunParams),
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
    callbacks->is_manager_ok = zelk__proxy_is_manager_ok;
    callbacks->get_supplier_names = zelk__proxy_get_supplier_names;
    callbacks->get_supplier_name_from_chklist = zelk__proxy_get_supplier_name_from_chklist;
    callbacks->supplier_summary = zelk__proxy_supplier_summary;
    callbacks->get_image_for_category = zelk__proxy_get_image_for_category;
    callbacks->set_current_suppliers = zelk__proxy_set_current_suppliers;
    callbacks->get_analysis_stages = zelk__proxy_get_analysis_stages;
    callbacks->get_package_type_table = zelk__proxy_get_package_type_table;
    callbacks->add_comms = zelk__proxy_add_comms;
    callbacks->set_cb = zelk__proxy_set_cb;
    if (ZELK::editorSide().addWindowCallbacks)
        ZELK::editorSide().addWindowCallbacks(callbacks);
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
    ZELK::CommandRunner runner(UlmarGenerics::Units::NoUnits);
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

int sendCommandLine(const QString& name, const QList<QPair<QString, QString>>& params, int id, int a3, int flag,
                    QString* response)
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
        CommandRunner runner(UlmarGenerics::Units::NoUnits);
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
        ZELK_STATUS(kbn__atr_get_text_with_opts_definition(attr_name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           &txt_opts, &num_txt_opts, &index));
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
    ZELK_STATUS(kbn__fatr_get_strs_by_units(parent, &values[static_cast<size_t>(attr_num)], units, attr_name, 0, text));
    return 0;
}

int zelk__proxy_rename_folder(const char* from, const char* to)
{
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
    char* description = kbn__eda_mrk_pkg_type_description(pkg_type);
    ZELK_CHECK_PTR(description);
    gen__str_ncpy(text, description, ZELK_PKG_TYPE_DESCRIPTION_SIZE);
    gen__mem_free(description);
    return 0;
}

} // extern "C"

// ================================================================================================
// Attribute-assignment runs
//
// The `zelk_dprs_run` command looks the components and features of a step up in the
// classification set's attribute-assignment tables and writes the results as host attributes.
// ================================================================================================

namespace ZELK {

namespace {

constexpr int ComponentOrFeatureMask = 0x60000000;
constexpr int FeatureMask = 0x40000000;
constexpr int ComponentMask = 0x20000000;
constexpr int CopperMask = 7;
constexpr int SolderMaskMask = 8;
constexpr int ComponentLayerMask = 4096;
constexpr int DrillMask = 64;
constexpr int TopSide = 1;
constexpr int BottomSide = 2;
constexpr int OptionListTerm = 1;
constexpr int TextTerm = 5;
constexpr int SymbolTerm = 9;
constexpr int ViaPadUsage = 1;
const char kStandardTable[] = "STANDARD";

const RuleOptionValue kFiducialOptions[] = {{"Local", 3}, {"Global", 2}};
const RuleOptionValue kKeepoutOptions[] = {{"FullArea", 0}, {"PinsOnly", 1}, {"PadsOnly", 2}};
const RuleOptionValue kToolingOptions[] = {{"Yes", 4}};

const RuleAttributeRow kRuleAttributes[RuleAttributeRowCount] = {
    {"Fiducial", ".pad_usage", kFiducialOptions, 2},
    {"Test Point", ".test_point", nullptr, 0},
    {"No Trace Under", ".no_trace_under", nullptr, 0},
    {"No Text Under", ".no_text_under", nullptr, 0},
    {"No Copper Under", ".no_copper_shape_under", nullptr, 0},
    {"No TP Under", ".no_tp_under", nullptr, 0},
    {"No Uncapped Via Under", ".no_uncap_via_under", nullptr, 0},
    {"No Hole Under", ".no_hole_under", nullptr, 0},
    {"No Component on Other Side", ".otherside_keepout", kKeepoutOptions, 3},
    {"Shield", ".is_shield", nullptr, 0},
    {"Component Ignore", ".comp_ignore", nullptr, 0},
    {"Component Ignore Spacing", ".comp_ign_spacing", nullptr, 0},
    {"Shadowed", ".is_shadowed", nullptr, 0},
    {"Label Clearance", ".label_clearance", nullptr, 0},
    {"Fiducial#", ".num_local_fiducials", nullptr, 0},
    {"Center Fiducial Required", ".center_fiducial", nullptr, 0},
    {"Fiducial Distance", ".local_fiducial_dist", nullptr, 0},
    {"Tooling", ".pad_usage", kToolingOptions, 1},
    {"Tooling", ".tooling_hole", nullptr, 0},
    {"Mounting", ".mount_hole", nullptr, 0},
    {"Ignore", ".feature_ignore", nullptr, 0},
};

struct LayerTypeMasks {
    int types;
    int sides;
};

// The lookup maps of translated catalog texts, made on first use (the catalog is the host's and
// is ready only once the library is loaded).
struct DprsMaps {
    QList<QPair<QString, LayerTypeMasks>> layerTypes;
    QList<QPair<QString, int>> featureTypes;
    QList<QPair<QString, int>> units;
    QList<QPair<QString, QString>> ignore;
};

const DprsMaps& dprsMaps()
{
    static const DprsMaps maps = [] {
        auto text = [](int id, const char* english) { return catalogText("zelk_proxy", id, english); };
        DprsMaps m;
        m.layerTypes = {{text(60, "Drill"), {64, 15}},        {text(59, "Copper inner"), {7, 4}},
                        {text(58, "Copper outer"), {7, 3}},   {text(57, "Solder mask"), {8, 15}},
                        {text(56, "Solder paste"), {32, 15}}, {text(55, "Silk screen"), {16, 15}}};
        m.featureTypes = {{text(65, "Pad"), 1}, {text(64, "Arc"), 3}, {text(63, "Line"), 0}};
        m.units = {{text(69, "Imperial"), 0}, {text(68, "Metric"), 1}};
        m.ignore = {{text(72, "ignore"), QStringLiteral(".feature_ignore")}};
        return m;
    }();
    return maps;
}

template <typename T>
const T* lookup(const QList<QPair<QString, T>>& map, const QString& key)
{
    for (const auto& entry : map)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

int queryDprsTable(int type, const char* set, const RulePairList& pairs, RulePairList* results)
{
    results->clear();
    ZELK_STATUS(
        facade()->readRuleTable(type, QString::fromUtf8(set), pairs, *results, QString::fromLatin1(kStandardTable)));
    return 0;
}

// A value record naming the attribute, with the flag word that makes the library take it.
struct AttrValueRecord {
    KbnAttrValRec rec{};
    explicit AttrValueRecord(int num)
    {
        rec.attr_num = num;
        rec.flag = 1;
    }
};
static_assert(offsetof(KbnAttrValRec, flag) == 8000, "the flag word sits at byte 8000");

// The module-wide sorted index lists of the groups: made on first use, emptied on each later one.
int sortedList(KbnSortedList** list, int initial, int grow)
{
    if (!*list)
        ZELK_STATUS(kbn__sil_create(initial, grow, list));
    else
        ZELK_STATUS(kbn__sil_clear(*list));
    return 0;
}
KbnSortedList* componentPadList = nullptr;
KbnSortedList* netList = nullptr;
KbnSortedList* cappedViaList = nullptr;

int featureValue(int layer, int feature, int num, KbnAttrVal* value)
{
    value->attr_num = -1;
    if (num < 0)
        return 0;
    std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
    ZELK_STATUS(kbn__fatr_get_f(layer, -1, feature, values.data()));
    *value = values[static_cast<size_t>(num)];
    return 0;
}

// The first layer of the masks on a side, read; -1 when there is none.
int firstLayer(int step, int typeMask, int side, int* layer)
{
    int cursor = 0;
    *layer = -1;
    ZELK_STATUS(kbn__lst_lyr_next_id(step, 0, typeMask, -1, side, &cursor, nullptr, layer));
    if (*layer != -1)
        ZELK_STATUS(kbn__f_read(*layer, 0));
    return 0;
}

QList<int> idList(int* ids, int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out << ids[i];
    gen__mem_free(ids);
    return out;
}

int clearTableAttributes(int tableType, const char* set, std::initializer_list<int> layers)
{
    QStringList names;
    ZELK_STATUS(attributeNamesOfDprsTable(tableType, QString::fromUtf8(set), &names));
    for (int layer : layers)
        ZELK_STATUS(clearDprsAttributes(layer, names));
    return 0;
}

} // namespace

const RuleAttributeRow* ruleAttributeTable() { return kRuleAttributes; }

// ---- Writing rule values ----------------------------------------------------------------------

bool parseFloatAttributeValue(const QString& text, float* value, int units)
{
    if (text.toLower().endsWith(QLatin1String("pix"))) {
        bool ok = false;
        const qlonglong n = text.left(text.size() - 3).toLongLong(&ok);
        if (!ok)
            return false;
        const double pix = static_cast<double>(n);
        double v = 0.0;
        switch (units) {
        case 0:
            v = pix / 10160000.0;
            break;
        case 1:
            v = pix * 25.4 / 10160000.0;
            break;
        case 2:
            v = pix / 10160000.0 * 1000.0;
            break;
        case 3:
            v = pix * 25.4 / 10160000.0 * 1000.0;
            break;
        default:
            return false;
        }
        *value = static_cast<float>(v);
        return true;
    }
    bool ok = false;
    const float v = text.toFloat(&ok);
    if (ok)
        *value = v;
    return ok;
}

int applyRuleValueToAttribute(int layer, int feature, const char* attribute, const QPair<QString, QString>& pair,
                              int optionIndex, bool* changed)
{
    *changed = false;
    int num = -1;
    ZELK_STATUS(kbn__atr_num(layer, attribute, ComponentOrFeatureMask, &num));
    if (num < 0)
        return 0;
    KbnAttrDef* elem = nullptr;
    ZELK_STATUS(kbn__atr_num2attr(layer, num, &elem));
    ZELK_CHECK_PTR(elem);
    const QByteArray value = pair.second.toLocal8Bit();
    const QByteArray rule = pair.first.toLocal8Bit();
    auto warn = [&](const char* format) {
        gen__log_write("WARNING", format, value.constData(), rule.constData(), attribute);
        return 0;
    };
    AttrValueRecord record(num);
    switch (elem->type) {
    case KBN_ATTR_BOOL:
        if (pair.second.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0) {
            ZELK_STATUS(kbn__fatr_del_f(layer, num, feature, 0));
            *changed = true;
            return 0;
        }
        if (pair.second.compare(QLatin1String("Yes"), Qt::CaseInsensitive) != 0)
            return warn("Value <%s> of rule <%s> does not fit boolean attribute %s\n");
        record.rec.ival = 1;
        break;
    case KBN_ATTR_TEXT:
        ZELK_STATUS(kbn__fatr_txt2ind(layer, value.constData(), &record.rec.ival));
        break;
    case KBN_ATTR_OPTION:
        if (optionIndex < 0)
            return warn("Value <%s> of rule <%s> does not fit options of attribute %s\n");
        record.rec.ival = optionIndex;
        break;
    case KBN_ATTR_INT: {
        bool ok = false;
        record.rec.ival = pair.second.toInt(&ok);
        if (!ok)
            return warn("Illegal integer value <%s> of rule <%s> cannot be assigned to attribute %s\n");
        break;
    }
    case KBN_ATTR_FLOAT:
        if (!parseFloatAttributeValue(pair.second, &record.rec.fval, elem->units))
            return warn("Illegal float value <%s> of rule <%s> cannot be assigned to attribute %s\n");
        break;
    default:
        ZELK_CHECK_AS(false, "elem->type != elem->type", StatusInternal);
    }
    ZELK_STATUS(kbn__fatr_set_f(layer, &record.rec, feature, 0, 0));
    *changed = true;
    return 0;
}

int applyRuleValuesToFeature(const RulePairList& pairs, bool select, int layer, int feature, bool* changed)
{
    *changed = false;
    int changes = 0;
    for (const auto& pair : pairs) {
        for (const RuleAttributeRow& row : kRuleAttributes) {
            if (pair.first.compare(QLatin1String(row.rule), Qt::CaseInsensitive) != 0)
                continue;
            int index = -1;
            if (row.optionCount > 0) {
                for (int i = 0; i < row.optionCount; ++i) {
                    if (pair.second.compare(QLatin1String(row.options[i].name), Qt::CaseInsensitive) == 0) {
                        index = row.options[i].value;
                        break;
                    }
                }
            }
            // A blank or "-" cell gives no value, whatever the attribute's type.
            const QString trimmed = pair.second.trimmed();
            if (index < 0 && (trimmed.isEmpty() || trimmed == QLatin1String("-")))
                continue;
            bool one = false;
            ZELK_STATUS(applyRuleValueToAttribute(layer, feature, row.attribute, pair, index, &one));
            changes += one ? 1 : 0;
        }
    }
    if (changes > 0) {
        *changed = true;
        if (select)
            ZELK_STATUS(kbn__f_select(layer, feature, 1));
    }
    return 0;
}

QVariant findConditionTermValue(const QList<UlmarGenerics::Term*>& terms, const QString& name)
{
    for (const UlmarGenerics::Term* term : terms) {
        if (!term || term->getName() != name)
            continue;
        const int type = term->getTermType();
        if (type == OptionListTerm || type == TextTerm || type == SymbolTerm)
            return QVariant(term->getStrValue());
    }
    return QVariant();
}

RulePairList ignoreAttributePairs(const QList<UlmarGenerics::LeadRule*>& rules)
{
    // The Ignore table's rule column is an option list ("Yes"/"No"): option and text rules both count,
    // and the column is found whatever its letter case.
    RulePairList pairs;
    for (const UlmarGenerics::LeadRule* rule : rules) {
        if (!rule || (rule->getTermType() != TextTerm && rule->getTermType() != OptionListTerm))
            continue;
        for (const auto& entry : dprsMaps().ignore) {
            if (rule->getName().compare(entry.first, Qt::CaseInsensitive) != 0)
                continue;
            const QString value = rule->getStrValue().trimmed();
            if (!value.isEmpty())
                pairs << qMakePair(entry.second, value);
            break;
        }
    }
    return pairs;
}

QList<int> layersForLayerType(int step, const QList<UlmarGenerics::Term*>& terms)
{
    const QVariant value = findConditionTermValue(terms, QStringLiteral("Layer type"));
    LayerTypeMasks masks{0, 0};
    if (value.isValid()) {
        if (const LayerTypeMasks* found = lookup(dprsMaps().layerTypes, value.toString()))
            masks = *found;
    } else {
        for (const auto& entry : dprsMaps().layerTypes) {
            masks.types |= entry.second.types;
            masks.sides |= entry.second.sides;
        }
        if (masks.types == 0 || masks.types > 8191 || masks.sides == 0 || masks.sides > 15)
            return {};
    }
    int* ids = nullptr;
    int count = 0;
    if (ZELK_RECORD(kbn__lst_lyr_stp_ids(step, "*", masks.types, 1, masks.sides, &ids, &count)) != 0 || count == 0) {
        gen__mem_free(ids);
        return {};
    }
    QList<int> layers;
    for (int i = 0; i < count; ++i) {
        int polarity = 0;
        if (ZELK_RECORD(kbn__lst_lyr_get_pol(ids[i], &polarity)) != 0) {
            gen__mem_free(ids);
            return {};
        }
        if (polarity != 1)
            layers << ids[i];
    }
    gen__mem_free(ids);
    return layers;
}

// ---- Layer sets, undo and the modified layers -----------------------------------------------------

int outerCopperLayers(int step, int* top, int* bottom)
{
    ZELK_STATUS(firstLayer(step, CopperMask, TopSide, top));
    ZELK_STATUS(firstLayer(step, CopperMask, BottomSide, bottom));
    return 0;
}

int componentLayers(int step, int* top, int* bottom)
{
    for (int* layer : {top, bottom}) {
        ZELK_STATUS(firstLayer(step, ComponentLayerMask, layer == top ? TopSide : BottomSide, layer));
        if (*layer == -1)
            continue;
        int mapped = -1;
        ZELK_STATUS(kbn__eda_cad2mrk_lyrid(*layer, &mapped));
        if (mapped != -1)
            *layer = mapped;
    }
    return 0;
}

int throughDrillLayers(int step, QList<int>* layers)
{
    layers->clear();
    int top = -1;
    int bottom = -1;
    ZELK_STATUS(outerCopperLayers(step, &top, &bottom));
    if (top == -1 && bottom == -1)
        return 0;
    int* ids = nullptr;
    int count = 0;
    ZELK_STATUS(kbn__lst_lyr_drill_ids(top != -1 ? top : bottom, DrillMask, &ids, &count));
    const QList<int> first = idList(ids, count);
    if (top == -1 || bottom == -1) {
        *layers = first;
        return 0;
    }
    ZELK_STATUS(kbn__lst_lyr_drill_ids(bottom, DrillMask, &ids, &count));
    const QList<int> second = idList(ids, count);
    for (int id : first) {
        if (!second.contains(id))
            continue;
        ZELK_STATUS(kbn__f_read(id, 0));
        layers->append(id);
    }
    return 0;
}

int pushUndoForDprs(int id)
{
    if (id < 0)
        return 0;
    int step = -1;
    ZELK_STATUS(zelk__proxy_get_stpid(id, &step));
    if (step == -1)
        return 0;
    int undoId = -1;
    ZELK_STATUS(kbn__data_undo_id(id, &undoId));
    int copper[2] = {-1, -1};
    int components[2] = {-1, -1};
    QList<int> drills;
    ZELK_STATUS(outerCopperLayers(step, &copper[0], &copper[1]));
    ZELK_STATUS(componentLayers(step, &components[0], &components[1]));
    ZELK_STATUS(throughDrillLayers(step, &drills));
    QList<int> layers{copper[0], copper[1], components[0], components[1]};
    layers << drills;
    const char record[40] = {};
    for (int layer : layers)
        if (layer != -1)
            ZELK_STATUS(kbn__data_undo_push(layer, id, undoId, 4, record));
    return 0;
}

void addModifiedLayer(int layer, DprsModifiedLayers* list)
{
    if (!list || !list->ids)
        return;
    for (int i = 0; i < list->count; ++i)
        if (list->ids[i] == layer)
            return;
    if (list->ids[list->count] == -1)
        list->ids[list->count++] = layer;
}

// ---- Overwrite --------------------------------------------------------------------------------

int attributeNamesOfDprsTable(int tableType, const QString& set, QStringList* names)
{
    names->clear();
    QStringList rules;
    facade()->getDprsRuleNames(rules, tableType, set);
    for (const RuleAttributeRow& row : kRuleAttributes)
        if (rules.contains(QLatin1String(row.rule)))
            names->append(QLatin1String(row.attribute));
    return 0;
}

int clearDprsAttributes(int layer, const QStringList& names)
{
    if (layer == -1)
        return 0;
    for (const QString& name : names) {
        const QByteArray attribute = name.toLatin1();
        for (const RuleAttributeRow& row : kRuleAttributes) {
            if (name != QLatin1String(row.attribute))
                continue;
            QList<int> options;
            for (int i = 0; i < row.optionCount; ++i)
                options << row.options[i].value;
            ZELK_STATUS(removeAttributeFromLayer(layer, attribute.constData(), row.optionCount ? &options : nullptr));
        }
    }
    return 0;
}

int removeAttributeFromLayer(int layer, const char* attribute, const QList<int>* options)
{
    int num = -1;
    ZELK_STATUS(kbn__atr_num(layer, attribute, ComponentOrFeatureMask, &num));
    if (num < 0)
        return 0;
    KbnIndList list{};
    ZELK_STATUS(kbn__f_ind_init(&list));
    auto run = [&]() -> int {
        int cursor = -1;
        for (;;) {
            int index = -1;
            ZELK_STATUS(kbn__f_find_next_ind(layer, &cursor, &index));
            if (index < 0)
                break;
            KbnAttrVal value{};
            ZELK_STATUS(featureValue(layer, index, num, &value));
            if (value.attr_num < 0 || (options && !options->contains(value.ival)))
                continue;
            ZELK_STATUS(kbn__f_ind_add(&list, index));
        }
        if (list.count > 0)
            ZELK_STATUS(kbn__fglobal_delete_atr(layer, 2, 0, &list, attribute, nullptr));
        return 0;
    };
    const int status = run();
    const int term = kbn__f_ind_term(&list);
    ZELK_STATUS(status);
    ZELK_STATUS(term);
    return 0;
}

// ---- Components and pads ----------------------------------------------------------------------

namespace {

using PadFilter = int (*)(int layer, const KbnFeature* pad, int handle, int net, bool* accepted);

bool isPad(const KbnFeature* feature) { return (feature->flags & 0xf) == KBN_FEAT_PAD; }

int countNetFeatures(int handle, int net, int* count)
{
    *count = 0;
    if (handle < 0 || net < 0)
        return 0;
    ZELK_STATUS(sortedList(&netList, 100, 100));
    KbnFcgFilter filter{};
    filter.kind = KBN_FCG_NET;
    filter.net = net;
    filter.flag = 1;
    ZELK_STATUS(kbn__fcg_filter(handle, &filter, netList));
    ZELK_STATUS(kbn__sil_count(netList, count));
    return 0;
}

int acceptFiducialPad(int, const KbnFeature* pad, int handle, int net, bool* accepted)
{
    *accepted = false;
    if (!isPad(pad))
        return 0;
    int count = 0;
    ZELK_STATUS(countNetFeatures(handle, net, &count));
    *accepted = count < 2;
    return 0;
}

int acceptTestpointPad(int layer, const KbnFeature* pad, int handle, int net, bool* accepted)
{
    *accepted = false;
    if (!isPad(pad))
        return 0;
    int count = 0;
    ZELK_STATUS(countNetFeatures(handle, net, &count));
    if (count == 1) {
        int usage = -1;
        ZELK_STATUS(kbn__fatr_pad_usage(layer, pad->index, &usage));
        *accepted = usage == 0;
    } else {
        *accepted = count > 1;
    }
    return 0;
}

// Releases a feature record at the end of a scope.
struct FeatureHolder {
    KbnFeature* feature = nullptr;
    ~FeatureHolder() { kbn__f_free(feature); }
};

// Calls visit (status (const KbnFeature&)) for each pad of the layer, each record released after
// its visit; the first failing status ends the walk.
template <typename Visit>
int forEachPad(int layer, Visit&& visit)
{
    int cursor = -1;
    for (;;) {
        FeatureHolder feature;
        ZELK_STATUS(kbn__f_find_next_fn(layer, &cursor, &feature.feature));
        if (!feature.feature)
            return 0;
        if (isPad(feature.feature))
            ZELK_STATUS(visit(*feature.feature));
    }
}

struct ComponentFacts {
    KbnComponentRec rec{};
    QString packageType;
    QString name;
    int leads = 0;
};

int readComponent(int eda, int side, int index, ComponentFacts* c)
{
    ZELK_STATUS(kbn__eda_get_comp(eda, side, index, &c->rec));
    char text[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__eda_get_package_type(eda, &c->rec, text));
    c->packageType = QString::fromLocal8Bit(text);
    text[0] = '\0';
    ZELK_STATUS(kbn__eda_name(eda, c->rec.name_index, text));
    c->name = QString::fromLocal8Bit(text);
    ZELK_STATUS(kbn__eda_get_pkg_lead_num(eda, c->rec.package, &c->leads));
    return 0;
}

QString mountTypeText(const KbnAttrVal& value)
{
    if (value.attr_num < 0)
        return QString();
    switch (value.ival) {
    case 1:
        return QStringLiteral("SMT");
    case 2:
        return QStringLiteral("THT");
    case 3:
        return QStringLiteral("PRESSFIT");
    default:
        return QString();
    }
}

int assignComponentRulesOfSide(const char* set, int type, int eda, int layer, int side, bool highlight, bool* changed)
{
    *changed = false;
    if (eda == -1 || layer == -1)
        return 0;
    int count = 0;
    ZELK_STATUS(kbn__eda_get_num_comps(eda, side, true, &count));
    if (count == 0)
        return 0;
    int mountTypeNum = -1;
    ZELK_STATUS(kbn__atr_num(layer, ".comp_mount_type", ComponentMask, &mountTypeNum));
    ZELK_CHECK_AS(mountTypeNum >= 0, "mount_type_atr_num >= 0", StatusInternal);
    for (int i = 0; i < count; ++i) {
        bool active = false;
        ZELK_STATUS(kbn__eda_is_comp_active(eda, side, i, &active));
        if (!active)
            continue;
        ComponentFacts c;
        ZELK_STATUS(readComponent(eda, side, i, &c));
        int pitch = 0;
        int height = 0;
        KbnAttrVal mountType{};
        ZELK_STATUS(kbn__eda_get_pkg_pitch(eda, c.rec.package, &pitch));
        ZELK_STATUS(kbn__eda_get_comp_height(eda, side, 0, i, &height));
        ZELK_STATUS(kbn__eda_get_attr(eda, &c.rec, mountTypeNum, &mountType));
        const RulePairList pairs{
            {QStringLiteral("Package Type"), c.packageType},
            {QStringLiteral("Refdes"), c.name},
            {QStringLiteral("Height"), height > 0 ? QString::number(height) : QStringLiteral("N/A")},
            {QStringLiteral("Pitch"), QString::number(pitch)},
            {QStringLiteral("#Leads"), QString::number(c.leads)},
            {QStringLiteral("MountType"), mountTypeText(mountType)},
        };
        RulePairList results;
        ZELK_STATUS(queryDprsTable(type, set, pairs, &results));
        bool one = false;
        ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, c.rec.feature, &one));
        *changed = *changed || one;
    }
    return 0;
}

int assignComponentTable(int type, const char* set, int step, bool overwrite, bool highlight,
                         DprsModifiedLayers* modified)
{
    int eda = -1;
    ZELK_STATUS(kbn__eda_get_edaid(step, &eda));
    if (eda == -1)
        return 0;
    int top = -1;
    int bottom = -1;
    ZELK_STATUS(componentLayers(step, &top, &bottom));
    if (overwrite)
        ZELK_STATUS(clearTableAttributes(type, set, {top, bottom}));
    for (int side = 0; side < 2; ++side) {
        const int layer = side == 0 ? top : bottom;
        bool changed = false;
        ZELK_STATUS(assignComponentRulesOfSide(set, type, eda, layer, side, highlight, &changed));
        if (changed)
            addModifiedLayer(layer, modified);
    }
    return 0;
}

int applyRulesToComponentPad(const RulePairList& results, int layer, int handle, int eda, const KbnComponentRec& comp,
                             PadFilter filter, bool highlight, bool* changed)
{
    *changed = false;
    ZELK_STATUS(sortedList(&componentPadList, 10, 100));
    KbnFcgFilter limits{};
    limits.kind = KBN_FCG_LIMITS;
    ZELK_STATUS(kbn__eda_comp_limits(eda, &comp, &limits.limits));
    ZELK_STATUS(kbn__fcg_filter(handle, &limits, componentPadList));
    int count = 0;
    ZELK_STATUS(kbn__sil_count(componentPadList, &count));
    for (int i = 0; i < count; ++i) {
        int item = -1;
        ZELK_STATUS(kbn__sil_get(componentPadList, i, &item));
        FeatureHolder feature;
        ZELK_STATUS(kbn__fcg_get_f_by_fc(handle, item, &feature.feature));
        if (filter) {
            int net = -1;
            bool accepted = false;
            ZELK_STATUS(kbn__fcg_get_info_by_fc(handle, item, &net));
            ZELK_STATUS(filter(layer, feature.feature, handle, net, &accepted));
            if (!accepted)
                continue;
        }
        ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, feature.feature->index, changed));
        if (*changed)
            return 0;
    }
    return 0;
}

int assignPadRulesOfComponents(const char* set, int type, int eda, int layer, int side, bool highlight,
                               PadFilter filter, bool* changed)
{
    *changed = false;
    if (eda == -1 || layer == -1)
        return 0;
    int count = 0;
    ZELK_STATUS(kbn__eda_get_num_comps(eda, side, true, &count));
    if (count == 0)
        return 0;
    int handle = -1;
    ZELK_STATUS(kbn__fcb_lyr_create(layer, 1, 1, &handle));
    for (int i = 0; i < count; ++i) {
        ComponentFacts c;
        ZELK_STATUS(readComponent(eda, side, i, &c));
        if (c.leads > 1)
            continue;
        const RulePairList pairs{{QStringLiteral("Package Type"), c.packageType}, {QStringLiteral("Refdes"), c.name}};
        RulePairList results;
        ZELK_STATUS(queryDprsTable(type, set, pairs, &results));
        if (results.isEmpty())
            continue;
        bool one = false;
        ZELK_STATUS(applyRulesToComponentPad(results, layer, handle, eda, c.rec, filter, highlight, &one));
        *changed = *changed || one;
    }
    return 0;
}

int assignPadRulesOfPadstacks(const char* set, int type, int layer, bool highlight, PadFilter filter, bool* changed)
{
    *changed = false;
    if (layer == -1)
        return 0;
    int geometryNum = -1;
    ZELK_STATUS(kbn__atr_num(layer, ".geometry", FeatureMask, &geometryNum));
    if (geometryNum < 0)
        return 0;
    int handle = -1;
    if (filter)
        ZELK_STATUS(kbn__fcb_lyr_create(layer, 1, 1, &handle));
    return forEachPad(layer, [&](const KbnFeature& pad) -> int {
        KbnAttrVal geometry{};
        ZELK_STATUS(featureValue(layer, pad.index, geometryNum, &geometry));
        if (geometry.attr_num < 0)
            return 0;
        char text[KBN_VALUE_SIZE] = {};
        ZELK_STATUS(kbn__fatr_ind2txt(layer, geometry.ival, text));
        if (!text[0])
            return 0;
        RulePairList results;
        ZELK_STATUS(queryDprsTable(type, set, {{QStringLiteral("Padstack"), QString::fromLocal8Bit(text)}}, &results));
        if (results.isEmpty())
            return 0;
        if (filter) {
            int nets[2] = {-1, -1};
            int count = 0;
            ZELK_STATUS(kbn__fcg_get_nets_by_f(handle, pad.index, nets, 2, &count));
            bool accepted = false;
            ZELK_STATUS(filter(layer, &pad, handle, count == 1 ? nets[0] : -1, &accepted));
            if (!accepted)
                return 0;
        }
        bool one = false;
        ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, pad.index, &one));
        *changed = *changed || one;
        return 0;
    });
}

int assignPadTable(int type, PadFilter filter, const char* set, int step, bool overwrite, bool highlight,
                   DprsModifiedLayers* modified)
{
    int eda = -1;
    ZELK_STATUS(kbn__eda_get_edaid(step, &eda));
    int top = -1;
    int bottom = -1;
    ZELK_STATUS(outerCopperLayers(step, &top, &bottom));
    if (overwrite)
        ZELK_STATUS(clearTableAttributes(type, set, {top, bottom}));
    for (int side = 0; side < 2; ++side) {
        const int layer = side == 0 ? top : bottom;
        bool byComponents = false;
        bool byPadstacks = false;
        ZELK_STATUS(assignPadRulesOfComponents(set, type, eda, layer, side, highlight, filter, &byComponents));
        ZELK_STATUS(assignPadRulesOfPadstacks(set, type, layer, highlight, filter, &byPadstacks));
        if (byComponents || byPadstacks)
            addModifiedLayer(layer, modified);
    }
    return 0;
}

} // namespace

int assignComponentAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignComponentTable(0, set, step, overwrite, highlight, modified);
}

int assignRestrictionAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignComponentTable(2, set, step, overwrite, highlight, modified);
}

int assignFiducialAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignPadTable(1, acceptFiducialPad, set, step, overwrite, highlight, modified);
}

int assignTestpointAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    return assignPadTable(3, acceptTestpointPad, set, step, overwrite, highlight, modified);
}

// ---- Holes, ignored features and capped vias ------------------------------------------------------

namespace {

int optionAttribute(int layer, const char* name, int* num)
{
    ZELK_STATUS(kbn__atr_num(layer, name, FeatureMask, num));
    return 0;
}

int holePairs(int layer, int eda, const KbnFeature& feature, int geometryNum, int drillNum, RulePairList* pairs)
{
    QString padstack;
    QString drill;
    KbnAttrVal value{};
    ZELK_STATUS(featureValue(layer, feature.index, geometryNum, &value));
    if (value.attr_num >= 0) {
        char text[KBN_VALUE_SIZE] = {};
        ZELK_STATUS(kbn__fatr_ind2txt(layer, value.ival, text));
        padstack = QString::fromLocal8Bit(text);
    }
    ZELK_STATUS(featureValue(layer, feature.index, drillNum, &value));
    if (value.attr_num >= 0 && value.ival == 0)
        drill = QStringLiteral("Plated");
    else if (value.attr_num >= 0 && value.ival == 1)
        drill = QStringLiteral("NPTH");
    QString symbol;
    if (feature.symbol >= 0) {
        char name[KBN_NAME_SIZE] = {};
        ZELK_STATUS(kbn__fsym_fsym2name(layer, 0, (feature.flags >> 4) & 3, feature.symbol, name));
        symbol = QString::fromLocal8Bit(name);
    }
    QString refdes;
    if (eda != -1) {
        int side = -1;
        int index = -1;
        ZELK_STATUS(kbn__eda_find_fid_info(layer, feature.index, &side, &index));
        if (index >= 0) {
            ComponentFacts c;
            ZELK_STATUS(kbn__eda_get_comp(eda, side, index, &c.rec));
            char name[KBN_NAME_SIZE] = {};
            ZELK_STATUS(kbn__eda_name(eda, c.rec.name_index, name));
            refdes = QString::fromLocal8Bit(name);
        }
    }
    *pairs = {{QStringLiteral("Padstack"), padstack},
              {QStringLiteral("Drill"), drill},
              {QStringLiteral("Symbol"), symbol},
              {QStringLiteral("Refdes"), refdes}};
    return 0;
}

// The feature filter of an Ignore row, in a zeroed block of the record's size; null when the
// block cannot be had. The caller frees it with kbn__f_filter_free and gen__mem_free.
KbnFeatureFilter* makeIgnoreFeatureFilter(const QList<UlmarGenerics::Term*>& terms, int step)
{
    KbnFeatureFilter filter;
    if (ZELK_RECORD(kbn__f_filter_reset(&filter)) != 0)
        return nullptr;
    const QVariant type = findConditionTermValue(terms, QStringLiteral("Feature type"));
    if (type.isValid()) {
        const int* found = lookup(dprsMaps().featureTypes, type.toString());
        filter.types[found ? *found : 0] = 1;
    } else {
        for (const auto& entry : dprsMaps().featureTypes)
            filter.types[entry.second] = 1;
    }
    int units = 0;
    const QVariant unitsText = findConditionTermValue(terms, QStringLiteral("Units"));
    if (unitsText.isValid()) {
        const int* found = lookup(dprsMaps().units, unitsText.toString());
        units = found ? *found : 0;
    } else if (ZELK_RECORD(kbn__data_get_default_units(step, &units)) != 0) {
        return nullptr;
    }
    const QByteArray symbol =
        findConditionTermValue(terms, QStringLiteral("Symbol")).toString().trimmed().toLocal8Bit();
    if (!symbol.isEmpty() && ZELK_RECORD(kbn__f_filter_set_syms(&filter, 0, units, symbol.constData())) != 0) {
        kbn__f_filter_free(&filter);
        return nullptr;
    }
    auto* copy = static_cast<KbnFeatureFilter*>(gen__mem_calloc(1, sizeof(KbnFeatureFilter)));
    if (!isPresent(copy)) {
        kbn__f_filter_free(&filter);
        return nullptr;
    }
    std::memcpy(copy, &filter, sizeof(KbnFeatureFilter));
    return copy;
}

int addIgnoreNameFilters(const QList<UlmarGenerics::Term*>& terms, KbnFeatureFilter* f_filter_p)
{
    ZELK_CHECK_PTR(f_filter_p);
    const QVariant package = findConditionTermValue(terms, QStringLiteral("Package Type"));
    if (package.isValid())
        ZELK_STATUS(kbn__f_filter_set_names(f_filter_p, KBN_FILTER_NAMES_PACKAGE,
                                            package.toString().toLocal8Bit().constData(), 1));
    const QString refdes = findConditionTermValue(terms, QStringLiteral("Refdes")).toString().trimmed();
    if (!refdes.isEmpty())
        ZELK_STATUS(
            kbn__f_filter_set_names(f_filter_p, KBN_FILTER_NAMES_COMPONENT, refdes.toLocal8Bit().constData(), 1));
    return 0;
}

// The (layer, attribute) pairs that an overwriting Ignore run has cleared: each is cleared once,
// before the first row sets it, so later rows add to what earlier ones set.
using ClearedAttributes = QList<QPair<int, QString>>;

int applyIgnoreToLayer(int layer, bool overwrite, const KbnFeatureFilter* filter, const RulePairList& pairs,
                       ClearedAttributes* cleared, QList<int>* changed)
{
    ZELK_STATUS(kbn__f_read(layer, 0));
    int selected = 0;
    ZELK_STATUS(kbn__f_filter_select(layer, filter, 1, &selected));
    if (selected == 0)
        return 0;
    bool any = false;
    for (const auto& pair : pairs) {
        const QByteArray attribute = pair.first.toLatin1();
        int num = -1;
        ZELK_STATUS(kbn__atr_num(layer, attribute.constData(), FeatureMask, &num));
        if (num < 0)
            continue;
        int count = 0;
        if (pair.second == QLatin1String("Yes")) {
            if (overwrite && !cleared->contains(qMakePair(layer, pair.first))) {
                ZELK_STATUS(clearDprsAttributes(layer, {pair.first}));
                cleared->append(qMakePair(layer, pair.first));
            }
            AttrValueRecord record(num);
            record.rec.ival = 1;
            ZELK_STATUS(kbn__fglobal_change_atr(layer, 4, 0, 0, &record.rec, &count));
        } else if (pair.second == QLatin1String("No")) {
            ZELK_STATUS(kbn__fglobal_delete_atr(layer, 4, 0, nullptr, attribute.constData(), &count));
        }
        any = any || count >= 1;
    }
    if (any && !changed->contains(layer))
        changed->append(layer);
    return 0;
}

int applyIgnoreToLayers(const QList<int>& layers, bool overwrite, const KbnFeatureFilter* filter,
                        const RulePairList& pairs, ClearedAttributes* cleared, QList<int>* changed)
{
    for (int layer : layers)
        ZELK_STATUS(applyIgnoreToLayer(layer, overwrite, filter, pairs, cleared, changed));
    return 0;
}

int markCappedViaPadsOfSide(int step, int side)
{
    int copper = -1;
    int mask = -1;
    ZELK_STATUS(firstLayer(step, CopperMask, side, &copper));
    ZELK_STATUS(firstLayer(step, SolderMaskMask, side, &mask));
    if (copper == -1 || mask == -1)
        return 0;
    int usageNum = -1;
    int cappedNum = -1;
    ZELK_STATUS(optionAttribute(copper, ".pad_usage", &usageNum));
    ZELK_STATUS(optionAttribute(copper, ".is_capped", &cappedNum));
    if (usageNum < 0 || cappedNum < 0)
        return 0;
    int handle = -1;
    ZELK_STATUS(kbn__fcb_lyr_create(mask, 1, 1, &handle));
    ZELK_STATUS(sortedList(&cappedViaList, 10, 100));
    return forEachPad(copper, [&](const KbnFeature& pad) -> int {
        KbnAttrVal usage{};
        ZELK_STATUS(featureValue(copper, pad.index, usageNum, &usage));
        if (usage.attr_num < 0 || usage.ival != ViaPadUsage)
            return 0;
        KbnFcgFilter limits{};
        limits.kind = KBN_FCG_LIMITS;
        ZELK_STATUS(kbn__f_limits(copper, pad.index, &limits.limits));
        ZELK_STATUS(kbn__fcg_filter(handle, &limits, cappedViaList));
        int covering = 0;
        ZELK_STATUS(kbn__sil_count(cappedViaList, &covering));
        if (covering > 0)
            return 0;
        AttrValueRecord record(cappedNum);
        record.rec.ival = 1;
        ZELK_STATUS(kbn__fatr_set_f(copper, &record.rec, pad.index, 0, 0));
        return 0;
    });
}

} // namespace

int assignHoleAttributes(const char* set, int step, bool overwrite, bool highlight, DprsModifiedLayers* modified)
{
    QList<int> drills;
    ZELK_STATUS(throughDrillLayers(step, &drills));
    int eda = -1;
    ZELK_STATUS(kbn__eda_get_edaid(step, &eda));
    if (overwrite) {
        QStringList names;
        ZELK_STATUS(attributeNamesOfDprsTable(4, QString::fromUtf8(set), &names));
        for (int layer : drills)
            ZELK_STATUS(clearDprsAttributes(layer, names));
    }
    for (int layer : drills) {
        int geometryNum = -1;
        int drillNum = -1;
        ZELK_STATUS(optionAttribute(layer, ".geometry", &geometryNum));
        ZELK_STATUS(optionAttribute(layer, ".drill", &drillNum));
        bool changed = false;
        int cursor = -1;
        for (;;) {
            RulePairList pairs;
            {
                FeatureHolder feature;
                ZELK_STATUS(kbn__f_find_next_fn(layer, &cursor, &feature.feature));
                if (!feature.feature)
                    break;
                ZELK_STATUS(holePairs(layer, eda, *feature.feature, geometryNum, drillNum, &pairs));
            }
            RulePairList results;
            ZELK_STATUS(queryDprsTable(4, set, pairs, &results));
            bool one = false;
            ZELK_STATUS(applyRuleValuesToFeature(results, highlight, layer, cursor, &one));
            changed = changed || one;
        }
        if (changed)
            addModifiedLayer(layer, modified);
    }
    return 0;
}

int assignIgnoreAttributes(const char* set, int step, bool overwrite, bool, DprsModifiedLayers* modified)
{
    const QString setName = QString::fromUtf8(set);
    const QStringList conditions = facade()->getRuleTableConditionNames(5, setName);
    QList<int> changed;
    ClearedAttributes cleared;
    for (const QString& condition : conditions) {
        const QList<UlmarGenerics::Term*> terms = facade()->getConditionTerms(5, setName, condition);
        const RulePairList pairs = ignoreAttributePairs(facade()->getStandardRules(5, setName, condition));
        if (pairs.isEmpty())
            continue;
        const QList<int> layers = layersForLayerType(step, terms);
        if (layers.isEmpty())
            continue;
        KbnFeatureFilter* f_filter = makeIgnoreFeatureFilter(terms, step);
        ZELK_CHECK_PTR(f_filter);
        int status = addIgnoreNameFilters(terms, f_filter);
        if (status == 0)
            status = applyIgnoreToLayers(layers, overwrite, f_filter, pairs, &cleared, &changed);
        const int freed = kbn__f_filter_free(f_filter);
        gen__mem_free(f_filter);
        ZELK_STATUS(status);
        ZELK_STATUS(freed);
    }
    for (int layer : changed)
        addModifiedLayer(layer, modified);
    return 0;
}

int markCappedViaPads(const char*, int step, bool, bool, DprsModifiedLayers*)
{
    ZELK_STATUS(markCappedViaPadsOfSide(step, TopSide));
    ZELK_STATUS(markCappedViaPadsOfSide(step, BottomSide));
    return 0;
}

// ---- The command --------------------------------------------------------------------------------

namespace {

struct DprsGroup {
    const char* name;
    DprsGroupOperation operation;
};
const DprsGroup kDprsGroups[] = {
    {"Fiducial", assignFiducialAttributes},
    {"Testpoint", assignTestpointAttributes},
    {"Restrictions", assignRestrictionAttributes},
    {"Component", assignComponentAttributes},
    {"Holes", assignHoleAttributes},
    {"Ignore", assignIgnoreAttributes},
    {"Mandatory1", markCappedViaPads},
};

int showModifiedLayers(const DprsModifiedLayers& modified)
{
    CommandRunner runner(UlmarGenerics::Units::NoUnits);
    ZELK_STATUS(runner.exec(QStringLiteral("multi_layer_disp"),
                            {QStringLiteral("mode=default"), QStringLiteral("show_board=no")}, true));
    for (int i = 0; i < modified.count && i < 9; ++i) {
        char name[KBN_NAME_SIZE] = {};
        ZELK_STATUS(kbn__data_id2name(modified.ids[i], name));
        const QString layer = QString::fromLocal8Bit(name);
        ZELK_STATUS(runner.exec(QStringLiteral("display_layer"),
                                {QStringLiteral("name=") + layer, QStringLiteral("number=%1").arg(i + 1)}, true));
        ZELK_STATUS(runner.exec(
            QStringLiteral("affected_layer"),
            {QStringLiteral("name=") + layer, QStringLiteral("mode=single"), QStringLiteral("affected=yes")}, true));
    }
    return 0;
}

int runDprsGroups(int ctx, int stpid, int step)
{
    char* groups = nullptr;
    char* supplier = nullptr;
    int32_t overwrite = 0;
    int32_t highlight = 0;
    line_vals.entries[0] = {"groups", &groups, nullptr};
    line_vals.entries[1] = {"supplier", &supplier, nullptr};
    line_vals.entries[2] = {"overwrite", &overwrite, nullptr};
    line_vals.entries[3] = {"highlight", &highlight, nullptr};
    line_vals.count = 4;
    ZELK_STATUS(gen__line_get_vals(ctx, line_vals.entries, line_vals.count, -1));
    DprsModifiedLayers modified;
    // Every exit after the values were read releases them and the list.
    struct Release {
        char** texts[2];
        DprsModifiedLayers* list;
        ~Release()
        {
            for (char** text : texts)
                if (*text)
                    gen__mem_free(*text);
            gen__mem_free(list->ids);
        }
    } release{{&groups, &supplier}, &modified};

    if (highlight != 0) {
        // An undo record that cannot be made is logged and the run goes on.
        (void)pushUndoForDprs(stpid);
        CommandRunner runner(UlmarGenerics::Units::NoUnits);
        ZELK_STATUS(runner.exec(QStringLiteral("sel_clear_feat"), {}, true));
        ZELK_STATUS(runner.exec(QStringLiteral("clear_highlight"), {}, true));
        int layers = 0;
        ZELK_STATUS(kbn__lst_lyr_num(step, 0, -1, -1, -1, &layers));
        if (layers == 0)
            return 0;
        modified.ids = static_cast<int*>(gen__mem_malloc(static_cast<size_t>(layers + 1) * sizeof(int)));
        ZELK_CHECK_AS(isPresent(modified.ids), "((ullong)(modified_lyrs) > 1000)", StatusInternal);
        for (int i = 0; i < layers; ++i)
            modified.ids[i] = -1;
        modified.ids[layers] = 0;
    }
    const QStringList parts = QString::fromUtf8(groups ? groups : "").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const char* set = supplier ? supplier : "";
    for (const QString& part : parts) {
        const DprsGroup* group = nullptr;
        for (const DprsGroup& g : kDprsGroups)
            if (part.compare(QLatin1String(g.name), Qt::CaseInsensitive) == 0) {
                group = &g;
                break;
            }
        if (!group) {
            gen__log_write("WARNING", "Unsupported DPRS group %s\n", part.toLocal8Bit().constData());
            continue;
        }
        ZELK_STATUS(group->operation(set, step, overwrite != 0, highlight != 0, highlight != 0 ? &modified : nullptr));
    }
    if (highlight != 0 && modified.count > 0)
        ZELK_STATUS(showModifiedLayers(modified));
    return 0;
}

} // namespace

int dprsRunCommand(int ctx, int stpid)
{
    int step = -1;
    ZELK_STATUS(zelk__proxy_get_stpid(stpid, &step));
    if (step == -1)
        return 0;
    return runDprsGroups(ctx, stpid, step);
}

} // namespace ZELK

// ================================================================================================
// Classification sets, stages, package types and category images
// ================================================================================================

namespace ZELK {

bool isFolderPath(const char* path)
{
    if (!path || !path[0])
        return false;
    const QString clean = QDir::cleanPath(QString::fromLocal8Bit(path));
    return !clean.isEmpty() && clean != QLatin1String("/") && !QDir(clean).isRoot();
}

int copyBoundedText(char* out, int size, const QString& text)
{
    ZELK_CHECK_PTR(out);
    ZELK_CHECK(size > 0);
    // A longer text is cut after its last whole character that fits.
    QString kept = text;
    QByteArray bytes = kept.toLocal8Bit();
    if (bytes.size() > size - 1) {
        kept.truncate(size - 1);
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);
        bytes = kept.toLocal8Bit();
        while (bytes.size() > size - 1 && !kept.isEmpty()) {
            kept.chop(kept.size() >= 2 && kept.at(kept.size() - 1).isLowSurrogate() ? 2 : 1);
            bytes = kept.toLocal8Bit();
        }
    }
    std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
    out[bytes.size()] = '\0';
    return 0;
}

QString categoryImagePath(const QString& name)
{
    return QStringLiteral(":/Resources/Resources/") + name + QStringLiteral(".jpg");
}

int resolveCategoryImage(const QString& action, const QString& constraint, QString* name)
{
    name->clear();
    CategoryDefSet* categoryDefSet = SingleToneManager::GetInstance()->getCategoryDefSet();
    ZELK_CHECK_AS(isPresent(categoryDefSet), "L_PTR(categoryDefSet)", StatusInternal);
    const bool prefix = constraint.endsWith(QLatin1Char('*'));
    const QString wanted = prefix ? constraint.left(constraint.size() - 1) : constraint;
    for (const CategoryDef* category : categoryDefSet->getData().getCategoryMap()) {
        const QString ref = category->getData().getConstraintRefName();
        const bool matches = prefix ? ref.contains(wanted) : ref == wanted;
        if (matches && category->getData().getActionId() == action) {
            *name = ref;
            return 0;
        }
    }
    if (action == QLatin1String("ulmar_assembly_solder_validation"))
        *name = QStringLiteral(".red_ulmar_assembly_solder_validation_all");
    else if (action == QLatin1String("ulmar_assembly_component") && constraint == QLatin1String("c2c"))
        *name = QStringLiteral("ulmar_assembly_component_c2c_general");
    return 0;
}

int categoryDescription(const QString& name, QString* text)
{
    text->clear();
    ConstraintDefSet* constraintDefSet = SingleToneManager::GetInstance()->getConstraintDefSet();
    ZELK_CHECK_AS(constraintDefSet != nullptr, "constraintDefSet != NULL", StatusInternal);
    if (constraintDefSet->isGroup(name))
        return 0;
    if (IConstraintDef* definition = constraintDefSet->get(name))
        *text = definition->data()->getDescription();
    return 0;
}

int sendSetPackageType(const char* supplier, const char* attr_name)
{
    const bool withAttribute = attr_name && attr_name[0];
    line_vals.entries[0] = {"supplier", const_cast<char*>(supplier), nullptr};
    line_vals.entries[1] = {"attr_name", const_cast<char*>(attr_name), nullptr};
    ZELK_STATUS(sendNumberedCommand("set_package_type", withAttribute ? 2 : 1, nullptr));
    return 0;
}

} // namespace ZELK

namespace {

bool isEmptyText(const char* text) { return text ? text[0] == '\0' : true; }

} // namespace

extern "C" {

// The classification set a checklist was made for, as its tag holds it; the empty text for a
// checklist without one.
int zelk__proxy_get_supplier_name_from_chklist(int chk_id, char** name)
{
    ZELK_CHECK_PTR(name);
    *name = nullptr;
    char* set = nullptr;
    ZELK_STATUS(ZELK_RECORD(kbn__act_get_adm_data(chk_id, &set, nullptr)));
    *name = gen__str_dup_fn(set ? set : "");
    gen__mem_free(set);
    ZELK_CHECK_PTR(*name);
    return 0;
}

int zelk__proxy_get_supplier_names(char*** supplier_names_p, int* supplier_num_p)
{
    ZELK_CHECK_PTR(supplier_names_p);
    ZELK_CHECK_PTR(supplier_num_p);
    *supplier_names_p = nullptr;
    *supplier_num_p = 0;
    ZELK::SingleToneManager* stm = ZELK::SingleToneManager::GetInstance();
    if (!stm->isOk())
        return ZELK_ERR_SETS_NOT_LOADED;
    const QStringList names = stm->getSupplierNames();
    if (names.isEmpty())
        return 0;
    auto** supplier_names = static_cast<char**>(gen__mem_malloc(static_cast<size_t>(names.size()) * sizeof(char*)));
    ZELK_CHECK_PTR(supplier_names);
    for (int i = 0; i < names.size(); ++i) {
        supplier_names[i] = gen__str_dup_fn(names[i].toLocal8Bit().constData());
        if (!isPresent(supplier_names[i])) {
            ZELK::logFailedCheck("((ullong)(supplier_names[i]) > 1000)", __FILE__, __LINE__);
            gen__str_list_text_free(supplier_names, i);
            return ZELK_ERR_INTERNAL;
        }
    }
    *supplier_names_p = supplier_names;
    *supplier_num_p = static_cast<int>(names.size());
    return 0;
}

int zelk__proxy_get_image_for_category(const char* action, const char* constraint, char* image, char* text)
{
    ZELK_CHECK_PTR(image);
    ZELK_CHECK_PTR(text);
    QString name;
    ZELK_STATUS(ZELK::resolveCategoryImage(QString::fromUtf8(action ? action : ""),
                                           QString::fromUtf8(constraint ? constraint : ""), &name));
    if (name.isEmpty())
        return 0;
    QString description;
    ZELK_STATUS(ZELK::categoryDescription(name, &description));
    ZELK_STATUS(ZELK::copyBoundedText(image, ZELK_IMAGE_PATH_SIZE, ZELK::categoryImagePath(name)));
    ZELK_STATUS(ZELK::copyBoundedText(text, ZELK_CATEGORY_TEXT_SIZE, description));
    return 0;
}

int zelk__proxy_get_analysis_stages(char* stages_buf, int buf_sz)
{
    ZELK_CHECK_AS(stages_buf != nullptr, "stages_buf != 0", ZELK_ERR_INTERNAL);
    ZELK_CHECK(buf_sz > 0);
    ZELK::AnalysisStages* aStages = ZELK::SingleToneManager::GetInstance()->getAnalysisStages();
    ZELK_CHECK_AS(aStages != nullptr, "aStages != 0", ZELK_ERR_INTERNAL);
    const QByteArray stageBA = aStages->getStageNames().join(QLatin1Char('|')).toLocal8Bit();
    gen__str_ncpy(stages_buf, stageBA.constData(), buf_sz);
    // A cut list would read as a whole one: the host hears of it.
    ZELK_CHECK_AS(stageBA.size() <= buf_sz - 1,
                  "(((char*)stageBA.data())?(int)strlen((char*)stageBA.data()):0) <= (buf_sz - 1)", ZELK_ERR_INTERNAL);
    return 0;
}

int zelk__proxy_get_package_type_table(const char* supplier, void** table)
{
    ZELK_CHECK_AS(!isEmptyText(supplier), "!((supplier) ? (supplier)[0]=='\\0' : true)", ZELK_ERR_INTERNAL);
    ZELK_CHECK_PTR(table);
    *table = nullptr;
    ZELK::SingleToneManager* stm = ZELK::SingleToneManager::GetInstance();
    if (!stm->isOk())
        return 0;
    const QString name = QString::fromUtf8(supplier);
    if (stm->getSupplierNames().contains(name))
        *table = stm->getComponentTypes(name);
    return 0;
}

int zelk__proxy_set_package_type(const char* supplier)
{
    const QString property =
        ZELK::SingleToneManager::GetInstance()->getComponentTypeProperty(QString::fromUtf8(supplier ? supplier : ""));
    if (property.isEmpty()) {
        ZELK_STATUS(ZELK::sendSetPackageType(supplier ? supplier : "", ".package_type"));
        return 0;
    }
    gen__log_write("ERROR", "Property %s is used as component type. No package type assignment supported.\n",
                   property.toLocal8Bit().constData());
    return 0;
}

} // extern "C"

namespace {

int zelk__proxy_set_current_suppliers(char** names, int count)
{
    if (count < 1 || !isPresent(names))
        return 0;
    ZELK::SingleToneManager* stm = ZELK::SingleToneManager::GetInstance();
    const QString previous = stm->getCurrentSupplierName();
    for (int i = 0; i < count; ++i)
        if (!isEmptyText(names[i]))
            stm->setCurrentSupplier(QString::fromUtf8(names[i]));
    if (!previous.isEmpty())
        stm->setCurrentSupplier(previous);
    return 0;
}

// Writes the summary lines; the path must name a file, not the root or nothing.
int writeSummaryFile(const char* file_name, const QByteArray& summary)
{
    const QString path = QString::fromLocal8Bit(file_name);
    ZELK_CHECK_AS(path.trimmed() != QLatin1String("/") && !QFileInfo(path).fileName().isEmpty(),
                  "file_name names a file", ZELK_ERR_INTERNAL);
    const int file = ZELK::openEmptiedFile(path);
    if (file < 0) {
        gen__log_write("ERROR", "file open error %s\n", file_name);
        return ZELK_ERR_INTERNAL;
    }
    QByteArray lines = summary;
    lines.replace('|', '\n');
    lines.append('\n');
    // Every write and the close are checked: the host reads the file back.
    if (!ZELK::writeAndClose(file, path, lines)) {
        gen__log_write("ERROR", "file write error %s\n", file_name);
        return ZELK_ERR_INTERNAL;
    }
    return 0;
}

int supplierSummary(const char* supplier_name, const char* file_name)
{
    ZELK_CHECK_AS(!isEmptyText(supplier_name), "!((supplier_name) ? (supplier_name)[0]=='\\0' : true)",
                  ZELK_ERR_INTERNAL);
    ZELK::SingleToneManager& stm = *ZELK::SingleToneManager::GetInstance();
    ZELK_STATUS(stm.load(QString(), QString()));
    const QString supplierName = QString::fromUtf8(supplier_name);
    ZELK_CHECK_AS(stm.getSupplierNames().contains(supplierName), "stm.getSupplierNames().contains(supplierName)",
                  ZELK_ERR_UNKNOWN_SET);
    ZELK::SupplierDef* supplier = stm.getSupplier(supplierName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", ZELK_ERR_UNKNOWN_SET);
    QByteArray summary;
    for (const QString& name : supplier->getAttributeFactorAttributes())
        summary += name.toLocal8Bit() + ":attr|";
    for (const QString& name : supplier->getSummaryFactorAttributes())
        summary += name.toLocal8Bit() + ":summary|";
    if (!summary.isEmpty())
        ZELK_STATUS(gen__line_set_response(summary.constData()));
    if (!isEmptyText(file_name))
        ZELK_STATUS(writeSummaryFile(file_name, summary));
    return 0;
}

int zelk__proxy_supplier_summary(char* supplier_name, char* file_name)
{
    const int status = supplierSummary(supplier_name, file_name);
    // Both texts are the module's from here on, whatever the outcome.
    gen__mem_free(supplier_name);
    gen__mem_free(file_name);
    return status;
}

} // namespace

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
        ZELK::line_vals.entries[i] = {
            command.params[i].name, isText ? static_cast<void*>(&texts[i]) : static_cast<void*>(&options[i]), nullptr};
    }
    ZELK::line_vals.count = n;
    if (n > 0)
        ZELK_STATUS(gen__line_get_vals(ctx, ZELK::line_vals.entries, ZELK::line_vals.count, -1));

    QStringList values;
    for (int i = 0; i < n; ++i) {
        const LineCommandParam& param = command.params[i];
        if (param.kind == GEN_LINE_KIND_TEXT) {
            values << QStringLiteral("%1=%2").arg(param.name,
                                                  genline::quoteValue(QString::fromUtf8(texts[i] ? texts[i] : "")));
            if (texts[i])
                gen__mem_free(texts[i]);
        } else {
            const int option = options[i];
            const bool known = option >= 0 && option < param.option_count;
            values << QStringLiteral("%1=%2").arg(param.name, known ? param.options[option] : "?");
        }
    }
    const QByteArray what =
        n > 0 ? QStringLiteral("%1 (%2)").arg(command.name, values.join(',')).toUtf8() : QByteArray(command.name);
    return notAvailableYet(what.constData());
}

} // namespace

extern "C" {

int zelk__proxy_show_constraint(int, int, int, int, const char*)
{
    return notAvailableYet("zelk__proxy_show_constraint");
}
int zelk__proxy_open_filtered_acm(const char*, const char*, const char*)
{
    return notAvailableYet("zelk__proxy_open_filtered_acm");
}
int zelk__proxy_action_failed(int, int) { return notAvailableYet("zelk__proxy_action_failed"); }

} // extern "C"
