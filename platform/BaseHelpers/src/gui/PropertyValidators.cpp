// The property classes' Qt Gui part: the validator a value editor checks its texts with.
#include <QDoubleValidator>
#include <QLocale>

#include <limits>

#include "Properties.h"
#include "Units.h"

namespace UlmarGenerics {
namespace Properties {

QValidator* DoubleProperty::inputValidator(int units, int decimals, QObject* parent) const
{
    // The open ends of the range stay open rather than overflowing in the conversion.
    const double bottom =
        mMin == std::numeric_limits<double>::lowest() ? mMin : Units::units2Units(mMin, mUnits, units);
    const double top = mMax == std::numeric_limits<double>::max() ? mMax : Units::units2Units(mMax, mUnits, units);
    auto* validator = new QDoubleValidator(bottom, top, decimals, parent);
    validator->setNotation(QDoubleValidator::StandardNotation);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    validator->setLocale(c);
    return validator;
}

} // namespace Properties
} // namespace UlmarGenerics
