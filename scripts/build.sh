#!/usr/bin/env bash
# Configures and builds into build/.
#
#   bash scripts/build.sh                 everything: programs, tests, packages' files
#   bash scripts/build.sh --quiet T...    only targets T (e.g. Parlavent
#                                         parlavent-services), printing the
#                                         compiler's output only on failure
set -euo pipefail
cd "$(dirname "$0")/.."

quiet=0
if [ "${1:-}" = "--quiet" ]; then
  quiet=1
  shift
fi

mkdir -p build
log=build/build.log
if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
if [ "$quiet" -eq 1 ]; then
  if ! cmake --build build -j"$(nproc)" "${targets[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    echo "Building failed; the output above is also in $log." >&2
    exit 1
  fi
else
  cmake --build build -j"$(nproc)" "${targets[@]}"
fi
