#pragma once
// Reading a bitstream header field by field, most significant bit first,
// with every read checked against the end: a read past it yields zero and
// sets a flag that stays set, so that a parser reads a whole structure and
// checks once (as ByteReader does for bytes). Exp-Golomb codes (ue(v) and
// se(v) of H.264 and its kin) are read here too; a code of more than 31
// leading zeros does not fit 32 bits and counts as an overrun.
//
// Pure; the caller's span must outlive the reader.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next `count` bits (0-32) as a number.
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) {
        overrun_ = true;
        return 0;
      }
      value = value << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    return value;
  }
  bool Flag() { return Read(1) != 0; }
  void Skip(int count) { (void)Read(count); }

  // ue(v): leading zeros z, a one, then z bits; the value is 2^z - 1 + bits.
  uint32_t ReadUe() {
    int zeros = 0;
    while (Read(1) == 0) {
      if (overrun_ || ++zeros > 31) {
        overrun_ = true;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Read(zeros));
  }
  // se(v): ue(v) mapped onto 0, 1, -1, 2, -2, ...
  int64_t ReadSe() {
    const uint32_t code = ReadUe();
    return (code & 1) != 0 ? static_cast<int64_t>(code / 2) + 1 : -static_cast<int64_t>(code / 2);
  }

  bool Overrun() const { return overrun_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace velo
