/*
 * Helpers that convert test values to and from socket form: a buffer's bytes as a string, an IPv4
 * text address with a host-order port as a sockaddr_in, and a stored address back to text.
 */
#pragma once
// Addresses as the socket endpoint tests write and read them.

#include <string>

#include "common/byte_buffer.h"
#include "platform/net.h"

namespace velo::test {

inline std::string Text(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Length()); }

inline sockaddr_in Ipv4(const char* text, uint16_t port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is given in host order and stored in network order.
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

// Any family other than AF_INET is read as IPv6; INET6_ADDRSTRLEN is large enough for either text
// form.
inline std::string AddressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace velo::test
