// An archive's first use by a tool opens it at most twice, counted over
// every process (the tool and the HDF5 server it starts): once where the
// tool or the asset search looks at what stands at the name without waiting,
// once where the reader opens it, and that descriptor serves every reader
// after it, the server's too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/open_watch.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace {

const char* const kIdentity = "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0))";

}  // namespace

TEST(ArchiveOpensTest, AnArchivesFirstUseOpensItAtMostTwice) {
  for (const char* fixture : {"anim_mesh.hdf5.abc", "anim_mesh.ogawa.abc"}) {
    SCOPED_TRACE(fixture);
    const std::string source = std::string(ZARN_FIXTURES_DIR) + "/alembic/" + fixture;
    std::string bytes;
    if (!ztest::readFile(source, bytes)) GTEST_SKIP() << "fixture missing: " << source;
    const ztest::TempDir dir("zarn_tool_opens");
    const std::string archive = dir.file("a.abc");
    ASSERT_TRUE(ztest::writeFile(archive, bytes));
    // Named by its bare name, found beside the scene; the host runs in
    // another folder.
    ASSERT_TRUE(ztest::writeFile(dir.file("s.scn"),
                                 "GeomMeshFile m { file = \"a.abc\"; }\nNode n { geometry = m; "
                                 "transform = " +
                                     std::string(kIdentity) + "; }\n"));
    const struct {
      const char* what;
      std::string exe;
      std::vector<std::string> args;
    } runs[] = {
        {"abcdump", ZARN_ABCDUMP_EXE, {archive}},
        {"zarnhost demo",
         ZARNHOST_EXE,
         {"--plugin", ZARN_PLUGIN_MODULE, "demo", "--scene", dir.file("s.scn"), "--frame", "1"}},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.what);
      ztest::OpenWatch watch(dir.path(), archive);
      if (!watch.whyNot().empty()) GTEST_SKIP() << "opens cannot be counted here: " << watch.whyNot();
      const ztest::ProgramRun r = ztest::runProgram(run.exe, run.args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find(run.exe == ZARN_ABCDUMP_EXE ? "\"P\"" : "vertices 102  faces 34"), std::string::npos)
          << r.out;
      const int opens = watch.opens();
      EXPECT_GE(opens, 1);
      EXPECT_LE(opens, 2);
    }
  }
}
