#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in, the host and
# the tools in Release (build-release), loads the example scene through a
# "ZarnScene" node and prints each frame's preview; the preview is also
# written as an OBJ. After it, `cmake --install build-release --prefix P`
# installs all of it (everything it installs is built here).
#   bash scripts/demo.sh [OUT.obj] [extra zarnhost demo options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build-release/demo_preview.obj}"
shift || true

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DZARN_BUILD_TESTS=OFF -DZARN_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-release" -j"$(nproc)"

"$root/build-release/tools/zarnhost/zarnhost" demo --scene "$root/examples/demo.scn" \
  --length 24 --frame 1 --frame 6 --frame 12 --frame 18 --frame 24 --obj "$out" "$@"
