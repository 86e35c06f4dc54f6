#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build: fuzz.sh BUILD SECONDS RUNS [NAME...]
# Each target (every fuzz_* of BUILD when no NAME is given) runs until SECONDS
# have passed or RUNS inputs were tried (0: no such limit), starting from its
# seed corpus tests/fuzz/corpus/NAME and what earlier runs found
# (BUILD/fuzz-corpus/NAME). A crash or sanitizer report fails the run and
# leaves the input in BUILD/fuzz-artifacts/. Prints executions per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
runs=$3
shift 3
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for t in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$t" ] && names+=("$(basename "$t" | sed 's/^fuzz_//')")
  done
fi
[ ${#names[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }

# Short allocation stacks make the runs much faster; rerun an input found
# with the default to see the full stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}
failed=0
for name in "${names[@]}"; do
  target=$build/tests/fuzz/fuzz_$name
  found=$build/fuzz-corpus/$name
  mkdir -p "$found" "$build/fuzz-artifacts"
  args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10
        -artifact_prefix="$build/fuzz-artifacts/$name-")
  [ "$runs" -gt 0 ] && args+=(-runs="$runs")
  [ -f "$root/tests/fuzz/$name.dict" ] && args+=(-dict="$root/tests/fuzz/$name.dict")
  seeds=()
  [ -d "$root/tests/fuzz/corpus/$name" ] && seeds+=("$root/tests/fuzz/corpus/$name")
  log=$build/fuzz-artifacts/$name.log
  start=$(date +%s)
  if "$target" "${args[@]}" "$found" "${seeds[@]}" >"$log" 2>&1; then status=passed; else status=FAILED; failed=1; fi
  took=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$name: $status, ${execs:-?} executions in ${took} s, corpus $(ls "$found" | wc -l) inputs"
  [ "$status" = passed ] || tail -60 "$log"
done
exit $failed
