// The frame tables at the end of a znmesh file are read a block at a time:
// a file of many small tables loads with a few reads of the file, and every
// table reads back as it was written, through the mesh file and through the
// writer's table reader alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "meshfile/def_mesh_file.h"
#include "test_streams.h"
#include "znmesh_builder.h"

using namespace zntest;

namespace {

// Entry i of frame f: a box and flags that tell both apart.
Entry entryOf(uint64_t block, int f, int i) {
  Entry e;
  e.offset = block;
  const float a = static_cast<float>(f), b = static_cast<float>(i);
  const float box[6] = {-a, -b, 0.5f, a, b, 1.5f};
  for (int k = 0; k < 6; ++k) e.box[k] = box[k];
  e.flags = static_cast<uint32_t>(f) * 7919u + static_cast<uint32_t>(i);
  return e;
}

struct Shape {
  const char* what;
  std::vector<uint32_t> counts;  // entries of each frame's table
  bool endMark;                  // a count of 0 ends the list, else the end of the file
};

// Where the files below keep their one voxel block, a block without channels.
uint64_t blockOffset() { return ZnmeshBuilder().block({}); }

// The file of the shape: the voxel block that every entry names, then the
// tables.
std::string tablesFile(const Shape& shape) {
  ZnmeshBuilder b;
  const uint64_t block = b.block({});
  b.beginTables();
  for (size_t f = 0; f < shape.counts.size(); ++f) {
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < shape.counts[f]; ++i) entries.push_back(entryOf(block, static_cast<int>(f), i));
    b.table(entries);
  }
  if (shape.endMark) b.endMark();
  return b.str();
}

uint64_t tableBytes(const Shape& shape) {
  uint64_t n = 0;
  for (uint32_t c : shape.counts) n += 4 + 36ull * c;
  return n;
}

// Twenty thousand one-entry tables (the reads they cost grow with the
// tables, not with their bytes), tables larger than a block of the reader,
// and a list that ends with the file.
const Shape kShapes[] = {
    {"20000 one-entry tables", std::vector<uint32_t>(20000, 1), true},
    {"tables beyond a read block", {1, 3000, 2, 5000, 1}, true},
    {"a list ended by the file", std::vector<uint32_t>(3000, 2), false},
};

// Reads the shape's bytes may take: a few for the header and the table
// offset, then one for each 16 KiB of tables (the reader's blocks are
// larger). Read table by table, they took at least two per table.
int64_t readBound(const Shape& shape) { return 8 + static_cast<int64_t>(tableBytes(shape) / (16 * 1024)); }

// The read system calls this process has made, or -1 where the kernel does
// not say.
int64_t readCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// A stream over bytes that counts what is asked of it.
class CountingStream : public MemStream {
 public:
  explicit CountingStream(const std::string& bytes) : MemStream(bytes) {}
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override {
    ++calls;
    return MemStream::read(buffer, count, done);
  }
  int64_t getSize() override {
    ++calls;
    return MemStream::getSize();
  }
  int64_t tell() override {
    ++calls;
    return MemStream::tell();
  }
  uint32_t seekSet(int64_t offset) override {
    ++calls;
    return MemStream::seekSet(offset);
  }
  int64_t calls = 0;
};

}  // namespace

TEST(ZnmeshFrameTables, TheMeshFileReadsManyTablesInBlocks) {
  if (readCalls() < 0) GTEST_SKIP() << "/proc/self/io does not count read calls here";
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    TempFile file("tables", tablesFile(shape));
    DefMeshFile f;
    const int64_t before = readCalls();
    ASSERT_EQ(f.loadFile(file.c_str()), 1);
    const int64_t reads = readCalls() - before;
    EXPECT_LE(reads, readBound(shape)) << "for " << shape.counts.size() << " tables";

    ASSERT_EQ(f.getNumFrames(), static_cast<int>(shape.counts.size()));
    int wrong = 0;
    for (int frame = 0; frame < f.getNumFrames(); ++frame) {
      f.setCurrentFrame(static_cast<float>(frame));
      ASSERT_EQ(f.getNumVoxels(), static_cast<int>(shape.counts[frame])) << "frame " << frame;
      for (int i = 0; i < f.getNumVoxels(); ++i) {
        const Entry e = entryOf(0, frame, i);
        ZUtils::Box box;
        f.getVoxelBBox(box, i);
        const float got[6] = {box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z};
        bool same = f.getVoxelFlags(i) == e.flags;
        for (int k = 0; k < 6; ++k) same = same && got[k] == e.box[k];
        if (!same && ++wrong <= 5) ADD_FAILURE() << "frame " << frame << " voxel " << i;
      }
    }
    EXPECT_EQ(wrong, 0);
    // The voxels the entries name are read from their offsets as before.
    f.setCurrentFrame(static_cast<float>(f.getNumFrames() - 1));
    MeshVoxel* v = f.getVoxel(0, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->numChannels, 0);
    f.releaseVoxel(v, nullptr);
  }
}

TEST(ZnmeshFrameTables, TheWritersTableReaderReadsManyTablesInBlocks) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    CountingStream s(tablesFile(shape));
    DefMeshFile writer;
    VoxelTableSet* set = writer.openVoxelTables(&s, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_LE(s.calls, readBound(shape) + 4) << "for " << shape.counts.size() << " tables";
    // The stream is back at the tables, where a writer goes on.
    uint32_t firstCount = 0, done = 0;
    ASSERT_EQ(s.MemStream::read(&firstCount, 4, done), 0u);
    EXPECT_EQ(firstCount, shape.counts[0]);

    ASSERT_EQ(set->tables.count, static_cast<int>(shape.counts.size()));
    int wrong = 0;
    for (int frame = 0; frame < set->tables.count; ++frame) {
      const Table<VoxelTableEntry>& t = *set->tables[frame];
      ASSERT_EQ(t.count, static_cast<int>(shape.counts[frame])) << "frame " << frame;
      for (int i = 0; i < t.count; ++i) {
        const Entry e = entryOf(0, frame, i);
        const ZUtils::Box& box = t[i].box;
        const float got[6] = {box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z};
        bool same = t[i].flags == e.flags && t[i].offset == blockOffset();
        for (int k = 0; k < 6; ++k) same = same && got[k] == e.box[k];
        if (!same && ++wrong <= 5) ADD_FAILURE() << "frame " << frame << " entry " << i;
      }
    }
    EXPECT_EQ(wrong, 0);
    delete set;
  }
}
