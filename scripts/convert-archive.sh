#!/usr/bin/env bash
# Converts every English MP3 under a folder tree with Parlavent's command
# mode, several at once through GNU parallel, and keeps the tree's shape:
# SOURCE_DIR/a/b/talk.mp3 gives OUTPUT_DIR/a/b/talk_Es.mp3.
#
#   scripts/convert-archive.sh [OPTION...] SOURCE_DIR OUTPUT_DIR
#
#   -j JOBS            conversions at once on each machine (default: its
#                      cores); with a pool of services, about the pool's cores
#   --sshlogin LOGIN   also run conversions on another machine (GNU
#                      parallel's --sshlogin, say 4/user@host; ":" is this
#                      machine); may be given again. Each machine needs
#                      Parlavent, this script at the same path, SOURCE_DIR and
#                      OUTPUT_DIR at the same paths (a shared folder) and its
#                      own settings pointing at the services
#   --retries N        tries again a file whose conversion ended with status
#                      75 (a service failed or could not be reached) up to N
#                      times (default 4), waiting 10 s, 20 s, 40 s ... (plus
#                      up to half again at random); no other status is tried
#                      again, since a retry cannot mend it
#   --backoff SECONDS  the first wait (default 10)
#   --report FILE      the CSV report (default OUTPUT_DIR/convert-archive.csv)
#   --program PATH     Parlavent to run (default: build/ of this tree when
#                      built, else parlavent on PATH)
#
# A rerun resumes: a source whose results are complete (every result file
# that its last conversion wrote is there) and newer than the source is
# skipped. Each conversion's messages go to
# OUTPUT_DIR/.convert-archive/<source>.log. The report has one row per source:
#   source,status,exit,seconds,attempts,results,reason
# status is converted, skipped, failed, may-retry (still status 75 after
# the last try), stopped or not-started; results are the result files (relative to
# OUTPUT_DIR) separated by "|"; reason is the last error line.
# Ctrl-C (or SIGTERM) stops every conversion cleanly: Parlavent removes its
# working files and writes no partial result, and a rerun goes on.
# Exit status: 0 when every source is converted or skipped, 1 when some
# failed, 75 when the only failures may mend on a rerun, 2 for a wrong
# command line, 130/143 after a stop.
set -uo pipefail

# Parlavent's exit status for a service that failed or could not be reached.
readonly MAY_MEND=75
readonly STATE=.convert-archive

csv_field() {
  local text=${1//\"/\"\"}
  case $text in *[,\"$'\n']*) printf '"%s"' "$text" ;; *) printf '%s' "$text" ;; esac
}

csv_row() {
  local first=1 field
  for field in "$@"; do
    [ $first -eq 1 ] || printf ','
    first=0
    csv_field "$field"
  done
  printf '\n'
}

# One source: run by GNU parallel as
#   convert-archive.sh --one SRC OUT RETRIES BACKOFF PROGRAM REL
# Its report row goes to OUTPUT_DIR/.convert-archive/<source>.row, beside
# its log, so the report holds every row that was written even when
# parallel itself is stopped, and conversions on other machines write into
# the shared folder without sharing one file.
convert_one() {
  local row=$2/$STATE/$6.row
  mkdir -p "$(dirname "$row")" || return 1
  convert_source "$@" >"$row.new"
  local status=$?
  mv "$row.new" "$row"
  return $status
}

convert_source() {
  local src_root=$1 out_root=$2 retries=$3 backoff=$4 program=$5 rel=$6
  local source=$src_root/$rel
  local dir=.
  case $rel in */*) dir=${rel%/*} ;; esac
  local out_dir=$out_root/$dir
  local name=${rel##*/}
  local stem=${name%.*}
  local mark=$out_root/$STATE/$rel.done
  local log=$out_root/$STATE/$rel.log
  local prefix=
  [ "$dir" = . ] || prefix=$dir/

  # Complete and newer than the source: nothing to do.
  if [ -s "$mark" ] && [ "$mark" -nt "$source" ]; then
    local complete=1 result results=()
    while IFS= read -r result; do
      if [ ! -s "$out_root/$result" ]; then complete=0; fi
      results+=("$result")
    done <"$mark"
    if [ $complete -eq 1 ] && [ ${#results[@]} -gt 0 ]; then
      csv_row "$rel" skipped 0 0 0 "$(IFS='|'; echo "${results[*]}")" ""
      return 0
    fi
  fi

  mkdir -p "$out_dir" || {
    csv_row "$rel" failed 1 0 0 "" "cannot make the folder $out_dir"
    return 1
  }
  rm -f "$mark"
  local start status attempt=1 delay=$backoff
  start=$(date +%s.%N)
  : >"$log"
  while :; do
    # No display: every message is a line in the log, never a box.
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$source" "$out_dir" \
      >>"$log" 2>&1 </dev/null
    status=$?
    [ $status -eq $MAY_MEND ] && [ $attempt -le "$retries" ] || break
    local wait_for
    wait_for=$(awk -v d="$delay" -v r="$RANDOM" 'BEGIN { printf "%.2f", d + d * (r % 1000) / 2000 }')
    echo "convert-archive: $rel: a service failed; trying again in $wait_for s" >>"$log"
    sleep "$wait_for" || break
    delay=$(awk -v d="$delay" 'BEGIN { d *= 2; if (d > 600) d = 600; print d }')
    attempt=$((attempt + 1))
  done
  local seconds
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')

  local results=() result
  if [ $status -eq 0 ]; then
    for result in "$out_dir/$stem"_Es.mp3 "$out_dir/$stem"_Es_[0-9]*.mp3; do
      [ -f "$result" ] && results+=("$prefix${result##*/}")
    done
    printf '%s\n' "${results[@]}" >"$mark.new" && mv "$mark.new" "$mark"
  fi
  local label reason=""
  case $status in
  0) label=converted ;;
  "$MAY_MEND") label=may-retry ;;
  130 | 143) label=stopped ;;
  *) label=failed ;;
  esac
  if [ $status -ne 0 ]; then
    # Parlavent's own line naming the step and the reason.
    reason=$(grep -v '^Done\.$' "$log" | grep -v '^convert-archive: ' | tail -n 1)
  fi
  csv_row "$rel" "$label" "$status" "$seconds" "$attempt" \
    "$(IFS='|'; echo "${results[*]}")" "$reason"
  echo "convert-archive: $rel: $label (status $status, $seconds s)" >&2
  return $((status == 0 ? 0 : 1))
}

if [ "${1:-}" = --one ]; then
  shift
  convert_one "$@"
  exit $?
fi

usage() { sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
jobs=""
retries=4
backoff=10
report=""
program=""
ssh=()
while [ $# -gt 0 ]; do
  case $1 in
  -j) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
  --sshlogin) [ $# -ge 2 ] || usage; ssh+=(--sshlogin "$2"); shift 2 ;;
  --retries) [ $# -ge 2 ] || usage; retries=$2; shift 2 ;;
  --backoff) [ $# -ge 2 ] || usage; backoff=$2; shift 2 ;;
  --report) [ $# -ge 2 ] || usage; report=$2; shift 2 ;;
  --program) [ $# -ge 2 ] || usage; program=$2; shift 2 ;;
  -h | --help) usage ;;
  --) shift; break ;;
  -*) echo "convert-archive: unknown option: $1" >&2; usage ;;
  *) break ;;
  esac
done
[ $# -eq 2 ] || usage
case $retries in '' | *[!0-9]*) echo "convert-archive: --retries needs a number" >&2; exit 2 ;; esac
case $backoff in '' | *[!0-9.]*) echo "convert-archive: --backoff needs seconds" >&2; exit 2 ;; esac
src_root=${1%/}
out_root=${2%/}
[ -n "$src_root" ] || src_root=/
[ -d "$src_root" ] || { echo "convert-archive: no such folder: $1" >&2; exit 2; }
mkdir -p "$out_root" || exit 2
src_root=$(cd "$src_root" && pwd)
out_root=$(cd "$out_root" && pwd)
case $out_root/ in "$src_root"/*)
  echo "convert-archive: the output folder must not lie inside the source folder" >&2
  exit 2 ;;
esac
command -v parallel >/dev/null || {
  echo "convert-archive: GNU parallel is not installed (apt-get install parallel)" >&2
  exit 2
}
if [ -z "$program" ]; then
  if [ -x "$root/build/Parlavent" ]; then program=$root/build/Parlavent; else program=$(command -v parlavent || true); fi
fi
[ -n "$program" ] && [ -x "$program" ] || {
  echo "convert-archive: Parlavent not found; build it or give --program" >&2
  exit 2
}
[ -n "$report" ] || report=$out_root/convert-archive.csv
mkdir -p "$out_root/$STATE"

stamp=$(mktemp "$out_root/$STATE/run.XXXXXX")
sources=$(mktemp "$out_root/$STATE/sources.XXXXXX")
find "$src_root" -type f -iname '*.mp3' -printf '%P\0' | sort -z >"$sources"
parallel_pid=""
stopped=0
stop() {
  stopped=$1
  # A terminal's Ctrl-C reaches every conversion itself; a signal sent to
  # this script alone is passed on.
  [ -n "$parallel_pid" ] && kill "-$2" "$parallel_pid" 2>/dev/null
}
trap 'stop 130 INT' INT
trap 'stop 143 TERM' TERM

jobs_args=()
[ -n "$jobs" ] && jobs_args=(-j "$jobs")
parallel -0 -q "${jobs_args[@]}" "${ssh[@]}" \
  bash "$self" --one "$src_root" "$out_root" "$retries" "$backoff" "$program" {} \
  <"$sources" >/dev/null &
parallel_pid=$!
# wait returns early when a trapped signal comes; wait again until it ends.
while kill -0 "$parallel_pid" 2>/dev/null; do
  wait "$parallel_pid"
done
wait "$parallel_pid" 2>/dev/null

# The rows this run wrote, in the sources' order; a source it did not reach,
# or left when stopped, has a row that says so.
{
  echo "source,status,exit,seconds,attempts,results,reason"
  while IFS= read -r -d '' rel; do
    row=$out_root/$STATE/$rel.row
    if [ -f "$row" ] && [ "$row" -nt "$stamp" ]; then
      cat "$row"
    elif [ -f "$row.new" ] && [ "$row.new" -nt "$stamp" ]; then
      # Its conversion was under way when the stop came.
      csv_row "$rel" stopped "" 0 0 "" "stopped before the conversion ended"
      rm -f "$row.new"
    else
      csv_row "$rel" not-started "" 0 0 "" ""
    fi
  done <"$sources"
} >"$report.new" && mv "$report.new" "$report"
rm -f "$sources" "$stamp"

# Rows by their status, the field after the (maybe quoted) source.
count() { grep -cE "^(\"([^\"]|\"\")*\"|[^,\"]*),$1," "$report"; }
converted=$(count converted)
skipped=$(count skipped)
failed=$(count failed)
mend=$(count may-retry)
halted=$(count stopped)
waiting=$(count not-started)
summary="convert-archive: $converted converted, $skipped skipped (done before), $failed failed, $mend may convert on a rerun"
[ "$halted" -eq 0 ] || summary="$summary, $halted stopped"
[ "$waiting" -eq 0 ] || summary="$summary, $waiting not started"
[ $stopped -eq 0 ] || summary="$summary; stopped, a rerun goes on"
echo "$summary. Report: $report" >&2
if [ $stopped -ne 0 ]; then exit $stopped; fi
if [ "$failed" -gt 0 ] || [ "$halted" -gt 0 ] || [ "$waiting" -gt 0 ]; then exit 1; fi
if [ "$mend" -gt 0 ]; then exit $MAY_MEND; fi
exit 0
