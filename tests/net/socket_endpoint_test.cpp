#include "net/socket_endpoint.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo {
namespace {

std::string Text(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Length()); }

sockaddr_in Ipv4(const char* text, uint16_t port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

std::string AddressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  }
  return text;
}

// A datagram socket holding one port, as another program would.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    endpoint_.Create(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = Ipv4("0.0.0.0", static_cast<uint16_t>(port));
    ok_ = ::bind(endpoint_.Handle(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  bool ok() const { return ok_; }

 private:
  SocketEndpoint endpoint_;
  bool ok_ = false;
};

// An even port p with p .. p + 7 free right now, away from the default range.
int FreeEvenBase() {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int base = 20000 + 2 * static_cast<int>(random() % 15000);
    bool free = true;
    for (int p = base; p < base + 8 && free; ++p) free = PortHolder(p).ok();
    if (free) return base;
  }
  return 0;
}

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
  EXPECT_EQ(SocketEndpoint::BindFreePair(oddPair, AF_INET, base + 1), base + 1);
}

TEST(SocketEndpointTest, BindFreePairStartsAtTheDefaultPort) {
  SocketEndpoint pair[2];
  const int port = SocketEndpoint::BindFreePair(pair, AF_INET, 0);
  ASSERT_GE(port, SocketEndpoint::kDefaultFirstPort);
  EXPECT_EQ((port - SocketEndpoint::kDefaultFirstPort) % 2, 0);
  SocketEndpoint next[2];
  EXPECT_GT(SocketEndpoint::BindFreePair(next, AF_INET, -5), port);  // negative: the default too
}

TEST(SocketEndpointTest, BindPairReusesFixedPorts) {
  const int base = FreeEvenBase();
  ASSERT_GT(base, 0);
  SocketEndpoint first[2];
  SocketEndpoint second[2];
  ASSERT_EQ(SocketEndpoint::BindPair(first, AF_INET, static_cast<uint16_t>(base)), 0);
  // Two receivers of one multicast session share the ports.
  EXPECT_EQ(SocketEndpoint::BindPair(second, AF_INET, static_cast<uint16_t>(base)), 0);
  EXPECT_EQ(SocketEndpoint::BindPair(second, AF_INET, 65535), EINVAL);
}

TEST(SocketEndpointTest, CreateClosesTheOldSocketFirst) {
  const int base = FreeEvenBase();
  ASSERT_GT(base, 0);
  SocketEndpoint endpoint;
  ASSERT_EQ(endpoint.Create(AF_INET, SOCK_DGRAM, 0), 0);
  const sockaddr_in a = Ipv4("0.0.0.0", static_cast<uint16_t>(base));
  ASSERT_EQ(::bind(endpoint.Handle(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  EXPECT_FALSE(PortHolder(base).ok());
  ASSERT_EQ(endpoint.Create(AF_INET, SOCK_DGRAM, 0), 0);
  EXPECT_TRUE(PortHolder(base).ok()) << "the first socket still holds its port";
  EXPECT_EQ(endpoint.Close(), 0);
  EXPECT_FALSE(endpoint.IsOpen());
  EXPECT_EQ(endpoint.Close(), 0);
}

TEST(SocketEndpointTest, ResolutionFailuresLeaveNoSocket) {
  SocketEndpoint endpoint;
  endpoint.SetAddress("no-such-host.invalid", 554);
  EXPECT_NE(endpoint.Create(0, SOCK_STREAM, 0), 0);
  EXPECT_FALSE(endpoint.IsOpen());
  EXPECT_EQ(endpoint.Family(), AF_INET);  // read as IPv4 until a socket exists
  EXPECT_EQ(endpoint.Connect(), EDESTADDRREQ);

  ASSERT_EQ(endpoint.Create(AF_INET, SOCK_STREAM, 0), 0);
  EXPECT_EQ(endpoint.ConnectByName("no-such-host.invalid", 554), ENXIO);

  sockaddr_in v4 = Ipv4("1.2.3.4");
  sockaddr_in6 v6{};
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
  std::memcpy(&storage, &v6, sizeof v6);
  EXPECT_EQ(AddressText(storage), "ff15::1234");
}

TEST(SocketEndpointTest, DatagramsRecordTheirSender) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    const int family = std::string(host) == "::1" ? AF_INET6 : AF_INET;
    SocketEndpoint pair[2];
    const int port = SocketEndpoint::BindFreePair(pair, family, FreeEvenBase());
    ASSERT_GT(port, 0);

    SocketEndpoint sender;
    sender.SetAddress(host, static_cast<uint16_t>(port));
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, IPPROTO_UDP), 0);
    EXPECT_EQ(sender.Family(), family);
    ASSERT_EQ(sender.Connect(), 0);
    ASSERT_EQ(sender.Send("rtp!", 4), 4);
    sockaddr_storage senderAddress{};
    socklen_t length = sizeof senderAddress;
    ::getsockname(sender.Handle(), reinterpret_cast<sockaddr*>(&senderAddress), &length);

    EXPECT_FALSE(pair[0].Received());
    // No resolved address and nothing received yet: no peer to tell.
    sockaddr_in6 peer6{};
    sockaddr_in peer4{};
    EXPECT_EQ(family == AF_INET6 ? pair[0].PeerAddress(&peer6, sizeof peer6) : pair[0].PeerAddress(&peer4, sizeof peer4),
              -1);
    ByteBuffer buffer;
    EXPECT_EQ(pair[0].ReceiveFromAppend(buffer, 1500), 4);
    EXPECT_EQ(Text(buffer), "rtp!");
    EXPECT_TRUE(pair[0].Received());
    if (family == AF_INET6) {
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
      EXPECT_EQ(ntohs(resolved6.sin6_port), port);
    } else {
      ASSERT_EQ(sender.PeerAddress(&resolved4, sizeof resolved4), 0);
      EXPECT_EQ(ntohs(resolved4.sin_port), port);
    }
  }
}

TEST(SocketEndpointTest, ConnectByNameTakesDottedAddressesAndNames) {
  for (const char* name : {"127.0.0.1", "localhost"}) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Ipv4("127.0.0.1");
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);

    SocketEndpoint client;
    ASSERT_EQ(client.Create(AF_INET, SOCK_STREAM, 0), 0);
    EXPECT_EQ(client.ConnectByName(name, ntohs(a.sin_port)), 0) << name;
    const int server = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(server, 0);
    EXPECT_EQ(client.Send("x", 1), 1);
    char c = 0;
    EXPECT_EQ(::recv(server, &c, 1, 0), 1);
    EXPECT_EQ(client.Shutdown(platform::ShutdownMode::kSend), 0);
    EXPECT_EQ(::recv(server, &c, 1, 0), 0);
    ::close(server);
    ::close(listener);
  }
}

TEST(SocketEndpointTest, LocalAddressOfALoopbackConnection) {
  SocketEndpoint endpoint;
  endpoint.SetAddress("127.0.0.1", 9);
  ASSERT_EQ(endpoint.Create(0, SOCK_DGRAM, 0), 0);
  ASSERT_EQ(endpoint.Connect(), 0);
  sockaddr_storage local{};
  ASSERT_EQ(endpoint.LocalAddress(local), 0);
  // A loopback camera is reached through the loopback interface.
  EXPECT_EQ(AddressText(local), "127.0.0.1");
}

// Runs `body` on a thread of its own inside a new network namespace with the
// loopback device up and multicast-capable, and a veth pair
// v0 10.200.0.1/24 and v1 10.200.0.2/16. Skips when the kernel refuses.
void InPrivateNetwork(const std::function<void()>& body) {
  std::string refused;
  const bool entered = test::InPrivateNetwork({{"ip", "link", "set", "lo", "up", "multicast", "on"},
                                               {"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"},
                                               {"ip", "addr", "add", "10.200.0.1/24", "dev", "v0"},
                                               {"ip", "addr", "add", "10.200.0.2/16", "dev", "v1"},
                                               {"ip", "link", "set", "v0", "up"},
                                               {"ip", "link", "set", "v1", "up"}},
                                              body, &refused);
  if (!entered) GTEST_SKIP() << "no private network namespace here: " << refused;
}

TEST(SocketEndpointTest, MulticastJoinAndReceiveInAPrivateNetwork) {
  if (!test::HaveProgram("ip")) GTEST_SKIP() << "iproute2's ip is not installed";
  InPrivateNetwork([] {
    // A selected endpoint keeps its event until it closes: the events outlive the pair.
    platform::SocketEvent events[2];
    SocketEndpoint pair[2];
    ASSERT_EQ(SocketEndpoint::BindPair(pair, AF_INET, 5004), 0);
    const sockaddr_in group = Ipv4("239.255.42.1");
    const sockaddr_in lo = Ipv4("127.0.0.1");
    for (auto& endpoint : pair) {
      ASSERT_EQ(endpoint.JoinMulticast(reinterpret_cast<const sockaddr*>(&group), reinterpret_cast<const sockaddr*>(&lo)),
                0);
    }
    const sockaddr_in6 wrongFamily{};
    EXPECT_EQ(pair[0].JoinMulticast(reinterpret_cast<const sockaddr*>(&wrongFamily), reinterpret_cast<const sockaddr*>(&lo)),
              EAFNOSUPPORT);

    // The camera's side: send to the group through the loopback interface.
    SocketEndpoint camera;
    ASSERT_EQ(camera.Create(AF_INET, SOCK_DGRAM, 0), 0);
    ::setsockopt(camera.Handle(), IPPROTO_IP, IP_MULTICAST_IF, &lo.sin_addr, sizeof lo.sin_addr);
    for (int index = 0; index < 2; ++index) {
      const sockaddr_in to = Ipv4("239.255.42.1", static_cast<uint16_t>(5004 + index));
      const char* text = index == 0 ? "video" : "rtcp!";
      ASSERT_EQ(::sendto(camera.Handle(), text, 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 5);
    }
    for (int index = 0; index < 2; ++index) {
      ByteBuffer buffer;
      platform::SocketEvent& event = events[index];
      ASSERT_EQ(pair[index].Select(event, platform::kFdRead), 0);
      platform::Waitable* list[] = {&event};
      ASSERT_EQ(platform::WaitForAny(list, 2000), 0);
      EXPECT_EQ(pair[index].ReceiveFromAppend(buffer, 1500), 5);
      EXPECT_EQ(Text(buffer), index == 0 ? "video" : "rtcp!");
    }
  });
}

TEST(SocketEndpointTest, LocalAddressFindsTheInterfaceFacingTheCamera) {
  if (!test::HaveProgram("ip")) GTEST_SKIP() << "iproute2's ip is not installed";
  InPrivateNetwork([] {
    // Unbound: the narrowest subnet holding the camera wins (/24 over /16).
    SocketEndpoint unbound;
    unbound.SetAddress("10.200.0.7", 554);
    ASSERT_EQ(unbound.Create(0, SOCK_DGRAM, 0), 0);
    sockaddr_storage local{};
    ASSERT_EQ(unbound.LocalAddress(local), 0);
    EXPECT_EQ(AddressText(local), "10.200.0.1");

    // No interface holds the camera: 0.0.0.0.
    SocketEndpoint elsewhere;
    elsewhere.SetAddress("192.0.2.9", 554);
    ASSERT_EQ(elsewhere.Create(0, SOCK_DGRAM, 0), 0);
    ASSERT_EQ(elsewhere.LocalAddress(local), 0);
    EXPECT_EQ(AddressText(local), "0.0.0.0");

    // Bound to a real interface: that address stands.
    SocketEndpoint bound;
    bound.SetAddress("10.200.0.7", 554);
    ASSERT_EQ(bound.Create(0, SOCK_DGRAM, 0), 0);
    const sockaddr_in own = Ipv4("10.200.0.2");
    ASSERT_EQ(::bind(bound.Handle(), reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
    ASSERT_EQ(bound.LocalAddress(local), 0);
    EXPECT_EQ(AddressText(local), "10.200.0.2");

    in6_addr loopback6 = in6addr_loopback;
    EXPECT_GT(SocketEndpoint::InterfaceIndexOf(loopback6), 0u);
    in6_addr nowhere{};
    ::inet_pton(AF_INET6, "2001:db8::99", &nowhere);
    EXPECT_EQ(SocketEndpoint::InterfaceIndexOf(nowhere), 0u);
  });
}

}  // namespace
}  // namespace velo
