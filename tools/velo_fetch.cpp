// velo-fetch: GET one URL the way the viewer's clients do (sockets, event loop,
// Basic or Digest authentication) and print what came back.
//
//   velo-fetch [--user U --pass P] [--timeout MS] http://HOST[:PORT]/PATH

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/http_fetch.h"

namespace {

// Printed for any argument it does not accept and for a URL that does not parse; exit code 2 keeps
// usage errors apart from fetch failures, which exit 1.
int Usage() {
  std::fprintf(stderr, "usage: velo-fetch [--user U --pass P] [--timeout MS] http://HOST[:PORT]/PATH\n");
  return 2;
}

bool ParseUrl(const std::string& url, velo::tools::FetchRequest& request) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  const std::string rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  request.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = authority.rfind(':');
  request.host = authority.substr(0, colon);
  request.port = 80;
  if (colon != std::string::npos) {
    const long port = std::strtol(authority.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) return false;
    request.port = static_cast<uint16_t>(port);
  }
  return !request.host.empty();
}

}  // namespace

int main(int argc, char** argv) {
  velo::tools::FetchRequest request;
  std::string url;
  for (int i = 1; i < argc; ++i) {
    // A flag given as the last argument has no value, so it falls through to the final else and
    // ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--user") == 0 && hasValue) {
      request.user = argv[++i];
    } else if (std::strcmp(argv[i], "--pass") == 0 && hasValue) {
      request.password = argv[++i];
    } else if (std::strcmp(argv[i], "--timeout") == 0 && hasValue) {
      request.timeoutMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (url.empty() && argv[i][0] != '-') {
      url = argv[i];
    } else {
      return Usage();
    }
  }
  if (url.empty() || !ParseUrl(url, request)) return Usage();

  const velo::tools::FetchResult result = velo::tools::FetchWithAuth(request);
  if (!result.sentAuthorization.empty()) std::printf("> %s", result.sentAuthorization.c_str());
  std::printf("%s\n\n%s", result.head.c_str(), result.body.c_str());
  // The errno text is shown only when no status line arrived at all. Otherwise the exit code
  // follows the status: 0 for 2xx, 1 for anything else.
  if (result.error != 0 && result.status == 0) {
    std::fprintf(stderr, "velo-fetch: %s\n", std::strerror(result.error));
    return 1;
  }
  return result.status >= 200 && result.status < 300 ? 0 : 1;
}
