#pragma once
// Where received video frames go besides the picture path: the recorder of
// the session. The stream clients and depacketizers call it on their own
// worker thread with each whole encoded frame (a JPEG file, or an H.264
// access unit in Annex B form).

#include <cstdint>
#include <span>

namespace velo {

class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  virtual bool IsRecording() = 0;
  virtual void AddVideoFrame(std::span<const uint8_t> frame) = 0;
};

}  // namespace velo
