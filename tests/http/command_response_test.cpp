// The command channel's texts: the GET it sends, and where a response ends on
// a connection that stays open.

#include <gtest/gtest.h>

#include <string>

#include "net/http/command_response.h"

namespace velo {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(CommandRequestTextTest, PageTextsCannotAddHeaderLines) {
  struct Case {
    const char* host;
    uint16_t port;
    const char* path;
    const char* auth;
    const char* expected;
  };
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
    EXPECT_NE(text.find(std::string(c.auth) + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4) << "one blank line, at the end";
    EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);
  }
}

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
        for (size_t i = 0; i < c.bytes.size() && result == CommandResponseReader::Result::kNeedMore; ++i) {
          result = reader.Append(Bytes(c.bytes.substr(i, 1)));
        }
      } else {
        result = reader.Append(Bytes(c.bytes));
      }
      if (c.closeAfter && result == CommandResponseReader::Result::kNeedMore) result = reader.Close();
      EXPECT_EQ(result, c.result);
      if (c.result == CommandResponseReader::Result::kDone) {
        EXPECT_EQ(reader.Head().statusCode, c.status);
        EXPECT_NE(reader.Text().find(c.text), std::string::npos) << reader.Text();
        EXPECT_EQ(reader.Text().find("EXTRA"), std::string::npos);
      }
    }
  }
}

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
    const std::string piece = c.chunked ? "10000\r\n" + chunk + "\r\n" : chunk;
    for (int i = 0; i < 100 && result == CommandResponseReader::Result::kNeedMore; ++i) {
      result = reader.Append(Bytes(piece));
    }
    EXPECT_EQ(result, CommandResponseReader::Result::kError);
    EXPECT_LE(reader.Text().size(), CommandResponseReader::kMaxResponseBytes);
  }
  // A head that never ends is refused as well.
  CommandResponseReader reader;
  CommandResponseReader::Result result = reader.Append(Bytes("HTTP/1.1 200 OK\r\n"));
  for (int i = 0; i < 100 && result == CommandResponseReader::Result::kNeedMore; ++i) {
    result = reader.Append(Bytes("X-Long: " + std::string(1000, 'y') + "\r\n"));
  }
  EXPECT_EQ(result, CommandResponseReader::Result::kError);
}

}  // namespace
}  // namespace velo
