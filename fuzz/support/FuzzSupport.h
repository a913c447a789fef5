// Set-up shared by the fuzz targets: the demo installation, job and database loaded once per
// process, a scratch folder, documents read from and written to bytes, and the round-trip check.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace ZELK {
class Database;
class TaggedBaseEntity;
} // namespace ZELK
namespace UlmarGenerics {
class XML_Interface;
}

namespace fuzzsupport {

// The fuzzer's bytes.
inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Once per process: log lines dropped, the demo job in the job model, a copy of the demo
// installation (its key included) and of the demo sets folder in the scratch folder as the
// installation and the sets folder. Cheap after the first call.
void setUpDemo();
// The demo database, loaded at the first call (after setUpDemo); aborts when it does not load.
ZELK::Database& demoDatabase();
// A folder of this process, removed at its end.
QString scratchDir();
// The sets folder and the installation's system folder setUpDemo chose.
QString setsDir();
QString systemDir();
// Writes the bytes to the file (its folders created); answers its path.
QString writeFile(const QString& path, const QByteArray& bytes);
// Every entry below the folder (links not followed) as "relative path|kind|size", sorted.
QStringList treeListing(const QString& root);
// Whether every entry below the folder, links resolved, stays inside it.
bool staysInside(const QString& root);
// Removes a folder tree, then creates it empty.
void emptyDir(const QString& path);

// Reads a whole document below the root element (the entity's tag when not given); the status,
// or the number of the internal error raised, which the module's entry points turn into a
// status as well.
int readDocument(UlmarGenerics::XML_Interface& entity, const QString& root, const QByteArray& document,
                 const QString& fileName);
int readDocument(ZELK::TaggedBaseEntity& entity, const QByteArray& document, const QString& fileName);
// The same through the walk alone.
int readDocumentThroughWalk(ZELK::TaggedBaseEntity& entity, const QByteArray& document, const QString& fileName);
// The entity written as a document with that root; empty when the write fails.
QByteArray writeDocument(UlmarGenerics::XML_Interface& entity, const QString& root);

// What is read, saved and read again must save the same: reads the written document into a
// fresh entity (make) and aborts, printing both documents, when it does not read or does not
// save the same. The children of elements named in orderFree are compared as a set: where the
// store keeps them by key, their order in the file carries no value.
using MakeEntity = std::function<std::unique_ptr<UlmarGenerics::XML_Interface>()>;
void checkRoundTrip(const char* what, UlmarGenerics::XML_Interface& read, const QString& root, const MakeEntity& make,
                    const QStringList& orderFree = {});
void checkRoundTrip(const char* what, ZELK::TaggedBaseEntity& read, const MakeEntity& make,
                    const QStringList& orderFree = {});
// The bytes enciphered with the installation's key (after setUpDemo) in the cipher mode
// (GEN_CRYPT_MODE_TEXT or GEN_CRYPT_MODE_GZIP), as a stored ".adm" file holds them; empty when
// the bytes are too many to encipher.
QByteArray enciphered(int mode, const QByteArray& plain);

// Aborts with the message: a property that must hold for every input did not.
[[noreturn]] void fail(const char* what, const QByteArray& detail = QByteArray());

} // namespace fuzzsupport
