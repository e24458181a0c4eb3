// World boxes and velocities of poly meshes and subdivision surfaces.
// Boxes are asked for outside the file's lock: everything they learn stays
// local to the call.

#include <cstring>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"

using zabc::Abc::ISampleSelector;
namespace Abc = zabc::Abc;
namespace AbcGeom = zabc::AbcGeom;

namespace {

// Widens box axis by axis so that it holds p; each axis is tested on its own, so one point can
// lower pmin.x and raise pmax.y in the same call.
void growBox(ZUtils::Box& box, const ZUtils::Vector& p) {
  for (int k = 0; k < 3; ++k) {
    if (p[k] < box.pmin[k]) box.pmin[k] = p[k];
    if (p[k] > box.pmax[k]) box.pmax[k] = p[k];
  }
}

// True when min passes max by more than tol on any axis; with tol 0 a flat box, whose min equals
// its max on some axis, still counts as holding something.
bool isEmptyBox(const ZUtils::Box& b, float tol) {
  return b.pmin.x > b.pmax.x + tol || b.pmin.y > b.pmax.y + tol || b.pmax.z + tol < b.pmin.z;
}

// Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, taking pmax where the bit is set: i = 5
// gives (pmax.x, pmin.y, pmax.z), and i from 0 to 7 gives the eight corners.
ZUtils::Vector corner(const ZUtils::Box& b, int i) {
  return ZUtils::Vector((i & 1) ? b.pmax.x : b.pmin.x, (i & 2) ? b.pmax.y : b.pmin.y, (i & 4) ? b.pmax.z : b.pmin.z);
}

// Moves a box of the floor sample's points as the build moves the points
// themselves (each by its velocity times frames): by the smallest and the
// largest displacement on each axis. Nothing moves without velocities for
// every point of that sample.
void moveAlongVelocities(const AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                         double time, zabc::AbcA::index_t floorIndex, float frames, ZUtils::Box& box) {
  // The floor sample's point count, which the velocities must match; without its dimensions the
  // box is left as it was given.
  zabc::AbcA::Dimensions dims;
  if (!schema.getPositionsProperty().getDimensions(dims, ISampleSelector(floorIndex))) return;
  const uint64_t n = dims.numPoints();
  // readVelocities takes the count as a uint32 and samples with int indices, so counts past
  // INT32_MAX are not moved.
  if (n == 0 || n > INT32_MAX) return;
  MeshChannel vel;
  std::memset(&vel, 0, sizeof vel);
  if (readVelocities(voxel, schema, homogeneous, time, static_cast<uint32_t>(n), vel) && vel.count == n) {
    const ZUtils::Vector* v = static_cast<const ZUtils::Vector*>(vel.data);
    // The extremes start from the first point's own displacement, not from zero: if every point
    // moves +2 in x, the box shifts by 2 instead of stretching from 0 to 2.
    ZUtils::Vector lo = v[0] * frames, hi = lo;
    for (uint64_t i = 1; i < n; ++i) {
      const ZUtils::Vector d = v[i] * frames;
      for (int k = 0; k < 3; ++k) {
        if (d[k] < lo[k]) lo[k] = d[k];
        if (d[k] > hi[k]) hi[k] = d[k];
      }
    }
    // Rounding is monotonic: a point inside the box, moved by a displacement
    // between lo and hi, stays inside the moved box.
    box.pmin = box.pmin + lo;
    // Lower corner by the smallest displacement, upper by the largest: x displacements between -1
    // and 3 turn an x range of [0,10] into [-1,13].
    box.pmax = box.pmax + hi;
  }
  // Freed whether or not the read succeeded.
  vel.freeMem();
}

}  // namespace

float framesSinceFloorSample(const AbcGeom::IMeshSchemaCommon& schema, double time, float fps) {
  if (schema.getTopologyVariance() != AbcGeom::kHeterogenousTopology) return 0.0f;
  const Abc::IP3fArrayProperty& pp = schema.getPositionsProperty();
  const zabc::AbcA::TimeSamplingPtr ts = pp.getTimeSampling();
  zabc::AbcA::index_t f = 0, c = 0;
  // No time sampling, or a zero fraction from sampleTimeIndices (time on the floor sample), leaves
  // nothing to move.
  if (!ts || sampleTimeIndices(time, ts, pp.getNumSamples(), f, c) == 0.0) return 0.0f;
  return static_cast<float>((time - ts->getSampleTime(f)) * static_cast<double>(fps));
}

// Grows box on each axis to take in other's extremes.
void unionBox(ZUtils::Box& box, const ZUtils::Box& other) {
  for (int k = 0; k < 3; ++k) {
    if (other.pmin[k] < box.pmin[k]) box.pmin[k] = other.pmin[k];
    if (other.pmax[k] > box.pmax[k]) box.pmax[k] = other.pmax[k];
  }
}

// Box of the stored self bounds at time, taken to world space: blended between samples or moved
// along velocities as the build would place the points, then transformed corner by corner.
ZUtils::Box meshBoundsAtTime(const AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                             double time) {
  ZUtils::TraceTransform tt;
  getVoxelTransform(voxel, tt, time);
  const ZUtils::Transform xf(tt);
  zabc::AbcA::index_t f = 0, c = 0;
  const double b = sampleTimeIndices(time, schema.getPositionsProperty().getTimeSampling(),
                                     schema.getPositionsProperty().getNumSamples(), f, c);
  ZUtils::Box result;
  ZUtils::initEmptyBox(result);
  zabc::Box3d bounds;
  if (!schema.getSelfBoundsProperty().get(bounds, ISampleSelector(f))) return result;
  // Blends only for homogeneous meshes with two distinct samples and a nonzero fraction: with b =
  // 0.25, min becomes 0.75 × floor min + 0.25 × ceiling min.
  if (b != 0.0 && c != f && homogeneous) {
    zabc::Box3d next;
    if (schema.getSelfBoundsProperty().get(next, ISampleSelector(c))) {
      for (int k = 0; k < 3; ++k) {
        bounds.min[k] = (1.0 - b) * bounds.min[k] + b * next.min[k];
        bounds.max[k] = (1.0 - b) * bounds.max[k] + b * next.max[k];
      }
    }
  }
  const ZUtils::Box local(ZUtils::Vector(static_cast<float>(bounds.min[0]), static_cast<float>(bounds.min[1]),
                                         static_cast<float>(bounds.min[2])),
                          ZUtils::Vector(static_cast<float>(bounds.max[0]), static_cast<float>(bounds.max[1]),
                                         static_cast<float>(bounds.max[2])));
  // With no usable bounds the result stays the empty box from initEmptyBox.
  if (isEmptyBox(local, 0.0f)) return result;
  ZUtils::Box moved = local;
  const float frames = framesSinceFloorSample(schema, time, voxel->owner->getFps());
  if (frames != 0.0f) moveAlongVelocities(voxel, schema, homogeneous, time, f, frames, moved);
  // A rotated box's extremes can lie at any corner, so all eight are transformed and the result is
  // the axis-aligned box around them.
  for (int i = 0; i < 8; ++i) growBox(result, xf * corner(moved, i));
  return result;
}

// Box from every point rather than the stored bounds, taken at the current time and one frame
// later.
ZUtils::Box& meshExactBBox(AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                           ZUtils::Box& out) {
  ZUtils::initEmptyBox(out);
  const AlembicMeshFile* file = voxel->owner;
  const float d = 1.0f / file->getFps();
  const double t = file->getCurrentTime();
  ZUtils::TraceTransform t0, t1;
  getVoxelTransform(voxel, t0, t);
  // One frame later: at 24 fps, t + 1/24.
  getVoxelTransform(voxel, t1, t + static_cast<double>(d));
  const ZUtils::Transform x0(t0), x1(t1);

  CountedPtr<VectorSampler> a;
  createSampler<Abc::P3fTPTraits>(t, schema.getPositionsProperty(), static_cast<int>(homogeneous), a);
  const uint64_t n = a->size();
  if (n > INT32_MAX) return out;
  // The count stays with this call: another thread may be building the voxel.
  MeshChannel vel;
  std::memset(&vel, 0, sizeof vel);
  if (readVelocities(voxel, schema, homogeneous, t, static_cast<uint32_t>(n), vel) && vel.count == n) {
    const ZUtils::Vector* v = static_cast<const ZUtils::Vector*>(vel.data);
    // Between two samples of a changing topology the build moves the floor
    // sample along its velocities; the box follows it there.
    const float frames = framesSinceFloorSample(schema, t, file->getFps());
    // Each point counts twice: moved by frames under the transform at t, and one velocity step
    // further under the transform a frame later.
    for (uint64_t i = 0; i < n; ++i) {
      const ZUtils::Vector p = a->sample(static_cast<int>(i)) + v[i] * frames;
      growBox(out, x0 * p);
      growBox(out, x1 * (p + v[i]));
    }
    vel.freeMem();
    return out;
  }
  vel.freeMem();
  CountedPtr<VectorSampler> next = a;
  // Later positions are read only for homogeneous meshes whose geometry changes, and used only
  // when their count matches; otherwise the points at t stand in for both times.
  if (homogeneous && !voxel->constantGeometry) {
    CountedPtr<VectorSampler> bsamp;
    createSampler<Abc::P3fTPTraits>(t + static_cast<double>(d), schema.getPositionsProperty(),
                                    static_cast<int>(homogeneous), bsamp);
    if (bsamp->size() == n) next = bsamp;
  }
  for (uint64_t i = 0; i < n; ++i) {
    growBox(out, x0 * a->sample(static_cast<int>(i)));
    growBox(out, x1 * next->sample(static_cast<int>(i)));
  }
  return out;
}

// A nonzero bounds mode asks for the exact box; otherwise the stored bounds at t, joined with
// those one frame later.
ZUtils::Box& meshBBox(AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                      ZUtils::Box& out) {
  const AlembicMeshFile* file = voxel->owner;
  if (file->getBoundsMode() != 0) return meshExactBBox(voxel, schema, homogeneous, out);
  const double t = file->getCurrentTime();
  const float d = 1.0f / file->getFps();
  out = meshBoundsAtTime(voxel, schema, homogeneous, t);
  // The second box is skipped only when both geometry and transform are constant.
  if (!(voxel->constantGeometry && voxel->constantTransform)) {
    unionBox(out, meshBoundsAtTime(voxel, schema, homogeneous, t + static_cast<double>(d)));
  }
  return out;
}

namespace {

// A colour parameter of type PARAM under name, read as velocities (its first
// three components): true when it has samples and the sampler was made.
template <class PARAM>
bool colourVelocities(const zabc::AbcA::PropertyHeader& h, const Abc::ICompoundProperty& arb, const char* name,
                      double t, int interp, CountedPtr<VectorSampler>& sampler) {
  if (!PARAM::matches(h, zabc::kStrictMatching)) return false;
  const PARAM p(arb, name, zabc::kStrictMatching);
  if (!p.valid() || p.getNumSamples() < 1) return false;
  createSampler<typename PARAM::traits_type>(t, p.getValueProperty(), interp, sampler);
  return true;
}

}  // namespace

// Velocities per vertex, scaled to one frame, from the schema or from arbitrary parameters; false
// when none are found or their count is not vertexCount.
bool readVelocities(const AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous, double t,
                    uint32_t vertexCount, MeshChannel& out) {
  const AlembicMeshFile* file = voxel->owner;
  const int interp = static_cast<int>(homogeneous);
  Abc::IV3fArrayProperty v = schema.getVelocitiesProperty();
  const char* fileName = file->getVelocityName();
  CountedPtr<VectorSampler> sampler;
  bool made = false;

  const Abc::ICompoundProperty& arb = schema.getArbGeomParams();
  // Names are searched when the schema has no velocities or the file gives a velocity name of its
  // own.
  if ((!v.valid() || fileName) && arb.valid()) {
    // The file's name is tried first, then the common spellings; null or empty entries are
    // skipped.
    const char* names[5] = {fileName, "v", "velocities", "velocity", "Velocity"};
    for (const char* name : names) {
      if (!name || !*name) continue;
      const zabc::AbcA::PropertyHeader* h = arb.getPropertyHeader(name);
      if (!h) continue;
      // A vector array property ends the search; its sampler is made below, like the schema's.
      if (Abc::IV3fArrayProperty::matches(*h)) {
        v = Abc::IV3fArrayProperty(arb, name, zabc::kStrictMatching);
        break;
      }
      // A colour without samples passes the search on to the next name.
      made = colourVelocities<AbcGeom::IC3fGeomParam>(*h, arb, name, t, interp, sampler) ||
             colourVelocities<AbcGeom::IC4fGeomParam>(*h, arb, name, t, interp, sampler);
      if (made) break;
    }
  }
  if (!made) {
    if (!v.valid()) return false;
    createSampler<Abc::V3fTPTraits>(t, v, interp, sampler);
  }
  const uint64_t n = sampler->size();
  // A count that differs from the mesh's vertices, or zero, gives no velocities.
  if (n != vertexCount || n == 0) return false;
  if (!makeChannel(out, 12, n, MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX)) return false;
  const float perFrame = 1.0f / file->getFps();
  ZUtils::Vector* dst = static_cast<ZUtils::Vector*>(out.data);
  // Samples are per second; times 1/fps gives per frame: 48 units a second at 24 fps gives 2 per
  // frame.
  for (uint64_t i = 0; i < n; ++i) dst[i] = sampler->sample(static_cast<int>(i)) * perFrame;
  return true;
}

// Velocities as the move from positions to the positions one frame later, point by point; false
// when the counts differ or there are no positions.
bool velocitiesFromNextPositions(MeshBuild& b, MeshChannel& out, const MeshChannel& positions) {
  const float d = 1.0f / b.file->getFps();
  CountedPtr<VectorSampler> next;
  createSampler<Abc::P3fTPTraits>(b.time + static_cast<double>(d), b.schema->getPositionsProperty(),
                                  static_cast<int>(b.homogeneous), next);
  const uint64_t n = next->size();
  if (n != positions.count || !positions.data) return false;
  if (!makeChannel(out, 12, n, MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX)) return false;
  const ZUtils::Vector* p = static_cast<const ZUtils::Vector*>(positions.data);
  ZUtils::Vector* dst = static_cast<ZUtils::Vector*>(out.data);
  for (uint64_t i = 0; i < n; ++i) dst[i] = next->sample(static_cast<int>(i)) - p[i];
  return true;
}
