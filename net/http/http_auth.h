#pragma once
// Answers a camera's 401 challenge for RTSP and HTTP requests, Basic or Digest
// (RFC 2617, RFC 7616: MD5, SHA-256 and SHA-512/256, their -sess variants,
// qop=auth, userhash). Every client owns one: it sends without credentials,
// hands the challenges of a 401 to ParseChallenges once, resends, and from
// then on puts BuildHeader's line into every request of that connection.
//
// Of several challenges (several WWW-Authenticate lines, or several in one
// line) the strongest one we can answer is taken: Digest with SHA-512/256,
// then SHA-256, then MD5 (each before its -sess variant), then Basic. Basic
// is never taken while a Digest we can answer is offered; schemes and
// algorithms we cannot answer are skipped.
//
// Pure: no I/O. The randomness for the client nonce is injected (a
// cryptographic source by default) so that known answers can be tested.
// Thread contract: none; the owning client's thread alone uses it.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "net/http/md5.h"

namespace velo {

class HttpAuth {
 public:
  enum Scheme : int32_t { kOtherScheme = -1, kBasic = 0, kDigest = 1 };
  using RandomSource = std::function<uint32_t()>;
  using ClientNonceSource = std::function<std::string()>;

  explicit HttpAuth(RandomSource random = {});

  // Takes the WWW-Authenticate values of one reply (without the header name).
  // Keys and scheme names are matched ignoring case; unknown keys are skipped.
  // Quoted values lose their quoted-pair backslashes; control bytes are
  // dropped. When nothing offered is Basic or an answerable Digest, the first
  // challenge's values are kept and answered with Digest over MD5.
  void ParseChallenges(std::span<const std::string> values);
  // One header line including its name, "WWW-Authenticate: Digest realm=...";
  // only the text up to the first CR or LF is read.
  void ParseChallenge(std::string_view header);

  // A 401 that came although our answer was sent: true when the chosen
  // challenge only calls our nonce stale (the new nonce is taken, and the
  // request is to be sent again), at most limits::kMaxStaleNonceRetries times
  // until Accepted. False means the credentials were refused.
  bool TakeStaleChallenge(std::span<const std::string> values);
  // The camera took an answer: stale nonces may be retried again later.
  void Accepted() { staleRetries_ = 0; }

  void SetCredentials(std::string user, std::string password);
  // The request URI the digest covers: the camera-relative path.
  void SetUri(std::string uri);
  // Replaces the client nonces made from the random source (fixed answers).
  void SetClientNonceSource(ClientNonceSource source) { cnonce_ = std::move(source); }

  // The complete "Authorization: ..." line ending in CR LF, or empty when no
  // user name is set. With qop each call counts the nonce's use (nc) and
  // takes a fresh client nonce. Values are escaped as quoted-strings; empty
  // too when the user name or URI holds a control byte, which no
  // quoted-string can carry.
  std::string BuildHeader(std::string_view method);

  Scheme scheme() const { return chosen_.scheme; }
  bool HasOpaque() const { return chosen_.hasOpaque; }
  bool Stale() const { return chosen_.stale; }
  bool UserHash() const { return chosen_.userhash; }
  HashAlgorithm Algorithm() const { return chosen_.hash; }
  bool Session() const { return chosen_.session; }
  // The algorithm's name as the challenge spelled it; empty when absent.
  const std::string& AlgorithmName() const { return chosen_.algorithm; }
  const std::string& Realm() const { return chosen_.realm; }
  const std::string& Nonce() const { return chosen_.nonce; }
  const std::string& Opaque() const { return chosen_.opaque; }
  const std::string& Qop() const { return chosen_.qop; }
  const std::string& Uri() const { return uri_; }
  const std::string& User() const { return user_; }

  // One challenge as read from the camera.
  struct Challenge {
    Scheme scheme = kOtherScheme;
    bool hasOpaque = false;
    bool stale = false;
    bool userhash = false;
    bool answerable = false;  // Basic, or Digest with an algorithm we know
    bool session = false;     // an algorithm ending in -sess
    HashAlgorithm hash = HashAlgorithm::kMd5;
    std::string algorithm;
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string qop;
  };

 private:
  std::string BuildDigest(std::string_view method);
  void Choose(Challenge challenge);

  Challenge chosen_;
  uint32_t nonceCount_ = 0;  // answers sent with the current nonce
  int staleRetries_ = 0;
  std::string uri_;
  std::string user_;
  std::string password_;
  RandomSource random_;
  ClientNonceSource cnonce_;
};

}  // namespace velo
