#!/usr/bin/env bash
# ThreadSanitizer job: builds, into build-tsan/ with -DPARLAVENT_TSAN=ON, only
# the tests that drive a conversion run across threads (the window's run,
# closing the window mid-run, the settings window's key test, command mode)
# and the programs they start, then runs those tests through CTest. A report
# from a test or from a program it starts fails the job. What the sanitizer
# cannot see in Debian's Qt is in tests/tsan/ (linked into the programs) and
# tests/tsan.supp (Qt's own internals only).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=build-tsan

tests=(
  conversion_run_test window_offline_conversion_test close_during_run_test
  settings_window_test command_mode_conversion_test command_mode_stop_test
  offline_conversion_test
)
# Started by the tests: the window session that close_during_run_test ends,
# the program in command mode and the offline services.
programs=(close_during_run_driver Parlavent parlavent-services)

mkdir -p "$build"
log=$build/configure.log
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPARLAVENT_TSAN=ON >"$log" 2>&1; then
  cat "$log" >&2
  echo "tsan: configuring $build failed (above)." >&2
  exit 1
fi
targets=()
for target in "${tests[@]}" "${programs[@]}"; do
  targets+=(--target "$target")
done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"

# Each process writes its reports to a file of its own here, so a report
# from a child whose output a test swallows is still seen.
reports=$repo/$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# die_after_fork=0: the tests and the program start sox, mp3splt, curl and
# their own helpers from threaded processes. halt_on_error and exitcode: a
# process stops at its first report with status 66, so the test that started
# it fails; the report files catch one whose status nobody checks.
export TSAN_OPTIONS="die_after_fork=0 halt_on_error=1 exitcode=66 \
second_deadlock_stack=1 suppressions=$repo/tests/tsan.supp \
log_path=$reports/report"

regex="^($(
  IFS='|'
  echo "${tests[*]}"
))\$"
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)" -R "$regex") ||
  status=$?

found=("$reports"/report.*)
if [ -e "${found[0]}" ]; then
  for report in "${found[@]}"; do
    echo "==== ThreadSanitizer: $report"
    cat "$report"
  done
  echo "tsan: ThreadSanitizer reported in ${#found[@]} process(es) (above);" \
    "the reports stay in $reports." >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "tsan: the ThreadSanitizer job failed." >&2
fi
exit "$status"
