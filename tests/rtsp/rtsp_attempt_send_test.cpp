// An RTSP attempt on loopback: a full socket waits for room instead of
// failing, the close the camera reports meanwhile is not lost, and a camera
// that takes nothing for the idle limit ends the attempt. Hostile peers: a
// tunnel camera that refuses the GET or never ends its head ends the attempt
// with a bounded buffer; a third party sending to the unicast media ports is
// neither routed nor answered.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/rtsp/media_sockets.h"
#include "net/rtsp/rtsp_attempt.h"
#include "net/rtsp/rtsp_tunnel.h"
#include "net/rtsp/tunnel_worker.h"
#include "platform/net.h"
#include "tests/rtsp/attempt_fixture.h"
#include "tests/support/loopback.h"

namespace velo {
namespace {

using test::DatagramSocket;
using test::Fixture;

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
    if (camera != platform::kInvalidSocket) platform::CloseSocket(camera);
  }
  Listener listener;
  WatchedSocket socket;
  platform::SocketHandle camera = platform::kInvalidSocket;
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
      const int n = platform::ReceiveOnSocket(c.camera, buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    platform::ShutdownSocket(c.camera, platform::ShutdownMode::kBoth);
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
      if (!test::WaitReadable(c.camera, 50)) continue;
      const int n = platform::ReceiveOnSocket(c.camera, buffer, sizeof buffer, 0);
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
      test::LoopbackConnection first(listener.Accept());
      test::LoopbackConnection second(listener.Accept());
      test::LoopbackConnection* get = nullptr;
      // Looked at in turn for up to 5 s.
      for (int i = 0; i < 125 && get == nullptr && first.Open() && second.Open(); ++i) {
        if (test::WaitReadable(first.Handle(), 20)) get = &first;
        else if (test::WaitReadable(second.Handle(), 20)) get = &second;
      }
      if (get != nullptr) {
        std::vector<uint8_t> request;
        (void)get->Receive(request, 0);
        (void)get->Send(c.head);
        const std::string filler(4096, 'a');
        for (int i = 0; i < 1024 && get->Send(filler); ++i) {
        }
      }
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
std::string ReceiveFor(platform::SocketHandle socket, uint32_t ms) {
  std::string got;
  char chunk[4096];
  while (test::WaitReadable(socket, ms)) {
    const int n = platform::ReceiveOnSocket(socket, chunk, sizeof chunk, 0);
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

void SendTo(platform::SocketHandle socket, int32_t port, std::span<const uint8_t> bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(platform::SendDatagram(socket, bytes.data(), static_cast<int>(bytes.size()),
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<int>(bytes.size()));
}

// A datagram waiting on `socket` now, its size; -1 when none is.
template <size_t N>
int ReceiveNow(platform::SocketHandle socket, uint8_t (&buffer)[N]) {
  if (!test::WaitReadable(socket, 0)) return -1;
  return platform::ReceiveOnSocket(socket, buffer, static_cast<int>(N), 0);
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
  // Wine gives every loopback datagram the sender 127.0.0.1, whatever address
  // the sending socket is bound to: the stranger cannot be told apart there.
  if (test::UnderWine()) GTEST_SKIP() << "Wine reports loopback senders as 127.0.0.1";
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

  const platform::SocketHandle stranger = DatagramSocket("127.0.0.2");
  const platform::SocketHandle camera = DatagramSocket("127.0.0.1");
  const uint8_t rtp[] = {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0x65};
  const uint8_t rtcp[] = {0x80};
  for (const platform::SocketHandle from : {stranger, camera}) {
    SendTo(from, videoPort, rtp);
    SendTo(from, videoPort + 1, rtcp);
  }
  // Read until the camera has its report back (bounded).
  uint8_t answer[256];
  int answered = -1;
  for (int i = 0; i < 50 && answered < 0; ++i) {
    const auto waitables = sockets.Waitables();
    platform::WaitForAny(waitables, 100);
    sockets.Read(f.router, [] { return true; });
    answered = ReceiveNow(camera, answer);
  }
  EXPECT_EQ(answered, static_cast<int>(RtcpReceiverReport::kReportSize));
  EXPECT_EQ(f.sink.videoPackets, 1);
  // The stranger's datagrams came first: had they been answered, the answer
  // would be there by now.
  EXPECT_EQ(ReceiveNow(stranger, answer), -1);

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
  platform::CloseSocket(stranger);
  platform::CloseSocket(camera);
}

}  // namespace
}  // namespace velo
