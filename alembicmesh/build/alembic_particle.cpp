#include "alembicmesh/build/alembic_particle.h"

#include "alembicmesh/build/width_param.h"

AlembicParticle::AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points)
    : AlembicVoxel(ownerFile), object(points), widthsFromSchema(1) {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  widthParam = chooseWidthParam(schema.getWidthsParam(), schema.getArbGeomParams(), widthsFromSchema);
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
}

AlembicParticle::~AlembicParticle() {}
