// A camera's answer to a CGI command, fed in pieces of 1, 7 and all bytes,
// then the connection closed: every way ends the same, and the kept text
// never passes the reader's limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/http/command_response.h"

namespace {

struct Outcome {
  velo::CommandResponseReader::Result result;
  std::string text;
};

Outcome Read(std::span<const uint8_t> bytes, size_t step) {
  velo::CommandResponseReader reader;
  auto result = velo::CommandResponseReader::Result::kNeedMore;
  for (size_t at = 0; at < bytes.size() && result == velo::CommandResponseReader::Result::kNeedMore; at += step) {
    result = reader.Append(bytes.subspan(at, std::min(step, bytes.size() - at)));
  }
  if (result == velo::CommandResponseReader::Result::kNeedMore) result = reader.Close();
  if (reader.Text().size() > velo::CommandResponseReader::kMaxResponseBytes) __builtin_trap();
  if (result != velo::CommandResponseReader::Result::kDone) return {result, {}};
  return {result, reader.Text()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const Outcome whole = Read(bytes, size == 0 ? 1 : size);
  for (const size_t step : {size_t{1}, size_t{7}}) {
    const Outcome pieces = Read(bytes, step);
    if (pieces.result != whole.result || pieces.text != whole.text) __builtin_trap();
  }
  return 0;
}
