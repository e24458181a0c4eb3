#include "alembicmesh/build/alembic_particle.h"

#include "alembicmesh/build/width_param.h"

AlembicParticle::AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points)
    : AlembicVoxel(ownerFile),
      stored_(std::make_shared<Stored>(points)),
      name_(points.getName()),
      fullName_(points.getFullName()),
      object(stored_->object),
      widthsFromSchema(1),
      widthParam(stored_->widthParam) {
  const zabc::AbcGeom::IPointsSchema& schema = object.getSchema();
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  widthParam = chooseWidthParam(schema.getWidthsParam(), schema.getArbGeomParams(), widthsFromSchema);
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
}

AlembicParticle::AlembicParticle(const AlembicParticle& master, std::string name, std::string fullName)
    : AlembicVoxel(master.owner, master),
      stored_(master.stored_),
      name_(std::move(name)),
      fullName_(std::move(fullName)),
      object(stored_->object),
      widthsFromSchema(master.widthsFromSchema),
      widthParam(stored_->widthParam) {}

AlembicParticle::~AlembicParticle() {}
