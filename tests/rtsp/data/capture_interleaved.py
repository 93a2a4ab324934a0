#!/usr/bin/python3
"""Records the fixture interleaved_jpeg_pcmu.bin from the test camera.

  tests/peers/rtsp_camera.py --port 8554 --size 64x48 --mount /cam=jpeg+pcmu &
  tests/rtsp/data/capture_interleaved.py 8554 /cam tests/rtsp/data/interleaved_jpeg_pcmu.bin

Plays the mount over RTSP with TCP interleaving and keeps, verbatim and in
arrival order, the bytes of the first frames of each channel: two video RTP,
two audio RTP, and the first sender report of each stream (they come after
a few seconds, so the packets in between are left out).
"""

import socket
import sys
import time

port, path, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
url = "rtsp://127.0.0.1:%d%s" % (port, path)
sock = socket.create_connection(("127.0.0.1", port))
buf = b""
cseq = 0


def request(line, extra=""):
    global buf, cseq
    sock.sendall(("%s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (line, cseq, extra)).encode())
    cseq += 1
    while b"\r\n\r\n" not in buf:
        buf += sock.recv(65536)
    head, buf = buf.split(b"\r\n\r\n", 1)
    length = 0
    for h in head.split(b"\r\n"):
        if h.lower().startswith(b"content-length:"):
            length = int(h.split(b":")[1])
    while len(buf) < length:
        buf += sock.recv(65536)
    body, buf = buf[:length], buf[length:]
    return head.decode(), body.decode()


head, sdp = request("DESCRIBE " + url, "Accept: application/sdp\r\n")
base = [h.split(":", 1)[1].strip() for h in head.split("\r\n") if h.startswith("Content-Base")][0]
controls = [l.split(":", 1)[1].strip() for l in sdp.split("\r\n") if l.startswith("a=control:stream")]
head, _ = request("SETUP " + base + controls[0], "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
session = [h.split(":", 1)[1].strip().split(";")[0] for h in head.split("\r\n") if h.startswith("Session")][0]
request("SETUP " + base + controls[1], "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: %s\r\n" % session)
sock.sendall(("PLAY %s RTSP/1.0\r\nCSeq: %d\r\nSession: %s\r\n\r\n" % (base, cseq, session)).encode())

want = {0: 2, 1: 1, 2: 2, 3: 1}
kept = []
deadline = time.time() + 15
while any(want.values()) and time.time() < deadline:
    buf += sock.recv(65536)
    if buf.startswith(b"RTSP/1.0"):
        buf = buf[buf.index(b"\r\n\r\n") + 4:]
    while len(buf) >= 4 and buf[0:1] == b"$":
        length = int.from_bytes(buf[2:4], "big")
        if len(buf) < 4 + length:
            break
        frame, buf = buf[:4 + length], buf[4 + length:]
        if want.get(frame[1], 0) > 0:
            want[frame[1]] -= 1
            kept.append(frame)
with open(out, "wb") as f:
    f.write(b"".join(kept))
print("kept", [(k[1], len(k)) for k in kept], "missing", want)
