#pragma once
// The body of a multipart/x-mixed-replace response, one JPEG picture per part
// (RFC 2046 section 5.1 framing, as MJPEG cameras and servers write it):
//
//   [preamble CR LF] "--" boundary CR LF          <- delimiter line
//   Content-Type: image/jpeg CR LF                <- part head, names in any case
//   Content-Length: L CR LF                       <- optional
//   CR LF
//   FF D8 ... FF D9                               <- the picture, L bytes
//   CR LF "--" boundary CR LF                     <- the next delimiter line
//   ...
//   CR LF "--" boundary "--"                      <- the closing delimiter
//
// A picture is accepted only when it starts with FF D8 and ends with FF D9.
// A part that gives a length is delivered as soon as its L bytes have come;
// the next delimiter line must then stand right behind them (after its
// CR LF), else the part is reported misframed once that is known. A part
// without a length is delivered when the next delimiter line comes. Anything
// else drops the part and the reader resynchronises on the next delimiter
// line, so a wrong Content-Length costs one picture, never the stream.
//
// Quirks accepted on purpose:
//  - no CR LF before the first delimiter line (ffmpeg's mpjpeg muxer);
//  - header names in any case ("Content-type", "Content-length": ffmpeg);
//  - a part without Content-Length: the picture runs to the next delimiter;
//  - a part without Content-Type is judged by its JPEG markers alone;
//  - an announced boundary that already begins with "--" matches delimiter
//    lines with and without a further "--" in front (cameras disagree);
//  - no boundary announced (ffmpeg without -content_type says
//    application/octet-stream): the first "--token" line gives it.
//
// Limits: a picture above kMaxPictureBytes, a part head above
// kMaxPartHeadBytes or a Content-Length that is not a plain number drops the
// part; bytes that cannot belong to a delimiter are discarded while searching.
// So the buffer stays below kMaxBufferedBytes as long as every Append is
// followed by Next until kNeedMore.
//
// Text parts (ReadTextParts, for camera event streams): a part is all the
// text between two delimiter lines, its head included, since cameras differ in
// whether they write a head at all; nothing is checked but its size, and a
// part above the given limit is dropped as kTooLarge.
//
// Pure object over byte spans: no socket, clock or log. Owned and used by one
// thread (the MJPEG client's worker).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/limits.h"

namespace velo {

class MultipartReader {
 public:
  static constexpr int32_t kMaxPictureBytes = limits::kMaxMultipartPictureBytes;
  static constexpr int32_t kMaxPartHeadBytes = limits::kMaxPartHeadBytes;
  static constexpr size_t kMaxBoundaryLength = limits::kMaxBoundaryLength;
  static constexpr int32_t kMaxBufferedBytes = kMaxPictureBytes + 256 * 1024;

  enum class Outcome {
    kNeedMore,  // nothing more can be decided until more bytes come
    kPicture,   // picture holds an accepted JPEG picture (with text parts: the part's text)
    kDropped,   // a part was dropped; reason() says why
    kEnd,       // the closing delimiter: nothing follows
  };
  enum class DropReason {
    kNone,
    kNotJpeg,       // the bytes lack FF D8 at the start or FF D9 at the end
    kMisframed,     // the next delimiter line is not where the length says
    kNotAnImage,    // the part's Content-Type is not a JPEG picture
    kBadLength,     // Content-Length is not a plain decimal number
    kTooLarge,      // the picture would pass kMaxPictureBytes
    kHeadTooLong,   // the part head did not end within kMaxPartHeadBytes
  };
  struct Result {
    Outcome outcome = Outcome::kNeedMore;
    DropReason reason = DropReason::kNone;
    // With kPicture: the picture bytes, valid until the next Append or Reset.
    std::span<const uint8_t> picture;
  };

  // An empty boundary is learned from the first delimiter-like line.
  explicit MultipartReader(std::string_view boundary = {});

  // From now on (Reset keeps it) parts are taken as text of at most
  // `maxPartBytes` (up to kMaxPictureBytes) instead of as JPEG pictures.
  void ReadTextParts(int32_t maxPartBytes);

  // A new body: the buffer is emptied and the boundary replaced.
  void Reset(std::string_view boundary);
  // Adds body bytes. False (and nothing added) when the buffer would pass
  // kMaxBufferedBytes, which happens only when Next is not called in between.
  bool Append(std::span<const uint8_t> bytes);
  // The next thing the buffered bytes decide.
  Result Next();

  const std::string& Boundary() const { return boundary_; }
  int32_t Buffered() const { return buffer_.Length() - pos_; }

 private:
  // kAfterSizedPicture: a sized picture was delivered; its bytes stay
  // buffered (pos_ at its start) until the delimiter behind it is checked.
  enum class State { kSeekDelimiter, kPartHead, kSizedPicture, kAfterSizedPicture, kDelimitedPicture, kEnd };

  // A delimiter line found in the buffer.
  struct Delimiter {
    enum Kind { kNone, kIncomplete, kOpen, kClose } kind = kNone;
    int32_t at = 0;       // where its "--" starts (kIncomplete: resume here)
    int32_t lineEnd = 0;  // kOpen: the byte after its LF
  };

  Delimiter FindDelimiter(int32_t from) const;
  Delimiter MatchDelimiterAt(int32_t at) const;
  bool AtLineStart(int32_t at) const;
  // Learns the boundary from a "--token" line; false while none is complete.
  bool LearnBoundary();
  void SetBoundary(std::string_view boundary);
  Result SeekDelimiter();
  Result ParsePartHead();
  Result SizedPicture();
  Result AfterSizedPicture();
  Result DelimitedPicture();
  Result Drop(DropReason reason);
  Result Accept(int32_t begin, int32_t end, int32_t delimiterAt);
  std::span<const uint8_t> Bytes(int32_t from, int32_t to) const;
  std::string_view Text(int32_t from, int32_t to) const;

  State state_ = State::kSeekDelimiter;
  bool textParts_ = false;
  int32_t maxPartBytes_ = kMaxPictureBytes;
  std::string boundary_;
  std::string delimiters_[2];  // "--" boundary, and the boundary alone if it starts with "--"
  int32_t maxDelimiter_ = 0;
  ByteBuffer buffer_;
  // The earliest byte still needed; the byte before it is kept as well, so
  // that a delimiter found at pos_ can be checked for standing at a line start.
  int32_t pos_ = 0;
  bool bodyStart_ = true;   // buffer_[0] is the body's first byte
  int32_t scanFrom_ = 0;    // where the search for a delimiter or a blank line resumes
  int64_t partLength_ = -1;  // the part's Content-Length, -1 when not given
};

}  // namespace velo
