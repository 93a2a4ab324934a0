#include "media/picture_headers.h"

#include <algorithm>
#include <array>

#include "common/bit_reader.h"
#include "common/start_code.h"

namespace velo::media {
namespace {

// The larger (by area) of a size found so far and a new one.
void KeepLarger(std::optional<PictureSize>& best, const std::optional<PictureSize>& found) {
  if (found && (!best || found->Area() > best->Area())) best = found;
}

// The largest size the SPS units of an Annex B frame announce: `isSps` tells
// them by their first header byte, `parse` reads one.
std::optional<PictureSize> LargestSpsSize(std::span<const uint8_t> frame, bool (*isSps)(uint8_t header),
                                          std::optional<PictureSize> (*parse)(std::span<const uint8_t> nal)) {
  std::optional<PictureSize> best;
  for (int64_t at = FindStartCode(frame); at >= 0;) {
    const size_t begin = static_cast<size_t>(at) + 3;
    const int64_t next = FindStartCode(frame, begin);
    if (isSps(frame[begin])) {
      // The unit runs to the next start code (the zero byte of a four-byte
      // one in front of it is trailing padding the parse never reaches).
      const size_t end = next < 0 ? frame.size() : static_cast<size_t>(next);
      KeepLarger(best, parse(frame.subspan(begin, end - begin)));
    }
    at = next;
  }
  return best;
}

// --- H.264 ---

constexpr uint8_t kNalTypeSps = 7;

// The fields up to the frame cropping take at most about 3.1 KB even with
// the longest scaling lists (480 entries of up to 17 bits) and picture order
// cycle (255 offsets of up to 63 bits); more of a unit is never looked at.
constexpr size_t kMaxSpsBytesRead = 4096;

// The RBSP of a NAL unit's payload: each 00 00 03 loses its 03 (H.264
// 7.4.1), up to kMaxSpsBytesRead bytes.
size_t Unescape(std::span<const uint8_t> payload, std::array<uint8_t, kMaxSpsBytesRead>& out) {
  size_t length = 0;
  int zeros = 0;
  for (const uint8_t byte : payload) {
    if (length == out.size()) break;
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out[length++] = byte;
  }
  return length;
}

// The profiles whose SPS carries the chroma format, bit depths and scaling
// matrices (H.264 7.3.2.1.1).
bool HasChromaFields(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

// scaling_list() (H.264 7.3.2.1.1.1): only read past.
void SkipScalingList(BitReader& bits, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !bits.Overrun(); ++j) {
    if (next != 0) {
      const int64_t delta = bits.ReadSe();
      next = static_cast<int>(((last + delta) % 256 + 256) % 256);
    }
    last = next == 0 ? last : next;
  }
}

// --- H.265 ---

constexpr uint8_t kH265NalTypeSps = 33;

uint8_t H265NalType(uint8_t firstHeaderByte) { return (firstHeaderByte >> 1) & 0x3F; }

// profile_tier_level(1, maxSubLayersMinus1) (H.265 7.3.3): only read past.
void SkipProfileTierLevel(BitReader& bits, uint32_t maxSubLayersMinus1) {
  bits.Skip(8);   // general_profile_space, tier and profile_idc
  bits.Skip(32);  // general_profile_compatibility_flags
  bits.Skip(16);  // the source flags and the first of the 43 constraint bits
  bits.Skip(32);  // the rest of them and general_inbld_flag
  bits.Skip(8);   // general_level_idc
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = bits.Flag();
    levelPresent[i] = bits.Flag();
  }
  if (maxSubLayersMinus1 > 0) {
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) bits.Skip(2);  // reserved_zero_2bits
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) {
      bits.Skip(24);
      bits.Skip(32);
      bits.Skip(32);
    }
    if (levelPresent[i]) bits.Skip(8);
  }
}

// --- MPEG-4 Part 2 ---

bool IsVolStartCode(uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// The video object layer header behind its start code (ISO/IEC 14496-2
// 6.2.3), up to the picture size.
std::optional<Mpeg4VolInfo> ParseVolHeader(std::span<const uint8_t> header) {
  BitReader bits(header);
  Mpeg4VolInfo info;
  bits.Skip(1);  // random_accessible_vol
  bits.Skip(8);  // video_object_type_indication
  uint32_t verid = 1;
  if (bits.Flag()) {  // is_object_layer_identifier
    verid = bits.Read(4);
    bits.Skip(3);  // video_object_layer_priority
  }
  if (bits.Read(4) == 0xF) {  // aspect_ratio_info: extended PAR
    bits.Skip(8);
    bits.Skip(8);
  }
  if (bits.Flag()) {  // vol_control_parameters
    bits.Skip(2);     // chroma_format
    bits.Skip(1);     // low_delay
    if (bits.Flag()) {  // vbv_parameters: rates, buffer size, occupancy
      bits.Skip(15);
      bits.Skip(1);
      bits.Skip(15);
      bits.Skip(1);
      bits.Skip(15);
      bits.Skip(1);
      bits.Skip(3);
      bits.Skip(11);
      bits.Skip(1);
      bits.Skip(15);
      bits.Skip(1);
    }
  }
  const uint32_t shape = bits.Read(2);
  if (shape == 3 && verid != 1) bits.Skip(4);  // video_object_layer_shape_extension
  if (bits.Read(1) != 1) return std::nullopt;  // marker
  info.timeIncrementResolution = bits.Read(16);
  if (bits.Read(1) != 1 || info.timeIncrementResolution == 0) return std::nullopt;
  if (bits.Flag()) {  // fixed_vop_rate: the increment takes as many bits as the resolution needs
    int width = 1;
    while (width < 16 && (1u << width) < info.timeIncrementResolution) ++width;
    bits.Skip(width);
  }
  if (shape == 0) {
    if (bits.Read(1) != 1) return std::nullopt;
    info.width = static_cast<int32_t>(bits.Read(13));
    if (bits.Read(1) != 1) return std::nullopt;
    info.height = static_cast<int32_t>(bits.Read(13));
    if (bits.Read(1) != 1) return std::nullopt;
    info.rectangular = true;
  }
  if (bits.Overrun()) return std::nullopt;
  return info;
}

// --- JPEG ---

// SOF0-SOF15 less DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM, RST0-7, SOI.
bool StandsAlone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

}  // namespace

std::optional<PictureSize> ParseH264SpsSize(std::span<const uint8_t> nal) {
  if (nal.size() < 2 || (nal[0] & 0x1F) != kNalTypeSps) return std::nullopt;
  std::array<uint8_t, kMaxSpsBytesRead> rbsp;
  const size_t length = Unescape(nal.subspan(1), rbsp);
  BitReader bits(std::span<const uint8_t>(rbsp.data(), length));

  const uint32_t profile = bits.Read(8);
  bits.Skip(8);  // constraint_set flags and reserved bits
  bits.Skip(8);  // level_idc
  (void)bits.ReadUe();  // seq_parameter_set_id
  uint32_t chromaFormat = 1;  // 4:2:0 unless the profile says otherwise
  bool separatePlanes = false;
  if (HasChromaFields(profile)) {
    chromaFormat = bits.ReadUe();
    if (chromaFormat > 3) return std::nullopt;
    if (chromaFormat == 3) separatePlanes = bits.Flag();
    (void)bits.ReadUe();  // bit_depth_luma_minus8
    (void)bits.ReadUe();  // bit_depth_chroma_minus8
    bits.Skip(1);         // qpprime_y_zero_transform_bypass_flag
    if (bits.Flag()) {    // seq_scaling_matrix_present_flag
      const int lists = chromaFormat != 3 ? 8 : 12;
      for (int i = 0; i < lists && !bits.Overrun(); ++i) {
        if (bits.Flag()) SkipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
  }
  (void)bits.ReadUe();  // log2_max_frame_num_minus4
  const uint32_t pocType = bits.ReadUe();
  if (pocType == 0) {
    (void)bits.ReadUe();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    bits.Skip(1);         // delta_pic_order_always_zero_flag
    (void)bits.ReadSe();  // offset_for_non_ref_pic
    (void)bits.ReadSe();  // offset_for_top_to_bottom_field
    const uint32_t cycle = bits.ReadUe();
    // A decoder refuses a cycle of 256 or more; reading on would only spin.
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle && !bits.Overrun(); ++i) (void)bits.ReadSe();
  }
  (void)bits.ReadUe();  // max_num_ref_frames
  bits.Skip(1);         // gaps_in_frame_num_value_allowed_flag
  const int64_t widthInMbs = int64_t{bits.ReadUe()} + 1;
  const int64_t heightInMapUnits = int64_t{bits.ReadUe()} + 1;
  const bool frameMbsOnly = bits.Flag();
  if (!frameMbsOnly) bits.Skip(1);  // mb_adaptive_frame_field_flag
  bits.Skip(1);                     // direct_8x8_inference_flag
  PictureSize size{widthInMbs * 16, (frameMbsOnly ? 1 : 2) * heightInMapUnits * 16};
  if (bits.Flag()) {  // frame_cropping_flag
    const int64_t left = bits.ReadUe();
    const int64_t right = bits.ReadUe();
    const int64_t top = bits.ReadUe();
    const int64_t bottom = bits.ReadUe();
    // Crop units (H.264 7.4.2.1.1, Table 6-1): whole samples of the chroma
    // grid, and two rows per unit for field pictures.
    const bool monochrome = separatePlanes || chromaFormat == 0;
    const int64_t unitX = monochrome || chromaFormat == 3 ? 1 : 2;
    const int64_t unitY = (monochrome || chromaFormat != 1 ? 1 : 2) * (frameMbsOnly ? 1 : 2);
    const int64_t cropX = unitX * (left + right);
    const int64_t cropY = unitY * (top + bottom);
    if (cropX < size.width && cropY < size.height) {
      size.width -= cropX;
      size.height -= cropY;
    }
  }
  if (bits.Overrun()) return std::nullopt;
  return size;
}

std::optional<PictureSize> H264FramePictureSize(std::span<const uint8_t> frame) {
  return LargestSpsSize(frame, [](uint8_t header) { return (header & 0x1F) == kNalTypeSps; }, ParseH264SpsSize);
}

std::optional<PictureSize> ParseH265SpsSize(std::span<const uint8_t> nal) {
  if (nal.size() < 3 || H265NalType(nal[0]) != kH265NalTypeSps) return std::nullopt;
  std::array<uint8_t, kMaxSpsBytesRead> rbsp;
  const size_t length = Unescape(nal.subspan(2), rbsp);
  BitReader bits(std::span<const uint8_t>(rbsp.data(), length));

  bits.Skip(4);  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = bits.Read(3);
  // A decoder refuses more than seven sub-layers (H.265 7.4.3.2.1).
  if (maxSubLayersMinus1 > 6) return std::nullopt;
  bits.Skip(1);  // sps_temporal_id_nesting_flag
  SkipProfileTierLevel(bits, maxSubLayersMinus1);
  (void)bits.ReadUe();  // sps_seq_parameter_set_id
  const uint32_t chromaFormat = bits.ReadUe();
  if (chromaFormat > 3) return std::nullopt;
  const bool separatePlanes = chromaFormat == 3 && bits.Flag();
  PictureSize size{bits.ReadUe(), bits.ReadUe()};
  if (bits.Flag()) {  // conformance_window_flag
    const int64_t left = bits.ReadUe();
    const int64_t right = bits.ReadUe();
    const int64_t top = bits.ReadUe();
    const int64_t bottom = bits.ReadUe();
    // Offsets count chroma samples (H.265 Table 6-1): two luma samples per
    // unit across for 4:2:0 and 4:2:2, down for 4:2:0.
    const bool monochrome = separatePlanes || chromaFormat == 0;
    const int64_t unitX = !monochrome && chromaFormat != 3 ? 2 : 1;
    const int64_t unitY = !monochrome && chromaFormat == 1 ? 2 : 1;
    const int64_t cropX = unitX * (left + right);
    const int64_t cropY = unitY * (top + bottom);
    if (cropX < size.width && cropY < size.height) {
      size.width -= cropX;
      size.height -= cropY;
    }
  }
  if (bits.Overrun() || size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

std::optional<PictureSize> H265FramePictureSize(std::span<const uint8_t> frame) {
  return LargestSpsSize(frame, [](uint8_t header) { return H265NalType(header) == kH265NalTypeSps; },
                        ParseH265SpsSize);
}

std::optional<Mpeg4VolInfo> ParseMpeg4VideoObjectLayer(std::span<const uint8_t> bytes) {
  for (int64_t at = FindStartCode(bytes); at >= 0; at = FindStartCode(bytes, static_cast<size_t>(at) + 3)) {
    if (IsVolStartCode(bytes[static_cast<size_t>(at) + 3])) return ParseVolHeader(bytes.subspan(static_cast<size_t>(at) + 4));
  }
  return std::nullopt;
}

std::optional<PictureSize> Mpeg4FramePictureSize(std::span<const uint8_t> frame) {
  std::optional<PictureSize> best;
  for (int64_t at = FindStartCode(frame); at >= 0; at = FindStartCode(frame, static_cast<size_t>(at) + 3)) {
    if (!IsVolStartCode(frame[static_cast<size_t>(at) + 3])) continue;
    const auto vol = ParseVolHeader(frame.subspan(static_cast<size_t>(at) + 4));
    if (vol && vol->rectangular) KeepLarger(best, PictureSize{vol->width, vol->height});
  }
  return best;
}

std::optional<PictureSize> JpegPictureSize(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::optional<PictureSize> best;
  size_t at = 2;
  while (at + 1 < jpeg.size()) {
    // Outside a marker segment (entropy-coded data, or garbage): on to the
    // next 0xFF. 0xFF 00 is a stuffed data byte, 0xFF FF fill.
    if (jpeg[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0x00 || StandsAlone(marker)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9) break;  // end of image
    if (at + 4 > jpeg.size()) break;
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    // SOFn: length, precision, height, width, components (T.81 B.2.2).
    if (IsFrameHeader(marker) && length >= 8) {
      const int64_t height = int64_t{jpeg[at + 5]} << 8 | jpeg[at + 6];
      const int64_t width = int64_t{jpeg[at + 7]} << 8 | jpeg[at + 8];
      KeepLarger(best, PictureSize{width, height});
    }
    at += 2 + length;
  }
  return best;
}

}  // namespace velo::media
