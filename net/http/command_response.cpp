/*
 * Builds the GET text for a CGI command and reads its response in pieces. Append gathers head
 * bytes until a final head parses, passing over interim heads. It then picks a body framing and
 * hands the remaining bytes to TakeBody, which later Append calls reach directly. Close settles a
 * body that runs to the end of the connection. Once kDone or kError is reached, each later call
 * reports that state until Reset.
 */
#include "net/http/command_response.h"

#include "net/http/request_text.h"

namespace velo {

std::string CommandRequestText(std::string_view host, uint16_t port, std::string_view path,
                               std::string_view authLine) {
  std::string text = "GET " + RequestPath(std::string(path)) + " HTTP/1.1\r\n";
  text += "Host: " + HeaderSafe(std::string(host));
  // Port 80 is left out of the Host line, and any other port is written, as in "cam:8080".
  if (port != 80) text += ":" + std::to_string(port);
  text += "\r\n";
  text += kUserAgentLine;
  text += authLine;
  text += "\r\n";
  return text;
}

// Assigning a fresh reader clears every field, the chunked decoder and the interim count included.
void CommandResponseReader::Reset() { *this = CommandResponseReader(); }

CommandResponseReader::Result CommandResponseReader::Fail() {
  state_ = State::kError;
  return Result::kError;
}

CommandResponseReader::Result CommandResponseReader::Append(std::span<const uint8_t> bytes) {
  switch (state_) {
    case State::kDone:
      return Result::kDone;
    case State::kError:
      return Result::kError;
    case State::kHead:
      break;
    default:
      // The default case covers the three body states; the head parsing below runs only in kHead.
      return TakeBody(bytes);
  }
  raw_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (;;) {
    const auto view = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw_.data()), raw_.size());
    if (!FindBlankLine(view, blankSearch_)) {
      // Head bytes past kMaxResponseHeadBytes without a blank line fail, which bounds raw_ when a
      // camera never ends its head.
      return raw_.size() > kMaxResponseHeadBytes ? Fail() : Result::kNeedMore;
    }
    const ParseStatus status = ParseResponseHead(view, head_);
    if (status == ParseStatus::kError) return Fail();
    if (status == ParseStatus::kNeedMore) return raw_.size() > kMaxResponseHeadBytes ? Fail() : Result::kNeedMore;
    const InterimResponses::Verdict verdict = interim_.Take(head_.statusCode);
    if (verdict == InterimResponses::Verdict::kTooMany) return Fail();
    if (verdict == InterimResponses::Verdict::kFinal) break;
    // A 100 Continue or the like: the final head may already be behind it.
    raw_.erase(0, head_.length);
    blankSearch_ = 0;
  }
  headText_ = raw_.substr(0, head_.length);
  const std::string rest = raw_.substr(head_.length);  // the body's first bytes
  raw_.clear();
  const int32_t code = head_.statusCode;
  // 101 ends the exchange: what follows is no longer HTTP.
  if (code == 101 || code == 204 || code == 304) {
    state_ = State::kDone;
    return Result::kDone;
  }
  if (head_.chunked) {
    state_ = State::kChunkedBody;
  } else if (head_.contentLength >= 0) {
    if (!Fits(static_cast<uint64_t>(head_.contentLength))) return Fail();
    bodyLeft_ = static_cast<uint64_t>(head_.contentLength);
    state_ = State::kLengthBody;
  } else {
    state_ = State::kCloseBody;
  }
  return TakeBody(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rest.data()), rest.size()));
}

CommandResponseReader::Result CommandResponseReader::TakeBody(std::span<const uint8_t> bytes) {
  switch (state_) {
    case State::kLengthBody: {
      // No more than the announced length is taken; bytes beyond it are dropped.
      const size_t n = bytes.size() < bodyLeft_ ? bytes.size() : static_cast<size_t>(bodyLeft_);
      body_.append(reinterpret_cast<const char*>(bytes.data()), n);
      bodyLeft_ -= n;
      if (bodyLeft_ != 0) return Result::kNeedMore;
      state_ = State::kDone;
      return Result::kDone;
    }
    case State::kChunkedBody: {
      // decoded_ holds only this call's output, so body_ grows by just the newly decoded bytes,
      // checked against the size limit first.
      decoded_.Clear();
      const ChunkedDecoder::Result r = chunked_.Decode(bytes, &decoded_);
      if (r.status == ParseStatus::kError || !Fits(static_cast<size_t>(decoded_.Length()))) return Fail();
      body_.append(reinterpret_cast<const char*>(decoded_.Data()), static_cast<size_t>(decoded_.Length()));
      if (r.status == ParseStatus::kNeedMore) return Result::kNeedMore;
      state_ = State::kDone;
      return Result::kDone;
    }
    case State::kCloseBody:
      if (!Fits(bytes.size())) return Fail();
      body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return Result::kNeedMore;
    case State::kDone:
      return Result::kDone;
    default:
      return Fail();
  }
}

CommandResponseReader::Result CommandResponseReader::Close() {
  switch (state_) {
    case State::kHead:
      // A close with nothing received is no response at all, while a partial head is an error.
      return raw_.empty() ? Result::kNeedMore : Fail();
    case State::kCloseBody:
    case State::kDone:
      state_ = State::kDone;
      return Result::kDone;
    case State::kError:
      return Result::kError;
    default:
      return Fail();  // the body was announced longer than what came
  }
}

}  // namespace velo
