#include "zelk_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "XML_Interface.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_entities.h"
#include "zelk_errors.h"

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

Database::~Database() = default;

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

} // namespace ZELK
