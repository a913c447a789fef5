#include "zelk_database.h"
#include <QSplitter>
#include <QSettings>
#include <QMainWindow>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "XML_Interface.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_2dtable.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_proxy.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

namespace ZELK {

constexpr int StatusNoMemory = 876002;
constexpr int StatusFileProblem = 876003;
constexpr int StatusStoredOpenForRead = 876011;
constexpr int StatusStoredOpenForWrite = 876012;

const QString Database::PlainSuffix = QStringLiteral(".xml");
const QString Database::StoredSuffix = QStringLiteral(".adm");
const QString Database::MyClassifications = QStringLiteral("My Classifications");

namespace {

// Spelling of the pointer checks in the log: "((ullong)(out) > 1000)".
using ullong = unsigned long long;

// The stored form never holds more than the uncompressed cap plus the cipher's frame.
constexpr qint64 kMaxStoredFileSize = qint64(GEN_COMPRESS_MAX_SIZE) + 4096;

// A zero-filled buffer from calloc: large buffers come as untouched zero pages, so only the
// part a call writes is ever paid for.
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(int size) : mData(static_cast<char*>(std::calloc(static_cast<size_t>(size), 1))) {}
    ~ZeroedBuffer() { std::free(mData); }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    char* data() const { return mData; }
    bool isNull() const { return mData == nullptr; }

private:
    char* mData;
};

// Runs a status operation; an exception is shown in the error box and its status answered, so
// that a failure never reads as success.
template <typename Body>
int guardedStatus(Body&& body)
{
    try {
        return body();
    } catch (const InternalException& e) {
        reportCurrentException();
        return e.getErrorNumber() != 0 ? e.getErrorNumber() : StatusInternal;
    } catch (...) {
        reportCurrentException();
        return StatusInternal;
    }
}

bool hasPlainSuffix(const QString& path) { return path.endsWith(Database::PlainSuffix, Qt::CaseInsensitive); }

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

QString Database::getSystemFolder()
{
    const char* root = gen__ulmar_get_epath();
    const QString folder = QStringLiteral("%1/%2").arg(QString::fromUtf8(root ? root : ""), QStringLiteral("all/adm"));
    if (!QFileInfo(folder).isDir())
        gen__log_write("NONE", "System folder for ADM doesn't exist at location:  %s ", folder.toUtf8().constData());
    return folder;
}

QString Database::getLanguageFolder()
{
    static const int language = gen__nls_lang();
    const char* root = gen__ulmar_get_epath();
    const char* languageText = gen__nls_get_lang_text(language);
    return QStringLiteral("%1/all/lang/%2")
        .arg(QString::fromUtf8(root ? root : ""), QString::fromUtf8(languageText ? languageText : ""));
}

int Database::getRulesFolder(QString& out)
{
    char folder[1024] = {};
    bool configured = false;
    ZELK_STATUS(gen__ulmar_zelk_supplier_dir(folder, &configured));
    if (!configured)
        ZELK_STATUS(gen__ulmar_zelk_dir(2, folder));
    out = QString::fromUtf8(folder);
    return 0;
}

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

// ---- Storage policy -----------------------------------------------------------------------

bool Database::applyEncPolicy(QString& path, bool& plainAllowed, int encPolicy)
{
    if (!hasPlainSuffix(path))
        return false;
    if (encPolicy == DefaultPolicy)
        encPolicy = EncryptedAndDecrypted;
    ZELK_ASSERT((encPolicy == EncryptedAndDecrypted || encPolicy == EncryptedOnly));
    plainAllowed = encPolicy == EncryptedAndDecrypted;
    if (plainAllowed && QFile::exists(path))
        return false;
    path = storedVariantPath(path);
    return true;
}

QString Database::storedVariantPath(const QString& path) { return path.left(path.size() - 4) + StoredSuffix; }

int Database::readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName,
                         bool switched)
{
    DatabaseDecryptor decryptor;
    UlmarGenerics::XmlHelper xml(switched ? &decryptor : nullptr, -1, nullptr);
    ZELK_STATUS(xml.openExitingFile(path));
    ZELK_STATUS(xml.startTraversion(rootNodeName));
    ZELK_STATUS(entity->readFromXML(xml));
    ZELK_STATUS(xml.endTraversionAndCloseDoc());
    return 0;
}

int Database::readEntityFile(TaggedBaseEntity* out, const QString& fileName, const QString& supplierName,
                             const QString& folder)
{
    return guardedStatus([&] {
        ZELK_CHECK(((ullong)(out) > 1000));
        QString path = getSupplierFilePath(fileName, supplierName, folder);
        bool plainAllowed = false;
        const bool switched = applyEncPolicy(path, plainAllowed, DefaultPolicy);
        const QFileInfo fi(path);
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
            gen__log_write("NONE", "Can't read file  %s ", path.toUtf8().constData());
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
        const QString setFolder = getSupplierFilePath(QString(), supplierName, folder);
        if (!QDir(setFolder).exists() && !QDir().mkpath(setFolder)) {
            gen__log_write("NONE", "Can't read file  %s ", setFolder.toUtf8().constData());
            return StatusFileProblem;
        }
        ZELK_STATUS(xml.saveAndCloseDoc(path));
        return 0;
    });
}

// ---- The ".adm" form ----------------------------------------------------------------------

int DatabaseDecryptor::read(const char* fileName, QByteArray& out)
{
    out.clear();
    QFile file(QFile::decodeName(fileName));
    ZELK_CHECK_OR(file.exists() == true, StatusFileProblem);
    ZELK_CHECK_OR(file.open(QFile::ReadOnly) == true, StatusStoredOpenForRead);
    // The whole file is read into memory: refuse one no writer of this form can have made.
    ZELK_CHECK_OR(file.size() <= kMaxStoredFileSize, StatusFileProblem);
    const QByteArray stored = file.readAll();
    file.close();
    if (stored.isEmpty())
        return 0;

    // Ten spare zero bytes keep gen__compress_test_buffer inside the buffer.
    const int decipheredCapacity = static_cast<int>(stored.size()) + 10;
    const ZeroedBuffer deciphered(decipheredCapacity);
    ZELK_CHECK_OR(deciphered.isNull() == false, StatusNoMemory);
    int plainLength = 0;
    ZELK_STATUS(gen__crypt_decrypt_buffer(GEN_CRYPT_MODE_ANY, stored.constData(), static_cast<int>(stored.size()),
                                          decipheredCapacity, deciphered.data(), &plainLength));
    bool compressed = false;
    int uncompressedSize = 0;
    ZELK_STATUS(gen__compress_test_buffer(deciphered.data(), &compressed, &uncompressedSize));
    if (!compressed) {
        out = QByteArray(deciphered.data(), plainLength);
        return 0;
    }
    const int inflatedCapacity = uncompressedSize + 2048;
    // Inflated straight into the output, which is zero-filled like the buffer it stands for.
    QByteArray inflated(inflatedCapacity, '\0');
    int inflatedLength = 0;
    ZELK_STATUS(gen__compress_gunzip_buffer(deciphered.data(), plainLength, inflatedCapacity, inflated.data(),
                                            &inflatedLength));
    inflated.truncate(inflatedLength);
    out = std::move(inflated);
    return 0;
}

bool DatabaseDecryptor::needDecryption() { return true; }

int DatabaseEncryptor::write(const char* fileName, const QByteArray& document)
{
    if (document.isEmpty())
        return 0;
    // A file larger than the reader accepts would be a file that can never be read back.
    ZELK_CHECK_OR(document.size() <= GEN_COMPRESS_MAX_SIZE, StatusFileProblem);
    const int size = static_cast<int>(document.size());
    const int capacity = std::max(2048, static_cast<int>(size * 1.2));
    const ZeroedBuffer gzipped(capacity);
    ZELK_CHECK_OR(gzipped.isNull() == false, StatusNoMemory);
    int gzipLength = 0;
    const bool compressed =
        gen__compress_gzip_buffer(-1, 1, document.constData(), size, capacity, gzipped.data(), &gzipLength) == 0;

    int maxLength = 0;
    std::vector<char> output;
    int written = 0;
    if (compressed) {
        ZELK_STATUS(gen__crypt_encrypt_max_len(GEN_CRYPT_MODE_GZIP, gzipLength, &maxLength));
        output.resize(static_cast<size_t>(maxLength));
        ZELK_STATUS(gen__crypt_encrypt_buffer(GEN_CRYPT_MODE_GZIP, gzipped.data(), gzipLength, maxLength,
                                              output.data(), &written));
    } else {
        ZELK_STATUS(gen__crypt_encrypt_max_len(GEN_CRYPT_MODE_ANY, size, &maxLength));
        output.resize(static_cast<size_t>(maxLength));
        ZELK_STATUS(gen__crypt_encrypt_buffer(GEN_CRYPT_MODE_TEXT, document.constData(), size, maxLength,
                                              output.data(), &written));
    }
    // Replaced atomically: a failed write leaves the previous ".adm" file whole.
    const int status = gen__fs_save_file(fileName, output.data(), written);
    if (status == GEN_FS_ERR_OPEN)
        logFailedCheck("file.open(QFile::WriteOnly) == true", __FILE__, __LINE__);
    if (status != 0) {
        ZELK_RECORD(status);
        return StatusStoredOpenForWrite;
    }
    return 0;
}

bool DatabaseEncryptor::needEncryption() { return true; }

// ---- Header elements ----------------------------------------------------------------------

int writeAdmHeader(UlmarGenerics::XmlHelper& xml)
{
    ZELK_STATUS(xml.openNewNode("ADM_DB"));
    ZELK_STATUS(xml.writeAttr("Version", "1.0"));
    ZELK_STATUS(xml.closeNewNode("ADM_DB"));
    ZELK_STATUS(xml.openNewNode("Pyxo"));
    int major = 0;
    int minor = 0;
    ZELK_STATUS(gns__ver_get_version(&major, &minor));
    ZELK_STATUS(xml.writeAttr("Version", QString::asprintf("%d.%d", major, minor)));
    ZELK_STATUS(xml.closeNewNode("Pyxo"));
    return 0;
}

// ---- Rule-table files and the stages file -------------------------------------------------

namespace {

constexpr int StatusSystemRuleTables = 876051;
const QString kCompTypesFile = QStringLiteral("Comptype.xml");
const QString kLeadRulesFile = QStringLiteral("lead_rules.xml");
const QString kStagesFile = QStringLiteral("RuleStagesSet.xml");

// Table names by type; the prefixes ruleTableTypeFromName recognises, in its order.
const QStringList& ruleTableNames()
{
    static const QStringList names = {
        QStringLiteral("Component"),   QStringLiteral("Fiducial"), QStringLiteral("Restrictions"),
        QStringLiteral("Testpoint"),   QStringLiteral("Holes"),    QStringLiteral("Ignore"),
        QStringLiteral("Comptype"),    QStringLiteral("lead_rules"),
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
        UlmarGenerics::LeadRulesSet* loaded = nullptr;
        ZELK_RAISE_ON_FAILURE(gen__rules_load(path.toLocal8Bit().constData(), &loaded));
        std::unique_ptr<UlmarGenerics::LeadRulesSet> table(loaded);
        if (!setName.isEmpty())
            ZELK_RAISE_ON_FAILURE(gen__rules_update_definitions(
                table.get(), getSystemRuleTable(ruleTableTypeFromName(fileName))));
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
    if (!mCompTypes && !mSolderingTypes && !mTableSet) {
        mCompTypes.reset(readSetRuleFile(QString(), kCompTypesFile, nullptr));
        mSolderingTypes.reset(readSetRuleFile(QString(), kLeadRulesFile, nullptr));
        mTableSet = std::make_unique<IRuleTableSet>();
        mTableSet->load(QString(), false);
        return mTableSet && (mCompTypes || mSolderingTypes) ? 0 : ZELK_RECORD(StatusSystemRuleTables);
    }
    if ((mCompTypes && mSolderingTypes) || mTableSet)
        return 0;
    logFailedCheck("(mCompTypes != 0) && (mSolderingTypes != 0) || (mTableSet != 0)", __FILE__, __LINE__);
    return ZELK_RECORD(StatusSystemRuleTables);
}

int Database::saveSetRuleFile(const QString& setName, UlmarGenerics::LeadRulesSet* table, const QString& fileName)
{
    if (!table)
        return 0;
    const QString path = getSupplierFilePath(fileName, setName, QString());
    ZELK_CHECK(path.isEmpty() == false);
    QString stored = path;
    bool plainAllowed = false;
    const bool switched = applyEncPolicy(stored, plainAllowed, DefaultPolicy);
    if (!plainAllowed && switched) {
        ZELK_STATUS(gen__rules_save(table, stored.toLocal8Bit().constData(), true));
        return 0;
    }
    ZELK_STATUS(gen__rules_save(table, path.toLocal8Bit().constData(), false));
    ZELK_STATUS(gen__rules_save(table, storedVariantPath(path).toLocal8Bit().constData(), true));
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
            std::unique_ptr<UlmarGenerics::LeadRulesSet> previous(supplier->getCompTypes());
            supplier->setCompTypes(table);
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

QList<UlmarGenerics::Term*> Database::getConditionTerms(const QString& setName, int type,
                                                        const QString& conditionName)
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
        const bool inSetsFolder = resolveStoredFile(kStagesFile, QString(), setsFolder, resolved, EncryptedAndDecrypted) ||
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
    return saveEntityFile(aStages, kStagesFile, QString(), QString(), 0, EncryptedAndDecrypted);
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
                   "(mTechTypes != NULL && mTechTypes->contains(techTypeName))", StatusInternal);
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
            ZELK_ASSERT_AS(isPresent(rule), "(L_PTR(rule))", StatusInternal);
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
            ZELK_ASSERT_AS(isPresent(rule), "(L_PTR(rule))", StatusInternal);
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
        FactorDefSet* factors = SingleToneManager::GetInstance()->getSupplierFactorDefSet(mName);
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
    if (fileName == QLatin1String("Comptype.xml"))
        return std::make_unique<LeadRuleSetPackage>(fileName, table);
    if (fileName == QLatin1String("lead_rules.xml"))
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

namespace {

// The settings file of a window key; empty when the host names none. A failing host call raises.
QString windowSettingsPath(const QString& key)
{
    char buffer[512] = {};
    const int status = gen__ulmar_get_dir(16, key.toLocal8Bit().constData(), buffer);
    if (status != 0)
        raiseStatus(status, __FILE__, __LINE__);
    return QString::fromLocal8Bit(buffer);
}

QList<QSplitter*> windowSplitters(QWidget* window)
{
    return window->findChildren<QSplitter*>();
}

} // namespace

void Database::restoreWindowState(const QString& key, QWidget* window)
{
    if (!window || !window->inherits("QMainWindow"))
        return;
    const QString path = windowSettingsPath(key);
    if (path.isEmpty() || !gen__unix_check_existance(path.toLocal8Bit().constData()))
        return;
    QSettings settings(path, QSettings::IniFormat);
    window->restoreGeometry(settings.value(QStringLiteral("%1.geometry").arg(key)).toByteArray());
    static_cast<QMainWindow*>(window)->restoreState(settings.value(QStringLiteral("%1.viewState").arg(key)).toByteArray(), 0);
    const QList<QSplitter*> splitters = windowSplitters(window);
    for (int i = 0; i < splitters.size(); ++i)
        splitters[i]->restoreState(settings.value(QStringLiteral("%1.splitterState.%2").arg(key).arg(i)).toByteArray());
}

void Database::saveWindowState(const QString& key, QWidget* window)
{
    if (!window || !window->inherits("QMainWindow"))
        return;
    const QString path = windowSettingsPath(key);
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("%1.geometry").arg(key), window->saveGeometry());
    settings.setValue(QStringLiteral("%1.viewState").arg(key), static_cast<QMainWindow*>(window)->saveState(0));
    const QList<QSplitter*> splitters = windowSplitters(window);
    for (int i = 0; i < splitters.size(); ++i)
        settings.setValue(QStringLiteral("%1.splitterState.%2").arg(key).arg(i), splitters[i]->saveState());
    settings.sync();
}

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
    ZELK_STATUS(readEntityFromPath(&mCategoryDefSet, systemPrefix + "CategoriesDefSet.xml",
                                   mCategoryDefSet.getTag(), DefaultPolicy));
    ZELK_STATUS(readEntityFromPath(&mConstraintDefSet, systemPrefix + "ConstraintDefSet.xml",
                                   mConstraintDefSet.getTag(), DefaultPolicy));
    ZELK_STATUS(readEntityFromPath(&mDfmActionSet, systemPrefix + "DfmActionsSet.xml", mDfmActionSet.getTag(),
                                   DefaultPolicy));
    mConstraintDefSet.data().updateAffectingFactors(&mCategoryDefSet);
    mConstraintDefSet.data().updateAvailability(&mCategoryDefSet, &mDfmActionSet);

    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    const QString setsPrefix = setsFolder + "/";
    // A repeated load (the facade retries while the database is not loaded) starts the factors
    // and types afresh: the earlier attempt's "PMC" factor would refuse the classification
    // factor again. The sets made over the old factor set go first.
    deleteSuppliers();
    mTechnologyTypes.reset();
    mFactorDefSet = std::make_unique<FactorDefSet>();
    ZELK_STATUS(readEntityFromPath(mFactorDefSet.get(), setsPrefix + "FactorDefSet.xml", mFactorDefSet->getTag(),
                                   DefaultPolicy));
    createAssemblyProcessAreasFactor(mFactorDefSet.get());
    // One group for the life of the database, however often the load runs.
    if (!mSpacingGroup) {
        mSpacingGroup = std::make_unique<CompSpacingVirtualGroup>();
        mCategoryDefSet.getData().addVirtualGroup(mSpacingGroup.get());
    }
    mTechnologyTypes = std::make_unique<CSupplierTechnologyTypes>();
    ZELK_STATUS(readEntityFromPath(mTechnologyTypes.get(), setsPrefix + "TechnologySet.xml",
                                   mTechnologyTypes->getTag(), DefaultPolicy));
    ZELK_STATUS(mFactorDefSet->addPmcFactor());
    FactorDef* classification = mFactorDefSet->getFactor("PMC");
    if (!classification) {
        const int status = mFactorDefSet->addPmcFactor();
        ZELK_ASSERT_AS(status == 0, "status == E_OK", StatusInternal);
        classification = mFactorDefSet->getFactor("PMC");
    }
    ZELK_ASSERT_AS(classification != nullptr, "fdBrdClassification != NULL", StatusInternal);
    classification->setOptionsFromList(mTechnologyTypes->getTypeNames(), 0);

    ZELK_STATUS(readSystemRuleTables(systemFolder));
    ZELK_STATUS(loadMyClassifications(systemFolder, setsFolder));

    if (!verifyDefinitions())
        failAssertionAs("verifyDefinitions()", StatusSystemRuleTables, __FILE__, __LINE__);
    if (!verifySupplier(MyClassifications))
        failAssertionAs("verifySupplier(SupplierSystem)", StatusSetInconsistent, __FILE__, __LINE__);
    // Marked only now: a caller that sees a loaded database may rely on the whole model.
    mLoaded = true;
    return 0;
}

int Database::loadMyClassifications(const QString& systemFolder, const QString& /*setsFolder*/)
{
    std::unique_ptr<UlmarGenerics::LeadRulesSet> compTypes(
        readSetRuleFile(MyClassifications, "Comptype.xml", mFactorDefSet.get()));
    auto ruleSet = std::make_unique<ConstraintRefSet>(mFactorDefSet.get(), &mConstraintDefSet, &mCategoryDefSet);
    ZELK_STATUS(readEntityFile(ruleSet.get(), "RuleSet.xml", QString(), QString()));
    auto variables = std::make_unique<ErfVarRef>();
    ZELK_STATUS(variables->readDefinitions(systemFolder + "/" + "VariablesDefSet.xml"));
    auto supplier = std::make_unique<SupplierDef>(ruleSet.release(), mTechnologyTypes.get(), variables.release(),
                                                  MyClassifications, SupplierDef::SharedTypeList);
    supplier->setCompTypes(compTypes.release());
    if (storedFileExists("TwoDTablesRuleSet.xml", QString(), QString(), DefaultPolicy)) {
        TwoDTableDataSet* tables = twoDTablesOf(supplier->getRuleSet());
        ZELK_ASSERT_AS(tables != nullptr, "tables != NULL", StatusInternal);
        const int status = readEntityFile(tables, "TwoDTablesRuleSet.xml", QString(), QString());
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

bool Database::isSafeSetName(const QString& name)
{
    constexpr int MaxSetNameLength = 200;
    if (name.isEmpty() || name.size() > MaxSetNameLength || name.startsWith(QLatin1Char('.')))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('_') || c == QLatin1Char('-') ||
               c == QLatin1Char('.');
    });
}

bool Database::isPathInsideFolder(const QString& path, const QString& folder)
{
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    if (resolvedFolder.isEmpty())
        return false;
    // A path that does not exist yet is judged by its existing parent.
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (parent.isEmpty() || info.fileName() == QLatin1String("..") || info.fileName() == QLatin1String("."))
            return false;
        resolved = parent + QLatin1Char('/') + info.fileName();
    }
    return resolved.startsWith(resolvedFolder + QLatin1Char('/')) && resolved.size() > resolvedFolder.size() + 1;
}

// ================================================================================================
// Classification-set lifecycle
// ================================================================================================

// (end of classification-set lifecycle)

// ================================================================================================
// Set operations
// ================================================================================================

// (end of set operations)

// ================================================================================================
// Factor and constraint operations
// ================================================================================================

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

void Database::removeConstraintsOfAction(const QString& actionName, QStringList& constraintNames)
{
    const QMultiMap<QString, CategoryDef*> categories = mCategoryDefSet.getData().getCategoryMap();
    for (auto it = categories.cbegin(); it != categories.cend() && !constraintNames.isEmpty(); ++it) {
        const CategoryDefData& data = it.value()->getData();
        if (data.getActionId() == actionName)
            constraintNames.removeOne(data.getConstraintRefName());
    }
}

bool Database::verifyDefinitions()
{
    bool ok = true;
    const QStringList all = mConstraintDefSet.data().getDefinitionMap().keys();
    const QMultiMap<QString, CategoryDef*> categoryMap = mCategoryDefSet.getData().getCategoryMap();
    for (const QString& constraint : all) {
        const QStringList members = mConstraintDefSet.getGroupMembers(constraint);
        QList<const CategoryDef*> categories;
        for (auto it = categoryMap.cbegin(); it != categoryMap.cend(); ++it)
            if (it.value()->getData().getConstraintRefName() == constraint)
                categories << it.value();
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
                                           categories[i]->getData().getRangeType(),
                                           categories[j]->getData().getName(),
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
        removeConstraintsOfAction(actionName, affected);
        const QByteArray a = actionName.toLocal8Bit();
        for (const QString& constraint : affected) {
            const QByteArray c = constraint.toLocal8Bit();
            if (!all.contains(constraint)) {
                gen__log_write("ERROR", "Action %s: obsolete constraint %s affect parameter", a.constData(),
                               c.constData());
                ok = false;
            } else if (mConstraintDefSet.isParent(constraint)) {
                const QStringList members = mConstraintDefSet.getGroupMembers(constraint);
                QStringList left = members;
                removeConstraintsOfAction(actionName, left);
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
        const QStringList factorOptions = factor->getOptionsInUnits(5, 6);
        for (const QString& option : factorOptions)
            if (!attributeOptions.contains(option, Qt::CaseInsensitive)) {
                gen__log_write("ERROR", "Supplier <%s>: illegal option %s of factor %s based on attribute %s",
                               setText.constData(), option.toLocal8Bit().constData(), f.constData(),
                               attr.constData());
                ok = false;
            }
        for (const QString& option : attributeOptions)
            if (!factorOptions.contains(option, Qt::CaseInsensitive))
                gen__log_write("ERROR", "Supplier <%s>: factor %s does not contain option %s of attr %s",
                               setText.constData(), f.constData(), option.toLocal8Bit().constData(),
                               attr.constData());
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
                               setText.constData(), parent.toLocal8Bit().constData(),
                               child.toLocal8Bit().constData(), parentFactors.toLocal8Bit().constData(),
                               childFactors.toLocal8Bit().constData());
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
