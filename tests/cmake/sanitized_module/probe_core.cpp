#include "probe_core.h"

#include <memory>

namespace zprobe {

int gTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};

int sumTable() {
  auto copy = std::make_unique<int[]>(8);
  for (int i = 0; i < 8; ++i) copy[i] = gTable[i];
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += copy[i];
  return sum;
}

}  // namespace zprobe
