#pragma once
// The fixed axis turn used with FlipAxis: a quarter turn about y, then one
// about z, built in single precision from the float nearest to pi/2, so that
// (x, y, z) goes to (y, z, x) up to residues of about 4e-08.
#include "base/math/matrix.h"

namespace ZarnPipe {

const ZUtils::Matrix& axisFlipMatrix();

}  // namespace ZarnPipe
