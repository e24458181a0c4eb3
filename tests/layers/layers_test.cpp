// The layers of the tree: every #include of every C and C++ file against the
// layer table of the README (and the sub-layer tables of the folder READMEs),
// and the table against the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layers/layer_rules.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path kRoot = ZARN_SOURCE_DIR;

// The rules of this tree: the README's table and every sub-layer table of a
// row's own README.
layers::Rules treeRules(std::string* error) {
  std::vector<layers::Row> rows;
  *error = layers::parseLayerTable(readText(kRoot / "README.md"), &rows);
  std::map<std::string, std::vector<std::string>> subLayers;
  for (const layers::Row& row : rows) {
    const fs::path readme = kRoot / row.folder / "README.md";
    if (fs::exists(readme)) subLayers[row.folder] = layers::parseSubLayers(readText(readme));
  }
  return layers::Rules(rows, subLayers);
}

bool isCode(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc" || ext == ".cpp";
}

// The C and C++ files of the tree (paths from the root), build folders and
// hidden folders left out.
std::vector<std::string> treeFiles() {
  std::vector<std::string> out;
  for (const fs::directory_entry& top : fs::directory_iterator(kRoot)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name.empty() || name[0] == '.' || name.rfind("build", 0) == 0) continue;
    for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_regular_file() && isCode(it->path())) out.push_back(fs::relative(it->path(), kRoot).generic_string());
    }
  }
  return out;
}

// A quoted include that names a file beside the including one is read from
// there, as the compiler does; anything else is a path from the root.
std::string resolve(const std::string& file, const std::string& included) {
  const fs::path beside = (kRoot / file).parent_path() / included;
  if (fs::exists(beside)) return fs::relative(fs::weakly_canonical(beside), kRoot).generic_string();
  return included;
}

TEST(Layers, EveryIncludeOfTheTreeFollowsTheLayerTable) {
  std::string error;
  const layers::Rules rules = treeRules(&error);
  ASSERT_EQ(error, "");
  const std::vector<std::string> files = treeFiles();
  ASSERT_GT(files.size(), 100u);
  std::vector<std::string> broken;
  for (const std::string& file : files) {
    if (rules.rowOf(file) < 0) {
      broken.push_back(file + " lies in no folder of the layer table");
      continue;
    }
    for (const std::string& included : layers::includedPaths(readText(kRoot / file), rules)) {
      const std::string why = rules.check(file, resolve(file, included));
      if (!why.empty()) broken.push_back(why);
    }
  }
  std::string all;
  for (const std::string& b : broken) all += b + "\n";
  EXPECT_TRUE(broken.empty()) << all;
}

// The platform stand-in's names appear only in the folders whose row lists
// it. A lower header that hands them on (as the file streams once handed on
// the access and share words) would let a folder call the platform with no
// include of its own for the table to check.
TEST(Layers, OnlyTheFoldersThatListThePlatformNameIt) {
  std::string error;
  const layers::Rules rules = treeRules(&error);
  ASSERT_EQ(error, "");
  std::vector<std::string> broken;
  for (const std::string& file : treeFiles()) {
    const int at = rules.rowOf(file);
    if (at < 0) continue;  // the include test reports it
    const layers::Row& row = rules.rows()[at];
    if (row.folder == "platform/" ||
        std::find(row.includes.begin(), row.includes.end(), "platform/") != row.includes.end())
      continue;
    if (readText(kRoot / file).find("zplat::") != std::string::npos) broken.push_back(file);
  }
  std::string all;
  for (const std::string& b : broken) all += b + "\n";
  EXPECT_TRUE(broken.empty()) << "zplat:: named outside the rows that list platform/:\n" << all;
}

// The stand-in's tick source and debugger sink are how the tests reach the
// clock and the debugger (platform/README.md): no product file outside the
// stand-in names them, so nothing of the product installs either.
TEST(Layers, OnlyTheTestsSetTheStandInsTicksAndDebugSink) {
  std::vector<std::string> broken;
  for (const std::string& file : treeFiles()) {
    if (!layers::isProductFile(file) || file.rfind("platform/", 0) == 0) continue;
    const std::string text = readText(kRoot / file);
    for (const char* name : {"setTickSource", "setDebugSink"})
      if (text.find(name) != std::string::npos) broken.push_back(file + " names " + name);
  }
  std::string all;
  for (const std::string& b : broken) all += b + "\n";
  EXPECT_TRUE(broken.empty()) << all;
}

TEST(Layers, EveryRowOfTheTableIsAFolderOfTheTree) {
  std::string error;
  const layers::Rules rules = treeRules(&error);
  ASSERT_EQ(error, "");
  for (const layers::Row& row : rules.rows()) EXPECT_TRUE(fs::is_directory(kRoot / row.folder)) << row.folder;
}

// The check itself, on the tree's own table: what it must refuse, including
// the breaches this layout removed, and what it must let through. The tests'
// seams (testing/ folders) are no part of the product: a product file of any
// layer, the seams' own folder included, may not include one, where the
// tests, the benchmarks and the seams themselves may.
TEST(Layers, ALowerLayerIncludingAHigherOneFails) {
  std::string error;
  const layers::Rules rules = treeRules(&error);
  ASSERT_EQ(error, "");
  struct Case {
    const char* file;
    const char* included;
    bool allowed;
  } cases[] = {
      {"base/char_string.cpp", "scene/scene_data.h", false},
      {"platform/file.cpp", "base/char_string.h", false},
      {"scene/scene_walker.cpp", "src/zarnscene_node/node_state.h", false},
      {"scene/scene_loading.cpp", "maya/MGlobal.h", false},
      {"maya/host/host.cpp", "meshfile/anim_frame.h", false},
      {"abc/abca/data_type.cpp", "abc/core_ogawa/byte_cursor.h", false},
      {"abc/core_hdf5/h5_file.cpp", "abc/ogawa/i_streams.h", false},
      {"abc/abca/metadata.cpp", "abc/geom/xform.h", false},
      {"abc/core_hdf5/h5_file.cpp", "abc/core_ogawa/archive_data.h", false},
      {"parser/value.cpp", "meshfile/mesh_voxel.h", false},
      {"src/module/plugin_main.cpp", "tests/src/plugin_fixture.h", false},
      {"abc/ogawa/i_data.cpp", "abc/util/error.h", true},
      {"abc/geom/xform.cpp", "abc/abca/data_type.h", true},
      {"scene/scene_walker.cpp", "meshfile/mesh_voxel.h", true},
      {"src/zarnscene_node/zarnscene_node.cpp", "scene/scene_cache.h", true},
      {"tools/zarnhost/demo_verb.cpp", "scene/scene_frame.h", true},
      {"tests/scene/scene_cache_test.cpp", "scene/scene_cache.h", true},
      {"base/char_string.cpp", "string.h", true},
      {"src/module/plugin_main.cpp", "base/testing/num_threads.h", false},
      {"base/threads/win_thread_manager.cpp", "base/testing/num_threads.h", false},
      {"base/threads/num_threads_state.h", "base/testing/num_threads.h", false},
      {"platform/affinity.cpp", "platform/testing/numa.h", false},
      {"parser/scene_grammar.cpp", "parser/testing/list_fast_path.h", false},
      {"scene/scene_walker.cpp", "scene/testing/scene_parser_factory.h", false},
      {"tools/zarnhost/demo_verb.cpp", "abc/testing/hdf5.h", false},
      {"src/zarnscene_node/zarnscene_node.cpp", "renderer/testing/stand_in.h", false},
      {"tests/base/threads/num_threads_test.cpp", "base/testing/num_threads.h", true},
      {"tests/scene/fake_parser.h", "scene/testing/scene_parser_factory.h", true},
      {"bench/meshfile/subdiv/subdivide_voxel_bench.cpp", "base/testing/num_threads.h", true},
      {"platform/testing/numa.cpp", "platform/machine.h", true},
      {"scene/testing/scene_parser_factory.cpp", "scene/scene_parser_factory.h", true},
  };
  for (const Case& c : cases) {
    const std::string why = rules.check(c.file, c.included);
    EXPECT_EQ(why.empty(), c.allowed) << c.file << " -> " << c.included << ": " << why;
  }
  EXPECT_NE(rules.check("somewhere/x.cpp", "base/char_string.h"), "") << "a folder the table does not name";
  EXPECT_NE(rules.check("abc/newpart/x.cpp", "abc/util/error.h"), "") << "a sub-folder abc's table does not name";
  EXPECT_NE(rules.check("scene/scene_walker.cpp", "scene/testing/scene_parser_factory.h").find("a testing header"),
            std::string::npos);
}

TEST(Layers, TheTableCanOnlyPointDown) {
  struct Case {
    const char* table;
    const char* error;  // a piece of the error, or "" for a table that reads
  } cases[] = {
      {"| folder | includes |\n| --- | --- |\n| `a/` | |\n| `b/` | `a/` |\n", ""},
      {"| folder | includes |\n| --- | --- |\n| `a/` | `b/` |\n| `b/` | |\n",
       "a/ includes b/, which is not a row above"},
      {"| folder | includes |\n| --- | --- |\n| `a/` | |\n| `a/` | |\n", "a/ has two rows"},
      {"| folder | what |\n| --- | --- |\n| `a/` | |\n", "no table"},
  };
  for (const Case& c : cases) {
    std::vector<layers::Row> rows;
    const std::string error = layers::parseLayerTable(c.table, &rows);
    if (*c.error == '\0')
      EXPECT_EQ(error, "") << c.table;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.table << " gave: " << error;
  }
  std::vector<layers::Row> rows;
  ASSERT_EQ(
      layers::parseLayerTable("| folder | includes |\n|---|---|\n| `a/` | |\n| `b/` | |\n| `t/` | any |\n", &rows), "");
  EXPECT_EQ(rows[2].includes, (std::vector<std::string>{"a/", "b/"}));
}

TEST(Layers, IncludesAreReadFromTheirLines) {
  const layers::Rules rules({{"maya/", {}}, {"scene/", {}}}, {});
  const std::string text =
      "#include \"scene/a.h\"\n"
      "  #  include <maya/MPlug.h>\n"
      "#include <vector>\n"
      "// #include \"not/this.h\" is a comment\n"
      "#include \"local.h\"\n";
  EXPECT_EQ(layers::includedPaths(text, rules), (std::vector<std::string>{"scene/a.h", "maya/MPlug.h", "local.h"}));
}

}  // namespace
