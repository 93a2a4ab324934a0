// Response heads and chunked bodies as real MJPEG servers write them.

#include "net/http/http_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velo {
namespace {

// Views the text's characters as bytes without copying, so the span borrows the text's storage;
// every call here uses it within the same full expression, while the text is still alive.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Each head must parse to kDone with its fields, and every shorter prefix of it must ask for more;
// a contentLength of -1 stands for a length that is absent or not a valid number.
TEST(ResponseHeadTest, HeadsOfRealServers) {
  struct Case {
    const char* name;
    std::string text;
    int32_t status;
    int64_t contentLength;
    bool chunked;
    const char* contentType;
  };
  const Case cases[] = {
      // ffmpeg -f mpjpeg -listen 1: chunked even for an HTTP/1.0 request.
      {"ffmpeg", "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n",
       200, -1, true, "multipart/x-mixed-replace;boundary=ffmpeg"},
      // VLC: "Content-type" with a lower-case t.
      {"vlc", "HTTP/1.0 200 OK\r\nContent-type: multipart/x-mixed-replace; boundary=7b3cc56e5f51db803f790dad720ed50a\r\n"
              "Cache-Control: no-cache\r\n\r\n",
       200, -1, false, "multipart/x-mixed-replace; boundary=7b3cc56e5f51db803f790dad720ed50a"},
      {"lighttpd 401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 351\r\nContent-Type: text/html\r\n\r\n", 401, 351,
       false, "text/html"},
      {"bare LF lines", "HTTP/1.0 404 Not Found\ncontent-length:0\n\n", 404, 0, false, ""},
      {"RTSP-style status", "RTSP/1.0 200 OK\r\n\r\n", 200, -1, false, ""},
      {"tab after version", "HTTP/1.1\t503 Busy\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n", 503, -1, true, ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 200, -1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseHead head;
    // A failed ASSERT returns from the whole test, so the remaining cases are not run either.
    ASSERT_EQ(ParseResponseHead(Bytes(c.text), head), ParseStatus::kDone);
    EXPECT_EQ(head.statusCode, c.status);
    // The head's length must equal the whole text, so it counts every byte up to and including the
    // blank line that ends it.
    EXPECT_EQ(head.length, c.text.size());
    EXPECT_EQ(head.contentLength, c.contentLength);
    EXPECT_EQ(head.chunked, c.chunked);
    EXPECT_EQ(head.contentType, c.contentType);
    // Every shorter prefix needs more data rather than failing.
    for (size_t n = 0; n < c.text.size(); ++n) {
      ResponseHead partial;
      ASSERT_EQ(ParseResponseHead(Bytes(std::string_view(c.text).substr(0, n)), partial), ParseStatus::kNeedMore)
          << n;
    }
  }
}

TEST(ResponseHeadTest, MalformedAndEndlessHeadsAreErrors) {
  ResponseHead head;
  // The four inputs are an unknown protocol name, a missing status, a two-digit status and a
  // four-digit status.
  EXPECT_EQ(ParseResponseHead(Bytes("ICY 200 OK\r\n\r\n"), head), ParseStatus::kError);
  EXPECT_EQ(ParseResponseHead(Bytes("HTTP/1.1 OK\r\n\r\n"), head), ParseStatus::kError);
  EXPECT_EQ(ParseResponseHead(Bytes("HTTP/1.1 20\r\n\r\n"), head), ParseStatus::kError);
  EXPECT_EQ(ParseResponseHead(Bytes("HTTP/1.1 2000 OK\r\n\r\n"), head), ParseStatus::kError);

  // A head that never ends: more data is asked for until the limit, then it
  // is refused.
  std::string endless = "HTTP/1.1 200 OK\r\n";
  while (endless.size() < kMaxResponseHeadBytes - 20) endless += "X-Padding: 0123456789\r\n";
  // The loop above stops once the text is within 20 bytes of kMaxResponseHeadBytes, and it still
  // has no blank line, so more data is asked for.
  EXPECT_EQ(ParseResponseHead(Bytes(endless), head), ParseStatus::kNeedMore);
  while (endless.size() < kMaxResponseHeadBytes + 100) endless += "X-Padding: 0123456789\r\n";
  // Now the text runs at least 100 bytes past the limit, so it is refused.
  EXPECT_EQ(ParseResponseHead(Bytes(endless), head), ParseStatus::kError);
  // Adding the blank line does not help: the bound applies to the head's length, not only to a
  // head that never ends.
  EXPECT_EQ(ParseResponseHead(Bytes(endless + "\r\n"), head), ParseStatus::kError);
}

TEST(ResponseHeadTest, ChallengesAreKeptInOrderWithinBounds) {
  const std::string sha = "Digest realm=\"velo\", charset=\"UTF-8\", algorithm=SHA-256, nonce=\"a:1\", qop=\"auth\"";
  const std::string md5 = "Digest realm=\"velo\", algorithm=MD5, nonce=\"b:2\", qop=\"auth\"";
  // The realm alone is kMaxChallengeBytes long, so this offer is over the byte bound however the
  // bound counts the quotes and the scheme.
  const std::string huge = "Digest realm=\"" + std::string(limits::kMaxChallengeBytes, 'r') + "\"";
  std::string many;
  // Four more Basic lines than kMaxChallengeHeaders; only the first kMaxChallengeHeaders lines are
  // expected to be kept.
  for (size_t i = 0; i < limits::kMaxChallengeHeaders + 4; ++i) many += "WWW-Authenticate: Basic realm=\"cam\"\r\n";
  const struct {
    const char* name;
    std::string headers;
    std::vector<std::string> kept;
  } cases[] = {
      {"every line in order, without the name", "WWW-Authenticate: " + sha + "\r\nwww-authenticate:  " + md5 + "\r\n",
       {sha, md5}},
      {"none", "Content-Length: 0\r\n", {}},
      // An over-long offer is dropped, not the sensible ones around it.
      {"byte bound", "WWW-Authenticate: " + huge + "\r\nWWW-Authenticate: " + md5 + "\r\n", {md5}},
      {"count bound", many, std::vector<std::string>(limits::kMaxChallengeHeaders, "Basic realm=\"cam\"")},
  };
  for (const auto& c : cases) {
    ResponseHead head;
    // Each case's header lines are wrapped in a 401 status line and the blank line that ends the
    // head.
    ASSERT_EQ(ParseResponseHead(Bytes("HTTP/1.1 401 Unauthorized\r\n" + c.headers + "\r\n"), head),
              ParseStatus::kDone)
        << c.name;
    EXPECT_EQ(head.challenges, c.kept) << c.name;
  }
}

// `from` is both input and output: where the search starts, and afterwards either where the blank
// line was found or where a later search should resume.
TEST(FindBlankLineTest, FoundOnlyWhenCompleteAndResumedWhereUndecided) {
  const struct {
    const char* text;
    size_t from;
    bool found;
    size_t next;  // `from` afterwards
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nbody", 0, true, 17},
      {"a\n\nb", 0, true, 2},
      {"a\r\nb\r\n", 0, false, 5},      // the last LF: the next byte decides
      {"a\r\nb\r\n\r", 0, false, 5},   // CR behind it: still undecided
      {"a\r\nb\r\nc", 0, false, 7},     // no blank line anywhere: resume at the end
      {"a\n\nb\n\n", 3, true, 5},       // a search resumed behind an earlier one
  };
  for (const auto& c : cases) {
    // In "a\n\nb", `from` becomes 2, the second LF; in the first case it becomes 17, the CR that
    // starts the blank line.
    size_t from = c.from;
    EXPECT_EQ(FindBlankLine(Bytes(c.text), from), c.found) << c.text;
    EXPECT_EQ(from, c.next) << c.text;
  }
}

// The parameter name is matched ignoring case, and quotes are removed while the ';' and space
// inside them are kept; a value that is empty or missing gives "", and an unterminated quote gives
// the rest of the value.
TEST(HeaderParameterTest, BoundaryForms) {
  const struct {
    const char* value;
    const char* boundary;
  } cases[] = {
      {"multipart/x-mixed-replace;boundary=ffmpeg", "ffmpeg"},
      {"multipart/x-mixed-replace; boundary=myboundary", "myboundary"},
      {"multipart/x-mixed-replace; BOUNDARY=\"a b;c\"", "a b;c"},
      {"multipart/x-mixed-replace; charset=x; boundary=--cam", "--cam"},
      {"multipart/x-mixed-replace", ""},
      {"multipart/x-mixed-replace; boundary=", ""},
      {"multipart/x-mixed-replace; boundary=\"unterminated", "unterminated"},
      {"image/jpeg", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderParameter(c.value, "boundary"), c.boundary) << c.value;
  }
  // The same lookup also reads the comma-separated parameters of a Digest challenge.
  EXPECT_EQ(HeaderParameter("Digest realm=\"r\", algorithm=MD5, nonce=\"n:1\"", "algorithm"), "MD5");
}

// Decodes `body` fed in pieces of `step` bytes.
struct Dechunked {
  // Status of the last piece fed; it stays kNeedMore if the body is empty.
  ParseStatus status = ParseStatus::kNeedMore;
  std::string payload;
  size_t consumed = 0;
};
// Each piece is offered once and never offered again, so on kNeedMore the decoder itself must keep
// any partial size line or chunk.
Dechunked Dechunk(std::string_view body, size_t step) {
  ChunkedDecoder decoder;
  ByteBuffer out;
  Dechunked result;
  for (size_t at = 0; at < body.size(); at += step) {
    const auto piece = body.substr(at, step);
    const auto r = decoder.Decode(Bytes(piece), &out);
    result.status = r.status;
    result.consumed += r.consumed;
    // Feeding stops at the first kDone or kError; the payload is whatever reached `out` up to that
    // point.
    if (r.status != ParseStatus::kNeedMore) break;
  }
  result.payload.assign(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Length()));
  return result;
}

TEST(ChunkedDecoderTest, FramingCases) {
  struct Case {
    const char* name;
    std::string body;
    ParseStatus status;
    const char* payload;
  };
  const Case cases[] = {
      {"two chunks and the end", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", ParseStatus::kDone, "hello world"},
      {"hex in both cases", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", ParseStatus::kDone,
       "0123456789abcdefghij"},
      {"extensions and trailer", "3;name=value\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n", ParseStatus::kDone, "abc"},
      {"bare LF", "3\nabc\n0\n\n", ParseStatus::kDone, "abc"},
      {"payload holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", ParseStatus::kDone, "\r\n\r\n"},
      {"no end yet", "3\r\nabc\r\n2\r\nde", ParseStatus::kNeedMore, "abcde"},
      {"size that overflows", "FFFFFFFFFFFFFFFFFF\r\n", ParseStatus::kError, ""},
      {"no size", "\r\nabc\r\n", ParseStatus::kError, ""},
      {"not hex", "zz\r\n", ParseStatus::kError, ""},
      {"garbage behind the size", "3 x\r\nabc\r\n", ParseStatus::kError, ""},
      {"payload longer than its size", "3\r\nabcd\r\n", ParseStatus::kError, "abc"},
  };
  for (const auto& c : cases) {
    // Each body is fed whole, byte by byte and in 3-byte pieces, and all three ways must give the
    // same status and payload.
    for (const size_t step : {c.body.size(), size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + " in steps of " + std::to_string(step));
      const Dechunked result = Dechunk(c.body, step);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.payload, c.payload);
      // Consumed is checked only on kDone, because none of these bodies has bytes after its last
      // chunk.
      if (c.status == ParseStatus::kDone) {
        EXPECT_EQ(result.consumed, c.body.size());
      }
    }
  }
}

// The size line "5;" plus kMaxLineBytes + 10 extension bytes is refused even when it arrives in
// 100-byte pieces.
TEST(ChunkedDecoderTest, LongSizeLineIsRefusedAndNothingFollowsAnError) {
  std::string body = "5;";
  body.append(ChunkedDecoder::kMaxLineBytes + 10, 'x');
  EXPECT_EQ(Dechunk(body, 100).status, ParseStatus::kError);

  ChunkedDecoder decoder;
  ByteBuffer out;
  // "q" is not hex, so this fails; the decoder then stays failed, and a valid chunk is refused and
  // writes nothing to `out`.
  EXPECT_EQ(decoder.Decode(Bytes("q\r\n"), &out).status, ParseStatus::kError);
  EXPECT_TRUE(decoder.Failed());
  EXPECT_EQ(decoder.Decode(Bytes("3\r\nabc\r\n"), &out).status, ParseStatus::kError);
  EXPECT_EQ(out.Length(), 0);
}

TEST(ChunkedDecoderTest, DataStopsAtTheLastChunk) {
  ChunkedDecoder decoder;
  ByteBuffer out;
  // After the last chunk comes the start of the next response, which the decoder must not take.
  const std::string body = "2\r\nok\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n";
  const auto result = decoder.Decode(Bytes(body), &out);
  EXPECT_EQ(result.status, ParseStatus::kDone);
  // Consumed is 12: "2\r\n" (3) + "ok\r\n" (4) + "0\r\n" (3) + "\r\n" (2), which is exactly where
  // "HTTP" begins.
  EXPECT_EQ(result.consumed, body.find("HTTP"));
  EXPECT_TRUE(decoder.Finished());
}

}  // namespace
}  // namespace velo
