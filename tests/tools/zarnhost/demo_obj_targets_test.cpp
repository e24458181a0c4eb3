// What "zarnhost demo --obj OUT" makes of the name OUT: a stream the run
// writes already is written through, a link stays a link, a long name is
// written, the name is resolved once, the run's own programs are never
// replaced, and OUT takes its name only once everything the run printed
// reached its file.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "abc/core_hdf5/wire.h"
#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/scene/scene_test_util.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"
#include "tests/tools/zarnhost/demo_obj_runs.h"

namespace {

using demotest::folderState;
using demotest::kExample;
using demotest::lastLine;

// A fresh folder for each case of a test.
std::string canonicalScratch(const std::string& sub) {
  static int made = 0;
  return std::filesystem::canonical(scenetest::scratchDir(sub + "_" + std::to_string(++made))).string();
}

const char kHead[] = "# ZarnScene preview of ";

}  // namespace

// --obj naming a stream the run writes, while that stream is a file, writes
// the OBJ through it where it stands: a log opened to append keeps its
// earlier lines and gets this run's frame lines and OBJ (before, the OBJ
// was renamed over the log, which lost both, exit 0). The file stays the
// one the shell opened.
TEST(DemoObjTargetsTest, AStreamTheRunWritesIsWrittenThrough) {
  struct Case {
    const char* what;
    const char* obj;       // OUT; "LOG" stands for the log's own path
    const char* redirect;  // how the shell opens the log
    bool framesInLog;      // the frame lines go to the log as well
  } cases[] = {
      {"standard output, appended", "/dev/stdout", ">>", true},
      {"standard output by its descriptor", "/proc/self/fd/1", ">>", true},
      {"standard output, truncated", "/dev/stdout", ">", true},
      {"standard error, appended", "/dev/stderr", "2>>", false},
      {"the log by its own name", "LOG", ">>", true},
      {"another descriptor by its number", "/dev/fd/3", "3>>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = canonicalScratch("stream");
    const std::string log = dir + "/run.log";
    const std::string earlier = "an earlier run's line\n";
    ASSERT_TRUE(ztest::writeFile(log, earlier));
    struct stat was;
    ASSERT_EQ(::stat(log.c_str(), &was), 0);
    const std::string obj = std::string(c.obj) == "LOG" ? log : c.obj;
    std::vector<std::string> args = {"-c", std::string("log=$1; shift; exec \"$@\" ") + c.redirect + "\"$log\"", "sh",
                                     log, ZARNHOST_EXE};
    for (const std::string& a : demotest::demoArgs({"--scene", kExample, "--frame", "1", "--obj", obj}))
      args.push_back(a);
    const ztest::ProgramRun r = ztest::runProgram("/bin/sh", args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string text = ztest::fileContents(log);
    const bool kept = std::string(c.redirect) != ">";
    if (kept) {
      EXPECT_EQ(text.rfind(earlier, 0), 0u) << text.substr(0, 300);
    }
    EXPECT_NE(text.find(kHead + kExample), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("o frame_1\n"), std::string::npos);
    EXPECT_NE(text.find("\nf 1 2 3\n"), std::string::npos);
    if (c.framesInLog) {
      EXPECT_NE(text.find("time 1  frame 1  vertices "), std::string::npos) << text.substr(0, 300);
      EXPECT_NE(text.find("wrote " + obj + "\n"), std::string::npos);
    }
    struct stat is;
    ASSERT_EQ(::stat(log.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino) << "the log was replaced";
    EXPECT_EQ(folderState(dir).size(), 1u);
  }
}

// A run whose standard output fails has not replaced OUT: it is checked
// before OUT takes its name (before, only after, so that a run that said it
// failed had replaced the OBJ). A full device fails the run with the
// reason; a reader that went away ends it by SIGPIPE once the OBJ is
// dropped, on either kind of file system, and nothing is left beside OUT.
TEST(DemoObjTargetsTest, ARunWhoseOutputFailsKeepsTheObj) {
  enum Output { kFullDevice, kClosedPipe };
  for (const demotest::FileSystem& fs : demotest::fileSystems()) {
    for (Output output : {kFullDevice, kClosedPipe}) {
      for (const char* frames : {"1", "60"}) {
        SCOPED_TRACE(std::string(fs.what) + (output == kFullDevice ? ", /dev/full, " : ", a closed pipe, ") + frames +
                     " frames");
        const std::string dir = canonicalScratch("owed");
        const std::string kept = scenetest::writeFile(dir, "kept.obj", "the previous preview\n");
        const auto before = folderState(dir);
        int out = -1;
        int pipeFds[2] = {-1, -1};
        if (output == kFullDevice) {
          out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        } else {
          ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
          ::close(pipeFds[0]);
          out = pipeFds[1];
        }
        ASSERT_GE(out, 0);
        const std::string errFile = dir + ".err";
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        const pid_t pid =
            demotest::spawnDemo({"--scene", kExample, "--length", frames, "--obj", kept}, out, err, fs.env);
        ::close(out);
        ::close(err);
        ASSERT_GT(pid, 0);
        const int status = demotest::waitFor(pid);
        const std::string said = ztest::fileContents(errFile);
        EXPECT_NE(said.find("zarnhost demo: nothing was written to " + kept + ", as the run failed\n"),
                  std::string::npos)
            << said;
        if (output == kFullDevice) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << said;
          EXPECT_EQ(lastLine(said), "zarnhost: cannot write standard output (/dev/full): No space left on device");
        } else {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status << "\n" << said;
        }
        EXPECT_EQ(folderState(dir), before);
      }
    }
  }
}

// The names OUT may have: a link stays a link, whether or not the file it
// names exists yet (before, a link that named no file was replaced by the
// OBJ), and a name of up to the longest a folder holds is written (before,
// the hidden name beside it was longer, and a name of 238 bytes or more
// failed after every frame). A name that cannot be written is refused
// before the scene loads.
TEST(DemoObjTargetsTest, OutNamesAreWrittenWhereTheyLead) {
  std::string accented;  // 126 times e with an acute accent, 252 bytes
  for (int i = 0; i < 126; ++i) accented += "\xc3\xa9";
  struct Case {
    const char* what;
    std::string out;                 // in the folder
    std::vector<std::string> links;  // "NAME>TARGET" made first
    std::string written;             // the file that takes the OBJ, empty when refused
    std::string refusal;             // the end of the last line when refused
  } cases[] = {
      {"a link to no file", "link.obj", {"link.obj>made.obj"}, "made.obj", ""},
      {"a link to no file in a folder below", "link.obj", {"link.obj>sub/made.obj"}, "sub/made.obj", ""},
      {"links to a link to no file", "a.obj", {"a.obj>b.obj", "b.obj>c.obj"}, "c.obj", ""},
      {"a link to a file", "link.obj", {"link.obj>old.obj"}, "old.obj", ""},
      {"a name of 250 bytes", std::string(246, 'n') + ".obj", {}, std::string(246, 'n') + ".obj", ""},
      {"a name of 255 bytes", std::string(251, 'n') + ".obj", {}, std::string(251, 'n') + ".obj", ""},
      {"a name of 255 bytes in two-byte characters", accented + ".ob", {}, accented + ".ob", ""},
      {"a name of 256 bytes", std::string(252, 'n') + ".obj", {}, "", ": File name too long"},
      {"links that lead to each other",
       "loop.obj",
       {"loop.obj>loop2.obj", "loop2.obj>loop.obj"},
       "",
       ": Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = canonicalScratch("names");
    std::filesystem::create_directories(dir + "/sub");
    scenetest::writeFile(dir, "old.obj", "the previous preview\n");
    for (const std::string& link : c.links) {
      const size_t at = link.find('>');
      std::filesystem::create_symlink(link.substr(at + 1), dir + "/" + link.substr(0, at));
    }
    auto before = folderState(dir);
    const std::string out = dir + "/" + c.out;
    const ztest::ProgramRun r = demotest::demo({"--scene", kExample, "--frame", "1", "--obj", out});
    if (!c.written.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(lastLine(r.out), "wrote " + out);
      const std::string obj = ztest::fileContents(dir + "/" + c.written);
      EXPECT_EQ(obj.rfind(kHead + kExample, 0), 0u) << obj.substr(0, 100);
      // The links as they were; the file they lead to, and nothing else, new.
      auto after = folderState(dir);
      after.erase(c.written);
      before.erase(c.written);
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.out;
      const std::string line = lastLine(r.out);
      EXPECT_EQ(line, "zarnhost demo: cannot write " + out + c.refusal) << r.out;
      EXPECT_EQ(r.out.find("progress: "), std::string::npos) << "before loading\n" << r.out;
      EXPECT_EQ(folderState(dir), before);
    }
  }
}

// A link re-pointed while the run goes on: the OBJ goes where it led at
// the start, and the check that OUT is no file the run read looks at that
// same file (before, the final check and the rename each followed the link
// anew). Here it is re-pointed at the scene, which stays as it was.
TEST(DemoObjTargetsTest, ALinkIsFollowedOnce) {
  const std::string dir = canonicalScratch("repointed");
  const std::string scene = dir + "/s.scn";
  ASSERT_TRUE(ztest::writeFile(scene, ztest::fileContents(kExample)));
  ASSERT_TRUE(ztest::writeFile(dir + "/first.obj", "the previous preview\n"));
  std::filesystem::create_symlink("first.obj", dir + "/out.obj");
  const demotest::HeldRun run =
      demotest::startHeld({"--scene", scene, "--length", "4000", "--cache-count", "2", "--obj", dir + "/out.obj"});
  ASSERT_GT(run.pid, 0);
  const bool writing = demotest::waitUntilWritingIn(run, dir);
  if (writing) {
    std::filesystem::create_symlink("s.scn", dir + "/out.obj.new");
    std::filesystem::rename(dir + "/out.obj.new", dir + "/out.obj");
  }
  const std::string said = demotest::readAll(run.out);
  ::close(run.out);
  const int status = demotest::waitFor(run.pid);
  ASSERT_TRUE(writing) << "the run ended before it wrote its OBJ, status " << status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << lastLine(said);
  EXPECT_EQ(ztest::fileContents(scene), ztest::fileContents(kExample));
  EXPECT_EQ(ztest::fileContents(dir + "/first.obj").rfind(kHead + scene, 0), 0u);
  EXPECT_EQ(std::filesystem::read_symlink(dir + "/out.obj"), "s.scn");
}

// OUT naming a program the run loads or starts, by its name or a link, is
// refused before the scene loads, and both files are as they were (before,
// the plug-in module and the HDF5 server were replaced, exit 0).
TEST(DemoObjTargetsTest, TheRunsOwnProgramsAreNeverReplaced) {
  const std::string dir = canonicalScratch("programs");
  const std::string built = srctest::modulePath();
  const std::string serverFile = zabc::AbcCoreHDF5::wire::kServerFile;
  const std::string server = built.substr(0, built.find_last_of('/') + 1) + serverFile;
  ASSERT_TRUE(std::filesystem::exists(server)) << "the build places the HDF5 server beside the module";
  // Copies, so that a fault here cannot break the build's own module.
  const std::string module = dir + "/ZarnSceneForMaya.so";
  std::filesystem::copy_file(built, module);
  std::filesystem::copy_file(server, dir + "/" + serverFile);
  std::filesystem::create_symlink("ZarnSceneForMaya.so", dir + "/module_link.obj");
  std::filesystem::create_symlink(serverFile, dir + "/server_link.obj");
  std::filesystem::create_hard_link(module, dir + "/module_hard.obj");
  const auto before = folderState(dir);
  struct Case {
    std::string out;
    std::string said;  // how the last line ends
  } cases[] = {
      {module, "it is the plug-in module " + module + ", which the OBJ never replaces"},
      {dir + "/module_link.obj", "it is the plug-in module " + module + ", which the OBJ never replaces"},
      {dir + "/module_hard.obj", "it is the plug-in module " + module + ", which the OBJ never replaces"},
      {dir + "/" + serverFile,
       "it is the HDF5 server " + dir + "/" + serverFile + " that the plug-in runs, which the OBJ never replaces"},
      {dir + "/server_link.obj",
       "it is the HDF5 server " + dir + "/" + serverFile + " that the plug-in runs, which the OBJ never replaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const ztest::ProgramRun r = ztest::runProgram(
        ZARNHOST_EXE, demotest::demoArgs({"--scene", kExample, "--frame", "1", "--obj", c.out}, module),
        ztest::Stderr::kMerged);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(lastLine(r.out), "zarnhost demo: cannot write " + c.out + ": " + c.said) << r.out;
    EXPECT_EQ(r.out.find("progress: "), std::string::npos) << "before loading\n" << r.out;
    EXPECT_EQ(folderState(dir), before);
  }
}

// A writable OUT in a folder where the user can make no file: the message
// names the folder and why (before, it named only OUT). As root, whom no
// folder's permissions stop, the run is made as the user nobody; where that
// cannot be done the case is left out, saying so.
TEST(DemoObjTargetsTest, AFolderThatTakesNoFileIsNamed) {
  const std::string dir = canonicalScratch("closed");
  const std::string out = dir + "/out.obj";
  ASSERT_TRUE(ztest::writeFile(out, "the previous preview\n"));
  ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  std::vector<std::string> args = demotest::demoArgs({"--scene", kExample, "--frame", "1", "--obj", out});
  std::string exe = ZARNHOST_EXE;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    const char* setpriv = "/usr/bin/setpriv";
    if (!nobody || ::access(setpriv, X_OK) != 0) {
      ::chmod(dir.c_str(), 0755);
      GTEST_SKIP() << "run as root, and no user nobody or no " << setpriv << " to run as another";
    }
    args.insert(args.begin(), {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                               "--clear-groups", "--", ZARNHOST_EXE});
    exe = setpriv;
  }
  const ztest::ProgramRun r = ztest::runProgram(exe, args, ztest::Stderr::kMerged);
  ::chmod(dir.c_str(), 0755);
  if (::geteuid() == 0 && r.out.find("cannot write " + out) == std::string::npos)
    GTEST_SKIP() << "the user nobody cannot run the build here:\n" << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(lastLine(r.out), "zarnhost demo: cannot write " + out + ": no file can be made in its folder " + dir +
                                 ": Permission denied");
  EXPECT_EQ(ztest::fileContents(out), "the previous preview\n");
}

namespace {

// A scene of 40 Nodes, each a strip of 200 triangles: a frame's OBJ is far
// past 64 KiB, the piece the OBJ is written in.
std::string fortyNodeScene(const std::string& dir) {
  EXPECT_TRUE(scenehost::writeZnmesh(dir + "/strip.znmesh", {scenehost::stripVoxel(200)}));
  std::string scene = "GeomMeshFile m { file = \"strip.znmesh\"; }\n";
  for (int n = 0; n < 40; ++n)
    scene += "Node n" + std::to_string(n) +
             " { geometry = m; transform = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
             "Vector(0, " +
             std::to_string(n) + ", 0)); }\n";
  return scenetest::writeFile(dir, "forty.scn", scene);
}

// What is wrong with a stream that took the frame lines and the OBJ of
// frames frames of the forty Nodes, after the lines before: empty when
// every line is whole (one the run prints, or one of the OBJ), each frame's
// line comes before its OBJ, and each OBJ holds its frame's vertices.
std::string splitLines(const std::string& text, const std::string& before, int frames) {
  if (text.rfind(before, 0) != 0) return "the lines before are gone";
  static const std::regex kWhole(
      "(v -?[0-9.e+-]+ -?[0-9.e+-]+ -?[0-9.e+-]+|f [0-9]+ [0-9]+ [0-9]+|o frame_[0-9]+|# ZarnScene preview of .*|"
      "time [0-9]+  frame [0-9]+  vertices [0-9]+  faces [0-9]+  bbox .*|progress: .*|ZarnScene: .*|wrote .*)");
  std::istringstream in(text.substr(before.size()));
  int frameLines = 0, objects = 0, vertices = 0;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, kWhole)) return "a line split: \"" + line.substr(0, 120) + "\"";
    if (line.rfind("time ", 0) == 0) {
      if (frameLines != objects) return "frame line " + std::to_string(frameLines + 1) + " after its OBJ";
      ++frameLines;
    } else if (line.rfind("o frame_", 0) == 0) {
      if (objects > 0 && vertices != 40 * 600) return "an OBJ of " + std::to_string(vertices) + " vertices";
      ++objects;
      vertices = 0;
    } else if (line.rfind("v ", 0) == 0) {
      ++vertices;
    }
  }
  if (frameLines != frames || objects != frames) return std::to_string(frameLines) + " frame lines";
  return vertices == 40 * 600 ? "" : "the last OBJ holds " + std::to_string(vertices) + " vertices";
}

// The text that a terminal shows of a run whose standard output and error
// are its own (a pseudo-terminal, raw: no line end is rewritten).
std::string onATerminal(const std::vector<std::string>& args, int* status) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios raw;
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) return "";
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const pid_t pid = demotest::spawnDemo(args, slave, slave);
  ::close(slave);
  std::string text;
  char buf[1 << 16];
  // Read as it comes: a terminal holds little. Once the run ended and
  // closed its side, reads fail (EIO).
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  ::close(master);
  *status = demotest::waitFor(pid);
  return text;
}

}  // namespace

// The OBJ written to the stream the frame lines go to keeps both whole:
// each frame's line starts a line, before its OBJ, and the lines before the
// run stay (before, once a frame's OBJ passed 64 KiB, each frame line landed
// inside a vertex line, and 0 of 3 started a line, exit 0): standard output
// appended to a log, the log by its own name, standard error when it is
// standard output's file (2>&1), a pipe and a terminal.
TEST(DemoObjTargetsTest, TheObjAndTheFrameLinesShareAStreamWhole) {
  const std::string dir = canonicalScratch("shared");
  const std::string scene = fortyNodeScene(dir);
  const std::string log = dir + "/run.log";
  const std::string earlier = "an earlier run's line\n";
  const std::vector<std::string> frames = {"--scene", scene, "--length", "3"};
  struct Case {
    const char* what;
    const char* obj;       // "LOG": the log's own path
    const char* redirect;  // how the shell opens the log
  } cases[] = {
      {"standard output, appended", "/dev/stdout", ">>\"$log\""},
      {"the log by its own name", "LOG", ">>\"$log\""},
      {"standard error, the file of standard output", "/dev/stderr", ">>\"$log\" 2>&1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ztest::writeFile(log, earlier));
    std::vector<std::string> args = {"-c", std::string("log=$1; shift; exec \"$@\" ") + c.redirect, "sh", log,
                                     ZARNHOST_EXE};
    std::vector<std::string> demo = frames;
    demo.insert(demo.end(), {"--obj", std::string(c.obj) == "LOG" ? log : c.obj});
    for (const std::string& a : demotest::demoArgs(demo)) args.push_back(a);
    const ztest::ProgramRun r = ztest::runProgram("/bin/sh", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(ztest::fileContents(log), earlier, 3), "");
  }
  {
    SCOPED_TRACE("a pipe");
    std::vector<std::string> demo = frames;
    demo.insert(demo.end(), {"--obj", "/dev/stdout"});
    const ztest::ProgramRun r = ztest::runProgram(ZARNHOST_EXE, demotest::demoArgs(demo), ztest::Stderr::kMerged);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(splitLines(r.out, "", 3), "");
  }
  {
    SCOPED_TRACE("a terminal");
    std::vector<std::string> demo = frames;
    demo.insert(demo.end(), {"--obj", "/dev/stdout"});
    int status = -1;
    const std::string text = onATerminal(demo, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(splitLines(text, "", 3), "");
  }
}

// OUT takes its name as the run's last act, once its closing line reached
// standard output: a closing line that does not fit under the file size
// limit fails the run and keeps OUT (before, OUT was renamed first and the
// run then failed, exit 1 with OUT replaced), on either kind of file system.
TEST(DemoObjTargetsTest, TheClosingLineIsWrittenBeforeOutTakesItsName) {
  for (const demotest::FileSystem& fs : demotest::fileSystems()) {
    SCOPED_TRACE(fs.what);
    const std::string dir = canonicalScratch("closing");
    const std::string kept = scenetest::writeFile(dir, "kept.obj", "the previous preview\n");
    const std::string printed = dir + ".out";
    // Standard output to a file of its own, through env for the file system's library. A
    // cache of 1000 frames prints a progress line for each: far more than the OBJ of one
    // frame, which the limit applies to as well.
    const std::vector<std::string> demo =
        demotest::demoArgs({"--scene", kExample, "--frame", "1", "--cache-count", "1000", "--obj", kept});
    std::vector<std::string> run = {fs.env.begin(), fs.env.end()};
    run.insert(run.end(), {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", printed, ZARNHOST_EXE});
    run.insert(run.end(), demo.begin(), demo.end());
    // Once without a limit: all that is printed before the closing line.
    const ztest::ProgramRun whole = ztest::runProgram("/usr/bin/env", run);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string text = ztest::fileContents(printed);
    const size_t closing = text.rfind("wrote " + kept + "\n");
    ASSERT_NE(closing, std::string::npos) << text;
    ASSERT_LT(ztest::fileSize(kept), static_cast<long long>(closing)) << "the OBJ must fit under the limit";
    ASSERT_TRUE(ztest::writeFile(kept, "the previous preview\n"));
    const auto before = folderState(dir);
    // Then with standard output's file limited to exactly that.
    ztest::ProgramLimits limits;
    limits.fileSizeBytes = closing;
    const ztest::ProgramRun r = ztest::runProgram("/usr/bin/env", run, ztest::Stderr::kSeparate, limits);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(ztest::fileContents(printed) == text.substr(0, closing)) << "all but the closing line";
    EXPECT_EQ(lastLine(r.err), "zarnhost: cannot write standard output (" + printed + "): File too large");
    EXPECT_NE(r.err.find("zarnhost demo: nothing was written to " + kept + ", as the run failed\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(folderState(dir), before);
  }
}

// A reader that goes away after the first line (| head -1) ends the run
// by SIGPIPE with OUT as it was and nothing beside it, every time (before,
// OUT was replaced in 56 of 60 runs).
TEST(DemoObjTargetsTest, AReaderThatTakesOneLineLeavesOut) {
  const std::string dir = canonicalScratch("head");
  const std::string kept = scenetest::writeFile(dir, "kept.obj", "the previous preview\n");
  const auto before = folderState(dir);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // More lines than the pipe holds: the run waits for its reader.
    const pid_t pid = demotest::spawnDemo(
        {"--scene", kExample, "--length", "4000", "--cache-count", "2", "--obj", kept}, fds[1], err);
    ::close(fds[1]);
    ::close(err);
    ASSERT_GT(pid, 0);
    std::string first;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(fds[0]);
    const int status = demotest::waitFor(pid);
    EXPECT_EQ(first.rfind("progress: ", 0), 0u) << first;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(folderState(dir), before);
  }
}

// OUT that is the scene as standard output appended to it, by its name or
// as /dev/stdout, is refused before anything is written through it: the
// scene keeps its lines (before, the OBJ's first line was appended to it
// before it loaded, and the run failed on the syntax error it made).
TEST(DemoObjTargetsTest, AStreamThatIsTheSceneIsRefusedBeforeAnythingIsWritten) {
  for (const char* obj : {"SCENE", "/dev/stdout"}) {
    SCOPED_TRACE(obj);
    const std::string dir = canonicalScratch("stream_scene");
    const std::string scene = dir + "/s.scn";
    const std::string lines = ztest::fileContents(kExample);
    ASSERT_TRUE(ztest::writeFile(scene, lines));
    const std::string out = std::string(obj) == "SCENE" ? scene : obj;
    std::vector<std::string> args = {"-c", "s=$1; shift; exec \"$@\" >>\"$s\"", "sh", scene, ZARNHOST_EXE};
    for (const std::string& a : demotest::demoArgs({"--scene", scene, "--frame", "1", "--obj", out})) args.push_back(a);
    const ztest::ProgramRun r = ztest::runProgram("/bin/sh", args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "zarnhost demo: cannot write " + out + ": it is the scene file " + scene +
                         ", which the OBJ never replaces\n");
    EXPECT_EQ(ztest::fileContents(scene), lines);
  }
}

// OUT naming a library that the plug-in module loads (the renderer core
// stand-in, libpng), as an installed tree has them beside each other, is
// refused and kept (before, it was replaced, exit 0, and the module then
// failed to load with "invalid ELF header"). The copies are found first
// through LD_LIBRARY_PATH.
TEST(DemoObjTargetsTest, ALibraryTheModuleLoadsIsNeverReplaced) {
  const std::string dir = canonicalScratch("libraries");
  std::vector<std::string> libraries = {std::string(ZARN_BINARY_DIR) + "/renderer/libzrenderer.so"};
  for (const char* folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    const std::string png = std::string(folder) + "/libpng16.so.16";
    if (std::filesystem::exists(png)) {
      libraries.push_back(png);
      break;
    }
  }
  if (libraries.size() == 1) std::fprintf(stderr, "the libpng case is left out: no libpng16.so.16 found\n");
  for (const std::string& library : libraries) {
    std::filesystem::copy_file(library, dir + "/" + std::filesystem::path(library).filename().string());
  }
  const auto before = folderState(dir);
  for (const std::string& library : libraries) {
    const std::string copy = dir + "/" + std::filesystem::path(library).filename().string();
    SCOPED_TRACE(copy);
    const std::vector<std::string> args = {"LD_LIBRARY_PATH=" + dir, ZARNHOST_EXE};
    std::vector<std::string> run = args;
    for (const std::string& a : demotest::demoArgs({"--scene", kExample, "--frame", "1", "--obj", copy}))
      run.push_back(a);
    const ztest::ProgramRun r = ztest::runProgram("/usr/bin/env", run, ztest::Stderr::kMerged);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(lastLine(r.out), "zarnhost demo: cannot write " + copy + ": it is " + copy +
                                   ", a file the run loaded, which the OBJ never replaces")
        << r.out;
    EXPECT_EQ(r.out.find("progress: "), std::string::npos) << "before the scene loads\n" << r.out;
    EXPECT_EQ(folderState(dir), before);
  }
}

// OUT's folder moved away while the run goes on, and another made in its
// place (mv D Dold; mkdir D): the run is refused, naming the folder, and
// writes neither D/out.obj nor Dold/out.obj (before, it wrote Dold/out.obj
// and said "wrote D/out.obj").
TEST(DemoObjTargetsTest, AFolderMovedDuringTheRunIsRefused) {
  const std::string parent = canonicalScratch("moved");
  const std::string folder = parent + "/D", old = parent + "/Dold";
  std::filesystem::create_directories(folder);
  const std::string out = folder + "/out.obj";
  ASSERT_TRUE(ztest::writeFile(out, "the previous preview\n"));
  const demotest::HeldRun run =
      demotest::startHeld({"--scene", kExample, "--length", "4000", "--cache-count", "2", "--obj", out});
  ASSERT_GT(run.pid, 0);
  const bool writing = demotest::waitUntilWritingIn(run, folder);
  if (writing) {
    std::filesystem::rename(folder, old);
    std::filesystem::create_directories(folder);
  }
  const std::string said = demotest::readAll(run.out);
  ::close(run.out);
  const int status = demotest::waitFor(run.pid);
  ASSERT_TRUE(writing) << "the run ended before it wrote its OBJ, status " << status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(lastLine(said), "zarnhost demo: cannot write " + out + ": its folder " + folder +
                                " was moved or replaced while the run went on");
  EXPECT_EQ(said.find("wrote "), std::string::npos);
  EXPECT_EQ(folderState(folder).size(), 0u);
  const auto kept = folderState(old);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(ztest::fileContents(old + "/out.obj"), "the previous preview\n");
}
