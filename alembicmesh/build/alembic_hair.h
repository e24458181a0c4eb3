#pragma once
// AlembicHair: the voxel of one curves object, read as hair strands.

#include "abc/geom/curves.h"
#include "alembicmesh/file/alembic_voxel.h"

class AlembicHair : public AlembicVoxel {
 public:
  AlembicHair(AlembicMeshFile* ownerFile, const zabc::AbcGeom::ICurves& curves);
  // An instance of master's stored object, named name at fullName.
  AlembicHair(const AlembicHair& master, std::string name, std::string fullName);
  ~AlembicHair() override;
  AlembicVoxel* makeInstance(std::string name, std::string fullName) const override {
    return new AlembicHair(*this, std::move(name), std::move(fullName));
  }

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindHair; }
  // The world box (pointreaders::pointsBBox).
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // Strands of the floor sample at the file's current time.
  int getNumPrimitives() override;
  ZUtils::CharString getName() override { return ZUtils::CharString(name_.c_str()); }
  ZUtils::CharString getFullName() override { return ZUtils::CharString(fullName_.c_str()); }
  const std::string* storedObjectName() const override { return &object.getHeader().getFullName(); }

 private:
  // What every voxel of the stored object reads: the object and its widths.
  struct Stored {
    explicit Stored(const zabc::AbcGeom::ICurves& o) : object(o) {}
    zabc::AbcGeom::ICurves object;
    zabc::AbcGeom::IFloatGeomParam widthParam;
  };
  std::shared_ptr<Stored> stored_;
  std::string name_;
  std::string fullName_;

 public:
  zabc::AbcGeom::ICurves& object;
  int32_t strandCount;
  uint32_t topologyHomogeneous;
  // 1 when the widths come from the schema, 0 when from ".radius" or none.
  uint32_t widthsFromSchema;
  zabc::AbcGeom::IFloatGeomParam& widthParam;
};
