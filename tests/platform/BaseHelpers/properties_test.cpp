// Property classes: the property node round trip, absent and malformed values, the validator.
#include <gtest/gtest.h>

#include <QLocale>
#include <QValidator>

#include <cmath>
#include <limits>
#include <memory>

#include "Properties.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "Units.h"
#include "XmlHelper.h"

using namespace UlmarGenerics;
using namespace UlmarGenerics::Properties;
using namespace testsupport;

namespace {

// The members of a small entity, bound to properties as the module's entities bind theirs.
struct Members {
    QString name;
    QString options;
    double min = 0;
    double max = 0;
    bool isUser = false;

    // Each property keeps a pointer to its member, so this object must outlive the list and must
    // not move while the list is in use. The caller owns the new properties and frees them with
    // release. Their order here is the order of the nodes in the file.
    QList<BaseProperty*> properties()
    {
        return {new TextProperty("mName", &name), new TextProperty("mOptions", &options),
                new DoubleProperty("mMin", &min, Units::Mil), new DoubleProperty("mMax", &max, Units::Mil),
                new BoolProperty("mIsUserFactor", &isUser)};
    }
};

// Deletes the properties but not the members they point to, which hold the values read. Clearing
// the list leaves no dangling pointers in it.
void release(QList<BaseProperty*>& list)
{
    qDeleteAll(list);
    list.clear();
}

// Writes one property node below the root "Set" and answers the file.
QString writeNode(const TempDir& dir, Members& in)
{
    const QString path = dir.file("set.xml");
    XmlHelper xml;
    EXPECT_EQ(xml.createNewDoc("Set"), 0);
    QList<BaseProperty*> list = in.properties();
    EXPECT_EQ(BaseProperty::writePropertiesToXML(xml, list), 0);
    // The properties can go before the file is saved, since their values are in the document by
    // now.
    release(list);
    EXPECT_EQ(xml.saveAndCloseDoc(path), 0);
    return path;
}

// Reads the first child of the root "Set" as a property node into out.
int readNode(const QString& path, Members& out)
{
    XmlHelper xml;
    EXPECT_EQ(xml.openExitingFile(path), 0);
    EXPECT_EQ(xml.startTraversion("Set"), 0);
    QString name;
    // Starts as true, so the check below passes only if getNextNode really found a node and set it
    // to false.
    bool end = true;
    EXPECT_EQ(xml.getNextNode(name, end), 0);
    EXPECT_FALSE(end);
    // The case is ignored because a file may write the node name in another case, as the
    // PROPERTIES node of a later test does.
    EXPECT_EQ(name.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive), 0);
    QList<BaseProperty*> list = out.properties();
    // The status is answered and not checked here, because the test of malformed values expects an
    // error from it.
    const int status = BaseProperty::readPropertiesFromXML(xml, list);
    release(list);
    // The reader leaves the cursor on the property node for the caller to close.
    EXPECT_EQ(xml.closeExistingNode(name), 0);
    return status;
}

TEST(PropertyNode, TextDoubleAndBoolValuesReadBackUnchanged)
{
    struct Row {
        QString name;
        QString options;
        double min;
        double max;
        bool isUser;
    };
    // The rows take the hard cases: letters outside ASCII, markup characters, a line break and a
    // tab in a text, empty texts, a third that has no finite decimal form, a very small number,
    // the most negative double and infinity.
    const Row rows[] = {
        {"LayerSide", "inner|outer", 0, 1, false},
        {QStringLiteral("Größe \"<&>\"\n\ttab"), "", -0.5, 1.0 / 3.0, true},
        {"", "0.375|0.5", 1e-300, 123456789.123456789, true},
        {"big", "*", -std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(), false},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        Members in{row.name, row.options, row.min, row.max, row.isUser};
        const QString path = writeNode(dir, in);
        // Every member starts with a value that its row does not have, the flag with the opposite
        // one, so a property that was not read cannot pass for one that was.
        Members out{"x", "x", 99, 99, !row.isUser};
        ASSERT_EQ(readNode(path, out), 0);
        EXPECT_EQ(out.name, row.name);
        EXPECT_EQ(out.options, row.options);
        // Compared exactly and without a tolerance: the text in the file must carry enough digits
        // to give the same double again.
        EXPECT_EQ(out.min, row.min);
        EXPECT_EQ(out.max, row.max);
        EXPECT_EQ(out.isUser, row.isUser);
    }
    // The form of the node in the file.
    Members sample{"Top", "", 0.5, 2, true};
    const QByteArray text = readFile(writeNode(dir, sample));
    EXPECT_TRUE(text.contains("<Properties>\n    <Property name=\"mName\" value=\"Top\" />\n"
                              "    <Property name=\"mOptions\" value=\"\" />\n"
                              "    <Property name=\"mMin\" value=\"0.5\" />\n"
                              "    <Property name=\"mMax\" value=\"2\" />\n"
                              "    <Property name=\"mIsUserFactor\" value=\"true\" />\n"))
        << text.constData();
}

// The reader reuses a member's own buffer where it can: a copy sharing that buffer must keep
// its text, and each read must give exactly the value of the file, whatever was there before.
TEST(PropertyNode, ReReadingAMemberGivesEachValueExactlyAndLeavesCopiesAlone)
{
    TempDir dir;
    const QString texts[] = {"a fairly long text to fill the buffer", "short", QStringLiteral("Größe"), "",
                             "long again, longer than anything before it"};
    // The same object is used for all the texts, so each read meets the text of the one before.
    // The lengths go down to nothing and then up past the first, which covers a buffer that is too
    // long as well as one that is too short.
    Members out{"initial value", "", 0, 0, false};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString before = out.name;
        const QString copy = out.name; // shares out.name's buffer
        Members in{text, "", 0, 0, false};
        ASSERT_EQ(readNode(writeNode(dir, in), out), 0);
        EXPECT_EQ(out.name, text);
        EXPECT_EQ(out.name.size(), text.size());
        EXPECT_EQ(copy, before);
    }
    // A member holding a literal is never written into.
    Members literal{QStringLiteral("literal text, kept"), "", 0, 0, false};
    const QString copy = literal.name;
    Members in{"other", "", 0, 0, false};
    ASSERT_EQ(readNode(writeNode(dir, in), literal), 0);
    EXPECT_EQ(literal.name, "other");
    EXPECT_EQ(copy, QStringLiteral("literal text, kept"));
}

TEST(PropertyNode, AbsentPropertiesKeepTheirMembersAndNamesMatchExactly)
{
    TempDir dir;
    // Element names in any case are read; a property name in another case is another property.
    const QString path = dir.write("set.xml", R"(<Set><PROPERTIES>
        <property name="mMin" value=" 2.5 "/>
        <Property name="mname" value="wrong case"/>
        <Property name="mOptions"/>
        <Other name="mMax" value="7"/>
        <Property value="no name"/>
      </PROPERTIES></Set>)");
    // These starting values are what a property that is absent from the file must leave in place.
    Members out{"kept", "kept too", 1, 3, true};
    ASSERT_EQ(readNode(path, out), 0);
    // The element is written in lower case and its value has blanks around it; both are accepted.
    EXPECT_EQ(out.min, 2.5);
    // The file has "mname", which does not match "mName", so its text must not arrive here.
    EXPECT_EQ(out.name, "kept");
    // The node for mOptions is there but has no value attribute, which counts as absent and not as
    // an empty text.
    EXPECT_EQ(out.options, "kept too");
    // The 7 stands in an element called Other, and only Property elements are read.
    EXPECT_EQ(out.max, 3);
    EXPECT_TRUE(out.isUser);
}

TEST(PropertyNode, AValueOfTheWrongKindFailsTheReadWithItsPlace)
{
    struct Row {
        const char* property;
        const char* value;
    };
    // A comma as decimal point, an empty text and a number followed by its units are all refused,
    // and so is a word that is no boolean.
    const Row rows[] = {{"mMin", "abc"}, {"mMax", "1,5"}, {"mMin", ""}, {"mMax", "5 mil"}, {"mIsUserFactor", "maybe"}};
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.property) + "=" + row.value);
        const QString path =
            dir.write("set.xml", QStringLiteral("<Set>\n<Properties>\n<Property name=\"mName\" value=\"A\"/>\n"
                                                "<Property name=\"%1\" value=\"%2\"/>\n</Properties>\n</Set>\n")
                                     .arg(row.property, row.value)
                                     .toUtf8());
        // Has to exist before the file is read, as the message is logged during the read.
        LogCapture log;
        Members out{"", "", 1, 3, true};
        EXPECT_EQ(readNode(path, out), XML_ERR_VALUE);
        EXPECT_TRUE(log.contains("ERROR", "set.xml:4: Set/Properties/Property[2]")) << log.lines().back().text;
        // The member of the bad property keeps its value as well; it is not set to 0 or to the
        // part that could be read.
        EXPECT_EQ(out.min, 1);
        EXPECT_EQ(out.max, 3);
        EXPECT_TRUE(out.isUser);
    }
}

TEST(PropertyValues, TextFormsOfNumbersAndBooleans)
{
    struct DoubleRow {
        const char* text;
        bool ok;
        double value;
    };
    // One leading sign and blanks at the ends are allowed. Hexadecimal digits, trailing letters
    // and a number too large for a double, such as 1e999, are refused.
    const DoubleRow doubles[] = {{"5", true, 5},        {" +5 ", true, 5}, {"-0.25", true, -0.25}, {"1e3", true, 1000},
                                 {"1E-3", true, 0.001}, {"", false, 0},    {"+", false, 0},        {"--5", false, 0},
                                 {"+-5", false, 0},     {"1,5", false, 0}, {"0x10", false, 0},     {"5x", false, 0},
                                 {"1e999", false, 0}};
    for (const DoubleRow& row : doubles) {
        double value = -1;
        EXPECT_EQ(XmlHelper::parseDouble(row.text, value), row.ok) << row.text;
        // The output starts at -1 and must still be -1 after a refusal, so a caller's value
        // survives a bad text.
        EXPECT_EQ(value, row.ok ? row.value : -1) << row.text;
    }
    // Locale does not enter: a German default still reads and writes a point.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    double value = 0;
    EXPECT_TRUE(XmlHelper::parseDouble(QStringLiteral("0.5"), value));
    EXPECT_EQ(XmlHelper::doubleText(1234.5), "1234.5");
    QLocale::setDefault(saved);

    struct BoolRow {
        const char* text;
        bool ok;
        bool value;
    };
    const BoolRow bools[] = {{"true", true, true}, {"TRUE", true, true}, {"Yes", true, true},
                             {"on", true, true},   {"1", true, true},    {"False", true, false},
                             {"no", true, false},  {"OFF", true, false}, {" 0 ", true, false},
                             {"", false, false},   {"2", false, false},  {"maybe", false, false}};
    for (const BoolRow& row : bools) {
        // Starts as the opposite of the expected value, so a parse that succeeds without setting
        // it is noticed.
        bool value = !row.value;
        EXPECT_EQ(XmlHelper::parseBool(row.text, value), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

TEST(PropertyValues, PropertiesWithoutStorageKeepTheirOwnValue)
{
    // With a null pointer for the member, the property has to hold the value itself; the checks
    // below read it back through the property.
    DoubleProperty number("", "", "", true, nullptr, Units::Inch, nullptr, 0, 1);
    EXPECT_TRUE(number.setValue(QVariant(QStringLiteral("0.125"))));
    EXPECT_EQ(number.getValue().toDouble(), 0.125);
    // A text that is no number is refused and the earlier 0.125 stays, as the next check shows.
    EXPECT_FALSE(number.setValue(QVariant(QStringLiteral("n/a"))));
    EXPECT_EQ(number.toText(), "0.125");
    BoolProperty flag("flag", nullptr);
    EXPECT_TRUE(flag.fromText("yes"));
    EXPECT_EQ(flag.toText(), "true");
    TextProperty text("t", nullptr);
    EXPECT_TRUE(text.setValue(42));
    EXPECT_EQ(text.toText(), "42");
}

TEST(DoublePropertyValidator, AcceptsTheRangeInTheAskedUnitsWithTheDecimalsGiven)
{
    // A range of 0 to 1 inch typed in mil: 0 to 1000.
    DoubleProperty property("", "", "", true, nullptr, Units::Inch, nullptr, 0.0, 1.0);
    // The caller owns the validator that inputValidator makes, hence the unique_ptr.
    std::unique_ptr<QValidator> validator(property.inputValidator(Units::Mil, 3));
    struct Row {
        QString text;
        QValidator::State expected;
    };
    // 1000 is acceptable because the upper bound belongs to the range. 1.2345 has four decimals
    // where three are allowed, and a comma is not taken as the decimal point.
    const Row rows[] = {{"500", QValidator::Acceptable},  {"999.999", QValidator::Acceptable},
                        {"1000", QValidator::Acceptable}, {"12.5", QValidator::Acceptable},
                        {"1.2345", QValidator::Invalid},  {"abc", QValidator::Invalid},
                        {"1,5", QValidator::Invalid}};
    for (const Row& row : rows) {
        // validate takes its text by non-const reference and may change it, so it gets a copy of
        // the row's text.
        QString text = row.text;
        int position = 0;
        EXPECT_EQ(validator->validate(text, position), row.expected) << row.text.toStdString();
    }
    QString above = "1500";
    int position = 0;
    // 1500 mil is 1.5 inch and above the range. Only the answer Acceptable is ruled out, since a
    // Qt validator may call a number out of range either Intermediate or Invalid.
    EXPECT_NE(validator->validate(above, position), QValidator::Acceptable);

    // An open range stays open after the conversion.
    DoubleProperty open("", "", "", true, nullptr, Units::Inch, nullptr);
    std::unique_ptr<QValidator> wide(open.inputValidator(Units::Micron, 2));
    QString huge = "123456789012.25";
    EXPECT_EQ(wide->validate(huge, position), QValidator::Acceptable);
}

} // namespace
