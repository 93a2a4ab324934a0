#pragma once
// JPEG test frames: libjpeg as the reference encoder and decoder, the pieces
// of a baseline file an RFC 2435 sender uses, and the packets it would send.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <optional>
#include <span>
#include <vector>

#include "net/rtp/jpeg_assembler.h"
#include "tests/rtp/rtp_builder.h"

namespace velo::test {

struct EncodeOptions {
  int quality = 50;
  bool yuv420 = true;  // else 4:2:2
  int restartRows = 0;
};

// Eight vertical colour bars over a horizontal ramp: enough detail to use
// every table.
inline Bytes TestPicture(int width, int height) {
  static constexpr uint8_t kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {20, 20, 20}};
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& bar = kBars[x * 8 / width];
      for (int c = 0; c < 3; ++c) {
        rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>((bar[c] * 3 + y * 64 / height) / 4);
      }
    }
  }
  return rgb;
}

inline Bytes EncodeJpeg(const Bytes& rgb, int width, int height, const EncodeOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = 2;
  cinfo.comp_info[0].v_samp_factor = options.yuv420 ? 2 : 1;
  cinfo.restart_in_rows = options.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes file(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&cinfo);
  return file;
}

// libjpeg's error exit ends the process; a corrupt file here is a test
// failure anyway, so the default handler is kept and only good files decode.
inline Bytes DecodeJpeg(std::span<const uint8_t> file, int& width, int& height) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

// The pieces of a baseline JPEG file an RFC 2435 sender uses.
struct JpegParts {
  std::vector<QuantTable> tables;  // in DQT order
  uint16_t restartInterval = 0;
  Bytes scan;  // entropy-coded data, without the end-of-image marker
};

inline JpegParts Split(const Bytes& file) {
  JpegParts parts;
  size_t at = 2;  // behind SOI
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    const auto body = std::span<const uint8_t>(file).subspan(at + 4, length - 2);
    if (marker == 0xDB) {
      for (size_t i = 0; i + 65 <= body.size(); i += 65) {
        QuantTable t;
        std::copy_n(body.begin() + static_cast<long>(i) + 1, 64, t.begin());
        parts.tables.push_back(t);
      }
    } else if (marker == 0xDD) {
      parts.restartInterval = static_cast<uint16_t>(body[0] << 8 | body[1]);
    } else if (marker == 0xDA) {
      parts.scan.assign(file.begin() + static_cast<long>(at + 2 + length), file.end() - 2);
      break;
    }
    at += 2 + length;
  }
  return parts;
}

// RFC 2435 packets of one frame: at most `chunk` scan bytes each.
struct JpegFrameHeader {
  uint8_t type = 1;
  uint8_t q = 50;
  int width = 0;
  int height = 0;
  uint16_t restartInterval = 0;
  const std::vector<QuantTable>* inbandTables = nullptr;  // Q >= 128; null sends length 0
};

inline std::vector<Bytes> Packetize(const JpegFrameHeader& header, const Bytes& scan, size_t chunk, uint16_t& sequence,
                             uint32_t timestamp) {
  std::vector<Bytes> packets;
  for (size_t offset = 0; offset < scan.size() || offset == 0; offset += chunk) {
    const size_t n = std::min(chunk, scan.size() - offset);
    Bytes payload = {0,
                     static_cast<uint8_t>(offset >> 16),
                     static_cast<uint8_t>(offset >> 8),
                     static_cast<uint8_t>(offset),
                     header.type,
                     header.q,
                     static_cast<uint8_t>(header.width / 8),
                     static_cast<uint8_t>(header.height / 8)};
    if (header.type >= 64) {
      payload.insert(payload.end(), {static_cast<uint8_t>(header.restartInterval >> 8),
                                     static_cast<uint8_t>(header.restartInterval), 0xFF, 0xFF});
    }
    if (header.q >= 128 && offset == 0) {
      const size_t length = header.inbandTables ? header.inbandTables->size() * 64 : 0;
      payload.insert(payload.end(), {0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
      if (header.inbandTables) {
        for (const auto& t : *header.inbandTables) payload.insert(payload.end(), t.begin(), t.end());
      }
    }
    payload.insert(payload.end(), scan.begin() + static_cast<long>(offset), scan.begin() + static_cast<long>(offset + n));
    const bool last = offset + chunk >= scan.size();
    packets.push_back(MakeRtp({.sequence = sequence++, .timestamp = timestamp, .marker = last, .payloadType = 26},
                              payload));
    if (last) break;
  }
  return packets;
}

// Feeds the packets; the frames completed, as files.
inline std::vector<Bytes> Feed(JpegAssembler& a, const std::vector<Bytes>& packets) {
  std::vector<Bytes> frames;
  for (const auto& p : packets) {
    if (a.OnPacket(p, 0) == RtpAssembly::kFrameComplete) {
      frames.emplace_back(a.Completed().bytes.begin(), a.Completed().bytes.end());
    }
  }
  return frames;
}

inline void ExpectSamePicture(const Bytes& original, const Bytes& rebuilt) {
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const Bytes a = DecodeJpeg(original, w1, h1);
  const Bytes b = DecodeJpeg(rebuilt, w2, h2);
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  EXPECT_TRUE(a == b) << "the rebuilt file decodes to other pixels";
}

}  // namespace velo::test
