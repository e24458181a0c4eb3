/*
 * Reads znmesh proxy files lazily. load checks the header, follows the stored table offset and
 * builds one DefMeshFileVoxelTable of DefMeshFileVoxel records per frame, keeping the stream open
 * for later reads. Each record holds its block offset, box and flags, plus a reference count and a
 * loaded flag. getVoxelEx and releaseRecord share these two to read a block on first use and free
 * it on last release, with lock_ serialising both the reads and the frees. setCurrentFrame picks
 * which frame's table the index-based calls address, and readVoxel passes the stored fraction to
 * the voxel loader. Preview voxels are cut down by the three preview masks right after they are
 * read.
 */
#include "meshfile/def_mesh_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "meshfile/znmesh_format.h"
#include "meshfile/znmesh_io.h"

namespace {

// Resets the mask to the empty mask after freeing, so a second free only sees null.
void freeMask(BitArray& m) {
  std::free(m.bytes);
  m = BitArray();
}

// An owned, zero-filled copy; a negative bit count gives the empty mask.
void copyMask(BitArray& dst, const BitArray& src) {
  freeMask(dst);
  if (src.bitCount < 0) return;
  // One byte more than bitCount / 8: 16 bits give 3 bytes, 0 bits give 1. Bytes past the source's
  // stay zero from calloc, so bits the source did not hold read as clear.
  const int32_t bytes = (src.bitCount >> 3) + 1;
  unsigned char* b = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (!b) return;
  // Copies no more bytes than either side holds.
  if (src.bytes && src.byteCount > 0)
    std::memcpy(b, src.bytes, static_cast<size_t>(src.byteCount < bytes ? src.byteCount : bytes));
  dst.bytes = b;
  dst.byteCount = bytes;
  dst.bitCount = src.bitCount;
}

}  // namespace

// The frame list grows by doubling: by steps of a hundred, a file of a
// million frame tables copied its list ten thousand times while loading.
DefMeshFile::DefMeshFile()
    : frames_(0),
      lock_(CriticalSection::kDefaultSpin),
      currentFrame_(0),
      fraction_(0.0f),
      evaluator_(nullptr),
      voxelParam_(0),
      fileSize_(0) {}

// The masks outlive close(), which only drops the frames and the stream, so they are freed here.
DefMeshFile::~DefMeshFile() {
  close();
  freeMask(previewMeshMask_);
  freeMask(previewHairMask_);
  freeMask(previewParticleMask_);
}

int DefMeshFile::getNumFrames() { return frames_.count; }

// Example with 10 frames: t = 23.25 leaves 3.25, giving frame 3 and fraction 0.25; t = -3.5 leaves
// -3.5, shifted to 6.5, giving frame 6 and fraction 0.5. With no frames or a non-finite t, the
// frame and fraction stay as they were.
void DefMeshFile::setCurrentFrame(float t) {
  const int n = frames_.count;
  if (n <= 0 || !std::isfinite(t)) return;
  const float nf = static_cast<float>(n);
  float m = std::fmod(t, nf);
  if (m < 0.0f) m += nf;
  if (!(m < nf)) m = 0.0f;  // a tiny negative remainder can round up to n
  int frame = static_cast<int>(std::floor(m));
  // Keeps the float-to-int result a valid table index.
  if (frame >= n) frame = n - 1;
  currentFrame_ = frame;
  fraction_ = m - static_cast<float>(frame);
}

// Bounds-checked lookup behind every index-based call: null for a frame or index out of range, or
// for a missing table.
DefMeshFileVoxel* DefMeshFile::record(int frame, int index) const {
  if (frame < 0 || frame >= frames_.count) return nullptr;
  const DefMeshFileVoxelTable* t = frames_[frame];
  if (!t || index < 0 || index >= t->count) return nullptr;
  return (*t)[index];
}

int DefMeshFile::getNumVoxels() {
  if (currentFrame_ < 0 || currentFrame_ >= frames_.count || !frames_[currentFrame_]) return 0;
  return frames_[currentFrame_]->count;
}

// A missing record yields the empty box rather than leaving out unchanged.
ZUtils::Box& DefMeshFile::getVoxelBBox(ZUtils::Box& out, int index) {
  const DefMeshFileVoxel* rec = record(currentFrame_, index);
  if (rec)
    out = rec->box;
  else
    ZUtils::initEmptyBox(out);
  return out;
}

uint32_t DefMeshFile::getVoxelFlags(int index) {
  const DefMeshFileVoxel* rec = record(currentFrame_, index);
  return rec ? rec->flags : 0;
}

// Called with lock_ held while loaded is still 0. A block offset that leaves fewer than four bytes
// to the end of file, or a failed seek, leaves the voxel's memory freed instead of read. The
// returned usage is taken after the preview filters have run.
uint64_t DefMeshFile::readVoxel(DefMeshFileVoxel* rec, uint64_t loadParam) {
  MeshVoxel& v = rec->voxel;
  v.loadParam = loadParam;
  // A block must at least hold its channel count.
  if (fileSize_ >= 4 && rec->offset <= static_cast<uint64_t>(fileSize_) - 4 &&
      znmesh_io::seekTo(&stream_, rec->offset)) {
    v.load(&stream_, fraction_, &scratch_);
  } else {
    v.freeMem();
  }
  // Only voxels flagged as preview are filtered; each filter returns at once when its mask has no
  // bits.
  if (rec->flags & kVoxelFlagPreview) {
    filterPreviewFaces(v, previewMeshMask_);
    filterPreviewHair(v, previewHairMask_);
    filterPreviewParticles(v, previewParticleMask_);
  }
  return v.getMemUsage();
}

MeshVoxel* DefMeshFile::getVoxelEx(int index, uint64_t* memUsage, uint64_t loadParam) {
  DefMeshFileVoxel* rec = record(currentFrame_, index);
  if (!rec) return nullptr;
  // A user that already holds the voxel keeps it in memory, so a count above
  // 0 may be raised without the lock. Raising it from 0 races with the last
  // release freeing the data, so that is done under the lock.
  int32_t c = rec->refCount.load();
  bool counted = false;
  while (c > 0) {
    if (rec->refCount.compare_exchange_weak(c, c + 1)) {
      counted = true;
      break;
    }
  }
  // A count raised here while the voxel is not yet marked loaded falls through to the locked path,
  // which then does not count it again. The fast path reports 0 bytes because this call read
  // nothing.
  if (counted && rec->loaded.load()) {
    if (memUsage) *memUsage = 0;
    return &rec->voxel;
  }
  // Under the lock only the first caller reads the block; later callers find loaded set and report
  // 0 bytes.
  uint64_t mem = 0;
  lock_.spinEnter();
  if (!counted) rec->refCount.fetch_add(1);
  if (!rec->loaded.load()) {
    try {
      mem = readVoxel(rec, loadParam);
    } catch (...) {
      rec->voxel.freeMem();
      mem = rec->voxel.getMemUsage();
    }
    rec->loaded.store(1);
  }
  lock_.leave();
  if (memUsage) *memUsage = mem;
  return &rec->voxel;
}

MeshVoxel* DefMeshFile::getVoxel(int index, uint64_t* memUsage) { return getVoxelEx(index, memUsage, 0); }

void DefMeshFile::releaseRecord(DefMeshFileVoxel* rec, uint64_t* freedMem) {
  uint64_t freed = 0;
  int32_t c = rec->refCount.load();
  // A release without a matching get leaves the count alone.
  while (c > 0 && !rec->refCount.compare_exchange_weak(c, c - 1)) {
  }
  // c ends as the value before the decrement, so c == 1 means this call dropped the last
  // reference.
  if (c == 1) {
    lock_.spinEnter();
    // Rechecked under the lock: a getVoxelEx that raised the count from 0 in the meantime keeps
    // the data in memory.
    if (rec->refCount.load() == 0 && rec->loaded.load()) {
      freed = rec->voxel.getMemUsage();
      rec->voxel.freeMem();
      rec->loaded.store(0);
    }
    lock_.leave();
  }
  if (freedMem) *freedMem = freed;
}

void DefMeshFile::releaseVoxelByIndex(int index, uint64_t* freedMem) {
  DefMeshFileVoxel* rec = record(currentFrame_, index);
  if (!rec) {
    if (freedMem) *freedMem = 0;
    return;
  }
  releaseRecord(rec, freedMem);
}

void DefMeshFile::releaseVoxel(MeshVoxel* voxel, uint64_t* freedMem) {
  // The voxel names its own record: its index within its frame. The current
  // frame is the usual one; the others are searched when it changed since.
  DefMeshFileVoxel* rec = nullptr;
  if (voxel) {
    DefMeshFileVoxel* r = record(currentFrame_, voxel->index);
    if (r && &r->voxel == voxel) rec = r;
    for (int f = 0; !rec && f < frames_.count; ++f) {
      r = record(f, voxel->index);
      if (r && &r->voxel == voxel) rec = r;
    }
  }
  if (!rec) {
    if (freedMem) *freedMem = 0;
    return;
  }
  releaseRecord(rec, freedMem);
}

// Reads the u64 table offset stored right after the header, seeks there, and lets readFrameTables
// hand over each frame's entries. The callback makes one table per frame and one record per entry.
int DefMeshFile::loadTables() {
  uint64_t tableOffset = 0;
  if (!znmesh_io::readU64(&stream_, tableOffset)) return 0;
  if (fileSize_ < 4 || tableOffset > static_cast<uint64_t>(fileSize_) - 4 || !znmesh_io::seekTo(&stream_, tableOffset))
    return 0;
  const FrameTablesEnd end =
      readFrameTables(&stream_, tableOffset, fileSize_, [this](uint32_t n, const VoxelTableEntry* entries) {
        DefMeshFileVoxelTable* table = new DefMeshFileVoxelTable;
        try {
          frames_.append(table);
        } catch (...) {
          delete table;
          throw;
        }
        // Left at the last frame read; load sets it back to 0 afterwards.
        currentFrame_ = frames_.count - 1;
        table->resize(static_cast<int>(n), 1);
        // Slots are nulled before any record is made. If a record allocation throws, close() can
        // then skip the unfilled slots of a table already held in frames_.
        for (uint32_t i = 0; i < n; ++i) (*table)[i] = nullptr;
        for (uint32_t i = 0; i < n; ++i) {
          DefMeshFileVoxel* rec = new DefMeshFileVoxel;
          (*table)[i] = rec;
          rec->voxel.index = static_cast<int32_t>(i);
          rec->voxel.setAuxParam(voxelParam_);
          rec->offset = entries[i].offset;
          rec->box = entries[i].box;
          rec->flags = entries[i].flags;
        }
        return true;
      });
  // The list may end with the file once it has a table.
  return end == FrameTablesEnd::kZeroCount || (end == FrameTablesEnd::kEndOfFile && frames_.count > 0) ? 1 : 0;
}

// Returns 1 on success and 0 otherwise. A file already loaded is closed first, so one object can
// be reused for another file.
int DefMeshFile::load(const char* fileName, const char* /*objectPath*/) {
  if (frames_.count > 0 || stream_.getOpenCount()) close();
  if (!fileName || stream_.openFile(fileName, PFileStream::kAccessRead, PFileStream::kShareRead, 0) != 0) return 0;
  fileSize_ = stream_.getSize();
  int ok = 0;
  try {
    // Allocation failures during the table walk throw, and the catch turns them into a failed
    // load.
    ok = fileSize_ >= 0 && checkZnmeshHeader(&stream_) && loadTables();
  } catch (...) {
    ok = 0;
  }
  // A failed load keeps none of the tables it read before it failed.
  if (!ok) close();
  currentFrame_ = 0;
  return ok;
}

int DefMeshFile::loadFile(const char* fileName) { return load(fileName, nullptr); }

// Frees the data of loaded voxels, then every record and table, then the frame list and the
// stream. The preview masks are kept for the next load.
void DefMeshFile::close() {
  for (int f = 0; f < frames_.count; ++f) {
    DefMeshFileVoxelTable* t = frames_[f];
    if (!t) continue;
    for (int i = 0; i < t->count; ++i) {
      DefMeshFileVoxel* rec = (*t)[i];
      if (!rec) continue;
      if (rec->loaded.load()) rec->voxel.freeMem();
      delete rec;
    }
    delete t;
  }
  frames_.freeMem();
  stream_.close();
}

// For each voxel of the current frame, asks for the distance of its box centre and keeps the
// smaller of that and the stored value, treating a stored 0 as unset. Example: stored 0 and 5
// gives 5; stored 5 and 3 gives 3; stored 3 and 7 keeps 3. The evaluator is stored even when null.
void DefMeshFile::updateVoxelDistances(DistanceEvaluator* evaluator) {
  if (evaluator && getNumFrames() > 0) {
    const int n = getNumVoxels();
    for (int i = 0; i < n; ++i) {
      DefMeshFileVoxel* rec = record(currentFrame_, i);
      if (!rec) continue;
      const ZUtils::Vector centre((rec->box.pmin.x + rec->box.pmax.x) * 0.5f,
                                  (rec->box.pmin.y + rec->box.pmax.y) * 0.5f,
                                  (rec->box.pmin.z + rec->box.pmax.z) * 0.5f);
      const float v = evaluator->getDistance(centre);
      if (rec->voxel.distance == 0.0f || rec->voxel.distance > v) rec->voxel.distance = v;
    }
  }
  evaluator_ = evaluator;
}

// A set bit i clears the hidden flag of voxel i in the current frame, and a clear bit sets it. A
// mask with fewer usable bits than voxels changes nothing.
void DefMeshFile::setVisibilityMask(const BitArray& mask) {
  if (getNumFrames() <= 0) return;
  const int n = getNumVoxels();
  if (n > mask.usableBits()) return;
  for (int i = 0; i < n; ++i) {
    DefMeshFileVoxel* rec = record(currentFrame_, i);
    if (!rec) continue;
    if (mask.get(i))
      rec->flags &= ~kVoxelFlagHidden;
    else
      rec->flags |= kVoxelFlagHidden;
  }
}

// The setters copy the mask, so the caller's buffer need not outlive the call. The copies apply to
// voxels read later.
void DefMeshFile::setPreviewMeshMask(const BitArray& mask) { copyMask(previewMeshMask_, mask); }
void DefMeshFile::setPreviewHairMask(const BitArray& mask) { copyMask(previewHairMask_, mask); }
void DefMeshFile::setPreviewParticleMask(const BitArray& mask) { copyMask(previewParticleMask_, mask); }
void DefMeshFile::setVoxelParam(uint64_t param) { voxelParam_ = param; }

// Walks the current frame's voxels from the last index down and uses only the first preview voxel
// found. That voxel is loaded, four bytes of its time-offset channel (if present) are copied to
// params.timeOffset, and it is released again.
void DefMeshFile::exchangeParams(MeshFileParams& params) {
  if (!params.timeOffset) return;
  for (int i = getNumVoxels() - 1; i >= 0; --i) {
    if (!(getVoxelFlags(i) & kVoxelFlagPreview)) continue;
    MeshVoxel* v = getVoxel(i, nullptr);
    if (!v) return;
    const MeshChannel* c = v->getChannel(MCH_TIME_OFFSET);
    if (c && c->data && c->count >= 1 && c->elementSize >= 4) std::memcpy(params.timeOffset, c->data, 4);
    releaseVoxel(v, nullptr);
    return;
  }
}

// Preview filters ----------------------------------------------------------

void filterPreviewFaces(MeshVoxel& v, const BitArray& mask) {
  // Keeps triangle i when mask bit i is set, compacting kept triangles to the front in their
  // order. Example: bits 1, 0, 1 over three triangles move triangle 2 into slot 1 and leave a
  // count of 2. Face info moves the same way, so records stay paired with their triangles.
  if (mask.bitCount == 0) return;
  MeshChannel* faces = v.getChannel(MCH_FACES);
  if (!faces || !faces->data || faces->elementSize != 12) return;
  const uint32_t n = faces->count;
  if (static_cast<int64_t>(n) > mask.usableBits()) return;
  MeshChannel* info = v.getChannel(MCH_FACE_INFO);
  // Face information is filtered along only when it has a record per triangle.
  if (info && (!info->data || info->elementSize != 12 || info->count < n)) info = nullptr;
  unsigned char* f = static_cast<unsigned char*>(faces->data);
  unsigned char* fi = info ? static_cast<unsigned char*>(info->data) : nullptr;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!mask.get(i)) continue;
    if (kept != i) {
      std::memmove(f + 12ull * kept, f + 12ull * i, 12);
      if (fi) std::memmove(fi + 12ull * kept, fi + 12ull * i, 12);
    }
    ++kept;
  }
  faces->count = kept;
  if (info) info->count = kept;
}

void filterPreviewHair(MeshVoxel& v, const BitArray& mask) {
  // Strands are runs of vertices whose lengths sit in the counts channel, and a kept strand moves
  // its whole run down. Example: counts 2, 3, 1 with bits 0, 1, 1 skip vertices 0-1, move 2-4 to
  // 0-2 and 5 to 3, ending with 4 vertices and counts 3, 1.
  if (mask.bitCount == 0) return;
  MeshChannel* verts = v.getChannel(MCH_HAIR_VERTICES);
  MeshChannel* counts = v.getChannel(MCH_HAIR_STRAND_COUNTS);
  if (!verts || !counts || !verts->data || !counts->data || verts->elementSize != 12 || counts->elementSize != 4)
    return;
  const uint32_t strands = counts->count;
  if (static_cast<int64_t>(strands) > mask.usableBits()) return;
  // With no strands, the vertices are dropped as well.
  if (strands == 0) {
    verts->count = 0;
    counts->count = 0;
    return;
  }
  unsigned char* vp = static_cast<unsigned char*>(verts->data);
  unsigned char* cp = static_cast<unsigned char*>(counts->data);
  const uint64_t available = verts->count;
  uint64_t src = 0, dst = 0;
  uint32_t keptStrands = 0;
  for (uint32_t s = 0; s < strands; ++s) {
    int32_t k;
    std::memcpy(&k, cp + 4ull * s, 4);
    // Strand counts that run past the vertices end the walk.
    if (k < 0 || static_cast<uint64_t>(k) > available - src) break;
    if (mask.get(s)) {
      if (dst != src) std::memmove(vp + 12 * dst, vp + 12 * src, 12 * static_cast<uint64_t>(k));
      std::memcpy(cp + 4ull * keptStrands, &k, 4);
      ++keptStrands;
      dst += static_cast<uint64_t>(k);
    }
    src += static_cast<uint64_t>(k);
  }
  // After a walk that ended on a bad count, the strands not yet reached and their vertices are
  // dropped along with the unselected ones.
  verts->count = static_cast<uint32_t>(dst);
  counts->count = keptStrands;
}

void filterPreviewParticles(MeshVoxel& v, const BitArray& mask) {
  // Same compaction as for faces, applied only to particle positions; other particle channels keep
  // their counts.
  if (mask.bitCount == 0) return;
  MeshChannel* pos = v.getChannel(MCH_PARTICLE_POSITIONS);
  if (!pos || !pos->data || pos->elementSize != 12) return;
  const uint32_t n = pos->count;
  if (static_cast<int64_t>(n) > mask.usableBits()) return;
  unsigned char* p = static_cast<unsigned char*>(pos->data);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!mask.get(i)) continue;
    if (kept != i) std::memmove(p + 12ull * kept, p + 12ull * i, 12);
    ++kept;
  }
  pos->count = kept;
}
