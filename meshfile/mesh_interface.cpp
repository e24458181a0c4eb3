/*
 * Gives MeshInterface and MeshFile their default behaviour and holds the znmesh writers. save
 * writes a whole mesh at once. openVoxelTables, writeVoxel, beginVoxelTable and finishWriting
 * build a file frame by frame through a VoxelTableSet, which holds the stream, the position of the
 * table offset and one entry table per frame. A file is the header, then a u64 table offset
 * written as 0 and patched later, then the voxel blocks, then the tables.
 */
#include "meshfile/mesh_interface.h"

#include <new>

#include "base/streams/pfile_stream.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/znmesh_format.h"
#include "meshfile/znmesh_io.h"

using namespace znmesh_io;

VoxelTableSet::~VoxelTableSet() {
  for (int i = 0; i < tables.count; ++i) delete tables[i];
}

// Adds an empty table for writeVoxel to append to; returns false when allocation fails.
bool VoxelTableSet::addTable() {
  Table<VoxelTableEntry>* t = new (std::nothrow) Table<VoxelTableEntry>(100);
  if (!t) return false;
  try {
    tables.append(t);
  } catch (...) {
    delete t;
    return false;
  }
  return true;
}

namespace ZUtils {

MeshInterface::~MeshInterface() {}

int MeshInterface::getNumFrames() { return 1; }

void MeshInterface::setCurrentFrame(float) {}

MeshVoxel* MeshInterface::getVoxelEx(int index, uint64_t* memUsage, uint64_t) { return getVoxel(index, memUsage); }

void MeshInterface::releaseVoxelByIndex(int, uint64_t*) {}

// Union of all voxel boxes starting from the empty box, so a mesh with no voxels gives the empty
// box.
Box& MeshInterface::getBBox(Box& out) {
  initEmptyBox(out);
  for (int i = getNumVoxels() - 1; i >= 0; --i) {
    Box b;
    getVoxelBBox(b, i);
    if (b.pmin.x < out.pmin.x) out.pmin.x = b.pmin.x;
    if (b.pmin.y < out.pmin.y) out.pmin.y = b.pmin.y;
    if (b.pmin.z < out.pmin.z) out.pmin.z = b.pmin.z;
    if (b.pmax.x > out.pmax.x) out.pmax.x = b.pmax.x;
    if (b.pmax.y > out.pmax.y) out.pmax.y = b.pmax.y;
    if (b.pmax.z > out.pmax.z) out.pmax.z = b.pmax.z;
  }
  return out;
}

// Writes the header, a u64 placeholder at p, and each voxel block with its start recorded, then
// the voxel count and entries at t; finally it overwrites p with t. The single table has no
// terminating zero count, which loadTables accepts as a list ending with the file.
int MeshInterface::save(PStream* stream) {
  if (!stream || !writeZnmeshHeader(stream)) return 0;
  const int64_t p = stream->tell();
  if (p < 0 || !writeU64(stream, 0)) return 0;
  const int n = getNumVoxels();
  if (n < 0) return 0;
  VoxelTableEntry* entries = n ? new (std::nothrow) VoxelTableEntry[n] : nullptr;
  if (n && !entries) return 0;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    const int64_t at = stream->tell();
    ok = at >= 0;
    entries[i].offset = static_cast<uint64_t>(at);
    getVoxelBBox(entries[i].box, i);
    entries[i].flags = getVoxelFlags(i);
    // Voxels are fetched and released one at a time; a failed tell or save ends the loop, but the
    // fetched voxel is still released.
    MeshVoxel* v = ok ? getVoxel(i, nullptr) : nullptr;
    ok = ok && v && v->save(stream);
    if (v) releaseVoxel(v, nullptr);
  }
  const int64_t t = stream->tell();
  ok = ok && t >= 0 && writeU32(stream, static_cast<uint32_t>(n)) &&
       writeVoxelTableEntries(stream, static_cast<uint32_t>(n), entries) && seekTo(stream, static_cast<uint64_t>(p)) &&
       writeU64(stream, static_cast<uint64_t>(t));
  delete[] entries;
  return ok ? 1 : 0;
}

int MeshInterface::saveToFile(const char* fileName) {
  PFileStream file;
  if (!fileName || file.openForWrite(fileName, 0) != 0) return 0;
  const int saved = save(&file);
  // A failed close also fails the save.
  const bool closed = file.close() == 0;
  return saved && closed ? 1 : 0;
}

// With read 0, starts a new file. Otherwise it reopens a written file for appending frames: the
// tables are read into memory and the stream is left at the old table offset. The next block then
// overwrites the old tables on disk, and finishWriting writes all tables again after the blocks.
VoxelTableSet* MeshInterface::openVoxelTables(PStream* stream, int read) {
  if (!stream) return nullptr;
  VoxelTableSet* set = new (std::nothrow) VoxelTableSet;
  if (!set) return nullptr;
  set->stream = stream;
  if (!read) {
    const bool ok = writeZnmeshHeader(stream) && stream->tell() >= 0;
    set->tableOffsetPos = ok ? static_cast<uint64_t>(stream->tell()) : 0;
    if (!ok || !writeU64(stream, 0) || !set->addTable()) {
      delete set;
      return nullptr;
    }
    return set;
  }

  uint64_t tableOffset = 0;
  bool ok = stream->seekSet(0) == 0 && checkZnmeshHeader(stream) && stream->tell() >= 0;
  if (ok) set->tableOffsetPos = static_cast<uint64_t>(stream->tell());
  const int64_t size = stream->getSize();
  ok = ok && readU64(stream, tableOffset) && size >= 0 && tableOffset <= static_cast<uint64_t>(size) &&
       static_cast<uint64_t>(size) - tableOffset >= 4 && seekTo(stream, tableOffset);
  try {
    // The first table is there before any is read; each further one is
    // added as the list goes on.
    ok = ok && set->addTable() &&
         readFrameTables(stream, tableOffset, size, [set](uint32_t n, const VoxelTableEntry* entries) {
           // The first call fills the empty table made above; each later call adds a table first.
           if (set->tables[set->tables.count - 1]->count > 0 && !set->addTable()) return false;
           Table<VoxelTableEntry>* t = set->tables[set->tables.count - 1];
           t->resize(static_cast<int>(n), 1);
           for (uint32_t i = 0; i < n; ++i) t->data[i] = entries[i];
           return true;
         }) != FrameTablesEnd::kFailed;
  } catch (...) {
    ok = false;
  }
  if (!ok || !seekTo(stream, tableOffset)) {
    delete set;
    return nullptr;
  }
  return set;
}

// Records the block's start in the current frame's table before saving the block. Any failure
// marks the set, so finishWriting then fails.
int MeshInterface::writeVoxel(MeshVoxel* voxel, Box& box, uint32_t flags, VoxelTableSet* set) {
  if (!set) return 0;
  const int64_t at = set->stream->tell();
  bool ok = voxel && at >= 0 && set->tables.count > 0;
  if (ok) {
    VoxelTableEntry e;
    e.box = box;
    e.flags = flags;
    e.offset = static_cast<uint64_t>(at);
    try {
      set->tables[set->tables.count - 1]->append(e);
    } catch (...) {
      ok = false;
    }
  }
  ok = ok && voxel->save(set->stream);
  if (!ok) set->failed = 1;
  return ok ? 1 : 0;
}

int MeshInterface::beginVoxelTable(VoxelTableSet* set) {
  if (!set) return 0;
  if (!set->addTable()) {
    set->failed = 1;
    return 0;
  }
  return 1;
}

// Flushes, writes the end offset into the slot after the header, returns to the end, and writes
// each table as a count and its entries, then a zero count that ends the list. The set is deleted
// in every case, so callers must not use it afterwards.
int MeshInterface::finishWriting(VoxelTableSet* set) {
  if (!set) return 0;
  PStream* s = set->stream;
  const int64_t e = s->tell();
  bool ok = !set->failed && e >= 0 && s->flush() == 0 && seekTo(s, set->tableOffsetPos) &&
            writeU64(s, static_cast<uint64_t>(e)) && s->flush() == 0 && seekTo(s, static_cast<uint64_t>(e));
  for (int i = 0; i < set->tables.count && ok; ++i) {
    const Table<VoxelTableEntry>* t = set->tables[i];
    ok = writeU32(s, static_cast<uint32_t>(t->count)) &&
         writeVoxelTableEntries(s, static_cast<uint32_t>(t->count), t->data);
  }
  ok = ok && writeU32(s, 0) && s->flush() == 0;
  delete set;
  return ok ? 1 : 0;
}

// Do-nothing defaults for readers that have none of these settings.
void MeshFile::setFps(float) {}
void MeshFile::setSmoothNormals(int, float) {}
void MeshFile::setBoundsMode(int) {}
void MeshFile::setPreviewFaces(int) {}
void MeshFile::setPreviewStrands(int) {}
void MeshFile::setUseFaceSets(int) {}
void MeshFile::setUseFullNames(int) {}
void MeshFile::setVisibilityMask(const BitArray&) {}
void MeshFile::setPreviewMeshMask(const BitArray&) {}
void MeshFile::setPreviewHairMask(const BitArray&) {}
void MeshFile::setApplyTransforms(int) {}
void MeshFile::setHairWidthScale(float) {}
void MeshFile::setVoxelParam(uint64_t) {}
void MeshFile::setPreviewParticles(int) {}
void MeshFile::setPreviewParticleMask(const BitArray&) {}
void MeshFile::setParticleWidthScale(float) {}
void MeshFile::exchangeParams(MeshFileParams&) {}

}  // namespace ZUtils
