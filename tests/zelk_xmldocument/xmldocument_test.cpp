// The module's own parse of a stored file: what readEntity leaves to the walk (with the walk's
// own messages), and the walk beside the parse standing at each element as it would have.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "TestSupport.h"
#include "XmlHelper.h"
#include "gen_base_low_setup.h"
#include "zelk_entities.h"
#include "zelk_storage.h"
#include "zelk_xmldocument.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

// A set of "Note" elements, read through the walk: their texts in order.
class NoteSet : public ZELK::TaggedBaseEntity {
public:
    NoteSet() { setTag("NoteSet"); }
    int readFromXML(UlmarGenerics::XmlHelper& xml) override
    {
        return ZELK::forEachChildElement(xml, [&](const QString& name) {
            QString text;
            const int status = xml.readAttr("text", text, true);
            notes << name + "=" + text;
            return status;
        });
    }
    QStringList notes;
    bool fromDocument = false;
};

// The same set, which reads itself from the module's parse when it is given one.
class DocumentNoteSet : public NoteSet, public ZELK::DocumentReader {
public:
    int readFromDocument(ZELK::XmlDocument& document) override
    {
        fromDocument = true;
        for (pugi::xml_node note = document.root().first_child(); note; note = note.next_sibling())
            notes << QString::fromUtf8(note.name()) + "=" + QString::fromUtf8(note.attribute("text").value());
        return 0;
    }
};

class XmlDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { baselow::setConfigValue("adm_cipher_key", std::string(64, 'a')); }
    void TearDown() override { baselow::resetFailures(); }

    QString write(const QString& name, const QByteArray& bytes) { return dir.write(name, bytes); }
    QString writeStored(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.path() + "/" + name;
        ZELK::DatabaseEncryptor encryptor;
        EXPECT_EQ(encryptor.write(QFile::encodeName(path).constData(), bytes), 0);
        return path;
    }

    TempDir dir;
};

const QByteArray kNotes = "<?xml version=\"1.0\"?>\n<NoteSet>\n  <A text=\"one\"/>\n  <B text=\"two\"/>\n</NoteSet>\n";

// Each file is read by an entity of the walk and by one that reads the module's parse: the same
// status, notes and log, and the parse is taken exactly when the module can read the file.
TEST_F(XmlDocumentTest, ReadEntityTakesTheDocumentOrLeavesItToTheWalk)
{
    struct Row {
        const char* what;
        QByteArray bytes;
        bool stored; // the ".adm" form
        bool taken;  // read from the module's parse
        bool succeeds;
    };
    QByteArray utf16 = "\xFF\xFE";
    for (char c : QByteArray("<NoteSet><A text=\"one\"/></NoteSet>"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    // A character whose two bytes fall on both sides of the first piece the file is read in.
    QByteArray across = "<NoteSet>\n<A text=\"";
    across += QByteArray(128 * 1024 - 1 - across.size(), 'x') + "\xC3\xA9\"/></NoteSet>\n";
    std::vector<Row> rows = {
        {"a plain file", kNotes, false, true, true},
        {"text beyond ASCII", "<NoteSet>\n<A text=\"5 \xC2\xB5m, 3 \xE2\x82\xAC\"/></NoteSet>", false, true, true},
        {"a character across two pieces read", across, false, true, true},
        {"an incomplete character at the end", "<NoteSet><A text=\"x\"/></NoteSet>\xE2\x82", false, false, false},
        {"its stored form", kNotes, true, true, true},
        {"a byte-order mark", "\xEF\xBB\xBF" + kNotes, false, true, true},
        {"UTF-16", utf16, false, false, true},
        {"a byte that is no UTF-8", "<NoteSet>\n<A text=\"o\xFFne\"/></NoteSet>", false, false, false},
        {"no UTF-8 in the stored form", "<NoteSet>\n<A text=\"o\xC3(\"/></NoteSet>", true, false, false},
        {"another root", "<Other><A text=\"one\"/></Other>", false, false, false},
        {"not well-formed", "<NoteSet>\n<A text=\"one\"></NoteSet>", false, false, false},
    };
    // Text beyond ASCII, and a byte that is no UTF-8, after runs of ASCII that end on either side
    // of the blocks the check passes over at once.
    for (const int run : {31, 32, 63, 64, 65, 127, 128, 200}) {
        const QByteArray head = "<NoteSet>\n<A text=\"";
        const QByteArray ascii = head + QByteArray(run - head.size(), 'x');
        rows.push_back({"text beyond ASCII after a run of ASCII", ascii + "\xC2\xB5\"/></NoteSet>", false, true, true});
        rows.push_back({"no UTF-8 after a run of ASCII", ascii + "\xC2(\"/></NoteSet>", false, false, false});
    }
    for (const Row& row : rows) {
        const QString path = row.stored ? writeStored("set.adm", row.bytes) : write("set.xml", row.bytes);
        NoteSet walked;
        LogCapture walkLog;
        const int walkStatus = ZELK::Storage::readEntity(&walked, path, "NoteSet", row.stored);
        const std::string walkLines = walkLog.allLines();
        walkLog.clear();
        DocumentNoteSet parsed;
        LogCapture parsedLog;
        const int parsedStatus = ZELK::Storage::readEntity(&parsed, path, "NoteSet", row.stored);
        EXPECT_EQ(parsed.fromDocument, row.taken) << row.what;
        EXPECT_EQ(walkStatus == 0, row.succeeds) << row.what;
        if (!row.taken) {
            EXPECT_EQ(parsedStatus, walkStatus) << row.what;
            EXPECT_EQ(parsedLog.allLines(), walkLines) << row.what;
        }
        if (row.succeeds) {
            EXPECT_EQ(parsed.notes, walked.notes) << row.what;
        }
    }
}

// A stored file that cannot be deciphered is reported once, as the walk reports it.
TEST_F(XmlDocumentTest, AStoredFileThatCannotBeReadIsReportedOnce)
{
    const QString path = write("set.adm", "no cipher text at all");
    NoteSet walked;
    LogCapture walkLog;
    const int walkStatus = ZELK::Storage::readEntity(&walked, path, "NoteSet", true);
    const std::string walkLines = walkLog.allLines();
    walkLog.clear();
    ASSERT_NE(walkStatus, 0);
    DocumentNoteSet parsed;
    LogCapture parsedLog;
    EXPECT_EQ(ZELK::Storage::readEntity(&parsed, path, "NoteSet", true), walkStatus);
    EXPECT_FALSE(parsed.fromDocument);
    // The same lines but for the source line of the reading's own status check.
    const auto withoutSourceLines = [](std::string lines) {
        for (size_t at = 0; (at = lines.find(" at code/", at)) != std::string::npos; ++at)
            lines.erase(at, lines.find('\n', at) - at);
        return lines;
    };
    EXPECT_EQ(withoutSourceLines(parsedLog.allLines()), withoutSourceLines(walkLines));
    EXPECT_EQ(parsedLog.texts("ERROR").size(), 1u);
}

// The walk beside the parse stands at each element asked for, in document order or not, with
// the place the walk gives it (file, line, element path).
TEST_F(XmlDocumentTest, TheWalkStandsAtEachElementAsItWouldHave)
{
    const QByteArray bytes = "<Set>\n"
                             "  <Head/>\n"
                             "  <Group><Item/><Item/>\n    <Item><Leaf/></Item></Group>\n"
                             "  <!-- between -->\n"
                             "  <Group>\n    <Item/></Group>\n"
                             "</Set>\n";
    ZELK::XmlDocument document;
    ASSERT_TRUE(document.loadBytes(bytes, "set.xml", "set"));
    struct Step {
        std::vector<int> path;
        const char* place;
    };
    const Step steps[] = {
        {{1, 1}, "set.xml:3: Set/Group[1]/Item[2]"},
        {{1, 2}, "set.xml:4: Set/Group[1]/Item[3]"},
        {{2, 0}, "set.xml:7: Set/Group[2]/Item"},
        {{0}, "set.xml:2: Set/Head"}, // behind: from the root again
        {{1, 2, 0}, "set.xml:4: Set/Group[1]/Item[3]/Leaf"},
        {{2}, "set.xml:6: Set/Group[2]"},
    };
    for (const Step& step : steps) {
        UlmarGenerics::XmlHelper* walk = document.walkTo(step.path);
        ASSERT_NE(walk, nullptr) << step.place;
        EXPECT_EQ(walk->currentPlace().toStdString(), step.place);
        ASSERT_EQ(walk->closeExistingNode(walk->currentNodeName()), 0) << step.place;
    }
    LogCapture log;
    EXPECT_EQ(document.walkTo({3}), nullptr); // no such element
}

} // namespace
