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
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_modelcontext.h"
#include "zelk_proxy.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

namespace ZELK {

constexpr int StatusFileProblem = 876003;

namespace {

constexpr int StatusSetExists = 876004;

// The files of a classification set and of the installation, by their stored names.
const QString kRuleSetFile = QStringLiteral("RuleSet.xml");
const QString kTwoDTablesFile = QStringLiteral("TwoDTablesRuleSet.xml");
const QString kFactorsFile = QStringLiteral("FactorDefSet.xml");
const QString kTechnologyFile = QStringLiteral("TechnologySet.xml");
const QString kCompTypesFile = QStringLiteral("Comptype.xml");
const QString kLeadRulesFile = QStringLiteral("lead_rules.xml");
const QString kVariablesFile = QStringLiteral("variableRef.xml");
const QString kVariableDefinitionsFile = QStringLiteral("VariablesDefSet.xml");

// Spelling of the pointer checks in the log: "((ullong)(out) > 1000)".
using ullong = unsigned long long;

} // namespace

Database::Database() = default;

Database::~Database() { deleteSuppliers(); }

void Database::deleteSuppliers()
{
    currentSupplier = nullptr;
    qDeleteAll(mAllSuppliers);
    mAllSuppliers.clear();
}

SetRuleTables::~SetRuleTables() = default;

// ---- Folders ------------------------------------------------------------------------------

int Database::getRulesFolder(QString& out) { return readRulesFolder(out); }

int Database::getSupplierDir(QString& out)
{
    char folder[1024] = {};
    bool configured = false;
    ZELK_STATUS(gen__ulmar_zelk_supplier_dir(folder, &configured));
    out = configured ? QString::fromUtf8(folder) : QString();
    return 0;
}

QString Database::getSupplierFolder(const QString& supplierName, const QString& base)
{
    return guarded(QString(), [&] {
        QString folder = base;
        if (folder.isEmpty()) {
            const int status = getRulesFolder(folder);
            if (status != 0)
                throw InternalException(status);
        }
        if (!supplierName.isEmpty() && supplierName != MyClassifications)
            folder += "/" + supplierName;
        return folder;
    });
}

QString Database::getSupplierFilePath(const QString& fileName, const QString& supplierName, const QString& base)
{
    const QString folder = getSupplierFolder(supplierName, base);
    if (folder.isEmpty())
        return QString();
    return folder + "/" + fileName;
}

int Database::readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName,
                         bool switched)
{
    if (refusesLinkedFile(path, false))
        return ZELK_RECORD(StatusFileProblem);
    DatabaseDecryptor decryptor;
    UlmarGenerics::XmlHelper xml(switched ? &decryptor : nullptr, -1, nullptr);
    ZELK_STATUS(xml.openExitingFile(path));
    ZELK_STATUS(xml.startTraversion(rootNodeName));
    ZELK_STATUS(entity->readFromXML(xml));
    ZELK_STATUS(xml.endTraversionAndCloseDoc());
    return 0;
}

namespace {

// Where plain files are kept, a file missing in both forms is the plain one the user would add.
void logMissingFile(const QString& path) { gen__log_write("NONE", "Can't read file  %s ", path.toUtf8().constData()); }

} // namespace

int Database::readEntityFile(TaggedBaseEntity* out, const QString& fileName, const QString& supplierName,
                             const QString& folder)
{
    return guardedStatus([&] {
        ZELK_CHECK(((ullong)(out) > 1000));
        QString path = getSupplierFilePath(fileName, supplierName, folder);
        bool plainAllowed = false;
        const QString plainPath = path;
        const bool switched = applyEncPolicy(path, plainAllowed, DefaultPolicy);
        const QFileInfo fi(path);
        if (!fi.exists())
            logMissingFile(plainAllowed ? plainPath : path);
        ZELK_CHECK(fi.exists() == true);
        if (!hasPlainSuffix(path) && !path.endsWith(StoredSuffix, Qt::CaseInsensitive))
            return StatusInternal;
        return readEntity(out, path, out->getTag(), switched);
    });
}

int Database::readEntityFromPath(UlmarGenerics::XML_Interface* entity, const QString& fromPath,
                                 const QString& rootNodeName, int encPolicy)
{
    return guardedStatus([&] {
        ZELK_CHECK(fromPath.isEmpty() == false);
        ZELK_CHECK(((ullong)(entity) > 1000));
        QString path = fromPath;
        bool plainAllowed = false;
        const bool switched = applyEncPolicy(path, plainAllowed, encPolicy);
        if (!QFile::exists(path)) {
            logMissingFile(plainAllowed ? fromPath : path);
            return StatusFileProblem;
        }
        ZELK_CHECK_OR(rootNodeName.isEmpty() == false, StatusFileProblem);
        return readEntity(entity, path, rootNodeName, switched);
    });
}

bool Database::resolveStoredFile(const QString& fileName, const QString& supplierName, const QString& folder,
                                 QString& resolvedPath, int encPolicy)
{
    resolvedPath.clear();
    return guarded(false, [&] {
        const QString path = getSupplierFilePath(fileName, supplierName, folder);
        QString stored = path;
        bool plainAllowed = false;
        const bool switched = applyEncPolicy(stored, plainAllowed, encPolicy);
        if (plainAllowed) {
            if (QFile::exists(path))
                resolvedPath = path;
        } else if (switched && QFile::exists(stored)) {
            resolvedPath = stored;
        }
        return !resolvedPath.isEmpty();
    });
}

bool Database::storedFileExists(const QString& fileName, const QString& supplierName, const QString& folder,
                                int encPolicy)
{
    return guarded(false, [&] {
        QString path = getSupplierFilePath(fileName, supplierName, folder);
        if (QFile::exists(path))
            return true;
        bool plainAllowed = false;
        return applyEncPolicy(path, plainAllowed, encPolicy) && QFile::exists(path);
    });
}

int Database::saveEntityFile(TaggedBaseEntity* in, const QString& fileName, const QString& supplierName,
                             const QString& folder, int unitsCode, int encPolicy)
{
    return guardedStatus([&] {
        const QString path = getSupplierFilePath(fileName, supplierName, folder);
        QString stored = path;
        bool plainAllowed = false;
        const bool switched = applyEncPolicy(stored, plainAllowed, encPolicy);
        const QString target = !plainAllowed && switched ? stored : path;
        ZELK_STATUS(writeEntityFile(in, target, supplierName, folder, unitsCode, plainAllowed, switched));
        // Only an ".xml" name has a stored variant; other names are written plainly, once.
        if ((!switched || plainAllowed) && hasPlainSuffix(path))
            ZELK_STATUS(writeEntityFile(in, storedVariantPath(path), supplierName, folder, unitsCode, false, true));
        return 0;
    });
}

int Database::writeEntityFile(TaggedBaseEntity* in, const QString& path, const QString& supplierName,
                              const QString& folder, int unitsCode, bool plainAllowed, bool switched)
{
    return guardedStatus([&] {
        ZELK_CHECK(((ullong)(in) > 1000));
        if (path.isEmpty()) {
            gen__log_write("NONE", "Can't write file  %s ", path.toUtf8().constData());
            return StatusFileProblem;
        }
        DatabaseEncryptor encryptor;
        UlmarGenerics::XmlHelper xml(!plainAllowed && switched ? &encryptor : nullptr, -1, nullptr);
        ZELK_STATUS(xml.setGlobalUnits(unitsCode));
        ZELK_STATUS(xml.createNewDoc(in->getTag()));
        ZELK_STATUS(in->writeToXML(xml));
        // A file of a set being saved goes to the save's hidden folder, which exists.
        const QString setFolder = getSupplierFilePath(QString(), supplierName, folder);
        if (!SetFilesUpdate::isStaged(path) && !QDir(setFolder).exists() && !QDir().mkpath(setFolder)) {
            logStorageFailure("create folder", QDir::cleanPath(setFolder), systemReason(errno));
            return StatusFileProblem;
        }
        if (refusesLinkedFile(path, true))
            return ZELK_RECORD(StatusFileProblem);
        ZELK_STATUS(xml.saveAndCloseDoc(SetFilesUpdate::stagedPath(path)));
        return 0;
    });
}

// ---- Rule-table files and the stages file -------------------------------------------------

namespace {

constexpr int StatusSystemRuleTables = 876051;
const QString kStagesFile = QStringLiteral("RuleStagesSet.xml");

// Table names by type; the prefixes ruleTableTypeFromName recognises, in its order.
const QStringList& ruleTableNames()
{
    static const QStringList names = {
        QStringLiteral("Component"), QStringLiteral("Fiducial"),   QStringLiteral("Restrictions"),
        QStringLiteral("Testpoint"), QStringLiteral("Holes"),      QStringLiteral("Ignore"),
        QStringLiteral("Comptype"),  QStringLiteral("lead_rules"),
    };
    return names;
}

bool isTableSetType(int type) { return type >= DprsComponents && type < DprsTableCount; }

// The stages object of the process; a replaced one is forgotten, not destroyed, because the
// editors may still hold it.
AnalysisStages* currentStages = nullptr;

} // namespace

int Database::ruleTableTypeFromName(const QString& name)
{
    if (name.isEmpty())
        return 0;
    const QStringList& names = ruleTableNames();
    bool found = false;
    int type = 0;
    for (int i = 0; i < names.size() && !found; ++i) {
        if (name.startsWith(names.at(i), Qt::CaseInsensitive)) {
            found = true;
            type = i;
        }
    }
    ZELK_ASSERT((found == true));
    return type;
}

QString Database::ruleTableTypeName(int type)
{
    return isTableSetType(type) ? ruleTableNames().at(type) : ruleTableNames().at(0);
}

SetRuleTables* Database::findSetRuleTables(const QString& setName) { return mAllSuppliers.value(setName, nullptr); }

QString Database::currentSetName() { return currentSupplier ? currentSupplier->getName() : QString(); }

int Database::analysisStagesObject(AnalysisStages*& out, bool recreate)
{
    return SupplierDef::getAnalysisStagesObject(*this, out, recreate);
}

SetRuleTables* Database::requireSet(const QString& setName)
{
    SetRuleTables* supplier = findSetRuleTables(setName);
    ZELK_ASSERT((supplier != NULL));
    return supplier;
}

IRuleTableSet* Database::requireTableSet(const QString& setName)
{
    IRuleTableSet* tableSet = requireSet(setName)->getTableSet();
    ZELK_ASSERT((tableSet != NULL));
    return tableSet;
}

QString Database::resolveRuleFilePath(const QString& setName, const QString& fileName, int mode, bool fallBack)
{
    return guarded(QString(), [&] {
        // An empty folder stands for the system folder, never for the file-system root.
        const auto formOf = [mode, &fileName](const QString& folder) {
            QString path = folder + "/" + fileName;
            QString stored = path;
            bool plainAllowed = false;
            const bool switched = applyEncPolicy(stored, plainAllowed, DefaultPolicy);
            if (switched && (mode == 0 || !plainAllowed))
                path = stored;
            return path;
        };
        const QString systemFolder = getSystemFolder();
        QString base;
        if (!setName.isEmpty()) {
            base = getSupplierFolder(setName, QString());
        } else {
            const QString current = fallBack ? QString() : currentSetName();
            base = current.isEmpty() ? systemFolder : getSupplierFolder(current, QString());
        }
        if (base.isEmpty())
            base = systemFolder;
        const QString path = formOf(base);
        if (QFile::exists(path))
            return path;
        return fallBack ? formOf(systemFolder) : QString();
    });
}

UlmarGenerics::LeadRulesSet* Database::loadSetRuleFile(const QString& setName, const QString& fileName, bool fallBack)
{
    const QString path = resolveRuleFilePath(setName, fileName, 0, fallBack);
    if (path.isEmpty() || !QFile::exists(path))
        return nullptr;
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&] {
        if (refusesLinkedFile(path, false))
            raiseStatus(StatusFileProblem, __FILE__, __LINE__);
        UlmarGenerics::LeadRulesSet* loaded = nullptr;
        ZELK_RAISE_ON_FAILURE(gen__rules_load(path.toLocal8Bit().constData(), &loaded));
        std::unique_ptr<UlmarGenerics::LeadRulesSet> table(loaded);
        if (!setName.isEmpty())
            ZELK_RAISE_ON_FAILURE(
                gen__rules_update_definitions(table.get(), getSystemRuleTable(ruleTableTypeFromName(fileName))));
        return table.release();
    });
}

UlmarGenerics::LeadRulesSet* Database::readSetRuleFile(const QString& setName, const QString& fileName,
                                                       FactorDefSet* factorSet)
{
    UlmarGenerics::LeadRulesSet* table = loadSetRuleFile(setName, fileName, true);
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&] {
        ZELK_ASSERT((table != NULL));
        if (!LeadRuleSetGeneral::create(fileName, table)->validate())
            gen__log_write("ERROR", "Table validator has failed in validating %s", fileName.toLocal8Bit().constData());
        if (factorSet)
            factorSet->refreshPackageTypeFactors(getPackageTypeNamesOf(table), true);
        return table;
    });
}

int Database::readSystemRuleTables(const QString& /*systemFolder*/)
{
    // Read once for the life of the database.
    if (mTableSet)
        return 0;
    mCompTypes.reset(readSetRuleFile(QString(), kCompTypesFile, nullptr));
    mSolderingTypes.reset(readSetRuleFile(QString(), kLeadRulesFile, nullptr));
    mTableSet = std::make_unique<IRuleTableSet>();
    mTableSet->load(QString(), false);
    return mCompTypes || mSolderingTypes ? 0 : ZELK_RECORD(StatusSystemRuleTables);
}

int Database::saveSetRuleFile(const QString& setName, UlmarGenerics::LeadRulesSet* table, const QString& fileName,
                              const QString& base)
{
    if (!table)
        return 0;
    const QString path = getSupplierFilePath(fileName, setName, base);
    ZELK_CHECK(path.isEmpty() == false);
    QString stored = path;
    bool plainAllowed = false;
    const bool switched = applyEncPolicy(stored, plainAllowed, DefaultPolicy);
    if (refusesLinkedFile(path, true) || refusesLinkedFile(storedVariantPath(path), true))
        return ZELK_RECORD(StatusFileProblem);
    // A set being saved gets its files in the save's hidden folder.
    const auto target = [](const QString& file) { return SetFilesUpdate::stagedPath(file).toLocal8Bit(); };
    if (!plainAllowed && switched) {
        ZELK_STATUS(gen__rules_save(table, target(stored).constData(), true));
        return 0;
    }
    ZELK_STATUS(gen__rules_save(table, target(path).constData(), false));
    ZELK_STATUS(gen__rules_save(table, target(storedVariantPath(path)).constData(), true));
    return 0;
}

int Database::saveCompTypes(const QString& setName)
{
    SetRuleTables* supplier = findSetRuleTables(setName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", StatusInternal);
    return saveSetRuleFile(setName, supplier->getCompTypes(), kCompTypesFile);
}

int Database::saveLeadRules(const QString& setName)
{
    SetRuleTables* supplier = findSetRuleTables(setName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", StatusInternal);
    return saveSetRuleFile(setName, supplier->getSolderingTypes(), kLeadRulesFile);
}

QStringList Database::getPackageTypeNamesOf(const UlmarGenerics::LeadRulesSet* table)
{
    QStringList names;
    try {
        if (table) {
            names = gen__rules_get_value_list(table, "", "Alias");
        } else {
            char** texts = nullptr;
            int count = 0;
            ZELK_RAISE_ON_FAILURE(kbn__eda_get_mrk_pkg_types(&texts, &count));
            for (int i = 0; i < count; ++i)
                names.append(QString::fromLocal8Bit(texts[i] ? texts[i] : ""));
            gen__str_list_text_free(texts, count);
        }
    } catch (...) {
        reportCurrentException();
    }
    names.removeAll(QStringLiteral("*"));
    return names;
}

QStringList Database::getPackageTypeNames(const QString& setName)
{
    SetRuleTables* supplier = guarded(static_cast<SetRuleTables*>(nullptr), [&] { return requireSet(setName); });
    if (!supplier)
        return QStringList();
    return getPackageTypeNamesOf(supplier->getCompTypes());
}

UlmarGenerics::LeadRulesSet* Database::getRuleTable(const QString& setName, int type)
{
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&]() -> UlmarGenerics::LeadRulesSet* {
        SetRuleTables* supplier = requireSet(setName);
        if (type == CompTypesTable)
            return supplier->getCompTypes();
        if (type == LeadRulesTable)
            return supplier->getSolderingTypes();
        IRuleTableSet* tableSet = supplier->getTableSet();
        ZELK_ASSERT((tableSet != NULL));
        return tableSet->reloadTable(getSupplierFolder(setName, QString()), type);
    });
}

UlmarGenerics::LeadRulesSet* Database::getSystemRuleTable(int type)
{
    if (type == CompTypesTable)
        return mCompTypes.get();
    if (type == LeadRulesTable)
        return mSolderingTypes.get();
    return mTableSet ? mTableSet->reloadTable(QString(), type) : nullptr;
}

void Database::replaceRuleTable(const QString& setName, UlmarGenerics::LeadRulesSet* table, int type)
{
    guarded(0, [&] {
        SetRuleTables* supplier = requireSet(setName);
        // Storing the table held already must not destroy it.
        if ((type == CompTypesTable && table == supplier->getCompTypes()) ||
            (type == LeadRulesTable && table == supplier->getSolderingTypes()))
            return 0;
        if (type == CompTypesTable) {
            // The host holds the set's package-type table (its export hands the object out), so
            // the held object takes the new content and stays where it is.
            std::unique_ptr<UlmarGenerics::LeadRulesSet> replacement(table);
            if (UlmarGenerics::LeadRulesSet* held = supplier->getCompTypes())
                *held = *replacement;
            else
                supplier->setCompTypes(replacement.release());
        } else if (type == LeadRulesTable) {
            std::unique_ptr<UlmarGenerics::LeadRulesSet> previous(supplier->getSolderingTypes());
            supplier->setSolderingTypes(table);
        } else {
            IRuleTableSet* tableSet = supplier->getTableSet();
            ZELK_ASSERT((tableSet != NULL));
            tableSet->replaceTable(table, type);
        }
        return 0;
    });
}

int Database::readRuleTable(const QString& setName, int type, const TextPairList& pairs, TextPairList& results,
                            const QString& tableName)
{
    return guarded(0, [&] {
        ZELK_ASSERT_AS(isTableSetType(type), "(type != type)", StatusInternal);
        IRuleTableSet* tableSet = requireTableSet(setName);
        return tableSet->query(getSupplierFolder(setName, QString()), type, pairs, results, tableName);
    });
}

QList<UlmarGenerics::Condition*> Database::getRuleTableEntries(const QString& setName, int type)
{
    return guarded(QList<UlmarGenerics::Condition*>(), [&] {
        ZELK_ASSERT_AS(isTableSetType(type), "(type != type)", StatusInternal);
        IRuleTableSet* tableSet = requireTableSet(setName);
        return tableSet->getConditionList(getSupplierFolder(setName, QString()), type);
    });
}

int Database::getRuleTableConditionNames(const QString& setName, int type, QStringList& names)
{
    return guarded(0, [&] {
        IRuleTableSet* tableSet = requireTableSet(setName);
        ZELK_STATUS(tableSet->load(getSupplierFolder(setName, QString()), false));
        return tableSet->getConditions(type, names);
    });
}

QList<UlmarGenerics::Term*> Database::getConditionTerms(const QString& setName, int type, const QString& conditionName)
{
    return guarded(QList<UlmarGenerics::Term*>(), [&] {
        IRuleTableSet* tableSet = requireTableSet(setName);
        // The table is read when it has not been yet, so that its terms can be had.
        tableSet->getRuleSet(getSupplierFolder(setName, QString()), type);
        return tableSet->getConditionTerms(type, conditionName);
    });
}

QList<UlmarGenerics::LeadRule*> Database::getStandardRules(const QString& setName, int type,
                                                           const QString& conditionName)
{
    return guarded(QList<UlmarGenerics::LeadRule*>(), [&] {
        IRuleTableSet* tableSet = requireTableSet(setName);
        tableSet->getRuleSet(getSupplierFolder(setName, QString()), type);
        return tableSet->getStandardRules(type, conditionName);
    });
}

int Database::readStages(AnalysisStages* stages)
{
    return guardedStatus([&] {
        ZELK_CHECK_AS(stages != nullptr, "stages != 0", StatusInternal);
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        QString resolved;
        const bool inSetsFolder =
            resolveStoredFile(kStagesFile, QString(), setsFolder, resolved, EncryptedAndDecrypted) ||
            resolveStoredFile(kStagesFile, QString(), setsFolder, resolved, EncryptedOnly);
        // The ".xml" name: the policy itself turns to the ".adm" form when only that exists.
        const QString path = (inSetsFolder ? setsFolder : getSystemFolder()) + "/" + kStagesFile;
        ZELK_STATUS(readEntityFromPath(stages, path, stages->getTag(), EncryptedAndDecrypted));
        stages->setModified(false);
        return 0;
    });
}

int Database::saveStages(AnalysisStages* /*stages*/)
{
    AnalysisStages* aStages = getStages();
    ZELK_CHECK_AS(aStages != nullptr, "aStages != 0", StatusInternal);
    QString setName;
    QString unitsText;
    if (!currentStagesHeader(setName, unitsText))
        setName.clear();
    aStages->setFileHeader(setName, unitsText);
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    return saveEntityFile(aStages, kStagesFile, QString(), QString(), 0, EncryptedAndDecrypted);
}

bool Database::currentStagesHeader(QString& setName, QString& unitsText)
{
    SupplierDef* current = getCurrentSupplier();
    ConstraintRefSet* rules = current ? current->getRuleSet() : nullptr;
    if (!rules)
        return false;
    setName = current->getName();
    unitsText = rules->data()->getUnitsText();
    return true;
}

AnalysisStages* Database::getStages()
{
    return guarded(static_cast<AnalysisStages*>(nullptr), [&] {
        AnalysisStages* stages = nullptr;
        ZELK_RAISE_ON_FAILURE(analysisStagesObject(stages, false));
        return stages;
    });
}

int Database::resetStages()
{
    AnalysisStages* stages = nullptr;
    if (analysisStagesObject(stages, true) == 0 && stages)
        stages->setModified(false);
    return 0;
}

// ---- The classification set object -----------------------------------------------------

namespace {

const QString kStandardTable = QStringLiteral("STANDARD");

} // namespace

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

SupplierDef::~SupplierDef()
{
    // The rule set's data must not ask a set that is going away.
    if (mRuleSet && mRuleSet->data() && mRuleSet->data()->getSupplier() == this)
        mRuleSet->data()->setSupplier(nullptr);
    // A shared list stays whole; its connection to the rule set ends with the rule set.
    if (mTypeListOwnership == OwnTypeList)
        delete mTechTypes;
    delete mCompTypes;
    delete mSolderingTypes;
}

void SupplierDef::connectTypeList()
{
    if (!mRuleSet || !mTechTypes)
        return;
    // By signature, so that the rule set's slot is found however its class declares it.
    QObject::connect(mTechTypes, SIGNAL(classificationListChanged(QString&, QStringList&)), mRuleSet.get(),
                     SLOT(onFactorChanged(QString&, QStringList&)), Qt::UniqueConnection);
}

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

bool SupplierDef::addType(CTechnologyType* type)
{
    if (!type)
        return false;
    if (mTechTypes && mTechTypes->hasType(type->getName()))
        return false;
    if (!mTechTypes) {
        mTechTypes = new CSupplierTechnologyTypes();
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

void SupplierDef::setRuleEnabled(const QString& ruleName, bool enabled)
{
    if (!mTechTypes)
        return;
    for (CTechnologyType* type : mTechTypes->getTypes())
        if (CTechnologyRule* rule = type->getRule(ruleName))
            rule->setEnabled(enabled);
}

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

bool SupplierDef::isModified()
{
    return guarded(false, [&] {
        ConstraintRefSetData* data = mRuleSet ? mRuleSet->data() : nullptr;
        if (!data)
            return false;
        if (data->isModified(QString()))
            return true;
        if (AnalysisStages* stages = currentAnalysisStages(); stages && stages->isModified())
            return true;
        if (FactorDefSet* factors = getFactorDefSet(); factors && factors->isChanged())
            return true;
        if (isTechnologyChanged())
            return true;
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

QStringList SupplierDef::technologyFactorAttributes(int evalMethod)
{
    return guarded(QStringList(), [&] {
        QStringList attributes;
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

int SupplierDef::getAnalysisStagesObject(Database& reader, AnalysisStages*& out, bool recreate)
{
    if (!recreate && currentStages) {
        out = currentStages;
        return 0;
    }
    // A replaced stages object stays alive for whoever still holds it (an open editor); it is
    // kept with the process, like the current one.
    if (currentStages) {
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

// ---- Validators of freshly read rule tables -----------------------------------------------

LeadRuleSetGeneral::~LeadRuleSetGeneral() = default;

bool LeadRuleSetGeneral::validate() { return true; }

std::unique_ptr<LeadRuleSetGeneral> LeadRuleSetGeneral::create(const QString& fileName,
                                                               UlmarGenerics::LeadRulesSet* table)
{
    if (fileName == ZELK::kCompTypesFile)
        return std::make_unique<LeadRuleSetPackage>(fileName, table);
    if (fileName == ZELK::kLeadRulesFile)
        return std::make_unique<LeadRuleSetSoldering>(fileName, table);
    return std::make_unique<LeadRuleSetGeneral>(fileName, table);
}

bool LeadRuleSetPackage::validate() { return true; }

namespace {

bool countsMatches(int (*search)(const char*, int*), const QByteArray& option)
{
    int count = 0;
    return search(option.constData(), &count) == 0 && count > 0;
}

// Whether the parts library knows the option of the soldering term of that index.
bool solderingOptionKnown(int termIndex, const QString& option)
{
    const QByteArray text = option.toLocal8Bit();
    switch (termIndex) {
    case 0:
        return kbn__eda_get_pkg_lead_form_valid(text.constData()) == 0;
    case 1:
        return countsMatches(kbn__eda_search_extform_names, text);
    case 2:
        return countsMatches(kbn__eda_search_subtype2character, text);
    case 3:
        return countsMatches(kbn__eda_search_position_names, text);
    default:
        return countsMatches(kbn__eda_search_package_type, text);
    }
}

} // namespace

bool LeadRuleSetSoldering::validate()
{
    if (!mTable)
        return false;
    static const QStringList terms = {QStringLiteral("LeadType"), QStringLiteral("ExtLeadForm"),
                                      QStringLiteral("SubType"), QStringLiteral("LeadFormation"),
                                      QStringLiteral("PackageType")};
    QStringList termNames;
    for (const UlmarGenerics::TermDefinition& definition : mTable->getTermDefinitions())
        termNames.append(definition.name);
    for (const UlmarGenerics::Condition* condition : mTable->getConditionList()) {
        for (const QString& name : condition->getTermNames()) {
            if (!termNames.contains(name))
                termNames.append(name);
        }
    }
    bool valid = true;
    for (int i = 0; i < terms.size(); ++i) {
        const QByteArray term = terms.at(i).toLocal8Bit();
        if (!termNames.contains(terms.at(i))) {
            gen__log_write("NONE", "Term Name %s not found in Lead Table ", term.constData());
            valid = false;
            continue;
        }
        bool termValid = true;
        for (const QString& option : mTable->getTermOptionsByName(terms.at(i))) {
            if (!solderingOptionKnown(i, option)) {
                gen__log_write("NONE", "%s option name %s not found ", term.constData(),
                               option.toLocal8Bit().constData());
                termValid = false;
            }
        }
        if (!termValid) {
            gen__log_write("NONE", "Term Name %s option name mismatch ", term.constData());
            valid = false;
        }
    }
    return valid;
}

namespace ZELK {

// ================================================================================================
// The model and its start-up load
// ================================================================================================

namespace {

// Decides the applicability of the component-spacing categories by the kind of step.
class CompSpacingVirtualGroup : public ZELK::VirtualCategoryGroup {
public:
    CompSpacingVirtualGroup()
        : VirtualCategoryGroup("c2c",
                               {"ulmar_assembly_component_c2c", "ulmar_assembly_component_c2c_eda",
                                ".red_ulmar_assembly_component_c2c_dfa"},
                               {"c2c_mrk", "c2c_eda", "c2c_dfa"})
    {
    }

    bool isApplicable(const QString& categoryName, int stepId, ZELK::ConstraintRefSet* refSet) override
    {
        ZELK_ASSERT_AS(refSet != nullptr, "refSet != NULL", ZELK::StatusInternal);
        ZELK::ConstraintRefSetData* rules = refSet->data();
        if (!rules || rules->getRuleCount(categoryName) == 0)
            return false;
        bool partsLibrary = false;
        const int status = kbn__stp_is_mrk(stepId, &partsLibrary);
        if (status != 0)
            throw InternalException(status);
        if (categoryName == "ulmar_assembly_component_c2c")
            return partsLibrary;
        if (partsLibrary && rules->getRuleCount("ulmar_assembly_component_c2c") > 0)
            return false;
        if (categoryName == "ulmar_assembly_component_c2c_eda")
            return true;
        if (categoryName != ".red_ulmar_assembly_component_c2c_dfa")
            return false;
        if (rules->getRuleCount("ulmar_assembly_component_c2c_eda") > 0)
            return false;
        for (int argument : {0, 1}) {
            bool dfa = false;
            const int dfaStatus = kbn__stp_is_dfa(stepId, argument, &dfa);
            if (dfaStatus != 0)
                throw InternalException(dfaStatus);
            if (dfa || argument == 1)
                return dfa;
        }
        return false;
    }
};

constexpr int StatusNoSystemFolder = 876203;
constexpr int StatusSetInconsistent = 876052;

} // namespace

QString Database::getSamplesFolder()
{
    const char* root = gen__ulmar_get_epath();
    return QStringLiteral("%1/all/documentation/samples/adm_samples").arg(QString::fromUtf8(root ? root : ""));
}

SupplierDef* Database::getSupplier(const QString& supplierName) const
{
    if (supplierName.isEmpty())
        return currentSupplier;
    return mAllSuppliers.value(supplierName, nullptr);
}

int Database::load()
{
    const QString systemFolder = getSystemFolder();
    if (!QFileInfo(systemFolder).isDir()) {
        gen__log_write("NONE", "System folder  for ADM doesn't exist at location:  %s ",
                       systemFolder.toUtf8().constData());
        return ZELK_RECORD(StatusNoSystemFolder);
    }
    const QString systemPrefix = systemFolder + "/";
    // A repeated load (the facade retries while the database is not loaded) reads the
    // definitions into empty sets, else every action and category would come twice. The sets
    // made over the old definitions go first.
    deleteSuppliers();
    mCategoryDefSet.clear();
    mConstraintDefSet.data().clear();
    mDfmActionSet.clear();
    ZELK_STATUS(readEntityFromPath(&mCategoryDefSet, systemPrefix + "CategoriesDefSet.xml", mCategoryDefSet.getTag(),
                                   DefaultPolicy));
    ZELK_STATUS(readEntityFromPath(&mConstraintDefSet, systemPrefix + "ConstraintDefSet.xml",
                                   mConstraintDefSet.getTag(), DefaultPolicy));
    ZELK_STATUS(
        readEntityFromPath(&mDfmActionSet, systemPrefix + "DfmActionsSet.xml", mDfmActionSet.getTag(), DefaultPolicy));
    mConstraintDefSet.data().updateAffectingFactors(&mCategoryDefSet);
    mConstraintDefSet.data().updateAvailability(&mCategoryDefSet, &mDfmActionSet);

    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const QString setsPrefix = setsFolder + "/";
    // What killed saves, copies, deletes and imports left goes first; then the built-in set is
    // read while no other program writes it.
    removeLeftovers(setsFolder);
    const SetFolderReading reading(setsFolder, setsFolder);
    mDiskStates.clear();
    const SetDiskState readState = SetDiskState::of(setsFolder);
    // The factors and types start afresh too: the earlier attempt's "PMC" factor would refuse
    // the classification factor again.
    mTechnologyTypes.reset();
    mFactorDefSet = std::make_unique<FactorDefSet>();
    ZELK_STATUS(
        readEntityFromPath(mFactorDefSet.get(), setsPrefix + kFactorsFile, mFactorDefSet->getTag(), DefaultPolicy));
    createAssemblyProcessAreasFactor(mFactorDefSet.get());
    // One group for the life of the database, handed to the categories of every load.
    if (!mSpacingGroup)
        mSpacingGroup = std::make_unique<CompSpacingVirtualGroup>();
    mCategoryDefSet.getData().addVirtualGroup(mSpacingGroup.get());
    mTechnologyTypes = std::make_unique<CSupplierTechnologyTypes>();
    ZELK_STATUS(readEntityFromPath(mTechnologyTypes.get(), setsPrefix + kTechnologyFile, mTechnologyTypes->getTag(),
                                   DefaultPolicy));
    ZELK_STATUS(mFactorDefSet->addPmcFactor());
    FactorDef* classification = mFactorDefSet->getFactor("PMC");
    ZELK_ASSERT_AS(classification != nullptr, "fdBrdClassification != NULL", StatusInternal);
    classification->setOptionsFromList(mTechnologyTypes->getTypeNames(), 0);

    ZELK_STATUS(readSystemRuleTables(systemFolder));
    ZELK_STATUS(loadMyClassifications(systemFolder, setsFolder));

    if (!verifyDefinitions())
        failAssertionAs("verifyDefinitions()", StatusSystemRuleTables, __FILE__, __LINE__);
    if (!verifySupplier(MyClassifications))
        failAssertionAs("verifySupplier(SupplierSystem)", StatusSetInconsistent, __FILE__, __LINE__);
    mDiskStates.insert(MyClassifications, readState);
    // Marked only now: a caller that sees a loaded database may rely on the whole model.
    mLoaded = true;
    return 0;
}

int Database::loadMyClassifications(const QString& systemFolder, const QString& /*setsFolder*/)
{
    std::unique_ptr<UlmarGenerics::LeadRulesSet> compTypes(
        readSetRuleFile(MyClassifications, kCompTypesFile, mFactorDefSet.get()));
    auto ruleSet = std::make_unique<ConstraintRefSet>(mFactorDefSet.get(), &mConstraintDefSet, &mCategoryDefSet);
    ZELK_STATUS(readEntityFile(ruleSet.get(), kRuleSetFile, QString(), QString()));
    auto variables = std::make_unique<ErfVarRef>();
    variables->setTag(QStringLiteral("VariableRef"));
    ZELK_STATUS(variables->readDefinitions(systemFolder + "/" + kVariableDefinitionsFile));
    // The set's stored values too: a set saved with the definitions' defaults alone would
    // overwrite what the user had set.
    if (storedFileExists(kVariablesFile, MyClassifications, QString(), DefaultPolicy))
        ZELK_STATUS(variables->readFromFile(getSupplierFilePath(kVariablesFile, MyClassifications, QString()),
                                            QStringLiteral("VariableRef")));
    auto supplier = std::make_unique<SupplierDef>(ruleSet.release(), mTechnologyTypes.get(), variables.release(),
                                                  MyClassifications, SupplierDef::SharedTypeList);
    supplier->setCompTypes(compTypes.release());
    if (storedFileExists(kTwoDTablesFile, QString(), QString(), DefaultPolicy)) {
        TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet());
        ZELK_ASSERT_AS(tables != nullptr, "tables != NULL", StatusInternal);
        const int status = readEntityFile(tables, kTwoDTablesFile, QString(), QString());
        if (status != 0)
            raiseStatus(status, __FILE__, __LINE__);
    }
    delete mAllSuppliers.take(MyClassifications);
    mAllSuppliers.insert(MyClassifications, supplier.release());
    return 0;
}

// ================================================================================================
// Set names on disk
// ================================================================================================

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
    try {
        raiseStatus(status, file, line);
    } catch (...) {
        reportCurrentException();
    }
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
        .arg(catalogText(kComponent, id, "The file"), Database::storedVariantPath(fileName),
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

bool Database::setFolderEntryExists(const QString& name)
{
    QString setsFolder;
    if (getRulesFolder(setsFolder) != 0)
        return false;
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
    bool ok = false;
    try {
        ok = verifySupplier(supplierName);
    } catch (...) {
        reportCurrentException();
        ok = false;
    }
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

SupplierDef* Database::readSupplierFolder(const QString& supplierName) { return readSetFolder(supplierName, nullptr); }

SupplierDef* Database::readSetFolder(const QString& supplierName, int* twoDStatus)
{
    using namespace lifecycle;
    if (twoDStatus)
        *twoDStatus = 0;
    return guarded(static_cast<SupplierDef*>(nullptr), [&]() -> SupplierDef* {
        const bool named = !supplierName.isEmpty();
        const QString systemFolder = getSystemFolder();
        QString base = systemFolder;
        if (named)
            ZELK_RAISE_ON_FAILURE(getSupplierDir(base));
        // Held before the set, so that the set (whose rule set refers to them) goes first.
        auto parts = std::make_shared<SetParts>();

        auto types = std::make_unique<CSupplierTechnologyTypes>();
        if (named && storedFileExists(kTechnologyFile, supplierName, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(types.get(), kTechnologyFile, supplierName, base));
        else if (storedFileExists(kTechnologyFile, QString(), systemFolder, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(types.get(), kTechnologyFile, QString(), systemFolder));

        parts->factors = std::make_unique<FactorDefSet>();
        FactorDefSet* factors = parts->factors.get();
        if (named && storedFileExists(kFactorsFile, supplierName, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(factors, kFactorsFile, supplierName, base));
        createAssemblyProcessAreasFactor(factors);
        refreshPmcFactor(supplierName, factors, types.get());

        std::unique_ptr<UlmarGenerics::LeadRulesSet> compTypes(readSetRuleFile(supplierName, kCompTypesFile, factors));
        std::unique_ptr<UlmarGenerics::LeadRulesSet> leadRules(readSetRuleFile(supplierName, kLeadRulesFile, nullptr));

        auto ruleSet = std::make_unique<ConstraintRefSet>(factors, &mConstraintDefSet, &mCategoryDefSet);
        if (named && storedFileExists(kRuleSetFile, supplierName, base, DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(readEntityFile(ruleSet.get(), kRuleSetFile, supplierName, base));

        auto variables = std::make_unique<ErfVarRef>();
        variables->setTag(kVariablesRoot);
        ZELK_RAISE_ON_FAILURE(variables->readDefinitions(systemFolder + "/" + kVariableDefinitionsFile));
        if (named && storedFileExists(kVariablesFile, supplierName, QString(), DefaultPolicy))
            ZELK_RAISE_ON_FAILURE(
                variables->readFromFile(getSupplierFilePath(kVariablesFile, supplierName, QString()), kVariablesRoot));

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

        if (mAllSuppliers.contains(supplierName)) {
            IRuleTableSet* tableSet = supplier->getTableSet();
            ZELK_ASSERT((tableSet != NULL));
            ZELK_RAISE_ON_FAILURE(tableSet->load(getSupplierFolder(supplierName, QString()), false));
        }
        if (storedFileExists(kTwoDTablesFile, supplierName, base, DefaultPolicy)) {
            TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet());
            const int status = tables ? readEntityFile(tables, kTwoDTablesFile, supplierName, base) : StatusInternal;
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
        if (supplierName != MyClassifications) {
            // Only a folder of exactly this name can be read; a name that differs in letter case
            // would read an empty set from a folder that does not exist.
            QString setsFolder;
            ZELK_STATUS(getRulesFolder(setsFolder));
            const QString folder = getSupplierFolder(supplierName, QString());
            if (!isSafeSetName(supplierName) || !QFileInfo(folder).isDir() || !isPathInsideFolder(folder, setsFolder))
                return StatusSetInconsistent;
        }
        releaseUnusedSetParts();
        // The set's files are read as one: no other program replaces them meanwhile.
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        const QString setFolder = getSupplierFolder(supplierName, QString());
        const SetFolderReading reading(setsFolder, setFolder);
        const SetDiskState readState = SetDiskState::of(setFolder);
        int twoDStatus = 0;
        SupplierDef* fresh = readSetFolder(supplierName, &twoDStatus);
        ZELK_CHECK_PTR(fresh);
        // Everything is read and checked before the set in memory is replaced: on a failure it
        // stays, with its unsaved edits.
        int status = twoDStatus;
        if (status == 0) {
            IRuleTableSet* tableSet = fresh->getTableSet();
            status = tableSet ? tableSet->load(getSupplierFolder(supplierName, QString()), false) : StatusInternal;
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
    // The source's folder is read: it is held to the same rule as every set folder.
    if (!sourceName.isEmpty() && sourceName != MyClassifications && !isSafeSetName(sourceName)) {
        gen__log_write("NONE", "Can't copy classification set %s: not a name for a set folder",
                       sourceName.toLocal8Bit().constData());
        return false;
    }
    // The new name becomes a folder of the sets folder when the set is saved.
    if (!isSafeSetName(newName)) {
        gen__log_write("NONE", "Can't create classification set %s: not a name for a set folder",
                       newName.toLocal8Bit().constData());
        return false;
    }
    // Nor may a set folder of that name exist on disk: the copy's first save would write into it.
    if (setFolderEntryExists(newName)) {
        gen__log_write("NONE", "Can't create classification set %s: a set folder of that name exists",
                       newName.toLocal8Bit().constData());
        return false;
    }
    releaseUnusedSetParts();
    QString setsFolder;
    if (getRulesFolder(setsFolder) != 0)
        return false;
    // The source's files are read as one, its tables too.
    const SetFolderReading reading(setsFolder, getSupplierFolder(sourceName, QString()));
    SupplierDef* created = readSupplierFolder(sourceName);
    if (!created)
        return false;
    created->setName(newName);
    // The copy's first save writes the source's attribute-assignment tables into its own folder.
    if (!sourceName.isEmpty())
        guarded(0, [&] {
            lifecycle::takeAllTables(created->getTableSet(), getSupplierFolder(sourceName, QString()));
            return 0;
        });
    installSet(newName, created);
    // No folder of the name: one that appears before the copy is saved is another program's.
    mDiskStates.insert(newName, SetDiskState::of(getSupplierFolder(newName, QString())));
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
        const QString folder = QDir::cleanPath(getSupplierFolder(writeName, targetBase));
        const bool own = targetName.isEmpty() && targetBase.isEmpty();
        if (own)
            ZELK_STATUS(refuseChangedOnDisk(supplierName, folder));
        IRuleTableSet* tableSet = supplier->getTableSet();
        ZELK_ASSERT((tableSet != NULL));
        const QList<int> replacedTables = tableSet->replacedTables();
        SetFilesUpdate update(folder);
        int status = update.begin();
        if (status == 0)
            status = writeSupplierFiles(supplier, writeName, targetBase, !own);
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

int Database::writeSupplierFiles(SupplierDef* supplier, const QString& writeName, const QString& targetBase,
                                 bool elsewhere)
{
    using namespace lifecycle;
    {
        // Every file goes to the folder written to, the target's when one is given.
        ZELK_STATUS(saveEntityFile(supplier->getRuleSet(), kRuleSetFile, writeName, targetBase, 0, DefaultPolicy));
        if (TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet()))
            ZELK_STATUS(saveEntityFile(tables, kTwoDTablesFile, writeName, targetBase, 0, DefaultPolicy));
        if (FactorDefSet* factors = supplier->getFactorDefSet())
            ZELK_STATUS(saveEntityFile(factors, kFactorsFile, writeName, targetBase, 0, DefaultPolicy));
        if (CSupplierTechnologyTypes* types = supplier->getTechnologyTypes())
            ZELK_STATUS(saveEntityFile(types, kTechnologyFile, writeName, targetBase, 0, DefaultPolicy));
        ZELK_STATUS(saveSetRuleFile(writeName, supplier->getCompTypes(), kCompTypesFile, targetBase));
        ZELK_STATUS(saveSetRuleFile(writeName, supplier->getSolderingTypes(), kLeadRulesFile, targetBase));
        IRuleTableSet* tableSet = supplier->getTableSet();
        if (elsewhere)
            takeAllTables(tableSet, getSupplierFolder(supplier->getName(), QString()));
        ZELK_STATUS(tableSet->save(getSupplierFolder(writeName, targetBase)));
        ErfVarRef* variables = supplier->getVariables();
        if (variables && variables->count() > 0) {
            if (variables->getTag().isEmpty())
                variables->setTag(kVariablesRoot);
            ZELK_STATUS(saveEntityFile(variables, kVariablesFile, writeName, targetBase, 0, DefaultPolicy));
        }
        return 0;
    }
}

QString Database::extractSupplierZip(const QString& source, const QString& supplierName)
{
    using namespace lifecycle;
    return guarded(QString(), [&]() -> QString {
        if (!isSafeSetName(supplierName))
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
        const QString target = getSupplierFolder(supplierName, QString());
        if (target.isEmpty())
            return QString();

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
            gen__fs_copy_dir(QFile::encodeName(from).constData(), QFile::encodeName(target).constData());
        extraction.reset();
        if (copyStatus != 0) {
            reportStatus(copyStatus, __FILE__, __LINE__);
            return QString();
        }
        return target;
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
        if (!isSafeSetName(supplierName)) {
            gen__log_write("NONE", "Can't import classification set %s: not a name for a set folder",
                           supplierName.toLocal8Bit().constData());
            return StatusInternal;
        }
        const QStringList held = mAllSuppliers.keys();
        const bool inMemory = std::any_of(held.begin(), held.end(), [&](const QString& name) {
            return name.compare(supplierName, Qt::CaseInsensitive) == 0;
        });
        // No other program makes a set of the name while this one is made and read.
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
        ZELK_STATUS(lock.status());
        // A set on disk is never overwritten or merged into, whatever its letter case.
        if (inMemory || setFolderEntryExists(supplierName))
            return StatusSetExists;
        releaseUnusedSetParts();
        const QString folder = extractSupplierZip(source, supplierName);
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
        try {
            verified = verifySupplier(supplierName);
        } catch (...) {
            reportCurrentException();
        }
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
        // The zip holds the set's files as one save left them, not half of another's.
        const SetFolderReading reading(setsFolder, mine ? setsFolder : setsFolder + "/" + supplierName);
        if (!mine) {
            ZELK_CHECK_AS(isSafeSetName(supplierName), "isSafeSetName(name)", StatusInternal);
            ZELK_STATUS(
                gen__fs_create_zip(QFile::encodeName(setsFolder + "/" + supplierName).constData(), zip.constData()));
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

// (end of classification-set lifecycle)

// ================================================================================================
// Set operations
// ================================================================================================

namespace {

const QString kSetCommand = QStringLiteral("update_package_type");
constexpr int StatusSetNotRenamable = 876005;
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

UlmarGenerics::LeadRulesSet* Database::setRuleTable(const QString& setName, int type, bool fallBack)
{
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&] {
        SupplierDef* supplier = getSupplier(setName);
        ZELK_ASSERT_AS(supplier != nullptr, "supplier != NULL", StatusInternal);
        const bool lead = type == LeadRulesTable;
        if (UlmarGenerics::LeadRulesSet* held = lead ? supplier->getSolderingTypes() : supplier->getCompTypes())
            return held;
        // Nothing held: a failed read leaves it so, and the next demand reads again.
        UlmarGenerics::LeadRulesSet* table =
            loadSetRuleFile(supplier->getName(), lead ? kLeadRulesFile : kCompTypesFile, fallBack);
        if (lead)
            supplier->setSolderingTypes(table);
        else
            supplier->setCompTypes(table);
        return table;
    });
}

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

QStringList Database::expandConstraintName(const QString& name)
{
    const ConstraintDefSetData& definitions = mConstraintDefSet.data();
    QStringList expanded;
    if (definitions.getGroupNames().contains(name)) {
        for (const QString& member : definitions.getGroupMembers(name)) {
            expanded << definitions.getGroupMembers(member);
            expanded << member;
        }
        return expanded;
    }
    const QStringList members = definitions.getGroupMembers(name);
    if (!members.isEmpty())
        return members;
    return QStringList{name};
}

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

QStringList Database::getTechnologyRuleNames(const QString& typeName, const QString& setName)
{
    if (setName.isEmpty())
        return QStringList();
    SupplierDef* supplier = getSupplier(setName);
    return supplier ? supplier->getRuleNames(typeName) : QStringList();
}

CTechnologyType* Database::currentTechnologyType(const QString& typeName) const
{
    return currentSupplier ? currentSupplier->getType(typeName) : nullptr;
}

CTechnologyRule* Database::currentTechnologyRule(const QString& typeName, const QString& ruleName) const
{
    CTechnologyType* type = currentTechnologyType(typeName);
    return type ? type->getRule(ruleName) : nullptr;
}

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

int Database::getRuleKindIndex(const QString& ruleKind)
{
    return TechnologyRuleRegistry::instance()->getKindType(ruleKind.toLower());
}

int Database::setTechnologyRuleMethods(const QString& typeName, const QString& ruleName, const QString& methods)
{
    CTechnologyRule* rule = currentTechnologyRule(typeName, ruleName);
    return rule && rule->setMethods(methods) ? 0 : StatusInternal;
}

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

bool Database::isTechnologyRuleChanged(const QString& typeName, const QString& ruleName)
{
    CTechnologyType* type = currentTechnologyType(typeName);
    if (!type)
        return false;
    CTechnologyRule* rule = type->getRule(ruleName);
    return rule ? rule->isChanged() : type->wasRuleRemoved(ruleName);
}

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
    return units == UlmarGenerics::Units::NoUnits ? units : UlmarGenerics::Units::translateUnitType(unitsSystem, units);
}

int Database::getTechnologyRuleState(const QString& typeName, const QString& ruleName)
{
    CTechnologyType* type = currentTechnologyType(typeName);
    if (!type)
        return -1;
    if (CTechnologyRule* rule = type->getRule(ruleName))
        return rule->getTestResult();
    return currentSupplier->hasTestResults() ? 1 : -1;
}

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

QStringList Database::getSupplierNames()
{
    QStringList names = mAllSuppliers.keys();
    for (const QString& folder : listSetFolders()) {
        if (folder == QLatin1String(".") || folder == QLatin1String(".."))
            continue;
        // A folder that no set could be created under is no set either.
        if (!isSafeSetName(folder)) {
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

void Database::unloadSupplier(const QString& name)
{
    auto it = mAllSuppliers.find(name);
    if (it == mAllSuppliers.end())
        return;
    if (it.value() == currentSupplier)
        currentSupplier = nullptr;
    std::unique_ptr<SupplierDef> dropped(it.value());
    mAllSuppliers.erase(it);
    mDiskStates.remove(name);
    dropped.reset();
    releaseUnusedSetParts();
}

QString Database::checkedSetFolder(const QString& name)
{
    // Only a name that is one folder of the sets folder, and that stays inside it once links
    // are resolved, is ever handed to a file operation.
    if (!isSafeSetName(name)) {
        logFailedCheck("isSafeSetName(name)", __FILE__, __LINE__);
        return QString();
    }
    const QString setsFolder = getSupplierFolder(QString(), QString());
    const QString folder = getSupplierFolder(name, QString());
    if (setsFolder.isEmpty() || folder.isEmpty() || !isPathInsideFolder(folder, setsFolder)) {
        logFailedCheck("isPathInsideFolder(folder, setsFolder)", __FILE__, __LINE__);
        return QString();
    }
    return folder;
}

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
    const QString folder = checkedSetFolder(oldName);
    if (folder.isEmpty())
        return StatusInternal;
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    // The folder leaves the set's name in one rename, before anything of it is removed: a
    // failure or a kill leaves either the whole set or none (the rest goes at the next load).
    QString aside;
    const int moved = moveSetFolderAside(folder, aside);
    if (moved != 0 && !(moved == ENOENT && inMemory)) {
        logStorageFailure("delete folder", folder, systemReason(moved));
        return ZELK_RECORD(StatusFileProblem);
    }
    unloadSupplier(oldName);
    mDiskStates.remove(oldName);
    if (!aside.isEmpty() && zelk__proxy_delete_folder(QFile::encodeName(aside).constData()) != 0)
        gen__log_write("WARNING",
                       "Can't remove all of folder %s (the deleted set %s); the rest is removed at the "
                       "next load",
                       QFile::encodeName(aside).constData(), oldName.toLocal8Bit().constData());
    ZELK_STATUS(
        notifyHostOfSet({{QStringLiteral("supplier"), oldName}, {QStringLiteral("mode"), QStringLiteral("delete")}}));
    return 0;
}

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
    if (known.contains(newName, Qt::CaseInsensitive))
        return StatusSetExists;
    ZELK_CHECK_AS(known.contains(oldName), "getSupplierNames().contains(oldName)", StatusInternal);
    const QString oldFolder = checkedSetFolder(oldName);
    const QString newFolder = checkedSetFolder(newName);
    if (oldFolder.isEmpty() || newFolder.isEmpty())
        return StatusInternal;
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    if (QFileInfo::exists(newFolder) || QFileInfo(newFolder).isSymLink())
        return StatusSetExists;
    // The folder first: when it cannot be renamed, the set keeps its name in memory as well.
    ZELK_STATUS(
        zelk__proxy_rename_folder(QFile::encodeName(oldFolder).constData(), QFile::encodeName(newFolder).constData()));
    if (inMemory) {
        SupplierDef* supplier = mAllSuppliers.take(oldName);
        supplier->setName(newName);
        mAllSuppliers.insert(newName, supplier);
    }
    // The files are the same ones under the new name.
    if (mDiskStates.contains(oldName))
        mDiskStates.insert(newName, SetDiskState::of(newFolder));
    mDiskStates.remove(oldName);
    ZELK_STATUS(notifyHostOfSet({{QStringLiteral("supplier"), oldName},
                                 {QStringLiteral("mode"), QStringLiteral("rename")},
                                 {QStringLiteral("new_name"), newName}}));
    return 0;
}

// (end of set operations)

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
    SupplierDef* supplier = getSupplier(setName);
    FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
    return factorSet ? factorSet->getFactor(factorName) : nullptr;
}

FactorDef* Database::requireSetFactor(const QString& factorName, const QString& setName) const
{
    FactorDef* factor = findSetFactor(factorName, setName);
    ZELK_ASSERT_AS(factor != nullptr, "factor != NULL", StatusInternal);
    return factor;
}

ConstraintRefSetData* Database::requireRuleData(const QString& setName) const
{
    SupplierDef* supplier = getSupplier(setName);
    ZELK_ASSERT_AS(isPresent(supplier), "supplier != NULL", StatusInternal);
    ConstraintRefSet* ruleSet = supplier->getRuleSet();
    ConstraintRefSetData* constraints = ruleSet ? ruleSet->data() : nullptr;
    ZELK_ASSERT_AS(constraints != nullptr, "constraints != NULL", StatusInternal);
    return constraints;
}

bool Database::updateSetFactorOptions(const QString& setName, const QString& factorName, const QStringList& options)
{
    const QString supplierName = setName.isEmpty() ? currentSetName() : setName;
    ZELK_ASSERT_AS(mAllSuppliers.contains(supplierName), "mAllSuppliers.contains(supplierName)", StatusInternal);
    SupplierDef* supplier = mAllSuppliers.value(supplierName);
    ZELK_ASSERT_AS(isPresent(supplier), "supplier != NULL", StatusInternal);
    ConstraintRefSet* ruleSet = supplier->getRuleSet();
    if (!ruleSet)
        return false;
    ZELK_RAISE_ON_FAILURE(ruleSet->updateFactorOptions(factorName, options));
    return true;
}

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
    const QString supplierName = setName.isEmpty() ? currentSetName() : setName;
    ZELK_CHECK_AS(mAllSuppliers.contains(supplierName), "mAllSuppliers.contains(supplierName)", StatusInternal);
    SupplierDef* supplier = mAllSuppliers.value(supplierName);
    ConstraintRefSet* cSet = supplier ? supplier->getRuleSet() : nullptr;
    ZELK_CHECK_PTR(cSet);
    const bool ok = cSet->data()->setFactorsList(constraintName, factorNames);
    ZELK_CHECK(ok);
    return 0;
}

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
    list.clear();
    if (entityType < 1 || !offersNewFactors(entityType))
        return 0;
    ZELK_STATUS(getAttributeFactorNames(entityType, list));
    return 0;
}

int Database::getCalculatedFactorTemplates(int entityType, QList<FactorName>& list)
{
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

QString Database::getFactorNameById(int factorId, const QString& setName)
{
    SupplierDef* supplier = getSupplier(setName);
    FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
    FactorDef* factor = factorSet ? factorSet->findByKindCode(factorId) : nullptr;
    return factor ? factor->getInternalName() : QString();
}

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
        const QStringList given = options.split(QLatin1Char('|'));
        QStringList newOptions = factor->getOptionsList(given, units, factor->getUnits());
        if (newOptions == oldOptions)
            return false;
        if (!factor->checkValuesInRange(newOptions, units, message))
            return false;
        // An area factor always keeps its "any area" option last.
        if (factor->getEntityType() == EntityType::EntityArea)
            newOptions.append(QStringLiteral("*"));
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

bool Database::setFactorDisplayName(const QString& factorName, const QString& displayName, const QString& setName,
                                    QString& message)
{
    return guarded(false, [&] {
        // Display names are unique within the set that is changed; the factor's own name does
        // not count, so that it can be re-cased.
        SupplierDef* supplier = getSupplier(setName);
        FactorDefSet* factorSet = supplier ? supplier->getFactorDefSet() : nullptr;
        ZELK_ASSERT_AS(factorSet != nullptr, "factorSet != NULL", StatusInternal);
        FactorDef* factor = factorSet->getFactor(factorName);
        ZELK_ASSERT_AS(factor != nullptr, "factor != NULL", StatusInternal);
        const QString wanted = displayName.trimmed();
        for (FactorDef* other : factorSet->definitions()) {
            if (other == factor || other->getDisplayName().compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            recordStatus(StatusDisplayNameInUse, __FILE__, __LINE__);
            throw InternalException(StatusDisplayNameInUse,
                                    QStringLiteral("A factor with the name \"%1\" already exists").arg(wanted));
        }
        if (factor->getDisplayName().compare(displayName, Qt::CaseInsensitive) == 0)
            return true;
        return factor->setDisplayName(displayName, message);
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
        const QStringList supported = getFactorSupportedEntityTypes(name, setName);
        if (supported.size() == 1 && supported.first() == areaName)
            areaFactors.append(name);
    }
    return areaFactors;
}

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
    if (!handler->setConstraint(constraintName))
        return StatusInternal;
    bool anyChange = false;
    const int status = handler->setAffectingFactors(factorNames, anyChange);
    if (changed)
        *changed = anyChange;
    return status;
}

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

QStringList Database::getAffectingFactors(const QString& constraintName, int kind)
{
    return guarded(QStringList(), [&] {
        return builtInRuleData(mAllSuppliers.value(MyClassifications))->getAffectingFactors(constraintName, kind);
    });
}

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

int Database::setRedFactor(double value, const QString& constraintName, const QString& setName)
{
    return setThresholdFactor(constraintName, setName, value, RedThreshold);
}

int Database::setGreenFactor(double value, const QString& constraintName, const QString& setName)
{
    return setThresholdFactor(constraintName, setName, value, GreenThreshold);
}

QString Database::getIcDefFilter(const QStringList& constraintNames)
{
    QString filter;
    for (const QString& name : constraintNames)
        filter += QLatin1Char('"') + getIcDefText(name, QString()) + QLatin1Char('"') + QLatin1Char('|');
    if (!filter.isEmpty())
        filter.chop(1);
    return filter;
}

QStringList Database::getConstraintsUsingFactor(const QString& factorName, const QString& setName)
{
    return guarded(QStringList(), [&] { return requireRuleData(setName)->getConstraintsUsingFactor(factorName); });
}

QString Database::getComponentTypeProperty(const QString& setName)
{
    const QMap<QString, QString> values = getErfVariableValues(QStringLiteral("ulmar_common"), setName);
    const auto it = values.constFind(QStringLiteral("u_component_type_property"));
    return it != values.cend() ? it.value().trimmed() : QString();
}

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
            values.insert(data->name, data->value);
        }
        return 0;
    });
    return values;
}

void Database::sortFactorValuesByConstraint(const QString& constraintName, QList<FactorValue*>& values)
{
    ConstraintRefSet* ruleSet = currentSupplier ? currentSupplier->getRuleSet() : nullptr;
    if (!ruleSet || !ruleSet->data())
        return;
    const QStringList names = ruleSet->data()->getFactorNames(constraintName);
    if (names.size() != values.size())
        return;
    guarded(0, [&] {
        // Each swap puts one value at its final place, so the loop ends after at most n swaps;
        // two values of one factor stay where they are.
        for (int i = 0; i < values.size(); ++i) {
            for (;;) {
                const int ind = static_cast<int>(names.indexOf(values[i]->getName()));
                ZELK_ASSERT_AS(ind >= 0, "ind >= 0", StatusInternal);
                if (ind == i || values[ind]->getName() == values[i]->getName())
                    break;
                values.swapItemsAt(i, ind);
            }
        }
        return 0;
    });
}

// (end of factor and constraint operations)

// ================================================================================================
// Consistency checks
// ================================================================================================

QStringList Database::getCategoryClassifiers(const CategoryDef& category)
{
    QStringList classifiers;
    const CategoryDefData& data = category.getData();
    for (const QString& classifier :
         {data.getFirstClassifier(), data.getSecondClassifier(), data.getThirdClassifier()}) {
        if (classifier.isEmpty() || classifier == "*" || classifier.compare("None", Qt::CaseInsensitive) == 0)
            continue;
        classifiers << classifier;
    }
    return classifiers;
}

bool Database::checkBooleanCategories(const QString& constraintName, const QString& firstCategory, int firstRange,
                                      const QString& secondCategory, int secondRange)
{
    const auto isNumeric = [](int range) { return range == 0 || range == 1; };
    const auto isBoolean = [](int range) { return range == 2 || range == 3; };
    const QByteArray c = constraintName.toLocal8Bit();
    const QByteArray i = firstCategory.toLocal8Bit();
    const QByteArray j = secondCategory.toLocal8Bit();
    if (isNumeric(firstRange) && isBoolean(secondRange)) {
        // Range type 1 has its own wording.
        const char* format = firstRange == 1
                                 ? "Constraint %s containts both boolean (%s) and not boolean (%s) categories"
                                 : "Constraint %s contains both boolean (%s) and not boolean (%s) categories";
        gen__log_write("ERROR", format, c.constData(), j.constData(), i.constData());
        return true;
    }
    if (isBoolean(firstRange) && isNumeric(secondRange)) {
        gen__log_write("ERROR", "Constraint %s contains both boolean (%s) and not boolean (%s) categories",
                       c.constData(), i.constData(), j.constData());
        return true;
    }
    return false;
}

bool Database::factorsCovered(FactorDefSet& factorSet, const QStringList& a, const QStringList& b)
{
    const auto remaining = [&factorSet](const QStringList& names) {
        QStringList kept;
        for (const QString& name : names)
            if (!factorSet.isDetalizationFactor(name, 0))
                kept << name;
        return kept;
    };
    const QStringList keptA = remaining(a);
    // Equal lists (both empty too) cover each other: a Leaf that shares its Parent's factors.
    if (keptA == remaining(b))
        return true;
    if (keptA.isEmpty())
        return false;
    for (const QString& name : keptA)
        if (!b.contains(name))
            return false;
    return true;
}

namespace {

// The categories of the definitions, indexed once for the checks (with a category per constraint,
// a scan of all categories for each constraint made the load quadratic): per constraint
// reference, and the constraint references per action, each in category-name order.
struct CategoryIndex {
    explicit CategoryIndex(const QMultiMap<QString, CategoryDef*>& categories)
    {
        for (const CategoryDef* category : categories) {
            const CategoryDefData& data = category->getData();
            byConstraint[data.getConstraintRefName()] << category;
            constraintsOfAction[data.getActionId()] << data.getConstraintRefName();
        }
    }
    QHash<QString, QList<const CategoryDef*>> byConstraint;
    QHash<QString, QStringList> constraintsOfAction;
};

// For each of the references in turn, the first equal name leaves the list.
void removeReferences(const QStringList& references, QStringList& constraintNames)
{
    for (const QString& reference : references) {
        if (constraintNames.isEmpty())
            return;
        constraintNames.removeOne(reference);
    }
}

} // namespace

void Database::removeConstraintsOfAction(const QString& actionName, QStringList& constraintNames)
{
    removeReferences(CategoryIndex(mCategoryDefSet.getData().getCategoryMap()).constraintsOfAction.value(actionName),
                     constraintNames);
}

bool Database::verifyDefinitions()
{
    bool ok = true;
    const QStringList all = mConstraintDefSet.data().getDefinitionMap().keys();
    const QSet<QString> defined(all.cbegin(), all.cend());
    const CategoryIndex index(mCategoryDefSet.getData().getCategoryMap());
    for (const QString& constraint : all) {
        const QStringList members = mConstraintDefSet.getGroupMembers(constraint);
        const QList<const CategoryDef*> categories = index.byConstraint.value(constraint);
        const QByteArray c = constraint.toLocal8Bit();
        if (!members.isEmpty()) {
            for (const CategoryDef* category : categories) {
                const QByteArray k = category->getData().getName().toLocal8Bit();
                gen__log_write("ERROR", "Category %s depends on parent constraint %s", k.constData(), c.constData());
                if (getCategoryClassifiers(*category).isEmpty())
                    gen__log_write("ERROR", "No classification possible for the category %s", k.constData());
                ok = false;
            }
        }
        for (int i = 0; i < categories.size(); ++i)
            for (int j = i + 1; j < categories.size(); ++j)
                if (checkBooleanCategories(constraint, categories[i]->getData().getName(),
                                           categories[i]->getData().getRangeType(), categories[j]->getData().getName(),
                                           categories[j]->getData().getRangeType()))
                    ok = false;
    }
    for (const QString& actionName : mDfmActionSet.actionNames()) {
        const DfmAction* action = mDfmActionSet.getAction(actionName);
        if (!action)
            continue;
        QStringList affected;
        for (int p = 0; p < action->parameterCount(); ++p) {
            const ActionParameter* parameter = action->parameter(p);
            if (!parameter || parameter->getType() != ActionParameterType::Constraint)
                continue;
            for (const QString& name : parameter->getValue().split('|'))
                if (!affected.contains(name))
                    affected << name;
        }
        if (affected.isEmpty())
            continue;
        const QStringList ofAction = index.constraintsOfAction.value(actionName);
        removeReferences(ofAction, affected);
        const QByteArray a = actionName.toLocal8Bit();
        for (const QString& constraint : affected) {
            const QByteArray c = constraint.toLocal8Bit();
            if (!defined.contains(constraint)) {
                gen__log_write("ERROR", "Action %s: obsolete constraint %s affect parameter", a.constData(),
                               c.constData());
                ok = false;
            } else if (mConstraintDefSet.isParent(constraint)) {
                const QStringList members = mConstraintDefSet.getGroupMembers(constraint);
                QStringList left = members;
                removeReferences(ofAction, left);
                if (left.size() == members.size()) {
                    gen__log_write("ERROR",
                                   "Action %s: parent constraint %s affect parameter but there are no categories "
                                   "affected by child constraint",
                                   a.constData(), c.constData());
                    ok = false;
                }
            }
        }
    }
    return ok;
}

bool Database::verifySupplier(const QString& supplierName)
{
    SupplierDef* supplier = getSupplier(supplierName);
    ZELK_ASSERT_AS(isPresent(supplier), "L_PTR(supplier)", StatusInternal);
    FactorDefSet* fDefSet = supplier->getFactorDefSet();
    ZELK_ASSERT_AS(fDefSet != nullptr, "fDefSet != NULL", StatusInternal);
    bool ok = true;
    const QByteArray setText = supplier->getName().toLocal8Bit();
    const QMap<int, QString>& entityNames = *entityTypeNames();
    for (const QString& factorName : fDefSet->factorNames(-1)) {
        FactorDef* factor = fDefSet->getFactor(factorName);
        if (!factor)
            continue;
        const QString attribute = factor->getKvfppAttributeName();
        if (attribute.isEmpty())
            continue;
        const int entity = factor->getEntityType();
        if (entity == 64 || entity == 16 || entity == 32)
            continue;
        const QByteArray f = factorName.toLocal8Bit();
        const QByteArray attr = attribute.toLocal8Bit();
        const QByteArray entityText = entityNames.value(entity).toLocal8Bit();
        if (entity == -1) {
            gen__log_write("ERROR", "Supplier <%s>: illegal entity %s of attribute based factor %s",
                           setText.constData(), entityText.constData(), f.constData());
            ok = false;
            continue;
        }
        if ((entity == 0x20000000 || entity == 0x40000000) && !attribute.startsWith('.'))
            continue;
        void* element = nullptr;
        if (zelk__proxy_get_attr_general_info(-1, attr.constData(), &element) != 0 || !element) {
            gen__log_write("ERROR", "Supplier <%s> contains factor %s based on missing attribute %s",
                           setText.constData(), f.constData(), attr.constData());
            ok = false;
            continue;
        }
        if ((static_cast<const KbnAttrDef*>(element)->ent_mask & entity) == 0) {
            gen__log_write("ERROR", "Supplier <%s>: entity %s of factor %s does not fit attribute %s",
                           setText.constData(), entityText.constData(), f.constData(), attr.constData());
            ok = false;
            continue;
        }
        if (factor->getValueType() != 5 && factor->getValueType() != 6)
            continue;
        char** options = nullptr;
        int count = 0;
        char* current = nullptr;
        if (zelk__proxy_get_attr_options(attr.constData(), &options, &count, &current) != 0) {
            gen__log_write("ERROR", "Supplier <%s>: cannot get options of attribute %s for factor %s",
                           setText.constData(), attr.constData(), f.constData());
            ok = false;
            continue;
        }
        QStringList attributeOptions;
        for (int i = 0; i < count && options; ++i)
            attributeOptions << QString::fromLocal8Bit(options[i]);
        const QStringList factorOptions = factor->getKeyOptions();
        for (const QString& option : factorOptions)
            if (!attributeOptions.contains(option, Qt::CaseInsensitive)) {
                gen__log_write("ERROR", "Supplier <%s>: illegal option %s of factor %s based on attribute %s",
                               setText.constData(), option.toLocal8Bit().constData(), f.constData(), attr.constData());
                ok = false;
            }
        for (const QString& option : attributeOptions)
            if (!factorOptions.contains(option, Qt::CaseInsensitive))
                gen__log_write("ERROR", "Supplier <%s>: factor %s does not contain option %s of attr %s",
                               setText.constData(), f.constData(), option.toLocal8Bit().constData(), attr.constData());
    }

    ConstraintRefSet* cRefSet = supplier->getRuleSet();
    ZELK_ASSERT_AS(cRefSet != nullptr, "cRefSet != NULL", StatusInternal);
    ConstraintRefSetData* cRefSetData = cRefSet->data();
    ZELK_ASSERT_AS(cRefSetData != nullptr, "cRefSetData != NULL", StatusInternal);
    ConstraintDefSet* cDefSet = cRefSetData->constraintDefSet();
    ZELK_ASSERT_AS(cDefSet != nullptr, "cDefSet != NULL", StatusInternal);
    const QStringList ruled = cRefSetData->getConstraintNames();
    QStringList seen;
    for (const QString& parent : ruled) {
        if (cDefSet->isUngrouped(parent))
            continue;
        const QString parentFactors = cRefSetData->getFactorsList(parent);
        const QStringList a = parentFactors.split('|', Qt::SkipEmptyParts);
        for (const QString& child : cDefSet->getGroupMembers(parent)) {
            if (!ruled.contains(child))
                continue;
            if (!seen.contains(child))
                seen << child;
            const QString childFactors = cRefSetData->getFactorsList(child);
            const QStringList b = childFactors.split('|', Qt::SkipEmptyParts);
            if (!factorsCovered(*fDefSet, a, b) || !factorsCovered(*fDefSet, b, a)) {
                gen__log_write("ERROR",
                               "Supplier <%s>: different factors for parent constraint %s and child constraint %s "
                               "(%s vs. %s)",
                               setText.constData(), parent.toLocal8Bit().constData(), child.toLocal8Bit().constData(),
                               parentFactors.toLocal8Bit().constData(), childFactors.toLocal8Bit().constData());
                ok = false;
            }
        }
    }
    for (const QString& constraint : ruled)
        if (cDefSet->isUngrouped(constraint) && !seen.contains(constraint)) {
            gen__log_write("ERROR", "Supplier <%s>: no parent for constraint %s", setText.constData(),
                           constraint.toLocal8Bit().constData());
            ok = false;
        }
    return ok;
}

} // namespace ZELK
