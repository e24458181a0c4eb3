#!/usr/bin/env bash
# run.sh ROOT WORKDIR C++-COMPILER [cmake options...]
# Configures and builds the probe module in WORKDIR with the given compiler
# and options, then loads it from the probe program. Exit 77 (skipped) when
# the compiler or its AddressSanitizer runtime is not installed.
set -euo pipefail
root="$1" work="$2" cxx="$3"
shift 3
if ! command -v "$cxx" >/dev/null; then
  echo "skipped: $cxx is not installed"
  exit 77
fi
if ! echo 'int main(){}' | "$cxx" -fsanitize=address -x c++ - -o /dev/null 2>/dev/null; then
  echo "skipped: $cxx has no AddressSanitizer runtime"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cmake -S "$root/tests/cmake/sanitized_module" -B "$work" -DZARN_ROOT="$root" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug "$@" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  exit 1
}
cmake --build "$work" -- -j2
# The probe program reports a sanitizer finding as a failure, leaks included.
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$work/probe_host" "$work/probe_module.so"
