#!/usr/bin/python3
"""Decodes compound RTCP packets with GStreamer's RTCP parser (GstRtp).

Usage: rtcp_decode.py HEX...  (one compound packet per argument)

Prints, per packet, "valid=0|1" and then one line per RTCP packet:
  RR ssrc=S blocks=N
  block ssrc=S fraction=F lost=L highest=H jitter=J lsr=X dlsr=Y
  SDES ssrc=S items=N entry=0|1 type=T cname=NAME
Run with Debian's /usr/bin/python3 (python3-gst-1.0).
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
from gi.repository import Gst, GstRtp  # noqa: E402


def decode(data):
    print("valid=%d" % int(GstRtp.rtcp_buffer_validate_data(data)))
    buf = Gst.Buffer.new_wrapped(data)
    rtcp = GstRtp.RTCPBuffer()
    if not GstRtp.RTCPBuffer.map(buf, Gst.MapFlags.READ, rtcp):
        return
    packet = GstRtp.RTCPPacket()
    more = rtcp.get_first_packet(packet)
    while more:
        kind = packet.get_type()
        if kind == GstRtp.RTCPType.RR:
            print("RR ssrc=%d blocks=%d" % (packet.rr_get_ssrc(), packet.get_rb_count()))
            for i in range(packet.get_rb_count()):
                ssrc, fraction, lost, highest, jitter, lsr, dlsr = packet.get_rb(i)
                print("block ssrc=%d fraction=%d lost=%d highest=%d jitter=%d lsr=%d dlsr=%d"
                      % (ssrc, fraction, lost, highest, jitter, lsr, dlsr))
        elif kind == GstRtp.RTCPType.SDES:
            # GStreamer walks the chunk and its items; the binding cannot hand
            # out an item's bytes, so the CNAME is read at the offset it found.
            items = packet.sdes_get_item_count()
            if packet.sdes_first_item():
                ssrc = packet.sdes_get_ssrc()
                entry = packet.sdes_first_entry()
                start = packet.offset + 8
                kind_byte, length = data[start], data[start + 1]
                name = data[start + 2:start + 2 + length].decode("latin-1")
                print("SDES ssrc=%d items=%d entry=%d type=%d cname=%s" % (ssrc, items, int(entry), kind_byte, name))
        else:
            print("type=%d" % int(kind))
        more = packet.move_to_next()
    rtcp.unmap()


def main():
    Gst.init(None)
    for arg in sys.argv[1:]:
        decode(bytes.fromhex(arg))
    return 0


if __name__ == "__main__":
    sys.exit(main())
