#pragma once
// JPEG over RTP (RFC 2435): the scan data of a frame's packets behind JPEG
// headers rebuilt from the payload header, giving a complete JPEG file per
// frame (ending with the end-of-image marker, as decoders and the recorder
// expect). Pure over packet bytes: the arrival tick is passed in.

#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "net/rtp/assembly_result.h"
#include "net/rtp/rfc2435_headers.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

// Not thread-safe: one owner (a depacketizer, on the RTSP client's thread)
// calls every method.
class JpegAssembler {
 public:
  // A frame larger than this is dropped.
  static constexpr int32_t kMaxFrameBytes = limits::kMaxRtpJpegFrameBytes;

  struct Frame {
    std::span<const uint8_t> bytes;  // a JPEG file; valid until the next OnPacket or Reset
    uint32_t timestamp = 0;
    uint32_t arrivalTick = 0;
  };

  JpegAssembler() { Reset(); }
  void Reset();
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now);
  const Frame& Completed() const { return completed_; }
  const RtpSequenceTracker& Tracker() const { return tracker_; }
  bool Waiting() const { return waiting_; }
  // Times the JPEG headers were rebuilt (a parameter or table change).
  int32_t HeaderBuilds() const { return headerBuilds_; }
  // Frames dropped for a bad header, a missing table, a hole or their size.
  int32_t Dropped() const { return dropped_; }

 private:
  // The parameters the headers were built from.
  struct HeaderKey {
    uint8_t type = 0xFF;
    uint8_t q = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t restartInterval = 0;
    QuantTable luma{};
    QuantTable chroma{};
    bool operator==(const HeaderKey&) const = default;
  };

  // Drops the frame under assembly (completed frames are elsewhere).
  void DropPartial();
  // Starts a frame from its first packet; false when it cannot be rebuilt.
  bool BeginFrame(const Rfc2435Header& header, std::span<const uint8_t>& scan, uint32_t now);

  RtpSequenceTracker tracker_;
  ByteBuffer frame_;
  bool inFrame_ = false;
  uint32_t nextOffset_ = 0;  // the fragment offset the next packet must have
  uint32_t frameTick_ = 0;
  bool waiting_ = true;

  HeaderKey key_;
  ByteBuffer headers_;
  bool haveHeaders_ = false;
  // The last in-band tables, reused by frames that do not repeat them.
  bool haveInbandTables_ = false;
  uint8_t inbandQ_ = 0;
  QuantTable inbandLuma_{};
  QuantTable inbandChroma_{};

  Frame completed_;
  int32_t headerBuilds_ = 0;
  int32_t dropped_ = 0;
};

}  // namespace velo
