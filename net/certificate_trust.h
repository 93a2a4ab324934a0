#pragma once
// The cameras whose certificate failed the checks and a person chose to trust
// anyway, as a browser keeps its exceptions until it is closed: an allow list
// of (host, port, SHA-256 fingerprint) for this process only, never written
// anywhere. A refusal is kept the same way, so that a camera the client keeps
// reconnecting to is not asked about again and again.
//
// The question is a yes/no message box (platform/message_box.h) showing the
// certificate's subject, issuer and fingerprint. Headless no one can answer
// it and the certificate is refused. A certificate with another fingerprint
// (the camera's key was replaced, or someone else answers on its address) is
// asked about afresh.
//
// Threads: one process-wide instance; Decide is called from the connections'
// worker threads (inside a TLS handshake) and blocks its caller for at most
// kAnswerWaitMs per question. Questions are asked one at a time: a second
// connection to a camera being asked about waits for that answer and takes
// it. The lists are guarded by listsLock_ (a leaf); askLock_ is taken before
// it and held over a question.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>

#include "common/lock.h"
#include "platform/thread_annotations.h"

namespace velo {

// What a failed certificate check leaves for a person to judge.
struct CertificateFacts {
  std::string host;
  uint16_t port = 0;
  std::string subject;      // one line, "CN=..., O=..."
  std::string issuer;
  std::string fingerprint;  // SHA-256 of the DER certificate, "AB:CD:..."
  std::string problem;      // why the checks failed, from the TLS library
};

class CertificateTrust {
 public:
  // How long a connection waits for a person: long enough to read a
  // certificate, bounded so that a box left open never holds a worker.
  static constexpr uint32_t kAnswerWaitMs = 60000;
  // Cameras remembered per list; a wall of cameras is far fewer. Past it the
  // list starts afresh (the cameras are asked again).
  static constexpr size_t kMaxRemembered = 256;

  static CertificateTrust& Get();

  // True when the connection may go on with this certificate: a person
  // allowed it now or before in this process.
  bool Decide(const CertificateFacts& facts);

  // The box's words: the camera, the certificate and the question.
  static std::string QuestionText(const CertificateFacts& facts);
  static constexpr const char* kCaption = "Untrusted certificate";

 private:
  using Key = std::tuple<std::string, uint16_t, std::string>;
  enum class Known { kNo, kAllowed, kRefused };

  Known Lookup(const Key& key);
  void Remember(const Key& key, bool allowed);

  CLFXCriticalSection askLock_;
  CLFXCriticalSection listsLock_;
  std::set<Key> allowed_ VELO_GUARDED_BY(listsLock_);
  std::set<Key> refused_ VELO_GUARDED_BY(listsLock_);
};

}  // namespace velo
