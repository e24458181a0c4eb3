// zarnhost list: load the plug-in, show what it registered, unload it.
#include "text/shown_text.h"
#include "tools/zarnhost/verbs.h"

namespace {

// Writes "label:" and then each name on its own line, indented two spaces; an empty list stays on
// the label's line, as "commands: (none)".
void printList(std::ostream& out, const char* label, const std::vector<std::string>& names) {
  out << label << ":";
  if (names.empty()) out << " (none)";
  out << "\n";
  for (const auto& n : names) out << "  " << n << "\n";
}

// Exits with 2 when given arguments, with 1 when loading or unloading fails (the helpers have
// already written the reason to ctx.err), and with 0 otherwise.
int runList(zhost::cli::Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty()) {
    ctx.err << "zarnhost list: takes no arguments\n";
    return 2;
  }
  std::string name;
  // The name comes from the path's base up to its first dot, so ".../zarn.so" gives "zarn", which
  // pluginInfo and unloadPlugin expect.
  if (!zhost::cli::loadPlugin(ctx, &name)) return 1;
  zhost::PluginInfo info = ctx.host.pluginInfo(name);
  ctx.out << "plug-in " << ztext::shownText(info.name) << " (" << ztext::shownText(info.path) << ")\n"
          << "  MApiVersion " << info.apiVersion << ", version " << info.version << ", vendor " << info.vendor << "\n";
  printList(ctx.out, "node types", info.nodeTypes);
  printList(ctx.out, "transforms", info.transforms);
  printList(ctx.out, "commands", info.commands);
  // The listing is already printed by now, so a failed unload still ends with 1.
  if (!zhost::cli::unloadPlugin(ctx, name)) return 1;
  ctx.out << "unloaded\n";
  return 0;
}

}  // namespace

ZARNHOST_VERB("list", "", "load the plug-in, list its node types, transforms and commands, unload it", runList);
