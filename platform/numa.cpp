/*
 * Reads the kernel's node files and parses their comma-separated number lists, where each item is
 * a number or a first-last range. forEachRange strips whitespace, splits the list and checks each
 * item. The two parsers fold the ranges into a processor mask or a highest number. The machine
 * queries read the online node list first, so a node's processors are only looked up for numbers
 * within it.
 */
#include "platform/numa.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/machine.h"

namespace zplat {
namespace {

const char kNodeRoot[] = "/sys/devices/system/node";

bool readFirstLine(const std::string& path, std::string* line) {
  std::ifstream in(path);
  // An empty file still succeeds, with an empty line; only a failed open or a read error fails.
  if (!in) return false;
  std::getline(in, *line);
  return !in.bad();
}

bool parseNumber(const std::string& s, unsigned long* value) {
  if (s.empty()) return false;
  // Digits only, because strtoul alone would also accept a sign or leading spaces.
  for (char c : s)
    if (c < '0' || c > '9') return false;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
  // A number too large for unsigned long sets ERANGE.
  if (errno) return false;
  *value = v;
  return true;
}

// Calls f(first, last) for each range of a kernel list; false on malformed text.
template <typename F>
bool forEachRange(const std::string& text, F f) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') s += c;
  if (s.empty()) return true;  // an empty list names nothing
  std::stringstream items(s);
  std::string item;
  while (std::getline(items, item, ',')) {
    unsigned long first, last;
    size_t dash = item.find('-');
    if (dash == std::string::npos) {
      if (!parseNumber(item, &first)) return false;
      last = first;
    } else {
      if (!parseNumber(item.substr(0, dash), &first) || !parseNumber(item.substr(dash + 1), &last)) return false;
      if (last < first) return false;
    }
    f(first, last);
  }
  return true;
}

}  // namespace

bool parseCpuList(const std::string& text, uint64_t* mask) {
  uint64_t m = 0;
  bool ok = forEachRange(text, [&m](unsigned long first, unsigned long last) {
    // Bits from 64 on are dropped: "0-3,8" gives 0x10F, and "62-70" gives bits 62 and 63 only.
    for (unsigned long i = first; i <= last && i < 64; ++i) m |= uint64_t{1} << i;
  });
  if (!ok) return false;
  *mask = m;
  return true;
}

bool parseHighestInList(const std::string& text, unsigned long* highest) {
  bool any = false;
  unsigned long h = 0;
  bool ok = forEachRange(text, [&](unsigned long, unsigned long last) {
    if (!any || last > h) h = last;
    any = true;
  });
  // Empty text parses but names nothing, so it is refused here; "0,2-3" gives 3.
  if (!ok || !any) return false;
  *highest = h;
  return true;
}

bool machine::numaHighestNodeNumber(unsigned long* highestNode) {
  if (!highestNode) return false;
  std::string line;
  if (!readFirstLine(std::string(kNodeRoot) + "/online", &line)) return false;
  return parseHighestInList(line, highestNode);
}

bool machine::numaNodeProcessorMask(unsigned node, uint64_t* processorMask) {
  if (!processorMask) return false;
  unsigned long highest;
  if (!numaHighestNodeNumber(&highest) || node > highest) return false;
  std::string dir = std::string(kNodeRoot) + "/node" + std::to_string(node);
  std::string line;
  if (!readFirstLine(dir + "/cpulist", &line)) {
    // A node number inside the range that is not online holds no processors.
    std::ifstream probe(dir);
    // When the node's directory opens but its list cannot be read, the query fails. A number up to
    // the highest that has no directory is taken as offline and gets mask 0.
    if (probe) return false;
    *processorMask = 0;
    return true;
  }
  return parseCpuList(line, processorMask);
}

}  // namespace zplat
