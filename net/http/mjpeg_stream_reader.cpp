/*
 * Turns the raw bytes of one connection into events. Append buffers the bytes, and Next runs the
 * state machine from kHead through any number of kSkipBody and kHead passes to kStream, then kEnd
 * or kError. Interim heads and bodies that are not a 2xx are passed over. A 2xx head starts
 * streaming: its body, de-chunked when needed, goes in bounded pieces to the MultipartReader,
 * whose picture, drop and end results become events. Consumed input is marked by inputPos_ and
 * erased only at the next Append, so no input moves while Next runs.
 */
#include "net/http/mjpeg_stream_reader.h"

#include <algorithm>

namespace velo {

namespace {

// The de-chunked body goes to the multipart reader in pieces of at most this
// size, so that its buffer never holds more than one piece beyond its limits.
constexpr size_t kMaxPiece = 64 * 1024;

}  // namespace

// The multipart reader gets an empty boundary until a 2xx head supplies one.
void MjpegStreamReader::Reset() {
  state_ = State::kHead;
  error_ = Error::kNone;
  input_.Clear();
  inputPos_ = 0;
  head_ = ResponseHead();
  headScan_ = 0;
  interim_.Reset();
  skipMode_ = SkipMode::kCount;
  skipRemaining_ = 0;
  chunked_ = false;
  bodyEnded_ = false;
  chunks_.Reset();
  dechunked_.Clear();
  multipart_.Reset({});
}

bool MjpegStreamReader::Append(std::span<const uint8_t> bytes) {
  // Consumed bytes are removed first, so the limit below applies only to unparsed input.
  if (inputPos_ > 0) {
    input_.Erase(0, inputPos_);
    inputPos_ = 0;
  }
  // Subtracting from the limit instead of adding to the length keeps the comparison from
  // overflowing.
  if (bytes.size() > static_cast<size_t>(kMaxPendingBytes - input_.Length())) return false;
  return input_.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::span<const uint8_t> MjpegStreamReader::Pending() const {
  return {input_.Data() + inputPos_, static_cast<size_t>(input_.Length() - inputPos_)};
}

MjpegStreamReader::Event MjpegStreamReader::Fail(Error error) {
  // The error is sticky: every later Next returns the same error event.
  state_ = State::kError;
  error_ = error;
  return {EventKind::kError, MultipartReader::DropReason::kNone, error, {}};
}

MjpegStreamReader::Event MjpegStreamReader::ReadHead() {
  for (;;) {
    const std::span<const uint8_t> pending = Pending();
    // Only new bytes are scanned for the blank line, resuming at headScan_. Once the pending input
    // reaches the head limit, parsing is attempted anyway, so that an over-long head is reported
    // as an error.
    if (pending.size() < kMaxResponseHeadBytes && !FindBlankLine(pending, headScan_)) return {};
    switch (ParseResponseHead(pending, head_)) {
      case ParseStatus::kNeedMore:
        return {};
      case ParseStatus::kError:
        return Fail(Error::kBadHead);
      case ParseStatus::kDone:
        break;
    }
    // The head is consumed before the verdict, so that the next head starts at the front of the
    // pending input.
    Consume(head_.length);
    headScan_ = 0;
    switch (interim_.Take(head_.statusCode)) {
      case InterimResponses::Verdict::kDiscard:
        continue;  // 100 Continue and the like: the real head follows
      case InterimResponses::Verdict::kTooMany:
        return Fail(Error::kBadHead);
      case InterimResponses::Verdict::kFinal:
        break;
    }
    if (head_.statusCode >= 200 && head_.statusCode < 300) {
      state_ = State::kStream;
      chunked_ = head_.chunked;
      chunks_.Reset();
      multipart_.Reset(HeaderParameter(head_.contentType, "boundary"));
    } else {
      // Not the stream: its body is skipped, and a retried request may be
      // answered behind it on the same connection.
      state_ = State::kSkipBody;
      chunks_.Reset();
      // A 401 with Content-Length 20 skips exactly 20 bytes. A chunked body is decoded and
      // discarded, and chunked wins over a length. Without either, everything up to the close is
      // dropped.
      skipRemaining_ = head_.contentLength;
      skipMode_ = head_.chunked ? SkipMode::kChunked
                  : head_.contentLength >= 0 ? SkipMode::kCount
                                             : SkipMode::kUntilClose;
    }
    return {EventKind::kResponse, MultipartReader::DropReason::kNone, Error::kNone, {}};
  }
}

bool MjpegStreamReader::SkipBody() {
  const std::span<const uint8_t> pending = Pending();
  switch (skipMode_) {
    case SkipMode::kCount: {
      const size_t n = static_cast<size_t>(std::min<int64_t>(skipRemaining_, static_cast<int64_t>(pending.size())));
      Consume(n);
      skipRemaining_ -= static_cast<int64_t>(n);
      // A Content-Length of 0 finishes at once, even with nothing pending.
      return skipRemaining_ == 0;
    }
    case SkipMode::kChunked: {
      const ChunkedDecoder::Result result = chunks_.Decode(pending, nullptr);
      Consume(result.consumed);
      if (result.status == ParseStatus::kDone) return true;
      // A body we do not want, framed badly: it runs to the close instead.
      if (result.status == ParseStatus::kError) {
        skipMode_ = SkipMode::kUntilClose;
        // Nothing after a badly framed skipped body can be trusted, so the rest of the input is
        // dropped.
        Consume(Pending().size());
      }
      return false;
    }
    case SkipMode::kUntilClose:
      Consume(pending.size());
      return false;
  }
  return false;
}

MjpegStreamReader::Event MjpegStreamReader::Stream() {
  for (;;) {
    // The multipart reader is drained before more body is fed, so each Append adds at most one
    // piece to its buffer.
    const MultipartReader::Result result = multipart_.Next();
    switch (result.outcome) {
      case MultipartReader::Outcome::kPicture:
        return {EventKind::kPicture, MultipartReader::DropReason::kNone, Error::kNone, result.picture};
      case MultipartReader::Outcome::kDropped:
        return {EventKind::kPartDropped, result.reason, Error::kNone, {}};
      case MultipartReader::Outcome::kEnd:
        state_ = State::kEnd;
        return {EventKind::kEnd, MultipartReader::DropReason::kNone, Error::kNone, {}};
      case MultipartReader::Outcome::kNeedMore:
        break;
    }
    // What came before the end or a framing error is parsed first.
    if (chunks_.Failed()) return Fail(Error::kBadChunking);
    if (bodyEnded_) {
      state_ = State::kEnd;
      return {EventKind::kEnd, MultipartReader::DropReason::kNone, Error::kNone, {}};
    }
    const std::span<const uint8_t> pending = Pending();
    if (pending.empty()) return {};
    // With 200 KB pending, only the first 64 KB is passed on this round.
    const std::span<const uint8_t> piece = pending.first(std::min(pending.size(), kMaxPiece));
    std::span<const uint8_t> body = piece;
    if (chunked_) {
      // The output buffer is cleared for each piece, so that body holds only this piece's payload.
      dechunked_.Clear();
      const ChunkedDecoder::Result decoded = chunks_.Decode(piece, &dechunked_);
      Consume(decoded.consumed);
      // The end of the chunked body is acted on only after the multipart reader has returned
      // everything fed before it.
      bodyEnded_ = decoded.status == ParseStatus::kDone;
      body = dechunked_.View();
    } else {
      Consume(piece.size());
    }
    if (!multipart_.Append(body)) return Fail(Error::kOverflow);
  }
}

MjpegStreamReader::Event MjpegStreamReader::Next() {
  // Only a finished skipped body loops back here to read the next head. After kEnd or kError,
  // further input is dropped and the same event is returned again.
  for (;;) {
    switch (state_) {
      case State::kHead:
        return ReadHead();
      case State::kSkipBody:
        if (!SkipBody()) return {};
        state_ = State::kHead;
        continue;
      case State::kStream:
        return Stream();
      case State::kEnd:
        Consume(Pending().size());
        return {EventKind::kEnd, MultipartReader::DropReason::kNone, Error::kNone, {}};
      case State::kError:
        Consume(Pending().size());
        return {EventKind::kError, MultipartReader::DropReason::kNone, error_, {}};
    }
  }
}

}  // namespace velo
