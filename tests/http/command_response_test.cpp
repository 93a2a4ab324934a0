// The command channel's texts: the GET it sends, and where a response ends on
// a connection that stays open.

#include <gtest/gtest.h>

#include <string>

#include "net/http/command_response.h"

namespace velo {
namespace {

// Views the string's characters as bytes without copying, so the span is good only while the
// string lives; the temporary strings passed at the call sites below last until Append returns.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Each case checks the request head. It must start with the expected request and Host lines and
// carry the auth text as its last header. It must end in exactly one blank line and hold no line
// that begins with X-Evil, whatever CR or LF the host or path contain.
TEST(CommandRequestTextTest, PageTextsCannotAddHeaderLines) {
  struct Case {
    const char* host;
    uint16_t port;
    const char* path;
    const char* auth;
    const char* expected;
  };
  // In the expected texts, port 80 is left out of Host while 8080 is kept, and a path without a
  // leading slash gets one. The path's space, CR and LF become %20, %0D and %0A, while the host's
  // CR LF bytes are dropped so the rest of it stays on the Host line.
  const Case cases[] = {
      {"cam", 80, "/cgi-bin/com/ptz.cgi?a=1,2&b=3", "",
       "GET /cgi-bin/com/ptz.cgi?a=1,2&b=3 HTTP/1.1\r\nHost: cam\r\n"},
      {"cam", 8080, "x", "Authorization: Basic dTpw\r\n",
       "GET /x HTTP/1.1\r\nHost: cam:8080\r\n"},
      {"cam\r\nX-Evil: 1", 80, "/a b\r\nX-Evil: 2", "",
       "GET /a%20b%0D%0AX-Evil:%202 HTTP/1.1\r\nHost: camX-Evil: 1\r\n"},
  };
  for (const Case& c : cases) {
    const std::string text = CommandRequestText(c.host, c.port, c.path, c.auth);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.rfind(c.expected, 0), 0u);
    // With auth text given, that text plus CR LF can only match where the blank line follows it,
    // so the auth line must come last; with no auth text this asks only for one CR LF.
    EXPECT_NE(text.find(std::string(c.auth) + "\r\n"), std::string::npos);
    // find returns the first blank line, so finding it four bytes from the end means there is no
    // earlier one and nothing behind it.
    EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4) << "one blank line, at the end";
    EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);
  }
}

// Text() is checked by substring; a chunked body must come out behind its head with the chunk
// sizes and their CR LFs removed, as "chunked\r\n\r\nabcde" shows for chunks of 3 and 2 bytes.
TEST(CommandResponseReaderTest, FindsTheEndOfEachFraming) {
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfter;
    CommandResponseReader::Result result;
    int status;
    const char* text;
  };
  const std::string head200 = "HTTP/1.1 200 OK\r\n";
  // "closed before anything" expects kNeedMore from Close rather than kError, unlike "length cut
  // by close", where only 3 of the 9 announced bytes came before the close.
  const Case cases[] = {
      {"length", head200 + "Content-Length: 3\r\n\r\nabcEXTRA", false, CommandResponseReader::Result::kDone, 200,
       "Content-Length: 3\r\n\r\nabc"},
      {"length cut by close", head200 + "Content-Length: 9\r\n\r\nabc", true, CommandResponseReader::Result::kError,
       0, ""},
      {"chunked", head200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false,
       CommandResponseReader::Result::kDone, 200, "chunked\r\n\r\nabcde"},
      {"chunked waits for the last chunk", head200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false,
       CommandResponseReader::Result::kNeedMore, 200, ""},
      {"to the close", head200 + "\r\nall of it", true, CommandResponseReader::Result::kDone, 200, "\r\nall of it"},
      {"no body", "HTTP/1.1 204 No Content\r\n\r\n", false, CommandResponseReader::Result::kDone, 204, "204"},
      {"401 with body", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno", false,
       CommandResponseReader::Result::kDone, 401, "\r\n\r\nno"},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, CommandResponseReader::Result::kError, 0, ""},
      {"closed before anything", "", true, CommandResponseReader::Result::kNeedMore, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and one byte at a time.
    for (const bool bytewise : {false, true}) {
      CommandResponseReader reader;
      CommandResponseReader::Result result = CommandResponseReader::Result::kNeedMore;
      if (bytewise) {
        // Feeding stops once the result leaves kNeedMore, so in this mode the bytes behind the end
        // ("EXTRA") are never offered; in whole mode they arrive in the same piece and the reader
        // must stop at the framing by itself.
        for (size_t i = 0; i < c.bytes.size() && result == CommandResponseReader::Result::kNeedMore; ++i) {
          result = reader.Append(Bytes(c.bytes.substr(i, 1)));
        }
      } else {
        result = reader.Append(Bytes(c.bytes));
      }
      // Close is only called on a reader still waiting, as a peer ending the connection after the
      // last byte would cause; a finished or failed reader is left as it is.
      if (c.closeAfter && result == CommandResponseReader::Result::kNeedMore) result = reader.Close();
      EXPECT_EQ(result, c.result);
      // Head() and Text() are read only once the reader reports kDone.
      if (c.result == CommandResponseReader::Result::kDone) {
        EXPECT_EQ(reader.Head().statusCode, c.status);
        EXPECT_NE(reader.Text().find(c.text), std::string::npos) << reader.Text();
        // Checked in both modes, so bytes past a Content-Length end never enter Text().
        EXPECT_EQ(reader.Text().find("EXTRA"), std::string::npos);
      }
    }
  }
}

// Interim answers (RFC 9110 section 15.2) are passed over: the final status
// is the request's, and the final answer's bytes are not left behind for the
// next request on the kept connection. 101 is no interim answer.
TEST(CommandResponseReaderTest, InterimAnswersArePassedOverWithinTheBound) {
  // Content-Length 9 counts "answer a\n": six letters, a space, "a" and the line feed.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nanswer a\n";
  // Repeats one head count times, to build runs of interim answers of a chosen length.
  const auto run = [](const std::string& head, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += head;
    return text;
  };
  const std::string hundred = "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    CommandResponseReader::Result result;
    int status;
    std::string text;  // Text() whole
  };
  // Text() must equal only the final answer. Interim heads, even with bare line feeds or header
  // lines, are not in it, and a chunked body is decoded behind its head. After a 101 the following
  // 200 is left out.
  const Case cases[] = {
      {"100 Continue, then the answer", hundred + answer, CommandResponseReader::Result::kDone, 200, answer},
      {"102 with a header line, bare line feeds", "HTTP/1.1 102 Processing\nX-Step: 1\n\n" + answer,
       CommandResponseReader::Result::kDone, 200, answer},
      {"103 Early Hints before a chunked answer",
       "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       CommandResponseReader::Result::kDone, 200, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nabc"},
      {"100 Continue, then a 401", hundred + "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n",
       CommandResponseReader::Result::kDone, 401, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
      {"as many as allowed", run(hundred, InterimResponses::kMaxInterim) + answer,
       CommandResponseReader::Result::kDone, 200, answer},
      {"one more than allowed", run(hundred, InterimResponses::kMaxInterim + 1) + answer,
       CommandResponseReader::Result::kError, 0, ""},
      {"only interim answers so far", run(hundred, 3), CommandResponseReader::Result::kNeedMore, 0, ""},
      {"101 Switching Protocols ends the exchange",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n" + answer, CommandResponseReader::Result::kDone,
       101, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 7 bytes cut heads at places unrelated to their line ends, while whole and bytewise
    // feeding cover the two extremes.
    for (const size_t step : {c.bytes.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE("in steps of " + std::to_string(step));
      CommandResponseReader reader;
      CommandResponseReader::Result result = CommandResponseReader::Result::kNeedMore;
      // The last piece may be shorter, since substr stops at the end of the text.
      for (size_t at = 0; at < c.bytes.size() && result == CommandResponseReader::Result::kNeedMore; at += step) {
        result = reader.Append(Bytes(c.bytes.substr(at, step)));
      }
      EXPECT_EQ(result, c.result);
      if (result != CommandResponseReader::Result::kDone) continue;
      EXPECT_EQ(reader.Head().statusCode, c.status);
      EXPECT_EQ(reader.Text(), c.text);
    }
  }
  // Interim answers alone count as an answer begun: a kept connection closed
  // behind them is not one the camera had given up before the request.
  CommandResponseReader reader;
  // A fresh reader reports false, and a lone 100 head turns it true even though the result is
  // still kNeedMore.
  EXPECT_FALSE(reader.Received());
  EXPECT_EQ(reader.Append(Bytes(hundred)), CommandResponseReader::Result::kNeedMore);
  EXPECT_TRUE(reader.Received());
}

// Each case is fed up to 100 pieces of 64 KiB, 6,553,600 bytes in all, and must have failed by
// then, with Text() never larger than kMaxResponseBytes.
TEST(CommandResponseReaderTest, ResponsesBeyondTheLimitAreRefused) {
  const std::string chunk(64 * 1024, 'x');
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"announced too long", "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", false},
      {"endless to the close", "HTTP/1.1 200 OK\r\n\r\n", false},
      {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandResponseReader reader;
    CommandResponseReader::Result result = reader.Append(Bytes(c.head));
    // The chunk size line "10000" is hexadecimal for 65536, the 64 * 1024 bytes of chunk, so each
    // piece is one well-formed chunk.
    const std::string piece = c.chunked ? "10000\r\n" + chunk + "\r\n" : chunk;
    // A reader that refuses the announced length at the head already leaves the loop without a
    // single piece.
    for (int i = 0; i < 100 && result == CommandResponseReader::Result::kNeedMore; ++i) {
      result = reader.Append(Bytes(piece));
    }
    EXPECT_EQ(result, CommandResponseReader::Result::kError);
    EXPECT_LE(reader.Text().size(), CommandResponseReader::kMaxResponseBytes);
  }
  // A head that never ends is refused as well.
  CommandResponseReader reader;
  // Each X-Long line is 1010 bytes ("X-Long: ", 1000 letters and CR LF), so 100 of them make a
  // head of about 101,000 bytes, which must be refused.
  CommandResponseReader::Result result = reader.Append(Bytes("HTTP/1.1 200 OK\r\n"));
  for (int i = 0; i < 100 && result == CommandResponseReader::Result::kNeedMore; ++i) {
    result = reader.Append(Bytes("X-Long: " + std::string(1000, 'y') + "\r\n"));
  }
  EXPECT_EQ(result, CommandResponseReader::Result::kError);
}

}  // namespace
}  // namespace velo
