#include "alembicmesh/file/alembic_mesh_file.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "alembicmesh/file/call_account.h"
#include "meshfile/mesh_voxel.h"

namespace {

const double kFltMax = 3.4028234663852886e38;

// Holds the file's lock for a scope; leaving on any path (exceptions
// included) gives it back.
class LockScope {
 public:
  explicit LockScope(CriticalSection& cs) : cs_(cs) { cs_.spinEnter(); }
  ~LockScope() { cs_.leave(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace

AlembicMeshFile::AlembicMeshFile()
    : voxelParam_(0),
      startTime_(kFltMax),
      endTime_(-kFltMax),
      currentTime_(1.0 / 24.0),
      fps_(24.0f),
      timeOffset_(0.0f),
      currentFrame_(1.0f),
      sortVoxels_(0),
      flags_(0),
      smoothNormals_(0),
      smoothingAngle_(30.0f),
      boundsMode_(0),
      previewFaces_(10000),
      previewStrands_(1000),
      previewParticles_(20000),
      useFaceSets_(1),
      applyTransforms_(1),
      useFullNames_(0),
      hairWidthScale_(1.0f),
      particleWidthScale_(1.0f),
      previewBuild_(0),
      meshCount_(0),
      curvesCount_(0),
      pointsCount_(0),
      materialCounter_(0),
      objectCounter_(0),
      maxUvSetCount_(0),
      channelNames_(100),
      // Nothing sets the switch before exchangeParams does; off keeps a
      // file that was never told to subdivide from subdividing.
      subdivide_(0),
      subdivSettings_(),
      lock_(CriticalSection::kDefaultSpin),
      voxels_(100),
      shareGeometry_(0),
      storageOwner_(BuildStorage::newOwner()) {}

AlembicMeshFile::~AlembicMeshFile() { close(); }

int AlembicMeshFile::getNumFrames() {
  if (!(startTime_ <= endTime_)) return 1;
  const double span = (endTime_ - startTime_) * static_cast<double>(fps_) + 0.5;
  if (!(span < static_cast<double>(INT_MAX - 1))) return INT_MAX;
  // Truncation, corrected by one where it rounded up (negative spans).
  double t = static_cast<double>(static_cast<int64_t>(span));
  if (t > span) t -= 1.0;
  return static_cast<int>(t) + 1;
}

void AlembicMeshFile::setCurrentFrame(float frame) {
  currentFrame_ = frame;
  currentTime_ = static_cast<double>(frame / fps_) + startTime_;
}

int AlembicMeshFile::getNumVoxels() { return voxels_.count; }

ZUtils::Box& AlembicMeshFile::getVoxelBBox(ZUtils::Box& out, int index) {
  ZUtils::initEmptyBox(out);
  AlembicVoxel* v = voxelAt(index);
  if (!v) return out;
  try {
    ZUtils::Box b;
    v->getBBox(b);
    out = b;
  } catch (...) {
    ZUtils::initEmptyBox(out);
  }
  return out;
}

uint32_t AlembicMeshFile::getVoxelFlags(int index) {
  AlembicVoxel* v = voxelAt(index);
  return v ? v->getFlags() : 0;
}

int AlembicMeshFile::getNumPrimitives(int index) {
  AlembicVoxel* v = voxelAt(index);
  if (!v) return 0;
  try {
    return v->getNumPrimitives();
  } catch (...) {
    return 0;
  }
}

bool AlembicMeshFile::noteReadErrors(int index) {
  if (AlembicVoxel* v = voxelAt(index)) {
    const ZUtils::CharString name = v->getFullName();
    readErrors_.report(name.text());
  }
  return !readErrors_.lost();
}

void AlembicMeshFile::noteRefusal(const AlembicVoxel* v, const std::string& reason) {
  if (!v) return;
  // Every instance of an object refuses it alike: its stored name says it once.
  const std::string* stored = v->storedObjectName();
  if (stored) {
    readErrors_.refuse(*stored, reason);
    return;
  }
  const ZUtils::CharString name = const_cast<AlembicVoxel*>(v)->getFullName();
  readErrors_.refuse(name.text(), reason);
}

MeshVoxel* AlembicMeshFile::getVoxel(int index, uint64_t* memUsage) {
  if (memUsage) *memUsage = 0;
  AlembicVoxel* v = voxelAt(index);
  // An archive that became unreadable gives nothing more: what arrived
  // before it did is not the file.
  if (!v || readErrors_.lost()) return nullptr;
  // A count above 0 keeps a built voxel alive, so it may be raised without
  // the lock. The step from 0 to 1 races with the last release freeing the
  // voxel and is only taken under the lock.
  int32_t c = v->refCount.load();
  bool counted = false;
  while (c > 0) {
    if (v->refCount.compare_exchange_weak(c, c + 1)) {
      counted = true;
      break;
    }
  }
  if (counted && v->built.load()) return v->meshVoxel.load();

  uint64_t mem = 0;
  MeshVoxel* result = nullptr;
  {
    LockScope hold(lock_);
    CallAccount call;
    if (!counted) v->refCount.fetch_add(1);
    if (!v->built.load()) {
      // The build its instances hold at this time, if any: the voxel's
      // users share it too.
      const AlembicVoxel::Lent* lent = v->lentAt(currentTime_);
      MeshVoxel* mv = lent ? lent->mv : keptOrNewBuild(index);
      if (mv) {
        v->meshVoxel.store(mv);
        v->built.store(1);
        v->builtTime = currentTime_;
      }
    }
    if (v->built.load()) {
      result = v->meshVoxel.load();
    } else {
      // Nothing to hand out: give the count back so a later call tries again.
      int32_t k = v->refCount.load();
      while (k > 0 && !v->refCount.compare_exchange_weak(k, k - 1)) {
      }
    }
    if (memUsage) mem = call.tellUsed();
  }
  if (memUsage) *memUsage = mem;
  return result;
}

MeshVoxel* AlembicMeshFile::makeBuild(int index) {
  AlembicVoxel* v = voxelAt(index);
  if (!v) return nullptr;
  CallAccount call;
  try {
    return CallAccount::made(v->buildMeshVoxel(index));
  } catch (...) {
    return nullptr;
  }
}

void AlembicMeshFile::freeBuild(MeshVoxel* mv) { BuildStorage::shared().freeBuild(mv); }

KeptBuilds::Key AlembicMeshFile::keyOf(int index, double time) const {
  return KeptBuilds::Key{storageOwner_, index, time};
}

void AlembicMeshFile::freeBuiltVoxel(AlembicVoxel* v) {
  if (!v->built.load()) return;
  MeshVoxel* mv = v->meshVoxel.exchange(nullptr);
  v->built.store(0);
  // A build that borrowed another voxel's arrays gives that build back
  // first: kept whole, it is what the next instance takes, and the storage
  // bounds the two as one build.
  MeshVoxel* borrowed = v->borrowedBuild;
  const uint64_t alongside = CallAccount::heldBytes(borrowed);
  v->borrowedBuild = nullptr;
  if (borrowed) returnBorrowedBuild(v->firstOfObject, borrowed);
  // A build its instances still hold goes with the last of them; one they
  // may ask for again is kept whole within the storage's bound.
  if (!mv || v->lentEntry(mv)) return;
  if (v->lends) {
    BuildStorage::shared().keepBuild(keyOf(mv->index, v->builtTime), mv);
  } else {
    BuildStorage::shared().freeBuild(mv, alongside);
  }
}

MeshVoxel* AlembicMeshFile::getBuildToBorrow(int index) {
  LockScope hold(lock_);
  AlembicVoxel* v = voxelAt(index);
  if (!v || readErrors_.lost()) return nullptr;
  if (AlembicVoxel::Lent* lent = v->lentAt(currentTime_)) {
    ++lent->holders;
    return lent->mv;
  }
  // The build a user of the voxel holds, when it is of this time; else
  // this time's, kept or made, lent beside any other time's.
  MeshVoxel* mv = nullptr;
  if (v->built.load() && v->builtTime == currentTime_) {
    mv = v->meshVoxel.load();
  } else {
    mv = keptOrNewBuild(index);
    if (!mv) return nullptr;
  }
  v->lent = new AlembicVoxel::Lent{mv, currentTime_, 1, v->lent};
  v->lends = true;
  return mv;
}

void AlembicMeshFile::returnBorrowedBuild(int index, MeshVoxel* mv) {
  LockScope hold(lock_);
  AlembicVoxel* v = voxelAt(index);
  AlembicVoxel::Lent* lent = v && mv ? v->lentEntry(mv) : nullptr;
  if (!lent || --lent->holders > 0) return;
  const double time = lent->time;
  AlembicVoxel::Lent** at = &v->lent;
  while (*at != lent) at = &(*at)->next;
  *at = lent->next;
  delete lent;
  // Held by a user of its voxel still, it goes with the last of them.
  if (v->meshVoxel.load() != mv) BuildStorage::shared().keepBuild(keyOf(index, time), mv);
}

MeshVoxel* AlembicMeshFile::keptOrNewBuild(int index) {
  if (MeshVoxel* kept = BuildStorage::shared().takeBuild(keyOf(index, currentTime_))) return kept;
  MeshVoxel* mv = makeBuild(index);
  if (!noteReadErrors(index) && mv) {
    freeBuild(mv);
    mv = nullptr;
  }
  return mv;
}

void AlembicMeshFile::forgetKeptBuilds() {
  // What it lets go of is told by the next release.
  CallAccount call;
  BuildStorage::shared().releaseBuilds(storageOwner_);
  storageOwner_ = BuildStorage::newOwner();
}

void AlembicMeshFile::releaseVoxel(MeshVoxel* voxel, uint64_t* memFreed) {
  if (!voxel) return;
  uint64_t mem = 0;
  AlembicVoxel* v = voxelAt(voxel->index);
  // Only the voxel this entry handed out is counted back; a stray or stale
  // pointer changes nothing.
  if (v && v->meshVoxel.load() == voxel) {
    int32_t c = v->refCount.load();
    while (c > 0 && !v->refCount.compare_exchange_weak(c, c - 1)) {
    }
    if (c == 1) {
      LockScope hold(lock_);
      CallAccount call;
      if (v->refCount.load() == 0) freeBuiltVoxel(v);
      if (memFreed) mem = call.tellFreed();
    }
  }
  if (memFreed) *memFreed = mem;
}

int AlembicMeshFile::loadFile(const char* fileName) { return load(fileName, ""); }

void AlembicMeshFile::close() {
  // What it frees is told by the next release.
  CallAccount call;
  // Every build first: one may give back a build it borrowed from any voxel.
  for (int i = voxels_.count; i-- > 0;) {
    if (voxels_[i]) freeBuiltVoxel(voxels_[i]);
  }
  for (int i = voxels_.count; i-- > 0;) delete voxels_[i];
  voxels_.freeMem();
  readErrors_.clear();
  forgetKeptBuilds();
}

void AlembicMeshFile::clearForLoad() {
  close();
  startTime_ = kFltMax;
  endTime_ = -kFltMax;
  timeOffset_ = 0.0f;
  meshCount_ = 0;
  curvesCount_ = 0;
  pointsCount_ = 0;
  materialCounter_ = 0;
  objectCounter_ = 0;
  maxUvSetCount_ = 0;
  channelMap_.clear();
  channelNames_.freeMem();
  digestMap_.clear();
}

const ZUtils::CharString& AlembicMeshFile::objectName(AlembicVoxel* v, ZUtils::CharString& last) const {
  ZUtils::CharString name = useFullNames_ ? v->getFullName() : v->getName();
  if (!last.ptr() || !name.ptr() || std::strcmp(last.ptr(), name.ptr()) != 0) last = std::move(name);
  return last;
}

void AlembicMeshFile::appendVoxel(AlembicVoxel* voxel) {
  // Past a few thousand voxels (instances) the list doubles instead of
  // growing by its step, which would copy it once per hundred voxels.
  if (voxels_.count == voxels_.capacity && voxels_.capacity >= 4096) {
    const int used = voxels_.count;
    voxels_.resize(used * 2, 1);
    voxels_.count = used;
  }
  voxels_.append(voxel);
}

void AlembicMeshFile::setFps(float fps) {
  if (!(fps > 0.0f)) return;
  forgetKeptBuilds();
  fps_ = fps;
  // Before a load there is no start time to offset from.
  if (startTime_ <= endTime_) timeOffset_ = static_cast<float>(-startTime_ * static_cast<double>(fps_));
}

void AlembicMeshFile::setSmoothNormals(int enable, float angle) {
  forgetKeptBuilds();
  smoothNormals_ = static_cast<uint32_t>(enable);
  smoothingAngle_ = angle;
}

// A setting the builds read makes the builds kept whole for the file of no
// more use.
void AlembicMeshFile::setBoundsMode(int mode) {
  boundsMode_ = mode;
  forgetKeptBuilds();
}
void AlembicMeshFile::setPreviewFaces(int faces) { previewFaces_ = faces; }
void AlembicMeshFile::setPreviewStrands(int strands) { previewStrands_ = strands; }
void AlembicMeshFile::setUseFaceSets(int enable) {
  useFaceSets_ = static_cast<uint32_t>(enable);
  forgetKeptBuilds();
}
void AlembicMeshFile::setUseFullNames(int enable) { useFullNames_ = static_cast<uint32_t>(enable); }
void AlembicMeshFile::setApplyTransforms(int enable) {
  applyTransforms_ = static_cast<uint32_t>(enable);
  forgetKeptBuilds();
}
void AlembicMeshFile::setHairWidthScale(float scale) {
  hairWidthScale_ = scale;
  forgetKeptBuilds();
}
void AlembicMeshFile::setVoxelParam(uint64_t param) {
  voxelParam_ = param;
  forgetKeptBuilds();
}
void AlembicMeshFile::setPreviewParticles(int particles) { previewParticles_ = particles; }
void AlembicMeshFile::setParticleWidthScale(float scale) {
  particleWidthScale_ = scale;
  forgetKeptBuilds();
}

void AlembicMeshFile::setVisibilityMask(const BitArray& mask) {
  const int n = voxels_.count;
  if (n == 0 || n > mask.bitCount) return;
  // A mask whose bytes do not hold all its bits would be read past its end.
  if (!mask.bytes || static_cast<int64_t>(mask.byteCount) * 8 < mask.bitCount) return;
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = voxels_[i];
    if (!v) continue;
    if (mask.get(i)) {
      v->clearFlagBits(kVoxelFlagHidden);
    } else {
      v->setFlagBits(kVoxelFlagHidden);
    }
  }
}

void AlembicMeshFile::exchangeParams(MeshFileParams& params) {
  forgetKeptBuilds();
  sortVoxels_ = params.sortVoxels;
  flags_ = params.flags;
  if (params.timeOffset) *params.timeOffset = timeOffset_;
  if (params.version < 0x102) return;
  velocityName_ = params.velocityName;  // null empties it
  if (params.version < 0x103) return;
  previewText_ = params.previewText;
  subdivide_ = params.subdivide;
  subdivSettings_ = params.subdivSettings;
  if (params.version >= 0x104) shareGeometry_ = params.shareGeometry;
}

void AlembicMeshFile::copySubdivSettings(SubdivSettings& out) const { out = subdivSettings_; }

int AlembicMeshFile::getChannelNumber(const char* name) {
  if (!name) return -1;
  HashMap<const char*, int>::Iterator it = channelMap_.find(name);
  return it == channelMap_.end() ? -1 : *it.value();
}
