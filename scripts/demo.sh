#!/usr/bin/env bash
# The main job on the shipped sample data: decode the sample track to a WAVE
# file, encode the sample WAVE file to a new track and decode that back.
#   scripts/demo.sh [BIN_DIR]     (default build/release/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/bin}
naxconv="$(cd "$bin" && pwd)/naxconv"
cd "$root"
out=${DEMO_OUT:-build/demo}
rm -rf "$out"; mkdir -p "$out"
cp data/sample/* "$out"/
cd "$out"

echo "== The shipped sample track and WAVE file"
"$naxconv" --info CHIME.TRK TONES.WAV

echo
echo "== Decoding the sample track CHIME.TRK to a WAVE file"
"$naxconv" CHIME.TRK

echo
echo "== Encoding the sample WAVE file TONES.WAV to a new track, and decoding it back"
"$naxconv" TONES.WAV
"$naxconv" -o TONES-DECODED.WAV TONES.TRK
"$naxconv" --info TONES.TRK TONES-DECODED.WAV

echo
echo "== The files are in $(pwd)/"
ls -l
