#include "probe_core.h"

extern "C" __attribute__((visibility("default"))) int zprobeModuleSum() {
  zprobe::gTable[0] += 10;
  return zprobe::sumTable();
}
