#!/usr/bin/env bash
# Makes the sample files shipped in data/sample/: a WAVE file made by sox and
# a track encoded from another sox signal by our own naxconv.
#   data/make-samples.sh [BIN_DIR]     (default build/release/bin)
# Run from the source tree after a build; needs sox.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/bin}
out=data/sample
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# TONES.WAV: 2 s, 44100 Hz, 16-bit stereo; 440 Hz left, 660 Hz right.
sox -D -r 44100 -n -c 2 -b 16 "$out/TONES.WAV" synth 2 sine 440 sine 660 gain -6 fade 0.05 2 0.05

# CHIME.TRK: two sweeps, 2 s, encoded with the adaptive allocation. The
# fragment is AF000001.MPP (with its level file AF000001.LVL).
sox -D -r 44100 -n -c 2 -b 16 "$tmp/CHIME.WAV" synth 2 sine 220:880 sine 330:1320 gain -9 fade 0.05 2 0.3
"$bin/naxconv" -q --adaptive "$tmp/CHIME.WAV"
rm -f "$out"/CHIME.TRK "$out"/AF0*.MPP "$out"/AF0*.LVL
cp "$tmp/CHIME.TRK" "$tmp/AF000001.MPP" "$tmp/AF000001.LVL" "$out/"
ls -l "$out"
