// One connection's bytes as a whole: response heads, skipped bodies, chunked
// streams, in pieces of every size.

#include "net/http/mjpeg_stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/http/mjpeg_test_support.h"

namespace velo {
namespace {

using test::FakeJpeg;
using test::Part;
using Kind = MjpegStreamReader::EventKind;

// The chunked coding of `body`, cut into chunks of `chunk` bytes.
std::string Chunked(std::string_view body, size_t chunk, bool last = true) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t at = 0; at < body.size(); at += chunk) {
    const auto piece = body.substr(at, chunk);
    std::string size;
    // One hex digit per 4 bits, prepended so the most significant comes first: 333 becomes "14d";
    // the loop runs only for non-empty pieces, so a size line is never empty.
    for (size_t n = piece.size(); n > 0; n >>= 4) size.insert(size.begin(), kHex[n & 15]);
    out += size + "\r\n" + std::string(piece) + "\r\n";
  }
  // With last false there is no zero-size chunk, so the reader sees no end of the body and reports
  // no kEnd.
  if (last) out += "0\r\n\r\n";
  return out;
}

// Everything the reader reported for one byte string, compared whole against a case.
struct Seen {
  std::vector<Kind> kinds;  // kPicture and kPartDropped included
  // The status is read from Head() at its kResponse event, before later bytes bring another head.
  std::vector<int32_t> statuses;
  std::vector<std::string> pictures;
  MjpegStreamReader::Error error = MjpegStreamReader::Error::kNone;
};

// Feeds `step`-sized pieces and drains events after each until kNeedMore, stopping at the first
// kEnd or kError, so bytes after that are never appended.
Seen Read(std::string_view bytes, size_t step) {
  MjpegStreamReader reader;
  reader.Reset();
  Seen seen;
  for (size_t at = 0; at < bytes.size(); at += step) {
    const auto piece = bytes.substr(at, step);
    // Append must accept every piece; draining after each keeps the pending bytes small.
    EXPECT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()}));
    for (auto event = reader.Next(); event.kind != Kind::kNeedMore; event = reader.Next()) {
      seen.kinds.push_back(event.kind);
      if (event.kind == Kind::kResponse) seen.statuses.push_back(reader.Head().statusCode);
      if (event.kind == Kind::kPicture) {
        seen.pictures.emplace_back(reinterpret_cast<const char*>(event.picture.data()), event.picture.size());
      }
      if (event.kind == Kind::kEnd || event.kind == Kind::kError) {
        seen.error = event.error;
        return seen;
      }
    }
  }
  return seen;
}

const std::string kA = FakeJpeg(2000, 11);
const std::string kB = FakeJpeg(5000, 12);

TEST(MjpegStreamReaderTest, Connections) {
  const std::string multipart = Part("ffmpeg", kA) + Part("ffmpeg", kB) + "--ffmpeg\r\n";
  const std::string ffmpegHead =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Lower-case "Content-type" and a space before the boundary, both of which must still parse.
  const std::string plainHead = "HTTP/1.0 200 OK\r\nContent-type: multipart/x-mixed-replace; boundary=ffmpeg\r\n\r\n";
  // Content-Length 16 is the length of "401 Unauthorized", so the body is skipped exactly and the
  // next head starts right behind it.
  const std::string challenge =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 16\r\n\r\n"
      "401 Unauthorized";
  // `count` interim heads of the kinds a server sends.
  const auto interimRun = [](size_t count) {
    // The kinds cycle in order, so a count of 4 gives 100, 102, 103 and 100 again.
    const std::string kinds[] = {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 102 Processing\r\n\r\n",
                                 "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"};
    std::string run;
    for (size_t i = 0; i < count; ++i) run += kinds[i % 3];
    return run;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int32_t> statuses;
    std::vector<Kind> kinds;
    std::vector<std::string> pictures;
    MjpegStreamReader::Error error;
  };
  const Case cases[] = {
      {"chunked as ffmpeg sends it, chunks cut across part heads",
       ffmpegHead + Chunked(multipart, 333, false),
       {200},
       {Kind::kResponse, Kind::kPicture, Kind::kPicture},
       {kA, kB},
       MjpegStreamReader::Error::kNone},
      {"chunked, with the last chunk ending the stream",
       ffmpegHead + Chunked(multipart, 4096),
       {200},
       {Kind::kResponse, Kind::kPicture, Kind::kPicture, Kind::kEnd},
       {kA, kB},
       MjpegStreamReader::Error::kNone},
      {"not chunked", plainHead + multipart, {200}, {Kind::kResponse, Kind::kPicture, Kind::kPicture}, {kA, kB},
       MjpegStreamReader::Error::kNone},
      {"a 401 and its body, then the answer to the retry on the same connection",
       challenge + plainHead + multipart,
       {401, 200},
       {Kind::kResponse, Kind::kResponse, Kind::kPicture, Kind::kPicture},
       {kA, kB},
       MjpegStreamReader::Error::kNone},
      {"a chunked 401 body is skipped too",
       "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked("<html>no</html>", 4) + ffmpegHead +
           Chunked(multipart, 1000, false),
       {401, 200},
       {Kind::kResponse, Kind::kResponse, Kind::kPicture, Kind::kPicture},
       {kA, kB},
       MjpegStreamReader::Error::kNone},
      {"100 Continue is passed over", "HTTP/1.1 100 Continue\r\n\r\n" + plainHead + multipart, {200},
       {Kind::kResponse, Kind::kPicture, Kind::kPicture}, {kA, kB}, MjpegStreamReader::Error::kNone},
      {"as many interim heads as allowed are passed over", interimRun(InterimResponses::kMaxInterim) + plainHead +
       multipart, {200}, {Kind::kResponse, Kind::kPicture, Kind::kPicture}, {kA, kB},
       MjpegStreamReader::Error::kNone},
      {"one interim head more ends the connection", interimRun(InterimResponses::kMaxInterim + 1) + plainHead +
       multipart, {}, {Kind::kError}, {}, MjpegStreamReader::Error::kBadHead},
      {"interim heads before the 401 and before the retry's answer each count alone",
       interimRun(InterimResponses::kMaxInterim) + challenge + interimRun(InterimResponses::kMaxInterim) + plainHead +
           multipart,
       {401, 200},
       {Kind::kResponse, Kind::kResponse, Kind::kPicture, Kind::kPicture},
       {kA, kB},
       MjpegStreamReader::Error::kNone},
      // Nobody asked for an upgrade: the camera's 101 is its answer, and the
      // bytes behind it are not a stream.
      {"101 Switching Protocols is an answer, not an interim head",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" + plainHead + multipart, {101},
       {Kind::kResponse}, {}, MjpegStreamReader::Error::kNone},
      {"broken chunk framing ends the connection",
       ffmpegHead + Chunked(multipart.substr(0, 3000), 1000, false) + "zz\r\n",
       {200},
       {Kind::kResponse, Kind::kPicture, Kind::kError},
       {kA},
       MjpegStreamReader::Error::kBadChunking},
      {"not HTTP at all", "SOURCE / ICE/1.0\r\n\r\n", {}, {Kind::kError}, {}, MjpegStreamReader::Error::kBadHead},
  };
  // Every case is read whole and in steps of 1, 5 and 1460 bytes, and must give the same events
  // each way, so no result may depend on where a piece ends.
  for (const auto& c : cases) {
    for (const size_t step : {c.bytes.size(), size_t{1}, size_t{5}, size_t{1460}}) {
      SCOPED_TRACE(std::string(c.name) + ", in steps of " + std::to_string(step));
      const Seen seen = Read(c.bytes, step);
      EXPECT_EQ(seen.statuses, c.statuses);
      EXPECT_EQ(seen.kinds, c.kinds);
      EXPECT_EQ(seen.pictures, c.pictures);
      EXPECT_EQ(seen.error, c.error);
    }
  }
}

// Each filler line is 1012 bytes of an unfinished head; the reader must report kBadHead within 100
// lines, so its head limit lies below about 100 KB.
TEST(MjpegStreamReaderTest, EndlessHeadIsAnErrorNotGrowth) {
  MjpegStreamReader reader;
  const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
  std::string first = "HTTP/1.1 200 OK\r\n";
  ASSERT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(first.data()), first.size()}));
  // The loop starts only if a default Event's kind is kNeedMore.
  MjpegStreamReader::Event event;
  for (int i = 0; i < 100 && event.kind == Kind::kNeedMore; ++i) {
    ASSERT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()}));
    event = reader.Next();
  }
  EXPECT_EQ(event.kind, Kind::kError);
  EXPECT_EQ(event.error, MjpegStreamReader::Error::kBadHead);
}

TEST(MjpegStreamReaderTest, PendingBytesAreBounded) {
  // Only a caller that never asks for events can reach the limit.
  MjpegStreamReader reader;
  // Append refuses a block once it would not fit in the pending limit, so the count of accepted 64
  // KiB blocks is the limit divided by the block size.
  const std::string block(64 * 1024, 'x');
  int accepted = 0;
  while (accepted < 100 && reader.Append({reinterpret_cast<const uint8_t*>(block.data()), block.size()})) ++accepted;
  EXPECT_EQ(accepted, MjpegStreamReader::kMaxPendingBytes / static_cast<int32_t>(block.size()));
}

}  // namespace
}  // namespace velo
