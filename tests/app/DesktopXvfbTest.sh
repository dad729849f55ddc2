#!/usr/bin/env bash
# The real nax2wav on a virtual 1280x1024 X screen with a window manager:
# the help window opens beside the main window and on the screen; at twice
# the scale (QT_SCALE_FACTOR=2) the window widened for a batch of the files
# given on the command line, the help window and the open dialog all stay
# on the screen; the window manager is told the window cannot be
# maximised. Pictures of the screen go to the screenshot folder.
# Usage: DesktopXvfbTest.sh <nax2wav binary> <sample folder> <screenshot folder>
# Exit 77 (skipped) when a tool is missing, unless NAX_REQUIRE_ORACLES is set.
set -u
bin=$1
samples=$2
shots=$3

missing() {
  if [ -n "${NAX_REQUIRE_ORACLES:-}" ]; then
    echo "FAIL: $1 is required but not installed"
    exit 1
  fi
  echo "SKIP: $1 not installed"
  exit 77
}
for tool in xvfb-run xdotool xprop openbox ffmpeg; do
  command -v $tool >/dev/null 2>&1 || missing $tool
done

if [ -z "${NAX_XVFB_INNER:-}" ]; then
  export NAX_XVFB_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -s "$scratch/out.txt" ] && cat "$scratch/out.txt"
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/window: /'
  exit 1
}
export HOME=$scratch NAX2WAV_WINDIR=$scratch QT_QPA_PLATFORM=xcb
unset WINEPREFIX
mkdir -p "$shots" "$scratch/audio"
cp "$samples"/* "$scratch/audio/"
cp "$scratch/audio/CHIME.TRK" "$scratch/audio/SECOND.TRK"

openbox --config-file /dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "the window manager did not start"

screen_w=1280
screen_h=1024

shot() {
  sleep 0.7
  ffmpeg -loglevel error -y -f x11grab -video_size ${screen_w}x${screen_h} -i "$DISPLAY" -frames:v 1 "$shots/$1.png" ||
    echo "no screenshot $1"
  echo "screenshot $shots/$1.png"
}

# The frame of a window (decorations included), as X, Y, W, H.
frame_of() {
  local id=$1 extents
  eval "$(xdotool getwindowgeometry --shell "$id")"
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  local l=0 r=0 t=0 b=0
  [ -n "$extents" ] && IFS=, read -r l r t b <<<"$extents"
  FX=$((X - l)); FY=$((Y - t)); FW=$((WIDTH + l + r)); FH=$((HEIGHT + t + b))
}

on_screen() { # name
  [ "$FX" -ge 0 ] && [ "$FY" -ge 0 ] && [ $((FX + FW)) -le $screen_w ] && [ $((FY + FH)) -le $screen_h ] ||
    fail "$1 at ${FX},${FY} ${FW}x${FH} is not within the ${screen_w}x${screen_h} screen"
  echo "$1: ${FX},${FY} ${FW}x${FH}"
}

wait_window() { # title regex
  timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

start() { # scale, arguments...
  local scale=$1
  shift
  QT_SCALE_FACTOR=$scale "$bin" "$@" >>"$scratch/out.txt" 2>&1 &
  app=$!
  pids+=($app)
  main=$(wait_window '^NAX to Wave Converter$')
  [ -n "$main" ] || fail "no main window at scale $scale"
  sleep 0.5
}

stop() {
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
}

help_beside() { # scale
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.3
  xdotool key --clearmodifiers F1
  local help
  help=$(wait_window '^NAX2WAV Help')
  [ -n "$help" ] || fail "F1 opened no help window at scale $1"
  sleep 0.5
  frame_of "$main"
  local mx=$FX mw=$FW
  frame_of "$help"
  on_screen "help window at ${1}x"
  if [ $((mx + mw + FW)) -le $screen_w ] || [ $((mx - FW)) -ge 0 ]; then
    # There was room on one side: it is there, not over the main window.
    [ "$FX" -ge $((mx + mw)) ] || [ $((FX + FW)) -le "$mx" ] ||
      fail "help window at x=$FX overlaps the main window ($mx..$((mx + mw)))"
  fi
}

# 1x: the help window beside the main window; no maximising.
start 1
frame_of "$main"
on_screen "main window at 1x"
actions=$(xprop -id "$main" _NET_WM_ALLOWED_ACTIONS)
case "$actions" in *MAXIMIZE*) fail "the window manager offers to maximise: $actions" ;; esac
motif=$(xprop -id "$main" _MOTIF_WM_HINTS | sed -n 's/.*= *//p' | tr -d ' ')
IFS=, read -r mflags mfunctions mdecorations _ <<<"$motif"
[ $((mfunctions & 0x10)) -eq 0 ] && [ $((mdecorations & 0x40)) -eq 0 ] ||
  fail "the window asks for a maximise button or function (_MOTIF_WM_HINTS $motif)"
help_beside 1
shot help-1x
stop

# 2x: two tracks on the command line make a batch; the question before the
# start shows the widened window.
start 2 "$scratch/audio/CHIME.TRK" "$scratch/audio/SECOND.TRK"
ready=$(wait_window '^Information$')
[ -n "$ready" ] || fail "no question before the batch at 2x"
sleep 0.5
frame_of "$main"
on_screen "batch window at 2x"
[ "$WIDTH" -ge $((2 * 581 - 4)) ] || fail "the batch column is not shown (width $WIDTH)"
frame_of "$ready"
on_screen "batch question at 2x"
shot batch-2x
xdotool windowactivate --sync "$ready" 2>/dev/null
xdotool key --clearmodifiers Escape
sleep 0.5
help_beside 2
shot help-2x
xdotool key --clearmodifiers Escape
xdotool windowactivate --sync "$main" 2>/dev/null
sleep 0.3
xdotool key --clearmodifiers ctrl+F3
open=$(wait_window '^Open Track or Wave$')
[ -n "$open" ] || fail "no open dialog at 2x"
frame_of "$open"
on_screen "open dialog at 2x"
shot open-2x
xdotool key --clearmodifiers Escape
stop
echo "all windows on the screen"
exit 0
