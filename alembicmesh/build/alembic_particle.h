#pragma once
// AlembicParticle: the voxel of one points object, read as particles.

#include "abc/geom/points.h"
#include "alembicmesh/file/alembic_voxel.h"

class AlembicParticle : public AlembicVoxel {
 public:
  AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points);
  ~AlembicParticle() override;

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindParticles; }
  // The world box (pointreaders::pointsBBox).
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // Points of the floor sample at the file's current time.
  int getNumPrimitives() override;
  ZUtils::CharString getName() override { return ZUtils::CharString(object.getName().c_str()); }
  ZUtils::CharString getFullName() override { return ZUtils::CharString(object.getFullName().c_str()); }
  const std::string* storedObjectName() const override { return &object.getHeader().getFullName(); }

  zabc::AbcGeom::IPoints object;
  uint32_t widthsFromSchema;
  zabc::AbcGeom::IFloatGeomParam widthParam;
};
