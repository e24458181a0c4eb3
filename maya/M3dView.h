#pragma once
#include "maya/MApiNamespace.h"

// A viewport. Nothing is drawn on this platform; the type carries the enums
// the drawing interfaces take.
class OPENMAYA_EXPORT M3dView {
 public:
  enum DisplayStyle { kBoundingBox = 0, kFlatShaded, kGouraudShaded, kWireFrame, kPoints };
  enum DisplayStatus {
    kActive = 0,
    kLive,
    kDormant,
    kInvisible,
    kHilite,
    kTemplate,
    kLead,
    kActiveAffected,
    kNoStatus
  };
  M3dView() = default;
};
