#!/usr/bin/env bash
# Starts the real nax2wav with --browse on a small tree on a virtual X
# server, checks that the archive window appears with its caption and
# keeps a picture of it.
# Usage: XvfbBrowseTest.sh <nax2wav binary> <source dir> <picture.png>.
# Exit 77 (skipped) when xvfb-run, xdotool or ffmpeg is missing, unless
# NAX_REQUIRE_ORACLES is set.
set -u
bin=$1
src=$2
picture=$3

missing() {
  if [ -n "${NAX_REQUIRE_ORACLES:-}" ]; then
    echo "FAIL: $1 is required but not installed"
    exit 1
  fi
  echo "SKIP: $1 not installed"
  exit 77
}
fail() {
  echo "FAIL: $*"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

for p in xvfb-run xdotool ffmpeg; do
  command -v $p >/dev/null 2>&1 || missing $p
done

if [ -z "${NAX_XVFB_INNER:-}" ]; then
  export NAX_XVFB_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch NAX2WAV_WINDIR=$scratch QT_QPA_PLATFORM=xcb

# A sound track, a part of it around a silence entry, a damaged copy
# without its level file, and a track whose fragment is missing.
tree=$scratch/archive
mkdir -p "$tree/box1" "$tree/box2/tapes"
cp "$src/data/sample/AF000001.MPP" "$src/data/sample/AF000001.LVL" "$src/data/sample/CHIME.TRK" "$tree/box1/"
printf '%s' 'A-IO=5 Track{0 ""=5 Stack{1 3 [=8 Fragment{8 "AF000001"80 20 }c2 {0 ""60 0 }c2 {8 "AF000001"60 150 }]}c1 {0 0 []}44 0 ""0 }' >"$tree/box1/PART.TRK"
cp "$src/data/sample/AF000001.MPP" "$src/data/sample/CHIME.TRK" "$tree/box2/"
printf '\000' | dd of="$tree/box2/AF000001.MPP" bs=1 seek=$((2 + 420 * 120)) conv=notrunc status=none
sed 's/AF000001/AF000009/' "$src/data/sample/CHIME.TRK" >"$tree/box2/tapes/LOST.TRK"

"$bin" --browse "$tree" >"$scratch/out.txt" 2>&1 &
pid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^NAX Archive - $tree\$" 2>/dev/null | head -n 1)
[ -n "$wid" ] || { cat "$scratch/out.txt"; fail "no window titled \"NAX Archive - $tree\" appeared"; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "window $wid: ${WIDTH}x${HEIGHT} at $X,$Y"
[ "$WIDTH" -ge 600 ] && [ "$HEIGHT" -ge 400 ] || fail "window of ${WIDTH}x${HEIGHT} is too small"

# The checks run in the background; give them a moment, then take the picture.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
sleep 2
mkdir -p "$(dirname "$picture")"
ffmpeg -loglevel error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 "$picture" ||
  fail "no picture taken"
echo "picture in $picture"

kill -0 "$pid" 2>/dev/null || { cat "$scratch/out.txt"; fail "nax2wav ended by itself"; }
kill "$pid"
wait "$pid" 2>/dev/null
exit 0
