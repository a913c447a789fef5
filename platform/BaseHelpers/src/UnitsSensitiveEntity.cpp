/*
 * Supplies the default for entities that have no properties to add.
 */
#include "UnitsSensitiveEntity.h"

namespace UlmarGenerics {

UnitsSensitiveEntity::~UnitsSensitiveEntity() = default;

void UnitsSensitiveEntity::getProperties(QList<Properties::BaseProperty*>&, Properties::PropertyCallbacksData*) {}

} // namespace UlmarGenerics
