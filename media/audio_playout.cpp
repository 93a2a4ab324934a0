/*
 * Queues received audio frames with their RTP timestamps and releases them to a sink in per-format
 * chunks, paced by a wrapping millisecond clock. PushFrame appends bytes and records each frame's
 * size and timestamp in parallel deques, trimming the oldest frames past the byte bound. It also
 * refreshes the rate, the delay threshold and the drift estimate. Run maps elapsed ticks onto a
 * timestamp target and hands out chunks until the front frame falls within the delay. Consume
 * keeps the byte buffer, the sizes and the timestamps aligned as chunks cut across frames.
 */
#include "media/audio_playout.h"

#include <cstdlib>

namespace velo {
namespace {

bool IsAac(int32_t format) { return format == 6 || (format >= 11 && format <= 14); }

int32_t BitsPerCodedSample(int32_t format) {
  if (format >= 2 && format <= 5) return format;  // G.726 at 16-40 kbit/s
  if (format >= 7 && format <= 10) return 16;     // L16
  if (IsAac(format)) return 1;
  return 8;  // G.711
}

// Signed difference of two wrapping 32-bit counters (ticks or timestamps).
int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Indexed by the ADTS sampling-frequency index; indices 13 to 15 keep the default rate.
constexpr int32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Two minutes without playing: the play clock no longer means anything.
constexpr int32_t kResyncAfterMs = 120000;
constexpr int32_t kDriftWindow = 10;
// The correction only starts once the estimate has this many samples.
constexpr int32_t kDriftMinimumCount = 7;

}  // namespace

AudioShape ReadAdtsShape(std::span<const uint8_t> frame) {
  AudioShape shape{48000, 1};
  // Fewer than 7 bytes or no sync word: 48000 Hz mono.
  if (frame.size() < 7 || frame[0] != 0xFF || (frame[1] & 0xF0) != 0xF0) return shape;
  const int index = (frame[2] >> 2) & 0x0F;
  if (index < 13) shape.rate = kAdtsRates[index];
  // The channel configuration spans bit 0 of byte 2 and the top two bits of byte 3.
  const int configuration = ((frame[2] & 1) << 2) | (frame[3] >> 6);
  shape.channels = configuration == 2 ? 2 : 1;
  return shape;
}

AudioShape ShapeOf(int32_t format, std::span<const uint8_t> frame) {
  if (IsAac(format)) return ReadAdtsShape(frame);
  switch (format) {
    case 8:
      return {16000, 1};
    case 9:
      return {24000, 1};
    case 10:
      return {48000, 1};
    default:
      return {8000, 1};
  }
}

// Example: format 8 is 16 kHz L16, so 5120 bytes hold 2560 samples, which is 160 ms.
int32_t ChunkBytes(int32_t format) {
  switch (format) {
    case 0:
    case 1:
      return 1280;
    case 2:
      return 320;
    case 3:
      return 480;
    case 4:
      return 640;
    case 5:
      return 800;
    case 7:
      return 2560;
    case 8:
      return 5120;
    case 9:
      return 7680;
    case 10:
      return 15360;
    default:
      return 0;
  }
}

void AudioPlayout::Reset() {
  bytes_.Clear();
  sizes_.clear();
  timestamps_.clear();
  playPosition_ = 0;
  tick_ = 0;
  resync_ = true;
  format_ = 1;
  delayMs_ = 0;
  threshold_ = 0;
  count_ = 0;
  sum_ = 0;
  average_ = 0;
  sign_ = 1;
}

void AudioPlayout::SetDelay(int32_t milliseconds) {
  delayMs_ = milliseconds < 0 ? 0 : milliseconds;
  // Example: 200 ms at 8 samples per ms gives a threshold of 1600.
  threshold_ = delayMs_ * samplesPerMs_;
}

AudioShape AudioPlayout::PushFrame(std::span<const uint8_t> frame, uint32_t timestamp, int32_t format, uint32_t now) {
  if (format < 0 || format > 14) format = 0;
  const AudioShape shape = ShapeOf(format, frame);
  // An oversized frame or a failed append is not queued, but the shape, rate and drift are still
  // updated.
  if (frame.size() <= static_cast<size_t>(kMaxQueuedBytes) &&
      bytes_.Append(frame.data(), static_cast<int32_t>(frame.size()))) {
    sizes_.push_back(static_cast<int32_t>(frame.size()));
    timestamps_.push_back(timestamp);
    // Nobody is taking chunks (no device, or a clock far off): the oldest
    // audio goes first, so memory stays bounded.
    while (bytes_.Length() > kMaxQueuedBytes && sizes_.size() > 1) DropOldestFrame();
  }
  // Recomputed on every frame because the rate follows the latest frame's shape.
  samplesPerMs_ = shape.rate / 1000;
  format_ = format;
  threshold_ = delayMs_ * samplesPerMs_;
  UpdateDrift(timestamp, now);
  CorrectDrift();
  return shape;
}

void AudioPlayout::UpdateDrift(uint32_t timestamp, uint32_t now) {
  if (threshold_ == 0 || resync_) return;
  const int32_t elapsed = Diff(now, tick_);
  // A clock that has not advanced since the play position was set gives no estimate.
  if (elapsed <= 0) return;
  if (count_ < kDriftWindow) {
    ++count_;
  } else {
    // Once the window is full, one average-sized share is removed before adding, so the sum
    // approximates the last ten distances.
    sum_ -= average_;
  }
  const uint32_t expected = playPosition_ + static_cast<uint32_t>(elapsed) * static_cast<uint32_t>(samplesPerMs_);
  const int32_t offset = Diff(timestamp, expected);
  const int64_t distance = std::llabs(int64_t{offset});
  const int32_t direction = offset > 0 ? 1 : (offset < 0 ? -1 : 0);
  // sum_ is a magnitude in direction sign_. An opposite offset shrinks it, and the sign flips when
  // it crosses zero.
  if (direction * sign_ > 0) {
    sum_ += distance;
  } else {
    sum_ -= distance;
    if (sum_ < 0) {
      sum_ = -sum_;
      sign_ = -sign_;
    }
  }
  average_ = sum_ / count_;
}

void AudioPlayout::CorrectDrift() {
  if (threshold_ == 0 || resync_) return;
  // A sixtieth of a second of samples per correction (133 at 8 kHz).
  const int32_t step = samplesPerMs_ * 1000 / 60;
  // Needs at least 8 samples and an average of at least one step.
  if (step <= 0 || average_ < step || count_ <= kDriftMinimumCount) return;
  average_ -= step;
  // Subtracting step times count keeps average_ equal to sum_ / count_.
  sum_ -= int64_t{step} * count_;
  playPosition_ += sign_ > 0 ? static_cast<uint32_t>(step) : static_cast<uint32_t>(-step);
}

void AudioPlayout::Run(uint32_t now, bool play, bool record, AudioChunkSink& sink) {
  if (sizes_.empty()) return;
  int32_t elapsed = Diff(now, tick_);
  // The clock is re-anchored on the first run after Reset, when the clock goes backwards, or after
  // two idle minutes; the play position jumps to the newest timestamp.
  if (elapsed < 0 || resync_ || elapsed > kResyncAfterMs) {
    resync_ = false;
    tick_ = now;
    elapsed = 0;
    playPosition_ = timestamps_.back();
  }
  const uint32_t target = playPosition_ + static_cast<uint32_t>(elapsed) * static_cast<uint32_t>(samplesPerMs_);
  const bool aac = IsAac(format_);
  do {
    const int32_t chunk = aac ? sizes_.front() : ChunkBytes(format_);
    if ((!aac && chunk <= 0) || bytes_.Length() < chunk) break;
    const int32_t ahead = Diff(target, timestamps_.front());
    // Waits while the front frame lies within the threshold behind the target; with a threshold of
    // 0 it never waits.
    if (ahead >= 0 && ahead < threshold_) break;
    if (play || record) sink.OnChunk(bytes_.View().first(static_cast<size_t>(chunk)), format_, play, record);
    Consume(chunk);
    playPosition_ = target;
    tick_ = now;
  } while (!sizes_.empty());
}

void AudioPlayout::Consume(int32_t chunk) {
  bytes_.Erase(0, chunk);
  int32_t remaining = chunk;
  while (!sizes_.empty() && remaining >= sizes_.front()) {
    remaining -= sizes_.front();
    sizes_.pop_front();
    timestamps_.pop_front();
  }
  if (!sizes_.empty() && remaining > 0) {
    sizes_.front() -= remaining;
    // A partially consumed frame advances by the samples taken. Example: 100 bytes of format 2 (2
    // bits per sample) add 400.
    timestamps_.front() += static_cast<uint32_t>(remaining * 8 / BitsPerCodedSample(format_));
  }
}

void AudioPlayout::DropOldestFrame() {
  bytes_.Erase(0, sizes_.front());
  sizes_.pop_front();
  timestamps_.pop_front();
}

}  // namespace velo
