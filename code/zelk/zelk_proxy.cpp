/*
 * Answers the host's C calls and line-mode commands, mostly by passing them to the shared
 * ZELK::SingleToneManager. The host fetches a table of function pointers and can register the
 * commands through it. Results go back as a status code plus filled buffers, allocated copies or
 * pointers. Window commands go to handlers held by ZELK::editorSide(); where a handler is missing,
 * withoutEditors reads the values, logs them and answers an error. The manager holds the
 * classification sets and the current one, so a set loaded or selected by one call matters to the
 * calls after it.
 */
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

// Answers a window command of a program made without the editors; defined at the end of this file.
int withoutEditors(int index, int ctx);

// The editor-window commands: the editors do their work; a program made of the model alone
// answers that it has no windows.
using EditorHandler = int (*ZELK::EditorSide::*)(int, int);
// The table needs plain function pointers, so the row number and the editor member are template
// arguments and each window command gets a function of its own. Index must equal the command's row
// in kCommands, because withoutEditors finds the parameters by it: zelk_open_acm is row 4 and
// passes 4. A row inserted above the window commands means renumbering them.
template <int Index, EditorHandler Handler>
int editorHandler(int ctx, int stpid)
{
    // The member is read on each call, not when the table is built, so a handler set later is
    // still found.
    const auto handler = ZELK::editorSide().*Handler;
    return handler ? handler(ctx, stpid) : withoutEditors(Index, ctx);
}

const char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789+-_.";
// Order matters in the option arrays: the first word becomes the default, and a choice is handled
// as its position, so "open" in kEditorOps is 1. A word added anywhere but at the end renumbers
// those after it.
const char* const kModeOptions[] = {"create", "run"};
const char* const kEditorOps[] = {"none", "open", "hide", "close"};
const char* const kNoYes[] = {"no", "yes"};

// The braces zero every field not set here, so a text parameter has no options. A null
// allowedChars means the parameter carries no character list.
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

// N is deduced from the array, so the count cannot drift from the words. The record keeps a
// pointer to the array, which must therefore outlive it, as the file-level arrays above do.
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

// As with optionParam, the parameter count comes from the array itself and only a pointer to the
// array is kept.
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

// Rows 2 to 6 repeat their position as the first template argument. The array size is fixed by
// ZELK::CommandCount: an extra row does not compile, while a missing one leaves a zeroed record at
// the end that would still be passed on for registration.
const LineCommandDef kCommands[ZELK::CommandCount] = {
    commandWithoutParams("zelk_load_library", loadLibraryHandler),
    command("zelk_run", ZELK::zelkRunHandler, kRunParams),
    command("zelk_constraints_editor", editorHandler<2, &ZELK::EditorSide::constraintsEditorHandler>, kEditorParams),
    command("zelk_filter_constraints", editorHandler<3, &ZELK::EditorSide::filterConstraintsHandler>, kFilterParams),
    command("zelk_open_acm", editorHandler<4, &ZELK::EditorSide::openAcmHandler>, kOpenAcmParams),
    command("zelk_open_set_attr", editorHandler<5, &ZELK::EditorSide::openSetAttrHandler>, kOpenSetAttrParams),
    command("zelk_open_adm", editorHandler<6, &ZELK::EditorSide::openAdmHandler>, kOpenAdmParams),
    command("zelk_dprs_run", ZELK::dprsRunCommand, kDprsRunParams),
};

// The status is 0 even when the manager is not ok; the verdict is in *is_ok alone.
int zelk__proxy_is_manager_ok(bool* is_ok)
{
    ZELK_CHECK_PTR(is_ok);
    *is_ok = false;
    *is_ok = ZELK::SingleToneManager::GetInstance()->isOk();
    return 0;
}

// Callback-table functions that are no exports.
int zelk__proxy_supplier_summary(char* supplier_name, char* file_name);
int zelk__proxy_set_current_suppliers(char** names, int count);

} // namespace

const LineCommandDef* ZELK::commandTable() { return kCommands; }

// ================================================================================================
// Host entry and callbacks
// ================================================================================================

extern "C" {

// One callback is kept for the whole module: a later call replaces the earlier one, and a null is
// stored like any other value.
int zelk__proxy_set_run_zelk_chklist_cb(ZelkRunChklistCb cb)
{
    ZELK::run_zelk_chklist_cb = cb;
    return 0;
}

// The caller provides room for all 16 slots. Ten are filled here; the six window slots stay null
// from the memset unless the editors add theirs, so the host has to test those before calling
// them.
int zelk__proxy_get_callbacks(void** table)
{
    std::memset(table, 0, sizeof(ZelkProxyCallbacks));
    auto* callbacks = reinterpret_cast<ZelkProxyCallbacks*>(table);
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
    // Runs last, after the memset, so the slots the editors write are not wiped.
    if (ZELK::editorSide().addWindowCallbacks)
        ZELK::editorSide().addWindowCallbacks(callbacks);
    return 0;
}

// The host can call this directly or through the add_comms slot. The table has static storage, so
// its records stay valid after the call.
int zelk__proxy_add_comms(int ctx)
{
    ZELK_STATUS(gen__line_add_comms(kCommands, ZELK::CommandCount, ctx));
    return 0;
}

} // extern "C"

namespace ZELK {

// guardedStatus turns a raised failure into a status, so the command handler can answer it as a
// plain number. The database stays the caller's, whatever the outcome.
int runLibraryCheck(Database& database)
{
    // The load raises when the definitions or the built-in set fail their checks.
    ZELK_STATUS(guardedStatus([&] { return database.load(); }));
    return 0;
}

} // namespace ZELK

// ================================================================================================
// Classification sets, stages, package types and category images
// ================================================================================================

namespace ZELK {

// size includes the terminator, so at most size - 1 bytes of text are written; with size 1 the
// result is the empty text. The limit is in bytes while QString counts UTF-16 units, hence the cut
// in two stages.
int copyBoundedText(char* out, int size, const QString& text)
{
    ZELK_CHECK_PTR(out);
    ZELK_CHECK(size > 0);
    // A longer text is cut after its last whole character that fits.
    QString kept = text;
    QByteArray bytes = kept.toLocal8Bit();
    if (bytes.size() > size - 1) {
        // A first rough cut, so that the loop below, which converts again after each step, starts
        // near the limit even for a very long text.
        kept.truncate(size - 1);
        // The rough cut may fall inside a surrogate pair; the lone first half is dropped.
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);
        bytes = kept.toLocal8Bit();
        // Characters of several bytes can still exceed the limit. With size 5 in a UTF-8 locale,
        // three two-byte letters make 6 bytes; one is dropped and the remaining 4 bytes plus the
        // terminator fit exactly.
        while (bytes.size() > size - 1 && !kept.isEmpty()) {
            // A surrogate pair is one character, so both halves go together.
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
    // The leading ":/" addresses a Qt resource built into the program, not a file on disk. Whether
    // the picture exists is not tested here.
    return QStringLiteral(":/Resources/Resources/") + name + QStringLiteral(".jpg");
}

// Finding nothing is no error: the status is 0 and *name stays empty, which callers must test.
int resolveCategoryImage(const QString& action, const QString& constraint, QString* name)
{
    name->clear();
    CategoryDefSet* categoryDefSet = SingleToneManager::GetInstance()->getCategoryDefSet();
    ZELK_CHECK_AS(isPresent(categoryDefSet), "L_PTR(categoryDefSet)", StatusInternal);
    // Despite the variable's name, a trailing "*" asks for containment anywhere: "c2c*" matches a
    // reference name with "c2c" in its middle. A lone "*" leaves nothing to look for, so the
    // action's first category matches.
    const bool prefix = constraint.endsWith(QLatin1Char('*'));
    const QString wanted = prefix ? constraint.left(constraint.size() - 1) : constraint;
    for (const CategoryDef* category : categoryDefSet->getData().getCategoryMap()) {
        const QString ref = category->getData().getConstraintRefName();
        const bool matches = prefix ? ref.contains(wanted) : ref == wanted;
        // The action must match too, since the same constraint text may fit categories of other
        // actions. The first match in map order wins.
        if (matches && category->getData().getActionId() == action) {
            *name = ref;
            return 0;
        }
    }
    // The fall-backs apply only after the whole map was searched. The second one needs exactly
    // "c2c"; "c2c*" without a match stays empty.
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
    // Groups are answered before the lookup, so a group's name gives the empty text with status 0,
    // just as an unknown name does.
    if (constraintDefSet->isGroup(name))
        return 0;
    if (IConstraintDef* definition = constraintDefSet->get(name))
        *text = definition->data()->getDescription();
    return 0;
}

} // namespace ZELK

namespace {

// Null counts as empty, so callers can treat a missing and a blank argument alike.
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
    // Freed before the copy is tested, so the host's text is released even when the copy failed.
    gen__mem_free(set);
    ZELK_CHECK_PTR(*name);
    return 0;
}

// On success the caller owns the array and each text in it. The outputs are set only once every
// copy is made, so a failure leaves null and 0. Sets not loaded gives an error of its own, while a
// loaded manager without sets gives 0 with an empty result.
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
        // The temporary byte array lives until the end of this statement, long enough for the copy
        // to be taken.
        supplier_names[i] = gen__str_dup_fn(names[i].toLocal8Bit().constData());
        if (!isPresent(supplier_names[i])) {
            ZELK::logFailedCheck("((ullong)(supplier_names[i]) > 1000)", __FILE__, __LINE__);
            // Only the first i entries hold copies: if the third fails, i is 2. The slots from i
            // on must not be released as texts.
            gen__str_list_text_free(supplier_names, i);
            return ZELK_ERR_INTERNAL;
        }
    }
    *supplier_names_p = supplier_names;
    *supplier_num_p = static_cast<int>(names.size());
    return 0;
}

// Null action or constraint is read as the empty text, but both buffers must be present and have
// the sizes given in the header.
int zelk__proxy_get_image_for_category(const char* action, const char* constraint, char* image, char* text)
{
    ZELK_CHECK_PTR(image);
    ZELK_CHECK_PTR(text);
    QString name;
    ZELK_STATUS(ZELK::resolveCategoryImage(QString::fromUtf8(action ? action : ""),
                                           QString::fromUtf8(constraint ? constraint : ""), &name));
    // Without a picture the answer is 0 and neither buffer is written, so the host should preset
    // them if it means to read them.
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
    // Names "a" and "b" become "a|b", 3 bytes, which needs a buf_sz of at least 4. The copy
    // happens before the length test, so the buffer is written even when the error is answered.
    const QByteArray stageBA = aStages->getStageNames().join(QLatin1Char('|')).toLocal8Bit();
    gen__str_ncpy(stages_buf, stageBA.constData(), buf_sz);
    // A cut list would read as a whole one: the host hears of it.
    ZELK_CHECK_AS(stageBA.size() <= buf_sz - 1,
                  "(((char*)stageBA.data())?(int)strlen((char*)stageBA.data()):0) <= (buf_sz - 1)", ZELK_ERR_INTERNAL);
    return 0;
}

// A null table with status 0 means that the sets are not loaded or the name is unknown; only bad
// arguments are errors. The table is the manager's own pointer, not a copy made here.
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

} // extern "C"

namespace {

// Makes each named set current in turn, then returns to the one that was current before. With "A"
// current and the names "B" and "C", the order is B, C, A. If none was current, the last non-empty
// name stays selected.
int zelk__proxy_set_current_suppliers(char** names, int count)
{
    // Nothing to do counts as success, so an empty or missing list is not logged as a failure.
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
    // A path ending in "/" has an empty file name and is refused before anything is opened or
    // emptied.
    ZELK_CHECK_AS(path.trimmed() != QLatin1String("/") && !QFileInfo(path).fileName().isEmpty(),
                  "file_name names a file", ZELK_ERR_INTERNAL);
    const int file = ZELK::openEmptiedFile(path);
    if (file < 0) {
        gen__log_write("ERROR", "file open error %s\n", file_name);
        return ZELK_ERR_INTERNAL;
    }
    QByteArray lines = summary;
    // The summary already ends in "|", so the line break added below leaves an empty last line:
    // "a:attr|b:summary|" becomes two lines and an empty one. An empty summary gives a file
    // holding a single line break.
    lines.replace('|', '\n');
    lines.append('\n');
    // Every write and the close are checked: the host reads the file back.
    if (!ZELK::writeAndClose(file, path, lines)) {
        gen__log_write("ERROR", "file write error %s\n", file_name);
        return ZELK_ERR_INTERNAL;
    }
    return 0;
}

// Kept apart from its wrapper so that the checks can return early while the wrapper still releases
// both arguments.
int supplierSummary(const char* supplier_name, const char* file_name)
{
    ZELK_CHECK_AS(!isEmptyText(supplier_name), "!((supplier_name) ? (supplier_name)[0]=='\\0' : true)",
                  ZELK_ERR_INTERNAL);
    ZELK::SingleToneManager& stm = *ZELK::SingleToneManager::GetInstance();
    // Loads before the lookup, so the name is tested against what the load produced and a load
    // failure is answered ahead of an unknown set.
    ZELK_STATUS(stm.load(QString(), QString()));
    const QString supplierName = QString::fromUtf8(supplier_name);
    ZELK_CHECK_AS(stm.getSupplierNames().contains(supplierName), "stm.getSupplierNames().contains(supplierName)",
                  ZELK_ERR_UNKNOWN_SET);
    ZELK::SupplierDef* supplier = stm.getSupplier(supplierName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", ZELK_ERR_UNKNOWN_SET);
    QByteArray summary;
    // Each attribute is written as name, kind and a closing "|", factor attributes first:
    // "a:attr|b:summary|". A name in both lists appears twice.
    for (const QString& name : supplier->getAttributeFactorAttributes())
        summary += name.toLocal8Bit() + ":attr|";
    for (const QString& name : supplier->getSummaryFactorAttributes())
        summary += name.toLocal8Bit() + ":summary|";
    // An empty summary sets no response, and the status stays 0. The response is set before the
    // file is written, so it stands even if the writing fails.
    if (!summary.isEmpty())
        ZELK_STATUS(gen__line_set_response(summary.constData()));
    if (!isEmptyText(file_name))
        ZELK_STATUS(writeSummaryFile(file_name, summary));
    return 0;
}

// The host must pass texts that gen__mem_free can release and must not use them after the call.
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
// Without the editors
//
// A program made of the model alone (some tests) has no windows: the window commands read
// their values, so that a command reaches them checked and whole, log that the program has no
// editor windows and answer ZELK_ERR_INTERNAL. The module library always has them.
// ================================================================================================

namespace {

int withoutEditors(int index, int ctx)
{
    const LineCommandDef& command = kCommands[index];
    const int n = command.param_count;
    char* texts[ZELK::LineValueCapacity] = {};
    int32_t options[ZELK::LineValueCapacity] = {};
    // Tested before the loop fills the entries, since texts, options and line_vals share this
    // capacity and the index i.
    ZELK_CHECK(n <= ZELK::LineValueCapacity);
    for (int i = 0; i < n; ++i) {
        const bool isText = command.params[i].kind == GEN_LINE_KIND_TEXT;
        // Each entry pairs a parameter's name with the address that receives its value: a text
        // pointer or an option number, by kind.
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
            // The two-argument form of arg fills both places in one pass, so a "%1" inside the
            // user's value is not replaced in turn.
            values << QStringLiteral("%1=%2").arg(param.name,
                                                  genline::quoteValue(QString::fromUtf8(texts[i] ? texts[i] : "")));
            // The texts read for this command are released here, once each has been copied into
            // values.
            if (texts[i])
                gen__mem_free(texts[i]);
        } else {
            const int option = options[i];
            // A number outside the option list is shown as "?" instead of indexing past the array.
            const bool known = option >= 0 && option < param.option_count;
            values << QStringLiteral("%1=%2").arg(param.name, known ? param.options[option] : "?");
        }
    }
    const QByteArray what =
        n > 0 ? QStringLiteral("%1 (%2)").arg(command.name, values.join(',')).toUtf8() : QByteArray(command.name);
    // For op "open" the logged text starts with "zelk_constraints_editor (op=open)". It is passed
    // as an argument, so percent signs in the values are not read as format marks.
    gen__log_write("ERROR", "%s: this program has no editor windows\n", what.constData());
    return ZELK_ERR_INTERNAL;
}

} // namespace
