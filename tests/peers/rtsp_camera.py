#!/usr/bin/python3
"""A live test camera on loopback: GStreamer's RTSP server with test patterns.

Serves every mount named on the command line over UDP unicast, TCP interleaved
and RTSP-over-HTTP on one port (and multicast with --multicast), optionally
behind Basic or Digest authentication. Prints "READY <port>" on stdout once it
listens. Run with Debian's /usr/bin/python3 (python3-gst-1.0).

  rtsp_camera.py --port 8554 --mount /h264=h264 --mount /jpeg=jpeg+pcmu
  rtsp_camera.py --port 8554 --mount /hevc=h265+aac48@1280x720
  rtsp_camera.py --port 8554 --auth digest --user viewer --password secret --mount /h264=h264
  rtsp_camera.py --port 8322 --tls-cert server.pem --tls-key server.key --mount /h264=h264

With --tls-cert every connection is RTSP over TLS (rtsps): requests, replies
and interleaved media inside the TLS connection (GIO's TLS, glib-networking).

A mount's codec list is a video codec (h264, h265, mpeg4, jpeg; vp8, which the
viewer does not decode, for its refusal) and/or audio codecs
(pcmu, pcma, g726, aac16, aac48, l16) joined by "+". A live video codec may
name videotestsrc's pattern after a colon (h264:red, jpeg:blue; smpte bars
by default), so that several mounts tell apart on one screen. A mount's
picture size may follow its codec list after "@" (h265+aac48@1280x720);
--size gives the others'.

Packages: gir1.2-gst-rtsp-server-1.0 python3-gst-1.0 gstreamer1.0-plugins-base
gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
gstreamer1.0-libav (glib-networking for --tls-cert).

Known limit: the server still answers seeking queries for these live sources
as seekable (the Python binding cannot rewrite a query in a probe), so a PLAY
with a Range header makes it seek the media; Basic and Digest together need
the C API as well.
"""

import argparse
import atexit
import os
import random
import shutil
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gio, GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

VIDEO = {
    # config-interval=0: x264 repeats SPS/PPS in-band already, and a forced
    # interval with several slices breaks pictures in every client.
    "h264": "videotestsrc is-live=true pattern={pattern} ! video/x-raw,format=I420,width={w},height={h},framerate=30/1 "
    "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=2000 "
    "! video/x-h264,profile=baseline ! rtph264pay name=pay{n} pt=96 config-interval=0",
    # The parameter sets go in front of every key frame, as cameras send them.
    "h265": "videotestsrc is-live=true pattern={pattern} ! video/x-raw,format=I420,width={w},height={h},framerate=30/1 "
    "! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=2000 "
    "! rtph265pay name=pay{n} pt=96 config-interval=-1",
    # Debian's avenc_mpeg4 cannot encode live: it writes no timestamps and
    # refuses the earlier ones that PLAY's seek brings. The bars are encoded
    # once into a file (see main) and served at their pace like a live stream.
    "mpeg4": "filesrc location={mpeg4file} ! qtdemux ! mpeg4videoparse ! rtpmp4vpay name=pay{n} pt=96 "
    "config-interval=1",
    "jpeg": "videotestsrc is-live=true pattern={pattern} ! video/x-raw,format=I420,width={w},height={h},framerate=15/1 "
    "! jpegenc quality=85 ! rtpjpegpay name=pay{n} pt=26",
    "vp8": "videotestsrc is-live=true pattern={pattern} ! video/x-raw,format=I420,width={w},height={h},framerate=15/1 "
    "! vp8enc deadline=1 ! rtpvp8pay name=pay{n} pt=96",
}

TONE = "audiotestsrc is-live=true wave=sine freq=1000 volume=0.5 ! audio/x-raw,format=S16LE,channels=1,rate={rate} "
AUDIO = {
    "pcmu": TONE.format(rate=8000) + "! mulawenc ! rtppcmupay name=pay{n}",
    "pcma": TONE.format(rate=8000) + "! alawenc ! rtppcmapay name=pay{n}",
    # The payloader's default bit order is the AAL2 one while it announces
    # G726-32: ask for the RFC 3551 order, and short packets.
    "g726": TONE.format(rate=8000) + "! avenc_g726 bitrate=32000 ! rtpg726pay name=pay{n} force-aal2=false "
    "max-ptime=20000000",
    "aac16": TONE.format(rate=16000) + "! audioconvert ! avenc_aac ! rtpmp4gpay name=pay{n}",
    "aac48": TONE.format(rate=48000) + "! audioconvert ! avenc_aac ! rtpmp4gpay name=pay{n}",
    "l16": TONE.format(rate=8000) + "! audioconvert ! audio/x-raw,format=S16BE ! rtpL16pay name=pay{n} "
    "max-ptime=20000000",
}


class LossyLink:
    """Drops a share of the video RTP packets as they leave the payloader: a
    lossy network between camera and viewer (this machine's kernel has no
    netem to do it on a veth pair)."""

    def __init__(self, payloader, percent):
        self.percent = percent
        self.random = random.Random(1234)
        self.dropped = 0
        payloader.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self.on_packet)

    def on_packet(self, pad, info):
        if self.random.uniform(0, 100) < self.percent:
            self.dropped += 1
            return Gst.PadProbeReturn.DROP
        return Gst.PadProbeReturn.OK


class Factory(GstRtspServer.RTSPMediaFactory):
    def __init__(self, launch, drop_percent=0.0):
        super().__init__()
        self.drop_percent = drop_percent
        self.set_launch(launch)
        self.set_shared(True)
        self.keep = []
        self.connect("media-configure", self.on_configure)

    def on_configure(self, factory, media):
        element = media.get_element()
        payloader = element.get_by_name("pay0")
        if payloader is not None and self.drop_percent > 0:
            self.keep.append(LossyLink(payloader, self.drop_percent))


def encode_mpeg4(width, height, seconds=120):
    """The SMPTE bars at full level (as videotestsrc draws them) in MPEG-4, in
    an MP4 file with proper timestamps, made by the ffmpeg tool."""
    path = os.path.join(tempfile.mkdtemp(prefix="rtsp-camera-"), "bars-%sx%s.mp4" % (width, height))
    atexit.register(shutil.rmtree, os.path.dirname(path), True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "smptebars=size=%sx%s:rate=15" % (width, height), "-t", str(seconds),
                    "-vf", "colorlevels=rimax=0.75:gimax=0.75:bimax=0.75", "-c:v", "mpeg4", "-q:v", "4", "-g", "15",
                    "-bf", "0", path], check=True)
    return path


def launch_line(codecs, width, height, mpeg4file=None):
    parts = []
    for n, codec in enumerate(codecs.split("+")):
        name, _, pattern = codec.partition(":")
        if name in VIDEO:
            parts.append(VIDEO[name].format(w=width, h=height, n=n, mpeg4file=mpeg4file, pattern=pattern or "smpte"))
        elif name in AUDIO:
            parts.append(AUDIO[name].format(n=n))
        else:
            raise SystemExit("unknown codec %r" % name)
    return "( " + " ".join(parts) + " )"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=8554)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--mount", action="append", required=True, help="PATH=CODECS")
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    parser.add_argument("--user", default="viewer")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--multicast", metavar="GROUP", help="offer UDP multicast from GROUP (e.g. 239.255.12.1)")
    parser.add_argument("--drop", type=float, default=0.0, metavar="PERCENT",
                        help="drop this share of the first stream's RTP packets at random (a lossy link)")
    parser.add_argument("--tls-cert", metavar="PEM", help="serve RTSP over TLS with this certificate (chain)")
    parser.add_argument("--tls-key", metavar="PEM", help="the certificate's private key")
    args = parser.parse_args()

    Gst.init(None)
    width, height = args.size.split("x")
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))
    mounts = server.get_mount_points()

    # The server's TLS certificate sits on its auth object: a TLS camera
    # without passwords has one too, handing every client the user's role.
    use_auth = args.auth != "none" or args.tls_cert is not None
    if use_auth:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if args.auth == "none":
            auth.set_default_token(token)
        else:
            method = GstRtsp.RTSPAuthMethod.DIGEST if args.auth == "digest" else GstRtsp.RTSPAuthMethod.BASIC
            auth.set_supported_methods(method)
            if args.auth == "digest":
                auth.add_digest(args.user, args.password, token)
            else:
                auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        if args.tls_cert:
            auth.set_tls_certificate(Gio.TlsCertificate.new_from_files(args.tls_cert, args.tls_key or args.tls_cert))
        server.set_auth(auth)

    mpeg4file = None
    if any("mpeg4" in mount.split("=", 1)[1].partition("@")[0].split("+") for mount in args.mount):
        mpeg4file = encode_mpeg4(width, height)

    for mount in args.mount:
        path, codecs = mount.split("=", 1)
        codecs, _, size = codecs.partition("@")
        mount_width, mount_height = size.split("x") if size else (width, height)
        factory = Factory(launch_line(codecs, mount_width, mount_height, mpeg4file), args.drop)
        if args.multicast:
            pool = GstRtspServer.RTSPAddressPool()
            pool.add_range(args.multicast, args.multicast, 5000, 5010, 16)
            factory.set_address_pool(pool)
            factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST | GstRtsp.RTSPLowerTrans.UDP
                                  | GstRtsp.RTSPLowerTrans.TCP)
        if use_auth:
            permissions = GstRtspServer.RTSPPermissions()
            permissions.add_role_from_structure(Gst.Structure.new_from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
            factory.set_permissions(permissions)
        mounts.add_factory(path, factory)

    if server.attach(None) == 0:
        raise SystemExit("cannot listen on %s:%d" % (args.address, args.port))
    print("READY %d" % server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
