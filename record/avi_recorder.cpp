#include "record/avi_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <utility>

#include "common/ascii_text.h"
#include "common/audio_format.h"
#include "common/debug_log.h"
#include "common/lock.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "record/h264_access_unit.h"

namespace velo {

namespace {

// Milliseconds between two arrival ticks on the wrapping counter. A difference
// that large cannot be a gap between live frames (the tick went backwards):
// it counts as none rather than as hours of fillers.
uint32_t Gap(uint32_t later, uint32_t earlier) {
  const uint32_t d = platform::TickDiff(later, earlier);
  return d > platform::kWrappedTickDiff ? 0 : d;
}

bool IsSplitRefusal(AviWriter::Result r) { return r == AviWriter::kIndexFull || r == AviWriter::kRiffFull; }

// A file name ending in ".mp4", in any case, asks for an MP4 recording (the
// extension runs from the name's first dot: "cam.front.mp4" is one too).
bool IsMp4Extension(std::string_view extension) {
  constexpr std::string_view kMp4 = ".mp4";
  return extension.size() >= kMp4.size() && ascii::EqualsNoCase(extension.substr(extension.size() - kMp4.size()), kMp4);
}

bool EveryFrameKey(VideoCodec codec) {
  const VideoCodecDescriptor* video = FindVideoCodec(codec);
  return video != nullptr && video->everyFrameKey;
}

}  // namespace

AviRecorder::AviRecorder(TickSource ticks, Mp4MuxerFactory mp4)
    : ticks_(ticks ? std::move(ticks) : TickSource(platform::TickCount)), mp4Factory_(std::move(mp4)) {}

AviRecorder::~AviRecorder() {
  CLFXAutoLock hold(recordingLock_);
  FinishRecording();
}

bool AviRecorder::Configure(std::string_view path, VideoCodec codec, int32_t frameRateMilli, int32_t width,
                            int32_t height, int32_t audioFormat, bool hasAudio) {
  if (!IsRecordableVideo(codec)) return false;
  if (!IsAcceptableRecordPath(path)) return false;
  CLFXAutoLock hold(requestLock_);
  if (state_ == State::kRecording) return false;
  if (state_ == State::kIdle) state_ = State::kStartRequested;
  if (state_ == State::kStopRequested) state_ = State::kRestartRequested;

  requested_.path = SplitRecordPath(path);
  requested_.mp4 = IsMp4Extension(requested_.path.extension);
  requested_.codec = codec;
  if (frameRateMilli > 180000 || frameRateMilli <= 0) {
    frameRateMilli = 60000;
  } else if (frameRateMilli < 10000) {
    frameRateMilli = 30000;
  }
  requested_.frameRateMilli = frameRateMilli;
  requested_.periodMs = 1000000u / static_cast<uint32_t>(frameRateMilli);
  requested_.quarterMs = requested_.periodMs / 4;
  if (width > 0 && height > 0) {
    requested_.width = width;
    requested_.height = height;
  }
  requested_.audioFormat = audioFormat;
  requested_.hasAudio = hasAudio;
  return true;
}

void AviRecorder::SetVideoSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  CLFXAutoLock hold(requestLock_);
  requested_.width = width;
  requested_.height = height;
}

void AviRecorder::RequestStop() {
  CLFXAutoLock hold(requestLock_);
  if (state_ == State::kStartRequested) {
    state_ = State::kIdle;
  } else if (state_ == State::kRecording || state_ == State::kRestartRequested) {
    state_ = State::kStopRequested;
  }
}

bool AviRecorder::IsRecording() const { return state() != State::kIdle; }

AviRecorder::State AviRecorder::state() const {
  CLFXAutoLock hold(requestLock_);
  return state_;
}

AviRecorder::Summary AviRecorder::LastSummary() const {
  CLFXAutoLock hold(recordingLock_);
  return summary_;
}

void AviRecorder::ActOnRequest() {
  ApplyStopHalf();
  // Each transition is claimed under the request lock before the file work,
  // so a request arriving meanwhile is kept for the next arrival.
  bool start = false;
  Settings settings;
  {
    CLFXAutoLock hold(requestLock_);
    if (state_ == State::kStartRequested) {
      state_ = State::kRecording;
      settings = requested_;
      start = true;
    }
  }
  if (start && !StartRecording(settings)) EndRecording();
}

void AviRecorder::ApplyStopHalf() {
  bool finish = false;
  {
    CLFXAutoLock hold(requestLock_);
    if (state_ == State::kStopRequested) {
      state_ = State::kIdle;
      finish = true;
    } else if (state_ == State::kRestartRequested) {
      state_ = State::kStartRequested;  // the start half follows
      finish = true;
    }
  }
  if (finish) FinishRecording();
}

void AviRecorder::ApplyStopRequest() {
  CLFXAutoLock hold(recordingLock_);
  ApplyStopHalf();
}

bool AviRecorder::StartRecording(const Settings& settings) {
  active_ = true;
  ClearRing();
  activeSettings_ = settings;
  fileCounter_ = 0;
  sawKeyFrame_ = false;
  summary_ = {};
  const uint32_t rate = static_cast<uint32_t>(settings.frameRateMilli);
  const uint32_t divisor = std::gcd(rate, 1000u);
  stream_.codec = settings.codec;
  stream_.rateNumerator = rate / divisor;
  stream_.rateDenominator = 1000u / divisor;
  stream_.width = settings.width;
  stream_.height = settings.height;
  stream_.audioFormat = settings.audioFormat;
  stream_.hasAudio = settings.hasAudio;
  if (settings.mp4) {
    // The file waits for the first key frame, whose parameter sets
    // configure its video track.
    mp4Clock_.Reset();
    mp4Frames_ = 0;
    mp4AudioChunks_ = 0;
    mp4_ = mp4Factory_ ? mp4Factory_() : nullptr;
    if (mp4_ == nullptr) {
      filePath_ = NumberedRecordPath(activeSettings_.path, 1);
      createFailureLog_("AviRecorder: cannot create %s", filePath_.c_str());
      return false;
    }
    return true;
  }
  return OpenNextFile();
}

bool AviRecorder::OpenNextFile(std::span<const uint8_t> firstFrame) {
  CloseFile();
  // Numbers already taken in the folder (an earlier recording under the same
  // name) are passed over, so that a new recording continues the numbering
  // instead of overwriting what is there.
  for (uint32_t tries = 0; tries < kMaxTakenFileNames; ++tries) {
    ++fileCounter_;
    filePath_ = NumberedRecordPath(activeSettings_.path, fileCounter_);
    if (activeSettings_.mp4) {
      const OutputFile::CreateResult r = mp4File_.Create(filePath_);
      if (r == OutputFile::CreateResult::kNameTaken) continue;
      if (r != OutputFile::CreateResult::kCreated) break;
      if (OpenMp4Muxer(firstFrame)) return true;
      // Nothing of the recording is in the file: it goes again.
      mp4File_.Close();
      std::error_code ignored;
      std::filesystem::remove(platform::PathFromUtf8(filePath_), ignored);
      break;
    }
    const AviWriter::Result r = writer_.Open(filePath_, stream_);
    if (r == AviWriter::kOk) return true;
    if (r != AviWriter::kNameTaken) break;
  }
  createFailureLog_("AviRecorder: cannot create %s", filePath_.c_str());
  return false;
}

bool AviRecorder::FileOpen() const { return activeSettings_.mp4 ? mp4File_.IsOpen() : writer_.IsOpen(); }

bool AviRecorder::OpenMp4Muxer(std::span<const uint8_t> firstFrame) {
  Mp4StreamSettings s;
  s.codec = activeSettings_.codec;
  s.width = activeSettings_.width;
  s.height = activeSettings_.height;
  mp4ParameterSets_ = sps_;
  mp4ParameterSets_ += pps_;
  s.parameterSets = mp4ParameterSets_.View();
  s.firstFrame = firstFrame;
  s.hasAudio = activeSettings_.hasAudio;
  s.audioFormat = activeSettings_.audioFormat;
  s.audioRate = static_cast<int32_t>(AviWaveFormatFor(activeSettings_.audioFormat).samplesPerSecond);
  // Each call carries whole fragments (or the header): they go to the disk
  // at once, so that a crash loses no more than the fragment being built.
  return mp4_->Open(s, [this](std::span<const uint8_t> bytes) VELO_NO_THREAD_SAFETY_ANALYSIS {
    return mp4File_.Append(bytes) && mp4File_.Flush();
  });
}

void AviRecorder::CloseFile() {
  if (!FileOpen()) return;
  if (activeSettings_.mp4) {
    mp4_->Close();
    summary_.files.push_back({filePath_, mp4Frames_, mp4AudioChunks_, mp4File_.Failed()});
    mp4File_.Close();
    return;
  }
  writer_.Close();
  summary_.files.push_back({filePath_, writer_.VideoChunks(), writer_.AudioChunks(), writer_.WriteFailed()});
}

void AviRecorder::EndRecording() {
  summary_.endedOnFailure = true;
  CloseFile();
  ClearRing();
  active_ = false;
  CLFXAutoLock hold(requestLock_);
  // A restart asked for meanwhile still gets its new recording.
  if (state_ == State::kRecording || state_ == State::kStopRequested) state_ = State::kIdle;
}

void AviRecorder::ClearRing() {
  for (Slot& slot : slots_) {
    slot.bytes.Clear();
    slot.filled = false;
  }
  next_ = 0;
}

void AviRecorder::AddVideoFrame(std::span<const uint8_t> frame, std::optional<uint32_t> rtpTimestamp) {
  CLFXAutoLock hold(recordingLock_);
  ActOnRequest();
  if (!active_ || frame.empty()) return;
  if (frame.size() > AviMaxChunkPayload(stream_.hasAudio)) {
    ++summary_.droppedFrames;
    return;
  }
  const uint32_t now = ticks_();
  bool filled = false;
  if (EveryFrameKey(activeSettings_.codec)) {
    filled = FillSlot({}, {}, frame, true, now);
  } else {
    const H264RecordFrame unit =
        activeSettings_.codec == VideoCodec::kH265 ? InspectH265Frame(frame) : InspectH264Frame(frame);
    switch (unit.kind) {
      case H264RecordFrame::Kind::kIgnored:
        return;
      case H264RecordFrame::Kind::kIdrSlice:
        // An IDR slice alone cannot be decoded from the file: put the last
        // parameter sets in front of it.
        filled = FillSlot(sps_.View(), pps_.View(), frame, true, now);
        break;
      case H264RecordFrame::Kind::kParameterSets:
        if (!unit.sps.empty() && unit.sps.size() <= kMaxParameterSetBytes) {
          sps_.Assign(unit.sps.data(), static_cast<int32_t>(unit.sps.size()));
        }
        if (!unit.pps.empty() && unit.pps.size() <= kMaxParameterSetBytes) {
          pps_.Assign(unit.pps.data(), static_cast<int32_t>(unit.pps.size()));
        }
        if (!unit.hasPicture || (!unit.key && !sawKeyFrame_)) return;
        filled = FillSlot({}, {}, frame, unit.key, now);
        break;
      case H264RecordFrame::Kind::kOther:
        // Pictures before the first key frame reference pictures the file
        // does not have: the recording starts at a key frame.
        if (!sawKeyFrame_) return;
        filled = FillSlot({}, {}, frame, false, now);
        break;
    }
  }
  if (!filled) {
    ++summary_.droppedFrames;
    return;
  }
  sawKeyFrame_ = sawKeyFrame_ || slots_[next_].key;
  if (activeSettings_.mp4) {
    // MP4 frames carry their own times: no ring, no fillers.
    WriteMp4Frame(slots_[next_], now, rtpTimestamp);
    ClearRing();
    return;
  }
  next_ = (next_ + 1) % kRingSlots;
  WriteOut(now);
}

void AviRecorder::WriteMp4Frame(const Slot& slot, uint32_t now, std::optional<uint32_t> rtpTimestamp) {
  if (!FileOpen()) {
    // The file starts at a key frame: its parameter sets are the track's.
    if (!slot.key) return;
    if (!OpenNextFile(slot.bytes.View())) {
      EndRecording();
      return;
    }
  }
  const int64_t ms = rtpTimestamp ? mp4Clock_.VideoAt(*rtpTimestamp, now) : mp4Clock_.VideoAt(now);
  if (!mp4_->WriteVideo(slot.bytes.View(), slot.key, ms)) {
    EndRecording();
    return;
  }
  ++mp4Frames_;
  ++summary_.videoFrames;
}

bool AviRecorder::FillSlot(std::span<const uint8_t> prefix1, std::span<const uint8_t> prefix2,
                           std::span<const uint8_t> frame, bool key, uint32_t now) {
  const uint64_t total = uint64_t{prefix1.size()} + prefix2.size() + frame.size();
  if (total > AviMaxChunkPayload(stream_.hasAudio)) return false;
  Slot& slot = slots_[next_];
  slot.bytes.Clear();
  if (!slot.bytes.Reserve(static_cast<int32_t>(total), false) ||
      !slot.bytes.Append(prefix1.data(), static_cast<int32_t>(prefix1.size())) ||
      !slot.bytes.Append(prefix2.data(), static_cast<int32_t>(prefix2.size())) ||
      !slot.bytes.Append(frame.data(), static_cast<int32_t>(frame.size()))) {
    slot.bytes.Clear();
    return false;
  }
  slot.filled = true;
  slot.key = key;
  slot.tick = now;
  return true;
}

uint32_t AviRecorder::FramePeriods(uint32_t gapMs) const {
  return static_cast<uint32_t>((uint64_t{gapMs} + activeSettings_.quarterMs) / activeSettings_.periodMs);
}

void AviRecorder::WriteOut(uint32_t now) {
  Slot& oldest = slots_[next_];
  if (!oldest.filled) return;  // fewer than six frames so far
  const Slot& following = slots_[(next_ + 1) % kRingSlots];
  const int64_t period = activeSettings_.periodMs;
  const int64_t quarter = activeSettings_.quarterMs;
  const int64_t g1 = Gap(following.tick, oldest.tick);
  const int64_t g5 = Gap(now, oldest.tick) / 5;
  // The average over five gaps smooths jitter, unless the stream's pace has
  // really changed since this frame.
  const bool useAverage = (g1 <= 250 && std::llabs(g1 - period) + quarter >= period) ||
                          std::llabs(g5 - g1) <= 4 * period;
  const uint32_t periods = FramePeriods(static_cast<uint32_t>(useAverage ? g5 : g1));

  if (WriteFrame(oldest) == Flow::kContinue && periods > 1) WriteFillers(periods - 1, true);
  oldest.bytes.Clear();
  oldest.filled = false;
}

AviRecorder::Flow AviRecorder::WriteFrame(const Slot& slot) {
  if (!active_) return Flow::kEnded;
  AviWriter::Result r = writer_.WriteVideo(slot.bytes.View(), slot.key);
  if (IsSplitRefusal(r)) {
    if (!OpenNextFile()) {
      EndRecording();
      return Flow::kEnded;
    }
    r = writer_.WriteVideo(slot.bytes.View(), slot.key);
  }
  if (r == AviWriter::kOk) {
    ++summary_.videoFrames;
  } else if (r == AviWriter::kWriteFailed) {
    EndRecording();
    return Flow::kEnded;
  } else {
    ++summary_.droppedFrames;
  }
  return Flow::kContinue;
}

AviRecorder::Flow AviRecorder::WriteFillers(uint32_t count, bool keyFrame) {
  // A filler is an empty video chunk: AVI readers show the previous picture
  // for it. (An H.264 access unit delimiter in its place carries no picture
  // and makes decoders report an error for every filler.) It counts as a key
  // frame only in a stream whose every frame is one.
  const bool key = EveryFrameKey(activeSettings_.codec) && keyFrame;
  for (uint32_t i = 0; i < count && active_; ++i) {
    const AviWriter::Result r = writer_.WriteVideo({}, key);
    if (r == AviWriter::kOk) {
      ++summary_.fillerChunks;
      continue;
    }
    // A full file ends this frame's fillers; the next frame starts the next file.
    if (IsSplitRefusal(r) && OpenNextFile()) return Flow::kContinue;
    EndRecording();
    return Flow::kEnded;
  }
  return active_ ? Flow::kContinue : Flow::kEnded;
}

void AviRecorder::FinishRecording() {
  if (!active_) return;
  // The buffered frames, oldest first (at most five after a write-out).
  std::vector<Slot*> frames;
  for (int k = 0; k < kRingSlots; ++k) {
    Slot& slot = slots_[(next_ + k) % kRingSlots];
    if (slot.filled) frames.push_back(&slot);
  }
  const size_t count = frames.size();
  bool evenPace = false;
  uint32_t averagePeriods = 0;
  if (count == 5) {
    const int64_t average = Gap(frames[4]->tick, frames[0]->tick) / 4;
    const int64_t first = Gap(frames[1]->tick, frames[0]->tick);
    evenPace = std::llabs(average - first) <= static_cast<int64_t>(activeSettings_.periodMs);
    averagePeriods = FramePeriods(static_cast<uint32_t>(average));
  }
  for (size_t i = 0; i < count && active_; ++i) {
    uint32_t periods = 1;
    if (evenPace) {
      periods = averagePeriods;
    } else if (i + 1 < count) {
      periods = FramePeriods(Gap(frames[i + 1]->tick, frames[i]->tick));
    }
    if (WriteFrame(*frames[i]) != Flow::kContinue) break;
    if (periods > 1 && WriteFillers(periods - 1, false) != Flow::kContinue) break;
  }
  CloseFile();
  ClearRing();
  active_ = false;
}

bool AviRecorder::TakesAac(int32_t rate, int32_t channels) const {
  CLFXAutoLock hold(requestLock_);
  return state_ != State::kIdle && requested_.mp4 && requested_.hasAudio &&
         IsAacAudioFormat(requested_.audioFormat) && channels == 1 &&
         static_cast<uint32_t>(rate) == AviWaveFormatFor(requested_.audioFormat).samplesPerSecond;
}

void AviRecorder::AddAac(std::span<const uint8_t> adts) {
  CLFXAutoLock hold(recordingLock_);
  AddAudioChunk(adts, true);
}

void AviRecorder::AddAudio(std::span<const uint8_t> chunk) {
  CLFXAutoLock hold(recordingLock_);
  AddAudioChunk(chunk, false);
}

void AviRecorder::AddAudioChunk(std::span<const uint8_t> chunk, bool aac) {
  ActOnRequest();
  if (!active_ || !activeSettings_.hasAudio || chunk.empty()) return;
  if (activeSettings_.mp4) {
    // Audio before the first key frame has no file to go to.
    if (!FileOpen()) return;
    const int64_t ms = mp4Clock_.AudioAt(ticks_());
    if (!(aac ? mp4_->WriteAac(chunk, ms) : mp4_->WriteAudio(chunk, ms))) {
      EndRecording();
      return;
    }
    ++mp4AudioChunks_;
    ++summary_.audioChunks;
    return;
  }
  if (aac) return;  // an AVI recording takes AAC decoded
  const AviWriter::Result r = writer_.WriteAudio(chunk);
  if (r == AviWriter::kOk) {
    ++summary_.audioChunks;
  } else if (r == AviWriter::kWriteFailed) {
    EndRecording();
  }
  // A full file refuses the chunk; the next video frame opens the next file.
}

}  // namespace velo
