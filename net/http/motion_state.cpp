#include "net/http/motion_state.h"

#include <mutex>

namespace velo {

ConnectionSettings StreamSettings(const std::function<ConnectionSettings()>& page, const EventStreamAddress& address) {
  ConnectionSettings settings = page ? page() : ConnectionSettings();
  if (address.port != 0) settings.httpPort = address.port;
  return settings;
}

MotionState::MotionState(std::string host, std::string path, const ConnectionSettings& settings)
    : client_(std::move(host), std::move(path), settings, *this) {}

// The worker is joined before the values it writes go away.
MotionState::~MotionState() { client_.Stop(); }

MotionState::Reading MotionState::Take() {
  SectionLock hold(lock_);
  Reading reading;
  reading.enabled = enabled_;
  reading.sensitivity = sensitivity_;
  reading.levels.assign(levels_.begin(), levels_.end());
  levels_.clear();
  return reading;
}

void MotionState::QueueLevel(int32_t level) {
  if (levels_.size() >= kMaxQueuedLevels) levels_.pop_front();
  levels_.push_back(level);
}

void MotionState::OnEventPart(std::string_view text) {
  const MotionPart part = ParseMotionPart(text);
  SectionLock hold(lock_);
  enabled_ = part.enabled;
  if (!part.enabled) return;
  sensitivity_ = part.sensitivity;
  QueueLevel(part.level);
}

void MotionState::OnMotionTokens(std::span<const MotionToken> tokens) {
  SectionLock hold(lock_);
  for (const MotionToken& token : tokens) {
    switch (token.kind) {
      case MotionToken::Kind::kLevel:
        enabled_ = true;
        QueueLevel(token.value);
        break;
      case MotionToken::Kind::kSensitivity:
        sensitivity_ = token.value;
        break;
      case MotionToken::Kind::kDisabled:
        enabled_ = false;
        break;
    }
  }
}

// Faces come only over HTTP: no path asks for the server's root.
FaceState::FaceState(std::string host, std::string path, const ConnectionSettings& settings)
    : client_(std::move(host), path.empty() ? std::string("/") : std::move(path), settings, *this) {}

FaceState::~FaceState() { client_.Stop(); }

std::vector<FaceBox> FaceState::Faces() const {
  SectionLock hold(lock_);
  return faces_;
}

bool FaceState::Enabled() const {
  SectionLock hold(lock_);
  return enabled_;
}

void FaceState::OnEventPart(std::string_view text) {
  FacePart part = ParseFacePart(text);
  SectionLock hold(lock_);
  enabled_ = part.enabled;
  faces_ = std::move(part.faces);
}

}  // namespace velo
