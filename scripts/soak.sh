#!/usr/bin/env bash
# The start/stop soak: a live RTSP stream started and stopped CYCLES times
# (default 1000) in one velo-host, under AddressSanitizer with leak checks
# (build-asan) and then under ThreadSanitizer (build-tsan), building either
# tree first if needed. Prints velo-host's threads, descriptors and resident
# memory after the first cycles and at the end. SOAK_SANITIZERS picks the
# runs ("asan tsan" by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cycles=${1:-1000}
jobs=${VELO_JOBS:-2}
suite=tests/hostile/start_stop_soak_tests
status=0

run() {  # run NAME BUILD-DIR CMAKE-OPTION
  local name=$1 build=$2 option=$3
  echo "== $name: $cycles cycles ($build)"
  cmake -S "$root" -B "$build" -G Ninja "$option" -DVELO_BUILD_BENCH=OFF -DVELO_WERROR=ON >/dev/null
  cmake --build "$build" -j "$jobs" --target velo_register_control start_stop_soak_tests
  if ! (cd "$build" && VELO_SOAK_CYCLES=$cycles "./$suite" --gtest_brief=1); then
    status=1
  fi
}

for sanitizer in ${SOAK_SANITIZERS:-asan tsan}; do
  case $sanitizer in
    asan)
      ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp \
        run AddressSanitizer "${VELO_ASAN_BUILD_DIR:-$root/build-asan}" -DVELO_SANITIZE=ON ;;
    tsan)
      TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/sanitizer/tsan.supp" \
        run ThreadSanitizer "${VELO_TSAN_BUILD_DIR:-$root/build-tsan}" -DVELO_TSAN=ON ;;
    *) echo "unknown sanitizer: $sanitizer" >&2; exit 2 ;;
  esac
done
exit $status
