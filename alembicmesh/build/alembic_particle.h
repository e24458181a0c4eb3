#pragma once
// AlembicParticle: the voxel of one points object, read as particles.

#include "abc/geom/points.h"
#include "alembicmesh/build/alembic_object_voxel.h"

// What every voxel of a points object reads: the object and its widths.
struct AlembicParticleObject {
  explicit AlembicParticleObject(const zabc::AbcGeom::IPoints& o) : object(o) {}
  zabc::AbcGeom::IPoints object;
  zabc::AbcGeom::IFloatGeomParam widthParam;
};

class AlembicParticle : public AlembicObjectVoxel<AlembicParticle, AlembicParticleObject> {
 public:
  AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points);
  // An instance of master's stored object, named name at fullName.
  AlembicParticle(const AlembicParticle& master, std::string name, std::string fullName);
  ~AlembicParticle() override;

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindParticles; }
  // The world box (pointreaders::pointsBBox).
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // Points of the floor sample at the file's current time.
  int getNumPrimitives() override;

  zabc::AbcGeom::IPoints& object;
  uint32_t widthsFromSchema;
  zabc::AbcGeom::IFloatGeomParam& widthParam;
};
