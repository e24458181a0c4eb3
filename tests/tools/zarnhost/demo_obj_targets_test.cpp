// What "zarnhost demo --obj OUT" makes of the name OUT: a stream the run
// writes already is written through, a link stays a link, a long name is
// written, the name is resolved once, the run's own programs are never
// replaced, and OUT takes its name only once everything the run printed
// reached its file.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "abc/core_hdf5/wire.h"
#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/scene/scene_test_util.h"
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
  struct FileSystem {
    const char* what;
    std::vector<std::string> env;
  } fileSystems[] = {{"unnamed files", {}}, {"no unnamed files", demotest::withoutUnnamedFiles()}};
  enum Output { kFullDevice, kClosedPipe };
  for (const FileSystem& fs : fileSystems) {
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
