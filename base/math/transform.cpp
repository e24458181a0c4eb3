#include "base/math/transform.h"

namespace ZUtils {

// Out of line so that another kind really leaves the caller's storage as it was.
TraceTransform::TraceTransform(int kind) {
  if (kind == 1) {
    makeIdentity();
  } else if (kind == 0) {
    m.makeZero();
    offset = TracePoint(0.0, 0.0, 0.0);
  }
}

void TraceTransform::makeIdentity() {
  m.makeIdentity();
  offset = TracePoint(0.0, 0.0, 0.0);
}

}  // namespace ZUtils
