#pragma once
// AlembicVoxel: the base of every voxel of an Alembic mesh file. A voxel
// stands for one archive object (or, for the preview voxel, for the whole
// file); it keeps what the load learnt about the object (transform chain,
// parameter names, numbering, sharing) and builds a MeshVoxel at the file's
// current time when the file asks for one.
//
// The reference count, the built flag, the MeshVoxel pointer and the flags
// word are read by several threads (getVoxel, releaseVoxel, getVoxelFlags);
// everything else is written by the load and read-only afterwards.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "abc/geom/xform.h"
#include "base/char_string.h"
#include "base/containers/table.h"
#include "base/math/box.h"
#include "base/math/transform.h"
#include "meshfile/mesh_channel.h"

class AlembicMeshFile;
class MeshVoxel;

// Voxel kinds, also bits of getFlags().
const uint32_t kAlembicKindMesh = 1;
const uint32_t kAlembicKindPreview = 2;
const uint32_t kAlembicKindHair = 4;
const uint32_t kAlembicKindParticles = 16;

// A transform of the chain above an object. Shared by every voxel below the
// same xform: its reads never change it.
typedef std::shared_ptr<const zabc::AbcGeom::IXformSchema> AlembicXformRef;

// An xform with samples above an object, and the next such xform out. The
// voxels below the same xforms of one load share their links: a voxel deep
// in instances holds one pointer to its transforms, not one per level.
struct AlembicXformLink {
  AlembicXformRef xform;
  const AlembicXformLink* outer;
};

// Every link one load makes, in one store that lives as long as a voxel of
// that load holds it: thousands of links cost no allocation each.
typedef std::deque<AlembicXformLink> AlembicXformLinks;

// The ancestor xforms of an object that have samples, innermost first.
struct AlembicXformChain {
  std::shared_ptr<const AlembicXformLinks> links;  // holds innermost and those out of it
  const AlembicXformLink* innermost = nullptr;
  int count() const {
    int n = 0;
    for (const AlembicXformLink* link = innermost; link; link = link->outer) ++n;
    return n;
  }
};

// The parameter and UV set names of a stored object, learnt once at load:
// every voxel of that object (each instance of it) reads the same table.
struct AlembicParamNames {
  AlembicParamNames() : uvSetNames(100), vectorParamNames(100), scalarParamNames(100) {}
  Table<ZUtils::CharString> uvSetNames;
  Table<ZUtils::CharString> vectorParamNames;
  Table<ZUtils::CharString> scalarParamNames;
};

class AlembicVoxel {
 public:
  explicit AlembicVoxel(AlembicMeshFile* ownerFile);
  // A voxel of the same stored object as sameObject: it reads sameObject's
  // names, learns nothing itself.
  AlembicVoxel(AlembicMeshFile* ownerFile, const AlembicVoxel& sameObject);
  // Does not free a built MeshVoxel: the file does that (close, release).
  virtual ~AlembicVoxel();
  AlembicVoxel(const AlembicVoxel&) = delete;
  AlembicVoxel& operator=(const AlembicVoxel&) = delete;

  // Kind bits ORed into the flags word (the preview voxel answers 2 only).
  virtual uint32_t getFlags() = 0;
  // The box at the owner file's current time.
  virtual ZUtils::Box& getBBox(ZUtils::Box& out) = 0;
  // A new MeshVoxel for the owner's current time whose index is index, or
  // null when it cannot be built. Called under the file's lock.
  virtual MeshVoxel* buildMeshVoxel(int index) = 0;
  virtual int getNumMaterials();
  virtual int getNumPrimitives();
  virtual ZUtils::CharString getName();
  virtual ZUtils::CharString getFullName();
  virtual int getNumFaceSets();
  virtual ZUtils::CharString getFaceSetName(int i);
  // True when a full build (not a preview build) at the file's settings asks
  // for the subdivider, so the MeshVoxel it gives is not the control cage.
  virtual bool subdividesWhenBuilt() const { return false; }
  // The full name in the archive of the stored object the voxel reads (the
  // target of an instance), null for the preview. Voxels of one stored
  // object build the same geometry at a time; only their transforms and,
  // where the last build took them from the material base, their face
  // materials differ.
  virtual const std::string* storedObjectName() const { return nullptr; }
  // True when the last build numbered its face materials from the material
  // base rather than reading them from the file.
  virtual bool materialsFromBase() const { return false; }
  // A new voxel of the same kind and stored object, under another name and
  // path (an instance of it): it shares what this one learnt of the object
  // and costs its own numbering, transforms and build state. Null for the
  // preview.
  virtual AlembicVoxel* makeInstance(std::string name, std::string fullName) const {
    (void)name;
    (void)fullName;
    return nullptr;
  }
  // The names the voxel's builds read (shared by every voxel of the object).
  const AlembicParamNames* paramNames() const { return names_.get(); }

  int getNumUvSets() const { return uvSetNames.count; }
  // Vector parameters one each, scalar parameters three to a channel.
  int getNumNamedChannels() const { return vectorParamNames.count + (scalarParamNames.count + 2) / 3; }
  uint32_t getFlagsWord() const { return flagsWord.load(std::memory_order_relaxed); }
  void setFlagBits(uint32_t bits) { flagsWord.fetch_or(bits, std::memory_order_relaxed); }
  void clearFlagBits(uint32_t bits) { flagsWord.fetch_and(~bits, std::memory_order_relaxed); }

  AlembicMeshFile* owner;
  AlembicXformChain transforms;
  uint32_t constantGeometry;
  uint32_t constantTransform;
  std::atomic<MeshVoxel*> meshVoxel;
  std::atomic<int32_t> refCount;
  std::atomic<uint32_t> built;
  int32_t objectNumber;
  int32_t materialBase;
  int32_t vertexCount;
  int32_t previewObjectIndex;
  uint32_t hasVelocities;
  std::atomic<uint32_t> flagsWord;  // 0x80000000 hidden, 0x40000000 shares geometry
  int32_t sharedSource;             // index of the voxel whose geometry this one uses, -1 none
  Table<int> sharers;               // indices of the voxels that use this one's geometry
  // The index of the first voxel of the same stored object when this one is
  // another (an instance of it), else -1: a full build of this one borrows
  // that voxel's built arrays, which borrowedBuild then holds.
  int32_t firstOfObject;
  MeshVoxel* borrowedBuild;
  // The file's time its build was made at: a build held by a user from
  // another time is not this time's geometry for the voxels that borrow.
  double builtTime;
  // On a first voxel: the builds lent to the voxels that borrow it (its
  // own, or ones made for them), one a time, the newest first, each with
  // how many of them hold it. Under the file's lock.
  struct Lent {
    MeshVoxel* mv;
    double time;
    int32_t holders;
    Lent* next;
  };
  Lent* lent;
  // The build lent at time, else null.
  Lent* lentAt(double time) const;
  // The entry of the build mv when it is lent, else null.
  Lent* lentEntry(const MeshVoxel* mv) const;
  // The build lent most recently, else null.
  MeshVoxel* lentBuild() const { return lent ? lent->mv : nullptr; }
  // Other voxels borrow its builds (the load made instances of its object):
  // they are kept whole for them when their last user lets go.
  bool lends;

 private:
  AlembicVoxel(AlembicMeshFile* ownerFile, std::shared_ptr<AlembicParamNames> names);
  std::shared_ptr<AlembicParamNames> names_;

 public:
  Table<ZUtils::CharString>& uvSetNames;
  Table<ZUtils::CharString>& vectorParamNames;
  Table<ZUtils::CharString>& scalarParamNames;
};

// Sorts the compound's geometry parameters into the voxel's vector-like and
// scalar-like name lists (interpretation not compared), then adds
// "velocity" to the vector names when the voxel has velocities.
void collectParamNames(AlembicVoxel* voxel, const zabc::Abc::ICompoundProperty& compound);

// Every property of the compound whose name begins with "uv", sorted.
void collectUvSetNames(AlembicVoxel* voxel, const zabc::Abc::ICompoundProperty& compound);

// The name of named channel j: a vector parameter's own name, or for up to
// three scalar parameters "r_a; g_b; b_c; ".
ZUtils::CharString getColorChannelName(const AlembicVoxel* voxel, int j);

// False for a vector channel; for a scalar channel the first scalar name and
// how many (1 to 3) it packs.
bool getColorChannelComponents(const AlembicVoxel* voxel, int j, int& first, int& count);

// The local transforms of xforms at one time, each read once however many
// voxels lie below it (the instances of an archive share their xforms).
class AlembicXformCache {
 public:
  struct Local {
    bool present;  // false: no readable sample, the xform counts as absent
    bool last;     // it does not inherit its parent's transform
    ZUtils::TraceTransform t;
  };
  explicit AlembicXformCache(double t) : time(t) {}
  const double time;
  std::unordered_map<const zabc::AbcGeom::IXformSchema*, Local> locals;
};

// The object's world transform at time: its xforms applied innermost first,
// stopping after one that does not inherit its parent's transform. With a
// cache (made for the same time) each xform is read once.
ZUtils::TraceTransform& getVoxelTransform(const AlembicVoxel* voxel, ZUtils::TraceTransform& out, double time,
                                          AlembicXformCache* cache = nullptr);

// out = X applied after `in`: matrix X.m * in.m, offset X.m * in.offset + X.offset.
ZUtils::TraceTransform composeTransforms(const ZUtils::TraceTransform& x, const ZUtils::TraceTransform& in);

// An xform sample's 4x4 row-vector matrix as a transform: rows 0-2 become
// the columns (in float), row 3 the offset (in double).
ZUtils::TraceTransform copyTransformToFloat(const zabc::M44d& m);

// A map channel sharing the velocity channel's data under the file's
// "velocity" channel number: 1 when out was made.
int addVelocityMapChannel(const AlembicVoxel* voxel, MeshChannel& out, const MeshChannel& velocities);
