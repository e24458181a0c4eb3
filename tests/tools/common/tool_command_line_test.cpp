// What every tool of tools/ does alike: it prints its usage when asked, and
// fails, naming the file and the reason, when what it printed cannot be
// written (tools/common/standard_output.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

struct ToolRun {
  const char* tool;  // the name it says its failures with
  std::string exe;
  Args args;
};

Args withPlugin(Args rest) {
  rest.insert(rest.begin(), {"--plugin", ZARN_PLUGIN_MODULE});
  return rest;
}

// The program run with its standard output on a file that takes nothing.
ztest::ProgramRun runOntoAFullDevice(const ToolRun& run) {
  Args args = {"-c", "exec \"$@\" >/dev/full", "sh", run.exe};
  args.insert(args.end(), run.args.begin(), run.args.end());
  return ztest::runProgram("sh", args);
}

}  // namespace

// "--help" and "-h", before a verb, after each verb of zarnhost and after
// other arguments of every verb and tool, print the usage on standard output
// and succeed (before, each refused them).
TEST(ToolCommandLineTest, HelpPrintsTheUsageAndSucceeds) {
  struct Case {
    std::string exe;
    Args args;
    std::string usage;  // how standard output begins
  } cases[] = {
      {ZARNHOST_EXE, {"--help"}, "usage: zarnhost [--plugin PATH] <verb>"},
      {ZARNHOST_EXE, {"-h"}, "usage: zarnhost [--plugin PATH] <verb>"},
      {ZARNHOST_EXE, {"list", "--help"}, "usage: zarnhost [--plugin PATH] list\n"},
      {ZARNHOST_EXE, {"list", "-h"}, "usage: zarnhost [--plugin PATH] list\n"},
      {ZARNHOST_EXE, {"command", "--help"}, "usage: zarnhost [--plugin PATH] command <name>"},
      {ZARNHOST_EXE, {"command", "-h"}, "usage: zarnhost [--plugin PATH] command <name>"},
      {ZARNHOST_EXE, {"demo", "--help"}, "usage: zarnhost [--plugin PATH] demo --scene FILE"},
      {ZARNHOST_EXE, {"demo", "-h"}, "usage: zarnhost [--plugin PATH] demo --scene FILE"},
      {ZARN_ABCDUMP_EXE, {"--help"}, "usage: abcdump FILE\n"},
      {ZARN_ABCDUMP_EXE, {"-h"}, "usage: abcdump FILE\n"},
      {ZARN_IMAGEDUMP_EXE, {"--help"}, "usage: imagedump FILE"},
      {ZARN_IMAGEDUMP_EXE, {"-h"}, "usage: imagedump FILE"},
      // After other arguments too, whatever they are.
      {ZARNHOST_EXE, {"demo", "--scene", "s.scn", "--help"}, "usage: zarnhost [--plugin PATH] demo --scene FILE"},
      {ZARNHOST_EXE, {"demo", "--frame", "nan", "--bogus", "-h"}, "usage: zarnhost [--plugin PATH] demo --scene FILE"},
      {ZARNHOST_EXE, {"list", "extra", "--help"}, "usage: zarnhost [--plugin PATH] list\n"},
      {ZARN_ABCDUMP_EXE, {"archive.abc", "--help"}, "usage: abcdump FILE\n"},
      {ZARN_ABCDUMP_EXE, {"a.abc", "b.abc", "-h"}, "usage: abcdump FILE\n"},
      {ZARN_IMAGEDUMP_EXE, {"--probe", "x", "--help"}, "usage: imagedump FILE"},
      // As the value of an option: asked for all the same (before, zarnhost
      // tried to load a module named "-h").
      {ZARNHOST_EXE, {"--plugin", "-h", "list"}, "usage: zarnhost [--plugin PATH] <verb>"},
      {ZARN_IMAGEDUMP_EXE, {"a.png", "--probe", "-h"}, "usage: imagedump FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe + " " + testing::PrintToString(c.args));
    const ztest::ProgramRun r = ztest::runProgram(c.exe, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// A command line that is wrong exits 2 with the fault on standard error,
// before any file is read, said before the usage: an unknown option
// (before, abcdump took "--bogus" for an archive and exited 1), an option
// where a value belongs (before, zarnhost loaded a module of that name), a
// probe past the int range (before, 4294967296 was taken as 0), two file
// names or none (before, abcdump and imagedump printed only their usage).
TEST(ToolCommandLineTest, AWrongCommandLineExitsTwo) {
  ztest::TempDir dir("zarn_tool_args");
  // The PSD header of the test below, which imagedump reads without a load.
  std::string psd = "8BPS" + std::string("\x00\x01", 2) + std::string(6, '\0') + std::string("\x00\x03", 2);
  psd += std::string("\x00\x00\x00\x11\x00\x00\x00\x21\x00\x08\x00\x03", 12);
  const std::string image = dir.file("header.psd");
  ASSERT_TRUE(ztest::writeFile(image, psd));
  const std::string kBadProbe = "imagedump: --probe needs X,Y: two decimal integers within the int range, not ";
  struct Case {
    std::string exe;
    Args args;
    int exitCode;
    std::string said;  // how standard error begins
  } cases[] = {
      {ZARN_ABCDUMP_EXE, {"--bogus"}, 2, "abcdump: unknown option --bogus"},
      {ZARN_ABCDUMP_EXE, {"-"}, 2, "abcdump: unknown option -"},
      {ZARN_ABCDUMP_EXE, {"a.abc", "--bogus"}, 2, "abcdump: unknown option --bogus"},
      {ZARN_ABCDUMP_EXE, {"a.abc", "b.abc"}, 2, "abcdump: one archive at a time, not 2 (a.abc, b.abc)\nusage: "},
      {ZARN_ABCDUMP_EXE, {}, 2, "abcdump: no archive named\nusage: abcdump FILE\n"},
      {ZARNHOST_EXE,
       {"--plugin", "--bogus", "list"},
       2,
       "zarnhost: --plugin needs the path of a module, not the option --bogus"},
      {ZARNHOST_EXE, {"--plugin"}, 2, "zarnhost: --plugin needs the path of a module\n"},
      {ZARNHOST_EXE, {"--plugin", "", "list"}, 2, "zarnhost: --plugin needs the path of a module\n"},
      {ZARNHOST_EXE, {"--bogus", "list"}, 2, "zarnhost: unknown option --bogus"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "4294967296,0"}, 2, kBadProbe + "4294967296,0\nusage: imagedump"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "0,4294967296"}, 2, kBadProbe + "0,4294967296\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "2147483648,0"}, 2, kBadProbe + "2147483648,0\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "0,-2147483649"}, 2, kBadProbe + "0,-2147483649\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "99999999999999999999,0"}, 2, kBadProbe + "99999999999999999999,0\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "1,2,3"}, 2, kBadProbe + "1,2,3\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", " 1,2"}, 2, kBadProbe + " 1,2\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "1,\x1b[2J"}, 2, kBadProbe + "1,?[2J\n"},
      {ZARN_IMAGEDUMP_EXE, {image, "--probe"}, 2, "imagedump: --probe needs X,Y\nusage: imagedump"},
      {ZARN_IMAGEDUMP_EXE, {image, "--prob", "1,1"}, 2, "imagedump: unknown option --prob"},
      {ZARN_IMAGEDUMP_EXE, {image, image}, 2, "imagedump: one file at a time, not " + image + " and " + image + "\n"},
      {ZARN_IMAGEDUMP_EXE, {"--probe", "1,1"}, 2, "imagedump: no image file named\nusage: imagedump"},
      // The ends of the range are probes.
      {ZARN_IMAGEDUMP_EXE, {image, "--probe", "2147483647,-2147483648"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe + " " + testing::PrintToString(c.args));
    const ztest::ProgramRun r = ztest::runProgram(c.exe, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(r.out, "");
      // abcdump and imagedump say what is wrong, then their usage.
      if (c.exe != ZARNHOST_EXE) {
        EXPECT_NE(r.err.find("\nusage: "), std::string::npos) << r.err;
      }
    }
  }
}

// Output that does not reach its file (here a device that takes nothing)
// fails the run, and the last line names the file and the reason (before,
// each tool exited 0 with nothing said, or as its work alone decided).
TEST(ToolCommandLineTest, OutputThatCannotBeWrittenFailsTheRun) {
  ztest::TempDir dir("zarn_tool_output");
  // A PSD header (33 x 17, RGB, 8 bits) that imagedump reads.
  std::string psd = "8BPS" + std::string("\x00\x01", 2) + std::string(6, '\0') + std::string("\x00\x03", 2);
  psd += std::string("\x00\x00\x00\x11\x00\x00\x00\x21\x00\x08\x00\x03", 12);
  ASSERT_TRUE(ztest::writeFile(dir.file("header.psd"), psd));
  std::vector<ToolRun> runs = {
      {"zarnhost", ZARNHOST_EXE, withPlugin({"list"})},
      {"zarnhost", ZARNHOST_EXE,
       withPlugin({"demo", "--scene", std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn", "--frame", "1"})},
      {"zarnhost", ZARNHOST_EXE, {"demo", "--help"}},
      {"abcdump", ZARN_ABCDUMP_EXE, {"--help"}},
      {"imagedump", ZARN_IMAGEDUMP_EXE, {dir.file("header.psd")}},
  };
  // A whole dump, as the readers' tests read it, where the shared fixtures are.
  const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/anim_mesh.ogawa.abc";
  if (ztest::fileSize(archive) > 0)
    runs.push_back({"abcdump", ZARN_ABCDUMP_EXE, {archive}});
  else
    std::fprintf(stderr, "the dump of an archive is left out: fixture missing: %s\n", archive.c_str());
  for (const ToolRun& run : runs) {
    SCOPED_TRACE(run.tool + (" " + testing::PrintToString(run.args)));
    const ztest::ProgramRun sound = ztest::runProgram(run.exe, run.args);
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    ASSERT_FALSE(sound.out.empty());
    const ztest::ProgramRun r = runOntoAFullDevice(run);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string last =
        std::string(run.tool) + ": cannot write standard output (/dev/full): No space left on device\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  }
}

// Output past the file size limit, where SIGXFSZ is at its default, fails
// the run as a full disk does, naming the file and the reason (before, that
// signal ended each tool without a word).
TEST(ToolCommandLineTest, OutputPastTheFileSizeLimitFailsTheRun) {
  ztest::TempDir dir("zarn_tool_limit");
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  // The PSD header above, probed often enough to print more than the limit.
  std::string psd = "8BPS" + std::string("\x00\x01", 2) + std::string(6, '\0') + std::string("\x00\x03", 2);
  psd += std::string("\x00\x00\x00\x11\x00\x00\x00\x21\x00\x08\x00\x03", 12);
  ASSERT_TRUE(ztest::writeFile(folder + "/header.psd", psd));
  Args probed = {folder + "/header.psd"};
  for (int i = 0; i < 40; ++i) probed.insert(probed.end(), {"--probe", "1,1"});
  std::vector<ToolRun> runs = {
      {"zarnhost", ZARNHOST_EXE,
       withPlugin({"demo", "--scene", std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn", "--length", "24"})},
      {"imagedump", ZARN_IMAGEDUMP_EXE, probed},
  };
  const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/anim_mesh.ogawa.abc";
  if (ztest::fileSize(archive) > 0)
    runs.push_back({"abcdump", ZARN_ABCDUMP_EXE, {archive}});
  else
    std::fprintf(stderr, "the dump of an archive is left out: fixture missing: %s\n", archive.c_str());
  ztest::ProgramLimits limits;
  limits.fileSizeBytes = 1024;
  for (const ToolRun& run : runs) {
    SCOPED_TRACE(run.tool + (" " + testing::PrintToString(run.args)));
    const std::string output = folder + "/" + run.tool + ".out";
    Args args = {"-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", output, run.exe};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const ztest::ProgramRun r = ztest::runProgram("/bin/sh", args, ztest::Stderr::kSeparate, limits);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string last =
        std::string(run.tool) + ": cannot write standard output (" + output + "): File too large\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  }
}

// Every tool started with standard input and output closed (<&- >&-), and
// standard error too, opens no file in their place and fails as a write
// to a closed descriptor does: nothing new in its folder, an OBJ's target
// kept (before, zarnhost demo replaced OUT with an OBJ holding its printed
// lines, and abcdump wrote its dump into its own read cache, exit 0).
TEST(ToolCommandLineTest, ClosedStandardDescriptorsTakeNoFile) {
  ztest::TempDir dir("zarn_tool_closed");
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  std::string psd = "8BPS" + std::string("\x00\x01", 2) + std::string(6, '\0') + std::string("\x00\x03", 2);
  psd += std::string("\x00\x00\x00\x11\x00\x00\x00\x21\x00\x08\x00\x03", 12);
  const std::string image = folder + "/header.psd";
  ASSERT_TRUE(ztest::writeFile(image, psd));
  const std::string kept = folder + "/kept.obj";
  std::vector<ToolRun> runs = {
      {"zarnhost", ZARNHOST_EXE,
       withPlugin(
           {"demo", "--scene", std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn", "--frame", "1", "--obj", kept})},
      {"zarnhost", ZARNHOST_EXE, withPlugin({"list"})},
      {"imagedump", ZARN_IMAGEDUMP_EXE, {image}},
  };
  for (const char* fixture : {"anim_mesh.hdf5.abc", "anim_mesh.ogawa.abc"}) {
    const std::string archive = std::string(ZARN_FIXTURES_DIR) + "/alembic/" + fixture;
    if (ztest::fileSize(archive) > 0)
      runs.push_back({"abcdump", ZARN_ABCDUMP_EXE, {archive}});
    else
      std::fprintf(stderr, "the dump of %s is left out: fixture missing\n", archive.c_str());
  }
  for (const char* closed : {"<&- >&-", "<&- >&- 2>&-"}) {
    for (const ToolRun& run : runs) {
      SCOPED_TRACE(std::string(closed) + " " + run.tool + " " + testing::PrintToString(run.args));
      ASSERT_TRUE(ztest::writeFile(kept, "the previous preview\n"));
      std::vector<std::string> before;
      for (const auto& e : std::filesystem::directory_iterator(folder)) before.push_back(e.path().string());
      // Run in the folder, where a file it made by mistake would land.
      Args args = {"-c", std::string("cd \"$1\" && shift && exec \"$@\" ") + closed, "sh", folder, run.exe};
      args.insert(args.end(), run.args.begin(), run.args.end());
      const ztest::ProgramRun r = ztest::runProgram("/bin/sh", args);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      if (std::string(closed).find("2>&-") == std::string::npos) {
        const std::string last = std::string(run.tool) + ": cannot write standard output: Bad file descriptor\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
      } else {
        EXPECT_EQ(r.err, "");
      }
      std::vector<std::string> after;
      for (const auto& e : std::filesystem::directory_iterator(folder)) after.push_back(e.path().string());
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before);
      EXPECT_EQ(ztest::fileContents(kept), "the previous preview\n");
    }
  }
}
