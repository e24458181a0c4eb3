/*
 * Builds the voxel of one curves object read as hair. The first constructor wraps the curves in a
 * new shared AlembicHairObject and reads from its schema whether geometry is constant, whether
 * topology is homogeneous, which width parameter applies, whether velocities exist, and the
 * parameter and UV set names. The second, for instances, copies master's topology and width flags
 * and binds object and widthParam to the base's stored object.
 */
#include "alembicmesh/build/alembic_hair.h"

#include "alembicmesh/build/width_param.h"

AlembicHair::AlembicHair(AlembicMeshFile* ownerFile, const zabc::AbcGeom::ICurves& curves)
    : AlembicObjectVoxel(ownerFile, std::make_shared<AlembicHairObject>(curves)),
      object(stored_->object),
      strandCount(0),
      topologyHomogeneous(0),
      widthsFromSchema(1),
      widthParam(stored_->widthParam) {
  const zabc::AbcGeom::ICurvesSchema& schema = object.getSchema();
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  topologyHomogeneous = schema.getTopologyVariance() == zabc::AbcGeom::kHomogenousTopology ? 1 : 0;
  // The chosen parameter is written through the widthParam reference into the shared stored
  // object, so instances built from it see the same choice.
  widthParam = chooseWidthParam(schema.getWidthsParam(), schema.getArbGeomParams(), widthsFromSchema);
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
  collectUvSetNames(this, schema);
}

AlembicHair::AlembicHair(const AlembicHair& master, std::string name, std::string fullName)
    : AlembicObjectVoxel(master, std::move(name), std::move(fullName)),
      object(stored_->object),
      strandCount(0),
      topologyHomogeneous(master.topologyHomogeneous),
      widthsFromSchema(master.widthsFromSchema),
      widthParam(stored_->widthParam) {}

AlembicHair::~AlembicHair() {}
