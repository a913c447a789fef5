// Summary attributes of the demo job through the attribute-metadata library.
#include <gtest/gtest.h>

#include <string>

#include "demo_job.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "metadata_interface.h"

namespace {

// Gives each test a freshly loaded demo job. The job model and the failure switches are global
// state, so SetUp resets both before loading, and TearDown clears the switches again so that one
// armed by a test cannot reach a later test.
class DemoSummary : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        QString error;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a job
        // that did not load.
        ASSERT_TRUE(kbn::loadJobFile(kbntest::demoJobFile(), nullptr, &error)) << error.toStdString();
    }
    void TearDown() override { baselow::resetFailures(); }
};

// Each row asks for one attribute of a job and step and compares both the status and the text. An
// attribute that is known but has no value succeeds with N/A and still gives its units, whereas an
// unknown attribute, step or job gives an error and no text.
TEST_F(DemoSummary, ValuesAreKeyValueItemsWithUnitsWhenTheAttributeHasThem)
{
    struct Row {
        const char* job;
        const char* step;
        const char* attr;
        int status;
        const char* text;
    } rows[] = {
        {"demo_6l", "pcb", "MinArPth", 0, "name=MinArPth:value=10:units=mil"},
        {"demo_6l", "pcb", "MaxAspectRatioPth", 0, "name=MaxAspectRatioPth:value=1.55"},
        {"demo_6l", "pcb", "HasBlindVias", 0, "name=HasBlindVias:value=no"},
        {"demo_6l", "pcb", "SurfaceFinish", 0, "name=SurfaceFinish:value=ENIG"},
        {"demo_6l", "pcb", "CopperLayers", 0, "name=CopperLayers:value=6"},
        {"demo_6l", "pcb", "MinArBlindVia", 0, "name=MinArBlindVia:value=N/A:units=mil"},
        {"demo_6l", "", "MinArPth", 0, "name=MinArPth:value=N/A:units=mil"}, // the job itself has none
        {"demo_6l", "pcb", "NoSuchSummary", METADATA_ERR_UNKNOWN, ""},
        {"demo_6l", "panel", "MinArPth", METADATA_ERR_NO_JOB, ""},
        {"other", "pcb", "MinArPth", METADATA_ERR_NO_JOB, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.step) + " " + r.attr);
        char buffer[192] = "";
        ASSERT_EQ(metadata__Interface_get_attribute_value(r.job, r.step, r.attr, buffer, sizeof buffer), r.status);
        EXPECT_STREQ(buffer, r.text);
    }
    // The full text "name=MinArPth:value=10:units=mil" takes 32 characters and a terminator, so 20
    // bytes are too few. The buffer starts as "x" and must come back empty: a text that does not
    // fit is not handed over in part.
    char small[20] = "x";
    EXPECT_EQ(metadata__Interface_get_attribute_value("demo_6l", "pcb", "MinArPth", small, sizeof small),
              METADATA_ERR_SPACE);
    EXPECT_STREQ(small, "");
}

TEST_F(DemoSummary, DefinitionsGiveTypeUnitsRangeAndOptions)
{
    int type = -1;
    // Starts at -2 because -1 is a real answer, the one for an attribute without units such as
    // HasBlindVias.
    int units = -2;
    const char* display = nullptr;
    // Null is passed for an output that is not wanted, here and in the calls below.
    ASSERT_EQ(metadata__Interface_get_attribute_info("MinArPth", &display, nullptr, &type, &units), 0);
    EXPECT_STREQ(display, "Min Annual Ring PTH");
    EXPECT_EQ(type, 4);
    EXPECT_EQ(units, 2);
    ASSERT_EQ(metadata__Interface_get_attribute_info("MaxAspectRatioPth", nullptr, nullptr, &type, nullptr), 0);
    EXPECT_EQ(type, 4);
    ASSERT_EQ(metadata__Interface_get_attribute_info("HasBlindVias", nullptr, nullptr, &type, &units), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(units, -1);
    EXPECT_EQ(metadata__Interface_get_attribute_info("Nope", nullptr, nullptr, &type, &units), METADATA_ERR_UNKNOWN);

    double min = -1;
    double max = -1;
    char text[METADATA_RANGE_TEXT_SIZE] = "x";
    ASSERT_EQ(metadata__Interface_get_attribute_range("MinArVia", &min, &max, text), 0);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 1000.0);
    EXPECT_STREQ(text, "5");

    char options[6400] = "x";
    ASSERT_EQ(metadata__Interface_get_attribute_options("SurfaceFinish", options, sizeof options), 0);
    EXPECT_STREQ(options, "HASL|ENIG|OSP|ImAg");
    // An attribute without options is no error: the call succeeds and replaces the earlier list in
    // the buffer with an empty text.
    ASSERT_EQ(metadata__Interface_get_attribute_options("MinArVia", options, sizeof options), 0);
    EXPECT_STREQ(options, "");
    // "HASL|ENIG|OSP|ImAg" needs 18 characters and a terminator, so 8 bytes must be refused.
    char tiny[8];
    EXPECT_EQ(metadata__Interface_get_attribute_options("SurfaceFinish", tiny, sizeof tiny), METADATA_ERR_SPACE);
}

TEST_F(DemoSummary, FailureSwitchFailsTheNthMetadataCall)
{
    int type = 0;
    // The count begins when the switch is set: the first call passes and the second fails.
    baselow::failNthCall("metadata", 2);
    EXPECT_EQ(metadata__Interface_get_attribute_info("MinArPth", nullptr, nullptr, &type, nullptr), 0);
    EXPECT_EQ(metadata__Interface_get_attribute_info("MinArPth", nullptr, nullptr, &type, nullptr),
              METADATA_ERR_FAILED);
    // The switch also takes the name of a single function; with 1 the very next call of it fails,
    // although the same request succeeds in the tests above.
    baselow::failNthCall("metadata__Interface_get_attribute_value", 1);
    char buffer[192];
    EXPECT_EQ(metadata__Interface_get_attribute_value("demo_6l", "pcb", "MinArPth", buffer, sizeof buffer),
              METADATA_ERR_FAILED);
}

} // namespace
