#include "alembicmesh/build/alembic_hair.h"

#include "alembicmesh/build/width_param.h"

AlembicHair::AlembicHair(AlembicMeshFile* ownerFile, const zabc::AbcGeom::ICurves& curves)
    : AlembicVoxel(ownerFile), object(curves), strandCount(0), topologyHomogeneous(0), widthsFromSchema(1) {
  const zabc::AbcGeom::ICurvesSchema& schema = object.getSchema();
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  topologyHomogeneous = schema.getTopologyVariance() == zabc::AbcGeom::kHomogenousTopology ? 1 : 0;
  widthParam = chooseWidthParam(schema.getWidthsParam(), schema.getArbGeomParams(), widthsFromSchema);
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
  collectUvSetNames(this, schema);
}

AlembicHair::~AlembicHair() {}
