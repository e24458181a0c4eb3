// "zarnhost demo --obj OUT": OUT takes the OBJ of a run that succeeded and
// nothing else. It is never a file the run read; a run that fails, is
// stopped or meets the file size limit leaves OUT as it was and no file
// beside it; a target that cannot take a file is refused before the scene
// loads, without waiting on it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/zarnhost_run.h"
#include "tests/scene/scene_test_util.h"
#include "tests/src/plugin_fixture.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"
#include "tests/tools/zarnhost/demo_obj_runs.h"

namespace {

using demotest::demo;
using demotest::folderState;
using demotest::kExample;
using demotest::lastLine;

const std::string kNodeOfM =
    "Node n { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
    "Vector(0, 0, 0)); }\n";

}  // namespace

// The OBJ never replaces a file the run reads, by any name that leads to
// it: the scene, refused before it loads, and a file it includes or a mesh
// file it shows, once they were read. The run fails naming both, and every
// file is as it was (before, the OBJ was renamed over the input, exit 0).
TEST(DemoObjTest, AnObjNamingAFileTheRunReadsIsRefused) {
  struct Case {
    const char* what;
    const char* out;    // the OBJ, in the scene's folder
    const char* input;  // the name the message gives the input, at its end
    bool scene;         // refused as the scene itself
  };
  const Case cases[] = {
      {"the scene", "s.scn", "s.scn", true},
      {"a link to the scene", "scene_link.obj", "s.scn", true},
      {"a second name of the scene", "scene_hard.obj", "s.scn", true},
      {"an included file", "part.scn", "part.scn", false},
      {"a znmesh file", "strip.znmesh", "strip.znmesh", false},
      {"a link to a znmesh file", "strip_link.obj", "strip.znmesh", false},
      {"an Alembic archive", "cube.abc", "cube.abc", false},
  };
  const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/cube_static.ogawa.abc";
  std::string archiveBytes;
  const bool haveArchive = ztest::readFile(archive, archiveBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool usesArchive = std::string(c.input) == "cube.abc";
    if (usesArchive && !haveArchive) {
      std::fprintf(stderr, "the archive case is left out: fixture missing: %s\n", archive.c_str());
      continue;
    }
    const std::string dir = scenetest::scratchDir(std::string("reads_") + c.out);
    ASSERT_TRUE(scenehost::writeZnmesh(dir + "/strip.znmesh", {scenehost::stripVoxel(5)}));
    if (usesArchive) {
      ASSERT_TRUE(ztest::writeFile(dir + "/cube.abc", archiveBytes));
    }
    scenetest::writeFile(
        dir, "part.scn",
        std::string("GeomMeshFile m { file = \"") + (usesArchive ? "cube.abc" : "strip.znmesh") + "\"; }\n");
    const std::string scene = scenetest::writeFile(dir, "s.scn", "#include \"part.scn\"\n" + kNodeOfM);
    std::filesystem::create_symlink("s.scn", dir + "/scene_link.obj");
    std::filesystem::create_hard_link(scene, dir + "/scene_hard.obj");
    std::filesystem::create_symlink("strip.znmesh", dir + "/strip_link.obj");
    const auto before = folderState(dir);

    const std::string out = dir + "/" + c.out;
    const ztest::ProgramRun r = demo({"--scene", scene, "--frame", "1", "--obj", out});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    if (!c.scene) {
      EXPECT_NE(r.out.find("time 1  frame 1  vertices "), std::string::npos) << r.out;
    }
    const std::string line = lastLine(r.out);
    const std::string head = "zarnhost demo: cannot write " + out + ": it is ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << r.out;
    const std::string said = c.scene ? "the scene file " + scene : std::string(c.input) + ", a file the scene read";
    EXPECT_NE(line.find(said), std::string::npos) << said << "\n--- output:\n" << r.out;
    EXPECT_EQ(r.out.find("wrote "), std::string::npos) << r.out;
    EXPECT_EQ(folderState(dir), before);
  }
}

// A run that fails writes no OBJ: the one of the last good run stays, the
// run says nothing was written, and its closing line still says why
// (before, "wrote prev.obj" and an OBJ of empty frames took its place).
TEST(DemoObjTest, AFailedRunLeavesThePreviousObj) {
  struct Case {
    const char* what;
    std::string scene;  // the scene's text; empty: no scene file
    std::string closing;
  };
  const Case cases[] = {
      {"a missing scene", "", "zarnhost demo: every frame's preview is empty"},
      {"a missing mesh file", "GeomMeshFile m { file = \"gone.znmesh\"; }\n" + kNodeOfM,
       "zarnhost demo: every frame's preview is empty: the scene loaded, but 1 of its mesh files could not be read"},
      {"a mesh file missing beside one that shows",
       "GeomMeshFile m { file = \"gone.znmesh\"; }\n" + kNodeOfM +
           "GeomMeshFile k { file = \"strip.znmesh\"; }\n"
           "Node n2 { geometry = k; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, "
           "1)), Vector(0, 0, 0)); }\n",
       "zarnhost demo: the preview is incomplete: 1 mesh file of the scene was not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = scenetest::scratchDir("failed");
    const std::string scene = dir + "/s.scn";
    std::filesystem::remove(scene);
    if (!c.scene.empty()) scenetest::writeFile(dir, "s.scn", c.scene);
    ASSERT_TRUE(scenehost::writeZnmesh(dir + "/strip.znmesh", {scenehost::stripVoxel(5)}));
    const std::string prev = scenetest::writeFile(dir, "prev.obj", "the previous preview\n");
    const auto before = folderState(dir);
    const ztest::ProgramRun r = demo({"--scene", scene, "--frame", "1", "--obj", prev});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("zarnhost demo: nothing was written to " + prev + ", as the run failed\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("wrote "), std::string::npos) << r.out;
    EXPECT_EQ(lastLine(r.out).rfind(c.closing, 0), 0u) << r.out;
    EXPECT_EQ(folderState(dir), before);
  }
}

// A write that fails fails the run, names the file and the reason (the last
// line), and leaves the target as it was, with no file of the write left
// beside it: a device that takes nothing, and a file past the size limit,
// where SIGXFSZ is at its default (before, that signal ended the run
// without a word and left the unfinished file beside the target).
TEST(DemoObjTest, AnObjThatCannotBeWrittenFailsTheRunAndKeepsTheTarget) {
  const std::string dir = scenetest::scratchDir("target");
  const std::string kept = scenetest::writeFile(dir, "kept.obj", "the previous preview\n");
  const auto before = folderState(dir);
  ztest::ProgramLimits smallFiles;
  smallFiles.fileSizeBytes = 1024;
  struct Case {
    const char* what;
    std::string target;
    ztest::ProgramLimits limits;
    std::string reason;
  } cases[] = {
      {"a full device", "/dev/full", {}, "No space left on device"},
      {"a file past the size limit", kept, smallFiles, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ztest::ProgramRun r = demo({"--scene", kExample, "--length", "24", "--obj", c.target}, c.limits);
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("time 24  frame 24  vertices 54  faces 18"), std::string::npos) << r.out;
    EXPECT_EQ(lastLine(r.out), "zarnhost demo: cannot write " + c.target + ": " + c.reason) << r.out;
    EXPECT_EQ(r.out.find("wrote "), std::string::npos) << r.out;
  }
  EXPECT_EQ(folderState(dir), before);
}

// A run stopped while it writes the OBJ leaves the target as it was and
// nothing new in its folder, by every signal whose default ends a process:
// from a terminal, a job manager, a reader that went away, a limit
// (SIGXCPU at ulimit -t), a timer or a user's own: where the file system
// has unnamed files, and where it has none and the OBJ has a hidden name
// from the start (before, that name stayed behind every such signal but the
// four a terminal sends, and behind a SIGPIPE that came before the run
// caught it). Only a SIGKILL, which no program can answer, leaves the
// hidden name.
TEST(DemoObjTest, AStoppedRunLeavesTheTargetAndNothingElse) {
  for (const demotest::FileSystem& fs : demotest::fileSystems()) {
    const bool hidden = !fs.env.empty();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGRTMIN + 1, SIGKILL}) {
      if (hidden && sig == SIGKILL) continue;
      SCOPED_TRACE(std::string(fs.what) + ", " + strsignal(sig));
      const std::string dir = std::filesystem::canonical(scenetest::scratchDir("stopped")).string();
      const std::string kept = scenetest::writeFile(dir, "kept.obj", "the previous preview\n");
      const auto before = folderState(dir);
      // Thousands of frame lines: far more than the pipe holds.
      const demotest::HeldRun run =
          demotest::startHeld({"--scene", kExample, "--length", "4000", "--cache-count", "2", "--obj", kept}, fs.env);
      ASSERT_GT(run.pid, 0);
      // The run has its OBJ open, and cannot end before its output is read.
      const bool writing = demotest::waitUntilWritingIn(run, dir);
      if (writing) {
        // The seam took: the OBJ has its hidden name beside the target.
        EXPECT_EQ(folderState(dir).size(), before.size() + (hidden ? 1 : 0));
        ASSERT_EQ(::kill(run.pid, sig), 0);
      }
      // A SIGPIPE stops the run at its next frame, which it reaches once its output is read.
      demotest::readAll(run.out);
      ::close(run.out);
      const int status = demotest::waitFor(run.pid);
      ASSERT_TRUE(writing) << "the run ended before it wrote its OBJ, status " << status;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(folderState(dir), before);
    }
  }
}

// A signal the user set aside (nohup, trap '' SIG) stays so: the run goes
// on through it and writes its OBJ, on either kind of file system.
TEST(DemoObjTest, ASignalSetAsideStaysSo) {
  for (const demotest::FileSystem& fs : demotest::fileSystems()) {
    for (int sig : {SIGHUP, SIGUSR1, SIGALRM}) {
      SCOPED_TRACE(std::string(fs.what) + ", " + strsignal(sig));
      const std::string dir = std::filesystem::canonical(scenetest::scratchDir("aside")).string();
      const std::string kept = scenetest::writeFile(dir, "kept.obj", "the previous preview\n");
      const demotest::HeldRun run = demotest::startHeld(
          {"--scene", kExample, "--length", "4000", "--cache-count", "2", "--obj", kept}, fs.env, {sig});
      ASSERT_GT(run.pid, 0);
      const bool writing = demotest::waitUntilWritingIn(run, dir);
      if (writing) {
        ASSERT_EQ(::kill(run.pid, sig), 0);
      }
      const std::string said = demotest::readAll(run.out);
      ::close(run.out);
      const int status = demotest::waitFor(run.pid);
      ASSERT_TRUE(writing) << "the run ended before it wrote its OBJ, status " << status;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << lastLine(said);
      EXPECT_EQ(lastLine(said), "wrote " + kept);
      EXPECT_EQ(ztest::fileContents(kept).rfind("# ZarnScene preview of " + kExample, 0), 0u);
      EXPECT_EQ(folderState(dir).size(), 1u);
    }
  }
}

// Targets that cannot take the OBJ are refused before the scene loads, with
// the reason: an empty name (before, accepted, and nothing written), a pipe
// that nothing reads (before, the run waited for a reader for ever) and a
// socket. The watchdog only ends a run that hangs.
TEST(DemoObjTest, TargetsThatCannotTakeTheObjAreRefusedBeforeLoading) {
  const std::string dir = scenetest::scratchDir("targets");
  const std::string fifo = dir + "/preview.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // In a short folder: a socket's name holds 107 characters.
  const ztest::TempDir shortDir("zarn_obj");
  const std::string socketPath = shortDir.file("socket.obj");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path) << socketPath;
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socketPath;
  ztest::ProgramLimits watchdog;
  watchdog.watchdogSeconds = 120;
  struct Case {
    std::string target;
    int exitCode;
    std::string said;
  } cases[] = {
      {"", 2, "zarnhost demo: --obj needs a file name"},
      {fifo, 1, "zarnhost demo: cannot write " + fifo + ": it is a named pipe that no program is reading"},
      {socketPath, 1, "zarnhost demo: cannot write " + socketPath + ": it is a socket, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ztest::ProgramRun r = demo({"--scene", kExample, "--frame", "1", "--obj", c.target}, watchdog);
    ASSERT_EQ(r.signal, 0) << "the run hung\n" << r.out;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(lastLine(r.out), c.said) << r.out;
    EXPECT_EQ(r.out.find("progress: "), std::string::npos) << "before loading\n" << r.out;
  }
  ::close(sock);
}

// A pipe that a program reads takes the OBJ as it is written.
TEST(DemoObjTest, APipeWithAReaderTakesTheObj) {
  const std::string fifo = scenetest::scratchDir("pipe") + "/preview.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // The reader is there before the run; one frame's OBJ fits in the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const ztest::ProgramRun r = demo({"--scene", kExample, "--frame", "1", "--obj", fifo});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("wrote " + fifo + "\n"), std::string::npos) << r.out;
  std::string obj;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) obj.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(obj.rfind("# ZarnScene preview of " + kExample, 0), 0u) << obj.substr(0, 200);
  EXPECT_NE(obj.find("o frame_1\n"), std::string::npos);
}
