#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (a build folder of their
# own) and runs each for FUZZ_SECONDS.  New findings (crash-*, timeout-*,
# oom-*, leak-*) are written into fuzz/regressions/<target>/, where the
# ordinary test run replays them.  Exits 1 when any target found something
# or executed no input.
#
#   FUZZ_SECONDS   seconds per target (default 120)
#   FUZZ_TARGETS   space-separated names to run (default: every target)
#   FUZZ_PARALLEL  targets fuzzed at once (default 3)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 25)
#   FUZZ_BUILD     build folder (default build-fuzz)
#   JOBS           compile jobs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-120}
parallel=${FUZZ_PARALLEL:-3}
per_input=${FUZZ_TIMEOUT:-25}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}

if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DORVANE_FUZZ=ON -DORVANE_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
else
  cmake -S . -B "$build" >/dev/null || exit 1
fi

# The registered targets (written by the configure step above), or the
# chosen ones: an empty or unreadable list fails, it is no pass (and before
# the build, so it fails at once).
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  targets=$FUZZ_TARGETS
else
  targets=$(<"$build/fuzz/targets.txt")
fi
names=($targets)
if (( ${#names[@]} == 0 )); then
  echo "fuzz: no target to run (FUZZ_TARGETS empty and $build/fuzz/targets.txt lists none)" >&2
  exit 1
fi
cmake --build "$build" --target fuzz-targets -j"$jobs" || exit 1

logs=$build/fuzz-logs
mkdir -p "$logs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/sanitizers/ubsan.supp"

run_one() {
  local name=$1
  local corpus=$build/fuzz-corpus/$name
  local kept=fuzz/regressions/$name
  mkdir -p "$corpus/work" "$kept"
  # The seeds are written with full allocation stacks, so that the leak
  # suppressions (which name functions) match inside the encoders' own
  # libraries, as in the test run; the fuzzing itself keeps the fast unwinder.
  ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    "$build/fuzz-bin/fuzz-replay-$name" --write-seeds "$corpus/seeds" >"$logs/$name.log" 2>&1 || return 2
  local dict=()
  [[ -f fuzz/dicts/$name.dict ]] && dict=(-dict="fuzz/dicts/$name.dict")
  "$build/fuzz-bin/fuzz-$name" -max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=2560 \
    -report_slow_units=100000 -print_final_stats=1 -artifact_prefix="$kept/" "${dict[@]}" \
    "$corpus/work" "$corpus/seeds" "$kept" >"$logs/$name.log" 2>&1
}

# Prints a target's line; fails (status 1) for a finding, and for a run
# that executed no input (its final statistics count none, or are missing):
# such a run checked nothing.
summary() {
  local name=$1 rc=$2 log=$logs/$1.log
  local execs cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1) || true
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2) || true
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2) || true
  if [[ $rc -ne 0 ]]; then
    printf 'fuzz %-18s FINDING (exit %s), see %s\n' "$name" "$rc" "$log"
    { grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)|runtime error|recorder_|recording_' "$log" || true; } |
      head -8 | sed 's/^/    /'
    return 1
  fi
  if [[ ! ${execs:-} =~ ^[0-9]+$ ]] || (( execs == 0 )); then
    printf 'fuzz %-18s RAN NO INPUT (%s executed), see %s\n' "$name" "${execs:-none}" "$log"
    tail -n 5 "$log" | sed 's/^/    /'
    return 1
  fi
  printf 'fuzz %-18s %5ss  %10s runs  %6s edges  %7s features  no finding\n' "$name" "$seconds" "$execs" "${cov:-?}" "${ft:-?}"
}

declare -A pids=()
failed=0
ran=0
i=0
while (( i < ${#names[@]} )) || (( ${#pids[@]} > 0 )); do
  while (( i < ${#names[@]} )) && (( ${#pids[@]} < parallel )); do
    rm -f "$logs/${names[$i]}.rc"
    ( rc=0; run_one "${names[$i]}" || rc=$?; echo "$rc" >"$logs/${names[$i]}.rc" ) &
    pids[${names[$i]}]=$!
    i=$((i + 1))
  done
  wait -n 2>/dev/null || true
  for n in "${!pids[@]}"; do
    if ! kill -0 "${pids[$n]}" 2>/dev/null; then
      wait "${pids[$n]}" 2>/dev/null || true
      rc=$(cat "$logs/$n.rc" 2>/dev/null || echo 2)
      summary "$n" "$rc" || failed=1
      ran=$((ran + 1))
      unset "pids[$n]"
    fi
  done
done

# Every target must have run: a loop that ends early is no pass.
if (( ran != ${#names[@]} )); then
  echo "fuzz: only $ran of ${#names[@]} targets ran"
  exit 1
fi
if [[ $failed -ne 0 ]]; then
  echo "fuzz: a target found something or ran no input; findings were kept in fuzz/regressions/:" \
    "mend each and commit its input"
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
