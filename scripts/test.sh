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
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "${VELO_BUILD_DIR:-$root/build}" && ctest -j "$jobs" --output-on-failure --timeout 300) | tee "$log" || status=1
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)

# The Debian package: built from the tree above, installed on this machine,
# shown the test camera, removed again.
package=passed
"$root/scripts/package_test.sh" || { package=failed; status=1; }

# The session tests under the sanitizers: the sockets, the control, the MJPEG
# client, the host and the live picture (ffmpeg's, VLC's and lighttpd's
# cameras), with the velo-host children inheriting the options; the RTSP
# conversation, the RTSP client against GStreamer's server, the video
# depacketizers, the overlay blocks (pure and on a live picture), the HTTP
# command channel against lighttpd, PTZ steering, the camera's event streams,
# talk-back, TLS on the sockets (HTTPS, RTSP over TLS) and a short start/stop
# soak of a live stream (scripts/soak.sh runs the long one).
asan=${VELO_ASAN_BUILD_DIR:-$root/build-asan}
asan_tests=(tests/net/net_tests tests/control/control_tests tests/http/http_tests tests/http/mjpeg_tests
  tests/host/host_tests tests/view/view_live_tests tests/rtsp/rtsp_conversation_tests tests/rtsp/rtsp_client_tests
  tests/rtp/rtp_depacketizer_tests tests/session/session_tests tests/rtsp/rtsp_driver_tests tests/view/view_tests
  tests/view/view_input_live_tests tests/overlay/overlay_tests tests/view/view_blocks_live_tests
  tests/control/control_cgi_live_tests tests/view/view_ptz_live_tests tests/http/event_stream_peer_tests
  tests/dialogs/dialogs_peer_tests tests/dialogs/events_live_tests tests/session/session_talk_peer_tests
  tests/http/talk_upload_tests tests/media/media_talk_tests tests/net/net_tls_peer_tests tests/http/https_peer_tests
  tests/hostile/start_stop_soak_tests)
cmake -S "$root" -B "$asan" -G Ninja -DVELO_SANITIZE=ON -DVELO_BUILD_BENCH=OFF -DVELO_WERROR=ON >/dev/null
cmake --build "$asan" -j "$jobs" --target velo_register_control \
  $(for t in "${asan_tests[@]}"; do basename "$t"; done)
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp
asan_failed=0
for t in "${asan_tests[@]}"; do
  # The real-X-server cases stay out: SDL, X and D-Bus keep allocations for
  # the life of the process, which the leak check would report as ours.
  if ! (cd "$asan" && "./$t" --gtest_brief=1 --gtest_filter=-*Xvfb*); then
    asan_failed=$((asan_failed + 1))
    status=1
  fi
done
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# The threaded suites under ThreadSanitizer: the link and its sessions, the
# control's requests and keys, the RTSP client's thread against GStreamer's
# server and the live picture through velo-host (whose children are this
# build too), the overlay blocks edited while the render thread draws them,
# the command channel's worker, PTZ steering, the event streams and their
# windows, talk-back's threads, a short start/stop soak, four controls in one
# page. Any race report fails the suite (the run-time exits with 66).
tsan=${VELO_TSAN_BUILD_DIR:-$root/build-tsan}
# Each entry: the suite, then its filter. Of the live RTSP pages, the ones that
# run every unicast transport, MPEG-4 and recording with audio (a few minutes
# in all); the real-X-server cases stay out, as above.
tsan_tests=("tests/session/session_tests -*Xvfb*" "tests/control/control_tests -*Xvfb*"
  "tests/rtsp/rtsp_client_tests *" "tests/rtsp/rtsp_driver_tests *" "tests/view/view_tests *"
  "tests/view/view_live_tests -*Xvfb*" "tests/view/view_input_live_tests -*Xvfb*" "tests/view/view_blocks_live_tests *"
  "tests/view/view_ptz_live_tests *" "tests/control/control_cgi_live_tests *"
  "tests/http/event_stream_peer_tests *" "tests/http/https_peer_tests *" "tests/dialogs/dialogs_peer_tests *"
  "tests/dialogs/events_live_tests *"
  "tests/session/session_talk_peer_tests *" "tests/hostile/start_stop_soak_tests *"
  "tests/host/host_wall_live_tests -*GridCommandLine*"
  "tests/rtsp/rtsp_live_tests *H264OverEveryUnicastTransport:*Mpeg4AndJpeg*:*RecordsH264WithAudio*")
cmake -S "$root" -B "$tsan" -G Ninja -DVELO_TSAN=ON -DVELO_BUILD_BENCH=OFF -DVELO_WERROR=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target velo_register_control \
  $(for t in "${tsan_tests[@]}"; do basename "${t%% *}"; done)
export TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/sanitizer/tsan.supp"
tsan_failed=0
for t in "${tsan_tests[@]}"; do
  if ! (cd "$tsan" && "./${t%% *}" --gtest_brief=1 "--gtest_filter=${t#* }"); then
    tsan_failed=$((tsan_failed + 1))
    status=1
  fi
done
unset TSAN_OPTIONS

"$root/scripts/fuzz.sh" "${VELO_FUZZ_SECONDS:-5}" || status=1

echo
echo "sanitizer suites: $(( ${#asan_tests[@]} - asan_failed )) passed, $asan_failed failed"
echo "thread sanitizer suites: $(( ${#tsan_tests[@]} - tsan_failed )) passed, $tsan_failed failed"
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
