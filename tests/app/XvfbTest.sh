#!/usr/bin/env bash
# Starts the real nax2wav on a virtual X server, checks that its main window
# appears with its caption and size, and closes it through its File menu
# (Alt+F, then x for E&xit), as a user would.
# Usage: XvfbTest.sh <nax2wav binary>. Exit 77 (skipped) when xvfb-run or
# xdotool is missing, unless NAX_REQUIRE_ORACLES is set. NAX_SCREENSHOT=<png>
# also saves a picture of the screen (needs ffmpeg).
set -u
bin=$1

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

command -v xvfb-run >/dev/null 2>&1 || missing xvfb-run
command -v xdotool >/dev/null 2>&1 || missing xdotool

if [ -z "${NAX_XVFB_INNER:-}" ]; then
  export NAX_XVFB_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch NAX2WAV_WINDIR=$scratch QT_QPA_PLATFORM=xcb
unset WINEPREFIX

"$bin" >"$scratch/out.txt" 2>&1 &
pid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^NAX to Wave Converter$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "no window titled \"NAX to Wave Converter\" appeared"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The form's width of 455 is the client area of 447 pixels plus its frame;
# the client area is 293 pixels high under the menu bar.
[ "$WIDTH" -eq 447 ] || fail "window width $WIDTH, expected 447"
if [ "$HEIGHT" -lt $((293 + 15)) ] || [ "$HEIGHT" -gt $((293 + 45)) ]; then
  fail "window height $HEIGHT, expected 293 plus a menu bar"
fi
echo "window $wid: ${WIDTH}x${HEIGHT}"

if [ -n "${NAX_SCREENSHOT:-}" ] && command -v ffmpeg >/dev/null 2>&1; then
  sleep 1
  ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$DISPLAY" -frames:v 1 "$NAX_SCREENSHOT" ||
    echo "no screenshot"
fi

# Through the menu: give the window the keyboard, open File, choose Exit.
xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
sleep 0.5
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key --clearmodifiers x

for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after File > Exit"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { cat "$scratch/out.txt"; fail "nax2wav ended with status $status"; }
echo "closed through File > Exit"
exit 0
