#!/usr/bin/env bash
# The main job on the shipped sample data.
set -euo pipefail
bin=${1:-build/release/bin}
out=${DEMO_OUT:-build/demo}
rm -rf "$out"; mkdir -p "$out"
cp data/sample/* "$out"/
echo "== The sample track and WAVE file"
"$bin/naxconv" --info "$out"/*.TRK "$out"/*.WAV
