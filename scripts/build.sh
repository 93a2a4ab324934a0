#!/usr/bin/env bash
# Configures and builds into build/ (or $VELO_BUILD_DIR) with Ninja: every
# target, or only those named in VELO_TARGETS (space-separated).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DVELO_WERROR=ON "$@" >/dev/null
targets=()
for target in ${VELO_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j "${VELO_JOBS:-2}" "${targets[@]}"
