/*
 * Reads a voxel's transform at a time from 0 to 1 from its transforms channel, a packed run of
 * 64-byte samples spread evenly over that range, blending the two samples on either side of the
 * time.
 */
#include <cstring>

#include "base/math/transform.h"
#include "base/math/transform_interpolation.h"
#include "meshfile/mesh_voxel.h"

namespace {

// A sample of channel 47: nine floats, four unused bytes, three doubles.
ZUtils::TraceTransform sampleAt(const MeshChannel& c, uint32_t i) {
  const unsigned char* p = static_cast<const unsigned char*>(c.data) + static_cast<uint64_t>(i) * 64;
  ZUtils::TraceTransform t;
  for (int k = 0; k < 9; ++k) std::memcpy(&t.m.element(k), p + 4 * k, 4);
  std::memcpy(&t.offset.x, p + 40, 8);
  std::memcpy(&t.offset.y, p + 48, 8);
  std::memcpy(&t.offset.z, p + 56, 8);
  return t;
}

}  // namespace

int MeshVoxel::getTransform(ZUtils::TraceTransform& out, float t) const {
  if (!(t >= 0.0f && t <= 1.0f)) return 0;  // NaN included
  const MeshChannel* c = getChannel(MCH_TRANSFORMS);
  if (!c || c->count == 0 || !c->data || c->elementSize != 64) return 0;
  if (t == 0.0f) {
    out = sampleAt(*c, 0);
    return 1;
  }
  // With 5 samples and t 0.6, s is 2.4, so samples 2 and 3 are blended by 0.4; t 1 gives k 4 and
  // the last sample alone.
  const float s = t * static_cast<float>(c->count - 1);
  const uint32_t k = static_cast<uint32_t>(s);
  if (k < c->count - 1) {
    out = ZUtils::interpolateTransform(sampleAt(*c, k), sampleAt(*c, k + 1),
                                       static_cast<double>(s - static_cast<float>(k)));
  } else {
    out = sampleAt(*c, c->count - 1);
  }
  return 1;
}
