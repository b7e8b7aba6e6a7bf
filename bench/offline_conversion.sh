#!/usr/bin/env bash
# Offline conversion benchmark. For English recordings of about 1, 5 and 20
# minutes it converts each end to end (Parlavent in command mode against a
# fresh parlavent-services), then runs the same engines directly one after
# another on the same input (sox, pocketsphinx, apertium, espeak-ng, lame),
# and prints one row per recording with the times, their ratio, the
# real-time factor and the peak memory of Parlavent and of the service.
#
#   bash bench/offline_conversion.sh [--build BUILD] [--work WORK]
#                                    [--lengths "60 300 1200"] [--long]
#                                    [--whisper-model FILE]
#                                    [--kinds "SPEECH TRANSLATOR SYNTHESIS"]
#
# --long adds the 80-minute recording. --whisper-model starts the service
# with --recognizer whisper and that model; the engines are then not run
# directly (there is no whisper.cpp program to compare with), and the
# real-time goal, which is pocketsphinx's, is not judged. Each row shows
# the load average before and after it; a row whose load average before
# was above 0.5 is run once more and both runs are shown. During the
# longest recording's recognition a key check (test.flac, a short
# translation, "Hola, mundo") is sent to the same service and its latency
# printed.
#
# A recording of at most 2 minutes is converted once more with sox,
# mp3splt and curl behind timing wrappers, and the time of each step is
# printed: the key check's three calls, sox, recognition, translation,
# synthesis (with the service's own time), and saving with the rest.
#
# --kinds (for example "openai libretranslate openai") converts each
# recording a second time with the services asked through those APIs,
# against the same engines, and prints its time against the Watson
# routes' (goal: at most 5 % more).
#
# BUILD defaults to build/; recordings and results are kept under WORK
# (default BUILD/bench-offline). Needs install-deps.sh's packages.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
work=""
lengths="60 300 1200"
whisper_model=""
kinds=""
settings_kinds=""
while [ $# -gt 0 ]; do
  case $1 in
  --build) build=$2; shift 2 ;;
  --work) work=$2; shift 2 ;;
  --lengths) lengths=$2; shift 2 ;;
  --long) lengths="$lengths 4800"; shift ;;
  --whisper-model) whisper_model=$2; shift 2 ;;
  --kinds) kinds=$2; shift 2 ;;
  -h | --help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "Unknown argument: $1" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
work=${work:-$build/bench-offline}
mkdir -p "$work"
work=$(cd "$work" && pwd)
service_options=()
recognizer=pocketsphinx
if [ -n "$whisper_model" ]; then
  [ -f "$whisper_model" ] ||
    { echo "No such whisper model: $whisper_model" >&2; exit 1; }
  whisper_model=$(cd "$(dirname "$whisper_model")" && pwd)/$(basename "$whisper_model")
  service_options=(--recognizer whisper --whisper-model "$whisper_model")
  recognizer="whisper ($whisper_model)"
fi

for tool in "$build/Parlavent" "$build/parlavent-services"; do
  [ -x "$tool" ] || { echo "Not built: $tool" >&2; exit 1; }
done
for tool in sox soxi flite pocketsphinx_continuous apertium espeak-ng lame \
  /usr/bin/time; do
  command -v "$tool" >/dev/null ||
    { echo "Missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

# The service's model and decoder settings (localservices/recognizer_pool.cpp),
# so both sides recognize alike.
modeldir=$(pkg-config --variable=modeldir pocketsphinx 2>/dev/null || true)
model=${modeldir:-/usr/share/pocketsphinx/model}/en-us
decoder_args=(
  -hmm "$model/en-us" -lm "$model/en-us.lm.bin"
  -dict "$model/cmudict-en-us.dict"
  -topn 3 -pl_window 10 -fwdflat no -maxhmmpf 2000 -maxwpf 5 -bestpath yes
)
spanish_voice=es # the service's voice for es-ES_EnriqueV3Voice
mp3_kbps=48      # and its MP3 encoding

now() { printf '%s' "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
duration() { soxi -D "$1" 2>/dev/null; }

# shellcheck source=../scripts/offline-services.sh
. "$root/scripts/offline-services.sh"
service_pid=""
scope=""
cleanup() {
  stop_offline_services
  [ -z "$scope" ] || rm -rf "$scope"
}
trap cleanup EXIT

# The sampling below runs while Parlavent works, so it forks nothing: it
# reads /proc with builtins only and leaves its answers in globals.

# Field $2 (in kB) of /proc/$1/status into $status_kb.
proc_status_kb() {
  local key value rest
  status_kb=""
  while read -r key value rest; do
    if [ "$key" = "$2:" ]; then
      status_kb=$value
      return
    fi
  done <"/proc/$1/status" 2>/dev/null || true
}

# Which step Parlavent ($1) is in, from the tools it runs now, into $phase.
current_phase() {
  local parent=$1 kids="" kid comm args
  phase=parlavent
  # Tools are started by Parlavent's engine thread: every thread's
  # children count.
  kids=$(cat "/proc/$parent/task/"*/children 2>/dev/null || true)
  for kid in $kids; do
    read -r comm <"/proc/$kid/comm" 2>/dev/null || continue
    mapfile -d '' args <"/proc/$kid/cmdline" 2>/dev/null || args=()
    # The service's address travels in curl's config file, not on its
    # command line: the request's headers tell the step.
    case " ${args[*]} " in
    *"Content-Type: audio/flac"* | *"type=audio/flac"* | */v1/recognize*) phase=recognize ;;
    *"/message.mp3 "* | */v1/synthesize*) phase=synthesize ;;
    *"Content-Type:application/json"* | */v3/translate*) phase=translate ;;
    *) case $comm in
      sox*) phase=sox ;;
      mp3splt*) phase=mp3splt ;;
      *) phase=$comm ;;
      esac ;;
    esac
  done
}

# Processor time (user + system, in clock ticks) of process $1 into $ticks.
service_ticks() {
  local stat
  read -r -a stat <"/proc/$1/stat"
  # Fields 14 and 15; the name in field 2 has no blanks.
  ticks=$((stat[13] + stat[14]))
}

# A key check against the service at $1 with key $2, as the program makes
# it; prints its seconds. The key goes to curl on standard input, never on
# its command line.
key_check() {
  local url=$1 key=$2 t0 t1
  t0=$(now)
  printf 'user = "apikey:%s"\n' "$key" | curl -K - -s -o /dev/null \
    -H 'Content-Type: audio/flac' --data-binary "@$build/test.flac" \
    "$url/v1/recognize" || true
  printf 'user = "apikey:%s"\n' "$key" | curl -K - -s -o /dev/null \
    -H 'Content-Type: application/json' \
    --data '{"text": ["Hello, world"], "model_id":"en-es"}' \
    "$url/v3/translate?version=2018-05-01" || true
  printf 'user = "apikey:%s"\n' "$key" | curl -K - -s -o /dev/null \
    -H 'Content-Type: application/json' -H 'Accept: audio/mp3' \
    --data '{"text": "Hola, mundo"}' \
    "$url/v1/synthesize?voice=es-ES_EnriqueV3Voice" || true
  t1=$(now)
  elapsed "$t0" "$t1"
}

# make_step_shims DIR LOG: sox, mp3splt and curl in DIR that run the real
# ones and log when each started and ended, and which step it served (the
# service's address travels in curl's config, so its headers tell).
make_step_shims() {
  local dir=$1 log=$2 tool real
  mkdir -p "$dir"
  for tool in sox mp3splt curl; do
    real=$(command -v "$tool")
    cat >"$dir/$tool" <<SHIM
#!/bin/bash
t0=\$EPOCHREALTIME
$real "\$@"
rc=\$?
case " \$* " in
*"audio/flac"*) step=recognize ;;
*"/message.mp3 "*) step=synthesize ;;
*"application/json"*) step=translate ;;
*) step=$tool ;;
esac
printf '%s %s %s\\n' "\$t0" "\$EPOCHREALTIME" "\$step" >>"$log"
exit \$rc
SHIM
    chmod +x "$dir/$tool"
  done
}

# step_times STEPS_LOG SERVICE_LOG TOTAL: the steps of a conversion in
# order: the key check's three calls (the calls before the first sox), then
# sox, recognition, translation and synthesis (with the service's own time
# from its request log), and the rest of TOTAL (saving, Parlavent's start
# and its own work).
step_times() {
  awk '$2 == "POST" && $3 ~ /recognize|translate|synthesize/ {
      sub(/^ms=/, "", $NF); print $NF }' "$2" >"$2.ms"
  awk -v total="$3" '
    FNR == NR { ms[++requests] = $1 / 1000; next }
    {
      step = $3
      if (step == "sox") sox = 1
      call = step ~ /recognize|translate|synthesize/
      name = (call && !sox) ? "key check " step : step
      if (call) svc[name] += ms[++served]
      took[name] += $2 - $1
      calls[name]++
      if (!(name in seen)) { seen[name] = 1; names[++n] = name }
      sum += $2 - $1
    }
    END {
      for (i = 1; i <= n; i++) {
        s = names[i]
        printf "%s %.3f s", s, took[s]
        if (calls[s] > 1) printf " in %d calls", calls[s]
        if (s in svc) printf " (service %.3f s)", svc[s]
        printf "; "
      }
      printf "saving and the rest %.3f s", total - sum
    }' "$2.ms" "$1"
}

# Converts $1 with Parlavent and a fresh service; sets e2e_* results.
end_to_end() {
  local mp3=$1 out=$2
  scope=$(mktemp -d "$work/scope.XXXXXX")
  chmod 700 "$scope"
  (umask 077 && mkdir -p "$scope/config/Zentrika" "$scope/temp")
  rm -rf "$out"
  mkdir -p "$out"

  local key url started
  started=$(now)
  start_offline_services "$build" "$scope" "${service_options[@]}" || exit 1
  key=$service_key url=$service_url
  e2e_service_start=$(elapsed "$started" "$(now)")
  # Loading the models is not part of a conversion's processor time.
  service_ticks "$service_pid"
  local idle_ticks=$ticks
  write_offline_settings "$scope" "$url" "$key"
  if [ -n "$settings_kinds" ]; then
    local speech translator synthesis
    read -r speech translator synthesis <<<"$settings_kinds"
    printf 'SpeechKind=%s\nTranslatorKind=%s\nSynthesisKind=%s\n' \
      "$speech" "$translator" "$synthesis" \
      >>"$scope/config/Zentrika/Parlavent.conf"
  fi

  declare -A phase_us=()
  local timer pv="" hwm="" t last status=0 checker="" recognizing_since=""
  local path=$PATH
  if [ "$trace_steps" = 1 ]; then
    make_step_shims "$scope/shims" "$scope/steps.log"
    path=$scope/shims:$PATH
  fi
  rm -f "$work/key_check.txt"
  started=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$scope/config" \
    PATH="$path" \
    TEMP="$scope/temp" /usr/bin/time -v -o "$scope/time.txt" \
    "$build/Parlavent" "$mp3" "$out" >"$scope/parlavent.out" 2>&1 &
  timer=$!
  last=${started/./}
  # Samples Parlavent's own high-water mark and current step while it runs.
  while kill -0 "$timer" 2>/dev/null; do
    [ -n "$pv" ] || read -r pv _ <"/proc/$timer/task/$timer/children" \
      2>/dev/null || true
    phase=parlavent
    if [ -n "$pv" ] && [ -e "/proc/$pv" ]; then
      proc_status_kb "$pv" VmHWM
      [ -z "$status_kb" ] || hwm=$status_kb
      current_phase "$pv"
    fi
    t=${EPOCHREALTIME/./}
    # Ten seconds into the longest recording's recognition, a key check.
    # (Not in a run whose steps are timed: its calls would mix with them.)
    if [ "$mp3" = "$longest_mp3" ] && [ "$phase" = recognize ] &&
      [ -z "$checker" ] && [ "$trace_steps" != 1 ]; then
      recognizing_since=${recognizing_since:-$t}
      if [ $((t - recognizing_since)) -ge 10000000 ]; then
        key_check "$url" "$key" >"$work/key_check.txt" &
        checker=$!
      fi
    fi
    phase_us[$phase]=$((${phase_us[$phase]:-0} + t - last))
    last=$t
    sleep 0.2
  done
  wait "$timer" || status=$?
  e2e_seconds=$(elapsed "$started" "$(now)")
  [ -z "$checker" ] || wait "$checker" || true

  proc_status_kb "$service_pid" VmHWM
  e2e_service_kb=$status_kb
  service_ticks "$service_pid"
  e2e_service_cpu=$(awk -v a="$idle_ticks" -v b="$ticks" -v k="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f", (b - a) / k }')
  stop_offline_services
  e2e_service_exit=$service_status

  e2e_parlavent_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' \
    "$scope/time.txt")
  e2e_parlavent_cpu=$(awk -F': ' '/User time|System time/ { s += $2 }
    END { printf "%.1f", s }' "$scope/time.txt")
  e2e_status=$status
  e2e_parlavent_own_kb=${hwm:-0}
  # The step a sample saw gets the time since the sample before it.
  e2e_phases=""
  local name
  for name in sox mp3splt recognize translate synthesize parlavent \
    "${!phase_us[@]}"; do
    [ -n "${phase_us[$name]:-}" ] || continue
    e2e_phases+=$(awk -v n="$name" -v u="${phase_us[$name]}" \
      'BEGIN { printf "%s %.1f s, ", n, u / 1e6 }')
    unset "phase_us[$name]"
  done
  e2e_phases=${e2e_phases%, }
  e2e_steps=""
  [ "$trace_steps" != 1 ] ||
    e2e_steps=$(step_times "$scope/steps.log" "$scope/services.log" \
      "$e2e_seconds")
  if [ "$status" -ne 0 ]; then
    echo "Parlavent ended with status $status:" >&2
    cat "$scope/parlavent.out" >&2
  fi
  rm -rf "$scope"
  scope=""

  # The result: one MP3, or numbered pieces for a very long input.
  local stem piece d
  name=$(basename "$mp3")
  stem=${name%.*}
  e2e_output_seconds=0
  e2e_valid=no
  for piece in "$out/${stem}_Es.mp3" "$out/${stem}"_Es_*.mp3; do
    [ -s "$piece" ] || continue
    d=$(duration "$piece") || { e2e_valid=no; break; }
    e2e_output_seconds=$(awk -v a="$e2e_output_seconds" -v b="$d" \
      'BEGIN { printf "%.1f", a + b }')
    e2e_valid=yes
  done
  if [ "$e2e_valid" = yes ] && [ "$status" -ne 0 ]; then e2e_valid=no; fi
}

# The same engines run directly, one after another; sets seq_* results.
sequential() {
  local mp3=$1 dir=$2 t0 t1 t2 t3 t4 t5
  if [ -n "$whisper_model" ]; then
    seq_seconds=- seq_steps="" seq_cpu=- seq_words=- seq_output_seconds=-
    return
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # Each engine also logs its processor seconds (user + system).
  local cpu=(/usr/bin/time -a -o "$dir/cpu.txt" -f '%U %S')
  t0=$(now)
  "${cpu[@]}" sox "$mp3" -r 16000 -c 1 -b 16 "$dir/english.wav"
  t1=$(now)
  "${cpu[@]}" pocketsphinx_continuous -infile "$dir/english.wav" \
    "${decoder_args[@]}" -logfn /dev/null >"$dir/english.txt"
  t2=$(now)
  "${cpu[@]}" apertium eng-spa "$dir/english.txt" "$dir/spanish.txt"
  t3=$(now)
  "${cpu[@]}" espeak-ng -v "$spanish_voice" -f "$dir/spanish.txt" \
    -w "$dir/spanish.wav"
  t4=$(now)
  "${cpu[@]}" lame --quiet -m m -b "$mp3_kbps" -q 7 "$dir/spanish.wav" \
    "$dir/spanish.mp3"
  t5=$(now)
  rm -f "$dir/english.wav" "$dir/spanish.wav"
  seq_seconds=$(elapsed "$t0" "$t5")
  seq_steps="sox $(elapsed "$t0" "$t1") s, pocketsphinx $(elapsed "$t1" "$t2") s,"
  seq_steps+=" apertium $(elapsed "$t2" "$t3") s, espeak-ng $(elapsed "$t3" "$t4") s,"
  seq_steps+=" lame $(elapsed "$t4" "$t5") s"
  seq_cpu=$(awk '{ s += $1 + $2 } END { printf "%.1f", s }' "$dir/cpu.txt")
  seq_words=$(wc -w <"$dir/english.txt")
  seq_output_seconds=$(printf '%.1f' "$(duration "$dir/spanish.mp3" || echo 0)")
}

mb() { awk -v k="${1:-0}" 'BEGIN { printf "%.1f", k / 1024 }'; }
verdict() { if [ "$1" = 1 ]; then printf yes; else printf NO; fi; }

longest=0
for seconds in $lengths; do
  [ "$seconds" -gt "$longest" ] && longest=$seconds
done

trace_steps=0
rows=()
notes=()
first_own=""
last_own=""
read -r load _ </proc/loadavg
# The key check runs during the 20-minute recording, or the longest there is.
key_seconds=$longest
for seconds in $lengths; do
  [ "$seconds" -ne 1200 ] || key_seconds=1200
done
longest_mp3=$work/recordings/english_${key_seconds}s.mp3
declare -A service_peak_kb=()
echo "Working in $work (Parlavent and services from $build)"
for seconds in $lengths; do
  mp3=$work/recordings/english_${seconds}s.mp3
  echo "== about $seconds s: making the recording..."
  bash "$root/bench/make_long_recording.sh" "$seconds" "$mp3"
  audio=$(printf '%.1f' "$(duration "$mp3")")
  for attempt in 1 2; do
    read -r load_before _ </proc/loadavg
    echo "   end to end (load average $load_before)..."
    end_to_end "$mp3" "$work/out/e2e_${seconds}s"
    echo "   sequential engines..."
    sequential "$mp3" "$work/out/sequential_${seconds}s"
    read -r load_after _ </proc/loadavg

    rtf=$(awk -v a="$e2e_seconds" -v b="$audio" 'BEGIN { printf "%.3f", a / b }')
    ratio=- ratio_verdict=- rtf_goal=-
    if [ -z "$whisper_model" ]; then
      ratio=$(awk -v a="$e2e_seconds" -v b="$seq_seconds" \
        'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
      ratio_verdict=$(verdict "$(awk -v r="$ratio" 'BEGIN { print (r <= 0.6) ? 1 : 0 }')")
      if [ "$seconds" -ge 1000 ] && [ "$seconds" -le 1500 ]; then
        rtf_goal=$(verdict "$(awk -v r="$rtf" 'BEGIN { print (r <= 0.05) ? 1 : 0 }')")
      fi
    fi
    service_peak_kb[$seconds]=$e2e_service_kb
    [ -n "$first_own" ] || first_own=$e2e_parlavent_own_kb
    last_own=$e2e_parlavent_own_kb
    rows+=("$(printf '%-10s %8s %8s %8s %6s %3s %7s %3s %9s %9s %9s %6s %6s %6s' \
      "${seconds}s" "$audio" "$e2e_seconds" "$seq_seconds" "$ratio" \
      "$ratio_verdict" "$rtf" "$rtf_goal" "$(mb "$e2e_parlavent_kb")" \
      "$(mb "$e2e_parlavent_own_kb")" "$(mb "$e2e_service_kb")" "$e2e_valid" \
      "$load_before" "$load_after")")
    notes+=("${seconds}s: end to end: Parlavent exit ${e2e_status}, CPU ${e2e_parlavent_cpu} s (with its tools); ${e2e_phases}; service start ${e2e_service_start} s, service CPU ${e2e_service_cpu} s after start, service exit ${e2e_service_exit}; Spanish ${e2e_output_seconds} s from ${audio} s of English")
    [ -z "$seq_steps" ] ||
      notes+=("${seconds}s: sequential: ${seq_steps}; CPU ${seq_cpu} s; ${seq_words} words recognized; Spanish ${seq_output_seconds} s")
    if [ "$mp3" = "$longest_mp3" ] && [ -s "$work/key_check.txt" ]; then
      check=$(cat "$work/key_check.txt")
      notes+=("${seconds}s: key check during recognition: ${check} s (goal <= 3 s: $(verdict "$(awk -v c="$check" 'BEGIN { print (c <= 3) ? 1 : 0 }')"))")
    fi
    if [ -n "$kinds" ]; then
      watson_seconds=$e2e_seconds
      echo "   end to end through the $kinds routes..."
      settings_kinds=$kinds
      end_to_end "$mp3" "$work/out/e2e_kinds_${seconds}s"
      settings_kinds=""
      kinds_ratio=$(awk -v a="$e2e_seconds" -v b="$watson_seconds" \
        'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')
      kinds_verdict=$(verdict "$(awk -v r="$kinds_ratio" 'BEGIN { print (r <= 1.05) ? 1 : 0 }')")
      notes+=("${seconds}s: through $kinds: ${e2e_seconds} s (result valid: ${e2e_valid}, Parlavent exit ${e2e_status}) against ${watson_seconds} s through the Watson routes (ratio ${kinds_ratio}, goal <= 1.05: ${kinds_verdict}); ${e2e_phases}; Spanish ${e2e_output_seconds} s")
    fi
    # A short recording's steps, in a run of their own: the tools run
    # through timing wrappers, which cost a few milliseconds each.
    if [ "$seconds" -le 120 ]; then
      echo "   end to end once more, each step timed..."
      trace_steps=1
      end_to_end "$mp3" "$work/out/e2e_steps_${seconds}s"
      trace_steps=0
      notes+=("${seconds}s: steps: ${e2e_steps} (end to end ${e2e_seconds} s, result valid: ${e2e_valid})")
    fi
    # A busy machine skews the figures: measure once more.
    if [ "$attempt" = 1 ] && awk -v l="$load_before" 'BEGIN { exit !(l > 0.5) }'; then
      echo "   load average $load_before is above 0.5: once more"
      continue
    fi
    break
  done
done

# Flat: the longest recording's peak within 10 % (at least 5 MB) of the
# shortest's.
flat=$(awk -v a="$first_own" -v b="$last_own" \
  'BEGIN { d = b - a; m = a * 0.10; if (m < 5120) m = 5120; print (d <= m) ? 1 : 0 }')

echo
echo "Offline conversion benchmark ($(nproc) cores; load average at start: $load)"
echo "Recognizer: $recognizer"
printf '%-10s %8s %8s %8s %6s %3s %7s %3s %9s %9s %9s %6s %6s %6s\n' \
  recording audio_s e2e_s seq_s ratio ok rtf ok pv_tree pv_own svc_peak valid \
  load0 load1
printf '%-10s %8s %8s %8s %6s %3s %7s %3s %9s %9s %9s %6s %6s %6s\n' \
  "" "" "" "" "<=0.6" "" "<=0.05" "" MB MB MB "" "" ""
printf '%s\n' "${rows[@]}"
echo "Parlavent's own peak flat in the length: $(verdict "$flat")" \
  "($(mb "$first_own") MB -> $(mb "$last_own") MB)"
if [ -n "${service_peak_kb[1200]:-}" ]; then
  p20=${service_peak_kb[1200]}
  echo "Service peak at 20 minutes: $(mb "$p20") MB (goal <= 350 MB:" \
    "$(verdict "$(awk -v k="$p20" 'BEGIN { print (k <= 350 * 1024) ? 1 : 0 }')"))"
  if [ -n "${service_peak_kb[4800]:-}" ]; then
    p80=${service_peak_kb[4800]}
    echo "Service peak at 80 minutes: $(mb "$p80") MB (goal within 15 % of" \
      "the 20-minute peak: $(verdict "$(awk -v a="$p20" -v b="$p80" \
        'BEGIN { print (b <= a * 1.15) ? 1 : 0 }')"))"
  fi
fi
echo
printf '%s\n' "${notes[@]}"
