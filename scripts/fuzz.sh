#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60)
# from its committed seed corpus; new findings go to a scratch folder.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# VELO_FUZZ_RUNS=N stops a target after N executions when that comes first
# (a deep run: VELO_FUZZ_RUNS=10000000 scripts/fuzz.sh 3600 TARGET).
# VELO_FUZZ_MINIMISE=1 adds to the committed corpus of each target that ran
# clean the fewest of the run's finds that reach what it did not (the seeds
# written from the case tables stay as they are).
# Every target prints its executions, coverage and features.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${VELO_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELO_FUZZ=ON -DVELO_WERROR=ON \
  -DVELO_BUILD_TESTS=OFF -DVELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${VELO_JOBS:-2}" --target velo_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/*_fuzzer; do targets+=("$(basename "$f")"); done
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for t in "${targets[@]}"; do
  corpus=$root/fuzz/corpus/${t%_fuzzer}
  mkdir -p "$scratch/$t"
  runs=()
  [ -n "${VELO_FUZZ_RUNS:-}" ] && runs=(-runs="$VELO_FUZZ_RUNS")
  if "$build/fuzz/$t" -max_total_time="$seconds" "${runs[@]}" -print_final_stats=1 "$scratch/$t" "$corpus" \
      >"$scratch/$t.log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log")
    last=$(grep -E '^#[0-9]+' "$scratch/$t.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "fuzz: $t ran without a finding: ${execs:-?} executions in at most ${seconds}s, ${last:-no coverage line}"
    if [ "${VELO_FUZZ_MINIMISE:-0}" = 1 ]; then
      "$build/fuzz/$t" -merge=1 "$corpus" "$scratch/$t" >"$scratch/$t.merge.log" 2>&1
      echo "fuzz: $t corpus now $(ls "$corpus" | wc -l) inputs"
    fi
  else
    failed=1
    echo "fuzz: $t FAILED"; tail -40 "$scratch/$t.log"
    cp "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$root" 2>/dev/null || true
  fi
done
exit $failed
