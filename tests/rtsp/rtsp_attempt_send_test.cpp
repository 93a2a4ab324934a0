// An RTSP attempt on loopback: a full socket waits for room instead of
// failing, the close the camera reports meanwhile is not lost, and a camera
// that takes nothing for the idle limit ends the attempt. Hostile peers: a
// tunnel camera that refuses the GET or never ends its head ends the attempt
// with a bounded buffer; a third party sending to the unicast media ports is
// neither routed nor answered.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/rtsp/media_sockets.h"
#include "net/rtsp/rtsp_attempt.h"
#include "net/rtsp/rtsp_tunnel.h"
#include "net/rtsp/tunnel_worker.h"
#include "tests/rtp/scripted_rtcp_context.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo {
namespace {

// A driver whose tick moves `step` ms each time it is read.
class SteppingDriver final : public AttemptDriver {
 public:
  explicit SteppingDriver(uint32_t step) : step_(step) {}
  bool Running() const override { return true; }
  uint32_t Now() override { return now_ += step_; }
  uint32_t LastTouch() const override { return now_; }
  void EndClient() override {}
  void OnDescribed(const SessionDescription&) override {}
  void MediaStep() override {}

 private:
  uint32_t step_;
  uint32_t now_ = 0;
};

class NullSink final : public RtpMediaSink {
 public:
  void OnVideoRtp(std::span<const uint8_t>) override { ++videoPackets; }
  void OnAudioRtp(std::span<const uint8_t>) override { ++audioPackets; }
  const RtpSequenceTracker& VideoTracker() const override { return tracker_; }
  const RtpSequenceTracker& AudioTracker() const override { return tracker_; }

  int videoPackets = 0;
  int audioPackets = 0;

 private:
  RtpSequenceTracker tracker_;
};

using Listener = test::LoopbackListener;

// A connected attempt socket and the camera's end of it.
struct Connection {
  explicit Connection(const std::optional<TlsOptions>& tls = std::nullopt) {
    EXPECT_TRUE(socket.OpenStream("127.0.0.1", listener.Port(),
                                  platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose,
                                  tls));
    camera = listener.Accept();
    platform::Waitable* objects[] = {&socket.Event()};
    for (int i = 0; i < 50 && !socket.Event().Enumerate().Has(platform::kFdConnect); ++i) {
      platform::WaitForAny(objects, 100);
    }
  }
  ~Connection() {
    if (camera >= 0) ::close(camera);
  }
  Listener listener;
  WatchedSocket socket;
  int camera = -1;
};

struct Fixture {
  explicit Fixture(uint32_t step, AttemptTarget target = {})
      : driver(step), router(sink, context), attempt(std::move(target), driver, policy, router, wake) {}
  SteppingDriver driver;
  NullSink sink;
  test::ScriptedRtcpContext context;
  AttemptPolicy policy;
  RtspMediaRouter router;
  platform::Event wake{platform::Event::Mode::kAutoReset};
  RtspAttempt attempt;
};

// More than the socket buffers of both ends hold on loopback.
std::vector<uint8_t> Lots() { return std::vector<uint8_t>(16 << 20, 0x5A); }

TEST(RtspAttemptSendTest, AFullSocketWaitsForRoomAndKeepsTheCloseReport) {
  Fixture f(1);
  Connection c;
  ASSERT_GE(c.camera, 0);
  const std::vector<uint8_t> bytes = Lots();
  // The camera reads everything late, then closes.
  std::atomic<size_t> received{0};
  std::thread camera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<uint8_t> buffer(1 << 16);
    for (int i = 0; i < 100000 && received < bytes.size(); ++i) {
      const ssize_t n = ::recv(c.camera, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    ::shutdown(c.camera, SHUT_RDWR);
  });
  EXPECT_TRUE(f.attempt.SendAll(c.socket, bytes));
  camera.join();
  EXPECT_EQ(received.load(), bytes.size());
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kRunning);
  // The close arrives (possibly seen while waiting for room) and is reported.
  bool closed = false;
  platform::Waitable* objects[] = {&c.socket.Event()};
  for (int i = 0; i < 50 && !closed; ++i) {
    closed = c.socket.Take().Has(platform::kFdClose);
    if (!closed) platform::WaitForAny(objects, 100);
  }
  EXPECT_TRUE(closed);
}

TEST(RtspAttemptSendTest, ACameraThatTakesNothingEndsTheAttempt) {
  // Every look at the tick moves it 2 s: the idle limit passes in a few waits.
  Fixture f(2000);
  Connection c;
  ASSERT_GE(c.camera, 0);
  EXPECT_FALSE(f.attempt.SendAll(c.socket, Lots()));
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kSendFailed);
}

// RTSP over TLS to a camera that accepts the connection and never answers
// the ClientHello (it reads what comes and says nothing): the handshake
// stalls inside the first send. That is a silent camera, not a refused send:
// the attempt ends as "no data" when the idle limit passes, and the client
// comes back after the short pause of a camera that sent nothing.
TEST(RtspAttemptSendTest, AnUnansweredTlsHandshakeEndsAsNoData) {
  Fixture f(2000);
  Connection c(TlsOptions{"127.0.0.1", true});
  ASSERT_GE(c.camera, 0);
  std::atomic<bool> done{false};
  std::atomic<size_t> received{0};
  std::thread camera([&] {
    char buffer[4096];
    for (int i = 0; i < 200 && !done; ++i) {
      pollfd p{c.camera, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(c.camera, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
  });
  const std::string request = "OPTIONS rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 1\r\n\r\n";
  EXPECT_FALSE(f.attempt.SendAll(c.socket, std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size())));
  done = true;
  camera.join();
  EXPECT_GT(received.load(), 0u) << "the ClientHello should have gone out";
  EXPECT_TRUE(c.socket.Endpoint().TlsHandshakePending());
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kNoData);
  for (const uint32_t random : {0u, 7u, 0xFFFFFFFFu}) {
    const uint32_t pause = AttemptPolicy::PauseMs(f.attempt.End(), random);
    EXPECT_GE(pause, 5000u);
    EXPECT_LE(pause, 9000u);
  }
}

// A tunnel camera that answers the GET with a refusal and then keeps
// sending, or with a head that never ends: the attempt ends at once (well
// before the idle limit on the driver's clock) and the reply buffer stays
// within the head's bound.
TEST(RtspAttemptHostileTest, TunnelCameraWithABadGetReplyEndsTheAttempt) {
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"refused, then endless bytes", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n"},
      {"accepted status, endless head", "HTTP/1.0 200 OK\r\nX-Pad: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener;
    AttemptTarget target;
    target.host = "127.0.0.1";
    target.port = listener.Port();
    target.transport = RtspTransport::kHttp;
    target.rtsp.streamPath = "/live";
    Fixture f(1, target);
    // The camera: of the two connections, the one that sends (the GET) gets
    // the head and then up to 4 MiB of filler, until the client lets go.
    std::thread camera([&] {
      pollfd fds[2] = {{listener.Accept(), POLLIN, 0}, {listener.Accept(), POLLIN, 0}};
      if (::poll(fds, 2, 5000) > 0) {
        const int get = (fds[0].revents & POLLIN) != 0 ? fds[0].fd : fds[1].fd;
        char request[512];
        (void)::recv(get, request, sizeof request, 0);
        ::send(get, c.head.data(), c.head.size(), MSG_NOSIGNAL);
        const std::string filler(4096, 'a');
        for (int i = 0; i < 1024 && ::send(get, filler.data(), filler.size(), MSG_NOSIGNAL) > 0; ++i) {
        }
      }
      for (const pollfd& p : fds) ::close(p.fd);
    });
    {
      TunnelWorker worker(f.attempt);
      EXPECT_EQ(worker.Run(), AttemptEnd::kNoData);
    }
    camera.join();
    EXPECT_LT(f.driver.Now(), AttemptPolicy::kIdleLimitMs);
    EXPECT_LE(f.attempt.Reply().View().size(), kTunnelMaxReplyHead + 1);
  }
}

// What the camera end of a connection has received within `ms`.
std::string ReceiveFor(int fd, int ms) {
  std::string got;
  char chunk[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
    ms = 50;  // the rest of what is on its way
  }
  return got;
}

std::string Frame(uint8_t channel, const std::string& payload) {
  return std::string{'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xFF)} +
         payload;
}

// RTCP sender report (PT 200) of SSRC `ssrc`, 28 bytes.
std::string SenderReport(uint8_t ssrc) {
  std::string sr = {'\x80', '\xc8', 0, 6, 0, 0, 0, static_cast<char>(ssrc)};
  sr.append(20, '\0');
  return sr;
}

// A TCP session whose server names its own channels in the SETUP replies
// (video 6-7, audio 8-9; RFC 2326 12.39): the media on them reaches the
// streams, what comes on the default channels is not taken for media, and
// the receiver reports go back on the RTCP channels the server named.
TEST(RtspAttemptInterleavedTest, ChannelsNamedByTheServerCarryMediaAndAnswers) {
  AttemptTarget target;
  target.transport = RtspTransport::kTcp;
  target.rtsp.urlHost = "cam";
  target.rtsp.streamPath = "/live";
  Fixture f(1, target);
  Connection c;
  ASSERT_GE(c.camera, 0);
  InterleavedAnswerWriter answers(f.attempt, c.socket);
  f.attempt.SetRequestSocket(&c.socket, false);
  f.router.Reset({}, &answers);
  f.attempt.Conversation().Begin(RtspState::kDescribe);

  const auto reply = [&](const std::string& bytes) {
    ASSERT_TRUE(f.attempt.Reply().Append(bytes.data(), static_cast<int32_t>(bytes.size())));
    f.attempt.HandleReplies(true);
  };
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
      "a=control:v\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:a\r\n";
  reply("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Base: rtsp://cam/live/\r\nContent-Length: " +
        std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
  EXPECT_NE(ReceiveFor(c.camera, 2000).find("interleaved=0-1\r\n"), std::string::npos);
  reply("RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=6-7\r\nSession: s\r\n\r\n");
  EXPECT_NE(ReceiveFor(c.camera, 2000).find("interleaved=2-3\r\n"), std::string::npos);
  // A server that starts sending at SETUP: its video before the next reply.
  const std::string rtp = {'\x80', 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0x65};
  reply(Frame(6, rtp) + "RTSP/1.0 200 OK\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=8-9\r\n"
        "Session: s\r\n\r\n");
  EXPECT_EQ(f.sink.videoPackets, 1);
  EXPECT_EQ(ReceiveFor(c.camera, 2000).rfind("PLAY ", 0), 0u);
  reply("RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: s\r\n\r\n" + Frame(6, rtp) + Frame(8, rtp) +
        Frame(0, rtp) + Frame(2, rtp) + Frame(7, SenderReport(1)) + Frame(9, SenderReport(2)));
  EXPECT_EQ(f.attempt.Conversation().State(), RtspState::kPlaying);
  EXPECT_EQ(f.sink.videoPackets, 2);
  EXPECT_EQ(f.sink.audioPackets, 1);
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kRunning);

  // Two receiver reports, 56-byte frames on channels 7 and 9.
  const std::string back = ReceiveFor(c.camera, 2000);
  ASSERT_EQ(back.size(), 2 * (4 + RtcpReceiverReport::kReportSize));
  EXPECT_EQ(back.substr(0, 4), std::string("$\x07\x00\x34", 4));
  EXPECT_EQ(back.substr(56, 4), std::string("$\x09\x00\x34", 4));
  EXPECT_EQ(static_cast<uint8_t>(back[5]), 201);
  EXPECT_EQ(back[4 + 11], 1);  // the report is about the video SSRC
  EXPECT_EQ(back[56 + 4 + 11], 2);
  EXPECT_EQ(f.router.ReportsSent(), 2);
}

// A reply naming channels that cannot be used (RTP and RTCP on one) ends the
// attempt as an RTSP error.
TEST(RtspAttemptInterleavedTest, UnusableChannelsEndTheAttempt) {
  AttemptTarget target;
  target.transport = RtspTransport::kHttp;
  target.rtsp.urlHost = "cam";
  target.rtsp.streamPath = "/live";
  Fixture f(1, target);
  Connection c;
  ASSERT_GE(c.camera, 0);
  f.attempt.SetRequestSocket(&c.socket, false);
  f.attempt.Conversation().Begin(RtspState::kSetupAudio);
  const std::string bytes =
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=3-3\r\nSession: s\r\n\r\n";
  ASSERT_TRUE(f.attempt.Reply().Append(bytes.data(), static_cast<int32_t>(bytes.size())));
  f.attempt.HandleReplies(true);
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kRtspError);
}

// A UDP socket bound to `address` on a free port.
int DatagramSocket(const char* address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &local.sin_addr);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << address;
  return fd;
}

void SendTo(int fd, int32_t port, std::span<const uint8_t> bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
}

// Answers RTCP as the unicast worker does: back to the datagram's sender.
class SendingWriter final : public RtcpAnswerWriter {
 public:
  explicit SendingWriter(MediaSockets& sockets) : sockets_(sockets) {}
  bool WriteRtcpAnswer(MediaChannel channel, std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) override {
    const int size = static_cast<int>(report.size());
    return sockets_.Endpoint(static_cast<size_t>(channel)).SendToLastPeer(report.data(), size) == size;
  }

 private:
  MediaSockets& sockets_;
};

// The camera is 127.0.0.1 (the RTSP connection's peer); a third party on
// 127.0.0.2 sends RTP and one-byte RTCP to the same ports first. Only the
// camera's RTP is routed and only the camera gets a receiver report.
TEST(RtspAttemptHostileTest, UnicastMediaOnlyFromTheCamera) {
  Fixture f(1);
  MediaSockets sockets;
  int32_t videoPort = 0;
  int32_t audioPort = 0;
  ASSERT_TRUE(sockets.BindFree(AF_INET, &videoPort, &audioPort));
  SocketEndpoint rtsp;
  rtsp.SetAddress("127.0.0.1", 554);
  ASSERT_EQ(rtsp.Create(0, SOCK_STREAM, 0), 0);
  ASSERT_TRUE(sockets.AcceptOnlyFrom(rtsp));
  SendingWriter writer(sockets);
  f.router.Reset({.answerRtcp = true, .video = true, .audio = true}, &writer);

  const int stranger = DatagramSocket("127.0.0.2");
  const int camera = DatagramSocket("127.0.0.1");
  const uint8_t rtp[] = {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0x65};
  const uint8_t rtcp[] = {0x80};
  for (const int from : {stranger, camera}) {
    SendTo(from, videoPort, rtp);
    SendTo(from, videoPort + 1, rtcp);
  }
  // Read until the camera has its report back (bounded).
  uint8_t answer[256];
  ssize_t answered = -1;
  for (int i = 0; i < 50 && answered < 0; ++i) {
    const auto waitables = sockets.Waitables();
    platform::WaitForAny(waitables, 100);
    sockets.Read(f.router, [] { return true; });
    answered = ::recv(camera, answer, sizeof answer, MSG_DONTWAIT);
  }
  EXPECT_EQ(answered, static_cast<ssize_t>(RtcpReceiverReport::kReportSize));
  EXPECT_EQ(f.sink.videoPackets, 1);
  // The stranger's datagrams came first: had they been answered, the answer
  // would be there by now.
  EXPECT_EQ(::recv(stranger, answer, sizeof answer, MSG_DONTWAIT), -1);

  // Once the SETUP reply names 127.0.0.2 as the media source, it is the camera too.
  EXPECT_FALSE(sockets.AlsoAcceptFrom("camera.example"));
  ASSERT_TRUE(sockets.AlsoAcceptFrom("127.0.0.2"));
  SendTo(stranger, videoPort, rtp);
  for (int i = 0; i < 50 && f.sink.videoPackets < 2; ++i) {
    const auto waitables = sockets.Waitables();
    platform::WaitForAny(waitables, 100);
    sockets.Read(f.router, [] { return true; });
  }
  EXPECT_EQ(f.sink.videoPackets, 2);
  ::close(stranger);
  ::close(camera);
}

// Multicast, in a private network of the test's own: the camera's RTSP
// server is 127.0.0.1, and others send to its group too (127.0.0.2 first).
// Without a named sender only the RTSP server's datagrams are routed. With
// one (a SETUP reply's source=, a source filter; here 127.0.0.3) the join is
// source-specific: the system delivers nothing else, not even what the RTSP
// server's address sends, though the sender check alone would take it.
TEST(RtspAttemptHostileTest, MulticastMediaOnlyFromTheCamera) {
  if (!test::HaveProgram("ip")) GTEST_SKIP() << "iproute2's ip is not installed";
  std::string refused;
  const bool entered = test::InPrivateNetwork({{"ip", "link", "set", "lo", "up", "multicast", "on"}}, [] {
    const struct Case {
      const char* name;
      const char* source;
      std::vector<const char*> senders;  // in this order; the last is routed
      int routed;
    } cases[] = {
        {"any-source join", "", {"127.0.0.2", "127.0.0.1"}, 1},
        {"source-specific join", "127.0.0.3", {"127.0.0.2", "127.0.0.1", "127.0.0.3"}, 1},
    };
    uint16_t port = 5004;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      port = static_cast<uint16_t>(port + 2);
      Fixture f(1);
      MediaSockets sockets;
      SocketEndpoint rtsp;
      rtsp.SetAddress("127.0.0.1", 554);
      ASSERT_EQ(rtsp.Create(0, SOCK_STREAM, 0), 0);
      ASSERT_TRUE(sockets.AcceptOnlyFrom(rtsp));
      if (*c.source != '\0') {
        ASSERT_TRUE(sockets.AlsoAcceptFrom(c.source));
      }
      sockaddr_storage local{};
      auto& lo = reinterpret_cast<sockaddr_in&>(local);
      lo.sin_family = AF_INET;
      lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_TRUE(sockets.JoinGroup(0, "239.255.42.7", port, local, c.source));
      f.router.Reset({.answerRtcp = false, .video = true, .audio = false}, nullptr);

      sockaddr_in group{};
      group.sin_family = AF_INET;
      ::inet_pton(AF_INET, "239.255.42.7", &group.sin_addr);
      group.sin_port = htons(port);
      uint8_t rtp[] = {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0x65};
      for (const char* sender : c.senders) {
        const int fd = DatagramSocket(sender);
        ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo.sin_addr, sizeof lo.sin_addr), 0);
        ++rtp[3];
        EXPECT_EQ(::sendto(fd, rtp, sizeof rtp, 0, reinterpret_cast<sockaddr*>(&group), sizeof group),
                  static_cast<ssize_t>(sizeof rtp));
        ::close(fd);
      }
      // The routed one is sent last: once it is through, the others have
      // been read (or never delivered).
      for (int i = 0; i < 50 && f.sink.videoPackets < c.routed; ++i) {
        const auto waitables = sockets.Waitables();
        platform::WaitForAny(waitables, 100);
        sockets.Read(f.router, [] { return true; });
      }
      EXPECT_EQ(f.sink.videoPackets, c.routed);
    }
    // Groups and senders are numeric addresses only.
    MediaSockets sockets;
    sockaddr_storage local{};
    reinterpret_cast<sockaddr_in&>(local).sin_family = AF_INET;
    EXPECT_FALSE(sockets.JoinGroup(0, "localhost", 5020, local));
  }, &refused);
  if (!entered) GTEST_SKIP() << "no private network namespace here: " << refused;
}

}  // namespace
}  // namespace velo
