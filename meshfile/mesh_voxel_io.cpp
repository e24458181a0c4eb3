// Reading and writing of one voxel block of a znmesh file.
//
// The block is outside input: every size in it is checked against what the
// file still holds before anything is allocated or read, and the channels are
// validated once read (MeshVoxel::validateChannels).

#include <zlib.h>

#include <cstdlib>
#include <cstring>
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

enum PlanState : uint8_t { PLAN_OK, PLAN_DROPPED, PLAN_FAILED };

struct ChannelPlan {
  uint64_t dataPos;  // position of the stored bytes (after the compressed size)
  uint64_t stored;   // stored byte count
  uint8_t state;
  uint8_t skip;
};

bool inRange(int id, int begin, int64_t end) { return id >= begin && id < end; }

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

int MeshVoxel::load(PStream* s, float fraction, MeshReadScratch* scratch) {
  freeMem();
  levelUsed = 0;
  level = -2;
  levelCount = 0;

  uint64_t left = 0;
  if (!bytesLeft(s, left)) return 0;
  const uint64_t start = static_cast<uint64_t>(s->tell());
  const uint64_t end = start + left;
  uint32_t k = 0;
  if (left < 4 || !readU32(s, k)) return 0;
  left -= 4;
  // Each channel takes at least its 16-byte header and its 4-byte checksum.
  if (static_cast<uint64_t>(k) * (kChannelHeaderSize + 4) > left) return 0;
  if (k == 0) {
    sorted = 1;
    return 1;
  }
  if (k > static_cast<uint32_t>(INT32_MAX)) return 0;

  const uint64_t headerBytes = static_cast<uint64_t>(k) * kChannelHeaderSize;
  unsigned char* headers = static_cast<unsigned char*>(std::malloc(headerBytes));
  MeshChannel* list = new (std::nothrow) MeshChannel[k]();
  ChannelPlan* plan = new (std::nothrow) ChannelPlan[k]();
  bool ok = headers && list && plan && readFully(s, headers, headerBytes);
  if (!ok) {
    std::free(headers);
    delete[] list;
    delete[] plan;
    return 0;
  }
  for (uint32_t i = 0; i < k; ++i) {
    const unsigned char* h = headers + i * kChannelHeaderSize;
    MeshChannel& c = list[i];
    c.elementSize = getU32(h);
    c.count = getU32(h + 4);
    c.id = getU16(h + 8);
    c.dependentId = getU16(h + 10);
    c.flags = getU32(h + 12) & ~static_cast<uint32_t>(MCF_OWNS_DATA);
    c.data = nullptr;
  }
  std::free(headers);
  setChannels(list, static_cast<int>(k));

  // Scan: find every channel's stored bytes and pick the detail level.
  const float d = distance;
  int largestMap = -1;
  bool hasVertices = false;
  void* levels = nullptr;    // channel 10, read during the scan
  uint32_t levelsIndex = 0;  // the channel whose bytes levels holds (a file may repeat channel 10)
  uint64_t cur = start + 4 + headerBytes;
  bool reachable = true;
  for (uint32_t i = 0; i < k; ++i) {
    MeshChannel& c = channels[i];
    ChannelPlan& p = plan[i];
    p.state = PLAN_OK;
    if (!reachable) {
      p.state = PLAN_FAILED;
      continue;
    }
    const uint64_t raw = c.dataSize();
    if (c.flags & MCF_COMPRESSED) {
      uint32_t stored = 0;
      if (end - cur < 4 || !seekTo(s, cur) || !readU32(s, stored)) {
        p.state = PLAN_FAILED;
        reachable = false;
        continue;
      }
      p.dataPos = cur + 4;
      p.stored = stored;
      if (p.stored > end - p.dataPos) {
        p.state = PLAN_DROPPED;
        reachable = false;
        continue;
      }
      cur = p.dataPos + p.stored;
      if (raw > p.stored * kMaxInflateRatio) p.state = PLAN_DROPPED;
    } else {
      if (raw > end - cur) {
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

    if (c.id == MCH_VERTICES) hasVertices = true;
    if (c.id >= MCH_MAP_VERTICES && c.id < MCH_MAP_VERTICES + kMaxMapChannels && c.id - MCH_MAP_VERTICES > largestMap)
      largestMap = c.id - MCH_MAP_VERTICES;
    if (c.id == MCH_DETAIL_LEVELS) {
      std::free(levels);
      levels = std::malloc(raw ? static_cast<size_t>(raw) : 1);
      if (!levels || !seekTo(s, p.dataPos) || !readPayload(s, c, levels, p.stored, scratch)) {
        std::free(levels);
        levels = nullptr;
        p.state = PLAN_FAILED;
        continue;
      }
      levelsIndex = i;
      levelCount = static_cast<int32_t>(c.count);
      float first0 = 0.0f;
      std::memcpy(&first0, levels, c.count ? 4 : 0);
      if (c.count != 0 && first0 * 0.25f > d) {
        levelUsed = 0;
        level = -1;
      } else {
        level = static_cast<int32_t>(c.count) - 1;
        for (uint32_t j = 0; j < c.count; ++j) {
          float t;
          std::memcpy(&t, static_cast<unsigned char*>(levels) + static_cast<uint64_t>(j) * 28, 4);
          if (t > d) {
            level = static_cast<int32_t>(j);
            break;
          }
        }
        levelUsed = 1;
      }
    }
  }
  if (!hasVertices && level == -1) {
    level = 0;
    levelUsed = 1;
  }
  const int maps = largestMap + 1;
  if (levelUsed) {
    pointData = new (std::nothrow) MeshVoxelPointData();
    if (pointData) pointData->mapChannelCount = maps;
  }

  // Marking: with a detail level, only that level's channels are read.
  if (levelUsed) {
    const int64_t lc = levelCount;
    for (uint32_t i = 0; i < k; ++i) {
      const int id = channels[i].id;
      bool skip = false;
      if (inRange(id, 100, 100 + lc)) skip = id != 100 + level;
      if (inRange(id, 3000, 3000 + maps * lc))
        skip = !(id >= 3000 + maps * static_cast<int64_t>(level) && id < 3000 + maps * static_cast<int64_t>(level + 1));
      if (inRange(id, 200, 200 + lc)) skip = id != 200 + level;
      if (inRange(id, 300, 300 + lc)) skip = id != 300 + level;
      switch (id) {
        case 0:
        case 1:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
        case 1000:
        case 2000: skip = true; break;
        default: break;
      }
      plan[i].skip = skip;
    }
  }

  // One buffer for all data read, each part on an 8-byte boundary.
  uint64_t total = 0;
  for (uint32_t i = 0; i < k; ++i)
    if (plan[i].state == PLAN_OK && !plan[i].skip) total += roundUp8(channels[i].dataSize());
  unsigned char* buffer = nullptr;
  if (total > 0) {
    buffer = total <= SIZE_MAX ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total))) : nullptr;
    if (!buffer)
      for (uint32_t i = 0; i < k; ++i)
        if (plan[i].state == PLAN_OK && !plan[i].skip) plan[i].state = PLAN_FAILED;
  }
  aux->buffer = buffer;

  // Read pass.
  uint64_t offset = 0;
  for (uint32_t i = 0; i < k; ++i) {
    MeshChannel& c = channels[i];
    ChannelPlan& p = plan[i];
    if (p.state != PLAN_OK || p.skip) continue;
    const uint64_t raw = c.dataSize();
    void* dest = buffer ? buffer + offset : nullptr;
    offset += roundUp8(raw);
    if (raw == 0) {
      c.data = dest;
      continue;
    }
    if (levels && i == levelsIndex) {
      std::memcpy(dest, levels, raw);
      c.data = dest;
      continue;
    }
    if (seekTo(s, p.dataPos) && readPayload(s, c, dest, p.stored, scratch))
      c.data = dest;
    else
      p.state = PLAN_FAILED;
  }
  std::free(levels);

  // Channels that could not be read keep no count; channels whose header is
  // unusable, or that are unreachable, are dropped; skipped ones are empty.
  bool* drop = new (std::nothrow) bool[k]();
  for (uint32_t i = 0; i < k; ++i) {
    MeshChannel& c = channels[i];
    if (plan[i].state == PLAN_DROPPED && drop) drop[i] = true;
    if (plan[i].state != PLAN_OK || plan[i].skip) {
      c.data = nullptr;
      c.count = 0;
    }
  }
  delete[] plan;
  if (drop) {
    removeChannels(drop);
    delete[] drop;
  }

  sortChannels();
  validateChannels();

  // Move the vertices along their velocities by the frame fraction.
  if (!levelUsed && (fraction > 1e-6f || fraction < -1e-6f)) {
    MeshChannel* pos = getChannel(MCH_VERTICES);
    MeshChannel* vel = getChannel(MCH_VELOCITIES);
    if (pos && vel && pos->data && vel->data && pos->elementSize == 12 && vel->elementSize == 12) {
      const uint32_t n = pos->count < vel->count ? pos->count : vel->count;
      float* p = static_cast<float*>(pos->data);
      const float* v = static_cast<const float*>(vel->data);
      for (uint64_t i = 0; i < static_cast<uint64_t>(n) * 3; ++i) p[i] += v[i] * fraction;
    }
  }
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
