// Loads the module named on the command line and calls into it; exits 0 when
// the module loaded and ran on its own copy of the library.
#include "probe_core.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: probe_host MODULE\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "the module did not load: %s\n", dlerror());
    return 1;
  }
  auto moduleSum = reinterpret_cast<int (*)()>(dlsym(module, "zprobeModuleSum"));
  if (!moduleSum) {
    std::fprintf(stderr, "the module has no zprobeModuleSum\n");
    return 1;
  }
  const int sum = moduleSum();
  // 36 + 10 in the module's table; the program's own is untouched.
  if (sum != 46 || zprobe::sumTable() != 36) {
    std::fprintf(stderr, "wrong sums: module %d, program %d\n", sum, zprobe::sumTable());
    return 1;
  }
  std::puts("module linked, loaded and ran");
  return 0;
}
