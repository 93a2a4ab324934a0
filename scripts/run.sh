#!/usr/bin/env bash
# The main job. The viewer itself is not built yet: until it is, this builds
# everything that exists and shows the network foundation at work. It starts a
# local lighttpd with a Digest-protected page on loopback and fetches it with
# velo-fetch, which talks the way the camera clients do (event-driven sockets,
# the 401 challenge answered once with Digest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${VELO_BUILD_DIR:-$root/build}

dir=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
bash "$root/tests/peers/lighttpd-auth.sh" "$dir" "$port" viewer secret >"$dir/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

echo "The viewer is not built yet; showing the network foundation against a local Digest server:"
"$build/tools/velo-fetch" --user viewer --pass secret "http://127.0.0.1:$port/digest/"
