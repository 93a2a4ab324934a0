#include "session/camera_link.h"

#include "common/lock.h"
#include "media/codec_library.h"
#include "media/mp4_file_muxer.h"
#include "session/camera_site.h"
#include "net/http/mjpeg_client.h"
#include "record/avi_recorder.h"
#include "record/record_path.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace velo {

// Hands the pictures a client receives to the recorder while it records.
class RecorderFrameSink final : public VideoFrameSink {
 public:
  explicit RecorderFrameSink(AviRecorder* recorder) : recorder_(recorder) {}
  bool IsRecording() override { return recorder_->IsRecording(); }
  void AddVideoFrame(std::span<const uint8_t> jpeg) override { recorder_->AddVideoFrame(jpeg); }
  void AddTimedVideoFrame(std::span<const uint8_t> frame, uint32_t rtpTimestamp) override {
    recorder_->AddVideoFrame(frame, rtpTimestamp);
  }

 private:
  AviRecorder* recorder_;
};

IPCameraLink::IPCameraLink()
    // An MP4 recording's muxer needs libavformat, bound with the codecs when
    // the recording starts.
    : recorder_(std::make_unique<AviRecorder>(AviRecorder::TickSource{},
                                              [this] { return media::MakeMp4Muxer(Codecs()); })),
      recorderSink_(std::make_unique<RecorderFrameSink>(recorder_.get())) {}

IPCameraLink::~IPCameraLink() {
  CLFXAutoLock hold(linkLock_);
  DestroySite();
}


void IPCameraLink::RequestStart() {
  CLFXAutoLock hold(requestLock_);
  if (restartRequested_ || !HasSession()) startRequested_ = true;
}

void IPCameraLink::RequestStop() {
  CLFXAutoLock hold(requestLock_);
  restartRequested_ = true;
  startRequested_ = false;
}

void IPCameraLink::RequestRestart() {
  CLFXAutoLock hold(requestLock_);
  if (!startRequested_ && !HasSession()) return;
  restartRequested_ = true;
  startRequested_ = true;
}

void IPCameraLink::SetConnection(const char* host, const char* path, int32_t port, ConnectionType type) {
  CLFXAutoLock hold(requestLock_);
  if (host != nullptr && pending_.host != host) {
    pending_.SetHost(host);
    settingsChanged_ = true;
  }
  if (path != nullptr && pending_.streamPath != path) {
    pending_.streamPath = path;
    settingsChanged_ = true;
  }
  if (port > 0 && port <= 65535 && (pending_.mjpegPort != port || pending_.rtspPort != port)) {
    pending_.mjpegPort = static_cast<uint16_t>(port);
    pending_.rtspPort = static_cast<uint16_t>(port);
    settingsChanged_ = true;
  }
  if (type >= 0 && pending_.streamType != type) {
    pending_.streamType = type;
    settingsChanged_ = true;
  }
}

void IPCameraLink::SetMute(bool on) {
  CLFXAutoLock hold(requestLock_);
  desiredMute_ = on ? 1 : 0;
}

void IPCameraLink::SetTalk(bool on) {
  CLFXAutoLock hold(requestLock_);
  desiredTalk_ = on ? 1 : 0;
}

ConnectionSettings IPCameraLink::Active() {
  CLFXAutoLock hold(settingsLock_);
  return active_;
}

void IPCameraLink::EditActive(const std::function<void(ConnectionSettings&)>& edit) {
  CLFXAutoLock hold(settingsLock_);
  edit(active_);
}

ConnectionType IPCameraLink::ActiveType() {
  CLFXAutoLock hold(settingsLock_);
  return active_.streamType;
}

VideoCodec IPCameraLink::ShownCodec() { return PlayedCodec(VideoCodecOf(ActiveType()), facts_.Info().videoCodec); }

ConnectionSettings IPCameraLink::AttemptSettings(const ConnectionSettings& session) {
  ConnectionSettings now = Active();
  now.streamType = session.streamType;
  now.SetHost(session.host);
  now.streamPath = session.streamPath;
  now.mjpegPort = session.mjpegPort;
  now.rtspPort = session.rtspPort;
  return now;
}

ConnectionSettings IPCameraLink::Pending() {
  CLFXAutoLock hold(requestLock_);
  return pending_;
}

ConnectionType IPCameraLink::RequestedType() {
  CLFXAutoLock hold(requestLock_);
  return pending_.streamType;
}

bool IPCameraLink::HasSession() {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr;
}

LinkOutcome IPCameraLink::Outcome(int32_t* status) {
  CLFXAutoLock hold(linkLock_);
  if (status != nullptr) *status = 0;
  if (site_ == nullptr) return LinkOutcome::kConnecting;
  const LinkOutcome outcome = outcome_.Update(site_->Snapshot());
  if (status != nullptr && IsEnding(outcome)) *status = outcome_.Status();
  return outcome;
}

media::CodecLibrary* IPCameraLink::Codecs() {
  // The window's render thread may ask first, while Poll makes a session.
  std::call_once(codecsLoaded_, [this] { codecs_ = std::make_unique<media::CodecLibrary>(); });
  return codecs_.get();
}

void IPCameraLink::DestroySite() {
  if (site_ == nullptr) return;
  site_->Stop();
  site_.reset();
  displayEvent_.Reset();
  // The window clears its picture once the session is gone; the decoders'
  // pictures (hundreds of megabytes for a large stream) need not outlive it.
  if (media::CodecLibrary* codecs = Codecs()) codecs->ReleasePictures();
  // No more media will come to finish a recording: finish it now.
  if (recorder_->IsRecording()) recorder_->RequestStop();
  recorder_->ApplyStopRequest();
}

bool IPCameraLink::Poll() { return Poll(platform::TickCount()); }

bool IPCameraLink::Poll(uint32_t now) {
  CLFXAutoLock hold(requestLock_);
  bool closed = false;
  if (settingsChanged_) {
    {
      CLFXAutoLock link(linkLock_);
      closed = site_ != nullptr;
      DestroySite();
    }
    restartRequested_ = false;
    startRequested_ = true;
    {
      CLFXAutoLock settings(settingsLock_);
      active_.SetHost(pending_.host);
      active_.streamPath = pending_.streamPath;
      active_.mjpegPort = pending_.mjpegPort;
      active_.rtspPort = pending_.rtspPort;
      active_.streamType = pending_.streamType;
    }
    settingsChanged_ = false;
  }
  if (restartRequested_) {
    CLFXAutoLock link(linkLock_);
    if (site_ != nullptr) {
      DestroySite();
      closed = true;
    }
  }
  restartRequested_ = false;
  // A session's threads leave freed pages in the allocator's arenas; give
  // them back, or a wall started and stopped over and over creeps up in
  // resident memory with nothing leaked.
  if (closed) platform::ReturnFreeHeap();
  if (startRequested_ && !HasSession()) {
    const ConnectionSettings settings = Active();
    auto site = std::make_unique<IPCameraSite>(settings, &live_, &facts_, &displayEvent_, Codecs(),
                                               recorderSink_.get(), recorder_.get(),
                                               [this, settings] { return AttemptSettings(settings); });
    site->Start();
    {
      CLFXAutoLock link(linkLock_);
      site_ = std::move(site);
      outcome_ = LinkOutcomeTracker();
    }
    // The next steps apply the desired mute and talk-back to the new session.
    currentMute_ = -1;
    currentTalk_ = -1;
    siteStartTick_ = now;
  }
  startRequested_ = false;
  if (desiredMute_ != currentMute_) ApplyMute(desiredMute_);
  // Switching off, or with no session to talk to, needs no settling.
  const bool settled = desiredTalk_ == 0 || !HasSession() ||
                       platform::TickDiff(now, siteStartTick_) >= kTalkSettleMs;
  if (desiredTalk_ != currentTalk_ && settled) ApplyTalk(desiredTalk_);
  return closed;
}

void IPCameraLink::ApplyMute(int32_t on) {
  CLFXAutoLock hold(linkLock_);
  currentMute_ = on;
  if (site_ != nullptr) site_->SetAudioOutput(on == 0);
}

void IPCameraLink::ApplyTalk(int32_t on) {
  CLFXAutoLock hold(linkLock_);
  currentTalk_ = on;
  if (site_ != nullptr) site_->SetTalk(on != 0);
}

int32_t IPCameraLink::LatestPictureId() {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr ? site_->LatestPictureId() : -1;
}

int32_t IPCameraLink::CopyLatestJpeg(ByteBuffer& out) {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr ? site_->CopyLatestJpeg(out) : 0;
}

bool IPCameraLink::StartRecording(const std::string& path) {
  const ConnectionTypeInfo& type = TypeInfo(ActiveType());
  const VideoCodec codec = ShownCodec();
  if (!IsRecordableVideo(codec) || !IsAcceptableRecordPath(path)) return false;
  const StreamInfo stream = facts_.Info();
  const bool withAudio = stream.hasAudio && live_.AudioEnabled();
  if (type.client == StreamClient::kMjpeg) {
    // The MJPEG stream announces neither rate nor size: record at 60 fps and
    // take the size from the first picture.
    return recorder_->Configure(path, codec, 60000, -1, -1, stream.audioFormat, withAudio);
  }
  // The size comes from the window (SetRecordingVideoSize, the decoded
  // size): the facts hold the size shown, which the frames do not have.
  return recorder_->Configure(path, codec, stream.frameRate, -1, -1, stream.audioFormat, withAudio);
}

void IPCameraLink::StopRecording() { recorder_->RequestStop(); }

bool IPCameraLink::IsRecording() const { return recorder_->IsRecording(); }

void IPCameraLink::SetRecordingVideoSize(int32_t width, int32_t height) { recorder_->SetVideoSize(width, height); }

int32_t IPCameraLink::VideoBitrate() {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr ? site_->VideoBitrate() : 0;
}

int32_t IPCameraLink::AudioBitrate() {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr ? site_->AudioBitrate() : 0;
}

int32_t IPCameraLink::VideoDrop() {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr ? site_->VideoDrop() : 0;
}

int32_t IPCameraLink::AudioDrop() {
  CLFXAutoLock hold(linkLock_);
  return site_ != nullptr ? site_->AudioDrop() : 0;
}

void IPCameraLink::Touch() {
  CLFXAutoLock hold(linkLock_);
  if (site_ != nullptr) site_->Touch();
}

}  // namespace velo
