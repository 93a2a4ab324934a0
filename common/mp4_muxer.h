#pragma once
// The MP4 side of a recording: what the recorder hands to an MP4 muxer, and
// the muxer's interface. The muxer itself is built on FFmpeg's libavformat,
// loaded at run time with the other codec libraries (media/mp4_file_muxer.h);
// the recorder (record/) only sees this interface and owns the file the
// muxer's bytes go to, so that its naming and never-overwrite rules hold.
//
// The file is fragmented MP4: an empty movie header first, then a movie
// fragment for each key frame or second of media, written as it completes.
// Whatever has reached the disk is a playable file at every fragment's end,
// so a recording cut by a crash or a power loss loses only its last fragment.
//
// Threads: one user at a time (the recorder's lock).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/video_codec.h"

namespace velo {

struct Mp4StreamSettings {
  VideoCodec codec = VideoCodec::kH264;
  int32_t width = 0;
  int32_t height = 0;
  // The stream's parameter sets, each behind an Annex B start code (for
  // H.264 the SPS and the PPS): the decoder configuration of the track.
  std::span<const uint8_t> parameterSets;
  // The key frame the file starts with. With no size above (the window has
  // not reported one yet) the picture size is read from the stream's own
  // headers: the SPS for H.264 and H.265, the JPEG's frame header.
  std::span<const uint8_t> firstFrame;
  bool hasAudio = false;
  // The audio chunks' form, as the recorder's audio sink takes them: G.711
  // bytes for codes 0 (A-law) and 1 (mu-law), 16-bit mono PCM at `audioRate`
  // for every other code; or AAC-LC mono at `audioRate` as received. The
  // file holds AAC-LC mono at `audioRate`.
  int32_t audioFormat = 0;
  int32_t audioRate = 8000;
};

class Mp4Muxer {
 public:
  // Takes the file's bytes in order; false when they did not reach the disk.
  using Output = std::function<bool(std::span<const uint8_t> bytes)>;

  virtual ~Mp4Muxer() = default;
  // Starts a file: its header goes to `output` at once, and then each
  // fragment as it completes. False when the muxer refused the settings.
  virtual bool Open(const Mp4StreamSettings& settings, Output output) = 0;
  virtual bool IsOpen() const = 0;
  // One access unit in Annex B form, `ms` after the recording's start (later
  // than the one before). False once the file cannot be written. A frame may
  // reach the file only when the next one comes (its length is the gap to
  // it) or at the close.
  virtual bool WriteVideo(std::span<const uint8_t> frame, bool key, int64_t ms) = 0;
  // One audio chunk in the form the settings name; `ms` places the first
  // chunk, the samples themselves time the rest.
  virtual bool WriteAudio(std::span<const uint8_t> chunk, int64_t ms) = 0;
  // AAC as received (ADTS frames), timed the same way; frames of another
  // shape than the track's are left out.
  virtual bool WriteAac(std::span<const uint8_t> adts, int64_t ms) = 0;
  // Writes what is buffered and closes the file.
  virtual void Close() = 0;
};

// Makes a muxer for a recording; null when MP4 cannot be written.
using Mp4MuxerFactory = std::function<std::unique_ptr<Mp4Muxer>()>;

}  // namespace velo
