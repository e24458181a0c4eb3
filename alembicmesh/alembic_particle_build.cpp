// The MeshVoxel build of points objects read as particles: positions,
// radii, motion over one frame, ids and named channels at the file's current
// time; their primitive counts and world boxes. Points have no topology:
// every read blends two samples whenever they hold as many points.

#include <cstring>

#include "alembicmesh/alembic_mesh_build.h"
#include "alembicmesh/alembic_mesh_file.h"
#include "alembicmesh/alembic_particle.h"
#include "alembicmesh/alembic_point_readers.h"
#include "alembicmesh/samplers.h"
#include "alembicmesh/time_sampling.h"
#include "meshfile/mesh_voxel.h"

using pointreaders::ChannelShape;
using zabc::Abc::ISampleSelector;
namespace Abc = zabc::Abc;

namespace {

// Positions, radii, motion and materials hold one record per particle; the object id is a single
// record for the whole object.
const ChannelShape kPositions = {MCH_PARTICLE_POSITIONS, 0, MCF_PARTICLES};
const ChannelShape kRadii = {MCH_PARTICLE_RADII, 0, MCF_PARTICLES};
const ChannelShape kMotion = {MCH_PARTICLE_MOTION, 0, MCF_PARTICLES};
const ChannelShape kObject = {MCH_PARTICLE_OBJECT, 0, MCF_SINGLE_RECORD};
const ChannelShape kMaterials = {MCH_PARTICLE_MATERIAL_BASE, 0, MCF_PARTICLES};

// Channel 30; the particle count, 0 when there are none.
uint32_t readParticlePositions(const AlembicParticle* p, double t, MeshChannel& out) {
  // The count returned here sizes every later per-particle read, so radii, motion and materials
  // must all be given this same n.
  return pointreaders::readPositions(p->object.getSchema().getPositionsProperty(), t, 1, kPositions, out);
}

// Channel 31: schema widths are diameters, ".radius" values radii.
bool readParticleWidths(const AlembicParticle* p, double t, uint32_t count, float scale, MeshChannel& out) {
  // The flag set at construction tells the reader which of the two kinds of value the width
  // parameter holds.
  return pointreaders::readWidths(p->widthParam, t, 1, count, scale, p->widthsFromSchema != 0, kRadii, out);
}

// Used when no widths can be read, so that every particle still gets a radius channel of count
// records.
bool defaultParticleWidths(uint32_t count, float scale, MeshChannel& out) {
  return pointreaders::defaultWidths(count, scale, kRadii, out);
}

// Channel 32 from the schema's velocities, as motion over one frame.
bool readParticleVelocities(const AlembicParticle* p, double t, uint32_t count, MeshChannel& out) {
  // The velocities are multiplied by one frame's duration, 1/fps, to give the motion over one
  // frame; at 24 fps the factor is about 0.0417.
  return pointreaders::readVelocities(p->object.getSchema().getVelocitiesProperty(), t, 1, count,
                                      1.0f / p->owner->getFps(), kMotion, out);
}

// One int record holding this object's number.
bool particleObjectId(const AlembicParticle* p, MeshChannel& out) {
  return pointreaders::fillInts(1, p->objectNumber, kObject, out);
}

// Every particle is given the same value, materialBase, so the channel holds count equal records.
bool particleMaterials(const AlembicParticle* p, uint32_t count, MeshChannel& out) {
  return pointreaders::fillInts(count, p->materialBase, kMaterials, out);
}

}  // namespace

// Points are counted in only the first of the two sample indices found for the current time, not
// blended.
int AlembicParticle::getNumPrimitives() {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  zabc::AbcA::index_t f = 0, c = 0;
  sampleTimeIndices(owner->getCurrentTime(), schema.getTimeSampling(), schema.getNumSamples(), f, c);
  zabc::AbcA::Dimensions dims;
  // A sample whose dimensions cannot be read counts as having no particles.
  if (!schema.getPositionsProperty().getDimensions(dims, ISampleSelector(f))) return 0;
  const uint64_t n = dims.numPoints();
  // Counts above INT32_MAX are clamped so the int return cannot wrap.
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

// The stored self-bounds are used only with bounds mode 0, a width parameter holding samples, and
// a width scale of exactly 1; any other case computes the box from positions, motion and radii.
ZUtils::Box& AlembicParticle::getBBox(ZUtils::Box& out) {
  const AlembicMeshFile* file = owner;
  if (file->getBoundsMode() == 0 && widthParam.valid() && widthParam.getNumSamples() >= 1 &&
      file->getParticleWidthScale() == 1.0f) {
    return readStoredBBox(out);
  }
  return computeBBox(out);
}

ZUtils::Box& AlembicParticle::readStoredBBox(ZUtils::Box& out) {
  // Starting empty means a failed bounds read returns an empty box; a read box is carried into
  // world space by the voxel's transform at t.
  ZUtils::initEmptyBox(out);
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  const double t = owner->getCurrentTime();
  zabc::Box3d local;
  if (!pointreaders::storedBounds(schema.getSelfBoundsProperty(), schema.getTimeSampling(), schema.getNumSamples(), t,
                                  true, local)) {
    return out;
  }
  pointreaders::transformedBounds(this, t, local, out);
  return out;
}

ZUtils::Box& AlembicParticle::computeBBox(ZUtils::Box& out) {
  ZUtils::initEmptyBox(out);
  const AlembicMeshFile* file = owner;
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  const double t = file->getCurrentTime();
  // d is one frame's duration; the transforms at t and t + d let the box cover the object's motion
  // over that frame.
  const float d = 1.0f / file->getFps();
  ZUtils::TraceTransform t0, t1;
  getVoxelTransform(this, t0, t);
  getVoxelTransform(this, t1, t + static_cast<double>(d));
  const ZUtils::Transform x0(t0), x1(t1);

  CountedPtr<VectorSampler> p;
  createSampler<Abc::P3fTPTraits>(t, schema.getPositionsProperty(), 1, p);
  const uint64_t size = p->size();
  // More points than fit in int32 leave the box empty.
  if (size > INT32_MAX) return out;
  const uint32_t n = static_cast<uint32_t>(size);
  MeshChannel vel;
  // Zeroed before the read, since freeMem is called on it whether or not the read succeeds.
  std::memset(&vel, 0, sizeof vel);
  const bool moving = readParticleVelocities(this, t, n, vel);
  // Where the count one frame later differs, the points now stand in for
  // those then.
  CountedPtr<VectorSampler> q = p;
  // Without velocities, changing geometry is swept to the next frame's positions; with velocities,
  // or with constant geometry, q stays p and the velocity array supplies the motion.
  if (!moving && !constantGeometry) {
    CountedPtr<VectorSampler> next;
    createSampler<Abc::P3fTPTraits>(t + static_cast<double>(d), schema.getPositionsProperty(), 1, next);
    // Points can only be paired one to one when both samples hold as many; 100 points now and 98
    // next frame keeps q = p.
    if (next->size() == size) q = next;
  }
  // The velocity array is passed only when a read filled it.
  pointreaders::growSweptBox(out, x0, x1, *p, *q, moving ? static_cast<const ZUtils::Vector*>(vel.data) : nullptr, n);
  vel.freeMem();

  // The box is padded by the largest radius read, or by the scale alone when no widths can be
  // read; a scale of 2 with no widths pads by 2.
  const float scale = file->getParticleWidthScale();
  float r = scale;
  MeshChannel radii;
  std::memset(&radii, 0, sizeof radii);
  if (readParticleWidths(this, t, n, scale, radii)) r = pointreaders::largestValue(radii);
  radii.freeMem();
  pointreaders::padBox(out, r);
  return out;
}

// Channels are added in a fixed order: the leading channels, positions, radii, and, outside
// preview builds, motion, velocity map, object id, materials and named channels.
MeshVoxel* AlembicParticle::buildMeshVoxel(int index) {
  AlembicMeshFile* file = owner;
  ChannelList list;
  MeshChannel c;
  MeshVoxel* shared;
  // When writeLeadingChannels reports true, the voxel it passes back through shared is returned in
  // place of a new build.
  if (writeLeadingChannels(this, list, index, &shared)) return shared;

  const double t = file->getCurrentTime();
  // c is reused for every read; it is added to the list only after a read succeeds.
  const uint32_t n = readParticlePositions(this, t, c);
  // Without points no voxel is built at all.
  if (n == 0) return nullptr;
  list.add(c);
  vertexCount = static_cast<int32_t>(n);
  // The preview takes its radii from here too.
  const float scale = file->getParticleWidthScale();
  // The default radii keep a radius channel present whenever positions are.
  if (readParticleWidths(this, t, n, scale, c) || defaultParticleWidths(n, scale, c)) list.add(c);

  // Preview builds stop at positions and radii.
  if (!file->isBuildingPreview()) {
    if (readParticleVelocities(this, t, n, c)) {
      list.add(c);
      MeshChannel velMap;
      // The velocity map is derived from the motion channel c just added.
      if (addVelocityMapChannel(this, velMap, c)) list.add(velMap);
    }
    if (particleObjectId(this, c)) list.add(c);
    if (particleMaterials(this, n, c)) list.add(c);
    const zabc::Abc::ICompoundProperty& arb = object.getSchema().getArbGeomParams();
    const int named = getNumNamedChannels();
    for (int j = 0; j < named; ++j) {
      // Named channels that cannot be read are skipped, not treated as failures.
      if (!readColorChannel(this, c, arb, j, nullptr)) continue;
      c.dependentId = 0;  // one value per particle, like the other particle channels
      list.add(c);
    }
  }

  // The auxiliary parameter is set only when makeVoxel returns a voxel.
  MeshVoxel* mv = list.makeVoxel(index);
  if (mv) mv->setAuxParam(file->voxelParam());
  return mv;
}
