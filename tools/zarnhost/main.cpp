// zarnhost: loads the plug-in into the stand-in host and drives it.
//   zarnhost [--plugin PATH] <verb> [args...]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/debug_output.h"
#include "text/shown_text.h"
#include "tools/common/file_size_limit.h"
#include "tools/common/help_option.h"
#include "tools/common/standard_descriptors.h"
#include "tools/common/standard_output.h"
#include "tools/zarnhost/verbs.h"

namespace {
// The mesh files the plug-in said could not be read, in whole or in part.
std::mutex g_failedFilesLock;
std::unordered_set<std::string> g_failedFiles;

// The plug-in's mesh-file code says why a file (a znmesh file, an archive),
// or a part of it, was not found, could not be read or was not loaded, in
// lines that begin by naming it: the name that such a line begins with, or
// null.
const char* failedMeshFile(const char* text, size_t* length) {
  for (const char* head : {"Alembic archive \"", "HDF5 archive \"", "Mesh file \""}) {
    const size_t n = std::strlen(head);
    if (std::strncmp(text, head, n) != 0) continue;
    const char* end = std::strchr(text + n, '"');
    *length = end ? static_cast<size_t>(end - (text + n)) : std::strlen(text + n);
    return text + n;
  }
  return nullptr;
}

// A text of the debugger output as the user is shown it: each line by the
// tree's rule, its line ends kept. The plug-in shows the names it puts in
// its texts already (showing again changes nothing); a text it did not is
// still no escape sequence on the terminal.
std::string shownLines(const char* text) {
  std::string shown;
  for (const char* line = text; *line;) {
    const char* end = std::strchr(line, '\n');
    const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    shown += ztext::shownText(std::string_view(line, length));
    if (!end) break;
    shown += '\n';
    line = end + 1;
  }
  return shown;
}
}  // namespace

// The host is the debugger of its process, as a console host is: the
// plug-in's debugger output (why an archive was not read, why a mesh was not
// refined) shows on standard error, where the user of the command line looks.
// The plug-in reads its mesh files again at every load of a scene, so the
// same reason may come once a load: each text is shown the first time only
// (up to a number of distinct texts no run of the tool comes near, past
// which every text is shown again rather than kept).
extern "C" void zplatDebuggerOutput(const char* text) {
  static std::mutex lock;
  static std::unordered_set<std::string> said;
  constexpr size_t kMaxRemembered = 4096;
  const std::string shown = shownLines(text);
  {
    std::lock_guard<std::mutex> g(lock);
    if (said.size() < kMaxRemembered && !said.insert(shown).second) return;
  }
  size_t length = 0;
  if (const char* file = failedMeshFile(shown.c_str(), &length)) {
    std::lock_guard<std::mutex> g(g_failedFilesLock);
    g_failedFiles.emplace(file, length);
  }
  std::fputs(shown.c_str(), stderr);
}

namespace zhost::cli {

size_t meshFileFailuresShown() {
  std::lock_guard<std::mutex> g(g_failedFilesLock);
  return g_failedFiles.size();
}

void registerVerb(const Verb& verb) { const_cast<std::vector<Verb>&>(verbs()).push_back(verb); }

const std::vector<Verb>& verbs() {
  static std::vector<Verb> all;
  return all;
}

bool loadPlugin(Context& ctx, std::string* name) {
  MStatus st = ctx.host.loadPlugin(ctx.pluginPath);
  if (!st) {
    ctx.err << "zarnhost: " << ztext::shownText(ctx.host.lastError()) << "\n";
    return false;
  }
  std::string base = ctx.pluginPath.substr(ctx.pluginPath.find_last_of('/') + 1);
  *name = base.substr(0, base.find('.'));
  return true;
}

bool unloadPlugin(Context& ctx, const std::string& name) {
  MStatus st = ctx.host.unloadPlugin(name);
  if (!st) ctx.err << "zarnhost: " << ztext::shownText(ctx.host.lastError()) << "\n";
  return static_cast<bool>(st);
}

}  // namespace zhost::cli

namespace {

std::string defaultPluginPath() {
  if (const char* env = std::getenv("ZARN_PLUGIN_PATH")) return env;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ZARNHOST_DEFAULT_PLUGIN;
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.find_last_of('/'));
  // The module installed beside this program, else the one of its build
  // tree: an installed tree may lie where the build tree's path from here
  // leads to a module too (a prefix inside the build tree), and must run
  // its own.
  const std::string built = dir + "/" + ZARNHOST_DEFAULT_PLUGIN;
  const std::string installed = dir + "/" + ZARNHOST_INSTALLED_PLUGIN;
  if (access(installed.c_str(), F_OK) == 0) return installed;
  return built;
}

bool asksForHelp(const std::string& arg) { return ztools::isHelpOption(arg.c_str()); }

// "--help" or "-h" anywhere among a verb's own arguments, after others too
// ("demo --scene s.scn --help"): its usage, whatever else they hold.
bool asksForVerbHelp(const zhost::cli::Verb& v, const std::vector<std::string>& args) {
  const size_t own = v.passesArgumentsOn ? std::min<size_t>(args.size(), 1) : args.size();
  return std::any_of(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(own), asksForHelp);
}

void usage(std::ostream& out) {
  out << "usage: zarnhost [--plugin PATH] <verb> [args...]\n\nverbs:\n";
  for (const auto& v : zhost::cli::verbs()) out << "  " << v.name << " " << v.usage << "\n      " << v.help << "\n";
  out << "\nThe plug-in defaults to $ZARN_PLUGIN_PATH, else the module installed with zarnhost (../plug-ins), else "
         "the one of its build tree.\n";
}

void verbUsage(std::ostream& out, const zhost::cli::Verb& v) {
  out << "usage: zarnhost [--plugin PATH] " << v.name << (*v.usage ? " " : "") << v.usage << "\n  " << v.help << "\n";
}

// Runs the verb args name; its exit status (2 for an unknown verb).
int run(const std::vector<std::string>& args, const std::string& plugin, ztools::CheckedStandardOutput* output) {
  for (const auto& v : zhost::cli::verbs()) {
    if (args.front() != v.name) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (asksForVerbHelp(v, rest)) {
      verbUsage(std::cout, v);
      return 0;
    }
    try {
      zhost::Host host;
      zhost::cli::Context ctx{host, plugin, std::cout, std::cerr, output};
      return v.run(ctx, rest);
    } catch (const std::exception& e) {
      std::cerr << "zarnhost: " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "zarnhost: unknown verb \"" << ztext::shownText(args.front()) << "\"\n";
  usage(std::cerr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened.
  if (!ztools::takeClosedStandardDescriptors("zarnhost")) return 1;
  ztools::failWritesPastTheFileSizeLimit();
  // By line: the OBJ may go to the file of standard output or error, and
  // the plug-in's debugger output does.
  ztools::CheckedStandardOutput output(ztools::CheckedStandardOutput::kByLine);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string plugin = defaultPluginPath();
  while (!args.empty() && args.front().rfind("-", 0) == 0) {
    // "--help" wherever it stands, the value of --plugin among the places.
    if (asksForHelp(args.front()) || (args.front() == "--plugin" && args.size() >= 2 && asksForHelp(args[1]))) {
      usage(std::cout);
      return output.finish("zarnhost");
    }
    if (args.front() != "--plugin") {
      std::cerr << "zarnhost: unknown option " << ztext::shownText(args.front()) << "\n";
      usage(std::cerr);
      return 2;
    }
    // A value that is missing or is another option: a module by that name
    // would only fail to load, after the scene's checks.
    if (args.size() < 2 || args[1].empty() || args[1][0] == '-') {
      std::cerr << "zarnhost: --plugin needs the path of a module";
      if (args.size() >= 2 && !args[1].empty())
        std::cerr << ", not the option " << ztext::shownText(args[1])
                  << ztools::namedLikeAnOption("module", ztext::shownText(args[1]));
      std::cerr << "\n";
      return 2;
    }
    plugin = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    usage(std::cerr);
    return 2;
  }
  const int code = run(args, plugin, &output);
  const int written = output.finish("zarnhost");
  return code != 0 ? code : written;
}
