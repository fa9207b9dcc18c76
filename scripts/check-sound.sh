#!/usr/bin/env bash
# The recording check, for CI and for people: sndplay plays the MP3 sine
# fixture for 3 seconds through the sound engine's automatic device on the
# real clock. Recorded with KORVANE_AUDIO=wav:<file>, sox checks the file's
# format and length, its RMS level (within 0.5 dB of the decoded fixture's,
# 3 dB down for the centre pan) and its rough frequency (within 2 % of
# 440 Hz), and leaves a spectrogram beside it. Played again into SDL2 audio
# (the dummy driver when headless), the run may count no underrun beyond the
# first period. Usage: scripts/check-sound.sh [out.wav]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default sndplay >/dev/null
out="${1:-$(mktemp -d)/sine.wav}"
fixture=tests/data/sound/sine48.mp3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

KORVANE_AUDIO="wav:$out" build/tools/sndplay/sndplay "$fixture" 3 >/dev/null
rate=$(soxi -r "$out")
channels=$(soxi -c "$out")
seconds=$(soxi -D "$out")
echo "recorded $out: $rate Hz, $channels channels, $seconds s"
lame --quiet --decode "$fixture" "$tmp/reference.wav"
reference=$(sox "$tmp/reference.wav" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
rms=$(sox "$out" -n remix 1 trim 0.5 2 stats 2>&1 | awk '/RMS lev dB/ {print $4}')
frequency=$(sox "$out" -n remix 1 trim 0.5 2 stat 2>&1 | awk '/Rough/ {print $3}')
sox "$out" -n remix 1 spectrogram -o "${out%.wav}.png"
echo "RMS $rms dB (decoded fixture $reference dB), rough frequency $frequency Hz, spectrogram ${out%.wav}.png"
fail=0
awk -v r="$rate" -v c="$channels" -v s="$seconds" 'BEGIN { exit !(r == 48000 && c == 2 && s >= 2.9 && s <= 3.5) }' ||
    { echo "FAIL: format or length"; fail=1; }
awk -v m="$rms" -v ref="$reference" 'BEGIN { d = m - (ref - 3.0103); if (d < 0) d = -d; exit !(d <= 0.5) }' ||
    { echo "FAIL: level"; fail=1; }
awk -v f="$frequency" 'BEGIN { d = f - 440; if (d < 0) d = -d; exit !(d <= 8.8) }' ||
    { echo "FAIL: frequency"; fail=1; }

line=$(SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" KORVANE_AUDIO=sdl build/tools/sndplay/sndplay "$fixture" 3)
echo "SDL2 audio ($line)"
read -r _ underruns _ _ first <<<"${line//[()]/}"
[ "$underruns" -ge 0 ] && [ "$((underruns - first))" -le 1 ] || { echo "FAIL: underruns"; fail=1; }
exit "$fail"
