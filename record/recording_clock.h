#pragma once
// The media times of an MP4 recording, in milliseconds from its first video
// frame.
//
// Video is timed by its RTP timestamps when the stream has them (the camera's
// own clock: even spacing, whatever the network and the decode queue did to
// the arrivals), else by its arrival ticks. An RTP step backwards or of more
// than ten seconds (a new stream, a sender's jump) counts as the arrival
// time between the two frames instead. Every video time is at least one more
// than the one before, since two frames of a track may not share a time.
// Audio is timed by its arrival tick, counted from the first video frame's
// and never going back. A tick earlier than the last, or one past the wrap
// bound, adds nothing.
//
// Threads: one user at a time (the recorder's lock).

#include <cstdint>

namespace velo {

class RecordingClock {
 public:
  static constexpr uint32_t kMaxRtpStep = 90000u * 10;

  int64_t VideoAt(uint32_t rtpTimestamp, uint32_t tick);
  int64_t VideoAt(uint32_t tick);
  int64_t AudioAt(uint32_t tick);
  void Reset() { started_ = false; }

 private:
  // Starts the clock at the first time asked for; false when it ran already.
  bool StartAt(uint32_t tick);
  // The ticks from lastTick_ to `tick`, in 90 kHz units; lastTick_ moves on.
  int64_t TickUnits(uint32_t tick);
  int64_t NextVideoTime();

  bool started_ = false;
  uint32_t originTick_ = 0;
  uint32_t lastTick_ = 0;
  bool haveRtp_ = false;
  uint32_t lastRtp_ = 0;
  int64_t units_ = 0;  // the video's position, 90 kHz
  int64_t lastVideo_ = -1;
  int64_t lastAudio_ = 0;
};

}  // namespace velo
