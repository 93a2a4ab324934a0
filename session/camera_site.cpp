/*
 * Builds one camera connection from a copy of its settings. The constructor uses the stream type's
 * table entry to pick a stream client (MJPEG, RTSP or none) and a talk-back path. Every other
 * method forwards to whichever of these exists, and answers zero, -1, false or an empty snapshot
 * when there is none. The bitrate accessors turn the client's per-interval byte counts into kbit.
 * Snapshot adds the codec library's refusal flag. The destructor stops the client before it
 * releases the talk-back thread.
 */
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
  // kNone leaves client_ null, so Start then returns false and each accessor answers its empty
  // value.
  switch (TypeInfo(settings.streamType).client) {
    case StreamClient::kMjpeg:
      client_ = std::make_unique<IPCameraHTTP>(settings, displayEvent_, recorder);
      // Only the MJPEG client is marked video-only, which lets Start refuse it while video is
      // switched off.
      videoOnly_ = true;
      break;
    case StreamClient::kRtsp: {
      auto rtsp =
          std::make_unique<RtspCameraClient>(settings, *live, facts, codecs, displayEvent_, recorder, audioRecorder);
      // Only a non-empty function is handed to the RTSP client.
      if (attemptSettings) rtsp->FollowSettings(std::move(attemptSettings));
      client_ = std::move(rtsp);
      break;
    }
    case StreamClient::kNone:
      break;
  }
  // A null codec library gives either talk-back thread a null AAC encoder.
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
  if (client_ == nullptr) return false;
  if (videoOnly_ && !live_->VideoEnabled()) return false;
  return client_->Start();
}

void IPCameraSite::Stop() {
  if (client_ != nullptr) client_->Stop();
}

void IPCameraSite::SetAudioOutput(bool on) {
  if (client_ != nullptr) client_->SetAudioPlay(on);
}

void IPCameraSite::SetTalk(bool on) {
  // talkOn_ changes even without a talk-back thread, and a repeated value returns here, so Start
  // or Stop reaches the thread only on a change.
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
  if (client_ != nullptr) client_->Touch();
}

// Each call takes the bytes counted since the previous one, and a negative count reads as 0. For
// example, 128000 bytes give 128000*8/1024 = 1000 kbit.
int32_t IPCameraSite::VideoBitrate() { return client_ != nullptr ? Kbit(client_->TakeVideoBytes()) : 0; }

int32_t IPCameraSite::AudioBitrate() { return client_ != nullptr ? Kbit(client_->TakeAudioBytes()) : 0; }

int32_t IPCameraSite::VideoDrop() { return client_ != nullptr ? client_->VideoLost() : 0; }

int32_t IPCameraSite::AudioDrop() { return client_ != nullptr ? client_->AudioLost() : 0; }

int32_t IPCameraSite::LatestPictureId() const {
  const int32_t count = client_ != nullptr ? client_->PictureCount() : 0;
  // A count of 0 becomes -1, so with this mapping the first picture has the id 1.
  return count > 0 ? count : -1;
}

int32_t IPCameraSite::CopyLatestJpeg(ByteBuffer& out) const {
  return client_ != nullptr ? client_->Newest().Copy(out) : 0;
}

LinkSnapshot IPCameraSite::Snapshot() const {
  LinkSnapshot snapshot = client_ != nullptr ? client_->Snapshot() : LinkSnapshot{};
  // Pictures too large to decode, or past what the process's picture budget
  // leaves: a stream this viewer cannot show, as another codec is.
  if (codecs_ != nullptr && codecs_->PicturesRefused()) snapshot.unplayable = true;
  return snapshot;
}

}  // namespace velo
