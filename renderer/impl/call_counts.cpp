/*
 * Each counter block is a function-local static made on first use; a reset assigns a freshly
 * zeroed block over it.
 */
#include "renderer/internal/call_counts.h"

namespace zrender {

CallCounts& callCounts() {
  static CallCounts counts;
  return counts;
}

void resetCallCounts() { callCounts() = CallCounts(); }

SdkCallCounts& sdkCallCounts() {
  static SdkCallCounts counts;
  return counts;
}

void resetSdkCallCounts() { sdkCallCounts() = SdkCallCounts(); }

}  // namespace zrender
