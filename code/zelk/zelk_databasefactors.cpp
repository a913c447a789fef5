/*
 * Answers queries about the factors and constraints of a set and carries out changes to them. Most
 * methods turn a set name into its supplier and go on either to the supplier's factor definitions
 * or to the data of its rule set, which holds the constraints; some work on the current supplier
 * or on "My Classifications" instead. Lookups either answer a neutral value when a link of that
 * chain is missing, or assert through the require helpers inside guarded(), which turns a failed
 * assertion into the fallback passed as its first argument. Methods that answer a status use 0 for
 * success, while the threshold setters answer 1 when the value was taken.
 */
#include "zelk_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "StringHelpers.h"
#include "Units.h"
#include "XML_Interface.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_2dtable.h"
#include "zelk_databasefiles.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

namespace ZELK {

// The database reads and writes through the storage functions.
using namespace Storage;

// ================================================================================================
// Factor and constraint operations
// ================================================================================================

namespace {

constexpr int StatusDisplayNameInUse = 876102;

// The entity types whose factors the editors offer: Job, Step, Layer and Generic.
bool offersNewFactors(int entityType)
{
    return entityType == EntityType::EntityJob || entityType == EntityType::EntityStep ||
           entityType == EntityType::EntityLayer || entityType == EntityType::EntityGeneric;
}

// Which threshold a lookup means.
constexpr int RedThreshold = 0;
constexpr int GreenThreshold = 1;

} // namespace

// ---- Per-set lookups

FactorDef* Database::findSetFactor(const QString& factorName, const QString& setName) const
{
    // Each link may be missing: the supplier, its factor definitions, or the factor itself. All
    // three cases end in nullptr, so a caller can't tell an unknown set from an unknown factor and
    // has to test the result before using it.
    SupplierDef* supplier = getSupplier(setName);
    FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
    return factorSet ? factorSet->getFactor(factorName) : nullptr;
}

// The asserting form of findSetFactor: the result is never null, but a missing factor leaves by
// way of the assertion. Call it inside guarded(), as the methods below do, unless the caller is
// meant to handle the exception itself.
FactorDef* Database::requireSetFactor(const QString& factorName, const QString& setName) const
{
    FactorDef* factor = findSetFactor(factorName, setName);
    ZELK_ASSERT_AS(factor != nullptr, "factor != NULL", StatusInternal);
    return factor;
}

// Asserts twice, once for the supplier and once for the constraint data. A supplier without a rule
// set fails at the second assertion, because its data counts as null. The callers below wrap this
// in guarded() to get their fallback value.
ConstraintRefSetData* Database::requireRuleData(const QString& setName) const
{
    SupplierDef* supplier = getSupplier(setName);
    ZELK_ASSERT_AS(isPresent(supplier), "supplier != NULL", StatusInternal);
    ConstraintRefSet* ruleSet = supplier->getRuleSet();
    ConstraintRefSetData* constraints = ruleSet ? ruleSet->data() : nullptr;
    ZELK_ASSERT_AS(constraints != nullptr, "constraints != NULL", StatusInternal);
    return constraints;
}

// An empty set name stands for the current set. The answer false means that the set has no rule
// set and nothing was updated; an unknown set or a failed update is raised instead, so call this
// inside guarded(), as changeFactorOptions does.
bool Database::updateSetFactorOptions(const QString& setName, const QString& factorName, const QStringList& options)
{
    const QString supplierName = setName.isEmpty() ? currentSetName() : setName;
    // Tested before value() is called, because value() answers a default for an unknown key and
    // would not tell a missing set from one stored without a supplier.
    ZELK_ASSERT_AS(mAllSuppliers.contains(supplierName), "mAllSuppliers.contains(supplierName)", StatusInternal);
    SupplierDef* supplier = mAllSuppliers.value(supplierName);
    ZELK_ASSERT_AS(isPresent(supplier), "supplier != NULL", StatusInternal);
    ConstraintRefSet* ruleSet = supplier->getRuleSet();
    if (!ruleSet)
        return false;
    ZELK_RAISE_ON_FAILURE(ruleSet->updateFactorOptions(factorName, options));
    return true;
}

// Shared by getRedFactor and getGreenFactor. A failed lookup and a value of `which` other than the
// two thresholds both give 0.0, so a result of 0.0 alone doesn't prove that such a threshold is
// stored.
double Database::getThresholdFactor(const QString& constraintName, const QString& setName, int which)
{
    return guarded(0.0, [&] {
        ConstraintRefSetData* constraints = requireRuleData(setName);
        if (which == RedThreshold)
            return constraints->getRedFactor(constraintName);
        if (which == GreenThreshold)
            return constraints->getGreenFactor(constraintName);
        return 0.0;
    });
}

// Answers 1 when the rule data accepts the value and 0 otherwise, including a failed lookup and an
// unknown `which`. This is the reverse of the status methods in this class, where 0 means success,
// so don't pass the result on as a status.
int Database::setThresholdFactor(const QString& constraintName, const QString& setName, double value, int which)
{
    return guarded(0, [&] {
        ConstraintRefSetData* constraints = requireRuleData(setName);
        if (which == RedThreshold)
            return constraints->setRedFactor(constraintName, value) ? 1 : 0;
        if (which == GreenThreshold)
            return constraints->setGreenFactor(constraintName, value) ? 1 : 0;
        return 0;
    });
}

int Database::getFactorTemplates(int entityType, QList<FactorName>& list)
{
    FactorTemplates* calcFactorCreator = FactorTemplates::instance();
    ZELK_CHECK_PTR(calcFactorCreator);
    list = calcFactorCreator->factorsOfEntityType(entityType);
    return 0;
}

// ---- Constraint factor lists

int Database::setConstraintFactors(const QString& setName, const QString& constraintName,
                                   const QStringList& factorNames)
{
    // An empty set name stands for the current set, as in updateSetFactorOptions.
    const QString supplierName = setName.isEmpty() ? currentSetName() : setName;
    ZELK_CHECK_AS(mAllSuppliers.contains(supplierName), "mAllSuppliers.contains(supplierName)", StatusInternal);
    SupplierDef* supplier = mAllSuppliers.value(supplierName);
    ConstraintRefSet* cSet = supplier ? supplier->getRuleSet() : nullptr;
    ZELK_CHECK_PTR(cSet);
    const bool ok = cSet->data()->setFactorsList(constraintName, factorNames);
    ZELK_CHECK(ok);
    return 0;
}

// A supplier without a rule set gives an empty list even when it has factor definitions. The mask
// is handed on to the factor set, which does the selection by entity type.
QStringList Database::getSupplierFactorNames(const QString& setName, int entityMask)
{
    SupplierDef* supplier = getSupplier(setName);
    if (!supplier || !supplier->getRuleSet())
        return QStringList();
    FactorDefSet* factorSet = supplier->getFactorDefSet();
    return factorSet ? factorSet->factorNames(entityMask) : QStringList();
}

QStringList Database::getConstraintFactorNames(const QString& constraintName, const QString& setName)
{
    return guarded(QStringList(), [&] { return requireRuleData(setName)->getFactorNames(constraintName); });
}

// ---- Candidates for new factors

int Database::getHostAttributeCandidates(int entityType, QList<FactorName>& list)
{
    // Cleared before the type is tested, so that a type the editors don't offer gives an empty
    // list with status 0 rather than leaving the caller's old entries in place. Such a type is not
    // an error.
    list.clear();
    if (entityType < 1 || !offersNewFactors(entityType))
        return 0;
    ZELK_STATUS(getAttributeFactorNames(entityType, list));
    return 0;
}

int Database::getCalculatedFactorTemplates(int entityType, QList<FactorName>& list)
{
    // Emptied first for the same reason as in getHostAttributeCandidates: status 0 with an empty
    // list is the answer for a type that is not offered.
    list.clear();
    if (!offersNewFactors(entityType))
        return 0;
    ZELK_STATUS(getFactorTemplates(entityType, list));
    return 0;
}

// ---- Factor queries

int Database::getFactorEntityType(const QString& factorName, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getEntityType() : EntityType::EntityUndefined;
}

int Database::getFactorKindCode(const QString& factorName, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getKindCode() : FactorDef::NoKind;
}

// The id is a kind code, the same number that getFactorKindCode answers, and not a position in the
// list. An empty string means that the set or a factor of that kind was not found.
QString Database::getFactorNameById(int factorId, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
    FactorDef* factor = factorSet ? factorSet->findByKindCode(factorId) : nullptr;
    return factor ? factor->getInternalName() : QString();
}

// NoUnits is also the fallback after a failed assertion, so it doesn't show by itself that the
// factor was found. The same holds for getFactorUnits.
int Database::getFactorUnitsById(int factorId, const QString& setName)
{
    return guarded(int(UlmarGenerics::Units::NoUnits), [&] {
        // Many factors are user-defined; the kind names none of them in particular.
        ZELK_ASSERT_AS(factorId != FactorDef::UserDefined, "id != FactorDef::FactorType::UserDefined", StatusInternal);
        SupplierDef* supplier = getSupplier(setName);
        ZELK_ASSERT_AS(supplier != nullptr, "supplier != NULL", StatusInternal);
        FactorDefSet* factorSet = supplier->getFactorDefSet();
        ZELK_ASSERT_AS(factorSet != nullptr, "factorSet != NULL", StatusInternal);
        FactorDef* factor = factorSet->findByKindCode(factorId);
        ZELK_ASSERT_AS(factor != nullptr, "factor != NULL", StatusInternal);
        return factor->getUnits();
    });
}

int Database::getFactorUnits(const QString& factorName, const QString& setName)
{
    return guarded(int(UlmarGenerics::Units::NoUnits), [&] {
        SupplierDef* supplier = getSupplier(setName);
        ZELK_ASSERT_AS(supplier != nullptr, "supplier != NULL", StatusInternal);
        FactorDefSet* factorSet = supplier->getFactorDefSet();
        ZELK_ASSERT_AS(factorSet != nullptr, "factorSet != NULL", StatusInternal);
        FactorDef* factor = factorSet->getFactor(factorName);
        ZELK_ASSERT_AS(factor != nullptr, "factor != NULL", StatusInternal);
        return factor->getUnits();
    });
}

// The answer -1 means that the factor was not found. getFactorValueType uses the same convention.
int Database::getFactorRoundDirection(const QString& factorName, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->roundDirection() : -1;
}

int Database::getFactorEvalMethod(const QString& factorName, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getEvalMethod() : int(EvaluationMethod::EvaluationMethodUndefined);
}

int Database::getFactorValueType(const QString& factorName, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getValueType() : -1;
}

QStringList Database::getFactorOptionsWithout(const QString& factorName, const QStringList& excluded, int units,
                                              const QString& setName)
{
    QStringList options = getFactorOptionsInUnits(factorName, units, setName);
    // Values are compared as exact text. An excluded value has to be written just as
    // getFactorOptionsInUnits writes it for the same units: "0.10" doesn't remove "0.1". Each
    // equal entry goes, not just the first.
    for (const QString& value : excluded)
        options.removeAll(value);
    return options;
}

QStringList Database::getFactorOptionsInUnits(const QString& factorName, int units, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getOptionsInUnits(units, FactorDef::KeyPrecision) : QStringList();
}

// ---- Factor changes

bool Database::changeFactorOptions(const QString& options, const QString& factorName, QString& message, int units,
                                   const QString& setName)
{
    return guarded(false, [&] {
        FactorDef* factor = requireSetFactor(factorName, setName);
        const QStringList oldOptions = factor->getKeyOptions();
        // The options arrive as one string, so "4|5|6" gives three entries. Empty parts are kept
        // by split(): "4||6" gives an empty entry in the middle, and an empty string gives one
        // empty entry rather than an empty list.
        const QStringList given = options.split(QLatin1Char('|'));
        QStringList newOptions = factor->getOptionsList(given, units, factor->getUnits());
        // An area factor always keeps its "any area" option last; the list given without it
        // is the same list.
        const bool area = factor->getEntityType() == EntityType::EntityArea;
        // The comparison depends on the order, so the same values in another order count as a
        // change. For an area factor with the old options 0.5, 1 and "*", the input "0.5|1" gives
        // 0.5 and 1; with "*" added this equals the old list, and nothing is changed.
        if (newOptions == oldOptions || (area && newOptions + QStringList{QStringLiteral("*")} == oldOptions))
            return false;
        if (!factor->checkValuesInRange(newOptions, units, message))
            return false;
        // Added only after the range check, so that the check doesn't meet this appended entry,
        // which is no number.
        if (area)
            newOptions.append(QStringLiteral("*"));
        // When the set has a rule set, the change goes through it rather than straight to the
        // factor. The supplier's own name is passed on, so the update works on the very set that
        // was resolved here, whatever name the caller gave.
        SupplierDef* supplier = getSupplier(setName);
        if (supplier && supplier->getRuleSet())
            return updateSetFactorOptions(supplier->getName(), factorName, newOptions);
        return !factor->setOptions(given, units, message).isEmpty();
    });
}

bool Database::setFactorDescription(const QString& factorName, const QString& text, const QString& setName,
                                    QString& message)
{
    return guarded(false, [&] { return requireSetFactor(factorName, setName)->setDescription(text, message); });
}

// The answer false covers a name already in use, a name equal to the stored one and a failed
// assertion, as well as a refusal by the factor itself.
bool Database::setFactorDisplayName(const QString& factorName, const QString& displayName, const QString& setName,
                                    QString& message)
{
    return guarded(false, [&] {
        // Display names are unique within the set that is changed; the factor's own name does
        // not count, so that its capitals can be corrected. The name is stored as the check
        // sees it, without blanks around it.
        SupplierDef* supplier = getSupplier(setName);
        FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
        ZELK_ASSERT_AS(factorSet != nullptr, "factorSet != NULL", StatusInternal);
        FactorDef* factor = factorSet->getFactor(factorName);
        ZELK_ASSERT_AS(factor != nullptr, "factor != NULL", StatusInternal);
        const QString wanted = displayName.trimmed();
        for (FactorDef* other : factorSet->definitions()) {
            // With wanted as "min width", another factor called "Min Width" is a clash, because
            // case is ignored. The factor being renamed is skipped by its pointer, so "Min Width"
            // can become "min width" on the same factor.
            if (other == factor || other->getDisplayName().compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            // The status is recorded before the throw, because guarded() then answers just false;
            // the recorded status is what tells a clash from an unchanged name.
            recordStatus(StatusDisplayNameInUse, __FILE__, __LINE__);
            throw InternalException(StatusDisplayNameInUse,
                                    QStringLiteral("A factor with the name \"%1\" already exists").arg(wanted));
        }
        // This comparison respects case, unlike the one in the loop. A correction of capitals
        // alone therefore counts as a change and is stored.
        if (factor->getDisplayName() == wanted)
            return false;
        return factor->setDisplayName(wanted, message);
    });
}

bool Database::setFactorRoundDirection(const QString& factorName, int direction, const QString& setName)
{
    return guarded(false, [&] {
        FactorDefSet* factorSet = currentSupplier ? currentSupplier->getFactorDefSet() : nullptr;
        ZELK_ASSERT_AS(factorSet != nullptr, "factorSet != NULL", StatusInternal);
        return requireSetFactor(factorName, setName)->setRoundDirection(direction);
    });
}

// When the factor isn't found, StatusInternal is answered and the three output arguments keep what
// the caller put in them.
int Database::getFactorInfo(const QString& factorName, int& valueType, QString& displayName, QString& description,
                            const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getInfo(valueType, displayName, description) : StatusInternal;
}

QString Database::getFactorDisplayName(const QString& factorName, const QString& setName)
{
    return guarded(QString(), [&] { return requireSetFactor(factorName, setName)->getDisplayName(); });
}

// Each output pointer may be null when the caller doesn't need that value. The factor is checked
// before the first output is written.
int Database::getFactorRange(const QString& factorName, double* min, double* max, int* units, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    ZELK_CHECK_PTR(factor);
    if (min)
        *min = factor->getMin();
    if (max)
        *max = factor->getMax();
    if (units)
        *units = factor->getUnits();
    return 0;
}

namespace {

// A changed flag of the factor, or the assertion "(L_PTR(factor))".
template <typename Flag>
bool factorFlag(FactorDef* factor, Flag&& flag)
{
    return guarded(false, [&] {
        ZELK_ASSERT_AS(isPresent(factor), "L_PTR(factor)", StatusInternal);
        return flag(*factor);
    });
}

} // namespace

// A missing factor is an assertion here, although the caller sees just false. The three flag
// queries below behave alike, since all go through factorFlag, whereas isValidFactorValue answers
// false for a missing factor without asserting.
bool Database::isFactorOptionsChanged(const QString& factorName, const QString& setName)
{
    return factorFlag(findSetFactor(factorName, setName), [](FactorDef& f) { return f.isOptionsChanged(); });
}

bool Database::isFactorDescriptionChanged(const QString& factorName, const QString& setName)
{
    return factorFlag(findSetFactor(factorName, setName), [](FactorDef& f) { return f.isDescriptionChanged(); });
}

bool Database::isFactorDisplayNameChanged(const QString& factorName, const QString& setName)
{
    return factorFlag(findSetFactor(factorName, setName), [](FactorDef& f) { return f.isDisplayNameChanged(); });
}

bool Database::isFactorRoundingChanged(const QString& factorName, const QString& setName)
{
    return factorFlag(findSetFactor(factorName, setName), [](FactorDef& f) { return f.isRoundingChanged(); });
}

bool Database::isValidFactorValue(const QString& factorName, const QString& value, int units, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor && factor->isValidValue(value, units);
}

QStringList Database::getFactorSupportedEntityTypes(const QString& factorName, const QString& setName)
{
    FactorDef* factor = findSetFactor(factorName, setName);
    return factor ? factor->getSupportedEntityTypes() : QStringList();
}

QStringList Database::getAreaFactorNames(const QStringList& factorNames, const QString& setName)
{
    const QString areaName = entityTypeNames()->value(EntityType::EntityArea);
    QStringList areaFactors;
    for (const QString& name : factorNames) {
        // Only factors whose single supported type is the area are kept. One that supports the
        // area and a second type has two entries and is left out, and so is an unknown factor,
        // whose list is empty. The order of the given names is preserved.
        const QStringList supported = getFactorSupportedEntityTypes(name, setName);
        if (supported.size() == 1 && supported.first() == areaName)
            areaFactors.append(name);
    }
    return areaFactors;
}

// Answers StatusInternal when the set or its factor definitions are missing; otherwise the factor
// set decides the status.
int Database::addUserFactor(const FactorName& description, const QString& descriptionText, int evalMethod,
                            const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
    if (!factorSet)
        return StatusInternal;
    return factorSet->addUserFactor(description, descriptionText, evalMethod);
}

int Database::deleteFactor(const QString& factorName, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
    if (!factorSet)
        return StatusInternal;
    return factorSet->deleteFactor(factorName);
}

// ---- Constraints of a set

int Database::setConstraintAffectingFactors(const QString& constraintName, const QStringList& factorNames,
                                            bool* changed)
{
    ConstraintRefSet* ruleSet = currentSupplier ? currentSupplier->getRuleSet() : nullptr;
    if (!ruleSet)
        return StatusInternal;
    auto handler = std::make_unique<ConstraintRefHandler>(ruleSet);
    // The handler has to be pointed at the constraint before factors can be assigned, and an
    // unknown constraint ends here with nothing changed. On this early return and the one above,
    // *changed is not written, so the caller should give it a value first.
    if (!handler->setConstraint(constraintName))
        return StatusInternal;
    bool anyChange = false;
    const int status = handler->setAffectingFactors(factorNames, anyChange);
    // Written even when the status reports a failure, so look at both results. A null pointer is
    // allowed for callers that don't need the flag.
    if (changed)
        *changed = anyChange;
    return status;
}

// Asks the factor definitions of "My Classifications", whichever set is current. A missing factor
// set gives false.
bool Database::isDetalizationFactor(const QString& factorName, int detalizationKind)
{
    return guarded(false, [&] {
        FactorDefSet* fDefSet = getSupplierFactorDefSet(MyClassifications);
        ZELK_ASSERT_AS(fDefSet != nullptr, "fDefSet != NULL", StatusInternal);
        return fDefSet->isDetalizationFactor(factorName, detalizationKind);
    });
}

namespace {

// The rule data of "My Classifications", or the assertions "(L_PTR(supplier))" and
// "(constraints != NULL)".
ConstraintRefSetData* builtInRuleData(SupplierDef* supplier)
{
    ZELK_ASSERT_AS(isPresent(supplier), "L_PTR(supplier)", StatusInternal);
    ConstraintRefSet* ruleSet = supplier->getRuleSet();
    ConstraintRefSetData* constraints = ruleSet ? ruleSet->data() : nullptr;
    ZELK_ASSERT_AS(constraints != nullptr, "constraints != NULL", StatusInternal);
    return constraints;
}

} // namespace

// Reads from "My Classifications", whichever set is current. For an absent entry value() gives a
// null supplier, which builtInRuleData turns into an assertion and guarded() into an empty list.
QStringList Database::getAffectingFactors(const QString& constraintName, int kind)
{
    return guarded(QStringList(), [&] {
        return builtInRuleData(mAllSuppliers.value(MyClassifications))->getAffectingFactors(constraintName, kind);
    });
}

// There is no guarded() here, unlike in getAffectingFactors: when the built-in rule data is
// missing, the assertion reaches the caller. checkConstraintCategoryRange behaves the same way.
int Database::getConstraintEntityType(const QString& constraintName)
{
    return builtInRuleData(mAllSuppliers.value(MyClassifications))->getEntityType(constraintName);
}

int Database::checkConstraintCategoryRange(const QString& constraintName)
{
    return builtInRuleData(mAllSuppliers.value(MyClassifications))->checkCategoryRange(constraintName);
}

double Database::getRedFactor(const QString& constraintName, const QString& setName)
{
    return getThresholdFactor(constraintName, setName, RedThreshold);
}

double Database::getGreenFactor(const QString& constraintName, const QString& setName)
{
    return getThresholdFactor(constraintName, setName, GreenThreshold);
}

// The value comes first here but third in setThresholdFactor, so keep an eye on the order when
// changing either call. The answer is 1 for accepted and 0 for not.
int Database::setRedFactor(double value, const QString& constraintName, const QString& setName)
{
    return setThresholdFactor(constraintName, setName, value, RedThreshold);
}

int Database::setGreenFactor(double value, const QString& constraintName, const QString& setName)
{
    return setThresholdFactor(constraintName, setName, value, GreenThreshold);
}

// Joins the display names in quotes with bars between them: two constraints shown as Width and
// Space give "Width"|"Space". A constraint whose text can't be found still adds an empty pair of
// quotes, since getIcDefText answers an empty string then.
QString Database::getIcDefFilter(const QStringList& constraintNames)
{
    QString filter;
    for (const QString& name : constraintNames)
        filter += QLatin1Char('"') + getIcDefText(name, QString()) + QLatin1Char('"') + QLatin1Char('|');
    // Each name added a bar after it, so the last one is cut off. An empty list of names has no
    // bar to cut and gives an empty filter.
    if (!filter.isEmpty())
        filter.chop(1);
    return filter;
}

QStringList Database::getConstraintsUsingFactor(const QString& factorName, const QString& setName)
{
    return guarded(QStringList(), [&] { return requireRuleData(setName)->getConstraintsUsingFactor(factorName); });
}

// The value is looked up among the variables collected for the action "ulmar_common". An absent
// variable, a missing set and a value of blanks alone all give an empty string.
QString Database::getComponentTypeProperty(const QString& setName)
{
    const QMap<QString, QString> values = getErfVariableValues(QStringLiteral("ulmar_common"), setName);
    const auto it = values.constFind(QStringLiteral("u_component_type_property"));
    return it != values.cend() ? it.value().trimmed() : QString();
}

// The empty string is the fallback for an unknown set or constraint, which getIcDefFilter relies
// on to keep going through its list.
QString Database::getIcDefText(const QString& constraintName, const QString& setName)
{
    return guarded(QString(), [&] {
        IConstraintDef* icDef = requireRuleData(setName)->getConstraintDef(constraintName);
        ZELK_ASSERT_AS(icDef != nullptr, "icDef != NULL", StatusInternal);
        return icDef->data()->getDisplayName();
    });
}

QStringList Database::getOwnConstraintFactorNames(const QString& constraintName, const QString& setName)
{
    return guarded(QStringList(), [&] { return requireRuleData(setName)->getOwnFactorNames(constraintName); });
}

QMap<QString, QString> Database::getErfVariableValues(const QString& actionName, const QString& setName)
{
    // Kept outside the guarded part: after an assertion the values found so far are answered.
    QMap<QString, QString> values;
    guarded(0, [&] {
        SupplierDef* supplier = getSupplier(setName);
        ZELK_ASSERT_AS(supplier != nullptr, "supplier != NULL", StatusInternal);
        ErfVarRef* erfVarRef = supplier->getVariables();
        ZELK_ASSERT_AS(erfVarRef != nullptr, "erfVarRef != NULL", StatusInternal);
        for (const ErfVarRefItem* data : erfVarRef->collectValues(actionName)) {
            ZELK_ASSERT_AS(data != nullptr, "data != NULL", StatusInternal);
            // When two items carry the same name, the later one replaces the earlier, because the
            // map holds one value for each key. The order in which collectValues delivers the
            // items therefore matters.
            values.insert(data->name, data->value);
        }
        return 0;
    });
    return values;
}

// Puts the values, in place, into the order in which the constraint of the current set lists its
// factors. Only the pointers move; no value is created or deleted.
void Database::sortFactorValuesByConstraint(const QString& constraintName, QList<FactorValue*>& values)
{
    ConstraintRefSet* ruleSet = currentSupplier ? currentSupplier->getRuleSet() : nullptr;
    if (!ruleSet || !ruleSet->data())
        return;
    const QStringList names = ruleSet->data()->getFactorNames(constraintName);
    // The index of a name is used directly as an index into values, so both lists must have the
    // same length. With unequal lengths the values stay as they are.
    if (names.size() != values.size())
        return;
    guarded(0, [&] {
        // Each swap puts one value at its final place, so the loop ends after at most n swaps;
        // two values of one factor stay where they are.
        for (int i = 0; i < values.size(); ++i) {
            // For the names A, B, C and the values C, A, B: at i = 0, C belongs at 2, and the swap
            // gives B, A, C; then B belongs at 1, and the swap gives A, B, C. Now A is at its
            // place, and the loop moves on to the next i, where nothing is left to do.
            for (;;) {
                const int ind = static_cast<int>(names.indexOf(values[i]->getName()));
                // A value whose factor the constraint doesn't list ends the sorting. The swaps
                // made so far remain, so the list may be partly sorted, but it still holds the
                // same values.
                ZELK_ASSERT_AS(ind >= 0, "ind >= 0", StatusInternal);
                // The second test handles duplicates. For the names A, B and the values A, A, the
                // second A also belongs at 0, where an A already stands; without the test the two
                // would be swapped back and forth forever.
                if (ind == i || values[ind]->getName() == values[i]->getName())
                    break;
                values.swapItemsAt(i, ind);
            }
        }
        return 0;
    });
}

} // namespace ZELK
