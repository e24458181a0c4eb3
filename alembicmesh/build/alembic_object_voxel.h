#pragma once
// AlembicObjectVoxel<SELF, STORED>: what the voxels of poly meshes,
// subdivision surfaces, curves and points share about instancing. The first
// voxel of a stored object learns the object (STORED holds the schema object
// as `object` and whatever else the kind's constructor reads of it); every
// later voxel of that object, an instance of it, holds the same STORED and
// costs only its own name and path besides the base's numbering, transforms
// and build state.

#include <memory>
#include <string>
#include <utility>

#include "alembicmesh/file/alembic_voxel.h"

template <class SELF, class STORED>
class AlembicObjectVoxel : public AlembicVoxel {
 public:
  AlembicVoxel* makeInstance(std::string name, std::string fullName) const override {
    return new SELF(static_cast<const SELF&>(*this), std::move(name), std::move(fullName));
  }
  ZUtils::CharString getName() override { return ZUtils::CharString(name_.c_str()); }
  ZUtils::CharString getFullName() override { return ZUtils::CharString(fullName_.c_str()); }
  const std::string* storedObjectName() const override { return &stored_->object.getHeader().getFullName(); }

 protected:
  // The first voxel of the stored object, named as the object.
  AlembicObjectVoxel(AlembicMeshFile* ownerFile, std::shared_ptr<STORED> stored)
      : AlembicVoxel(ownerFile),
        stored_(std::move(stored)),
        name_(stored_->object.getName()),
        fullName_(stored_->object.getFullName()) {}
  // Another voxel of master's stored object, named name at fullName.
  AlembicObjectVoxel(const AlembicObjectVoxel& master, std::string name, std::string fullName)
      : AlembicVoxel(master.owner, master),
        stored_(master.stored_),
        name_(std::move(name)),
        fullName_(std::move(fullName)) {}

  std::shared_ptr<STORED> stored_;

 private:
  std::string name_;
  std::string fullName_;
};
