#include "meshfile/mesh_voxel.h"

#include <cstdlib>
#include <cstring>
#include <new>

MeshVoxelAuxData::MeshVoxelAuxData()
    : lock(CriticalSection::kDefaultSpin), extension(nullptr), voxelParam(0), words(), buffer(nullptr) {}

MeshVoxelAuxData::~MeshVoxelAuxData() {
  delete extension;
  std::free(buffer);
}

MeshReadScratch::~MeshReadScratch() { std::free(data); }

bool MeshReadScratch::reserve(uint64_t n) {
  if (n <= size) return true;
  if (n > SIZE_MAX) return false;
  std::free(data);
  data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  size = data ? n : 0;
  return data != nullptr;
}

MeshVoxel::MeshVoxel() : aux(new MeshVoxelAuxData), index(0) { reset(); }

MeshVoxel::~MeshVoxel() {
  freeMem();
  delete aux;
}

void MeshVoxel::reset() {
  channels = nullptr;
  numChannels = 0;
  sorted = 0;
  delete aux->extension;
  aux->extension = nullptr;
  level = -1;
  levelCount = 0;
  levelUsed = 0;
  loadParam = 0;
  distance = 0.0f;
  triangleOctree = nullptr;
  pointData = nullptr;
}

void MeshVoxel::freeMem() {
  std::free(aux->buffer);
  aux->buffer = nullptr;
  for (int i = 0; i < numChannels; ++i) channels[i].freeMem();
  delete[] channels;
  channels = nullptr;
  numChannels = 0;
  sorted = 0;
  delete aux->extension;
  aux->extension = nullptr;
  level = -1;
  levelCount = 0;
  if (triangleOctree) {
    triangleOctree->clear();
    delete triangleOctree;
    triangleOctree = nullptr;
  }
  if (pointData) {
    if (pointData->octree) {
      pointData->octree->clear();
      delete pointData->octree;
    }
    delete pointData;
    pointData = nullptr;
  }
}

void MeshVoxel::setChannels(MeshChannel* array, int n) {
  for (int i = 0; i < numChannels; ++i) channels[i].freeMem();
  delete[] channels;
  channels = array;
  numChannels = array ? n : 0;
  sorted = 0;
}

bool MeshVoxel::allocChannels(int n) {
  if (n < 0) return false;
  MeshChannel* a = n ? new (std::nothrow) MeshChannel[n]() : nullptr;
  if (n && !a) return false;
  setChannels(a, n);
  return true;
}

MeshChannel* MeshVoxel::getChannel(int id) const {
  if (numChannels < 1 || !channels) return nullptr;
  if (!sorted) {
    for (int i = 0; i < numChannels; ++i)
      if (channels[i].id == id) return &channels[i];
    return nullptr;
  }
  int lo = -1, hi = numChannels;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (channels[mid].id > id)
      hi = mid;
    else
      lo = mid;
  }
  if (lo != -1 && channels[lo].id == id) return &channels[lo];
  return nullptr;
}

void* MeshVoxel::getVertices() const {
  MeshChannel* c = getChannel(MCH_VERTICES);
  return c ? c->data : nullptr;
}

void* MeshVoxel::getFaces() const {
  MeshChannel* c = getChannel(MCH_FACES);
  return c ? c->data : nullptr;
}

void* MeshVoxel::getVelocities() const {
  MeshChannel* c = getChannel(MCH_VELOCITIES);
  return c ? c->data : nullptr;
}

int MeshVoxel::getNumFaces() const {
  MeshChannel* c = getChannel(MCH_FACES);
  return c ? static_cast<int>(c->count) : 0;
}

namespace {

int compareChannelIds(const void* a, const void* b) {
  return static_cast<int>(static_cast<const MeshChannel*>(a)->id) -
         static_cast<int>(static_cast<const MeshChannel*>(b)->id);
}

}  // namespace

void MeshVoxel::sortChannels() {
  if (numChannels > 1 && channels) std::qsort(channels, numChannels, sizeof(MeshChannel), compareChannelIds);
  sorted = 1;
}

uint64_t MeshVoxel::getMemUsage() const {
  uint64_t mem = kFixedMemory;
  for (int i = 0; i < numChannels; ++i) {
    mem += kChannelMemory;
    if (channels[i].data) mem += channels[i].dataSize();
  }
  if (aux->extension) mem += aux->extension->getMemUsage();
  if (triangleOctree) mem += triangleOctree->getBlockBytes() + 8 * triangleOctree->getIndexCount();
  if (pointData && pointData->octree) {
    MeshVoxelPointOctree* o = pointData->octree;
    const uint32_t bytes = 8u * o->getNodeCount() + o->getBlockBytes(0) + o->getBlockBytes(1);
    mem += bytes;
  }
  return mem;
}

int MeshVoxel::removeChannels(const bool* drop) {
  int kept = 0, removed = 0;
  for (int i = 0; i < numChannels; ++i) {
    if (drop[i]) {
      channels[i].freeMem();
      ++removed;
    } else {
      if (kept != i) channels[kept] = channels[i];
      ++kept;
    }
  }
  numChannels = kept;
  if (kept == 0) {
    delete[] channels;
    channels = nullptr;
  }
  return removed;
}

namespace {

// True when every 32-bit index of c lies in [0, limit).
bool indicesBelow(const MeshChannel& c, uint32_t limit) {
  const uint64_t n = static_cast<uint64_t>(c.count) * 3;
  const unsigned char* p = static_cast<const unsigned char*>(c.data);
  for (uint64_t i = 0; i < n; ++i) {
    int32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    if (v < 0 || static_cast<uint32_t>(v) >= limit) return false;
  }
  return true;
}

uint32_t countOf(const MeshChannel* c) { return c ? c->count : 0; }

bool isMapTriangles(uint32_t id) { return id >= MCH_MAP_FACES && id < MCH_MAP_FACES + kMaxMapChannels; }

// True when the three indices of triangle i of faces lie in [0, limit).
bool triangleBelow(const MeshChannel& faces, uint64_t i, uint32_t limit) {
  const unsigned char* p = static_cast<const unsigned char*>(faces.data) + 12 * i;
  for (int c = 0; c < 3; ++c) {
    int32_t v;
    std::memcpy(&v, p + 4 * c, 4);
    if (v < 0 || static_cast<uint32_t>(v) >= limit) return false;
  }
  return true;
}

// Moves the rows of c that belong to the triangles of faces naming existing
// vertices to the front and cuts c to them. c holds one 12-byte row per
// triangle; faces is read as it is, so it must be the last one cut.
void keepGoodTriangleRows(MeshChannel& c, const MeshChannel& faces, uint32_t limit) {
  unsigned char* rows = static_cast<unsigned char*>(c.data);
  uint64_t kept = 0;
  for (uint64_t i = 0; i < faces.count; ++i) {
    if (!triangleBelow(faces, i, limit)) continue;
    if (kept != i) std::memmove(rows + 12 * kept, rows + 12 * i, 12);
    ++kept;
  }
  c.count = static_cast<uint32_t>(kept);
}

}  // namespace

int MeshVoxel::skipBadTriangles() {
  MeshChannel* faces = getChannel(MCH_FACES);
  if (!faces || faces->count == 0 || !faces->data || faces->elementSize != 12) return 0;
  const uint32_t limit = countOf(getChannel(MCH_VERTICES));
  const uint32_t before = faces->count;
  uint64_t good = 0;
  for (uint64_t i = 0; i < before; ++i) good += triangleBelow(*faces, i, limit);
  // A list without a usable triangle is left whole, for validation to drop.
  if (good == before || good == 0) return 0;
  // The channels that run per triangle lose the same rows, so they stay in
  // step with the triangles; one of another length is left to the count check.
  auto perTriangle = [&](const MeshChannel& c) {
    return &c != faces && c.count == before && c.data && c.elementSize == 12 &&
           (c.id == MCH_FACE_INFO || c.id == MCH_NORMAL_FACES || isMapTriangles(c.id));
  };
  for (int i = 0; i < numChannels; ++i) {
    MeshChannel& c = channels[i];
    if (perTriangle(c) && c.data != faces->data) keepGoodTriangleRows(c, *faces, limit);
  }
  keepGoodTriangleRows(*faces, *faces, limit);
  // A channel over the very rows of the triangles was cut with them.
  for (int i = 0; i < numChannels; ++i) {
    MeshChannel& c = channels[i];
    if (perTriangle(c) && c.data == faces->data) c.count = faces->count;
  }
  return static_cast<int>(before - faces->count);
}

int MeshVoxel::validateChannels() {
  if (numChannels <= 0 || !channels) return 0;
  bool* drop = new (std::nothrow) bool[numChannels]();
  if (!drop) {
    // Without room to mark anything, nothing of this voxel can be trusted.
    for (int i = 0; i < numChannels; ++i) channels[i].freeMem();
    const int n = numChannels;
    delete[] channels;
    channels = nullptr;
    numChannels = 0;
    return n;
  }
  int removed = 0;

  // 1. Each channel on its own.
  for (int i = 0; i < numChannels; ++i) {
    const MeshChannel& c = channels[i];
    const uint32_t want = requiredElementSize(c.id);
    if (c.count > 0 && !c.data) drop[i] = true;
    if (want && c.elementSize != want) drop[i] = true;
  }
  removed += removeChannels(drop);

  // 2. Index lists against the channels they index. A triangle naming a
  // vertex that does not exist is left out on its own, unless none is left;
  // a normal or map triangle that does so takes its whole channel with it.
  skipBadTriangles();
  for (int i = 0; i < numChannels; ++i) {
    drop[i] = false;
    const MeshChannel& c = channels[i];
    int target = -1;
    if (c.id == MCH_FACES)
      target = MCH_VERTICES;
    else if (c.id == MCH_NORMAL_FACES)
      target = MCH_NORMALS;
    else if (isMapTriangles(c.id))
      target = MCH_MAP_VERTICES + (c.id - MCH_MAP_FACES);
    if (target >= 0 && c.count > 0 && !indicesBelow(c, countOf(getChannel(target)))) drop[i] = true;
  }
  removed += removeChannels(drop);

  // 3. Channels whose count must match a partner's.
  const uint32_t faces = countOf(getChannel(MCH_FACES));
  const uint32_t verts = countOf(getChannel(MCH_VERTICES));
  for (int i = 0; i < numChannels; ++i) {
    drop[i] = false;
    const MeshChannel& c = channels[i];
    if (c.id == MCH_FACE_INFO && c.count != faces) drop[i] = true;
    if (c.id == MCH_VELOCITIES && c.count != verts) drop[i] = true;
    if (isMapTriangles(c.id) && c.count != faces) drop[i] = true;
  }
  removed += removeChannels(drop);

  delete[] drop;
  return removed;
}
