#!/usr/bin/env bash
# Makes the MP3 fixtures of the decoder tests with sox and lame (no Info frame,
# no tags), one second each unless said otherwise, and the WAV fixtures of the
# XMix WAV codec. Run from anywhere; the files
# land beside this script. Needs sox, lame and python3 (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A sweeping tone, different on each side, with a little pink noise; loud, so
# that 16-bit rounding stays far below the signal.
tone() {  # rate channels seconds out
  if [ "$2" = 2 ]; then
    sox -n -r "$1" -c 2 -b 16 "$tmp/t.wav" synth "$3" sine 220-880 sine 330-1320 vol 0.8
  else
    sox -n -r "$1" -c 1 -b 16 "$tmp/t.wav" synth "$3" sine 220-1760 vol 0.8
  fi
  sox -n -r "$1" -c "$2" -b 16 "$tmp/n.wav" synth "$3" pinknoise vol 0.15
  sox -m -v 1 "$tmp/t.wav" -v 1 "$tmp/n.wav" "$4"
}

enc() {  # wav out lame-options...
  local in=$1 out=$2
  shift 2
  lame -t --quiet --nohist "$@" "$in" "$out"
}

tone 44100 2 1 "$tmp/s44.wav"
tone 48000 2 1 "$tmp/s48.wav"
tone 32000 2 1 "$tmp/s32.wav"
tone 44100 1 1 "$tmp/m44.wav"
tone 22050 2 1 "$tmp/s22.wav"
tone 24000 1 1 "$tmp/m24.wav"
tone 11025 2 1 "$tmp/s11.wav"
tone 8000 1 1 "$tmp/m8.wav"
# Noise bursts after silence: the attacks switch to short blocks.
sox -n -r 44100 -c 2 -b 16 "$tmp/burst.wav" synth 0.08 square 700 vol 0.7 pad 0.12 0.1 repeat 3 2>/dev/null

enc "$tmp/s44.wav" joint44.mp3 -b 128 --cbr -m j
enc "$tmp/s48.wav" stereo48.mp3 -b 160 --cbr -m s
enc "$tmp/s32.wav" joint32.mp3 -b 96 --cbr -m j
enc "$tmp/m44.wav" mono44.mp3 -b 64 --cbr -m m
enc "$tmp/s44.wav" crc320.mp3 -b 320 --cbr -m s -p
enc "$tmp/s44.wav" vbr44.mp3 -V 2 -m j
enc "$tmp/s22.wav" mpeg2_22.mp3 -b 64 --cbr -m j
enc "$tmp/m24.wav" mpeg2_24.mp3 -b 48 --cbr -m m -p
enc "$tmp/s11.wav" mpeg25_11.mp3 -b 32 --cbr -m j
enc "$tmp/m8.wav" mpeg25_8.mp3 -b 16 --cbr -m m
enc "$tmp/burst.wav" short44.mp3 -b 128 --cbr -m j
# A plain 440 Hz sine for the sound device and the recording check; its WAV
# stays beside it as the reference before encoding.
sox -n -r 48000 -c 1 -b 16 sine48.wav synth 1 sine 440 vol 0.5
enc sine48.wav sine48.mp3 -b 128 --cbr -m m

# Intensity stereo: copies of the joint-stereo frames with mode-extension bit 0
# set (lame never writes it).
for pair in "joint44.mp3 intensity44.mp3" "short44.mp3 intensity_short44.mp3"; do
python3 - $pair <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
rates = [44100, 48000, 32000]
kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
i = 0
while i + 4 <= len(data):
    if data[i] == 0xFF and data[i + 1] & 0xE0 == 0xE0:
        b = data[i + 2]
        length = kbps[b >> 4] * 144000 // rates[(b >> 2) & 3] + ((b >> 1) & 1)
        if (data[i + 3] >> 6) == 1:
            data[i + 3] |= 0x10
        i += length
    else:
        i += 1
open(sys.argv[2], "wb").write(data)
PY
done
# WAV fixtures of the XMix WAV codec, a few hundredths of a second each:
# unsigned 8-bit, 24-bit (sox writes it extensible), 32- and 64-bit float, a
# four-channel extensible 16-bit file, and IMA ADPCM (a tone with noise, then
# full-scale noise and silence so that the step index walks its whole range;
# and a stereo tone) with sox's own decoding of each as raw 16-bit samples.
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer wav_pcm8.wav synth 0.05 sine 440 vol 0.8
sox -n -r 8000 -c 2 -b 24 wav_pcm24.wav synth 0.05 sine 440 sine 660 vol 0.8
sox -n -r 8000 -c 1 -b 32 -e floating-point wav_float32.wav synth 0.05 sine 440 vol 0.8
sox -n -r 8000 -c 1 -b 64 -e floating-point wav_float64.wav synth 0.01 sine 440
sox -n -r 8000 -c 4 -b 16 wav_ext16.wav synth 0.02 sine 440
sox -n -r 22050 -c 1 -b 16 "$tmp/t.wav" synth 0.25 sine 440 whitenoise vol 0.7
sox -n -r 22050 -c 1 -b 16 "$tmp/n.wav" synth 0.1 whitenoise vol 1.0
sox "$tmp/t.wav" "$tmp/n.wav" "$tmp/ima.wav" pad 0 0.1
sox "$tmp/ima.wav" -e ima-adpcm wav_ima_mono.wav
sox wav_ima_mono.wav -e signed-integer -b 16 -t raw wav_ima_mono.s16
sox -n -r 8000 -c 2 -b 16 "$tmp/s.wav" synth 0.2 sine 300 sine 500 vol 0.9
sox "$tmp/s.wav" -e ima-adpcm wav_ima_stereo.wav
sox wav_ima_stereo.wav -e signed-integer -b 16 -t raw wav_ima_stereo.s16
ls -l ./*.mp3 ./wav_*
