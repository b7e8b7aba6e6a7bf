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
bash "$root/scripts/build.sh"

scope=$(mktemp -d "${TMPDIR:-/tmp}/parlavent-offline.XXXXXX")
chmod 700 "$scope"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$scope"
}
trap cleanup EXIT

# The key travels through the environment only: never on a command line.
key=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
PARLAVENT_SERVICES_KEY=$key "$root/build/parlavent-services" --port 0 \
  >"$scope/services.out" 2>"$scope/services.log" &
service_pid=$!
url=""
for _ in $(seq 1200); do
  url=$(grep -o -m1 'http://[^ ]*' "$scope/services.out" || true)
  [ -n "$url" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "parlavent-services did not start:" >&2
  cat "$scope/services.log" >&2
  exit 1
fi
echo "Offline services: $url"

# A settings scope of its own, owner-only like the real one.
mkdir -m 700 -p "$scope/config/Zentrika" "$scope/work"
(
  umask 077
  {
    echo "[Parlavent]"
    for suffix in "" 2 3; do
      echo "SID$suffix=$key"
      echo "URLID$suffix=$url"
    done
  } >"$scope/config/Zentrika/Parlavent.conf"
)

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
