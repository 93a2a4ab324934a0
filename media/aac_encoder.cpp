/*
 * Wraps FFmpeg's AAC encoder for mono AAC-LC. Open takes a rate, bit rate and frequency index from
 * a fixed table and allocates the context, frame and packet under the FFmpegLock. EncodePackets
 * buffers 16-bit input in input_ and cuts it into the encoder's frame size. EncodeFrame turns each
 * frame into float in planar_, and Drain hands every resulting packet to a sink, which Encode
 * prefixes with WriteAdtsHeader.
 */
#include "media/aac_encoder.h"

#include <algorithm>

namespace velo::media {

namespace {

struct RateChoice {
  int32_t rate;
  int64_t bitRate;
  int frequencyIndex;
};

// Any rate outside the table opens at 48000 Hz. The third field is the index written into ADTS
// headers and the AudioSpecificConfig.
RateChoice ChooseRate(int32_t rate) {
  switch (rate) {
    case 8000: return {8000, 12000, 11};
    case 12000: return {12000, 32000, 9};
    case 16000: return {16000, 64000, 8};
    case 24000: return {24000, 64000, 6};
    default: return {48000, 128000, 3};
  }
}

constexpr size_t kMaxAdtsFrameBytes = 8191;

}  // namespace

bool WriteAdtsHeader(int frequencyIndex, size_t payloadBytes, uint8_t (&header)[AacEncoder::kAdtsHeaderBytes]) {
  // The length field counts the header too, so a 200-byte payload gives 207.
  const size_t length = payloadBytes + AacEncoder::kAdtsHeaderBytes;
  if (length > kMaxAdtsFrameBytes) return false;
  constexpr int kProfileLc = 1;  // object type 2 minus one
  constexpr int kChannels = 1;
  constexpr size_t kFullness = 0x7FF;  // variable bit rate
  header[0] = 0xFF;
  header[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  header[2] = static_cast<uint8_t>((kProfileLc << 6) | ((frequencyIndex & 0x0F) << 2) | (kChannels >> 2));
  // The 13-bit length is split: its top 2 bits end byte 3, the next 8 fill byte 4, and the low 3
  // start byte 5. For 207, byte 4 is 25 and byte 5 is 7 << 5 | 31 = 255.
  header[3] = static_cast<uint8_t>(((kChannels & 3) << 6) | (length >> 11));
  header[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  header[5] = static_cast<uint8_t>(((length & 7) << 5) | (kFullness >> 6));
  header[6] = static_cast<uint8_t>((kFullness & 0x3F) << 2);  // one raw data block
  return true;
}

std::array<uint8_t, 2> AacLcMonoAudioSpecificConfig(int frequencyIndex) {
  constexpr int kObjectTypeLc = 2;
  constexpr int kChannels = 1;
  // The layout is 5 bits of object type, 4 of frequency index, 4 of channels and 3 zero bits.
  // Index 3 gives 0x1188, that is, the bytes 0x11 and 0x88.
  const int bits = (kObjectTypeLc << 11) | ((frequencyIndex & 0x0F) << 7) | (kChannels << 3);
  return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
}

AacEncoder::AacEncoder(const CodecApi& api, FFmpegLock lock) : api_(api), lock_(lock) {}

AacEncoder::~AacEncoder() { Release(); }

bool AacEncoder::Open(int32_t rate) {
  FFmpegLockGuard hold(lock_);
  // Reopening frees the previous context within the same lock hold, so the old encoder is not
  // leaked.
  ReleaseLocked();
  return OpenLocked(rate);
}

void AacEncoder::Release() {
  // The destructor comes here too; when nothing is allocated, the lock is not taken.
  if (context_ == nullptr && frame_ == nullptr && packet_ == nullptr) return;
  FFmpegLockGuard hold(lock_);
  ReleaseLocked();
}

bool AacEncoder::OpenLocked(int32_t rate) {
  input_.clear();
  // A missing entry in the function table fails the open before anything is allocated.
  if (api_.avcodec_find_encoder == nullptr || api_.avcodec_alloc_context3 == nullptr ||
      api_.avcodec_open2 == nullptr || api_.av_frame_alloc == nullptr || api_.av_packet_alloc == nullptr) {
    return false;
  }
  const AVCodec* codec = api_.avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return false;
  const RateChoice choice = ChooseRate(rate);
  context_ = api_.avcodec_alloc_context3(codec);
  if (context_ == nullptr) return false;
  context_->bit_rate = choice.bitRate;
  context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context_->sample_rate = choice.rate;
  context_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  context_->profile = FF_PROFILE_AAC_LOW;
  context_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  frame_ = api_.av_frame_alloc();
  packet_ = api_.av_packet_alloc();
  // A frame size of 0 would keep EncodePackets' loop condition true forever, so it is refused. Any
  // failure frees what was allocated.
  if (frame_ == nullptr || packet_ == nullptr || api_.avcodec_open2(context_, codec, nullptr) < 0 ||
      context_->frame_size <= 0) {
    ReleaseLocked();
    return false;
  }
  rate_ = choice.rate;
  frequencyIndex_ = choice.frequencyIndex;
  planar_.assign(static_cast<size_t>(context_->frame_size), 0.0f);
  return true;
}

void AacEncoder::ReleaseLocked() {
  if (context_ != nullptr) api_.avcodec_free_context(&context_);
  if (frame_ != nullptr) api_.av_frame_free(&frame_);
  if (packet_ != nullptr) api_.av_packet_free(&packet_);
  rate_ = 0;
  input_.clear();
}

bool AacEncoder::Encode(std::span<const int16_t> pcm, std::vector<uint8_t>& out) {
  return EncodePackets(pcm, [this, &out](std::span<const uint8_t> packet) {
    uint8_t header[kAdtsHeaderBytes];
    if (!WriteAdtsHeader(frequencyIndex_, packet.size(), header)) return;
    out.insert(out.end(), header, header + kAdtsHeaderBytes);
    out.insert(out.end(), packet.begin(), packet.end());
  });
}

bool AacEncoder::EncodePackets(std::span<const int16_t> pcm, const PacketSink& packet) {
  if (context_ == nullptr) return false;
  // room drops to 0 once kMaxInputSamples are buffered, and the excess is dropped. For example,
  // with 8000 buffered and 500 given, only 192 are kept.
  const size_t room = kMaxInputSamples - std::min(input_.size(), kMaxInputSamples);
  input_.insert(input_.end(), pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(std::min(room, pcm.size())));
  const size_t frameSize = planar_.size();
  size_t used = 0;
  bool ok = true;
  // Frames consumed before a failure are still erased; a remainder short of a frame waits for the
  // next call.
  while (ok && input_.size() - used >= frameSize) {
    ok = EncodeFrame(std::span<const int16_t>(input_).subspan(used, frameSize), packet);
    used += frameSize;
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(used));
  return ok;
}

bool AacEncoder::Flush(const PacketSink& packet) {
  if (context_ == nullptr) return false;
  // With empty input, no padded frame is sent.
  bool ok = input_.empty() || EncodeFrame(input_, packet);
  input_.clear();
  // No frame: the end of the stream, after which the encoder gives what its
  // look-ahead held back.
  ok = ok && api_.avcodec_send_frame(context_, nullptr) >= 0 && Drain(packet);
  return ok;
}

bool AacEncoder::EncodeFrame(std::span<const int16_t> samples, const PacketSink& packet) {
  const size_t frameSize = planar_.size();
  // A short last frame is padded with silence: the encoder takes whole ones.
  std::fill(planar_.begin(), planar_.end(), 0.0f);
  for (size_t i = 0; i < std::min(frameSize, samples.size()); ++i) {
    // -32768 / 32767 lies just below -1, hence the clamp.
    planar_[i] = std::clamp(static_cast<float>(samples[i]) / 32767.0f, -1.0f, 1.0f);
  }
  // Drops what the frame held from the previous call before it is described anew.
  api_.av_frame_unref(frame_);
  frame_->nb_samples = static_cast<int>(frameSize);
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->sample_rate = rate_;
  frame_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  // Alignment 1: the buffer is exactly one frame, which a padded line size
  // would overrun for frame sizes that are not a multiple of the padding.
  const int bytes = static_cast<int>(frameSize * sizeof(float));
  return api_.avcodec_fill_audio_frame(frame_, 1, AV_SAMPLE_FMT_FLTP, reinterpret_cast<const uint8_t*>(planar_.data()),
                                       bytes, 1) >= 0 &&
         api_.avcodec_send_frame(context_, frame_) >= 0 && Drain(packet);
}

bool AacEncoder::Drain(const PacketSink& packet) {
  for (;;) {
    const int result = api_.avcodec_receive_packet(context_, packet_);
    // EAGAIN (more input wanted) and EOF (everything given after Flush) both end the drain without
    // error.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    // The sink must copy whatever it keeps, because the packet is unreferenced as soon as it
    // returns.
    packet({packet_->data, static_cast<size_t>(packet_->size)});
    api_.av_packet_unref(packet_);
  }
}

}  // namespace velo::media
