// Fuzz target of the subdivision driver: a mesh voxel made from the input
// (vertices, triangles whose indices may point anywhere, face information,
// creases and corners, a map channel of its own triangles), subdivided at a
// level and scheme the input picks. The run either refines or keeps the
// cage; whatever it leaves must be a consistent voxel, and a violation
// aborts.
//
// Built with clang and -DZARN_LIBFUZZER -fsanitize=fuzzer it is a libFuzzer
// target. Otherwise it is replayed by tests/common/fuzz_replay.h:
//   fuzz_subdiv [--mutations N] FILE_OR_DIR...
// runs every file (and N deterministic mutations of each).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/testing/num_threads.h"
#include "base/threads/thread_manager.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "tests/meshfile/subdiv/subdiv_test_mesh.h"

#ifndef ZARN_LIBFUZZER
#include "tests/common/fuzz_replay.h"
#endif

namespace {

using namespace subdivtest;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "inconsistent voxel: %s\n", what);
    std::abort();
  }
}

// Reads the input front to back; past its end every value is 0.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() { return n ? (--n, *p++) : 0; }
  float value() {
    // Small integers and halves mostly, with the odd raw float (NaN,
    // infinities, denormals) when the first byte says so.
    const uint8_t b = byte();
    if (b < 250) return (static_cast<float>(b) - 125.0f) * 0.5f;
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = bits << 8 | byte();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

void checkVoxel(const MeshVoxel& v) {
  const MeshChannel* verts = v.getChannel(MCH_VERTICES);
  const MeshChannel* faces = v.getChannel(MCH_FACES);
  const uint32_t nv = verts ? verts->count : 0;
  if (faces && faces->count) {
    check(faces->data != nullptr, "faces without data");
    const int32_t* idx = static_cast<const int32_t*>(faces->data);
    for (uint64_t k = 0; k < uint64_t(faces->count) * 3; ++k) check(idx[k] >= 0 && uint32_t(idx[k]) < nv, "index");
  }
  for (int i = 0; i < v.numChannels; ++i) {
    const MeshChannel& c = v.channels[i];
    check(c.count == 0 || c.data, "count without data");
    const unsigned char* b = static_cast<const unsigned char*>(c.data);
    volatile unsigned char sum = 0;
    for (uint64_t k = 0; k < c.dataSize() && b; ++k) sum = static_cast<unsigned char>(sum + b[k]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool oneThread = [] {
    // One worker: a run's items then run in the input's order, so a finding
    // replays the same way.
    setenv("ZARN_NUM_THREADS", "1", 1);
    resetDefaultNumThreadsForTests();
    return true;
  }();
  (void)oneThread;
  Reader in{data, size};
  SubdivSettings settings;
  settings.scheme = in.byte() & 1;
  const uint8_t level = in.byte();
  // Mostly levels a fuzzer can afford; now and then one that must be refused.
  settings.level = level < 240 ? level % 5 : level - 240;
  settings.mapBorderMode = in.byte() % 3;
  settings.pinBoundary = in.byte() & 1;
  settings.smoothMapChannels = in.byte() & 1;

  const int numVertices = in.byte() % 33;
  std::vector<Vector> vertices;
  for (int i = 0; i < numVertices; ++i) vertices.push_back(Vector(in.value(), in.value(), in.value()));
  const int numTriangles = in.byte() % 33;
  std::vector<int> triangles;
  // Indices a little beyond the vertices too, and now and then negative.
  for (int i = 0; i < 3 * numTriangles; ++i) triangles.push_back(static_cast<int>(in.byte()) % (numVertices + 3) - 1);
  std::vector<uint32_t> visibility;
  for (int i = 0; i < numTriangles; ++i) visibility.push_back(in.byte() & 7);

  VoxelBuilder b;
  b.vertices(vertices).triangles(triangles).faceInfo(visibility);
  const int creases = in.byte() % 9;
  std::vector<int> creaseVertices;
  std::vector<float> creaseValues;
  for (int i = 0; i < creases; ++i) {
    creaseVertices.push_back(static_cast<int>(in.byte()) % (numVertices + 2) - 1);
    creaseVertices.push_back(static_cast<int>(in.byte()) % (numVertices + 2) - 1);
    creaseValues.push_back(in.value());
  }
  // The counts may disagree, as a damaged archive's may.
  if (in.byte() & 1) creaseValues.resize(creaseValues.size() / 2);
  if (creases) b.ints(MCH_CREASE_EDGES, creaseVertices).floats(MCH_CREASE_SHARPNESS, creaseValues);
  const int corners = in.byte() % 5;
  std::vector<int> cornerVertices;
  std::vector<float> cornerValues;
  for (int i = 0; i < corners; ++i) {
    cornerVertices.push_back(static_cast<int>(in.byte()) % (numVertices + 2) - 1);
    cornerValues.push_back(in.value());
  }
  if (corners) b.ints(MCH_CORNER_VERTICES, cornerVertices).floats(MCH_CORNER_SHARPNESS, cornerValues);
  if (in.byte() & 1) {
    const int numMap = in.byte() % 33;
    std::vector<Vector> map;
    for (int i = 0; i < numMap; ++i) map.push_back(Vector(in.value(), in.value(), 0.0f));
    std::vector<int> mapTriangles;
    for (int i = 0; i < 3 * numTriangles; ++i) mapTriangles.push_back(static_cast<int>(in.byte()) % (numMap + 2) - 1);
    b.map(0, map, mapTriangles);
  }
  std::unique_ptr<MeshVoxel> voxel = b.build();
  // A cage whose indices point outside its vertices may be kept as it came;
  // anything the run writes must be sound.
  bool cageSound = true;
  for (int i : triangles) cageSound = cageSound && i >= 0 && i < numVertices;
  const int refined = subdivideVoxel(voxel.get(), settings);
  if (cageSound || refined) checkVoxel(*voxel);
  return 0;
}

#ifndef ZARN_LIBFUZZER
namespace {

// Its own edit: a byte set to a value the format reads as a count or a
// level boundary.
void edit(std::string& bytes, size_t at, zfuzz::Rng& rng) {
  static const unsigned char kValues[] = {0, 1, 2, 4, 5, 32, 33, 239, 240, 245, 250, 255};
  bytes[at] = static_cast<char>(kValues[rng() % sizeof kValues]);
}

}  // namespace

int main(int argc, char** argv) { return zfuzz::replayMain(argc, argv, edit); }
#endif
