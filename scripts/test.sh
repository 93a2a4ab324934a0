#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the unit
# tests, the tests against real peers started on loopback, and a short run of
# every fuzz target (built with clang and libFuzzer in build-fuzz/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "${VELO_BUILD_DIR:-$root/build}" && ctest -j "${VELO_JOBS:-2}" --output-on-failure --timeout 300)
"$root/scripts/fuzz.sh" "${VELO_FUZZ_SECONDS:-5}"
