#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang, ASan + UBSan) and runs each for a
# bounded time, starting from the seeds kept in fuzz/corpus/{target}/.
#
#   bash scripts/fuzz.sh [--seconds N] [--jobs N] [--merge] [TARGET...]
#
# --seconds N   how long each target runs (default 60); no target runs unbounded
# --jobs N      parallel fuzzing processes per target (default 1)
# --merge       afterwards, add the inputs that reach new code to fuzz/corpus/{target}/
#               (kept small: libFuzzer's merge keeps only inputs that add coverage)
# TARGET        one of HLASIVO_FUZZ_TARGETS in fuzz/CMakeLists.txt (default: all of them)
#
# Inputs found while running go to build/fuzz/corpus/{target}/ (not the repository); a
# failure leaves its input in build/fuzz/artifacts/ and ends the script with status 1. Each
# target's line of the summary gives the executions it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
jobs=1
merge=0
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --merge) merge=1; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
# The targets are listed once, where they are built.
if ! ((${#targets[@]})); then
  read -r -a targets < <(sed -n 's/^set(HLASIVO_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)
  ((${#targets[@]})) || { echo "fuzz: no HLASIVO_FUZZ_TARGETS in fuzz/CMakeLists.txt" >&2; exit 1; }
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

work=build/fuzz/corpus
artifacts=build/fuzz/artifacts
mkdir -p "$work" "$artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
summary=()
for t in "${targets[@]}"; do
  binary=build/fuzz/fuzz/fuzz_$t
  seeds=fuzz/corpus/$t
  [ -x "$binary" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  mkdir -p "$work/$t"
  log=build/fuzz/$t.log
  echo "== fuzz $t: ${seconds}s =="
  parallel=()
  ((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
  set +e
  "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=16384 -print_final_stats=1 \
    "${parallel[@]}" -artifact_prefix="$artifacts/$t-" "$work/$t" "$seeds" >"$log" 2>&1
  rc=$?
  set -e
  if ((jobs > 1)); then cat fuzz-*.log >>"$log" 2>/dev/null; rm -f fuzz-*.log; fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  if ((rc != 0)); then
    status=1
    # The report's head names the faulty access and where it happened; its tail, the input.
    grep -m1 -A 24 -E '^==[0-9]+==ERROR|runtime error:' "$log" || true
    echo "..."
    tail -n 30 "$log"
    summary+=("$t: FAILED after $execs executions (log: $log)")
  else
    summary+=("$t: $execs executions without a failure")
  fi
  if ((merge)); then
    "$binary" -merge=1 -max_len=16384 "$seeds" "$work/$t" >>"$log" 2>&1 || true
  fi
done
echo "== fuzz summary =="
printf '%s\n' "${summary[@]}"
exit $status
