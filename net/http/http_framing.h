#pragma once
// HTTP/1.1 response framing for the streaming clients: the head of a response
// (status line and the few headers a client acts on) and the chunked transfer
// coding (RFC 9112 section 7.1) that servers use for bodies of unknown length.
// ffmpeg's HTTP server and lighttpd's CGI streaming answer an HTTP/1.1 request
// with a chunked body, so a stream reader has to undo it before looking for
// multipart delimiters.
//
// Pure: functions and small state machines over byte spans; no socket, clock
// or log. "Need more data" is a status of its own, apart from errors, and
// every length taken from the peer is bounded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "common/limits.h"

namespace velo {

enum class ParseStatus { kNeedMore, kDone, kError };

struct ResponseHead {
  int32_t statusCode = 0;
  size_t length = 0;           // bytes of the head, its blank line included
  int64_t contentLength = -1;  // -1: none given, or not a plain decimal number
  bool chunked = false;        // Transfer-Encoding names "chunked"
  std::string contentType;     // the value, trimmed; empty when absent
  // The WWW-Authenticate values in the order sent, without the header name;
  // at most limits::kMaxChallengeHeaders of them and kMaxChallengeBytes in all.
  std::vector<std::string> challenges;
};

// A head that has not ended within this many bytes is refused, so that a peer
// that never sends its blank line cannot grow the receive buffer.
inline constexpr size_t kMaxResponseHeadBytes = limits::kMaxReplyHeadBytes;

// Parses the head at the start of `bytes`. Lines end in CR LF (a bare LF is
// accepted); header names are matched ignoring case. The first line must be a
// status line, "HTTP/x.y NNN ..." (or "RTSP/..."). kNeedMore while the blank
// line is missing and the head is shorter than the limit; kError for a
// malformed status line or an over-long head.
ParseStatus ParseResponseHead(std::span<const uint8_t> bytes, ResponseHead& head);

// Interim responses (RFC 9110 section 15.2): any number of 1xx heads may come
// before the final response to a request, on the same connection, and a
// client reads and discards them, except 101 Switching Protocols, behind
// which the connection no longer speaks HTTP: it is the final answer (to a
// request that asked for no upgrade, a refusal). Whoever reads response heads
// hands each parsed status here and acts on the verdict; a peer that sends
// more than limits::kMaxInterimResponses interim heads in a row is refused,
// so that it cannot hold a request open with them for ever.
class InterimResponses {
 public:
  static constexpr size_t kMaxInterim = limits::kMaxInterimResponses;

  enum class Verdict {
    kFinal,    // the response to act on (the count starts again behind it)
    kDiscard,  // an interim head: pass it over, the final one follows
    kTooMany,  // one interim head too many: the response is unreadable
  };

  static bool IsInterim(int32_t statusCode) { return statusCode >= 100 && statusCode < 200 && statusCode != 101; }

  Verdict Take(int32_t statusCode);
  void Reset() { count_ = 0; }
  // Interim heads passed over since the last final one.
  size_t Count() const { return count_; }

 private:
  size_t count_ = 0;
};

// Looks for a blank line (an LF followed by LF or CR LF) from `from` on, so
// that a head is parsed once it may be complete rather than again for every
// piece that arrives. True when one is found (`from` then points behind its
// first LF); otherwise `from` is where the search has to resume.
bool FindBlankLine(std::span<const uint8_t> bytes, size_t& from);

// The value of a parameter of a header value such as a Content-Type,
// `multipart/x-mixed-replace; boundary="abc"` -> abc for "boundary". The name
// is matched ignoring case; quotes are removed. Empty when absent.
std::string HeaderParameter(std::string_view value, std::string_view name);

// Undoes the chunked transfer coding incrementally: the payload of every chunk
// is appended to an output buffer, the framing (sizes, extensions, CR LF,
// trailer) is dropped. Feed it the body bytes as they come, in pieces of any
// size.
//
// Limits: a size line (with extensions) or a trailer line longer than
// kMaxLineBytes, or a chunk size that does not fit 60 bits, is an error.
// The chunk sizes themselves are not limited here: the payload streams
// through, and whoever buffers it bounds it.
class ChunkedDecoder {
 public:
  static constexpr size_t kMaxLineBytes = limits::kMaxChunkSizeLineBytes;

  struct Result {
    ParseStatus status;  // kDone once the last chunk and trailer are through
    size_t consumed;     // input bytes used; all of them unless kDone
  };

  void Reset() { *this = ChunkedDecoder(); }
  // Appends the payload found in `input` to `output` (which may be null to
  // discard it). After kDone or kError further input is not looked at.
  Result Decode(std::span<const uint8_t> input, ByteBuffer* output);

  bool Finished() const { return state_ == State::kDone; }
  bool Failed() const { return state_ == State::kError; }

 private:
  enum class State { kSizeLine, kData, kDataCr, kDataLf, kTrailerLine, kDone, kError };
  bool EndSizeLine();

  State state_ = State::kSizeLine;
  uint64_t remaining_ = 0;  // payload bytes left in the current chunk
  std::string line_;        // the size or trailer line gathered so far
};

}  // namespace velo
