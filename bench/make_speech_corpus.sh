#!/usr/bin/env bash
# Makes a small English recognition corpus from Debian packages only: one
# 16 kHz mono FLAC per voice (the sentences read one after another with a
# pause between them, as the program would send a recording) and beside it
# the script it reads (VOICE.txt).
#
#   bash bench/make_speech_corpus.sh OUTDIR
#
# Voices: espeak-ng's English voices and variants, festival's English voices
# (festvox-kallpc16k, festvox-kdlpc16k, festvox-us-slt-hts), flite's four
# voices (the regression set the service was first tuned on), and real
# human speech with a transcript: the recorded telephone prompts of
# asterisk-core-sounds-en-wav (8 kHz) and alsa-utils' channel test words
# (48 kHz). A voice whose package is missing is left out with a note. A
# file that already exists is kept.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "Usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Everyday sentences, none from the samples or the benchmark recording;
# some carry the pronoun I, days and months, which translation needs cased.
sentences=(
  "I will see you on Monday at the station."
  "My daughter was born in April and she is now six years old."
  "Could you tell me where the nearest bank is?"
  "The shop is closed on Sunday but open every other day."
  "I think we should leave before the traffic gets worse."
  "Our holiday in August was the best we have ever had."
  "Please turn off the lights when you go to bed."
  "The soup is too hot, so let it cool for a minute."
  "We are meeting our friends for dinner on Friday evening."
  "I lost my keys somewhere between the car and the office."
  "The river was frozen for most of January."
  "Can you help me carry these boxes upstairs?"
)
pause=0.6

# join NAME FILE...: each file at 16 kHz mono with a pause after it, joined
# into OUTDIR/NAME.flac.
join_to_flac() {
  local name=$1 i=0 f
  shift
  local parts=()
  for f in "$@"; do
    sox -R "$f" -r 16000 -c 1 -b 16 "$work/part_$i.wav" pad 0 "$pause" \
      rate 16k
    parts+=("$work/part_$i.wav")
    i=$((i + 1))
  done
  sox -R "${parts[@]}" "$out/$name.flac"
  rm -f "${parts[@]}"
}

script_text() { printf '%s\n' "${sentences[@]}"; }

# make_voice NAME COMMAND...: COMMAND TEXT WAV speaks one sentence.
make_voice() {
  local name=$1
  shift
  [ -s "$out/$name.flac" ] && return 0
  local files=() i=0 s
  for s in "${sentences[@]}"; do
    "$@" "$s" "$work/s_$i.wav" || { echo "skipped $name" >&2; return 0; }
    files+=("$work/s_$i.wav")
    i=$((i + 1))
  done
  join_to_flac "$name" "${files[@]}"
  script_text >"$out/$name.txt"
  rm -f "${files[@]}"
  echo "made $name"
}

espeak_say() { espeak-ng -v "$voice" -w "$2" "$1"; }
festival_say() {
  printf '%s\n' "$1" | text2wave -eval "($voice)" -o "$2" 2>/dev/null
}
flite_say() { flite -voice "$voice" -t "$1" -o "$2"; }

if command -v espeak-ng >/dev/null; then
  for voice in en-us en-gb-x-rp en-gb-scotland en-029 en-us+f3 en-gb+m4; do
    make_voice "espeak_${voice//[+-]/_}" espeak_say
  done
fi
if command -v text2wave >/dev/null; then
  for voice in voice_kal_diphone voice_ked_diphone \
    voice_cmu_us_slt_arctic_hts; do
    make_voice "festival_${voice#voice_}" festival_say
  done
else
  echo "festival is missing: no festival voices" >&2
fi
if command -v flite >/dev/null; then
  for voice in kal slt awb rms; do
    make_voice "flite_$voice" flite_say
  done
fi

# Real speech: telephone prompts (8 kHz) read by a human; their
# transcripts are in the package's core-sounds-en.txt.
prompts=/usr/share/asterisk/sounds/en_US_f_Allison
index=/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz
if [ ! -s "$out/human_telephone.flac" ] && [ -d "$prompts" ] &&
  [ -s "$index" ]; then
  files=()
  : >"$work/telephone.txt"
  # Whole sentences only (no "..." fragments), a fixed choice.
  for name in vm-intro vm-nomore vm-goodbye vm-passcode vm-incorrect \
    vm-isunavail vm-theperson conf-getpin conf-onlyperson \
    agent-alreadyon pbx-invalid queue-thankyou privacy-unident \
    demo-echotest demo-thanks tt-weasels; do
    [ -s "$prompts/$name.wav" ] || continue
    text=$(zcat "$index" | sed -n "s/^$name: //p" | head -n1 | sed "s/ *([^)]*)//g")
    case $text in "" | *...*) continue ;; esac
    files+=("$prompts/$name.wav")
    printf '%s\n' "$text" >>"$work/telephone.txt"
  done
  if [ ${#files[@]} -gt 0 ]; then
    join_to_flac human_telephone "${files[@]}"
    mv "$work/telephone.txt" "$out/human_telephone.txt"
    echo "made human_telephone"
  fi
fi
# Real speech at 48 kHz: alsa-utils' speaker test words, named by what they
# say.
sounds=/usr/share/sounds/alsa
if [ ! -s "$out/human_channels.flac" ] && [ -d "$sounds" ]; then
  files=()
  : >"$work/channels.txt"
  for f in "$sounds"/Front_*.wav "$sounds"/Rear_*.wav "$sounds"/Side_*.wav; do
    [ -s "$f" ] || continue
    files+=("$f")
    basename "$f" .wav | tr '_' ' ' >>"$work/channels.txt"
  done
  if [ ${#files[@]} -gt 0 ]; then
    join_to_flac human_channels "${files[@]}"
    mv "$work/channels.txt" "$out/human_channels.txt"
    echo "made human_channels"
  fi
fi
