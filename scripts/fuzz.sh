#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60)
# from its committed seed corpus; new findings go to a scratch folder.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${VELO_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELO_FUZZ=ON -DVELO_WERROR=ON \
  -DVELO_BUILD_TESTS=OFF -DVELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${VELO_JOBS:-2}"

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
  if "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=0 "$scratch/$t" "$corpus" \
      >"$scratch/$t.log" 2>&1; then
    echo "fuzz: $t ran ${seconds}s without a finding"
  else
    failed=1
    echo "fuzz: $t FAILED"; tail -40 "$scratch/$t.log"
    cp "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$root" 2>/dev/null || true
  fi
done
exit $failed
