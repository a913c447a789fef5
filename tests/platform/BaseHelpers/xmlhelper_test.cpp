// XmlHelper: traversal, attribute reads, writing, the encryptor hook and atomic saves.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <QVariant>
#include <algorithm>

#include "QtPrinters.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "gen_base_low_setup.h"

using UlmarGenerics::XmlEncryptor;
using UlmarGenerics::XmlHelper;
using namespace testsupport;

namespace {

// Drives XmlHelper through files in a temporary folder and in memory, and checks the status codes,
// the values read and the logged ERROR lines. Reading goes open, startTraversion, then pairs of
// getNextNode and closeExistingNode: a found element becomes the current one, so the next
// getNextNode looks among its children until it is closed. Writing pairs openNewNode with
// closeNewNode in the same way and ends in a save. The read tests share the set below, whose
// element order and line positions are part of their expectations, so a line added to it shifts
// the places they compare.
const QByteArray kSetFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<FactorDefSet>
  <!-- header -->
  <ADM_DB Version="1.0"/>
  <Pyxo Version="3.2"/>
  text that is no element
  <FactorDef name="LayerSide">
    <Option value="inner"/>
    <Option value="outer"/>
  </FactorDef>
  <FactorDef name="LayerCount" count="12" ratio="0.25" bad=" 12x"/>
</FactorDefSet>
)";

// Walks the whole document below the root the way the module's readers do and writes one line
// per element: its depth, name and "name" attribute.
QStringList walkAll(XmlHelper& xml, int depth = 1)
{
    QStringList seen;
    for (;;) {
        QString name;
        bool end = false;
        EXPECT_EQ(xml.getNextNode(name, end), 0);
        // The end of a child list leaves the parent as the current element, which is why the
        // caller's closeExistingNode after the recursion still matches by name.
        if (end)
            break;
        // Declared anew for each element because readAttr leaves the text alone when the attribute
        // is missing; a shared variable would carry "LayerSide" on into the Option lines.
        QString attr;
        EXPECT_EQ(xml.readAttr("name", attr), 0);
        // With no "name" attribute the third place is empty, and trimmed() drops the blank before
        // it: "1 ADM_DB " becomes "1 ADM_DB". Name and attribute go in with one call, so a percent
        // sign in either is not taken for a place marker.
        seen << QStringLiteral("%1 %2 %3").arg(depth).arg(name, attr).trimmed();
        // Has to run while the element is still open, since getNextNode then answers its children;
        // after the close it would answer the next sibling.
        seen << walkAll(xml, depth + 1);
        EXPECT_EQ(xml.closeExistingNode(name.toLocal8Bit().constData()), 0);
    }
    return seen;
}

TEST(XmlHelperRead, TraversalVisitsElementsInOrderAndSkipsEverythingElse)
{
    TempDir dir;
    const QString path = dir.write("FactorDefSet.xml", kSetFile);
    XmlHelper xml;
    ASSERT_EQ(xml.openExitingFile(path), 0);
    // The root is found whatever the case of the name asked for.
    ASSERT_EQ(xml.startTraversion("factordefset"), 0);
    // The comment and the loose text between the elements yield no entry, and both Option lines
    // stand between the two FactorDef lines because each element is followed by its children.
    EXPECT_EQ(walkAll(xml), (QStringList{"1 ADM_DB", "1 Pyxo", "1 FactorDef LayerSide", "2 Option", "2 Option",
                                         "1 FactorDef LayerCount"}));
    // At the end of the root's children the walk stays at the end.
    QString name = "unchanged";
    bool end = false;
    EXPECT_EQ(xml.getNextNode(name, end), 0);
    EXPECT_TRUE(end);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(xml.endTraversionAndCloseDoc(), 0);
    EXPECT_FALSE(xml.hasDocument());
}

TEST(XmlHelperRead, ReadingFailuresAnswerTheirStatusAndNameThePlace)
{
    TempDir dir;
    const QString path = dir.write("FactorDefSet.xml", kSetFile);
    struct Row {
        const char* what;
        int expected;
        const char* logged; // part of the ERROR line
    };
    const Row rows[] = {
        {"wrong root", UlmarGenerics::XML_ERR_ROOT, "FactorDefSet.xml:2: FactorDefSet"},
        {"missing mandatory attribute", UlmarGenerics::XML_ERR_NO_ATTR,
         "FactorDefSet.xml:11: FactorDefSet/FactorDef[2]"},
        {"not an integer", UlmarGenerics::XML_ERR_VALUE, "\"bad\" = \" 12x\" is not an integer"},
        {"close of another element", UlmarGenerics::XML_ERR_STATE, "close of \"Option\""},
        {"close of the root", UlmarGenerics::XML_ERR_STATE, "no element open below the root"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        XmlHelper xml;
        ASSERT_EQ(xml.openExitingFile(path), 0);
        int status = 0;
        // As a QString the comparisons below go by text; two plain char pointers would be compared
        // by address.
        const QString what = row.what;
        if (what == "wrong root") {
            status = xml.startTraversion("ConstraintRefSet");
        } else {
            ASSERT_EQ(xml.startTraversion("FactorDefSet"), 0);
            if (what == "close of the root") {
                // The name given is the right one, yet the call fails: the root is not an element
                // that closeExistingNode may close.
                status = xml.closeExistingNode("FactorDefSet");
            } else {
                QString name;
                bool end = false;
                // The elements below the root come as ADM_DB, Pyxo, FactorDef, FactorDef. The
                // first three are closed at once and the fourth stays open for the attribute
                // reads; were the third left open too, the next call would step down to its first
                // Option.
                for (int i = 0; i < 4; ++i) { // into the second FactorDef
                    ASSERT_EQ(xml.getNextNode(name, end), 0);
                    if (i < 3) {
                        ASSERT_EQ(xml.closeExistingNode(name), 0);
                    }
                }
                ASSERT_EQ(name, "FactorDef");
                // Both variables start with a recognisable value, which shows that a failed read
                // does not touch its output.
                QString text = "kept";
                int number = 7;
                if (what == "missing mandatory attribute") {
                    status = xml.readAttr("mName", text, true);
                    EXPECT_EQ(text, "kept");
                    // Not mandatory: no failure, and the text keeps its value.
                    EXPECT_EQ(xml.readAttr("mName", text, false), 0);
                    EXPECT_EQ(text, "kept");
                } else if (what == "not an integer") {
                    // Being optional excuses only a missing attribute. This one is present, and a
                    // text that is not a whole number is an error even with the mandatory flag
                    // off.
                    status = xml.readAttr("bad", number, false);
                    EXPECT_EQ(number, 7);
                    double ratio = 0;
                    EXPECT_EQ(xml.readAttr("ratio", ratio, true), 0);
                    EXPECT_EQ(ratio, 0.25);
                    EXPECT_EQ(xml.readAttr("count", number, true), 0);
                    EXPECT_EQ(number, 12);
                } else {
                    // A refused close must leave the element open; the second close, with the
                    // right name, proves that it did.
                    status = xml.closeExistingNode("Option");
                    // The name compares without regard to case.
                    EXPECT_EQ(xml.closeExistingNode("FACTORDEF"), 0);
                }
            }
        }
        EXPECT_EQ(status, row.expected);
        // The message prints the last log line when the check fails; back() on an empty log would
        // be undefined, hence the test before it.
        EXPECT_TRUE(log.contains("ERROR", row.logged)) << (log.lines().empty() ? "" : log.lines().back().text);
    }
}

TEST(XmlHelperRead, FileFailuresAreReportedWithTheFile)
{
    TempDir dir;
    struct Row {
        const char* name;
        QByteArray content; // null: no file
        int expected;
        const char* logged;
    };
    const Row rows[] = {
        {"missing.xml", QByteArray(), UlmarGenerics::XML_ERR_READ, "missing.xml"},
        {"broken.xml", "<A>\n<B>\n</A>\n", UlmarGenerics::XML_ERR_PARSE, "broken.xml: line 3"},
        {"empty.xml", "", UlmarGenerics::XML_ERR_PARSE, "empty.xml: line 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = row.content.isNull() ? dir.file(row.name) : dir.write(row.name, row.content);
        LogCapture log;
        XmlHelper xml;
        EXPECT_EQ(xml.openExitingFile(path), row.expected);
        EXPECT_TRUE(log.contains("ERROR", row.logged));
        // After a failed open there is no document to walk, so the next step answers the state
        // error and not a second read or parse error.
        EXPECT_EQ(xml.startTraversion("A"), UlmarGenerics::XML_ERR_STATE);
    }
}

// One bad byte must not slip into the values around it: a UTF-8 document that is not valid
// UTF-8 is refused with its file and line, wherever the byte stands.
TEST(XmlHelperRead, InvalidUtf8IsNoWellFormedDocument)
{
    TempDir dir;
    struct Row {
        const char* what;
        QByteArray content;
        const char* logged; // empty: the document is accepted
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A>\n";
    // In the first row the literal is split after \x80 because a hex escape takes in every hex
    // digit that follows, and the "5" would become part of it.
    const Row rows[] = {
        {"stray continuation byte in a value",
         head + "<B v=\"1\x80"
                "5\"/>\n</A>\n",
         "bad.xml: line 3"},
        {"lead byte without its continuation", head + "<B v=\"\xC3\"/>\n</A>\n", "bad.xml: line 3"},
        {"overlong form of '/'", head + "\n<B v=\"\xC0\xAF\"/>\n</A>\n", "bad.xml: line 4"},
        {"encoded surrogate", head + "<B v=\"\xED\xA0\x80\"/>\n</A>\n", "bad.xml: line 3"},
        {"beyond U+10FFFF", head + "<B v=\"\xF4\x90\x80\x80\"/>\n</A>\n", "bad.xml: line 3"},
        {"bad byte in text", head + "<B>x\xFFy</B>\n</A>\n", "bad.xml: line 3"},
        {"bad byte in an element name", head + "<B\xFE/>\n</A>\n", "bad.xml: line 3"},
        {"truncated at the end", head + "</A>\n\xE2\x82", "bad.xml: line 4"},
        {"valid two, three and four byte forms", head + "<B v=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>\n</A>\n", ""},
        {"declared Latin-1: converted, not refused",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<A>\n<B v=\"\xE9\"/>\n</A>\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = dir.write("bad.xml", row.content);
        LogCapture log;
        XmlHelper xml;
        // An empty expected text marks the rows that must open, so one table serves both outcomes.
        const bool refused = *row.logged != '\0';
        EXPECT_EQ(xml.openExitingFile(path), refused ? UlmarGenerics::XML_ERR_PARSE : 0) << log.allLines();
        if (refused) {
            EXPECT_TRUE(log.contains("ERROR", row.logged)) << log.allLines();
            EXPECT_TRUE(log.contains("ERROR", "not a well-formed XML document: invalid UTF-8")) << log.allLines();
            EXPECT_FALSE(xml.hasDocument());
            // The same through the in-memory road.
            EXPECT_EQ(xml.openFromBytes(row.content, "bad.xml"), UlmarGenerics::XML_ERR_PARSE);
        } else {
            // Acceptance means more than a zero status: the root can be entered as well.
            ASSERT_EQ(xml.startTraversion("A"), 0);
        }
    }
}

// A file is checked piece by piece as it is read: in a large one made of multi-byte characters
// the pieces end inside characters at every phase, and the bad byte is still found at its line.
TEST(XmlHelperRead, InvalidUtf8InALargeFileIsFoundWhereverThePiecesEnd)
{
    TempDir dir;
    constexpr int kLines = 3000;       // of 120 four-byte characters: about 1.4 MB
    constexpr int kBadLine = 2500 + 3; // after the declaration and "<A>"
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A>";
    // Builds head, 3000 lines of 120 equal characters, then the tail. A non-empty bad replaces the
    // 78th character of line kBadLine. The line break adds one odd byte per line: with four-byte
    // characters a line takes 481 bytes, so the character starts move by one byte from line to
    // line, which brings the piece ends to different positions inside a character.
    auto document = [&](const QByteArray& character, const QByteArray& bad, const QByteArray& tail) {
        QByteArray text = head;
        for (int line = 0; line < kLines; ++line) {
            text += '\n';
            for (int i = 0; i < 120; ++i)
                text += (line + 3 == kBadLine && i == 77 && !bad.isEmpty()) ? bad : character;
        }
        return text + tail;
    };
    struct Row {
        const char* what;
        QByteArray content;
        int line; // 0: accepted
    };
    // In the missing-byte row the "x" after \x98 is no hex digit, so it ends the escape and stands
    // where the last continuation byte belongs. For the cut character the count is 2 head lines,
    // 3000 filled lines and the closing tag on 3003, which puts the leftover bytes on 3004, or
    // kLines + 4.
    const Row rows[] = {
        {"four-byte characters throughout", document("\xF0\x9F\x98\x80", {}, "\n</A>\n"), 0},
        {"three-byte characters throughout", document("\xE2\x82\xAC", {}, "\n</A>\n"), 0},
        {"two-byte characters throughout", document("\xC3\xA9", {}, "\n</A>\n"), 0},
        {"a continuation byte missing deep inside", document("\xF0\x9F\x98\x80", "\xF0\x9F\x98x", "\n</A>\n"),
         kBadLine},
        {"a surrogate deep inside", document("\xE2\x82\xAC", "\xED\xA0\x80", "\n</A>\n"), kBadLine},
        {"a character cut by the end", document("\xE2\x82\xAC", {}, "\n</A>\n\xF0\x9F\x98"), kLines + 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = dir.write("large.xml", row.content);
        LogCapture log;
        XmlHelper xml;
        EXPECT_EQ(xml.openExitingFile(path), row.line ? UlmarGenerics::XML_ERR_PARSE : 0) << log.allLines();
        if (row.line) {
            const QByteArray place = "large.xml: line " + QByteArray::number(row.line) + ":";
            EXPECT_TRUE(log.contains("ERROR", place.constData())) << log.allLines();
            EXPECT_TRUE(log.contains("ERROR", "invalid UTF-8")) << log.allLines();
        } else {
            EXPECT_EQ(xml.startTraversion("A"), 0);
        }
        // The bytes in memory are checked in one pass, with the same answer.
        XmlHelper fromBytes;
        EXPECT_EQ(fromBytes.openFromBytes(row.content, "large.xml"), row.line ? UlmarGenerics::XML_ERR_PARSE : 0);
    }
}

TEST(XmlHelperWrite, NestedDocumentReadsBackAttributeByAttribute)
{
    TempDir dir;
    const QString path = dir.file("RuleSet.xml");
    {
        // The writer lives in a block of its own, so what is checked afterwards comes from the
        // file and not from a tree still in memory.
        XmlHelper xml;
        ASSERT_EQ(xml.setGlobalUnits(0), 0);
        ASSERT_EQ(xml.createNewDoc("ConstraintRefSet"), 0);
        ASSERT_EQ(xml.openNewNode("ADM_DB"), 0);
        ASSERT_EQ(xml.writeAttr("Version", "1.0"), 0);
        ASSERT_EQ(xml.closeNewNode(), 0);
        ASSERT_EQ(xml.openNewNode(QStringLiteral("ConstraintRulesSet")), 0);
        // Holds the characters that XML gives a meaning of its own, both angle brackets, the
        // ampersand and the quote, plus a line break. They must come back unchanged, so the writer
        // has to escape them.
        ASSERT_EQ(xml.writeAttr("mConstraintRef", QStringLiteral("Min <AR> & \"ring\"\nnext")), 0);
        ASSERT_EQ(xml.writeAttr("count", 3), 0);
        // 2 to the power of 40 is 1099511627776, more than 32 bits can hold, so an overload that
        // narrowed the number would show up in the read-back.
        ASSERT_EQ(xml.writeAttr("size", qsizetype(1) << 40), 0);
        ASSERT_EQ(xml.writeAttr("third", 1.0 / 3.0), 0);
        ASSERT_EQ(xml.writeAttr("on", true), 0);
        ASSERT_EQ(xml.writeAttr(QStringLiteral("unicode"), QStringLiteral("Größe µm")), 0);
        // A byte-order mark is a character of a value like any other, also its first.
        ASSERT_EQ(xml.writeAttr("mark", QStringLiteral("\uFEFF 2")), 0);
        ASSERT_EQ(xml.writeAttr("marks", QStringLiteral("\uFEFF\uFEFFx")), 0);
        // Opened inside ConstraintRulesSet, which is still open; from here on writeAttr writes to
        // Rule until that is closed.
        ASSERT_EQ(xml.openNewNode("Rule"), 0);
        // The text follows the type held by the variant: a double gives "0.1", an int "42", a bool
        // "false", and an invalid variant an empty attribute that is still present.
        ASSERT_EQ(xml.writeAttr("mValue", QVariant(0.1)), 0);
        ASSERT_EQ(xml.writeAttr("asInt", QVariant(42)), 0);
        ASSERT_EQ(xml.writeAttr("asBool", QVariant(false)), 0);
        ASSERT_EQ(xml.writeAttr("asText", QVariant(QStringLiteral("On"))), 0);
        ASSERT_EQ(xml.writeAttr("asNothing", QVariant()), 0);
        ASSERT_EQ(xml.writeAttr("asNothing", QVariant()), 0); // written twice: still one attribute
        // The name passed to a close is a check, compared without regard to case; it does not pick
        // the element, which is the innermost open one.
        ASSERT_EQ(xml.closeNewNode("rule"), 0);
        ASSERT_EQ(xml.closeNewNode(), 0);
        EXPECT_EQ(xml.getGlobalUnits(), 0);
        ASSERT_EQ(xml.saveAndCloseDoc(path), 0);
    }
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConstraintRefSet>\n  <ADM_DB"))
        << bytes.constData();
    // Writing the same attribute again replaces its value. Two attributes of one name in an
    // element would not be well-formed XML.
    EXPECT_EQ(bytes.count("asNothing"), 1);

    XmlHelper xml;
    ASSERT_EQ(xml.openExitingFile(path), 0);
    ASSERT_EQ(xml.startTraversion("ConstraintRefSet"), 0);
    QString name;
    bool end = false;
    ASSERT_EQ(xml.getNextNode(name, end), 0);
    ASSERT_EQ(xml.closeExistingNode(name), 0);
    ASSERT_EQ(xml.getNextNode(name, end), 0);
    ASSERT_EQ(name, "ConstraintRulesSet");
    struct Expect {
        const char* attr;
        QString value;
    };
    // Reads with the mandatory flag on, so an attribute that was never written fails by status.
    // Without it, "asNothing" would pass even when absent, since its expected value is the empty
    // text.
    const auto check = [&xml](const std::initializer_list<Expect>& rows) {
        for (const Expect& row : rows) {
            QString value;
            EXPECT_EQ(xml.readAttr(row.attr, value, true), 0) << row.attr;
            EXPECT_EQ(value, row.value) << row.attr;
        }
    };
    check({{"mConstraintRef", QStringLiteral("Min <AR> & \"ring\"\nnext")},
           {"count", "3"},
           {"size", "1099511627776"},
           {"third", XmlHelper::doubleText(1.0 / 3.0)},
           {"on", "true"},
           {"unicode", QStringLiteral("Größe µm")},
           {"mark", QStringLiteral("\uFEFF 2")},
           {"marks", QStringLiteral("\uFEFF\uFEFFx")}});
    double third = 0;
    EXPECT_EQ(xml.readAttr("third", third, true), 0);
    EXPECT_EQ(third, 1.0 / 3.0); // the shortest text reads back to the same double
    // ConstraintRulesSet has not been closed, so this call goes down to its child Rule.
    ASSERT_EQ(xml.getNextNode(name, end), 0);
    ASSERT_EQ(name, "Rule");
    check({{"mValue", "0.1"}, {"asInt", "42"}, {"asBool", "false"}, {"asText", "On"}, {"asNothing", ""}});
}

TEST(XmlHelperWrite, WritesThatWouldMakeABrokenDocumentAreRefused)
{
    LogCapture log;
    XmlHelper xml;
    EXPECT_EQ(xml.openNewNode("A"), UlmarGenerics::XML_ERR_STATE); // no document yet
    // A refused root name leaves the helper usable: the next createNewDoc with a proper name
    // succeeds.
    EXPECT_EQ(xml.createNewDoc(".root"), UlmarGenerics::XML_ERR_ARGS);
    ASSERT_EQ(xml.createNewDoc("Supplier"), 0);
    EXPECT_EQ(xml.openNewNode(".LayerCount"), UlmarGenerics::XML_ERR_ARGS);
    EXPECT_EQ(xml.openNewNode("Two words"), UlmarGenerics::XML_ERR_ARGS);
    EXPECT_EQ(xml.writeAttr("a b", "x"), UlmarGenerics::XML_ERR_ARGS);
    EXPECT_EQ(xml.closeNewNode(), UlmarGenerics::XML_ERR_STATE); // the root stays open
    // The dot is refused only as the first character; after the underscore it is accepted.
    ASSERT_EQ(xml.openNewNode("_.LayerCount"), 0);
    EXPECT_EQ(xml.closeNewNode("Other"), UlmarGenerics::XML_ERR_STATE);
    // Without an argument saveDoc falls back on the path of the document, and a new document that
    // was never saved has none.
    EXPECT_EQ(xml.saveDoc(), UlmarGenerics::XML_ERR_ARGS); // no path known yet
    EXPECT_TRUE(log.contains("ERROR", "\".LayerCount\" is no element name"));
    // Nothing of the refused writes reached the document.
    EXPECT_EQ(xml.toBytes(),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Supplier>\n  <_.LayerCount />\n</Supplier>\n"));
}

// Stands for a stored form: bytes are reversed and marked, so a plain reader sees no XML.
class ReversingEncryptor : public XmlEncryptor {
public:
    // Counts the call before anything can fail, then lets the base class fetch the stored bytes.
    // Its non-zero status is passed on, bytes without the "REV:" mark get a status of their own,
    // and only on success is out assigned.
    int read(const char* fileName, QByteArray& out) override
    {
        ++reads;
        if (failRead)
            return failRead;
        QByteArray stored;
        if (const int status = XmlEncryptor::read(fileName, stored))
            return status;
        if (!stored.startsWith("REV:"))
            return 9001;
        // Skips the four characters of the mark; reversing a second time restores the original
        // order.
        out = reversed(stored.mid(4));
        return 0;
    }
    int write(const char* fileName, const QByteArray& document) override
    {
        ++writes;
        return XmlEncryptor::write(fileName, "REV:" + reversed(document));
    }
    bool needEncryption() override { return true; }
    bool needDecryption() override { return true; }
    // Takes its argument by value, so the reversal works on a copy and the caller's bytes stay as
    // they are.
    static QByteArray reversed(QByteArray bytes)
    {
        std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    int reads = 0;
    int writes = 0;
    // When not zero, read returns it at once without looking at the file, which lets a test choose
    // the status the hook reports.
    int failRead = 0;
};

TEST(XmlHelperEncryptor, DocumentBytesGoThroughTheHookBothWays)
{
    TempDir dir;
    const QString path = dir.file("TechnologySet.adm");
    // Declared ahead of both helpers that are given its address, so it outlives them and its
    // counters cover the whole test.
    ReversingEncryptor encryptor;
    {
        XmlHelper xml(&encryptor, -1, nullptr);
        ASSERT_EQ(xml.createNewDoc("Supplier"), 0);
        ASSERT_EQ(xml.openNewNode("TechnologyType"), 0);
        ASSERT_EQ(xml.writeAttr("name", "HDI"), 0);
        ASSERT_EQ(xml.closeNewNode(), 0);
        ASSERT_EQ(xml.saveAndCloseDoc(path), 0);
    }
    EXPECT_EQ(encryptor.writes, 1);
    const QByteArray stored = readFile(path);
    ASSERT_TRUE(stored.startsWith("REV:"));
    EXPECT_FALSE(stored.contains("<?xml"));

    {
        LogCapture log;
        XmlHelper plain;
        // Without the hook the helper sees the stored bytes, "REV:" and the reversed text, and
        // finds no XML there. The read counter below stays at 1 because this open never reached
        // the encryptor.
        EXPECT_EQ(plain.openExitingFile(path), UlmarGenerics::XML_ERR_PARSE);
    }
    XmlHelper xml(&encryptor);
    ASSERT_EQ(xml.openExitingFile(path), 0);
    EXPECT_EQ(encryptor.reads, 1);
    ASSERT_EQ(xml.startTraversion("Supplier"), 0);
    QString name;
    bool end = false;
    ASSERT_EQ(xml.getNextNode(name, end), 0);
    QString type;
    EXPECT_EQ(xml.readAttr("name", type, true), 0);
    EXPECT_EQ(type, "HDI");

    // The hook's own status reaches the caller unchanged.
    LogCapture log;
    // Set while the helper still holds the document opened above. The failed open also drops that
    // one, as hasDocument shows, so a caller cannot go on with the earlier content by mistake.
    encryptor.failRead = 876011;
    EXPECT_EQ(xml.openExitingFile(path), 876011);
    EXPECT_FALSE(xml.hasDocument());
}

TEST(XmlHelperSave, AFailedSaveLeavesTheOldFileWhole)
{
    TempDir dir;
    const QByteArray old = "<Old/>\n";
    const QString path = dir.write("RuleSet.xml", old);
    XmlHelper xml;
    ASSERT_EQ(xml.createNewDoc("ConstraintRefSet"), 0);
    ASSERT_EQ(xml.openNewNode("Rule"), 0);
    ASSERT_EQ(xml.writeAttr("mValue", 5), 0);

    struct Row {
        const char* what;
        QString target;
        bool armWriteFailure;
    };
    // The two rows fail at different stages: the first while the bytes are being written, the
    // second because the target's folder does not exist and no file can be created.
    const Row rows[] = {
        {"write fails", path, true},
        {"folder missing", dir.file("no/such/folder/RuleSet.xml"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        if (row.armWriteFailure)
            baselow::failNthCall("write", 1);
        EXPECT_EQ(xml.saveDoc(row.target), UlmarGenerics::XML_ERR_WRITE);
        // Disarms the injected failure before the files are looked at, so it can hit neither the
        // checks below nor the next row.
        baselow::resetFailures();
        // The line names the file and why: "Can't write file ...: refused", "Can't create file ...: No such ...".
        EXPECT_TRUE(log.contains("ERROR", "file " + QFile::encodeName(row.target).toStdString() + ": "))
            << log.allLines();
        // Compares the original file in both rows, also when the save was aimed at another folder.
        EXPECT_EQ(readFile(path), old);
        // No temporary file is left beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"RuleSet.xml"});
    }
    // The document is still held, and a save that works replaces the file.
    ASSERT_EQ(xml.saveDoc(path), 0);
    EXPECT_TRUE(readFile(path).contains("<Rule mValue=\"5\""));
    EXPECT_EQ(xml.filePath(), path);
    // A new document does not inherit the old one's file.
    LogCapture log;
    // Starting a document clears the remembered path. Otherwise the saveDoc() below would put
    // "Other" over the rule set just written.
    ASSERT_EQ(xml.createNewDoc("Other"), 0);
    EXPECT_EQ(xml.saveDoc(), UlmarGenerics::XML_ERR_ARGS);
    EXPECT_TRUE(readFile(path).contains("<Rule mValue=\"5\""));
}

TEST(XmlHelperPlace, CurrentPlaceNamesFileLineAndElementPath)
{
    TempDir dir;
    const QString path = dir.write("FactorDefSet.xml", kSetFile);
    XmlHelper xml;
    ASSERT_EQ(xml.openExitingFile(path), 0);
    ASSERT_EQ(xml.startTraversion("FactorDefSet"), 0);
    QString name;
    bool end = false;
    // Closes ADM_DB and Pyxo but leaves the third element, the first FactorDef, open, so that the
    // walk continues with its Option children.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(xml.getNextNode(name, end), 0);
        if (i < 2) {
            ASSERT_EQ(xml.closeExistingNode(name), 0);
        }
    }
    ASSERT_EQ(xml.getNextNode(name, end), 0); // first Option of the first FactorDef
    ASSERT_EQ(xml.closeExistingNode(name), 0);
    ASSERT_EQ(xml.getNextNode(name, end), 0); // the second Option
    EXPECT_EQ(xml.currentPlace(), path + ":9: FactorDefSet/FactorDef[1]/Option[2]");
    EXPECT_EQ(xml.currentNodeName(), "Option");
}

TEST(XmlHelperPlace, LinesStayExactAfterValuesWithLineBreaksAndEscapes)
{
    // Values that the parser rewrites where they stand: escapes, a kept line break, CR LF.
    const QByteArray text = "<Root>\r\n<A d=\"one&#10;two&amp;&#10;three\"\r\n   e=\"x\ny\"/>\r\n"
                            "<B t=\"&lt;&lt;&lt;&#10;\"/>\r\n<C/>\r\n</Root>\r\n";
    TempDir dir;
    const QString path = dir.write("lines.xml", text);
    ReversingEncryptor encryptor;
    // A null pointer means no hook. Both ways of getting the bytes have to give the same lines,
    // since the encrypted form is parsed from memory after decoding.
    XmlEncryptor* forms[] = {nullptr, &encryptor};
    for (XmlEncryptor* form : forms) {
        SCOPED_TRACE(form ? "through the encryptor" : "plain");
        const QString file = form ? dir.write("lines.adm", "REV:" + ReversingEncryptor::reversed(text)) : path;
        XmlHelper xml(form);
        ASSERT_EQ(xml.openExitingFile(file), 0);
        ASSERT_EQ(xml.startTraversion("Root"), 0);
        QString name;
        bool end = false;
        for (const char* expected : {":2: Root/A", ":5: Root/B", ":6: Root/C"}) {
            ASSERT_EQ(xml.getNextNode(name, end), 0);
            EXPECT_EQ(xml.currentPlace(), file + expected);
            ASSERT_EQ(xml.closeExistingNode(name), 0);
        }
    }
    // Bytes handed in are parsed in a copy: the caller's stay as they were.
    const QByteArray mine = text;
    XmlHelper xml;
    ASSERT_EQ(xml.openFromBytes(mine, "memory"), 0);
    EXPECT_EQ(mine, text);
    ASSERT_EQ(xml.startTraversion("root"), 0);
    QString name;
    bool end = false;
    ASSERT_EQ(xml.getNextNode(name, end), 0);
    QString d;
    ASSERT_EQ(xml.readAttr("d", d, true), 0);
    // Both &#10; references arrive as line breaks and &amp; as a single ampersand.
    EXPECT_EQ(d, "one\ntwo&\nthree");
    // The label passed to openFromBytes takes the place of the file name, and the line is still
    // right after the values have been decoded.
    EXPECT_EQ(xml.currentPlace(), "memory:2: Root/A");
}

} // namespace
