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
// Classification-set lifecycle
// ================================================================================================

namespace {
namespace lifecycle {

const char* const kComponent = "zelk_database";
const QString kVariablesRoot = QStringLiteral("VariableRef");
const QString kExcludedAttributesFile = QStringLiteral("excluded_attr");

// Shows a failing status in the error box as the raised exception would be shown.
void reportStatus(int status, const char* file, int line)
{
    guardedRun([&] { raiseStatus(status, file, line); });
}

// Removes a folder this module created; a failure is logged and left alone.
void removeCreatedFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const int status = gen__fs_deldir(QFile::encodeName(folder).constData(), 0);
    if (status != 0) {
        ZELK_RECORD(status);
        gen__log_write("NONE", "Can't remove folder %s", folder.toLocal8Bit().constData());
    }
}

// The technology of a set read afresh counts as unchanged, its rules too.
void markTechnologyUnchanged(SupplierDef* supplier)
{
    supplier->resetTechnologyChanged();
    for (CTechnologyRule* rule : supplier->getAllRules())
        if (isPresent(rule))
            rule->setChanged(false);
}

// Reads every attribute-assignment table from the folder and marks it changed, so that the next
// save writes all of them to wherever the set is saved.
void takeAllTables(IRuleTableSet* tableSet, const QString& folder)
{
    if (!tableSet)
        return;
    for (int type = DprsComponents; type < DprsTableCount; ++type)
        if (const LeadRulesSetZELK* rules = tableSet->getRuleSet(folder, type))
            tableSet->replaceTable(rules, type);
}

QStringList readExcludedAttributes(const QString& path)
{
    QStringList names;
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Text))
        return names;
    while (!file.atEnd()) {
        const QString name = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// "The file <stored name> <tail>", each text from the catalog.
QString missingFileMessage(int id, const QString& fileName, const char* tail)
{
    return QStringLiteral("%1 %2 %3")
        .arg(catalogText(kComponent, id, "The file"), Storage::storedVariantPath(fileName),
             catalogText(kComponent, id, tail));
}

} // namespace lifecycle
} // namespace

QStringList Database::listSetFolders()
{
    QString folder;
    if (getSupplierDir(folder) != 0)
        return QStringList();
    const QString path = getSupplierFilePath(QString(), QString(), folder);
    if (path.isEmpty())
        return QStringList();
    return QDir(path).entryList(QDir::Dirs, QDir::Name);
}

bool Database::setFolderEntryExists(const QString& setsFolder, const QString& name)
{
    const QStringList entries =
        QDir(setsFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(),
                       [&name](const QString& entry) { return entry.compare(name, Qt::CaseInsensitive) == 0; });
}

void Database::releaseUnusedSetParts()
{
    const QList<SupplierDef*> held = mAllSuppliers.values();
    for (auto it = mSetParts.begin(); it != mSetParts.end();) {
        if (held.contains(const_cast<SupplierDef*>(it.key())))
            ++it;
        else
            it = mSetParts.erase(it);
    }
}

void Database::destroySet(SupplierDef* supplier)
{
    if (!supplier)
        return;
    // The set first: its rule set refers to the factor definitions among its parts.
    delete supplier;
    mSetParts.remove(supplier);
}

void Database::installSet(const QString& supplierName, SupplierDef* supplier)
{
    SupplierDef* old = mAllSuppliers.value(supplierName, nullptr);
    mAllSuppliers.insert(supplierName, supplier);
    if (old && currentSupplier == old)
        currentSupplier = supplier;
    if (old && old != supplier)
        destroySet(old);
    if (supplierName != MyClassifications)
        return;
    // The database's own factor definitions and type list are those of "My Classifications".
    const auto found = mSetParts.find(supplier);
    if (found == mSetParts.end() || !found.value()->sharedTypes)
        return;
    mFactorDefSet = std::move(found.value()->factors);
    mTechnologyTypes = std::move(found.value()->sharedTypes);
    mSetParts.erase(found);
}

bool Database::verifyCandidate(const QString& supplierName, SupplierDef* candidate)
{
    const bool held = mAllSuppliers.contains(supplierName);
    SupplierDef* previous = mAllSuppliers.value(supplierName, nullptr);
    SupplierDef* current = currentSupplier;
    mAllSuppliers.insert(supplierName, candidate);
    const bool ok = guarded(false, [&] { return verifySupplier(supplierName); });
    if (held)
        mAllSuppliers.insert(supplierName, previous);
    else
        mAllSuppliers.remove(supplierName);
    currentSupplier = current;
    return ok;
}

bool Database::refreshPmcFactor(const QString& supplierName, FactorDefSet* factorSet,
                                CSupplierTechnologyTypes* technologyTypes)
{
    if (!factorSet) {
        ZELK_ASSERT_AS(mAllSuppliers.contains(supplierName), "(mAllSuppliers.contains(name))", StatusInternal);
        SupplierDef* supplier = mAllSuppliers.value(supplierName);
        factorSet = supplierName == MyClassifications ? mFactorDefSet.get()
                                                      : (isPresent(supplier) ? supplier->getFactorDefSet() : nullptr);
    }
    ZELK_ASSERT((factorSet != NULL));
    FactorDef* classification = factorSet->getFactor(QStringLiteral("PMC"));
    if (!classification) {
        const int status = factorSet->addPmcFactor();
        ZELK_ASSERT_AS(status == 0, "(status == E_OK)", StatusInternal);
        classification = factorSet->getFactor(QStringLiteral("PMC"));
        ZELK_ASSERT_AS(classification != nullptr, "(fdBrdClassification != NULL)", StatusInternal);
    }
    CSupplierTechnologyTypes* types = technologyTypes ? technologyTypes : mTechnologyTypes.get();
    classification->setOptionsFromList(types ? types->getTypeNames() : QStringList(), 0);
    return true;
}

SupplierDef* Database::readSupplierFolder(const SetFolder& set) { return readSetFolder(set, nullptr); }

SupplierDef* Database::readSetFolder(const SetFolder& set, int* twoDStatus)
{
    using namespace lifecycle;
    if (twoDStatus)
        *twoDStatus = 0;
    return guarded(static_cast<SupplierDef*>(nullptr), [&]() -> SupplierDef* {
        const QString& supplierName = set.name();
        const bool named = !set.isNull();
        const QString systemFolder = getSystemFolder();
        // Every file is read from the folder as it stands: no set name to append, no question
        // to the host.
        const QString asIs;
        const QString base = named ? set.path() : systemFolder;
        // Held before the set, so that the set (whose rule set refers to them) goes first.
        auto parts = std::make_shared<SetParts>();

        auto types = std::make_unique<CSupplierTechnologyTypes>();
        if (named && storedFileExists(kTechnologyFile, asIs, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(types.get(), kTechnologyFile, asIs, base));
        else if (storedFileExists(kTechnologyFile, QString(), systemFolder, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(types.get(), kTechnologyFile, QString(), systemFolder));

        parts->factors = std::make_unique<FactorDefSet>();
        FactorDefSet* factors = parts->factors.get();
        if (named && storedFileExists(kFactorsFile, asIs, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(factors, kFactorsFile, asIs, base));
        createAssemblyProcessAreasFactor(factors);
        refreshPmcFactor(supplierName, factors, types.get());

        std::unique_ptr<UlmarGenerics::LeadRulesSet> compTypes(readSetRuleFile(supplierName, kCompTypesFile, factors));
        std::unique_ptr<UlmarGenerics::LeadRulesSet> leadRules(readSetRuleFile(supplierName, kLeadRulesFile, nullptr));

        auto ruleSet = std::make_unique<ConstraintRefSet>(factors, &mConstraintDefSet, &mCategoryDefSet);
        if (named && storedFileExists(kRuleSetFile, asIs, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(ruleSet.get(), kRuleSetFile, asIs, base));

        auto variables = std::make_unique<ErfVarRef>();
        variables->setTag(kVariablesRoot);
        ZELK_RAISE_ON_FAILURE(variables->readDefinitions(systemFolder + "/" + kVariableDefinitionsFile));
        if (named && storedFileExists(kVariablesFile, asIs, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(variables->readFromFile(base + "/" + kVariablesFile, kVariablesRoot));

        // "My Classifications" shares its type list with the database, which takes it over
        // when the set is installed.
        const bool shared = supplierName == MyClassifications;
        CSupplierTechnologyTypes* typeList = types.get();
        if (shared)
            parts->sharedTypes = std::move(types);
        auto supplier = std::make_unique<SupplierDef>(ruleSet.release(), typeList, variables.release(), supplierName,
                                                      shared ? SupplierDef::SharedTypeList : SupplierDef::OwnTypeList);
        if (!shared)
            types.release();
        supplier->setCompTypes(compTypes.release());
        supplier->setSolderingTypes(leadRules.release());

        if (named && mAllSuppliers.contains(supplierName)) {
            IRuleTableSet* tableSet = supplier->getTableSet();
            ZELK_ASSERT((tableSet != NULL));
            ZELK_RAISE_ON_FAILURE(tableSet->load(set.path(), false));
        }
        if (storedFileExists(kTwoDTablesFile, asIs, base, DefaultPolicy)) {
            TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet());
            const int status = tables ? readEntityFile(tables, kTwoDTablesFile, asIs, base) : StatusInternal;
            if (status != 0)
                reportStatus(status, __FILE__, __LINE__);
            if (twoDStatus)
                *twoDStatus = status;
        }
        mSetParts.insert(supplier.get(), parts);
        return supplier.release();
    });
}

int Database::reloadSupplier(const QString& supplierName)
{
    return guardedStatus([&] {
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        const SetFolder set = SetFolder::of(supplierName, setsFolder);
        // Only a folder of exactly this name can be read; a name that differs in letter case
        // would read an empty set from a folder that does not exist.
        if (supplierName != MyClassifications &&
            (set.isNull() || !QFileInfo(set.path()).isDir() || !isPathInsideFolder(set.path(), setsFolder)))
            return StatusSetInconsistent;
        releaseUnusedSetParts();
        // The set's files are read as one: no other program replaces them meanwhile.
        const SetFolderReading reading(setsFolder, set.path());
        const SetDiskState readState = SetDiskState::of(set.path());
        int twoDStatus = 0;
        SupplierDef* fresh = readSetFolder(set, &twoDStatus);
        ZELK_CHECK_PTR(fresh);
        // Everything is read and checked before the set in memory is replaced: on a failure it
        // stays, with its unsaved edits.
        int status = twoDStatus;
        if (status == 0) {
            IRuleTableSet* tableSet = fresh->getTableSet();
            status = tableSet ? tableSet->load(set.path(), false) : StatusInternal;
            if (!tableSet)
                logFailedCheck("(tableSet != NULL)", __FILE__, __LINE__);
        }
        if (status != 0) {
            destroySet(fresh);
            return ZELK_RECORD(status);
        }
        if (!verifyCandidate(supplierName, fresh)) {
            destroySet(fresh);
            return StatusSetInconsistent;
        }
        SupplierDef* old = mAllSuppliers.value(supplierName, nullptr);
        const bool becomesCurrent = currentSupplier == nullptr || (old && currentSupplier == old);
        installSet(supplierName, fresh);
        mDiskStates.insert(supplierName, readState);
        if (becomesCurrent)
            currentSupplier = fresh;
        fresh->resetModified();
        return 0;
    });
}

bool Database::createSupplierFrom(const QString& sourceName, const QString& newName)
{
    if (mAllSuppliers.contains(newName))
        return false;
    // Set names differ in more than letter case: "MY CLASSIFICATIONS" would be a second built-in.
    const QStringList held = mAllSuppliers.keys();
    if (std::any_of(held.begin(), held.end(),
                    [&](const QString& name) { return name.compare(newName, Qt::CaseInsensitive) == 0; })) {
        gen__log_write("NONE", "Can't create classification set %s: a set of that name exists",
                       newName.toLocal8Bit().constData());
        return false;
    }
    // The source's folder is read and the new name becomes a folder of the sets folder when the
    // set is saved: both are held to the rule of every set folder, once, here.
    QString setsFolder;
    if (getRulesFolder(setsFolder) != 0)
        return false;
    const SetFolder source = sourceName.isEmpty() ? SetFolder() : SetFolder::of(sourceName, setsFolder);
    if (!sourceName.isEmpty() && source.isNull()) {
        gen__log_write("NONE", "Can't copy classification set %s: not a name for a set folder",
                       sourceName.toLocal8Bit().constData());
        return false;
    }
    // A source that is no set would give a set of the installation's defaults under its name.
    if (!sourceName.isEmpty() && !getSupplierNames().contains(sourceName)) {
        gen__log_write("NONE", "Can't copy classification set %s: there is no set of that name",
                       sourceName.toLocal8Bit().constData());
        return false;
    }
    // Its files are read as one (which puts back what an interrupted save left in the folder):
    // a folder that a link takes out of the sets folder is read on no road.
    if (!source.isNull() && sourceName != MyClassifications && !isPathInsideFolder(source.path(), setsFolder)) {
        gen__log_write("NONE", "Can't copy classification set %s: its folder lies outside the sets folder",
                       sourceName.toLocal8Bit().constData());
        return false;
    }
    const SetFolder target = SetFolder::of(newName, setsFolder);
    if (target.isNull()) {
        gen__log_write("NONE", "Can't create classification set %s: not a name for a set folder",
                       newName.toLocal8Bit().constData());
        return false;
    }
    // Nor may a set folder of that name exist on disk: the copy's first save would write into it.
    if (setFolderEntryExists(setsFolder, newName)) {
        gen__log_write("NONE", "Can't create classification set %s: a set folder of that name exists",
                       newName.toLocal8Bit().constData());
        return false;
    }
    releaseUnusedSetParts();
    // The source's files are read as one, its tables too.
    const SetFolderReading reading(setsFolder, source.isNull() ? setsFolder : source.path());
    SupplierDef* created = readSupplierFolder(source);
    if (!created)
        return false;
    created->setName(newName);
    // The copy's first save writes the source's attribute-assignment tables into its own folder.
    if (!source.isNull())
        guarded(0, [&] {
            lifecycle::takeAllTables(created->getTableSet(), source.path());
            return 0;
        });
    installSet(newName, created);
    // No folder of the name: one that appears before the copy is saved is another program's.
    mDiskStates.insert(newName, SetDiskState::of(target.path()));
    lifecycle::markTechnologyUnchanged(created);
    return true;
}

int Database::readTwoDTables(TwoDTableDataSet* tableDataSet, const QString& supplierName)
{
    ZELK_CHECK_AS(tableDataSet != nullptr, "tableDataSet != 0", StatusInternal);
    if (!storedFileExists(kTwoDTablesFile, supplierName, QString(), DefaultPolicy))
        return 0;
    ZELK_STATUS(readEntityFile(tableDataSet, kTwoDTablesFile, supplierName, QString()));
    return 0;
}

int Database::readSupplierTwoDTables(const QString& supplierName)
{
    SupplierDef* supplier = getSupplier(supplierName);
    ZELK_CHECK_AS(isPresent(supplier), "supplier != 0", StatusInternal);
    return readTwoDTables(twoDTablesOf(supplier->getRuleSet()), supplier->getName());
}

int Database::saveSupplier(const QString& supplierName, int /*part*/, const QString& targetName,
                           const QString& targetBase)
{
    using namespace lifecycle;
    return guardedStatus([&] {
        ZELK_CHECK_AS(mAllSuppliers.contains(supplierName), "(mAllSuppliers.contains(name))", StatusInternal);
        SupplierDef* supplier = mAllSuppliers.value(supplierName);
        ZELK_ASSERT_AS(isPresent(supplier), "(L_PTR(supplier))", StatusInternal);
        // A target is one folder of the base; "." (the sets folder) is only ever chosen here.
        if (!targetName.isEmpty() && !isSafeSetName(targetName)) {
            gen__log_write("NONE", "Can't save classification set %s as %s: not a name for a set folder",
                           supplierName.toLocal8Bit().constData(), targetName.toLocal8Bit().constData());
            return StatusInternal;
        }
        QString writeName = targetName.isEmpty() ? supplierName : targetName;
        if (targetName.isEmpty() && supplierName == MyClassifications)
            writeName = QStringLiteral(".");
        static int saveCount = 0;
        gen__log_write("NONE", "------------- Number of saves =  %d for supplier %s", saveCount++,
                       supplierName.toLocal8Bit().constData());

        // No other program reads or writes the sets while the set's files are replaced, as one:
        // a save that fails, or is killed, leaves the files as they were.
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
        ZELK_STATUS(lock.status());
        const QString folder =
            QDir::cleanPath(getSupplierFolder(writeName, targetBase.isEmpty() ? setsFolder : targetBase));
        const bool own = targetName.isEmpty() && targetBase.isEmpty();
        // A save into the set's own folder writes only the files whose text changed; a save that
        // makes the set somewhere else (another name or base, or a copy not yet on disk) writes
        // it whole.
        const bool wholeSet = !own || !QFileInfo(folder).isDir();
        if (own)
            ZELK_STATUS(refuseChangedOnDisk(supplierName, folder));
        IRuleTableSet* tableSet = supplier->getTableSet();
        ZELK_ASSERT((tableSet != NULL));
        const QList<int> replacedTables = tableSet->replacedTables();
        SetFilesUpdate update(folder);
        int status = update.begin();
        if (status == 0)
            status = writeSupplierFiles(supplier, folder, !own, wholeSet);
        if (status == 0)
            status = update.commit();
        if (status != 0) {
            // The set stays as unsaved as it was, tables included.
            tableSet->markReplaced(replacedTables);
            gen__log_write("ERROR", "Can't save classification set %s in %s: its files there stay as they were",
                           supplierName.toLocal8Bit().constData(), QFile::encodeName(folder).constData());
            return ZELK_RECORD(status);
        }
        if (own)
            mDiskStates.insert(supplierName, SetDiskState::of(folder));
        supplier->resetModified();
        return 0;
    });
}

int Database::saveSupplierVariables(const QString& supplierName)
{
    using namespace lifecycle;
    ZELK_CHECK_AS(mAllSuppliers.contains(supplierName), "(mAllSuppliers.contains(name))", StatusInternal);
    SupplierDef* supplier = mAllSuppliers.value(supplierName);
    ErfVarRef* variables = isPresent(supplier) ? supplier->getVariables() : nullptr;
    ZELK_CHECK_AS(variables != nullptr, "(erfVarRef != NULL)", StatusInternal);
    // An unchanged set leaves its file as it is.
    if (!variables->isModified())
        return 0;
    // The road of a whole save, for one file: the sets folder locked, another program's change
    // refused, the file replaced whole, and the set's files remembered as this program left them
    // (so that the set's next save does not take them for another program's).
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    const QString writeName = supplierName == MyClassifications ? QStringLiteral(".") : supplierName;
    const QString folder = QDir::cleanPath(getSupplierFolder(writeName, QString()));
    ZELK_STATUS(refuseChangedOnDisk(supplierName, folder));
    if (variables->getTag().isEmpty())
        variables->setTag(kVariablesRoot);
    SetFilesUpdate update(folder);
    int status = update.begin();
    if (status == 0)
        status = saveEntityFile(variables, kVariablesFile, writeName, QString(), 0, DefaultPolicy);
    if (status == 0)
        status = update.commit();
    if (status != 0) {
        gen__log_write("ERROR",
                       "Can't save the analysis variables of classification set %s in %s: its files there "
                       "stay as they were",
                       supplierName.toLocal8Bit().constData(), QFile::encodeName(folder).constData());
        return ZELK_RECORD(status);
    }
    mDiskStates.insert(supplierName, SetDiskState::of(folder));
    variables->clearModified(false);
    return 0;
}

int Database::refuseChangedOnDisk(const QString& supplierName, const QString& folder)
{
    // What an interrupted save of another program left is undone first: its old files count.
    if (hasUnfinishedUpdate(folder))
        recoverSetFolder(folder);
    const auto known = mDiskStates.find(supplierName);
    const QString changed = known == mDiskStates.end() ? QString() : known.value().difference(SetDiskState::of(folder));
    if (changed.isEmpty())
        return 0;
    const QString message =
        QStringLiteral(
            "The classification set \"%1\" was not saved: %2 in %3 was changed by another program "
            "after the set was read. Read the set again to see those changes, or save it under another name.")
            .arg(supplierName, changed, folder);
    throw InternalException(StatusFileProblem, message);
}

int Database::writeSupplierFiles(SupplierDef* supplier, const QString& folder, bool elsewhere, bool wholeSet)
{
    using namespace lifecycle;
    // Every file goes to the folder written to, the target's when one is given: the folder as
    // it stands, without a set name to append and without asking the host again.
    const QString asIs;
    ZELK_STATUS(saveEntityFile(supplier->getRuleSet(), kRuleSetFile, asIs, folder, 0, DefaultPolicy));
    // A set without two-dimensional tables and without their file keeps having none: a missing
    // file reads as no tables.
    if (TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet()))
        if (wholeSet || !tables->isEmpty() || storedFileExists(kTwoDTablesFile, asIs, folder, DefaultPolicy))
            ZELK_STATUS(saveEntityFile(tables, kTwoDTablesFile, asIs, folder, 0, DefaultPolicy));
    if (FactorDefSet* factors = supplier->getFactorDefSet())
        ZELK_STATUS(saveEntityFile(factors, kFactorsFile, asIs, folder, 0, DefaultPolicy));
    if (CSupplierTechnologyTypes* types = supplier->getTechnologyTypes())
        ZELK_STATUS(saveEntityFile(types, kTechnologyFile, asIs, folder, 0, DefaultPolicy));
    ZELK_STATUS(saveSetRuleFile(asIs, supplier->getCompTypes(), kCompTypesFile, folder, wholeSet));
    ZELK_STATUS(saveSetRuleFile(asIs, supplier->getSolderingTypes(), kLeadRulesFile, folder, wholeSet));
    IRuleTableSet* tableSet = supplier->getTableSet();
    if (elsewhere)
        takeAllTables(tableSet, getSupplierFolder(supplier->getName(), QString()));
    ZELK_STATUS(tableSet->save(folder, wholeSet));
    ErfVarRef* variables = supplier->getVariables();
    // In its own folder the variable values are written only when one of them changed.
    if (variables && variables->count() > 0 && (wholeSet || variables->isModified())) {
        if (variables->getTag().isEmpty())
            variables->setTag(kVariablesRoot);
        ZELK_STATUS(saveEntityFile(variables, kVariablesFile, asIs, folder, 0, DefaultPolicy));
    }
    return 0;
}

QString Database::extractSupplierZip(const QString& source, const SetFolder& target)
{
    using namespace lifecycle;
    return guarded(QString(), [&]() -> QString {
        if (target.isNull())
            return QString();
        const QByteArray sourcePath = QFile::encodeName(source);
        bool exists = false;
        const int existsStatus = gen__fs_is_file_path(sourcePath.constData(), &exists);
        if (existsStatus != 0)
            ZELK_RECORD(existsStatus);
        if (existsStatus != 0 || !exists)
            return QString();
        bool isFolder = false;
        const int folderStatus = gen__unix_path_is_dir(sourcePath.constData(), 2, &isFolder);
        if (folderStatus != 0) {
            ZELK_RECORD(folderStatus);
            isFolder = true;
        }
        const bool isZip = !isFolder && source.endsWith(QLatin1String(".zip"));

        // A zip file is unpacked into a fresh folder outside the sets folder, removed afterwards
        // (and, should this program be killed first, by the next one to load the sets).
        QString from = source;
        std::unique_ptr<TemporaryFolder> extraction;
        if (isZip) {
            extraction = std::make_unique<TemporaryFolder>("zelk-import-");
            if (extraction->path().isEmpty())
                return QString();
            char top[1024] = {};
            const int status =
                gen__fs_extract_zip_top(sourcePath.constData(), QFile::encodeName(extraction->path()).constData(), top);
            if (status != 0) {
                ZELK_RECORD(status);
                return QString();
            }
            from = QFile::decodeName(top);
        }
        const int copyStatus =
            gen__fs_copy_dir(QFile::encodeName(from).constData(), QFile::encodeName(target.path()).constData());
        extraction.reset();
        if (copyStatus != 0) {
            reportStatus(copyStatus, __FILE__, __LINE__);
            return QString();
        }
        return target.path();
    });
}

SupplierDef* Database::readImportedSupplier(const QString& folder, const QString& supplierName, QString& message,
                                            bool& loaded)
{
    using namespace lifecycle;
    try {
        ZELK_ASSERT_AS(!mAllSuppliers.contains(supplierName), "(!mAllSuppliers.contains(supplierName))",
                       StatusSetExists);
        if (!storedFileExists(kFactorsFile, QString(), folder, DefaultPolicy)) {
            message = missingFileMessage(392, kFactorsFile, "Failed to import Classification Set");
            return nullptr;
        }
        auto parts = std::make_shared<SetParts>();
        parts->factors = std::make_unique<FactorDefSet>();
        FactorDefSet* factors = parts->factors.get();
        ZELK_RAISE_ON_FAILURE(readEntityFile(factors, kFactorsFile, QString(), folder));
        createAssemblyProcessAreasFactor(factors);

        const QStringList userAttributes = getUserAttributes();
        QStringList unknown;
        for (const QString& name : factors->userAttributeFactorNames())
            if (!userAttributes.contains(name))
                unknown.append(name);
        if (!unknown.isEmpty()) {
            message = QStringLiteral("%1\n%2 %3")
                          .arg(catalogText(kComponent, 412,
                                           "Classification Set contains factors based on user attributes that do "
                                           "not match the current defined user attributes."),
                               catalogText(kComponent, 412, "User attributes:"), unknown.join(QLatin1Char(',')));
            return nullptr;
        }

        if (!storedFileExists(kTechnologyFile, QString(), folder, DefaultPolicy)) {
            message = missingFileMessage(427, kTechnologyFile, "Failed to import Classification Set");
            return nullptr;
        }
        auto types = std::make_unique<CSupplierTechnologyTypes>();
        ZELK_RAISE_ON_FAILURE(readEntityFile(types.get(), kTechnologyFile, QString(), folder));
        refreshPmcFactor(supplierName, factors, types.get());
        // The package types give the package-type factors their options before the rules that
        // use them are read, as when a set is read from its folder.
        std::unique_ptr<UlmarGenerics::LeadRulesSet> compTypes(readSetRuleFile(supplierName, kCompTypesFile, factors));

        auto ruleSet = std::make_unique<ConstraintRefSet>(factors, &mConstraintDefSet, &mCategoryDefSet);
        if (storedFileExists(kRuleSetFile, QString(), folder, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(ruleSet.get(), kRuleSetFile, QString(), folder));
        else
            message = missingFileMessage(448, kRuleSetFile, "was not found.\nConstaints will not be defined.");

        auto variables = std::make_unique<ErfVarRef>();
        variables->setTag(kVariablesRoot);
        ZELK_RAISE_ON_FAILURE(variables->readDefinitions(getSystemFolder() + "/" + kVariableDefinitionsFile));
        if (storedFileExists(kVariablesFile, QString(), folder, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(variables->readFromFile(folder + "/" + kVariablesFile, kVariablesRoot));

        auto supplier =
            std::make_unique<SupplierDef>(ruleSet.release(), types.get(), variables.release(), supplierName);
        types.release();
        supplier->setCompTypes(compTypes.release());
        if (storedFileExists(kTwoDTablesFile, QString(), folder, DefaultPolicy)) {
            TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet());
            ZELK_ASSERT_AS(tables != nullptr, "tables != NULL", StatusInternal);
            ZELK_RAISE_ON_FAILURE(readEntityFile(tables, kTwoDTablesFile, QString(), folder));
        }
        loaded = true;
        mSetParts.insert(supplier.get(), parts);
        return supplier.release();
    } catch (...) {
        reportCurrentException();
        loaded = false;
        return nullptr;
    }
}

int Database::importSupplier(const QString& source, const QString& supplierName, QString& message, bool& loaded)
{
    using namespace lifecycle;
    return guardedStatus([&] {
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        // The name becomes a folder of the sets folder.
        const SetFolder target = SetFolder::of(supplierName, setsFolder);
        if (target.isNull()) {
            gen__log_write("NONE", "Can't import classification set %s: not a name for a set folder",
                           supplierName.toLocal8Bit().constData());
            return StatusInternal;
        }
        const QStringList held = mAllSuppliers.keys();
        const bool inMemory = std::any_of(held.begin(), held.end(), [&](const QString& name) {
            return name.compare(supplierName, Qt::CaseInsensitive) == 0;
        });
        // No other program makes a set of the name while this one is made and read.
        const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
        ZELK_STATUS(lock.status());
        // A set on disk is never overwritten or merged into, whatever its letter case.
        if (inMemory || setFolderEntryExists(setsFolder, supplierName))
            return StatusSetExists;
        releaseUnusedSetParts();
        const QString folder = extractSupplierZip(source, target);
        if (folder.isEmpty())
            return ZELK_RECORD(StatusInternal);
        loaded = true;
        SupplierDef* created = readImportedSupplier(folder, supplierName, message, loaded);
        if (!created) {
            removeCreatedFolder(folder);
            return ZELK_RECORD(StatusInternal);
        }
        installSet(supplierName, created);
        bool verified = false;
        guardedRun([&] { verified = verifySupplier(supplierName); });
        if (!verified) {
            logFailedCheck("verifySupplier ( name )", __FILE__, __LINE__);
            mAllSuppliers.remove(supplierName);
            if (currentSupplier == created)
                currentSupplier = nullptr;
            destroySet(created);
            removeCreatedFolder(folder);
            return StatusSetInconsistent;
        }
        mDiskStates.insert(supplierName, SetDiskState::of(folder));
        return 0;
    });
}

QStringList Database::getUserAttributes()
{
    if (!mUserAttributes.isEmpty())
        return mUserAttributes;
    QStringList found;
    try {
        for (int entityType : {1, 2, 8}) {
            QList<FactorName> records;
            ZELK_RAISE_ON_FAILURE(getAttributeFactorNames(entityType, records));
            for (const FactorName& record : records) {
                bool user = false;
                const QByteArray name = record.getName().toLocal8Bit();
                ZELK_RAISE_ON_FAILURE(zelk__proxy_is_user_attr(entityType, name.constData(), &user));
                if (user && !found.contains(record.getName()))
                    found.append(record.getName());
            }
        }
    } catch (...) {
        // Only a complete list is remembered: the next call asks the host again.
        reportCurrentException();
        return found;
    }
    mUserAttributes = found;
    return mUserAttributes;
}

int Database::getAttributeFactorNames(int entityType, QList<FactorName>& list)
{
    return guardedStatus([&] {
        int attrId = -1;
        ZELK_STATUS(zelk__proxy_get_attr_id(&attrId));
        if (attrId < 0)
            logFailedCheck("attrId > -1", __FILE__, __LINE__);
        if (mExcludedAttributes.isEmpty())
            mExcludedAttributes =
                lifecycle::readExcludedAttributes(getSystemFolder() + "/" + lifecycle::kExcludedAttributesFile);
        constexpr int JobStepLayerMask = 1 | 2 | 8;
        constexpr int TextAttribute = 1;
        // The host's walk starts before its first definition at -1 and ends with -1.
        int position = -1;
        for (;;) {
            void* element = nullptr;
            ZELK_STATUS(zelk__proxy_get_next_attr(attrId, 0, entityType, &position, &element));
            if (!element || position < 0)
                break;
            const auto* definition = static_cast<const KbnAttrDef*>(element);
            const QString name = QString::fromLocal8Bit(definition->name);
            if (mExcludedAttributes.contains(name) || (definition->ent_mask & JobStepLayerMask) == 0 ||
                (definition->ent_mask & entityType) == 0 || definition->type == TextAttribute)
                continue;
            list.append(FactorName(QString::fromLocal8Bit(definition->display), name, entityType));
        }
        return 0;
    });
}

int Database::exportSupplier(const QString& supplierName, const QString& zipPath, bool skipOverwriteQuestion)
{
    using namespace lifecycle;
    return guardedStatus([&] {
        const bool mine = supplierName == MyClassifications;
        // The path that is written is the one the user is asked about.
        QString finalZip = zipPath;
        if (mine) {
            const int nameStart = static_cast<int>(finalZip.lastIndexOf(QLatin1Char('/'))) + 1;
            finalZip = finalZip.left(nameStart) + finalZip.mid(nameStart).replace(QLatin1Char(' '), QLatin1Char('_'));
        }
        const QByteArray zip = QFile::encodeName(finalZip);
        if (!skipOverwriteQuestion) {
            const int status = gen__fs_check_overwrite(zip.constData());
            if (status == GEN_FS_OVERWRITE_DECLINED)
                return status;
            ZELK_STATUS(status);
        }
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        // A set folder is read only when it is one inside the sets folder: the reading below
        // puts back what an interrupted save left in it.
        const SetFolder set =
            mine ? SetFolder::of(supplierName, setsFolder) : checkedSetFolder(setsFolder, supplierName);
        if (set.isNull())
            return StatusInternal;
        // The zip holds the set's files as one save left them, not half of another's.
        const SetFolderReading reading(setsFolder, set.path());
        if (!mine) {
            ZELK_STATUS(gen__fs_create_zip(QFile::encodeName(set.path()).constData(), zip.constData()));
            return 0;
        }
        // The sets folder holds the other sets' folders: only its own files go into the zip,
        // written from where they are.
        std::vector<QByteArray> names;
        const QFileInfoList files = QDir(setsFolder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : files) {
            QString resolved;
            if (resolveStoredFile(file.fileName(), QString(), setsFolder, resolved, DefaultPolicy))
                names.push_back(QFile::encodeName(file.fileName()));
        }
        std::vector<const char*> pointers;
        pointers.reserve(names.size());
        for (const QByteArray& name : names)
            pointers.push_back(name.constData());
        const QByteArray top =
            QFile::encodeName(QString(MyClassifications).replace(QLatin1Char(' '), QLatin1Char('_')));
        const int status =
            gen__fs_create_zip_files(QFile::encodeName(setsFolder).constData(), pointers.data(),
                                     static_cast<int>(pointers.size()), top.constData(), zip.constData());
        if (status != 0)
            return ZELK_RECORD(status);
        return 0;
    });
}

QList<CTechnologyRule*> Database::getSupplierTechnologyRules(const QString& supplierName)
{
    return guarded(QList<CTechnologyRule*>(), [&] {
        ZELK_ASSERT_AS(mAllSuppliers.contains(supplierName), "(mAllSuppliers.contains(supplierName))", StatusInternal);
        SupplierDef* supplier = mAllSuppliers.value(supplierName);
        ZELK_ASSERT_AS(isPresent(supplier), "(L_PTR(supplier))", StatusInternal);
        return supplier->getAllRules();
    });
}

} // namespace ZELK
