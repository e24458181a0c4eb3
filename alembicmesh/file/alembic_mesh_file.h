#pragma once
// AlembicMeshFile: an Alembic archive seen as a mesh file. Loading walks the
// archive's objects below an object path into one voxel per poly mesh,
// subdivision surface, curves and points object, plus a preview voxel last.
// Voxels are built at the file's current time when first asked for and
// freed when their last user lets go. One frame table serves every frame: a
// frame only moves the current time.
//
// getVoxel/getVoxelEx/releaseVoxel (and the voxel queries getVoxelBBox,
// getVoxelFlags, getNumPrimitives) may be called from several threads;
// load, close and the option setters run on one thread while no voxel is
// in use.

#include <cstdint>
#include <string>

#include "alembicmesh/file/alembic_voxel.h"
#include "alembicmesh/file/archive_read_errors.h"
#include "alembicmesh/file/build_storage.h"
#include "alembicmesh/file/kept_builds.h"
#include "alembicmesh/file/mesh_sets_data.h"
#include "base/char_string.h"
#include "base/containers/hash_map.h"
#include "base/containers/table.h"
#include "base/threads/critical_section.h"
#include "meshfile/mesh_interface.h"
#include "meshfile/subdiv_settings.h"

class AlembicMeshFile : public ZUtils::MeshFile {
 public:
  AlembicMeshFile();
  ~AlembicMeshFile() override;
  AlembicMeshFile(const AlembicMeshFile&) = delete;
  AlembicMeshFile& operator=(const AlembicMeshFile&) = delete;

  // 1 before a successful load; else the frames spanned by the time range.
  int getNumFrames() override;
  void setCurrentFrame(float frame) override;
  int getNumVoxels() override;
  // The empty box for an index out of range or a failed query.
  ZUtils::Box& getVoxelBBox(ZUtils::Box& out, int index) override;
  uint32_t getVoxelFlags(int index) override;
  // memUsage and memFreed: what the call changed of the heap the builds of
  // the process's files and their storage of freed builds hold, each block
  // by its real size, with what calls that say nothing (a close, a change
  // of settings) changed of it (see call_account.h), so that their running
  // total is that heap.
  MeshVoxel* getVoxel(int index, uint64_t* memUsage) override;
  void releaseVoxel(MeshVoxel* voxel, uint64_t* memFreed) override;

  // Opens fileName and loads the objects below objectPath (tokens split at
  // '/', '|' and '"'; null or empty: the whole archive). The file is closed
  // and cleared first unless fileName does not exist. 1 when it holds at
  // least one voxel afterwards.
  int load(const char* fileName, const char* objectPath) override;
  int loadFile(const char* fileName) override;
  // Deletes every voxel, freeing MeshVoxels still built.
  void close() override;
  void updateVoxelDistances(DistanceEvaluator*) override {}
  // Values <= 0 are ignored.
  void setFps(float fps) override;
  void setSmoothNormals(int enable, float angle) override;
  void setBoundsMode(int mode) override;
  void setPreviewFaces(int faces) override;
  void setPreviewStrands(int strands) override;
  void setUseFaceSets(int enable) override;
  void setUseFullNames(int enable) override;
  // Bit i set shows voxel i, clear hides it. Ignored unless the mask's bits
  // (and bytes) cover every voxel.
  void setVisibilityMask(const BitArray& mask) override;
  void setApplyTransforms(int enable) override;
  void setHairWidthScale(float scale) override;
  void setVoxelParam(uint64_t param) override;
  void setPreviewParticles(int particles) override;
  void setParticleWidthScale(float scale) override;
  void exchangeParams(MeshFileParams& params) override;

  // Voxel i's primitive count at the current time; 0 out of range or on failure.
  int getNumPrimitives(int index);
  // After voxel i was built (or read) outside getVoxel, as the preview
  // builds its objects: says on the debugger output why reads failed
  // meanwhile, naming voxel i's object. False when the archive became
  // unreadable meanwhile: the file has nothing sound to show from then on.
  bool noteReadErrors(int index);
  // Says on the debugger output why a build of voxel v left out what the
  // reader read (the whole object, or a part such as its normals), naming
  // the archive and v's stored object: the reader's own log has no reason
  // for it, the bytes read as they are.
  void noteRefusal(const AlembicVoxel* v, const std::string& reason);

  // The build of voxel index, the first voxel of a stored object, at the
  // file's time, lent to a voxel that borrows its arrays (an instance of it)
  // until that voxel gives it back (returnBorrowedBuild): the one a user of
  // voxel index holds, when it is of this time, or one made for the lending
  // (or kept from an earlier lending at this time), which the instances
  // built meanwhile and the voxel's own users share. Builds of several
  // times may be lent at once, one a time, so that instances asked for at a
  // time build their object once, whatever other time a user holds. When
  // the last of its holders lets go, a build goes to the storage of freed
  // builds, whole within its bound (keepBuild), so that instances built one
  // after another build their object once. Null when none can be made (the
  // asker builds its own). Under the lock (inside the asker's build); a
  // build made here is counted on the thread's account.
  MeshVoxel* getBuildToBorrow(int index);
  // Gives back what getBuildToBorrow(index) lent.
  void returnBorrowedBuild(int index, MeshVoxel* mv);

  // Builds voxel index at the file's time for a caller under the lock (the
  // file's own getVoxel and lending, the preview's builds of its objects),
  // counting it on the thread's account. Null when the build fails (by null
  // or by an exception).
  MeshVoxel* makeBuild(int index);
  // Frees a build the preview made through makeBuild under the lock,
  // keeping its large arrays for the next builds of the process's files.
  void freeBuild(MeshVoxel* mv);

  // Adds a voxel at the end of the list; the file owns it from now on.
  void appendVoxel(AlembicVoxel* voxel);
  // Voxel i, or null out of range.
  AlembicVoxel* voxelAt(int index) const { return index >= 0 && index < voxels_.count ? voxels_[index] : nullptr; }

  double getCurrentTime() const { return currentTime_; }
  float getFps() const { return fps_; }
  int getBoundsMode() const { return boundsMode_; }
  int isBuildingPreview() const { return previewBuild_; }
  void setBuildingPreview(int on) { previewBuild_ = on ? 1u : 0u; }
  float getHairWidthScale() const { return hairWidthScale_; }
  float getParticleWidthScale() const { return particleWidthScale_; }
  // The velocity property name, null when none is set.
  const char* getVelocityName() const { return velocityName_.empty() ? nullptr : velocityName_.ptr(); }
  void copySubdivSettings(SubdivSettings& out) const;

  double getStartTime() const { return startTime_; }
  double getEndTime() const { return endTime_; }
  float getTimeOffset() const { return timeOffset_; }
  float getCurrentFrame() const { return currentFrame_; }
  uint32_t getMeshCount() const { return meshCount_; }
  uint32_t getCurvesCount() const { return curvesCount_; }
  uint32_t getPointsCount() const { return pointsCount_; }
  uint32_t getMaxUvSetCount() const { return maxUvSetCount_; }
  // The map-channel number of a named channel, -1 when the file has none.
  int getChannelNumber(const char* name);
  const Table<ZUtils::CharString>& getChannelNames() const { return channelNames_; }

  // Options the voxel builders read.
  uint32_t sortVoxels() const { return sortVoxels_; }
  uint32_t flags() const { return flags_; }
  uint32_t smoothNormals() const { return smoothNormals_; }
  float smoothingAngle() const { return smoothingAngle_; }
  int previewFaceBudget() const { return previewFaces_; }
  int previewStrandBudget() const { return previewStrands_; }
  int previewParticleBudget() const { return previewParticles_; }
  uint32_t useFaceSets() const { return useFaceSets_; }
  uint32_t applyTransforms() const { return applyTransforms_; }
  uint32_t useFullNames() const { return useFullNames_; }
  // Voxel v's object name as the file gives names (full or not), put in
  // last unless last holds the same text already: asked of the voxels in
  // order, the instances of an object, one after another, share one copy.
  const ZUtils::CharString& objectName(AlembicVoxel* v, ZUtils::CharString& last) const;
  uint32_t subdivide() const { return subdivide_; }
  uint32_t shareGeometry() const { return shareGeometry_; }
  uint64_t voxelParam() const { return voxelParam_; }
  const ZUtils::CharString& previewText() const { return previewText_; }
  // Filled by each load; written into the preview voxel's channel 8.
  ZUtils::DefaultMeshSetsData& meshSets() { return meshSets_; }

 private:
  friend struct AlembicLoader;

  // Frees the MeshVoxel of v when it is built (a build still lent to
  // instances lives on for them); under the lock.
  void freeBuiltVoxel(AlembicVoxel* v);
  // Voxel index's build at the file's time: the one the storage kept whole
  // for it, else a new one (null when it fails or the archive became
  // unreadable). Under the lock.
  MeshVoxel* keptOrNewBuild(int index);
  // Gives the builds the storage keeps for the file up: they were made
  // for voxels or settings that are no more.
  void forgetKeptBuilds();
  // What the storage keeps voxel index's build at time by.
  KeptBuilds::Key keyOf(int index, double time) const;
  void clearForLoad();
  int loadArchive(const char* fileName, const char* objectPath);

  uint64_t voxelParam_;
  double startTime_;
  double endTime_;
  double currentTime_;
  float fps_;
  float timeOffset_;
  float currentFrame_;
  uint32_t sortVoxels_;
  uint32_t flags_;
  uint32_t smoothNormals_;
  float smoothingAngle_;
  int32_t boundsMode_;
  int32_t previewFaces_;
  int32_t previewStrands_;
  int32_t previewParticles_;
  uint32_t useFaceSets_;
  uint32_t applyTransforms_;
  uint32_t useFullNames_;
  float hairWidthScale_;
  float particleWidthScale_;
  uint32_t previewBuild_;
  uint32_t meshCount_;
  uint32_t curvesCount_;
  uint32_t pointsCount_;
  uint32_t materialCounter_;
  uint32_t objectCounter_;
  uint32_t maxUvSetCount_;
  ZUtils::DefaultMeshSetsData meshSets_;
  HashMap<const char*, int> channelMap_;
  Table<ZUtils::CharString> channelNames_;
  ZUtils::CharString velocityName_;
  uint32_t subdivide_;
  SubdivSettings subdivSettings_;  // starts with the struct's defaults
  CriticalSection lock_;
  // The last load's archive: what its readers record, and whether it
  // became unreadable (then no voxel is handed out).
  ArchiveReadErrors readErrors_;
  Table<AlembicVoxel*> voxels_;
  ZUtils::CharString previewText_;
  uint32_t shareGeometry_;
  HashMap<Digest, int> digestMap_;
  // Keeps the process's storage of freed builds' arrays while the file lives.
  BuildStorage::User storageUser_;
  // The file's builds kept whole in the storage are found by this number,
  // another for each load and each change of the settings builds read.
  uint64_t storageOwner_;
};
