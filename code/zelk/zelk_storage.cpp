/*
 * Finds the folders that stored files live in, decides which form of a file is used, and reads
 * entities from it. A read starts in readEntityFromPath, where applyEncPolicy may switch the path
 * to its enciphered variant; readEntity then refuses certain links and hands the file to the
 * entity's own document parse or to the XML helper's walk. The save side uses the text comparisons
 * here to leave files alone whose content would not change. Set names are checked in one place,
 * setNameProblem, on which isSafeSetName and SetFolder::of rest. Apart from the constants and the
 * language remembered by getLanguageFolder, no state is kept between calls.
 */
#include "zelk_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "XML_Interface.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_errors.h"
#include "zelk_setfiles.h"
#include "zelk_storedform.h"
#include "zelk_xmldocument.h"

namespace ZELK {

namespace {

// Answered alike for a refused link, a file missing in the chosen form and an empty root name, so
// callers cannot tell these apart by the status.
constexpr int StatusFileProblem = 876003;

} // namespace

// storedVariantPath cuts a fixed four characters, so a plain suffix of another length would need a
// change there too.
const QString Storage::PlainSuffix = QStringLiteral(".xml");
const QString Storage::StoredSuffix = QStringLiteral(".adm");
const QString Storage::MyClassifications = QStringLiteral("My Classifications");

bool Storage::hasPlainSuffix(const QString& path) { return path.endsWith(PlainSuffix, Qt::CaseInsensitive); }

QString Storage::getSystemFolder()
{
    const char* root = gen__ulmar_get_epath();
    const QString folder = QStringLiteral("%1/%2").arg(QString::fromUtf8(root ? root : ""), QStringLiteral("all/adm"));
    if (!QFileInfo(folder).isDir())
        gen__log_write("NONE", "System folder for ADM doesn't exist at location:  %s ", folder.toUtf8().constData());
    return folder;
}

QString Storage::getLanguageFolder()
{
    static const int language = gen__nls_lang();
    const char* root = gen__ulmar_get_epath();
    const char* languageText = gen__nls_get_lang_text(language);
    return QStringLiteral("%1/all/lang/%2")
        .arg(QString::fromUtf8(root ? root : ""), QString::fromUtf8(languageText ? languageText : ""));
}

namespace {

// The host's configured sets folder, when it has one.
int askConfiguredSetsFolder(QString& out, bool& configured)
{
    char folder[1024] = {};
    configured = false;
    ZELK_STATUS(gen__ulmar_zelk_supplier_dir(folder, &configured));
    out = configured ? QString::fromUtf8(folder) : QString();
    return 0;
}

} // namespace

int Storage::readConfiguredSetsFolder(QString& out)
{
    bool configured = false;
    return askConfiguredSetsFolder(out, configured);
}

int Storage::readRulesFolder(QString& out)
{
    bool configured = false;
    // With a configured folder, out is already filled here and the host's default is not asked
    // for.
    ZELK_STATUS(askConfiguredSetsFolder(out, configured));
    if (configured)
        return 0;
    char folder[1024] = {};
    ZELK_STATUS(gen__ulmar_zelk_dir(2, folder));
    out = QString::fromUtf8(folder);
    return 0;
}

// ---- Storage policy -----------------------------------------------------------------------

bool Storage::applyEncPolicy(QString& path, bool& plainAllowed, int encPolicy)
{
    // With policy 0, "a/rules.xml" stays as it is when that file exists; otherwise it becomes
    // "a/rules.adm" and the answer is true. With policy 2 it is switched even when the plain file
    // exists.
    if (!hasPlainSuffix(path))
        return false;
    // Resolved before the assertion, which accepts only the two explicit policies.
    if (encPolicy == DefaultPolicy)
        encPolicy = EncryptedAndDecrypted;
    ZELK_ASSERT((encPolicy == EncryptedAndDecrypted || encPolicy == EncryptedOnly));
    plainAllowed = encPolicy == EncryptedAndDecrypted;
    if (plainAllowed && QFile::exists(path))
        return false;
    path = storedVariantPath(path);
    return true;
}

// Cuts without looking at what the four characters are, so the caller must pass a plain path:
// "x/set.XML" gives "x/set.adm".
QString Storage::storedVariantPath(const QString& path) { return path.left(path.size() - 4) + StoredSuffix; }

namespace {
constexpr int MaxSetNameLength = 64; // what the supplier parameter of zelk_run takes
const char kSetNameForbidden[] = "<>|?*:\"\\/,=";
} // namespace

bool Storage::isSafeSetName(const QString& name) { return setNameProblem(name).isEmpty(); }

QString Storage::setNameProblem(const QString& name)
{
    // Must stay the first test, since front() below needs a name that is not empty.
    if (name.isEmpty())
        return QStringLiteral("is empty");
    if (name.size() > MaxSetNameLength)
        return QStringLiteral("is longer than %1 characters").arg(MaxSetNameLength);
    if (name.front() == QLatin1Char('.'))
        return QStringLiteral("starts with a dot");
    if (name.front() == QLatin1Char(' '))
        return QStringLiteral("starts with a blank");
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        // The range test has to precede the search: strchr also matches the terminating zero, so a
        // zero character would count as forbidden, and the cast to char keeps the value only for
        // codes this small.
        if (code < 0x20 || code >= 0x7F)
            return QStringLiteral("holds a character outside printable ASCII");
        if (std::strchr(kSetNameForbidden, static_cast<char>(code)))
            return QStringLiteral("holds \"%1\"").arg(c);
    }
    return QString();
}

QString Storage::setNameRule()
{
    QStringList forbidden;
    for (const char* c = kSetNameForbidden; *c; ++c)
        forbidden << QString(QLatin1Char(*c));
    return QStringLiteral("a set name is 1 to %1 printable ASCII characters, none of %2, and does not start with a "
                          "dot or a blank")
        .arg(MaxSetNameLength)
        .arg(forbidden.join(QLatin1Char(' ')));
}

Storage::SetFolder Storage::SetFolder::of(const QString& name, const QString& setsFolder)
{
    SetFolder folder;
    // The folder returned here still has an empty path, which is what isNull tests. A kept name
    // "Abc" under "/sets" gets the path "/sets/Abc".
    if (setsFolder.isEmpty() || (name != MyClassifications && !isSafeSetName(name)))
        return folder;
    folder.mName = name;
    folder.mSetsFolder = setsFolder;
    folder.mPath = name == MyClassifications ? setsFolder : setsFolder + QLatin1Char('/') + name;
    return folder;
}

bool Storage::isPathInsideFolder(const QString& path, const QString& folder)
{
    // canonicalFilePath is empty for a folder that does not exist, and nothing counts as inside
    // such a folder.
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    if (resolvedFolder.isEmpty())
        return false;
    // A path that does not exist yet is judged by its existing parent.
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        // The last component is appended unresolved below, so "." and ".." must not get through:
        // they would pass the prefix test while naming another folder.
        if (parent.isEmpty() || info.fileName() == QLatin1String("..") || info.fileName() == QLatin1String("."))
            return false;
        resolved = parent + QLatin1Char('/') + info.fileName();
    }
    // The slash in the prefix keeps "/sets2/a" from counting as inside "/sets"; the length test
    // rules out the folder itself with a bare slash after it.
    return resolved.startsWith(resolvedFolder + QLatin1Char('/')) && resolved.size() > resolvedFolder.size() + 1;
}

bool Storage::refusesLinkedFile(const QString& path, bool writing)
{
    const QFileInfo file(path);
    const QString folder = QDir::cleanPath(file.absolutePath());
    const bool folderLinked = QFileInfo(folder).isSymLink();
    // The usual case ends here, before the host is asked for the sets folder.
    if (!file.isSymLink() && !folderLinked)
        return false;
    QString setsFolder;
    // When the folder cannot be read, nothing counts as inside it, and only writing to a link is
    // still refused.
    if (readRulesFolder(setsFolder) != 0)
        setsFolder.clear();
    const QString sets = QDir::cleanPath(QFileInfo(setsFolder).absoluteFilePath()) + QLatin1Char('/');
    // Both sides end in a slash, so a file directly in the sets folder counts as inside too. The
    // paths are compared as written, without following links.
    const bool inSets = !setsFolder.isEmpty() && (folder + QLatin1Char('/')).startsWith(sets);
    // The sets folder itself may be a link the host was configured with; its set folders not.
    const bool setFolderLinked = inSets && folder + QLatin1Char('/') != sets && folderLinked;
    // Reading a linked file outside the sets folder is the case that passes; the same link is
    // refused for writing, and inside the sets folder for both.
    if (!(file.isSymLink() && (writing || inSets)) && !setFolderLinked)
        return false;
    gen__log_write("WARNING",
                   writing ? "Can't write file %s: symbolic links are not written through"
                           : "Can't read file %s: symbolic links in the sets folder are not followed",
                   QFile::encodeName(path).constData());
    return true;
}

// ---- The ".adm" form ----------------------------------------------------------------------

bool Storage::readStoredText(const QString& path, QByteArray& out)
{
    out.clear();
    const QFileInfo info(path);
    // isFile looks through a link at its target, so links need their own test.
    if (path.isEmpty() || !info.isFile() || info.isSymLink())
        return false;
    if (path.endsWith(StoredSuffix, Qt::CaseInsensitive)) {
        DatabaseDecryptor stored;
        return stored.read(QFile::encodeName(path).constData(), out) == 0;
    }
    QFile file(path);
    if (!file.open(QFile::ReadOnly))
        return false;
    out = file.readAll();
    // readAll gives back what it got even when reading broke off, so the error state decides; out
    // counts only when the answer is true.
    return file.error() == QFileDevice::NoError;
}

bool Storage::holdsText(const QString& path, const QByteArray& text)
{
    QByteArray held;
    return readStoredText(path, held) && held == text;
}

bool Storage::ruleFileUnchanged(UlmarGenerics::LeadRulesSet* set, const QString& plainPath,
                                UlmarGenerics::LeadRulesSet* readInstead)
{
    if (!set)
        return true;
    QByteArray text;
    // Without the set's text there is nothing to compare, and false lets the save go ahead.
    if (gen__rules_text(set, &text) != 0)
        return false;
    // Prefers the plain file, as a read under the default policy does, so the comparison is made
    // with the file that would be read.
    const QString held = QFileInfo(plainPath).isFile() ? plainPath : storedVariantPath(plainPath);
    // Once a file is there its text alone decides, and the table read instead is not consulted.
    if (QFileInfo(held).isFile())
        return holdsText(held, text);
    QByteArray instead;
    return readInstead && gen__rules_text(readInstead, &instead) == 0 && instead == text;
}

int Storage::readEntity(UlmarGenerics::XML_Interface* entity, const QString& path, const QString& rootNodeName,
                        bool switched)
{
    if (refusesLinkedFile(path, false))
        return ZELK_RECORD(StatusFileProblem);
    // An entity that is no DocumentReader, or whose document was not taken, goes on to the
    // helper's walk below.
    if (auto* reader = dynamic_cast<DocumentReader*>(entity)) {
        // A document that the module's own parse does not take is read through the helper
        // below, which says what is wrong with it.
        XmlDocument document;
        bool taken = false;
        ZELK_STATUS(document.load(path, switched, rootNodeName, taken));
        if (taken)
            return reader->readFromDocument(document);
    }
    // Declared before the helper that is given its address, so that it is destroyed after it.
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
// A file that is there but cannot be reached says why as well.
void logMissingFile(const QString& path)
{
    gen__log_write("NONE", "Can't read file  %s ", path.toUtf8().constData());
    logUnreachableFile(path);
}

} // namespace

int Storage::readEntityFromPath(UlmarGenerics::XML_Interface* entity, const QString& fromPath,
                                const QString& rootNodeName, int encPolicy)
{
    return guardedStatus([&] {
        ZELK_CHECK(fromPath.isEmpty() == false);
        ZELK_CHECK_PTR(entity);
        QString path = fromPath;
        bool plainAllowed = false;
        const bool switched = applyEncPolicy(path, plainAllowed, encPolicy);
        if (!QFile::exists(path)) {
            // With policy 1 and neither form there, path is already "rules.adm", yet the log names
            // "rules.xml"; with policy 2 it names "rules.adm".
            logMissingFile(plainAllowed ? fromPath : path);
            return StatusFileProblem;
        }
        ZELK_CHECK_OR(rootNodeName.isEmpty() == false, StatusFileProblem);
        return readEntity(entity, path, rootNodeName, switched);
    });
}

// ---- Header elements ----------------------------------------------------------------------

int writeAdmHeader(UlmarGenerics::XmlHelper& xml)
{
    // Each element is closed before the next is opened, which makes the two siblings rather than
    // nested.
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
