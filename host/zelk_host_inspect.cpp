#include "zelk_host_inspect.h"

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

// Statuses of the inspection commands.
enum InspectionStatus {
    InspectNoDatabase = 7101, // the rules database could not be loaded
    InspectNoSet = 7102,      // no classification set of that name
    InspectNoStep = 7103,     // the command runs in no step
    InspectNoLayer = 7104,    // the step has no layer of that name
};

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

// The value text of the key as a CAM engineer reads it: lengths in mil, on/off, options.
std::string valueText(ZELK::IConstraintDef* definition, const QString& stored)
{
    if (stored.isEmpty())
        return "no value";
    const int valueType = definition ? definition->data()->getValueType() : -1;
    if (valueType == ZELK::ValueType::DoubleUnits) {
        bool number = false;
        const double inch = stored.toDouble(&number);
        if (number) {
            const double mil = Units::GenUlmarConvertUnits(inch, Units::Inch, Units::Mil);
            return text(QString::number(mil, 'f', 3)) + " mil";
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

// The constraint's stored value for the factor values (the Parent's where the constraint has no
// rule of its own for them), as text.
std::string valueFor(ZELK::ConstraintRefSet& rules, const QString& constraintName,
                     const QList<EvaluatedFactor>& evaluated)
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
    return valueText(store->getConstraintDef(constraintName), store->getValue(key));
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
                           const QString& constraintName, int entityId)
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
        out << valueFor(rules, constraintName, evaluated);
    } else {
        const QStringList options = evaluated[perPart].value.toString().split(QLatin1Char('|'));
        std::vector<std::pair<std::string, QStringList>> groups;
        for (const QString& option : options) {
            QList<EvaluatedFactor> one = evaluated;
            one[perPart].value = option;
            const std::string value = valueFor(rules, constraintName, one);
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&value](const auto& entry) { return entry.first == value; });
            if (group == groups.end())
                groups.push_back({value, QStringList{option}});
            else
                group->second << option;
        }
        out << "by " << text(evaluated[perPart].name) << ":";
        for (size_t i = 0; i < groups.size(); ++i)
            out << (i ? ";" : "") << " " << groups[i].first << " for " << text(groups[i].second.join(QStringLiteral(", ")));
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

int showConstraints(Call& call)
{
    int status = 0;
    SingleToneManager* facade = loadedFacade(status);
    if (status != 0)
        return status;

    const int step = call.stpid();
    if (kbn::entityKind(step) != KBN_KIND_STEP)
        return InspectNoStep;
    QString setName = QString::fromStdString(call.text("supplier"));
    if (setName.isEmpty())
        setName = facade->getCurrentSupplierName();
    if (setName.isEmpty())
        setName = ZELK::Database::MyClassifications;
    if (!facade->setCurrentSupplier(setName))
        return InspectNoSet;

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
            out << "\n" << constraintLine(*facade, *rules, setName, name, step);
    }
    for (const QString& layer : layers) {
        const int layerId = kbn::layerId(step, layer);
        out << "\n  layer " << text(layer) << ":";
        int shown = 0;
        for (const QString& name : layerConstraints) {
            if (!appliesToLayer(*categories, name, layerId))
                continue;
            out << "\n" << constraintLine(*facade, *rules, setName, name, layerId);
            ++shown;
        }
        if (shown == 0)
            out << " no constraint applies";
    }
    call.setResponse(out.str());
    return 0;
}

} // namespace

int registerModelInspection()
{
    return linehost::addCommand("show_constraints", {Param::text("layer"), Param::text("supplier")}, showConstraints);
}

const std::vector<CommandHelp>& modelInspectionHelp()
{
    static const std::vector<CommandHelp> help = {
        {"show_constraints", "layer=,supplier=",
         "the step's classification and, per layer, the constraints that apply with their values and red and "
         "green bands (default: every layer, the current or built-in set)"},
    };
    return help;
}

} // namespace zelkhost
