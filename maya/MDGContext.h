#pragma once
#include "maya/MApiNamespace.h"

// Evaluation context. Only the normal context (current time) is evaluated.
class OPENMAYA_EXPORT MDGContext {
 public:
  MDGContext() = default;
  bool isNormal() const { return true; }
  static MDGContext fsNormal;
};
