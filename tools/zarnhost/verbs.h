#pragma once
// Verbs of zarnhost. A verb lives in its own file in this folder and registers
// itself with a static ZARNHOST_VERB; the folder's files all join the tool.
#include <ostream>
#include <string>
#include <vector>

#include "maya/host/host.h"
#include "tools/common/standard_output.h"

namespace zhost::cli {

struct Context {
  Host& host;
  std::string pluginPath;  // the module the verbs load
  std::ostream& out;
  std::ostream& err;
  // Standard output, checked: a verb that replaces a file asks it first.
  ztools::CheckedStandardOutput* output = nullptr;
};

struct Verb {
  const char* name;
  const char* usage;  // arguments after the verb
  const char* help;
  int (*run)(Context& ctx, const std::vector<std::string>& args);  // process exit code
  // The arguments after the first are another's (a plug-in command's): a
  // "--help" among them is passed on.
  bool passesArgumentsOn = false;
};

void registerVerb(const Verb& verb);
const std::vector<Verb>& verbs();

// Loads the plug-in of the context; reports on err and answers false on failure.
bool loadPlugin(Context& ctx, std::string* name);
// Unloads it and checks the module left the process; reports on err.
bool unloadPlugin(Context& ctx, const std::string& name);

// How many distinct mesh files the plug-in named on the debugger output
// (shown on standard error) as not found, or not read in whole or in part.
size_t meshFileFailuresShown();

struct VerbRegistrar {
  explicit VerbRegistrar(const Verb& verb) { registerVerb(verb); }
};

}  // namespace zhost::cli

#define ZARNHOST_VERB_CAT2(a, b) a##b
#define ZARNHOST_VERB_CAT(a, b) ZARNHOST_VERB_CAT2(a, b)
#define ZARNHOST_VERB(...) \
  static ::zhost::cli::VerbRegistrar ZARNHOST_VERB_CAT(zarnhostVerb_, __LINE__)(::zhost::cli::Verb{__VA_ARGS__})
