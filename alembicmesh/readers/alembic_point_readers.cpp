/*
 * Fills point channels from sampled properties and computes world boxes for points. The channels
 * are positions, radii from widths or a constant, per-frame velocities and constant ints, each
 * taking its id, dependent id and flags from a ChannelShape. pointsBBox picks one of two paths.
 * Stored bounds are blended between the floor and ceiling samples, then their eight corners are
 * transformed. Otherwise each point is swept from the transform at the current time to the
 * transform one frame later, and the box is padded by the largest radius. The box path reads into
 * channels of the zero scratch shape and frees them at once.
 */
#include "alembicmesh/readers/alembic_point_readers.h"

#include <cstring>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/alembic_voxel.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"

namespace Abc = zabc::Abc;

namespace pointreaders {

namespace {

bool makeShaped(MeshChannel& out, uint32_t elementSize, uint64_t n, const ChannelShape& shape) {
  return makeChannel(out, elementSize, n, shape.id, shape.dependentId, shape.flags);
}

}  // namespace

uint32_t readPositions(const Abc::IP3fArrayProperty& positions, double time, int interpolate, const ChannelShape& shape,
                       MeshChannel& out) {
  CountedPtr<VectorSampler> sampler;
  createSampler<Abc::P3fTPTraits>(time, positions, interpolate, sampler);
  const uint64_t n = sampler->size();
  // The return value is the point count, or 0 when there are no points, more than INT32_MAX, or no
  // storage; 0 leaves out unfilled.
  if (n == 0 || n > INT32_MAX) return 0;
  if (!makeShaped(out, 12, n, shape)) return 0;
  ZUtils::Vector* p = static_cast<ZUtils::Vector*>(out.data);
  for (uint64_t i = 0; i < n; ++i) p[i] = sampler->sample(static_cast<int>(i));
  return static_cast<uint32_t>(n);
}

bool readWidths(const zabc::AbcGeom::IFloatGeomParam& param, double time, int interpolate, uint32_t count, float scale,
                bool widthsAreDiameters, const ChannelShape& shape, MeshChannel& out) {
  if (!param.valid() || param.getNumSamples() < 1) return false;
  CountedPtr<ScalarSampler> sampler;
  createSampler<Abc::Float32TPTraits>(time, param.getValueProperty(), interpolate, sampler);
  // Widths given per strand or once for all do not count as per point.
  if (count == 0 || sampler->size() != count) return false;
  if (!makeShaped(out, 4, count, shape)) return false;
  float* r = static_cast<float*>(out.data);
  for (uint32_t i = 0; i < count; ++i) {
    // Scaling comes before halving. For example, a width of 2 with scale 1.5, given as diameters,
    // gives a radius of 1.5.
    float v = sampler->sample(static_cast<int>(i)) * scale;
    if (widthsAreDiameters) v *= 0.5f;
    r[i] = v;
  }
  return true;
}

bool defaultWidths(uint32_t count, float scale, const ChannelShape& shape, MeshChannel& out) {
  if (!makeShaped(out, 4, count, shape)) return false;
  float* r = static_cast<float*>(out.data);
  // Every point gets the scale itself as its radius.
  for (uint32_t i = 0; i < count; ++i) r[i] = scale;
  return true;
}

bool readVelocities(const Abc::IV3fArrayProperty& velocities, double time, int interpolate, uint32_t count,
                    float perFrame, const ChannelShape& shape, MeshChannel& out) {
  if (!velocities.valid() || velocities.getNumSamples() < 1) return false;
  CountedPtr<VectorSampler> sampler;
  createSampler<Abc::V3fTPTraits>(time, velocities, interpolate, sampler);
  if (count == 0 || sampler->size() != count) return false;
  if (!makeShaped(out, 12, count, shape)) return false;
  ZUtils::Vector* v = static_cast<ZUtils::Vector*>(out.data);
  // Each velocity is multiplied by perFrame. With 1/fps, as the box code passes, a velocity of 24
  // at 24 fps becomes 1 per frame.
  for (uint32_t i = 0; i < count; ++i) v[i] = sampler->sample(static_cast<int>(i)) * perFrame;
  return true;
}

bool fillInts(uint32_t count, int32_t value, const ChannelShape& shape, MeshChannel& out) {
  if (!makeShaped(out, 4, count, shape)) return false;
  int32_t* p = static_cast<int32_t*>(out.data);
  for (uint32_t i = 0; i < count; ++i) p[i] = value;
  return true;
}

float largestValue(const MeshChannel& floats) {
  // The result never drops below 0, so all-negative radii and channels that are not 4-byte floats
  // give 0.
  float r = 0.0f;
  if (!floats.data || floats.elementSize != 4) return r;
  const float* p = static_cast<const float*>(floats.data);
  for (uint32_t i = 0; i < floats.count; ++i)
    if (p[i] > r) r = p[i];
  return r;
}

bool storedBounds(const Abc::IBox3dProperty& bounds, const zabc::AbcA::TimeSamplingPtr& sampling, uint64_t numSamples,
                  double time, bool blendAllowed, zabc::Box3d& out) {
  if (!bounds.valid()) return false;
  zabc::AbcA::index_t f = 0, c = 0;
  const double b = sampleTimeIndices(time, sampling, numSamples, f, c);
  if (!bounds.get(out, Abc::ISampleSelector(f))) return false;
  // Only the floor box is kept when there is no blend weight, the floor and ceiling samples
  // coincide, or blending is off.
  if (b == 0.0 || c == f || !blendAllowed) return true;
  zabc::Box3d next;
  // If the ceiling box cannot be read, the floor box still counts as success.
  if (!bounds.get(next, Abc::ISampleSelector(c))) return true;
  for (int k = 0; k < 3; ++k) {
    // This is a linear blend. For example, with b = 0.25 each bound is 0.75 of the floor value
    // plus 0.25 of the ceiling value.
    out.min[k] = (1.0 - b) * out.min[k] + b * next.min[k];
    out.max[k] = (1.0 - b) * out.max[k] + b * next.max[k];
  }
  return true;
}

void transformedBounds(const AlembicVoxel* voxel, double time, const zabc::Box3d& local, ZUtils::Box& out) {
  ZUtils::initEmptyBox(out);
  const ZUtils::Vector lo(static_cast<float>(local.min[0]), static_cast<float>(local.min[1]),
                          static_cast<float>(local.min[2]));
  const ZUtils::Vector hi(static_cast<float>(local.max[0]), static_cast<float>(local.max[1]),
                          static_cast<float>(local.max[2]));
  // An inverted local box on any axis leaves out empty.
  if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return;
  ZUtils::TraceTransform tt;
  getVoxelTransform(voxel, tt, time);
  const ZUtils::Transform xf(tt);
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose hi or lo per axis, so i = 5 takes hi.x, lo.y and hi.z; all eight
    // corners are visited.
    growBox(out, xf * ZUtils::Vector((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z));
  }
}

void growBox(ZUtils::Box& box, const ZUtils::Vector& p) {
  // Each axis is widened on its own, so one point can move both ends only when the box is inverted
  // on that axis.
  for (int k = 0; k < 3; ++k) {
    if (p[k] < box.pmin[k]) box.pmin[k] = p[k];
    if (p[k] > box.pmax[k]) box.pmax[k] = p[k];
  }
}

void growSweptBox(ZUtils::Box& box, const ZUtils::Transform& x0, const ZUtils::Transform& x1, VectorSampler& now,
                  VectorSampler& later, const ZUtils::Vector* velocities, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const ZUtils::Vector a = now.sample(static_cast<int>(i));
    growBox(box, x0 * a);
    // A point's end position is its current position plus its per-frame velocity when velocities
    // are given. Otherwise it is the later sample at the same index, placed with the later
    // transform.
    growBox(box, x1 * (velocities ? a + velocities[i] : later.sample(static_cast<int>(i))));
  }
}

void padBox(ZUtils::Box& box, float r) {
  // An inverted, empty box stays unchanged, since padding could make it look non-empty.
  if (box.pmin.x > box.pmax.x || box.pmin.y > box.pmax.y || box.pmin.z > box.pmax.z) return;
  box.pmin = box.pmin - ZUtils::Vector(r, r, r);
  box.pmax = box.pmax + ZUtils::Vector(r, r, r);
}

namespace {

// Only the values matter here; the channels are freed at once.
const ChannelShape kScratch = {0, 0, 0};

ZUtils::Box& storedPointsBBox(const PointsBoxSource& src, ZUtils::Box& out) {
  ZUtils::initEmptyBox(out);
  const double t = src.voxel->owner->getCurrentTime();
  zabc::Box3d local;
  // Bounds of samples with other points are not blended.
  if (!storedBounds(*src.selfBounds, src.timeSampling, src.numSamples, t, src.interpolate != 0, local)) return out;
  transformedBounds(src.voxel, t, local, out);
  return out;
}

ZUtils::Box& computedPointsBBox(const PointsBoxSource& src, ZUtils::Box& out) {
  ZUtils::initEmptyBox(out);
  const AlembicVoxel* voxel = src.voxel;
  const AlembicMeshFile* file = voxel->owner;
  const double t = file->getCurrentTime();
  const float d = 1.0f / file->getFps();
  ZUtils::TraceTransform t0, t1;
  getVoxelTransform(voxel, t0, t);
  getVoxelTransform(voxel, t1, t + static_cast<double>(d));
  const ZUtils::Transform x0(t0), x1(t1);

  CountedPtr<VectorSampler> p;
  createSampler<Abc::P3fTPTraits>(t, *src.positions, src.interpolate, p);
  const uint64_t size = p->size();
  if (size > INT32_MAX) return out;
  const uint32_t n = static_cast<uint32_t>(size);
  MeshChannel vel;
  std::memset(&vel, 0, sizeof vel);
  const bool moving = readVelocities(*src.velocities, t, src.interpolate, n, 1.0f / file->getFps(), kScratch, vel);
  // Where the count one frame later differs, the points now stand in for
  // those then.
  CountedPtr<VectorSampler> q = p;
  if (!moving && src.interpolate && !voxel->constantGeometry) {
    CountedPtr<VectorSampler> next;
    createSampler<Abc::P3fTPTraits>(t + static_cast<double>(d), *src.positions, src.interpolate, next);
    // The next frame's positions are used only when their count matches the current count.
    if (next->size() == size) q = next;
  }
  growSweptBox(out, x0, x1, *p, *q, moving ? static_cast<const ZUtils::Vector*>(vel.data) : nullptr, n);
  vel.freeMem();

  // When no per-point widths can be read, the width scale itself pads the box.
  float r = src.widthScale;
  MeshChannel radii;
  std::memset(&radii, 0, sizeof radii);
  if (readWidths(*src.widthParam, t, src.interpolate, n, src.widthScale, src.widthsAreDiameters, kScratch, radii))
    r = largestValue(radii);
  radii.freeMem();
  padBox(out, r);
  return out;
}

}  // namespace

ZUtils::Box& pointsBBox(const PointsBoxSource& source, ZUtils::Box& out) {
  const zabc::AbcGeom::IFloatGeomParam& widths = *source.widthParam;
  // Stored bounds are trusted only in bounds mode 0, with widths present and a width scale of
  // exactly 1. Any other case takes the computed path.
  if (source.voxel->owner->getBoundsMode() == 0 && widths.valid() && widths.getNumSamples() >= 1 &&
      source.widthScale == 1.0f) {
    return storedPointsBBox(source, out);
  }
  return computedPointsBBox(source, out);
}

}  // namespace pointreaders
