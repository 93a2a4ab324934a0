#pragma once
// Answers a camera's 401 challenge for RTSP and HTTP requests, Basic or Digest
// (RFC 2617 with MD5). Every client owns one: it sends without credentials,
// parses the challenge of a 401 once, resends, and from then on puts
// BuildHeader's line into every request of that connection.
//
// Pure: no I/O. The randomness for the client nonce is injected (a
// cryptographic source by default) so that known answers can be tested.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velo {

class HttpAuth {
 public:
  enum Scheme : int32_t { kOtherScheme = -1, kBasic = 0, kDigest = 1 };
  using RandomSource = std::function<uint32_t()>;

  explicit HttpAuth(RandomSource random = {});

  // Parses one header line including its name, "WWW-Authenticate: Digest
  // realm=...". Only the text up to the first CR LF is read. Keys are matched
  // ignoring case over the key's own length; unknown keys are skipped. Quoted
  // values lose their quoted-pair backslashes; control bytes are dropped.
  void ParseChallenge(std::string_view header);
  void SetCredentials(std::string user, std::string password);
  // The request URI the digest covers: the camera-relative path.
  void SetUri(std::string uri);

  // The complete "Authorization: ..." line ending in CR LF, or empty when no
  // user name is set. Schemes other than Basic are answered with Digest, its
  // values escaped as quoted-strings; empty too when the user name or URI
  // holds a control byte, which no quoted-string can carry.
  std::string BuildHeader(std::string_view method) const;

  Scheme scheme() const { return scheme_; }
  bool HasOpaque() const { return hasOpaque_; }
  const std::string& Realm() const { return realm_; }
  const std::string& Nonce() const { return nonce_; }
  const std::string& Opaque() const { return opaque_; }
  const std::string& Qop() const { return qop_; }
  const std::string& Uri() const { return uri_; }
  const std::string& User() const { return user_; }

 private:
  std::string BuildDigest(std::string_view method) const;

  bool hasOpaque_ = false;
  Scheme scheme_ = kOtherScheme;  // nothing parsed yet
  int32_t nonceCount_ = 1;        // a fresh challenge per connection: nc is always 1
  std::string uri_;
  std::string nonce_;
  std::string realm_;
  std::string opaque_;
  std::string qop_;
  std::string user_;
  std::string password_;
  RandomSource random_;
};

}  // namespace velo
