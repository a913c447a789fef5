// What the common factor definition and the factor kinds share.
#pragma once

#include <QString>

#include "kbn_job_model.h"

namespace ZELK::factorcommon {

inline QString generalText(double value) { return QStringLiteral("%1").arg(value, 0, 'g'); }

inline const KbnAttrDef* attributeRecord(void* record) { return static_cast<const KbnAttrDef*>(record); }

} // namespace ZELK::factorcommon
