/*
 * Wraps a points object as a voxel, recording at construction what later reads depend on: whether
 * the geometry is constant, the width source, whether velocities exist, and the named channels of
 * its arbitrary parameters.
 */
#include "alembicmesh/alembic_particle.h"

#include "alembicmesh/width_param.h"

AlembicParticle::AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points)
    : AlembicVoxel(ownerFile), object(points), widthsFromSchema(1) {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  // With fewer than two samples the points cannot change over time.
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  widthParam = chooseWidthParam(schema.getWidthsParam(), schema.getArbGeomParams(), widthsFromSchema);
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
}

AlembicParticle::~AlembicParticle() {}

ZUtils::Box& AlembicParticle::getBBox(ZUtils::Box& out) {
  // Boxes come with the particle build; until then a points object contributes nothing.
  ZUtils::initEmptyBox(out);
  return out;
}

MeshVoxel* AlembicParticle::buildMeshVoxel(int) { return nullptr; }
