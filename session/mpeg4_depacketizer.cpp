/*
 * Receives MPEG-4 video RTP packets on the caller's thread and joins them into frames with the
 * assembler. Each completed frame goes through the queue to a decode thread, which the first
 * packet starts. The decode thread prepares each frame with the stored configuration, decodes it
 * and counts it in the newest-picture record. The configuration is shared under configLock_, and
 * Reset reaches the decode thread only through the restart_ flag.
 */
#include "session/mpeg4_depacketizer.h"

#include <algorithm>

#include "media/picture_headers.h"
#include "media/video_decoders.h"
#include "net/connection_settings.h"
#include "platform/clock.h"

namespace velo {

// ---------------------------------------------------------------------------
// Mpeg4Depacketizer

Mpeg4Depacketizer::Mpeg4Depacketizer(media::BaseDecoder* decoder, platform::Event* displayEvent,
                                     StreamFacts* facts)
    : decoder_(decoder), facts_(facts), newest_(displayEvent) {}

// The decode thread is stopped here, with wake_ passed along, before any member it uses is
// destroyed.
Mpeg4Depacketizer::~Mpeg4Depacketizer() { thread_.Stop(&wake_); }

void Mpeg4Depacketizer::SetConfig(std::string_view configHex) {
  const std::vector<uint8_t> config = mpeg4::ConfigFromHex(configHex);
  // A config that yields no bytes changes nothing: neither the facts nor the decode thread's copy.
  if (config.empty()) return;
  if (facts_ != nullptr) {
    // The size comes only from a video object layer that parses and is rectangular; otherwise the
    // facts keep the size they had.
    if (const auto vol = media::ParseMpeg4VideoObjectLayer(config); vol && vol->rectangular) {
      facts_->SetVideoSize(vol->width, vol->height);
    }
    facts_->SetMpeg4Configuration(config);
  }
  CLFXAutoLock hold(configLock_);
  config_.Assign(config.data(), static_cast<int32_t>(config.size()));
}

void Mpeg4Depacketizer::Configure(const SdpVideo& video) { SetConfig(video.config); }

void Mpeg4Depacketizer::Reset() {
  assembler_.Reset();
  queue_.Clear();
  // The assembler and queue are cleared here on the client thread, but hadPicture_ belongs to the
  // decode thread, so that thread is only asked to clear it through this flag.
  restart_.store(true, std::memory_order_release);
}

int32_t Mpeg4Depacketizer::OnPacket(std::span<const uint8_t> packet) {
  // No decode thread exists until the first packet arrives.
  if (!thread_.Started()) thread_.Start([this] { RunDecoder(); }, "Mpeg4Decode");
  const int32_t result = assembler_.OnPacket(packet, platform::TickCount());
  if (result == kFrameComplete) {
    const auto& frame = assembler_.Completed();
    // The decode thread is woken only when Push accepts the frame.
    if (queue_.Push(frame.bytes, {frame.timestamp, frame.arrivalTick, frame.key})) wake_.Set();
  }
  return result;
}

void Mpeg4Depacketizer::RunDecoder() {
  ByteBuffer frame;
  while (thread_.Running()) {
    // The 200 ms timeout lets the loop notice a stop even when no frame sets the event.
    wake_.Wait(200);
    EncodedFrameInfo info;
    while (thread_.Running() && queue_.Pop(frame, info)) {
      DecodeOne(frame.View());
      // Counted once the frame is fully handled, so that whoever sees the
      // count also sees what the frame did.
      framesTaken_.fetch_add(1, std::memory_order_release);
    }
  }
}

void Mpeg4Depacketizer::DecodeOne(std::span<const uint8_t> frame) {
  if (facts_ != nullptr) facts_->AddReceivedFrames(1);
  // The exchange clears the flag in the same step, so each Reset forgets the earlier picture once,
  // before this frame is prepared.
  if (restart_.exchange(false, std::memory_order_acq_rel)) hadPicture_ = false;
  bool ready = false;
  {
    CLFXAutoLock hold(configLock_);
    // The lock covers only the read of the configuration during preparation, not the decode.
    ready = PrepareMpeg4Frame(frame, hadPicture_, config_.View(), prepared_);
  }
  if (!ready || decoder_ == nullptr) return;
  media::BitmapInfoHeader header{};
  // A failed decode leaves hadPicture_ as it was and counts no picture.
  if (decoder_->Decode(prepared_.View(), &header) < 0) return;
  hadPicture_ = true;
  newest_.MarkDecoded();
}

}  // namespace velo
