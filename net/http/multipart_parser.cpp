#include "net/http/multipart_parser.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/ascii_text.h"
#include "net/http/http_framing.h"

namespace velo {

namespace {

// Transport padding allowed between a boundary and the end of its line.
constexpr int32_t kMaxDelimiterPadding = 64;
// CR and LF bytes allowed between a sized picture and the next delimiter line
// (one CR LF is the rule; some servers write a blank line more).
constexpr int32_t kMaxGapAfterPicture = 4;

using ascii::ContainsNoCase;
using ascii::EqualsNoCase;
using ascii::Trim;
constexpr auto IsSpace = ascii::IsBlank;

// A part's length: more digits than any picture could need is no length.
constexpr size_t kMaxLengthDigits = 12;

bool IsJpegPicture(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF &&
         bytes[bytes.size() - 1] == 0xD9;
}

}  // namespace

MultipartReader::MultipartReader(std::string_view boundary) { Reset(boundary); }

void MultipartReader::Reset(std::string_view boundary) {
  buffer_.Clear();
  pos_ = 0;
  bodyStart_ = true;
  scanFrom_ = 0;
  partLength_ = -1;
  state_ = State::kSeekDelimiter;
  SetBoundary(boundary);
}

void MultipartReader::ReadTextParts(int32_t maxPartBytes) {
  textParts_ = true;
  maxPartBytes_ = std::clamp(maxPartBytes, 0, kMaxPictureBytes);
}

void MultipartReader::SetBoundary(std::string_view boundary) {
  // An announced boundary too long to be real is treated as none announced.
  if (boundary.size() > kMaxBoundaryLength) boundary = {};
  boundary_ = std::string(boundary);
  delimiters_[0] = boundary_.empty() ? std::string() : "--" + boundary_;
  delimiters_[1] = boundary_.size() > 2 && boundary_.compare(0, 2, "--") == 0 ? boundary_ : std::string();
  maxDelimiter_ = static_cast<int32_t>(delimiters_[0].size());
}

bool MultipartReader::Append(std::span<const uint8_t> bytes) {
  // Everything before pos_ is done with, except the byte just before it.
  if (pos_ > 1) {
    const int32_t shift = pos_ - 1;
    buffer_.Erase(0, shift);
    pos_ -= shift;
    scanFrom_ = std::max(scanFrom_ - shift, 0);
    bodyStart_ = false;
  }
  if (bytes.size() > static_cast<size_t>(kMaxBufferedBytes - buffer_.Length())) return false;
  return buffer_.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::span<const uint8_t> MultipartReader::Bytes(int32_t from, int32_t to) const {
  return {buffer_.Data() + from, static_cast<size_t>(to - from)};
}

std::string_view MultipartReader::Text(int32_t from, int32_t to) const {
  return {reinterpret_cast<const char*>(buffer_.Data()) + from, static_cast<size_t>(to - from)};
}

bool MultipartReader::AtLineStart(int32_t at) const {
  return at == 0 ? bodyStart_ : buffer_.Data()[at - 1] == '\n';
}

MultipartReader::Delimiter MultipartReader::MatchDelimiterAt(int32_t at) const {
  const int32_t length = buffer_.Length();
  const uint8_t* data = buffer_.Data();
  Delimiter best;
  for (const std::string& delimiter : delimiters_) {
    if (delimiter.empty()) continue;
    const int32_t size = static_cast<int32_t>(delimiter.size());
    const int32_t available = length - at;
    if (available <= 0) return {Delimiter::kIncomplete, at, 0};
    if (available < size) {
      if (std::memcmp(data + at, delimiter.data(), static_cast<size_t>(available)) == 0) {
        best = {Delimiter::kIncomplete, at, 0};
      }
      continue;
    }
    if (std::memcmp(data + at, delimiter.data(), static_cast<size_t>(size)) != 0) continue;
    int32_t i = at + size;
    if (i + 2 <= length && data[i] == '-' && data[i + 1] == '-') return {Delimiter::kClose, at, i + 2};
    if (i + 1 == length && data[i] == '-') {
      best = {Delimiter::kIncomplete, at, 0};
      continue;
    }
    while (i < length && i - (at + size) < kMaxDelimiterPadding && IsSpace(static_cast<char>(data[i]))) ++i;
    if (i == length) {
      best = {Delimiter::kIncomplete, at, 0};
      continue;
    }
    if (data[i] == '\n') return {Delimiter::kOpen, at, i + 1};
    if (data[i] == '\r') {
      if (i + 1 == length) {
        best = {Delimiter::kIncomplete, at, 0};
        continue;
      }
      if (data[i + 1] == '\n') return {Delimiter::kOpen, at, i + 2};
    }
    // The boundary is only the start of a longer word: not a delimiter.
  }
  return best;
}

MultipartReader::Delimiter MultipartReader::FindDelimiter(int32_t from) const {
  const int32_t length = buffer_.Length();
  const uint8_t* data = buffer_.Data();
  int32_t at = from;
  // Delimiters stand at line starts only: look right behind every LF.
  if (at < length && !AtLineStart(at)) {
    const void* lf = std::memchr(data + at, '\n', static_cast<size_t>(length - at));
    at = lf == nullptr ? length : static_cast<int32_t>(static_cast<const uint8_t*>(lf) - data) + 1;
  }
  while (at < length) {
    const Delimiter match = MatchDelimiterAt(at);
    if (match.kind != Delimiter::kNone) return match;
    const void* lf = std::memchr(data + at, '\n', static_cast<size_t>(length - at));
    at = lf == nullptr ? length : static_cast<int32_t>(static_cast<const uint8_t*>(lf) - data) + 1;
  }
  // Nothing before the end can start a delimiter any more; the search goes on
  // from the end (whose line-start state the kept byte before pos_ tells).
  return {Delimiter::kNone, length, 0};
}

bool MultipartReader::LearnBoundary() {
  const int32_t length = buffer_.Length();
  const uint8_t* data = buffer_.Data();
  int32_t at = pos_;
  while (at < length) {
    if (AtLineStart(at)) {
      const int32_t available = length - at;
      if (available < 2) {
        if (data[at] != '-') at = length;
        break;  // one byte: wait for the next
      }
      if (data[at] == '-' && data[at + 1] == '-') {
        const int32_t window = std::min<int32_t>(available, static_cast<int32_t>(kMaxBoundaryLength) + 2 + 2);
        const void* lf = std::memchr(data + at, '\n', static_cast<size_t>(window));
        if (lf == nullptr) {
          if (window == available) break;  // the line is still coming
        } else {
          const int32_t end = static_cast<int32_t>(static_cast<const uint8_t*>(lf) - data);
          const std::string_view token = Trim(Text(at + 2, end));
          if (!token.empty() && token.size() <= kMaxBoundaryLength &&
              token.find_first_of(" \t") == std::string_view::npos && !token.ends_with("--")) {
            SetBoundary(token);
            pos_ = at;
            return true;
          }
        }
      }
    }
    const void* lf = std::memchr(data + at, '\n', static_cast<size_t>(length - at));
    at = lf == nullptr ? length : static_cast<int32_t>(static_cast<const uint8_t*>(lf) - data) + 1;
  }
  pos_ = at;
  return false;
}

MultipartReader::Result MultipartReader::Drop(DropReason reason) {
  state_ = State::kSeekDelimiter;
  return {Outcome::kDropped, reason, {}};
}

MultipartReader::Result MultipartReader::Accept(int32_t begin, int32_t end, int32_t delimiterAt) {
  state_ = State::kSeekDelimiter;
  pos_ = delimiterAt;
  return {Outcome::kPicture, DropReason::kNone, Bytes(begin, end)};
}

MultipartReader::Result MultipartReader::SeekDelimiter() {
  if (boundary_.empty() && !LearnBoundary()) return {};
  const Delimiter found = FindDelimiter(pos_);
  switch (found.kind) {
    case Delimiter::kNone:
    case Delimiter::kIncomplete:
      pos_ = found.at;  // the bytes before cannot start a delimiter: let them go
      return {};
    case Delimiter::kClose:
      state_ = State::kEnd;
      pos_ = buffer_.Length();
      return {Outcome::kEnd, DropReason::kNone, {}};
    case Delimiter::kOpen:
      pos_ = found.lineEnd;
      scanFrom_ = pos_ - 1;  // the delimiter line's LF: an empty head is a blank line right behind it
      partLength_ = -1;
      if (textParts_) {
        state_ = State::kDelimitedPicture;
        scanFrom_ = pos_;
        return DelimitedPicture();
      }
      state_ = State::kPartHead;
      return ParsePartHead();
  }
  return {};
}

MultipartReader::Result MultipartReader::ParsePartHead() {
  const int32_t length = buffer_.Length();
  size_t blankFrom = static_cast<size_t>(std::max(scanFrom_, pos_ - 1));
  const bool complete = FindBlankLine(buffer_.View(), blankFrom);
  scanFrom_ = static_cast<int32_t>(blankFrom);
  if (!complete && length - pos_ < kMaxPartHeadBytes) return {};
  const int32_t limit = std::min(length, pos_ + kMaxPartHeadBytes);
  bool typeSeen = false;
  bool typeIsJpeg = false;
  std::optional<std::string_view> lengthText;
  int32_t at = pos_;
  for (;;) {
    const void* lf = std::memchr(buffer_.Data() + at, '\n', static_cast<size_t>(limit - at));
    if (lf == nullptr) {
      if (length - pos_ < kMaxPartHeadBytes) return {};
      return Drop(DropReason::kHeadTooLong);
    }
    const int32_t end = static_cast<int32_t>(static_cast<const uint8_t*>(lf) - buffer_.Data());
    std::string_view line = Text(at, end);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "content-type")) {
      typeSeen = true;
      typeIsJpeg = ContainsNoCase(value, "image/jpeg") || ContainsNoCase(value, "image/jpg");
    } else if (EqualsNoCase(name, "content-length")) {
      lengthText = value;
    }
  }
  pos_ = at;  // the first byte of the picture
  if (typeSeen && !typeIsJpeg) return Drop(DropReason::kNotAnImage);
  if (lengthText) {
    partLength_ = ascii::ParseDecimal(*lengthText, kMaxLengthDigits);
    if (partLength_ < 0) return Drop(DropReason::kBadLength);
    if (partLength_ > kMaxPictureBytes) return Drop(DropReason::kTooLarge);
    state_ = State::kSizedPicture;
    return SizedPicture();
  }
  state_ = State::kDelimitedPicture;
  scanFrom_ = pos_;
  return DelimitedPicture();
}

MultipartReader::Result MultipartReader::SizedPicture() {
  const int32_t length = buffer_.Length();
  const uint8_t* data = buffer_.Data();
  const int32_t begin = pos_;
  const int32_t end = begin + static_cast<int32_t>(partLength_);
  // A part that does not open like a JPEG is let go at once rather than
  // after the whole length has come.
  if (length >= begin + 2 && (data[begin] != 0xFF || data[begin + 1] != 0xD8)) return Drop(DropReason::kNotJpeg);
  if (length < end) return {};
  if (!IsJpegPicture(Bytes(begin, end))) return Drop(DropReason::kNotJpeg);
  // The length has come and it holds a whole JPEG: the picture is delivered
  // now, not when the next part begins (a camera that sends on change only
  // may send nothing more for minutes). Its bytes stay buffered until the
  // delimiter behind them is checked, so that a misframed part resynchronises
  // from its start as before.
  state_ = State::kAfterSizedPicture;
  return {Outcome::kPicture, DropReason::kNone, Bytes(begin, end)};
}

MultipartReader::Result MultipartReader::AfterSizedPicture() {
  const int32_t length = buffer_.Length();
  const uint8_t* data = buffer_.Data();
  const int32_t end = pos_ + static_cast<int32_t>(partLength_);
  int32_t at = end;
  while (at < length && at - end < kMaxGapAfterPicture && (data[at] == '\r' || data[at] == '\n')) ++at;
  if (at == length && at - end < kMaxGapAfterPicture) return {};
  // The picture went out already; a delimiter that is not where its length
  // said still counts the part as misframed, and the search for the next
  // delimiter starts at the picture's first byte.
  if (at == end || data[at - 1] != '\n') return Drop(DropReason::kMisframed);
  switch (MatchDelimiterAt(at).kind) {
    case Delimiter::kIncomplete:
      return {};
    case Delimiter::kNone:
      return Drop(DropReason::kMisframed);
    case Delimiter::kOpen:
    case Delimiter::kClose:
      break;
  }
  state_ = State::kSeekDelimiter;
  pos_ = at;
  return SeekDelimiter();
}

MultipartReader::Result MultipartReader::DelimitedPicture() {
  const int32_t begin = pos_;
  const Delimiter found = FindDelimiter(scanFrom_);
  if (found.kind == Delimiter::kNone || found.kind == Delimiter::kIncomplete) {
    // The CR LF in front of a delimiter still to come is not the part's.
    if (found.at - begin > maxPartBytes_ + 2) {
      pos_ = found.at;
      return Drop(DropReason::kTooLarge);
    }
    scanFrom_ = found.at;
    return {};
  }
  // The picture ends at the CR LF in front of the delimiter line.
  int32_t end = found.at;
  if (end > begin) {
    --end;  // the LF
    if (end > begin && buffer_.Data()[end - 1] == '\r') --end;
  }
  if (end - begin > maxPartBytes_) {
    pos_ = found.at;
    return Drop(DropReason::kTooLarge);
  }
  if (!textParts_ && !IsJpegPicture(Bytes(begin, end))) {
    pos_ = found.at;
    return Drop(DropReason::kNotJpeg);
  }
  return Accept(begin, end, found.at);
}

MultipartReader::Result MultipartReader::Next() {
  switch (state_) {
    case State::kSeekDelimiter: {
      // A drop leaves the state at kSeekDelimiter with pos_ where the search
      // resumes; the picture bytes of a dropped part are searched too, so a
      // part whose length lied is resynchronised on its real delimiter.
      return SeekDelimiter();
    }
    case State::kPartHead:
      return ParsePartHead();
    case State::kSizedPicture:
      return SizedPicture();
    case State::kAfterSizedPicture:
      return AfterSizedPicture();
    case State::kDelimitedPicture:
      return DelimitedPicture();
    case State::kEnd:
      pos_ = buffer_.Length();
      return {Outcome::kEnd, DropReason::kNone, {}};
  }
  return {};
}

}  // namespace velo
