#include "net/http/http_auth.h"

#include <cstdio>

#include "common/ascii_text.h"
#include "common/base64.h"
#include "net/http/md5.h"
#include "platform/random.h"

namespace velo {

namespace {

using ascii::StartsWithNoCase;

// A key matches a name when, over the key's own length, they agree ignoring
// case, and the key is no longer than the name.
bool KeyMatches(std::string_view key, std::string_view name) {
  return !key.empty() && StartsWithNoCase(name, key);
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

HttpAuth::HttpAuth(RandomSource random) : random_(std::move(random)) {
  if (!random_) random_ = platform::CryptoRandomU32;
}

void HttpAuth::ParseChallenge(std::string_view header) {
  // A bare CR or LF ends the line too: nothing of the camera's text may reach
  // our Authorization line with a line break in it.
  const std::string_view line = header.substr(0, header.find_first_of("\r\n"));

  // The scheme follows the header name, behind the first run of colons and spaces.
  size_t pos = line.find_first_of(": ");
  if (pos == std::string_view::npos) return;
  pos = line.find_first_not_of(": ", pos);
  if (pos == std::string_view::npos) return;
  const std::string_view rest = line.substr(pos);
  scheme_ = StartsWithNoCase(rest, "basic") ? kBasic : StartsWithNoCase(rest, "digest") ? kDigest : kOtherScheme;

  // Parameters start behind the scheme word and whatever non-letters follow it.
  while (pos < line.size() && IsLetter(line[pos])) ++pos;
  while (pos < line.size() && !IsLetter(line[pos])) ++pos;

  while (pos < line.size()) {
    const size_t equals = line.find('=', pos);
    if (equals == std::string_view::npos) break;
    const std::string_view key = line.substr(pos, equals - pos);
    size_t next;
    std::string_view value;
    if (equals + 1 < line.size() && line[equals + 1] == '"') {
      const size_t close = line.find('"', equals + 2);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      value = line.substr(equals + 2, end - (equals + 2));
      next = end;
    } else {
      const size_t end = std::min(line.find_first_of(", ", equals + 1), line.size());
      value = line.substr(equals + 1, end - (equals + 1));
      next = end;
    }
    if (KeyMatches(key, "realm")) {
      realm_ = value;
    } else if (KeyMatches(key, "nonce")) {
      nonce_ = value;
    } else if (KeyMatches(key, "opaque")) {
      opaque_ = value;
      hasOpaque_ = true;
    } else if (KeyMatches(key, "qop")) {
      qop_ = value;
    }
    pos = line.find_first_not_of(", \"", next);
    if (pos == std::string_view::npos) break;
  }
}

void HttpAuth::SetCredentials(std::string user, std::string password) {
  user_ = std::move(user);
  password_ = std::move(password);
}

void HttpAuth::SetUri(std::string uri) { uri_ = std::move(uri); }

std::string HttpAuth::BuildHeader(std::string_view method) const {
  if (user_.empty()) return {};
  if (scheme_ == kBasic) return "Authorization: Basic " + Base64Encode(user_ + ":" + password_) + "\r\n";
  return BuildDigest(method);
}

std::string HttpAuth::BuildDigest(std::string_view method) const {
  char cnonce[16];
  std::snprintf(cnonce, sizeof cnonce, "%08x", random_());
  char nc[16];
  std::snprintf(nc, sizeof nc, "%08d", nonceCount_);

  const std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
  const std::string ha2 = Md5Hex(std::string(method) + ":" + uri_);
  // The header always answers qop=auth when any qop was offered, so the digest
  // is taken over "auth" too: taking the offered list ("auth,auth-int") would
  // make the response disagree with the header and every server refuse it.
  const bool withQop = qop_.compare(0, 4, "auth") == 0;
  const std::string response = withQop ? Md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                       : Md5Hex(ha1 + ":" + nonce_ + ":" + ha2);

  std::string line = "Authorization: Digest username=\"" + user_;
  line += "\", realm=\"" + realm_;
  line += "\", nonce=\"" + nonce_;
  line += "\", uri=\"" + uri_;
  if (withQop) {
    line += "\", qop=auth, nc=\"";
    line += nc;
    line += "\", cnonce=\"";
    line += cnonce;
  }
  line += "\", response=\"" + response;
  if (hasOpaque_) line += "\", opaque=\"" + opaque_;
  line += "\"\r\n";
  return line;
}

}  // namespace velo
