// The rules database: the one object that holds the model and reads and writes its files.
#pragma once

#include <QByteArray>
#include <QString>

#include "XmlEncryptor.h"

namespace UlmarGenerics {
class XML_Interface;
class XmlHelper;
} // namespace UlmarGenerics

namespace ZELK {

class TaggedBaseEntity;

class Database {
public:
    // Which form of a stored file is read and written: plain ".xml", enciphered ".adm", or both.
    enum EncPolicy {
        DefaultPolicy = 0,         // the database's own choice, EncryptedAndDecrypted
        EncryptedAndDecrypted = 1, // read the plain file when it exists; write both
        EncryptedOnly = 2,         // read and write the ".adm" file only
    };

    static const QString PlainSuffix;       // ".xml"
    static const QString StoredSuffix;      // ".adm"
    static const QString MyClassifications; // the built-in set, kept in the sets folder itself

    Database();
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // ---- Folders
    // The installation's "all/adm" folder of the definition files. Answered even when it does
    // not exist (that is logged), so that the caller's own read reports the missing file.
    static QString getSystemFolder();
    // "<installation>/all/lang/<language>": the texts in the host's language. The language is
    // asked of the host once per process.
    static QString getLanguageFolder();
    // The folder of the classification sets: the configured one, else the host's default.
    int getRulesFolder(QString& out);
    // The configured sets folder, or empty when none is configured.
    int getSupplierDir(QString& out);
    // base (the sets folder when empty) + "/" + set name, except for "My Classifications" and
    // an empty name; empty when the sets folder cannot be obtained (shown in the error box).
    QString getSupplierFolder(const QString& supplierName, const QString& base);
    QString getSupplierFilePath(const QString& fileName, const QString& supplierName, const QString& base);

    // ---- Stored files
    // Chooses the form of one path. A path ending in ".xml" is switched to its ".adm" variant
    // (answer true) unless plain files are allowed and the plain file exists. plainAllowed
    // receives whether the policy allows plain files; other paths leave both untouched.
    // A policy other than 0, 1 or 2 raises InternalException 876001.
    static bool applyEncPolicy(QString& path, bool& plainAllowed, int encPolicy);
    // ".xml" path with its last four characters replaced by ".adm".
    static QString storedVariantPath(const QString& path);

    // Reads the entity from a file of the set's folder, policy 0, root element = its tag.
    int readEntityFile(TaggedBaseEntity* out, const QString& fileName, const QString& supplierName,
                       const QString& folder);
    int readEntityFromPath(UlmarGenerics::XML_Interface* entity, const QString& fromPath,
                           const QString& rootNodeName, int encPolicy);
    // Whether the file exists in the form the policy reads from; resolvedPath gets its path.
    bool resolveStoredFile(const QString& fileName, const QString& supplierName, const QString& folder,
                           QString& resolvedPath, int encPolicy);
    // Whether the plain file exists, or else its ".adm" variant where the policy switches to it.
    bool storedFileExists(const QString& fileName, const QString& supplierName, const QString& folder,
                          int encPolicy);
    // Writes the entity in the forms the policy asks: plain then ".adm", or ".adm" alone.
    int saveEntityFile(TaggedBaseEntity* in, const QString& fileName, const QString& supplierName,
                       const QString& folder, int unitsCode, int encPolicy);
    // Writes one file, enciphered exactly when plain is not allowed and the path was switched.
    int writeEntityFile(TaggedBaseEntity* in, const QString& path, const QString& supplierName,
                        const QString& folder, int unitsCode, bool plainAllowed, bool switched);

private:
    int readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName,
                   bool switched);
};

// Reads an ".adm" file for the XML helper: deciphered and, when it was compressed, inflated.
class DatabaseDecryptor : public UlmarGenerics::XmlEncryptor {
public:
    int read(const char* fileName, QByteArray& out) override;
    bool needDecryption() override;
};

// Stores the XML helper's finished document as an ".adm" file: compressed, then enciphered.
class DatabaseEncryptor : public UlmarGenerics::XmlEncryptor {
public:
    int write(const char* fileName, const QByteArray& document) override;
    bool needEncryption() override;
};

// The two header elements at the top of every set file: ADM_DB (Version "1.0") and Pyxo
// (Version: the host's major and minor version).
int writeAdmHeader(UlmarGenerics::XmlHelper& xml);

} // namespace ZELK
