#!/usr/bin/env bash
# The main job: the viewer on the local test camera. Installs what is missing,
# builds, registers the control in the build's own registry, starts the test
# camera (GStreamer's RTSP server with SMPTE colour bars in H.264 and a 1 kHz
# tone, on loopback) and opens it in velo-host over RTSP (RTP over TCP,
# connection type 12). With a desktop the window stays until it is closed;
# without one the run is headless, lasts RUN_SECONDS (default 10) and leaves
# a screenshot in build/demo.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only what the viewer needs (velo-host, the control and fisheye libraries,
# the control's registration), not the tests: a first run builds quickly.
VELO_TARGETS="velo-host veloactivex FisheyeDllv2 velo_register_control" "$root/scripts/build.sh"
build=${VELO_BUILD_DIR:-$root/build}
export VELO_REGISTRY="$build/registry"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
log=$(mktemp)
/usr/bin/python3 "$root/tests/peers/rtsp_camera.py" --port "$port" --mount /h264=h264+pcmu >"$log" 2>&1 &
camera=$!
trap 'kill $camera 2>/dev/null; wait $camera 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 200); do
  grep -q READY "$log" && break
  kill -0 $camera 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done

url="rtsp://127.0.0.1:$port/h264"
echo "Test camera: $url (H.264 over RTSP, RTP over TCP, connection type 12)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # rtsp:// without --type: RTP over the RTSP connection (type 12).
  "$build/host/velo-host" --size 800x600 --url "$url"
else
  page=$(mktemp --suffix=.js)
  cat > "$page" <<PAGE
var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
cam.Play("$url", 12);
sleep(${RUN_SECONDS:-10} * 1000);
host.screenshot("$build/demo.png");
print("No display: ran headless; the last picture is in $build/demo.png");
PAGE
  "$build/host/velo-host" --headless --size 800x600 --timeout $(( ${RUN_SECONDS:-10} + 30 )) "$page"
  rm -f "$page"
fi
