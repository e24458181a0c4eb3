#!/usr/bin/env bash
# run.sh BUILD-DIR WORKDIR
# Installs the build into WORKDIR and checks that every program and library
# the README names lands where the others look for it, and that the installed
# tools start from there.
set -euo pipefail
build="$1" work="$2"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  exit 1
}
prefix="$work/prefix"
status=0
for f in bin/zarnhost bin/abcdump bin/imagedump bin/zabc_hdf5_serve \
  plug-ins/ZarnSceneForMaya.so plug-ins/zabc_hdf5_serve; do
  if [ ! -f "$prefix/$f" ]; then
    echo "not installed: $f"
    status=1
  fi
done
# The installed tools run from where they were put: each answers a wrong
# command line with its usage and exit code 2 (a missing library would stop
# the program before that).
for tool in zarnhost abcdump imagedump; do
  [ -x "$prefix/bin/$tool" ] || continue
  code=0
  "$prefix/bin/$tool" >"$work/$tool.out" 2>&1 </dev/null || code=$?
  if [ "$code" -ne 2 ] || ! grep -q "usage" "$work/$tool.out"; then
    echo "installed $tool without arguments exited $code:"
    cat "$work/$tool.out"
    status=1
  fi
done
# The installed host finds the installed module beside it, and runs it
# from any folder, wherever the prefix lies: here the build tree's path from
# bin/ leads to its module too, as from a prefix inside the build tree.
if [ -x "$prefix/bin/zarnhost" ]; then
  mkdir -p "$work/src" "$work/elsewhere"
  ln -sf "$build/src/ZarnSceneForMaya.so" "$work/src/ZarnSceneForMaya.so"
  (cd "$work/elsewhere" && env -u ZARN_PLUGIN_PATH "$prefix/bin/zarnhost" list >"$work/list.out" 2>&1) || {
    echo "installed zarnhost list failed:"
    cat "$work/list.out"
    status=1
  }
  grep -qF "plug-in ZarnSceneForMaya ($prefix/bin/../plug-ins/ZarnSceneForMaya.so)" "$work/list.out" || {
    echo "installed zarnhost list does not run the installed module:"
    cat "$work/list.out"
    status=1
  }
fi

# The installed tree needs nothing of the build tree: with the build tree
# hidden (where namespaces of our own can be made), a copy of it outside the
# build tree shows the example scene from another folder, and abcdump reads
# an HDF5 archive through the installed server.
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
archive="$source_dir/../shared/fixtures/alembic/cube_static.hdf5.abc"
run_dir="$(mktemp -d "${TMPDIR:-/tmp}/zarn_install_tree.XXXXXX")"
trap 'rm -rf "$run_dir"' EXIT
cp -a "$prefix" "$run_dir/prefix"
mkdir "$run_dir/elsewhere"
cp "$source_dir/examples/demo.scn" "$run_dir/demo.scn"
hidden() {
  unshare -Urm sh -c 'mount -t tmpfs zarn_hidden "$1" || exit 97; shift; cd "$1" || exit 97; shift; exec "$@"' sh \
    "$build" "$run_dir/elsewhere" env -u ZARN_PLUGIN_PATH "$@"
}
if ! unshare -Urm true 2>/dev/null; then
  echo "the run with the build tree hidden is left out: no namespaces of our own can be made here"
else
  code=0
  hidden "$run_dir/prefix/bin/zarnhost" demo --scene ../demo.scn --length 24 --frame 1 --obj ../demo.obj \
    >"$work/demo.out" 2>&1 || code=$?
  if [ "$code" -ne 0 ] || ! grep -qF "time 1  frame 1  vertices 54  faces 18" "$work/demo.out" ||
    ! grep -q "^o frame_1$" "$run_dir/demo.obj"; then
    echo "installed zarnhost demo, the build tree hidden, exited $code:"
    cat "$work/demo.out"
    status=1
  fi
  if [ -f "$archive" ]; then
    code=0
    hidden "$run_dir/prefix/bin/abcdump" "$archive" >"$work/abcdump.out" 2>&1 || code=$?
    if [ "$code" -ne 0 ] || ! grep -q '"HDF5"' "$work/abcdump.out"; then
      echo "installed abcdump, the build tree hidden, exited $code:"
      head -c 2000 "$work/abcdump.out"
      status=1
    fi
  else
    echo "the HDF5 read is left out: fixture missing: $archive"
  fi
fi
[ "$status" -eq 0 ] && echo "install tree complete"
exit "$status"
