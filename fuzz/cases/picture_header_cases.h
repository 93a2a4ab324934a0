#pragma once
// Stream headers and the picture size they announce (media/picture_headers.h):
// one list for the unit test (tests/media/picture_headers_test.cpp) and the
// fuzz seeds (fuzz/corpus/picture_headers/case_<seed>, written by
// fuzz_seed_writer; the target's first byte is the kind).
//
// The "real" H.264 parameter sets were cut out of one-frame streams of
// `ffmpeg -f lavfi -i color=c=gray:size=WxH -frames:v 1 -c:v libx264 OPTIONS
// -f h264` (FFmpeg 5.1, x264 164), the sizes confirmed by ffprobe. The
// synthetic ones were written field by field (named in each case) with
// emulation prevention where the bytes need it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/cases/hex.h"

namespace velo::cases {

enum class PictureHeaderKind : uint8_t {
  kH264Sps = 0,    // one SPS NAL unit, from its header byte
  kH264Frame = 1,  // an Annex B access unit
  kMpeg4Frame = 2,  // MPEG-4 Part 2 headers and VOPs behind start codes
  kJpeg = 3,       // a JPEG file
  kH265Sps = 4,    // one H.265 SPS NAL unit, from its header bytes
  kH265Frame = 5,  // an H.265 Annex B access unit
};

struct ExpectedSize {
  int64_t width;
  int64_t height;
};

struct PictureHeaderCase {
  const char* seed;
  const char* name;
  PictureHeaderKind kind;
  const char* hex;  // the bytes, as hex digits (spaces ignored)
  std::optional<ExpectedSize> size;
};

using K = PictureHeaderKind;

// A JPEG's frame header: SOF0, 8-bit, HEIGHT, WIDTH (4 hex digits each),
// three components.
#define VELO_SOF0(h, w) "ffc0 0011 08 " h " " w " 03 012200 021101 031101"

inline const PictureHeaderCase kPictureHeaderCases[] = {
    // --- H.264 SPS, real ---
    {"sps_1080p_high", "1920x1080 High (coded 1088, 8 rows cropped)", K::kH264Sps,
     "67640028acd940780227e5c044000003000400000300c83c60c658", ExpectedSize{1920, 1080}},
    {"sps_cif_baseline", "352x288 Constrained Baseline", K::kH264Sps,
     "6742c00dd9016096c044000003000400000300c83c50a920", ExpectedSize{352, 288}},
    {"sps_interlaced", "720x576 interlaced (frame_mbs_only 0: map units are field rows)", K::kH264Sps,
     "6764001eacd940b424d8088000000300800000190f8a14cb", ExpectedSize{720, 576}},
    {"sps_444", "1366x768 High 4:4:4 (crop unit of one column)", K::kH264Sps,
     "67f40020919b280ac0c3c5f808800000030080000019078c18cb", ExpectedSize{1366, 768}},
    {"sps_422", "1280x720 High 4:2:2", K::kH264Sps, "677a001fbcd9405005bb011000000300100000030320f1831960",
     ExpectedSize{1280, 720}},
    {"sps_odd_size", "642x362: cropped on both sides", K::kH264Sps,
     "6764001eacd940a42fe224c044000003000400000300c83c58b658", ExpectedSize{642, 362}},
    {"sps_16384x4096", "16384x4096, past the side bound", K::kH264Sps,
     "6742c03eda0010000201b011000003000100000300320f08042a", ExpectedSize{16384, 4096}},
    // --- H.264 SPS, synthetic ---
    {"sps_scaling_lists", "High with scaling lists 0, 3 (ended early by a zero), 6 and 7 sent, 80x45 macroblocks", K::kH264Sps,
     "6764001ead8afffe4227fffffffffffffff8460320078ffffffffffffffff6805005b9",
     ExpectedSize{1280, 720}},
    {"sps_poc_cycle", "picture order type 1 with a cycle of three offsets, 11x9 macroblocks", K::kH264Sps,
     "6742001ed0e2888a000088b810589c80", ExpectedSize{176, 144}},
    {"sps_escaped_head", "00 00 03 01 in the profile and level bytes, 40x30 macroblocks", K::kH264Sps,
     "6700000301da0280f640", ExpectedSize{640, 480}},
    {"sps_monochrome_crop", "4:0:0 cropped 1, 2, 3, 4 (unit of one sample)", K::kH264Sps, "6764001ef2d01407ba642a",
     ExpectedSize{637, 473}},
    {"sps_field_crop", "Main, fields, 45x18 map units, 2 units cropped at the bottom (4 rows each)", K::kH264Sps,
     "674d001eda02d091f680", ExpectedSize{720, 568}},
    {"sps_separate_planes", "4:4:4 in separate planes, fields, cropped 1 on each side", K::kH264Sps,
     "67f4001e939682851a4920", ExpectedSize{158, 316}},
    {"sps_444_crop", "4:4:4, cropped 1 on each side", K::kH264Sps, "67f4001e91968285749240", ExpectedSize{158, 158}},
    {"sps_crop_past_picture", "cropping wider than the picture is ignored", K::kH264Sps, "6742001eda25c2bd",
     ExpectedSize{32, 32}},
    {"sps_width_2_pow_32_mbs", "pic_width_in_mbs_minus1 of 2^32 - 2: reported, not wrapped", K::kH264Sps,
     "6742001eda0000030000ffffffffe4", ExpectedSize{68719476720, 16}},
    {"sps_ue_past_32_bits", "a width code of 32 leading zeros", K::kH264Sps, "6742001eda0000030000400000030144e4",
     std::nullopt},
    {"sps_chroma_format_4", "chroma_format_idc 4", K::kH264Sps, "6764001e972d0589c8", std::nullopt},
    {"sps_cut_short", "the 1080p SPS cut before its size", K::kH264Sps, "67640028acd940", std::nullopt},
    {"sps_not_an_sps", "a PPS", K::kH264Sps, "68ee3cb0", std::nullopt},
    {"sps_empty", "nothing", K::kH264Sps, "", std::nullopt},
    // --- H.264 access units ---
    {"frame_idr_1080p", "delimiter, SPS, PPS, IDR slice", K::kH264Frame,
     "00000001 09f0 00000001 67640028acd940780227e5c044000003000400000300c83c60c658 00000001 68ebe3cb22c0 "
     "00000001 6588840033ff",
     ExpectedSize{1920, 1080}},
    {"frame_two_sps", "a CIF SPS, then one of 16384x4096 behind a three-byte start code", K::kH264Frame,
     "00000001 6742c00dd9016096c044000003000400000300c83c50a920 000001 "
     "6742c03eda0010000201b011000003000100000300320f08042a 00000001 6588840033ff",
     ExpectedSize{16384, 4096}},
    {"frame_sps_after_slice", "an SPS behind the picture's slice", K::kH264Frame,
     "00000001 6588840033ff 00000001 6742c00dd9016096c044000003000400000300c83c50a920", ExpectedSize{352, 288}},
    {"frame_no_sps", "a P slice alone", K::kH264Frame, "00000001 419a0203", std::nullopt},
    {"frame_sps_header_only", "a start code and an SPS header at the end", K::kH264Frame, "0000000167", std::nullopt},
    // --- H.265 SPS, from x265 (3.5) through FFmpeg as the H.264 ones ---
    {"hevc_sps_720p", "1280x720 Main", K::kH265Sps,
     "42010101600000030090000003000003005da00280802d165959a4932bc05a020000030002000003003210",
     ExpectedSize{1280, 720}},
    {"hevc_sps_cif", "352x288 Main", K::kH265Sps,
     "42010101600000030090000003000003003ca00b08048596566924caf0168080000003008000000c84", ExpectedSize{352, 288}},
    {"hevc_sps_odd_size", "642x362: coded as 648x368, the conformance window cuts 3 and 3 chroma units", K::kH265Sps,
     "42010101600000030090000003000003003fa005120171c9265959a4932bc05a020000030002000003003210",
     ExpectedSize{642, 362}},
    // --- H.265 SPS, synthetic ---
    {"hevc_sps_eight_sub_layers", "sps_max_sub_layers_minus1 of 7", K::kH265Sps, "42010f01600000030090000003000003",
     std::nullopt},
    {"hevc_sps_cut_short", "the 720p SPS cut in its profile", K::kH265Sps, "4201010160000003", std::nullopt},
    {"hevc_sps_not_an_sps", "a PPS", K::kH265Sps, "4401c172", std::nullopt},
    // --- H.265 access units ---
    {"hevc_frame_idr", "VPS, SPS (642x362), PPS, IDR slice", K::kH265Frame,
     "00000001 40010c01ffff 00000001 "
     "42010101600000030090000003000003003fa005120171c9265959a4932bc05a020000030002000003003210 "
     "00000001 4401c172 00000001 2601af1122",
     ExpectedSize{642, 362}},
    {"hevc_frame_no_sps", "a trailing picture's slice alone", K::kH265Frame, "00000001 0201d055", std::nullopt},
    // --- MPEG-4 Part 2 ---
    {"mpeg4_config_and_ivop", "GStreamer's configuration (320x240) in front of an I-VOP", K::kMpeg4Frame,
     "000001b001000001b58913000001000000012000c48d8ffffd0a041e1463000001b24c61766335392e33372e313030 000001b6102030",
     ExpectedSize{320, 240}},
    {"mpeg4_vop_only", "a P-VOP without headers", K::kMpeg4Frame, "000001b6502030", std::nullopt},
    {"mpeg4_vol_cut", "the layer cut off before its size", K::kMpeg4Frame, "000001200084", std::nullopt},
    // --- JPEG ---
    {"jpeg_baseline", "SOI, a table, SOF0 640x480, SOS, data, EOI", K::kJpeg,
     "ffd8 ffdb0004 0000 " VELO_SOF0("01e0", "0280") " ffda0008 010100003f00 1234ff0056 ffd9",
     ExpectedSize{640, 480}},
    {"jpeg_progressive", "SOF2 of 4000x3000", K::kJpeg,
     "ffd8 ffc20011 08 0bb8 0fa0 03 012200 021101 031101 ffd9", ExpectedSize{4000, 3000}},
    {"jpeg_thumbnail_skipped", "an APP1 holding a thumbnail's own SOF0 of 9000x9000, the picture 320x240", K::kJpeg,
     "ffd8 ffe1001b 4578696600 00 " VELO_SOF0("2328", "2328") " " VELO_SOF0("00f0", "0140") " ffd9",
     ExpectedSize{320, 240}},
    {"jpeg_second_frame_header", "a scan with stuffing and restarts, then a second SOF0 of 16384x4096", K::kJpeg,
     "ffd8 " VELO_SOF0("00f0", "0140") " ffda0008 010100003f00 11ff0022ffd033ffd144 " VELO_SOF0("1000", "4000")
     " ffd9",
     ExpectedSize{16384, 4096}},
    {"jpeg_fill_bytes", "0xFF fill in front of the frame header", K::kJpeg, "ffd8 ffffff" VELO_SOF0("0010", "0020") " ffd9",
     ExpectedSize{32, 16}},
    {"jpeg_height_by_dnl", "a frame header of height 0 (set later by DNL)", K::kJpeg,
     "ffd8 " VELO_SOF0("0000", "0780") " ffd9", ExpectedSize{1920, 0}},
    {"jpeg_huffman_table_only", "a DHT (FFC4) is not a frame header", K::kJpeg,
     "ffd8 ffc40013 00 0102030405060708090a0b0c0d0e0f10 ffd9", std::nullopt},
    {"jpeg_segment_past_end", "a frame header longer than the file", K::kJpeg, "ffd8 ffc00011 08 01e0", std::nullopt},
    {"jpeg_no_start", "no start-of-image marker", K::kJpeg, VELO_SOF0("01e0", "0280"), std::nullopt},
};

#undef VELO_SOF0

}  // namespace velo::cases
