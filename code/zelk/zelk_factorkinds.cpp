/*
 * Implements the concrete factor definitions: objects that describe a named quantity with its
 * options and range, and read its value for a job, step or layer. Values are asked of the host,
 * through calls that raise on a bad status; the evaluate methods wrap those calls so that a
 * failure ends in a start value. One table of step properties supplies names, display names and
 * host ids, and the functions that make factors by name choose the class from it before trying the
 * fixed names. A shared set of templates holds one object for each name it can make. Constructors
 * from a stored definition keep its texts.
 */
#include "zelk_factorkinds.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BoolProperty.h"
#include "DoubleProperty.h"
#include "StringHelpers.h"
#include "TextProperty.h"
#include "Units.h"
#include "XmlHelper.h"
#include "kbn_job_model.h"
#include "metadata_interface.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factorcommon.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_storage.h"

namespace Units = UlmarGenerics::Units;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::BoolProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

namespace ZELK {

using namespace factorcommon;

namespace {

// The "no entity" id. stepOfEntity answers the same value after a failure, so the evaluate methods
// compare its result with this constant before they use the id.
constexpr int NULL_DID = -1;
// The host's attribute value texts fit this buffer.
constexpr int AttrValueSize = 64;
// The size is also passed to the metadata call in SummaryAttrFactorDef::evaluate, so the buffer
// and the limit told to the host change together.
constexpr int SummaryValueSize = 192;

// Raises when the host reports a failure, so call it where a guarded body further up can answer
// for it. An answer of -1 is possible without a failure, and loops that climb the hierarchy must
// test for it.
int parentOf(int id)
{
    int parent = -1;
    ZELK_RAISE_ON_FAILURE(zelk__proxy_get_parent_id(id, &parent));
    return parent;
}

// The entity types whose factors divide a constraint by a class of items.
bool isDetalizationEntity(int entityType)
{
    // DetalizationFactorDef::getEntityType and getSupportedEntityTypes both rely on this list. A
    // type that is missing here is answered as undefined by the first and fails an assertion in
    // the second.
    return entityType == EntityType::EntityGeneric || entityType == EntityType::EntityNet ||
           entityType == EntityType::EntityComponent || entityType == EntityType::EntityFeature;
}

// Sets the value the evaluation answers: the body's value, or the start value after the
// error box when the body raises.
template <typename Body>
QVariant evaluateOr(QVariant& value, const QVariant& startValue, Body&& body)
{
    // The caller's variable is assigned once, after the body has ended, so it holds either the
    // complete result or the start value and nothing in between. The same value is also returned,
    // which lets evaluate end in one statement.
    value = guarded(startValue, std::forward<Body>(body));
    return value;
}

} // namespace

// ================================================================================================
// Calculated kinds
// ================================================================================================

EntityCalculatedFactorDef::EntityCalculatedFactorDef(const QString& internalName, int valueType, int units,
                                                     int entityType, bool isUserFactor, int kind)
    : FactorDef(kind, EvaluationMethod::EvaluationMethodCalculate, internalName, valueType, isUserFactor, units,
                entityType)
{
    d.mKvfppAttributeName.clear();
}

// The copied texts are turned into working data first and the attribute name is cleared last, so a
// calculated factor made from a stored definition carries no attribute name whatever the
// definition held.
EntityCalculatedFactorDef::EntityCalculatedFactorDef(const FactorDef& src) : FactorDef(src)
{
    deriveFromStoredTexts();
    d.mKvfppAttributeName.clear();
}

// Answers the stored type with no consistency check, unlike the attribute, summary, area and
// detalization kinds. DesignCenterFactorDef depends on this: it sets the type to the job in
// refreshOptions, and that is what callers see.
int EntityCalculatedFactorDef::getEntityType() { return d.mEntityType; }

// Accepts a layer or a step: a layer is replaced by its parent, a step is answered as it is. Any
// other id, such as a job's, fails the assertion and gives -1. The parent lookup stands outside
// the guarded block, so its failure passes on to the caller's own guarded body.
int EntityCalculatedFactorDef::stepOfEntity(int entityId)
{
    if (zelk__proxy_is_layer(entityId))
        entityId = parentOf(entityId);
    return guarded(-1, [&] {
        ZELK_ASSERT(zelk__proxy_is_step(entityId));
        return entityId;
    });
}

namespace {

// The fixed options of an option kind, with the range 0 to (number of options - 1).
void setFixedOptions(FactorDef& factor, const QStringList& options)
{
    // Goes through the public setters because a free function cannot reach the factor's data.
    // Three options give the range 0 to 2; the lower bound of 0 keeps an empty list from giving a
    // maximum of -1.
    factor.setOptionsFromList(options, Units::NoUnits);
    factor.setMin(0.0);
    factor.setMax(std::max<int>(static_cast<int>(options.size()) - 1, 0));
}

// Start values for evaluateOr. A failed text reading gives an empty string, and a failed numeric
// one gives 0, which lies within the range of both kinds that use it, the layer count and the
// copper weight.
const QVariant NoText{QString()};
const QVariant NoNumber{0};

} // namespace

// ---- Classification

ClassificationTypeFactorDef::ClassificationTypeFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("PMC"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityGeneric, true, Classification)
{
    initDefinition();
}

// Does not run initDefinition, so the display name, range and options of the stored definition
// stay as they were. Only the constructor without arguments fills in the defaults.
ClassificationTypeFactorDef::ClassificationTypeFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}

// Makes a new heap object that nothing here keeps, so it belongs to the caller. Since the argument
// is of this very class, the language picks the class's own copy constructor over the one that
// takes a FactorDef. The other createConcrete methods work the same way.
FactorDef* ClassificationTypeFactorDef::createConcrete() { return new ClassificationTypeFactorDef(*this); }

void ClassificationTypeFactorDef::initDefinition()
{
    d.mDisplayName = QStringLiteral("Classification");
    d.mDesc =
        QStringLiteral("A Classification Set definition based on factor values defined under the Classifications tab");
    d.mDontCareValue = QStringLiteral("*");
    d.mConditionType = QStringLiteral("=");
    d.mMin = 0.0;
    d.mMax = 100.0;
}

// The class name belongs to a step, so a layer is first led to its step. The units argument has no
// name because a class name has no units.
QVariant ClassificationTypeFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        const int stpId = stepOfEntity(entityId);
        ZELK_ASSERT(stpId != NULL_DID);
        return QVariant(modelContext().getClassificationName(stpId));
    });
}

// ---- Layer count

LayerCountFactorDef::LayerCountFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("LayerCount"), ValueType::Double, Units::NoUnits, EntityType::EntityStep,
                                true, Calculated)
{
    initDefinition();
}

LayerCountFactorDef::LayerCountFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* LayerCountFactorDef::createConcrete() { return new LayerCountFactorDef(*this); }

void LayerCountFactorDef::initDefinition()
{
    // The options and the range are set apart from each other: the options name 1 and 128, while
    // the range starts at 0, the value a failed evaluation answers.
    setOptionsFromList({QStringLiteral("1"), QStringLiteral("128")}, Units::NoUnits);
    d.mMin = 0.0;
    d.mMax = 128.0;
}

QVariant LayerCountFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoNumber, [entityId]() -> QVariant {
        const int stpId = stepOfEntity(entityId);
        ZELK_ASSERT(stpId != NULL_DID);
        return readJobLayerCount(stpId);
    });
}

// ---- Minimum copper weight

MinCopperWeightFactorDef::MinCopperWeightFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("MinCopperWeight"), ValueType::DoubleUnits, Units::CopperOzPerSqFt,
                                EntityType::EntityStep, true, Calculated)
{
    initDefinition();
}

MinCopperWeightFactorDef::MinCopperWeightFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* MinCopperWeightFactorDef::createConcrete() { return new MinCopperWeightFactorDef(*this); }

void MinCopperWeightFactorDef::initDefinition()
{
    // Only two weights are offered, but the range is wider than they are: a weight of 1.0 is
    // within 0 to 10 without being one of the options.
    setOptionsFromList({QStringLiteral("0.375"), QStringLiteral("0.5")}, Units::NoUnits);
    d.mMin = 0.0;
    d.mMax = 10.0;
}

// Always in oz/ft^2 (code 30), whatever units are asked for: the checklist builder asks for 5
// and places the value among the options, which are held in the factor's own units 30; the
// technology rules convert the value from the factor's units into the rule's units themselves.
QVariant MinCopperWeightFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoNumber, [entityId]() -> QVariant {
        const int stpId = stepOfEntity(entityId);
        ZELK_ASSERT(stpId != NULL_DID);
        return readJobMinCopperWeight(stpId);
    });
}

// ---- Layer side

LayerSideFactorDef::LayerSideFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("LayerSide"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

LayerSideFactorDef::LayerSideFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* LayerSideFactorDef::createConcrete() { return new LayerSideFactorDef(*this); }

void LayerSideFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("inner"), QStringLiteral("outer")});
}

QVariant LayerSideFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    // An entity that is not a layer has no side, so it gets the default without a host call or an
    // error. Evaluating the factor on a step therefore gives "Inner". The plated and drill type
    // factors begin with the same test.
    if (!zelk__proxy_is_layer(entityId))
        return getDefaultValue(value, entityId, units);
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        int side = 0;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_get_side_by_lyrid(entityId, &side));
        // Only the two outermost sides count as outer. Any other side the host reports, including
        // the initial 0 if it differs from both constants, is taken as inner.
        if (side == KBN_SIDE_TOP || side == KBN_SIDE_BOTTOM)
            return QVariant(QStringLiteral("Outer"));
        return QVariant(QStringLiteral("Inner"));
    });
}

// Ignores the entity and the units and asks the host nothing, so evaluate can hand over to it for
// ids that are not layers.
QVariant LayerSideFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("Inner"));
    return value;
}

// ---- Layer plated

LayerPlatedFactorDef::LayerPlatedFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("LayerPlated"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

LayerPlatedFactorDef::LayerPlatedFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* LayerPlatedFactorDef::createConcrete() { return new LayerPlatedFactorDef(*this); }

void LayerPlatedFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("True"), QStringLiteral("False")});
}

QVariant LayerPlatedFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    if (!zelk__proxy_is_layer(entityId))
        return getDefaultValue(value, entityId, units);
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        bool plated = false;
        ZELK_RAISE_ON_FAILURE(kbn__stp_is_lyr_plated(entityId, &plated));
        // The host's flag becomes one of the two option texts set in initDefinition. Keep the
        // spelling the same in both places, and in getDefaultValue, or the value no longer names
        // an option.
        return QVariant(plated ? QStringLiteral("True") : QStringLiteral("False"));
    });
}

QVariant LayerPlatedFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("False"));
    return value;
}

// ---- Drill layer type

DrillLayerTypeFactorDef::DrillLayerTypeFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("DrillLayerType"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

DrillLayerTypeFactorDef::DrillLayerTypeFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* DrillLayerTypeFactorDef::createConcrete() { return new DrillLayerTypeFactorDef(*this); }

void DrillLayerTypeFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("Through"), QStringLiteral("Buried"), QStringLiteral("Blind")});
}

QVariant DrillLayerTypeFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    if (!zelk__proxy_is_layer(entityId))
        return getDefaultValue(value, entityId, units);
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        const QVariant through(QStringLiteral("Through"));
        KbnLayerRec record{};
        bool found = false;
        // The status tells whether the call worked, and the found flag whether the layer exists. A
        // missing layer is therefore not an error and ends in "Through" below.
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyrid2lyr_struc(entityId, &record, &found));
        // Only a drill layer of the board (its two layer-class words) has a drill type.
        if (!found || record.context != KBN_CTX_BOARD || record.type != KBN_LYR_DRILL)
            return through;
        // Starts at a value no case is meant to match, and the switch sends whatever it does not
        // list to "Through". The two blind types, from the top and from the bottom, share one
        // option because the factor does not tell the sides apart.
        int drillType = -1;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_drill_type(entityId, &drillType));
        switch (drillType) {
        case KBN_DRILL_BLIND_TOP:
        case KBN_DRILL_BLIND_BOTTOM:
            return QVariant(QStringLiteral("Blind"));
        case KBN_DRILL_BURIED:
            return QVariant(QStringLiteral("Buried"));
        default:
            return through;
        }
    });
}

QVariant DrillLayerTypeFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("Through"));
    return value;
}

// ---- Design centre

namespace {

// The host's design centres; the list is empty after a failure.
int hostDesignCentres(QStringList& names)
{
    names.clear();
    char** list = nullptr;
    int count = 0;
    const int status = gen__ulmar_get_dc_list(&list, &count);
    if (status == 0) {
        for (int i = 0; i < count; ++i)
            names << QString::fromUtf8(list[i]);
    }
    // The names have been copied into QStrings by now, so the host's list can go. The call stands
    // outside the status test, so it also runs after a failure, with a null list and a count of 0
    // if the host left both untouched.
    gen__str_list_text_free(list, count);
    return status;
}

} // namespace

DesignCenterFactorDef::DesignCenterFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("DesignCenter"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityGeneric, true, Calculated)
{
    initDefinition();
}

// Keeps the options of the stored definition and does not ask the host. They are read anew when
// refreshOptions is called.
DesignCenterFactorDef::DesignCenterFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* DesignCenterFactorDef::createConcrete() { return new DesignCenterFactorDef(*this); }

// Asks the host for its list during construction, so merely creating this factor, as
// FactorTemplates does, needs a host that can answer. If it cannot, the factor is still made, with
// no options.
void DesignCenterFactorDef::initDefinition() { refreshOptions(QStringList(), false); }

// Both arguments are ignored, because the options come from the host alone. The answer is true
// even after a failed request, when the list is empty and the range is 0 to 0. With four centres
// the range is 0 to 3.
bool DesignCenterFactorDef::refreshOptions(const QStringList&, bool)
{
    QStringList names;
    const int status = hostDesignCentres(names);
    if (status != 0) {
        gen__log_write("ERROR", "Received status %d when trying to get list of Design Centers", status);
        names.clear();
    }
    setOptionsFromList(names, Units::NoUnits);
    // The centre is the job's, while the stored entity name stays "Generic".
    d.mEntityType = EntityType::EntityJob;
    d.mMin = 0.0;
    d.mMax = std::max<int>(static_cast<int>(names.size()) - 1, 0);
    return true;
}

// The current design centre does not depend on an entity, so any id gives the same answer and none
// is checked.
QVariant DesignCenterFactorDef::evaluate(QVariant& value, int, int)
{
    return evaluateOr(value, NoText, []() -> QVariant {
        char name[GEN_DC_NAME_SIZE] = {};
        ZELK_RAISE_ON_FAILURE(gen__ulmar_get_current_dc(name));
        return QVariant(QString::fromUtf8(name));
    });
}

// ---- Step properties

StepPropertyFactorDef::StepPropertyFactorDef(const QString& internalName, int valueType, int units)
    : EntityCalculatedFactorDef(internalName, valueType, units, EntityType::EntityStep, true, Calculated)
{
}

// Leaves the property id unset, as the id is not part of the stored definition. initDefinition of
// the derived class has to run before evaluate, and createCalculatedFactor sees to that.
StepPropertyFactorDef::StepPropertyFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}

// Shared by the distance and ratio kinds, and called only inside their evaluateOr bodies because
// it raises on failure. It accepts a layer or a step. A distance arrives in Units::Pix and is
// converted; a ratio is answered as the plain number and the units are not looked at.
QVariant StepPropertyFactorDef::readProperty(int entityId, int units, bool isDistance)
{
    ZELK_ASSERT(mPropId >= 0);
    const int stpId = stepOfEntity(entityId);
    ZELK_ASSERT(stpId != NULL_DID);
    char text[KBN_VALUE_SIZE] = {};
    double number = 0.0;
    bool valid = false;
    ZELK_RAISE_ON_FAILURE(kbn__stp_get_dprp(stpId, mPropId, text, &number, &valid));
    // A property that has no value on this step is a normal case. It gives an empty text, the same
    // as the start value, but without an error being raised.
    if (!valid)
        return QVariant(QString());
    if (!isDistance)
        return QVariant(number);
    // Units 5 asks for the factor's own units, in which its options and range are held.
    const int target = units == Units::NoUnits ? getUnits() : units;
    return QVariant(Units::units2Units(number, Units::Pix, target));
}

DistStepPropertyFactorDef::DistStepPropertyFactorDef(const QString& internalName)
    : StepPropertyFactorDef(internalName, ValueType::DoubleUnits, Units::Mil)
{
    initDefinition();
}

DistStepPropertyFactorDef::DistStepPropertyFactorDef(const FactorDef& src) : StepPropertyFactorDef(src) {}
FactorDef* DistStepPropertyFactorDef::createConcrete() { return new DistStepPropertyFactorDef(*this); }

void DistStepPropertyFactorDef::initDefinition()
{
    // The limits are written in mil and converted into the factor's own units. A factor made by
    // name is in mil, so they stay 0 and 100; one made from a stored definition may be in other
    // units, and then the converted limits differ.
    d.mMin = Units::units2Units(0.0, Units::Mil, getUnits());
    d.mMax = Units::units2Units(100.0, Units::Mil, getUnits());
    setOptionsFromList({QStringLiteral("0"), QStringLiteral("100")}, Units::NoUnits);
    // Looked up by the factor's internal name, and an unknown name would give id 0, which is a
    // real property. Create these factors only for names that passed the range tests below.
    mPropId = stepPropertyId(d.mInternalName);
}

QVariant DistStepPropertyFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    return evaluateOr(value, NoText, [this, entityId, units]() { return readProperty(entityId, units, true); });
}

RatioStepPropertyFactorDef::RatioStepPropertyFactorDef(const QString& internalName)
    : StepPropertyFactorDef(internalName, ValueType::Double, Units::NoUnits)
{
    initDefinition();
}

RatioStepPropertyFactorDef::RatioStepPropertyFactorDef(const FactorDef& src) : StepPropertyFactorDef(src) {}
FactorDef* RatioStepPropertyFactorDef::createConcrete() { return new RatioStepPropertyFactorDef(*this); }

// Ratios have no units, so the limits are set without the conversion that the distance kind needs.
// This too must run before the first evaluation, since it sets the property id.
void RatioStepPropertyFactorDef::initDefinition()
{
    d.mMin = 0.0;
    d.mMax = 100.0;
    setOptionsFromList({QStringLiteral("0"), QStringLiteral("100")}, Units::NoUnits);
    mPropId = stepPropertyId(d.mInternalName);
}

QVariant RatioStepPropertyFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    return evaluateOr(value, NoText, [this, entityId, units]() { return readProperty(entityId, units, false); });
}

// ---- Stack-up position

StackupPositionFactorDef::StackupPositionFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("Stackup position"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

StackupPositionFactorDef::StackupPositionFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* StackupPositionFactorDef::createConcrete() { return new StackupPositionFactorDef(*this); }

void StackupPositionFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("buildup"), QStringLiteral("core")});
}

// There is no test for a layer here: an id on which the host cannot read the attribute ends in an
// empty text, not in the default from getDefaultValue.
QVariant StackupPositionFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        KbnAttrVal attrValue{};
        ZELK_RAISE_ON_FAILURE(kbn__etr_name2val(entityId, ".layer_hdi_type", &attrValue));
        char text[KBN_VALUE_SIZE] = {};
        // The status is held back until the attribute value has been freed. Raising straight from
        // this call would skip the release whenever the text cannot be made.
        const int status = kbn__atr_get_val_str(entityId, &attrValue, text);
        kbn__atr_val_free(entityId, &attrValue);
        ZELK_RAISE_ON_FAILURE(status);
        return QVariant(QString::fromUtf8(text));
    });
}

QVariant StackupPositionFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("buildup"));
    return value;
}

// ---- Solder-mask type

SolderMaskTypeFactorDef::SolderMaskTypeFactorDef()
    : EntityCalculatedFactorDef(QStringLiteral("Soldermask type"), ValueType::OptionsType, Units::NoUnits,
                                EntityType::EntityLayer, true, Calculated)
{
    initDefinition();
}

SolderMaskTypeFactorDef::SolderMaskTypeFactorDef(const FactorDef& src) : EntityCalculatedFactorDef(src) {}
FactorDef* SolderMaskTypeFactorDef::createConcrete() { return new SolderMaskTypeFactorDef(*this); }

void SolderMaskTypeFactorDef::initDefinition()
{
    setFixedOptions(*this, {QStringLiteral("soldermask"), QStringLiteral("coverlay"), QStringLiteral("covercoat")});
}

QVariant SolderMaskTypeFactorDef::evaluate(QVariant& value, int entityId, int)
{
    return evaluateOr(value, NoText, [entityId]() -> QVariant {
        int subtype = 0;
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_get_subtype(entityId, &subtype));
        // Only the two special subtypes take their text from the host. All others, including a
        // layer with no subtype of its own, are answered as "soldermask" without asking for a
        // name.
        if (subtype != KBN_SUBTYPE_COVERLAY && subtype != KBN_SUBTYPE_COVERCOAT)
            return QVariant(QStringLiteral("soldermask"));
        char name[KBN_NAME_SIZE] = {};
        ZELK_RAISE_ON_FAILURE(kbn__lst_lyr_subtype_to_name(subtype, name));
        return QVariant(QString::fromUtf8(name));
    });
}

QVariant SolderMaskTypeFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = QVariant(QStringLiteral("soldermask"));
    return value;
}

// ---- Making calculated factors by name

namespace {

// Together with the ratio range 10 to 13 this covers the ids 0 to 37 of the table once each. A new
// row needs an id inside one of these ranges, or createCalculatedFactor will not make a factor for
// it.
bool isDistanceStepProperty(const QString& name)
{
    return isStepPropertyInRange(name, 0, 9) || isStepPropertyInRange(name, 14, 37);
}

bool isRatioStepProperty(const QString& name) { return isStepPropertyInRange(name, 10, 13); }

// Gives the factor the display name from its table row, found by the internal name, and passes the
// pointer on. The message that setDisplayName can fill is dropped.
template <typename StepKind>
EntityCalculatedFactorDef* withRowDisplayName(StepKind* factor)
{
    QString message;
    factor->setDisplayName(stepPropertyDisplayName(factor->getInternalName()), message);
    return factor;
}

} // namespace

// Answers a new object owned by the caller, or null for a name that is not a calculated factor.
// Step property names are tried first and their range decides the class: "MaxAspectRatioPth" has
// id 12 and becomes a ratio, "MinArPth" has id 3 and becomes a distance.
EntityCalculatedFactorDef* createCalculatedFactor(const QString& name)
{
    if (isDistanceStepProperty(name))
        return withRowDisplayName(new DistStepPropertyFactorDef(name));
    if (isRatioStepProperty(name))
        return withRowDisplayName(new RatioStepPropertyFactorDef(name));
    if (name == QLatin1String("LayerCount"))
        return new LayerCountFactorDef();
    if (name == QLatin1String("MinCopperWeight"))
        return new MinCopperWeightFactorDef();
    if (name == QLatin1String("LayerSide"))
        return new LayerSideFactorDef();
    if (name == QLatin1String("DrillLayerType"))
        return new DrillLayerTypeFactorDef();
    if (name == QLatin1String("DesignCenter"))
        return new DesignCenterFactorDef();
    if (name == QLatin1String("PMC"))
        return new ClassificationTypeFactorDef();
    if (name == QLatin1String("Stackup position"))
        return new StackupPositionFactorDef();
    if (name == QLatin1String("Soldermask type"))
        return new SolderMaskTypeFactorDef();
    if (name == QLatin1String("LayerPlated"))
        return new LayerPlatedFactorDef();
    return nullptr;
}

// The name chooses the class and the definition supplies the contents, with no check that they
// belong together. The step kinds look up their property id and display name by the definition's
// internal name, so pass that same name. "PMC" has no branch here and gives null.
EntityCalculatedFactorDef* createCalculatedFactor(const FactorDef& definition, const QString& name)
{
    if (isDistanceStepProperty(name)) {
        auto* factor = new DistStepPropertyFactorDef(definition);
        // Needed because the constructor from a definition leaves the property id unset. It also
        // sets the range and options afresh, so those of the stored definition do not last for
        // step properties.
        factor->initDefinition();
        return withRowDisplayName(factor);
    }
    if (isRatioStepProperty(name)) {
        auto* factor = new RatioStepPropertyFactorDef(definition);
        factor->initDefinition();
        return withRowDisplayName(factor);
    }
    if (name == QLatin1String("LayerCount"))
        return new LayerCountFactorDef(definition);
    if (name == QLatin1String("MinCopperWeight"))
        return new MinCopperWeightFactorDef(definition);
    if (name == QLatin1String("LayerSide"))
        return new LayerSideFactorDef(definition);
    if (name == QLatin1String("DrillLayerType"))
        return new DrillLayerTypeFactorDef(definition);
    if (name == QLatin1String("DesignCenter"))
        return new DesignCenterFactorDef(definition);
    if (name == QLatin1String("Stackup position"))
        return new StackupPositionFactorDef(definition);
    if (name == QLatin1String("Soldermask type"))
        return new SolderMaskTypeFactorDef(definition);
    if (name == QLatin1String("LayerPlated"))
        return new LayerPlatedFactorDef(definition);
    return nullptr;
}

// ---- The step design-property table

const QList<StepProperty>& stepProperties()
{
    // Built on the first call, which matters because the namespace-level map below calls this
    // function while the program's static objects are being set up. The ids are handed to the host
    // and also drive the range tests, so they must not be renumbered. The internal names are the
    // lookup keys.
    static const QList<StepProperty> rows = {
        {0, QStringLiteral("MinArBlindVia"), QStringLiteral("Min Annual Ring Blind Via")},
        {1, QStringLiteral("MinArBuriedVia"), QStringLiteral("Min Annual Ring Buried Via")},
        {2, QStringLiteral("MinArPressfitPth"), QStringLiteral("Min Annual Ring Pressfit Pth")},
        {3, QStringLiteral("MinArPth"), QStringLiteral("Min Annual Ring PTH")},
        {4, QStringLiteral("MinArVia"), QStringLiteral("Min Annual Ring Via")},
        {5, QStringLiteral("MinHoleToHole"), QStringLiteral("Min Hole To Hole")},
        {6, QStringLiteral("MinSoldermaskClearanceBgaPads"), QStringLiteral("Min Soldermask Clearance BGA Pads")},
        {7, QStringLiteral("MinSoldermaskClearanceNpth"), QStringLiteral("Min Soldermask Clearance NPTH")},
        {8, QStringLiteral("MinSoldermaskClearancePthPads"), QStringLiteral("Min Soldermask Clearance PTH Pads")},
        {9, QStringLiteral("MinSoldermaskClearanceSmdPads"), QStringLiteral("Min Soldermask Clearance SMD Pads")},
        {10, QStringLiteral("MaxAspectRatioBlindVia"), QStringLiteral("Max Aspect Ratio Blind Via")},
        {11, QStringLiteral("MaxAspectRatioBurriedVia"), QStringLiteral("Max Aspect Ratio Burried Via")},
        {12, QStringLiteral("MaxAspectRatioPth"), QStringLiteral("Max Aspect Ratio PTH")},
        {13, QStringLiteral("MaxAspectRatioNpth"), QStringLiteral("Max Aspect Ratio NPTH")},
        {14, QStringLiteral("TypicalTraceToTrace"), QStringLiteral("Typical Trace to Trace")},
        {15, QStringLiteral("TypicalTraceToTraceInner"), QStringLiteral("Typical Trace to Trace (Inner)")},
        {16, QStringLiteral("TypicalTraceToTraceOuter"), QStringLiteral("Typical Trace to Trace (Outer)")},
        {17, QStringLiteral("TypicalTraceWidth"), QStringLiteral("Typical Trace Width")},
        {18, QStringLiteral("TypicalTraceWidthInner"), QStringLiteral("Typical Trace Width (Inner)")},
        {19, QStringLiteral("TypicalTraceWidthOuter"), QStringLiteral("Typical Trace Width (Outer)")},
        {20, QStringLiteral("TypicalTraceToPad"), QStringLiteral("Typical Trace to Pad")},
        {21, QStringLiteral("TypicalTraceToPadInner"), QStringLiteral("Typical Trace to Pad (Inner)")},
        {22, QStringLiteral("TypicalTraceToPadOuter"), QStringLiteral("Typical Trace to Pad (Outer)")},
        {23, QStringLiteral("TypicalPadToPad"), QStringLiteral("Typical Pad to Pad")},
        {24, QStringLiteral("TypicalPadToPadInner"), QStringLiteral("Typical Pad to Pad (Inner)")},
        {25, QStringLiteral("TypicalPadToPadOuter"), QStringLiteral("Typical Pad to Pad (Outer)")},
        {26, QStringLiteral("MinNpthHoleToCopper"), QStringLiteral("Min NPTH Hole to Copper")},
        {27, QStringLiteral("MinPthHoleToCopper"), QStringLiteral("Min PTH Hole to Copper")},
        {28, QStringLiteral("MinViaHoleToCopper"), QStringLiteral("Min Via Hole to Copper")},
        {29, QStringLiteral("MinBoardEdgeToCopper"), QStringLiteral("Min Board Edge to Copper")},
        {30, QStringLiteral("EdaMinPartPitch"), QStringLiteral("EDA Min Part Pitch")},
        {31, QStringLiteral("EdaMinPackageSize"), QStringLiteral("EDA Min Package Size")},
        {32, QStringLiteral("EdaMinSpacingBetweenPackages"), QStringLiteral("EDA Min Spacing Between Packages")},
        {33, QStringLiteral("MrkMinPartPitch"), QStringLiteral("MRK Min Part Pitch")},
        {34, QStringLiteral("MrkMinPackageSize"), QStringLiteral("MRK Min Package Size")},
        {35, QStringLiteral("MrkMinSpacingBetweenPackages"), QStringLiteral("MRK Min Spacing Between Packages")},
        {36, QStringLiteral("StackedMicroVias"), QStringLiteral("Stacked Micro Vias")},
        {37, QStringLiteral("StaggeredMicroVias"), QStringLiteral("Staggered Micro Vias")},
    };
    return rows;
}

namespace {
// Turns the rows into a lookup from internal name to display name and id. A repeated internal name
// would silently replace the earlier row, so the names in the table have to be unique.
QMap<QString, QPair<QString, int>> buildStepPropertyMap()
{
    QMap<QString, QPair<QString, int>> map;
    for (const StepProperty& row : stepProperties())
        map.insert(row.internalName, qMakePair(row.displayName, row.id));
    return map;
}
} // namespace

// Filled during static initialisation. Code in another source file that runs at that stage could
// find it still empty, so use it only once the program is running. Its iteration order is that of
// the names, not of the ids.
const QMap<QString, QPair<QString, int>> stepPropertyMap = buildStepPropertyMap();

// An unknown name gives an empty text, since value() then answers a default pair.
QString stepPropertyDisplayName(const QString& internalName) { return stepPropertyMap.value(internalName).first; }

// An unknown name gives 0, which is also the id of "MinArBlindVia". Where the name may be unknown,
// ask isStepPropertyInRange first, which tells the two cases apart.
int stepPropertyId(const QString& internalName)
{
    const auto it = stepPropertyMap.constFind(internalName);
    return it == stepPropertyMap.constEnd() ? 0 : it.value().second;
}

// Both ends are included and may be given in either order. "MinArVia" has id 4, so it is within 0
// to 9 and not within 10 to 13. An unknown name is in no range.
bool isStepPropertyInRange(const QString& internalName, int firstId, int lastId)
{
    const auto it = stepPropertyMap.constFind(internalName);
    if (it == stepPropertyMap.constEnd())
        return false;
    const int id = it.value().second;
    return id >= std::min(firstId, lastId) && id <= std::max(firstId, lastId);
}

// ================================================================================================
// Attribute factors
// ================================================================================================

QString attributeBooleanText(const QString& hostText)
{
    // The words are compared without regard to case; any other text is read as a number, where 1
    // or more is true. So "YES" and "2" give "True", while "0" gives "False", as does text that is
    // not a number, because it converts to 0.
    if (hostText.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("True");
    if (hostText.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("False");
    return hostText.toInt() < 1 ? QStringLiteral("False") : QStringLiteral("True");
}

EntityAttrFactorDef::EntityAttrFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units,
                                         int entityType)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodAttribute, internalName, valueType, isUserFactor, units,
                entityType)
{
}

EntityAttrFactorDef::EntityAttrFactorDef(const FactorDef& src) : FactorDef(src) { deriveFromStoredTexts(); }

FactorDef* EntityAttrFactorDef::createConcrete() { return new EntityAttrFactorDef(*this); }

bool EntityAttrFactorDef::isConsistent() const
{
    // The evaluation method and entity type can also come from a stored definition, so the methods
    // below test them before use. The summary type is excluded because it has a class of its own.
    return d.mEvalMethod == EvaluationMethod::EvaluationMethodAttribute && d.mEntityType != EntityType::EntitySummary;
}

// The text that is logged when isConsistent answers false. It is written by hand and not derived
// from the test, so change the two together.
#define ATTR_FACTOR_CONSISTENCY                                                               \
    "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodAttribute && mEntityType != " \
    "EntityType::EntitySummary"

// An inconsistent factor is logged and answered as undefined instead of raising, so callers that
// merely list or compare types can go on.
int EntityAttrFactorDef::getEntityType()
{
    if (!isConsistent()) {
        logFailedCheck(ATTR_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return d.mEntityType;
}

// Finds the attribute's number for the factor's entity type, reads its text, then uses the host's
// attribute record to decide what to answer: a double for whole and floating numbers, "True" or
// "False" for booleans, the text itself for the rest. It raises on failure, so both callers wrap
// it in evaluateOr.
QVariant EntityAttrFactorDef::readAttributeValue(int entityId, int units, bool defaultValue)
{
    // Kept in a variable because the host is given a pointer into these bytes, which a temporary
    // would not keep alive past its own statement.
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    int attrNum = -1;
    ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_num(d.mEntityType, name.constData(), &attrNum));
    ZELK_ASSERT(attrNum > -1);
    char text[AttrValueSize] = {};
    if (defaultValue)
        ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_default_val(entityId, attrNum, units, text));
    else
        ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_val(entityId, attrNum, units, text));
    int tableId = -1;
    void* record = nullptr;
    // The record tells the attribute's type and which entities may carry it. The entity type is
    // tested as a bit of the record's mask, so the entity type values have to remain separate
    // bits.
    ZELK_RAISE_ON_FAILURE(zelk__proxy_get_attr_info(attrNum, &tableId, &record));
    const KbnAttrDef* attr_elem_struc = attributeRecord(record);
    ZELK_ASSERT_AS(isPresent(attr_elem_struc), "L_PTR(attr_elem_struc)", StatusInternal);
    ZELK_ASSERT_AS(attr_elem_struc->ent_mask & d.mEntityType, "attr_elem_struc->ent_mask & mEntityType",
                   StatusInternal);
    const QString valueText = QString::fromUtf8(text);
    switch (attr_elem_struc->type) {
    case KBN_ATTR_INT:
    case KBN_ATTR_FLOAT:
        return QVariant(valueText.toDouble());
    case KBN_ATTR_BOOL:
        return QVariant(attributeBooleanText(valueText));
    default:
        return QVariant(valueText);
    }
}

QVariant EntityAttrFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    value = QVariant();
    if (!isConsistent()) {
        logFailedCheck(ATTR_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return value;
    }
    // The lambda is mutable because the id is replaced while climbing to the parent. It works on
    // its own copy, so the caller's id does not change.
    return evaluateOr(value, QVariant(), [this, entityId, units]() mutable -> QVariant {
        switch (d.mEntityType) {
        case EntityType::EntityJob:
            // The order of the two tests carries a layer all the way up in one pass: the first
            // turns it into its step, the second turns that step into the job. Swapped, a layer
            // would stop at the step and fail the assertion.
            if (zelk__proxy_is_layer(entityId))
                entityId = parentOf(entityId);
            if (zelk__proxy_is_step(entityId))
                entityId = parentOf(entityId);
            ZELK_ASSERT(zelk__proxy_is_job(entityId));
            return readAttributeValue(entityId, units, false);
        case EntityType::EntityStep:
            if (zelk__proxy_is_layer(entityId))
                entityId = parentOf(entityId);
            ZELK_ASSERT(zelk__proxy_is_step(entityId));
            return readAttributeValue(entityId, units, false);
        // A layer attribute is read from a layer only. There is no climbing down, so a step or job
        // id fails the assertion and the answer is an empty variant.
        case EntityType::EntityLayer:
            ZELK_ASSERT(zelk__proxy_is_layer(entityId));
            return readAttributeValue(entityId, units, false);
        case EntityType::EntityComponent:
        case EntityType::EntityFeature: {
            // Components and features use a host call that takes the entity type and attribute
            // name directly. The text is answered as it comes, without the conversion to numbers
            // or booleans done by readAttributeValue.
            const QByteArray name = d.mKvfppAttributeName.toUtf8();
            char text[AttrValueSize] = {};
            ZELK_RAISE_ON_FAILURE(zelk__proxy_get_fattr_val(d.mEntityType, entityId, name.constData(), units, text));
            return QVariant(QString::fromUtf8(text));
        }
        default:
            return QVariant();
        }
    });
}

// Defaults exist here for jobs, steps and layers only; the other types give an empty variant.
// Unlike evaluate, this passes the id on as given and does not look for the parent of the right
// type.
QVariant EntityAttrFactorDef::getDefaultValue(QVariant& value, int entityId, int units)
{
    value = QVariant();
    if (d.mEntityType != EntityType::EntityJob && d.mEntityType != EntityType::EntityStep &&
        d.mEntityType != EntityType::EntityLayer)
        return value;
    return evaluateOr(value, QVariant(),
                      [this, entityId, units]() { return readAttributeValue(entityId, units, true); });
}

// Asks the host once for each entity type whether it knows the attribute. A failed request is
// recorded and that type is left out, so one failure does not lose the others. A number of -1
// means that the type has no such attribute.
QStringList EntityAttrFactorDef::getSupportedEntityTypes()
{
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    QStringList supported;
    const QMap<int, QString>* names = entityTypeNames();
    for (auto it = names->constBegin(); it != names->constEnd(); ++it) {
        int attrNum = -1;
        const int status = zelk__proxy_get_attr_num(it.key(), name.constData(), &attrNum);
        if (status != 0)
            ZELK_RECORD(status);
        else if (attrNum > -1)
            supported.append(it.value());
    }
    return supported;
}

// An attribute the host does not know, or cannot be asked about, counts as a user attribute. Once
// it is known, only the host's flag decides, and a failure of that last call gives false.
bool EntityAttrFactorDef::isUserAttribute()
{
    const QByteArray name = d.mKvfppAttributeName.toUtf8();
    int attrNum = -1;
    const int status = zelk__proxy_get_attr_num(d.mEntityType, name.constData(), &attrNum);
    if (status != 0) {
        ZELK_RECORD(status);
        return true;
    }
    if (attrNum < 0)
        return true;
    return guarded(false, [this, &name]() {
        bool isUser = false;
        ZELK_RAISE_ON_FAILURE(zelk__proxy_is_user_attr(d.mEntityType, name.constData(), &isUser));
        return isUser;
    });
}

// ================================================================================================
// Summary factors
// ================================================================================================

SummaryAttrFactorDef::SummaryAttrFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units,
                                           int entityType)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodSummary, internalName, valueType, isUserFactor, units,
                entityType)
{
}

SummaryAttrFactorDef::SummaryAttrFactorDef(const FactorDef& src) : FactorDef(src) { deriveFromStoredTexts(); }

FactorDef* SummaryAttrFactorDef::createConcrete() { return new SummaryAttrFactorDef(*this); }

bool SummaryAttrFactorDef::isConsistent() const
{
    return d.mEvalMethod == EvaluationMethod::EvaluationMethodSummary && d.mEntityType == EntityType::EntitySummary;
}

#define SUMMARY_FACTOR_CONSISTENCY                                                          \
    "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodSummary && mEntityType == " \
    "EntityType::EntitySummary"

int SummaryAttrFactorDef::getEntityType()
{
    if (!isConsistent()) {
        logFailedCheck(SUMMARY_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return EntityType::EntitySummary;
}

// An inconsistent factor is logged, but the answer is the same. The area factor differs: it
// answers an empty list in that case.
QStringList SummaryAttrFactorDef::getSupportedEntityTypes()
{
    if (!isConsistent())
        logFailedCheck(SUMMARY_FACTOR_CONSISTENCY, __FILE__, __LINE__);
    return {QStringLiteral("Summary")};
}

namespace {

// Removes the double quotes at both ends, however many there are, and leaves those inside. For a
// text made only of quotes the first index runs to the end, the second loop does not start, and
// the result is empty.
QString withoutQuotes(const QString& text)
{
    int first = 0;
    int last = static_cast<int>(text.size());
    while (first < last && text[first] == QLatin1Char('"'))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char('"'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

// Works in three stages: find the job and step names for the entity, read the attribute's summary
// text from the metadata and take it apart, then convert the value by the type the metadata gives
// for the attribute.
QVariant SummaryAttrFactorDef::evaluate(QVariant& value, int entityId, int units)
{
    value = QVariant();
    if (!isConsistent()) {
        logFailedCheck(SUMMARY_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return value;
    }
    return evaluateOr(value, QVariant(), [this, entityId, units]() -> QVariant {
        int jobId = -1;
        int stepId = -1;
        // A job has to be recognised first, since climbing from it would never meet a step. Its
        // step name stays empty. From anything below a step, the loop climbs until it reaches the
        // step or runs out of parents.
        if (zelk__proxy_is_job(entityId)) {
            jobId = entityId;
        } else {
            int id = entityId;
            while (id >= 0 && !zelk__proxy_is_step(id))
                id = parentOf(id);
            stepId = id;
            if (stepId >= 0)
                jobId = parentOf(stepId);
        }
        char jobName[KBN_NAME_SIZE] = {};
        char stepName[KBN_NAME_SIZE] = {};
        // A name is asked for only when its id was found. The buffers start zeroed, so a missing
        // job or step reaches the metadata call as an empty name.
        if (jobId >= 0)
            ZELK_RAISE_ON_FAILURE(kbn__data_id2name(jobId, jobName));
        if (stepId >= 0)
            ZELK_RAISE_ON_FAILURE(kbn__data_id2name(stepId, stepName));

        const QByteArray name = d.mInternalName.toUtf8();
        char summary[SummaryValueSize] = {};
        ZELK_RAISE_ON_FAILURE(
            metadata__Interface_get_attribute_value(jobName, stepName, name.constData(), summary, SummaryValueSize));

        QString valueText;
        int summaryUnits = Units::NoUnits;
        // The summary is a list of key=value items separated by colons. From
        // name=X:value="12":units=U the value text becomes 12. An item that does not hold exactly
        // one equals sign is passed over, and unknown keys are ignored.
        for (const QString& item : QString::fromUtf8(summary).split(QLatin1Char(':'))) {
            const QStringList pair = item.split(QLatin1Char('='));
            if (pair.size() != 2)
                continue;
            const QString& key = pair[0];
            const QString itemValue = withoutQuotes(pair[1]);
            // A summary that names another attribute raises, so its value is never taken for this
            // factor's. The comparison ignores case, and a summary without a name item is
            // accepted.
            if (key.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                ZELK_ASSERT_AS(itemValue.compare(d.mInternalName, Qt::CaseInsensitive) == 0, "summary names the factor",
                               StatusInternal);
            else if (key.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
                valueText = itemValue;
            else if (key.compare(QLatin1String("units"), Qt::CaseInsensitive) == 0)
                summaryUnits = Units::name2Enum(itemValue);
        }
        // With no usable value the factor answers its first option, or its minimum as text when it
        // has no options. Options of "5|10" give "5", which then goes through the same conversion
        // by type as a real value.
        if (valueText.isEmpty() || valueText.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0)
            valueText = d.mOptions.isEmpty() ? generalText(d.mMin) : d.mOptions.split(QLatin1Char('|')).first();

        // The type comes from the metadata and not from the factor's own value type. The other
        // details are not wanted, hence the null arguments.
        int type = -1;
        ZELK_RAISE_ON_FAILURE(
            metadata__Interface_get_attribute_info(name.constData(), nullptr, nullptr, &type, nullptr));
        switch (type) {
        // Only "yes" and "no" are translated. Other texts pass unchanged, which lets a first
        // option such as "True", taken above, come through as it is.
        case KBN_ATTR_BOOL:
            if (valueText.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
                return QVariant(QStringLiteral("True"));
            if (valueText.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
                return QVariant(QStringLiteral("False"));
            return QVariant(valueText);
        case KBN_ATTR_INT:
        case KBN_ATTR_FLOAT: {
            double number = valueText.toDouble();
            // Converts only when both units are known and differ. If the summary states no units,
            // or the caller asks for none, the number is answered as it was read.
            if (summaryUnits != Units::NoUnits && units != Units::NoUnits && summaryUnits != units)
                number = Units::units2Units(number, summaryUnits, units);
            return QVariant(number);
        }
        default:
            return QVariant(valueText);
        }
    });
}

// ================================================================================================
// Area factors
// ================================================================================================

AreaFactorDef::AreaFactorDef(const QString& internalName, int valueType, bool isUserFactor, int units, int entityType)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodArea, internalName, valueType, isUserFactor, units,
                entityType)
{
}

// A definition without options gets "*" before the stored texts are turned into working data, so
// that step already sees an option.
AreaFactorDef::AreaFactorDef(const FactorDef& src) : FactorDef(src)
{
    if (d.mOptions.isEmpty())
        setOptionsFromList({QStringLiteral("*")}, Units::NoUnits);
    deriveFromStoredTexts();
}

FactorDef* AreaFactorDef::createConcrete() { return new AreaFactorDef(*this); }

bool AreaFactorDef::isConsistent() const
{
    return d.mEvalMethod == EvaluationMethod::EvaluationMethodArea && d.mEntityType == EntityType::EntityArea;
}

#define AREA_FACTOR_CONSISTENCY \
    "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodArea && mEntityType == EntityType::EntityArea"

// An area factor computes nothing: the answer is an empty variant for any entity, and the host is
// not asked.
QVariant AreaFactorDef::evaluate(QVariant& value, int, int)
{
    value = QVariant();
    return value;
}

int AreaFactorDef::getEntityType()
{
    if (!isConsistent()) {
        logFailedCheck(AREA_FACTOR_CONSISTENCY, __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return EntityType::EntityArea;
}

// The failed check is raised and caught right here, so an inconsistent factor gives an empty list
// and callers need no handling of their own.
QStringList AreaFactorDef::getSupportedEntityTypes()
{
    return guarded(QStringList(), [this]() {
        ZELK_ASSERT_AS(isConsistent(), AREA_FACTOR_CONSISTENCY, StatusInternal);
        return QStringList{QStringLiteral("Area")};
    });
}

// ================================================================================================
// Detalization factors
// ================================================================================================

DetalizationFactorDef::DetalizationFactorDef(int detalizationKind)
    : FactorDef(UserDefined, EvaluationMethod::EvaluationMethodDetalization, QString(), -1, true, Units::NoUnits,
                EntityType::EntityUndefined),
      mDetalizationKind(detalizationKind)
{
}

// The copy carries the detalization kind and the option descriptions too, which are members of
// this class and not part of the common data.
FactorDef* DetalizationFactorDef::createConcrete() { return new DetalizationFactorDef(*this); }

// Takes over what a stored definition may change. The two must agree in kind, internal name and
// attribute name; otherwise the answer is false and nothing has been touched. The display name and
// description are then taken, and the options only under the rule that follows.
bool DetalizationFactorDef::updateFactorDef(const FactorDef& src)
{
    ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
    const FactorDefData& stored = src.data();
    if (stored.mFactorKind != d.mFactorKind || stored.mInternalName != d.mInternalName ||
        stored.mKvfppAttributeName != d.mKvfppAttributeName)
        return false;
    d.mDisplayName = stored.mDisplayName;
    d.mDesc = stored.mDesc;

    // A factor without an attribute takes stored options only if it is a text list, as
    // "drill_size" is. One with an attribute must also belong to a net, component or feature, and
    // be a text list or still hold "*": "pkg_type" starts with "*" and accepts a stored list,
    // while "cside_single" keeps "Leaded|Unleaded".
    bool takeOptions = false;
    if (!d.mKvfppAttributeName.isEmpty()) {
        const bool classOfItems = d.mEntityType == EntityType::EntityNet ||
                                  d.mEntityType == EntityType::EntityComponent ||
                                  d.mEntityType == EntityType::EntityFeature;
        takeOptions = classOfItems && (d.mValueType == ValueType::TextOptionsType ||
                                       (d.mOptions == QLatin1String("*") && !stored.mOptions.isEmpty()));
    } else {
        takeOptions = d.mValueType == ValueType::TextOptionsType;
    }
    if (takeOptions)
        d.mOptions = stored.mOptions;
    // Taken options are equal by now, so a difference means that the stored ones were refused. The
    // temporary byte arrays in the call live until it returns, which keeps their pointers valid.
    if (d.mOptions != stored.mOptions)
        gen__log_write(
            "WARNING",
            "Incompatible options <%s> for the factor %s (%s) are ignored.\nOriginal options <%s> will be used",
            stored.mOptions.toUtf8().constData(), getDisplayName().toUtf8().constData(),
            d.mInternalName.toUtf8().constData(), d.mOptions.toUtf8().constData());
    return true;
}

// Answers the whole option list joined by "|", not one value of the entity. The class that applies
// is not chosen here.
QVariant DetalizationFactorDef::evaluate(QVariant& value, int, int)
{
    ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
    value = QVariant(d.mOptions);
    return value;
}

// The first option stands as the default, so "Leaded|Unleaded" gives "Leaded". Without options the
// variant is empty. The order of the list therefore matters.
QVariant DetalizationFactorDef::getDefaultValue(QVariant& value, int, int)
{
    value = d.mOptions.isEmpty() ? QVariant() : QVariant(d.mOptions.split(QLatin1Char('|')).first());
    return value;
}

// Logs a wrong evaluation method instead of raising, unlike evaluate. An entity type that cannot
// divide a constraint is answered as undefined without a log entry.
int DetalizationFactorDef::getEntityType()
{
    if (d.mEvalMethod != EvaluationMethod::EvaluationMethodDetalization) {
        logFailedCheck("mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodDetalization", __FILE__, __LINE__);
        return EntityType::EntityUndefined;
    }
    return isDetalizationEntity(d.mEntityType) ? d.mEntityType : EntityType::EntityUndefined;
}

QStringList DetalizationFactorDef::getSupportedEntityTypes()
{
    return guarded(QStringList(), [this]() {
        ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
        ZELK_ASSERT(isDetalizationEntity(d.mEntityType));
        return QStringList{entityTypeNames()->value(d.mEntityType)};
    });
}

// The option must be in the list, or the assertion raises to the caller, as there is no guarded
// block here. An option without a description is answered by its own name; a description that was
// stored as empty is answered as empty.
QString DetalizationFactorDef::getOptionDescription(const QString& optionName)
{
    ZELK_ASSERT(d.mEvalMethod == EvaluationMethod::EvaluationMethodDetalization);
    const QStringList supportedOptions = d.mOptions.split(QLatin1Char('|'));
    ZELK_ASSERT(supportedOptions.contains(optionName));
    const auto it = mOptionDescriptions.constFind(optionName);
    return it == mOptionDescriptions.constEnd() ? optionName : it.value();
}

int DetalizationFactorDef::getDetalizationKind() const { return mDetalizationKind; }

// Refuses an option that is not in the current list and one that already has a description, so the
// first description stays. Constructors therefore have to set the options before they add
// descriptions.
bool DetalizationFactorDef::addOptionDescription(const QString& option, const QString& value)
{
    if (d.mOptions.isEmpty() || !d.mOptions.split(QLatin1Char('|')).contains(option) ||
        mOptionDescriptions.contains(option))
        return false;
    mOptionDescriptions.insert(option, value);
    return true;
}

// Call it at the end of a constructor: the display name falls back to the internal name, and the
// entity text is derived from the entity type, so both must have their final values.
void DetalizationFactorDef::finishDefinition()
{
    if (d.mDisplayName.isEmpty())
        d.mDisplayName = d.mInternalName;
    d.mEntity = entityTypeNames()->value(d.mEntityType);
}

// Builds the definition from the host's record of the attribute. The host's type must fit the
// value type the caller expects: booleans and option lists need OptionsType, texts need
// TextOptionsType. The checks come before the members are written, so a raised failure leaves the
// data as it was.
void DetalizationFactorDef::takeOptionsFromHostAttribute(const QString& attributeName, int valueType, int entityType)
{
    const QByteArray name = attributeName.toUtf8();
    void* record = nullptr;
    const int status = zelk__proxy_get_attr_general_info(entityType, name.constData(), &record);
    const KbnAttrDef* attr_elem_struc = attributeRecord(record);
    ZELK_ASSERT_AS(status == 0 && isPresent(attr_elem_struc), "status == E_OK && L_PTR(attr_elem_struc)",
                   StatusInternal);
    ZELK_ASSERT_AS(attr_elem_struc->ent_mask & entityType, "attr_elem_struc->ent_mask & entityType", StatusInternal);
    QStringList options;
    switch (attr_elem_struc->type) {
    case KBN_ATTR_BOOL:
        ZELK_ASSERT_AS(valueType == ValueType::OptionsType, "attrType == ValueType::ValueTypeEnum::OptionsType",
                       StatusInternal);
        options = QStringList{QStringLiteral("False"), QStringLiteral("True")};
        break;
    case KBN_ATTR_TEXT:
        ZELK_ASSERT_AS(valueType == ValueType::TextOptionsType, "attrType == ValueType::ValueTypeEnum::TextOptionsType",
                       StatusInternal);
        break;
    case KBN_ATTR_OPTION: {
        ZELK_ASSERT_AS(valueType == ValueType::OptionsType, "attrType == ValueType::ValueTypeEnum::OptionsType",
                       StatusInternal);
        char** texts = nullptr;
        int count = 0;
        char* current = nullptr;
        ZELK_ASSERT_AS(zelk__proxy_get_attr_options(name.constData(), &texts, &count, &current) == 0,
                       "zelk__proxy_get_attr_options(...) == E_OK", StatusInternal);
        // Copies the host's texts in their order, which becomes the order of the options and so
        // decides the default.
        for (int i = 0; i < count; ++i)
            options.append(QString::fromUtf8(texts[i]));
        break;
    }
    default:
        failAssertionAs("attribute type of a detalization factor", StatusInternal, __FILE__, __LINE__);
    }
    d.mInternalName = attributeName;
    d.mKvfppAttributeName = attributeName;
    d.mValueType = valueType;
    d.mEntityType = entityType;
    // A text attribute brings no options, and an empty list leaves the current ones in place
    // instead of clearing them.
    if (!options.isEmpty())
        d.mOptions = options.join(QLatin1Char('|'));
}

TearDropFactorDef::TearDropFactorDef() : DetalizationFactorDef(1)
{
    takeOptionsFromHostAttribute(QStringLiteral(".tear_drop"), ValueType::OptionsType, EntityType::EntityFeature);
    d.mDisplayName = QStringLiteral("Teardrop Features");
    d.mDesc = QStringLiteral("Does feature bear teardrop designator");
    // Runs after the options were read, since a description is accepted only for a listed option.
    // "True" is described as "teardrop" and the other option as an empty text, which
    // getOptionDescription then answers in place of the option's name.
    if (!d.mOptions.isEmpty())
        for (const QString& option : d.mOptions.split(QLatin1Char('|')))
            addOptionDescription(option, option == QLatin1String("True") ? QStringLiteral("teardrop") : QString());
    finishDefinition();
}

ViaTypeFactorDef::ViaTypeFactorDef() : DetalizationFactorDef(1)
{
    takeOptionsFromHostAttribute(QStringLiteral(".via_type"), ValueType::OptionsType, EntityType::EntityFeature);
    d.mDisplayName = QStringLiteral("Via Type");
    d.mDesc = QStringLiteral("Via drill technology");
    finishDefinition();
}

PinTypeFactorDef::PinTypeFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("pin_type");
    d.mDisplayName = QStringLiteral("Pin Type");
    d.mDesc = QStringLiteral("First Letter: E (lectrical) or M(echanical). Second letter: S - SMT; D - recommended "
                             "SMT pad; T - TH; R - recommended TH; P - pressfit.");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    // Joins each first letter with each second one: three times five gives 15 codes, from "ES" and
    // "ED" to "BP". No attribute name is set, so updateFactorDef keeps this list and does not take
    // a stored one.
    QStringList codes;
    for (const char first : {'E', 'M', 'B'})
        for (const char second : {'S', 'D', 'T', 'R', 'P'})
            codes.append(QString(QLatin1Char(first)) + QLatin1Char(second));
    d.mOptions = codes.join(QLatin1Char('|'));
    finishDefinition();
}

PackageFactorDef::PackageFactorDef() : PackageFactorDef(QStringLiteral("pkg_type"), 1) {}

// The internal name varies while the attribute stays "pkg_type", so several factors can read the
// same attribute and still be told apart. The "*" marks a list not yet filled; updateFactorDef
// looks for exactly that text before it takes stored options.
PackageFactorDef::PackageFactorDef(const QString& internalName, int detalizationKind)
    : DetalizationFactorDef(detalizationKind)
{
    d.mInternalName = internalName;
    d.mKvfppAttributeName = QStringLiteral("pkg_type");
    d.mDisplayName = QStringLiteral("Package");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    d.mOptions = QStringLiteral("*");
    d.mMin = 0.0;
    d.mMax = 0.0;
    finishDefinition();
}

// With replace the values are set without asking. Otherwise setOptions may turn them down, which
// shows as an empty result; then the answer is false and the maximum keeps its value. Once taken,
// four values give a maximum of 3, and an empty list gives 0.
bool PackageFactorDef::refreshOptions(const QStringList& values, bool replace)
{
    bool taken = true;
    if (replace) {
        setOptionsFromList(values, Units::NoUnits);
    } else {
        QString message;
        taken = !setOptions(values, Units::NoUnits, message).isEmpty();
    }
    if (taken)
        d.mMax = std::max<int>(static_cast<int>(values.size()) - 1, 0);
    return taken;
}

Package1FactorDef::Package1FactorDef() : PackageFactorDef(QStringLiteral("pkg_type1"), 2) {}
Package2FactorDef::Package2FactorDef() : PackageFactorDef(QStringLiteral("pkg_type2"), 2) {}

PackageRelationshipFactorDef::PackageRelationshipFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("cside_double");
    d.mKvfppAttributeName = QStringLiteral("cside_double");
    d.mDisplayName = QStringLiteral("Package to Package Orientation");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    d.mOptions = QStringLiteral("Leaded-Leaded|Leaded-Unleaded|Unleaded-Leaded|Unleaded-Unleaded");
    // The description is a two-letter code, one letter for each package in the order of the
    // option: "w" for leaded and "n" for unleaded, the same letters PackageSideFactorDef uses. It
    // can be added only because the options are already set.
    addOptionDescription(QStringLiteral("Leaded-Leaded"), QStringLiteral("ww"));
    addOptionDescription(QStringLiteral("Leaded-Unleaded"), QStringLiteral("wn"));
    addOptionDescription(QStringLiteral("Unleaded-Leaded"), QStringLiteral("nw"));
    addOptionDescription(QStringLiteral("Unleaded-Unleaded"), QStringLiteral("nn"));
    finishDefinition();
}

PackageSideFactorDef::PackageSideFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("cside_single");
    d.mKvfppAttributeName = QStringLiteral("cside_single");
    d.mDisplayName = QStringLiteral("Package Side");
    d.mEntityType = EntityType::EntityComponent;
    d.mValueType = ValueType::OptionsType;
    d.mOptions = QStringLiteral("Leaded|Unleaded");
    addOptionDescription(QStringLiteral("Leaded"), QStringLiteral("w"));
    addOptionDescription(QStringLiteral("Unleaded"), QStringLiteral("n"));
    finishDefinition();
}

DrillSizeFactorDef::DrillSizeFactorDef() : DetalizationFactorDef(1)
{
    d.mInternalName = QStringLiteral("drill_size");
    d.mDisplayName = QStringLiteral("Drill Size");
    d.mDesc = QStringLiteral("Drill Size Classes are used too define reliability properties for THT devices ");
    d.mEntityType = EntityType::EntityFeature;
    d.mValueType = ValueType::TextOptionsType;
    // The units are held as a number and as a text. Both are set to mil here so that they agree.
    setUnits(Units::Mil);
    d.mUnits = Units::enum2Name(Units::Mil);
    d.mOptions = QStringLiteral("1000");
    finishDefinition();
}

// Collects every value that is not a usable size, so the caller can name them all at once. An
// empty list of values passes.
bool DrillSizeFactorDef::checkDrillSizes(const QStringList& values, QStringList& rejected) const
{
    constexpr double LargestDrillSize = 2000000.0;
    rejected.clear();
    for (const QString& value : values) {
        bool isNumber = false;
        const double size = value.toDouble(&isNumber);
        if (!isNumber || !(size > 0.0) || size > LargestDrillSize)
            rejected.append(value);
    }
    return rejected.isEmpty();
}

// ================================================================================================
// Factor templates
// ================================================================================================

FactorTemplates* FactorTemplates::instance()
{
    // Created on first use and never deleted, so pointers to the templates stay valid until the
    // program ends. The first call also asks the host for its design centres, through the
    // constructor.
    static FactorTemplates* const templates = new FactorTemplates();
    return templates;
}

FactorTemplates::FactorTemplates()
{
    static const char* const kNamedTemplates[] = {"LayerCount",      "MinCopperWeight", "LayerSide",
                                                  "DrillLayerType",  "DesignCenter",    "Stackup position",
                                                  "Soldermask type", "LayerPlated"};
    for (const char* name : kNamedTemplates)
        if (FactorDef* factor = createCalculatedFactor(QString::fromLatin1(name)))
            mTemplates.append(factor);
    // Adds one template for each row of the step property table, in the order of the internal
    // names. A name that createCalculatedFactor does not know is skipped, so the list holds no
    // null pointers.
    for (auto it = stepPropertyMap.constBegin(); it != stepPropertyMap.constEnd(); ++it)
        if (FactorDef* factor = createCalculatedFactor(it.key()))
            mTemplates.append(factor);
}

// The pointer is to the shared template and not a copy. It remains the property of this object,
// and a change made through it is seen by every later user.
FactorDef* FactorTemplates::find(const QString& internalName) const
{
    for (FactorDef* factor : mTemplates)
        if (factor->getInternalName() == internalName)
            return factor;
    return nullptr;
}

// Goes by the type the template answers now, so the design centre factor is listed under the job,
// as its refreshOptions has set it, and not under the generic type given to its constructor.
QList<FactorName> FactorTemplates::factorsOfEntityType(int entityType) const
{
    QList<FactorName> names;
    for (FactorDef* factor : mTemplates)
        if (factor->getEntityType() == entityType)
            names.append(FactorName(factor->getDisplayName(), factor->getInternalName(), entityType));
    return names;
}

QStringList FactorTemplates::optionsOf(const QString& internalName) const
{
    FactorDef* factor = find(internalName);
    if (!factor)
        return QStringList();
    // Refreshes the shared template before its options are read, so the list of design centres
    // comes from the host on each call and not from the time the templates were made.
    factor->refreshOptions(QStringList(), false);
    return factor->getKeyOptions();
}

// Both the type and the name must match in one template. A known name under another entity type
// gives false.
bool FactorTemplates::contains(int entityType, const QString& internalName) const
{
    for (FactorDef* factor : mTemplates)
        if (factor->getEntityType() == entityType && factor->getInternalName() == internalName)
            return true;
    return false;
}

} // namespace ZELK
