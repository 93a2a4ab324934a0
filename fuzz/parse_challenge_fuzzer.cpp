// WWW-Authenticate values straight from the network: each input line is one
// header value (several challenges may share one), weighed, answered, and
// offered again as the reply to our answer.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http/http_auth.h"

namespace {

// Whatever came in, an answer is one header line, or nothing at all.
void CheckAnswer(const std::string& header) {
  if (header.empty()) return;
  if (header.find("\r\n") != header.size() - 2 || header.find('\n') != header.size() - 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  for (size_t at = 0; at <= input.size() && values.size() < 16;) {
    const size_t end = std::min(input.find('\n', at), input.size());
    values.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  velo::HttpAuth auth([] { return 0x12345678u; });
  auth.SetCredentials("user", "pass");
  auth.SetUri("/stream");
  auth.ParseChallenges(values);
  const std::string first = auth.BuildHeader("DESCRIBE");
  // Credentials without control bytes always get an answer.
  if (first.empty()) __builtin_trap();
  CheckAnswer(first);
  for (int i = 0; i < 4 && auth.TakeStaleChallenge(values); ++i) CheckAnswer(auth.BuildHeader("PLAY"));
  // The single-line form reads the header name first.
  velo::HttpAuth line([] { return 1u; });
  line.SetCredentials("user", "pass");
  line.ParseChallenge(input);
  CheckAnswer(line.BuildHeader("GET"));
  return 0;
}
