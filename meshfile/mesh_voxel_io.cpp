// Reading and writing of one voxel block of a znmesh file.
//
// The block is outside input: every size in it is checked against what the
// file still holds before anything is allocated or read, and the channels are
// validated once read (MeshVoxel::validateChannels).

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/streams/pstream.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/znmesh_format.h"
#include "meshfile/znmesh_io.h"

using namespace znmesh_io;

namespace {

uint64_t roundUp8(uint64_t n) { return (n + 7) & ~static_cast<uint64_t>(7); }

// Bytes left in the stream after its current position; false when unknown.
bool bytesLeft(PStream* s, uint64_t& left) {
  const int64_t size = s->getSize();
  const int64_t pos = s->tell();
  if (size < 0 || pos < 0 || pos > size) return false;
  left = static_cast<uint64_t>(size - pos);
  return true;
}

// Reads stored bytes at the stream's position into dest (raw bytes of c), or
// inflates them when c is compressed. dest holds c.dataSize() bytes.
bool readPayload(PStream* s, const MeshChannel& c, void* dest, uint64_t stored, MeshReadScratch* scratch) {
  const uint64_t raw = c.dataSize();
  if (!(c.flags & MCF_COMPRESSED)) return stored == raw && readFully(s, dest, raw);
  MeshReadScratch local;
  MeshReadScratch* buf = scratch ? scratch : &local;
  if (!buf->reserve(stored ? stored : 1)) return false;
  if (!readFully(s, buf->data, stored)) return false;
  uLongf destLen = static_cast<uLongf>(raw);
  // A zero-sized destination still needs a valid pointer for zlib.
  Bytef dummy = 0;
  Bytef* out = raw ? static_cast<Bytef*>(dest) : &dummy;
  const int rc = uncompress(out, &destLen, buf->data, static_cast<uLong>(stored));
  return rc == Z_OK && destLen == raw;
}

}  // namespace

int MeshChannel::read(PStream* stream, int skip, uint64_t limit) {
  uint64_t left = 0;
  bool ok = bytesLeft(stream, left);
  if (ok && left > limit) left = limit;
  const uint64_t raw = dataSize();
  uint64_t stored = raw;
  if (ok && (flags & MCF_COMPRESSED)) {
    uint32_t s32 = 0;
    ok = left >= 4 && readU32(stream, s32);
    stored = s32;
    left -= ok ? 4 : 0;
    ok = ok && stored <= left && raw <= stored * kMaxInflateRatio;
  } else if (ok) {
    ok = raw <= left;
  }
  if (ok && skip) {
    const int64_t here = stream->tell();
    ok = here >= 0 && seekTo(stream, static_cast<uint64_t>(here) + stored);
    if (ok) return 1;
  }
  if (ok && !data) {
    data = std::malloc(raw ? static_cast<size_t>(raw) : 1);
    if (data) flags |= MCF_OWNS_DATA;
    ok = data != nullptr;
  }
  ok = ok && readPayload(stream, *this, data, stored, nullptr);
  if (ok) return 1;
  freeMem();
  count = 0;
  return 0;
}

namespace {

// An array of n value-initialised T, or null when it cannot be had: a block's
// sizes come from the file, so running out of memory is an answer, not an
// exception.
template <class T>
std::unique_ptr<T[]> tryNewArray(uint64_t n) {
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]());
}

enum PlanState : uint8_t { PLAN_OK, PLAN_DROPPED, PLAN_FAILED };

// Where a channel's stored bytes are and what becomes of them.
struct ChannelPlan {
  uint64_t dataPos;  // position of the stored bytes (after the compressed size)
  uint64_t stored;   // stored byte count
  uint8_t state;
  uint8_t skip;  // left out: not the chosen detail level
};

bool inRange(int64_t id, int64_t begin, int64_t end) { return id >= begin && id < end; }

// Whether a voxel read at a detail level passes channel id over: the other
// levels' channels, and the full mesh's. The rules overlap when a voxel has
// many levels; a later one wins.
bool skippedAtLevel(int id, int32_t level, int64_t levelCount, int maps) {
  bool skip = false;
  if (inRange(id, MCH_LEVEL_FIRST, MCH_LEVEL_FIRST + levelCount)) skip = id != MCH_LEVEL_FIRST + level;
  if (inRange(id, MCH_LEVEL_MAPS, MCH_LEVEL_MAPS + maps * levelCount))
    skip = !inRange(id, MCH_LEVEL_MAPS + maps * static_cast<int64_t>(level),
                    MCH_LEVEL_MAPS + maps * static_cast<int64_t>(level + 1));
  if (inRange(id, MCH_LEVEL_SECOND, MCH_LEVEL_SECOND + levelCount)) skip = id != MCH_LEVEL_SECOND + level;
  if (inRange(id, MCH_LEVEL_THIRD, MCH_LEVEL_THIRD + levelCount)) skip = id != MCH_LEVEL_THIRD + level;
  // The full mesh, with the first map channel.
  static const uint16_t kFullMeshChannels[] = {MCH_VERTICES,     MCH_FACES,      MCH_NORMALS,   MCH_NORMAL_FACES,
                                               MCH_FACE_INFO,    MCH_VELOCITIES, MCH_MESH_SETS, MCH_DETAIL_LEVELS,
                                               MCH_MAP_VERTICES, MCH_MAP_FACES};
  for (uint16_t full : kFullMeshChannels)
    if (id == full) skip = true;
  return skip;
}

// The float distance at the start of detail-level record j.
float levelDistance(const unsigned char* levels, uint32_t j) {
  float t;
  std::memcpy(&t, levels + static_cast<uint64_t>(j) * requiredElementSize(MCH_DETAIL_LEVELS), sizeof t);
  return t;
}

// The phases of reading one voxel block (see znmesh_format.h), in the order
// MeshVoxel::load runs them.
class VoxelBlockReader {
 public:
  VoxelBlockReader(MeshVoxel& voxel, PStream* s, MeshReadScratch* scratch) : v_(voxel), s_(s), scratch_(scratch) {}

  // The channel count and headers become the voxel's channel list (no data
  // yet). False when they cannot be read: the voxel stays empty.
  bool readChannelList(uint64_t start, uint64_t left);
  // Finds every channel's stored bytes, drops those that are unusable or out
  // of reach, and chooses the detail level from channel 10.
  void scan();
  // With a detail level, marks the channels that are not read.
  void markLevelChannels();
  // One buffer, owned by the auxiliary block, for all the data to read.
  void allocateBuffer();
  void readData();
  // Which channels to remove (their header is unusable or they are out of
  // reach; null when that cannot be recorded). Channels that could not be
  // read or were passed over keep no data and no count.
  std::unique_ptr<bool[]> clearUnread();

 private:
  // Reads channel i (channel 10) on its own during the scan and chooses the
  // level from it.
  void readDetailLevels(uint32_t i);

  MeshVoxel& v_;
  PStream* s_;
  MeshReadScratch* scratch_;
  uint32_t k_ = 0;
  uint64_t dataStart_ = 0;
  uint64_t end_ = 0;
  std::unique_ptr<ChannelPlan[]> plan_;
  int largestMap_ = -1;
  bool hasVertices_ = false;
  std::unique_ptr<unsigned char[]> levels_;  // the bytes of channel 10, read during the scan
  uint32_t levelsIndex_ = 0;                 // whose bytes levels_ holds (a file may repeat channel 10)
};

bool VoxelBlockReader::readChannelList(uint64_t start, uint64_t left) {
  end_ = start + left;
  if (left < 4 || !readU32(s_, k_)) return false;
  left -= 4;
  // Each channel takes at least its header and its 4-byte checksum.
  if (static_cast<uint64_t>(k_) * (kChannelHeaderSize + 4) > left) return false;
  if (k_ == 0) return true;
  if (k_ > static_cast<uint32_t>(INT32_MAX)) return false;

  const uint64_t headerBytes = static_cast<uint64_t>(k_) * kChannelHeaderSize;
  std::unique_ptr<unsigned char[]> headers = tryNewArray<unsigned char>(headerBytes);
  std::unique_ptr<MeshChannel[]> list = tryNewArray<MeshChannel>(k_);
  plan_ = tryNewArray<ChannelPlan>(k_);
  if (!headers || !list || !plan_ || !readFully(s_, headers.get(), headerBytes)) return false;
  for (uint32_t i = 0; i < k_; ++i) {
    const unsigned char* h = headers.get() + static_cast<uint64_t>(i) * kChannelHeaderSize;
    MeshChannel& c = list[i];
    c.elementSize = getU32(h);
    c.count = getU32(h + 4);
    c.id = getU16(h + 8);
    c.dependentId = getU16(h + 10);
    c.flags = getU32(h + 12) & ~static_cast<uint32_t>(MCF_OWNS_DATA);
    c.data = nullptr;
  }
  v_.setChannels(list.release(), static_cast<int>(k_));
  dataStart_ = start + 4 + headerBytes;
  return true;
}

void VoxelBlockReader::scan() {
  uint64_t cur = dataStart_;
  bool reachable = true;
  for (uint32_t i = 0; i < k_; ++i) {
    const MeshChannel& c = v_.channels[i];
    ChannelPlan& p = plan_[i];
    p.state = PLAN_OK;
    if (!reachable) {
      p.state = PLAN_FAILED;
      continue;
    }
    const uint64_t raw = c.dataSize();
    if (c.flags & MCF_COMPRESSED) {
      uint32_t stored = 0;
      if (end_ - cur < 4 || !seekTo(s_, cur) || !readU32(s_, stored)) {
        p.state = PLAN_FAILED;
        reachable = false;
        continue;
      }
      p.dataPos = cur + 4;
      p.stored = stored;
      if (p.stored > end_ - p.dataPos) {
        p.state = PLAN_DROPPED;
        reachable = false;
        continue;
      }
      cur = p.dataPos + p.stored;
      if (raw > p.stored * kMaxInflateRatio) p.state = PLAN_DROPPED;
    } else {
      if (raw > end_ - cur) {
        p.state = PLAN_DROPPED;
        reachable = false;
        continue;
      }
      p.dataPos = cur;
      p.stored = raw;
      cur += raw;
    }
    const uint32_t want = requiredElementSize(c.id);
    if (want && c.elementSize != want) p.state = PLAN_DROPPED;
    if (p.state != PLAN_OK) continue;

    if (c.id == MCH_VERTICES) hasVertices_ = true;
    if (inRange(c.id, MCH_MAP_VERTICES, MCH_MAP_VERTICES + kMaxMapChannels) && c.id - MCH_MAP_VERTICES > largestMap_)
      largestMap_ = c.id - MCH_MAP_VERTICES;
    if (c.id == MCH_DETAIL_LEVELS) readDetailLevels(i);
  }
  // A voxel that has detail levels but no full mesh shows its first level.
  if (!hasVertices_ && v_.level == -1) {
    v_.level = 0;
    v_.levelUsed = 1;
  }
  if (v_.levelUsed) {
    v_.pointData = new (std::nothrow) MeshVoxelPointData();
    if (v_.pointData) v_.pointData->mapChannelCount = largestMap_ + 1;
  }
}

void VoxelBlockReader::readDetailLevels(uint32_t i) {
  const MeshChannel& c = v_.channels[i];
  ChannelPlan& p = plan_[i];
  const uint64_t raw = c.dataSize();
  levels_.reset();
  levels_ = tryNewArray<unsigned char>(raw ? raw : 1);
  if (!levels_ || !seekTo(s_, p.dataPos) || !readPayload(s_, c, levels_.get(), p.stored, scratch_)) {
    levels_.reset();
    p.state = PLAN_FAILED;
    return;
  }
  levelsIndex_ = i;
  v_.levelCount = static_cast<int32_t>(c.count);
  // Each record starts with the distance from which its level is shown.
  // Nearer than a quarter of the first one, the full mesh is read instead.
  const float d = v_.distance;
  if (c.count != 0 && levelDistance(levels_.get(), 0) * 0.25f > d) {
    v_.levelUsed = 0;
    v_.level = -1;
    return;
  }
  v_.level = static_cast<int32_t>(c.count) - 1;
  for (uint32_t j = 0; j < c.count; ++j) {
    if (levelDistance(levels_.get(), j) > d) {
      v_.level = static_cast<int32_t>(j);
      break;
    }
  }
  v_.levelUsed = 1;
}

void VoxelBlockReader::markLevelChannels() {
  if (!v_.levelUsed) return;
  const int maps = largestMap_ + 1;
  for (uint32_t i = 0; i < k_; ++i) plan_[i].skip = skippedAtLevel(v_.channels[i].id, v_.level, v_.levelCount, maps);
}

void VoxelBlockReader::allocateBuffer() {
  // Each part on an 8-byte boundary.
  uint64_t total = 0;
  for (uint32_t i = 0; i < k_; ++i)
    if (plan_[i].state == PLAN_OK && !plan_[i].skip) total += roundUp8(v_.channels[i].dataSize());
  unsigned char* buffer = nullptr;
  if (total > 0) {
    buffer = total <= SIZE_MAX ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total))) : nullptr;
    if (!buffer)
      for (uint32_t i = 0; i < k_; ++i)
        if (plan_[i].state == PLAN_OK && !plan_[i].skip) plan_[i].state = PLAN_FAILED;
  }
  v_.aux->buffer = buffer;
}

void VoxelBlockReader::readData() {
  unsigned char* buffer = static_cast<unsigned char*>(v_.aux->buffer);
  uint64_t offset = 0;
  for (uint32_t i = 0; i < k_; ++i) {
    MeshChannel& c = v_.channels[i];
    ChannelPlan& p = plan_[i];
    if (p.state != PLAN_OK || p.skip) continue;
    const uint64_t raw = c.dataSize();
    void* dest = buffer ? buffer + offset : nullptr;
    offset += roundUp8(raw);
    if (raw == 0) {
      c.data = dest;
      continue;
    }
    if (levels_ && i == levelsIndex_) {
      std::memcpy(dest, levels_.get(), raw);
      c.data = dest;
      continue;
    }
    if (seekTo(s_, p.dataPos) && readPayload(s_, c, dest, p.stored, scratch_))
      c.data = dest;
    else
      p.state = PLAN_FAILED;
  }
  levels_.reset();
}

std::unique_ptr<bool[]> VoxelBlockReader::clearUnread() {
  std::unique_ptr<bool[]> drop = tryNewArray<bool>(k_);
  for (uint32_t i = 0; i < k_; ++i) {
    MeshChannel& c = v_.channels[i];
    if (plan_[i].state == PLAN_DROPPED && drop) drop[i] = true;
    if (plan_[i].state != PLAN_OK || plan_[i].skip) {
      c.data = nullptr;
      c.count = 0;
    }
  }
  plan_.reset();
  return drop;
}

// Moves the vertices along their velocities by the frame fraction.
void moveAlongVelocities(MeshVoxel& v, float fraction) {
  if (!(fraction > 1e-6f || fraction < -1e-6f)) return;
  MeshChannel* pos = v.getChannel(MCH_VERTICES);
  MeshChannel* vel = v.getChannel(MCH_VELOCITIES);
  const uint32_t vector = 3 * sizeof(float);
  if (!pos || !vel || !pos->data || !vel->data || pos->elementSize != vector || vel->elementSize != vector) return;
  const uint32_t n = pos->count < vel->count ? pos->count : vel->count;
  float* p = static_cast<float*>(pos->data);
  const float* d = static_cast<const float*>(vel->data);
  for (uint64_t i = 0; i < static_cast<uint64_t>(n) * 3; ++i) p[i] += d[i] * fraction;
}

}  // namespace

int MeshVoxel::load(PStream* s, float fraction, MeshReadScratch* scratch) {
  freeMem();
  levelUsed = 0;
  level = -2;
  levelCount = 0;

  uint64_t left = 0;
  if (!bytesLeft(s, left)) return 0;
  VoxelBlockReader reader(*this, s, scratch);
  if (!reader.readChannelList(static_cast<uint64_t>(s->tell()), left)) return 0;
  // A block without channels is an empty voxel.
  if (numChannels == 0) {
    sorted = 1;
    return 1;
  }
  reader.scan();
  reader.markLevelChannels();
  reader.allocateBuffer();
  reader.readData();
  if (std::unique_ptr<bool[]> drop = reader.clearUnread()) removeChannels(drop.get());

  sortChannels();
  validateChannels();
  if (!levelUsed) moveAlongVelocities(*this, fraction);
  return 1;
}

int MeshVoxel::save(PStream* s) {
  bool ok = numChannels >= 0 && writeU32(s, static_cast<uint32_t>(numChannels));
  for (int i = 0; i < numChannels && ok; ++i) {
    MeshChannel& c = channels[i];
    c.flags |= MCF_COMPRESSED;
    unsigned char h[kChannelHeaderSize];
    putU32(h, c.elementSize);
    putU32(h + 4, c.count);
    putU16(h + 8, c.id);
    putU16(h + 10, c.dependentId);
    putU32(h + 12, c.flags);
    ok = writeFully(s, h, sizeof h);
  }
  for (int i = 0; i < numChannels && ok; ++i) {
    const MeshChannel& c = channels[i];
    const uint64_t n = c.dataSize();
    if (n > 0 && !c.data) {
      ok = false;
      break;
    }
    if (n > UINT32_MAX) {
      ok = false;
      break;
    }
    uLongf zlen = compressBound(static_cast<uLong>(n));
    Bytef* z = static_cast<Bytef*>(std::malloc(zlen));
    static const Bytef kNothing = 0;
    const Bytef* src = n ? static_cast<const Bytef*>(c.data) : &kNothing;
    ok = z && compress(z, &zlen, src, static_cast<uLong>(n)) == Z_OK && zlen <= UINT32_MAX &&
         writeU32(s, static_cast<uint32_t>(zlen)) && writeFully(s, z, zlen);
    std::free(z);
  }
  for (int i = 0; i < numChannels && ok; ++i) ok = writeU32(s, channels[i].checksum());
  return ok ? 1 : 0;
}
