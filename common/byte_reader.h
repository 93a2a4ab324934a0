#pragma once
// Big-endian (network order) reading over a byte span with every length
// checked: a read past the end yields nullopt, or in the reader, zero and a
// failure flag that stays set, so that a parser can read a whole structure
// and check once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velo {

// The `width`-byte big-endian number at `at` (width 1-4); nullopt when the
// bytes are not all there.
inline std::optional<uint32_t> ReadBigEndian(std::span<const uint8_t> bytes, size_t at, size_t width) {
  if (width == 0 || width > 4 || at > bytes.size() || bytes.size() - at < width) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
  return value;
}
inline std::optional<uint16_t> ReadU16(std::span<const uint8_t> bytes, size_t at) {
  const auto value = ReadBigEndian(bytes, at, 2);
  return value ? std::optional<uint16_t>(static_cast<uint16_t>(*value)) : std::nullopt;
}
inline std::optional<uint32_t> ReadU24(std::span<const uint8_t> bytes, size_t at) {
  return ReadBigEndian(bytes, at, 3);
}
inline std::optional<uint32_t> ReadU32(std::span<const uint8_t> bytes, size_t at) {
  return ReadBigEndian(bytes, at, 4);
}

// Reads fields in order from the front of a span.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint8_t U8() { return static_cast<uint8_t>(Next(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Next(2)); }
  uint32_t U24() { return Next(3); }
  uint32_t U32() { return Next(4); }
  // The next `count` bytes (empty, and failed, when fewer are left).
  std::span<const uint8_t> Bytes(size_t count) {
    if (failed_ || count > Remaining()) {
      failed_ = true;
      return {};
    }
    const auto out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
  }
  void Skip(size_t count) { (void)Bytes(count); }

  bool Failed() const { return failed_; }
  size_t Offset() const { return at_; }
  size_t Remaining() const { return bytes_.size() - at_; }
  std::span<const uint8_t> Rest() const { return bytes_.subspan(at_); }

 private:
  uint32_t Next(size_t width) {
    const auto value = failed_ ? std::nullopt : ReadBigEndian(bytes_, at_, width);
    if (!value) {
      failed_ = true;
      return 0;
    }
    at_ += width;
    return *value;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace velo
