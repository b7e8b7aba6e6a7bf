#!/usr/bin/env bash
# A folder of short clips, converted one file at a time (one Parlavent per
# file, as batch.sh and convert-archive.sh run it) against one running
# parlavent-services: every file starts with the key check. Prints the
# folder's wall time, each file's median, and the service's time for the
# key check's recognition, the first one and the rest.
#
#   bash bench/short_clips.sh [--build BUILD] [--services BINARY] [--clips N]
#
# The clips are the four samples, each in N / 4 versions that differ in
# their bytes (a tiny change of gain), so no clip is heard twice. BINARY
# (default BUILD/parlavent-services) lets an older service be compared.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
services=""
clips=12
while [ $# -gt 0 ]; do
  case $1 in
  --build) build=$2; shift 2 ;;
  --services) services=$2; shift 2 ;;
  --clips) clips=$2; shift 2 ;;
  -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "Unknown argument: $1" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
services=${services:-$build/parlavent-services}
for tool in "$build/Parlavent" "$services"; do
  [ -x "$tool" ] || { echo "Not built: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 700 "$work"
# shellcheck source=../scripts/offline-services.sh
. "$root/scripts/offline-services.sh"
service_pid=""
cleanup() {
  stop_offline_services
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/clips" "$work/out" "$work/scope/config/Zentrika" \
  "$work/scope/temp" "$work/bin"
samples=("$root"/Samples/*.mp3)
for ((i = 0; i < clips; i++)); do
  sample=${samples[i % ${#samples[@]}]}
  name=$(basename "$sample" .mp3)
  sox -q "$sample" "$work/clips/${name}_$i.mp3" gain "-0.0$((i / ${#samples[@]} + 1))"
done
# The service to measure, under the name the start-up helper runs.
ln -s "$services" "$work/bin/parlavent-services"
start_offline_services "$work/bin" "$work/scope" || exit 1
write_offline_settings "$work/scope" "$service_url" "$service_key"

read -r load_before _ </proc/loadavg
times=()
failed=0
started=$EPOCHREALTIME
for clip in "$work"/clips/*.mp3; do
  t0=$EPOCHREALTIME
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/scope/config" \
    TEMP="$work/scope/temp" "$build/Parlavent" "$clip" "$work/out" \
    >/dev/null 2>&1 || failed=$((failed + 1))
  times+=("$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')")
done
total=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
read -r load_after _ </proc/loadavg

test_flac_bytes=$(stat -c %s "$build/test.flac")
echo "Short clips benchmark ($(nproc) cores; load average $load_before before, $load_after after)"
echo "Service: $services"
echo "$clips clips, one Parlavent each: $total s in all, $failed failed"
printf '%s\n' "${times[@]}" | sort -n |
  awk '{ t[NR] = $1 } END { printf "per file: median %.3f s, fastest %.3f s, slowest %.3f s\n", t[int((NR + 1) / 2)], t[1], t[NR] }'
# The key check's recognitions, from the service's request log.
awk -v size="in=$test_flac_bytes" '$3 == "/v1/recognize" && $5 == size {
    sub(/^ms=/, "", $NF); ms[++n] = $NF }
  END {
    if (n == 0) { print "no key check recognition in the log"; exit }
    rest = 0; for (i = 2; i <= n; i++) rest += ms[i]
    printf "key check recognition: first %d ms, the other %d: %.1f ms on average\n",
      ms[1], n - 1, (n > 1) ? rest / (n - 1) : 0 }' "$work/scope/services.log"
