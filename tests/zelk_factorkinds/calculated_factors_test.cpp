// The calculated kinds on a job through the real boundary and job model, the kinds by name, the
// job readers and the factor templates.
#include <gtest/gtest.h>

#include <QVariant>

#include <functional>
#include <memory>

#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "Units.h"
#include "factor_test_job.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "zelk_factordef.h"
#include "zelk_hostservices.h"
#include "zelk_manager.h"
#include "zelk_techevaluation.h"

using namespace ZELK;
using factortest::show;

namespace {

namespace Units = UlmarGenerics::Units;

// Stands in for the facade while the technology evaluation is not there: every step gets one
// classification.
class StandInFacade : public testsupport::ReplacingFacade {
public:
    // The tag leaves the database out: the tests below make their factors by name, from scratch
    // XML or from the templates, and want only the classification name from the facade.
    StandInFacade() : ReplacingFacade(WithoutDatabase{}) {}
    QString getClassificationName(int stepId) override
    {
        // Each call is kept in order and with repeats, so a test can check both which step was
        // asked about and how often.
        askedSteps.append(stepId);
        return QStringLiteral("HDI-1");
    }
    QList<int> askedSteps;
};

// The site's design centres, as the installation's configuration gives them to the host.
void configureCentres(const char* list, const char* current = "")
{
    // Both values are written at every call, so the one-argument form also clears a centre chosen
    // earlier. With an empty choice the DesignCenter factor answers the first name of the list.
    baselow::setConfigValue("design_centres", list);
    baselow::setConfigValue("design_centre", current);
}

class CalculatedFactors : public factortest::FactorJobTest {
protected:
    void SetUp() override
    {
        FactorJobTest::SetUp();
        // The blanks around the bar are on purpose: the tests expect "DC_East" as the value and
        // "DC_East|DC_West" as the options, so the names must come out trimmed.
        configureCentres("DC_East | DC_West");
    }
    void TearDown() override
    {
        // The configuration is set through a free function and is no member of the fixture, so the
        // list is emptied here rather than left to go with the test object.
        configureCentres("");
        FactorJobTest::TearDown();
    }

    // Makes a new factor for each call, so no row of a table can depend on what an earlier
    // evaluation left in a factor. The caller gets the returned value, after a check that the
    // output argument holds the same.
    QVariant evaluate(const QString& factorName, const QString& entityName, int units)
    {
        std::unique_ptr<EntityCalculatedFactorDef> factor(createCalculatedFactor(factorName));
        EXPECT_NE(factor, nullptr) << factorName.toStdString();
        // EXPECT_NE only records the failure and goes on, and the ASSERT form cannot be used in a
        // function that returns a value. Without this return an unknown name would end in a null
        // dereference.
        if (!factor)
            return QVariant();
        // The start text is one that no factor answers. A factor that returned its result without
        // writing it to the argument would leave "untouched" there and fail the comparison below.
        QVariant value(QStringLiteral("untouched"));
        const QVariant answer = factor->evaluate(value, entity(entityName), units);
        EXPECT_EQ(show(answer), show(value));
        return answer;
    }

    // gtest makes a new fixture object for each test, so the list of asked steps starts empty
    // every time.
    StandInFacade mFacade;
};

// Compares by the expected value's type: doubles within a tolerance, everything else by the text
// that show gives. The ASSERT leaves only this function, so the caller's loop still goes on to its
// remaining rows.
void expectSameValue(const QVariant& actual, const QVariant& expected)
{
    if (expected.userType() == QMetaType::Double) {
        ASSERT_EQ(actual.userType(), QMetaType::Double) << show(actual);
        // Unit conversion may leave a rounding error, as when 10 mil times 25.4 becomes 254
        // micron, so exact equality would be too strict.
        EXPECT_NEAR(actual.toDouble(), expected.toDouble(), 1e-9);
    } else {
        EXPECT_EQ(show(actual), show(expected));
    }
}

TEST_F(CalculatedFactors, EveryKindOnTheJob)
{
    // One evaluation per row. The MinArPth rows follow one stored distance through the units: 10
    // mil is 254 micron or 0.01 inch, and the same 10 comes back when no units are asked for. A
    // kind asked about an entity it does not apply to answers its default, as LayerSide does with
    // "Inner" for a step.
    struct Row {
        const char* factor;
        const char* entity;
        int units;
        QVariant expected;
    } rows[] = {
        {"LayerSide", "top", 5, QStringLiteral("Outer")},
        {"LayerSide", "bottom", 5, QStringLiteral("Outer")},
        {"LayerSide", "in1", 5, QStringLiteral("Inner")},
        {"LayerSide", "sm_bot", 5, QStringLiteral("Inner")}, // side code 3: the default
        {"LayerSide", "doc", 5, QStringLiteral("Inner")},    // side code 8
        {"LayerSide", "step", 5, QStringLiteral("Inner")},   // not a layer
        {"LayerPlated", "drill", 5, QStringLiteral("True")},
        {"LayerPlated", "rout", 5, QStringLiteral("False")},
        {"LayerPlated", "top", 5, QStringLiteral("False")},
        {"LayerPlated", "step", 5, QStringLiteral("False")},
        {"DrillLayerType", "drill", 5, QStringLiteral("Through")},
        {"DrillLayerType", "blind", 5, QStringLiteral("Blind")},
        {"DrillLayerType", "buried", 5, QStringLiteral("Buried")},
        {"DrillLayerType", "rout", 5, QStringLiteral("Through")}, // no drill layer: not asked
        {"DrillLayerType", "top", 5, QStringLiteral("Through")},
        {"DrillLayerType", "step", 5, QStringLiteral("Through")},
        {"Stackup position", "top", 5, QStringLiteral("buildup")},
        {"Stackup position", "in1", 5, QStringLiteral("core")}, // the attribute's default
        {"Soldermask type", "sm_top", 5, QStringLiteral("coverlay")},
        {"Soldermask type", "sm_bot", 5, QStringLiteral("soldermask")},
        {"Soldermask type", "top", 5, QStringLiteral("soldermask")},
        {"LayerCount", "step", 5, QVariant(4)},
        {"LayerCount", "in2", 5, QVariant(4)}, // a layer climbs to its step
        {"MinCopperWeight", "step", 5, QVariant(0.5)},
        {"MinCopperWeight", "step", 31, QVariant(0.5)}, // always oz/ft^2
        {"MinCopperWeight", "top", 5, QVariant(0.5)},
        {"MinArPth", "step", Units::Mil, QVariant(10.0)},
        {"MinArPth", "step", Units::Micron, QVariant(254.0)},
        {"MinArPth", "step", Units::Inch, QVariant(0.01)},
        {"MinArPth", "step", Units::NoUnits, QVariant(10.0)}, // the factor's own units (mil)
        {"MinArPth", "bottom", Units::Mil, QVariant(10.0)},
        {"MinArVia", "step", Units::Mil, QString()},                  // the host marks it not valid
        {"MaxAspectRatioPth", "step", Units::Micron, QVariant(1.55)}, // ratios are not converted
        {"DesignCenter", "step", 5, QStringLiteral("DC_East")},
        {"PMC", "step", 5, QStringLiteral("HDI-1")},
        {"PMC", "sm_top", 5, QStringLiteral("HDI-1")},
    };
    for (const Row& row : rows) {
        // All rows fail at the same source line, so the trace is what tells them apart in the
        // output.
        SCOPED_TRACE(std::string(row.factor) + " on " + row.entity + " in " + std::to_string(row.units));
        expectSameValue(evaluate(QString::fromLatin1(row.factor), QString::fromLatin1(row.entity), row.units),
                        row.expected);
    }
    // The classification is asked for the layer's step.
    EXPECT_EQ(mFacade.askedSteps, (QList<int>{mStep, mStep}));
}

TEST_F(CalculatedFactors, HostFailuresAnswerTheStartValue)
{
    // The expected values are empty texts or zeros, not the defaults of the kinds. LayerSide
    // answers "Inner" for a layer that is neither top nor bottom, but no text when the host call
    // for the side fails, so the two cases stay distinguishable.
    struct Row {
        const char* factor;
        const char* entity; // "job", a layer, or "none" (an id that is no entity)
        const char* failingCall;
        QVariant expected;
    } rows[] = {
        {"LayerSide", "top", "kbn__lst_lyr_get_side_by_lyrid", QString()},
        {"LayerPlated", "drill", "kbn__stp_is_lyr_plated", QString()},
        {"DrillLayerType", "drill", "kbn__lst_lyr_drill_type", QString()},
        {"Soldermask type", "sm_top", "kbn__lst_lyr_subtype_to_name", QString()},
        {"Stackup position", "top", "kbn__atr_get_val_str", QString()},
        {"MinArPth", "step", "kbn__stp_get_dprp", QString()},
        {"MinArPth", "job", "", QString()},     // no step
        {"LayerCount", "job", "", QVariant(0)}, // no step
        {"MinCopperWeight", "job", "", QVariant(0)},
        {"PMC", "job", "", QString()},
        {"LayerCount", "top", "kbn__data_getv", QVariant(0)},    // the parent of the layer
        {"LayerCount", "step", "kbn__lst_lyr_num", QVariant(0)}, // the reader answers 0 itself
        {"MinCopperWeight", "step", "kbn__etr_get_val", QVariant(0.0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.factor) + " " + row.failingCall);
        // Clears what the previous row armed. A failure that was not used up would otherwise hit a
        // later row and make it pass or fail for the wrong reason.
        baselow::resetFailures();
        // An empty name arms nothing: in those rows the job entity itself is the cause, since no
        // step can be reached from it.
        if (*row.failingCall)
            baselow::failNthCall(row.failingCall, 1);
        expectSameValue(evaluate(QString::fromLatin1(row.factor), QString::fromLatin1(row.entity), 5), row.expected);
    }
    // The design centre cases below must fail through their configuration alone, with no armed
    // host failure left over.
    baselow::resetFailures();
    // The configured centre must be one of the list; a failing host answers no value.
    for (const char* current : {"DC_North", ""}) {
        SCOPED_TRACE(current);
        // The empty turn empties the list too. An empty choice with a full list would be answered
        // with the first centre, so the two turns are a centre outside the list and no centres at
        // all.
        configureCentres(*current ? "DC_East|DC_West" : "", current);
        // A new capture for each turn, so that the message of the first turn cannot satisfy the
        // check of the second.
        testsupport::LogCapture log;
        expectSameValue(evaluate(QStringLiteral("DesignCenter"), QStringLiteral("step"), 5), QString());
        EXPECT_TRUE(log.contains("INTERNAL", "status " + std::to_string(GEN_DC_ERR_UNKNOWN)));
    }
    // The second name is chosen because the first is also the answer when nothing is configured,
    // and would not prove that the choice is used.
    configureCentres("DC_East|DC_West", "DC_West");
    expectSameValue(evaluate(QStringLiteral("DesignCenter"), QStringLiteral("step"), 5), QStringLiteral("DC_West"));
}

TEST_F(CalculatedFactors, DefaultValuesOfTheLayerKinds)
{
    // These defaults belong to the kinds, not to the job's attributes. Stackup position gives
    // "buildup" here, while evaluating it on layer in1 gives "core", which comes from the
    // attribute definition. The last three kinds have no default and answer an invalid value.
    struct Row {
        const char* factor;
        QVariant expected;
    } rows[] = {
        {"LayerSide", QStringLiteral("Inner")},
        {"LayerPlated", QStringLiteral("False")},
        {"DrillLayerType", QStringLiteral("Through")},
        {"Stackup position", QStringLiteral("buildup")},
        {"Soldermask type", QStringLiteral("soldermask")},
        {"LayerCount", QVariant()},
        {"MinArPth", QVariant()},
        {"PMC", QVariant()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.factor);
        std::unique_ptr<EntityCalculatedFactorDef> factor(createCalculatedFactor(QString::fromLatin1(row.factor)));
        ASSERT_NE(factor, nullptr);
        // Starts as a valid number, so a kind without a default is caught if it hands back its
        // argument unchanged.
        QVariant value(1);
        EXPECT_EQ(show(factor->getDefaultValue(value, mStep, 5)), show(row.expected));
    }
}

TEST_F(CalculatedFactors, KindsByName)
{
    // The full description of each kind as its name alone creates it. In the option kinds that
    // list their choices, max is the index of the last option: two options for LayerSide give 1,
    // three for DrillLayerType give 2. PMC has no options and keeps the range 0 to 100.
    struct Row {
        const char* name;
        // A test of the dynamic type, kept as a function so that the same check can run on the
        // factor and on its clone.
        std::function<bool(FactorDef*)> isKind;
        const char* displayName;
        int valueType;
        int units;
        int entityType;
        int kind;
        const char* options;
        double min;
        double max;
    } rows[] = {
        {"PMC", [](FactorDef* f) { return dynamic_cast<ClassificationTypeFactorDef*>(f); }, "Classification",
         ValueType::OptionsType, 5, EntityType::EntityGeneric, 2, "", 0, 100},
        {"LayerCount", [](FactorDef* f) { return dynamic_cast<LayerCountFactorDef*>(f); }, "LayerCount",
         ValueType::Double, 5, EntityType::EntityStep, 1, "1|128", 0, 128},
        {"MinCopperWeight", [](FactorDef* f) { return dynamic_cast<MinCopperWeightFactorDef*>(f); }, "MinCopperWeight",
         ValueType::DoubleUnits, 30, EntityType::EntityStep, 1, "0.375|0.5", 0, 10},
        {"LayerSide", [](FactorDef* f) { return dynamic_cast<LayerSideFactorDef*>(f); }, "LayerSide",
         ValueType::OptionsType, 5, EntityType::EntityLayer, 1, "inner|outer", 0, 1},
        {"LayerPlated", [](FactorDef* f) { return dynamic_cast<LayerPlatedFactorDef*>(f); }, "LayerPlated",
         ValueType::OptionsType, 5, EntityType::EntityLayer, 1, "True|False", 0, 1},
        {"DrillLayerType", [](FactorDef* f) { return dynamic_cast<DrillLayerTypeFactorDef*>(f); }, "DrillLayerType",
         ValueType::OptionsType, 5, EntityType::EntityLayer, 1, "Through|Buried|Blind", 0, 2},
        {"DesignCenter", [](FactorDef* f) { return dynamic_cast<DesignCenterFactorDef*>(f); }, "DesignCenter",
         ValueType::OptionsType, 5, EntityType::EntityJob, 1, "DC_East|DC_West", 0, 1},
        {"Stackup position", [](FactorDef* f) { return dynamic_cast<StackupPositionFactorDef*>(f); },
         "Stackup position", ValueType::OptionsType, 5, EntityType::EntityLayer, 1, "buildup|core", 0, 1},
        {"Soldermask type", [](FactorDef* f) { return dynamic_cast<SolderMaskTypeFactorDef*>(f); }, "Soldermask type",
         ValueType::OptionsType, 5, EntityType::EntityLayer, 1, "soldermask|coverlay|covercoat", 0, 2},
        {"MinArPth", [](FactorDef* f) { return dynamic_cast<DistStepPropertyFactorDef*>(f); }, "Min Annual Ring PTH",
         ValueType::DoubleUnits, 2, EntityType::EntityStep, 1, "0|100", 0, 100},
        {"MaxAspectRatioPth", [](FactorDef* f) { return dynamic_cast<RatioStepPropertyFactorDef*>(f); },
         "Max Aspect Ratio PTH", ValueType::Double, 5, EntityType::EntityStep, 1, "0|100", 0, 100},
        {"StaggeredMicroVias", [](FactorDef* f) { return dynamic_cast<DistStepPropertyFactorDef*>(f); },
         "Staggered Micro Vias", ValueType::DoubleUnits, 2, EntityType::EntityStep, 1, "0|100", 0, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<EntityCalculatedFactorDef> factor(createCalculatedFactor(QString::fromLatin1(row.name)));
        ASSERT_NE(factor, nullptr);
        EXPECT_TRUE(row.isKind(factor.get()));
        EXPECT_EQ(factor->getInternalName().toStdString(), row.name);
        EXPECT_EQ(factor->getDisplayName().toStdString(), row.displayName);
        EXPECT_EQ(factor->getValueType(), row.valueType);
        EXPECT_EQ(factor->getUnits(), row.units);
        EXPECT_EQ(factor->getEntityType(), row.entityType);
        EXPECT_EQ(factor->getKindCode(), row.kind);
        EXPECT_EQ(factor->getOptions().toStdString(), row.options);
        EXPECT_EQ(factor->getMin(), row.min);
        EXPECT_EQ(factor->getMax(), row.max);
        EXPECT_TRUE(factor->isUserFactor());
        EXPECT_TRUE(factor->getKvfppAttributeName().isEmpty());
        EXPECT_EQ(factor->getEvalMethod(), EvaluationMethod::EvaluationMethodCalculate);
        // createConcrete is reached through the base type and must still give the derived kind.
        // The caller owns the clone, and the clone keeps the id of the factor it was made from.
        std::unique_ptr<FactorDef> clone(factor->createConcrete());
        EXPECT_TRUE(row.isKind(clone.get()));
        EXPECT_EQ(clone->getId(), factor->getId());
    }
    std::unique_ptr<EntityCalculatedFactorDef> ratio(createCalculatedFactor(QStringLiteral("MaxAspectRatioPth")));
    EXPECT_EQ(static_cast<StepPropertyFactorDef*>(ratio.get())->propertyId(), 12);
    // One class serves many step properties, so the type check in the loop is not enough: a clone
    // that lost its property id would still pass it and then read a different property from the
    // job.
    std::unique_ptr<FactorDef> ratioClone(ratio->createConcrete());
    EXPECT_EQ(dynamic_cast<StepPropertyFactorDef*>(ratioClone.get())->propertyId(), 12);
    // The design centre keeps "Generic" as its stored entity name.
    std::unique_ptr<EntityCalculatedFactorDef> centre(createCalculatedFactor(QStringLiteral("DesignCenter")));
    // The same factor answers EntityJob from getEntityType, as its row above expects, so the
    // stored name and the entity type must not be derived from each other.
    EXPECT_EQ(centre->data().mEntity, QStringLiteral("Generic"));
    std::unique_ptr<EntityCalculatedFactorDef> pmc(createCalculatedFactor(QStringLiteral("PMC")));
    EXPECT_EQ(pmc->getDontCareValues(), QStringList{QStringLiteral("*")});

    // Names are matched exactly, with case and blanks: "MinArPth" is a kind and "MinArPTH" is not.
    // An unknown name gives a null pointer, which callers have to check.
    for (const char* unknown : {"layercount", "Layer Count", "", "MinArPTH"})
        EXPECT_EQ(createCalculatedFactor(QString::fromLatin1(unknown)), nullptr) << unknown;
}

TEST_F(CalculatedFactors, CopiesOfReadDefinitionsKeepTheirTextsButStepPropertiesStartAfresh)
{
    using factortest::factorXml;
    using factortest::property;
    // Filled by readScratch, once for each definition below. The test reads through the pointer
    // and does not delete it.
    FactorDef* read = nullptr;
    // Three options and a maximum of 2 differ from the kind's own "inner|outer" and 1, so the
    // checks can tell whether the values of the read definition were kept.
    ASSERT_EQ(factortest::readScratch(factorXml(property("mInternalName", "LayerSide") +
                                                property("mOptions", "inner|outer|mid") +
                                                property("mDisplayName", "Side of the layer") + property("mMax", "2") +
                                                property("mExtractMethod", "Calculate") + property("mEntity", "Layer") +
                                                property("mValueType", "Options")),
                                      read),
              0);
    std::unique_ptr<EntityCalculatedFactorDef> side(createCalculatedFactor(*read, QStringLiteral("LayerSide")));
    ASSERT_NE(dynamic_cast<LayerSideFactorDef*>(side.get()), nullptr);
    EXPECT_EQ(side->getOptions(), QStringLiteral("inner|outer|mid"));
    EXPECT_EQ(side->getDisplayName(), QStringLiteral("Side of the layer"));
    EXPECT_EQ(side->getMax(), 2.0);
    EXPECT_EQ(side->getEntityType(), EntityType::EntityLayer);

    // Every text and limit here differs from what the kind sets up by itself, to show that none of
    // them gets through to the new factor.
    ASSERT_EQ(factortest::readScratch(factorXml(property("mInternalName", "MinArPth") + property("mOptions", "1|2") +
                                                property("mDisplayName", "Annular ring") + property("mMax", "5") +
                                                property("mUnits", "mil") + property("mExtractMethod", "Calculate") +
                                                property("mEntity", "Step") + property("mValueType", "DoubleUnits")),
                                      read),
              0);
    std::unique_ptr<EntityCalculatedFactorDef> pth(createCalculatedFactor(*read, QStringLiteral("MinArPth")));
    auto* distance = dynamic_cast<DistStepPropertyFactorDef*>(pth.get());
    ASSERT_NE(distance, nullptr);
    // The built-in values win: "1|2" becomes "0|100", the maximum 5 becomes 100, and the display
    // name is again the one of the step property.
    EXPECT_EQ(distance->getOptions(), QStringLiteral("0|100"));
    EXPECT_EQ(distance->getMax(), 100.0);
    EXPECT_EQ(distance->getDisplayName(), QStringLiteral("Min Annual Ring PTH"));
    // The property id has no place in the definition that was read; it follows from the internal
    // name and decides which value of the step is evaluated.
    EXPECT_EQ(distance->propertyId(), 3);
    QVariant value;
    EXPECT_EQ(show(distance->evaluate(value, mStep, Units::Mil)), show(QVariant(10.0)));

    // PMC can be made by its name alone but not from a read definition. A name that is no kind
    // gives null as well, so callers need the check for both overloads.
    EXPECT_EQ(createCalculatedFactor(*read, QStringLiteral("PMC")), nullptr);
    EXPECT_EQ(createCalculatedFactor(*read, QStringLiteral("Vanished")), nullptr);
}

TEST_F(CalculatedFactors, DesignCentresRefreshTheOptions)
{
    std::unique_ptr<EntityCalculatedFactorDef> centre(createCalculatedFactor(QStringLiteral("DesignCenter")));
    // The factor was made under the list from SetUp, so the new names reach it only through
    // refreshOptions.
    configureCentres("A|B||C");
    // The list passed in is empty, yet the options become three names: this kind asks the host and
    // does not take its options from the argument.
    EXPECT_TRUE(centre->refreshOptions(QStringList(), false));
    EXPECT_EQ(centre->getOptions(), QStringLiteral("A|B|C"));
    // The empty entry between the two bars is dropped before counting, which leaves three names
    // and 2 as the last index.
    EXPECT_EQ(centre->getMax(), 2.0);
    baselow::failNthCall("dc", 1);
    testsupport::LogCapture log;
    // The answer is still true although the host call fails, so true must not be read as success.
    // The old names are not kept: the options end up empty.
    EXPECT_TRUE(centre->refreshOptions(QStringList(), false));
    baselow::resetFailures();
    EXPECT_TRUE(log.contains("ERROR", "Received status " + std::to_string(GEN_DC_ERR_FAILED) +
                                          " when trying to get list of Design Centers"));
    EXPECT_TRUE(centre->getOptions().isEmpty());
    // With no options, count minus one would be -1; the maximum stays at 0.
    EXPECT_EQ(centre->getMax(), 0.0);
    EXPECT_EQ(centre->getEntityType(), EntityType::EntityJob);
}

TEST_F(CalculatedFactors, TheStepPropertyTable)
{
    // Ids run from 0 to 37 and equal the position in the table. Inserting or moving an entry
    // changes the ids after it, and with them the literal ids these tests expect, such as 3 for
    // MinArPth and 12 for MaxAspectRatioPth.
    ASSERT_EQ(stepProperties().size(), 38);
    for (int id = 0; id < stepProperties().size(); ++id)
        EXPECT_EQ(stepProperties()[id].id, id);
    EXPECT_EQ(stepPropertyDisplayName(QStringLiteral("MaxAspectRatioBurriedVia")),
              QStringLiteral("Max Aspect Ratio Burried Via"));
    EXPECT_TRUE(stepPropertyDisplayName(QStringLiteral("Nope")).isEmpty());
    EXPECT_EQ(stepPropertyId(QStringLiteral("StaggeredMicroVias")), 37);
    // An unknown name gives 0, which is also the id of the first entry. The id alone therefore
    // cannot tell whether a name exists; the empty display name can.
    EXPECT_EQ(stepPropertyId(QStringLiteral("Nope")), 0);
    // The bounds are given high first here and the property is still found in range, so callers
    // need not sort them.
    EXPECT_TRUE(isStepPropertyInRange(QStringLiteral("MaxAspectRatioNpth"), 13, 10));
    EXPECT_FALSE(isStepPropertyInRange(QStringLiteral("TypicalTraceToTrace"), 10, 13));
    // The range covers the whole table, and the unknown name is still outside it, even though its
    // id is answered as 0.
    EXPECT_FALSE(isStepPropertyInRange(QStringLiteral("Nope"), 0, 37));
}

// ---- The job readers on jobs of their own

QByteArray copperJob(const char* definition, const char* topAttributes)
{
    // Only the top layer can be given a value of its own. The bottom layer has no attributes, so
    // it falls back on the default of the definition, if there is one. The solder mask layer is
    // there to show that only copper layers are counted and searched.
    return QStringLiteral(R"({"version": 1, "name": "cjob", "attribute_definitions": [%1],
        "layers": [{"name": "top", "type": "signal", "side": "top", "attributes": {%2}},
                   {"name": "bottom", "type": "signal", "side": "bottom"},
                   {"name": "sm", "type": "solder_mask", "side": "top", "attributes": {}}],
        "steps": [{"name": "pcb"}]})")
        .arg(QLatin1String(definition), QLatin1String(topAttributes))
        .toUtf8();
}

TEST(JobReaders, MinimumCopperWeightOfTheCopperLayers)
{
    // The minimum is taken over both copper layers: 0.5 on top against the default 1 on the bottom
    // gives 0.5. In the metric row the smaller of 17.5 and 35 is read as 0.5. An attribute in mil
    // is refused as a whole, so its default of 1 gives 0 and not 1.
    struct Row {
        const char* what;
        const char* definition;
        const char* topAttributes;
        double expected;
    } rows[] = {
        {"no layer carries it", "", "", 0.0},
        {"the default of the other layer", R"({"name": ".copper_weight", "type": "float", "entities": ["layer"],
            "units": "oz/ft^2", "default": 1})",
         R"(".copper_weight": 0.5)", 0.5},
        {"metric copper weight (code 31) read in oz", R"({"name": ".copper_weight", "type": "float",
            "entities": ["layer"], "units": "g/m^2", "default": 35})",
         R"(".copper_weight": 17.5)", 0.5},
        {"not a copper weight", R"({"name": ".copper_weight", "type": "float", "entities": ["layer"],
            "units": "mil", "default": 1})",
         "", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row loads a job under the same name, so the job of the row before has to go first.
        kbn::reset();
        int job = -1;
        QString error;
        // The ids below depend on a loaded job, so a failed load ends the test at once and prints
        // the loader's message.
        ASSERT_TRUE(
            kbn::loadJobText(copperJob(row.definition, row.topAttributes), QStringLiteral("cjob.json"), &job, &error))
            << error.toStdString();
        const int step = kbn::stepId(job, QStringLiteral("pcb"));
        const QVariant weight = readJobMinCopperWeight(step);
        EXPECT_EQ(weight.userType(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(weight.toDouble(), row.expected);
        EXPECT_EQ(readJobLayerCount(step), QVariant(2));
    }
    // After the reset no job is loaded and the id belongs to no step. The readers answer zero in
    // their own types, an integer for the count and a double for the weight, so a zero does not
    // say that the step exists.
    kbn::reset();
    EXPECT_EQ(readJobLayerCount(12345), QVariant(0));
    EXPECT_EQ(readJobMinCopperWeight(12345), QVariant(0.0));
}

// ---- Templates

TEST_F(CalculatedFactors, TemplatesByEntityType)
{
    FactorTemplates* templates = FactorTemplates::instance();
    ASSERT_EQ(templates, FactorTemplates::instance());
    // The 8 general kinds and the 38 step properties.
    ASSERT_EQ(templates->templates().size(), 46);
    QStringList names;
    for (FactorDef* factor : templates->templates())
        names.append(factor->getInternalName());
    EXPECT_EQ(names.mid(0, 8), (QStringList{"LayerCount", "MinCopperWeight", "LayerSide", "DrillLayerType",
                                            "DesignCenter", "Stackup position", "Soldermask type", "LayerPlated"}));
    // The step properties follow the general kinds and are sorted by internal name, not in the
    // order of their ids.
    QStringList stepNames = names.mid(8);
    QStringList sorted = stepNames;
    sorted.sort();
    EXPECT_EQ(stepNames, sorted);
    EXPECT_EQ(stepNames.first(), QStringLiteral("EdaMinPackageSize"));
    // The classification can be created by name but is not among the templates, so code that lists
    // the templates does not come across it.
    EXPECT_FALSE(names.contains(QStringLiteral("PMC")));

    // Collects the names in template order and checks along the way that each one reports the
    // entity type it was asked for.
    auto namesOf = [templates](int entityType) {
        QStringList out;
        for (const FactorName& name : templates->factorsOfEntityType(entityType)) {
            EXPECT_EQ(name.getEntityType(), entityType);
            out.append(name.getName());
        }
        return out;
    };
    EXPECT_EQ(namesOf(EntityType::EntityLayer),
              (QStringList{"LayerSide", "DrillLayerType", "Stackup position", "Soldermask type", "LayerPlated"}));
    EXPECT_EQ(namesOf(EntityType::EntityJob), QStringList{QStringLiteral("DesignCenter")});
    const QStringList stepTemplates = namesOf(EntityType::EntityStep);
    // LayerCount, MinCopperWeight and the 38 step properties. With 5 for layers and 1 for the job
    // this accounts for all 46 templates, which is why the generic type below has none.
    EXPECT_EQ(stepTemplates.size(), 40);
    EXPECT_EQ(stepTemplates.mid(0, 2), (QStringList{"LayerCount", "MinCopperWeight"}));
    EXPECT_TRUE(namesOf(EntityType::EntityGeneric).isEmpty());
    const QList<FactorName> layerNames = templates->factorsOfEntityType(EntityType::EntityStep);
    // This list holds the step templates, so index 2 is the first step property,
    // EdaMinPackageSize, shown under its readable name.
    EXPECT_EQ(layerNames.at(2).getDisplayName(), QStringLiteral("EDA Min Package Size"));

    // Both parts have to match: LayerSide is found under layers but not under steps, and a
    // different case of the name is not found at all.
    EXPECT_TRUE(templates->contains(EntityType::EntityLayer, QStringLiteral("LayerSide")));
    EXPECT_FALSE(templates->contains(EntityType::EntityStep, QStringLiteral("LayerSide")));
    EXPECT_FALSE(templates->contains(EntityType::EntityLayer, QStringLiteral("layerside")));
    EXPECT_TRUE(templates->contains(EntityType::EntityStep, QStringLiteral("MinArPth")));
}

TEST_F(CalculatedFactors, TemplateOptions)
{
    FactorTemplates* templates = FactorTemplates::instance();
    // The option text of the kind, "inner|outer", comes back split at the bar.
    EXPECT_EQ(templates->optionsOf(QStringLiteral("LayerSide")), (QStringList{"inner", "outer"}));
    EXPECT_EQ(templates->optionsOf(QStringLiteral("MinCopperWeight")), (QStringList{"0.375", "0.5"}));
    EXPECT_EQ(templates->optionsOf(QStringLiteral("MinArPth")), (QStringList{"0", "100"}));
    // A name without a template gives an empty list, the same answer as a template without options
    // would give; PMC below is such a name too.
    EXPECT_TRUE(templates->optionsOf(QStringLiteral("layerside")).isEmpty());
    EXPECT_TRUE(templates->optionsOf(QStringLiteral("PMC")).isEmpty());
    // The design centres are asked afresh at every request.
    configureCentres("North");
    EXPECT_EQ(templates->optionsOf(QStringLiteral("DesignCenter")), QStringList{QStringLiteral("North")});
    configureCentres("South|West");
    // The template objects are shared and were not refreshed by the test between the two requests,
    // so a list remembered from the first would still say "North".
    EXPECT_EQ(templates->optionsOf(QStringLiteral("DesignCenter")), (QStringList{"South", "West"}));
}

} // namespace
