#include "Units.h"

#include "gen_base_low.h"

namespace UlmarGenerics {
namespace Units {

namespace {

enum class System { None, Imperial, Metric };

struct UnitRow {
    int code;
    const char* name;
    System system;
    // Size of one unit: lengths in pix (1/10160000 inch, so every length is a whole number of
    // them), copper weights in micron of copper. 0 for the codes that are no units themselves.
    double size;
};

// Copper weight of 1 oz/ft^2 as foil thickness: the nominal 35 micron of the foil trade.
constexpr double kCopperMicronPerOz = 35.0;

constexpr UnitRow kUnits[] = {
    {Inch, "inch", System::Imperial, 10160000.0},
    {Millimeter, "mm", System::Metric, 400000.0},
    {Mil, "mil", System::Imperial, 10160.0},
    {Micron, "micron", System::Metric, 400.0},
    {Pix, "pix", System::None, 1.0},
    {NoUnits, "", System::None, 0.0},
    {CopperOzPerSqFt, "oz/ft^2", System::Imperial, kCopperMicronPerOz},
    {CopperMicron, "micron Cu", System::Metric, 1.0},
    {ImperialPage, "", System::Imperial, 0.0},
    {MetricPage, "", System::Metric, 0.0},
};

const UnitRow* rowOf(int code)
{
    for (const UnitRow& row : kUnits)
        if (row.code == code)
            return &row;
    return nullptr;
}

System systemOf(int code)
{
    const UnitRow* row = rowOf(code);
    return row ? row->system : System::None;
}

// Reads a code in a copper-weight context; -1 when it has no copper meaning.
int asCopper(int code)
{
    if (isCopperUnits(code))
        return code;
    switch (systemOf(code)) {
    case System::Imperial:
        return CopperOzPerSqFt;
    case System::Metric:
        return CopperMicron;
    default:
        return -1;
    }
}

// Reads a code in a length context; -1 when it has no length meaning.
int asLength(int code)
{
    if (isLengthUnits(code))
        return code;
    if (code == ImperialPage)
        return Mil;
    if (code == MetricPage)
        return Micron;
    return -1;
}

// The pair of real units a conversion from a to b works between; false when it leaves values
// unchanged.
bool resolve(int a, int b, int& from, int& to)
{
    if (a == b || a == NoUnits || b == NoUnits)
        return false;
    if (isCopperUnits(a) || isCopperUnits(b)) {
        from = asCopper(a);
        to = asCopper(b);
    } else {
        from = asLength(a);
        to = asLength(b);
    }
    return from >= 0 && to >= 0;
}

} // namespace

bool isLengthUnits(int code) { return code >= Inch && code <= Pix; }

bool isCopperUnits(int code) { return code == CopperOzPerSqFt || code == CopperMicron; }

double units2Units(double value, int from, int to)
{
    int a = 0;
    int b = 0;
    if (!resolve(from, to, a, b) || a == b)
        return value;
    const double sizeFrom = rowOf(a)->size;
    const double sizeTo = rowOf(b)->size;
    // One rounding: multiply by a whole ratio, or divide by one, whichever is the larger side.
    return sizeFrom >= sizeTo ? value * (sizeFrom / sizeTo) : value / (sizeTo / sizeFrom);
}

double GenUlmarConvertUnits(double value, int from, int to) { return units2Units(value, from, to); }

QString GenUlmarNotification(int a, int b)
{
    if (a == NoUnits || b == NoUnits)
        return QString();
    int from = 0;
    int to = 0;
    // Without a conversion the values stay in units a.
    return enum2Name(resolve(a, b, from, to) ? to : a);
}

QString toNotification(int code)
{
    const int length = asLength(code);
    return enum2Name(length >= 0 ? length : code);
}

QString enum2Name(int code)
{
    const UnitRow* row = rowOf(code);
    return row ? QString::fromLatin1(row->name) : QString();
}

int name2Enum(const QString& name)
{
    const QString text = name.trimmed();
    if (text.isEmpty())
        return NoUnits;
    for (const UnitRow& row : kUnits)
        if (*row.name && text.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return row.code;
    // The short form callers show for "oz/ft^2".
    if (text.compare(QLatin1String("oz"), Qt::CaseInsensitive) == 0)
        return CopperOzPerSqFt;
    gen__log_write("WARNING", "Unknown units name \"%s\" read as no units\n", text.toUtf8().constData());
    return NoUnits;
}

int translateUnitType(int system, int units)
{
    if (system != Imperial && system != Metric)
        return units;
    const bool metric = system == Metric;
    switch (units) {
    case Inch:
    case Millimeter:
        return metric ? Millimeter : Inch;
    case Mil:
    case Micron:
    case Pix:
        return metric ? Micron : Mil;
    case CopperOzPerSqFt:
    case CopperMicron:
        return metric ? CopperMicron : CopperOzPerSqFt;
    case ImperialPage:
    case MetricPage:
        return metric ? MetricPage : ImperialPage;
    default:
        return units;
    }
}

QString GenUlmarRemoveTrailingZeros(const QString& number)
{
    const QString text = number.trimmed();
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return text;
    // Only a plain decimal number is touched: optional sign, digits, one point, digits.
    bool hasDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128)
            hasDigit = true;
        else if (i == point || (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            continue;
        else
            return text;
    }
    if (!hasDigit)
        return text;
    qsizetype end = text.size();
    while (end > point + 1 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    if (end == point + 1)
        --end;
    QString result = text.left(end);
    // What is left of "-0.000" or ".000" is no number text of its own.
    bool allZero = true;
    for (const QChar c : result)
        if (c.isDigit() && c != QLatin1Char('0'))
            allZero = false;
    if (allZero)
        return QStringLiteral("0");
    return result;
}

} // namespace Units
} // namespace UlmarGenerics
