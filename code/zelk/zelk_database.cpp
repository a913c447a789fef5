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

int Database::getSupplierDir(QString& out) { return readConfiguredSetsFolder(out); }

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

namespace {

// Where plain files are kept, a file missing in both forms is the plain one the user would add.
// A file that is there but cannot be reached says why as well.
void logMissingFile(const QString& path)
{
    gen__log_write("NONE", "Can't read file  %s ", path.toUtf8().constData());
    logUnreachableFile(path);
}

} // namespace

int Database::readEntityFile(TaggedBaseEntity* out, const QString& fileName, const QString& supplierName,
                             const QString& folder)
{
    return guardedStatus([&] {
        ZELK_CHECK_PTR(out);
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
        bool written = false;
        ZELK_STATUS(writeEntityFile(in, target, unitsCode, plainAllowed, switched, &written));
        // Only an ".xml" name has a stored variant; other names are written plainly, once. The
        // variant follows its plain file: written with it (and with its leading comments), brought
        // in line when it holds other text, never added beside a file left as it was.
        const QString copy = storedVariantPath(path);
        if ((!switched || plainAllowed) && hasPlainSuffix(path) && (written || QFileInfo(copy).isFile())) {
            QByteArray plainText;
            const QStringList comments = written && Storage::readStoredText(target, plainText)
                                             ? UlmarGenerics::XmlHelper::leadingCommentsOf(plainText)
                                             : QStringList();
            ZELK_STATUS(writeEntityFile(in, copy, unitsCode, false, true, nullptr, written ? &comments : nullptr));
        }
        return 0;
    });
}

int Database::writeEntityFile(TaggedBaseEntity* in, const QString& path, int unitsCode, bool plainAllowed,
                              bool switched, bool* written, const QStringList* leadingComments)
{
    if (written)
        *written = false;
    return guardedStatus([&] {
        ZELK_CHECK_PTR(in);
        if (path.isEmpty()) {
            gen__log_write("NONE", "Can't write file  %s ", path.toUtf8().constData());
            return StatusFileProblem;
        }
        DatabaseEncryptor encryptor;
        UlmarGenerics::XmlHelper xml(!plainAllowed && switched ? &encryptor : nullptr, -1, nullptr);
        ZELK_STATUS(xml.setGlobalUnits(unitsCode));
        ZELK_STATUS(xml.createNewDoc(in->getTag()));
        ZELK_STATUS(in->writeToXML(xml));
        // A link is refused even where the file would stay as it is: the set's files are its own.
        if (refusesLinkedFile(path, true))
            return ZELK_RECORD(StatusFileProblem);
        // What people wrote above the root of the file stays, and a file that would come out as
        // it is is not written at all.
        QByteArray held;
        if (leadingComments) {
            ZELK_STATUS(xml.addLeadingComments(*leadingComments));
        } else if (Storage::readStoredText(path, held)) {
            ZELK_STATUS(xml.addLeadingComments(UlmarGenerics::XmlHelper::leadingCommentsOf(held)));
            if (xml.toBytes() == held)
                return 0;
        }
        // A file of a set being saved goes to the save's hidden folder, which exists.
        const QString setFolder = QFileInfo(path).absolutePath();
        if (!SetFilesUpdate::isStaged(path) && !QDir(setFolder).exists() && !QDir().mkpath(setFolder)) {
            logStorageFailure("create folder", QDir::cleanPath(setFolder), systemReason(errno));
            return StatusFileProblem;
        }
        ZELK_STATUS(xml.saveAndCloseDoc(SetFilesUpdate::stagedPath(path)));
        if (written)
            *written = true;
        return 0;
    });
}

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

} // namespace ZELK
