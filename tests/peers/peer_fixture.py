#!/usr/bin/env python3
"""Starts one of the suites' named peers on loopback and writes what a test
needs to reach it (ports, its folder, the certificate authority) into a facts
file, "key=value" a line. The same launcher serves both systems: a Linux test
runs it as its own child ("run"), and for the Windows test programs under Wine
ctest starts it before the suite ("start") and ends it after ("stop"), since a
Windows program cannot start the Linux peers itself.

  peer_fixture.py run FACTS NAME     in the foreground, until SIGTERM, the
                                     parent's end or the lifetime
  peer_fixture.py start FACTS NAME   the same in the background; returns once
                                     FACTS is written (0) or the peer failed (1)
  peer_fixture.py stop FACTS         ends the peer FACTS names

A test may act on its running peer (a camera that goes away, comes back,
hangs) by a command file in the peer's folder, which works the same from a
Windows program under Wine as from a Linux one: it writes TOKEN.command
holding a verb (renamed into place whole), the launcher carries it out and
answers in TOKEN.answer: "ok", or "failed: why". The verbs a peer knows are
its own (the RTSP cameras: kill, start, pause, resume).

Every peer is bounded in time: it ends by itself after --lifetime seconds
(default 900), so nothing outlives a test run even when "stop" never comes.
A peer that cannot start (a program missing) writes "problem=..." and no port.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "viewer"
PASSWORD = "s3cret pass"
# tls_endpoint_peer_test's body: not a multiple of any TLS record size.
BIG_BODY_BYTES = 300 * 1000


class PeerFailed(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether a socket listens on the port, found without connecting (a
    one-client server would take a probe for its client)."""
    wanted = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A" and fields[1].endswith(wanted):
                        return True
        except OSError:
            pass
    return False


def wait_for(condition, seconds, process=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def need(program):
    from shutil import which
    found = which(program) or (os.path.exists("/usr/sbin/" + program) and "/usr/sbin/" + program)
    if not found:
        raise PeerFailed(program + " is not installed")
    return found


class Peer:
    """The children of one peer and the facts about them."""

    def __init__(self, folder):
        self.folder = folder
        self.facts = {"dir": folder}
        self.children = []
        self.respawn = None  # a callable that starts the one-client server again
        self.commands = {}  # verb: a callable that carries it out, or raises PeerFailed

    def spawn(self, argv, log, **options):
        out = open(os.path.join(self.folder, log), "ab")
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                 start_new_session=True, **options)
        self.children.append(child)
        return child

    def end(self):
        for child in self.children:
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGTERM)
                # A paused child takes its end only once it runs again.
                os.killpg(child.pid, signal.SIGCONT)
        deadline = time.monotonic() + 3
        for child in self.children:
            try:
                child.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()


def certificates(peer):
    need("openssl")
    certs = os.path.join(peer.folder, "certs")
    subprocess.run(["bash", os.path.join(HERE, "tls-certs.sh"), certs], check=True, timeout=60)
    peer.facts["ca"] = os.path.join(certs, "ca.pem")
    return certs


def lighttpd(peer, script, tls=(), extra_conf=""):
    """lighttpd by one of the lighttpd-*.sh scripts on a free plain port, with
    one TLS socket per certificate named in `tls` beside it."""
    need("lighttpd")
    if extra_conf:
        with open(os.path.join(peer.folder, "extra.conf"), "w") as f:
            f.write(extra_conf)
    certs = certificates(peer) if tls else None
    for _ in range(3):
        port = free_port()
        tls_ports = {name: free_port() for name in tls}
        if tls:
            with open(os.path.join(peer.folder, "tls.conf"), "w") as f:
                f.write('server.modules += ("mod_openssl")\n')
                for name, tls_port in tls_ports.items():
                    pem = os.path.join(certs, name + ".pem")
                    key = os.path.join(certs, name + ".key")
                    f.write('$SERVER["socket"] == "127.0.0.1:%d" { ssl.engine = "enable" ssl.pemfile = "%s" '
                            'ssl.privkey = "%s" }\n' % (tls_port, pem, key))
        child = peer.spawn(["bash", os.path.join(HERE, script), peer.folder, str(port), USER, PASSWORD],
                           "lighttpd.out")
        ports = [port] + list(tls_ports.values())
        if wait_for(lambda: all(listening(p) for p in ports), 20, child):
            peer.facts["port"] = str(port)
            for name, tls_port in tls_ports.items():
                peer.facts["tls_" + name] = str(tls_port)
            return
        peer.end()
        peer.children.clear()
    raise PeerFailed("lighttpd did not start: " + read(os.path.join(peer.folder, "lighttpd.out")))


def ffmpeg_mpjpeg(peer):
    """ffmpeg's HTTP server sending a multipart JPEG stream: it serves one
    client and exits, so it is started again after each."""
    need("ffmpeg")
    port = free_port()
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            "testsrc2=size=320x240:rate=15", "-q:v", "5", "-content_type",
            "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-listen", "1",
            "http://127.0.0.1:%d/" % port]
    peer.respawn = lambda: peer.spawn(argv, "ffmpeg.log")
    child = peer.respawn()
    if not wait_for(lambda: listening(port), 20, child):
        raise PeerFailed("ffmpeg did not listen: " + read(os.path.join(peer.folder, "ffmpeg.log")))
    peer.facts["port"] = str(port)


def vlc_mpjpeg(peer):
    """VLC's mpjpeg output of a looped clip. VLC refuses to run as root: then
    it runs as "nobody", who must be able to read the clip. Without
    --sout-keep each loop makes the output anew and closes every client at
    the clip's end, which a test would take for the camera ending."""
    need("cvlc")
    need("ffmpeg")
    source = os.path.join(peer.folder, "source.avi")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15",
                    "-t", "10", "-c:v", "mpeg4", "-q:v", "5", source], check=True, timeout=60)
    os.chmod(peer.folder, 0o755)
    os.chmod(source, 0o644)
    port = free_port()
    argv = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
    argv += ["cvlc", "-q", "--intf", "dummy", "--loop", "--sout-keep", source, "--sout-avcodec-strict=-1", "--sout",
             "#transcode{vcodec=MJPG,vb=2000}:standard{access=http{mime=multipart/x-mixed-replace;boundary="
             "7b3cc56e5f51db803f790dad720ed50a},mux=mpjpeg,dst=127.0.0.1:%d/}" % port]
    child = peer.spawn(argv, "vlc.log")
    if not wait_for(lambda: listening(port), 20, child):
        raise PeerFailed("VLC did not start serving: " + read(os.path.join(peer.folder, "vlc.log")))
    peer.facts["port"] = str(port)


def rtsp_camera(peer, mounts, extra=()):
    """GStreamer's RTSP server with the given mounts (and more arguments of
    rtsp_camera.py) on a free port; it can be killed, started again on the
    same port, paused (SIGSTOP: a camera that hangs) and resumed."""
    port = free_port()
    # The system's Python: GStreamer's binding is installed for it.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    argv = [python, os.path.join(HERE, "rtsp_camera.py"), "--port", str(port), "--address", "127.0.0.1"]
    for mount in mounts:
        argv += ["--mount", mount]
    argv += list(extra)
    camera = []  # the running server's process, once started

    def start():
        if camera and camera[0].poll() is None:
            raise PeerFailed("the camera runs already")
        # Each start logs apart, so that its own "READY" is waited for.
        log_name = "rtsp-camera-%d.log" % (len(peer.children) + 1)
        log = os.path.join(peer.folder, log_name)
        child = peer.spawn(argv, log_name, env=dict(os.environ, PYTHONUNBUFFERED="1"))
        camera[:] = [child]
        # GStreamer's start takes seconds, and tens of them on a loaded machine.
        if not wait_for(lambda: "READY" in read(log), 60, child):
            raise PeerFailed("the RTSP test camera did not start: " + read(log))

    def running():
        if not camera or camera[0].poll() is not None:
            raise PeerFailed("the camera is not running")
        return camera[0]

    def kill():
        child = running()
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()

    start()
    peer.facts["port"] = str(port)
    peer.commands.update({
        "kill": kill,
        "start": start,
        "pause": lambda: os.killpg(running().pid, signal.SIGSTOP),
        "resume": lambda: os.killpg(running().pid, signal.SIGCONT),
    })


def serve_commands(peer):
    """Carries out the commands waiting in the peer's folder, oldest first."""
    waiting = sorted((entry for entry in os.scandir(peer.folder) if entry.name.endswith(".command")),
                     key=lambda entry: entry.stat().st_mtime)
    for entry in waiting:
        token = entry.name[:-len(".command")]
        verb = read(entry.path).strip()
        os.remove(entry.path)
        action = peer.commands.get(verb)
        try:
            if action is None:
                raise PeerFailed("this peer knows no command %r" % verb)
            action()
            answer = "ok"
        except (PeerFailed, OSError, subprocess.SubprocessError) as failure:
            answer = "failed: " + str(failure).replace("\n", " ")[:2000]
        write_whole(os.path.join(peer.folder, token + ".answer"), answer + "\n")


def big_file(peer):
    os.makedirs(os.path.join(peer.folder, "www"), exist_ok=True)
    with open(os.path.join(peer.folder, "www", "big.bin"), "wb") as f:
        f.write(b"v" * BIG_BODY_BYTES)
    peer.facts["big_bytes"] = str(BIG_BODY_BYTES)


def xvfb(peer):
    """An X server for the Windows suites' cases on real windows (Wine shows
    its windows on the X server DISPLAY names); Xvfb picks a free display
    number itself and writes it once it listens."""
    read_end, write_end = os.pipe()
    try:
        peer.spawn([need("Xvfb"), "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                    "-noreset"],
                   "xvfb.log", pass_fds=(write_end,))
    finally:
        os.close(write_end)
    import select
    number = b""
    deadline = time.monotonic() + 20
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([pipe], [], [], 0.2)[0]:
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
    if not number.strip().isdigit():
        raise PeerFailed("Xvfb did not start: " + read(os.path.join(peer.folder, "xvfb.log")))
    peer.facts["display"] = ":" + number.strip().decode()


# The named peers, each with the suites that use it. Users and passwords are
# USER and PASSWORD throughout.
PEERS = {
    # http_auth_lighttpd_test: Basic and Digest folders.
    "lighttpd-auth": lambda p: lighttpd(p, "lighttpd-auth.sh"),
    # tls_endpoint_peer_test: a kept connection that outlives the test's
    # read loop, and a large file.
    "lighttpd-tls-endpoint": lambda p: (big_file(p), lighttpd(p, "lighttpd-auth.sh", tls=["good"],
                                                              extra_conf="server.max-keep-alive-idle = 60\n")),
    # https_peer_test: static pages on one TLS port per certificate.
    "lighttpd-tls-pages": lambda p: lighttpd(p, "lighttpd-auth.sh", tls=["good", "wrongname", "selfsigned"]),
    # event_stream_peer_test, https_peer_test: scripted event streams, plain
    # and over TLS.
    "events-cgi": lambda p: lighttpd(p, "lighttpd-events-cgi.sh", tls=["good"]),
    # mjpeg_peer_test: a CGI's multipart JPEG stream.
    "mjpeg-cgi": lambda p: (need("ffmpeg"), lighttpd(p, "lighttpd-mjpeg-cgi.sh")),
    # mjpeg_peer_test: ffmpeg's own server.
    "ffmpeg-mpjpeg": ffmpeg_mpjpeg,
    # mjpeg_peer_test: VLC's server.
    "vlc-mpjpeg": vlc_mpjpeg,
    # rtsp_wire_peer_test: GStreamer's RTSP server.
    "rtsp-wire": lambda p: rtsp_camera(p, ["/h264=h264+aac16", "/mpeg4=mpeg4+pcma", "/jpeg=jpeg+pcmu",
                                           "/g726=h264+g726", "/l16=jpeg+l16"]),
    # rtsp_client_test: a JPEG camera, open or behind each scheme. The cases
    # of a Windows suite share its peers, so a case that kills or pauses its
    # camera has one of its own.
    "rtsp-client": lambda p: rtsp_camera(p, ["/jpeg=jpeg"]),
    "rtsp-client-digest": lambda p: rtsp_camera(p, ["/jpeg=jpeg"], ["--auth", "digest", "--user", USER,
                                                                    "--password", PASSWORD]),
    "rtsp-client-basic": lambda p: rtsp_camera(p, ["/jpeg=jpeg"], ["--auth", "basic", "--user", USER,
                                                                   "--password", PASSWORD]),
    "rtsp-client-restart": lambda p: rtsp_camera(p, ["/jpeg=jpeg"]),
    "rtsp-client-hang": lambda p: rtsp_camera(p, ["/jpeg=jpeg"]),
    # ui_tests on Windows: the cases on real windows.
    "xvfb": xvfb,
}


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def write_whole(path, text):
    # Written beside and renamed, so that a reader never sees half of it.
    temporary = path + ".part"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def write_facts(path, facts):
    write_whole(path, "".join("%s=%s\n" % (key, value) for key, value in facts.items()))


def read_facts(path):
    facts = {}
    for line in read(path).splitlines():
        key, _, value = line.partition("=")
        facts[key] = value
    return facts


def run(facts_path, name, lifetime, parent):
    folder = tempfile.mkdtemp(prefix="velo-peer-" + name + "-")
    peer = Peer(folder)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    try:
        try:
            PEERS[name](peer)
        except (PeerFailed, subprocess.SubprocessError, OSError) as failure:
            peer.facts["problem"] = str(failure).replace("\n", " ")[:2000]
        peer.facts["pid"] = str(os.getpid())
        write_facts(facts_path, peer.facts)
        if "problem" in peer.facts:
            return 1
        deadline = time.monotonic() + lifetime
        while not stopping and time.monotonic() < deadline and (parent is None or os.getppid() == parent):
            if peer.respawn is not None and all(c.poll() is not None for c in peer.children):
                peer.children = [c for c in peer.children if c.poll() is None]
                peer.respawn()
            if peer.commands:
                serve_commands(peer)
            time.sleep(0.05)
        return 0
    finally:
        peer.end()
        subprocess.run(["rm", "-rf", folder], check=False)


def start(facts_path, name, lifetime):
    if os.path.exists(facts_path):
        os.remove(facts_path)
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "run", facts_path, name,
                              "--lifetime", str(lifetime), "--detached"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    if not wait_for(lambda: os.path.exists(facts_path), 90, child):
        child.kill()
        print("peer_fixture: %s did not start" % name, file=sys.stderr)
        return 1
    problem = read_facts(facts_path).get("problem")
    if problem:
        # The suite skips with this reason; the fixture itself has done its part.
        print("peer_fixture: %s: %s" % (name, problem), file=sys.stderr)
    return 0


def stop(facts_path):
    pid = int(read_facts(facts_path).get("pid", "0") or 0)
    if pid > 0:
        try:
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not alive(pid), 10)
        except ProcessLookupError:
            pass
    if os.path.exists(facts_path):
        os.remove(facts_path)
    return 0


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["run", "start", "stop"])
    parser.add_argument("facts")
    parser.add_argument("name", nargs="?", choices=sorted(PEERS))
    parser.add_argument("--lifetime", type=float, default=900)
    parser.add_argument("--detached", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.command != "stop" and args.name is None:
        parser.error("a peer name is needed")
    if args.command == "run":
        # In the foreground the peer ends with the test that started it.
        return run(args.facts, args.name, args.lifetime, None if args.detached else os.getppid())
    if args.command == "start":
        return start(args.facts, args.name, args.lifetime)
    return stop(args.facts)


if __name__ == "__main__":
    sys.exit(main())
