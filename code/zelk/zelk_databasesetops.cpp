/*
 * Carries out requests on classification sets: choosing, listing, renaming and deleting them,
 * editing their technology types and rules, and handing out their rule tables. Loaded sets are
 * kept by name in mAllSuppliers, and currentSupplier points at one of them or is null, so code
 * that changes the map must keep both in step. Rule calls that take no set name work on the
 * current set, so setCurrentSupplier must have succeeded first. Renaming and deleting change the
 * folder on disk under an exclusive lock, then the memory, and tell the host last.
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
// Set operations
// ================================================================================================

namespace {

// Deletion and renaming both go out under this one command; the "mode" parameter tells them apart.
const QString kSetCommand = QStringLiteral("update_package_type");
// Returned for an empty new name as well as for MyClassifications, which must keep its name.
constexpr int StatusSetNotRenamable = 876005;
// Returned for an empty name and for MyClassifications.
constexpr int StatusSetNotDeletable = 876006;
constexpr int StatusSetNameNotAscii = 876202;

// Tells the host that a set was deleted or renamed, the names quoted by the interpreter's rule.
int notifyHostOfSet(const QList<QPair<QString, QString>>& params)
{
    return sendCommandLine(kSetCommand, params, -1, -1, 1, nullptr);
}

} // namespace

UlmarGenerics::LeadRulesSet* Database::getLeadRules(const QString& setName)
{
    return setRuleTable(setName, LeadRulesTable, false);
}

UlmarGenerics::LeadRulesSet* Database::getComponentTypes(const QString& setName)
{
    return setRuleTable(setName, CompTypesTable, false);
}

// Shared by the four table getters: `type` picks the table, and the file is read on the first
// demand only. The file is looked up by the set's own name, not by the argument.
UlmarGenerics::LeadRulesSet* Database::setRuleTable(const QString& setName, int type, bool fallBack)
{
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&] {
        SupplierDef* supplier = getSupplier(setName);
        ZELK_ASSERT_AS(supplier != nullptr, "supplier != NULL", StatusInternal);
        const bool lead = type == LeadRulesTable;
        // A held table is returned whatever fallBack says, so the flag counts only on the call
        // that loads. Once getLeadRules has loaded a table, getLeadRulesWithFallback returns that
        // same one.
        if (UlmarGenerics::LeadRulesSet* held = lead ? supplier->getSolderingTypes() : supplier->getCompTypes())
            return held;
        // Nothing held: a failed read leaves it so, and the next demand reads again.
        UlmarGenerics::LeadRulesSet* table =
            loadSetRuleFile(supplier->getName(), lead ? kLeadRulesFile : kCompTypesFile, fallBack);
        // From here on the set holds the table and deletes it in its destructor. Callers get a
        // borrowed pointer that ends with the set.
        if (lead)
            supplier->setSolderingTypes(table);
        else
            supplier->setCompTypes(table);
        return table;
    });
}

// An empty name stands for the current set. Only sets already in memory are served; a name that is
// not loaded fails the check instead of being read from disk.
FactorDefSet* Database::getSupplierFactorDefSet(const QString& setName)
{
    return guarded(static_cast<FactorDefSet*>(nullptr), [&] {
        const QString name = setName.isEmpty() ? getCurrentSupplierName() : setName;
        ZELK_ASSERT_AS(!name.isEmpty(), "!name.isEmpty()", StatusInternal);
        ZELK_ASSERT_AS(mAllSuppliers.contains(name), "mAllSuppliers.contains(name)", StatusInternal);
        SupplierDef* supplier = mAllSuppliers.value(name);
        ZELK_ASSERT_AS(isPresent(supplier), "L_PTR(supplier)", StatusInternal);
        return supplier->getFactorDefSet();
    });
}

QString Database::getCurrentSupplierName() { return currentSupplier ? currentSupplier->getName() : QString(); }

QString Database::getClassificationName(int stepId)
{
    return guarded(QString(),
                   [&] { return currentSupplier ? currentSupplier->chooseClassification(stepId) : QString(); });
}

QStringList Database::getMatchingClassifications(int stepId)
{
    return guarded(QStringList(),
                   [&] { return currentSupplier ? currentSupplier->getAcceptedTypeNames(stepId) : QStringList(); });
}

// A result of 0 also covers the case that no set is current and nothing was evaluated.
int Database::evaluateTechnologyRule(int stepId, const QString& typeName, const QString& ruleName, bool reset)
{
    return guarded(0, [&] {
        if (currentSupplier)
            currentSupplier->evaluateRule(stepId, typeName, ruleName, reset);
        return 0;
    });
}

int Database::evaluateTechnologyTypes(int stepId, bool reset)
{
    return guarded(0, [&] {
        if (currentSupplier)
            currentSupplier->evaluateAllRules(stepId, reset);
        return 0;
    });
}

QStringList Database::getAllSupplierNames() { return getSupplierNames(); }

// Expands a name by up to two levels. If group G holds P and C, and P has the members A and B,
// then G gives A, B, P, C, while P alone gives A, B and a name without members gives itself.
QStringList Database::expandConstraintName(const QString& name)
{
    const ConstraintDefSetData& definitions = mConstraintDefSet.data();
    QStringList expanded;
    if (definitions.getGroupNames().contains(name)) {
        // The members of a member come before the member itself, so children precede their parent
        // in the result.
        for (const QString& member : definitions.getGroupMembers(name)) {
            expanded << definitions.getGroupMembers(member);
            expanded << member;
        }
        return expanded;
    }
    // A name that has members but is not listed as a group is replaced by them, and the name
    // itself is left out.
    const QStringList members = definitions.getGroupMembers(name);
    if (!members.isEmpty())
        return members;
    return QStringList{name};
}

// Ungrouped names are held back and added after the expanded ones, each only if it is not there
// yet. With U ungrouped, the input U, G, U gives the expansion of G followed by a single U.
// Repeats among the expanded names are kept.
QStringList Database::expandConstraintNames(const QStringList& names)
{
    QStringList expanded;
    QStringList ungrouped;
    for (const QString& name : names) {
        if (isUngroupedConstraint(name))
            ungrouped << name;
        else
            expanded << expandConstraintName(name);
    }
    for (const QString& name : ungrouped)
        if (!expanded.contains(name))
            expanded << name;
    return expanded;
}

ConstraintRefSet* Database::getConstraintRefSet() { return currentSupplier ? currentSupplier->getRuleSet() : nullptr; }

TwoDTableDataSet* Database::getTwoDTableDataSet()
{
    // The tables live in the set's rule data and are read with the set; there is no separate
    // "not read yet" state to fill here.
    return currentSupplier ? twoDTablesOf(currentSupplier->getRuleSet()) : nullptr;
}

bool Database::addTechnologyType(const QString& typeName, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    if (!supplier)
        return false;
    // The pointer is held here until the set accepts the type. If addType refuses it, for example
    // as a duplicate name, it is freed on return; release must therefore follow the successful
    // call and not precede it.
    auto type = std::make_unique<CTechnologyType>(typeName);
    if (!supplier->addType(type.get()))
        return false;
    type.release();
    return true;
}

bool Database::removeTechnologyType(const QString& typeName, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    return supplier && supplier->removeType(typeName);
}

// Renaming a type to the name it already has counts as a refusal and gives false before the set is
// asked.
bool Database::renameTechnologyType(const QString& oldName, const QString& newName, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    return supplier && oldName != newName && supplier->renameType(oldName, newName);
}

bool Database::moveTechnologyType(const QString& typeName, const QString& beforeName, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    return supplier && supplier->moveType(typeName, beforeName);
}

QStringList Database::getTechnologyTypeNames(const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    return supplier ? supplier->getTypeNames() : QStringList();
}

// An empty set name gives an empty list here before getSupplier is asked.
QStringList Database::getTechnologyRuleNames(const QString& typeName, const QString& setName)
{
    if (setName.isEmpty())
        return QStringList();
    SupplierDef* supplier = getSupplier(setName);
    return supplier ? supplier->getRuleNames(typeName) : QStringList();
}

// Null covers both no current set and a type the set does not have. A non-null result therefore
// proves that currentSupplier is set, which getTechnologyRuleState depends on.
CTechnologyType* Database::currentTechnologyType(const QString& typeName) const
{
    return currentSupplier ? currentSupplier->getType(typeName) : nullptr;
}

CTechnologyRule* Database::currentTechnologyRule(const QString& typeName, const QString& ruleName) const
{
    CTechnologyType* type = currentTechnologyType(typeName);
    return type ? type->getRule(ruleName) : nullptr;
}

// Takes the rule out of all types of the current set, whereas addTechnologyRule adds it to one
// named type.
int Database::removeTechnologyRule(const QString& ruleName)
{
    ZELK_CHECK_AS(currentSupplier != nullptr, "currentSupplier != 0", StatusInternal);
    currentSupplier->removeRuleFromAllTypes(ruleName);
    return 0;
}

int Database::addTechnologyRule(const QString& typeName, const QString& ruleName, int unitsSystem)
{
    ZELK_CHECK_AS(currentSupplier != nullptr, "currentSupplier != 0", StatusInternal);
    currentSupplier->addRuleToType(typeName, ruleName, unitsSystem);
    return 0;
}

int Database::addTechnologyRuleToAllTypes(const QString& ruleName, int unitsSystem)
{
    ZELK_CHECK_AS(currentSupplier != nullptr, "currentSupplier != 0", StatusInternal);
    currentSupplier->addRuleToAllTypes(ruleName, unitsSystem);
    return 0;
}

QStringList Database::getTechnologyRuleMethodNames(const QString& typeName, const QString& ruleName)
{
    CTechnologyRule* rule = currentTechnologyRule(typeName, ruleName);
    return rule ? rule->getMethodNames() : QStringList();
}

QStringList Database::getRuleKindOperatorNames(const QString& ruleKind)
{
    return TechnologyRuleRegistry::instance()->getOperatorNamesOfKind(ruleKind);
}

QStringList Database::getRuleKindNames(const QString& setName)
{
    return guarded(QStringList(), [&] { return TechnologyRuleRegistry::instance()->getKindNames(setName); });
}

QStringList Database::getEvalTypeNames() { return TechnologyRuleRegistry::instance()->getEvaluationTypeNames(); }

// The kind is put into lower case first, so "PMC" and "pmc" give the same index.
int Database::getRuleKindIndex(const QString& ruleKind)
{
    return TechnologyRuleRegistry::instance()->getKindType(ruleKind.toLower());
}

// A rule that is not found and methods that the rule refuses both give StatusInternal.
int Database::setTechnologyRuleMethods(const QString& typeName, const QString& ruleName, const QString& methods)
{
    CTechnologyRule* rule = currentTechnologyRule(typeName, ruleName);
    return rule && rule->setMethods(methods) ? 0 : StatusInternal;
}

// The rule must already exist in the type, as addTechnologyRule creates it with defaults. This
// call then either gives it a condition or removes it, so a pointer to the rule taken earlier may
// be dead afterwards.
int Database::setTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                         const QStringList& values, int operatorCode)
{
    return guardedStatus([&] {
        ZELK_CHECK_AS(currentSupplier != nullptr, "currentSupplier != 0", StatusInternal);
        CTechnologyType* technology = currentTechnologyType(typeName);
        ZELK_CHECK_AS(technology != nullptr, "technology != 0", StatusInternal);
        CTechnologyRule* rule = technology->getRule(ruleName);
        ZELK_CHECK_AS(rule != nullptr, "rule != 0", StatusInternal);
        // No usable condition ("N/A", nothing chosen) means the type no longer tests the factor.
        if (technology->hasRuleValue(ruleName, values, operatorCode))
            ZELK_STATUS(rule->setFromValueList(unitsSystem, values, operatorCode));
        else
            ZELK_STATUS(technology->removeRule(ruleName));
        return 0;
    });
}

// The three outputs must be given, and they are checked before the rule is looked up. If the rule
// is not found they keep the values they had.
int Database::getTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                         QStringList* values, int* operatorCode, int* units)
{
    ZELK_CHECK_PTR(values);
    ZELK_CHECK_PTR(operatorCode);
    ZELK_CHECK_PTR(units);
    CTechnologyRule* rule = currentTechnologyRule(typeName, ruleName);
    if (!rule)
        return StatusInternal;
    return guardedStatus([&] { return rule->getValueList(unitsSystem, *values, *operatorCode, *units); });
}

bool Database::hasTechnologyRule(const QString& typeName, const QString& ruleName)
{
    return currentTechnologyRule(typeName, ruleName) != nullptr;
}

// The values come from the registry by kind, so no type needs to hold such a rule, but a current
// set is still required. An unknown kind gives StatusInternal and leaves the outputs untouched.
int Database::getRuleKindAllowedValues(const QString& ruleKind, int unitsSystem, QStringList* values, int* units)
{
    ZELK_CHECK_PTR(values);
    ZELK_CHECK_PTR(units);
    ZELK_CHECK_AS(currentSupplier != nullptr, "currentSupplier != 0", StatusInternal);
    TechnologyRuleRegistry* registry = TechnologyRuleRegistry::instance();
    if (!registry->hasKind(ruleKind))
        return StatusInternal;
    return guardedStatus([&] { return registry->getAllowedValuesOfKind(ruleKind, unitsSystem, *values, *units); });
}

int Database::getRuleKindValueType(const QString& ruleKind)
{
    return TechnologyRuleRegistry::instance()->getValueTypeOfKind(ruleKind);
}

// A removed rule has no object left to carry a flag, so the type is asked whether it lost a rule
// of this name. Without that, a removal would look like no change.
bool Database::isTechnologyRuleChanged(const QString& typeName, const QString& ruleName)
{
    CTechnologyType* type = currentTechnologyType(typeName);
    if (!type)
        return false;
    CTechnologyRule* rule = type->getRule(ruleName);
    return rule ? rule->isChanged() : type->wasRuleRemoved(ruleName);
}

// A rule that is not there is passed over; the type's record of a removed rule, which
// isTechnologyRuleChanged reads, stays as it is.
void Database::setTechnologyRuleChanged(const QString& typeName, const QString& ruleName, bool changed)
{
    if (CTechnologyRule* rule = currentTechnologyRule(typeName, ruleName))
        rule->setChanged(changed);
}

void Database::setTechnologyRuleEnabled(const QString& ruleName, bool enabled)
{
    if (currentSupplier)
        currentSupplier->setRuleEnabled(ruleName, enabled);
}

bool Database::isTechnologyRuleEnabled(const QString& ruleName)
{
    return currentSupplier && currentSupplier->isRuleEnabled(ruleName);
}

QString Database::getTechnologyRuleLastValue(const QString& ruleName, int units)
{
    return currentSupplier ? currentSupplier->getRuleLastValueText(ruleName, units) : QString();
}

// Two kinds of flag are asked: the type list's own and, if that is clear, the one on each rule. An
// edit to a rule's value may show only in the second.
bool Database::isTechnologyChanged(const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    if (!supplier)
        return false;
    if (supplier->isTechnologyChanged())
        return true;
    const QList<CTechnologyRule*> rules = supplier->getAllRules();
    return std::any_of(rules.cbegin(), rules.cend(), [](const CTechnologyRule* rule) { return rule->isChanged(); });
}

// The type list's flag is cleared whatever `changed` says, and `changed` then goes to each rule.
// After a call with true, isTechnologyChanged thus gets its answer from the rules.
void Database::setTechnologyChanged(const QString& setName, bool changed)
{
    SupplierDef* supplier = getSupplier(setName);
    if (!supplier)
        return;
    supplier->resetTechnologyChanged();
    for (CTechnologyRule* rule : supplier->getAllRules())
        rule->setChanged(changed);
}

bool Database::isSupplierModified(const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    return supplier && supplier->isModified();
}

bool Database::isParentConstraint(const QString& name) { return mConstraintDefSet.isParent(name); }

bool Database::isUngroupedConstraint(const QString& name) { return mConstraintDefSet.isUngrouped(name); }

// Modes other than 0 and 1 give an empty path. The set's own file is looked up first, and the
// second lookup, with the last flag set, is made only when the first finds nothing.
QString Database::getLeadRulesFilePath(const QString& setName, int mode)
{
    if (mode != 0 && mode != 1)
        return QString();
    const QString own = resolveRuleFilePath(setName, kLeadRulesFile, mode, false);
    return own.isEmpty() ? resolveRuleFilePath(setName, kLeadRulesFile, mode, true) : own;
}

UlmarGenerics::LeadRulesSet* Database::getComponentTypesWithFallback(const QString& setName)
{
    return setRuleTable(setName, CompTypesTable, true);
}

UlmarGenerics::LeadRulesSet* Database::getLeadRulesWithFallback(const QString& setName)
{
    return setRuleTable(setName, LeadRulesTable, true);
}

// Applies the given rules to the table the set already holds. It does not load one: with no table
// held, the call changes nothing and returns 0.
int Database::applyRuleTable(int tableType, const QString& setName, const UlmarGenerics::LeadRulesSet* rules)
{
    ZELK_CHECK_AS(rules != nullptr, "rs != 0", StatusInternal);
    SupplierDef* supplier = getSupplier(setName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", StatusInternal);
    return guarded(0, [&] {
        ZELK_ASSERT_AS(tableType == CompTypesTable || tableType == LeadRulesTable, "tableType != tableType",
                       StatusInternal);
        UlmarGenerics::LeadRulesSet* table =
            tableType == CompTypesTable ? supplier->getCompTypes() : supplier->getSolderingTypes();
        if (!table)
            return 0;
        ZELK_STATUS(table->apply(rules));
        return 0;
    });
}

// A rule held by the type answers with its own units. If the type lacks it, the name is taken as a
// rule kind and the registry gives that kind's units, so units are known before the rule is added.
// An unknown type gives -1.
int Database::getTechnologyRuleUnits(int unitsSystem, const QString& typeName, const QString& ruleName)
{
    CTechnologyType* type = currentTechnologyType(typeName);
    if (!type)
        return -1;
    if (CTechnologyRule* rule = type->getRule(ruleName))
        return rule->getValueUnitsInSystem(unitsSystem);
    TechnologyRuleRegistry* registry = TechnologyRuleRegistry::instance();
    if (!registry->hasKind(ruleName)) {
        logFailedCheck("((ullong)(rule) > 1000)", __FILE__, __LINE__);
        return int(UlmarGenerics::Units::NoUnits);
    }
    const int units = registry->getValueUnitsOfKind(ruleName);
    // NoUnits has no counterpart in another units system, so it is returned as it is and only real
    // units are translated.
    return units == UlmarGenerics::Units::NoUnits ? units : UlmarGenerics::Units::translateUnitType(unitsSystem, units);
}

// A rule the type does not have cannot fail, so it counts as passed (1) once the set has test
// results. Before that, and for an unknown type, the state is -1.
int Database::getTechnologyRuleState(const QString& typeName, const QString& ruleName)
{
    CTechnologyType* type = currentTechnologyType(typeName);
    if (!type)
        return -1;
    if (CTechnologyRule* rule = type->getRule(ruleName))
        return rule->getTestResult();
    // currentSupplier needs no test here, because a type was found above and that is only possible
    // with a current set.
    return currentSupplier->hasTestResults() ? 1 : -1;
}

// Combines the results of the enabled rules: 0 if one failed, 1 if all passed, -1 if undecided.
// The first enabled rule without a pass settles it, so results 1, 0, -1 give 0 and 1, -1, 0 give
// -1. A type with no enabled rule is undecided, not passed.
int Database::getTechnologyTypeState(const QString& typeName)
{
    CTechnologyType* type = currentTechnologyType(typeName);
    if (!type)
        return -1;
    bool anyEnabled = false;
    for (const CTechnologyRule* rule : type->getRules()) {
        if (!rule->isEnabled())
            continue;
        anyEnabled = true;
        const int result = rule->getTestResult();
        if (result == 0)
            return 0;
        if (result != 1)
            return -1;
    }
    return anyEnabled ? 1 : -1;
}

// Makes a set current and reads it from disk if it is not in memory. When that read fails the call
// returns false before currentSupplier is touched, so the former set stays current.
bool Database::setCurrentSupplier(const QString& name)
{
    return guarded(false, [&] {
        ZELK_ASSERT_AS(!name.isEmpty(), "!SupplierName.isEmpty()", StatusInternal);
        if (!mAllSuppliers.contains(name) && reloadSupplier(name) != 0)
            return false;
        currentSupplier = mAllSuppliers.value(name, nullptr);
        ZELK_ASSERT_AS(currentSupplier != nullptr, "currentSupplier != NULL", StatusInternal);
        // The classification factor offers this set's types, in their order.
        refreshPmcFactor(name, currentSupplier->getFactorDefSet(), currentSupplier->getTechnologyTypes());
        return true;
    });
}

// Gives the loaded sets first, then the set folders not yet among them. A set that was never saved
// and one that was never loaded are therefore both listed.
QStringList Database::getSupplierNames()
{
    QStringList names = mAllSuppliers.keys();
    for (const QString& folder : listSetFolders()) {
        if (folder == QLatin1String(".") || folder == QLatin1String(".."))
            continue;
        // A folder that no set could be created under is no set either.
        if (!isSafeSetName(folder)) {
            // Listing runs often, for instance on renaming and deleting, so a skipped folder is
            // remembered and the warning is not repeated for it.
            if (!mSkippedSetFolders.contains(folder)) {
                mSkippedSetFolders.insert(folder);
                gen__log_write("WARNING", "Set folder %s skipped: not a name for a classification set",
                               getSupplierFolder(folder, QString()).toLocal8Bit().constData());
            }
            continue;
        }
        if (!names.contains(folder))
            names << folder;
    }
    return names;
}

// Forgets a set in memory and leaves its folder alone; a name that is not loaded is ignored.
// Pointers to the set, its types and its rules are dead afterwards.
void Database::unloadSupplier(const QString& name)
{
    auto it = mAllSuppliers.find(name);
    if (it == mAllSuppliers.end())
        return;
    // Cleared before the object goes, so that currentSupplier never points at a destroyed set.
    if (it.value() == currentSupplier)
        currentSupplier = nullptr;
    std::unique_ptr<SupplierDef> dropped(it.value());
    mAllSuppliers.erase(it);
    mDiskStates.remove(name);
    // Destroyed here and not at the end of the scope, because releaseUnusedSetParts must run when
    // this set no longer uses its parts.
    dropped.reset();
    releaseUnusedSetParts();
}

// Turns a set name into its folder, or into a null SetFolder that callers must test before they
// touch the disk. Both failures are logged, each under the check that was not met.
SetFolder Database::checkedSetFolder(const QString& setsFolder, const QString& name)
{
    // Only a name that is one folder of the sets folder, and that stays inside it once links
    // are resolved, is ever handed to a file operation.
    const SetFolder set = SetFolder::of(name, setsFolder);
    // A null result with a sets folder given means that the name itself was refused. The remaining
    // cases, an empty sets folder or a path that leads outside, are handled by the next test.
    if (set.isNull() && !setsFolder.isEmpty()) {
        logFailedCheck("isSafeSetName(name)", __FILE__, __LINE__);
        return SetFolder();
    }
    if (set.isNull() || !isPathInsideFolder(set.path(), setsFolder)) {
        logFailedCheck("isPathInsideFolder(folder, setsFolder)", __FILE__, __LINE__);
        return SetFolder();
    }
    return set;
}

// Deletes a set from disk and memory. A set that exists only as a folder is accepted too, so not
// being in memory is logged but does not end the call.
int Database::deleteSupplier(const QString& oldName)
{
    const bool inMemory = mAllSuppliers.contains(oldName);
    if (!inMemory)
        logFailedCheck("iter != mAllSuppliers.end()", __FILE__, __LINE__);
    if (oldName.isEmpty() || oldName == MyClassifications)
        return StatusSetNotDeletable;
    // Refused before anything changes: an unknown name, or one that is not a set folder.
    ZELK_CHECK_AS(inMemory || getSupplierNames().contains(oldName), "getSupplierNames().contains(name)",
                  StatusInternal);
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const SetFolder set = checkedSetFolder(setsFolder, oldName);
    if (set.isNull())
        return StatusInternal;
    const QString& folder = set.path();
    // Held until the function returns, so the move, the unloading and the removal all happen under
    // one lock.
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    // The folder leaves the set's name in one rename, before anything of it is removed: a
    // failure or a kill leaves either the whole set or none (the rest goes at the next load).
    QString aside;
    const int moved = moveSetFolderAside(folder, aside);
    // ENOENT is no failure for a set in memory: it has no folder, for instance because it was
    // never saved, and the rest of the deletion still applies. For a set known only from disk the
    // same error ends the call.
    if (moved != 0 && !(moved == ENOENT && inMemory)) {
        logStorageFailure("delete folder", folder, systemReason(moved));
        return ZELK_RECORD(StatusFileProblem);
    }
    unloadSupplier(oldName);
    // unloadSupplier returns early for a set that is not in memory and leaves its disk state
    // behind, so the entry is removed here for that case.
    mDiskStates.remove(oldName);
    // By now the set is gone under its name, so leftovers in the moved folder are worth a warning
    // but do not turn the deletion into a failure.
    if (!aside.isEmpty() && zelk__proxy_delete_folder(QFile::encodeName(aside).constData()) != 0)
        gen__log_write("WARNING",
                       "Can't remove all of folder %s (the deleted set %s); the rest is removed at the "
                       "next load",
                       QFile::encodeName(aside).constData(), oldName.toLocal8Bit().constData());
    // The host is told once disk and memory agree, and its status becomes the result of the call.
    ZELK_STATUS(
        notifyHostOfSet({{QStringLiteral("supplier"), oldName}, {QStringLiteral("mode"), QStringLiteral("delete")}}));
    return 0;
}

// Gives a set a new name on disk, in memory and at the host, in that order. The refusals come
// first and change nothing. A set known only by its folder can be renamed too; the steps for
// memory are then left out.
int Database::renameSupplier(const QString& oldName, const QString& newName)
{
    const bool inMemory = mAllSuppliers.contains(oldName);
    if (!inMemory)
        logFailedCheck("iter != mAllSuppliers.end()", __FILE__, __LINE__);
    if (newName.isEmpty() || oldName == MyClassifications)
        return StatusSetNotRenamable;
    if (!UlmarGenerics::StringHelpers::isAscii(newName))
        return StatusSetNameNotAscii;
    // The new name may be used neither by a set in memory nor by a set folder, in any letter
    // case (the folder names must stay distinct on every file system).
    const QStringList known = getSupplierNames();
    // The set's own old name is in the list as well, so a change of letter case alone, such as
    // "Fab" to "FAB", is refused like any name in use.
    if (known.contains(newName, Qt::CaseInsensitive))
        return StatusSetExists;
    ZELK_CHECK_AS(known.contains(oldName), "getSupplierNames().contains(oldName)", StatusInternal);
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const SetFolder oldSet = checkedSetFolder(setsFolder, oldName);
    // The new name passes the same check as the old one, since it becomes a folder path as well.
    const SetFolder newSet = checkedSetFolder(setsFolder, newName);
    if (oldSet.isNull() || newSet.isNull())
        return StatusInternal;
    const QString& oldFolder = oldSet.path();
    const QString& newFolder = newSet.path();
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    // Tested again under the lock, because the folder may have appeared since the names were
    // listed. exists() follows links and is false for a link whose target is gone, hence the
    // separate test for a link.
    if (QFileInfo::exists(newFolder) || QFileInfo(newFolder).isSymLink())
        return StatusSetExists;
    // The folder first: when it cannot be renamed, the set keeps its name in memory as well.
    ZELK_STATUS(
        zelk__proxy_rename_folder(QFile::encodeName(oldFolder).constData(), QFile::encodeName(newFolder).constData()));
    if (inMemory) {
        // The same object moves to the new key, so currentSupplier and other pointers to the set
        // stay valid.
        SupplierDef* supplier = mAllSuppliers.take(oldName);
        supplier->setName(newName);
        mAllSuppliers.insert(newName, supplier);
    }
    // The files are the same ones under the new name.
    if (mDiskStates.contains(oldName))
        mDiskStates.insert(newName, SetDiskState::of(newFolder));
    // Removed whether or not the set was loaded; left in place, the entry would describe a folder
    // that no longer has this name.
    mDiskStates.remove(oldName);
    ZELK_STATUS(notifyHostOfSet({{QStringLiteral("supplier"), oldName},
                                 {QStringLiteral("mode"), QStringLiteral("rename")},
                                 {QStringLiteral("new_name"), newName}}));
    return 0;
}

} // namespace ZELK
