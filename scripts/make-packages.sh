#!/usr/bin/env bash
# Builds what the Debian packages hold (only that, quietly) in a build tree
# of their own (build/packages/), and makes them: parlavent_VERSION_ARCH.deb
# and parlavent-services_VERSION_ARCH.deb in build/.
#
#   bash scripts/make-packages.sh [build folder]
#   sudo apt-get install ./build/parlavent_*.deb ./build/parlavent-services_*.deb
#
# Packages run on other machines than the one that builds them: their tree
# links the whisper.cpp built with a CPU backend for each processor kind
# (install-deps.sh --for-packages), never the one built for this processor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-$root/build}"
build=$(cd "${1:-$root/build}" && pwd)
tree="$build/packages"
bash "$root/scripts/install-deps.sh" --for-packages
cache="${XDG_CACHE_HOME:-$HOME/.cache}/parlavent"
whisper=(-DPARLAVENT_WHISPER_PREFIX="$cache/whisper.cpp-1.9.1-variants")
if [ "${PARLAVENT_NO_WHISPER:-0}" = 1 ]; then
  whisper=(-DPARLAVENT_WITH_WHISPER=OFF)
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$tree"
log="$tree/build.log"
if ! { cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         "${whisper[@]}" "${launcher[@]}" &&
       cmake --build "$tree" -j"$(nproc)" --target Parlavent \
         parlavent-services parlavent-services-setup desktop_files; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "make-packages: building failed; the output above is also in $log." >&2
  exit 1
fi
cd "$tree"
rm -f parlavent_*.deb parlavent-services_*.deb "$build"/parlavent_*.deb \
  "$build"/parlavent-services_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then
  cat cpack.log >&2
  exit 1
fi
cp parlavent_*.deb parlavent-services_*.deb "$build/"
ls -1 "$build"/parlavent_*.deb "$build"/parlavent-services_*.deb
