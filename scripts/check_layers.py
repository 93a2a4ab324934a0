#!/usr/bin/env python3
"""Checks that every #include of ours runs the way the layers do.

Each folder may include itself and the folders listed for it below, nothing
else of ours; a folder's list is what lies beneath it, so a layer may reach
past the one directly under it (a shared record type of `net/` used by a
window) but never back up. The order, from the top: the host (which knows the
control library only through its exported entry points, declared in
platform/), the control, the video window, the dialogs, the camera session,
the network clients, the media, recording and overlay pieces, and at the
bottom common/ and platform/ (which uses nothing of ours). Test, benchmark and
fuzz code may include anything.

Usage: check_layers.py [SOURCE_ROOT]; exits 1 and lists each include that
breaks the rule.
"""
import os
import re
import sys

BOTTOM = {"common", "platform"}
NET = {"net", "net/rtp", "net/http", "net/rtsp"}
LAYERS = {
    "platform": set(),
    "common": {"platform"},
    # The dewarping library: its own shared library, with a C interface.
    "fisheye": set(),
    # RTP is pure: no socket, thread or window.
    "net/rtp": {"common"},
    "net": BOTTOM,
    "net/http": {"net", "net/rtp"} | BOTTOM,
    "net/rtsp": {"net", "net/rtp", "net/http"} | BOTTOM,
    # The codec binding declares the dewarping library's C interface.
    "media": {"fisheye"} | BOTTOM,
    "record": BOTTOM,
    "overlay": BOTTOM,
    "session": NET | {"media", "record", "fisheye"} | BOTTOM,
    "dialogs": NET | {"overlay", "media", "record", "fisheye"} | BOTTOM,
    "view": NET | {"session", "dialogs", "overlay", "media", "record", "fisheye"} | BOTTOM,
    "control": NET | {"view", "session", "dialogs", "overlay", "media", "record", "fisheye"} | BOTTOM,
    "host": BOTTOM,
    "tools": NET | BOTTOM,
    # The page API reference's generator reads the control's own tables, and
    # the connection types' names velo-host's --help gives.
    "tools/page_api": NET | {"control", "session", "host"} | BOTTOM,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The layer a path (relative to the root) belongs to, or None."""
    parts = path.split("/")
    if parts[0] in ("net", "tools") and len(parts) > 2 and parts[0] + "/" + parts[1] in LAYERS:
        return parts[0] + "/" + parts[1]
    return parts[0] if parts[0] in LAYERS else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = []
    for top in sorted({name.split("/")[0] for name in LAYERS}):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                layer = folder_of(path)
                with open(os.path.join(root, path), encoding="utf-8") as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    target = folder_of(included)
                    if target is None or target == layer or target in LAYERS[layer]:
                        continue
                    problems.append(f"{path}: includes {included} ({layer} may not use {target})")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
