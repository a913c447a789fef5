// The units table: conversions, notations, names both ways, systems, trailing zeros.
#include <gtest/gtest.h>

#include <cmath>

#include "QtPrinters.h"
#include "TestSupport.h"
#include "Units.h"

using namespace UlmarGenerics::Units;

namespace {

// Converts each row through units2Units and checks that GenUlmarConvertUnits gives exactly the
// same number, so the two cannot drift apart.
TEST(Units, ConversionsBetweenCodes)
{
    struct Row {
        double value;
        int from;
        int to;
        double expected;
    };
    // The factors in the rows depend on each other: 10160 pix to a mil times 1000 mil to an inch
    // are the 10160000 pix to an inch. One ounce of copper is 35 micron, so 17.5 micron give 0.5,
    // and Mil against a copper weight is read as ounces, which leaves 2 as 2.
    const Row rows[] = {
        // lengths
        {1, Inch, Millimeter, 25.4},
        {25.4, Millimeter, Inch, 1},
        {1.5, Inch, Mil, 1500},
        {5, Mil, Inch, 0.005},
        {1, Millimeter, Micron, 1000},
        {1, Mil, Micron, 25.4},
        {1000, Mil, Millimeter, 25.4},
        {10160000, Pix, Inch, 1},
        {1, Mil, Pix, 10160},
        // equal codes and no units are never converted, whatever the value
        {0.123456789, Mil, Mil, 0.123456789},
        {7, CopperOzPerSqFt, CopperOzPerSqFt, 7},
        {7, NoUnits, Inch, 7},
        {7, Inch, NoUnits, 7},
        {7, ImperialPage, ImperialPage, 7},
        // copper weights, with the length codes read as the copper weight of their system
        {1, CopperOzPerSqFt, CopperMicron, 35},
        {17.5, CopperMicron, CopperOzPerSqFt, 0.5},
        {2, CopperOzPerSqFt, Micron, 70},
        {2, CopperOzPerSqFt, Mil, 2},
        {0.5, Inch, CopperOzPerSqFt, 0.5},
        {35, Millimeter, CopperOzPerSqFt, 1},
        {1, CopperOzPerSqFt, MetricPage, 35},
        {3, CopperOzPerSqFt, Pix, 3}, // pix has no copper meaning
        // pages are the display lengths of their system
        {0.005, Inch, ImperialPage, 5},
        {1, Millimeter, MetricPage, 1000},
        {5, ImperialPage, Inch, 0.005},
        {25.4, MetricPage, ImperialPage, 1},
        // codes outside the table leave the value alone
        {9, Inch, 42, 9},
        {9, -1, Mil, 9},
    };
    for (const Row& row : rows) {
        const double got = units2Units(row.value, row.from, row.to);
        // The tolerance grows with the expected value, because the results range from 0.005 to
        // over ten thousand and a fixed one would be too loose for the small ones.
        EXPECT_NEAR(got, row.expected, std::abs(row.expected) * 1e-12)
            << row.value << " from " << row.from << " to " << row.to;
        EXPECT_EQ(GenUlmarConvertUnits(row.value, row.from, row.to), got);
    }
}

// Takes every pair of the five length codes, a code with itself included, and requires that
// converting there and back returns the value but for rounding.
TEST(Units, LengthsConvertThereAndBack)
{
    const int codes[] = {Inch, Millimeter, Mil, Micron, Pix};
    for (const int a : codes)
        for (const int b : codes)
            for (const double v : {0.001, 0.1, 3.0, 12.7, 1e6}) {
                const double back = units2Units(units2Units(v, a, b), b, a);
                EXPECT_NEAR(back, v, v * 1e-14) << v << " " << a << "->" << b;
            }
}

TEST(Units, NamesBothWays)
{
    struct Row {
        int code;
        const char* name;
    };
    const Row rows[] = {{Inch, "inch"},
                        {Millimeter, "mm"},
                        {Mil, "mil"},
                        {Micron, "micron"},
                        {Pix, "pix"},
                        {CopperOzPerSqFt, "oz/ft^2"},
                        {CopperMicron, "micron Cu"}};
    for (const Row& row : rows) {
        EXPECT_EQ(enum2Name(row.code), row.name);
        EXPECT_EQ(name2Enum(row.name), row.code) << row.name;
        // Names are read in any case, and the line after the loop adds blanks around the name.
        EXPECT_EQ(name2Enum(QString::fromLatin1(row.name).toUpper()), row.code) << row.name;
    }
    EXPECT_EQ(name2Enum(" Inch "), Inch);
    EXPECT_EQ(name2Enum("oz"), CopperOzPerSqFt); // the form shown for oz/ft^2
    // The page codes have no name of their own although values can be converted to them, and 6 and
    // -1 are no units with a name either. The casts give the list a single element type.
    for (const int unnamed : {int(NoUnits), int(ImperialPage), int(MetricPage), 6, -1})
        EXPECT_TRUE(enum2Name(unnamed).isEmpty()) << unnamed;

    // Starts capturing before the empty name is read: both an empty and an unknown name give
    // NoUnits, but only the unknown one may log a warning. The check for no lines therefore has to
    // stand before "furlong" is read.
    testsupport::LogCapture log;
    EXPECT_EQ(name2Enum(""), NoUnits);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(name2Enum("furlong"), NoUnits);
    EXPECT_TRUE(log.contains("WARNING", "\"furlong\""));
}

TEST(Units, NotationOfValuesShownInOtherUnits)
{
    struct Row {
        int a;
        int b;
        const char* expected;
    };
    // The notation keeps the kind of unit: a copper weight shown in a metric system becomes micron
    // Cu and not micron. If either side has no units, the notation is empty.
    const Row rows[] = {
        {Inch, Inch, "inch"},
        {Inch, Metric, "mm"},
        {Mil, DisplayMetric, "micron"},
        {Inch, ImperialPage, "mil"},
        {CopperOzPerSqFt, DisplayImperial, "oz/ft^2"},
        {CopperOzPerSqFt, DisplayMetric, "micron Cu"},
        {CopperMicron, Imperial, "oz/ft^2"},
        {NoUnits, Inch, ""},
        {Mil, NoUnits, ""},
        {Mil, 42, "mil"}, // not converted: still mil
    };
    for (const Row& row : rows)
        EXPECT_EQ(GenUlmarNotification(row.a, row.b), row.expected) << row.a << " in " << row.b;
    // A notation names the code the value is converted into.
    for (const Row& row : rows) {
        // Rows without a notation, and the one with the unknown code 42, name no unit to convert
        // into and are left out.
        if (*row.expected && row.b != 42) {
            // For example Inch in ImperialPage is shown as "mil", and 1 becomes 1000 by either
            // way. If the two differed, a value would be shown beside the wrong unit.
            EXPECT_EQ(GenUlmarConvertUnits(1.0, row.a, row.b), GenUlmarConvertUnits(1.0, row.a, name2Enum(row.expected)))
                << row.a << " in " << row.b;
        }
    }
    EXPECT_EQ(toNotification(Millimeter), "mm");
    EXPECT_EQ(toNotification(Mil), "mil");
    // The page code has a notation here although enum2Name gives it no name.
    EXPECT_EQ(toNotification(MetricPage), "micron");
    EXPECT_EQ(toNotification(NoUnits), "");
}

TEST(Units, SameKindInTheOtherSystem)
{
    struct Row {
        int system;
        int units;
        int expected;
    };
    // The size of the unit is kept along with its kind: Inch pairs with Millimeter, and Mil with
    // Micron. Pix belongs to neither system and becomes the small unit of the system asked for. An
    // unknown system, here 2, or an unknown code returns the code unchanged.
    const Row rows[] = {{Imperial, Inch, Inch},
                        {Metric, Inch, Millimeter},
                        {Imperial, Millimeter, Inch},
                        {Metric, Mil, Micron},
                        {Imperial, Micron, Mil},
                        {Metric, Pix, Micron},
                        {Imperial, Pix, Mil},
                        {Metric, CopperOzPerSqFt, CopperMicron},
                        {Imperial, CopperMicron, CopperOzPerSqFt},
                        {Metric, ImperialPage, MetricPage},
                        {Metric, NoUnits, NoUnits},
                        {2, Inch, Inch},
                        {Metric, 42, 42}};
    for (const Row& row : rows)
        EXPECT_EQ(translateUnitType(row.system, row.units), row.expected) << row.system << " " << row.units;
}

TEST(Units, TrailingZeros)
{
    struct Row {
        const char* in;
        const char* out;
    };
    // Zeros are cut only behind a decimal point, so 120 stays, and a point left bare goes too.
    // Negative zero loses its sign, and blanks around a number are dropped. A text that is no
    // plain decimal number, such as 1.5e+10, 1.2.0 or a lone point, comes back as it was.
    const Row rows[] = {
        {"1.000000", "1"},  {"0.500000", "0.5"},  {"120", "120"}, {"100.0", "100"},    {"-2.250", "-2.25"},
        {"-0.000000", "0"}, {".500", ".5"},       {"0.000", "0"}, {"  3.10  ", "3.1"}, {"1.5e+10", "1.5e+10"},
        {"1.", "1"},        {"abc.00", "abc.00"}, {"", ""},       {".", "."},          {"1.2.0", "1.2.0"}};
    for (const Row& row : rows)
        EXPECT_EQ(GenUlmarRemoveTrailingZeros(row.in), row.out) << '"' << row.in << '"';
}

} // namespace
