// The factor definition set: its stored form, user factors, lookups and the classification factor.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <memory>

#include "InternalException.h"
#include "TestSupport.h"
#include "Units.h"
#include "XmlHelper.h"
#include "factorset_fixture.h"
#include "kbn_job_model_setup.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"

using namespace ZELK;
using factorsettest::describe;
using factorsettest::readSet;
using factorsettest::saveSet;

namespace {

namespace Units = UlmarGenerics::Units;

// Adds to the loaded demo job a scratch folder and two helpers that put user factors into a set.
// gtest builds a new fixture object for each test, so neither the folder nor the captured log
// carries over. Sets are created inside the test bodies rather than as a member, because the
// constructor of FactorDefSet reads attributes of the job, which is loaded only in SetUp.
class FactorSet : public factorsettest::DemoJobTest {
protected:
    // A user factor that must be created.
    void add(FactorDefSet& set, int method, int entityType, const char* name, const char* displayName = "")
    {
        // FactorName takes the display name first and the internal name second, the reverse of
        // this helper's own parameters.
        const FactorName description(QString::fromLatin1(displayName), QString::fromLatin1(name), entityType);
        // ASSERT_EQ leaves only this helper when it fails, and the calling test goes on. A refused
        // factor is therefore reported here by name first, and may be followed by failures in the
        // test itself.
        ASSERT_EQ(set.addUserFactor(description, QStringLiteral("added by the test"), method), 0) << name;
    }

    // One factor of every evaluation method and entity the set files hold.
    void addMixedFactors(FactorDefSet& set)
    {
        // The names and entities here are relied on by the mask table in NamesByEntityMaskAndKind
        // and by its total of six added factors, so a change to this list has to be carried over
        // there.
        add(set, EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityJob, ".board_thickness",
            "Board Thickness");
        add(set, EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityLayer, "user_impedance_class",
            "Impedance Class");
        add(set, EvaluationMethod::EvaluationMethodSummary, EntityType::EntitySummary, "SurfaceFinish");
        add(set, EvaluationMethod::EvaluationMethodArea, EntityType::EntityArea, "BgaFanoutAreas", "BGA Fanout");
        add(set, EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityLayer, "LayerSide");
        add(set, EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityStep, "MaxAspectRatioPth");
    }

    // Receives the files of saveSet; a test that saves reads its own files back from here.
    testsupport::TempDir mDir;
};

// Kept in the order in which getDetalizationFactors(0) answers the names, which is not
// alphabetical: "pin_type" stands before "cside_single". factorNames answers sorted names, so a
// comparison with it needs a sorted copy of this list.
const QStringList kDetalizationNames{".tear_drop", ".via_type",    "pin_type",     "pkg_type",  "pkg_type1",
                                     "pkg_type2",  "cside_single", "cside_double", "drill_size"};

// The internal names of the "FactorDef" elements of a written file, in file order.
QStringList writtenFactorNames(const QByteArray& xml)
{
    // The text is searched directly instead of being parsed by XmlHelper, so the check of the
    // written order does not depend on the reading code that the same tests exercise.
    QStringList names;
    // The pattern expects the name attribute directly before the value attribute with one space
    // between them. An empty value matches too, so a definition written without a name would show
    // up as an empty entry instead of vanishing from the list.
    const QRegularExpression name(QStringLiteral("<Property name=\"mInternalName\" value=\"([^\"]*)\""));
    for (auto it = name.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// Reads a document's root element into a set, as the stored-file layer does.
int readText(FactorDefSet& set, const QByteArray& xml)
{
    UlmarGenerics::XmlHelper helper;
    // EXPECT is used because the fatal ASSERT macros need a function returning void, and this one
    // hands back the status of the read.
    EXPECT_EQ(helper.openFromBytes(xml, QStringLiteral("FactorDefSet.xml")), 0);
    // Puts the helper on the root element, from which readFromXML takes over.
    EXPECT_EQ(helper.startTraversion(QStringLiteral("FactorDefSet")), 0);
    return set.readFromXML(helper);
}

QString property(const char* name, const QString& value)
{
    // The value goes in as it stands, without XML escaping, so callers must pass text free of
    // quotes, ampersands and angle brackets.
    return QStringLiteral("<Property name=\"%1\" value=\"%2\"/>").arg(QLatin1String(name), value);
}

// A stored definition of a few properties.
QString storedFactor(const QString& name, const QString& extractMethod, const QString& entity, const QString& valueType,
                     const QString& options = QString())
{
    // The five properties are filled in by one call with several arguments, which replaces the
    // markers in a single pass; a percent sign with a digit inside a value would not be taken for
    // a marker. Without options the mOptions property is still written, with an empty value.
    return QStringLiteral("<FactorDef><Properties>%1%2%3%4%5</Properties></FactorDef>")
        .arg(property("mInternalName", name), property("mExtractMethod", extractMethod), property("mEntity", entity),
             property("mValueType", valueType), property("mOptions", options));
}

QByteArray setDocument(const QString& body, const QString& unitsType = QStringLiteral("Imperial"))
{
    // Follows the layout that the round trip test expects of a saved file: version elements, then
    // the set's own properties, then the definitions. With the default units type a test can leave
    // the units out of consideration and vary only the body.
    return QStringLiteral("<FactorDefSet><ADM_DB Version=\"1.0\"/><Pyxo Version=\"1.0\"/>"
                          "<Properties>%1%2</Properties>%3</FactorDefSet>")
        .arg(property("mName", QStringLiteral("Affecting Factors Definition")), property("mUnitsType", unitsType), body)
        .toUtf8();
}

// ================================================================================================

TEST_F(FactorSet, NewSetHoldsTheNineDetalizationFactorsUnchanged)
{
    FactorDefSet set;
    EXPECT_EQ(set.getTag(), "FactorDefSet");
    EXPECT_EQ(set.getName(), "Affecting Factors Definition");
    // The units type is already "Imperial" as text, yet getUnits still answers NoUnits. The
    // numeric units follow when the set's properties are read, as
    // ReadingTheSetPropertiesAndFailures shows.
    EXPECT_EQ(set.getUnitsType(), "Imperial");
    EXPECT_EQ(set.getUnits(), Units::NoUnits);
    EXPECT_EQ(set.getDetalizationFactors(0), kDetalizationNames);
    QStringList sorted = kDetalizationNames;
    sorted.sort();
    // The argument is a bit mask of entity types, and -1 has every bit set, so no factor is
    // filtered out.
    EXPECT_EQ(set.factorNames(-1), sorted);
    EXPECT_FALSE(set.isChanged());
    EXPECT_FALSE(set.hasObsoleteFactors());
    // The two kinds on host attributes take the demo job's options.
    EXPECT_EQ(set.getFactor(".tear_drop")->getOptions(), "False|True");
    EXPECT_EQ(set.getFactor(".via_type")->getOptions(), "through|blind|buried|micro|back_drilled");
}

TEST_F(FactorSet, ANewSetNeedsTheTeardropAndViaTypeAttributes)
{
    // SetUp has already loaded the demo job, so it has to be cleared first; otherwise the
    // constructor would find both attributes and succeed as it does in the other tests.
    kbn::reset();
    EXPECT_THROW(FactorDefSet set, InternalException);
}

TEST_F(FactorSet, DetalizationKinds)
{
    FactorDefSet set;
    add(set, EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityJob, ".board_thickness");
    // Kind 2 answers the two numbered package factors, kind 1 the other seven and kind 0 all nine.
    // The user factor added just before must not turn up in these lists.
    EXPECT_EQ(set.getDetalizationFactors(2), (QStringList{"pkg_type1", "pkg_type2"}));
    EXPECT_EQ(set.getDetalizationFactors(1).size(), 7);
    // A registered name the set no longer holds is still listed.
    ASSERT_EQ(set.deleteFactor("pkg_type2"), 0);
    EXPECT_EQ(set.getDetalizationFactors(2), (QStringList{"pkg_type1", "pkg_type2"}));

    // Kinds 1 and 2 exclude each other: ".tear_drop" belongs to 1 and "pkg_type1" to 2. Unlike the
    // list above, isDetalizationFactor also requires that the set still holds the factor, so the
    // deleted "pkg_type2" is refused even for kind 0.
    struct Row {
        const char* name;
        int kind;
        bool expected;
    } rows[] = {
        {".tear_drop", 0, true},        {".tear_drop", 1, true}, {".tear_drop", 2, false}, {"pkg_type1", 2, true},
        {"pkg_type1", 1, false},        {"drill_size", 0, true}, {"", 0, false},           {"no_such_factor", 0, false},
        {".board_thickness", 0, false}, {"pkg_type2", 0, false}, // deleted
    };
    for (const Row& row : rows)
        EXPECT_EQ(set.isDetalizationFactor(row.name, row.kind), row.expected) << row.name << " kind " << row.kind;
}

// ---- Stored form

TEST_F(FactorSet, RoundTripWritesEverythingButPmcInNameOrder)
{
    FactorDefSet set;
    addMixedFactors(set);
    // This factor and PMC both come in by their own calls instead of addUserFactor, but they are
    // stored differently: the area factor is written to the file and PMC is left out.
    createAssemblyProcessAreasFactor(&set);
    ASSERT_EQ(set.addPmcFactor(), 0);
    ASSERT_TRUE(set.isChanged());

    ASSERT_EQ(saveSet(set, mDir.path()), 0);
    // A successful save clears the changed flag, which the assertion before the save has shown to
    // be set.
    EXPECT_FALSE(set.isChanged());
    ASSERT_TRUE(QFile::exists(mDir.file("FactorDefSet.adm")));
    const QByteArray xml = testsupport::readFile(mDir.file("FactorDefSet.xml"));

    // Taken from the live set: nine detalization factors, six mixed ones, the process areas and
    // PMC make 17 names, and 16 remain once PMC is removed. As factorNames answers sorted names,
    // comparing against this list also proves the order of the definitions in the file.
    QStringList expected = set.factorNames(-1);
    expected.removeAll("PMC");
    EXPECT_EQ(writtenFactorNames(xml), expected);
    for (const QString& name : kDetalizationNames)
        EXPECT_TRUE(expected.contains(name)) << name.toStdString();
    // Looks through the whole text and not just the internal names, so PMC may not appear as the
    // value of any other property either.
    EXPECT_FALSE(xml.contains("value=\"PMC\""));
    // The header and the set's own properties come first.
    const int header = xml.indexOf("<ADM_DB Version=\"1.0\"");
    const int units = xml.indexOf("<Property name=\"mUnitsType\" value=\"Imperial\"");
    const int firstFactor = xml.indexOf("<FactorDef>");
    // indexOf answers -1 for missing text. Since the header must lie above 0 and each later
    // position above the one before it, this single chain also proves that all four pieces are
    // present.
    EXPECT_TRUE(header > 0 && header < xml.indexOf("<Pyxo") && xml.indexOf("<Pyxo") < units && units < firstFactor)
        << xml.constData();

    // The order of the two passes matters: the first reads with both files in place, and the
    // second deletes the .xml for good so that only the .adm is left to read from.
    for (const bool storedFormOnly : {false, true}) {
        SCOPED_TRACE(storedFormOnly ? "from FactorDefSet.adm" : "from FactorDefSet.xml");
        if (storedFormOnly) {
            ASSERT_TRUE(QFile::remove(mDir.file("FactorDefSet.xml")));
        }
        FactorDefSet read;
        ASSERT_EQ(readSet(read, mDir.path()), 0);
        EXPECT_EQ(read.factorNames(-1), expected);
        // The set in memory is the reference, so a property lost or altered on the way through the
        // file shows up as a difference between the two texts.
        for (const QString& name : expected)
            EXPECT_EQ(describe(read.getFactor(name)), describe(set.getFactor(name)));
        EXPECT_FALSE(read.isChanged());
        EXPECT_FALSE(read.hasObsoleteFactors());
    }
}

TEST_F(FactorSet, AnObsoleteFactorIsDroppedWhileTheRestStaysExact)
{
    FactorDefSet set;
    addMixedFactors(set);
    ASSERT_EQ(saveSet(set, mDir.path()), 0);
    // The saved file is the starting point for each row, so the obsolete definition is met among
    // real ones and not in a document made up by hand.
    const QByteArray written = testsupport::readFile(mDir.file("FactorDefSet.xml"));

    struct Row {
        const char* what;
        QString stored;
        const char* warning;
    } rows[] = {
        {"a calculated kind that no longer exists",
         storedFactor("OldStackHeight", "Calculate", "Step", "Double", "1|2"),
         "Calculated factor <OldStackHeight> is obsolete and not supported in this version"},
        {"a subclass factor of no detalization kind", storedFactor("OldSubclass", "Subclass", "", "Options"),
         "Subclass factor <OldSubclass> is obsolete and not supported in this version"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Splitting the stored text at the quotes gives the property name "mInternalName" as piece
        // 1 and its value as piece 3, for example "OldStackHeight".
        const QString name = row.stored.section('"', 3, 3);
        QByteArray edited = written;
        // Reading does not depend on the order of the definitions.
        edited.insert(edited.indexOf("<FactorDef>"), row.stored.toUtf8());
        // Both rows use the same capture, so it is emptied to make sure the warnings checked below
        // come from this read.
        mLog.clear();
        FactorDefSet read;
        // An obsolete definition does not fail the read: the status is 0, and the caller learns of
        // it from hasObsoleteFactors and the warnings.
        ASSERT_EQ(readText(read, edited), 0);
        EXPECT_TRUE(mLog.contains("WARNING", row.warning));
        EXPECT_TRUE(mLog.contains("WARNING", "Factor definition set contains obsolete factor " + name.toStdString() +
                                                 ". Will be deleted from corresponding rules"));
        EXPECT_FALSE(read.contains(name));
        EXPECT_TRUE(read.isObsoleteFactor(name));
        // The match is case-sensitive, so the same name in lower case does not count as obsolete.
        // The last list row below shows the same rule for lists.
        EXPECT_FALSE(read.isObsoleteFactor(name.toLower()));
        EXPECT_TRUE(read.hasObsoleteFactors());
        // Fatal on a mismatch, because the loop that follows looks up each of these names in the
        // set just read and describes what it gets.
        ASSERT_EQ(read.factorNames(-1), set.factorNames(-1));
        for (const QString& kept : set.factorNames(-1))
            EXPECT_EQ(describe(read.getFactor(kept)), describe(set.getFactor(kept)));

        // Lists hold names separated by "|". Dropping "OldStackHeight" from
        // "LayerSide|OldStackHeight|pkg_type" takes one separator along and leaves
        // "LayerSide|pkg_type"; a list made up of obsolete names and blanks becomes empty text.
        struct ListRow {
            QString list;
            QString cleaned;
        } lists[] = {
            {"LayerSide|" + name + "|pkg_type", "LayerSide|pkg_type"},
            {name, ""},
            {name + "||" + name, ""},
            {"LayerSide||pkg_type", "LayerSide||pkg_type"}, // nothing dropped: the exact text
            {"LayerSide|" + name.toLower(), "LayerSide|" + name.toLower()},
        };
        for (ListRow& list : lists) {
            // removeObsoleteFactors changes its argument in place, so it works on a copy and the
            // original list stays available for the failure message.
            QString text = list.list;
            read.removeObsoleteFactors(text);
            EXPECT_EQ(text, list.cleaned) << list.list.toStdString();
        }
    }
}

TEST_F(FactorSet, ASetWithoutObsoleteFactorsKeepsEveryList)
{
    // Names become obsolete for a set only when a read meets them. This set has read nothing, so
    // even a name that the previous test sees dropped stays in the list, together with the empty
    // entry beside it.
    FactorDefSet set;
    QString list = QStringLiteral("OldStackHeight||x");
    set.removeObsoleteFactors(list);
    EXPECT_EQ(list, "OldStackHeight||x");
}

TEST_F(FactorSet, AStoredDefinitionOfAHeldFactorUpdatesItInPlace)
{
    FactorDefSet set;
    // Both pointers are taken before the read. Finding the same addresses afterwards proves that
    // the held definitions were updated and not replaced, so pointers that callers already have
    // stay valid.
    FactorDef* viaType = set.getFactor(".via_type");
    FactorDef* drillSize = set.getFactor("drill_size");
    // Leaves mOptions out on purpose: the display name and description are taken over, while the
    // options that came from the job must survive.
    const QString viaTypeStored =
        QStringLiteral("<FactorDef><Properties>%1%2%3%4%5</Properties></FactorDef>")
            .arg(property("mInternalName", ".via_type"), property("mKvfppAttributeName", ".via_type"),
                 property("mDisplayName", "Via Kind"), property("mDesc", "How the via is drilled"),
                 property("mExtractMethod", "Subclass"));
    // The opposite case: this definition brings its own options, and they replace what
    // "drill_size" held.
    const QString drillSizeStored = QStringLiteral("<FactorDef><Properties>%1%2%3</Properties></FactorDef>")
                                        .arg(property("mInternalName", "drill_size"), property("mOptions", "8|12|40"),
                                             property("mExtractMethod", "Subclass"));
    ASSERT_EQ(readText(set, setDocument(viaTypeStored + drillSizeStored)), 0);
    EXPECT_EQ(set.getFactor(".via_type"), viaType);
    EXPECT_EQ(viaType->getDisplayName(), "Via Kind");
    EXPECT_EQ(viaType->getDescription(), "How the via is drilled");
    EXPECT_EQ(viaType->getOptions(), "through|blind|buried|micro|back_drilled");
    EXPECT_EQ(set.getFactor("drill_size"), drillSize);
    EXPECT_EQ(drillSize->getOptions(), "8|12|40");
}

TEST_F(FactorSet, ReadingTheSetPropertiesAndFailures)
{
    // The units column shows how far a read came. An unknown units type fails before any units are
    // set, whereas the two failures inside a definition happen after the set's properties were
    // taken, so Imperial remains. The doubled ".customer" fails because an attribute factor
    // refuses a second stored definition, unlike the detalization factors in the test above.
    struct Row {
        const char* what;
        QByteArray xml;
        int status;
        int units;
        const char* logged; // an INTERNAL or NONE line part
    } rows[] = {
        {"Imperial", setDocument(QString()), 0, Units::Imperial, nullptr},
        {"metric in lower case", setDocument(QString(), "metric"), 0, Units::Metric, nullptr},
        {"unknown units type", setDocument(QString(), "Furlong"), 876001, Units::NoUnits,
         "(d.mUnitsType != d.mUnitsType)"},
        {"numeric options not ascending",
         setDocument(storedFactor(".panel_pieces", "Attribute", "Step", "Double", "5|3")), 876001, Units::Imperial,
         "Numeric Factor Range not ascending = 5|3"},
        {"an attribute factor stored twice",
         setDocument(storedFactor(".customer", "Attribute", "Job", "Options") +
                     storedFactor(".customer", "Attribute", "Job", "Options")),
         876001, Units::Imperial, "(oldDef->updateFactorDef(srcObject) == true)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mLog.clear();
        // A new set per row, so that units or definitions from the row before cannot influence the
        // result.
        FactorDefSet set;
        EXPECT_EQ(readText(set, row.xml), row.status);
        EXPECT_EQ(set.getUnits(), row.units);
        if (row.logged) {
            // The failures are logged at different levels, a failed assertion as INTERNAL and a
            // plain message as NONE, so either one is accepted.
            EXPECT_TRUE(mLog.contains("INTERNAL", row.logged) || mLog.contains("NONE", row.logged));
        }
    }
}

TEST_F(FactorSet, AFailedReadKeepsTheDefinitionsReadBeforeIt)
{
    FactorDefSet set;
    // The valid definition stands first and the failing one second. "5|3" fails because numeric
    // options have to ascend.
    const QByteArray xml = setDocument(storedFactor(".customer", "Attribute", "Job", "Options", "A|B") +
                                       storedFactor(".panel_pieces", "Attribute", "Step", "Double", "5|3"));
    // A failed read is not rolled back: what was read earlier stays, and the definition that
    // failed is not added. A caller that gets a status other than 0 therefore holds a partly
    // filled set.
    EXPECT_EQ(readText(set, xml), 876001);
    ASSERT_TRUE(set.contains(".customer"));
    EXPECT_EQ(set.getFactor(".customer")->getOptions(), "A|B");
    EXPECT_FALSE(set.contains(".panel_pieces"));
}

// ---- User factors

TEST_F(FactorSet, AddUserFactorForEachEvaluationMethod)
{
    // Names the concrete class expected of each factor, so the switch below can check the class
    // apart from the evaluation method the factor reports.
    enum Kind { Attribute, Summary, Area, Calculated };
    // Expected values come from the definition behind each name: numeric factors bring a range and
    // units, and factors with options bring their list. The range of an options factor depends on
    // its source: "LayerSide" has 0 to 1 for its two options, while the attribute and summary rows
    // stay at 0 to 0.
    struct Row {
        int method;
        int entityType;
        const char* name;
        Kind kind;
        int valueType;
        int units;
        const char* options;
        double min;
        double max;
    } rows[] = {
        {EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityJob, ".board_thickness", Attribute,
         ValueType::DoubleUnits, Units::Mil, "250", 0, 500},
        {EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityComponent, ".label_clearance", Attribute,
         ValueType::DoubleUnits, Units::Mil, "500", 0, 1000},
        {EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityStep, ".panel_pieces", Attribute,
         ValueType::Double, Units::NoUnits, "500", 1, 1000},
        {EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityJob, ".producibility_level", Attribute,
         ValueType::OptionsType, Units::NoUnits, "LevelA|LevelB|LevelC", 0, 0},
        {EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityComponent, ".comp_ignore", Attribute,
         ValueType::OptionsType, Units::NoUnits, "False|True", 0, 0},
        {EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityJob, ".customer", Attribute,
         ValueType::OptionsType, Units::NoUnits, "", 0, 0},
        {EvaluationMethod::EvaluationMethodSummary, EntityType::EntitySummary, "MinArVia", Summary,
         ValueType::DoubleUnits, Units::Mil, "5", 0, 1000},
        {EvaluationMethod::EvaluationMethodSummary, EntityType::EntitySummary, "MaxAspectRatioNpth", Summary,
         ValueType::Double, Units::NoUnits, "1", 0, 100},
        {EvaluationMethod::EvaluationMethodSummary, EntityType::EntitySummary, "SurfaceFinish", Summary,
         ValueType::OptionsType, Units::NoUnits, "HASL|ENIG|OSP|ImAg", 0, 0},
        {EvaluationMethod::EvaluationMethodArea, EntityType::EntityArea, "BgaFanoutAreas", Area,
         ValueType::TextOptionsType, Units::NoUnits, "*", 0, 2147483647.0},
        {EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityLayer, "LayerSide", Calculated,
         ValueType::OptionsType, Units::NoUnits, "inner|outer", 0, 1},
        {EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityStep, "MinCopperWeight", Calculated,
         ValueType::DoubleUnits, Units::CopperOzPerSqFt, "0.375|0.5", 0, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new set, so every addition raises the count by exactly one and no
        // row can collide with the display name or attribute of another.
        FactorDefSet set;
        const int before = static_cast<int>(set.factorNames(-1).size());
        const FactorName description(QStringLiteral("My %1").arg(QLatin1String(row.name)), QLatin1String(row.name),
                                     row.entityType);
        ASSERT_EQ(set.addUserFactor(description, QStringLiteral("Why the fabricator asks"), row.method), 0);
        EXPECT_TRUE(set.isChanged());
        EXPECT_EQ(set.factorNames(-1).size(), before + 1);
        FactorDef* factor = set.getFactor(row.name);
        // Fatal, because the checks below call methods through this pointer.
        ASSERT_NE(factor, nullptr);
        switch (row.kind) {
        case Attribute:
            EXPECT_NE(dynamic_cast<EntityAttrFactorDef*>(factor), nullptr);
            break;
        case Summary:
            EXPECT_NE(dynamic_cast<SummaryAttrFactorDef*>(factor), nullptr);
            break;
        case Area:
            EXPECT_NE(dynamic_cast<AreaFactorDef*>(factor), nullptr);
            break;
        case Calculated:
            EXPECT_NE(dynamic_cast<EntityCalculatedFactorDef*>(factor), nullptr);
            break;
        }
        EXPECT_EQ(factor->getEvalMethod(), row.method);
        EXPECT_EQ(factor->getEntityType(), row.entityType);
        EXPECT_EQ(factor->getValueType(), row.valueType);
        EXPECT_EQ(factor->getUnits(), row.units);
        EXPECT_EQ(factor->getOptions(), row.options);
        EXPECT_EQ(factor->getMin(), row.min);
        EXPECT_EQ(factor->getMax(), row.max);
        EXPECT_TRUE(factor->isUserFactor());
        EXPECT_EQ(factor->getDisplayName(), description.getDisplayName());
        EXPECT_EQ(factor->getDescription(), "Why the fabricator asks");
    }
}

TEST_F(FactorSet, AddUserFactorRefusals)
{
    // Two statuses tell the refusals apart: 876102 for a display name that is already taken,
    // 876001 for the other reasons. Display names are compared without regard to case or outer
    // blanks, so "PANEL pieces" collides with the "Panel Pieces" added below.
    struct Row {
        const char* what;
        int method;
        int entityType;
        const char* name;
        const char* displayName;
        int status;
        const char* logged; // an INTERNAL line part
    } rows[] = {
        {"display name of another factor, other case and blanks", EvaluationMethod::EvaluationMethodAttribute,
         EntityType::EntityJob, ".board_thickness", "  via TYPE ", 876102, nullptr},
        {"display name of a user factor", EvaluationMethod::EvaluationMethodArea, EntityType::EntityArea, "Areas",
         "PANEL pieces", 876102, nullptr},
        {"calculated factor nobody makes", EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityStep,
         "NoSuchCalculation", "", 876001, nullptr},
        {"attribute the job does not define", EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityJob,
         ".no_such_attribute", "", 876001, "(attr_num > -1)"},
        {"attribute already a factor", EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityStep,
         ".panel_pieces", "", 876001, "(append ( fDef ))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FactorDefSet set;
        // Gives two of the rows something to collide with: one by display name, the other by
        // adding the same attribute again.
        add(set, EvaluationMethod::EvaluationMethodAttribute, EntityType::EntityStep, ".panel_pieces", "Panel Pieces");
        FactorDef* held = set.getFactor(".panel_pieces");
        const QStringList before = set.factorNames(-1);
        // Adding the held factor has marked the set as changed. The flag is cleared here so that
        // the check after the call shows whether the refusal itself touched it.
        set.setChanged(false);
        mLog.clear();
        const FactorName description(QLatin1String(row.displayName), QLatin1String(row.name), row.entityType);
        EXPECT_EQ(set.addUserFactor(description, QStringLiteral("refused"), row.method), row.status);
        EXPECT_EQ(set.factorNames(-1), before);
        // A refusal must leave the set as it was. The same object with its old description shows
        // that the second ".panel_pieces" was neither swapped in nor merged.
        EXPECT_EQ(set.getFactor(".panel_pieces"), held);
        EXPECT_EQ(held->getDescription(), "added by the test");
        EXPECT_FALSE(set.isChanged());
        if (row.logged) {
            EXPECT_TRUE(mLog.contains("INTERNAL", row.logged));
        }
    }
}

TEST_F(FactorSet, AUserFactorOnADetalizationAttributeMergesIntoIt)
{
    FactorDefSet set;
    // Contrast with AddUserFactorRefusals: a second factor on an ordinary attribute is refused,
    // but one on a detalization attribute succeeds. The object and its class stay, only the
    // display name and description are taken over, and the count remains nine.
    FactorDef* tearDrop = set.getFactor(".tear_drop");
    const FactorName description(QStringLiteral("Teardrops"), QStringLiteral(".tear_drop"), EntityType::EntityFeature);
    ASSERT_EQ(set.addUserFactor(description, QStringLiteral("Pads with teardrops"),
                                EvaluationMethod::EvaluationMethodAttribute),
              0);
    EXPECT_EQ(set.getFactor(".tear_drop"), tearDrop);
    EXPECT_NE(dynamic_cast<DetalizationFactorDef*>(tearDrop), nullptr);
    EXPECT_EQ(tearDrop->getDisplayName(), "Teardrops");
    EXPECT_EQ(tearDrop->getDescription(), "Pads with teardrops");
    EXPECT_EQ(set.factorNames(-1).size(), kDetalizationNames.size());
}

TEST_F(FactorSet, FactorValueOptionsOfTheFacade)
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    // The kind selects the source that is asked: 0 for attributes, 1 for calculated factors, 2 for
    // summary attributes. Any name with kind 3 answers nothing here, even "SurfaceFinish", which
    // has options under kind 2. The order may differ from that of a factor: ".comp_ignore" gives
    // True before False here, but its factor holds "False|True".
    struct Row {
        const char* name;
        int kind;
        QStringList options;
    } rows[] = {
        {".otherside_keepout", 0, {"full_area", "pins_only", "pads_only"}},
        {".comp_ignore", 0, {"True", "False"}}, // in the order the host answers them
        {"Soldermask type", 1, {"soldermask", "coverlay", "covercoat"}},
        {"NoSuchCalculation", 1, {}},
        {"SurfaceFinish", 2, {"HASL", "ENIG", "OSP", "ImAg"}},
        {"SurfaceFinish", 3, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(facade->getFactorValueOptions(row.name, Units::NoUnits, row.kind), row.options)
            << row.name << " kind " << row.kind;

    // A source that fails is shown and answers what it gave.
    mLog.clear();
    // The failure does not reach the caller as a status or an exception. The list is simply empty,
    // and the logged error is what tells it apart from a source that has no options.
    EXPECT_TRUE(facade->getFactorValueOptions("NoSuchSummary", Units::NoUnits, 2).isEmpty());
    EXPECT_FALSE(mLog.texts("ERROR").empty());
}

TEST_F(FactorSet, AddUserFactorWithAnotherMethodIsAnAssertion)
{
    FactorDefSet set;
    const FactorName description(QStringLiteral("Scan"), QStringLiteral(".customer"), EntityType::EntityJob);
    // An evaluation method that addUserFactor does not handle throws instead of returning a
    // status. ".customer" is a valid job attribute that another test adds without trouble, so the
    // method alone causes this.
    EXPECT_THROW(set.addUserFactor(description, QString(), EvaluationMethod::EvaluationMethodScan), InternalException);
    EXPECT_FALSE(set.contains(".customer"));
}

// ---- Lookups and changes

TEST_F(FactorSet, NamesByEntityMaskAndKind)
{
    FactorDefSet set;
    addMixedFactors(set);
    createAssemblyProcessAreasFactor(&set);
    ASSERT_EQ(set.addPmcFactor(), 0);

    // Each factor falls under exactly one row, and the rows add up to 17 names. Masks can be
    // combined, as the job and step row shows. Names are sorted by character code, so a leading
    // dot comes before capitals and capitals before small letters.
    struct Row {
        int mask;
        QStringList names;
    } rows[] = {
        {EntityType::EntityLayer, {"LayerSide", "user_impedance_class"}},
        {EntityType::EntityJob | EntityType::EntityStep, {".board_thickness", "MaxAspectRatioPth"}},
        {EntityType::EntitySummary, {"SurfaceFinish"}},
        {EntityType::EntityArea, {"AssemblyProcessMapAreas", "BgaFanoutAreas"}},
        {EntityType::EntityGeneric, {"PMC"}},
        {EntityType::EntityFeature, {".tear_drop", ".via_type", "drill_size"}},
        {EntityType::EntityComponent,
         {"cside_double", "cside_single", "pin_type", "pkg_type", "pkg_type1", "pkg_type2"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(set.factorNames(row.mask), row.names) << "mask " << row.mask;
    // Nine detalization factors, the six of addMixedFactors, the process areas and PMC.
    EXPECT_EQ(set.factorNames(-1).size(), 9 + 6 + 1 + 1);

    EXPECT_EQ(set.findByKindCode(FactorDef::Classification), set.getFactor("PMC"));
    // "MaxAspectRatioPth" is calculated as well; the answer is the factor that comes first, here
    // both by name and by order of adding.
    EXPECT_EQ(set.findByKindCode(FactorDef::Calculated), set.getFactor("LayerSide"));
    EXPECT_EQ(set.findByKindCode(FactorDef::NoKind), nullptr);
    EXPECT_FALSE(set.reservedQuery());

    EXPECT_TRUE(set.isAreaFactor("BgaFanoutAreas"));
    EXPECT_FALSE(set.isAreaFactor("LayerSide"));
    EXPECT_FALSE(set.isAreaFactor(""));
    // ".board_thickness" also went in through addUserFactor as an attribute factor, yet it is not
    // listed. What counts is the attribute itself, not the way the factor was added.
    EXPECT_EQ(set.userAttributeFactorNames(), QStringList{"user_impedance_class"});
    EXPECT_TRUE(set.isUserAttributeFactor("user_impedance_class"));
    EXPECT_FALSE(set.isUserAttributeFactor(".board_thickness"));
    // An unknown name throws here, whereas isAreaFactor answers false for an empty one. Callers
    // that are not sure of a name need to ask contains first.
    EXPECT_THROW(set.isUserAttributeFactor("no_such_factor"), InternalException);
}

TEST_F(FactorSet, NameChecks)
{
    FactorDefSet set;
    add(set, EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityStep, "LayerCount");
    // Whether an internal name is free is decided without regard to case, so "layercount" is taken
    // as soon as "LayerCount" exists. References are stricter: the last row below finds no factor
    // named "layercount".
    EXPECT_FALSE(set.isInternalNameFree("layercount"));
    EXPECT_FALSE(set.isInternalNameFree("LayerCount"));
    EXPECT_TRUE(set.isInternalNameFree("LayerCounts"));
    // Outer blanks and tabs are ignored as well as case.
    EXPECT_EQ(set.checkDisplayName(" package SIDE\t"), 876102);
    EXPECT_EQ(set.checkDisplayName("Package"), 876102);
    EXPECT_EQ(set.checkDisplayName("Board Thickness"), 0);

    // Empty entries count as names, so a doubled separator fails, and so does an empty list, which
    // holds one empty name. The message puts two spaces before the name and one after it, which is
    // why an empty name leaves three spaces in a row.
    struct Row {
        const char* list;
        int status;
        const char* logged;
    } rows[] = {
        {"LayerCount|pin_type", 0, nullptr},
        {"LayerCount||pin_type", 876001, "Factor   referensed but not defined"},
        {"", 876001, "Factor   referensed but not defined"},
        {"layercount", 876001, "Factor  layercount referensed but not defined"},
    };
    for (const Row& row : rows) {
        mLog.clear();
        EXPECT_EQ(set.checkReferencedFactors(row.list), row.status) << row.list;
        if (row.logged) {
            EXPECT_TRUE(mLog.contains("NONE", row.logged)) << row.list;
        } else {
            // A list that passes must log nothing at this level, which is why the capture is
            // cleared for each row.
            EXPECT_TRUE(mLog.texts("NONE").empty()) << row.list;
        }
    }
}

TEST_F(FactorSet, ClassificationFactor)
{
    // Declared before the set, so the replacement is in place for every call the set makes and is
    // destroyed after it.
    factorsettest::ClassificationFacade facade;
    facade.names = QStringList{"HDI", "Standard", "Default"};
    FactorDefSet set;
    // Without the PMC factor, setting options fails and asking for them answers an empty list. In
    // neither case is the facade consulted, as the empty askedSets shows.
    EXPECT_EQ(set.setPmcOptions("Fab A"), 876001);
    EXPECT_TRUE(set.getPmcOptions("Fab A").isEmpty());
    EXPECT_TRUE(facade.askedSets.isEmpty());

    ASSERT_EQ(set.addPmcFactor(), 0);
    // A set holds at most one classification factor; the second call is refused.
    EXPECT_EQ(set.addPmcFactor(), 876001);
    FactorDef* pmc = set.getFactor("PMC");
    ASSERT_NE(pmc, nullptr);
    EXPECT_EQ(pmc->getKindCode(), FactorDef::Classification);
    // Unlike addUserFactor, adding PMC does not mark the set as changed, which fits with PMC being
    // left out of the stored file.
    EXPECT_FALSE(set.isChanged());

    // Asks the facade for the names of "Fab A" and stores them in the factor, joined with "|".
    EXPECT_EQ(set.setPmcOptions("Fab A"), 0);
    EXPECT_EQ(pmc->getOptions(), "HDI|Standard|Default");
    EXPECT_EQ(set.getPmcOptions("Fab B"), facade.names);
    // One question per call, in call order. The two earlier calls made without the factor left no
    // entry.
    EXPECT_EQ(facade.askedSets, (QStringList{"Fab A", "Fab B"}));
}

TEST_F(FactorSet, DeleteAndRemove)
{
    FactorDefSet set;
    add(set, EvaluationMethod::EvaluationMethodCalculate, EntityType::EntityLayer, "LayerSide");
    // The addition set the flag, so it is cleared to show that deleting sets it again.
    set.setChanged(false);
    EXPECT_EQ(set.deleteFactor("LayerSide"), 0);
    EXPECT_FALSE(set.contains("LayerSide"));
    EXPECT_TRUE(set.isChanged());

    mLog.clear();
    // Deleting a name the set does not hold is an error with a logged assertion, while remove
    // below reports the same situation by returning false.
    EXPECT_EQ(set.deleteFactor("LayerSide"), 876001);
    EXPECT_TRUE(mLog.contains("INTERNAL", "(fDef != 0)"));

    // remove takes the factor out of the set without destroying it, so the caller becomes its
    // owner. The pointer has to be fetched beforehand, because the set can no longer find the
    // factor by name afterwards.
    std::unique_ptr<FactorDef> taken(set.getFactor("pin_type"));
    EXPECT_TRUE(set.remove("pin_type"));
    EXPECT_FALSE(set.remove("pin_type"));
    EXPECT_FALSE(set.contains("pin_type"));
    EXPECT_EQ(taken->getInternalName(), "pin_type"); // still a whole definition
    // A null definition is refused with false.
    EXPECT_FALSE(set.append(nullptr));
}

TEST_F(FactorSet, ChangedFlags)
{
    FactorDefSet set;
    QString message;
    // The change is made on one factor, not through the set, and still shows in the set's
    // isChanged.
    ASSERT_TRUE(set.getFactor("pin_type")->setDisplayName("Pin Kind", message));
    EXPECT_TRUE(set.isChanged());
    set.setChanged(false);
    EXPECT_FALSE(set.isChanged());
    // Setting the flag on the set reaches its factors too: each must report changed options
    // afterwards. Saving then clears the state as a whole.
    set.setChanged(true);
    for (const QString& name : set.factorNames(-1))
        EXPECT_TRUE(set.getFactor(name)->isOptionsChanged()) << name.toStdString();
    ASSERT_EQ(saveSet(set, mDir.path()), 0);
    EXPECT_FALSE(set.isChanged());
}

TEST_F(FactorSet, PackageTypeFactorsTakeThePackageTypes)
{
    FactorDefSet set;
    const QStringList types{"BGA", "QFP", "SOIC", "CHIP"};
    // Answers the names of the factors that took the types, here all three package factors.
    EXPECT_EQ(set.refreshPackageTypeFactors(types, true), (QStringList{"pkg_type", "pkg_type1", "pkg_type2"}));
    for (const char* name : {"pkg_type", "pkg_type1", "pkg_type2"}) {
        EXPECT_EQ(set.getFactor(name)->getOptions(), "BGA|QFP|SOIC|CHIP") << name;
        // The maximum is the index of the last option: four package types are numbered 0 to 3.
        EXPECT_EQ(set.getFactor(name)->getMax(), 3) << name;
    }
    ASSERT_EQ(set.deleteFactor("pkg_type1"), 0);
    // The same types offered again without replacing: no package factor takes them.
    EXPECT_TRUE(set.refreshPackageTypeFactors(types, false).isEmpty());
    // With replacing on, the one new type takes the place of the four old ones. The deleted
    // "pkg_type1" is passed over without an error and is missing from the answer.
    EXPECT_EQ(set.refreshPackageTypeFactors({"BGA"}, true), (QStringList{"pkg_type", "pkg_type2"}));
}

// The Factors page reports only the package factors whose options became other than they were.
TEST_F(FactorSet, PackageTypeOptionsAnswerTheFactorsThatChanged)
{
    FactorDefSet set;
    QString message;
    ASSERT_FALSE(set.refreshPackageTypeFactors({"BGA", "QFP"}, true).isEmpty());
    // As the rule set's option update leaves it: "pkg_type" has the new types already.
    ASSERT_EQ(set.getFactor("pkg_type")->setOptions({"BGA", "QFP", "SOIC"}, 5, message).size(), 3);
    // "pkg_type" already holds these three types, so it is not reported. The other two still held
    // "BGA|QFP" and therefore are.
    EXPECT_EQ(set.setPackageTypeOptions({"BGA", "QFP", "SOIC"}, false), (QStringList{"pkg_type1", "pkg_type2"}));
    EXPECT_TRUE(set.getFactor("pkg_type2")->isOptionsChanged());
    EXPECT_TRUE(set.setPackageTypeOptions({"BGA", "QFP", "SOIC"}, false).isEmpty());
    // Replacing gives the same answer: the same types change nothing.
    EXPECT_TRUE(set.setPackageTypeOptions({"BGA", "QFP", "SOIC"}, true).isEmpty());
    ASSERT_EQ(set.deleteFactor("pkg_type"), 0);
    // "CHIP" differs from what both remaining factors hold, so both are reported, and the deleted
    // "pkg_type" is skipped.
    EXPECT_EQ(set.setPackageTypeOptions({"CHIP"}, true), (QStringList{"pkg_type1", "pkg_type2"}));
}

TEST_F(FactorSet, AssemblyProcessAreasFactor)
{
    FactorDefSet set;
    // Returns no status, so the test looks the factor up afterwards to see what was made.
    createAssemblyProcessAreasFactor(&set);
    FactorDef* areas = set.getFactor("AssemblyProcessMapAreas");
    ASSERT_NE(dynamic_cast<AreaFactorDef*>(areas), nullptr);
    EXPECT_EQ(areas->getOptions(), "Reflow|Wave|Pressfit|*");
    EXPECT_EQ(areas->getDisplayName(), "Assembly Process Areas");
    EXPECT_EQ(areas->getValueType(), ValueType::TextOptionsType);
    EXPECT_EQ(areas->getMax(), 2147483647.0);
    EXPECT_TRUE(set.isAreaFactor("AssemblyProcessMapAreas"));
    createAssemblyProcessAreasFactor(&set);
    // The second call finds the factor in place and keeps the same object, so calling it again is
    // harmless to pointers already handed out.
    EXPECT_EQ(set.getFactor("AssemblyProcessMapAreas"), areas);
    EXPECT_EQ(roundingDirectionNames(), (QStringList{"Up", "Down", "Closest"}));
}

// ---- The demo installation's factors

TEST_F(FactorSet, DemoFactorsLoadOnTheDemoJobAndStayExact)
{
    FactorDefSet set;
    // Loads the demo installation's set on the demo job, so this test fails when the two no longer
    // fit together, for example when a factor names an attribute the job does not define.
    ASSERT_EQ(readSet(set, testsupport::demoDir() + "/sets"), 0);
    EXPECT_FALSE(set.hasObsoleteFactors());
    EXPECT_FALSE(set.contains("PMC"));
    // An obsolete definition would be dropped with a warning and status 0, so the clean log is
    // needed to show that nothing was left out.
    EXPECT_TRUE(mLog.texts("WARNING").empty() && mLog.texts("INTERNAL").empty());

    // Every kind a fabricator keys constraints by.
    int attributes = 0, summaries = 0, areas = 0, calculated = 0, options = 0;
    for (const QString& name : set.factorNames(-1)) {
        FactorDef* factor = set.getFactor(name);
        // Each comparison yields 1 or 0, so the sums count factors by class. The options count
        // goes by value type instead and overlaps with the others.
        attributes += dynamic_cast<EntityAttrFactorDef*>(factor) != nullptr;
        summaries += dynamic_cast<SummaryAttrFactorDef*>(factor) != nullptr;
        areas += dynamic_cast<AreaFactorDef*>(factor) != nullptr;
        calculated += dynamic_cast<EntityCalculatedFactorDef*>(factor) != nullptr;
        options += factor->getValueType() == ValueType::OptionsType;
        EXPECT_TRUE(factor->getEntityType() != EntityType::EntityUndefined) << name.toStdString();
    }
    // Lower limits and not exact counts, so the demo set can gain factors without a change here.
    EXPECT_GE(attributes, 3);
    EXPECT_GE(summaries, 2);
    EXPECT_GE(areas, 2);
    EXPECT_GE(calculated, 5);
    EXPECT_GE(options, 8);

    // What the database adds stays out of the file's kinds and out of the rewritten file.
    createAssemblyProcessAreasFactor(&set);
    // PMC is added before the save to show that it stays out of the file even when it joins a set
    // that was read from disk.
    ASSERT_EQ(set.addPmcFactor(), 0);
    ASSERT_EQ(saveSet(set, mDir.path()), 0);
    FactorDefSet again;
    ASSERT_EQ(readSet(again, mDir.path()), 0);
    QStringList expected = set.factorNames(-1);
    expected.removeAll("PMC");
    // Fatal, since the loop below describes each of these names from both sets.
    ASSERT_EQ(again.factorNames(-1), expected);
    for (const QString& name : expected)
        EXPECT_EQ(describe(again.getFactor(name)), describe(set.getFactor(name)));
}

} // namespace
