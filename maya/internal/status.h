#pragma once
// The optional status output of the API's calls.
#include "maya/MStatus.h"

namespace zmaya {

// Sets *s when the caller asked for the status (s not null).
template <class T>
void setStatus(MStatus* s, T v) {
  if (s) *s = v;
}

}  // namespace zmaya
