// A multipart body for the boundary "b" (and one announced with dashes,
// "--b"), fed in pieces of 1, 7 and all bytes: every way finds the same
// pictures, each a whole JPEG; read as text parts (event streams), every way
// finds the same parts, none above the limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "net/http/multipart_parser.h"

namespace {

constexpr int32_t kMaxTextPart = 256;

std::vector<std::vector<uint8_t>> Parse(std::string_view boundary, std::span<const uint8_t> body, size_t step,
                                        bool text = false) {
  velo::MultipartReader reader(boundary);
  if (text) reader.ReadTextParts(kMaxTextPart);
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at < body.size(); at += step) {
    if (!reader.Append(body.subspan(at, std::min(step, body.size() - at)))) __builtin_trap();
    for (;;) {
      const auto result = reader.Next();
      if (result.outcome == velo::MultipartReader::Outcome::kNeedMore) break;
      if (result.outcome == velo::MultipartReader::Outcome::kEnd) return pictures;
      if (result.outcome == velo::MultipartReader::Outcome::kPicture) {
        const auto& p = result.picture;
        if (text) {
          if (p.size() > static_cast<size_t>(kMaxTextPart)) __builtin_trap();
        } else if (p.size() < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[p.size() - 2] != 0xFF || p[p.size() - 1] != 0xD9) {
          __builtin_trap();
        }
        pictures.emplace_back(p.begin(), p.end());
      }
    }
  }
  return pictures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> body(data, size);
  for (const std::string_view boundary : {std::string_view("b"), std::string_view("--b")}) {
    for (const bool text : {false, true}) {
      const auto whole = Parse(boundary, body, size == 0 ? 1 : size, text);
      if (Parse(boundary, body, 1, text) != whole || Parse(boundary, body, 7, text) != whole) __builtin_trap();
    }
  }
  return 0;
}
