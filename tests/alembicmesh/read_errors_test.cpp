// What the archive reader records while a load walks an archive reaches the
// debugger output, once per archive, naming the file, the object and the
// reason; a load in which the archive became unreadable fails as the next
// load of it does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "abc/testing/hdf5.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "test_support.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/common/debug_lines.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

std::string hostile(const std::string& name) { return std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name; }

// A chain of objects nested depth deep under the top, a triangle at its end.
abctest::InstanceTree chain(int depth) {
  abctest::InstanceTree tree;
  std::string path;
  for (int k = 0; k < depth; ++k) {
    path += "/x";
    tree.add(path);
  }
  tree.addTriangle(path + "/tri");
  return tree;
}

// Two objects each holding an instance of the other.
abctest::InstanceTree instanceCycle() {
  abctest::InstanceTree tree;
  tree.add("/A");
  tree.add("/B");
  tree.add("/A/i1", "/B");
  tree.add("/B/i2", "/A");
  tree.addTriangle("/A/tri");
  return tree;
}

}  // namespace

// Archives the reader reads only in part, from damage, from its limits or
// from a cycle: each reason is said once, after the file and the object
// being read, whatever the load makes of the rest.
TEST(AlembicReadErrors, EachReasonIsSaidOnceWithTheFileAndTheObject) {
  const ztest::TempDir dir("alembicmesh_read_errors");
  struct Case {
    const char* what;
    std::string path;
    int loaded;
    std::string object;  // the object named
    std::string reason;  // a part of the reason
  };
  auto written = [&](const abctest::InstanceTree& tree, const std::string& name) {
    const std::vector<unsigned char> bytes = tree.bytes();
    const std::string path = dir.file(name);
    EXPECT_TRUE(ztest::writeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  };
  const Case cases[] = {
      {"2^32-1 samples claimed", hostile("ogawa_sample_count_2e32.abc"), 0, "/xf/mesh",
       "IArrayProperty: Property P claims more samples than the file can hold"},
      {"a group cycle", alembictest::partsFile("cycle.abc"), 1, "/grp/quad", "refers back to one of its ancestors"},
      {"a diamond of 40 levels of groups", hostile("ogawa_group_diamond_40.abc"), 1, "/dia/a/a/",
       "Archive refers to more groups than the file can hold"},
      {"an instance cycle", written(instanceCycle(), "instance_cycle.abc"), 1, "/A/i1/i2:", "an instance cycle"},
      {"a chain of 300 objects", written(chain(300), "chain_300.abc"), 0, "/x/x/x/",
       "Group nesting deeper than 256 groups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!alembictest::exists(c.path)) {
      ADD_FAILURE() << "fixture missing: " << c.path;
      continue;
    }
    ztest::DebugLines debug;
    AlembicMeshFile f;
    EXPECT_EQ(f.loadFile(c.path.c_str()), c.loaded);
    // The builds read the rest: what they meet is said too, still once.
    for (int i = 0; i < f.getNumVoxels(); ++i) f.releaseVoxel(f.getVoxel(i, nullptr), nullptr);
    const std::vector<std::string> said = debug.starting("Alembic archive \"" + c.path + "\", object " + c.object);
    EXPECT_EQ(said.size(), 1u) << testing::PrintToString(debug.lines());
    if (!said.empty()) {
      EXPECT_NE(said[0].find(c.reason), std::string::npos) << said[0];
    }
    // Every line of the reader names the file.
    for (const std::string& line : debug.lines()) {
      if (line.rfind("Start computing", 0) == 0 || line.rfind("Finished computing", 0) == 0) continue;
      EXPECT_NE(line.find(c.path), std::string::npos) << line;
    }
  }
}

// Archives that open but whose HDF5 reader ends during the load (libhdf5
// dies inside itself on a damaged file, or a server dies on one object of a
// sound one): that load fails with the reason, as every later load of the
// file does, instead of succeeding with the objects read before the reader
// ended.
TEST(AlembicReadErrors, ALoadInWhichTheArchiveBecameUnreadableFailsAsTheNextLoad) {
  struct Case {
    const char* what;
    std::string fixture;
    const char* fault;  // what the faulty server does (ZABC_SERVE_FAULT); null: the real server
  };
  const Case cases[] = {
      {"libhdf5 dies on the file", hostile("hdf5_segv_in_libhdf5.hdf5.abc"), nullptr},
      {"the server dies on one object", alembictest::partsFile("hdf5/poly_basic.abc"), "segv:asked:cube"},
  };
  const ztest::TempDir dir("alembicmesh_reader_ended");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    if (!ztest::readFile(c.fixture, bytes)) {
      ADD_FAILURE() << "fixture missing: " << c.fixture;
      continue;
    }
    // A copy of its own: an archive unreadable once stays so for the process.
    const std::string path = dir.file(std::string(c.fault ? "fault_" : "real_") + "m.abc");
    ASSERT_TRUE(ztest::writeFile(path, bytes));
    if (c.fault) {
      ::setenv("ZABC_SERVE_FAULT", c.fault, 1);
      zabc::AbcCoreFactory::hdf5UseServerForTesting(ZABC_FAULTY_SERVER, 0);
    }
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load);
      ztest::DebugLines debug;
      AlembicMeshFile f;
      EXPECT_EQ(f.loadFile(path.c_str()), 0);
      EXPECT_EQ(f.getNumVoxels(), 0);
      // Signal 11, or under a sanitizer the status it ends the server with.
      const std::string reason = "HDF5 archive \"" + path + "\" could not be read (its reader ";
      EXPECT_EQ(debug.starting(reason).size(), 1u) << testing::PrintToString(debug.lines());
    }
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    ::unsetenv("ZABC_SERVE_FAULT");
  }
  // Read whole by a sound server, the same archive makes its voxels.
  AlembicMeshFile whole;
  EXPECT_EQ(whole.loadFile(alembictest::partsFile("hdf5/poly_basic.abc").c_str()), 1);
  EXPECT_GT(whole.getNumVoxels(), 4);
}
