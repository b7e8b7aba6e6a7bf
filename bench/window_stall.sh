#!/usr/bin/env bash
# Event-loop stalls and the gaps between tools while the real main window
# (offscreen) converts a 5-minute English recording through a fresh
# parlavent-services, once alone and once with a modal box open.
#
#   bash bench/window_stall.sh [--build BUILD] [--seconds 300] [--box 10]
#
# The recording is made by make_long_recording.sh and cached in
# BUILD/bench-offline/recordings. Settings and TEMP are private to the run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
seconds=300
box=10
while [ $# -gt 0 ]; do
  case $1 in
  --build) build=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --box) box=$2; shift 2 ;;
  -h | --help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "Unknown argument: $1" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
for tool in "$build/bench/window_stall" "$build/parlavent-services"; do
  [ -x "$tool" ] || { echo "Not built: $tool" >&2; exit 1; }
done

recordings=$build/bench-offline/recordings
mkdir -p "$recordings"
recording=$recordings/english_${seconds}s.mp3
[ -s "$recording" ] || bash "$root/bench/make_long_recording.sh" "$seconds" "$recording"

# shellcheck source=../scripts/offline-services.sh
. "$root/scripts/offline-services.sh"
scope=$(mktemp -d)
chmod 700 "$scope"
service_pid=""
cleanup() {
  stop_offline_services
  rm -rf "$scope"
}
trap cleanup EXIT

start_offline_services "$build" "$scope"
write_offline_settings "$scope" "$service_url" "$service_key"
mkdir -m 700 "$scope/temp" "$scope/out" "$scope/home"
mkdir "$scope/home/Desktop"

echo "window_stall: ${seconds} s recording, $(nproc) cores"
HOME=$scope/home XDG_CONFIG_HOME=$scope/config XDG_DATA_HOME=$scope/data TEMP=$scope/temp \
  QT_QPA_PLATFORM=offscreen "$build/bench/window_stall" "$recording" "$scope/out" "$box"
ls -l "$scope/out"
