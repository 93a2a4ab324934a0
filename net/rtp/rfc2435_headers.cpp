/*
 * Rebuilds the JPEG file headers that RFC 2435 payloads leave out. ParseRfc2435Header reads the
 * main header and, for types 64-127, the restart header, and reports where the rest of the payload
 * starts. ParseRfc2435Tables reads the in-band quantization tables that can follow it.
 * MakeRfc2435Tables instead derives the tables from Q. MakeRfc2435Headers uses the private
 * HeaderWriter to emit SOI, DQT, DRI, SOF0, DHT and SOS for either set of tables.
 */
#include "net/rtp/rfc2435_headers.h"

#include <algorithm>
#include <vector>

#include "common/byte_reader.h"

namespace velo {
namespace {

// The example tables of the JPEG standard (ITU T.81 Annex K.1), in zig-zag
// order, as RFC 2435 Appendix A lists them.
constexpr QuantTable kLumaQuantizer = {
    16, 11, 12, 14, 12,  10,  16,  14,  13,  14,  18,  17,  16,  19,  24,  40,  26,  24,  22,  22, 24, 49,
    35, 37, 29, 40, 58,  51,  61,  60,  57,  51,  56,  55,  64,  72,  92,  78,  64,  68,  87,  69, 55, 56,
    80, 109, 81, 87, 95, 98,  103, 104, 103, 62,  77,  113, 121, 112, 100, 120, 92,  101, 103, 99};
constexpr QuantTable kChromaQuantizer = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The standard Huffman tables (T.81 Annex K.3): code counts per length 1-16,
// then the symbols.
constexpr uint8_t kLumDcCodeLens[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kLumDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumAcCodeLens[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kLumAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChmDcCodeLens[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kChmDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kChmAcCodeLens[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kChmAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Sums the code counts of one Huffman table; the static_asserts below use it so that a count array
// and its symbol array that fall out of step fail to compile.
constexpr int CodeCount(const uint8_t (&lens)[16]) {
  int sum = 0;
  for (const uint8_t n : lens) sum += n;
  return sum;
}
static_assert(CodeCount(kLumDcCodeLens) == sizeof kLumDcSymbols);
static_assert(CodeCount(kLumAcCodeLens) == sizeof kLumAcSymbols);
static_assert(CodeCount(kChmDcCodeLens) == sizeof kChmDcSymbols);
static_assert(CodeCount(kChmAcCodeLens) == sizeof kChmAcSymbols);

// The largest picture the 8-bit size fields describe.
constexpr int32_t kMaxDimension = 255 * 8;

// Appends big-endian JPEG segments to a growing vector; each segment's length word counts itself
// and the body but not the two marker bytes.
class HeaderWriter {
 public:
  void Byte(uint8_t b) { bytes_.push_back(b); }
  void Word(uint16_t w) {
    Byte(static_cast<uint8_t>(w >> 8));
    Byte(static_cast<uint8_t>(w));
  }
  void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void Marker(uint8_t m) {
    Byte(0xFF);
    Byte(m);
  }
  void Quant(const QuantTable& table, uint8_t id) {
    Marker(0xDB);
    // 67 = the length word (2), the precision and id byte (1) and 64 entries.
    Word(2 + 1 + 64);
    Byte(id);  // 8-bit precision
    Bytes(table);
  }
  void Huffman(std::span<const uint8_t> lens, std::span<const uint8_t> symbols, uint8_t classAndId) {
    Marker(0xC4);
    // For example, luma DC gives 2 + 1 + 16 + 12 = 31 and luma AC gives 2 + 1 + 16 + 162 = 181.
    Word(static_cast<uint16_t>(2 + 1 + 16 + symbols.size()));
    Byte(classAndId);
    Bytes(lens);
    Bytes(symbols);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::optional<Rfc2435Header> ParseRfc2435Header(std::span<const uint8_t> payload) {
  ByteReader reader(payload);
  Rfc2435Header header;
  // Every read is made before the single Failed() check below, so a short payload is rejected only
  // after all fields are read.
  header.typeSpecific = reader.U8();
  header.fragmentOffset = reader.U24();
  header.type = reader.U8();
  header.q = reader.U8();
  // The size fields count 8-pixel units: 80 means 640 pixels, and 255 gives kMaxDimension (2040).
  // A field of 0 gives 0, which MakeRfc2435Headers rejects.
  header.width = reader.U8() * 8;
  header.height = reader.U8() * 8;
  // Types 64-127 carry the restart marker header (RFC 2435 3.1.7).
  if (header.type >= 64 && header.type < 128) {
    header.restartInterval = reader.U16();
    reader.Skip(2);  // F, L and the restart count
  }
  if (reader.Failed()) return std::nullopt;
  // 8 for a plain main header, 12 when the restart header was read.
  header.headerBytes = static_cast<int32_t>(reader.Offset());
  return header;
}

std::optional<Rfc2435Tables> ParseRfc2435Tables(std::span<const uint8_t> rest) {
  ByteReader reader(rest);
  reader.Skip(1);  // MBZ
  const uint8_t precision = reader.U8();
  Rfc2435Tables tables;
  tables.length = reader.U16();
  if (reader.Failed()) return std::nullopt;
  // The 4-byte table header plus the announced table bytes: a length of 128 consumes 132 bytes.
  // The size check comes before the precision check, so a truncated packet fails either way.
  tables.consumed = 4 + tables.length;
  if (rest.size() < static_cast<size_t>(tables.consumed)) return std::nullopt;
  // 16-bit tables (a precision bit set) do not fit an 8-bit baseline header.
  if (precision != 0) return std::nullopt;
  // No tables were sent: the result keeps its zero-filled tables.
  if (tables.length == 0) return tables;
  const auto data = rest.subspan(4);
  // 128 bytes hold a luma and a chroma table; 64 bytes hold one table that is used for both. Any
  // other length is rejected.
  if (tables.length == 128) {
    std::copy_n(data.begin(), 64, tables.luma.begin());
    std::copy_n(data.begin() + 64, 64, tables.chroma.begin());
  } else if (tables.length == 64) {
    std::copy_n(data.begin(), 64, tables.luma.begin());
    tables.chroma = tables.luma;
  } else {
    return std::nullopt;
  }
  return tables;
}

void MakeRfc2435Tables(int32_t q, QuantTable& luma, QuantTable& chroma) {
  // Q 50 gives scale 100, so the tables are unchanged. Q 75 gives 50, so entry 16 becomes (800 +
  // 50) / 100 = 8. Q 1 gives 5000, which clamps 16 up to 255. Q 99 gives 2, which clamps 16 down
  // to 1.
  const int32_t factor = std::clamp(q, 1, 99);
  const int32_t scale = factor < 50 ? 5000 / factor : 200 - factor * 2;
  for (size_t i = 0; i < 64; ++i) {
    luma[i] = static_cast<uint8_t>(std::clamp((kLumaQuantizer[i] * scale + 50) / 100, 1, 255));
    chroma[i] = static_cast<uint8_t>(std::clamp((kChromaQuantizer[i] * scale + 50) / 100, 1, 255));
  }
}

bool MakeRfc2435Headers(uint8_t type, int32_t width, int32_t height, const QuantTable& luma,
                        const QuantTable& chroma, uint16_t restartInterval, ByteBuffer& out) {
  out.Clear();
  // Also rejects a size field of 0 and anything above 2040; the check keeps the uint16 casts of
  // width and height below exact.
  if (!IsSupportedRfc2435Type(type) || width <= 0 || height <= 0 || width > kMaxDimension ||
      height > kMaxDimension) {
    return false;
  }
  HeaderWriter w;
  w.Marker(0xD8);  // SOI
  w.Quant(luma, 0);
  w.Quant(chroma, 1);
  if (restartInterval != 0) {
    w.Marker(0xDD);  // DRI
    // The DRI length is 4: the length word and the restart interval.
    w.Word(4);
    w.Word(restartInterval);
  }
  w.Marker(0xC0);  // SOF0
  // 17 = length (2) + precision (1) + height and width (4) + component count (1) + three
  // components of 3 bytes each. JPEG orders height before width.
  w.Word(17);
  w.Byte(8);
  w.Word(static_cast<uint16_t>(height));
  w.Word(static_cast<uint16_t>(width));
  w.Byte(3);
  w.Byte(0);
  // Each component is id, sampling factors (horizontal in the high nibble) and quantization table.
  // Component 0 is 2x1 for type 0 and 2x2 for type 1 on table 0; components 1 and 2 are 1x1 on
  // table 1.
  w.Byte((type & 0x3F) == 0 ? 0x21 : 0x22);
  w.Byte(0);
  w.Byte(1);
  w.Byte(0x11);
  w.Byte(1);
  w.Byte(2);
  w.Byte(0x11);
  w.Byte(1);
  // The high nibble of classAndId is the class (0 DC, 1 AC) and the low nibble is the table id:
  // luma uses id 0 and chroma uses id 1, as the SOS selectors below expect.
  w.Huffman(kLumDcCodeLens, kLumDcSymbols, 0x00);
  w.Huffman(kLumAcCodeLens, kLumAcSymbols, 0x10);
  w.Huffman(kChmDcCodeLens, kChmDcSymbols, 0x01);
  w.Huffman(kChmAcCodeLens, kChmAcSymbols, 0x11);
  w.Marker(0xDA);  // SOS
  // 12 = length (2) + count (1) + three components of 2 bytes + three spectral and approximation
  // bytes. Component 0 selects DC/AC tables 0/0; components 1 and 2 select 1/1.
  w.Word(12);
  w.Byte(3);
  w.Byte(0);
  w.Byte(0x00);
  w.Byte(1);
  w.Byte(0x11);
  w.Byte(2);
  w.Byte(0x11);
  w.Byte(0);     // spectral selection start
  w.Byte(63);    // spectral selection end
  w.Byte(0);     // successive approximation
  // The headers are built in a local vector and copied in one step, so `out`, cleared above, stays
  // empty on every rejection. The result is Assign's success.
  return out.Assign(w.bytes().data(), static_cast<int32_t>(w.bytes().size()));
}

}  // namespace velo
