/*
 * Gives the line-mode interpreter two groups of commands, one answered for the module and one for
 * the user. A module command passes through a wrapper in registerAll that writes the call down and
 * then runs its handler, if it has one. An inspection command resolves the entity it names, asks
 * the module's exports about it and puts the result into the call's response as text. Both groups
 * read the current job and step when a call runs, so setCurrent takes effect after registration
 * too. Handlers answer 0 or a status, which statusMeaning puts into words. The registered handlers
 * point back to the HostCommands object, which must outlive their use.
 */
#include "zelk_host_commands.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "gen_base_low.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace zelkhost {

namespace {

using linehost::Call;
using linehost::Param;

const std::vector<std::string> kNoYes = {"no", "yes"};

// The cast makes a negative mask print as its bit pattern: with a 32-bit int, -1 gives 0xffffffff.
// That is ten characters and a terminator, so 16 bytes are enough.
std::string hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

const char* typeName(int type)
{
    switch (type) {
    case KBN_ATTR_BOOL:
        return "boolean";
    case KBN_ATTR_TEXT:
        return "text";
    case KBN_ATTR_OPTION:
        return "option";
    case KBN_ATTR_INT:
        return "integer";
    case KBN_ATTR_FLOAT:
        return "float";
    default:
        return "unknown type";
    }
}

const char* kindName(int kind)
{
    switch (kind) {
    case KBN_KIND_JOB:
        return "job";
    case KBN_KIND_STEP:
        return "step";
    case KBN_KIND_LAYER_LIST:
        return "layer list";
    case KBN_KIND_LAYER:
        return "layer";
    case KBN_KIND_EDA:
        return "EDA data";
    case KBN_KIND_FEATURE:
        return "feature";
    case KBN_KIND_CHECKLIST:
        return "checklist";
    case KBN_KIND_ATTR_TABLE:
        return "attribute table";
    default:
        return "unknown";
    }
}

// Texts of the values of a call, as "key=value,..." in parameter order.
std::string describeCall(const Call& call, const std::vector<Param>& params)
{
    // The loop goes by the declared parameters, not by what the sender set, so parameters left out
    // of the call are listed too. A space precedes the first one and a comma each later one: a
    // command c with a and b gives "c a=1,b=2". A command without parameters is just its name.
    std::string out = call.command();
    bool first = true;
    for (const Param& p : params) {
        out += first ? " " : ",";
        first = false;
        out += p.name + "=";
        // The switch has no default: a parameter kind added later would be recorded as "name="
        // with nothing after it until it gets a case here.
        switch (p.kind) {
        case linehost::ParamKind::Text:
            // Text values alone go through quoteValue; option names and numbers are written as
            // they are.
            out += genline::quoteValue(call.text(p.name));
            break;
        case linehost::ParamKind::Option:
            out += call.optionName(p.name);
            break;
        case linehost::ParamKind::Integer:
            out += std::to_string(call.integer(p.name));
            break;
        }
    }
    return out;
}

} // namespace

std::string statusMeaning(int status)
{
    // Built on the first call and kept. If two keys had the same value, the map would silently
    // keep the first entry, so a new status must not reuse a number. The keys written as plain
    // numbers are not tied by the compiler to the place that returns them and have to be kept in
    // step by hand.
    static const std::map<int, const char*> meanings = {
        {876001, "the module failed one of its checks (an internal error)"},
        {876003, "the rules database is not loaded"},
        {876004, "a classification set of that name exists already (names are compared without regard to "
                 "letter case)"},
        {876005, "\"My Classifications\" cannot be renamed"},
        {876006, "\"My Classifications\" cannot be deleted"},
        {876011, "a stored .adm file cannot be read"},
        {876012, "a stored .adm file cannot be written"},
        {876051, "the installation's definition files are inconsistent or cannot be read"},
        {876052, "the classification set is inconsistent"},
        {876103, "the checklist's name would be 64 characters or longer"},
        {876104, "no analysis action applies to the selected constraints on this step: nothing was built"},
        {876202, "a set name must be ASCII"},
        {876203, "the rules database is not loaded (the installation has no system folder)"},
        {876204, "no classification set of that name (letter case counts)"},
        {876205, "no editor is open for the step"},
        {824001, "the Analysis Definition Manager window could not be made"},
        {HostErrNoJob, "no job of that name, or no job is open"},
        {HostErrNoStep, "no step of that name in the job"},
        {HostErrNoLayer, "no layer of that name in the step"},
        {HostErrNoFeature, "no feature of that index on the layer"},
        {HostErrNoAttr, "the attribute library knows no attribute of that name"},
        {7101, "the rules database could not be loaded"},
        {7102, "no classification set of that name"},
        {7103, "the command runs in no step"},
        {7104, "the step has no layer of that name"},
        {7105, "the command needs a job: start zelk-host with --jobs <folder> --job <name>"},
        {7106, "the set exists but could not be loaded"},
        {7107, "the set could not be made"},
        {GEN_LINE_ERR_SYNTAX, "the command line does not follow the syntax name{,key=value}"},
        {GEN_LINE_ERR_UNKNOWN_COMMAND, "there is no command of that name"},
        {GEN_LINE_ERR_UNKNOWN_PARAM, "the command has no parameter of that name"},
        {GEN_LINE_ERR_REPEATED_PARAM, "a parameter is given twice"},
        {GEN_LINE_ERR_TOO_LONG, "a value is longer than its parameter allows"},
        {GEN_LINE_ERR_BAD_CHAR, "a value holds a character its parameter does not allow"},
        {GEN_LINE_ERR_UNKNOWN_OPTION, "a value is not one of its parameter's options"},
        {GEN_LINE_ERR_BAD_NUMBER, "a value is not a whole number"},
        {GEN_LINE_ERR_FAILED, "the command could not run"},
        {GEN_FS_OVERWRITE_DECLINED, "the file exists and was not overwritten"},
        {GEN_FS_ERR_ARGS, "a path names no file that can be written (a folder, or nothing)"},
        {GEN_FS_ERR_OPEN, "a file cannot be created"},
        {GEN_FS_ERR_WRITE, "a file cannot be written"},
        {GEN_FS_ERR_NOT_FOUND, "a file or folder does not exist"},
    };
    // An unknown status gives an empty string rather than a placeholder text, so the caller can
    // tell that there is no meaning to print.
    const auto it = meanings.find(status);
    return it == meanings.end() ? std::string() : it->second;
}

// Keeps a reference, not a copy: the module host must live at least until registerAll has read its
// exports.
HostCommands::HostCommands(const ModuleHost& module) : mModule(module) {}

void HostCommands::setCurrent(int jobId, int stepId)
{
    // The two members serve the lookups made here, in entityOf and unitsOf, while the interpreter
    // holds its own current entity. They are set together so that both sides mean the same step;
    // -1 stands for none.
    mJob = jobId;
    mStep = stepId;
    // What the module sends without naming a step runs in this one.
    linehost::setCurrentEntity(stepId);
}

void HostCommands::record(const std::string& call)
{
    // The call is stored whether or not tracing is on; the trace flag affects the printed line
    // alone.
    mCalls.push_back(call);
    if (mTrace)
        std::printf("  host: %s\n", call.c_str());
}

std::string HostCommands::unitsOf(int stpid) const
{
    // Units set through setUnits win over whatever the job says, and no job is needed then.
    if (!mUnits.empty())
        return mUnits;
    // A step id leads to its parent, the job that owns it. Any other id, such as -1 from a call
    // without a step, falls back to the current job.
    int job = kbn::entityKind(stpid) == KBN_KIND_STEP ? kbn::entityParent(stpid) : mJob;
    int units = 0;
    KbnDataVal value = {"units", &units};
    // The negative test comes first, so the model is not asked about a job that does not exist. No
    // job and a failed query both end as "inch".
    if (job < 0 || kbn__data_getv(job, &value, 1) != 0)
        return "inch";
    // Just the value 1 means mm; 0 and everything else is reported as inch.
    return units == 1 ? "mm" : "inch";
}

// The host commands the module sends, answered as a host would. self may be null when only the
// names are wanted.
std::vector<HostCommands::Entry> HostCommands::answeredCommands(HostCommands* self)
{
    // The lambdas capture self without touching it, and use it only when they run. That is why a
    // null self is fine for reading names, but such entries must not be called. A nullptr handler
    // marks a command that is recorded and then succeeds with no response.
    return {
        {"get_units",
         {},
         [self](Call& call) {
             call.setResponse(self->unitsOf(call.stpid()));
             return 0;
         }},
        {"editor_group",
         {Param::text("job"), Param::option("is_step", kNoYes, 1), Param::text("name")},
         [self](Call& call) {
             // The key must be built exactly as open_step builds it, "job/name". A step that was
             // not opened is no error: the status is 0 and the response is empty.
             auto it = self->mEditorGroups.find(call.text("job") + "/" + call.text("name"));
             call.setResponse(it == self->mEditorGroups.end() ? std::string() : std::to_string(it->second));
             return 0;
         }},
        {"open_step",
         {Param::text("job"), Param::text("name"), Param::option("iconic", kNoYes), Param::option("hidden", kNoYes)},
         [self](Call& call) {
             const int job = kbn::jobId(QString::fromStdString(call.text("job")));
             if (job < 0)
                 return int(HostErrNoJob);
             // The step is looked up inside the job just found, so the job has to be checked
             // first. Either failure returns before a group is given out.
             if (kbn::stepId(job, QString::fromStdString(call.text("name"))) < 0)
                 return int(HostErrNoStep);
             const std::string key = call.text("job") + "/" + call.text("name");
             // A step that is already open keeps its group, so opening it again does not change
             // what editor_group answers.
             if (!self->mEditorGroups.count(key)) {
                 // The size is read before operator[] inserts the key, so the first step gets 0
                 // and the second 1. Numbers stay unique because entries are not removed; if
                 // closing a step ever erased one, the size could repeat a number still in use.
                 const int group = static_cast<int>(self->mEditorGroups.size());
                 self->mEditorGroups[key] = group;
             }
             return 0;
         }},
        {"adm_open", {Param::text("adm")}, nullptr},
        {"adm_run", {Param::text("adm"), Param::text("nact"), Param::text("area")}, nullptr},
        {"adm_close", {Param::text("adm"), Param::text("mode")}, nullptr},
        {"set_package_type", {Param::text("supplier"), Param::text("attr_name")}, nullptr},
        {"update_package_type", {Param::text("supplier"), Param::text("mode"), Param::text("new_name")}, nullptr},
        {"create_process_map", {}, nullptr},
        {"display_comp_outline_mode", {Param::text("mode")}, nullptr},
        {"sel_clear_feat", {}, nullptr},
        {"clear_highlight", {}, nullptr},
        {"multi_layer_disp", {Param::text("mode"), Param::option("show_board", kNoYes)}, nullptr},
        {"display_layer", {Param::text("name"), Param::integer("number")}, nullptr},
        {"affected_layer", {Param::text("name"), Param::text("mode"), Param::option("affected", kNoYes)}, nullptr},
    };
}

std::vector<std::string> HostCommands::answeredCommandNames()
{
    std::vector<std::string> names;
    // Passes null for self, which holds because this loop reads names and runs no handler.
    for (const Entry& e : answeredCommands(nullptr))
        names.push_back(e.name);
    return names;
}

namespace {

// Resolves the entity a command names: layer, else step, else job; none named: the given
// current step of the current job.
int entityOf(Call& call, int currentJob, int currentStep, int& id)
{
    const bool jobGiven = call.isSet("job");
    const bool stepGiven = call.isSet("step");
    const bool layerGiven = call.isSet("layer");
    // An unknown job name and the lack of a current job both come out negative, and so share one
    // status. The id is written only on success; on failure the caller's value stays as it was.
    const int job = jobGiven ? kbn::jobId(QString::fromStdString(call.text("job"))) : currentJob;
    if (job < 0)
        return HostErrNoJob;
    // A job named alone means the job itself, not its current step. With a step or layer also
    // given, the job just tells where to look.
    if (jobGiven && !stepGiven && !layerGiven) {
        id = job;
        return 0;
    }
    // The current step stands in only if the job is the current one. With current job 3 and a call
    // that names job 5 and a layer but no step, step becomes -1 and the answer is HostErrNoStep,
    // instead of searching a step of the wrong job.
    const int step = stepGiven ? kbn::stepId(job, QString::fromStdString(call.text("step")))
                               : (job == currentJob ? currentStep : -1);
    if (step < 0)
        return HostErrNoStep;
    if (!layerGiven) {
        id = step;
        return 0;
    }
    const int layer = kbn::layerId(step, QString::fromStdString(call.text("layer")));
    if (layer < 0)
        return HostErrNoLayer;
    id = layer;
    return 0;
}

// What the inspection commands work with: the module's exports and the entity a call names.
struct Inspection {
    ModuleExports x; // as the module gave them when the commands were registered
    // A reference, so a later setCurrent is seen by commands registered earlier; the exports
    // beside it are a copy.
    const HostCommands& host;
    int entity(Call& call, int& id) const { return entityOf(call, host.currentJob(), host.currentStep(), id); }
};

int showEntity(const Inspection& in, Call& call)
{
    const ModuleExports& x = in.x;
    int id = -1;
    // The pattern of all these handlers: a nonzero status from a helper or an export ends the
    // command and becomes its own status, with no response set.
    if (const int status = in.entity(call, id))
        return status;
    int parent = -1;
    if (const int status = x.zelk__proxy_get_parent_id(id, &parent))
        return status;
    // The entity's own kind is asked of the module, while the parent's kind below comes from the
    // job model through kindName.
    const char* kind = x.zelk__proxy_is_job(id)     ? "job"
                       : x.zelk__proxy_is_step(id)  ? "step"
                       : x.zelk__proxy_is_layer(id) ? "layer"
                                                    : "other";
    std::ostringstream out;
    out << kbn::entityName(id).toStdString() << ": id " << id << ", " << kind << ", parent " << parent;
    // A negative parent is still printed as a number but has no kind or name to look up. A step 4
    // in job 2 reads "s: id 4, step, parent 2 (job j)".
    if (parent >= 0)
        out << " (" << kindName(kbn::entityKind(parent)) << " " << kbn::entityName(parent).toStdString() << ")";
    call.setResponse(out.str());
    return 0;
}

int showAttr(const Inspection& in, Call& call)
{
    const ModuleExports& x = in.x;
    const std::string name = call.text("name");
    int num = -1;
    if (const int status = x.zelk__proxy_get_attr_num(-1, name.c_str(), &num))
        return status;
    // The export can succeed and still find nothing, which shows as a negative number. This has to
    // be settled before the general info is fetched, because the record is dereferenced further
    // down.
    if (num < 0) {
        call.setResponse("no attribute " + name);
        return int(HostErrNoAttr);
    }
    void* record = nullptr;
    if (const int status = x.zelk__proxy_get_attr_general_info(-1, name.c_str(), &record))
        return status;
    const auto* def = static_cast<const KbnAttrDef*>(record);
    int units = -1;
    if (const int status = x.zelk__proxy_get_attr_units(num, &units))
        return status;
    bool user = false;
    if (const int status = x.zelk__proxy_is_user_attr(-1, name.c_str(), &user))
        return status;
    char** options = nullptr;
    int count = 0;
    char* current = nullptr;
    if (const int status = x.zelk__proxy_get_attr_options(name.c_str(), &options, &count, &current))
        return status;
    std::ostringstream out;
    out << name << ": number " << num << ", " << typeName(def->type) << ", entities " << hex(def->ent_mask)
        << ", units ";
    // Negative units mean that the attribute has none, so unitsName is not asked.
    if (units < 0)
        out << "none";
    else
        out << kbn::unitsName(units).toStdString();
    out << ", " << (user ? "user" : "system") << " attribute";
    if (count > 0) {
        out << ", options ";
        for (int i = 0; i < count; ++i)
            out << (i ? "|" : "") << options[i];
        if (current)
            out << " (default " << current << ")";
    }
    // The buffer starts zeroed and the export is offered one byte less than its size, so the last
    // byte stays a terminator even if the name fills the rest. A failure here or an empty name is
    // not an error: the line just leaves that part out.
    char option[KBN_NAME_SIZE] = {};
    if (x.zelk__proxy_attr_name_to_option(name.c_str(), option, KBN_NAME_SIZE - 1) == 0 && option[0])
        out << ", option name " << option;
    call.setResponse(out.str());
    return 0;
}

int showAttrValue(const Inspection& in, Call& call)
{
    const ModuleExports& x = in.x;
    int id = -1;
    // The entity is resolved before the attribute, so a call with both a wrong layer and an
    // unknown attribute reports the layer.
    if (const int status = in.entity(call, id))
        return status;
    const std::string name = call.text("name");
    int num = -1;
    if (const int status = x.zelk__proxy_get_attr_num(-1, name.c_str(), &num))
        return status;
    if (num < 0) {
        call.setResponse("no attribute " + name);
        return int(HostErrNoAttr);
    }
    char value[KBN_VALUE_SIZE] = {};
    char byDefault[KBN_VALUE_SIZE] = {};
    if (const int status = x.zelk__proxy_get_attr_val(id, num, call.integer("units"), value))
        return status;
    if (const int status = x.zelk__proxy_get_attr_default_val(id, num, call.integer("units"), byDefault))
        return status;
    // The default comes in the definition's own units, whatever units were asked for.
    int ownUnits = -1;
    if (const int status = x.zelk__proxy_get_attr_units(num, &ownUnits))
        return status;
    // Adds the unit's name only when there is both a value and a name: "5" in a unit called mm
    // becomes "5 mm", while an empty value stays empty rather than turning into a lone unit.
    auto withUnits = [](const std::string& text, int units) {
        const std::string unitsName = kbn::unitsName(units).toStdString();
        return unitsName.empty() || text.empty() ? text : text + " " + unitsName;
    };
    // A value of 0 or more names the units the value was asked in. A negative one means none were
    // asked for, and the value is labelled with the attribute's own units, as the default is in
    // both cases.
    const int asked = call.integer("units");
    call.setResponse(name + " of " + kbn::entityName(id).toStdString() + ": " +
                     withUnits(value, asked >= 0 ? asked : ownUnits) + " (default " + withUnits(byDefault, ownUnits) +
                     ")");
    return 0;
}

// The layer a feature command names: HostErrNoLayer when it names none.
int featureLayer(const Inspection& in, Call& call, int& layer)
{
    // Without this check entityOf would fall back to the step or the job and report success, and
    // the feature lookup would then take that id for a layer.
    if (!call.isSet("layer"))
        return int(HostErrNoLayer);
    return in.entity(call, layer);
}

int showFeatureAttr(const Inspection& in, Call& call)
{
    int layer = -1;
    if (const int status = featureLayer(in, call, layer))
        return status;
    // Turns the user's index on the layer into the model's feature id. The module gets the id,
    // while the response repeats the index that was typed.
    const int feature = kbn::featureId(layer, call.integer("feature"));
    if (feature < 0)
        return int(HostErrNoFeature);
    char value[KBN_VALUE_SIZE] = {};
    const std::string name = call.text("name");
    if (const int status =
            in.x.zelk__proxy_get_fattr_val(KBN_ENT_FEATURE, feature, name.c_str(), call.integer("units"), value))
        return status;
    call.setResponse(name + " of feature " + std::to_string(call.integer("feature")) + ": " + value);
    return 0;
}

int listFeatureAttr(const Inspection& in, Call& call)
{
    int layer = -1;
    if (const int status = featureLayer(in, call, layer))
        return status;
    const std::string name = call.text("name");
    std::string out;
    int carrying = 0;
    // Walks the layer by index and asks the module about each feature. One failing query ends the
    // command, and the features collected so far are dropped.
    for (int i = 0; i < kbn::featureCount(layer); ++i) {
        // Declared inside the loop so that each feature starts with an empty value; a shared
        // buffer could carry the previous feature's text over if the export wrote nothing.
        char value[KBN_VALUE_SIZE] = {};
        if (const int status =
                in.x.zelk__proxy_get_fattr_val(KBN_ENT_FEATURE, kbn::featureId(layer, i), name.c_str(), -1, value))
            return status;
        // An empty value counts as not carrying the attribute, so a feature that has it with empty
        // text is not listed either.
        if (value[0] == '\0')
            continue;
        out += "\n  feature " + std::to_string(i) + ": " + value;
        ++carrying;
    }
    // The count is known only after the loop, so the lines are gathered in out and appended behind
    // the heading. With no hits the heading stands alone, starting with 0.
    call.setResponse(std::to_string(carrying) + " features of layer " + call.text("layer") + " carry " + name + out);
    return 0;
}

int listAttrs(const Inspection& in, Call& call)
{
    int table = -1;
    if (const int status = in.x.zelk__proxy_get_attr_id(&table))
        return status;
    std::string names;
    // The cursor of the walk: it goes in as -1 to begin, the export moves it on, and -1 coming
    // back means the end.
    int position = -1;
    // Bounds the walk in case the cursor never comes back as -1. The <= allows one call for each
    // possible attribute and one more for the end reply.
    for (int guard = 0; guard <= KBN_MAX_ATTRIBUTES; ++guard) {
        void* record = nullptr;
        if (const int status = in.x.zelk__proxy_get_next_attr(table, 0, call.integer("mask"), &position, &record))
            return status;
        // Must come before the record is used: at the end there is no attribute to read a name
        // from.
        if (position == -1)
            break;
        names += (names.empty() ? "" : " ") + std::string(static_cast<const KbnAttrDef*>(record)->name);
    }
    call.setResponse(names);
    return 0;
}

int showPackageType(const Inspection& in, Call& call)
{
    // The export is given no buffer size, so the array has to keep the size named by this
    // constant.
    char text[ZELK_PKG_TYPE_DESCRIPTION_SIZE] = {};
    if (const int status = in.x.zelk__proxy_eda_mrk_pkg_type_description(call.integer("code"), text))
        return status;
    call.setResponse(text);
    return 0;
}

int dprsTest(const Inspection& in, Call& call)
{
    // The module's status is the whole answer and no response is set. The two C strings are valid
    // for the duration of this call, not beyond it.
    return in.x.zelk__proxy_dprs_run_test(call.text("supplier").c_str(), call.text("groups").c_str());
}

using InspectionHandler = int (*)(const Inspection&, Call&);

// One row of the inspection table. The handler is a plain function pointer and can hold no state,
// so what it needs arrives in the Inspection argument.
struct InspectionCommand {
    const char* name;
    std::vector<Param> params;
    InspectionHandler handler;
};

const std::vector<InspectionCommand>& inspectionCommands()
{
    static const std::vector<Param> entityParams = {Param::text("job"), Param::text("step"), Param::text("layer")};
    // Handlers fetch their values by name, so a parameter renamed here must be renamed in its
    // handler as well, and the compiler will not notice a mismatch. A new inspection command needs
    // a row here and a line in hostCommandHelp.
    static const std::vector<InspectionCommand> commands = {
        {"show_entity", entityParams, showEntity},
        {"show_attr", {Param::text("name")}, showAttr},
        {"show_attr_value",
         {Param::text("name"), Param::text("job"), Param::text("step"), Param::text("layer"),
          Param::integer("units", -1)},
         showAttrValue},
        {"show_feature_attr",
         {Param::text("name"), Param::text("layer"), Param::integer("feature"), Param::integer("units", -1),
          Param::text("job"), Param::text("step")},
         showFeatureAttr},
        {"list_feature_attr",
         {Param::text("name"), Param::text("layer"), Param::text("job"), Param::text("step")},
         listFeatureAttr},
        {"list_attrs", {Param::integer("mask", -1)}, listAttrs},
        {"show_package_type", {Param::integer("code")}, showPackageType},
        {"dprs_test", {Param::text("supplier"), Param::text("groups")}, dprsTest},
    };
    return commands;
}

} // namespace

int HostCommands::registerAll()
{
    // The commands the module sends record each call, then run their handler.
    for (const Entry& e : answeredCommands(this)) {
        // Parameters and body are copied into the lambda because the list from answeredCommands is
        // gone after the loop. The object itself is held by pointer.
        auto handler = [this, params = e.params, body = e.handler](Call& call) {
            // Recording comes before the body runs, so a call that then fails, such as open_step
            // for an unknown job, is still in the list.
            record(describeCall(call, params));
            return body ? body(call) : 0;
        };
        // Registration stops at the first failure, and nothing here takes back the commands added
        // before it.
        if (const int status = linehost::addCommand(e.name, e.params, std::move(handler)))
            return status;
    }
    // Inspection commands are the user's, not the module's: they are not recorded.
    const Inspection inspection{mModule.exports(), *this};
    for (const InspectionCommand& c : inspectionCommands()) {
        // The Inspection is captured by value since the local one ends with this method. Each
        // command therefore works with the exports as they were at registration.
        auto handler = [inspection, run = c.handler](Call& call) { return run(inspection, call); };
        if (const int status = linehost::addCommand(c.name, c.params, std::move(handler)))
            return status;
    }
    return 0;
}

const std::vector<CommandHelp>& HostCommands::moduleCommandHelp()
{
    // Help text only: it registers nothing, and the interpreter does not check calls against it. A
    // change to a command's parameters has to be repeated here.
    static const std::vector<CommandHelp> help = {
        {"zelk_load_library", "",
         "read and verify the definition files and the built-in set (in a database of its own; the one the "
         "other commands use stays as it is)"},
        {"zelk_run", "supplier=,stages=,constraints=,job=,step=,mode=[create|run]",
         "build the analysis checklist of a set for a step"},
        {"zelk_constraints_editor", "op=[none|open|hide|close]", "open, hide or forget the step's editor panel"},
        {"zelk_filter_constraints", "constraints=", "filter the Constraints tab of the step's panel"},
        {"zelk_open_acm", "actions=,constraints=,supplier=,outputfolder=",
         "open the Analysis Configuration Manager on a set, narrowed to the variables of the actions and "
         "constraints; with one constraint and an output folder, its variables are listed in "
         "<folder>/<constraint>.txt"},
        {"zelk_open_set_attr",
         "constraints=,supplier=", "mark a constraint's attribute-assignment tables in the open window"},
        {"zelk_open_adm", "actions=,supplier=", "show the step's panel filtered to the actions' constraints"},
        {"zelk_dprs_run", "groups=,supplier=,overwrite=[no|yes],highlight=[no|yes]",
         "run attribute-assignment groups on the job"},
    };
    return help;
}

const std::vector<CommandHelp>& HostCommands::hostCommandHelp()
{
    // Covers the commands of inspectionCommands, in the same order. Those the module sends are not
    // described here; answeredCommandNames lists them.
    static const std::vector<CommandHelp> help = {
        {"show_entity", "job=,step=,layer=", "kind and parent of a job, step or layer (default: the current step)"},
        {"show_attr", "name=", "an attribute's number, type, entities, units, class and options"},
        {"show_attr_value", "name=,job=,step=,layer=,units=", "an attribute's value of an entity and its default"},
        {"show_feature_attr", "name=,layer=,feature=,units=", "a feature attribute's value (feature: its index)"},
        {"list_feature_attr", "name=,layer=", "the features of a layer that carry an attribute, with its values"},
        {"list_attrs", "mask=", "the attributes of the library that fit an entity mask (-1: all)"},
        {"show_package_type", "code=", "the description of a package-type code"},
        {"dprs_test", "supplier=,groups=", "the module's attribute-assignment test export (sends zelk_dprs_run)"},
    };
    return help;
}

} // namespace zelkhost
