#include "base/asset_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/ticks.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unix_socket.h"

using ZUtils::CharString;

namespace {

std::string str(const CharString& s) { return s.ptr() ? s.ptr() : "<none>"; }

class RecordingLog : public ZUtils::AssetLog {
 public:
  void setAbort(int abort) override { calls.push_back("abort " + std::to_string(abort)); }
  void warning(const char* format, ...) override {
    va_list a;
    va_start(a, format);
    calls.push_back("warning " + format_(format, a));
    va_end(a);
  }
  void error(const char* format, ...) override {
    va_list a;
    va_start(a, format);
    calls.push_back("error " + format_(format, a));
    va_end(a);
  }
  std::vector<std::string> calls;

 private:
  static std::string format_(const char* format, va_list a) {
    char buf[2048];
    vsnprintf(buf, sizeof buf, format, a);
    return buf;
  }
};

class CountingResolver : public ZUtils::AssetResolver {
 public:
  explicit CountingResolver(int answer, const char* rewrite = nullptr) : answer_(answer), rewrite_(rewrite) {}
  int resolve(CharString& path, int a, int b, int c) override {
    calls++;
    seen = str(path);
    args = a | b | c;
    if (rewrite_) path = rewrite_;
    return answer_;
  }
  int calls = 0, args = -1;
  std::string seen;

 private:
  int answer_;
  const char* rewrite_;
};

// Each test works in a fresh folder of its own, with the search's variables
// unset and the process's folder list forgotten.
class AssetSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    zplat::setEnv("ZARN_ASSETS_PATH", nullptr);
    zplat::setEnv("ZARN_SCENE_BASE_PATH", nullptr);
    ZUtils::releaseAssetSearchPaths();
  }
  void TearDown() override {
    zplat::setTickSource({});
    ZUtils::releaseAssetSearchPaths();
  }
  // Creates a file and the folders above it (relative to the test folder).
  static void makeFile(const std::string& rel) {
    for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1))
      mkdir(rel.substr(0, i).c_str(), 0755);
    FILE* f = fopen(rel.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  static void makeDir(const std::string& rel) {
    for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1))
      mkdir(rel.substr(0, i).c_str(), 0755);
    mkdir(rel.c_str(), 0755);
  }
  const ztest::TempCwd cwd_{"zarn_assets"};
};

}  // namespace

TEST_F(AssetSearch, DirectHitIsReturnedWithoutReadingTheFolderList) {
  makeFile("scene/a.png");
  makeDir("slow");
  zplat::setEnv("ZARN_ASSETS_PATH", "slow;");
  uint32_t now = 0;
  zplat::setTickSource([&] { return now += 1500; });  // every folder test is slow
  RecordingLog log;
  CharString path("scene\\a.png");
  EXPECT_EQ(ZUtils::findAssetFile(path, &log), 1);
  EXPECT_EQ(str(path), "scene\\a.png");
  EXPECT_TRUE(log.calls.empty());  // the folders were not tested
  CharString missing("nowhere.png");
  EXPECT_EQ(ZUtils::findAssetFile(missing, &log), 0);
  EXPECT_EQ(log.calls.size(), 2u);  // now they were
}

TEST_F(AssetSearch, RebasesRelativePathsOnTheSceneBasePath) {
  makeFile("C:/base/tex/a.png");
  zplat::setEnv("ZARN_SCENE_BASE_PATH", "C:\\base");
  CharString path("tex\\a.png");
  EXPECT_EQ(ZUtils::findAssetFile(path, nullptr), 1);
  EXPECT_EQ(str(path), "C:\\base/tex\\a.png");

  struct Case {
    const char* base;  // null: unset
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\base", "tex\\a.png", "C:\\base/tex\\a.png"},
      {"C:\\base\\", "tex\\a.png", "C:\\base\\tex\\a.png"},
      {"C:/base/", "tex\\a.png", "C:/base/tex\\a.png"},
      {"C:\\base", "${NOPE_UNSET}tex", "C:\\base/${NOPE_UNSET}tex"},  // rebased before expansion
      {"C:\\base", "D:\\x.png", "D:\\x.png"},                         // absolute: unchanged
      {"C:\\base", "\\\\srv\\x", "\\\\srv\\x"},
      {"C:\\base", "/abs/x", "/abs/x"},  // the root of this system
      {"", "tex\\a.png", "tex\\a.png"},  // empty counts as unset
      {nullptr, "tex\\a.png", "tex\\a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base ? c.base : "<unset>") + " / " + c.in);
    zplat::setEnv("ZARN_SCENE_BASE_PATH", c.base);
    CharString p(c.in);
    ZUtils::rebaseOnSceneBasePath(p);
    EXPECT_EQ(str(p), c.out);
  }
}

TEST_F(AssetSearch, ExpandsEnvironmentReferences) {
  makeFile("assets/m.znmesh");
  zplat::setEnv("ZARN_TEST_ASSET_ROOT", "assets");
  CharString path("${ZARN_TEST_ASSET_ROOT}/m.znmesh");
  EXPECT_EQ(ZUtils::findAssetFile(path, nullptr), 1);
  EXPECT_EQ(str(path), "assets/m.znmesh");
  zplat::setEnv("ZARN_TEST_ASSET_ROOT", nullptr);
}

TEST_F(AssetSearch, FolderListKeepsExistingFoldersOnly) {
  makeDir("C:/a");
  makeDir("C:/b");
  struct Case {
    const char* value;  // null: unset
    const char* list;
  };
  const Case cases[] = {
      {"C:\\a;;D:\\missing;C:\\b;", "C:\\a;C:\\b;"},
      {"C:\\a;C:\\b", "C:\\a;C:\\b;"},
      {"D:\\missing", ""},
      {"", ""},
      {";", ""},
      {";C:\\b", "C:\\b;"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "<unset>");
    zplat::setEnv("ZARN_ASSETS_PATH", c.value);
    char* list = nullptr;
    ZUtils::loadAssetSearchPaths(&list, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, c.list);
    // An existing list is left alone.
    char* again = list;
    ZUtils::loadAssetSearchPaths(&again, nullptr);
    EXPECT_EQ(again, list);
    free(list);
  }
}

TEST_F(AssetSearch, CandidateOrderForDriveAndRelativePaths) {
  makeFile("C:/a/tex/b.png");
  // A drive path only tries the folder and its file name.
  CharString drive("X:\\old\\tex\\b.png");
  EXPECT_EQ(ZUtils::searchAssetPaths("C:\\a;", drive), 0);
  EXPECT_EQ(str(drive), "X:\\old\\tex\\b.png");
  // A relative path tries the file name, then the whole path.
  CharString rel("tex\\b.png");
  EXPECT_EQ(ZUtils::searchAssetPaths("C:\\a;", rel), 1);
  EXPECT_EQ(str(rel), "C:\\a/tex\\b.png");
  makeFile("C:/a/b.png");
  CharString rel2("tex\\b.png");
  EXPECT_EQ(ZUtils::searchAssetPaths("C:\\a;", rel2), 1);
  EXPECT_EQ(str(rel2), "C:\\a/b.png");
  CharString drive2("X:\\old\\tex\\b.png");
  EXPECT_EQ(ZUtils::searchAssetPaths("C:\\a;", drive2), 1);
  EXPECT_EQ(str(drive2), "C:\\a/b.png");
  // Folders in order; a folder that already ends in a separator gets none added.
  makeFile("first/c.png");
  makeFile("second/c.png");
  CharString c("c.png");
  EXPECT_EQ(ZUtils::searchAssetPaths("second\\;first;", c), 1);
  EXPECT_EQ(str(c), "second\\c.png");
  // A folder is never taken for the file.
  makeDir("C:/a/dir.png");
  CharString d("dir.png");
  EXPECT_EQ(ZUtils::searchAssetPaths("C:\\a;", d), 0);
}

TEST_F(AssetSearch, OverlongCandidatesAreSkipped) {
  // A folder whose candidate would be cut must not be tried cut.
  std::string folder(2040, 'f');
  std::string list = folder + ";ok;";
  makeFile("ok/name.png");
  CharString path("name.png");
  EXPECT_EQ(ZUtils::searchAssetPaths(list.c_str(), path), 1);
  EXPECT_EQ(str(path), "ok/name.png");
}

TEST_F(AssetSearch, FindsThroughTheAssetsPathAndRestoresOnFailure) {
  makeFile("lib/tex/wood.png");
  makeFile("lib/stone.png");
  zplat::setEnv("ZARN_ASSETS_PATH", "nothere;lib");
  CharString path("tex\\wood.png");
  EXPECT_EQ(ZUtils::findAssetFile(path, nullptr), 1);
  EXPECT_EQ(str(path), "lib/tex\\wood.png");
  // Rebased to C:\scenes/stone.png, which does not open; the folders are
  // searched for the rebased path's file name.
  zplat::setEnv("ZARN_SCENE_BASE_PATH", "C:\\scenes");
  CharString stone("stone.png");
  EXPECT_EQ(ZUtils::findAssetFile(stone, nullptr), 1);
  EXPECT_EQ(str(stone), "lib/stone.png");

  CharString original("${ZARN_UNSET_VAR}tex\\missing.png");
  CharString copy = original;
  EXPECT_EQ(ZUtils::findAssetFile(copy, nullptr), 0);
  EXPECT_EQ(str(copy), str(original));
  EXPECT_EQ(copy.ptr(), original.ptr());  // the very text passed in

  CharString none;
  EXPECT_EQ(ZUtils::findAssetFile(none, nullptr), 0);
  EXPECT_EQ(none.ptr(), nullptr);
}

TEST_F(AssetSearch, FolderListFollowsTheVariableAndTestsEachFolderOnce) {
  makeFile("one/x.png");
  makeFile("two/y.png");
  int tests = 0;
  uint32_t now = 0;
  zplat::setTickSource([&] {
    ++tests;  // a start and a lap per folder test
    return now += 1;
  });
  zplat::setEnv("ZARN_ASSETS_PATH", "one");
  CharString x("x.png");
  EXPECT_EQ(ZUtils::findAssetFile(x, nullptr), 1);
  EXPECT_EQ(tests, 2);
  // A folder put in front later (as the scene cache does for a second scene)
  // is searched; the one tested before is not tested again.
  zplat::setEnv("ZARN_ASSETS_PATH", "two;one");
  CharString y("y.png");
  EXPECT_EQ(ZUtils::findAssetFile(y, nullptr), 1);
  EXPECT_EQ(str(y), "two/y.png");
  CharString x2("x.png");
  EXPECT_EQ(ZUtils::findAssetFile(x2, nullptr), 1);
  EXPECT_EQ(str(x2), "one/x.png");
  EXPECT_EQ(tests, 4);
  // A folder taken out is not searched any more; unsetting empties the list.
  zplat::setEnv("ZARN_ASSETS_PATH", "two");
  CharString x3("x.png");
  EXPECT_EQ(ZUtils::findAssetFile(x3, nullptr), 0);
  zplat::setEnv("ZARN_ASSETS_PATH", nullptr);
  CharString y2("y.png");
  EXPECT_EQ(ZUtils::findAssetFile(y2, nullptr), 0);
  EXPECT_EQ(tests, 4);
  // Forgetting the tests makes the next search test its folders again.
  zplat::setEnv("ZARN_ASSETS_PATH", "one");
  ZUtils::releaseAssetSearchPaths();
  CharString x4("x.png");
  EXPECT_EQ(ZUtils::findAssetFile(x4, nullptr), 1);
  EXPECT_EQ(tests, 6);
}

TEST_F(AssetSearch, MissingAssetReporting) {
  struct Case {
    bool withLog;
    int abortOnMissing;
    size_t calls;
  };
  const Case cases[] = {{true, 1, 2}, {true, 0, 0}, {false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.withLog) + " " + std::to_string(c.abortOnMissing));
    RecordingLog log;
    CharString path("gone\\mesh.znmesh");
    EXPECT_EQ(ZUtils::resolveAssetPath(path, c.withLog ? &log : nullptr, nullptr, c.abortOnMissing), 0);
    EXPECT_EQ(str(path), "gone\\mesh.znmesh");
    ASSERT_EQ(log.calls.size(), c.calls);
    if (c.calls) {
      EXPECT_EQ(log.calls[0], "error Missing asset \"gone\\mesh.znmesh\"; aborting render");
      EXPECT_EQ(log.calls[1], "abort 1");
    }
  }
  // A path without text is quoted as "".
  RecordingLog log;
  CharString empty;
  EXPECT_EQ(ZUtils::resolveAssetPath(empty, &log, nullptr, 1), 0);
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0], "error Missing asset \"\"; aborting render");
}

TEST_F(AssetSearch, ResolverIsTheLastResort) {
  makeFile("here.png");
  CountingResolver no(0), yes(1, "resolved.png");
  CharString found("here.png");
  EXPECT_EQ(ZUtils::resolveAssetPath(found, nullptr, &yes, 0), 1);
  EXPECT_EQ(yes.calls, 0);
  RecordingLog log;
  CharString p("elsewhere.png");
  EXPECT_EQ(ZUtils::resolveAssetPath(p, &log, &yes, 1), 1);
  EXPECT_EQ(yes.calls, 1);
  EXPECT_EQ(yes.seen, "elsewhere.png");
  EXPECT_EQ(yes.args, 0);
  EXPECT_EQ(str(p), "resolved.png");
  EXPECT_TRUE(log.calls.empty());
  CharString q("elsewhere.png");
  EXPECT_EQ(ZUtils::resolveAssetPath(q, &log, &no, 1), 0);
  EXPECT_EQ(no.calls, 1);
  EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(AssetSearch, SlowFoldersAreReportedOnce) {
  makeDir("fast");
  makeDir("slowok");
  zplat::setEnv("ZARN_ASSETS_PATH", "fast;slowok;slowgone;fastgone");
  // start, lap pairs per folder: fast 100 ms, slow 1500 ms, slow 2250 ms, exactly 1000 ms.
  std::vector<uint32_t> ticks = {0, 100, 100, 1600, 1600, 3850, 3850, 4850};
  size_t next = 0;
  zplat::setTickSource([&] { return next < ticks.size() ? ticks[next++] : 99999u; });
  RecordingLog log;
  CharString p("absent.png");
  EXPECT_EQ(ZUtils::findAssetFile(p, &log), 0);
  ASSERT_EQ(log.calls.size(), 4u);
  EXPECT_EQ(log.calls[0],
            "warning Time for checking ZARN_ASSETS_PATH path \"slowok\" : 1.50 seconds! Path was "
            "accessible.\n");
  EXPECT_EQ(log.calls[1],
            "warning Removing \"slowok\" from the ZARN_ASSETS_PATH environment variable will speed up "
            "rendering!\n");
  EXPECT_EQ(log.calls[2],
            "warning Time for checking ZARN_ASSETS_PATH path \"slowgone\" : 2.25 seconds! Path was not "
            "accessible.\n");
  EXPECT_EQ(log.calls[3],
            "warning Removing \"slowgone\" from the ZARN_ASSETS_PATH environment variable will speed up "
            "rendering!\n");
  // Retained by existence alone; the second search tests nothing again.
  char* list = nullptr;
  ZUtils::loadAssetSearchPaths(&list, nullptr);
  EXPECT_STREQ(list, "fast;slowok;");
  free(list);
  EXPECT_EQ(ZUtils::findAssetFile(p, &log), 0);
  EXPECT_EQ(log.calls.size(), 4u);
}

TEST_F(AssetSearch, ConcurrentFirstSearchesBuildOneList) {
  makeFile("lib/t.png");
  zplat::setEnv("ZARN_ASSETS_PATH", "lib;missing1;missing2");
  std::atomic<int> tests{0};
  uint32_t now = 0;
  std::mutex m;
  // Each folder test counts one start; the list must be built exactly once.
  zplat::setTickSource([&] {
    std::lock_guard<std::mutex> g(m);
    tests++;
    return now += 1;
  });
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      CharString p("t.png");
      if (ZUtils::findAssetFile(p, nullptr) && str(p) == "lib/t.png") found++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 8);
  EXPECT_EQ(tests.load(), 6);  // three folders, start and lap each
}

TEST_F(AssetSearch, SearchesRunWhileTheVariableChanges) {
  makeFile("one/x.png");
  makeDir("two");
  zplat::setEnv("ZARN_ASSETS_PATH", "one");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) zplat::setEnv("ZARN_ASSETS_PATH", i % 2 ? "one" : "two;one");
    stop = true;
  });
  std::atomic<int> missed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      // At least a few searches each, however fast the writer is.
      for (int n = 0; n < 50 || !stop; ++n) {
        CharString p("x.png");
        if (!ZUtils::findAssetFile(p, nullptr) || str(p) != "one/x.png") missed++;
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(missed.load(), 0) << "\"one\" is listed in every value the variable takes";
}

// Only a regular file is an asset: a pipe (whose open would wait for a writer
// for ever), a folder or a link that does not open is passed over, and the
// search goes on to the next place. What stands where it looked is said with
// its reason, which a missing asset has none of.
TEST_F(AssetSearch, OnlyRegularFilesAreAssetsAndTheOthersSayWhy) {
  makeDir("a");
  makeFile("b/mesh.znmesh");
  ASSERT_EQ(mkfifo("a/mesh.znmesh", 0644), 0);
  ASSERT_EQ(mkfifo("pipe.znmesh", 0644), 0);
  makeDir("folder.znmesh");
  ASSERT_EQ(symlink("loop.znmesh", "loop.znmesh"), 0);
  // A socket does not open at all (ENXIO), which is not its reason.
  const ztest::BoundSocket socket("socket.znmesh");
  ASSERT_TRUE(socket.bound());
  zplat::setEnv("ZARN_ASSETS_PATH", "a;b");
  CharString found("mesh.znmesh");
  EXPECT_EQ(ZUtils::findAssetFile(found, nullptr), 1);
  EXPECT_EQ(str(found), "b/mesh.znmesh");

  zplat::setEnv("ZARN_ASSETS_PATH", "a");
  const struct {
    const char* name;
    const char* place;
    const char* reason;
  } cases[] = {
      {"pipe.znmesh", "pipe.znmesh", "it is a pipe (FIFO), not a regular file"},
      {"folder.znmesh", "folder.znmesh", "it is a folder, not a file"},
      {"loop.znmesh", "loop.znmesh", "Too many levels of symbolic links"},
      {"socket.znmesh", "socket.znmesh", "it is a socket, not a regular file"},
      // Not at its own path, but in a folder of the list.
      {"sub\\mesh.znmesh", "a/mesh.znmesh", "it is a pipe (FIFO), not a regular file"},
      {"nothere.znmesh", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CharString path(c.name);
    EXPECT_EQ(ZUtils::findAssetFile(path, nullptr), 0);
    EXPECT_EQ(str(path), c.name);
    const ZUtils::AssetProblem problem = ZUtils::assetOpenProblem(CharString(c.name));
    EXPECT_EQ(problem.place, c.place);
    EXPECT_EQ(problem.reason, c.reason);
  }
}
