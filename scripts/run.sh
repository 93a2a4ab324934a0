#!/usr/bin/env bash
# The main job: the viewer on the local test camera. Installs what is missing,
# builds, registers the control in the build's own registry, starts the test
# camera (ffmpeg's HTTP MJPEG server with SMPTE colour bars, on loopback) and
# opens it in velo-host. With a desktop the window stays until it is closed;
# without one the run is headless, lasts RUN_SECONDS (default 10) and leaves a
# screenshot in build/demo.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${VELO_BUILD_DIR:-$root/build}
export VELO_REGISTRY="$build/registry"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
ffmpeg -v error -re -f lavfi -i "smptebars=size=640x480:rate=15" -q:v 4 \
  -content_type 'multipart/x-mixed-replace;boundary=ffmpeg' -f mpjpeg -listen 1 \
  "http://127.0.0.1:$port/" &
camera=$!
trap 'kill $camera 2>/dev/null; wait $camera 2>/dev/null || true' EXIT
# ffmpeg serves one client: wait until it listens, without connecting.
for _ in $(seq 100); do
  grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp 2>/dev/null && break
  sleep 0.1
done

url="http://127.0.0.1:$port/"
echo "Test camera: $url (HTTP MJPEG, connection type 2)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  VELO_DEMO_URL=$url VELO_DEMO_TYPE=2 "$build/host/velo-host" --size 800x600 --demo
else
  page=$(mktemp --suffix=.js)
  cat > "$page" <<PAGE
var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
cam.Play("$url", 2);
sleep(${RUN_SECONDS:-10} * 1000);
host.screenshot("$build/demo.png");
print("No display: ran headless; the last picture is in $build/demo.png");
PAGE
  "$build/host/velo-host" --headless --size 800x600 --timeout $(( ${RUN_SECONDS:-10} + 30 )) "$page"
  rm -f "$page"
fi
