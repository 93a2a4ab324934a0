/*
 * Converts between the socket address structures and IpAddress, and reads numeric address text
 * with inet_pton, IPv4 first. Only the field of the recorded family is meaningful.
 */
#include "common/ip_address.h"

#include <cstring>
#include <string>

namespace velo {

std::optional<IpAddress> IpAddress::Of(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return std::nullopt;
  IpAddress out;
  out.family = AF_INET;
  out.v4 = address.sin_addr;
  return out;
}

std::optional<IpAddress> IpAddress::Of(const sockaddr_in6& address) {
  if (address.sin6_family != AF_INET6) return std::nullopt;
  IpAddress out;
  out.family = AF_INET6;
  out.v6 = address.sin6_addr;
  return out;
}

sockaddr_storage IpAddress::ToSocketAddress(uint16_t port) const {
  // Zero-initialised storage leaves the fields not set here, such as sin6_scope_id, at zero; any
  // family other than AF_INET6 is written as IPv4.
  sockaddr_storage out{};
  if (family == AF_INET6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    a.sin6_addr = v6;
    a.sin6_port = htons(port);
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(out);
    a.sin_family = AF_INET;
    a.sin_addr = v4;
    a.sin_port = htons(port);
  }
  return out;
}

bool IpAddress::operator==(const IpAddress& other) const {
  // Only the field of the shared family is compared, so the unused one never matters.
  if (family != other.family) return false;
  if (family == AF_INET6) return std::memcmp(&v6, &other.v6, sizeof v6) == 0;
  return v4.s_addr == other.v4.s_addr;
}

std::optional<IpAddress> ParseNumericAddress(std::string_view text) {
  // inet_pton reads the numeric forms only and never looks a name up; the
  // longest IPv6 text (with an IPv4 tail) has 45 characters.
  if (text.empty() || text.size() > 45) return std::nullopt;
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string z(text);
  IpAddress out;
  if (::inet_pton(AF_INET, z.c_str(), &out.v4) == 1) {
    out.family = AF_INET;
    return out;
  }
  if (::inet_pton(AF_INET6, z.c_str(), &out.v6) == 1) {
    out.family = AF_INET6;
    return out;
  }
  return std::nullopt;
}

}  // namespace velo
