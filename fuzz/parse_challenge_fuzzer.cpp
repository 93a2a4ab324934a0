// WWW-Authenticate lines straight from the network: parse, then answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http/http_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velo::HttpAuth auth([] { return 0x12345678u; });
  auth.SetCredentials("user", "pass");
  auth.SetUri("/stream");
  auth.ParseChallenge(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string header = auth.BuildHeader("DESCRIBE");
  // Whatever came in, the answer is one header line.
  if (header.empty() || header.find("\r\n") != header.size() - 2) __builtin_trap();
  return 0;
}
