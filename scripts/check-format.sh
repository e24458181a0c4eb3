#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what clang-format makes
# of it (the nearest .clang-format applies). Fix with:
#   git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format}"
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  files="$(git ls-files '*.cpp' '*.h' '*.c')"
else
  files="$(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)"
fi
# shellcheck disable=SC2086
"$format" --dry-run --Werror $files
