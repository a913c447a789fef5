// The units an editor or a model asks of the host, as a test sets them: 0 imperial, 1 metric.
#pragma once

#include "UnitsSensitiveEntity_Interface.h"

namespace testsupport {

class FixedUnits : public UlmarGenerics::UnitsSensitiveEntity_Interface {
public:
    explicit FixedUnits(int units = 0) : mUnits(units) {}
    int getUnits() const override { return mUnits; }
    void setUnits(int units) override { mUnits = units; }

private:
    int mUnits;
};

} // namespace testsupport
