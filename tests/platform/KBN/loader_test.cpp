// The job description loader: the demo job as loaded, and descriptions that must be refused whole.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TestSupport.h"
#include "demo_job.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace {

using kbntest::demoJobFile;

// A small job: one signal layer "top" and a component layer, the definitions given, one step.
QByteArray job(const char* steps, const char* layers = nullptr, const char* definitions = "", const char* extra = "")
{
    // These layers are used unless a test passes its own. There is no component layer for the
    // bottom side, which one of the refused descriptions relies on.
    const char* defaultLayers = R"([{"name": "top", "type": "signal", "side": "top"},
                                    {"name": "comp_+_top", "type": "component", "side": "top"}])";
    // The pieces are joined as plain text: steps and layers must be complete arrays, definitions
    // are bare entries without brackets, and extra needs a comma at its end because another key
    // follows it. The name is fixed as "t"; tests that need another one replace it in the finished
    // text.
    return QByteArray(R"({"version": 1, "name": "t", )") + extra + R"("attribute_definitions": [)" + definitions +
           R"(], "layers": )" + (layers ? layers : defaultLayers) + R"(, "steps": )" + steps + "}";
}

// One definition each of type option, integer and text. The integer takes 1 to 3, and .revision is
// allowed on steps only, so that the refused descriptions can break the range and the entity type.
const char* const PadDefinitions =
    R"({"name": ".pad_usage", "type": "option", "entities": ["feature"], "options": ["toeprint", "via"]},
       {"name": ".size_class", "type": "integer", "entities": ["feature"], "min": 1, "max": 3},
       {"name": ".revision", "type": "text", "entities": ["step"]})";

class KbnLoader : public ::testing::Test {
protected:
    // An empty model lets each test load "t" or the demo job again and makes the ids start from
    // the beginning.
    void SetUp() override { kbn::reset(); }
};

TEST_F(KbnLoader, DemoJobLoadsWithItsStepsLayersFeaturesAndComponents)
{
    int jobId = -1;
    QString error;
    ASSERT_TRUE(kbn::loadJobFile(demoJobFile(), &jobId, &error)) << error.toStdString();
    EXPECT_EQ(kbn::jobId("demo_6l"), jobId);
    const int step = kbn::stepId(jobId, "pcb");
    ASSERT_GT(step, 0);

    // The comparison includes the order of the layers, not just their names.
    EXPECT_EQ(kbn::layerNames(step), QStringList({"comp_+_top", "smt", "top", "l2", "l3", "l4", "l5", "bottom", "smb",
                                                  "comp_+_bot", "drill"}));
    EXPECT_EQ(kbn::componentCount(step, 0), 17);
    EXPECT_EQ(kbn::componentCount(step, 1), 10);
    EXPECT_EQ(kbn::netNames(step).size(), 10);
    EXPECT_EQ(kbn::packageNames(step).size(), 9);

    // Every listed feature arrives, and each component layer has one feature per component.
    QFile f(demoJobFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is read a second time with Qt's own JSON classes, so the expected counts do not
    // come from the loader under test.
    const QJsonObject stepJson = QJsonDocument::fromJson(f.readAll()).object()["steps"].toArray()[0].toObject();
    const QJsonObject layers = stepJson["layers"].toObject();
    int total = 0;
    for (const QString& name : kbn::layerNames(step)) {
        // A layer that the step does not list yields an empty array here, and so an expected count
        // of 0.
        const int listed = layers[name].toObject()["features"].toArray().size();
        // Component layers list no features in the file; theirs are made from the components, so
        // the numbers are those of componentCount above.
        const int expected = name == "comp_+_top" ? 17 : name == "comp_+_bot" ? 10 : listed;
        EXPECT_EQ(kbn::featureCount(kbn::layerId(step, name)), expected) << name.toStdString();
        total += expected;
    }
    // Guards against an empty success: if the file listed no features, the loop would still pass
    // with 17 + 10 = 27.
    EXPECT_GT(total, 500);
    EXPECT_EQ(kbn::featureCount(kbn::layerId(step, "top"), KBN_FEAT_ARC), 4);
    EXPECT_EQ(kbn::featureCount(kbn::layerId(step, "l2"), KBN_FEAT_SURFACE), 1);
    EXPECT_EQ(kbn::featureCount(kbn::layerId(step, "drill"), KBN_FEAT_PAD), 40);
}

TEST_F(KbnLoader, EntityIdsFollowTheDescriptionAndTheLibraryComesFirst)
{
    int jobId = -1;
    ASSERT_TRUE(kbn::loadJobFile(demoJobFile(), &jobId, nullptr));
    // The library and its attribute table take ids 1 and 2, so the first job gets 3. With the
    // job's layer list, the step, 11 layers and the EDA data that makes 17 entities. The table
    // size checked below is 18, one more, because ids start at 1.
    EXPECT_EQ(kbn::libraryJobId(), 1);
    EXPECT_EQ(kbn::attributeTableId(), 2);
    EXPECT_EQ(jobId, 3);
    // job, its layer list, the step, its 11 layers, its EDA data.
    EXPECT_EQ(num_kbn_table, 1 + 2 + 2 + 1 + 11 + 1);
    const int step = kbn::stepId(jobId, "pcb");
    EXPECT_EQ(kbn::entityParent(step), jobId);
    // A layer's parent is the step it lies in, not the job or the job's layer list.
    EXPECT_EQ(kbn::entityParent(kbn::layerId(step, "drill")), step);
}

// One refused description with two parts of the expected message. Place and problem are checked
// separately, so a row fails if the loader finds the right fault but points to the wrong spot.
struct BadJob {
    const char* label;
    QByteArray json;
    const char* place;   // expected in the error after the source name
    const char* problem; // expected in the error
};

// Builds the table of refused descriptions. Apart from the fault they are meant to show, the rows
// should stay valid; a second fault could be reported first and hide the intended one.
std::vector<BadJob> badJobs()
{
    // The smallest step that loads, for rows whose fault lies elsewhere.
    const char* okStep = R"([{"name": "pcb"}])";
    // Wraps a feature list into a complete steps array, on layer "top" of step "pcb". GND is its
    // only net, which is why a line on VCC is refused.
    auto features = [](const char* list) {
        return QByteArray(R"([{"name": "pcb", "nets": ["GND"], "layers": {"top": {"features": )") + list + "}}}]";
    };
    return {
        {"not json", "{\"version\": 1,\n  \"name\": }", "t.json:2:", "missing"},
        {"not an object", "[1, 2]", "t.json:", "must be a JSON object"},
        {"wrong version", job(okStep, nullptr, "", R"("version": 2, )").replace(R"({"version": 1, )", "{"), "version",
         "must be 1"},
        {"unknown key", job(okStep, nullptr, "", R"("colour": "red", )"), "colour", "unknown key"},
        {"missing name", QByteArray(R"({"version": 1, "layers": [], "steps": [{"name": "pcb"}]})"), "name",
         "is missing"},
        {"job name with a slash", job(okStep).replace(R"("name": "t")", R"("name": "../t")"), "name", "may hold only"},
        {"job name too long", job(okStep).replace(R"("name": "t")", "\"name\": \"" + QByteArray(65, 'j') + "\""),
         "name", "longer than 64"},
        {"library name", job(okStep).replace(R"("name": "t")", R"("name": "cartanolib")"), "name", "attribute library"},
        {"no steps", job("[]"), "steps", "at least one step"},
        {"unknown layer type", job(okStep, R"([{"name": "top", "type": "copper", "side": "top"}])"), "layers[0].type",
         "is not one of"},
        {"copper without side", job(okStep, R"([{"name": "top", "type": "signal"}])"), "layers[0].side", "is missing"},
        {"layer twice",
         job(okStep,
             R"([{"name": "top", "type": "signal", "side": "top"}, {"name": "top", "type": "signal", "side": "bottom"}])"),
         "layers[1].name", "names two layers"},
        {"drill span names no layer",
         job(okStep,
             R"([{"name": "top", "type": "signal", "side": "top"}, {"name": "bot", "type": "signal", "side": "bottom"},
              {"name": "d", "type": "drill", "drill": {"from": "top", "to": "l9"}}])"),
         "layers[2].drill.to", "no layer named"},
        {"blind span that is through",
         job(okStep,
             R"([{"name": "top", "type": "signal", "side": "top"}, {"name": "bot", "type": "signal", "side": "bottom"},
              {"name": "d", "type": "drill", "drill": {"type": "blind_top", "from": "top", "to": "bot"}}])"),
         "layers[2].drill", "does not fit the drill type"},
        {"subtype on a signal layer",
         job(okStep, R"([{"name": "top", "type": "signal", "side": "top", "subtype": "coverlay"}])"),
         "layers[0].subtype", "only solder-mask"},
        {"step twice", job(R"([{"name": "pcb"}, {"name": "pcb"}])"), "steps[1].name", "names two steps"},
        {"undefined attribute", job(R"([{"name": "pcb", "attributes": {".revision": "A"}}])"),
         "steps[0].attributes[\".revision\"]", "defines no attribute"},
        {"attribute of another entity type",
         job(R"([{"name": "pcb", "layers": {"top": {"attributes": {".revision": "A"}}}}])", nullptr, PadDefinitions),
         "steps[0].layers.top.attributes[\".revision\"]", "not one of this entity type"},
        {"option not listed",
         job(features(R"([{"type": "pad", "symbol": "r10", "at": [0, 0], "attributes": {".pad_usage": "fiducial"}}])"),
             nullptr, PadDefinitions),
         "features[0].attributes[\".pad_usage\"]", "\"fiducial\" is not one of toeprint, via"},
        {"integer out of range",
         job(features(R"([{"type": "pad", "symbol": "r10", "at": [0, 0], "attributes": {".size_class": 4}}])"), nullptr,
             PadDefinitions),
         "features[0].attributes[\".size_class\"]", "outside 1 to 3"},
        {"text where a number belongs",
         job(features(R"([{"type": "pad", "symbol": "r10", "at": [0, 0], "attributes": {".size_class": "2"}}])"),
             nullptr, PadDefinitions),
         "features[0].attributes[\".size_class\"]", "must be a number"},
        {"unknown symbol", job(features(R"([{"type": "pad", "symbol": "star5", "at": [0, 0]}])")),
         "steps[0].layers.top.features[0].symbol", "not a standard symbol"},
        {"net not defined",
         job(features(R"([{"type": "line", "symbol": "r8", "from": [0, 0], "to": [1, 0], "net": "VCC"}])")),
         "steps[0].layers.top.features[0].net", "not one of the step's nets"},
        {"point that is no pair", job(features(R"([{"type": "pad", "symbol": "r10", "at": [0]}])")), "features[0].at",
         "pair of numbers"},
        {"surface of two points", job(features(R"([{"type": "surface", "points": [[0, 0], [1, 1]]}])")),
         "features[0].points", "at least three points"},
        {"features of an unknown layer", job(R"([{"name": "pcb", "layers": {"l9": {"features": []}}}])"),
         "steps[0].layers.l9", "no layer of this name"},
        {"features listed on a component layer",
         job(R"([{"name": "pcb", "layers": {"comp_+_top": {"features": []}}}])"), "steps[0].layers.comp_+_top.features",
         "come from the step's components"},
        {"component of an unknown package",
         job(R"([{"name": "pcb", "eda": {"components": [{"name": "U1", "package": "SO8", "side": "top", "at": [0, 0]}]}}])"),
         "eda.components[0].package", "no package named"},
        {"component without its component layer",
         job(R"([{"name": "pcb", "eda": {"packages": [{"name": "SO8"}], "components": [{"name": "U1", "package": "SO8", "side": "bottom", "at": [0, 0]}]}}])"),
         "eda.components[0].side", "no component layer on this side"},
        {"distance without units", job(R"([{"name": "pcb", "design_properties": {"MinArPth": "5"}}])"),
         "design_properties.MinArPth", "distance with its units"},
        {"unknown design property", job(R"([{"name": "pcb", "design_properties": {"MinArFoo": "5mil"}}])"),
         "design_properties.MinArFoo", "not a design property"},
        {"summary value holding a colon",
         job(R"([{"name": "pcb", "summary": {"Finish": "A:B"}}])", nullptr, "",
             R"("summary_definitions": [{"name": "Finish", "type": "text"}], )"),
         "steps[0].summary.Finish", "neither \":\" nor \"=\""},
        {"definition twice",
         job(okStep, nullptr,
             R"({"name": ".a", "type": "boolean", "entities": ["job"]}, {"name": ".a", "type": "boolean", "entities": ["job"]})"),
         "attribute_definitions[1].name", "defined twice"},
        {"option definition without options",
         job(okStep, nullptr, R"({"name": ".a", "type": "option", "entities": ["job"]})"),
         "attribute_definitions[0].options", "at least one option"},
    };
}

TEST_F(KbnLoader, MalformedOrInconsistentDescriptionsAreRefusedWithTheirPlace)
{
    // All rows run against the same model without a reset between them, so anything a refused job
    // left behind could disturb the rows after it. The checks at the end of the loop rule that
    // out.
    for (const BadJob& row : badJobs()) {
        SCOPED_TRACE(row.label);
        const int entitiesBefore = num_kbn_table;
        // A recognisable value: the loader must leave the caller's id alone when it refuses, and
        // 77 shows any write, even of -1 or 0.
        int jobId = 77;
        QString error;
        EXPECT_FALSE(kbn::loadJobText(row.json, "t.json", &jobId, &error));
        EXPECT_TRUE(error.startsWith("t.json:")) << error.toStdString();
        // Only a part of the place is compared, so a row may give just its end, such as
        // "features[0].at".
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.place))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.problem))) << error.toStdString();
        // Nothing of the refused job stays behind.
        EXPECT_EQ(jobId, 77);
        // An unchanged table size shows that no layer, step or EDA entry made before the fault was
        // found remains.
        EXPECT_EQ(num_kbn_table, entitiesBefore);
        EXPECT_EQ(kbn::jobId("t"), -1);
    }
}

TEST_F(KbnLoader, ARefusedJobAddsNoDefinitionsToTheLibrary)
{
    // The definitions are valid and the fault is the symbol of a feature, which belongs to a later
    // part of the description. The definitions must still not reach the library, which all jobs
    // share.
    const QByteArray bad =
        job(R"([{"name": "pcb", "layers": {"top": {"features": [{"type": "pad", "symbol": "q1", "at": [0, 0]}]}}}])",
            nullptr, PadDefinitions);
    // Both result pointers may be null, also when the load fails.
    ASSERT_FALSE(kbn::loadJobText(bad, "t.json", nullptr, nullptr));
    int num = 0;
    // An unknown name is answered with status 0 and the number -1. Starting from 0 makes sure that
    // the -1 was really written.
    ASSERT_EQ(kbn__atr_name2num(kbn::attributeTableId(), ".pad_usage", -1, &num), 0);
    EXPECT_EQ(num, -1);
}

TEST_F(KbnLoader, SharedDefinitionsMustAgreeAndAJobLoadsOnce)
{
    const char* step = R"([{"name": "pcb"}])";
    // This load puts the three definitions into the library, and the cases below are measured
    // against them.
    ASSERT_TRUE(kbn::loadJobText(job(step, nullptr, PadDefinitions), "t.json", nullptr, nullptr));

    QString error;
    // The same text again: its definitions agree with the library, so the job's name is the sole
    // reason to refuse it.
    EXPECT_FALSE(kbn::loadJobText(job(step, nullptr, PadDefinitions), "t.json", nullptr, &error));
    EXPECT_TRUE(error.contains("a job named \"t\" is loaded already")) << error.toStdString();

    // The same definition in another job is shared; a different one of the same name is refused.
    QByteArray second = job(step, nullptr, PadDefinitions).replace(R"("name": "t")", R"("name": "t2")");
    // The second job differs in its name alone, so its definitions match those already there and
    // are shared.
    EXPECT_TRUE(kbn::loadJobText(second, "t2.json", nullptr, &error)) << error.toStdString();
    // This .pad_usage has the single option "via" where the library has "toeprint" and "via".
    // Sharing it would change the meaning of stored values, since options are kept by position:
    // "via" is 1 in the library and would be 0 here.
    QByteArray third =
        job(step, nullptr, R"({"name": ".pad_usage", "type": "option", "entities": ["feature"], "options": ["via"]})")
            .replace(R"("name": "t")", R"("name": "t3")");
    EXPECT_FALSE(kbn::loadJobText(third, "t3.json", nullptr, &error));
    // The message must name both the definition at fault and the reason.
    EXPECT_TRUE(error.contains("attribute_definitions[0]") && error.contains("differs from the library's definition"))
        << error.toStdString();
}

TEST_F(KbnLoader, MetricJobsReadTheirDistancesInMillimetres)
{
    // The file's units are millimetres, while the design property carries its own unit in the
    // text. The aspect ratio is a plain number, as it is no distance.
    const QByteArray metric =
        job(R"([{"name": "pcb", "layers": {"top": {"features": [{"type": "pad", "symbol": "r254", "at": [25.4, 0]}]}},
                                      "design_properties": {"MinArPth": "0.254mm", "MaxAspectRatioPth": 8}}])",
            nullptr, "", R"("units": "mm", )");
    int jobId = -1;
    QString error;
    ASSERT_TRUE(kbn::loadJobText(metric, "m.json", &jobId, &error)) << error.toStdString();
    const int step = kbn::stepId(jobId, "pcb");
    // The record pairs the name of a value with the address that receives it. The address is
    // filled in once the variable exists, and it must be set before the call.
    KbnDataVal units{"units", nullptr};
    int u = -1;
    units.value = &u;
    ASSERT_EQ(kbn__data_getv(jobId, &units, 1), 0);
    // Millimetres read as 1; the inch job in the feature tests reads as 0.
    EXPECT_EQ(u, 1);
    double number = 0;
    bool valid = false;
    // Asks for the property by number, and 3 is answered with the value given as MinArPth. The
    // text result is not wanted, so its pointer is null.
    ASSERT_EQ(kbn__stp_get_dprp(step, 3, nullptr, &number, &valid), 0);
    // The flag tells a property that was set from one that was not, which the number alone could
    // not show.
    EXPECT_TRUE(valid);
    // Distances come back in pix, 10160000 to the inch: 0.254 mm / 25.4 = 0.01 inch, so 101600 is
    // expected.
    EXPECT_NEAR(number, 0.01 * 10160000.0, 1e-6); // 0.254 mm = 10 mil, in pix
}

} // namespace
