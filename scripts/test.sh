#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the unit
# tests and the tests against real peers (ctest), the camera-session tests once
# more under AddressSanitizer and UndefinedBehaviorSanitizer (leaks included)
# and the threaded ones under ThreadSanitizer, the Debian package installed,
# used and removed (scripts/package_test.sh), and a short run of every fuzz
# target (built with clang and libFuzzer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VELO_JOBS:-2}
# Wall time of each stage, printed with the summary: the cold figures CI's
# time limit is judged against.
stage_times=()
stage_began=$SECONDS
stage_done() { stage_times+=("$1: $((SECONDS - stage_began)) s"); stage_began=$SECONDS; }
"$root/scripts/setup.sh"
"$root/scripts/windows.sh" --packages
stage_done "packages"

# The Windows build (FFmpeg's and OpenSSL's DLLs from source, then the project
# cross-compiled) goes on in the background at the lowest priority while the
# Linux stages run: it takes the processor time they leave, above all while
# the live tests wait on their cameras' pace, and gives way at once when they
# need it. Its suites run under Wine at the end.
windows_log=$(mktemp)
nice -n 19 "$root/scripts/windows.sh" >"$windows_log" 2>&1 &
windows_build=$!
log=$(mktemp)
fuzz_run= fuzz_log=
stage_logs=()
trap 'kill "$windows_build" $fuzz_run 2>/dev/null || true; rm -f "$log" "$windows_log" $fuzz_log "${stage_logs[@]}"' EXIT

"$root/scripts/build.sh"
stage_done "build"
status=0
(cd "${VELO_BUILD_DIR:-$root/build}" && ctest -j "$jobs" --output-on-failure --timeout 300) | tee "$log" || status=1
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
stage_done "ctest"

# The Debian package: built from the tree above, installed on this machine,
# shown the test camera, removed again.
package=passed
"$root/scripts/package_test.sh" || { package=failed; status=1; }
stage_done "package"

# The sanitizer stages: every suite labelled asan (the sockets, the control,
# the MJPEG and RTSP clients, the host and the live picture against ffmpeg's,
# VLC's, lighttpd's and GStreamer's servers, the overlay blocks, PTZ, the
# event streams, talk-back, TLS, a short start/stop soak) under
# AddressSanitizer and UndefinedBehaviorSanitizer with the leak check, and
# every suite labelled tsan under ThreadSanitizer, where any race report fails
# the test (the run-time exits with 66). The velo-host children are the same
# build and inherit the options. The real-X-server cases (label xvfb) stay
# out: SDL, X and D-Bus keep allocations for the life of the process, which
# the leak check would report as ours. Which suites run is said where each is
# declared (tests/*/CMakeLists.txt).
sanitizer_stage() {  # NAME BUILD_DIR CMAKE_OPTION LABEL JOBS
  local name=$1 dir=$2 option=$3 label=$4 stage_jobs=$5 stage_log
  stage_log=$(mktemp)
  stage_logs+=("$stage_log")
  cmake -S "$root" -B "$dir" -G Ninja "$option" -DVELO_BUILD_BENCH=OFF -DVELO_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target velo_register_control "velo_${label}_suites"
  if ! (cd "$dir" && ctest -L "$label" -LE xvfb -j "$stage_jobs" --output-on-failure) | tee "$stage_log"; then
    status=1
  fi
  local line
  line=$(grep -E '^[0-9]+% tests passed' "$stage_log" | tail -1 || true)
  sanitizer_summary+=("$name: ${line:-no summary (the run did not complete)}")
  [ -n "$line" ] || status=1
  stage_done "$name"
}
sanitizer_summary=()

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp
sanitizer_stage "AddressSanitizer" "${VELO_ASAN_BUILD_DIR:-$root/build-asan}" -DVELO_SANITIZE=ON asan "$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# One test at a time: ThreadSanitizer slows the threads down several times,
# and the live cases keep to their cameras' pace.
export TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/sanitizer/tsan.supp"
sanitizer_stage "ThreadSanitizer" "${VELO_TSAN_BUILD_DIR:-$root/build-tsan}" -DVELO_TSAN=ON tsan 1
unset TSAN_OPTIONS

# The fuzz targets (each for a set time, so giving way costs executions, not
# wall time) run beside the Windows build's rest and its suites under Wine,
# which spend much of their time waiting on their peers.
fuzz_log=$(mktemp)
nice -n 10 "$root/scripts/fuzz.sh" "${VELO_FUZZ_SECONDS:-5}" >"$fuzz_log" 2>&1 &
fuzz_run=$!

# The Windows suites under Wine, once the background build has finished (its
# wait is the part of it the Linux stages did not hide).
windows_summary="Windows: the build failed"
windows_ok=0
if wait "$windows_build"; then
  stage_done "Windows build (rest of)"
  if "$root/scripts/windows.sh" --test >>"$windows_log" 2>&1; then
    windows_summary="Windows: $(grep -E '^[0-9]+% tests passed' "$windows_log" | tail -1)"
    windows_ok=1
  else
    windows_summary="Windows: the suites under Wine failed"
    status=1
  fi
  stage_done "Windows suites (fuzz beside them)"
else
  status=1
  stage_done "Windows build (rest of)"
fi
wait "$fuzz_run" || status=1
cat "$fuzz_log"
stage_done "fuzz (what outlasted the Windows suites)"
grep -E '^windows.sh: .* took' "$windows_log" | sed 's/^/  /' || true
if [ $windows_ok = 0 ]; then
  # What each failed case printed (ctest writes it after the case's result
  # line), then the end of the log, where a failed build stops.
  echo "--- the Windows run's failed cases ---"
  awk '/Test +#[0-9]+:/ { show = /\*\*\*|Not Run/ } show' "$windows_log" | head -400
  echo "--- the Windows build's log (end) ---"
  tail -60 "$windows_log"
fi

if [ "$status" != 0 ]; then
  # What each failed Linux case printed: its assertions and what follows them,
  # kept short so that the summary's end shows them whole.
  echo "--- the failed cases' assertions ---"
  awk '/Test +#[0-9]+:/ { show = /\*\*\*/; lines = 0; keep = 0; if (show) print }
       show && /(Failure|\[  FAILED  \]|Timeout|Exception)/ { keep = 14 }
       show && keep > 0 && lines < 40 { print; keep--; lines++ }' "$log" "${stage_logs[@]}" | head -120
fi

echo
echo "stage wall times: $(IFS=,; echo "${stage_times[*]}" | sed 's/,/, /g')"
for line in "${sanitizer_summary[@]}"; do echo "$line"; done
echo "$windows_summary"
echo "package install and removal: $package"
if [ -n "$summary" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  echo "$summary"
  echo "ctest: $((total - failed)) passed, $failed failed"
else
  echo "ctest: no summary (the test run did not complete)"
  status=1
fi
exit $status
