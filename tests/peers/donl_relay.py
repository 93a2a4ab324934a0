#!/usr/bin/python3
"""An RTSP relay on loopback that turns a camera's H.265 stream into one with
decoding order numbers: rtph265pay never sends them, and no other server at
hand does.

Clients connect to the relay, which opens its own connection to the camera
for each and passes the requests on unchanged. From the camera's replies:
  - the session description gains "sprop-max-don-diff=2" on each H.265
    format (which tells a receiver that every packet carries a DONL field),
    and the camera's address in URLs becomes the relay's;
  - each H.265 RTP packet interleaved in the connection (RTP over TCP; the
    relay offers no UDP) is rewritten: a 2-byte DONL after the payload header
    of a single NAL unit packet, after the FU header of a first fragment, in
    front of an aggregation packet's first unit, and a 1-byte DOND (0: the
    next number) in front of each later unit. The numbers count NAL units in
    the order the camera sent them, as the encoder's output has no reordering.
    Packets are told by their payload type: a mount whose other streams use
    the same number (rtpmp4gpay's default is 96 too) is not for the relay.

The rewrite is this project's reading of the packet format, so the relay
shows that real encoder output in DONL form reaches the picture; it does not
show agreement with another sender's DONL.

  donl_relay.py --upstream 127.0.0.1:8554 [--port 0] [--seconds 120]

Prints "READY <port>" once it listens, and "DONL" once it has rewritten a
packet. Ends after --seconds.
"""

import argparse
import re
import socket
import sys
import threading
import time

H265_RTPMAP = re.compile(rb"a=rtpmap:(\d+) H265/90000", re.IGNORECASE)
MAX_HEADER_BYTES = 64 * 1024
MAX_BODY_BYTES = 1024 * 1024


class Rewriter:
    """The DONL form of one connection's H.265 packets."""

    def __init__(self):
        self.payload_types = set()
        self.don = 0
        self.announced = False

    def note_description(self, body):
        for match in H265_RTPMAP.finditer(body):
            self.payload_types.add(int(match.group(1)))

    def describe(self, body):
        """The description with sprop-max-don-diff on each H.265 format."""
        self.note_description(body)
        lines = body.split(b"\r\n")
        for i, line in enumerate(lines):
            for pt in self.payload_types:
                prefix = b"a=fmtp:%d " % pt
                if line.startswith(prefix):
                    lines[i] = line + b";sprop-max-don-diff=2"
        return b"\r\n".join(lines)

    def next_don(self):
        don = self.don
        self.don = (self.don + 1) & 0xFFFF
        return don.to_bytes(2, "big")

    def packet(self, rtp):
        if len(rtp) < 12 or rtp[0] >> 6 != 2 or (rtp[1] & 0x7F) not in self.payload_types:
            return rtp
        header = 12 + 4 * (rtp[0] & 0x0F)
        if rtp[0] & 0x10:  # header extension
            if len(rtp) < header + 4:
                return rtp
            header += 4 + 4 * int.from_bytes(rtp[header + 2:header + 4], "big")
        end = len(rtp)
        if rtp[0] & 0x20:  # padding
            end -= rtp[-1]
        payload = rtp[header:end]
        if len(payload) < 3:
            return rtp
        kind = (payload[0] >> 1) & 0x3F
        if kind == 48:  # aggregation packet
            out = bytearray(payload[:2])
            at = 2
            first = True
            while at + 2 <= len(payload):
                size = int.from_bytes(payload[at:at + 2], "big")
                if at + 2 + size > len(payload):
                    return rtp  # lengths that lie: passed on as they are
                don = self.next_don()  # each unit takes a number
                out += don if first else b"\x00"
                out += payload[at:at + 2 + size]
                at += 2 + size
                first = False
            body = bytes(out)
        elif kind == 49:  # fragmentation unit
            if payload[2] & 0x80:  # the first fragment names the unit's number
                body = payload[:3] + self.next_don() + payload[3:]
            else:
                body = payload
        elif kind < 48:  # a single NAL unit
            body = payload[:2] + self.next_don() + payload[2:]
        else:
            return rtp
        if not self.announced:
            self.announced = True
            print("DONL", flush=True)
        # The padding goes: the new length needs none.
        first_byte = bytes([rtp[0] & ~0x20 & 0xFF])
        return first_byte + rtp[1:header] + body


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def camera_to_client(camera, client, rewriter, camera_authority, relay_authority):
    buffered = b""
    try:
        while True:
            while len(buffered) < 4:
                chunk = camera.recv(65536)
                if not chunk:
                    return
                buffered += chunk
            if buffered[0:1] == b"$":  # an interleaved packet
                length = int.from_bytes(buffered[2:4], "big")
                while len(buffered) < 4 + length:
                    chunk = camera.recv(65536)
                    if not chunk:
                        return
                    buffered += chunk
                packet = rewriter.packet(buffered[4:4 + length])
                client.sendall(buffered[0:2] + len(packet).to_bytes(2, "big") + packet)
                buffered = buffered[4 + length:]
                continue
            while b"\r\n\r\n" not in buffered:
                if len(buffered) > MAX_HEADER_BYTES:
                    return
                chunk = camera.recv(65536)
                if not chunk:
                    return
                buffered += chunk
            head, _, buffered = buffered.partition(b"\r\n\r\n")
            match = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.IGNORECASE)
            length = int(match.group(1)) if match else 0
            if length > MAX_BODY_BYTES:
                return
            while len(buffered) < length:
                chunk = camera.recv(65536)
                if not chunk:
                    return
                buffered += chunk
            body, buffered = buffered[:length], buffered[length:]
            head = head.replace(camera_authority, relay_authority)
            body = body.replace(camera_authority, relay_authority)
            if b"H265/90000" in body:
                body = rewriter.describe(body)
            if match:
                head = re.sub(rb"(\r\ncontent-length:\s*)\d+", lambda m: m.group(1) + str(len(body)).encode(), head,
                              flags=re.IGNORECASE)
            client.sendall(head + b"\r\n\r\n" + body)
    except OSError:
        pass
    finally:
        for sock in (camera, client):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def client_to_camera(client, camera, camera_authority, relay_authority):
    try:
        while True:
            chunk = client.recv(65536)
            if not chunk:
                break
            # Requests name the relay: the camera hears its own address.
            camera.sendall(chunk.replace(relay_authority, camera_authority))
    except OSError:
        pass
    finally:
        try:
            camera.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--upstream", required=True, help="the camera's HOST:PORT")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=120)
    args = parser.parse_args()
    host, _, port = args.upstream.rpartition(":")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    relay_port = listener.getsockname()[1]
    camera_authority = ("%s:%s" % (host, port)).encode()
    relay_authority = ("127.0.0.1:%d" % relay_port).encode()
    print("READY %d" % relay_port, flush=True)
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        listener.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            client, _ = listener.accept()
        except socket.timeout:
            break
        camera = socket.create_connection((host, int(port)), timeout=10)
        camera.settimeout(None)
        rewriter = Rewriter()
        for target, argv in ((camera_to_client, (camera, client, rewriter, camera_authority, relay_authority)),
                             (client_to_camera, (client, camera, camera_authority, relay_authority))):
            threading.Thread(target=target, args=argv, daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
