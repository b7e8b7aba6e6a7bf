#!/usr/bin/env bash
# Builds what the Debian packages hold (only that, quietly) and makes them:
# parlavent_VERSION_ARCH.deb and parlavent-services_VERSION_ARCH.deb in build/.
#
#   bash scripts/make-packages.sh
#   sudo apt-get install ./build/parlavent_*.deb ./build/parlavent-services_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --quiet Parlavent parlavent-services \
  parlavent-services-setup desktop_files
cd "$root/build"
rm -f parlavent_*.deb parlavent-services_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then
  cat cpack.log >&2
  exit 1
fi
ls -1 "$root"/build/parlavent_*.deb "$root"/build/parlavent-services_*.deb
