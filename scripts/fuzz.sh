#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for a bounded time, all at once:
#   scripts/fuzz.sh [SECONDS]        (default 60 seconds per target)
# Environment: NAX_FUZZ_BUILD (build directory, default build/fuzz),
# NAX_FUZZ_TARGETS (a subset, e.g. "trk_parser wave_read").
# Each target starts from its seeds (tests/fuzz/corpus/<target>/) and the
# saved fault inputs (tests/fuzz/regressions/<target>/); what it finds new is
# kept in $NAX_FUZZ_BUILD/corpus/<target>/ for the next run, the input of a
# crash, leak or hang lands in $NAX_FUZZ_BUILD/artifacts/<target>/ and the
# script fails. The executions per target are printed at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
seconds=${1:-60}
build=${NAX_FUZZ_BUILD:-$src/build/fuzz}
targets=${NAX_FUZZ_TARGETS:-"trk_parser track_decode track_any wave_read encode convert"}

case $seconds in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

# Largest input and dictionary per target. No single allocation may pass
# 256 MB (-malloc_limit_mb): a huge allocation counts as a fault.
max_len() {
  case $1 in
    trk_parser) echo 4096 ;;
    track_decode) echo 4096 ;;
    track_any) echo 6144 ;;
    wave_read) echo 8192 ;;
    encode) echo 6400 ;;
    convert) echo 8192 ;;
  esac
}
dict() {
  case $1 in
    trk_parser|track_any) echo "$src/tests/fuzz/track.dict" ;;
    track_decode) echo "$src/tests/fuzz/frame.dict" ;;
    wave_read|convert) echo "$src/tests/fuzz/wave.dict" ;;
    *) echo "" ;;
  esac
}

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang libclang-rt-14-dev)" >&2; exit 2; }

echo "== configuring and building the fuzz targets in $build"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAX_BUILD_FUZZ=ON -DNAX_SANITIZE=ON \
  -DNAX_BUILD_APP=OFF -DNAX_BUILD_TESTS=OFF -DNAX_BUILD_BENCH=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 2; }
cmake --build "$build" --target fuzz_targets || exit 2

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export NAX_COEFFICIENT_FILE=$build/bin/NAXFIR.COF
logs=$build/logs
mkdir -p "$logs"

echo "== running $targets for $seconds s each"
declare -A pids
for t in $targets; do
  work=$build/corpus/$t
  mkdir -p "$work" "$build/artifacts/$t" "$src/tests/fuzz/corpus/$t"
  seeds=("$src/tests/fuzz/corpus/$t")
  [ -d "$src/tests/fuzz/regressions/$t" ] && seeds+=("$src/tests/fuzz/regressions/$t")
  d=$(dict "$t")
  args=(-max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048
        -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/")
  [ -n "$d" ] && args+=(-dict="$d")
  "$build/bin/fuzz_$t" "${args[@]}" "$work" "${seeds[@]}" >"$logs/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=0
nfailed=0
total=0
printf '\n%-14s %12s %10s  %s\n' target executions exec/s result
for t in $targets; do
  wait "${pids[$t]}"
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$t.log" | tail -1)
  execs=${execs:-0}
  total=$((total + execs))
  if [ "$rc" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $rc, see $logs/$t.log)"
    failed=1
    nfailed=$((nfailed + 1))
  fi
  printf '%-14s %12s %10s  %s\n' "$t" "$execs" "${rate:-?}" "$result"
done
n=$(echo $targets | wc -w)
printf '%-14s %12s  (%d targets x %d s = %d s of fuzzing)\n' total "$total" "$n" "$seconds" $((n * seconds))
echo "fuzz: $((n - nfailed)) passed, $nfailed failed"

if [ "$failed" -ne 0 ]; then
  echo
  for t in $targets; do
    for a in "$build/artifacts/$t"/*; do
      [ -e "$a" ] && echo "fault input: $a"
    done
    grep -m1 -A25 -E '^==[0-9]+==ERROR|runtime error|deadly signal|terminate called|ALARM|out-of-memory' \
      "$logs/$t.log" 2>/dev/null | sed "s/^/[$t] /" | head -40
  done
  exit 1
fi
