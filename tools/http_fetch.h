#pragma once
// A small HTTP/1.0 GET over the foundation's sockets, event loop and
// authentication: the way every camera client of the system talks, reduced to
// one request. Used by velo-fetch and by tests that talk to real HTTP servers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velo::tools {

struct FetchResult {
  int error = 0;     // 0, an error number, or ETIMEDOUT
  int status = 0;    // the HTTP status code, 0 when none was read
  std::string head;  // status line and headers
  std::string body;
  std::string sentAuthorization;  // the Authorization line of the last request
};

struct FetchRequest {
  std::string host = "127.0.0.1";
  uint16_t port = 80;
  std::string path = "/";
  std::string user;
  std::string password;
  uint32_t timeoutMs = 5000;
};

// GET without credentials; on 401 with credentials set, weighs the challenges
// once and repeats the request on a new connection with the answer (again,
// a bounded number of times, while the server calls the nonce stale).
FetchResult FetchWithAuth(const FetchRequest& request);

// One GET with an optional extra header line (ending in CR LF).
FetchResult Fetch(const FetchRequest& request, const std::string& extraHeader);

// The first header line named `name` (ignoring case), from its name to the end
// of the line, CR LF excluded; empty when there is none.
std::string_view FindHeaderLine(std::string_view head, std::string_view name);

// Every WWW-Authenticate value of a reply, read by the clients' head parser.
std::vector<std::string> ChallengesOf(const FetchResult& result);

}  // namespace velo::tools
