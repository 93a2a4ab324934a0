#pragma once
// JPEG test frames: a test picture, the pieces of a baseline file an RFC 2435
// sender uses, and the packets it would send (the files themselves come from
// libjpeg, jpeg_test_codec.h, or from a fixture made by it).

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "net/rtp/jpeg_assembler.h"
#include "tests/rtp/rtp_builder.h"

namespace velo::test {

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

}  // namespace velo::test
