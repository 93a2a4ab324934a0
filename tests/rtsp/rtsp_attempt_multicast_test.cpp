// The RTSP attempt's multicast media in a private network namespace of the
// test's own (Linux only: the namespace is made with unshare and ip).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtsp/media_sockets.h"
#include "tests/rtsp/attempt_fixture.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using test::DatagramSocket;
using test::Fixture;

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
      ASSERT_TRUE(platform::ParseIpv4Address("239.255.42.7", group.sin_addr));
      group.sin_port = htons(port);
      uint8_t rtp[] = {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0x65};
      for (const char* sender : c.senders) {
        const platform::SocketHandle fd = DatagramSocket(sender);
        ASSERT_EQ(platform::SetSocketOption(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo.sin_addr, sizeof lo.sin_addr), 0);
        ++rtp[3];
        EXPECT_EQ(platform::SendDatagram(fd, rtp, sizeof rtp, reinterpret_cast<const sockaddr*>(&group), sizeof group),
                  static_cast<int>(sizeof rtp));
        platform::CloseSocket(fd);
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
