// Any bytes as a token stream, whole and in pieces of 1 and 5 with what each
// scan leaves carried into the next: the same tokens every way, values in
// range, and never more than two bytes carried.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http/event_parts.h"

namespace {

std::vector<velo::MotionToken> Scan(std::string_view text, size_t step) {
  std::vector<velo::MotionToken> tokens;
  std::string pending;
  for (size_t at = 0; at < text.size(); at += step) {
    pending += text.substr(at, step);
    const velo::MotionTokenScan scan = velo::ScanMotionTokens(pending);
    if (scan.consumed > pending.size() || pending.size() - scan.consumed > 2) __builtin_trap();
    for (const velo::MotionToken& t : scan.tokens) {
      if (t.value < 0 || t.value > velo::kMaxMotionValue) __builtin_trap();
    }
    tokens.insert(tokens.end(), scan.tokens.begin(), scan.tokens.end());
    pending.erase(0, scan.consumed);
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = Scan(text, size == 0 ? 1 : size);
  if (Scan(text, 1) != whole || Scan(text, 5) != whole) __builtin_trap();
  return 0;
}
