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
# The installed host finds the installed module beside it.
if [ -x "$prefix/bin/zarnhost" ]; then
  (cd "$work" && env -u ZARN_PLUGIN_PATH "$prefix/bin/zarnhost" list >"$work/list.out" 2>&1) || {
    echo "installed zarnhost list failed:"
    cat "$work/list.out"
    status=1
  }
  grep -q "ZarnScene" "$work/list.out" || {
    echo "installed zarnhost list does not name the node:"
    cat "$work/list.out"
    status=1
  }
fi
[ "$status" -eq 0 ] && echo "install tree complete"
exit "$status"
