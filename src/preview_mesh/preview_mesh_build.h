#pragma once
// Joins the preview records of one frame into the arrays of one triangle
// mesh: every record's points moved by its transform and, when asked,
// turned by the axis matrix F that maps (x, y, z) to (y, z, x).

#include <maya/MFloatPointArray.h>
#include <maya/MIntArray.h>

#include "base/math/matrix.h"
#include "scene/scene_data.h"
#include "src/render_params/axis_matrix.h"

namespace ZarnPipe {

// q = M p + o in single precision, summed column by column, then F q when flip is set.
inline ZUtils::Vector previewPoint(const ZUtils::Matrix& m, const ZUtils::Vector& offset, const ZUtils::Vector& p,
                                   bool flip) {
  ZUtils::Vector q = m * p + offset;
  if (flip) q = axisFlipMatrix() * q;
  return q;
}

// Fills the point, polygon-count and polygon-connect arrays (all triangles;
// the faces of later records index the points after the earlier records').
// The points are those of previewPoint, in the single precision they are
// computed in and the mesh keeps them in.
// Returns the face total; *vertexTotal receives the point total.
int buildPreviewMeshArrays(const PreviewRecordList& records, bool flip, MFloatPointArray& points, MIntArray& counts,
                           MIntArray& connects, int* vertexTotal);

}  // namespace ZarnPipe
