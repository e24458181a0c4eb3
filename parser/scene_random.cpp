#include "parser/scene_random.h"

#include <cmath>
#include <cstring>

namespace ZUtils {

namespace {

const uint64_t kMultiplier = 0x5DEECE66DULL;
const uint64_t kMask48 = (1ULL << 48) - 1;

struct RandomState {
  double d;
  uint64_t s;
};

// The upper 32 bits of the double's bit pattern.
uint64_t highWord(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof(bits));
  return bits >> 32;
}

void step(RandomState& st) {
  const uint64_t t = st.s * kMultiplier;
  // Arithmetic shift of the 64-bit value, then to double.
  const int64_t shifted = static_cast<int64_t>(t + 11) >> 16;
  st.d = std::sin(static_cast<double>(shifted));
  st.s = (t + 11 + highWord(st.d)) & kMask48;
}

// Seeded as by one draw from 1, on first use.
RandomState& state() {
  static RandomState st = [] {
    RandomState r{0.0, 1};
    step(r);
    return r;
  }();
  return st;
}

}  // namespace

float sceneRandom::next() {
  RandomState& st = state();
  step(st);
  return static_cast<float>(static_cast<double>(st.s >> 18) * (1.0 / 1073741824.0));
}

double sceneRandom::lastSine() { return state().d; }
uint64_t sceneRandom::seed() { return state().s; }

}  // namespace ZUtils
