// znmesh load throughput: load a file of ~180 MB of channel payload (in the
// page cache) and get/release every voxel, beside the limit of one read of the
// whole file plus an uncompress of every channel into preallocated buffers.
// Both report bytes of inflated payload per second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/streams/pfile_stream.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/mesh_voxel.h"

namespace {

const int kVoxels = 30;
const int kVertsPerVoxel = 100000;
const int kTrisPerVoxel = 200000;

// Locates one channel's stream in the file: offset is the first byte after the stream's 4-byte
// size prefix, stored is that prefix (compressed length), and raw is the inflated length taken
// from the channel header.
struct ChannelSpan {
  uint64_t offset;  // of the compressed stream
  uint32_t stored;
  uint64_t raw;
};

std::string benchFile() {
  // The name depends only on kVoxels and kVertsPerVoxel, so after changing kTrisPerVoxel or
  // fillVoxel the old file in /tmp must be deleted by hand, or it is reused.
  return "/tmp/zarn_bench_znmesh_" + std::to_string(kVoxels) + "x" + std::to_string(kVertsPerVoxel) + ".znmesh";
}

// A voxel of a wavy grid: positions, triangles, face information.
void fillVoxel(MeshVoxel& v, int index) {
  // The loops below write 3 four-byte values per element, so each channel holds 12 bytes per
  // element: 1.2 MB + 2.4 MB + 2.4 MB = 6 MB per voxel, 180 MB for 30 voxels.
  v.allocChannels(3);
  v.channels[0].init(12, kVertsPerVoxel, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 1);
  v.channels[1].init(12, kTrisPerVoxel, MCH_FACES, 0, MCF_INDEX_LIST, 1);
  v.channels[2].init(12, kTrisPerVoxel, MCH_FACE_INFO, 0, MCF_FACE_INFO, 1);
  float* p = static_cast<float*>(v.channels[0].data);
  // 100000 vertices in rows of 250 give 400 rows; x is offset by 300 per voxel and z stays within
  // ±3, matching the box passed in writeBenchFile.
  const int w = 250;
  for (int i = 0; i < kVertsPerVoxel; ++i) {
    const float x = float(i % w), y = float(i / w);
    p[3 * i] = x + 300.0f * index;
    p[3 * i + 1] = y;
    p[3 * i + 2] = std::sin(x * 0.37f) * std::cos(y * 0.21f) * 3.0f;
  }
  int32_t* t = static_cast<int32_t*>(v.channels[1].data);
  uint32_t* fi = static_cast<uint32_t*>(v.channels[2].data);
  int n = 0;
  // The grid yields 399 × 249 quads × 2 = 198702 triangles, below kTrisPerVoxel, so the loop after
  // this one pads the remaining 1298.
  for (int y = 0; y + 1 < kVertsPerVoxel / w && n < kTrisPerVoxel; ++y)
    for (int x = 0; x + 1 < w && n < kTrisPerVoxel; ++x) {
      const int a = y * w + x;
      const int quad[2][3] = {{a, a + 1, a + w}, {a + 1, a + w + 1, a + w}};
      for (int k = 0; k < 2 && n < kTrisPerVoxel; ++k, ++n) {
        std::memcpy(t + 3 * n, quad[k], 12);
        fi[3 * n] = 0;
        fi[3 * n + 1] = k ? 6u : 3u;
        fi[3 * n + 2] = static_cast<uint32_t>(index % 7);
      }
    }
  // Padding triangles reuse vertices 0, 1 and 2 with zeroed face information, so every triangle
  // slot holds valid indices.
  for (; n < kTrisPerVoxel; ++n) {
    const int32_t z[3] = {0, 1, 2};
    std::memcpy(t + 3 * n, z, 12);
    fi[3 * n] = fi[3 * n + 1] = fi[3 * n + 2] = 0;
  }
}

bool writeBenchFile(const std::string& path) {
  struct stat st;
  // A non-empty file from an earlier run is reused as is; its content is deterministic.
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
  // Writing under a temporary name and renaming only on full success keeps a half-written file
  // from being taken as finished by the size check above.
  const std::string tmp = path + ".part";
  PFileStream s;
  if (s.openForWrite(tmp.c_str(), 0) != 0) return false;
  DefMeshFile writer;  // any mesh interface can write voxels
  VoxelTableSet* set = writer.openVoxelTables(&s, 0);
  bool ok = set != nullptr;
  for (int i = 0; i < kVoxels && ok; ++i) {
    MeshVoxel v;
    fillVoxel(v, i);
    ZUtils::Box box(ZUtils::Vector(300.0f * i, 0, -3), ZUtils::Vector(300.0f * i + 250, 400, 3));
    ok = writer.writeVoxel(&v, box, 0, set) == 1;
  }
  ok = ok && writer.finishWriting(set) == 1;
  // close runs even after a failed write, so the stream is never left open; the rename then does
  // not happen.
  ok = s.close() == 0 && ok;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string readAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  std::fseek(f, 0, SEEK_END);
  out.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(&out[0], 1, out.size(), f) != out.size()) out.clear();
  std::fclose(f);
  return out;
}

uint32_t u32(const std::string& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Where every channel's compressed stream lies (the file is our own, well formed).
std::vector<ChannelSpan> spans(const std::string& b) {
  std::vector<ChannelSpan> out;
  uint64_t table;
  std::memcpy(&table, b.data() + 11, 8);
  const uint32_t n = u32(b, table);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t at;
    std::memcpy(&at, b.data() + table + 4 + 36 * i, 8);
    const uint32_t k = u32(b, at);
    uint64_t data = at + 4 + 16ull * k;
    for (uint32_t c = 0; c < k; ++c) {
      // The first two 32-bit fields of each channel header, multiplied, give its inflated size.
      const uint64_t raw = uint64_t(u32(b, at + 4 + 16 * c)) * u32(b, at + 8 + 16 * c);
      const uint32_t s = u32(b, data);
      out.push_back({data + 4, s, raw});
      data += 4 + s;
    }
  }
  return out;
}

uint64_t payloadBytes(const std::vector<ChannelSpan>& sp) {
  uint64_t n = 0;
  for (const ChannelSpan& s : sp) n += s.raw;
  return n;
}

void BM_ZnmeshLoadGetRelease(benchmark::State& state) {
  const std::string path = benchFile();
  if (!writeBenchFile(path)) {
    state.SkipWithError("cannot write the benchmark file");
    return;
  }
  // The payload figure comes from the file itself, so reported throughput follows whatever layout
  // was written.
  const std::string bytes = readAll(path);  // also brings it into the page cache
  const uint64_t payload = payloadBytes(spans(bytes));
  for (auto _ : state) {
    DefMeshFile f;
    if (!f.loadFile(path.c_str())) {
      state.SkipWithError("load failed");
      return;
    }
    for (int i = 0; i < f.getNumVoxels(); ++i) {
      MeshVoxel* v = f.getVoxel(i, nullptr);
      benchmark::DoNotOptimize(v->getNumFaces());
      f.releaseVoxel(v, nullptr);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
  state.counters["payload_MB"] = double(payload) / 1e6;
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void BM_LimitReadAndUncompress(benchmark::State& state) {
  const std::string path = benchFile();
  if (!writeBenchFile(path)) {
    state.SkipWithError("cannot write the benchmark file");
    return;
  }
  const std::string probe = readAll(path);
  const std::vector<ChannelSpan> sp = spans(probe);
  const uint64_t payload = payloadBytes(sp);
  // The read buffer and every output buffer are allocated before timing, so the loop measures only
  // read and inflate.
  std::vector<unsigned char> file(probe.size());
  std::vector<std::vector<unsigned char>> dst(sp.size());
  for (size_t i = 0; i < sp.size(); ++i) dst[i].resize(sp[i].raw);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t got = 0;
    while (fd >= 0 && got < file.size()) {
      const ssize_t r = ::read(fd, file.data() + got, file.size() - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (fd >= 0) ::close(fd);
    for (size_t i = 0; i < sp.size(); ++i) {
      uLongf n = static_cast<uLongf>(sp[i].raw);
      uncompress(dst[i].data(), &n, file.data() + sp[i].offset, sp[i].stored);
    }
    benchmark::DoNotOptimize(dst[0][0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(payload) * state.iterations());
}

}  // namespace

BENCHMARK(BM_LimitReadAndUncompress)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
// Both benchmarks use wall-clock time because the work includes file I/O.
BENCHMARK(BM_ZnmeshLoadGetRelease)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_MAIN();
