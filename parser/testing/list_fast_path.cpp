#include "parser/testing/list_fast_path.h"

#include <atomic>

#include "parser/list_scan.h"

namespace ZUtils {
namespace {
std::atomic<bool> gListFastPath{true};
}  // namespace

void setListFastPath(bool on) { gListFastPath.store(on, std::memory_order_relaxed); }
bool listFastPath() { return gListFastPath.load(std::memory_order_relaxed); }

// In place of parser/list_scan_enabled.cpp's.
bool list_scan::enabled() { return listFastPath(); }

}  // namespace ZUtils
