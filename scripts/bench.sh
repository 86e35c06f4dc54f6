#!/usr/bin/env bash
# Runs every benchmark of the build folder given, then the benchmark scripts
# of bench/ (executable files there), which are handed the build folder.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in "$(dirname "$0")"/../bench/*; do
  [ -f "$s" ] && [ -x "$s" ] || continue
  echo "== $(basename "$s")"
  "$s" "$build"
done
