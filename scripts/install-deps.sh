#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running
# Parlavent and its offline services need. Non-interactive and idempotent.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libxcb1-dev
  # the window's font (Arial's metrics)
  fonts-liberation
  # tools the program runs
  sox libsox-fmt-mp3 mp3splt curl ca-certificates
  # offline services
  libboost-dev nlohmann-json3-dev libpocketsphinx-dev libsphinxbase-dev
  pocketsphinx-en-us apertium apertium-en-es libespeak-ng-dev espeak-ng-data
  libmp3lame-dev libflac-dev libsoxr-dev
  # icons, man pages and Debian packages (cpack), and their checks
  librsvg2-bin help2man dpkg-dev file desktop-file-utils appstream
  # samples, tests and benchmarks (cpp-httplib: the tests' HTTP client and
  # server; systemd-analyze checks the set-up's unit; lintian the packages)
  flite python3 time libcpp-httplib-dev systemd lintian
  # the window start test shows the window on a virtual X server
  xvfb
  # benchmark only: the engines run directly as command-line tools
  pocketsphinx espeak-ng lame
  # benchmark only: voices and real speech for the recognition corpus
  festival festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts alsa-utils
  asterisk-core-sounds-en asterisk-core-sounds-en-wav
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
