// One connection's bytes straight from a camera, in pieces whose size the
// first input byte chooses: whatever arrives, pictures handed out are whole
// JPEGs, nothing pending grows past the limits, and the reader never stalls
// on bytes it could decide.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/http/mjpeg_stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = static_cast<size_t>(data[0]) * 16 + 1;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  velo::MjpegStreamReader reader;
  for (size_t at = 0; at < bytes.size(); at += step) {
    const auto piece = bytes.subspan(at, std::min(step, bytes.size() - at));
    if (!reader.Append(piece)) __builtin_trap();  // Next runs after every Append: never full
    for (int guard = 0;; ++guard) {
      if (guard > 100000) __builtin_trap();  // an event loop that does not end
      const auto event = reader.Next();
      if (event.kind == velo::MjpegStreamReader::EventKind::kNeedMore) break;
      if (event.kind == velo::MjpegStreamReader::EventKind::kPicture) {
        const auto& p = event.picture;
        if (p.size() < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[p.size() - 2] != 0xFF || p[p.size() - 1] != 0xD9) {
          __builtin_trap();
        }
      }
      if (event.kind == velo::MjpegStreamReader::EventKind::kEnd ||
          event.kind == velo::MjpegStreamReader::EventKind::kError) {
        return 0;
      }
    }
    if (reader.Multipart().Buffered() > velo::MultipartReader::kMaxBufferedBytes) __builtin_trap();
  }
  return 0;
}
