// An object that works in a units code of Units and can be told to change it.
#pragma once

namespace UlmarGenerics {

class UnitsSensitiveEntity_Interface {
public:
    virtual ~UnitsSensitiveEntity_Interface() = default;
    virtual int getUnits() const = 0;
    virtual void setUnits(int units) = 0;
};

} // namespace UlmarGenerics
