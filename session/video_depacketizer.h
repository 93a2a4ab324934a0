#pragma once
// The face every video payload depacketizer shows the RTSP client: whole RTP
// packets in (arrival order, no reordering), whole encoded frames out to a
// decode thread or the window, the newest-picture store the window takes its
// pictures from, and the sequence tracker the receiver reports and the loss
// statistics read.
//
// Threads: Reset, Configure, OnPacket, SetDelay and Present run on the RTSP
// client's thread; Newest and PictureCount on any thread (the window polls
// them); Tracker is read on the client's thread (receiver reports) and,
// racily but harmlessly, by the statistics.

#include <cstdint>
#include <span>

#include "common/newest_picture.h"
#include "net/rtp/assembly_result.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "net/rtsp/sdp.h"

namespace velo {

class VideoDepacketizer {
 public:
  // What OnPacket returns: the assemblers' results, kUsed, kIgnored and
  // kFrameComplete.
  using Result = RtpAssembly::Result;
  using enum RtpAssembly::Result;

  virtual ~VideoDepacketizer() = default;

  // A new connection attempt: new sequence, empty assembly and queues, and
  // waiting for a key frame.
  virtual void Reset() = 0;
  // The description's video section, once it names this payload's codec:
  // each payload reads the parameters its format defines (parameter sets,
  // decoder configuration). The default takes none.
  virtual void Configure(const SdpVideo& video) { (void)video; }
  virtual int32_t OnPacket(std::span<const uint8_t> packet) = 0;
  virtual const RtpSequenceTracker& Tracker() const = 0;
  // The newest picture made ready for the window: its bytes when the window
  // decodes it (JPEG), only its count when a decode thread does.
  virtual const NewestPicture& Newest() const = 0;
  // Pictures made ready for the window since the start; the window shows a
  // new one whenever this changes.
  int32_t PictureCount() const { return Newest().Count(); }
  // Playout delay in milliseconds; 0 shows frames as soon as they are complete.
  virtual void SetDelay(int32_t milliseconds) { (void)milliseconds; }
  // The playout step of the client's loop (JPEG releases its frames here).
  virtual void Present() {}
};

}  // namespace velo
