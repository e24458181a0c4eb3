// zarnhost command: load the plug-in, run one of its commands, unload it.
#include "text/shown_text.h"
#include "tools/zarnhost/verbs.h"

namespace {

int runCommand(zhost::cli::Context& ctx, const std::vector<std::string>& args) {
  if (args.empty()) {
    ctx.err << "zarnhost command: needs a command name\n";
    return 2;
  }
  std::string name;
  if (!zhost::cli::loadPlugin(ctx, &name)) return 1;
  std::string result;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  MStatus st = ctx.host.runCommand(args.front(), rest, &result);
  // The command's result and the host's reason may hold the names given.
  if (st)
    ctx.out << ztext::shownText(result) << (result.empty() ? "" : "\n");
  else
    ctx.err << "zarnhost: " << ztext::shownText(ctx.host.lastError()) << "\n";
  bool unloaded = zhost::cli::unloadPlugin(ctx, name);
  return st && unloaded ? 0 : 1;
}

}  // namespace

ZARNHOST_VERB("command", "<name> [args...]", "load the plug-in, run one of its commands, unload it", runCommand, true);
