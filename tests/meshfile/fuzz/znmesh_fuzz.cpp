// Fuzz target of the znmesh reader: the tables through the reader set, every
// voxel block at several detail distances and frame fractions, and the whole
// file through DefMeshFile. Any voxel handed out must be consistent; a
// violation aborts.
//
// Built with clang and -DZARN_LIBFUZZER -fsanitize=fuzzer it is a libFuzzer
// target. Otherwise it is replayed by tests/common/fuzz_replay.h:
//   fuzz_znmesh [--mutations N] FILE_OR_DIR...
// runs every file (and N deterministic mutations of each).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "meshfile/def_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "test_streams.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

#ifndef ZARN_LIBFUZZER
#include "tests/common/fuzz_replay.h"
#endif

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "inconsistent voxel: %s\n", what);
    std::abort();
  }
}

void checkVoxel(const MeshVoxel& v) {
  for (int i = 0; i < v.numChannels; ++i) {
    const MeshChannel& c = v.channels[i];
    check(c.count == 0 || c.data, "count without data");
    const uint32_t want = requiredElementSize(c.id);
    check(!want || c.count == 0 || c.elementSize == want, "element size");
    const unsigned char* p = static_cast<const unsigned char*>(c.data);
    volatile unsigned char sum = 0;
    for (uint64_t k = 0; k < c.dataSize() && p; ++k) sum = static_cast<unsigned char>(sum + p[k]);
  }
  const MeshChannel* verts = v.getChannel(MCH_VERTICES);
  const MeshChannel* faces = v.getChannel(MCH_FACES);
  const uint32_t nv = verts ? verts->count : 0;
  if (faces && faces->count) {
    const int32_t* idx = static_cast<const int32_t*>(faces->data);
    for (uint64_t k = 0; k < uint64_t(faces->count) * 3; ++k) check(idx[k] >= 0 && uint32_t(idx[k]) < nv, "index");
  }
  const MeshChannel* info = v.getChannel(MCH_FACE_INFO);
  check(!info || info->count == 0 || info->count == (faces ? faces->count : 0), "face info count");
  const MeshChannel* vel = v.getChannel(MCH_VELOCITIES);
  check(!vel || vel->count == 0 || vel->count == nv, "velocity count");
}

// One scratch file per process, in a folder removed at exit.
const std::string& tempPath() {
  static const ztest::TempDir dir("znmesh_fuzz");
  static const std::string path = dir.file("input");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The tables and each block they name, straight from memory.
  zntest::MemStream s(bytes);
  DefMeshFile iface;
  if (VoxelTableSet* set = iface.openVoxelTables(&s, 1)) {
    int blocks = 0;
    for (int t = 0; t < set->tables.count && blocks < 64; ++t) {
      const Table<VoxelTableEntry>& table = *set->tables[t];
      for (int i = 0; i < table.count && blocks < 64; ++i, ++blocks) {
        for (float d : {0.0f, 3.0f, 1e9f}) {
          if (s.seekSet(static_cast<int64_t>(table[i].offset & INT64_MAX)) != 0) continue;
          MeshVoxel v;
          v.distance = d;
          v.load(&s, d == 3.0f ? 0.5f : 0.0f);
          checkVoxel(v);
        }
      }
    }
    delete set;
  }

  // The whole file through the mesh file, preview masks included.
  ztest::writeFile(tempPath(), bytes);
  DefMeshFile file;
  unsigned char mask[2] = {0x5A, 0x0F};
  file.setPreviewMeshMask(BitArray(mask, 2, 12));
  file.setPreviewHairMask(BitArray(mask, 2, 3));
  file.setPreviewParticleMask(BitArray(mask, 1, 5));
  if (file.loadFile(tempPath().c_str())) {
    for (int frame = 0; frame < file.getNumFrames() && frame < 8; ++frame) {
      file.setCurrentFrame(static_cast<float>(frame) + 0.25f);
      for (int i = 0; i < file.getNumVoxels() && i < 64; ++i) {
        MeshVoxel* v = file.getVoxel(i, nullptr);
        check(v != nullptr, "no voxel");
        checkVoxel(*v);
        file.releaseVoxel(v, nullptr);
      }
      float offset = 0;
      MeshFileParams p;
      p.timeOffset = &offset;
      file.exchangeParams(p);
    }
  }
  return 0;
}

#ifndef ZARN_LIBFUZZER

namespace {

// Beside the shared edits: a 32-bit field set to a boundary value (counts,
// sizes and offsets of the tables are 32-bit).
void boundaryValue(std::string& bytes, size_t at, zfuzz::Rng& rng) {
  static const uint32_t kValues[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x10, 4096, 4097};
  const uint32_t v = kValues[rng() % (sizeof kValues / sizeof kValues[0])];
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) { return zfuzz::replayMain(argc, argv, boundaryValue); }

#endif
