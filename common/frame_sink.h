#pragma once
// Where received media go besides the picture and the speaker: the recorder
// of the session. The stream clients and depacketizers hand it each whole
// encoded video frame (a JPEG file, or an H.264 access unit in Annex B form)
// on their own worker thread; the audio player hands it each played audio
// chunk on the client's thread: AAC as received when the recording takes it
// (TakesAac), else as the PCM it decodes to.

#include <cstdint>
#include <span>

namespace velo {

class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  virtual bool IsRecording() = 0;
  virtual void AddVideoFrame(std::span<const uint8_t> frame) = 0;
  // The same, with the frame's RTP timestamp (a 90 kHz clock), which times
  // the frame in a recording that keeps times (MP4) better than its arrival.
  virtual void AddTimedVideoFrame(std::span<const uint8_t> frame, uint32_t rtpTimestamp) {
    (void)rtpTimestamp;
    AddVideoFrame(frame);
  }
};

class AudioFrameSink {
 public:
  virtual ~AudioFrameSink() = default;
  virtual bool IsRecording() const = 0;
  // G.711 bytes as received; every other format as 16-bit mono PCM.
  virtual void AddAudio(std::span<const uint8_t> chunk) = 0;
  // Whether AAC of this shape is recorded as received (through AddAac)
  // rather than decoded (through AddAudio).
  virtual bool TakesAac(int32_t rate, int32_t channels) const {
    (void)rate;
    (void)channels;
    return false;
  }
  // AAC as received: one or more ADTS frames.
  virtual void AddAac(std::span<const uint8_t> adts) { (void)adts; }
};

}  // namespace velo
