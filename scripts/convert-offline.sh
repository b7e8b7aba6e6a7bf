#!/usr/bin/env bash
# Converts an English MP3 into Spanish speech with no cloud account and no
# network: installs what is needed, builds, starts parlavent-services on a
# free loopback port with a fresh random key, points a private settings scope
# at it (your own Parlavent settings are never touched), runs Parlavent in
# command mode, stops the service and prints where the result is.
#
#   bash scripts/convert-offline.sh [English.mp3] [output folder]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source_mp3=${1:-$root/Samples/weather_report.mp3}
out_dir=${2:-$root/output}

[ -f "$source_mp3" ] || { echo "No such file: $source_mp3" >&2; exit 3; }
source_mp3=$(cd "$(dirname "$source_mp3")" && pwd)/$(basename "$source_mp3")
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)

bash "$root/scripts/install-deps.sh"
if [ ! -x "$root/build/Parlavent" ]; then
  echo "Building Parlavent and parlavent-services (the first time takes a few minutes) ..."
fi
bash "$root/scripts/build.sh" --quiet Parlavent parlavent-services

scope=$(mktemp -d "${TMPDIR:-/tmp}/parlavent-offline.XXXXXX")
chmod 700 "$scope"
# shellcheck source=offline-services.sh
. "$root/scripts/offline-services.sh"
service_pid=""
cleanup() {
  stop_offline_services
  rm -rf "$scope"
}
trap cleanup EXIT

start_offline_services "$root/build" "$scope" || exit 1
url=$service_url
echo "Offline services: $url"

write_offline_settings "$scope" "$url" "$service_key"
mkdir -m 700 -p "$scope/work"

echo "Converting $source_mp3 ..."
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$scope/config" \
  TEMP="$scope/work" "$root/build/Parlavent" "$source_mp3" "$out_dir" || status=$?

name=$(basename "$source_mp3")
stem=${name%.*}
if [ "$status" -eq 0 ]; then
  echo "Spanish MP3:"
  ls -1 "$out_dir/$stem"_Es*.mp3
else
  echo "Parlavent ended with status $status." >&2
fi
exit "$status"
