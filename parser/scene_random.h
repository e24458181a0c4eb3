#pragma once
// The random generator of the scene language. One generator serves the whole
// process; random() and uniform() call nodes draw from it when they are
// parsed, in parse order, so the same files parsed in the same order give the
// same numbers in every run. It is never reseeded and takes no lock.

#include <cstdint>

namespace ZUtils {

class sceneRandom {
 public:
  // The next number in [0, 1] (the largest draws round to exactly 1).
  static float next();

  // The generator's state, for tests.
  static double lastSine();
  static uint64_t seed();
};

}  // namespace ZUtils
