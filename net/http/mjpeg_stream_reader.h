#pragma once
// Everything an MJPEG client reads on one connection, as a pure object: the
// response head, the body of a response that is not the stream (a 401 page,
// skipped so that the answer to the retried request can follow on the same
// connection), and the stream itself, de-chunked when the server chunks it
// and split into pictures by the multipart reader.
//
//   bytes from the socket --Append--> head? --200--> [de-chunk] --> multipart
//                                     |    \--401..--> skip body --> head? ...
//                                     \--1xx (not 101): passed over --> head?
//
// The worker appends what it receives and calls Next until kNeedMore, acting
// on each event (answer a 401, take a picture, end the connection). No socket,
// clock or log here. Owned and used by one thread (the client's worker).

#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "net/http/http_framing.h"
#include "net/http/multipart_parser.h"

namespace velo {

class MjpegStreamReader {
 public:
  // Received bytes not yet looked at; only a caller that never calls Next
  // reaches it.
  static constexpr int32_t kMaxPendingBytes = limits::kMaxMjpegPendingBytes;

  enum class EventKind {
    kNeedMore,
    kResponse,     // a response head was read: Head() tells its status
    kPicture,      // picture holds an accepted JPEG picture
    kPartDropped,  // a part was dropped: dropReason says why
    kEnd,          // the server ended the stream (closing delimiter, last chunk)
    kError,        // the bytes cannot be read as a response any more
  };
  enum class Error {
    kNone,
    kBadHead,      // a malformed status line, a head longer than the limit, or
                   // more interim (1xx) heads in a row than InterimResponses allows
    kBadChunking,  // chunk framing broken or a chunk size that overflows
    kOverflow,     // more bytes buffered than the limits allow
  };
  struct Event {
    EventKind kind = EventKind::kNeedMore;
    MultipartReader::DropReason dropReason = MultipartReader::DropReason::kNone;
    Error error = Error::kNone;
    // With kPicture: valid until the next Append, Next or Reset.
    std::span<const uint8_t> picture;
  };

  MjpegStreamReader() = default;

  // For event streams: parts are text of at most `maxPartBytes`, not JPEG
  // pictures (see MultipartReader::ReadTextParts); kept across Reset.
  void ReadTextParts(int32_t maxPartBytes) { multipart_.ReadTextParts(maxPartBytes); }

  // A new connection: a response head comes first.
  void Reset();
  // False (nothing kept) when too much is pending; the connection should end.
  bool Append(std::span<const uint8_t> bytes);
  Event Next();

  // The last response head read.
  const ResponseHead& Head() const { return head_; }
  // True once a 2xx head was read and the stream is being parsed.
  bool Streaming() const { return state_ == State::kStream; }
  const MultipartReader& Multipart() const { return multipart_; }

 private:
  enum class State { kHead, kSkipBody, kStream, kEnd, kError };
  enum class SkipMode { kCount, kChunked, kUntilClose };

  Event ReadHead();
  bool SkipBody();  // true when the body is behind us
  Event Stream();
  Event Fail(Error error);
  std::span<const uint8_t> Pending() const;
  void Consume(size_t n) { inputPos_ += static_cast<int32_t>(n); }

  State state_ = State::kHead;
  Error error_ = Error::kNone;
  ByteBuffer input_;  // received bytes; those before inputPos_ are used
  int32_t inputPos_ = 0;
  ResponseHead head_;
  size_t headScan_ = 0;  // where the search for the head's blank line resumes
  InterimResponses interim_;
  SkipMode skipMode_ = SkipMode::kCount;
  int64_t skipRemaining_ = 0;
  bool chunked_ = false;
  bool bodyEnded_ = false;  // the last chunk came: the stream has no more bytes
  ChunkedDecoder chunks_;
  ByteBuffer dechunked_;  // scratch: one piece of de-chunked body on its way to the multipart reader
  MultipartReader multipart_;
};

}  // namespace velo
