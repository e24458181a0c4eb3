#pragma once
// AlembicHair: the voxel of one curves object, read as hair strands.

#include "abc/geom/curves.h"
#include "alembicmesh/file/alembic_voxel.h"

class AlembicHair : public AlembicVoxel {
 public:
  AlembicHair(AlembicMeshFile* ownerFile, const zabc::AbcGeom::ICurves& curves);
  ~AlembicHair() override;

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindHair; }
  // The world box (pointreaders::pointsBBox).
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // Strands of the floor sample at the file's current time.
  int getNumPrimitives() override;
  ZUtils::CharString getName() override { return ZUtils::CharString(object.getName().c_str()); }
  ZUtils::CharString getFullName() override { return ZUtils::CharString(object.getFullName().c_str()); }
  const std::string* storedObjectName() const override { return &object.getHeader().getFullName(); }

  zabc::AbcGeom::ICurves object;
  int32_t strandCount;
  uint32_t topologyHomogeneous;
  // 1 when the widths come from the schema, 0 when from ".radius" or none.
  uint32_t widthsFromSchema;
  zabc::AbcGeom::IFloatGeomParam widthParam;
};
