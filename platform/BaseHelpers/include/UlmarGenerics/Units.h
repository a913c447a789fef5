// Units codes, their names and conversions; one table for every caller (docs/formats.md).
//
// | code | name        | kind                        | system   |
// |------|-------------|-----------------------------|----------|
// | 0    | "inch"      | length; imperial host units | imperial |
// | 1    | "mm"        | length; metric host units   | metric   |
// | 2    | "mil"       | length; imperial display    | imperial |
// | 3    | "micron"    | length; metric display      | metric   |
// | 4    | "pix"       | length, 1/10160000 inch     | none     |
// | 5    | ""          | no units: never converted   |          |
// | 30   | "oz/ft^2"   | copper weight               | imperial |
// | 31   | "micron Cu" | copper weight (35 per oz)   | metric   |
// | 78   | ""          | imperial page: mil, oz/ft^2 | imperial |
// | 79   | ""          | metric page: micron, Cu     | metric   |
//
// Conversions take codes literally: equal codes, 5 on either side, and codes outside the table
// leave the value unchanged. When one side is a copper weight, a code of the other side that
// has a system is read as the copper weight of that system (so 0 and 2 mean 30, 1 and 3 mean 31);
// otherwise the page codes 78 and 79 are read as mil and micron.
#pragma once

#include <QString>

namespace UlmarGenerics {
namespace Units {

enum UnitsEnum {
    Inch = 0,
    Millimeter = 1,
    Mil = 2,
    Micron = 3,
    Pix = 4,
    NoUnits = 5,
    CopperOzPerSqFt = 30,
    CopperMicron = 31,
    ImperialPage = 78,
    MetricPage = 79,

    // The same codes in their other roles.
    Imperial = 0,        // units system, and the host's imperial units
    Metric = 1,          // units system, and the host's metric units
    DisplayImperial = 2, // values shown with imperial host units
    DisplayMetric = 3,   // values shown with metric host units
};

// value, in units `from`, expressed in units `to`.
double units2Units(double value, int from, int to);
double GenUlmarConvertUnits(double value, int from, int to);

// The notation of values in units a when shown in units b: the name of the units they are
// converted into (see the conversion rules above), the name of a when they are not converted;
// empty when either side is 5.
QString GenUlmarNotification(int a, int b);
// The label of a units code: its name, for the page codes the name of their length units.
QString toNotification(int code);

// Name of a code as written into files; empty for 5 and codes without a name.
QString enum2Name(int code);
// Code of a name, without regard to case (also "oz" for 30); an empty name gives 5, an unknown
// one 5 with a WARNING log line.
int name2Enum(const QString& name);

// The same kind of units in the imperial (0) or metric (1) system: inch <-> mm, mil <-> micron,
// 30 <-> 31, 78 <-> 79; pix goes to mil or micron. Other codes, and other systems, unchanged.
int translateUnitType(int system, int units);

// A number text without the zeros after its decimal point, and without the point when nothing
// is left after it: "1.000000" -> "1", "0.500000" -> "0.5", "-0.000" -> "0". Blanks around the
// text are dropped; integers and texts with an exponent or no digits are kept as they are.
QString GenUlmarRemoveTrailingZeros(const QString& number);

bool isLengthUnits(int code);
bool isCopperUnits(int code);

} // namespace Units
} // namespace UlmarGenerics
