#pragma once
// The text side of the HTTP command channel: the GET request a CGI command is
// sent as, and the reader that finds where its response ends on a connection
// that stays open for the next command.
//
// Pure: no socket, clock or log. Every length from the camera is bounded: a
// response longer than kMaxResponseBytes (head and body together) is refused,
// so a camera that never stops sending cannot grow memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "net/http/http_framing.h"

namespace velo {

// "GET path HTTP/1.1", the Host line (HTTP/1.1 servers refuse a request
// without one), the Authorization line when one is given, and the blank line.
// `path`, `host` and the port come from the page: the path is percent-encoded
// where it could end the request line, the host loses line breaks and control
// bytes, so neither can add a header line. `authLine` is HttpAuth's finished
// line (CR LF included) or empty.
std::string CommandRequestText(std::string_view host, uint16_t port, std::string_view path,
                               std::string_view authLine);

// Collects one response: the head, then a body framed by Content-Length, by
// the chunked coding, or (with neither) by the end of the connection. Interim
// heads (100 Continue, 102 Processing, ...) before it are passed over
// (InterimResponses, which also bounds how many), so that the final status is
// the one reported and the kept connection stays in step with its requests.
// A 101, 204 or 304 response, and any response to HEAD, has no body; HEAD is
// never sent here, and neither is an upgrade, so a 101 is a final refusal
// after which the connection cannot be used again.
class CommandResponseReader {
 public:
  static constexpr size_t kMaxResponseBytes = 1024 * 1024;

  enum class Result {
    kNeedMore,  // the response has not ended yet
    kDone,      // Head() and Text() describe the whole response
    kError,     // unreadable or too long; nothing more is taken
  };

  void Reset();
  // Takes the next received bytes. Bytes behind the end of the response are
  // dropped (one request is in flight at a time, so none are expected).
  Result Append(std::span<const uint8_t> bytes);
  // The camera closed the connection: a body that runs to the close ends
  // here; a response cut short is an error; kNeedMore when nothing came.
  Result Close();

  // Valid once the head is parsed.
  const ResponseHead& Head() const { return head_; }
  bool Received() const { return !raw_.empty() || state_ != State::kHead || interim_.Count() > 0; }
  // The head as received and the body with any chunk framing removed.
  std::string Text() const { return headText_ + body_; }

 private:
  enum class State { kHead, kLengthBody, kChunkedBody, kCloseBody, kDone, kError };
  Result Fail();
  Result TakeBody(std::span<const uint8_t> bytes);
  bool Fits(size_t more) const { return headText_.size() + body_.size() + more <= kMaxResponseBytes; }

  State state_ = State::kHead;
  std::string raw_;  // head bytes gathered so far
  size_t blankSearch_ = 0;
  InterimResponses interim_;
  ResponseHead head_;
  std::string headText_;
  std::string body_;
  uint64_t bodyLeft_ = 0;
  ChunkedDecoder chunked_;
  ByteBuffer decoded_;
};

}  // namespace velo
