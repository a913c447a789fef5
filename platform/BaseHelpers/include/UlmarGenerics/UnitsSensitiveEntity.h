// An object whose values carry a units code of Units; 5 (no units) unless given.
#pragma once

#include <QList>

#include "UnitsSensitiveEntity_Interface.h"

namespace UlmarGenerics {

namespace Properties {
class BaseProperty;
struct PropertyCallbacksData;
} // namespace Properties

class UnitsSensitiveEntity : public UnitsSensitiveEntity_Interface {
public:
    explicit UnitsSensitiveEntity(int units = 5) : mUnits(units) {}
    ~UnitsSensitiveEntity() override;

    int getUnits() const override { return mUnits; }
    void setUnits(int units) override { mUnits = units; }
    // Appends the object's units-dependent properties; the base has none.
    virtual void getProperties(QList<Properties::BaseProperty*>& properties,
                               Properties::PropertyCallbacksData* callbacks);

private:
    int mUnits;
};

} // namespace UlmarGenerics
