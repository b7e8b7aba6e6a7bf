#!/usr/bin/env bash
# Makes the English sample recordings in Samples/ and the key-check
# recording test.flac from the scripts in tests/localservices/fixtures/,
# spoken by flite's voices. The results are committed; this script records
# how they were made. Needs flite and sox with MP3 support (install-deps.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixtures="$root/tests/localservices/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name voice rate channels bitrate(kbps): small files, one of them stereo
# so the recognizer's downmix is exercised end to end.
samples=(
  "weather_report rms 16000 1 32"
  "family_home rms 16000 1 32"
  "city_trip slt 44100 2 48"
  "team_meeting rms 22050 1 32"
)

mkdir -p "$root/Samples"
for entry in "${samples[@]}"; do
  read -r name voice rate channels bitrate <<<"$entry"
  flite -voice "$voice" -f "$fixtures/$name.txt" -o "$work/$name.wav"
  sox "$work/$name.wav" -r "$rate" -c "$channels" -C "$bitrate" \
    "$root/Samples/$name.mp3"
  echo "Samples/$name.mp3"
done

flite -voice rms -f "$fixtures/key_check.txt" -o "$work/key_check.wav"
sox "$work/key_check.wav" -r 16000 -c 1 "$root/test.flac"
echo "test.flac"
