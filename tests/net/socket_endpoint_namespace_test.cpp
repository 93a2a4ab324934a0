// The socket endpoint on a network of the test's own: multicast on a
// loopback device and interfaces with subnets (Linux only: the namespace is
// made with unshare and ip).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/socket_endpoint.h"
#include "tests/net/socket_addresses.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using test::AddressText;
using test::Ipv4;
using test::Text;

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
    platform::SetSocketOption(camera.Handle(), IPPROTO_IP, IP_MULTICAST_IF, &lo.sin_addr, sizeof lo.sin_addr);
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
