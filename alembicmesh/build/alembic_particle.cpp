/*
 * Builds the voxel of a points object. The first constructor reads the schema once: it sets the
 * constant-geometry flag from the sample count, chooses the width param, notes whether velocities
 * exist and collects named channels. The instance constructor reads nothing and binds to master's
 * shared stored object.
 */
#include "alembicmesh/build/alembic_particle.h"

#include "alembicmesh/build/width_param.h"

AlembicParticle::AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points)
    : AlembicObjectVoxel(ownerFile, std::make_shared<AlembicParticleObject>(points)),
      object(stored_->object),
      widthsFromSchema(1),
      widthParam(stored_->widthParam) {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  // Fewer than two samples, e.g. 0 or 1, means nothing can be blended over time.
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  // widthParam is a reference into the shared stored object, so the param chosen here is the one
  // every later instance reads.
  widthParam = chooseWidthParam(schema.getWidthsParam(), schema.getArbGeomParams(), widthsFromSchema);
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
}

// widthsFromSchema lives in the voxel rather than the stored object, so an instance must copy it
// from master.
AlembicParticle::AlembicParticle(const AlembicParticle& master, std::string name, std::string fullName)
    : AlembicObjectVoxel(master, std::move(name), std::move(fullName)),
      object(stored_->object),
      widthsFromSchema(master.widthsFromSchema),
      widthParam(stored_->widthParam) {}

AlembicParticle::~AlembicParticle() {}
