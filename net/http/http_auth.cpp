#include "net/http/http_auth.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/ascii_text.h"
#include "common/base64.h"
#include "common/limits.h"
#include "net/http/md5.h"
#include "platform/random.h"

namespace velo {

namespace {

using ascii::EqualsNoCase;

// A token (a scheme or a parameter name) ends at white space, a comma, an
// equals sign or a quote.
bool EndsToken(char c) { return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '"'; }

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

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Reads the algorithm named by a Digest challenge; false for one we cannot
// compute. An absent algorithm means MD5.
bool ReadAlgorithm(HttpAuth::Challenge& challenge) {
  std::string_view name = challenge.algorithm;
  challenge.session = EndsWithNoCase(name, "-sess");
  if (challenge.session) name.remove_suffix(5);
  if (name.empty() || EqualsNoCase(name, "MD5")) {
    challenge.hash = HashAlgorithm::kMd5;
  } else if (EqualsNoCase(name, "SHA-256")) {
    challenge.hash = HashAlgorithm::kSha256;
  } else if (EqualsNoCase(name, "SHA-512-256")) {
    challenge.hash = HashAlgorithm::kSha512_256;
  } else {
    return false;
  }
  return true;
}

void SetParameter(HttpAuth::Challenge& challenge, std::string_view key, std::string value) {
  if (EqualsNoCase(key, "realm")) {
    challenge.realm = std::move(value);
  } else if (EqualsNoCase(key, "nonce")) {
    challenge.nonce = std::move(value);
  } else if (EqualsNoCase(key, "opaque")) {
    challenge.opaque = std::move(value);
    challenge.hasOpaque = true;
  } else if (EqualsNoCase(key, "qop")) {
    challenge.qop = std::move(value);
  } else if (EqualsNoCase(key, "algorithm")) {
    challenge.algorithm = std::move(value);
  } else if (EqualsNoCase(key, "stale")) {
    challenge.stale = EqualsNoCase(value, "true");
  } else if (EqualsNoCase(key, "userhash")) {
    challenge.userhash = EqualsNoCase(value, "true");
  }
}

// Splits WWW-Authenticate values into challenges (RFC 7235 section 4.1): a
// token followed by "=" is a parameter of the challenge before it, any other
// token starts a new challenge. Parameters before the first scheme, and
// challenges beyond the bound, are dropped.
std::vector<HttpAuth::Challenge> ReadChallenges(std::span<const std::string> values) {
  std::vector<HttpAuth::Challenge> challenges;
  for (const std::string& value : values) {
    const std::string_view line = std::string_view(value).substr(0, value.find_first_of("\r\n"));
    bool inChallenge = false;
    size_t pos = 0;
    while (pos < line.size()) {
      pos = line.find_first_not_of(" \t,", pos);
      if (pos == std::string_view::npos) break;
      if (line[pos] == '"') {  // a quoted-string where none belongs: skipped whole
        std::string ignored;
        pos = ReadQuoted(line, pos + 1, ignored) + 1;
        continue;
      }
      size_t end = pos;
      while (end < line.size() && !EndsToken(line[end])) ++end;
      const std::string_view token = line.substr(pos, end - pos);
      const size_t equals = line.find_first_not_of(" \t", end);
      if (equals != std::string_view::npos && line[equals] == '=') {
        std::string parameter;
        size_t at = line.find_first_not_of(" \t", equals + 1);
        if (at == std::string_view::npos) at = line.size();
        if (at < line.size() && line[at] == '"') {
          pos = ReadQuoted(line, at + 1, parameter) + 1;
        } else {
          pos = std::min(line.find_first_of(", \t", at), line.size());
          for (char c : line.substr(at, pos - at)) {
            if (!IsControl(c)) parameter += c;
          }
        }
        if (inChallenge) SetParameter(challenges.back(), token, std::move(parameter));
        continue;
      }
      if (token.empty()) {
        ++pos;
        continue;
      }
      if (challenges.size() >= limits::kMaxChallenges) return challenges;
      HttpAuth::Challenge& challenge = challenges.emplace_back();
      challenge.scheme = EqualsNoCase(token, "basic")    ? HttpAuth::kBasic
                         : EqualsNoCase(token, "digest") ? HttpAuth::kDigest
                                                         : HttpAuth::kOtherScheme;
      inChallenge = true;
      pos = end;
    }
  }
  for (auto& challenge : challenges) {
    challenge.answerable = challenge.scheme == HttpAuth::kBasic ||
                           (challenge.scheme == HttpAuth::kDigest && ReadAlgorithm(challenge));
  }
  return challenges;
}

// The stronger the hash the higher; a -sess variant just below its plain one.
int Strength(const HttpAuth::Challenge& challenge) {
  if (!challenge.answerable) return 0;
  if (challenge.scheme == HttpAuth::kBasic) return 1;
  const int base = challenge.hash == HashAlgorithm::kSha512_256 ? 60 : challenge.hash == HashAlgorithm::kSha256 ? 40 : 20;
  return base + (challenge.session ? 0 : 1);
}

// The strongest answerable challenge, the first one of equals; else the first
// challenge offered (answered with Digest over MD5 as before), else nothing.
HttpAuth::Challenge Strongest(std::vector<HttpAuth::Challenge> challenges) {
  if (challenges.empty()) return {};
  size_t best = 0;
  for (size_t i = 1; i < challenges.size(); ++i) {
    if (Strength(challenges[i]) > Strength(challenges[best])) best = i;
  }
  HttpAuth::Challenge chosen = std::move(challenges[best]);
  if (!chosen.answerable) {
    chosen.hash = HashAlgorithm::kMd5;
    chosen.session = false;
    chosen.algorithm.clear();
  }
  return chosen;
}

// "auth" among the offered qop values ("auth,auth-int").
bool OffersAuth(std::string_view qop) {
  size_t pos = 0;
  while (pos <= qop.size()) {
    const size_t comma = std::min(qop.find(',', pos), qop.size());
    std::string_view item = qop.substr(pos, comma - pos);
    const size_t first = item.find_first_not_of(" \t");
    item = first == std::string_view::npos ? std::string_view() : item.substr(first);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (EqualsNoCase(item, "auth")) return true;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

HttpAuth::HttpAuth(RandomSource random) : random_(std::move(random)) {
  if (!random_) random_ = platform::CryptoRandomU32;
}

void HttpAuth::ParseChallenges(std::span<const std::string> values) { Choose(Strongest(ReadChallenges(values))); }

void HttpAuth::ParseChallenge(std::string_view header) {
  const std::string_view line = header.substr(0, header.find_first_of("\r\n"));
  // The challenges follow the header name, behind the first run of colons and spaces.
  size_t pos = line.find_first_of(": ");
  if (pos == std::string_view::npos) return;
  pos = line.find_first_not_of(": ", pos);
  const std::string value(pos == std::string_view::npos ? std::string_view() : line.substr(pos));
  ParseChallenges(std::span<const std::string>(&value, 1));
}

bool HttpAuth::TakeStaleChallenge(std::span<const std::string> values) {
  Challenge challenge = Strongest(ReadChallenges(values));
  if (!challenge.stale || staleRetries_ >= limits::kMaxStaleNonceRetries) return false;
  ++staleRetries_;
  Choose(std::move(challenge));
  return true;
}

void HttpAuth::Choose(Challenge challenge) {
  // The count runs per nonce: a new nonce starts it again at 1.
  if (challenge.nonce != chosen_.nonce) nonceCount_ = 0;
  chosen_ = std::move(challenge);
}

void HttpAuth::SetCredentials(std::string user, std::string password) {
  user_ = std::move(user);
  password_ = std::move(password);
}

void HttpAuth::SetUri(std::string uri) { uri_ = std::move(uri); }

std::string HttpAuth::BuildHeader(std::string_view method) {
  if (user_.empty()) return {};
  if (chosen_.scheme == kBasic) return "Authorization: Basic " + Base64Encode(user_ + ":" + password_) + "\r\n";
  return BuildDigest(method);
}

std::string HttpAuth::BuildDigest(std::string_view method) {
  // The challenge's values lost their control bytes when parsed; ours cannot
  // be sent in a quoted-string at all, so no answer is given.
  if (HasControl(user_) || HasControl(uri_)) return {};
  std::string cnonce;
  if (cnonce_) {
    cnonce = cnonce_();
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", random_());
    cnonce = text;
  }
  if (HasControl(cnonce)) return {};
  // Only "auth" is answered; a camera that offers nothing else gets the
  // answer without qop, as to a challenge that named none.
  const bool withQop = OffersAuth(chosen_.qop);
  char nc[16] = "";
  if (withQop) std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);

  const HashAlgorithm hash = chosen_.hash;
  const std::string& realm = chosen_.realm;
  const std::string& nonce = chosen_.nonce;
  std::string ha1 = HashHex(hash, user_ + ":" + realm + ":" + password_);
  if (chosen_.session) ha1 = HashHex(hash, ha1 + ":" + nonce + ":" + cnonce);
  const std::string ha2 = HashHex(hash, std::string(method) + ":" + uri_);
  const std::string response = withQop ? HashHex(hash, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                       : HashHex(hash, ha1 + ":" + nonce + ":" + ha2);
  if (response.empty()) return {};

  // The digest above is over the values as they are; only the header line
  // carries them escaped.
  std::string line = "Authorization: Digest username=";
  AppendQuoted(line, chosen_.userhash ? HashHex(hash, user_ + ":" + realm) : user_);
  line += ", realm=";
  AppendQuoted(line, realm);
  line += ", nonce=";
  AppendQuoted(line, nonce);
  line += ", uri=";
  AppendQuoted(line, uri_);
  // Only the names we know reach here (a challenge with another is not
  // chosen), so the camera's spelling is echoed as it is.
  if (!chosen_.algorithm.empty()) line += ", algorithm=" + chosen_.algorithm;
  if (withQop) {
    line += ", qop=auth, nc=";
    line += nc;
    line += ", cnonce=";
    AppendQuoted(line, cnonce);
  }
  line += ", response=";
  AppendQuoted(line, response);
  if (chosen_.hasOpaque) {
    line += ", opaque=";
    AppendQuoted(line, chosen_.opaque);
  }
  if (chosen_.userhash) line += ", userhash=true";
  line += "\r\n";
  return line;
}

}  // namespace velo
