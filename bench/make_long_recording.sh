#!/usr/bin/env bash
# Makes a long English speech recording as a mono MP3: plain sentences read
# in turn by several voices (espeak-ng's American, British and female
# variants, festival's kal and slt voices where festival is installed, and
# flite's kal, slt, awb and rms) with a short pause after each, until the
# wanted length is reached. The same arguments always give
# the same file; a file that already exists is kept.
#
#   bash bench/make_long_recording.sh SECONDS OUT.mp3
#
# Needs espeak-ng, flite and sox with MP3 support; festival is optional. Spoken sentences are cached as raw
# audio in a "segments" folder beside OUT.mp3, shared by every length.
set -euo pipefail

if [ $# -ne 2 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
  echo "Usage: $0 SECONDS OUT.mp3" >&2
  exit 2
fi
seconds=$1
out=$2
[ -s "$out" ] && exit 0

sentences=(
  "The weather today is cold in the morning and warm in the afternoon."
  "Our family lives in a small house near the river."
  "Please close the door when you leave the office."
  "The train to the city leaves at eight o'clock every morning."
  "We bought fresh bread and some fruit at the market."
  "My brother works at the hospital on the other side of town."
  "The children played in the park until it was dark."
  "She reads a book every night before she goes to sleep."
  "The meeting will start after lunch in the large room."
  "He called his mother to tell her about the new job."
  "There is a long line of cars on the road this evening."
  "The teacher asked the students to write a short story."
  "We will travel to the mountains for a week in the summer."
  "The store on the corner sells coffee, milk and newspapers."
  "It rained all day, so we stayed at home and watched a movie."
  "The doctor said that I should drink more water."
  "Our team finished the project two days before the deadline."
  "The old bridge across the river was built many years ago."
  "I would like a cup of tea with a little sugar, please."
  "The dog waited by the window for its owner to come home."
  "They opened a new restaurant in the center of the city."
  "The museum is free for everyone on the first day of the month."
  "My sister plays the piano and sings in a small group."
  "The price of food has gone up since last year."
  "We need to buy a new table for the kitchen."
  "The bus was late because of the snow on the streets."
  "He wants to learn how to cook for his friends."
  "The garden is full of flowers in the spring."
  "Please send me the report by the end of the week."
  "The airport is about thirty minutes from the hotel by taxi."
  "Our neighbors have three children and two cats."
  "The library closes at six o'clock on Saturday."
  "I left my phone in the car this morning."
  "The company will hire ten new workers next month."
  "She walked along the beach and looked at the sea."
  "The students are going to visit the science museum tomorrow."
  "We painted the walls of the living room white."
  "The game was very exciting until the last minute."
  "He forgot to bring his umbrella and got wet in the rain."
  "The new school has a big library and a swimming pool."
)
voices=(espeak:en-us flite:kal espeak:en-gb-x-rp flite:slt espeak:en-us+f3
  flite:awb flite:rms)
if command -v text2wave >/dev/null; then
  for v in voice_kal_diphone voice_cmu_us_slt_arctic_hts; do
    if compgen -G "/usr/share/festival/voices/*/${v#voice_}" >/dev/null; then
      voices+=("festival:$v")
    fi
  done
fi
rate=16000
pause=0.4

segments="$(dirname "$out")/segments"
mkdir -p "$segments"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One spoken sentence as raw 16-bit 16 kHz mono audio, pause included; all
# segments share that format, so joining them is plain concatenation.
segment() {
  local index=$1 voice=$2 raw
  printf -v raw '%s/%02d_%s.raw' "$segments" "$index" "${voice//[:+]/_}"
  if [ ! -s "$raw" ]; then
    case $voice in
    espeak:*) espeak-ng -v "${voice#espeak:}" -w "$work/s.wav" \
      "${sentences[$index]}" ;;
    festival:*) printf '%s\n' "${sentences[$index]}" |
      text2wave -eval "(${voice#festival:})" -o "$work/s.wav" ;;
    *) flite -voice "${voice#flite:}" -t "${sentences[$index]}" \
      -o "$work/s.wav" ;;
    esac
    sox -R "$work/s.wav" -t raw -e signed-integer -b 16 -c 1 -r "$rate" \
      "$work/s.raw" pad 0 "$pause"
    mv "$work/s.raw" "$raw"
  fi
  printf '%s\n' "$raw"
}

wanted_bytes=$((seconds * rate * 2))
total=0
i=0
count=${#sentences[@]}
: >"$work/list"
while [ "$total" -lt "$wanted_bytes" ]; do
  # Each round through the sentences shifts the voices, so every sentence
  # is heard in every voice.
  index=$((i % count))
  voice=${voices[$(((i + i / count) % ${#voices[@]}))]}
  raw=$(segment "$index" "$voice")
  printf '%s\n' "$raw" >>"$work/list"
  total=$((total + $(stat -c %s "$raw")))
  i=$((i + 1))
done

while IFS= read -r raw; do cat "$raw"; done <"$work/list" >"$work/all.raw"
mkdir -p "$(dirname "$out")"
sox -R -t raw -e signed-integer -b 16 -c 1 -r "$rate" "$work/all.raw" \
  -C 32 "$work/out.mp3"
mv "$work/out.mp3" "$out"
