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

// Control bytes other than HTAB may not appear in a quoted-string (RFC 7230
// section 3.2.6); CR and LF in particular would end our header line early.
bool IsControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (IsControl(c)) return true;
  }
  return false;
}

// Reads a quoted-string's content starting just behind its opening quote:
// quoted-pairs lose their backslash and control bytes are dropped. Returns
// the position of the closing quote, or the line's end when it has none.
size_t ReadQuoted(std::string_view line, size_t pos, std::string& out) {
  out.clear();
  while (pos < line.size() && line[pos] != '"') {
    char c = line[pos];
    if (c == '\\' && pos + 1 < line.size()) c = line[++pos];
    if (!IsControl(c)) out += c;
    ++pos;
  }
  return pos;
}

// The quoted-string form of a value (RFC 7230 section 3.2.6): the double
// quote and the backslash are escaped, so that a value cannot close the
// string early and append fields of its own. Callers refuse control bytes.
void AppendQuoted(std::string& line, std::string_view value) {
  line += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') line += '\\';
    line += c;
  }
  line += '"';
}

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
    std::string value;
    if (equals + 1 < line.size() && line[equals + 1] == '"') {
      next = ReadQuoted(line, equals + 2, value);
    } else {
      const size_t end = std::min(line.find_first_of(", ", equals + 1), line.size());
      for (char c : line.substr(equals + 1, end - (equals + 1))) {
        if (!IsControl(c)) value += c;
      }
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
  // The challenge's values lost their control bytes when parsed; ours cannot
  // be sent in a quoted-string at all, so no answer is given.
  if (HasControl(user_) || HasControl(uri_)) return {};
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

  // The digest above is over the values as they are; only the header line
  // carries them escaped.
  std::string line = "Authorization: Digest username=";
  AppendQuoted(line, user_);
  line += ", realm=";
  AppendQuoted(line, realm_);
  line += ", nonce=";
  AppendQuoted(line, nonce_);
  line += ", uri=";
  AppendQuoted(line, uri_);
  if (withQop) {
    line += ", qop=auth, nc=";
    AppendQuoted(line, nc);
    line += ", cnonce=";
    AppendQuoted(line, cnonce);
  }
  line += ", response=";
  AppendQuoted(line, response);
  if (hasOpaque_) {
    line += ", opaque=";
    AppendQuoted(line, opaque_);
  }
  line += "\r\n";
  return line;
}

}  // namespace velo
