/*
 * Keeps the process-wide allow and refuse sets and asks a person when a certificate's key is in
 * neither. Decide looks up, takes askLock_ and looks up again before asking, so one question shows
 * at a time and connections that waited take its answer. Remember stores each answer under
 * listsLock_.
 */
#include "net/certificate_trust.h"

#include "platform/message_box.h"

namespace velo {

CertificateTrust& CertificateTrust::Get() {
  // A function-local static is built on first call, and C++ makes that initialisation thread-safe.
  static CertificateTrust trust;
  return trust;
}

CertificateTrust::Known CertificateTrust::Lookup(const Key& key) {
  CLFXAutoLock hold(listsLock_);
  if (allowed_.count(key) != 0) return Known::kAllowed;
  if (refused_.count(key) != 0) return Known::kRefused;
  return Known::kNo;
}

void CertificateTrust::Remember(const Key& key, bool allowed) {
  CLFXAutoLock hold(listsLock_);
  std::set<Key>& list = allowed ? allowed_ : refused_;
  // A full list is emptied rather than trimmed, so the 257th entry makes every earlier camera in
  // that list be asked again.
  if (list.size() >= kMaxRemembered) list.clear();
  list.insert(key);
}

bool CertificateTrust::Decide(const CertificateFacts& facts) {
  const Key key{facts.host, facts.port, facts.fingerprint};
  // Without a fingerprint there is nothing a person could recognise again.
  if (facts.fingerprint.empty()) return false;
  if (const Known known = Lookup(key); known != Known::kNo) return known == Known::kAllowed;
  CLFXAutoLock asking(askLock_);
  // Another connection may have asked about this camera while this one waited.
  if (const Known known = Lookup(key); known != Known::kNo) return known == Known::kAllowed;
  // Any result but yes counts as a refusal and is remembered like one.
  const bool allowed = platform::AskYesNo(QuestionText(facts), kCaption, platform::MessageIcon::kWarning,
                                          kAnswerWaitMs) == platform::kMessageBoxYes;
  Remember(key, allowed);
  return allowed;
}

std::string CertificateTrust::QuestionText(const CertificateFacts& facts) {
  return "The camera at " + facts.host + ":" + std::to_string(facts.port) +
         " sent a certificate that cannot be trusted (" + facts.problem + ").\n\n" +
         "Subject: " + facts.subject + "\n" +
         "Issuer: " + facts.issuer + "\n" +
         "SHA-256 fingerprint: " + facts.fingerprint + "\n\n" +
         "Continue with this camera until the program ends?";
}

}  // namespace velo
