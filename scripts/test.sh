#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test (one process per test), then
# builds the Release configuration that the main job ships (build-release,
# now with the tests and benchmarks) and runs every test there as well: the
# optimiser must not change a result that the sanitizer build checks.
# Both suites run even when the first fails; the exit status is non-zero
# when either failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"
asan="${ZARN_BUILD_DIR:-build-asan}"
release="${ZARN_RELEASE_BUILD_DIR:-build-release}"

# Two savings keep both builds together at the cost the sanitizer build alone
# had: the benchmarks are built in Release only (where their figures mean
# something), and the sanitizer build carries line tables (-g1) instead of
# full debug information. Its reports keep their file:line stack frames,
# inlined ones included; only a debugger's view of local variables goes.
# The test files themselves are compiled unoptimised there, and GoogleTest's
# headers precompiled once per build (tests/CMakeLists.txt).
sanitizer_flags="-O2 -g1 -DNDEBUG"
cmake -S . -B "$asan" -DZARN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitizer_flags"
cmake --build "$asan" -j "$jobs"
asan_status=0
(
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  cd "$asan"
  ctest -j "$jobs" --output-on-failure --timeout 600
) || asan_status=$?

cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DZARN_BUILD_TESTS=ON -DZARN_BUILD_BENCH=ON
cmake --build "$release" -j "$jobs"
release_status=0
(
  cd "$release"
  ctest -j "$jobs" --output-on-failure --timeout 600
) || release_status=$?

if [ "$asan_status" -ne 0 ]; then echo "test.sh: the sanitizer suite failed ($asan)" >&2; fi
if [ "$release_status" -ne 0 ]; then echo "test.sh: the Release suite failed ($release)" >&2; fi
[ "$asan_status" -eq 0 ] && [ "$release_status" -eq 0 ]
