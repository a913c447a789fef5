#include "zelk_host_inspect.h"

#include <QFileInfo>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <sstream>

#include "InternalException.h"
#include "Units.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"

namespace zelkhost {

namespace {

using linehost::Call;
using linehost::Param;
using ZELK::SingleToneManager;

namespace Units = UlmarGenerics::Units;

std::string text(const QString& value) { return value.toStdString(); }

// The facade, its database loaded (a failed start-up load is tried again once).
SingleToneManager* loadedFacade(int& status)
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    status = facade->isOk() ? 0 : facade->load(QString(), QString());
    if (status == 0 && !facade->isOk())
        status = InspectNoDatabase;
    return facade;
}

// A factor's value for an entity as the rules read it, and the text it shows.
struct EvaluatedFactor {
    QString name;
    QVariant value;
};

// Reads every factor of the constraint for the entity, in the constraint's factor order.
QList<EvaluatedFactor> evaluateFactors(ZELK::FactorDefSet& factors, const QStringList& names, int entityId, int units)
{
    QList<EvaluatedFactor> values;
    for (const QString& name : names) {
        EvaluatedFactor evaluated{name, QVariant()};
        if (ZELK::FactorDef* factor = factors.getFactor(name)) {
            QVariant scratch;
            evaluated.value = factor->evaluate(scratch, entityId, units);
        }
        values.append(evaluated);
    }
    return values;
}

// The units the reports print lengths in: mil for an imperial host, micron for a metric one.
struct PrintUnits {
    int code;
    const char* name;
    int decimals;
};
PrintUnits printUnits(const std::string& hostUnits)
{
    return hostUnits == "mm" ? PrintUnits{Units::Micron, "micron", 1} : PrintUnits{Units::Mil, "mil", 3};
}

// The value text of the key as a CAM engineer reads it: lengths in the host's units, on/off,
// options.
std::string valueText(ZELK::IConstraintDef* definition, const QString& stored, const PrintUnits& units)
{
    if (stored.isEmpty())
        return "no value";
    const int valueType = definition ? definition->data()->getValueType() : -1;
    if (valueType == ZELK::ValueType::DoubleUnits) {
        bool number = false;
        const double inch = stored.toDouble(&number);
        if (number) {
            const double value = Units::GenUlmarConvertUnits(inch, Units::Inch, units.code);
            return text(QString::number(value, 'f', units.decimals)) + " " + units.name;
        }
    }
    if (valueType == ZELK::ValueType::Double || valueType == ZELK::ValueType::Integer) {
        bool number = false;
        const double value = stored.toDouble(&number);
        if (number)
            return text(QString::number(value, 'g', 6));
    }
    return text(stored);
}

std::string percent(double fraction) { return text(QString::number(fraction * 100.0, 'g', 4)) + "%"; }

// A definition's default text is written in the units its value type names ("mil" or "inch").
std::string defaultText(ZELK::IConstraintDef* definition, const PrintUnits& printed)
{
    QString stored = definition->data()->defaultValue();
    if (definition->data()->valueTypeName().compare(QLatin1String("mil"), Qt::CaseInsensitive) == 0) {
        bool number = false;
        const double mil = stored.toDouble(&number);
        if (number)
            stored = QString::number(Units::GenUlmarConvertUnits(mil, Units::Mil, Units::Inch), 'g', 12);
    }
    return valueText(definition, stored, printed);
}

// The constraint's stored value for the factor values, as text: its own rule's, else its
// Parent's (marked so). Without either the run checks nothing: "no rule", with the definition's
// default for reference.
std::string valueFor(ZELK::ConstraintRefSet& rules, const QString& constraintName,
                     const QList<EvaluatedFactor>& evaluated, const PrintUnits& printed)
{
    const int units = rules.getUnits();
    std::vector<std::unique_ptr<ZELK::FactorValue>> owned;
    QList<ZELK::FactorValue*> values;
    for (const EvaluatedFactor& factor : evaluated) {
        owned.push_back(std::make_unique<ZELK::FactorValue>(factor.name, factor.value, units));
        values.append(owned.back().get());
    }
    const KeyType key = rules.makeRuleKey(constraintName, values, units);
    ZELK::ConstraintRefSetData* store = rules.data();
    ZELK::IConstraintDef* definition = store->getConstraintDef(constraintName);
    const QString stored = store->getValue(key);
    if (stored.isEmpty()) {
        if (definition && !definition->data()->defaultValue().isEmpty())
            return "no rule (definition default " + defaultText(definition, printed) + ")";
        return "no rule";
    }
    if (!store->findRuleKeys(key).contains(key))
        return valueText(definition, stored, printed) + " (Parent's rule)";
    return valueText(definition, stored, printed);
}

// A factor read from the parts of the design (a component's package or pin type) has no one
// value for a layer: it reads as all its options joined by "|".
int perPartFactor(const QList<EvaluatedFactor>& evaluated)
{
    for (int i = 0; i < evaluated.size(); ++i) {
        const QVariant& value = evaluated[i].value;
        if (value.typeId() == QMetaType::QString && value.toString().contains(QLatin1Char('|')))
            return i;
    }
    return -1;
}

// One line per constraint: display name (internal name), value, red and green bands, and the
// factor values the key was built from. A constraint that depends on a per-part factor shows
// its values by that factor's options, options of equal value together.
std::string constraintLine(SingleToneManager& facade, ZELK::ConstraintRefSet& rules, const QString& setName,
                           const QString& constraintName, int entityId, const PrintUnits& printed)
{
    ZELK::ConstraintRefSetData* store = rules.data();
    ZELK::FactorDefSet* factors = store->factorDefSet();
    const QStringList factorNames = store->getFactorNames(constraintName);
    QList<EvaluatedFactor> evaluated =
        factors ? evaluateFactors(*factors, factorNames, entityId, rules.getUnits()) : QList<EvaluatedFactor>();
    ZELK::IConstraintDef* definition = store->getConstraintDef(constraintName);
    const QString displayName = definition ? definition->data()->getDisplayName() : constraintName;

    std::ostringstream out;
    out << "    " << text(displayName) << " (" << text(constraintName) << "): ";
    const int perPart = perPartFactor(evaluated);
    if (perPart < 0) {
        out << valueFor(rules, constraintName, evaluated, printed);
    } else {
        const QStringList options = evaluated[perPart].value.toString().split(QLatin1Char('|'));
        std::vector<std::pair<std::string, QStringList>> groups;
        for (const QString& option : options) {
            QList<EvaluatedFactor> one = evaluated;
            one[perPart].value = option;
            const std::string value = valueFor(rules, constraintName, one, printed);
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&value](const auto& entry) { return entry.first == value; });
            if (group == groups.end())
                groups.push_back({value, QStringList{option}});
            else
                group->second << option;
        }
        out << "by " << text(evaluated[perPart].name) << ":";
        for (size_t i = 0; i < groups.size(); ++i)
            out << (i ? ";" : "") << " " << groups[i].first << " for "
                << text(groups[i].second.join(QStringLiteral(", ")));
        evaluated.removeAt(perPart);
    }
    out << ", red band " << percent(facade.getRedFactor(constraintName, setName)) << ", green band "
        << percent(facade.getGreenFactor(constraintName, setName));
    QStringList read;
    for (const EvaluatedFactor& factor : evaluated)
        read << factor.name + "=" + (factor.value.isValid() ? factor.value.toString() : QStringLiteral("?"));
    if (!read.isEmpty())
        out << "  [" << text(read.join(QStringLiteral(", "))) << "]";
    return out.str();
}

// Whether a category of the constraint runs on the layer.
bool appliesToLayer(ZELK::CategoryDefSet& categories, const QString& constraintName, int layerId)
{
    QList<ZELK::CategoryDef*> list;
    categories.getData().getCategoriesOfConstraint(constraintName, list);
    for (ZELK::CategoryDef* category : list) {
        if (category->getData().acceptsLayer(layerId))
            return true;
    }
    return false;
}

// The analysis entity of a constraint: step, layer, or -1 when its categories do not say.
int entityTypeOf(SingleToneManager& facade, const QString& constraintName)
{
    try {
        return facade.getConstraintEntityType(constraintName);
    } catch (const InternalException&) {
        return -1;
    }
}

// The files a set folder needs so that its rules read as written (without them the
// installation's are taken, which its rules may not fit), named in their plain form whichever
// form is stored.
std::string missingSetFiles(SingleToneManager& facade, const QString& setName)
{
    QString setsFolder;
    if (facade.getRulesFolder(setsFolder) != 0)
        return "the sets folder is not known";
    const QString folder = setName == ZELK::Storage::MyClassifications ? setsFolder : setsFolder + "/" + setName;
    QStringList missing;
    for (const char* file : {"RuleSet.xml", "TechnologySet.xml", "FactorDefSet.xml"}) {
        const QString plain = folder + "/" + QLatin1String(file);
        if (!QFileInfo::exists(plain) && !QFileInfo::exists(ZELK::Storage::storedVariantPath(plain)))
            missing << QLatin1String(file);
    }
    if (missing.isEmpty())
        return "a file of " + text(folder) + " could not be read";
    return text(folder) + " has no " + text(missing.join(QStringLiteral(", ")));
}

// Makes the named set current (loading it when needed). A set that exists but cannot be loaded
// is told apart from one that does not exist; the loader's log lines say what is wrong.
int selectSet(SingleToneManager& facade, const QString& setName, Call& call)
{
    if (facade.setCurrentSupplier(setName))
        return 0;
    if (facade.getSupplierNames().contains(setName)) {
        call.setResponse("set " + text(setName) + " exists but could not be loaded: " +
                         missingSetFiles(facade, setName) + "; the log lines below say what went wrong");
        return InspectSetNotLoaded;
    }
    call.setResponse("no set " + text(setName));
    return InspectNoSet;
}

const HostCommands* theHost = nullptr;

// The rules database reads its factors against the job's attribute library: every command that
// loads it needs a job.
int requireJob(Call& call)
{
    if (theHost && theHost->currentJob() >= 0)
        return 0;
    call.setResponse(call.command() + " needs a job: start zelk-host with --jobs <folder> --job <name>");
    return InspectNoJob;
}

int showConstraints(Call& call)
{
    if (const int status = requireJob(call))
        return status;
    const int step = call.stpid();
    if (kbn::entityKind(step) != KBN_KIND_STEP)
        return InspectNoStep;
    int status = 0;
    SingleToneManager* facade = loadedFacade(status);
    if (status != 0)
        return status;
    const PrintUnits printed = printUnits(theHost ? theHost->unitsOf(step) : std::string("inch"));

    const QString setName = defaultSetName(*facade, QString::fromStdString(call.text("supplier")));
    if (const int selected = selectSet(*facade, setName, call))
        return selected;

    QStringList layers = kbn::layerNames(step);
    if (call.isSet("layer")) {
        const QString layer = QString::fromStdString(call.text("layer"));
        if (kbn::layerId(step, layer) < 0)
            return InspectNoLayer;
        layers = QStringList{layer};
    }

    std::ostringstream out;
    const QString classification = facade->getClassificationName(step);
    out << "set " << text(setName) << ", step " << text(kbn::entityName(step)) << ": classification "
        << (classification.isEmpty() ? std::string("none") : text(classification));
    const QStringList matching = facade->getMatchingClassifications(step);
    out << " (accepted: " << text(matching.join(QStringLiteral(", "))) << ")";
    ZELK::FactorDefSet* factors = facade->getSupplierFactorDefSet(setName);
    if (ZELK::FactorDef* pmc = factors ? factors->getFactor(QStringLiteral("PMC")) : nullptr)
        out << ", key byte " << int(pmc->valueKeyIndex(QVariant(classification), Units::NoUnits));

    ZELK::ConstraintRefSet* rules = facade->getConstraintRefSet();
    ZELK::CategoryDefSet* categories = facade->getCategoryDefSet();
    if (!rules || !categories) {
        call.setResponse(out.str());
        return 0;
    }
    QStringList stepConstraints;
    QStringList layerConstraints;
    for (const QString& name : rules->data()->getConstraintNames()) {
        const int entity = entityTypeOf(*facade, name);
        if (entity == ZELK::EntityType::EntityStep)
            stepConstraints << name;
        else if (entity == ZELK::EntityType::EntityLayer)
            layerConstraints << name;
    }

    if (!call.isSet("layer")) {
        out << "\n  step " << text(kbn::entityName(step)) << ":";
        for (const QString& name : stepConstraints)
            out << "\n" << constraintLine(*facade, *rules, setName, name, step, printed);
    }
    for (const QString& layer : layers) {
        const int layerId = kbn::layerId(step, layer);
        out << "\n  layer " << text(layer) << ":";
        int shown = 0;
        for (const QString& name : layerConstraints) {
            if (!appliesToLayer(*categories, name, layerId))
                continue;
            out << "\n" << constraintLine(*facade, *rules, setName, name, layerId, printed);
            ++shown;
        }
        if (shown == 0)
            out << " no constraint applies";
    }
    call.setResponse(out.str());
    return 0;
}

// ---- Classification sets through the facade

// Runs a set command on the loaded facade; a failing facade status is answered unchanged.
template <typename Body>
linehost::Handler setCommand(Body body)
{
    return [body](Call& call) {
        if (const int status = requireJob(call))
            return status;
        int status = 0;
        SingleToneManager* facade = loadedFacade(status);
        if (status != 0)
            return status;
        return body(*facade, call);
    };
}

QString textOf(Call& call, const char* name) { return QString::fromStdString(call.text(name)); }

// A facade status answered unchanged; on success the response says what was done.
int answered(Call& call, int status, const std::string& done)
{
    if (status == 0)
        call.setResponse(done);
    return status;
}

// The named set, or the current one when no name is given.
// The set a command names; without one the current set, and before any is current the built-in
// one (as show_constraints takes it).
QString setNamed(SingleToneManager& facade, Call& call)
{
    const QString name = textOf(call, "name");
    return defaultSetName(facade, name);
}

int listSets(SingleToneManager& facade, Call& call)
{
    const QString current = facade.getCurrentSupplierName();
    std::ostringstream out;
    bool first = true;
    for (const QString& name : facade.getSupplierNames()) {
        out << (first ? "" : "\n") << (name == current ? "* " : "  ") << text(name);
        if (facade.isSupplierModified(name))
            out << " (modified)";
        first = false;
    }
    call.setResponse(out.str());
    return 0;
}

int saveSet(SingleToneManager& facade, Call& call)
{
    const QString name = setNamed(facade, call);
    if (name.isEmpty() || !facade.getSupplier(name)) {
        call.setResponse("no set " + text(name) + " is loaded");
        return InspectNoSet;
    }
    return answered(call, facade.saveSupplier(name), "saved set " + text(name));
}

int copySet(SingleToneManager& facade, Call& call)
{
    const QString from = textOf(call, "from");
    const QString to = textOf(call, "to");
    if (!facade.createSupplierFrom(from, to)) {
        call.setResponse("set " + text(to) + " could not be made from " +
                         (from.isEmpty() ? std::string("the installation's definitions") : text(from)));
        return InspectSetNotMade;
    }
    // The copy lives in memory until it is saved into its own folder.
    return answered(call, facade.saveSupplier(to),
                    "copied " + (from.isEmpty() ? std::string("the installation's definitions") : text(from)) +
                        " to set " + text(to));
}

int importSet(SingleToneManager& facade, Call& call)
{
    const QString name = textOf(call, "name");
    QString message;
    bool unpacked = false;
    const int status = facade.loadDatabase(name, textOf(call, "zip"), message, &unpacked);
    // The import's own message, where it has one, says more than ours.
    if (!message.isEmpty())
        call.setResponse(text(message));
    return message.isEmpty() ? answered(call, status, "imported set " + text(name)) : status;
}

int exportSet(SingleToneManager& facade, Call& call)
{
    const QString name = setNamed(facade, call);
    const QString zip = textOf(call, "zip");
    return answered(call, facade.exportSupplier(name, zip, call.optionName("overwrite") == "yes"),
                    "exported set " + text(name) + " to " + text(zip));
}

int deleteSet(SingleToneManager& facade, Call& call)
{
    const QString name = textOf(call, "name");
    return answered(call, facade.deleteSupplier(name), "deleted set " + text(name));
}

int renameSet(SingleToneManager& facade, Call& call)
{
    const QString name = textOf(call, "name");
    const QString newName = textOf(call, "new_name");
    return answered(call, facade.renameSupplier(name, newName), "renamed set " + text(name) + " to " + text(newName));
}

} // namespace

QString defaultSetName(SingleToneManager& facade, const QString& named)
{
    if (!named.isEmpty())
        return named;
    const QString current = facade.getCurrentSupplierName();
    return current.isEmpty() ? ZELK::Storage::MyClassifications : current;
}

int registerModelInspection(const HostCommands& host)
{
    theHost = &host;
    const std::vector<std::string> noYes = {"no", "yes"};
    const struct {
        const char* name;
        std::vector<Param> params;
        linehost::Handler handler;
    } commands[] = {
        {"show_constraints", {Param::text("layer"), Param::text("supplier")}, showConstraints},
        {"list_sets", {}, setCommand(listSets)},
        {"save_set", {Param::text("name")}, setCommand(saveSet)},
        {"copy_set", {Param::text("from"), Param::text("to")}, setCommand(copySet)},
        {"import_set", {Param::text("name"), Param::text("zip")}, setCommand(importSet)},
        {"export_set",
         {Param::text("name"), Param::text("zip"), Param::option("overwrite", noYes)},
         setCommand(exportSet)},
        {"delete_set", {Param::text("name")}, setCommand(deleteSet)},
        {"rename_set", {Param::text("name"), Param::text("new_name")}, setCommand(renameSet)},
    };
    for (const auto& command : commands) {
        if (const int status = linehost::addCommand(command.name, command.params, command.handler))
            return status;
    }
    return 0;
}

const std::vector<CommandHelp>& modelInspectionHelp()
{
    static const std::vector<CommandHelp> help = {
        {"show_constraints", "layer=,supplier=",
         "the step's classification and, per layer, the constraints that apply with their values and red and "
         "green bands in the host's units (default: every layer, the current or built-in set); a value of the "
         "constraint's Parent is marked \"(Parent's rule)\", and where no rule gives one, \"no rule\" shows the "
         "definition's default"},
        {"list_sets", "", "the classification sets, the current one marked \"*\", unsaved ones \"(modified)\""},
        {"save_set", "name=", "write a loaded set's files (default: the current set, else the built-in one)"},
        {"copy_set",
         "from=,to=", "a new set made from the stored files of another (empty: the installation's definitions), saved"},
        {"import_set", "name=,zip=", "a new set read from a zip archive of one set folder"},
        {"export_set", "name=,zip=,overwrite=[no|yes]",
         "a set's folder written as a zip archive (default: the current set, else the built-in one)"},
        {"delete_set", "name=", "a set and its folder removed"},
        {"rename_set", "name=,new_name=", "a set and its folder given another name"},
    };
    return help;
}

} // namespace zelkhost
