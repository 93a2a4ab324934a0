#!/usr/bin/env bash
# The Debian package, end to end on this machine: builds it from the build
# tree scripts/build.sh left (no second build), checks that it holds only
# velo-host, the platform layer, the control and the fisheye library,
# installs it with apt, checks that the installed files find their libraries
# (ldd, with no LD_LIBRARY_PATH) and that the control
# is in the machine's registry, shows the test camera (GStreamer's RTSP server
# with colour bars, on loopback) in the installed velo-host with no registry
# of the user's and checks the bars in its screenshot, then removes the
# package and checks that its files and its registration are gone.
#
# It installs into the system (as root, or through sudo), so it is a stage of
# scripts/test.sh rather than a ctest test. A package left installed by an
# earlier run is purged first, and the package is purged on every exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELO_BUILD_DIR:-$root/build}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

package=velo
progid=VELOACTIVEX.VeloActiveXCtrl.1
host_exe=/usr/bin/velo-host
control=/usr/lib/velo/libveloactivex.so
fisheye=/usr/lib/velo/libFisheyeDllv2.so
platform=(/usr/lib/velo/libvelo_platform.so /usr/lib/velo/libvelo_ui.so)
registry=/etc/velo/registry
expected_files=$(printf '.%s\n' "$fisheye" "$control" "$host_exe" "${platform[@]}" | sort)

work=$(mktemp -d)
camera=""
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q " installed$"; }
# Removed but not purged still counts: dpkg keeps the record for postrm purge.
known() { dpkg-query -W "$package" >/dev/null 2>&1; }
purge() { if known; then $sudo dpkg --purge "$package" >/dev/null; fi; }
cleanup() {
  if [ -n "$camera" ]; then
    kill "$camera" 2>/dev/null || true
    wait "$camera" 2>/dev/null || true
  fi
  purge || echo "package test: could not purge $package" >&2
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

started=$(date +%s)
purge
# A registry that was not there before must not be left behind.
had_registry=no
[ -e "$registry" ] && had_registry=yes

# The package, from the build tree as it is.
cmake --build "$build" --target package -j "${VELO_JOBS:-2}" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "the package target failed"
}
deb=$(ls -t "$build"/${package}_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no ${package}_*.deb in $build"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$files" = "$expected_files" ] || fail "the package holds $(echo $files), expected $(echo $expected_files)"

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "apt could not install $deb"
}
installed || fail "$package is not installed after apt install"
for f in "$host_exe" "$control" "$fisheye" "${platform[@]}"; do
  [ -f "$f" ] || fail "$f is not installed"
  if env -u LD_LIBRARY_PATH ldd "$f" | grep -q "not found"; then
    ldd "$f" >&2
    fail "$f does not find its libraries"
  fi
done
grep -qxF "[$progid]" "$registry" || fail "$registry has no $progid after installation"
grep -qF "@=\"$control\"" "$registry" || fail "$registry does not lead to $control"

# The test camera in the installed velo-host, found through the machine's
# registry alone: the user's registry is an empty home's, and VELO_REGISTRY
# is not set.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 "$root/tests/peers/rtsp_camera.py" --port "$port" --mount /h264=h264 >"$work/camera.log" 2>&1 &
camera=$!
for _ in $(seq 200); do
  grep -qs READY "$work/camera.log" && break
  kill -0 "$camera" 2>/dev/null || { cat "$work/camera.log"; fail "the test camera did not start"; }
  sleep 0.1
done
grep -qs READY "$work/camera.log" || fail "the test camera was not ready within 20 s"

shot="$work/installed.png"
# The picture fills a 640x480 window inside a 2-pixel border; the first bar is
# white, and once it shows the picture is there.
cat >"$work/page.js" <<PAGE
var cam = new ActiveXObject("$progid");
// A fisheye mode makes the render thread load the fisheye library from the
// control's folder at its next ticks (every 20 ms).
cam.SetAttrStr("FISHEYE_MODE", "PTZ");
sleep(2000);
cam.SetAttrStr("FISHEYE_MODE", "NONE");
cam.Play("rtsp://127.0.0.1:$port/h264", 12);
var shown = false;
for (var i = 0; i < 150 && !shown; ++i) {
  sleep(100);
  var p = host.pixel(2 + 636 / 14, 2 + 476 / 3);
  shown = (p >> 16 & 255) > 200 && (p >> 8 & 255) > 200 && (p & 255) > 200;
}
host.screenshot("$shot");
print("messages: " + host.messages());
exit(shown ? 0 : 3);
PAGE
mkdir -p "$work/home"
status=0
# Diagnostics on (VELO_DEBUG): the check below reads the line that says where
# the fisheye library was loaded from.
env -u VELO_REGISTRY -u XDG_CONFIG_HOME -u LD_LIBRARY_PATH HOME="$work/home" VELO_DEBUG=1 \
  "$host_exe" --headless --size 640x480 --timeout 40 "$work/page.js" >"$work/host.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/host.log"; fail "the installed velo-host showed no picture (exit $status)"; }
if grep -q "Can not load" "$work/host.log" || ! grep -qF "fisheye library: $fisheye," "$work/host.log"; then
  cat "$work/host.log"
  fail "the installed control did not load its libraries from $(dirname "$control")"
fi
python3 - "$shot" <<'CHECK' || fail "the screenshot does not show the colour bars"
import subprocess, sys
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", sys.argv[1], "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                     capture_output=True, check=True).stdout
width, height, border = 640, 480, 2
assert len(raw) == width * height * 3, "not a 640x480 picture"
bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255)]
y = border + (height - 2 * border) // 3
wrong = []
for i, want in enumerate(bars):
    x = border + (2 * i + 1) * (width - 2 * border) // 14
    got = tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])
    if any(abs(a - b) > 40 for a, b in zip(got, want)):
        wrong.append(f"bar {i} at {x},{y}: {got}, expected {want}")
if wrong:
    sys.exit("\n".join(wrong))
CHECK

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq "$package" >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log"
  fail "apt could not remove $package"
}
installed && fail "$package is still installed after apt remove"
for f in "$host_exe" "$control" "$fisheye" "${platform[@]}"; do
  [ ! -e "$f" ] || fail "$f is still there after removal"
done
if [ -e "$registry" ] && grep -qiF -e "$progid" -e "$control" "$registry"; then
  fail "$registry still has the control after removal"
fi
if [ "$had_registry" = no ] && [ -e "$registry" ]; then
  fail "$registry is left behind though nothing is registered in it"
fi
echo "package test: $(basename "$deb") built, installed, showed the test camera and was removed in $(( $(date +%s) - started )) s"
