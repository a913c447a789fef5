/*
 * Implements one classification set, which ties together constraint rule data, a list of
 * technology types with their rules, two rule tables, 2D tables and variables. Factor definitions
 * and the 2D tables returned to callers are reached through the rule set's data and come back null
 * while none is attached. Type and rule calls go to the type list, which is either handed in or
 * made on the first addType. Change flags live in the parts, and the set gathers or clears them on
 * demand. The analysis stages are held once for the process, not per set.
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

// ---- The classification set object -----------------------------------------------------

namespace {

const QString kStandardTable = QStringLiteral("STANDARD");

// The stages object of the process; a replaced one is forgotten, not destroyed, because the
// editors may still hold it.
AnalysisStages* currentStages = nullptr;

} // namespace

// The rule data gets a plain back pointer to this object here, and the destructor takes it back.
// With any ownership but OwnTypeList the type list stays with the caller, who must keep it alive
// as long as the set uses it.
SupplierDef::SupplierDef(ConstraintRefSet* ruleSet, CSupplierTechnologyTypes* techTypes, ErfVarRef* variables,
                         const QString& name, TypeListOwnership ownership)
    : mName(name), mRuleSet(ruleSet), mVariables(variables), mTechTypes(techTypes), mTypeListOwnership(ownership),
      mTableSet(std::make_unique<IRuleTableSet>())
{
    setTag(QStringLiteral("Supplier"));
    if (mRuleSet && mRuleSet->data())
        mRuleSet->data()->setSupplier(this);
    connectTypeList();
}

// The back pointer is cleared only while it still names this set. If the same data has since been
// given to another set, clearing it would cut that other set off.
SupplierDef::~SupplierDef()
{
    // The rule set's data must not ask a set that is going away.
    if (mRuleSet && mRuleSet->data() && mRuleSet->data()->getSupplier() == this)
        mRuleSet->data()->setSupplier(nullptr);
    // A shared list stays whole; its connection to the rule set ends with the rule set.
    if (mTypeListOwnership == OwnTypeList)
        delete mTechTypes;
    // Both tables belong to the set, whoever owns the type list. Either may still be null if
    // nobody asked for it, which delete accepts.
    delete mCompTypes;
    delete mSolderingTypes;
}

// Called by the constructor, and again by addType when the list is first made there; with either
// side absent it does nothing. Qt matches the two signatures at run time, so changing an argument
// type in the signal or the slot breaks the link without a compile error. UniqueConnection keeps a
// repeated call from delivering each change twice.
void SupplierDef::connectTypeList()
{
    if (!mRuleSet || !mTechTypes)
        return;
    // By signature, so that the rule set's slot is found however its class declares it.
    QObject::connect(mTechTypes, SIGNAL(classificationListChanged(QString&, QStringList&)), mRuleSet.get(),
                     SLOT(onFactorChanged(QString&, QStringList&)), Qt::UniqueConnection);
}

// Works in two steps: it collects the conditions whose alias matches, then reads the base type out
// of each. Repeats are kept, and an alias that no condition matches gives an empty list.
QStringList SupplierDef::getBaseTypes(const QString& alias)
{
    QStringList baseTypes;
    const QStringList conditions =
        UlmarGenerics::LeadRulesSet::getConditions(mCompTypes, kStandardTable, QStringLiteral("Alias"), alias);
    for (const QString& condition : conditions)
        baseTypes.append(
            UlmarGenerics::LeadRulesSet::getTermValueFromCondition(mCompTypes, condition, QStringLiteral("BaseType")));
    return baseTypes;
}

// Only the first matching condition decides, even if several match. "yes" and "YES" both count as
// true; an empty value, any other text or an unknown alias gives false.
bool SupplierDef::isSymmetrical(const QString& alias)
{
    const QStringList conditions =
        UlmarGenerics::LeadRulesSet::getConditions(mCompTypes, kStandardTable, QStringLiteral("ALIAS"), alias);
    if (conditions.isEmpty())
        return false;
    const QString value = UlmarGenerics::LeadRulesSet::getRuleValueForCondition(
        mCompTypes, kStandardTable, conditions.first(), QStringLiteral("SYMMETRICAL"));
    return !value.isEmpty() && value.compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0;
}

FactorDefSet* SupplierDef::getFactorDefSet() const
{
    return mRuleSet && mRuleSet->data() ? mRuleSet->data()->factorDefSet() : nullptr;
}

TwoDTableStore* SupplierDef::getTableDataSet() const
{
    return mRuleSet && mRuleSet->data() ? mRuleSet->data()->twoDTables() : nullptr;
}

CTechnologyType* SupplierDef::getType(const QString& typeName) const
{
    return mTechTypes ? mTechTypes->getType(typeName) : nullptr;
}

QStringList SupplierDef::getTypeNames() const { return mTechTypes ? mTechTypes->getTypeNames() : QStringList(); }

QStringList SupplierDef::getRuleNames(const QString& typeName) const
{
    CTechnologyType* type = getType(typeName);
    return type ? type->getRuleNames() : QStringList();
}

// True means the list has taken the type; after false it is still the caller's to free, which
// Database::addTechnologyType relies on. Null is refused before a list is made, so such a call
// leaves a set without a list as it was.
bool SupplierDef::addType(CTechnologyType* type)
{
    if (!type)
        return false;
    if (mTechTypes && mTechTypes->hasType(type->getName()))
        return false;
    if (!mTechTypes) {
        mTechTypes = new CSupplierTechnologyTypes();
        // The flag must change with the list: the set may have been built with a null list and
        // another ownership, and the destructor would then never free the one made here.
        mTypeListOwnership = OwnTypeList;
        // A list made here must reach the "PMC" constraint values as a given one does.
        connectTypeList();
    }
    return mTechTypes->addType(type);
}

bool SupplierDef::removeType(const QString& typeName) { return mTechTypes && mTechTypes->removeType(typeName); }

bool SupplierDef::renameType(const QString& oldName, const QString& newName)
{
    return mTechTypes && mTechTypes->renameType(oldName, newName);
}

bool SupplierDef::moveType(const QString& typeName, const QString& targetName)
{
    return mTechTypes && mTechTypes->moveType(typeName, targetName);
}

// The state goes to the rule of this name in each type that has it. This is what lets
// isRuleEnabled ask a single type and answer for all.
void SupplierDef::setRuleEnabled(const QString& ruleName, bool enabled)
{
    if (!mTechTypes)
        return;
    for (CTechnologyType* type : mTechTypes->getTypes())
        if (CTechnologyRule* rule = type->getRule(ruleName))
            rule->setEnabled(enabled);
}

// Types are tried in list order. A non-null result also means that getRule(ruleName) on it is
// non-null, which isRuleEnabled and getRuleLastValueText use without a second test.
CTechnologyType* SupplierDef::firstTypeWithRule(const QString& ruleName) const
{
    if (!mTechTypes)
        return nullptr;
    for (CTechnologyType* type : mTechTypes->getTypes())
        if (type->getRule(ruleName))
            return type;
    return nullptr;
}

bool SupplierDef::isRuleEnabled(const QString& ruleName) const
{
    CTechnologyType* type = firstTypeWithRule(ruleName);
    return type && type->getRule(ruleName)->isEnabled();
}

QString SupplierDef::getRuleLastValueText(const QString& ruleName, int units) const
{
    CTechnologyType* type = firstTypeWithRule(ruleName);
    return type ? type->getRule(ruleName)->getLastValueText(units) : QString();
}

int SupplierDef::addRuleToAllTypes(const QString& ruleName, int unitsSystem)
{
    int firstFailure = 0;
    for (const QString& typeName : getTypeNames()) {
        const int status = addRuleToType(typeName, ruleName, unitsSystem);
        if (status != 0 && firstFailure == 0)
            firstFailure = status;
    }
    return firstFailure;
}

// Raises on an unknown type instead of returning null, so callers can use the result untested. It
// has to be called inside guarded, as addRuleToType and removeRuleFromType do.
CTechnologyType* SupplierDef::requireType(const QString& typeName) const
{
    ZELK_ASSERT_AS(mTechTypes != NULL && mTechTypes->hasType(typeName),
                   "mTechTypes != NULL && mTechTypes->contains(techTypeName)", StatusInternal);
    return mTechTypes->getType(typeName);
}

int SupplierDef::addRuleToType(const QString& typeName, const QString& ruleName, int unitsSystem)
{
    guarded(0, [&] {
        CTechnologyType* type = requireType(typeName);
        // No value, methods or operator: the rule starts with its kind's defaults.
        ZELK_RAISE_ON_FAILURE(type->setRule(ruleName, unitsSystem, QString(), QString(), QString()));
        return 0;
    });
    return 0;
}

int SupplierDef::removeRuleFromAllTypes(const QString& ruleName)
{
    guarded(0, [&] {
        if (mTechTypes)
            for (CTechnologyType* type : mTechTypes->getTypes())
                type->removeRule(ruleName);
        return 0;
    });
    return 0;
}

int SupplierDef::removeRuleFromType(const QString& typeName, const QString& ruleName)
{
    guarded(0, [&] {
        requireType(typeName)->removeRule(ruleName);
        return 0;
    });
    return 0;
}

// The condition is tested from left to right, so without a rule set or its data the check fails
// before setFactorsList is reached.
int SupplierDef::setConstraintFactors(const QString& constraintName, const QStringList& factorNames)
{
    ZELK_CHECK_AS(mRuleSet && mRuleSet->data() && mRuleSet->data()->setFactorsList(constraintName, factorNames),
                  "(mRuleSet != NULL && mRuleSet->data()->setFactorsList(constraintName, factorNames))",
                  StatusInternal);
    return 0;
}

QStringList SupplierDef::getFactorNames(int entityType) const
{
    FactorDefSet* factors = getFactorDefSet();
    return factors ? factors->factorNames(entityType) : QStringList();
}

QString SupplierDef::chooseClassification(int stepId)
{
    return mTechTypes ? mTechTypes->chooseClassification(stepId) : QString();
}

QStringList SupplierDef::getAcceptedTypeNames(int stepId)
{
    return mTechTypes ? mTechTypes->getAcceptedTypeNames(stepId) : QStringList();
}

void SupplierDef::evaluateAllRules(int stepId, bool clear)
{
    if (mTechTypes)
        mTechTypes->evaluateAllRules(stepId, clear);
}

void SupplierDef::evaluateRule(int stepId, const QString& typeName, const QString& ruleName, bool clear)
{
    if (mTechTypes)
        mTechTypes->evaluateRule(stepId, typeName, ruleName, clear);
}

bool SupplierDef::hasTestResults() const { return mTechTypes && mTechTypes->hasTestResults(); }

// Stops at the first part that reports a change. The rules are asked one by one besides
// isTechnologyChanged, because a rule keeps a flag of its own apart from the type list's.
bool SupplierDef::isModified()
{
    return guarded(false, [&] {
        ConstraintRefSetData* data = mRuleSet ? mRuleSet->data() : nullptr;
        if (!data)
            return false;
        if (data->isModified(QString()))
            return true;
        // The stages are shared by the process, so a change in them counts for whichever set is
        // asked.
        if (AnalysisStages* stages = currentAnalysisStages(); stages && stages->isModified())
            return true;
        if (FactorDefSet* factors = getFactorDefSet(); factors && factors->isChanged())
            return true;
        if (isTechnologyChanged())
            return true;
        // A table that was never loaded is null and cannot hold a change.
        for (const UlmarGenerics::LeadRulesSet* table : {mCompTypes, mSolderingTypes})
            if (table && (table->rulesChanged() || table->conditionsChanged()))
                return true;
        if (mTableSet && mTableSet->isModified())
            return true;
        for (CTechnologyRule* rule : getAllRules()) {
            ZELK_ASSERT_AS(isPresent(rule), "L_PTR(rule)", StatusInternal);
            if (rule->isChanged())
                return true;
        }
        return mVariables && mVariables->isModified();
    });
}

// Clears the flags where they are kept, part by part. A new part of the set that gets a test in
// isModified needs its reset here as well, or the set goes on reporting a change.
void SupplierDef::resetModified()
{
    guarded(0, [&] {
        if (mRuleSet && mRuleSet->data())
            mRuleSet->data()->setModified(QString(), false);
        if (FactorDefSet* factors = getFactorDefSet())
            factors->setChanged(false);
        resetTechnologyChanged();
        for (UlmarGenerics::LeadRulesSet* table : {mCompTypes, mSolderingTypes})
            if (table)
                table->reset_changed();
        if (mTableSet)
            mTableSet->clearModified();
        for (CTechnologyRule* rule : getAllRules()) {
            ZELK_ASSERT_AS(isPresent(rule), "L_PTR(rule)", StatusInternal);
            rule->setChanged(false);
        }
        if (mVariables)
            mVariables->clearModified(false);
        return 0;
    });
}

bool SupplierDef::isTechnologyChanged()
{
    return guarded(false, [&] { return mTechTypes && mTechTypes->isChanged(); });
}

void SupplierDef::resetTechnologyChanged()
{
    guarded(0, [&] {
        if (mTechTypes)
            mTechTypes->setChanged(false);
        return 0;
    });
}

// Joins the rules of the types in list order. The pointers lead to the types' own rule objects, so
// resetModified can clear flags through them; a rule name held by three types appears three times.
QList<CTechnologyRule*> SupplierDef::getAllRules()
{
    return guarded(QList<CTechnologyRule*>(), [&] {
        QList<CTechnologyRule*> rules;
        if (mTechTypes)
            for (CTechnologyType* type : mTechTypes->getTypes())
                rules.append(type->getRules());
        return rules;
    });
}

// Collects the attribute of each rule that is a factor and whose definition has the given
// evaluation method. There is one entry per rule, so a factor tested by three types comes back
// three times; the two name getters remove such repeats.
QStringList SupplierDef::technologyFactorAttributes(int evalMethod)
{
    return guarded(QStringList(), [&] {
        QStringList attributes;
        // The definitions are looked up by the set's name through the model context, not through
        // mRuleSet. If none are found, the loop skips each rule and the list stays empty.
        FactorDefSet* factors = modelContext().getSupplierFactorDefSet(mName);
        TechnologyRuleRegistry* registry = TechnologyRuleRegistry::instance();
        for (CTechnologyRule* rule : getAllRules()) {
            if (!factors || !registry->isFactorKind(rule->getName()))
                continue;
            FactorDef* factor = factors->getFactor(rule->getName());
            if (factor && factor->getEvalMethod() == evalMethod)
                attributes.append(factor->getKvfppAttributeName());
        }
        return attributes;
    });
}

QStringList SupplierDef::getAttributeFactorAttributes() { return technologyFactorAttributes(0); }

QStringList SupplierDef::getSummaryFactorAttributes() { return technologyFactorAttributes(2); }

QStringList SupplierDef::getAttributeFactorNames()
{
    QStringList names = getAttributeFactorAttributes();
    names.removeDuplicates();
    return names;
}

QStringList SupplierDef::getSummaryFactorNames()
{
    QStringList names = getSummaryFactorAttributes();
    names.removeDuplicates();
    return names;
}

// Reads the stages once and hands the same object to later callers until recreate is true. The new
// object becomes current only after readStages succeeds. A failed read frees it and leaves both
// the current pointer and `out` null, so the next call reads again even without recreate.
int SupplierDef::getAnalysisStagesObject(Database& reader, AnalysisStages*& out, bool recreate)
{
    if (!recreate && currentStages) {
        out = currentStages;
        return 0;
    }
    // A replaced stages object stays alive for whoever still holds it (an open editor); it is
    // kept with the process, like the current one.
    if (currentStages) {
        // Made on first use and never freed, so the replaced objects stay reachable until the
        // process ends.
        static auto* const retired = new std::vector<AnalysisStages*>;
        retired->push_back(currentStages);
    }
    currentStages = nullptr;
    out = nullptr;
    auto created = std::make_unique<AnalysisStages>();
    ZELK_STATUS(reader.readStages(created.get()));
    currentStages = created.release();
    out = currentStages;
    return 0;
}

AnalysisStages* SupplierDef::currentAnalysisStages() { return currentStages; }

} // namespace ZELK
