// Scenes of proxies, as set dressing makes them: many Nodes, each placing
// one of a few heavy mesh files with a transform of its own, shown by whole
// `zarnhost demo` processes started from another folder. The bench writes
// its own files and scenes:
//   - a grid of 150 x 150 quads, 45,000 triangles, as a znmesh file and as an
//     Alembic archive, each in 10 copies (distinct files of equal content);
//   - scenes of 1, 100, 1,000 and 10,000 Nodes sharing 1 or 10 of those
//     files (Node i places file i mod 10), of each kind; and the two scenes
//     of the acceptance (200 Nodes on one archive over 48 frames,
//     400 Nodes on one znmesh file over 100 frames);
// and runs each scene with a cache of 1 and of 100 frames (--length F, the
// node shows frame 1). Per run: the wall time, the processor time (user and
// system) and the peak resident size of the process, for the zarnhost
// given as "before" (a build of the tree without shared mesh files, run
// only up to a number of Node-frames: reading a file per Node and frame
// costs minutes and gigabytes past it) and "after", side by side, and
// whether both showed the same frame (its vertex and face counts and box).
//
// The floor of a scene: one lone load of each of its files and the parse of
// the scene, as whole processes: the run of a scene with one Node per file
// and one frame, plus the run that parses the scene and walks no frame
// (--cache-count 0), less the run that parses an empty scene (the process's
// start, counted once). Runs shorter than two seconds are the median of five.
//
//   bench_mesh_file_sharing_bench [--before ZARNHOST] [--after ZARNHOST]
//       [--cpu N] [--dir DIR] [--cap-abc NODEFRAMES] [--cap-znmesh NODEFRAMES]
//       [--quick] [--only NAME] [--verbose]
//
// --after defaults to the zarnhost of this build tree; without --before only
// "after" runs. --cpu pins every process to one processor. --quick runs up to
// 1,000 Nodes; --only the cases whose name (kind_NODESxFILES_FRAMES) holds
// NAME; --verbose says every run on standard error. Files go to DIR (default
// $TMPDIR/zarn_mesh_file_sharing_bench) and are kept.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/files.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"

namespace {

const int kSide = 150;  // quads along each side of the grid: 45,000 triangles
const int kCopies = 10;

struct Options {
  std::string before, after, dir;
  int cpu = -1;
  long capAbc = 10000, capZnmesh = 40000;
  bool quick = false;
  bool verbose = false;
  std::string only;  // runs the cases whose name holds this text
};

bool g_verbose = false;

std::string selfDir() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  const std::string s(self, static_cast<size_t>(n));
  return s.substr(0, s.find_last_of('/'));
}

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

long fileSize(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The grid's point (i, j), copy k lifted by k.
ZUtils::Vector gridPoint(int i, int j, int k) {
  return ZUtils::Vector(static_cast<float>(i), static_cast<float>(j),
                        0.25f * static_cast<float>((i * 7 + j * 3) % 5) + static_cast<float>(k));
}

bool writeZnmeshGrid(const std::string& path, int k) {
  scenehost::VoxelGeometry g;
  const int row = kSide + 1;
  for (int j = 0; j <= kSide; ++j)
    for (int i = 0; i <= kSide; ++i) g.vertices.push_back(gridPoint(i, j, k));
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const int a = i + j * row, b = a + 1, c = a + row + 1, d = a + row;
      for (int v : {a, b, c, a, c, d}) g.triangles.push_back(v);
    }
  }
  return scenehost::writeZnmesh(path, {g});
}

bool writeAbcGrid(const std::string& path, int k) {
  gridtest::GridArchive a;
  gridtest::Grid g;
  g.surface = false;
  g.nx = g.ny = kSide;
  a.addXform("/xf", 0, 0, k);
  a.addGrid("/xf/grid", g);
  return a.write(path);
}

std::string meshName(const std::string& kind, int k) { return "grid45k_" + std::to_string(k) + "." + kind; }

const char* kMatrix = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";

// A scene of `nodes` Nodes placing `files` mesh files of the kind, in dir.
std::string writeScene(const std::string& dir, const std::string& name, const std::string& kind, int nodes, int files) {
  const std::string path = dir + "/" + name;
  if (exists(path)) return path;
  std::string text;
  for (int k = 0; k < files; ++k)
    text += "GeomMeshFile f" + std::to_string(k) + " { file = \"" + meshName(kind, k) + "\"; }\n";
  char line[512];
  for (int n = 0; n < nodes; ++n) {
    std::snprintf(line, sizeof line, "Node n%d { geometry = f%d; transform = Transform(%s, Vector(%d, %d, 0)); }\n", n,
                  n % files, kMatrix, 200 * (n % 100), 200 * (n / 100));
    text += line;
  }
  if (!ztest::writeFile(path, text)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return path;
}

struct Run {
  bool ran = false;
  int exitCode = -1;
  double wall = 0, cpu = 0;  // seconds
  double peakMb = 0;
  std::string frameLine;  // "vertices V  faces F  bbox ..." of the frame shown
};

// One zarnhost process: demo with these arguments, started in runDir,
// pinned to cpu when it is not negative.
Run runOnce(const std::string& zarnhost, const std::vector<std::string>& args, const std::string& runDir, int cpu) {
  Run r;
  const std::string out = runDir + "/out.txt";
  std::vector<std::string> all = {zarnhost, "demo"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      ::sched_setaffinity(0, sizeof set, &set);
    }
    if (::chdir(runDir.c_str()) != 0) ::_exit(127);
    ::unsetenv("ZARN_ASSETS_PATH");
    ::unsetenv("ZARN_PLUGIN_PATH");
    if (!std::freopen(out.c_str(), "w", stdout) || ::dup2(::fileno(stdout), 2) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  if (::wait4(pid, &status, 0, &ru) != pid) return r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.ran = true;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  r.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  if (g_verbose)
    std::fprintf(stderr, "%s (exit %d, status %#x): wall %.3f s, cpu %.3f s, peak %.0f MB\n", args[1].c_str(),
                 r.exitCode, status, r.wall, r.cpu, r.peakMb);
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("  vertices ");
    if (line.rfind("time ", 0) == 0 && at != std::string::npos) r.frameLine = line.substr(at + 2);
  }
  return r;
}

// The median of five runs of a short one (wall and processor time each,
// the largest peak); one that takes seconds runs once. A shared machine's
// noise moves single runs of a tenth of a second by half of it.
Run run(const std::string& zarnhost, const std::vector<std::string>& args, const std::string& runDir, int cpu) {
  Run first = runOnce(zarnhost, args, runDir, cpu);
  if (!first.ran || first.wall >= 2.0) return first;
  std::vector<double> walls = {first.wall}, cpus = {first.cpu};
  for (int i = 0; i < 4; ++i) {
    const Run r = runOnce(zarnhost, args, runDir, cpu);
    if (!r.ran || r.exitCode != first.exitCode) return r;
    walls.push_back(r.wall);
    cpus.push_back(r.cpu);
    first.peakMb = std::max(first.peakMb, r.peakMb);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  first.wall = walls[walls.size() / 2];
  first.cpu = cpus[cpus.size() / 2];
  return first;
}

std::string seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, s < 10 ? "%.2f" : "%.1f", s);
  return b;
}

std::string megabytes(double mb) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f", mb);
  return b;
}

struct Case {
  std::string kind;
  int nodes, files, frames;
};

bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--before" && hasValue) {
      o->before = argv[++i];
    } else if (a == "--after" && hasValue) {
      o->after = argv[++i];
    } else if (a == "--dir" && hasValue) {
      o->dir = argv[++i];
    } else if (a == "--cpu" && hasValue) {
      o->cpu = std::atoi(argv[++i]);
    } else if (a == "--cap-abc" && hasValue) {
      o->capAbc = std::atol(argv[++i]);
    } else if (a == "--cap-znmesh" && hasValue) {
      o->capZnmesh = std::atol(argv[++i]);
    } else if (a == "--quick") {
      o->quick = true;
    } else if (a == "--only" && hasValue) {
      o->only = argv[++i];
    } else if (a == "--verbose") {
      o->verbose = g_verbose = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--before ZARNHOST] [--after ZARNHOST] [--cpu N] [--dir DIR] [--cap-abc NODEFRAMES] "
                   "[--cap-znmesh NODEFRAMES] [--quick] [--only NAME] [--verbose]\n",
                   argv[0]);
      return false;
    }
  }
  if (o->after.empty()) o->after = selfDir() + "/../tools/zarnhost/zarnhost";
  if (o->dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    o->dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn_mesh_file_sharing_bench";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) return 2;
  const std::string scenes = o.dir + "/scenes", runDir = o.dir + "/run";
  ::mkdir(o.dir.c_str(), 0755);
  ::mkdir(scenes.c_str(), 0755);
  ::mkdir(runDir.c_str(), 0755);
  for (int k = 0; k < kCopies; ++k) {
    const std::string z = scenes + "/" + meshName("znmesh", k), a = scenes + "/" + meshName("abc", k);
    if (!exists(z) && !writeZnmeshGrid(z, k)) return std::fprintf(stderr, "cannot write %s\n", z.c_str()), 1;
    if (!exists(a) && !writeAbcGrid(a, k)) return std::fprintf(stderr, "cannot write %s\n", a.c_str()), 1;
  }
  std::printf("files: %s %ld bytes, %s %ld bytes (45,000 triangles each, %d copies)\n", meshName("znmesh", 0).c_str(),
              fileSize(scenes + "/" + meshName("znmesh", 0)), meshName("abc", 0).c_str(),
              fileSize(scenes + "/" + meshName("abc", 0)), kCopies);
  std::printf("before: %s\nafter: %s\n", o.before.empty() ? "(not run)" : o.before.c_str(), o.after.c_str());
  std::printf("processor: %s; before runs up to %ld Node-frames of Alembic archives, %ld of znmesh files\n\n",
              o.cpu >= 0 ? ("pinned to cpu " + std::to_string(o.cpu)).c_str() : "not pinned", o.capAbc, o.capZnmesh);
  std::fflush(stdout);

  std::vector<Case> cases;
  for (const char* kind : {"znmesh", "abc"}) {
    for (int nodes : {1, 100, 1000, 10000}) {
      if (o.quick && nodes > 1000) continue;
      for (int files : {1, 10}) {
        if (files > nodes) continue;
        for (int frames : {1, 100}) cases.push_back({kind, nodes, files, frames});
      }
    }
  }
  cases.push_back({"abc", 200, 1, 48});
  cases.push_back({"znmesh", 400, 1, 100});

  const std::string empty = scenes + "/empty.scn";
  if (!exists(empty)) ztest::writeFile(empty, "// no objects\n");
  // The process's start and an empty parse, measured beside each case.
  const std::vector<std::string> startArgs = {"--scene", empty, "--length", "1", "--cache-count", "0", "--frame", "1"};

  std::printf(
      "| files | Nodes | frames | Node-frames | before wall s | before CPU s | before peak MB | after wall s | "
      "after CPU s | after peak MB | floor wall s | floor CPU s | after / floor (CPU) | same frame |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const Case& c : cases) {
    const std::string tag = c.kind + "_" + std::to_string(c.nodes) + "x" + std::to_string(c.files);
    if (!o.only.empty() && (tag + "_" + std::to_string(c.frames)).find(o.only) == std::string::npos) continue;
    const std::string scene = writeScene(scenes, tag + ".scn", c.kind, c.nodes, c.files);
    const std::string lone =
        writeScene(scenes, c.kind + "_lone_" + std::to_string(c.files) + ".scn", c.kind, c.files, c.files);
    const std::string frames = std::to_string(c.frames);
    const std::vector<std::string> args = {"--scene", scene, "--length", frames, "--frame", "1"};
    const Run after = run(o.after, args, runDir, o.cpu);
    const long nodeFrames = static_cast<long>(c.nodes) * c.frames;
    Run before;
    if (!o.before.empty() && nodeFrames <= (c.kind == "abc" ? o.capAbc : o.capZnmesh))
      before = run(o.before, args, runDir, o.cpu);
    const Run loads = run(o.after, {"--scene", lone, "--length", "1", "--frame", "1"}, runDir, o.cpu);
    const Run parse =
        run(o.after, {"--scene", scene, "--length", frames, "--cache-count", "0", "--frame", "1"}, runDir, o.cpu);
    const Run start = run(o.after, startArgs, runDir, o.cpu);
    const double floorWall = loads.wall + std::max(0.0, parse.wall - start.wall);
    const double floorCpu = loads.cpu + std::max(0.0, parse.cpu - start.cpu);
    const bool afterOk = after.ran && after.exitCode == 0;
    std::string same = "-";
    if (before.ran) same = before.frameLine == after.frameLine && !after.frameLine.empty() ? "yes" : "NO";
    std::printf("| %d %s | %d | %d | %ld | %s | %s | %s | %s%s | %s | %s | %s | %s | %.2f | %s |\n", c.files,
                c.kind.c_str(), c.nodes, c.frames, nodeFrames, before.ran ? seconds(before.wall).c_str() : "-",
                before.ran ? seconds(before.cpu).c_str() : "-", before.ran ? megabytes(before.peakMb).c_str() : "-",
                seconds(after.wall).c_str(), afterOk ? "" : " (failed)", seconds(after.cpu).c_str(),
                megabytes(after.peakMb).c_str(), seconds(floorWall).c_str(), seconds(floorCpu).c_str(),
                floorCpu > 0 ? after.cpu / floorCpu : 0.0, same.c_str());
    std::fflush(stdout);
  }
  return 0;
}
