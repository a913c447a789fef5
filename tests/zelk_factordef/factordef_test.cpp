// The common factor definition: key bytes, placing values among the options, option and range
// checks, the stored form and the concrete kinds made from it.
#include <gtest/gtest.h>

#include <algorithm>

#include <QVariant>

#include <memory>
#include <typeinfo>

#include "InternalException.h"
#include "TestSupport.h"
#include "Units.h"
#include "XmlHelper.h"
#include "factor_test_job.h"
#include "zelk_factordef.h"

using namespace ZELK;
using factortest::show;

namespace {

namespace Units = UlmarGenerics::Units;

// Checks factor definitions by feeding them tables of values and comparing keys, placed values,
// option lists, change marks and log lines. optionFactor and numericFactor build a definition from
// a list separated by "|", and the table tests take a new factor or copy for each row, so that no
// row sees the changes of another. The stored-form tests go through readScratch, which fills one
// shared scratch factor, and then call createConcrete for an object of their own. A further
// readScratch starts the scratch factor afresh, so what is needed from the earlier read must be
// taken before it.
FactorDef optionFactor(const QString& options)
{
    FactorDef factor(FactorDef::Calculated, EvaluationMethod::EvaluationMethodCalculate, QStringLiteral("LayerSide"),
                     ValueType::OptionsType, true, Units::NoUnits, EntityType::EntityLayer);
    factor.setOptionsFromList(options.split(QLatin1Char('|')), Units::NoUnits);
    return factor;
}

// The options are numbers in the factor's own units, handed over with NoUnits so that they are
// stored unconverted. An empty text splits into one empty entry rather than none, and the tests
// rely on this leaving the factor without options. The range is set after the options and defaults
// to 0 to 1000.
FactorDef numericFactor(int valueType, int units, const QString& options, double min = 0.0, double max = 1000.0)
{
    FactorDef factor(FactorDef::Calculated, EvaluationMethod::EvaluationMethodCalculate, QStringLiteral("N"), valueType,
                     true, units, EntityType::EntityStep);
    factor.setOptionsFromList(options.split(QLatin1Char('|')), Units::NoUnits);
    factor.setMin(min);
    factor.setMax(max);
    return factor;
}

TEST(FactorKeyIndex, PlacesTextsIntegersAndDoublesAmongTheOptions)
{
    const FactorDef side = optionFactor(QStringLiteral("inner|outer"));
    const FactorDef copper =
        numericFactor(ValueType::DoubleUnits, Units::CopperOzPerSqFt, QStringLiteral("0.375|0.5"), 0.0, 10.0);
    const FactorDef empty = numericFactor(ValueType::Double, Units::NoUnits, QString());
    struct Row {
        const char* what;
        const FactorDef& factor;
        QVariant value;
        int units;
        // The key is the one-based place among the options, with 255 for a value that has none. An
        // integer counts as a zero-based index and gets one added within a byte: 0 gives 1, 254
        // gives 255, and 255 wraps to 0. A double goes to the next option upwards, so 0.4 between
        // 0.375 and 0.5 gives 2, while 0.9 above the last stays at 2.
        int key;
    } rows[] = {
        {"exact text", side, QStringLiteral("outer"), 5, 2},
        {"capitalised text (lower-case match)", side, QStringLiteral("Inner"), 5, 1},
        {"capitals (lower-case match)", side, QStringLiteral("OUTER"), 5, 2},
        {"not an option", side, QStringLiteral("middle"), 5, 255},
        {"empty text", side, QString(), 5, 255},
        {"integer", side, QVariant(0), 5, 1},
        {"integer wildcard 254", side, QVariant(254), 5, 255},
        {"integer 255 wraps", side, QVariant(255), 5, 0},
        {"double between the options", copper, QVariant(0.4), 5, 2},
        {"double on the first option", copper, QVariant(0.375), 5, 1},
        {"double above the last", copper, QVariant(0.9), 5, 2},
        {"negative double: the last", copper, QVariant(-1.0), 5, 2},
        {"double in the factor's own code", copper, QVariant(0.375), 30, 1},
        // In micron of copper (35 per oz) the options are 13.125 and 17.5.
        {"double in metric copper weight", copper, QVariant(13.0), 31, 1},
        {"double in metric copper weight, second", copper, QVariant(15.0), 31, 2},
        {"metric units system reads as metric copper", copper, QVariant(15.0), 1, 2},
        {"double without options", empty, QVariant(1.0), 5, 255},
        {"boolean is no key value", side, QVariant(true), 5, 255},
        {"invalid value", side, QVariant(), 5, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The row holds a const reference, so the call works on a copy and the shared factors stay
        // the same for later rows.
        FactorDef factor = row.factor;
        EXPECT_EQ(factor.valueKeyIndex(row.value, row.units), row.key);
    }
}

TEST(FactorKeyIndex, AnUnknownTextLogsItsCheckAndShowsTheStatus)
{
    FactorDef side = optionFactor(QStringLiteral("inner|outer"));
    testsupport::LogCapture log;
    // The key 255 comes back as in the table above, but the miss is also logged twice: as the
    // failed check and as status 876221.
    EXPECT_EQ(side.valueKeyIndex(QStringLiteral("middle"), 5), 255);
    EXPECT_TRUE(log.contains("INTERNAL", "(i > 0) at code/zelk/zelk_factordef"));
    EXPECT_TRUE(log.contains("INTERNAL", "876221"));
}

TEST(FactorCheckValue, RoundsOntoTheOptionsByDirection)
{
    // Options are 1, 2 and 4. The value 3.0 goes to 4 upwards and to 2 downwards; 2.9 is 0.9 from
    // 2 and 1.1 from 4, so the closest is 2. Below the first option the lower neighbour is -1.0,
    // which is returned although it is not in the list, and the value still counts as placed.
    struct Row {
        int direction;
        double value;
        QVariant expected;
    } rows[] = {
        {RoundUp, 3.0, 4.0},         {RoundDown, 3.0, 2.0},    {RoundClosest, 3.0, 4.0}, // a tie goes up
        {RoundClosest, 2.9, 2.0},    {RoundClosest, 3.1, 4.0}, {RoundUp, 1.5, 2.0},
        {RoundDown, 0.5, -1.0}, // below the first option: its lower neighbour
        {RoundUp, 0.5, 1.0},         {RoundUp, 5.0, 4.0},      {RoundDown, 5.0, 4.0},
        {RoundClosest, 5.0, 4.0},    // above the last: the last
        {RoundDown, -2.0, 4.0},      // below -1.0: the last
        {RoundDown, 2.0000004, 2.0}, // within the tolerance of an option
        {RoundUp, -1.0000001, -1.0}, // within the tolerance of the lower start
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(roundDirectionName(row.direction).toStdString() + " " + std::to_string(row.value));
        FactorDef factor = numericFactor(ValueType::Double, Units::NoUnits, QStringLiteral("1|2|4"));
        factor.setRoundDirection(row.direction);
        // Starts as false, so the true expected below must have been set by checkValue.
        bool inOptions = false;
        const QVariant placed = factor.checkValue(QVariant(row.value), inOptions);
        EXPECT_TRUE(inOptions);
        // An invalid QVariant converts to 0.0, so without this stop a missing result would look
        // like a wrongly rounded number.
        ASSERT_TRUE(placed.isValid());
        EXPECT_DOUBLE_EQ(placed.toDouble(), row.expected.toDouble());
    }
}

TEST(FactorCheckValue, TextsIntegersAndFactorsWithoutOptions)
{
    FactorDef side = optionFactor(QStringLiteral("inner|outer"));
    bool inOptions = true;
    // The match ignores case, but the value comes back in the spelling given, not in that of the
    // option.
    EXPECT_EQ(side.checkValue(QStringLiteral("OUTER"), inOptions), QVariant(QStringLiteral("OUTER")));
    EXPECT_TRUE(inOptions);
    EXPECT_FALSE(side.checkValue(QStringLiteral("middle"), inOptions).isValid());
    EXPECT_FALSE(inOptions);
    // An integer is returned unchanged yet reported as not in the options, whereas an unknown text
    // gives an invalid value. A caller therefore has to look at the flag as well as at the value.
    EXPECT_EQ(side.checkValue(QVariant(7), inOptions), QVariant(7));
    EXPECT_FALSE(inOptions);

    FactorDef none = numericFactor(ValueType::Double, Units::NoUnits, QString());
    EXPECT_FALSE(none.checkValue(QVariant(1.0), inOptions).isValid());
    EXPECT_FALSE(inOptions);

    // A numeric factor needs a rounding direction to place a value between two options.
    FactorDef text = optionFactor(QStringLiteral("1|2"));
    // An options factor starts without a rounding direction, shown as -1. That is why 1.5 cannot
    // be placed between 1 and 2 below, while 2.0 hits an option and needs no direction.
    EXPECT_EQ(text.roundDirection(), -1);
    testsupport::LogCapture log;
    EXPECT_FALSE(text.checkValue(QVariant(1.5), inOptions).isValid());
    EXPECT_TRUE(log.contains("ERROR", ""));
    EXPECT_DOUBLE_EQ(text.checkValue(QVariant(2.0), inOptions).toDouble(), 2.0);
}

TEST(FactorOptions, SetOptionsFormatsChecksAndMarksChanges)
{
    // Each row offers values to a factor that holds the option 1 and the range 0 to 10. For
    // numbers, blanks are removed even inside an entry, so "1 0" becomes 10; option texts keep
    // theirs. The range is tested after conversion: 508 in units 3 is 508 / 25.4 = 20 in units 2
    // and is refused, but the message names 508 as entered. Copper weight divides by 35, so 17.5
    // is stored as 0.5.
    struct Row {
        const char* what;
        int valueType;
        int factorUnits;
        QStringList values;
        int units;
        const char* stored; // nullptr: refused
        const char* message;
    } rows[] = {
        {"numbers in range", ValueType::Double, 5, {"2", "5"}, 5, "2|5", ""},
        {"blanks and empty entries dropped", ValueType::Double, 5, {" 2 ", "", "1 0"}, 5, "2|10", ""},
        {"out of range",
         ValueType::Double,
         5,
         {"2", "20"},
         5,
         nullptr,
         "The following values entered are out of the factors defined range: 20"},
        {"two out of range",
         ValueType::Double,
         5,
         {"-1", "5", "30"},
         5,
         nullptr,
         "The following values entered are out of the factors defined range: -1;30"},
        {"an unsorted list of a units factor is sorted", ValueType::DoubleUnits, 2, {"5", "1", "3"}, 2, "1|3|5", ""},
        {"a Double list keeps its order", ValueType::Double, 5, {"5", "1"}, 5, "5|1", ""},
        {"converted into the factor's units", ValueType::DoubleUnits, 2, {"254"}, 3, "10", ""},
        {"out of range reported in the units given",
         ValueType::DoubleUnits,
         2,
         {"508"},
         3,
         nullptr,
         "The following values entered are out of the factors defined range: 508"},
        {"copper weight given in the metric system", ValueType::DoubleUnits, 30, {"17.5"}, 1, "0.5", ""},
        {"texts as they are", ValueType::OptionsType, 5, {"a b", "", "C"}, 5, "a b|C", ""},
        {"nothing numeric", ValueType::Double, 5, {""}, 5, nullptr, "Empty Value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FactorDef factor = numericFactor(row.valueType, row.factorUnits, QStringLiteral("1"), 0.0, 10.0);
        // A new factor already carries its change marks, so they are cleared; otherwise the mark
        // tested below would be set before setOptions ran.
        factor.setChanged(false);
        QString message = QStringLiteral("old");
        const QStringList taken = factor.setOptions(row.values, row.units, message);
        if (row.stored) {
            EXPECT_EQ(taken.join(QLatin1Char('|')).toStdString(), row.stored);
            EXPECT_EQ(factor.getOptions().toStdString(), row.stored);
            EXPECT_TRUE(factor.isOptionsChanged());
        } else {
            EXPECT_TRUE(taken.isEmpty());
            // A refusal is all or nothing: for 2 and 20 the valid 2 is not taken over either, and
            // the earlier list stays.
            EXPECT_EQ(factor.getOptions(), QStringLiteral("1"));
            EXPECT_FALSE(factor.isOptionsChanged());
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(row.message))) << message.toStdString();
    }
}

TEST(FactorOptions, TheSameListIsNoChangeAndANonNumberIsRaised)
{
    FactorDef factor = numericFactor(ValueType::Double, Units::NoUnits, QStringLiteral("1|2"), 0.0, 10.0);
    factor.setChanged(false);
    QString message;
    // The list already stored gives an empty result too, so an empty return alone does not tell a
    // refusal from an unchanged list.
    EXPECT_TRUE(factor.setOptions({QStringLiteral("1"), QStringLiteral("2")}, 5, message).isEmpty());
    EXPECT_FALSE(factor.isOptionsChanged());
    // A text that is no number raises an exception instead of filling the message as an
    // out-of-range number does. The stored list is still the old one afterwards.
    EXPECT_THROW(factor.setOptions({QStringLiteral("1"), QStringLiteral("two")}, 5, message), InternalException);
    EXPECT_EQ(factor.getOptions(), QStringLiteral("1|2"));
}

TEST(FactorOptions, ValidateValueTextRejectsOutsideTheRangeOnly)
{
    FactorDef factor = numericFactor(ValueType::Double, Units::NoUnits, QStringLiteral("1"), 0.0, 10.0);
    QStringList bad;
    // The third argument collects just the refused entries, so 2 is not in it. A later call that
    // passes empties it again.
    EXPECT_FALSE(factor.validateValueText({QStringLiteral("2"), QStringLiteral("20")}, 5, bad));
    EXPECT_EQ(bad, QStringList{QStringLiteral("20")});
    EXPECT_TRUE(factor.validateValueText({QStringLiteral("0"), QStringLiteral("10")}, 5, bad)); // inclusive
    EXPECT_TRUE(bad.isEmpty());
    EXPECT_FALSE(factor.validateValueText({QString()}, 5, bad));
    EXPECT_EQ(bad, QStringList{QStringLiteral("Empty Value")});
    // An empty list fails like a list with one empty entry; there must be at least one number.
    EXPECT_FALSE(factor.validateValueText({}, 5, bad));
    // Only numeric factors are checked.
    FactorDef text = optionFactor(QStringLiteral("a"));
    bad = QStringList{QStringLiteral("kept")};
    // Even an empty entry passes for a text factor, and the preset "kept" shows that the list of
    // refused entries is not touched on this path.
    EXPECT_TRUE(text.validateValueText({QString()}, 5, bad));
    EXPECT_EQ(bad, QStringList{QStringLiteral("kept")});
}

TEST(FactorOptions, OptionsInUnitsConvertOnlyFactorsWithUnits)
{
    // With 25.4 micron to the mil, 10 gives 254 and 12.5 gives 317.5; in inches they become 0.01
    // and 0.0125. Asking for NoUnits returns the numbers as stored.
    FactorDef mil = numericFactor(ValueType::DoubleUnits, Units::Mil, QStringLiteral("0|10|12.5"));
    EXPECT_EQ(mil.getOptionsInUnits(Units::Micron, 6), (QStringList{"0", "254", "317.5"}));
    EXPECT_EQ(mil.getOptionsInUnits(Units::Inch, 4), (QStringList{"0", "0.01", "0.0125"}));
    EXPECT_EQ(mil.getOptionsInUnits(Units::NoUnits, 6), (QStringList{"0", "10", "12.5"}));
    FactorDef ratio = numericFactor(ValueType::Double, Units::NoUnits, QStringLiteral("1.50|2"));
    // A factor without units returns its stored texts, so 1.50 keeps its trailing zero instead of
    // being read and formatted anew.
    EXPECT_EQ(ratio.getOptionsInUnits(Units::Micron, 6), (QStringList{"1.50", "2"}));
    FactorDef none = numericFactor(ValueType::Double, Units::NoUnits, QString());
    EXPECT_TRUE(none.getOptionsInUnits(5, 6).isEmpty());
}

TEST(FactorTexts, DescriptionAndDisplayNameMustBeAscii)
{
    FactorDef factor = optionFactor(QStringLiteral("a"));
    // Clears the marks set at construction, so that isDescriptionChanged below reflects just the
    // calls made here.
    factor.setChanged(false);
    QString message;
    // A refused text leaves both the description and its change mark as they were, and the reason
    // goes into the message.
    EXPECT_FALSE(factor.setDescription(QStringLiteral("Gr\u00f6\u00dfe"), message));
    EXPECT_EQ(message, QStringLiteral("Only ASCII Characters are permitted to be used"));
    EXPECT_TRUE(factor.getDescription().isEmpty());
    EXPECT_FALSE(factor.isDescriptionChanged());
    EXPECT_TRUE(factor.setDescription(QStringLiteral("Side"), message));
    EXPECT_TRUE(factor.isDescriptionChanged());
    // Setting the same text again also returns false, so the result means "changed" rather than
    // "accepted".
    EXPECT_FALSE(factor.setDescription(QStringLiteral("Side"), message));

    // As long as no display name is set, the internal name is given in its place.
    EXPECT_EQ(factor.getDisplayName(), QStringLiteral("LayerSide"));
    EXPECT_FALSE(factor.setDisplayName(QStringLiteral("\u00c4"), message));
    EXPECT_TRUE(factor.setDisplayName(QStringLiteral("Layer side"), message));
    EXPECT_EQ(factor.getDisplayName(), QStringLiteral("Layer side"));
}

TEST(FactorValues, DontCareValuesAndValidValues)
{
    FactorDef factor = numericFactor(ValueType::Double, Units::NoUnits, QStringLiteral("1|2"));
    // The list is separated by "|". Texts are compared without regard to case, so "any" matches
    // Any, and a double is compared by number, so 0.0 matches the entry 0.
    factor.setDontCareValue(QStringLiteral("*|Any|0"));
    EXPECT_TRUE(factor.isDontCareValue(QStringLiteral("any")));
    EXPECT_TRUE(factor.isDontCareValue(QStringLiteral("*")));
    EXPECT_FALSE(factor.isDontCareValue(QStringLiteral("none")));
    EXPECT_TRUE(factor.isDontCareValue(QVariant(0.0)));
    EXPECT_FALSE(factor.isDontCareValue(QVariant(1.0)));
    EXPECT_FALSE(factor.isDontCareValue(QVariant(0))); // integers never

    // A numeric factor accepts a number that is not among its options: 3.5 passes although the
    // list is 1 and 2.
    EXPECT_TRUE(factor.isValidValue(QStringLiteral("3.5"), 5));
    EXPECT_FALSE(factor.isValidValue(QStringLiteral("x"), 5));
    FactorDef side = optionFactor(QStringLiteral("inner|outer"));
    EXPECT_TRUE(side.isValidValue(QStringLiteral("outer"), 5));
    // Case counts here, unlike in checkValue and valueKeyIndex, which both take "OUTER" for outer.
    EXPECT_FALSE(side.isValidValue(QStringLiteral("Outer"), 5));
    // A length is valid within the range, given in any length units.
    FactorDef mil = numericFactor(ValueType::DoubleUnits, Units::Mil, QStringLiteral("0|100"), 0.0, 100.0);
    // 2540 micron are exactly 100 mil, and the upper limit itself is valid; 2541 micron are about
    // 100.04 mil and fall outside.
    EXPECT_TRUE(mil.isValidValue(QStringLiteral("2540"), Units::Micron));
    EXPECT_FALSE(mil.isValidValue(QStringLiteral("2541"), Units::Micron));
    EXPECT_FALSE(mil.isValidValue(QStringLiteral("-1"), Units::Mil));

    // The text becomes a number but is not converted, although the two units differ, because a
    // Double factor has no units. The mil factor below does convert: 10 times 25.4 is 254.
    EXPECT_EQ(factor.valueInUnits(QVariant(QStringLiteral("2.5")), 2, 3), QVariant(2.5));
    EXPECT_DOUBLE_EQ(mil.valueInUnits(QVariant(10.0), Units::Mil, Units::Micron).toDouble(), 254.0);
    EXPECT_EQ(side.valueInUnits(QStringLiteral("inner"), 2, 3), QVariant(QStringLiteral("inner")));
}

TEST(FactorNames, EvaluationMethodsAndRoundingDirections)
{
    EXPECT_EQ(evalMethodName(3), QStringLiteral("Area Analysis"));
    EXPECT_EQ(evalMethodName(4), QStringLiteral("Subclass"));
    // A code without a name gives an empty text, while a name without a code gives -1.
    EXPECT_TRUE(evalMethodName(6).isEmpty());
    // Two names lead to code 4, but evalMethodName answers Subclass for it, so a name read in need
    // not come back the same.
    EXPECT_EQ(evalMethodFromName(QStringLiteral("DETALIZATION")), 4);
    EXPECT_EQ(evalMethodFromName(QStringLiteral("Subclass")), 4);
    // Names are matched with their case; "up" fails in the same way below.
    EXPECT_EQ(evalMethodFromName(QStringLiteral("calculate")), -1);
    EXPECT_EQ(roundDirectionName(3), QStringLiteral("N/A"));
    EXPECT_EQ(roundDirectionFromName(QStringLiteral("Closest")), 2);
    EXPECT_EQ(roundDirectionFromName(QStringLiteral("up")), -1);
    EXPECT_EQ(FactorDef::oldFactorNameOfAttribute(QStringLiteral(".copper_weight")), QStringLiteral("Copper"));
    EXPECT_EQ(FactorDef::oldFactorNameOfAttribute(QStringLiteral(".layer_hdi_type")),
              QStringLiteral("LayerTechnology"));
    EXPECT_TRUE(FactorDef::oldFactorNameOfAttribute(QStringLiteral("copper")).isEmpty());
    EXPECT_EQ(oldFactorAttributeName(QStringLiteral(".layer_hdi_type")), QStringLiteral("LayerTechnology"));
    // The lookup runs one way, from the attribute name to the old factor name; an old name as
    // input finds nothing.
    EXPECT_TRUE(oldFactorAttributeName(QStringLiteral("Copper")).isEmpty());
}

TEST(FactorConstruction, FullConstructorSetsTheDerivedParts)
{
    // Given the integer codes, the constructor also fills the matching texts for units, entity and
    // method. For an attribute factor the internal name doubles as the attribute name.
    const FactorDef a(FactorDef::UserDefined, EvaluationMethod::EvaluationMethodAttribute,
                      QStringLiteral(".copper_weight"), ValueType::DoubleUnits, true, Units::CopperOzPerSqFt,
                      EntityType::EntityLayer);
    EXPECT_EQ(a.getKvfppAttributeName(), QStringLiteral(".copper_weight"));
    EXPECT_EQ(a.data().mUnits, QStringLiteral("oz/ft^2"));
    EXPECT_EQ(a.data().mEntity, QStringLiteral("Layer"));
    EXPECT_EQ(a.data().mExtractMethod, QStringLiteral("Attribute"));
    EXPECT_EQ(a.data().mRounding, QStringLiteral("Up"));
    EXPECT_EQ(a.getConditionType(), QStringLiteral("="));
    // A new factor counts as changed throughout, which is why other tests call setChanged(false)
    // before they look at a mark.
    EXPECT_TRUE(a.isDescriptionChanged() && a.isDisplayNameChanged() && a.isOptionsChanged() && a.isRoundingChanged());
    const FactorDef b(FactorDef::UserDefined, EvaluationMethod::EvaluationMethodAttribute, QStringLiteral("t"),
                      ValueType::Text, true, Units::NoUnits, EntityType::EntityJob);
    // A text cannot be rounded, so the rounding reads N/A and its change mark stays off, in
    // contrast to the numeric factor above.
    EXPECT_EQ(b.data().mRounding, QStringLiteral("N/A"));
    EXPECT_FALSE(b.isRoundingChanged());
    // Each construction draws a higher id, but a copy keeps the id of its source, so an id does
    // not identify one single object.
    EXPECT_GT(b.getId(), a.getId());
    const FactorDef copy = b;
    EXPECT_EQ(copy.getId(), b.getId());
    const FactorDef plain;
    EXPECT_EQ(plain.getUnits(), 5);
    EXPECT_EQ(plain.roundDirection(), -1);
    EXPECT_EQ(plain.getKindCode(), 0);
}

// ---- The stored form

using factortest::factorXml;
using factortest::property;
using factortest::readScratch;

TEST(FactorStoredForm, ReadsItsPropertiesAndDerivesKindAndUnits)
{
    FactorDef* factor = nullptr;
    // The properties come in no particular order, with the value type last, so the results below
    // must not depend on their sequence.
    ASSERT_EQ(readScratch(factorXml(property("mInternalName", "MinArPth") + property("mOptions", "0|5|100") +
                                    property("mUnits", "mil") + property("mExtractMethod", "Calculate") +
                                    property("mEntity", "Step") + property("mRounding", "Down") +
                                    property("mIsUserFactor", "true") + property("mMax", "100") +
                                    property("mValueType", "DoubleUnits")),
                          factor),
              0);
    EXPECT_EQ(factor->getInternalName(), QStringLiteral("MinArPth"));
    EXPECT_EQ(factor->getValueType(), ValueType::DoubleUnits);
    // The kind follows from the method Calculate; the user-factor property sets its own flag and
    // does not turn the kind into UserDefined.
    EXPECT_EQ(factor->getKindCode(), FactorDef::Calculated);
    EXPECT_EQ(factor->getUnits(), Units::Mil);
    EXPECT_EQ(factor->getMax(), 100.0);
    EXPECT_TRUE(factor->isUserFactor());
    EXPECT_EQ(factor->getEvalMethod(), EvaluationMethod::EvaluationMethodCalculate);

    // The scratch factor starts afresh at every request.
    const int firstId = factor->getId();
    // This read leaves out the options, so the empty list below shows that nothing remains of
    // 0|5|100 from the first read.
    ASSERT_EQ(readScratch(factorXml(property("mInternalName", "Copper") + property("mEntity", "Layer") +
                                    property("mExtractMethod", "Attribute") + property("mValueType", "Text")),
                          factor),
              0);
    EXPECT_NE(factor->getId(), firstId);
    EXPECT_TRUE(factor->getOptions().isEmpty());
    // The old factor name Copper is translated back to its attribute name, the reverse of
    // oldFactorNameOfAttribute.
    EXPECT_EQ(factor->getKvfppAttributeName(), QStringLiteral(".copper_weight"));
    EXPECT_EQ(factor->getKindCode(), FactorDef::UserDefined);
    EXPECT_TRUE(factor->isUserFactor());
}

TEST(FactorStoredForm, NumericOptionsThatDoNotAscendFailTheRead)
{
    // Numeric options must rise strictly: 1|1|2 fails on the equal pair and 1|3|2 on the step
    // down. A single number has no neighbour to compare with, and b|a passes because texts of an
    // Options factor are not ordered.
    struct Row {
        const char* options;
        const char* valueType;
        int status;
    } rows[] = {
        {"1|1|2", "Double", 876001}, {"1|3|2", "DoubleUnits", 876001}, {"1|2|3", "Double", 0}, {"b|a", "Options", 0},
        {"5", "Double", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        testsupport::LogCapture log;
        FactorDef* factor = nullptr;
        EXPECT_EQ(readScratch(factorXml(property("mInternalName", "N") + property("mOptions", row.options) +
                                        property("mValueType", row.valueType)),
                              factor),
                  row.status);
        // The text exactly as the host's logs know it, the place on a line of its own.
        const std::vector<std::string> lines = log.texts("NONE");
        const auto found =
            std::find(lines.begin(), lines.end(), std::string("Numeric Factor Range not ascending = ") + row.options);
        // Ties the log line to the status in both directions: it must be there when the read fails
        // and be absent when it succeeds.
        EXPECT_EQ(found != lines.end(), row.status != 0) << log.allLines();
        if (found != lines.end()) {
            // The place is expected in the entry after the message, so that entry has to exist
            // before it is read.
            ASSERT_NE(found + 1, lines.end());
            // With start position 0, rfind can match at the beginning alone, which makes this a
            // test for the prefix.
            EXPECT_EQ((found + 1)->rfind("  at ", 0), 0u) << *(found + 1);
        }
    }
}

TEST(FactorStoredForm, ConcreteKindsByKindEntityAndMethod)
{
    // The class depends on method, entity and, for calculated factors, the name: LayerSide and
    // MinArPth share a method but give different classes. An unknown calculated name or a Subclass
    // factor gives no object and a warning, and an attribute factor on the Generic entity gives no
    // object either.
    struct Row {
        const char* name;
        const char* method;
        const char* entity;
        const char* kind; // expected class, "" for none
        const char* log;  // a WARNING that must be written, or ""
    } rows[] = {
        {"LayerSide", "Calculate", "Layer", "LayerSideFactorDef", ""},
        {"MinArPth", "Calculate", "Step", "DistStepPropertyFactorDef", ""},
        {"Vanished", "Calculate", "Step", "", "Calculated factor <Vanished> is obsolete"},
        {"AssemblyProcessMapAreas", "Area Analysis", "Area", "AreaFactorDef", ""},
        {"MinArVia", "Summary", "Summary", "SummaryAttrFactorDef", ""},
        {".producibility_level", "Attribute", "Job", "EntityAttrFactorDef", ""},
        {".pad_usage", "Attribute", "Feature", "EntityAttrFactorDef", ""},
        {"old_subclass", "Subclass", "Generic", "", "Subclass factor <old_subclass> is obsolete"},
        {"odd", "Attribute", "Generic", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FactorDef* read = nullptr;
        ASSERT_EQ(readScratch(factorXml(property("mInternalName", row.name) + property("mExtractMethod", row.method) +
                                        property("mEntity", row.entity) + property("mValueType", "Options")),
                              read),
                  0);
        // Opened after the read, so the log holds what createConcrete writes and not the lines of
        // readScratch.
        testsupport::LogCapture log;
        // createConcrete hands over a new object that the caller must delete, or null if there is
        // no class for the definition.
        std::unique_ptr<FactorDef> concrete(read->createConcrete());
        const std::string kind = row.kind;
        if (kind.empty()) {
            EXPECT_EQ(concrete, nullptr);
        } else {
            ASSERT_NE(concrete, nullptr);
            const FactorDef& made = *concrete;
            // typeid on a reference to a polymorphic object names its dynamic class. The text of
            // name() differs between compilers and may be decorated, so the class name is searched
            // for within it.
            EXPECT_NE(std::string(typeid(made).name()).find(kind), std::string::npos) << typeid(made).name();
            EXPECT_EQ(concrete->getInternalName().toStdString(), row.name);
        }
        if (*row.log) {
            EXPECT_TRUE(log.contains("WARNING", row.log));
        }
    }
}

TEST(FactorStoredForm, AConcreteCopyDerivesItsIntegersAndAnAreaGetsAnOption)
{
    FactorDef* read = nullptr;
    ASSERT_EQ(readScratch(factorXml(property("mInternalName", "Areas") + property("mExtractMethod", "Area Analysis") +
                                    property("mEntity", "Area") + property("mRounding", "Closest") +
                                    property("mValueType", "TextOptions")),
                          read),
              0);
    EXPECT_EQ(read->roundDirection(), -1); // the scratch factor keeps only the texts
    std::unique_ptr<FactorDef> area(read->createConcrete());
    ASSERT_NE(area, nullptr);
    // The stored form gave no options, so the "*" was added while the concrete area factor was
    // made.
    EXPECT_EQ(area->getOptions(), QStringLiteral("*"));
    // Making the concrete factor turns the stored text Closest into its code, which the scratch
    // factor still showed as -1.
    EXPECT_EQ(area->roundDirection(), RoundClosest);
    EXPECT_EQ(area->getEntityType(), EntityType::EntityArea);
    EXPECT_EQ(area->getSupportedEntityTypes(), QStringList{QStringLiteral("Area")});
    QVariant value(1);
    // An area factor gives no value through evaluate, even when a valid one is passed in.
    EXPECT_FALSE(area->evaluate(value, 1, 5).isValid());
    // createConcrete also works on a factor that is already concrete; the result has the same
    // class and the same id.
    std::unique_ptr<FactorDef> clone(area->createConcrete());
    EXPECT_NE(dynamic_cast<AreaFactorDef*>(clone.get()), nullptr);
    EXPECT_EQ(clone->getId(), area->getId());

    // An area factor whose method is not the area analysis is inconsistent.
    AreaFactorDef odd(QStringLiteral("odd"), ValueType::TextOptionsType, true, 5, EntityType::EntityArea);
    // Changing the method after construction makes it contradict the class. The entity type is
    // then -1 and the list of supported types empty, and the log names the method that was
    // expected.
    odd.setEvalMethod(EvaluationMethod::EvaluationMethodAttribute);
    testsupport::LogCapture log;
    EXPECT_EQ(odd.getEntityType(), -1);
    EXPECT_TRUE(odd.getSupportedEntityTypes().isEmpty());
    EXPECT_TRUE(log.contains("INTERNAL", "EvaluationMethodArea"));
}

} // namespace
