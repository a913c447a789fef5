/*
 * Builds the demo environment, moves entities between bytes and XML, and checks properties that
 * abort the process when broken. setUpDemo copies the demo installation and sets into the scratch
 * folder and points the base library at the copies; demoDatabase runs it before loading the
 * database that later calls share. readDocument and writeDocument turn an InternalException into a
 * status or an empty result, so callers need no handler for it. checkRoundTrip chains the two with
 * a fresh entity, and its failures end in fail.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <cstdlib>
#include <pugixml.hpp>

#include "FakeModelContext.h"
#include "InternalException.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_storage.h"
#include "zelk_xmldocument.h"

namespace fuzzsupport {

namespace {

QTemporaryDir& scratch()
{
    // Created at the first call and removed by the static's destructor at normal exit; abort()
    // skips that, so the folder of a failed run stays on disk.
    static QTemporaryDir dir(QDir::tempPath() + "/zelk-fuzz-XXXXXX");
    return dir;
}

} // namespace

QString scratchDir() { return scratch().path(); }

QString setsDir() { return scratchDir() + "/sets"; }

QString systemDir() { return scratchDir() + "/install/all/adm"; }

void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "PROPERTY FAILED: %s\n%s\n", what, detail.constData());
    std::abort();
}

QByteArray enciphered(int mode, const QByteArray& plain)
{
    int capacity = 0;
    // A failure to size the output gives an empty result, which the caller can skip; a failure to
    // encipher afterwards aborts.
    if (gen__crypt_encrypt_max_len(mode, static_cast<int>(plain.size()), &capacity) != 0)
        return QByteArray();
    QByteArray out(capacity, '\0');
    int length = 0;
    if (gen__crypt_encrypt_buffer(mode, plain.constData(), static_cast<int>(plain.size()), capacity, out.data(),
                                  &length) != 0)
        fail("the installation's key does not encipher");
    // The capacity is only an upper bound; the unused zero bytes after the real length must not
    // reach the stored file.
    out.truncate(length);
    return out;
}

void setUpDemo()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work: each failure tested below aborts, which leaves no later call to retry.
    done = true;
    if (!scratch().isValid())
        fail("no scratch folder");
    // The module logs every refused value; at fuzzing speed that is only noise.
    baselow::setLogSink({});
    baselow::setLogFile(std::string());
    QString error;
    if (!kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", nullptr, &error))
        fail("the demo job does not load", error.toUtf8());
    // The step classification writes its log into the job's user folder: keep it in the scratch.
    jobio::setJobsRoot(scratchDir() + "/jobs");
    // Copies, because targets write here: fuzz_vars puts its file into systemDir(), which lies in
    // the copied installation.
    if (!testsupport::copyTree(testsupport::demoDir() + "/sets", setsDir()) ||
        !testsupport::copyTree(testsupport::demoDir() + "/install", scratchDir() + "/install"))
        fail("the demo installation cannot be copied");
    baselow::setInstallation((scratchDir() + "/install").toStdString());
    baselow::setSetsFolder(setsDir().toStdString());
}

ZELK::Database& demoDatabase()
{
    // A plain pointer that is never deleted, so the database's destructor does not run among the
    // other statics at exit.
    static ZELK::Database* database = nullptr;
    if (!database) {
        setUpDemo();
        database = new ZELK::Database();
        // Installed for the life of the process, as the facade does.
        new testsupport::FakeModelContext(*database);
        int status = -1;
        try {
            status = database->load();
        } catch (const InternalException& e) {
            status = e.getErrorNumber();
        }
        if (status != 0)
            fail("the demo database does not load", QByteArray::number(status));
    }
    return *database;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    // The result is not tested here: without the folder, the open below fails and aborts.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("a scratch file cannot be written", path.toUtf8());
    return path;
}

QStringList treeListing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir() and isFile() follow links. A 120-byte archive
        // gives "zip/in.zip|file|120", its folder "zip|dir|0".
        const char* kind = info.isSymLink() ? "link" : info.isDir() ? "dir" : info.isFile() ? "file" : "other";
        entries << QStringLiteral("%1|%2|%3")
                       .arg(QDir(root).relativeFilePath(info.filePath()), kind,
                            QString::number(info.isFile() ? info.size() : 0));
    }
    // The iterator promises no order, and callers compare two listings entry by entry.
    entries.sort();
    return entries;
}

bool staysInside(const QString& root)
{
    // The closing slash keeps a sibling apart: "/t/out2" does not start with "/t/out/".
    const QString base = QFileInfo(root).canonicalFilePath() + "/";
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A dangling link has no canonical path: where it points is still outside.
        const QString target =
            info.isSymLink() ? QFileInfo(info.symLinkTarget()).absoluteFilePath() : info.canonicalFilePath();
        // A link to the folder itself has no closing slash and fails the prefix test; the second
        // comparison admits it.
        if (!QDir::cleanPath(target).startsWith(base) && QDir::cleanPath(target) + "/" != base)
            return false;
    }
    return true;
}

void emptyDir(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// Opens, enters the root, reads and closes in that order. The first nonzero status ends it, so
// closing comes only after a successful read, and its status is then the result.
int readDocument(UlmarGenerics::XML_Interface& entity, const QString& root, const QByteArray& document,
                 const QString& fileName)
{
    try {
        UlmarGenerics::XmlHelper xml;
        if (const int status = xml.openFromBytes(document, fileName))
            return status;
        if (const int status = xml.startTraversion(root))
            return status;
        if (const int status = entity.readFromXML(xml))
            return status;
        return xml.endTraversionAndCloseDoc();
    } catch (const InternalException& e) {
        return e.getErrorNumber();
    }
}

int readDocument(ZELK::TaggedBaseEntity& entity, const QByteArray& document, const QString& fileName)
{
    // As the storage functions read a file: from the module's own parse when the entity reads
    // itself from one.
    if (auto* reader = dynamic_cast<ZELK::DocumentReader*>(&entity)) {
        try {
            ZELK::XmlDocument parsed;
            // When loadBytes refuses the document, control leaves the try block and the walk below
            // decides the status; an exception returns its number without trying the walk.
            if (parsed.loadBytes(document, fileName, entity.getTag()))
                return reader->readFromDocument(parsed);
        } catch (const InternalException& e) {
            return e.getErrorNumber();
        }
    }
    return readDocumentThroughWalk(entity, document, fileName);
}

int readDocumentThroughWalk(ZELK::TaggedBaseEntity& entity, const QByteArray& document, const QString& fileName)
{
    return readDocument(entity, entity.getTag(), document, fileName);
}

QByteArray writeDocument(UlmarGenerics::XML_Interface& entity, const QString& root)
{
    try {
        UlmarGenerics::XmlHelper xml;
        if (xml.createNewDoc(root) != 0 || entity.writeToXML(xml) != 0)
            return QByteArray();
        return xml.toBytes();
    } catch (const InternalException&) {
        return QByteArray();
    }
}

namespace {

void sortChildren(pugi::xml_node node, const QStringList& orderFree)
{
    // Descendants are sorted before their parent, because the parent's sort keys are the printed
    // texts of its children and would otherwise depend on the order further down.
    for (pugi::xml_node child : node.children())
        sortChildren(child, orderFree);
    if (!orderFree.contains(QString::fromUtf8(node.name())))
        return;
    std::vector<std::pair<std::string, pugi::xml_node>> children;
    for (pugi::xml_node child : node.children()) {
        std::ostringstream text;
        child.print(text, "", pugi::format_raw);
        children.emplace_back(text.str(), child);
    }
    std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each move puts a node last, so one pass leaves the sorted order: from c, a, b, moving a
    // gives c, b, a, moving b gives c, a, b, and moving c gives a, b, c.
    for (const auto& child : children)
        node.append_move(child.second);
}

// The document with the children of the order-free elements sorted.
QByteArray canonical(const QByteArray& document, const QStringList& orderFree)
{
    // Without order-free elements the two saves are compared byte for byte.
    if (orderFree.isEmpty())
        return document;
    pugi::xml_document parsed;
    if (!parsed.load_buffer(document.constData(), static_cast<size_t>(document.size())))
        return document;
    sortChildren(parsed, orderFree);
    std::ostringstream text;
    parsed.save(text);
    return QByteArray::fromStdString(text.str());
}

} // namespace

void checkRoundTrip(const char* what, UlmarGenerics::XML_Interface& read, const QString& root, const MakeEntity& make,
                    const QStringList& orderFree)
{
    // The reference is the first save, not the fuzzer's input, so whatever the first read dropped
    // or normalised does not count as a difference.
    const QByteArray first = writeDocument(read, root);
    if (first.isEmpty())
        return;
    std::unique_ptr<UlmarGenerics::XML_Interface> again = make();
    if (const int status = readDocument(*again, root, first, QString::fromUtf8(what)))
        fail(what, "the saved document does not read back (status " + QByteArray::number(status) + "):\n" + first);
    const QByteArray second = writeDocument(*again, root);
    // Both sides pass through the same sorting and printing, so only differences outside the
    // order-free lists remain.
    if (canonical(second, orderFree) != canonical(first, orderFree))
        fail(what, "read again it saves differently.\n--- first save:\n" + first + "\n--- second save:\n" + second);
}

void checkRoundTrip(const char* what, ZELK::TaggedBaseEntity& read, const MakeEntity& make,
                    const QStringList& orderFree)
{
    checkRoundTrip(what, read, read.getTag(), make, orderFree);
}

} // namespace fuzzsupport
