#pragma once
#include "maya/MStatus.h"
#include "maya/MString.h"

class OPENMAYA_EXPORT MGlobal {
 public:
  // Messages are recorded for the host and echoed to stderr.
  static void displayInfo(const MString& text);
  static void displayWarning(const MString& text);
  static void displayError(const MString& text);
};
