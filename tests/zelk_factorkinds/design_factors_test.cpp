// Factors read from the design: attribute, summary and detalization factors on the test job.
#include <gtest/gtest.h>

#include <QVariant>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "InternalException.h"
#include "TestSupport.h"
#include "Units.h"
#include "factor_test_job.h"
#include "zelk_factordef.h"

using namespace ZELK;
using factortest::show;

namespace {

namespace Units = UlmarGenerics::Units;

// Checks how factors read values from a test job, mostly through tables whose rows are run one by
// one against a freshly built factor. Attribute and summary factors take an entity id and a unit,
// and their answer comes back twice, as the return value and through the QVariant argument.
// Detalization factors carry a list of options instead, which the later tests clone, refresh,
// validate and merge with stored definitions. Where a factor is set up inconsistently, a log
// capture is opened before the failing call, because the tests expect both a neutral answer or an
// exception and an INTERNAL message naming the broken condition.
class DesignFactors : public factortest::FactorJobTest {
protected:
    // A short entity name, or "feature0" / "feature1" for the pads of the top layer.
    int entityId(const QString& name) const
    {
        // Dropping the seven letters of "feature" leaves the index, so "feature1" becomes feature
        // 1 of layer "top". toInt gives 0 for text that is not a number, so a mistyped index would
        // quietly select feature 0.
        if (name.startsWith(QLatin1String("feature")))
            return kbn::featureId(layer("top"), name.mid(7).toInt());
        return entity(name);
    }
};

// Numbers count as true only when positive in these rows: "2" is True, while "0" and "-3" are
// False. The word yes matches in upper case too, and unknown text such as "abc" gives False
// instead of an error.
TEST(AttributeBooleans, TextFormsOfTheHost)
{
    struct Row {
        const char* text;
        const char* value;
    } rows[] = {
        {"yes", "True"}, {"YES", "True"}, {"No", "False"},  {"0", "False"}, {"1", "True"},
        {"2", "True"},   {"-3", "False"}, {"abc", "False"}, {"", "False"},
    };
    // Converting the answer to std::string makes the comparison with the const char* go by
    // content, not by pointer.
    for (const Row& row : rows)
        EXPECT_EQ(attributeBooleanText(QString::fromLatin1(row.text)).toStdString(), row.value) << row.text;
}

// A factor belongs to one entity type but may be evaluated on something below it: the job's level
// is found from "step" and from layer "in1". The climb goes upwards only, so a step attribute
// asked on the job, or a layer attribute asked on the step, has no value.
TEST_F(DesignFactors, AttributeFactorsClimbToTheirEntity)
{
    struct Row {
        int entityType;
        const char* attribute;
        int valueType;
        const char* on;
        int units;
        // The type held here selects the comparison below: a double is compared with a tolerance,
        // the rest by their shown text. QVariant() stands for no value at all, whereas QString()
        // is a string that happens to be empty.
        QVariant expected;
    } rows[] = {
        {EntityType::EntityJob, ".producibility_level", ValueType::OptionsType, "job", 5, QStringLiteral("LevelB")},
        {EntityType::EntityJob, ".producibility_level", ValueType::OptionsType, "step", 5, QStringLiteral("LevelB")},
        {EntityType::EntityJob, ".producibility_level", ValueType::OptionsType, "in1", 5, QStringLiteral("LevelB")},
        {EntityType::EntityJob, ".lead_free", ValueType::OptionsType, "top", 5, QStringLiteral("True")},
        {EntityType::EntityJob, ".board_thickness", ValueType::DoubleUnits, "step", Units::Mil, QVariant(62.0)},
        {EntityType::EntityJob, ".board_thickness", ValueType::DoubleUnits, "step", Units::Micron, QVariant(1574.8)},
        {EntityType::EntityStep, ".revision", ValueType::Text, "top", 5, QStringLiteral("B2")},
        {EntityType::EntityStep, ".revision", ValueType::Text, "step", 5, QStringLiteral("B2")},
        {EntityType::EntityStep, ".revision", ValueType::Text, "job", 5, QVariant()}, // no step above a job
        {EntityType::EntityStep, ".panel_pieces", ValueType::Double, "step", 5, QVariant(4.0)},
        {EntityType::EntityLayer, ".copper_weight", ValueType::DoubleUnits, "in1", 5, QVariant(0.5)},
        {EntityType::EntityLayer, ".copper_weight", ValueType::DoubleUnits, "in2", 5, QVariant(2.0)}, // default
        {EntityType::EntityLayer, ".copper_weight", ValueType::DoubleUnits, "step", 5, QVariant()},
        {EntityType::EntityLayer, ".layer_hdi_type", ValueType::OptionsType, "top", 5, QStringLiteral("buildup")},
        {EntityType::EntityLayer, ".no_such_attribute", ValueType::Text, "top", 5, QVariant()},
        {EntityType::EntityFeature, ".pad_usage", ValueType::OptionsType, "feature0", 5, QStringLiteral("via")},
        {EntityType::EntityFeature, ".pad_usage", ValueType::OptionsType, "feature1", 5, QString()},
        {EntityType::EntityFeature, ".tear_drop", ValueType::OptionsType, "feature0", 5, QStringLiteral("yes")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.attribute) + " on " + row.on);
        EntityAttrFactorDef factor(QString::fromLatin1(row.attribute), row.valueType, true, 5, row.entityType);
        // The preset text reveals an evaluate that returns a result without writing its argument.
        // Rows without a value need this as well, since the argument must then lose its old
        // content.
        QVariant value(QStringLiteral("untouched"));
        const QVariant answer = factor.evaluate(value, entityId(QString::fromLatin1(row.on)), row.units);
        EXPECT_EQ(show(answer), show(value));
        if (row.expected.userType() == QMetaType::Double) {
            ASSERT_EQ(answer.userType(), QMetaType::Double) << show(answer);
            EXPECT_NEAR(answer.toDouble(), row.expected.toDouble(), 1e-6);
        } else {
            EXPECT_EQ(show(answer), show(row.expected));
        }
    }
}

// Defaults and supported entity types come from the attribute's definition, not from the value on
// the entity that is passed in.
TEST_F(DesignFactors, AttributeDefaultsSupportedEntitiesAndUserAttributes)
{
    EntityAttrFactorDef weight(QStringLiteral(".copper_weight"), ValueType::DoubleUnits, true, 30,
                               EntityType::EntityLayer);
    QVariant value;
    EXPECT_EQ(show(weight.getDefaultValue(value, layer("top"), 5)), show(QVariant(2.0)));
    // The default is LevelA although this same job carries LevelB, so getDefaultValue must not
    // read the job's own value.
    EntityAttrFactorDef level(QStringLiteral(".producibility_level"), ValueType::OptionsType, true, 5,
                              EntityType::EntityJob);
    EXPECT_EQ(show(level.getDefaultValue(value, mJob, 5)), show(QVariant(QStringLiteral("LevelA"))));
    // Feature 0 does have a pad usage, "via", yet the attribute has no default, so the answer is
    // an invalid variant and not that value.
    EntityAttrFactorDef pad(QStringLiteral(".pad_usage"), ValueType::OptionsType, true, 5, EntityType::EntityFeature);
    EXPECT_FALSE(pad.getDefaultValue(value, entityId(QStringLiteral("feature0")), 5).isValid());

    // The supported entities follow from the attribute's name alone: ".copper_weight" answers
    // Layer even when the factor is built for the job. Whether it is a user attribute depends on
    // name and entity type together, which is why the same name is false for the layer and true
    // for the job.
    struct Row {
        const char* attribute;
        int entityType;
        QStringList supported;
        bool user;
    } rows[] = {
        {".is_shield", EntityType::EntityComponent, {"Component", "Feature"}, false},
        {".copper_weight", EntityType::EntityLayer, {"Layer"}, false},
        {".copper_weight", EntityType::EntityJob, {"Layer"}, true}, // no job attribute of that name
        {"user_impedance_class", EntityType::EntityLayer, {"Layer"}, true},
        {".no_such_attribute", EntityType::EntityLayer, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attribute);
        EntityAttrFactorDef factor(QString::fromLatin1(row.attribute), ValueType::Text, true, 5, row.entityType);
        EXPECT_EQ(factor.getSupportedEntityTypes(), row.supported);
        EXPECT_EQ(factor.isUserAttribute(), row.user);
    }
}

// Covers the queries that a factor answers from the host's attribute definitions, first whether an
// attribute is a length-like number, then whether a user attribute can be used on a layer.
TEST_F(DesignFactors, HostAttributeQueriesOfUserFactors)
{
    struct Row {
        const char* attribute;
        int kind;
        bool floatWithUnits;
    } rows[] = {
        {".board_thickness", FactorDef::UserDefined, true},
        {".copper_weight", FactorDef::UserDefined, true},
        {".panel_pieces", FactorDef::UserDefined, false}, // an integer
        {".no_such_attribute", FactorDef::UserDefined, false},
        {".board_thickness", FactorDef::Calculated, false}, // only user-defined factors
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attribute);
        // Each factor is declared DoubleUnits and for the job, so neither argument can explain the
        // differing answers. ".panel_pieces" is still refused because the host defines it as an
        // integer, and ".copper_weight" is accepted although it belongs to layers.
        const FactorDef factor(row.kind, EvaluationMethod::EvaluationMethodAttribute,
                               QString::fromLatin1(row.attribute), ValueType::DoubleUnits, true, 5,
                               EntityType::EntityJob);
        EXPECT_EQ(factor.isFloatAttributeWithUnits(), row.floatWithUnits);
    }

    EntityAttrFactorDef impedance(QStringLiteral("user_impedance_class"), ValueType::OptionsType, true, 5,
                                  EntityType::EntityLayer);
    EXPECT_EQ(impedance.checkKvfAttribute(layer("top")), 0);
    // Opened after the successful check and kept to the end of the test, so the messages of both
    // failing preconditions below land in the same capture.
    testsupport::LogCapture log;
    // A layer id of -1 fails the precondition and yields the status 876001, without an exception.
    // The call before it returned 0, which means success.
    EXPECT_EQ(impedance.checkKvfAttribute(-1), 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "(lyrid != -1)"));
    // The false here makes this a factor that is not a user factor. The layer is valid this time,
    // so the 876001 below can only come from the user factor condition, as the logged text
    // confirms.
    EntityAttrFactorDef system(QStringLiteral(".copper_weight"), ValueType::DoubleUnits, false, 30,
                               EntityType::EntityLayer);
    EXPECT_EQ(system.checkKvfAttribute(layer("top")), 876001);
    EXPECT_TRUE(log.contains("INTERNAL", "(d.mIsUserFactor == true)"));
    EntityAttrFactorDef unknown(QStringLiteral(".no_such_attribute"), ValueType::Text, true, 5,
                                EntityType::EntityLayer);
    EXPECT_NE(unknown.checkKvfAttribute(layer("top")), 0); // the host's status
}

TEST_F(DesignFactors, AnAttributeFactorOfTheSummaryIsInconsistent)
{
    // "MinArPth" is a name the summary does know, as the next test shows, so the failure comes
    // from pairing an attribute factor with the summary entity type and not from a missing value.
    EntityAttrFactorDef factor(QStringLiteral("MinArPth"), ValueType::Double, true, 5, EntityType::EntitySummary);
    testsupport::LogCapture log;
    EXPECT_EQ(factor.getEntityType(), -1);
    // Starts with a valid value, so that an invalid result cannot be mistaken for the variant's
    // initial state.
    QVariant value(1);
    EXPECT_FALSE(factor.evaluate(value, mStep, 5).isValid());
    EXPECT_TRUE(log.contains("INTERNAL", "mEvalMethod == EvaluationMethod::EvalType::EvaluationMethodAttribute && "
                                         "mEntityType != EntityType::EntitySummary"));
}

// Summary values are looked up for the step or job that the given entity belongs to. When the
// summary has no value there, the factor falls back on its own settings: the first option if it
// has options, otherwise its minimum.
TEST_F(DesignFactors, SummaryValuesWithTheirUnitsAndFallback)
{
    // The options and min columns matter only for that fallback. With options "1|2" and a minimum
    // of 0 the answer is 1, so options go before the minimum. The minimum is taken as mil and
    // converted like a real value: 2.5 * 25.4 = 63.5 micron. With NoUnits the stored 10 is
    // returned as it is.
    struct Row {
        const char* name;
        int valueType;
        const char* options;
        double min;
        const char* on;
        int units;
        QVariant expected;
    } rows[] = {
        {"MinArPth", ValueType::DoubleUnits, "", 0, "step", Units::Mil, QVariant(10.0)},
        {"MinArPth", ValueType::DoubleUnits, "", 0, "step", Units::Micron, QVariant(254.0)},
        {"MinArPth", ValueType::DoubleUnits, "", 0, "step", Units::NoUnits, QVariant(10.0)},
        {"MinArPth", ValueType::DoubleUnits, "", 0, "bottom", Units::Mil, QVariant(10.0)}, // a layer's step
        {"MinArPth", ValueType::DoubleUnits, "1|2", 0, "job", Units::Mil, QVariant(1.0)},  // N/A: first option
        {"MinArVia", ValueType::DoubleUnits, "", 2.5, "step", Units::Mil, QVariant(2.5)},  // N/A: the minimum
        {"MinArVia", ValueType::DoubleUnits, "", 2.5, "step", Units::Micron, QVariant(63.5)},
        {"HasBlindVias", ValueType::OptionsType, "", 0, "step", 5, QStringLiteral("False")}, // the job's value
        {"SurfaceFinish", ValueType::Text, "", 0, "in1", 5, QStringLiteral("ENIG")},
        {"SurfaceFinish", ValueType::Text, "HASL|ENIG", 0, "job", 5, QStringLiteral("HASL")},
        {"NoSuchSummary", ValueType::Text, "", 0, "step", 5, QVariant()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " on " + row.on + " in " + std::to_string(row.units));
        SummaryAttrFactorDef factor(QString::fromLatin1(row.name), row.valueType, true, 5, EntityType::EntitySummary);
        // Options and minimum have to be in place before evaluate, which reads them for the
        // fallback. The order of the options counts: "HASL|ENIG" makes HASL the answer on the job.
        factor.setOptionsFromList(QString::fromLatin1(row.options).split(QLatin1Char('|')), 5);
        factor.setMin(row.min);
        QVariant value(QStringLiteral("untouched"));
        const QVariant answer = factor.evaluate(value, entityId(QString::fromLatin1(row.on)), row.units);
        EXPECT_EQ(show(answer), show(value));
        if (row.expected.userType() == QMetaType::Double) {
            ASSERT_EQ(answer.userType(), QMetaType::Double) << show(answer);
            EXPECT_NEAR(answer.toDouble(), row.expected.toDouble(), 1e-9);
        } else {
            EXPECT_EQ(show(answer), show(row.expected));
        }
    }

    // The reverse mismatch: a summary factor built for the job entity. Evaluation gives no value
    // and the entity type is -1, but the supported types still name Summary, so that list does not
    // depend on the consistency check.
    SummaryAttrFactorDef job(QStringLiteral("MinArPth"), ValueType::Double, true, 5, EntityType::EntityJob);
    testsupport::LogCapture log;
    QVariant value;
    EXPECT_FALSE(job.evaluate(value, mStep, 5).isValid());
    EXPECT_EQ(job.getEntityType(), -1);
    EXPECT_EQ(job.getSupportedEntityTypes(), QStringList{QStringLiteral("Summary")});
    EXPECT_TRUE(log.contains("INTERNAL", "EvaluationMethodSummary && mEntityType == EntityType::EntitySummary"));
}

// ---- Detalization factors

TEST_F(DesignFactors, DetalizationKindsTheirOptionsAndDescriptions)
{
    // The order is fixed by the rows below, which are matched by position, and by the later checks
    // that use indexes directly: 2 is the pin type, 4 the first numbered package, 6 the package
    // side, 7 the package relationship and 8 the drill size. Insert new kinds at the end or adjust
    // all of these.
    std::vector<std::unique_ptr<DetalizationFactorDef>> factors;
    factors.emplace_back(new TearDropFactorDef());
    factors.emplace_back(new ViaTypeFactorDef());
    factors.emplace_back(new PinTypeFactorDef());
    factors.emplace_back(new PackageFactorDef());
    factors.emplace_back(new Package1FactorDef());
    factors.emplace_back(new Package2FactorDef());
    factors.emplace_back(new PackageSideFactorDef());
    factors.emplace_back(new PackageRelationshipFactorDef());
    factors.emplace_back(new DrillSizeFactorDef());
    // The internal name identifies the factor and the attribute names its source, so they can
    // differ: "pkg_type1" and "pkg_type2" both read "pkg_type" and are marked by kind 2. The drill
    // size option 1000 returns below as 25400, which is 1000 mil * 25.4.
    struct Row {
        const char* name;
        const char* attribute;
        const char* displayName;
        const char* entity;
        int valueType;
        int kind;
        const char* options;
    } rows[] = {
        {".tear_drop", ".tear_drop", "Teardrop Features", "Feature", ValueType::OptionsType, 1, "False|True"},
        {".via_type", ".via_type", "Via Type", "Feature", ValueType::OptionsType, 1, "through|blind|buried|micro"},
        {"pin_type", "", "Pin Type", "Component", ValueType::OptionsType, 1,
         "ES|ED|ET|ER|EP|MS|MD|MT|MR|MP|BS|BD|BT|BR|BP"},
        {"pkg_type", "pkg_type", "Package", "Component", ValueType::OptionsType, 1, "*"},
        {"pkg_type1", "pkg_type", "Package", "Component", ValueType::OptionsType, 2, "*"},
        {"pkg_type2", "pkg_type", "Package", "Component", ValueType::OptionsType, 2, "*"},
        {"cside_single", "cside_single", "Package Side", "Component", ValueType::OptionsType, 1, "Leaded|Unleaded"},
        {"cside_double", "cside_double", "Package to Package Orientation", "Component", ValueType::OptionsType, 1,
         "Leaded-Leaded|Leaded-Unleaded|Unleaded-Leaded|Unleaded-Unleaded"},
        {"drill_size", "", "Drill Size", "Feature", ValueType::TextOptionsType, 1, "1000"},
    };
    // An assertion, not an expectation, because the loop indexes both lists with one counter and
    // must not start when their lengths differ.
    ASSERT_EQ(factors.size(), std::size(rows));
    for (size_t i = 0; i < factors.size(); ++i) {
        const Row& row = rows[i];
        DetalizationFactorDef& factor = *factors[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(factor.getInternalName().toStdString(), row.name);
        EXPECT_EQ(factor.getKvfppAttributeName().toStdString(), row.attribute);
        EXPECT_EQ(factor.getDisplayName().toStdString(), row.displayName);
        EXPECT_EQ(factor.data().mEntity.toStdString(), row.entity);
        EXPECT_EQ(factor.getSupportedEntityTypes(), QStringList{QString::fromLatin1(row.entity)});
        EXPECT_EQ(factor.getEntityType(), entityTypeFromName(QString::fromLatin1(row.entity)));
        EXPECT_EQ(factor.getValueType(), row.valueType);
        EXPECT_EQ(factor.getDetalizationKind(), row.kind);
        EXPECT_EQ(factor.getOptions().toStdString(), row.options);
        EXPECT_EQ(factor.getKindCode(), FactorDef::UserDefined);
        EXPECT_TRUE(factor.isUserFactor());
        // Evaluating a detalization factor returns its whole option text and not one entity's
        // value, so an entity id of 0 is enough. The default is the part before the first bar:
        // "through|blind|buried|micro" gives "through", and "*" gives "*".
        QVariant value;
        EXPECT_EQ(factor.evaluate(value, 0, 5), QVariant(QString::fromLatin1(row.options)));
        EXPECT_EQ(factor.getDefaultValue(value, 0, 5),
                  QVariant(QString::fromLatin1(row.options).section(QLatin1Char('|'), 0, 0)));
    }

    // The first column is an index into the factors above. For the relationship factor the
    // description joins one letter per side, w for leaded and n for unleaded, so "Unleaded-Leaded"
    // gives "nw" and the order of the sides is kept.
    struct Description {
        size_t factor;
        const char* option;
        const char* description;
    } descriptions[] = {
        {0, "True", "teardrop"},    {0, "False", ""},     {7, "Unleaded-Leaded", "nw"},
        {7, "Leaded-Leaded", "ww"}, {6, "Unleaded", "n"}, {2, "MT", "MT"}, // no description: the option
    };
    for (const Description& row : descriptions) {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(factors[row.factor]->getOptionDescription(QString::fromLatin1(row.option)).toStdString(),
                  row.description);
    }
    // Options are matched with case, so the lower-case spelling is an unknown option and throws.
    EXPECT_THROW(factors[7]->getOptionDescription(QStringLiteral("leaded-leaded")), InternalException);
    // A description cannot be replaced once it is set, and the next line shows that one cannot be
    // added for a text that is not among the options. Both are refused with false, not with an
    // exception.
    EXPECT_FALSE(factors[7]->addOptionDescription(QStringLiteral("Leaded-Leaded"), QStringLiteral("xx")));
    EXPECT_FALSE(factors[7]->addOptionDescription(QStringLiteral("Other"), QStringLiteral("xx")));

    // The drill sizes are lengths in mil.
    EXPECT_EQ(factors[8]->getOptionsInUnits(Units::Micron, 6), QStringList{QStringLiteral("25400")});
    // The description is compared as a whole, including its trailing blank, so any edit to the
    // text in the factor has to be repeated here.
    EXPECT_EQ(factors[8]->getDescription(),
              QStringLiteral("Drill Size Classes are used too define reliability properties for THT devices "));

    // A clone is a plain detalization factor with the descriptions and the kind number.
    std::unique_ptr<FactorDef> clone(factors[7]->createConcrete());
    // createConcrete returns a FactorDef pointer, and the cast proves that the object behind it is
    // still a detalization factor. A clone cut down to the base type would give null and stop the
    // test here.
    auto* detalization = dynamic_cast<DetalizationFactorDef*>(clone.get());
    ASSERT_NE(detalization, nullptr);
    EXPECT_EQ(detalization->getOptionDescription(QStringLiteral("Leaded-Unleaded")), QStringLiteral("wn"));
    // The package factor is cloned as well because its kind is 2, while the relationship factor
    // has kind 1. Only the two together show that the kind is copied and not simply set.
    std::unique_ptr<FactorDef> packageClone(factors[4]->createConcrete());
    EXPECT_EQ(dynamic_cast<DetalizationFactorDef*>(packageClone.get())->getDetalizationKind(), 2);
}

// The teardrop and via type factors look up their attribute in the host while they are
// constructed. After the reset that lookup fails, and the constructor throws instead of leaving a
// factor without options.
TEST_F(DesignFactors, HostAttributeKindsNeedTheirAttribute)
{
    kbn::reset();
    testsupport::LogCapture log;
    EXPECT_THROW(TearDropFactorDef(), InternalException);
    EXPECT_THROW(ViaTypeFactorDef(), InternalException);
    EXPECT_TRUE(log.contains("INTERNAL", "status == E_OK && L_PTR(attr_elem_struc)"));
}

TEST_F(DesignFactors, ADetalizationFactorWithAnotherMethodIsInconsistent)
{
    PackageSideFactorDef factor;
    // The constructor sets the right method, so the mismatch has to be made afterwards. The type
    // queries then answer -1 and an empty list, but evaluate and getOptionDescription throw,
    // unlike attribute and summary factors, which return an invalid value in this case.
    factor.setEvalMethod(EvaluationMethod::EvaluationMethodAttribute);
    testsupport::LogCapture log;
    EXPECT_EQ(factor.getEntityType(), -1);
    EXPECT_TRUE(factor.getSupportedEntityTypes().isEmpty());
    QVariant value;
    EXPECT_THROW(factor.evaluate(value, 0, 5), InternalException);
    EXPECT_THROW(factor.getOptionDescription(QStringLiteral("Leaded")), InternalException);
    EXPECT_TRUE(log.contains("INTERNAL", "EvaluationMethodDetalization"));
}

TEST_F(DesignFactors, PackageOptionsRefresh)
{
    // The steps run in order on one factor, and each starts from the options left by the one
    // before, so they cannot be reordered: the third repeats the second to show that unchanged
    // options are not taken again. The maximum for three values is 2, the last index counted from
    // zero. It is still 2 when one of three values is empty and only two options remain, and it is
    // 0 for an empty list.
    struct Step {
        QStringList values;
        bool replace;
        bool taken;
        const char* options;
        double max;
    } steps[] = {
        {{"*"}, false, false, "*", 0}, // already its options: nothing taken
        {{"BGA", "QFP", "SOIC"}, false, true, "BGA|QFP|SOIC", 2},
        {{"BGA", "QFP", "SOIC"}, false, false, "BGA|QFP|SOIC", 2}, // the same again keeps the range
        {{"CHIP", "", "MELF"}, true, true, "CHIP|MELF", 2},        // replaced without checks (empty parts dropped)
        {{}, true, true, "", 0},
    };
    PackageFactorDef factor;
    factor.setMin(1); // the lower bound is never touched
    for (const Step& step : steps) {
        SCOPED_TRACE(step.values.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(factor.refreshOptions(step.values, step.replace), step.taken);
        EXPECT_EQ(factor.getOptions().toStdString(), step.options);
        EXPECT_EQ(factor.getMax(), step.max);
        EXPECT_EQ(factor.getMin(), 1.0);
    }
    PinTypeFactorDef pins;
    EXPECT_FALSE(pins.refreshOptions({QStringLiteral("ES")}, true)); // only the package kinds refresh
}

TEST_F(DesignFactors, DrillSizesMustBePositiveNumbersUpToTwoMillion)
{
    DrillSizeFactorDef factor;
    // The leftover entry shows that checkDrillSizes clears the list before it fills it, so a
    // caller can reuse one list for several checks.
    QStringList rejected{QStringLiteral("old")};
    EXPECT_TRUE(
        factor.checkDrillSizes({QStringLiteral("2000000"), QStringLiteral("0.5"), QStringLiteral("12")}, rejected));
    EXPECT_TRUE(rejected.isEmpty());
    // The lower limit is exclusive and the upper one inclusive: "0" is rejected and "2000000"
    // passed above, but "2000000.5" does not. One bad entry makes the answer false, yet checking
    // goes on, and the rejected texts are listed in input order without the valid "8".
    EXPECT_FALSE(factor.checkDrillSizes({QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("2000000.5"),
                                         QStringLiteral("abc"), QStringLiteral("8")},
                                        rejected));
    EXPECT_EQ(rejected, (QStringList{"0", "-5", "2000000.5", "abc"}));
}

// A stored definition is merged only if its internal name, attribute name and extract method agree
// with the built-in factor. Otherwise the answer is false and both options and display name stay
// as they were.
TEST_F(DesignFactors, StoredDefinitionsMergeIntoTheBuiltInOnes)
{
    using factortest::factorXml;
    using factortest::property;
    // A merge takes over the display name in every row, but options only for the package and the
    // text options of the drill size. The pin types keep their own and warn because "ES|MS"
    // differs from them, while the package side has identical options and stays quiet. Without a
    // stored display name the factor ends up with "pkg_type" and no longer shows "Package".
    struct Row {
        const char* what;
        // A maker and not a finished object, so that the table can be copied and built without
        // creating factors. It returns a new object that the caller has to own.
        std::function<DetalizationFactorDef*()> make;
        QString stored; // properties of the stored definition
        bool answer;
        const char* options;     // options afterwards
        const char* displayName; // display name afterwards
        bool warning;
    } rows[] = {
        {"package takes the stored options over its \"*\"", [] { return new PackageFactorDef(); },
         property("mInternalName", "pkg_type") + property("mKvfppAttributeName", "pkg_type") +
             property("mOptions", "BGA|QFP") + property("mDisplayName", "Packages"),
         true, "BGA|QFP", "Packages", false},
        {"a package without stored options keeps \"*\"", [] { return new PackageFactorDef(); },
         property("mInternalName", "pkg_type") + property("mKvfppAttributeName", "pkg_type"), true, "*", "pkg_type",
         true},
        {"the drill sizes (text options) take them", [] { return new DrillSizeFactorDef(); },
         property("mInternalName", "drill_size") + property("mOptions", "500|1000") +
             property("mDisplayName", "Drills"),
         true, "500|1000", "Drills", false},
        {"the pin types keep theirs", [] { return new PinTypeFactorDef(); },
         property("mInternalName", "pin_type") + property("mOptions", "ES|MS") + property("mDisplayName", "Pins"), true,
         "ES|ED|ET|ER|EP|MS|MD|MT|MR|MP|BS|BD|BT|BR|BP", "Pins", true},
        {"the package side keeps its fixed options", [] { return new PackageSideFactorDef(); },
         property("mInternalName", "cside_single") + property("mKvfppAttributeName", "cside_single") +
             property("mOptions", "Leaded|Unleaded") + property("mDisplayName", "Side"),
         true, "Leaded|Unleaded", "Side", false},
        {"another name is no merge", [] { return new PackageFactorDef(); },
         property("mInternalName", "pkg_type1") + property("mKvfppAttributeName", "pkg_type") +
             property("mOptions", "BGA"),
         false, "*", "Package", false},
        {"another attribute is no merge", [] { return new PackageFactorDef(); },
         property("mInternalName", "pkg_type") + property("mOptions", "BGA"), false, "*", "Package", false},
        {"a calculated definition is no merge", [] { return new PackageFactorDef(); },
         property("mInternalName", "pkg_type") + property("mKvfppAttributeName", "pkg_type") +
             property("mExtractMethod", "Calculate") + property("mOptions", "BGA"),
         false, "*", "Package", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs a new factor, since a successful merge changes it and would affect the
        // rows that follow.
        std::unique_ptr<DetalizationFactorDef> factor(row.make());
        FactorDef* stored = nullptr;
        // The row's own properties come last, so they win over the common ones.
        ASSERT_EQ(factortest::readScratch(factorXml(property("mExtractMethod", "Subclass") +
                                                    property("mValueType", "Options") + row.stored),
                                          stored),
                  0);
        // Opened only after the definition has been read, so that messages from reading it cannot
        // be counted as warnings of the merge.
        testsupport::LogCapture log;
        EXPECT_EQ(factor->updateFactorDef(*stored), row.answer);
        EXPECT_EQ(factor->getOptions().toStdString(), row.options);
        EXPECT_EQ(factor->getDisplayName().toStdString(), row.displayName);
        // Compared in both directions: rows that expect no warning fail if one is logged,
        // including those where the merge is refused.
        EXPECT_EQ(log.contains("WARNING", "Incompatible options <"), row.warning);
    }
}

} // namespace
