/*
 * Every member is static, as there is one progress window for the whole application. Its title,
 * range, progress and cancel state are shared by all callers. A caller reserves the window first;
 * reserve returns false while someone else holds it.
 */
#pragma once
#include "maya/MStatus.h"
#include "maya/MString.h"

// The application's single progress window. reserve() fails while it is held.
class OPENMAYA_EXPORT MProgressWindow {
 public:
  static bool reserve();
  static MStatus startProgress();
  static MStatus endProgress();
  static MStatus setTitle(const MString& title);
  static MStatus setProgressStatus(const MString& status);
  static MStatus setInterruptable(bool value);
  static MStatus setProgressRange(int minValue, int maxValue);
  static MStatus setProgressMin(int minValue);
  static MStatus setProgressMax(int maxValue);
  static MStatus setProgress(int progress);
  static MStatus advanceProgress(int amount);
  static int progress(MStatus* status = nullptr);
  static MString title(MStatus* status = nullptr);
  static bool isCancelled(MStatus* status = nullptr);
  static bool isInterruptable(MStatus* status = nullptr);
};
