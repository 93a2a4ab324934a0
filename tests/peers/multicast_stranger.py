#!/usr/bin/env python3
"""Another sender on a camera's multicast group, for tests.

From SOURCE (an address of this host), sends RTP datagrams of its own SSRC to
GROUP on every even port of PORTS (the range a camera's server hands out),
a few each millisecond, for at most SECONDS: a receiver that takes them sees
a stream that is not the camera's (an H.264 IDR slice of garbage on payload
type 96, marker set).

  multicast_stranger.py --source 10.20.1.3 --group 239.255.12.1 --ports 5000-5010 --seconds 30
"""

import argparse
import socket
import struct
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--group", required=True)
    parser.add_argument("--ports", default="5000-5010")
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    first, last = (int(p) for p in args.ports.split("-"))
    ports = range(first - first % 2, last + 1, 2)

    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind((args.source, 0))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.source))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    print("READY", flush=True)

    sequence = 0
    garbage = bytes([0x65]) + bytes(range(256)) * 4  # IDR slice header, then nonsense
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        for _ in range(2):
            sequence = (sequence + 1) & 0xFFFF
            header = struct.pack("!BBHII", 0x80, 0x80 | 96, sequence, sequence * 3000, 0x5EED5EED)
            for port in ports:
                try:
                    sender.sendto(header + garbage, (args.group, port))
                except OSError:
                    pass
        time.sleep(0.001)


if __name__ == "__main__":
    main()
