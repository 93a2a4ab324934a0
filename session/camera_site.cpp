#include "session/camera_site.h"

#include "net/http/mjpeg_client.h"
#include "media/codec_library.h"
#include "session/rtsp_camera_client.h"
#include "session/talk_back.h"

namespace velo {

namespace {

// Bytes of one statistics interval as kbit.
int32_t Kbit(int32_t bytes) { return static_cast<int32_t>(static_cast<uint64_t>(bytes < 0 ? 0 : bytes) * 8 / 1024); }

}  // namespace

IPCameraSite::IPCameraSite(const ConnectionSettings& settings, const LiveSwitches* live, StreamFacts* facts,
                           platform::Event* displayEvent, media::CodecLibrary* codecs, VideoFrameSink* recorder,
                           AudioFrameSink* audioRecorder, std::function<ConnectionSettings()> attemptSettings)
    : live_(live), codecs_(codecs), displayEvent_(displayEvent) {
  switch (TypeInfo(settings.streamType).client) {
    case StreamClient::kMjpeg:
      mjpeg_ = std::make_unique<IPCameraHTTP>(settings, displayEvent_, recorder);
      break;
    case StreamClient::kRtsp:
      rtsp_ = std::make_unique<RtspCameraClient>(settings, *live, facts, codecs, displayEvent_, recorder, audioRecorder);
      if (attemptSettings) rtsp_->FollowSettings(std::move(attemptSettings));
      break;
    case StreamClient::kNone:
      break;
  }
  media::AacEncoder* aac = codecs != nullptr ? codecs->aacEncoder() : nullptr;
  switch (TypeInfo(settings.streamType).talkBackPath) {
    case TalkBackPath::kRtp:
      talk_ = std::make_unique<IPCameraAudioWaveIn>(settings, live, facts, aac);
      break;
    case TalkBackPath::kHttp:
      talk_ = std::make_unique<IPCameraAudioWaveIn_HTTP>(settings, live, facts, aac);
      break;
    case TalkBackPath::kNone:
      break;
  }
}

IPCameraSite::~IPCameraSite() {
  Stop();
  // Capture ends and the thread is joined before the codec objects it uses
  // can go (the link destroys them after its sessions).
  talk_.reset();
}

bool IPCameraSite::Start() {
  if (rtsp_ != nullptr) return rtsp_->Start();
  if (mjpeg_ == nullptr) return false;
  if (!live_->VideoEnabled()) return false;
  return mjpeg_->Start();
}

void IPCameraSite::Stop() {
  if (mjpeg_ != nullptr) mjpeg_->Stop();
  if (rtsp_ != nullptr) rtsp_->Stop();
}

void IPCameraSite::SetAudioOutput(bool on) {
  if (rtsp_ != nullptr) rtsp_->SetAudioPlay(on);
}

void IPCameraSite::SetTalk(bool on) {
  if (on == talkOn_) return;
  talkOn_ = on;
  if (talk_ == nullptr) return;
  if (on) {
    talk_->Start();
  } else {
    talk_->Stop();
  }
}

void IPCameraSite::Touch() {
  if (rtsp_ != nullptr) rtsp_->Touch();
}

int32_t IPCameraSite::VideoBitrate() {
  if (mjpeg_ != nullptr) return Kbit(static_cast<int32_t>(mjpeg_->TakeReceivedBytes()));
  if (rtsp_ != nullptr) return Kbit(rtsp_->TakeVideoBytes());
  return 0;
}

int32_t IPCameraSite::AudioBitrate() { return rtsp_ != nullptr ? Kbit(rtsp_->TakeAudioBytes()) : 0; }

int32_t IPCameraSite::VideoDrop() { return rtsp_ != nullptr ? rtsp_->VideoLost() : 0; }

int32_t IPCameraSite::AudioDrop() { return rtsp_ != nullptr ? rtsp_->AudioLost() : 0; }

int32_t IPCameraSite::LatestPictureId() const {
  int32_t count = 0;
  if (mjpeg_ != nullptr) count = mjpeg_->FrameCount();
  if (rtsp_ != nullptr) count = rtsp_->PictureCount();
  return count > 0 ? count : -1;
}

int32_t IPCameraSite::CopyLatestJpeg(ByteBuffer& out) const {
  if (mjpeg_ != nullptr) return mjpeg_->CopyFrame(out);
  if (rtsp_ != nullptr) return rtsp_->CopyLatestJpeg(out);
  return 0;
}

LinkSnapshot IPCameraSite::Snapshot() const {
  LinkSnapshot snapshot;
  if (rtsp_ != nullptr) {
    snapshot.endedAttempts = rtsp_->EndedAttempts();  // before the status it guards
    snapshot.lastStatus = rtsp_->LastStatus();
    snapshot.pictures = rtsp_->PictureCount();
    snapshot.unplayable = rtsp_->VideoUnplayable();
  } else if (mjpeg_ != nullptr) {
    // The MJPEG client makes one attempt: it ends for good.
    const IPCameraHTTP::EndReason end = mjpeg_->Ended();
    snapshot.endedAttempts = end == IPCameraHTTP::EndReason::kNone ? 0 : 1;
    snapshot.lastStatus = mjpeg_->LastStatus();
    snapshot.pictures = mjpeg_->FrameCount();
    snapshot.unplayable = end == IPCameraHTTP::EndReason::kBadResponse;
  }
  // Pictures too large to decode, or past what the process's picture budget
  // leaves: a stream this viewer cannot show, as another codec is.
  if (codecs_ != nullptr && codecs_->PicturesRefused()) snapshot.unplayable = true;
  return snapshot;
}

}  // namespace velo
