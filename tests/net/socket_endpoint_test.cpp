/*
 * Exercises SocketEndpoint on loopback sockets: binding RTP/RTCP-style port pairs, re-creating and
 * closing, failing and succeeding name resolution, recording a datagram's sender, connecting by
 * name and reporting the local address. PortHolder binds one UDP port the way another program
 * would. FreeEvenBase uses PortHolder to find eight free ports at a random even base. The pair
 * tests then take some of those ports, so the endpoint's choice of ports can be checked.
 */
#include "net/socket_endpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/net.h"
#include "tests/net/socket_addresses.h"
#include "tests/support/loopback.h"

namespace velo {
namespace {

using test::AddressText;
using test::Ipv4;
using test::Text;

// A datagram socket holding one port, as another program would.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    endpoint_.Create(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = Ipv4("0.0.0.0", static_cast<uint16_t>(port));
    // ok_ is true only when the bind returned 0, so a taken port reads as false.
    ok_ = platform::BindSocket(endpoint_.Handle(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  bool ok() const { return ok_; }

 private:
  SocketEndpoint endpoint_;
  bool ok_ = false;
};

// An even port p with p .. p + 7 free right now, away from the default range.
int FreeEvenBase() {
  // Each call draws a fresh seed.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // k runs from 0 to 14999, so bases are even from 20000 to 49998, and base + 7 never exceeds
    // 50005.
    const int base = 20000 + 2 * static_cast<int>(random() % 15000);
    bool free = true;
    // The && free stops probing at the first port that will not bind.
    for (int p = base; p < base + 8 && free; ++p) free = PortHolder(p).ok();
    if (free) return base;
  }
  // 0 means 200 attempts found no free run; callers assert on it.
  return 0;
}

// With base and base + 3 held, the pair at base fails on its even port and the pair at base + 2
// fails on its odd port, so the first pair with both ports free starts at base + 4.
TEST(SocketEndpointTest, BindFreePairSkipsTakenPairs) {
  const int base = FreeEvenBase();
  ASSERT_GT(base, 0);
  PortHolder evenTaken(base);
  PortHolder oddTaken(base + 3);
  ASSERT_TRUE(evenTaken.ok() && oddTaken.ok());
  SocketEndpoint pair[2];
  EXPECT_EQ(SocketEndpoint::BindFreePair(pair, AF_INET, base), base + 4);
  EXPECT_TRUE(pair[0].IsOpen() && pair[1].IsOpen());
  // The pair holds both ports now.
  EXPECT_FALSE(PortHolder(base + 4).ok());
  EXPECT_FALSE(PortHolder(base + 5).ok());
  // An odd first port is taken as given.
  SocketEndpoint oddPair[2];
  // The holders still have base and base + 3, so base + 1 and base + 2 are free and the odd start
  // is kept rather than rounded to even.
  EXPECT_EQ(SocketEndpoint::BindFreePair(oddPair, AF_INET, base + 1), base + 1);
}

TEST(SocketEndpointTest, BindFreePairStartsAtTheDefaultPort) {
  SocketEndpoint pair[2];
  // 0 selects the default start; the result is an even offset from kDefaultFirstPort.
  const int port = SocketEndpoint::BindFreePair(pair, AF_INET, 0);
  ASSERT_GE(port, SocketEndpoint::kDefaultFirstPort);
  EXPECT_EQ((port - SocketEndpoint::kDefaultFirstPort) % 2, 0);
  SocketEndpoint next[2];
  // The first pair still holds its ports, so the next default search must land later.
  EXPECT_GT(SocketEndpoint::BindFreePair(next, AF_INET, -5), port);  // negative: the default too
}

TEST(SocketEndpointTest, BindPairReusesFixedPorts) {
  const int base = FreeEvenBase();
  ASSERT_GT(base, 0);
  SocketEndpoint first[2];
  SocketEndpoint second[2];
  // BindPair answers 0 on success, whereas BindFreePair answers the port it bound.
  ASSERT_EQ(SocketEndpoint::BindPair(first, AF_INET, static_cast<uint16_t>(base)), 0);
  // Two receivers of one multicast session share the ports.
  EXPECT_EQ(SocketEndpoint::BindPair(second, AF_INET, static_cast<uint16_t>(base)), 0);
  // 65535 leaves no port 65536 for the second socket.
  EXPECT_EQ(SocketEndpoint::BindPair(second, AF_INET, 65535), platform::kErrorInvalidArgument);
}

TEST(SocketEndpointTest, CreateClosesTheOldSocketFirst) {
  const int base = FreeEvenBase();
  ASSERT_GT(base, 0);
  SocketEndpoint endpoint;
  ASSERT_EQ(endpoint.Create(AF_INET, SOCK_DGRAM, 0), 0);
  const sockaddr_in a = Ipv4("0.0.0.0", static_cast<uint16_t>(base));
  ASSERT_EQ(platform::BindSocket(endpoint.Handle(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  EXPECT_FALSE(PortHolder(base).ok());
  ASSERT_EQ(endpoint.Create(AF_INET, SOCK_DGRAM, 0), 0);
  // Once the port can be bound again, the first socket was closed by the second Create.
  EXPECT_TRUE(PortHolder(base).ok()) << "the first socket still holds its port";
  EXPECT_EQ(endpoint.Close(), 0);
  EXPECT_FALSE(endpoint.IsOpen());
  // Closing an endpoint that is already closed still answers 0.
  EXPECT_EQ(endpoint.Close(), 0);
}

TEST(SocketEndpointTest, ResolutionFailuresLeaveNoSocket) {
  SocketEndpoint endpoint;
  endpoint.SetAddress("no-such-host.invalid", 554);
  // Family 0 takes the family from the resolved address; resolution fails, so no socket is made.
  EXPECT_NE(endpoint.Create(0, SOCK_STREAM, 0), 0);
  EXPECT_FALSE(endpoint.IsOpen());
  EXPECT_EQ(endpoint.Family(), AF_INET);  // read as IPv4 until a socket exists
  // Without a resolved address, Connect has no destination.
  EXPECT_EQ(endpoint.Connect(), platform::kErrorNoDestination);

  ASSERT_EQ(endpoint.Create(AF_INET, SOCK_STREAM, 0), 0);
  EXPECT_EQ(endpoint.ConnectByName("no-such-host.invalid", 554), platform::kErrorUnknownHost);

  sockaddr_in v4 = Ipv4("1.2.3.4");
  sockaddr_in6 v6{};
  // Sentinel values: a failed resolve must leave every output untouched.
  int family = 99;
  EXPECT_NE(SocketEndpoint::ResolveDatagramAddress("no-such-host.invalid", v4, v6, family), 0);
  EXPECT_EQ(family, 99);
  EXPECT_EQ(v4.sin_addr.s_addr, Ipv4("1.2.3.4").sin_addr.s_addr);
}

TEST(SocketEndpointTest, ResolvesDatagramAddressesOfBothFamilies) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  int family = 0;
  ASSERT_EQ(SocketEndpoint::ResolveDatagramAddress("239.1.2.3", v4, v6, family), 0);
  EXPECT_EQ(family, AF_INET);
  EXPECT_EQ(v4.sin_addr.s_addr, Ipv4("239.1.2.3").sin_addr.s_addr);
  ASSERT_EQ(SocketEndpoint::ResolveDatagramAddress("ff15::1234", v4, v6, family), 0);
  EXPECT_EQ(family, AF_INET6);
  sockaddr_storage storage{};
  // Copied into storage so that AddressText reads the address as IPv6 through ss_family.
  std::memcpy(&storage, &v6, sizeof v6);
  EXPECT_EQ(AddressText(storage), "ff15::1234");
}

TEST(SocketEndpointTest, DatagramsRecordTheirSender) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    const int family = std::string(host) == "::1" ? AF_INET6 : AF_INET;
    SocketEndpoint pair[2];
    // FreeEvenBase probed IPv4 only; for ::1 a taken pair is still skipped by BindFreePair.
    const int port = SocketEndpoint::BindFreePair(pair, family, FreeEvenBase());
    ASSERT_GT(port, 0);

    SocketEndpoint sender;
    sender.SetAddress(host, static_cast<uint16_t>(port));
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, IPPROTO_UDP), 0);
    EXPECT_EQ(sender.Family(), family);
    ASSERT_EQ(sender.Connect(), 0);
    ASSERT_EQ(sender.Send("rtp!", 4), 4);
    sockaddr_storage senderAddress{};
    ASSERT_EQ(platform::SocketLocalAddress(sender.Handle(), senderAddress), 0);

    EXPECT_FALSE(pair[0].Received());
    // No resolved address and nothing received yet: no peer to tell.
    sockaddr_in6 peer6{};
    sockaddr_in peer4{};
    // On the receiving side, PeerAddress answers -1 before anything has arrived.
    EXPECT_EQ(family == AF_INET6 ? pair[0].PeerAddress(&peer6, sizeof peer6) : pair[0].PeerAddress(&peer4, sizeof peer4),
              -1);
    ByteBuffer buffer;
    EXPECT_EQ(pair[0].ReceiveFromAppend(buffer, 1500), 4);
    EXPECT_EQ(Text(buffer), "rtp!");
    EXPECT_TRUE(pair[0].Received());
    if (family == AF_INET6) {
      // Both ends are on loopback, so the port is what identifies the sender.
      EXPECT_EQ(pair[0].LastIpv6Peer().sin6_port, reinterpret_cast<sockaddr_in6&>(senderAddress).sin6_port);
      ASSERT_EQ(pair[0].PeerAddress(&peer6, sizeof peer6), 0);
      EXPECT_EQ(peer6.sin6_port, reinterpret_cast<sockaddr_in6&>(senderAddress).sin6_port);
      EXPECT_EQ(pair[0].PeerAddress(&peer4, sizeof peer4), -1);  // wrong size for the family
    } else {
      EXPECT_EQ(pair[0].LastIpv4Peer().sin_port, reinterpret_cast<sockaddr_in&>(senderAddress).sin_port);
      ASSERT_EQ(pair[0].PeerAddress(&peer4, sizeof peer4), 0);
      EXPECT_EQ(peer4.sin_port, reinterpret_cast<sockaddr_in&>(senderAddress).sin_port);
    }
    // The sender's peer is its resolved address.
    sockaddr_in6 resolved6{};
    sockaddr_in resolved4{};
    if (family == AF_INET6) {
      ASSERT_EQ(sender.PeerAddress(&resolved6, sizeof resolved6), 0);
      // PeerAddress gives the port in network order, hence ntohs.
      EXPECT_EQ(ntohs(resolved6.sin6_port), port);
    } else {
      ASSERT_EQ(sender.PeerAddress(&resolved4, sizeof resolved4), 0);
      EXPECT_EQ(ntohs(resolved4.sin_port), port);
    }
  }
}

TEST(SocketEndpointTest, ConnectByNameTakesDottedAddressesAndNames) {
  for (const char* name : {"127.0.0.1", "localhost"}) {
    test::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    SocketEndpoint client;
    ASSERT_EQ(client.Create(AF_INET, SOCK_STREAM, 0), 0);
    EXPECT_EQ(client.ConnectByName(name, listener.Port()), 0) << name;
    test::LoopbackConnection server(listener.Accept());
    ASSERT_TRUE(server.Open());
    EXPECT_EQ(client.Send("x", 1), 1);
    char c = 0;
    EXPECT_EQ(platform::ReceiveOnSocket(server.Handle(), &c, 1, 0), 1);
    // After the send side is shut down, the server's read returns 0, which is end of stream.
    EXPECT_EQ(client.Shutdown(platform::ShutdownMode::kSend), 0);
    EXPECT_EQ(platform::ReceiveOnSocket(server.Handle(), &c, 1, 0), 0);
  }
}

TEST(SocketEndpointTest, LocalAddressOfALoopbackConnection) {
  SocketEndpoint endpoint;
  // A datagram connect sends nothing, so port 9 needs no listener.
  endpoint.SetAddress("127.0.0.1", 9);
  ASSERT_EQ(endpoint.Create(0, SOCK_DGRAM, 0), 0);
  ASSERT_EQ(endpoint.Connect(), 0);
  sockaddr_storage local{};
  ASSERT_EQ(endpoint.LocalAddress(local), 0);
  // A loopback camera is reached through the loopback interface.
  EXPECT_EQ(AddressText(local), "127.0.0.1");
}

}  // namespace
}  // namespace velo
