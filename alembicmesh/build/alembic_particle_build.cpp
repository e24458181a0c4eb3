// The MeshVoxel build of points objects read as particles: positions,
// radii, motion over one frame, ids and named channels at the file's current
// time; their primitive counts and world boxes. Points have no topology:
// every read blends two samples whenever they hold as many points.

#include <cstring>

#include "alembicmesh/build/alembic_particle.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/samplers.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "alembicmesh/readers/alembic_point_readers.h"
#include "meshfile/mesh_voxel.h"

using pointreaders::ChannelShape;
using zabc::Abc::ISampleSelector;
namespace Abc = zabc::Abc;

namespace {

const ChannelShape kPositions = {MCH_PARTICLE_POSITIONS, 0, MCF_PARTICLES};
const ChannelShape kRadii = {MCH_PARTICLE_RADII, 0, MCF_PARTICLES};
const ChannelShape kMotion = {MCH_PARTICLE_MOTION, 0, MCF_PARTICLES};
const ChannelShape kObject = {MCH_PARTICLE_OBJECT, 0, MCF_SINGLE_RECORD};
const ChannelShape kMaterials = {MCH_PARTICLE_MATERIAL_BASE, 0, MCF_PARTICLES};

// Channel 30; the particle count, 0 when there are none.
uint32_t readParticlePositions(const AlembicParticle* p, double t, MeshChannel& out) {
  return pointreaders::readPositions(p->object.getSchema().getPositionsProperty(), t, 1, kPositions, out);
}

// Channel 31: schema widths are diameters, ".radius" values radii.
bool readParticleWidths(const AlembicParticle* p, double t, uint32_t count, float scale, MeshChannel& out) {
  return pointreaders::readWidths(p->widthParam, t, 1, count, scale, p->widthsFromSchema != 0, kRadii, out);
}

bool defaultParticleWidths(uint32_t count, float scale, MeshChannel& out) {
  return pointreaders::defaultWidths(count, scale, kRadii, out);
}

// Channel 32 from the schema's velocities, as motion over one frame.
bool readParticleVelocities(const AlembicParticle* p, double t, uint32_t count, MeshChannel& out) {
  return pointreaders::readVelocities(p->object.getSchema().getVelocitiesProperty(), t, 1, count,
                                      1.0f / p->owner->getFps(), kMotion, out);
}

bool particleObjectId(const AlembicParticle* p, MeshChannel& out) {
  return pointreaders::fillInts(1, p->objectNumber, kObject, out);
}

bool particleMaterials(const AlembicParticle* p, uint32_t count, MeshChannel& out) {
  return pointreaders::fillInts(count, p->materialBase, kMaterials, out);
}

}  // namespace

int AlembicParticle::getNumPrimitives() {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  zabc::AbcA::index_t f = 0, c = 0;
  sampleTimeIndices(owner->getCurrentTime(), schema.getTimeSampling(), schema.getNumSamples(), f, c);
  zabc::AbcA::Dimensions dims;
  if (!schema.getPositionsProperty().getDimensions(dims, ISampleSelector(f))) return 0;
  const uint64_t n = dims.numPoints();
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

ZUtils::Box& AlembicParticle::getBBox(ZUtils::Box& out) {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  // Points have no topology: every read blends.
  const pointreaders::PointsBoxSource source = {this,
                                                &schema.getPositionsProperty(),
                                                &schema.getVelocitiesProperty(),
                                                &schema.getSelfBoundsProperty(),
                                                schema.getTimeSampling(),
                                                schema.getNumSamples(),
                                                &widthParam,
                                                widthsFromSchema != 0,
                                                1,
                                                owner->getParticleWidthScale()};
  return pointreaders::pointsBBox(source, out);
}

MeshVoxel* AlembicParticle::buildMeshVoxel(int index) {
  AlembicMeshFile* file = owner;
  if (MeshVoxel* borrowed = borrowFirstBuild(this, index, nullptr)) return borrowed;
  ChannelList list;
  MeshChannel c;
  MeshVoxel* shared;
  if (writeLeadingChannels(this, list, index, &shared)) return shared;

  const double t = file->getCurrentTime();
  const uint32_t n = readParticlePositions(this, t, c);
  if (n == 0) return nullptr;
  list.add(c);
  vertexCount = static_cast<int32_t>(n);
  // The preview takes its radii from here too.
  const float scale = file->getParticleWidthScale();
  if (readParticleWidths(this, t, n, scale, c) || defaultParticleWidths(n, scale, c)) list.add(c);

  if (!file->isBuildingPreview()) {
    if (readParticleVelocities(this, t, n, c)) {
      list.add(c);
      MeshChannel velMap;
      if (addVelocityMapChannel(this, velMap, c)) list.add(velMap);
    }
    if (particleObjectId(this, c)) list.add(c);
    if (particleMaterials(this, n, c)) list.add(c);
    const zabc::Abc::ICompoundProperty& arb = object.getSchema().getArbGeomParams();
    const int named = getNumNamedChannels();
    for (int j = 0; j < named; ++j) {
      if (!readColorChannel(this, c, arb, j, nullptr)) continue;
      c.dependentId = 0;  // one value per particle, like the other particle channels
      list.add(c);
    }
  }

  MeshVoxel* mv = list.makeVoxel(index);
  if (mv) mv->setAuxParam(file->voxelParam());
  return mv;
}
