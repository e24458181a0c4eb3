#include "platform/environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zplat {
namespace {

// Constant-initialised with a trivial destructor: usable during exit, and no
// allocation is left behind when a module holding this library unloads.
std::mutex& envLock() {
  static std::mutex m;
  return m;
}

bool validName(const char* name) { return name && *name && !std::strchr(name, '='); }

}  // namespace

bool getEnv(const char* name, std::string* value) {
  if (!name || !*name) return false;
  std::lock_guard<std::mutex> g(envLock());
  const char* v = std::getenv(name);
  if (!v) return false;
  if (value) value->assign(v);
  return true;
}

int setEnv(const char* name, const char* value) {
  if (!validName(name)) return -1;
  std::lock_guard<std::mutex> g(envLock());
  int rc = value ? ::setenv(name, value, 1) : ::unsetenv(name);
  return rc == 0 ? 0 : -1;
}

int putEnv(const char* assignment) {
  if (!assignment) return -1;
  const char* eq = std::strchr(assignment, '=');
  if (!eq || eq == assignment) return -1;
  std::string name(assignment, static_cast<size_t>(eq - assignment));
  const char* value = eq + 1;
  return setEnv(name.c_str(), *value ? value : nullptr);
}

}  // namespace zplat
