#!/usr/bin/env bash
# Keeping the original timing, measured. For the delivered samples and a
# 20-minute recording (make_long_recording.sh) it converts each twice, side
# by side against the same fresh parlavent-services: plainly, then with
# --keep-timing. One row per recording:
#   - the start offset between English and Spanish utterances, median and
#     largest: every sound after a pause of at least PAUSE seconds in the
#     source (silence detection on sox's decoding), against the Spanish
#     sound that starts nearest to it;
#   - how many utterances were sped up or started late (the program's note);
#   - the Spanish MP3's length against the source's;
#   - the time of each conversion and their ratio.
# Goals: median offset at most 0.1 s, length within 1 % when nothing was
# pushed, keep-timing at most 1.3x the plain conversion. The load average is
# printed before and after each row: another build on the machine slows
# both conversions alike, but widens the ratio's noise.
#
#   bash bench/keep_timing.sh [--build BUILD] [--work WORK]
#                             [--lengths "1200"] [--pause 0.4]
#
# BUILD defaults to build/; recordings and results are kept under WORK
# (default BUILD/bench-keep-timing). Needs install-deps.sh's packages.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
work=""
lengths="1200"
pause=0.4
while [ $# -gt 0 ]; do
  case $1 in
  --build) build=$2; shift 2 ;;
  --work) work=$2; shift 2 ;;
  --lengths) lengths=$2; shift 2 ;;
  --pause) pause=$2; shift 2 ;;
  -h | --help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "Unknown argument: $1" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
work=${work:-$build/bench-keep-timing}
mkdir -p "$work"
work=$(cd "$work" && pwd)
for tool in "$build/Parlavent" "$build/parlavent-services"; do
  [ -x "$tool" ] || { echo "Not built: $tool" >&2; exit 1; }
done
for tool in sox soxi python3; do
  command -v "$tool" >/dev/null ||
    { echo "Missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

# shellcheck source=../scripts/offline-services.sh
. "$root/scripts/offline-services.sh"
service_pid=""
scope=$(mktemp -d "$work/scope.XXXXXX")
chmod 700 "$scope"
cleanup() {
  stop_offline_services
  rm -rf "$scope"
}
trap cleanup EXIT
(umask 077 && mkdir -p "$scope/config/Zentrika" "$scope/temp")
start_offline_services "$build" "$scope" || exit 1
write_offline_settings "$scope" "$service_url" "$service_key"

now() { printf '%s' "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# convert MP3 OUT [OPTION...]: seconds taken into $took, stderr kept in OUT.
convert() {
  local mp3=$1 out=$2 started
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  started=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$scope/config" \
    TEMP="$scope/temp" "$build/Parlavent" "$@" "$mp3" "$out" \
    >"$out.log" 2>&1 || { echo "Conversion failed: $mp3" >&2; cat "$out.log" >&2; exit 1; }
  took=$(elapsed "$started" "$(now)")
}

# offsets SOURCE RESULT: "median largest matched/english" of the start
# offsets, by silence detection.
offsets() {
  python3 - "$1" "$2" "$pause" <<'PY'
import subprocess, sys, array, statistics
def onsets(path, pause):
    raw = subprocess.run(["sox", path, "-t", "raw", "-r", "8000", "-e",
                          "signed-integer", "-b", "16", "-c", "1", "-"],
                         capture_output=True, check=True).stdout
    s = array.array("h", raw)
    found, last_end = [], -1e9
    for w in range(0, len(s), 80):
        win = s[w:w + 80]
        if (sum(x * x for x in win) / len(win)) ** 0.5 < 300:
            continue
        t = w / 8000
        if t - last_end >= pause:
            found.append(t)
        last_end = t + len(win) / 8000
    return found
pause = float(sys.argv[3])
english, spanish = onsets(sys.argv[1], pause), onsets(sys.argv[2], pause)
diffs = []
for t in english:
    near = min(spanish, key=lambda u: abs(u - t), default=None)
    if near is not None and abs(near - t) <= 2.0:
        diffs.append(abs(near - t))
if diffs:
    print("%.3f %.3f %d/%d" % (statistics.median(diffs), max(diffs),
                                len(diffs), len(english)))
else:
    print("- - 0/%d" % len(english))
PY
}

recordings=("$root"/Samples/*.mp3)
for seconds in $lengths; do
  long=$work/long_$seconds.mp3
  bash "$root/bench/make_long_recording.sh" "$seconds" "$long"
  recordings+=("$long")
done

echo "recognizer: pocketsphinx (parlavent-services); pause >= $pause s parts utterances"
printf '%-22s %6s %7s %7s %6s %6s %6s %9s %8s %8s %6s %s\n' recording source \
  median largest matched spedup pushed length plain timing ratio load
for mp3 in "${recordings[@]}"; do
  name=$(basename "$mp3" .mp3)
  before=$(load)
  convert "$mp3" "$work/plain-$name"
  plain=$took
  convert "$mp3" "$work/timing-$name" --keep-timing
  timing=$took
  after=$(load)
  result=$(ls "$work/timing-$name"/*_Es*.mp3 | head -1)
  read -r median largest matched <<<"$(offsets "$mp3" "$result")"
  note=$(grep -o 'original timing kept;.*' "$work/timing-$name.log" || true)
  spedup=$(sed -n 's/.* \([0-9]*\) of [0-9]* utterances were sped up.*/\1/p' <<<"$note")
  pushed=$(sed -n 's/.* \([0-9]*\) started late.*/\1/p' <<<"$note")
  src=$(soxi -D "$mp3")
  out=0
  for part in "$work/timing-$name"/*_Es*.mp3; do
    out=$(awk -v a="$out" -v b="$(soxi -D "$part")" 'BEGIN { print a + b }')
  done
  length=$(awk -v a="$out" -v b="$src" 'BEGIN { printf "%+.2f%%", (a - b) / b * 100 }')
  ratio=$(awk -v a="$timing" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')
  printf '%-22s %6.1f %7s %7s %6s %6s %6s %9s %8s %8s %6s %s\n' "$name" "$src" \
    "$median" "$largest" "$matched" "${spedup:-0}" "${pushed:-0}" "$length" \
    "$plain" "$timing" "$ratio" "$before -> $after"
done
