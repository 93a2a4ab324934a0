/*
 * Turns each captured buffer into camera packets. Process restarts the stream through Begin when
 * the format code changes and decimates into collect_. It then either feeds collect_ to the AAC
 * encoder and splits the output at the ADTS frame lengths, or turns it into bytes in pending_ for
 * Emit to cut into fixed-size packets. collect_, pending_, packetSize_ and timestampStep_ carry
 * over between buffers.
 */
#include "media/talk_pipeline.h"

#include <algorithm>

#include "media/aac_encoder.h"
#include "media/g711.h"
#include "media/l16.h"

namespace velo::media {

namespace {

constexpr uint32_t kSpeechStep = 512;
// A 1436-byte L16 packet holds 718 two-byte samples.
constexpr uint32_t kL16Step = 718;
constexpr uint32_t kAacStep = 1024;

bool IsG726(int32_t format) { return format >= 2 && format <= 5; }
bool IsL16(int32_t format) { return format >= 7 && format <= 10; }

// Code 4 falls to the default, 32 kbit/s.
G726Rate G726RateOf(int32_t format) {
  switch (format) {
    case 2: return G726Rate::k16;
    case 3: return G726Rate::k24;
    case 5: return G726Rate::k40;
    default: return G726Rate::k32;
  }
}

}  // namespace

bool IsAacTalkFormat(int32_t format) { return format == 6 || (format >= 11 && format <= 14); }

int32_t TalkRate(int32_t format) {
  switch (format) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 11: return 8000;
    case 12: return 12000;
    case 8: case 13: return 16000;
    case 9: case 14: return 24000;
    case 6: case 10: return 48000;
    default: return 0;
  }
}

void TalkPipeline::Begin(int32_t format) {
  format_ = format;
  collect_.clear();
  pending_.clear();
  packetSize_ = 0;
  timestampStep_ = 0;
  const int32_t rate = TalkRate(format);
  // The decimation factor is 48000 / rate: 6 at 8 kHz, 4 at 12 kHz, 1 at 48 kHz.
  decimator_.Reset(rate > 0 ? static_cast<size_t>(kCaptureRate / rate) : 1);
  g726_ = G726Encoder(G726RateOf(format));
  aacOpen_ = IsAacTalkFormat(format) && aac_ != nullptr && aac_->Open(rate);
}

bool TalkPipeline::Process(std::span<const int16_t> captured, int32_t format, int32_t level, const PacketSink& sink) {
  const bool changed = format != format_;
  if (changed) Begin(format);
  // An unknown code sends nothing, yet the change is still reported.
  if (TalkRate(format) == 0) return changed;
  decimator_.Append(captured, level, collect_, kCollectSamples);

  if (IsAacTalkFormat(format)) {
    timestampStep_ = kAacStep;
    if (aacOpen_) {
      std::vector<uint8_t> frames;
      aac_->Encode(collect_, frames);
      // One ADTS frame per packet: the frame lengths are in the headers.
      size_t at = 0;
      // The 13-bit frame length spans bytes 3 to 5 of each ADTS header; a length shorter than a
      // header, or one that runs past the output, stops the split.
      while (frames.size() - at >= AacEncoder::kAdtsHeaderBytes) {
        const size_t length = (static_cast<size_t>(frames[at + 3] & 3) << 11) |
                              (static_cast<size_t>(frames[at + 4]) << 3) | (frames[at + 5] >> 5);
        if (length < AacEncoder::kAdtsHeaderBytes || length > frames.size() - at) break;
        sink(std::span<const uint8_t>(frames).subspan(at, length));
        at += length;
      }
    }
    collect_.clear();
    return changed;
  }
  if (IsL16(format)) {
    const size_t start = pending_.size();
    // Samples that would push pending_ past kMaxPendingBytes are dropped when collect_ is cleared.
    const size_t fits = std::min(collect_.size(), (kMaxPendingBytes - start) / 2);
    pending_.resize(start + fits * 2);
    l16::ToNetwork(std::span<const int16_t>(collect_).first(fits), std::span<uint8_t>(pending_).subspan(start));
    collect_.clear();
    packetSize_ = kL16PacketBytes;
    timestampStep_ = kL16Step;
  } else {
    CodeSpeech();
  }
  Emit(sink);
  return changed;
}

void TalkPipeline::CodeSpeech() {
  // At most one block is coded per call; the rest waits in collect_.
  if (collect_.size() < kSpeechBlock) return;
  const std::span<const int16_t> block(collect_.data(), kSpeechBlock);
  uint8_t coded[kSpeechBlock];
  size_t bytes = 0;
  if (format_ == 0) {
    bytes = g711::EncodeAlaw(block, coded);
  } else if (format_ == 1) {
    bytes = g711::EncodeUlaw(block, coded);
  } else if (IsG726(format_)) {
    bytes = g726_.Encode(block, coded);
  }
  // When pending_ is full this block's bytes are dropped, but its samples are still consumed.
  if (bytes > 0 && pending_.size() + bytes <= kMaxPendingBytes) pending_.insert(pending_.end(), coded, coded + bytes);
  collect_.erase(collect_.begin(), collect_.begin() + kSpeechBlock);
  // Each coded block makes exactly one packet.
  packetSize_ = bytes;
  timestampStep_ = kSpeechStep;
}

void TalkPipeline::Emit(const PacketSink& sink) {
  if (packetSize_ == 0) return;
  size_t at = 0;
  while (pending_.size() - at >= packetSize_) {
    sink(std::span<const uint8_t>(pending_).subspan(at, packetSize_));
    at += packetSize_;
  }
  // A single erase after the loop; an incomplete tail waits for the next buffer.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
}

}  // namespace velo::media
