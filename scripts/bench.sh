#!/usr/bin/env bash
# Speed and memory of naxconv against public programs on the same input:
#  (a) decoding a 10-minute track: naxconv, and the same frames with
#      ffmpeg's float Layer I decoder (one thread) and with mpg123; the
#      same decode to FLAC against WAVE (time and size);
#  (b) encoding a 10-minute WAVE file: naxconv (fixed and adaptive
#      allocation) and twolame at 384 kbit/s;
#  (c) peak memory decoding a 1-minute and a 60-minute track (every core);
#  (e) every core against one thread and the peers: decode, encode, the
#      desktop program's decode against naxconv, and a batch of 16
#      one-minute tracks with -j 8 against -j 1;
#  (f) encoding 10 minutes of 48 kHz 24-bit stereo (converted on the way
#      in) against 10 minutes of 44.1 kHz 16-bit, wall and CPU time;
# then the per-frame Google Benchmark, when it was built.
#
# Usage: scripts/bench.sh [BINDIR]   (default build/release/bin)
# BENCH_ONLY=LETTERS runs only those sections (BENCH_ONLY=f: the conversion
# on the way in alone; BENCH_ONLY=ae: decoding and every core).
# Every time is the best of $BENCH_RUNS runs (default 3). Scratch files go
# to a temporary directory under ${TMPDIR:-/tmp} (about 1 GB for the
# 60-minute decode) and are removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/release/bin}" && pwd)
naxconv=$bin/naxconv
runs=${BENCH_RUNS:-3}
[ -x "$naxconv" ] || { echo "bench: $naxconv not found; build first (make release)" >&2; exit 1; }
for p in sox ffmpeg mpg123 twolame perl python3; do
  command -v "$p" >/dev/null || { echo "bench: $p is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
have_time=0
[ -x /usr/bin/time ] && have_time=1

work=$(mktemp -d "${TMPDIR:-/tmp}/nax-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'echo "bench: failed at line $LINENO" >&2' ERR
cd "$work"

# measure CMD...: runs CMD $runs times, sets $secs to the best elapsed time
# and $rss_kb to the peak resident set size (KB) of that run.
measure() {
  local best="" best_rss="" i t m
  for ((i = 0; i < runs; i++)); do
    if [ $have_time = 1 ]; then
      /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null 2>"$work/cmd.err" ||
        { cat "$work/cmd.err" >&2; echo "bench: failed: $*" >&2; exit 1; }
      read -r t m <"$work/time.out"
    else
      local start end
      start=$(date +%s.%N)
      "$@" >/dev/null 2>"$work/cmd.err" || { cat "$work/cmd.err" >&2; echo "bench: failed: $*" >&2; exit 1; }
      end=$(date +%s.%N)
      t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
      m=0
    fi
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      best_rss=$m
    fi
  done
  secs=$best
  rss_kb=$best_rss
}

# wants LETTER: the section is to run.
wants() { [ -z "${BENCH_ONLY:-}" ] || [[ $BENCH_ONLY == *"$1"* ]]; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
realtime() { awk -v s="$1" -v d="$2" 'BEGIN { if (s > 0) printf "%.0fx", d / s; else print "n/a" }'; }

# The track text of a one-fragment track of N frames (as an encode run
# writes it).
track_text() { python3 "$here/tests/support/tracktext.py" "$1" "$2"; }
# standard_stream FRAGMENT OUT: the frames without the fragment's 2-byte tag,
# each cut to the 416 bytes its header (padding bit 0) gives.
standard_stream() {
  perl -e 'binmode STDIN; binmode STDOUT; read(STDIN, $t, 2);
           while (read(STDIN, $f, 420) == 420) { print substr($f, 0, (ord(substr($f, 2, 1)) & 2) ? 420 : 416) }' \
    <"$1" >"$2"
}

echo "naxconv: $naxconv"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //')"
echo "best of $runs runs each"
echo

duration=600
if wants a || wants b || wants c || wants e; then
# --- The 10-minute input and its track --------------------------------------
sox -R -D -V1 -n -r 44100 -c 2 -b 16 -e signed-integer in10.wav \
  synth $duration pinknoise sine 110/7040 vol 0.4
mkdir -p t10
"$naxconv" -q -f --adaptive -o t10/TEN.TRK in10.wav >/dev/null
frag10=$(ls t10/AF*.MPP)
frames10=$(( ($(stat -c %s "$frag10") - 2) / 420 ))
standard_stream "$frag10" ten.mp1
fi # wants a || wants b || wants c || wants e

if wants a; then
echo "(a) decoding a 10-minute track ($frames10 frames) to a 16-bit stereo WAVE file"
measure "$naxconv" -q -f -j 1 -o dec-nax.wav t10/TEN.TRK
t_nax=$secs
measure ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -f mp3 -c:a mp1float -i ten.mp1 -c:a pcm_s16le dec-ffmpeg.wav
t_ffmpeg=$secs
measure mpg123 -q -w dec-mpg123.wav ten.mp1
t_mpg123=$secs
printf '  %-34s %7.2f s  (%s realtime)\n' "naxconv" "$t_nax" "$(realtime "$t_nax" $duration)"
printf '  %-34s %7.2f s  (%s realtime)\n' "ffmpeg -threads 1 -c:a mp1float" "$t_ffmpeg" "$(realtime "$t_ffmpeg" $duration)"
printf '  %-34s %7.2f s  (%s realtime)\n' "mpg123" "$t_mpg123" "$(realtime "$t_mpg123" $duration)"
printf '  ratio naxconv / ffmpeg: %s, naxconv / mpg123: %s (below 1: naxconv is faster)\n' \
  "$(ratio "$t_nax" "$t_ffmpeg")" "$(ratio "$t_nax" "$t_mpg123")"
rm -f dec-*.wav
echo

echo "(a'') decoding the same track to FLAC (-o NAME.flac, level 5) against WAVE, one thread"
measure "$naxconv" -q -f -j 1 -o dec-nax.wav t10/TEN.TRK
t_wav=$secs
measure "$naxconv" -q -f -j 1 -o dec-nax.flac t10/TEN.TRK
t_flac=$secs
printf '  %-34s %7.2f s  %10d bytes\n' "naxconv -o NAME.wav" "$t_wav" "$(stat -c %s dec-nax.wav)"
printf '  %-34s %7.2f s  %10d bytes\n' "naxconv -o NAME.flac" "$t_flac" "$(stat -c %s dec-nax.flac)"
printf '  ratio FLAC / WAVE: time %s, size %s\n' "$(ratio "$t_flac" "$t_wav")" \
  "$(ratio "$(stat -c %s dec-nax.flac)" "$(stat -c %s dec-nax.wav)")"
rm -f dec-nax.wav dec-nax.flac
echo

echo "(a') checking the same track completely (naxconv --check, one thread; nothing written)"
measure "$naxconv" --check -j 1 t10/TEN.TRK
t_check=$secs
printf '  %-34s %7.2f s  (%s realtime)\n' "naxconv --check -j 1" "$t_check" "$(realtime "$t_check" $duration)"
printf '  ratio --check / decode: %s (below 1: checking is faster than decoding)\n' "$(ratio "$t_check" "$t_nax")"
echo
fi # wants a

if wants b; then
echo "(b) encoding a 10-minute 44.1 kHz 16-bit stereo WAVE file"
mkdir -p enc
measure "$naxconv" -q -f -j 1 -o enc/FIXED.TRK in10.wav
t_fixed=$secs
rm -f enc/*
measure "$naxconv" -q -f -j 1 --adaptive -o enc/ADAPTIVE.TRK in10.wav
t_adaptive=$secs
rm -f enc/*
measure twolame -b 384 in10.wav enc/twolame.mp2
t_twolame=$secs
printf '  %-34s %7.2f s  (%s realtime)\n' "naxconv (fixed allocation)" "$t_fixed" "$(realtime "$t_fixed" $duration)"
printf '  %-34s %7.2f s  (%s realtime)\n' "naxconv --adaptive" "$t_adaptive" "$(realtime "$t_adaptive" $duration)"
printf '  %-34s %7.2f s  (%s realtime)\n' "twolame -b 384 (Layer II)" "$t_twolame" "$(realtime "$t_twolame" $duration)"
printf '  ratio naxconv / twolame: fixed %s, adaptive %s (below 1: naxconv is faster)\n' \
  "$(ratio "$t_fixed" "$t_twolame")" "$(ratio "$t_adaptive" "$t_twolame")"
rm -rf enc
echo
fi # wants b

if wants e; then
# --- Every core ----------------------------------------------------------------
# median CMD...: the median elapsed time of $par_runs runs in $secs.
par_runs=${BENCH_PAR_RUNS:-5}
median() {
  local i start end list=""
  for ((i = 0; i < par_runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/cmd.err" || { cat "$work/cmd.err" >&2; echo "bench: failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    list="$list $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
  done
  secs=$(echo $list | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
}
cores=$(nproc)
echo "(e) every core: $cores CPUs online; medians of $par_runs runs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
median "$naxconv" -q -f -j 1 -o dec-one.wav t10/TEN.TRK
t_dec1=$secs
median "$naxconv" -q -f -o dec-all.wav t10/TEN.TRK
t_decall=$secs
cmp -s dec-one.wav dec-all.wav || { echo "bench: decoding on every core gave other bytes" >&2; exit 1; }
median mpg123 -q -w dec-mpg123.wav ten.mp1
t_mpg=$secs
median cp dec-all.wav dec-copy.wav
t_copy=$secs
printf '  %-34s %7.3f s\n' "decode naxconv -j 1" "$t_dec1"
printf '  %-34s %7.3f s\n' "decode naxconv (every core)" "$t_decall"
printf '  %-34s %7.3f s\n' "decode mpg123" "$t_mpg"
printf '  %-34s %7.3f s\n' "copying the output bytes (cp)" "$t_copy"
printf '  ratio every core / mpg123: %s (target 0.40 or less); / copying: %s; / -j 1: %s\n' \
  "$(ratio "$t_decall" "$t_mpg")" "$(ratio "$t_decall" "$t_copy")" "$(ratio "$t_decall" "$t_dec1")"
rm -f dec-*.wav
mkdir -p encp
for mode in fixed adaptive; do
  flag=""; [ $mode = adaptive ] && flag=--adaptive
  median "$naxconv" -q -f -j 1 $flag -o encp/ONE.TRK in10.wav
  eval "t_enc1_$mode=\$secs"
  median "$naxconv" -q -f $flag -o encp/ALL.TRK in10.wav
  eval "t_encall_$mode=\$secs"
  rm -f encp/*
done
median twolame -b 384 in10.wav encp/twolame.mp2
t_two=$secs
printf '  %-34s %7.3f s\n' "encode -j 1 fixed" "$t_enc1_fixed"
printf '  %-34s %7.3f s\n' "encode every core fixed" "$t_encall_fixed"
printf '  %-34s %7.3f s\n' "encode -j 1 adaptive" "$t_enc1_adaptive"
printf '  %-34s %7.3f s\n' "encode every core adaptive" "$t_encall_adaptive"
printf '  %-34s %7.3f s\n' "twolame -b 384" "$t_two"
printf '  ratio every core / twolame: fixed %s (target 0.30 or less), adaptive %s (target 0.40 or less)\n' \
  "$(ratio "$t_encall_fixed" "$t_two")" "$(ratio "$t_encall_adaptive" "$t_two")"
rm -rf encp
# The desktop program's decode of the same track in its main window (the run
# inside the Start button's handler, labels and gauge drawn), headless,
# against naxconv of the same build. The window program comes with the tests'
# build (bench_app_window beside naxconv, or in build/dev/bin).
app_bench=""
for d in "$bin" "$here/build/dev/bin"; do
  [ -x "$d/bench_app_window" ] && { app_bench=$d/bench_app_window; break; }
done
if [ -z "$app_bench" ]; then
  echo "  desktop decode: bench_app_window not built (make build): skipped"
else
  xvfb=""
  command -v xvfb-run >/dev/null && xvfb="xvfb-run -a"
  QT_QPA_PLATFORM=offscreen $xvfb "$app_bench" --track "$work/t10/TEN.TRK" --repeat "$par_runs" \
    --naxconv "$(dirname "$app_bench")/naxconv" >"$work/app.out" 2>"$work/cmd.err" ||
    { cat "$work/cmd.err" >&2; echo "bench: failed: $app_bench" >&2; exit 1; }
  printf '  desktop decode (%s, best of %s):\n' "$(dirname "$app_bench")" "$par_runs"
  grep -E '^(decode of|naxconv)' "$work/app.out" | sed 's/^/    /'
  grep -q 'window / naxconv' "$work/app.out" && echo "    (target: window / naxconv 1.15 or less)"
fi
# A batch of 16 one-minute tracks, each a minute of the 10-minute fragment.
mkdir -p batch
frames_min=$(( 60 * 44100 / 384 ))
cp "$frag10" batch/AF000001.MPP
for i in $(seq 1 16); do
  python3 - "$i" "$frames_min" "$frames10" >batch/T$i.TRK <<'PY'
import sys
i, n, total = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
start = (i * 997) % (total - n)
print('A-IO=5 Track{0 ""=5 Stack{1 3 [=8 Fragment{8 "AF000001"%d %d }]}c1 {0 0 []}44 0 ""%d }' % (n, start, n), end='')
PY
done
median "$naxconv" -q -f -j 1 batch/T*.TRK
t_b1=$secs
median "$naxconv" -q -f -j 8 batch/T*.TRK
t_b8=$secs
printf '  %-34s %7.3f s\n' "batch of 16 one-minute, -j 1" "$t_b1"
printf '  %-34s %7.3f s\n' "batch of 16 one-minute, -j 8" "$t_b8"
printf '  ratio -j 8 / -j 1: %s (target 0.25 or less)\n' "$(ratio "$t_b8" "$t_b1")"
# The same batch with its files in memory: the conversion without the disk
# (replacing a file by renaming makes ext4 write it back at once).
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/nax-bench.XXXXXX 2>/dev/null); then
  trap 'rm -rf "$work" "$shm"' EXIT
  cp batch/AF000001.MPP batch/T*.TRK "$shm"/
  median "$naxconv" -q -f -j 1 "$shm"/T*.TRK
  t_m1=$secs
  median "$naxconv" -q -f -j 8 "$shm"/T*.TRK
  t_m8=$secs
  rm -rf "$shm"
  trap 'rm -rf "$work"' EXIT
  printf '  in memory (/dev/shm): -j 1 %.3f s, -j 8 %.3f s, ratio %s\n' "$t_m1" "$t_m8" "$(ratio "$t_m8" "$t_m1")"
fi
rm -rf batch
echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
fi # wants e

if wants c; then
echo "(c) peak memory decoding a 1-minute and a 60-minute track"
if [ $have_time = 0 ]; then
  echo "  /usr/bin/time is not installed (Debian package 'time'): skipped"
else
  # The 60-minute fragment is the 10-minute one six times over; the
  # 1-minute one its first minute.
  frames1=$(( 60 * 44100 / 384 ))
  frames60=$(( frames10 * 6 ))
  mkdir -p t1 t60
  head -c $(( 2 + frames1 * 420 )) "$frag10" >t1/AF000001.MPP
  track_text AF000001 $frames1 >t1/ONE.TRK
  { cat "$frag10"; for i in 1 2 3 4 5; do tail -c +3 "$frag10"; done; } >t60/AF000001.MPP
  track_text AF000001 $frames60 >t60/SIXTY.TRK
  rm -f in10.wav ten.mp1
  runs_saved=$runs
  runs=1
  measure "$naxconv" -q -f -o t1/ONE.WAV t1/ONE.TRK
  t1s=$secs; m1=$rss_kb
  rm -f t1/ONE.WAV
  measure "$naxconv" -q -f -o t60/SIXTY.WAV t60/SIXTY.TRK
  t60s=$secs; m60=$rss_kb
  rm -f t60/SIXTY.WAV
  runs=$runs_saved
  printf '  %-34s %7d KB  (%.2f s)\n' "1 minute ($frames1 frames)" "$m1" "$t1s"
  printf '  %-34s %7d KB  (%.2f s)\n' "60 minutes ($frames60 frames)" "$m60" "$t60s"
  printf '  growth: %d KB\n' $(( m60 - m1 ))
fi
echo
fi # wants c

if wants f; then
# --- (f) Conversion on the way in ---------------------------------------------
# The same signal as a 44.1 kHz 16-bit and as a 48 kHz 24-bit stereo WAVE
# file of 10 minutes, each encoded (fixed allocation) on every core and on
# one thread: the median wall and CPU (user + sys) time of $conv_runs runs.
# The 48 kHz file is resampled (libsoxr, very high quality) and dithered on
# its way into the encoder; the ratio is what that conversion costs.
conv_runs=${BENCH_CONV_RUNS:-3}
echo "(f) conversion on the way in: 10 minutes of 48 kHz 24-bit against 44.1 kHz 16-bit stereo"
echo "  medians of $conv_runs runs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ $have_time = 0 ]; then
  echo "  /usr/bin/time is not installed (Debian package 'time'): skipped"
else
  mkdir -p conv
  for rate_bits in "44100 16" "48000 24"; do
    read -r r b <<<"$rate_bits"
    sox -R -D -V1 -n -r "$r" -c 2 -b "$b" -e signed-integer "conv/in$r.wav" \
      synth $duration pinknoise sine 110/7040 vol 0.4
  done
  # conv_median INPUT JOBS...: median wall, CPU and peak memory of encoding
  # INPUT into $wall, $cpu and $conv_kb.
  conv_median() {
    local input=$1 i t u s m walls="" cpus="" mems=""
    shift
    for ((i = 0; i < conv_runs; i++)); do
      rm -f conv/out/*
      mkdir -p conv/out
      /usr/bin/time -f '%e %U %S %M' -o "$work/time.out" "$naxconv" -q -f "$@" -o conv/out/OUT.TRK "$input" \
        >/dev/null 2>"$work/cmd.err" || { cat "$work/cmd.err" >&2; echo "bench: failed: encoding $input" >&2; exit 1; }
      read -r t u s m <"$work/time.out"
      walls="$walls $t"
      cpus="$cpus $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')"
      mems="$mems $m"
    done
    local pick='{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
    wall=$(echo $walls | tr ' ' '\n' | sort -n | awk "$pick")
    cpu=$(echo $cpus | tr ' ' '\n' | sort -n | awk "$pick")
    conv_kb=$(echo $mems | tr ' ' '\n' | sort -n | awk "$pick")
  }
  for jobs in "" "-j 1"; do
    label=${jobs:-every core}
    conv_median conv/in44100.wav $jobs
    w44=$wall c44=$cpu m44=$conv_kb
    conv_median conv/in48000.wav $jobs
    w48=$wall c48=$cpu m48=$conv_kb
    printf '  %-11s 44.1 kHz/16: %6.2f s wall %6.2f s CPU %6d KB   48 kHz/24: %6.2f s wall %6.2f s CPU %6d KB\n' \
      "$label" "$w44" "$c44" "$m44" "$w48" "$c48" "$m48"
    printf '  %-11s ratio 48/44.1: wall %s, CPU %s (aim 1.30 or less)\n' "$label" "$(ratio "$w48" "$w44")" \
      "$(ratio "$c48" "$c44")"
  done
  rm -rf conv
fi
echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
fi # wants f

if wants d; then
if [ -x "$bin/nax_bench" ]; then
  echo "(d) one frame (Google Benchmark)"
  "$bin/nax_bench" --benchmark_min_time=0.5 2>&1 | sed 's/^/  /'
else
  echo "(d) $bin/nax_bench not built: the per-frame benchmark is skipped"
fi
fi # wants d
