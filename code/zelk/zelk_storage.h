// Where the model's files live and the forms they are stored in: the installation's folders,
// the plain and ".adm" forms and the header of every set file. Below the definitions and the
// database, so the files that read and write need not include the database.
#pragma once

#include <QByteArray>
#include <QString>

#include "zelk_storedform.h"

namespace UlmarGenerics {
class LeadRulesSet;
class XmlHelper;
class XML_Interface;
} // namespace UlmarGenerics

namespace ZELK {

// Free functions and constants: the database and every reader and writer of stored files use
// them alike.
namespace Storage {

// Which form of a stored file is read and written: plain ".xml", enciphered ".adm", or both.
enum EncPolicy {
    DefaultPolicy = 0,         // the database's own choice, EncryptedAndDecrypted
    EncryptedAndDecrypted = 1, // read the plain file when it exists; write both
    EncryptedOnly = 2,         // read and write the ".adm" file only
};

extern const QString PlainSuffix;       // ".xml"
extern const QString StoredSuffix;      // ".adm"
extern const QString MyClassifications; // the built-in set, kept in the sets folder itself

// ---- Folders
// The installation's "all/adm" folder of the definition files. Answered even when it does
// not exist (that is logged), so that the caller's own read reports the missing file.
QString getSystemFolder();
// "<installation>/all/lang/<language>": the texts in the host's language. The language is
// asked of the host once per process.
QString getLanguageFolder();
// The sets folder the host is configured with, else its default one.
int readRulesFolder(QString& out);
// The sets folder the host is configured with; empty when none is configured.
int readConfiguredSetsFolder(QString& out);

// ---- Stored files
// Chooses the form of one path. A path ending in ".xml" is switched to its ".adm" variant
// (answer true) unless plain files are allowed and the plain file exists. plainAllowed
// receives whether the policy allows plain files; other paths leave both untouched.
// A policy other than 0, 1 or 2 raises InternalException 876001.
bool applyEncPolicy(QString& path, bool& plainAllowed, int encPolicy);
// ".xml" path with its last four characters replaced by ".adm".
QString storedVariantPath(const QString& path);
// Whether the path ends in ".xml", case ignored.
bool hasPlainSuffix(const QString& path);
// The document text a stored file holds: a plain file's bytes, an ".adm" file's deciphered
// text. False when the file is not there, is a link, or cannot be read.
bool readStoredText(const QString& path, QByteArray& out);
// Whether the file already holds exactly this document text: a save leaves such a file as
// it is (files are kept in version control and read as text).
bool holdsText(const QString& path, const QByteArray& text);
// Whether a save leaves the rule file at this ".xml" path as it is: the file, in the form
// that is read, holds the set's text already; or no such file is there and the table read
// instead (the installation's) has the same text, so that nothing is lost by not writing.
bool ruleFileUnchanged(UlmarGenerics::LeadRulesSet* set, const QString& plainPath,
                       UlmarGenerics::LeadRulesSet* readInstead = nullptr);

// ---- Set names on disk
// The one rule for a set name on every road (load, create, copy, import, rename, delete):
// printable ASCII, not starting with "." or a blank, none of < > | ? * : " \ / , =, at most
// 64 characters. Such a name is one folder of the sets folder and passes whole through the
// host's line-mode commands.
bool isSafeSetName(const QString& name);
// What of that rule the name breaks, as a phrase ("holds \"/\"", "is longer than 64
// characters", ...); empty for a name that keeps it.
QString setNameProblem(const QString& name);
// The rule in words, for messages.
QString setNameRule();
// Whether the path, once resolved (symbolic links followed), lies strictly inside the folder.
bool isPathInsideFolder(const QString& path, const QString& folder);
// A set name that keeps the rule, with the set's folder in the sets folder: made once where a
// set command begins and handed down, so that nothing below checks the name again or asks the
// host for the folder. "My Classifications" is the sets folder itself.
class SetFolder {
public:
    SetFolder() = default;
    // Null when the name breaks the rule (or the sets folder is empty).
    static SetFolder of(const QString& name, const QString& setsFolder);
    bool isNull() const { return mPath.isEmpty(); }
    const QString& name() const { return mName; }
    const QString& path() const { return mPath; }
    const QString& setsFolder() const { return mSetsFolder; }

private:
    QString mName;
    QString mPath;
    QString mSetsFolder;
};
// Links in the sets folder are followed on no road: true, with a WARNING naming the path,
// when the file to read or write is a symbolic link or lies in a set folder that is one,
// inside the sets folder; a file to write is refused as a link wherever it lies.
bool refusesLinkedFile(const QString& path, bool writing);

// ---- Reading stored files
// Reads the entity from the file at the path as the policy chooses its form, root element
// rootNodeName: 0, 876003 for a file missing in that form or an empty root name, 876001 for an
// empty path or entity; a failing read's status.
int readEntityFromPath(UlmarGenerics::XML_Interface* entity, const QString& fromPath, const QString& rootNodeName,
                       int encPolicy);
// Reads the entity from that form of the file (switched: the ".adm" one, deciphered).
int readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName, bool switched);

} // namespace Storage

class XmlDocument;

// An entity that reads its file from the module's own parse of it (zelk_xmldocument.h) instead
// of through the XML helper's walk: readEntity looks for it. A set's rule file holds millions of
// attributes.
class DocumentReader {
public:
    virtual ~DocumentReader() = default;
    // The document's root is the entity's element.
    virtual int readFromDocument(XmlDocument& document) = 0;
};

// The two header elements at the top of every set file: ADM_DB (Version "1.0") and Pyxo
// (Version: the host's major and minor version).
int writeAdmHeader(UlmarGenerics::XmlHelper& xml);

} // namespace ZELK
