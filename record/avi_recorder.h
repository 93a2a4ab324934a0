#pragma once
// Records a camera session into AVI or MP4 files (the file name's extension
// chooses: ".mp4" in any case is MP4, everything else AVI).
//
// AVI: the frames of a recordable codec
// (IsRecordableVideo: JPEG frames or H.264 access units) as received (never
// re-encoded) and the played audio chunks. A codec whose every frame is a key
// frame is written frame by frame; any other is read as H.264 access units in
// Annex B form (h264_access_unit.h) to find its key frames and parameter sets.
//
// Frames arrive irregularly; the file has a constant frame rate. Each frame
// waits in a ring of six slots until five later frames have arrived, and is
// then written followed by as many filler chunks as its display time spans
// frame periods (empty video chunks, which readers show as a repeat of the
// previous picture), so that the file plays at the pace the camera sent. A recording is split into
// numbered files (cam001.avi, cam002.avi, ...) when a file's index or its 2 GB
// RIFF size is full. Existing files are never overwritten: numbers already
// taken in the folder are skipped. An H.264 recording starts at its first key frame, so that
// the file decodes from its first chunk.
//
// States: idle -> start requested (Configure) -> recording (the next frame or
// audio chunk opens the first file) -> stop requested (RequestStop) -> idle
// (the next arrival writes the buffered frames and closes the file). A
// MP4: the frames as received, timed by their RTP timestamps when the stream
// has them (else by arrival; record/recording_clock.h), and the audio as AAC,
// through an Mp4Muxer (common/mp4_muxer.h) made when the recording starts;
// the file is created at the first key frame (its parameter sets configure
// the track) and numbered and never overwritten as AVI files are. It is never
// split. Without a muxer (no libavformat) the recording ends as one whose
// file cannot be created.
//
// Configure while a stop is pending asks for a restart: the next arrival
// finishes the old recording and starts the new one. Requests take effect
// only when media arrives (or at ApplyStopRequest and destruction), so a
// session without media never opens a file.
//
// How the camera link drives it:
//   Configure(path, video codec, frames per second x 1000, width, height,
//             audio format code, has audio)           on StartRecording
//   RequestStop()                                     on StopRecording
//   AddVideoFrame(frame[, RTP timestamp])
//                          every received JPEG frame or H.264 access unit
//                          (Annex B, IDR units preceded by SPS and PPS)
//   AddAudio(chunk)        every played audio chunk: G.711 bytes as received,
//                          every other format as the decoded 16-bit PCM
//   SetVideoSize(w, h)     when the decoded picture size becomes known
//   ApplyStopRequest()     after the site is destroyed, when no more media
//                          will arrive to finish the file
//
// Threads: AddVideoFrame (video receiving or decode thread), AddAudio (audio
// thread) and ApplyStopRequest hold the recording lock for their whole run, so
// starting, writing and finishing never overlap. Configure, RequestStop,
// SetVideoSize, IsRecording and state() (the link's and window's threads) only
// touch the request fields under a short lock of their own and never wait on
// file I/O. Lock order: the recording lock, then the request lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_buffer.h"
#include "common/debug_log.h"
#include "common/limits.h"
#include "common/lock.h"
#include "common/mp4_muxer.h"
#include "common/frame_sink.h"
#include "platform/thread_annotations.h"
#include "record/avi_format.h"
#include "record/avi_writer.h"
#include "record/output_file.h"
#include "record/recording_clock.h"
#include "record/record_path.h"

namespace velo {

class AviRecorder final : public AudioFrameSink {
 public:
  enum class State : int32_t {
    kIdle = 0,
    kStartRequested = 1,
    kRecording = 2,
    kStopRequested = 3,
    kRestartRequested = 4,  // stop the current recording, then start the new one
  };
  using TickSource = std::function<uint32_t()>;

  static constexpr int kRingSlots = 6;
  // A stored SPS or PPS longer than this is not a parameter set.
  static constexpr int32_t kMaxParameterSetBytes = limits::kMaxRecordParameterSetBytes;
  // Existing files passed over when picking the next file's number; beyond
  // that the folder is taken as unusable and the recording ends.
  static constexpr uint32_t kMaxTakenFileNames = limits::kMaxTakenRecordNames;

  struct FileSummary {
    std::string path;
    uint32_t videoChunks = 0;  // frames and fillers
    uint32_t audioChunks = 0;
    bool writeFailed = false;  // the disk refused bytes; the file was cut to what it holds
  };
  // What the current (or last) recording wrote, for diagnostics and tests.
  struct Summary {
    std::vector<FileSummary> files;  // closed files, in order
    uint64_t videoFrames = 0;
    uint64_t fillerChunks = 0;
    uint64_t audioChunks = 0;
    uint64_t droppedFrames = 0;  // too large to buffer or write
    bool endedOnFailure = false;
  };

  // `ticks` is the millisecond tick source (platform::TickCount by default;
  // tests pass a simulated clock); `mp4` makes the muxer of each MP4
  // recording (none: MP4 files cannot be created).
  explicit AviRecorder(TickSource ticks = {}, Mp4MuxerFactory mp4 = {});
  // Finishes an open recording: buffered frames are written and the file closed.
  ~AviRecorder();
  AviRecorder(const AviRecorder&) = delete;
  AviRecorder& operator=(const AviRecorder&) = delete;

  // Refused while recording, for a codec that is not recordable (MPEG-4, none),
  // and for a path that is empty, ends in a separator or has a ".." component.
  bool Configure(std::string_view path, VideoCodec codec, int32_t frameRateMilli, int32_t width, int32_t height,
                 int32_t audioFormat, bool hasAudio);
  // The size for the next recording's headers; kept only when both are positive.
  void SetVideoSize(int32_t width, int32_t height);
  void RequestStop();
  bool IsRecording() const override;
  State state() const;

  // `rtpTimestamp` (90 kHz), when the stream has one, times the frame in an
  // MP4 recording; without it the arrival tick does.
  void AddVideoFrame(std::span<const uint8_t> frame, std::optional<uint32_t> rtpTimestamp = std::nullopt);
  void AddAudio(std::span<const uint8_t> chunk) override;
  // An MP4 recording of an AAC camera keeps AAC-LC mono at its rate as received.
  bool TakesAac(int32_t rate, int32_t channels) const override;
  void AddAac(std::span<const uint8_t> adts) override;
  // Acts on a pending stop (or the stop half of a restart) without waiting
  // for media; a pending start is left for the next arrival.
  void ApplyStopRequest();

  Summary LastSummary() const;

 private:
  struct Settings {
    RecordPathParts path;
    VideoCodec codec = VideoCodec::kJpeg;
    int32_t frameRateMilli = 30000;
    uint32_t periodMs = 33;
    uint32_t quarterMs = 8;
    int32_t width = 0;
    int32_t height = 0;
    int32_t audioFormat = 0;
    bool hasAudio = false;
    bool mp4 = false;
  };
  struct Slot {
    ByteBuffer bytes;
    bool filled = false;
    bool key = false;
    uint32_t tick = 0;
  };
  // Whether a write step left the recording running.
  enum class Flow { kContinue, kEnded };

  void ActOnRequest() VELO_REQUIRES(recordingLock_);
  // A pending stop, or the stop half of a restart: finishes the recording.
  void ApplyStopHalf() VELO_REQUIRES(recordingLock_);
  bool StartRecording(const Settings& settings) VELO_REQUIRES(recordingLock_);
  void FinishRecording() VELO_REQUIRES(recordingLock_);
  // Ends the recording after the disk refused bytes or a file could not be opened.
  void EndRecording() VELO_REQUIRES(recordingLock_);
  // An MP4 file starts with `firstFrame`, a key frame (its muxer may read
  // the picture size from it).
  bool OpenNextFile(std::span<const uint8_t> firstFrame = {}) VELO_REQUIRES(recordingLock_);
  void CloseFile() VELO_REQUIRES(recordingLock_);

  bool FillSlot(std::span<const uint8_t> prefix1, std::span<const uint8_t> prefix2, std::span<const uint8_t> frame,
                bool key, uint32_t now) VELO_REQUIRES(recordingLock_);
  void WriteOut(uint32_t now) VELO_REQUIRES(recordingLock_);
  Flow WriteFrame(const Slot& slot) VELO_REQUIRES(recordingLock_);
  Flow WriteFillers(uint32_t count, bool keyFrame) VELO_REQUIRES(recordingLock_);
  uint32_t FramePeriods(uint32_t gapMs) const VELO_REQUIRES(recordingLock_);
  void ClearRing() VELO_REQUIRES(recordingLock_);
  void AddAudioChunk(std::span<const uint8_t> chunk, bool aac) VELO_REQUIRES(recordingLock_);
  bool FileOpen() const VELO_REQUIRES(recordingLock_);
  // MP4: writes the frame just filled in, opening the file at the first key frame.
  void WriteMp4Frame(const Slot& slot, uint32_t now, std::optional<uint32_t> rtpTimestamp)
      VELO_REQUIRES(recordingLock_);
  // Starts the muxer on the file just created, with the stored parameter sets
  // and the file's first frame.
  bool OpenMp4Muxer(std::span<const uint8_t> firstFrame) VELO_REQUIRES(recordingLock_);

  const TickSource ticks_;
  const Mp4MuxerFactory mp4Factory_;

  mutable CLFXCriticalSection recordingLock_;
  mutable CLFXCriticalSection requestLock_;
  State state_ VELO_GUARDED_BY(requestLock_) = State::kIdle;
  Settings requested_ VELO_GUARDED_BY(requestLock_);

  bool active_ VELO_GUARDED_BY(recordingLock_) = false;  // a recording file is open
  Settings activeSettings_ VELO_GUARDED_BY(recordingLock_);
  AviStreamSettings stream_ VELO_GUARDED_BY(recordingLock_);
  uint32_t fileCounter_ VELO_GUARDED_BY(recordingLock_) = 0;
  std::string filePath_ VELO_GUARDED_BY(recordingLock_);
  Slot slots_[kRingSlots] VELO_GUARDED_BY(recordingLock_);
  int next_ VELO_GUARDED_BY(recordingLock_) = 0;  // the slot that receives the next frame
  bool sawKeyFrame_ VELO_GUARDED_BY(recordingLock_) = false;  // H.264 frames are taken from the first key frame on
  ByteBuffer sps_ VELO_GUARDED_BY(recordingLock_);
  ByteBuffer pps_ VELO_GUARDED_BY(recordingLock_);
  AviWriter writer_ VELO_GUARDED_BY(recordingLock_);
  std::unique_ptr<Mp4Muxer> mp4_ VELO_GUARDED_BY(recordingLock_);  // an MP4 recording's muxer
  OutputFile mp4File_ VELO_GUARDED_BY(recordingLock_);
  ByteBuffer mp4ParameterSets_ VELO_GUARDED_BY(recordingLock_);
  RecordingClock mp4Clock_ VELO_GUARDED_BY(recordingLock_);
  uint32_t mp4Frames_ VELO_GUARDED_BY(recordingLock_) = 0;
  uint32_t mp4AudioChunks_ VELO_GUARDED_BY(recordingLock_) = 0;
  Summary summary_ VELO_GUARDED_BY(recordingLock_);
  // A page can ask for recordings into an unusable folder in a loop.
  CollapsedDebugLog createFailureLog_;
};

}  // namespace velo
