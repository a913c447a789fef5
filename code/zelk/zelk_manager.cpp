/*
 * Stands as the one object through which callers reach the rule database, and as the model context
 * that definitions ask for sets and factors. GetInstance builds it on first use; the constructor
 * puts it in place as context, then loads the database. During that load theInstance is still
 * null, and underConstruction stands in for it. A large part of the methods hand their arguments
 * to mDatabase and return its answer, so the state lives there. The rest resolve step numbers
 * through the host, choose a way to load, or start host runs with the current set's name.
 */
#include "zelk_manager.h"

#include "InternalException.h"
#include "gen_base_low.h"
#include "metadata_interface.h"
#include "zelk_2dtable.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_hostservices.h"
#include "zelk_rules.h"
#include "zelk_run.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

namespace ZELK {

namespace {

// Set when a construction has finished or by replaceInstance; null before the first use and after
// destroyInstance.
SingleToneManager* theInstance = nullptr;
// The facade whose constructor (and start-up load) is running. A call of GetInstance from
// inside the load gets it instead of starting a second construction, which would never end.
SingleToneManager* underConstruction = nullptr;

} // namespace

// ================================================================================================
// The model context
// ================================================================================================

// A set that is not in memory answers null quietly: the technology classes ask for sets that
// may be gone, and the database would show an error box for them.
FactorDef* SingleToneManager::getSupplierFactor(const QString& factorName, const QString& setName)
{
    if (!getSupplier(setName))
        return nullptr;
    FactorDefSet* factors = getSupplierFactorDefSet(setName);
    return factors ? factors->getFactor(factorName) : nullptr;
}

// Without a current set (a set read while none is chosen) the built-in set's factors give the
// options, so that reading the set's tables does not fail for want of one; while the built-in
// set itself is read again (out of memory meanwhile) the database's own factor definitions
// give them.
bool SingleToneManager::getRuleTableFactorOptions(const QString& factorName, QStringList& options)
{
    // Cleared before the lookup, so a false answer comes with an empty list. True means that the
    // factor was found, even if it has no options.
    options.clear();
    // With a current set the lookup gets an empty name; with none it gets the built-in set's name,
    // and that name is what opens the way to the database's own definitions below. A factor
    // missing from the current set therefore does not fall back.
    const QString setName = getCurrentSupplier() ? QString() : Storage::MyClassifications;
    FactorDef* factor = getSupplierFactor(factorName, setName);
    if (!factor && setName == Storage::MyClassifications && mDatabase && mDatabase->getFactorDefSet())
        factor = mDatabase->getFactorDefSet()->getFactor(factorName);
    if (!factor)
        return false;
    options = factor->getKeyOptions();
    return true;
}

void SingleToneManager::restoreWindowState(QMainWindow* window, const QString& key)
{
    // The hook is optional: while none is set the call does nothing and the window keeps the state
    // it has.
    if (editorSide().restoreWindowState)
        editorSide().restoreWindowState(window, key);
}

void SingleToneManager::saveWindowState(QMainWindow* window, const QString& key)
{
    if (editorSide().saveWindowState)
        editorSide().saveWindowState(window, key);
}

// ================================================================================================
// Life cycle
// ================================================================================================

SingleToneManager* SingleToneManager::GetInstance()
{
    if (!theInstance) {
        if (underConstruction) {
            // theInstance is assigned after the constructor has returned, so a call made during
            // the load comes here. It gets a facade whose database object exists but is perhaps
            // half read.
            logFailedCheck("the facade is asked for during its own construction", __FILE__, __LINE__);
            return underConstruction;
        }
        // A load that failed still yields an instance, so later calls do not start another; isOk
        // tells whether the data is there.
        SingleToneManager* created = new SingleToneManager();
        theInstance = created;
    }
    return theInstance;
}

void SingleToneManager::destroyInstance()
{
    // The pointer is taken out first, so nothing can fetch the facade through theInstance while
    // its destructor runs. Without an instance this deletes null, which does nothing; after it the
    // next GetInstance builds and loads a new facade.
    SingleToneManager* facade = theInstance;
    theInstance = nullptr;
    delete facade;
}

// Installed before the start-up load, so that the definitions read during the load already
// find the sets of this facade's database.
SingleToneManager::SingleToneManager() : mDatabase(new Database())
{
    setModelContext(this);
    underConstruction = this;
    // Only the database's loaded state tells callers whether it is usable; a failed load is
    // shown and may be retried through loadDatabase.
    guardedRun([&] { mDatabase->load(); });
    // The time for calls from inside the load ends here; left set, the pointer would outlive the
    // facade after destroyInstance.
    underConstruction = nullptr;
}

// Makes a database object but loads nothing, and installs neither the context nor the instance.
// Forwarded calls thus have an object to go to; replaceInstance puts such a facade in place.
SingleToneManager::SingleToneManager(WithoutDatabase) : mDatabase(new Database()) {}

// The facade owns its database; nothing else refers to it once it is no longer the context.
// Only while it still is: a caller may have put another in place.
SingleToneManager::~SingleToneManager()
{
    // Taken away before the database is deleted, since the context's methods go through mDatabase.
    if (&modelContext() == this)
        setModelContext(nullptr);
    delete mDatabase;
}

SingleToneManager* SingleToneManager::replaceInstance(SingleToneManager* facade)
{
    // Nothing is deleted here: the caller receives the former facade and decides what becomes of
    // it, for instance by passing it back in a second call. Given null, the context is removed as
    // well, and the next GetInstance constructs a fresh facade.
    SingleToneManager* previous = theInstance;
    theInstance = facade;
    setModelContext(facade);
    return previous;
}

// ================================================================================================
// Plain members
// ================================================================================================

QString SingleToneManager::getSystemFolder() { return Storage::getSystemFolder(); }

QString SingleToneManager::getLanguageFolder() { return Storage::getLanguageFolder(); }

int SingleToneManager::getTechnologyRuleUnits(int unitsSystem, const QString& typeName, const QString& ruleName)
{
    return mDatabase->getTechnologyRuleUnits(unitsSystem, typeName, ruleName);
}

int SingleToneManager::getTechnologyRuleState(const QString& typeName, const QString& ruleName)
{
    return mDatabase->getTechnologyRuleState(typeName, ruleName);
}

int SingleToneManager::getTechnologyTypeState(const QString& typeName)
{
    return mDatabase->getTechnologyTypeState(typeName);
}

// The qualifier reaches the free function; a plain startsWithPp would find this member and call
// itself without end.
bool SingleToneManager::startsWithPp(const QString& text) { return ZELK::startsWithPp(text); }

// ================================================================================================
// The load roads and the step resolution
// ================================================================================================

bool SingleToneManager::isOk() { return mDatabase->isLoaded(); }

int SingleToneManager::resolveStep(int stepNumber, int& stepId)
{
    // Preset, as -1 is the sign for no such step. Callers meet two separate outcomes: a non-zero
    // status when the host call failed, and status 0 with -1 when it went through without an id.
    stepId = -1;
    ZELK_STATUS(zelk__proxy_get_stpid(stepNumber, &stepId));
    return 0;
}

QStringList SingleToneManager::getMatchingClassifications(int stepNumber)
{
    int stepId = -1;
    // A list has no place for a status, so a failed host call and a step without id both come out
    // as an empty list.
    if (resolveStep(stepNumber, stepId) != 0 || stepId == -1)
        return QStringList();
    return mDatabase->getMatchingClassifications(stepId);
}

int SingleToneManager::testTechnologyRule(int stepNumber, const QString& typeName, const QString& ruleName)
{
    int stepId = -1;
    ZELK_STATUS(resolveStep(stepNumber, stepId));
    // Must stop here: -1 is the step id that resetTechnologyRule passes, so it may not reach the
    // evaluation of a test. The answer 0 says that nothing went wrong, not that the rule was
    // evaluated.
    if (stepId == -1)
        return 0;
    return mDatabase->evaluateTechnologyRule(stepId, typeName, ruleName, false);
}

int SingleToneManager::resetTechnologyRule(const QString& typeName, const QString& ruleName)
{
    // The same evaluation as in testTechnologyRule, with -1 for the step and true for the last
    // argument; no step is resolved, so the host is not asked here.
    return mDatabase->evaluateTechnologyRule(-1, typeName, ruleName, true);
}

int SingleToneManager::testClassifications(int stepNumber)
{
    int stepId = -1;
    ZELK_STATUS(resolveStep(stepNumber, stepId));
    // Follows testTechnologyRule step for step, but for the technology types as a whole; the same
    // guard keeps -1 for resetClassifications.
    if (stepId == -1)
        return 0;
    return mDatabase->evaluateTechnologyTypes(stepId, false);
}

int SingleToneManager::resetClassifications() { return mDatabase->evaluateTechnologyTypes(-1, true); }

// ================================================================================================
// Operations with logic of their own
// ================================================================================================

QString SingleToneManager::getDirectionName(int index) { return roundDirectionName(index); }

QString SingleToneManager::getEvalTypeName(int index) { return evalMethodName(index); }

QStringList SingleToneManager::getFactorValueOptions(const QString& name, int /*units*/, int kind)
{
    return factorValueOptions(name, kind);
}

int SingleToneManager::getEntityTypeNames(QStringList& out)
{
    const QMap<int, QString>* entityTypeMap = entityTypeNames();
    ZELK_CHECK_PTR(entityTypeMap);
    // QMap gives its values in ascending order of their keys, so the names stand in the order of
    // the entity type codes: codes 3, 1 and 2 come out as 1, 2, 3.
    out = entityTypeMap->values();
    return 0;
}

int SingleToneManager::capitalizeAll(QStringList& texts)
{
    for (QString& text : texts)
        capitalize(text);
    // The count of texts, not a status: three texts give 3, whether or not a letter changed.
    return static_cast<int>(texts.size());
}

void SingleToneManager::capitalize(QString& text)
{
    // Upper-cases the first character and leaves the rest: pin pitch becomes Pin pitch, pinX
    // becomes PinX. The test is needed because an empty text has no character 0.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
}

void SingleToneManager::getDprsRuleNames(QStringList& out, int tableType, const QString& setName)
{
    // Emptied before the check, so a set without rule tables leaves an empty list and not the
    // names of an earlier call.
    out.clear();
    SetRuleTables* tables = mDatabase->findSetRuleTables(setName);
    IRuleTableSet* tableSet = tables ? tables->getTableSet() : nullptr;
    ZELK_CHECK_VOID(tableSet != nullptr);
    // The names are read for the set's own folder; the empty second argument leaves the base
    // folder to the database.
    out = tableSet->getRuleNames(mDatabase->getSupplierFolder(setName, QString()), tableType);
}

// ================================================================================================
// Forwarders: the database's answer, unchanged
// ================================================================================================

ConstraintDefSet* SingleToneManager::getConstraintDefSet() { return mDatabase->getConstraintDefSet(); }
CategoryDefSet* SingleToneManager::getCategoryDefSet() { return mDatabase->getCategoryDefSet(); }
DfmActionSet* SingleToneManager::getActionSet() { return mDatabase->getActionSet(); }
ConstraintRefSet* SingleToneManager::getConstraintRefSet() { return mDatabase->getConstraintRefSet(); }
TwoDTableDataSet* SingleToneManager::getTwoDTableDataSet() { return mDatabase->getTwoDTableDataSet(); }
// The stage methods drop the word Analysis on the way: getStages, readStages, resetStages and
// saveStages are their names in the database.
AnalysisStages* SingleToneManager::getAnalysisStages() { return mDatabase->getStages(); }
int SingleToneManager::readAnalysisStages(AnalysisStages* stages) { return mDatabase->readStages(stages); }
int SingleToneManager::resetAnalysisStages() { return mDatabase->resetStages(); }
int SingleToneManager::saveAnalysisStages(AnalysisStages* stages) { return mDatabase->saveStages(stages); }
FactorDefSet* SingleToneManager::getSupplierFactorDefSet(const QString& setName)
{
    return mDatabase->getSupplierFactorDefSet(setName);
}
// Two overloads, two database methods: one name goes to expandConstraintName, a list to
// expandConstraintNames.
QStringList SingleToneManager::expandConstraintNames(const QString& name)
{
    return mDatabase->expandConstraintName(name);
}
QStringList SingleToneManager::expandConstraintNames(const QStringList& names)
{
    return mDatabase->expandConstraintNames(names);
}

bool SingleToneManager::supplierExists(const QString& name) { return mDatabase->hasSupplier(name); }
QStringList SingleToneManager::getSupplierNames() { return mDatabase->getSupplierNames(); }
SupplierDef* SingleToneManager::getSupplier(const QString& name) { return mDatabase->getSupplier(name); }
// The choice is kept by the database, not here. It decides which set name runConstraints,
// setPackageType and runDprsTest send to the host, so it must be made before they are called.
bool SingleToneManager::setCurrentSupplier(const QString& name) { return mDatabase->setCurrentSupplier(name); }
QString SingleToneManager::getCurrentSupplierName() { return mDatabase->getCurrentSupplierName(); }
SupplierDef* SingleToneManager::getCurrentSupplier() { return mDatabase->getCurrentSupplier(); }
QString SingleToneManager::getClassificationName(int stepId) { return mDatabase->getClassificationName(stepId); }

void SingleToneManager::unloadSupplier(const QString& name) { mDatabase->unloadSupplier(name); }
int SingleToneManager::deleteSupplier(const QString& name) { return mDatabase->deleteSupplier(name); }
int SingleToneManager::renameSupplier(const QString& oldName, const QString& newName)
{
    return mDatabase->renameSupplier(oldName, newName);
}

bool SingleToneManager::addTechnologyType(const QString& typeName, const QString& setName)
{
    return mDatabase->addTechnologyType(typeName, setName);
}
bool SingleToneManager::removeTechnologyType(const QString& typeName, const QString& setName)
{
    return mDatabase->removeTechnologyType(typeName, setName);
}
// The empty set name fills the place for a set that addTechnologyType and removeTechnologyType
// leave to the caller; renaming and moving a type cannot be aimed at a named set from here.
bool SingleToneManager::renameTechnologyType(const QString& oldName, const QString& newName)
{
    return mDatabase->renameTechnologyType(oldName, newName, QString());
}
bool SingleToneManager::moveTechnologyType(const QString& typeName, const QString& beforeName)
{
    return mDatabase->moveTechnologyType(typeName, beforeName, QString());
}
QStringList SingleToneManager::getTechnologyTypeNames(const QString& setName)
{
    return mDatabase->getTechnologyTypeNames(setName);
}
QStringList SingleToneManager::getTechnologyRuleNames(const QString& typeName, const QString& setName)
{
    return mDatabase->getTechnologyRuleNames(typeName, setName);
}
QStringList SingleToneManager::getTechnologyRuleMethodNames(const QString& typeName, const QString& ruleName)
{
    return mDatabase->getTechnologyRuleMethodNames(typeName, ruleName);
}
QStringList SingleToneManager::getRuleKindOperatorNames(const QString& ruleKind)
{
    return mDatabase->getRuleKindOperatorNames(ruleKind);
}
QStringList SingleToneManager::getRuleKindNames(const QString& setName) { return mDatabase->getRuleKindNames(setName); }
QStringList SingleToneManager::getEvalTypeNames() { return mDatabase->getEvalTypeNames(); }
int SingleToneManager::getRuleKindIndex(const QString& ruleKind) { return mDatabase->getRuleKindIndex(ruleKind); }
int SingleToneManager::setTechnologyRuleMethods(const QString& typeName, const QString& ruleName,
                                                const QString& methods)
{
    return mDatabase->setTechnologyRuleMethods(typeName, ruleName, methods);
}
// No type name goes along, so a removal cannot be limited to one type, while addTechnologyRule
// passes on the type it is given.
int SingleToneManager::removeTechnologyRule(const QString& ruleName)
{
    return mDatabase->removeTechnologyRule(ruleName);
}
int SingleToneManager::addTechnologyRule(const QString& typeName, const QString& ruleName, int unitsSystem)
{
    return mDatabase->addTechnologyRule(typeName, ruleName, unitsSystem);
}
int SingleToneManager::addTechnologyRuleToAllTypes(const QString& ruleName, int unitsSystem)
{
    return mDatabase->addTechnologyRuleToAllTypes(ruleName, unitsSystem);
}
// The three results come back through pointers handed on as they are; whether one may be null is
// for the database's method to say.
int SingleToneManager::getTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                                  QStringList* values, int* operatorCode, int* units)
{
    return mDatabase->getTechnologyRuleValueList(typeName, ruleName, unitsSystem, values, operatorCode, units);
}
bool SingleToneManager::hasTechnologyRule(const QString& typeName, const QString& ruleName)
{
    return mDatabase->hasTechnologyRule(typeName, ruleName);
}
int SingleToneManager::setTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                                  const QStringList& values, int operatorCode)
{
    return mDatabase->setTechnologyRuleValueList(typeName, ruleName, unitsSystem, values, operatorCode);
}
int SingleToneManager::getRuleKindAllowedValues(const QString& ruleKind, int unitsSystem, QStringList* values,
                                                int* units)
{
    return mDatabase->getRuleKindAllowedValues(ruleKind, unitsSystem, values, units);
}
int SingleToneManager::getRuleKindValueType(const QString& ruleKind)
{
    return mDatabase->getRuleKindValueType(ruleKind);
}
bool SingleToneManager::isTechnologyRuleChanged(const QString& typeName, const QString& ruleName)
{
    return mDatabase->isTechnologyRuleChanged(typeName, ruleName);
}
void SingleToneManager::setTechnologyRuleChanged(const QString& typeName, const QString& ruleName, bool changed)
{
    mDatabase->setTechnologyRuleChanged(typeName, ruleName, changed);
}
// Keyed by the rule name alone, so the state cannot be set per type through this facade, unlike
// the changed mark above.
void SingleToneManager::setTechnologyRuleEnabled(const QString& ruleName, bool enabled)
{
    mDatabase->setTechnologyRuleEnabled(ruleName, enabled);
}
bool SingleToneManager::isTechnologyRuleEnabled(const QString& ruleName)
{
    return mDatabase->isTechnologyRuleEnabled(ruleName);
}
QString SingleToneManager::getTechnologyRuleLastValue(const QString& ruleName, int units)
{
    return mDatabase->getTechnologyRuleLastValue(ruleName, units);
}
bool SingleToneManager::isTechnologyChanged(const QString& setName) { return mDatabase->isTechnologyChanged(setName); }
void SingleToneManager::setTechnologyChanged(const QString& setName, bool changed)
{
    mDatabase->setTechnologyChanged(setName, changed);
}
bool SingleToneManager::isSupplierModified(const QString& setName) { return mDatabase->isSupplierModified(setName); }

QString SingleToneManager::getSupplierFolder(const QString& name, const QString& baseFolder)
{
    return mDatabase->getSupplierFolder(name, baseFolder);
}
bool SingleToneManager::isParentConstraint(const QString& name) { return mDatabase->isParentConstraint(name); }
bool SingleToneManager::isUngroupedConstraint(const QString& name) { return mDatabase->isUngroupedConstraint(name); }
int SingleToneManager::getRulesFolder(QString& out) { return mDatabase->getRulesFolder(out); }

QString SingleToneManager::getLeadRulesFilePath(const QString& setName, int mode)
{
    return mDatabase->getLeadRulesFilePath(setName, mode);
}
UlmarGenerics::LeadRulesSet* SingleToneManager::getComponentTypes(const QString& setName)
{
    return mDatabase->getComponentTypes(setName);
}
UlmarGenerics::LeadRulesSet* SingleToneManager::getLeadRules(const QString& setName)
{
    return mDatabase->getLeadRules(setName);
}
UlmarGenerics::LeadRulesSet* SingleToneManager::getComponentTypesWithFallback(const QString& setName)
{
    return mDatabase->getComponentTypesWithFallback(setName);
}
UlmarGenerics::LeadRulesSet* SingleToneManager::getLeadRulesWithFallback(const QString& setName)
{
    return mDatabase->getLeadRulesWithFallback(setName);
}
QStringList SingleToneManager::getPackageTypeNames(const QString& setName)
{
    return mDatabase->getPackageTypeNames(setName);
}
// The set name and the type change places on the way: the facade takes the type first, the
// database the set name. The same holds for the other rule table calls here that take both, with
// applyRuleTable as the exception.
int SingleToneManager::readRuleTable(int type, const QString& setName, const TextPairList& pairs, TextPairList& results,
                                     const QString& tableName)
{
    return mDatabase->readRuleTable(setName, type, pairs, results, tableName);
}
UlmarGenerics::LeadRulesSet* SingleToneManager::getRuleTable(int type, const QString& setName)
{
    return mDatabase->getRuleTable(setName, type);
}
UlmarGenerics::LeadRulesSet* SingleToneManager::getSystemRuleTable(int type)
{
    return mDatabase->getSystemRuleTable(type);
}
QList<UlmarGenerics::Condition*> SingleToneManager::getRuleTableEntries(int type, const QString& setName)
{
    return mDatabase->getRuleTableEntries(setName, type);
}
int SingleToneManager::applyRuleTable(int tableType, const QString& setName, const UlmarGenerics::LeadRulesSet* rules)
{
    return mDatabase->applyRuleTable(tableType, setName, rules);
}
QList<UlmarGenerics::Term*> SingleToneManager::getConditionTerms(int type, const QString& setName,
                                                                 const QString& condition)
{
    return mDatabase->getConditionTerms(setName, type, condition);
}
QList<UlmarGenerics::LeadRule*> SingleToneManager::getStandardRules(int type, const QString& setName,
                                                                    const QString& condition)
{
    return mDatabase->getStandardRules(setName, type, condition);
}

// The database takes the table second and the type last. Its call is not asked for a result, so 0
// just says that it returned.
int SingleToneManager::replaceRuleTable(int type, const QString& setName, UlmarGenerics::LeadRulesSet* table)
{
    mDatabase->replaceRuleTable(setName, table, type);
    return 0;
}

QStringList SingleToneManager::getRuleTableConditionNames(int type, const QString& setName)
{
    // Starts empty and is filled by the database, so a table without conditions gives an empty
    // list; a failure has no way of its own to show.
    QStringList names;
    mDatabase->getRuleTableConditionNames(setName, type, names);
    return names;
}

// ---- Load roads, copy, save and export of sets
int SingleToneManager::ensureDatabaseLoaded(const QString& name, const QString& zipPath)
{
    // The message of an import is dropped here, and the null pointer says that nobody asks whether
    // the set was loaded; the status is all that comes back.
    QString message;
    return loadDatabase(name, zipPath, message, nullptr);
}

int SingleToneManager::runConstraints(int stepNumber, const QStringList& constraints)
{
    // The byte arrays are named locals because constData points into them: they must live until
    // the host call has returned. The names travel as one text, so constraints A, B and C go out
    // as A|B|C and an empty list as an empty text.
    const QByteArray setName = getCurrentSupplierName().toLocal8Bit();
    const QByteArray names = constraints.join(QLatin1Char('|')).toLocal8Bit();
    ZELK_STATUS(zelk__proxy_run_constraints(stepNumber, setName.constData(), names.constData()));
    return 0;
}

int SingleToneManager::loadDatabase(const QString& name, const QString& zipPath, QString& message, bool* loaded)
{
    // An empty name means the whole database. While it is loaded the call answers 0 at once, so it
    // does not serve to read the data again. zipPath, message and loaded are left aside on this
    // road.
    if (name.isEmpty()) {
        if (mDatabase->isLoaded())
            return 0;
        // The load raises when the definitions or the built-in set fail their checks.
        return guardedStatus([&] { return mDatabase->load(); });
    }
    // A name without a zip path means a reload of that set. The flag is set after the status has
    // been tested, so a failed reload leaves it as the caller had it.
    if (zipPath.isEmpty()) {
        ZELK_STATUS(mDatabase->reloadSupplier(name));
        if (loaded)
            *loaded = true;
        return 0;
    }
    // The import takes a variable, so a local stands in when the caller passes null. It starts
    // with the caller's value, and is copied back even when the status tells of a failure.
    bool imported = loaded ? *loaded : false;
    const int status = mDatabase->importSupplier(zipPath, name, message, imported);
    if (loaded)
        *loaded = imported;
    return status;
}

int SingleToneManager::load(const QString& name, const QString& zipPath)
{
    // Comes to the same as ensureDatabaseLoaded: the flag starts false, which is also what a null
    // pointer gives the import. After an import of X from a zip, for example, message and flag are
    // dropped with this call; the status remains.
    QString message;
    bool loaded = false;
    return loadDatabase(name, zipPath, message, &loaded);
}

bool SingleToneManager::createSupplierFrom(const QString& sourceName, const QString& newName)
{
    return mDatabase->createSupplierFrom(sourceName, newName);
}
int SingleToneManager::saveSupplier(const QString& name, int part)
{
    return mDatabase->saveSupplier(name, part, QString(), QString());
}
int SingleToneManager::saveSupplier(const QString& name)
{
    // An empty name is success without a save, which the other two overloads do not grant: they
    // pass it on. Part 0 is what both overloads without a part argument use.
    return name.isEmpty() ? 0 : mDatabase->saveSupplier(name, 0, QString(), QString());
}
int SingleToneManager::saveSupplier(const QString& name, const QString& targetName, const QString& baseFolder)
{
    return mDatabase->saveSupplier(name, 0, targetName, baseFolder);
}
int SingleToneManager::saveSupplierVariables(const QString& name) { return mDatabase->saveSupplierVariables(name); }
int SingleToneManager::exportSupplier(const QString& name, const QString& zipPath, bool skipOverwriteCheck)
{
    return mDatabase->exportSupplier(name, zipPath, skipOverwriteCheck);
}
int SingleToneManager::read2DTables(TwoDTableDataSet* tables, const QString& setName)
{
    return mDatabase->readTwoDTables(tables, setName);
}
int SingleToneManager::read2DTables(const QString& setName) { return mDatabase->readSupplierTwoDTables(setName); }

// ---- Factors, constraints, thresholds and variables of a set
void SingleToneManager::sortFactorValuesByConstraint(const QString& constraintName, QList<FactorValue*>& values)
{
    // Nothing is returned: the sorted order shows in the caller's own list, which goes by
    // reference and holds pointers, so the factor values themselves stay where they are.
    mDatabase->sortFactorValuesByConstraint(constraintName, values);
}
int SingleToneManager::setConstraintFactors(const QString& setName, const QString& constraintName,
                                            const QStringList& factorNames)
{
    return mDatabase->setConstraintFactors(setName, constraintName, factorNames);
}
QStringList SingleToneManager::getSupplierFactorNames(const QString& setName, int entityMask)
{
    return mDatabase->getSupplierFactorNames(setName, entityMask);
}
QStringList SingleToneManager::getConstraintFactorNames(const QString& constraintName, const QString& setName)
{
    return mDatabase->getConstraintFactorNames(constraintName, setName);
}
int SingleToneManager::getHostAttributeCandidates(int entityType, QList<FactorName>& out)
{
    return mDatabase->getHostAttributeCandidates(entityType, out);
}
int SingleToneManager::getCalculatedFactorTemplates(int entityType, QList<FactorName>& out)
{
    return mDatabase->getCalculatedFactorTemplates(entityType, out);
}
int SingleToneManager::getFactorEntityType(const QString& factorName, const QString& setName)
{
    return mDatabase->getFactorEntityType(factorName, setName);
}
int SingleToneManager::getFactorKindCode(const QString& factorName, const QString& setName)
{
    return mDatabase->getFactorKindCode(factorName, setName);
}
QString SingleToneManager::getFactorNameById(int id, const QString& setName)
{
    return mDatabase->getFactorNameById(id, setName);
}
int SingleToneManager::getFactorUnitsById(int id, const QString& setName)
{
    return mDatabase->getFactorUnitsById(id, setName);
}
int SingleToneManager::getFactorUnits(const QString& factorName, const QString& setName)
{
    return mDatabase->getFactorUnits(factorName, setName);
}
// Passes an empty set name, as getFactorEvalMethod does, so the caller cannot name the set;
// setFactorRoundDirection and isFactorRoundingChanged do take one.
int SingleToneManager::getFactorRoundDirection(const QString& factorName)
{
    return mDatabase->getFactorRoundDirection(factorName, QString());
}
int SingleToneManager::getFactorEvalMethod(const QString& factorName)
{
    return mDatabase->getFactorEvalMethod(factorName, QString());
}
int SingleToneManager::getFactorValueType(const QString& factorName, const QString& setName)
{
    return mDatabase->getFactorValueType(factorName, setName);
}
QStringList SingleToneManager::getFactorOptionsWithout(const QString& factorName, const QStringList& excluded,
                                                       int units, const QString& setName)
{
    return mDatabase->getFactorOptionsWithout(factorName, excluded, units, setName);
}
QStringList SingleToneManager::getFactorOptionsInUnits(const QString& factorName, int units, const QString& setName)
{
    return mDatabase->getFactorOptionsInUnits(factorName, units, setName);
}
bool SingleToneManager::changeFactorOptions(const QString& options, const QString& factorName, QString& message,
                                            int units, const QString& setName)
{
    return mDatabase->changeFactorOptions(options, factorName, message, units, setName);
}
bool SingleToneManager::setFactorDescription(const QString& factorName, const QString& text, const QString& setName,
                                             QString& message)
{
    return mDatabase->setFactorDescription(factorName, text, setName, message);
}
bool SingleToneManager::setFactorDisplayName(const QString& factorName, const QString& displayName,
                                             const QString& setName, QString& message)
{
    return mDatabase->setFactorDisplayName(factorName, displayName, setName, message);
}
bool SingleToneManager::setFactorRoundDirection(const QString& factorName, int direction, const QString& setName)
{
    return mDatabase->setFactorRoundDirection(factorName, direction, setName);
}
// Type, display name and description come back in one call through references, so the caller must
// supply all three variables; getFactorRange uses pointers for its results.
int SingleToneManager::getFactorInfo(const QString& factorName, int& valueType, QString& displayName,
                                     QString& description, const QString& setName)
{
    return mDatabase->getFactorInfo(factorName, valueType, displayName, description, setName);
}
QString SingleToneManager::getFactorDisplayName(const QString& factorName, const QString& setName)
{
    return mDatabase->getFactorDisplayName(factorName, setName);
}
int SingleToneManager::getFactorRange(const QString& factorName, double* min, double* max, int* units,
                                      const QString& setName)
{
    return mDatabase->getFactorRange(factorName, min, max, units, setName);
}
// Options, description, display name and rounding are asked about separately; a caller that wants
// to know whether one of them changed has to make all four calls.
bool SingleToneManager::isFactorOptionsChanged(const QString& factorName, const QString& setName)
{
    return mDatabase->isFactorOptionsChanged(factorName, setName);
}
bool SingleToneManager::isFactorDescriptionChanged(const QString& factorName, const QString& setName)
{
    return mDatabase->isFactorDescriptionChanged(factorName, setName);
}
bool SingleToneManager::isFactorDisplayNameChanged(const QString& factorName, const QString& setName)
{
    return mDatabase->isFactorDisplayNameChanged(factorName, setName);
}
bool SingleToneManager::isFactorRoundingChanged(const QString& factorName, const QString& setName)
{
    return mDatabase->isFactorRoundingChanged(factorName, setName);
}
bool SingleToneManager::isValidFactorValue(const QString& factorName, const QString& value, int units,
                                           const QString& setName)
{
    return mDatabase->isValidFactorValue(factorName, value, units, setName);
}
QStringList SingleToneManager::getFactorSupportedEntityTypes(const QString& factorName, const QString& setName)
{
    return mDatabase->getFactorSupportedEntityTypes(factorName, setName);
}
QStringList SingleToneManager::getAreaFactorNames(const QStringList& factorNames, const QString& setName)
{
    return mDatabase->getAreaFactorNames(factorNames, setName);
}
// description is a FactorName, not a text; the text proper stands in descriptionText.
int SingleToneManager::addUserFactor(const FactorName& description, const QString& descriptionText, int evalMethod,
                                     const QString& setName)
{
    return mDatabase->addUserFactor(description, descriptionText, evalMethod, setName);
}
int SingleToneManager::deleteFactor(const QString& name, const QString& setName)
{
    return mDatabase->deleteFactor(name, setName);
}
int SingleToneManager::setConstraintAffectingFactors(const QString& constraintName, const QStringList& factors,
                                                     bool* changed)
{
    return mDatabase->setConstraintAffectingFactors(constraintName, factors, changed);
}
bool SingleToneManager::isDetalizationFactor(const QString& factorName, int detalizationKind)
{
    return mDatabase->isDetalizationFactor(factorName, detalizationKind);
}
QStringList SingleToneManager::getAffectingFactors(const QString& constraintName, int kind)
{
    return mDatabase->getAffectingFactors(constraintName, kind);
}
int SingleToneManager::getConstraintEntityType(const QString& constraintName)
{
    return mDatabase->getConstraintEntityType(constraintName);
}
int SingleToneManager::checkConstraintCategoryRange(const QString& constraintName)
{
    return mDatabase->checkConstraintCategoryRange(constraintName);
}
double SingleToneManager::getRedFactor(const QString& constraintName, const QString& setName)
{
    return mDatabase->getRedFactor(constraintName, setName);
}
double SingleToneManager::getGreenFactor(const QString& constraintName, const QString& setName)
{
    return mDatabase->getGreenFactor(constraintName, setName);
}
int SingleToneManager::setRedFactor(double value, const QString& constraintName, const QString& setName)
{
    return mDatabase->setRedFactor(value, constraintName, setName);
}
int SingleToneManager::setGreenFactor(double value, const QString& constraintName, const QString& setName)
{
    return mDatabase->setGreenFactor(value, constraintName, setName);
}
QString SingleToneManager::getIcDefFilter(const QStringList& names) { return mDatabase->getIcDefFilter(names); }
QStringList SingleToneManager::getConstraintsUsingFactor(const QString& factorName, const QString& setName)
{
    return mDatabase->getConstraintsUsingFactor(factorName, setName);
}
QString SingleToneManager::getIcDefText(const QString& icDefName, const QString& setName)
{
    return mDatabase->getIcDefText(icDefName, setName);
}
QStringList SingleToneManager::getOwnConstraintFactorNames(const QString& constraintName, const QString& setName)
{
    return mDatabase->getOwnConstraintFactorNames(constraintName, setName);
}
QMap<QString, QString> SingleToneManager::getErfVariableValues(const QString& actionName, const QString& setName)
{
    return mDatabase->getErfVariableValues(actionName, setName);
}
QString SingleToneManager::getComponentTypeProperty(const QString& setName)
{
    return mDatabase->getComponentTypeProperty(setName);
}

// ---- Host exports of the attribute-assignment pages
int SingleToneManager::setPackageType()
{
    // Named so that the bytes live until the host call is over. The host gets the name of the
    // current set and nothing else, so the set must be chosen beforehand.
    const QByteArray set = getCurrentSupplierName().toUtf8();
    ZELK_STATUS(zelk__proxy_set_package_type(set.constData()));
    return 0;
}

int SingleToneManager::runDprsTest(int tableType)
{
    // The position in this list is the table type: 0 sends Component, 4 sends Holes, 5 sends
    // Ignore. Callers depend on that order, and a new group at the end means a new upper limit in
    // the test below.
    static const char* const groups[] = {"Component", "Fiducial", "Restrictions", "Testpoint", "Holes", "Ignore"};
    // A type outside 0 to 5 would read past the array, so it ends here with 0 and the host is not
    // called; the caller cannot tell this from a run that went well.
    if (tableType < 0 || tableType > 5)
        return 0;
    const QByteArray set = getCurrentSupplierName().toUtf8();
    ZELK_STATUS(zelk__proxy_dprs_run_test(set.constData(), groups[tableType]));
    return 0;
}

} // namespace ZELK
