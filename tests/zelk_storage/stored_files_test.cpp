// Stored files of the database: the storage policy, the ".adm" form and the header elements.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <functional>
#include <string>
#include <vector>

#include "InternalException.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "zelk_database.h"
#include "zelk_entities.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::Database;

namespace {

// Sixty-four hex digits that SetUp() stores as the adm_cipher_key setting; the damaged-file test
// blanks that setting to show that the stored form cannot be read or written without a key.
const char* const kTestKey = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";

// The smallest set: a header and one "Note" element whose text tells which file it came from.
class NoteSet : public ZELK::TaggedBaseEntity {
public:
    // The tag is the name the readers pass to startTraversion(), and the header test finds it as
    // the root element of both forms, so changing it here means changing those places too.
    explicit NoteSet(const QString& text = QString()) : text(text) { setTag("NoteSet"); }

    // Walks the children of the root until getNextNode() reports the end. An element other than
    // "Note" is closed without being looked into, which is how the two header elements are passed
    // over. If a file held several notes, the last one would win.
    int readFromXML(UlmarGenerics::XmlHelper& xml) override
    {
        for (;;) {
            QString name;
            bool end = false;
            // Status codes are 0 for success, so a nonzero value both makes the condition true and
            // is handed on to the caller unchanged.
            if (const int status = xml.getNextNode(name, end))
                return status;
            if (end)
                return 0;
            if (name.compare("Note", Qt::CaseInsensitive) == 0)
                if (const int status = xml.readAttr("text", text, true))
                    return status;
            // Runs for skipped elements and for "Note" alike, so every node that was opened is
            // closed before the next one is asked for.
            if (const int status = xml.closeExistingNode(name))
                return status;
        }
    }

    // The header goes out before the note; HeaderElementsOpenEveryWrittenFile depends on this
    // order. The first failing step ends the writing and its status is returned.
    int writeToXML(UlmarGenerics::XmlHelper& xml) override
    {
        if (const int status = ZELK::writeAdmHeader(xml))
            return status;
        if (const int status = xml.openNewNode("Note"))
            return status;
        if (const int status = xml.writeAttr("text", text))
            return status;
        return xml.closeNewNode("Note");
    }

    QString text;
};

// What a file holds: absent, or the text of its note ("?" when it cannot be read).
QString plainNote(const QString& path)
{
    // A missing file is told apart from an unreadable one, because the tables below expect
    // "absent" in some states and must not accept a damaged file in its place.
    if (!QFile::exists(path))
        return "absent";
    NoteSet set;
    UlmarGenerics::XmlHelper xml;
    // Each step returns 0 on success, so the chain stops at the first failure: a file that cannot
    // be opened is not traversed, and a wrong root name is not read further.
    if (xml.openExitingFile(path) || xml.startTraversion("NoteSet") || set.readFromXML(xml))
        return "?";
    return set.text;
}

// Reads the stored form straight through the decryptor, without the database. The bytes alone do
// not tell an empty document from a failed read, since both come back empty in these tests; a
// caller that cares passes status.
QByteArray storedBytes(const QString& path, int* status = nullptr)
{
    ZELK::DatabaseDecryptor decryptor;
    QByteArray bytes;
    const int s = decryptor.read(QFile::encodeName(path).constData(), bytes);
    if (status)
        *status = s;
    return bytes;
}

// The counterpart of plainNote() for the ".adm" form: it deciphers first and then uses the same
// traversal, so both helpers answer with the same three kinds of text and the tests can compare
// them directly.
QString storedNote(const QString& path)
{
    if (!QFile::exists(path))
        return "absent";
    int status = 0;
    const QByteArray bytes = storedBytes(path, &status);
    NoteSet set;
    UlmarGenerics::XmlHelper xml;
    // The decryption status is tested first, so bytes from a failed read do not reach the XML
    // parser.
    if (status || xml.openFromBytes(bytes, path) || xml.startTraversion("NoteSet") || set.readFromXML(xml))
        return "?";
    return set.text;
}

// The fixed seed gives the same bytes on every run, and evenly spread values leave nothing for the
// compressor to gain, which is what the "incompressible" row needs.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator gen(99);
    for (auto& b : bytes)
        b = static_cast<char>(gen.bounded(256));
    return bytes;
}

// Files already on disk before the operation under test.
enum class OnDisk { PlainOnly, StoredOnly, Both };
const char* onDiskName(OnDisk d)
{
    return d == OnDisk::PlainOnly ? "plain only" : d == OnDisk::StoredOnly ? "adm only" : "both";
}

// Gives each test its own temporary folder with an empty "sets" folder in it, and a Database to
// call. The key, version and folder are set through free functions and so outlast the fixture
// object; SetUp() therefore sets them all again.
class StoredFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears any failure armed earlier, so that the calls of this test are counted from a
        // clean start.
        baselow::resetFailures();
        baselow::setConfigValue("adm_cipher_key", kTestKey);
        // The header test expects these two numbers as the version "3.7" of the second header
        // element.
        baselow::setVersion(3, 7);
        baselow::setSetsFolder(sets().toStdString());
        QDir().mkpath(sets());
    }
    void TearDown() override
    {
        // A test that stopped early at an ASSERT may have left a failure armed; clearing it here
        // keeps it out of the next test. The sets folder is dropped because the temporary folder
        // goes away with the fixture.
        baselow::resetFailures();
        baselow::setSetsFolder("");
    }

    QString sets() const { return dir.file("sets"); }
    QString plainPath() const { return sets() + "/Notes.xml"; }
    QString storedPath() const { return sets() + "/Notes.adm"; }

    // Writes the files of the state with the texts "plain" and "adm".
    void prepare(OnDisk d)
    {
        // Both forms are removed first, because a table row runs after the save of the row before
        // it and would otherwise start with files that do not belong to its state.
        QFile::remove(plainPath());
        QFile::remove(storedPath());
        if (d != OnDisk::StoredOnly) {
            NoteSet plain("plain");
            // The last two arguments pick the form to write: true, false gives the plain file
            // here, and false, true gives the stored file below.
            ASSERT_EQ(db.writeEntityFile(&plain, plainPath(), 0, true, false), 0);
        }
        if (d != OnDisk::PlainOnly) {
            NoteSet stored("adm");
            ASSERT_EQ(db.writeEntityFile(&stored, storedPath(), 0, false, true), 0);
        }
    }

    TempDir dir;
    Database db;
};

} // namespace

// Shows the path decision by itself. With policy 0 or 1 an existing ".xml" is kept and a missing
// one becomes ".adm"; policy 2 turns to ".adm" even when the plain file exists. The suffix is
// matched without regard to case, as "missing.XML" shows.
TEST_F(StoredFiles, PolicyChoosesTheFormOfOnePath)
{
    // Of the names in the table this one alone exists on disk, so the "missing" rows take the
    // other branch for policies 0 and 1.
    dir.write("p/exists.xml", "<a/>");
    const QString p = dir.file("p/");
    struct Row {
        QString path;
        int policy;
        // The value returned by applyEncPolicy(): true when the path was changed to the ".adm"
        // name.
        bool switched;
        QString after;
        // Independent of whether the path was switched: "missing.xml" with policy 0 is switched
        // and still allows the plain form, while with policy 2 it does not.
        bool plainAllowed;
    } rows[] = {
        {p + "exists.xml", 0, false, p + "exists.xml", true},
        {p + "exists.xml", 1, false, p + "exists.xml", true},
        {p + "exists.xml", 2, true, p + "exists.adm", false},
        {p + "missing.xml", 0, true, p + "missing.adm", true},
        {p + "missing.xml", 1, true, p + "missing.adm", true},
        {p + "missing.XML", 2, true, p + "missing.adm", false},
        {p + "excluded_attr", 2, false, p + "excluded_attr", false},
        {p + "rules.adm", 1, false, p + "rules.adm", false},
        // A name without ".xml" is left alone before the policy is looked at.
        {p + "lead_rules", 7, false, p + "lead_rules", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE((r.path + " policy " + QString::number(r.policy)).toStdString());
        // applyEncPolicy() rewrites the path it is given, so it works on a copy and the row keeps
        // its input for the trace.
        QString path = r.path;
        bool plainAllowed = false;
        EXPECT_EQ(ZELK::Storage::applyEncPolicy(path, plainAllowed, r.policy), r.switched);
        EXPECT_EQ(path, r.after);
        EXPECT_EQ(plainAllowed, r.plainAllowed);
    }

    // An ".xml" name with a policy outside 0 to 2 raises, in contrast to "lead_rules" with policy
    // 7 above, which returns before the policy is checked.
    LogCapture log;
    QString path = p + "exists.xml";
    bool plainAllowed = false;
    try {
        ZELK::Storage::applyEncPolicy(path, plainAllowed, 3);
        // Reached only when nothing was thrown; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "policy 3 must raise";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.getErrorNumber(), 876001);
    }
    EXPECT_TRUE(log.contains("INTERNAL", "((encPolicy == EncryptedAndDecrypted || encPolicy == EncryptedOnly)) at "));
}

// Runs the nine pairs of policy and files on disk through read, resolve, exists and save. The
// operations differ on purpose in what they accept: with policy 0 and just the ".adm" on disk,
// reading succeeds and the file exists, yet resolving finds nothing.
TEST_F(StoredFiles, PolicyTableForReadResolveExistsAndSave)
{
    struct Row {
        int policy;
        OnDisk onDisk;
        const char* read;     // note read, or "fails"
        const char* resolved; // "xml", "adm" or "" (not found)
        // True in all nine rows, even for policy 2 with the plain file alone, where the read
        // fails: existence asks for either form, not for the one the policy would read.
        bool exists;
        // With policy 2 the plain file is neither written nor removed, so it keeps "plain" or
        // stays "absent" while the stored file becomes "new".
        const char* plainAfterSave;
        const char* storedAfterSave;
    } rows[] = {
        {0, OnDisk::PlainOnly, "plain", "xml", true, "new", "new"},
        {0, OnDisk::StoredOnly, "adm", "", true, "new", "new"},
        {0, OnDisk::Both, "plain", "xml", true, "new", "new"},
        {1, OnDisk::PlainOnly, "plain", "xml", true, "new", "new"},
        {1, OnDisk::StoredOnly, "adm", "", true, "new", "new"},
        {1, OnDisk::Both, "plain", "xml", true, "new", "new"},
        {2, OnDisk::PlainOnly, "fails", "", true, "plain", "new"},
        {2, OnDisk::StoredOnly, "adm", "adm", true, "absent", "new"},
        {2, OnDisk::Both, "adm", "adm", true, "plain", "new"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("policy ") + std::to_string(r.policy) + ", " + onDiskName(r.onDisk));
        // Builds the state anew, since the save at the end of each row overwrites or adds files.
        prepare(r.onDisk);

        NoteSet read;
        LogCapture log;
        // The path passed in is the plain one in each row; any turn to the ".adm" file happens
        // inside the call.
        const int status = ZELK::Storage::readEntityFromPath(&read, plainPath(), "NoteSet", r.policy);
        if (std::string(r.read) == "fails") {
            EXPECT_EQ(status, 876003);
            // The message names the stored path although the plain one was asked for, because
            // policy 2 has already switched the name when the open fails.
            EXPECT_TRUE(log.contains("NONE", "Can't read file  " + storedPath().toStdString() + " "));
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(read.text, r.read);
        }
        // readEntityFile() takes no policy, and its results are those of the policy 0 rows, so it
        // is compared in those rows alone.
        if (r.policy == 0) {
            NoteSet viaSetName;
            EXPECT_EQ(db.readEntityFile(&viaSetName, "Notes.xml", ZELK::Storage::MyClassifications, ""), 0);
            EXPECT_EQ(viaSetName.text, r.read);
        }

        // The old value must be gone after a failed resolve: in the rows with no match the
        // expected string is empty, so "stale" left in place would fail the comparison.
        QString resolved = "stale";
        const QString expected = std::string(r.resolved) == "xml"   ? plainPath()
                                 : std::string(r.resolved) == "adm" ? storedPath()
                                                                    : QString();
        EXPECT_EQ(db.resolveStoredFile("Notes.xml", "", "", resolved, r.policy), !expected.isEmpty());
        EXPECT_EQ(resolved, expected);
        EXPECT_EQ(db.storedFileExists("Notes.xml", "", "", r.policy), r.exists);

        NoteSet fresh("new");
        ASSERT_EQ(db.saveEntityFile(&fresh, "Notes.xml", "", "", 0, r.policy), 0);
        EXPECT_EQ(plainNote(plainPath()), r.plainAfterSave);
        EXPECT_EQ(storedNote(storedPath()), r.storedAfterSave);
        // Policies 0 and 1 write both forms, and the deciphered copy must equal the plain file
        // byte for byte, not just hold the same note. Policy 2 is left out because its plain file
        // is old or missing.
        if (r.policy != 2) {
            EXPECT_EQ(storedBytes(storedPath()), testsupport::readFile(plainPath())) << "identical content";
        }
    }
    // Without either file nothing exists and nothing resolves.
    QFile::remove(plainPath());
    // The last row leaves both forms behind, so both have to go before the case with no file can
    // be checked.
    QFile::remove(storedPath());
    QString resolved;
    for (int policy : {0, 1, 2}) {
        EXPECT_FALSE(db.storedFileExists("Notes.xml", "", "", policy));
        EXPECT_FALSE(db.resolveStoredFile("Notes.xml", "", "", resolved, policy));
    }
}

// The third argument names a set, which becomes a subfolder of the sets folder; the fourth is a
// folder used directly in its place. With both empty the file lands in the sets folder itself.
TEST_F(StoredFiles, SetNamesAndFoldersChooseTheFolder)
{
    NoteSet note("in set");
    ASSERT_EQ(db.saveEntityFile(&note, "Notes.xml", "Set B", "", 0, 0), 0);
    EXPECT_EQ(plainNote(sets() + "/Set B/Notes.xml"), "in set");
    EXPECT_EQ(storedNote(sets() + "/Set B/Notes.adm"), "in set");

    const QString other = dir.file("other");
    // Policy 2 writes the ".adm" alone, so the read below, which asks for "Notes.xml", has to fall
    // back to the stored form to succeed.
    ASSERT_EQ(db.saveEntityFile(&note, "Notes.xml", "", other, 0, 2), 0);
    EXPECT_EQ(storedNote(other + "/Notes.adm"), "in set");
    EXPECT_FALSE(QFile::exists(other + "/Notes.xml"));
    NoteSet read;
    EXPECT_EQ(db.readEntityFile(&read, "Notes.xml", "", other), 0);
    EXPECT_EQ(read.text, "in set");

    // A name without ".xml" has no stored variant: one plain file and no mangled copy.
    ASSERT_EQ(db.saveEntityFile(&note, "notes_list", "", "", 0, 0), 0);
    EXPECT_EQ(plainNote(sets() + "/notes_list"), "in set");
    // entryList() does not descend into subfolders, so the "Set B/Notes.adm" written above does
    // not count and the list must be empty.
    EXPECT_EQ(QDir(sets()).entryList({"*.adm"}, QDir::Files), QStringList{});
}

// One table of calls that must fail, each with its status and a piece of the log. Reading a
// missing file gives 876001 when it is found through a set and 876003 when it is given by path.
TEST_F(StoredFiles, ReadAndWriteFailuresAnswerTheirStatus)
{
    // A plain file occupies the name of the set folder, so creating that folder must fail in the
    // last row of the table.
    dir.write("sets/Blocked", "a file where a set folder should be");
    NoteSet note("x");
    struct Row {
        const char* name;
        // The calls are stored, not made, while the table is built. They run in the loop, after
        // prepare() and with a fresh LogCapture, so one row cannot satisfy the log check of
        // another.
        std::function<int()> call;
        int status;
        const char* category;
        std::string logPart;
    } rows[] = {
        {"missing file by set", [&] { return db.readEntityFile(&note, "None.xml", "", ""); }, 876001, "INTERNAL",
         "(fi.exists() == true) at "},
        {"null entity", [&] { return db.readEntityFile(nullptr, "Notes.xml", "", ""); }, 876001, "INTERNAL",
         "(((ullong)(out) > 1000)) at "},
        {"missing file by set, named", [&] { return db.readEntityFile(&note, "None.xml", "", ""); }, 876001, "NONE",
         "Can't read file  " + (sets() + "/None.xml").toStdString() + " "},
        // Missing in both forms, the file is named in its plain form where plain files are kept.
        {"missing file by path",
         [&] { return ZELK::Storage::readEntityFromPath(&note, sets() + "/None.xml", "NoteSet", 0); }, 876003, "NONE",
         "Can't read file  " + (sets() + "/None.xml").toStdString() + " "},
        {"missing stored file by path",
         [&] {
             // Policy 2 by its name; the same missing file is reported here as "None.adm", while
             // policy 0 in the row before reports "None.xml".
             return ZELK::Storage::readEntityFromPath(&note, sets() + "/None.xml", "NoteSet",
                                                      ZELK::Storage::EncryptedOnly);
         },
         876003, "NONE", "Can't read file  " + (sets() + "/None.adm").toStdString() + " "},
        {"empty path", [&] { return ZELK::Storage::readEntityFromPath(&note, "", "NoteSet", 0); }, 876001, "INTERNAL",
         "(fromPath.isEmpty() == false) at "},
        {"empty root name", [&] { return ZELK::Storage::readEntityFromPath(&note, plainPath(), "", 0); }, 876003,
         "INTERNAL", "(rootNodeName.isEmpty() == false) at "},
        {"policy 5 on read", [&] { return ZELK::Storage::readEntityFromPath(&note, plainPath(), "NoteSet", 5); },
         876001, "INTERNAL", "((encPolicy == EncryptedAndDecrypted || encPolicy == EncryptedOnly)) at "},
        {"policy 5 on save", [&] { return db.saveEntityFile(&note, "Notes.xml", "", "", 0, 5); }, 876001, "ERROR", ""},
        {"null entity on write", [&] { return db.writeEntityFile(nullptr, plainPath(), 0, true, false); }, 876001,
         "INTERNAL", "(((ullong)(in) > 1000)) at "},
        {"empty write path", [&] { return db.writeEntityFile(&note, "", 0, true, false); }, 876003, "NONE",
         "Can't write file   "},
        {"set folder cannot be made", [&] { return db.saveEntityFile(&note, "Notes.xml", "Blocked", "", 0, 0); },
         876003, "ERROR", "Can't create folder " + (sets() + "/Blocked").toStdString() + ": "},
    };
    // Notes.xml has to exist before the loop, so the rows with an empty root name, a null entity
    // or policy 5 fail for that reason and not because the file is missing.
    prepare(OnDisk::Both);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        EXPECT_EQ(r.call(), r.status);
        EXPECT_TRUE(log.contains(r.category, r.logPart));
    }
    // An invalid policy finds nothing and leaves the files alone.
    QString resolved;
    // An invalid policy raises in applyEncPolicy(), but here it comes back as a plain false, even
    // though Notes.xml is present.
    EXPECT_FALSE(db.resolveStoredFile("Notes.xml", "", "", resolved, -1));
    EXPECT_FALSE(db.storedFileExists("None.xml", "", "", 9));
    // The refused writes and the refused save were aimed at these same files, so their first texts
    // show that a bad argument is turned down before anything is overwritten.
    EXPECT_EQ(plainNote(plainPath()), "plain");
    EXPECT_EQ(storedNote(storedPath()), "adm");
}

// Covers the branches of the encryptor: compressed when that works, the text as it is when the
// data does not shrink or the compressor fails, and no file at all for an empty document.
TEST_F(StoredFiles, StoredFormRoundTripsEveryKindOfDocument)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NoteSet>\n";
    // The 3000 elements repeat 50 texts, so the document compresses well; the same document is
    // used again in the row where compression is made to fail.
    for (int i = 0; i < 3000; ++i)
        xml += "  <Note text=\"rule " + QByteArray::number(i % 50) + "\" value=\"" + QByteArray::number(i * 0.5) +
               "\"/>\n";
    xml += "</NoteSet>\n";
    struct Row {
        const char* name;
        QByteArray document;
        // GZIP marks a compressed body and TEXT one enciphered as it is; the loop checks it by
        // deciphering with exactly this mode.
        int mode; // the cipher mode the file must carry; 0 for no file
        const char* failKind;
    } rows[] = {
        {"compressible", xml, GEN_CRYPT_MODE_GZIP, nullptr},
        {"incompressible", randomBytes(20000), GEN_CRYPT_MODE_TEXT, nullptr},
        {"compression fails", xml, GEN_CRYPT_MODE_TEXT, "compress"},
        {"empty", QByteArray(), 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir.file(QString("rt_") + r.name + ".adm");
        // Armed just before the write, so the first "compress" call is the one made by
        // encryptor.write(). The failure is not passed on: the write must still return 0.
        if (r.failKind)
            baselow::failNthCall(r.failKind, 1);
        ZELK::DatabaseEncryptor encryptor;
        EXPECT_TRUE(encryptor.needEncryption());
        ASSERT_EQ(encryptor.write(QFile::encodeName(path).constData(), r.document), 0);
        // Disarmed before anything is read back, so that a failure meant for the write cannot
        // reach the checks.
        baselow::resetFailures();
        // Writing an empty document succeeds without making a file, so there is nothing on disk to
        // examine in this row.
        if (r.mode == 0) {
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        const QByteArray onDisk = testsupport::readFile(path);
        EXPECT_FALSE(onDisk.contains("<Note")) << "the XML text is not in the file";
        // The first 64 bytes of the document are searched for as well, because the random row has
        // no "<Note" text and the check above would say nothing about it.
        EXPECT_FALSE(onDisk.contains(r.document.left(64)));
        // The file carries the mode of its branch: compressed or the text as it is.
        std::vector<char> check(static_cast<size_t>(onDisk.size()) + 10);
        int length = 0;
        // Deciphers the raw file directly with the mode of the row; status 0 shows that the mode
        // fits. The content is compared below through storedBytes(), which is not told the mode.
        EXPECT_EQ(gen__crypt_decrypt_buffer(r.mode, onDisk.constData(), static_cast<int>(onDisk.size()),
                                            static_cast<int>(check.size()), check.data(), &length),
                  0);
        int status = -1;
        EXPECT_EQ(storedBytes(path, &status), r.document);
        EXPECT_EQ(status, 0);
    }
    // An empty file reads as an empty document.
    const QString empty = dir.write("empty.adm", "");
    int status = -1;
    EXPECT_EQ(storedBytes(empty, &status), QByteArray());
    EXPECT_EQ(status, 0);
}

// Any damage must give an error status with no bytes, both from the decryptor and from the
// database, so that a reader does not end up with a half-filled entity.
TEST_F(StoredFiles, DamagedStoredFilesFailWithoutOutput)
{
    NoteSet note("secret rule values");
    ASSERT_EQ(db.saveEntityFile(&note, "Notes.xml", "", "", 0, 2), 0);
    const QByteArray good = testsupport::readFile(storedPath());
    // Guarantees that the cuts below are real ones: 20 bytes and size minus 5 are both shorter
    // than the file, and the flipped byte lies inside it.
    ASSERT_GT(good.size(), 60);
    QByteArray flipped = good;
    // Changes a single bit in the middle of the file; a byte 0x41, for example, would become 0x51.
    // The length stays the same, so the damage must be noticed from the content.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    struct Row {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"flipped byte", flipped},
        {"truncated", good.left(good.size() - 5)},
        {"only a header", good.left(20)},
        {"plain xml", "<?xml version=\"1.0\"?><NoteSet/>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir.write(QString("bad_") + r.name + ".adm", r.bytes);
        int status = 0;
        EXPECT_TRUE(storedBytes(path, &status).isEmpty());
        EXPECT_NE(status, 0);
        // Through the database: the status comes back and the entity is not filled.
        dir.write("sets/Bad.adm", r.bytes);
        NoteSet read;
        // Asks for "Bad.xml", which does not exist, so the read falls back to the damaged
        // "Bad.adm" written for this row.
        EXPECT_NE(db.readEntityFile(&read, "Bad.xml", "", ""), 0);
        EXPECT_TRUE(read.text.isEmpty());
    }

    int status = 0;
    EXPECT_TRUE(storedBytes(dir.file("none.adm"), &status).isEmpty());
    EXPECT_EQ(status, 876003);

    // Without the key setting nothing is read or written, and the log says why.
    baselow::setConfigValue("adm_cipher_key", "");
    LogCapture log;
    NoteSet read;
    // Notes.adm still exists from the save at the start of the test, so the missing key is what
    // fails here and not a missing file.
    EXPECT_EQ(ZELK::Storage::readEntityFromPath(&read, plainPath(), "NoteSet", 2), GEN_CRYPT_ERR_KEY);
    // Policy 0 writes the plain file and then the copy. The save reports the failure of the copy,
    // but the plain file it wrote before stays, as the checks below show.
    EXPECT_NE(db.saveEntityFile(&note, "Other.xml", "", "", 0, 0), 0);
    EXPECT_TRUE(log.contains("ERROR", "adm_cipher_key"));
    EXPECT_EQ(plainNote(sets() + "/Other.xml"), "secret rule values") << "the plain file is written first";
    EXPECT_FALSE(QFile::exists(sets() + "/Other.adm"));
}

TEST_F(StoredFiles, HeaderElementsOpenEveryWrittenFile)
{
    NoteSet note("h");
    ASSERT_EQ(db.saveEntityFile(&note, "Notes.xml", "", "", 0, 0), 0);
    // Both forms go through the same walk, since the stored copy must open with the same elements
    // as the plain file.
    for (const QByteArray& bytes : {testsupport::readFile(plainPath()), storedBytes(storedPath())}) {
        QXmlStreamReader reader(bytes);
        ASSERT_TRUE(reader.readNextStartElement());
        EXPECT_EQ(reader.name().toString(), "NoteSet");
        struct Expected {
            const char* element;
            const char* version;
        } header[] = {{"ADM_DB", "1.0"}, {"Pyxo", "3.7"}};
        // The order of the table is the order in the file: each round moves to the next sibling,
        // and the "Note" has to follow both.
        for (const Expected& e : header) {
            ASSERT_TRUE(reader.readNextStartElement());
            EXPECT_EQ(reader.name().toString(), e.element);
            ASSERT_EQ(reader.attributes().size(), 1);
            EXPECT_EQ(reader.attributes().value("Version").toString(), e.version);
            // Besides checking for text, this moves the reader to the end tag of the element, so
            // the next readNextStartElement() finds a sibling and not a child.
            EXPECT_TRUE(reader.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty())
                << e.element << " is empty";
        }
        ASSERT_TRUE(reader.readNextStartElement());
        EXPECT_EQ(reader.name().toString(), "Note");
    }
}

TEST_F(StoredFiles, FailureAtAnyCallOfASaveLeavesEachFileWhole)
{
    // Calls of one policy-0 save: the plain file is written ("open" 1, "write" 1, "rename" 1),
    // then the copy is compressed, enciphered and written ("open" 2, "write" 2, "rename" 2).
    struct Row {
        const char* kind;
        int n;
        // Whether the save must report an error. The "compress" row is the exception among the
        // calls that are reached: the save goes on with uncompressed text and succeeds.
        bool fails;
        const char* plainAfter;
        const char* storedAfter;
    } rows[] = {
        {"write", 1, true, "old", "old"}, // the plain file: the copy is not attempted
        {"open", 1, true, "old", "old"},   {"rename", 1, true, "old", "old"},
        {"write", 2, true, "new", "old"}, // the copy
        {"open", 2, true, "new", "old"},   {"rename", 2, true, "new", "old"},
        {"cipher", 1, true, "new", "old"}, {"compress", 1, false, "new", "new"}, // the copy holds the text as it is
        {"write", 3, false, "new", "new"},                                       // past the save: nothing fails
    };
    // Puts "old" in both forms. It must run before a failure is armed, because its own save makes
    // the same calls and would use up the count.
    auto reset = [&] {
        NoteSet old("old");
        ASSERT_EQ(db.saveEntityFile(&old, "Notes.xml", "", "", 0, 0), 0);
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + " " + std::to_string(r.n));
        reset();
        baselow::failNthCall(r.kind, r.n);
        NoteSet fresh("new");
        // With "write" 1 the plain file fails and the copy is not tried, so both stay old. With
        // "write" 2 the plain file is already new when the copy fails, so the two differ until the
        // next successful save.
        const int status = db.saveEntityFile(&fresh, "Notes.xml", "", "", 0, 0);
        // Must come before the notes are read and before the next reset(), which need all their
        // calls to work.
        baselow::resetFailures();
        EXPECT_EQ(status != 0, r.fails) << status;
        EXPECT_EQ(plainNote(plainPath()), r.plainAfter);
        EXPECT_EQ(storedNote(storedPath()), r.storedAfter);
        // The exact list of files is compared, so a leftover temporary file from a failed rename
        // would show up as an extra name.
        EXPECT_EQ(QDir(sets()).entryList(QDir::Files), (QStringList{"Notes.adm", "Notes.xml"}))
            << "no temporary file is left behind";
    }

    // Whatever call fails, each file is the old one or the new one, whole; a failed plain file
    // keeps the old copy; success means both are new.
    for (const char* kind : {"open", "write", "rename", "compress", "cipher"}) {
        // Going to 3 reaches one call past the two files of a save for "open", "write" and
        // "rename", so the sweep also covers runs in which nothing fails.
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            reset();
            baselow::failNthCall(kind, n);
            NoteSet fresh("new");
            const int status = db.saveEntityFile(&fresh, "Notes.xml", "", "", 0, 0);
            baselow::resetFailures();
            const QString plain = plainNote(plainPath());
            const QString stored = storedNote(storedPath());
            EXPECT_TRUE(plain == "old" || plain == "new") << plain.toStdString();
            EXPECT_TRUE(stored == "old" || stored == "new") << stored.toStdString();
            // The plain file is written first and its failure ends the save, so an old plain file
            // beside a new copy must not occur.
            if (plain == "old") {
                EXPECT_EQ(stored, "old");
            }
            if (status == 0) {
                EXPECT_EQ(plain, "new");
                EXPECT_EQ(stored, "new");
            }
        }
    }

    // Policy 2 writes only the copy; its failure leaves the old copy.
    reset();
    QFile::remove(plainPath());
    // With policy 2 no plain file is written, so the first rename belongs to the copy; with policy
    // 0 the same rename would be the second.
    baselow::failNthCall("rename", 1);
    NoteSet fresh("new");
    EXPECT_NE(db.saveEntityFile(&fresh, "Notes.xml", "", "", 0, 2), 0);
    EXPECT_EQ(storedNote(storedPath()), "old");
    // The plain file was removed before the save, so finding it here would mean that policy 2 had
    // written it.
    EXPECT_EQ(plainNote(plainPath()), "absent");
}
