#pragma once
// A numeric IPv4 or IPv6 address read from text ("239.1.2.3", "ff15::1"), as
// a camera writes one in an SDP or a Transport header. Only the numeric forms
// are read: a host name is no address here, so nothing a camera sends makes
// a name lookup (a camera could otherwise make the client wait on a resolver,
// or point it at whatever a name resolves to).
//
// Pure (the address structures of the socket headers, no socket); safe from
// any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/socket_address.h"

namespace velo {

struct IpAddress {
  int family = AF_INET;  // AF_INET or AF_INET6
  in_addr v4{};
  in6_addr v6{};

  // The address of a socket address of either family; nullopt for another.
  static std::optional<IpAddress> Of(const sockaddr_in& address);
  static std::optional<IpAddress> Of(const sockaddr_in6& address);

  // As a socket address with `port`.
  sockaddr_storage ToSocketAddress(uint16_t port = 0) const;

  bool operator==(const IpAddress& other) const;
};

// The address written in `text`; nullopt for anything else (a host name, an
// address with a port or a prefix length, blanks, an empty text).
std::optional<IpAddress> ParseNumericAddress(std::string_view text);

}  // namespace velo
