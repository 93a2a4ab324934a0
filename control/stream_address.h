#pragma once
// The camera address a page passes to Start or Play, split into host, port and
// stream path. Any scheme is accepted and dropped; an IPv6 host must be
// bracketed to carry a port. A user name and password in front of the host
// (user:password@host, percent-encoded as in any URL) are taken off and
// handed back apart, never as part of the host. Pure.

#include <cstdint>
#include <string>
#include <string_view>

namespace velo {

struct StreamAddress {
  std::string host;
  int32_t port = -1;  // -1: none given; 0 or less, or above 65535: leave the port as it is
  std::string path;   // "" or starting with "/"
  bool hasUserInfo = false;  // the address named a user (and maybe a password)
  std::string user;
  std::string password;
};

StreamAddress ParseStreamAddress(std::string_view url);

}  // namespace velo
