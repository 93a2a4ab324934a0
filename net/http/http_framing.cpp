/*
 * Turns raw response bytes into what the HTTP clients act on: a head's status and framing headers,
 * one parameter of a header value, a bound on interim answers, and a chunked body's payload. Every
 * parser answers kNeedMore until its input suffices, so a caller feeds it again after the next
 * read. The head parser is stateless and rescans from the first byte each call, while the chunked
 * decoder keeps its state between calls, so a chunk may be split across reads anywhere. Both stop
 * at fixed byte limits rather than grow without end.
 */
#include "net/http/http_framing.h"

#include <algorithm>
#include <string_view>

#include "common/ascii_text.h"

namespace velo {

namespace {

using ascii::ContainsNoCase;
using ascii::EqualsNoCase;
using ascii::StartsWithNoCase;
using ascii::Trim;
constexpr auto IsSpace = ascii::IsBlank;

// "HTTP/1.1 200 OK": the three digits behind the first space or tab.
int32_t ParseStatusLine(std::string_view line) {
  // Only HTTP and RTSP versions pass, in any case; any other first line makes the whole head an
  // error.
  if (!StartsWithNoCase(line, "http/") && !StartsWithNoCase(line, "rtsp/")) return -1;
  size_t at = line.find_first_of(" \t");
  if (at == std::string_view::npos) return -1;
  while (at < line.size() && IsSpace(line[at])) ++at;
  const std::string_view rest = line.substr(at);
  if (rest.size() < 3) return -1;
  int32_t code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return -1;
    code = code * 10 + (rest[i] - '0');
  }
  // The code must stand alone and be at least 100: "HTTP/1.1 2000" and "HTTP/1.1 099" both give
  // -1.
  if (rest.size() > 3 && !IsSpace(rest[3])) return -1;
  return code >= 100 ? code : -1;
}

}  // namespace

// `from` is the resume point. On true it is the index just past the LF ending the last header
// line; on false the scan restarts there. Example: "a\r\n\r\n" gives true with from 3, while
// "a\r\n\r" gives false with from 2, so that LF is weighed again once the next byte arrives.
bool FindBlankLine(std::span<const uint8_t> bytes, size_t& from) {
  for (size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (i + 1 >= bytes.size() || (bytes[i + 1] == '\r' && i + 2 >= bytes.size())) {
      from = i;  // the next byte decides
      return false;
    }
    if (bytes[i + 1] == '\n' || (bytes[i + 1] == '\r' && bytes[i + 2] == '\n')) {
      from = i + 1;
      return true;
    }
  }
  from = bytes.size();
  return false;
}

// Example: for `Digest realm="cam", nonce=abc` and name "nonce", the scheme is skipped as a word
// without '=', realm's quoted value is stepped over whole, and "abc" is returned. Names match in
// any case; an absent name and an empty value both give an empty string, and an unclosed quote
// runs to the end.
std::string HeaderParameter(std::string_view value, std::string_view name) {
  size_t at = 0;
  while (at < value.size()) {
    // Parameters follow ';' (media types) or ',' and spaces (challenges).
    const size_t start = value.find_first_not_of(" \t;,", at);
    if (start == std::string_view::npos) break;
    const size_t equals = value.find('=', start);
    const size_t separator = value.find_first_of(" \t;,", start);
    if (equals == std::string_view::npos) break;
    if (separator != std::string_view::npos && separator < equals) {
      at = separator;  // a word without '=' (the media type, the scheme)
      continue;
    }
    const std::string_view key = Trim(value.substr(start, equals - start));
    size_t valueStart = equals + 1;
    while (valueStart < value.size() && IsSpace(value[valueStart])) ++valueStart;
    std::string_view found;
    size_t next;
    if (valueStart < value.size() && value[valueStart] == '"') {
      const size_t close = value.find('"', valueStart + 1);
      const size_t end = close == std::string_view::npos ? value.size() : close;
      found = value.substr(valueStart + 1, end - valueStart - 1);
      next = end == value.size() ? end : end + 1;
    } else {
      const size_t end = std::min(value.find_first_of(";, \t", valueStart), value.size());
      found = value.substr(valueStart, end - valueStart);
      next = end;
    }
    if (EqualsNoCase(key, name)) return std::string(found);
    at = next;
  }
  return {};
}

// Only the first kMaxResponseHeadBytes are looked at. When they run out before the blank line, the
// result is kNeedMore while fewer bytes came and kError once that many did, so a head can never
// grow past the limit.
ParseStatus ParseResponseHead(std::span<const uint8_t> bytes, ResponseHead& head) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              std::min(bytes.size(), kMaxResponseHeadBytes));
  head = ResponseHead();
  bool statusSeen = false;
  size_t challengeBytes = 0;
  size_t at = 0;
  for (;;) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      return bytes.size() >= kMaxResponseHeadBytes ? ParseStatus::kError : ParseStatus::kNeedMore;
    }
    std::string_view line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = lf + 1;

    if (!statusSeen) {
      if (line.empty()) continue;  // stray blank lines before a status line are tolerated
      head.statusCode = ParseStatusLine(line);
      if (head.statusCode < 0) return ParseStatus::kError;
      statusSeen = true;
      continue;
    }
    if (line.empty()) {
      // length counts through the blank line's LF, where the body starts: "HTTP/1.1 200
      // OK\r\n\r\n" gives 19.
      head.length = at;
      return ParseStatus::kDone;
    }
    const size_t colon = line.find(':');
    // A line without a colon is passed over rather than refused.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "content-length")) {
      head.contentLength = ascii::ParseDecimal(value, 18);
    } else if (EqualsNoCase(name, "transfer-encoding")) {
      // A later Transfer-Encoding line overrides an earlier one, while only the first Content-Type
      // is kept.
      head.chunked = ContainsNoCase(value, "chunked");
    } else if (EqualsNoCase(name, "content-type")) {
      if (head.contentType.empty()) head.contentType = std::string(value);
    } else if (EqualsNoCase(name, "www-authenticate")) {
      // Every offer is kept (the answering side weighs them), within bounds.
      if (head.challenges.size() < limits::kMaxChallengeHeaders &&
          challengeBytes + value.size() <= limits::kMaxChallengeBytes) {
        // Each header is weighed alone: one too long for the remaining byte budget is dropped, yet
        // a shorter one after it may still be kept.
        challengeBytes += value.size();
        head.challenges.emplace_back(value);
      }
    }
  }
}

// Counts 1xx answers in a row; any final status resets the count, so kMaxInterim of them pass as
// kDiscard and the next gives kTooMany.
InterimResponses::Verdict InterimResponses::Take(int32_t statusCode) {
  if (!IsInterim(statusCode)) {
    count_ = 0;
    return Verdict::kFinal;
  }
  if (count_ >= kMaxInterim) return Verdict::kTooMany;
  ++count_;
  return Verdict::kDiscard;
}

// Example: "1a;x=y\r" sets remaining_ to 26 and moves to kData, "0" moves to the trailer, and "1a
// z" or a line starting without a hex digit is refused.
bool ChunkedDecoder::EndSizeLine() {
  // "1a3f;name=value": hex digits, then optional spaces and extensions.
  std::string_view line(line_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  uint64_t size = 0;
  size_t digits = 0;
  for (; digits < line.size(); ++digits) {
    const int value = ascii::HexDigitValue(line[digits]);
    if (value < 0) break;
    if (size > (uint64_t{1} << 56)) return false;  // would pass 60 bits: a size that overflows
    size = size * 16 + static_cast<uint64_t>(value);
  }
  if (digits == 0) return false;
  const std::string_view rest = line.substr(digits);
  const size_t extension = rest.find_first_not_of(" \t");
  if (extension != std::string_view::npos && rest[extension] != ';') return false;
  line_.clear();
  remaining_ = size;
  state_ = size == 0 ? State::kTrailerLine : State::kData;
  return true;
}

// Returns the status and how many input bytes were used. With output null the payload is counted
// and skipped. On kDone the bytes past the trailer's last LF are left for the caller.
ChunkedDecoder::Result ChunkedDecoder::Decode(std::span<const uint8_t> input, ByteBuffer* output) {
  size_t at = 0;
  while (at < input.size()) {
    switch (state_) {
      case State::kSizeLine:
      case State::kTrailerLine: {
        const uint8_t c = input[at++];
        if (c != '\n') {
          // The limit counts bytes before the LF. Passing it fails the decoder for good, and every
          // later call returns kError with nothing consumed.
          if (line_.size() >= kMaxLineBytes) {
            state_ = State::kError;
            return {ParseStatus::kError, at};
          }
          line_.push_back(static_cast<char>(c));
          break;
        }
        if (state_ == State::kSizeLine) {
          if (!EndSizeLine()) {
            state_ = State::kError;
            return {ParseStatus::kError, at};
          }
        } else {
          // The trailer ends with an empty line; its fields are of no use here.
          const bool empty = line_.empty() || line_ == "\r";
          line_.clear();
          if (empty) {
            state_ = State::kDone;
            return {ParseStatus::kDone, at};
          }
        }
        break;
      }
      case State::kData: {
        // Capped at INT32_MAX because the count handed to Append is an int32_t.
        const uint64_t room = std::min<uint64_t>(input.size() - at, INT32_MAX);
        const size_t take = static_cast<size_t>(std::min(remaining_, room));
        if (output != nullptr && !output->Append(input.data() + at, static_cast<int32_t>(take))) {
          state_ = State::kError;
          return {ParseStatus::kError, at};
        }
        at += take;
        remaining_ -= take;
        if (remaining_ == 0) state_ = State::kDataCr;
        break;
      }
      case State::kDataCr: {
        // The CR LF behind the payload; a bare LF is tolerated.
        const uint8_t c = input[at++];
        if (c == '\r') {
          state_ = State::kDataLf;
        } else if (c == '\n') {
          state_ = State::kSizeLine;
        } else {
          state_ = State::kError;
          return {ParseStatus::kError, at};
        }
        break;
      }
      case State::kDataLf:
        if (input[at++] != '\n') {
          state_ = State::kError;
          return {ParseStatus::kError, at};
        }
        state_ = State::kSizeLine;
        break;
      case State::kDone:
        return {ParseStatus::kDone, at};
      case State::kError:
        return {ParseStatus::kError, at};
    }
  }
  // Only an empty input gets here in kDone or kError, since inside the loop both return at once.
  if (state_ == State::kDone) return {ParseStatus::kDone, at};
  if (state_ == State::kError) return {ParseStatus::kError, at};
  return {ParseStatus::kNeedMore, at};
}

}  // namespace velo
