#include "base/math/matrix.h"

namespace ZUtils {

// Out of line so that another kind really leaves the caller's storage as it
// was (an inlined constructor lets the optimiser drop the earlier stores).
Matrix::Matrix(int kind) {
  if (kind == 1) {
    makeIdentity();
  } else if (kind == 0) {
    makeZero();
  }
}

void Matrix::makeIdentity() {
  m[0] = Vector(1.0f, 0.0f, 0.0f);
  m[1] = Vector(0.0f, 1.0f, 0.0f);
  m[2] = Vector(0.0f, 0.0f, 1.0f);
}

void Matrix::makeZero() {
  m[0] = Vector(0.0f, 0.0f, 0.0f);
  m[1] = Vector(0.0f, 0.0f, 0.0f);
  m[2] = Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace ZUtils
