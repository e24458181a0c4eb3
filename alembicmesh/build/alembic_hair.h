#pragma once
// AlembicHair: the voxel of one curves object, read as hair strands.

#include "abc/geom/curves.h"
#include "alembicmesh/build/alembic_object_voxel.h"

// What every voxel of a curves object reads: the object and its widths.
struct AlembicHairObject {
  explicit AlembicHairObject(const zabc::AbcGeom::ICurves& o) : object(o) {}
  zabc::AbcGeom::ICurves object;
  zabc::AbcGeom::IFloatGeomParam widthParam;
};

class AlembicHair : public AlembicObjectVoxel<AlembicHair, AlembicHairObject> {
 public:
  AlembicHair(AlembicMeshFile* ownerFile, const zabc::AbcGeom::ICurves& curves);
  // An instance of master's stored object, named name at fullName.
  AlembicHair(const AlembicHair& master, std::string name, std::string fullName);
  ~AlembicHair() override;

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindHair; }
  // The world box (pointreaders::pointsBBox).
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // Strands of the floor sample at the file's current time.
  int getNumPrimitives() override;

  zabc::AbcGeom::ICurves& object;
  int32_t strandCount;
  uint32_t topologyHomogeneous;
  // 1 when the widths come from the schema, 0 when from ".radius" or none.
  uint32_t widthsFromSchema;
  zabc::AbcGeom::IFloatGeomParam& widthParam;
};
