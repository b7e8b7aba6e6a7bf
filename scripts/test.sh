#!/usr/bin/env bash
# Installs what is needed, builds everything, runs every test through CTest,
# then installs the Debian packages, converts a sample with them and removes
# them again (scripts/test-packages.sh; skipped without root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j2)
# After the tests, never beside them: it installs the packages system-wide.
bash scripts/test-packages.sh build
