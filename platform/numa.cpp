#include "platform/numa.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace zplat {
namespace {

const char kNodeRoot[] = "/sys/devices/system/node";

struct FakeState {
  std::mutex lock;
  std::unique_ptr<FakeNumaTopology> topology;
  std::vector<uint64_t> record;
};

FakeState& fake() {
  static FakeState* s = new FakeState();  // never destroyed: usable during exit
  return *s;
}

bool readFirstLine(const std::string& path, std::string* line) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, *line);
  return !in.bad();
}

bool parseNumber(const std::string& s, unsigned long* value) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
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
  if (!ok || !any) return false;
  *highest = h;
  return true;
}

bool getNumaHighestNodeNumber(unsigned long* highestNode) {
  if (!highestNode) return false;
  {
    FakeState& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.topology) {
      if (f.topology->nodeMasks.empty()) return false;
      *highestNode = f.topology->nodeMasks.size() - 1;
      return true;
    }
  }
  std::string line;
  if (!readFirstLine(std::string(kNodeRoot) + "/online", &line)) return false;
  return parseHighestInList(line, highestNode);
}

bool getNumaNodeProcessorMask(unsigned node, uint64_t* processorMask) {
  if (!processorMask) return false;
  {
    FakeState& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.topology) {
      if (node >= f.topology->nodeMasks.size() || static_cast<int>(node) == f.topology->failNodeQuery) return false;
      *processorMask = f.topology->nodeMasks[node];
      return true;
    }
  }
  unsigned long highest;
  if (!getNumaHighestNodeNumber(&highest) || node > highest) return false;
  std::string dir = std::string(kNodeRoot) + "/node" + std::to_string(node);
  std::string line;
  if (!readFirstLine(dir + "/cpulist", &line)) {
    // A node number inside the range that is not online holds no processors.
    std::ifstream probe(dir);
    if (probe) return false;
    *processorMask = 0;
    return true;
  }
  return parseCpuList(line, processorMask);
}

void setFakeNumaTopology(const FakeNumaTopology* topology) {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  f.topology = topology ? std::make_unique<FakeNumaTopology>(*topology) : nullptr;
  f.record.clear();
}

std::vector<uint64_t> fakeAffinityRecord() {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  return f.record;
}

namespace detail {

bool fakeTopologyActive() {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  return f.topology != nullptr;
}

bool fakeProcessMask(uint64_t* mask) {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  if (!f.topology || f.topology->processMask == 0) return false;
  *mask = f.topology->processMask;
  return true;
}

void recordFakeAffinity(uint64_t mask) {
  FakeState& f = fake();
  std::lock_guard<std::mutex> g(f.lock);
  f.record.push_back(mask);
}

}  // namespace detail
}  // namespace zplat
