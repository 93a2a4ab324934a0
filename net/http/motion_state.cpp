/*
 * Motion and face event values are gathered here. Each state object owns an EventStreamClient
 * whose worker calls OnEventPart for text parts or OnMotionTokens for tokens, and these write the
 * values under the object's lock. Readers copy the values out with Take, Faces or Enabled. Each
 * destructor stops the client first.
 */
#include "net/http/motion_state.h"

namespace velo {

// The page's settings are used when a page is given, else defaults; a port of 0 keeps their HTTP
// port, while for example port 8081 replaces it.
ConnectionSettings StreamSettings(const std::function<ConnectionSettings()>& page, const EventStreamAddress& address) {
  ConnectionSettings settings = page ? page() : ConnectionSettings();
  if (address.port != 0) settings.httpPort = address.port;
  return settings;
}

MotionState::MotionState(std::string host, std::string path, const ConnectionSettings& settings)
    : client_(std::move(host), std::move(path), settings, *this) {}

// The worker is joined before the values it writes go away.
MotionState::~MotionState() { client_.Stop(); }

// Each level is returned once, since the queue is emptied; enabled and sensitivity stay as they
// are for the next call.
MotionState::Reading MotionState::Take() {
  CLFXAutoLock hold(valuesLock_);
  Reading reading;
  reading.enabled = enabled_;
  reading.sensitivity = sensitivity_;
  reading.levels.assign(levels_.begin(), levels_.end());
  levels_.clear();
  return reading;
}

// With 100 levels queued, the oldest goes first, so after 101 pushes levels 2 to 101 remain.
void MotionState::QueueLevel(int32_t level) {
  if (levels_.size() >= kMaxQueuedLevels) levels_.pop_front();
  levels_.push_back(level);
}

void MotionState::OnEventPart(std::string_view text) {
  const MotionPart part = ParseMotionPart(text);
  CLFXAutoLock hold(valuesLock_);
  enabled_ = part.enabled;
  // A disabled part leaves sensitivity and the queued levels as they were.
  if (!part.enabled) return;
  sensitivity_ = part.sensitivity;
  QueueLevel(part.level);
}

void MotionState::OnMotionTokens(std::span<const MotionToken> tokens) {
  CLFXAutoLock hold(valuesLock_);
  for (const MotionToken& token : tokens) {
    switch (token.kind) {
      case MotionToken::Kind::kLevel:
        // A level token means detection is on.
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
  CLFXAutoLock hold(facesLock_);
  return faces_;
}

bool FaceState::Enabled() const {
  CLFXAutoLock hold(facesLock_);
  return enabled_;
}

void FaceState::OnEventPart(std::string_view text) {
  // Parsing happens before the lock is taken, so readers wait only for the assignment.
  FacePart part = ParseFacePart(text);
  CLFXAutoLock hold(facesLock_);
  enabled_ = part.enabled;
  faces_ = std::move(part.faces);
}

}  // namespace velo
