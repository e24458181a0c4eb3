#pragma once
// AlembicParticle: the voxel of one points object, read as particles.

#include "abc/geom/points.h"
#include "alembicmesh/file/alembic_voxel.h"

class AlembicParticle : public AlembicVoxel {
 public:
  AlembicParticle(AlembicMeshFile* ownerFile, const zabc::AbcGeom::IPoints& points);
  // An instance of master's stored object, named name at fullName.
  AlembicParticle(const AlembicParticle& master, std::string name, std::string fullName);
  ~AlembicParticle() override;
  AlembicVoxel* makeInstance(std::string name, std::string fullName) const override {
    return new AlembicParticle(*this, std::move(name), std::move(fullName));
  }

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindParticles; }
  // The world box (pointreaders::pointsBBox).
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // Points of the floor sample at the file's current time.
  int getNumPrimitives() override;
  ZUtils::CharString getName() override { return ZUtils::CharString(name_.c_str()); }
  ZUtils::CharString getFullName() override { return ZUtils::CharString(fullName_.c_str()); }
  const std::string* storedObjectName() const override { return &object.getHeader().getFullName(); }

 private:
  // What every voxel of the stored object reads: the object and its widths.
  struct Stored {
    explicit Stored(const zabc::AbcGeom::IPoints& o) : object(o) {}
    zabc::AbcGeom::IPoints object;
    zabc::AbcGeom::IFloatGeomParam widthParam;
  };
  std::shared_ptr<Stored> stored_;
  std::string name_;
  std::string fullName_;

 public:
  zabc::AbcGeom::IPoints& object;
  uint32_t widthsFromSchema;
  zabc::AbcGeom::IFloatGeomParam& widthParam;
};
