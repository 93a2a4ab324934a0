/*
 * Turns Start and Stop into opening and closing the microphone and the sender on one thread, and
 * feeds them the captured sound. Start, Stop and Quit only set wanted_ and wake the thread; each
 * turn of Run compares wanted_ with Capturing() and calls Begin or End to match. The capture
 * callback slices incoming samples into whole buffers under queueLock_ and wakes the thread. Each
 * turn then swaps the queue out, runs the buffers through the pipeline and services the sender.
 * The two subclasses differ only in the sender they build.
 */
#include "session/talk_back.h"

#include <algorithm>

#include "common/debug_log.h"
#include "net/http/talk_upload.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "session/rtp_talk_sender.h"

namespace velo {

namespace {

// The page sets the port as a 32-bit number; one that is no TCP port falls
// back to the default rather than wrapping to another port.
uint16_t HttpTalkPort(const ConnectionSettings& settings) {
  // For example, 8080 stays 8080, while 0, -1 or 70000 all give 7878.
  constexpr int32_t kDefaultPort = 7878;
  return static_cast<uint16_t>(settings.httpAudioPort > 0 && settings.httpAudioPort <= 65535 ? settings.httpAudioPort
                                                                                               : kDefaultPort);
}

}  // namespace

TalkBackThread::TalkBackThread(std::unique_ptr<TalkSender> sender, std::string brand, const LiveSwitches* live,
                               const StreamFacts* facts, media::AacEncoder* aac)
    : sender_(std::move(sender)), brand_(std::move(brand)), live_(live), facts_(facts), pipeline_(aac) {
  // The thread starts here, after every member is built, and stays idle until Start; the
  // destructor's Quit stops it before any member is destroyed.
  thread_.Start([this] { Run(); }, "talk-back");
}

TalkBackThread::~TalkBackThread() { Quit(); }

void TalkBackThread::Start() {
  wanted_.store(true, std::memory_order_release);
  wake_.Set();
}

void TalkBackThread::Stop() {
  wanted_.store(false, std::memory_order_release);
  wake_.Set();
}

// wanted_ is cleared before the thread is stopped, so a turn that is still running does not reopen
// capture.
void TalkBackThread::Quit() {
  wanted_.store(false, std::memory_order_release);
  thread_.Stop(&wake_);
  // The thread stops capture on its way out; this covers a thread that
  // never ran.
  End();
}

void TalkBackThread::Run() {
  while (thread_.Running()) {
    const bool wanted = wanted_.load(std::memory_order_acquire);
    // Acting on the difference between wanted and capturing makes a Start while running, or a Stop
    // while idle, do nothing.
    if (wanted && !Capturing()) Begin();
    if (!wanted && Capturing()) End();
    if (Capturing()) {
      ProcessCaptured();
      sender_->Service(platform::TickCount());
    }
    wake_.Wait(Capturing() ? kTurnMs : kIdleTurnMs);
  }
  End();
}

void TalkBackThread::Begin() {
  {
    CLFXAutoLock hold(queueLock_);
    queue_.clear();
    partialFill_ = 0;
  }
  pipeline_.Restart();
  const bool opened = input_.Open(media::TalkPipeline::kCaptureRate,
                                  static_cast<uint16_t>(media::TalkPipeline::kCaptureSamples),
                                  [this](std::span<const int16_t> samples) { OnCapture(samples); });
  // Clearing wanted_ keeps the next turn from retrying the open and showing the message again on
  // every turn.
  if (!opened) {
    // Talk-back stays off until it is asked for again.
    wanted_.store(false, std::memory_order_release);
    platform::ShowMessageBox(brand_ == "ZEB" ? std::string(kNoMicrophoneText) : input_.LastError(), "Talk",
                             platform::MessageIcon::kNone);
    return;
  }
  // capturing_ is set only after the microphone opened, so End never closes an input that was not
  // opened.
  capturing_.store(true, std::memory_order_release);
  sender_->Open(platform::TickCount());
}

void TalkBackThread::End() {
  // End may run twice (the thread on its way out, then Quit); the second call does nothing.
  if (!Capturing()) return;
  capturing_.store(false, std::memory_order_release);
  input_.Close();
  sender_->Close();
}

void TalkBackThread::OnCapture(std::span<const int16_t> samples) {
  bool queued = false;
  {
    CLFXAutoLock hold(queueLock_);
    while (!samples.empty()) {
      // With N samples per buffer and partialFill_ at 0, a callback of 1.5N samples queues one
      // full buffer and leaves 0.5N in partial_; a later callback of N samples completes and
      // queues that buffer, and 0.5N waits again.
      const size_t take = std::min(samples.size(), partial_.size() - partialFill_);
      std::copy_n(samples.begin(), take, partial_.begin() + static_cast<ptrdiff_t>(partialFill_));
      partialFill_ += take;
      samples = samples.subspan(take);
      if (partialFill_ < partial_.size()) break;
      partialFill_ = 0;
      // A full queue drops the completed buffer and counts it, and the loop goes on slicing the
      // rest of the callback's samples.
      if (queue_.size() >= kMaxQueuedBuffers) {
        droppedBuffers_.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      queue_.push_back(partial_);
      queued = true;
    }
  }
  // The wake is set after the lock is released, so the woken thread does not wait on it.
  if (queued) wake_.Set();
}

void TalkBackThread::ProcessCaptured() {
  // One turn encodes what was captured when it began, never more: a capture
  // that outruns the encoder (a loaded machine) must not starve the sender's
  // service, nor a Quit waiting for the turn to end.
  std::deque<Buffer> batch;
  {
    CLFXAutoLock hold(queueLock_);
    // The lock is held only for the swap, so the capture callback is never held up by encoding.
    batch.swap(queue_);
  }
  // The format and level are read once per turn; with no facts the format is 0.
  const int32_t format = facts_ != nullptr ? facts_->Info().audioFormat : 0;
  const int32_t level = live_ != nullptr ? live_->MicLevel() : media::kUnityMicLevel;
  for (const Buffer& buffer : batch) {
    // The sender is told of a new stream before the first buffer whose format differs from the
    // pipeline's current one.
    if (format != pipeline_.Format()) sender_->BeginStream(format);
    pipeline_.Process(buffer, format, level, [this](std::span<const uint8_t> packet) {
      sender_->Send(packet, pipeline_.TimestampStep(), platform::TickCount());
    });
  }
}

IPCameraAudioWaveIn::IPCameraAudioWaveIn(const ConnectionSettings& settings, const LiveSwitches* live,
                                         const StreamFacts* facts, media::AacEncoder* aac)
    : TalkBackThread(std::make_unique<RtpTalkSender>(settings.host, facts), settings.brand, live, facts, aac) {}

// The URL host falls back to the connection host when it is empty.
IPCameraAudioWaveIn_HTTP::IPCameraAudioWaveIn_HTTP(const ConnectionSettings& settings, const LiveSwitches* live,
                                                   const StreamFacts* facts, media::AacEncoder* aac)
    : TalkBackThread(std::make_unique<TalkUpload>(settings.host, settings.urlHost.empty() ? settings.host : settings.urlHost,
                                                  HttpTalkPort(settings)),
                     settings.brand, live, facts, aac) {}

}  // namespace velo
