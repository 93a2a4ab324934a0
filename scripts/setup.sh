#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the real test peers
# need. Idempotent: only missing packages are installed, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-liberation2
  libavcodec-dev libavutil-dev libswscale-dev libjpeg62-turbo-dev libpng-dev
  libavfilter-dev
  duktape-dev libgumbo-dev
  # the Debian package (CPack's dependency scan and its file types)
  dpkg-dev file
  # real peers and test tools
  lighttpd lighttpd-mod-openssl openssl iproute2 python3 ffmpeg xvfb xdotool vlc-bin vlc-plugin-base
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # the RTSP test camera (GStreamer's RTSP server from Python, x264enc, the
  # MPEG-4 parser) and the RTCP decoder the tests use
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad python3-gst-1.0 python3-gi
  gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0 gir1.2-gst-rtsp-server-1.0
  # TLS for the test camera's RTSP over TLS (GIO's TLS backend)
  glib-networking
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# VLC starts slowly (and its peer tests may give up) until its plugin cache
# exists; the package does not build it.
vlc_plugins=/usr/lib/x86_64-linux-gnu/vlc/plugins
if [ -x /usr/lib/x86_64-linux-gnu/vlc/vlc-cache-gen ] && [ ! -f "$vlc_plugins/plugins.dat" ]; then
  $sudo /usr/lib/x86_64-linux-gnu/vlc/vlc-cache-gen "$vlc_plugins" || true
fi
