// A tagged entity written through its properties and read back with the module's readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Properties.h"
#include "TestSupport.h"
#include "XmlHelper.h"
#include "zelk_entities.h"

using UlmarGenerics::XmlHelper;
using UlmarGenerics::Properties::BaseProperty;
using UlmarGenerics::Properties::BoolProperty;
using UlmarGenerics::Properties::DoubleProperty;
using UlmarGenerics::Properties::TextProperty;

namespace {

// A set entity the way the module's sets are written: its tag is the root element, its members
// one property node below it.
class SampleSet : public ZELK::TaggedBaseEntity {
public:
    // The tag has to be set before saving or loading: save uses it as the root element's name and
    // load uses it to find that root.
    SampleSet() { setTag("SampleSet"); }

    QString mName;
    double mMin = 0.0;
    bool mActive = false;

    // The properties hold the addresses of the members, so a list filled here must not be used
    // after the entity is gone. The objects are newly allocated on each call, and the receiver of
    // the list has to see to their release.
    void getProperties(QList<BaseProperty*>& properties) override
    {
        // The base goes first, so anything it contributes stays in the list ahead of the members
        // added here.
        ZELK::TaggedBaseEntity::getProperties(properties);
        properties << new TextProperty("mName", &mName) << new DoubleProperty("mMin", &mMin)
                   << new BoolProperty("mActive", &mActive);
    }

    // Written and read the way the module's entities do: through the module's property list and
    // readers, so this test covers them and not a copy.
    int writeToXML(XmlHelper& xml) override
    {
        ZELK::PropertyList properties;
        getProperties(properties.items);
        return BaseProperty::writePropertiesToXML(xml, properties.items);
    }

    int readFromXML(XmlHelper& xml) override
    {
        // The status returned by the callback steers the walk: 0 goes on to the next child,
        // anything else ends it and becomes the result of the read.
        return ZELK::forEachChildElement(xml, [&](const QString& name) {
            if (name.compare(BaseProperty::getNODE_PROPS(), Qt::CaseInsensitive) == 0)
                return ZELK::readOwnProperties(*this, xml);
            // An element that is not the property node is passed over as a success, so files with
            // additional children can still be read.
            return 0;
        });
    }
};

// Each step runs only while the status is 0, so a failed write never reaches the save, and the
// first failure is what the caller gets.
int save(ZELK::TaggedBaseEntity& entity, const QString& path)
{
    XmlHelper xml;
    int status = xml.createNewDoc(entity.getTag());
    if (status == 0)
        status = entity.writeToXML(xml);
    if (status == 0)
        status = xml.saveAndCloseDoc(path);
    return status;
}

int load(ZELK::TaggedBaseEntity& entity, const QString& path)
{
    XmlHelper xml;
    int status = xml.openExitingFile(path);
    if (status == 0)
        status = xml.startTraversion(entity.getTag());
    if (status == 0)
        status = entity.readFromXML(xml);
    // Closing runs after a failure too. Its own status counts only if everything before it
    // succeeded; otherwise the earlier error would be hidden.
    const int closeStatus = xml.endTraversionAndCloseDoc();
    return status != 0 ? status : closeStatus;
}

} // namespace

TEST(EntityProperties, TaggedEntityReadsBackWhatItWrote)
{
    // The rows are picked to break a careless writer: markup characters, text outside ASCII, outer
    // blanks, and the largest and smallest magnitudes of a double. The line break matters because
    // an XML parser turns a raw one inside an attribute into a blank, so it survives only as a
    // character reference.
    struct Row {
        const char* name;
        double min;
        bool active;
    } rows[] = {
        {"Top", 12.5, true},
        {"", 0.0, false},
        {"<a & \"b\" 'c'>", 0.1 + 0.2, true},
        {"Größe Ø", -1e-300, false},
        {"  blanks kept  ", 1e300, true},
        {"line\nbreak", -std::numeric_limits<double>::max(), false},
        {"tiny", std::numeric_limits<double>::denorm_min(), true},
    };
    testsupport::TempDir dir;
    for (const auto& row : rows) {
        SampleSet written;
        written.mName = QString::fromUtf8(row.name);
        written.mMin = row.min;
        written.mActive = row.active;
        const QString path = dir.file("SampleSet.xml");
        ASSERT_EQ(save(written, path), 0) << row.name;

        // The target starts with values that differ from the written ones, 99.0 and the inverted
        // flag, so a property that is silently not read shows up as a mismatch.
        SampleSet read;
        read.mMin = 99.0;
        read.mActive = !row.active;
        ASSERT_EQ(load(read, path), 0) << row.name << "\n" << testsupport::readFile(path).toStdString();
        EXPECT_EQ(read.mName, written.mName) << row.name;
        // 0.1 + 0.2 needs 17 significant digits; written with fewer it would read back as 0.3 and
        // fail this exact comparison.
        EXPECT_EQ(read.mMin, written.mMin) << row.name << " " << row.min; // exact: no digits lost
        EXPECT_EQ(read.mActive, written.mActive) << row.name;
    }
}

// The root is spelled "samplESET" and still matches, so its name is compared without regard to
// case. The mName inside Other must not be taken, the unknown property is ignored, and members the
// file does not mention keep what they held before.
TEST(EntityProperties, PropertyMissingFromTheFileKeepsItsValueAndOtherElementsAreSkipped)
{
    testsupport::TempDir dir;
    const QString path = dir.write(
        "SampleSet.xml", "<?xml version=\"1.0\"?>\n<samplESET>\n  <Other><mName value=\"Outer\"/></Other>\n  <" +
                             BaseProperty::getNODE_PROPS().toUtf8() + ">\n    <" +
                             BaseProperty::getNODE_PROP().toUtf8() + " name=\"mName\" value=\"Inner\"/>\n    <" +
                             BaseProperty::getNODE_PROP().toUtf8() + " name=\"mUnknown\" value=\"x\"/>\n  </" +
                             BaseProperty::getNODE_PROPS().toUtf8() + ">\n  <After/>\n</samplESET>\n");
    SampleSet read;
    // Values other than the member defaults, so that a read which resets missing properties would
    // be noticed.
    read.mMin = 4.25;
    read.mActive = true;
    ASSERT_EQ(load(read, path), 0);
    EXPECT_EQ(read.mName, "Inner");
    EXPECT_EQ(read.mMin, 4.25);
    EXPECT_TRUE(read.mActive);
}

TEST(EntityProperties, BadValueFailsTheReadAndNamesTheFile)
{
    testsupport::TempDir dir;
    const QByteArray props = BaseProperty::getNODE_PROPS().toUtf8();
    const QByteArray prop = BaseProperty::getNODE_PROP().toUtf8();
    const QString path = dir.write("SampleSet.xml", "<SampleSet><" + props + "><" + prop +
                                                        " name=\"mMin\" value=\"wide\"/></" + props + "></SampleSet>");
    // Has to exist before the load, since it can only see messages logged during its lifetime.
    testsupport::LogCapture log;
    SampleSet read;
    read.mMin = 1.5;
    EXPECT_NE(load(read, path), 0);
    // The text "wide" is no number; the member keeps its old value instead of becoming 0.
    EXPECT_EQ(read.mMin, 1.5);
    EXPECT_TRUE(log.contains("ERROR", "SampleSet.xml")) << "the failure names its file";
}

// The base's read and write report success without doing anything, so a derived entity that lacks
// these overrides would save an empty root and get no error.
TEST(EntityProperties, BaseOperationsSucceedAndTouchNothing)
{
    ZELK::TaggedBaseEntity entity;
    EXPECT_TRUE(entity.getTag().isEmpty());

    XmlHelper writer;
    ASSERT_EQ(writer.createNewDoc("Root"), 0);
    const QByteArray before = writer.toBytes();
    EXPECT_EQ(entity.writeToXML(writer), 0);
    EXPECT_EQ(writer.toBytes(), before);

    XmlHelper reader;
    ASSERT_EQ(reader.openFromBytes("<Root><Child a=\"1\"/></Root>"), 0);
    ASSERT_EQ(reader.startTraversion("Root"), 0);
    EXPECT_EQ(entity.readFromXML(reader), 0);
    // The cursor has not moved: the root's first child is still next.
    QString name;
    // Preset to the opposite of the expected answer, so the false below must come from
    // getNextNode.
    bool end = true;
    ASSERT_EQ(reader.getNextNode(name, end), 0);
    EXPECT_FALSE(end);
    EXPECT_EQ(name, "Child");
    EXPECT_TRUE(entity.getTag().isEmpty());
}

// Only direct children count: Inner below A and the text in C are not visited, although the
// callback does not consume them. The failing child itself is still visited; those after it are
// not.
TEST(EntityProperties, ChildWalkVisitsEachChildOnceAndStopsAtTheFirstFailure)
{
    struct Row {
        const char* what;
        int failAt; // the visit that fails, -1: none
        int status;
        QStringList visited;
    } rows[] = {
        {"all children", -1, 0, {"A", "B", "C"}},
        {"the first fails", 0, 7, {"A"}},
        {"the second fails", 1, 7, {"A", "B"}},
    };
    for (const Row& row : rows) {
        XmlHelper xml;
        ASSERT_EQ(xml.openFromBytes("<Root><A><Inner/></A><B/><C>text</C></Root>"), 0) << row.what;
        ASSERT_EQ(xml.startTraversion("Root"), 0) << row.what;
        QStringList visited;
        const int status = ZELK::forEachChildElement(xml, [&](const QString& name) {
            visited << name;
            // The name was appended just before, so size minus 1 is the index of the current
            // visit. It is at least 0, so a failAt of -1 never matches. The 7 is an arbitrary
            // non-zero status that must come back unchanged.
            return visited.size() - 1 == row.failAt ? 7 : 0;
        });
        EXPECT_EQ(status, row.status) << row.what;
        EXPECT_EQ(visited, row.visited) << row.what;
    }
}
