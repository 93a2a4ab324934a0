// The multipart body of an MJPEG stream, fed whole, byte by byte and in odd
// pieces: each way must find the same pictures and drop the same parts.

#include "net/http/multipart_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/http/mjpeg_test_support.h"

namespace velo {
namespace {

using test::FakeJpeg;
using test::Part;
using Reason = MultipartReader::DropReason;

// One run's outcomes in the order the reader gave them: picture or text-part bytes, drop reasons,
// whether an end outcome came, and the largest Buffered() seen after any piece had been appended
// and drained.
struct Parsed {
  std::vector<std::string> pictures;
  std::vector<Reason> drops;
  bool ended = false;
  int32_t maxBuffered = 0;
};

// maxTextPart > 0 reads text parts of at most that size instead of pictures.
Parsed ParseInSteps(std::string_view boundary, std::string_view body, size_t step, int32_t maxTextPart = 0) {
  // With maxTextPart at 0 the reader is left in picture mode, so whatever text parts it yields
  // also land in Parsed::pictures.
  MultipartReader reader(boundary);
  if (maxTextPart > 0) reader.ReadTextParts(maxTextPart);
  Parsed parsed;
  // The loop stops at the end of the body or after the first end outcome, so bytes after a closing
  // delimiter are never appended. substr clamps at the end, so a 20-byte body in steps of 7 goes
  // in as pieces of 7, 7 and 6 bytes, and a step equal to the body size feeds it whole.
  for (size_t at = 0; at < body.size() && !parsed.ended; at += step) {
    const auto piece = body.substr(at, step);
    EXPECT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()}));
    // Every ready result is drained before the next piece is appended, because a single append can
    // complete several parts. kNeedMore alone ends the drain.
    for (;;) {
      const auto result = reader.Next();
      if (result.outcome == MultipartReader::Outcome::kNeedMore) break;
      if (result.outcome == MultipartReader::Outcome::kPicture) {
        // The picture's bytes are copied into a string at once, so the comparisons later do not
        // depend on the reader's span.
        parsed.pictures.emplace_back(reinterpret_cast<const char*>(result.picture.data()), result.picture.size());
      } else if (result.outcome == MultipartReader::Outcome::kDropped) {
        parsed.drops.push_back(result.reason);
      } else {
        parsed.ended = true;
        break;
      }
    }
    // Measured after the drain, so this is what the reader keeps between appends, not the peak
    // inside a single append.
    parsed.maxBuffered = std::max(parsed.maxBuffered, reader.Buffered());
  }
  return parsed;
}

// Three different fake pictures. The cases use their size() values and never assume a length.
const std::string kA = FakeJpeg(300, 1);
const std::string kB = FakeJpeg(1000, 2);
const std::string kC = FakeJpeg(77, 3);

// Each row reads one body from the server styles its name describes, and must give the same
// pictures, the same ordered drops and the same end state however the body is cut into pieces.
TEST(MultipartReaderTest, StreamsAsServersWriteThem) {
  struct Case {
    const char* name;
    const char* boundary;  // announced in the response ("" none)
    std::string body;
    std::vector<std::string> pictures;
    std::vector<Reason> drops;
    // True only where the body closes with a delimiter that ends in two extra dashes.
    bool ended;
  };
  // Header text spelled as that server writes it. Each part appends its own picture's length and
  // the blank line.
  const std::string ffmpegHead = "Content-type: image/jpeg\r\nContent-length: ";
  const Case cases[] = {
      {"ffmpeg: no CR LF before the first delimiter, lower-case names",
       "ffmpeg",
       "--ffmpeg\r\n" + ffmpegHead + std::to_string(kA.size()) + "\r\n\r\n" + kA + "\r\n--ffmpeg\r\n" + ffmpegHead +
           std::to_string(kB.size()) + "\r\n\r\n" + kB + "\r\n--ffmpeg\r\n",
       {kA, kB},
       {},
       false},
      {"camera: CR LF first, a closing delimiter at the end",
       "myboundary",
       "\r\n" + Part("myboundary", kA) + Part("myboundary", kB) + Part("myboundary", kC) + "--myboundary--\r\n",
       {kA, kB, kC},
       {},
       true},
      {"a Content-Length one byte short is skipped and the next part found",
       "b",
       Part("b", kA) + Part("b", kB, "image/jpeg", std::to_string(kB.size() - 1)) + Part("b", kC) + "--b\r\n",
       {kA, kC},
       {Reason::kNotJpeg},
       false},
      {"a Content-Length one byte long is skipped too",
       "b",
       Part("b", kA, "image/jpeg", std::to_string(kA.size() + 1)) + Part("b", kB) + "--b\r\n",
       {kB},
       {Reason::kNotJpeg},
       false},
      {"a length that holds a whole extra part (VLC's first part)",
       "b",
       Part("b", kC, "image/jpeg", std::to_string(kC.size() + 60)) + Part("b", kA) + Part("b", kB) + "--b\r\n",
       {kA, kB},
       {Reason::kNotJpeg},
       false},
      {"a JPEG followed by bytes before the delimiter: out by its length, then misframed",
       "b",
       "--b\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(kA.size()) + "\r\n\r\n" + kA +
           "XX\r\n" + Part("b", kB) + "--b\r\n",
       {kA, kB},
       {Reason::kMisframed},
       false},
      {"parts without Content-Length run to the next delimiter",
       "b",
       Part("b", kA, "image/jpeg", "") + Part("b", kB, "image/jpeg", "") + "--b\r\n",
       {kA, kB},
       {},
       false},
      {"a part that is not a picture",
       "b",
       Part("b", "hello", "text/plain") + Part("b", kA) + "--b\r\n",
       {kA},
       {Reason::kNotAnImage},
       false},
      {"an image/jpeg part that is not a JPEG",
       "b",
       Part("b", "GIF89a-not-a-jpeg") + Part("b", "\xFF\xD8-cut-short") + Part("b", kA) + "--b\r\n",
       {kA},
       {Reason::kNotJpeg, Reason::kNotJpeg},
       false},
      {"no Content-Type: judged by its markers",
       "b",
       "--b\r\nContent-Length: " + std::to_string(kA.size()) + "\r\n\r\n" + kA + "\r\n--b\r\n",
       {kA},
       {},
       false},
      {"negative and non-numeric lengths",
       "b",
       Part("b", kA, "image/jpeg", "-5") + Part("b", kB, "image/jpeg", "12abc") + Part("b", kC) + "--b\r\n",
       {kC},
       {Reason::kBadLength, Reason::kBadLength},
       false},
      {"a length of gigabytes",
       "b",
       Part("b", kA, "image/jpeg", "99999999999") + Part("b", kB) + "--b\r\n",
       {kB},
       {Reason::kTooLarge},
       false},
      {"announced with the dashes, sent without further ones",
       "--cam",
       Part("--cam", kA).substr(2) + Part("--cam", kB).substr(2) + "--cam\r\n",
       {kA, kB},
       {},
       false},
      {"announced with the dashes, sent with two more",
       "--cam",
       Part("--cam", kA) + Part("--cam", kB) + "----cam\r\n",
       {kA, kB},
       {},
       false},
      {"no boundary announced: learned from the first delimiter line",
       "",
       "preamble\r\n" + Part("learned", kA) + Part("learned", kB) + "--learned--",
       {kA, kB},
       {},
       true},
      {"the boundary as the start of a longer word is no delimiter",
       "b",
       Part("b", kA + "\r\n--bb\r\n" + kB, "image/jpeg", "") + "--b\r\n",
       {kA + "\r\n--bb\r\n" + kB},
       {},
       false},
      {"padding behind the boundary, bare LF line ends",
       "b",
       "--b  \nContent-Type: image/jpeg\n\n" + kA + "\n--b\t\r\n" + "Content-Type: image/jpeg\r\n\r\n" + kB +
           "\r\n--b\r\n",
       {kA, kB},
       {},
       false},
  };
  // Besides whole and byte by byte, steps of 7 and 512 cut headers, delimiter lines and picture
  // bytes at changing places. 512 is larger than some pictures and smaller than others.
  for (const auto& c : cases) {
    for (const size_t step : {c.body.size(), size_t{1}, size_t{7}, size_t{512}}) {
      // Names the case and the step, so a failure shows which split broke it.
      SCOPED_TRACE(std::string(c.name) + ", in steps of " + std::to_string(step));
      const Parsed parsed = ParseInSteps(c.boundary, c.body, step);
      ASSERT_EQ(parsed.pictures.size(), c.pictures.size());
      for (size_t i = 0; i < c.pictures.size(); ++i) EXPECT_EQ(parsed.pictures[i], c.pictures[i]) << i;
      // Drops are compared as an ordered list, so two drops in swapped order also fail.
      EXPECT_EQ(parsed.drops, c.drops);
      EXPECT_EQ(parsed.ended, c.ended);
    }
  }
}

// When a picture comes out: a part with a length as soon as its last byte is
// there, whatever follows later; a part without one only once the next
// delimiter line is complete. What follows is then checked as it comes.
TEST(MultipartReaderTest, ASizedPictureComesOutWithItsLastByte) {
  // Each row checks when output appears: a picture right after the first append or not, then what
  // the second append yields.
  struct Case {
    const char* name;
    std::string first;  // appended first: one picture shows after it, or none
    bool pictureAtOnce;
    std::string rest;  // appended second
    std::vector<std::string> laterPictures;
    std::vector<Reason> laterDrops;
  };
  // The first row cuts two bytes off the end of the part, and its rest puts CR LF first. A picture
  // with a length must come out before those bytes arrive.
  const Case cases[] = {
      {"sized, nothing behind it yet", Part("b", kA).substr(0, Part("b", kA).size() - 2), true,
       "\r\n" + Part("b", kB) + "--b\r\n", {kB}, {}},
      {"sized, half of the next delimiter line behind it", Part("b", kA) + "--b", true,
       "\r\n" + Part("b", kB) + "--b\r\n", {kB}, {}},
      {"sized, then the closing delimiter", Part("b", kA), true, "--b--\r\n", {}, {}},
      {"sized, then bytes where the delimiter should be", Part("b", kA).substr(0, Part("b", kA).size() - 2), true,
       "XX\r\n" + Part("b", kB) + "--b\r\n", {kB}, {Reason::kMisframed}},
      {"sized, then a delimiter of another boundary", Part("b", kA), true, Part("c", kC) + Part("b", kB) + "--b\r\n",
       {kB}, {Reason::kMisframed}},
      {"a length one byte short waits for nothing but is no picture", Part("b", kA, "image/jpeg",
       std::to_string(kA.size() - 1)), false, Part("b", kB) + "--b\r\n", {kB}, {Reason::kNotJpeg}},
      {"without a length: waits for the delimiter line", Part("b", kA, "image/jpeg", "") + "--b", false,
       "\r\n" + Part("b", kB) + "--b\r\n", {kA, kB}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One reader per case, with the boundary "b", in picture mode.
    MultipartReader reader("b");
    // Appends, then drains everything that is ready. The Parsed it returns covers only this one
    // append.
    auto feed = [&reader](const std::string& bytes) {
      EXPECT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
      Parsed parsed;
      for (auto r = reader.Next(); r.outcome != MultipartReader::Outcome::kNeedMore; r = reader.Next()) {
        if (r.outcome == MultipartReader::Outcome::kPicture) {
          parsed.pictures.emplace_back(reinterpret_cast<const char*>(r.picture.data()), r.picture.size());
        } else if (r.outcome == MultipartReader::Outcome::kDropped) {
          parsed.drops.push_back(r.reason);
        } else {
          parsed.ended = true;
          break;
        }
      }
      return parsed;
    };
    const Parsed first = feed(c.first);
    // Only kA can be the early picture. A row without pictureAtOnce expects nothing from its first
    // append.
    EXPECT_EQ(first.pictures, c.pictureAtOnce ? std::vector<std::string>{kA} : std::vector<std::string>{});
    // A drop after the first append is allowed only in rows where no picture comes at once.
    EXPECT_TRUE(first.drops.empty() || !c.pictureAtOnce);
    const Parsed later = feed(c.rest);
    EXPECT_EQ(later.pictures, c.laterPictures);
    // The drops of both appends are joined, so a row need not say which append shows a drop, as
    // with the one-byte-short length.
    std::vector<Reason> drops = first.drops;
    drops.insert(drops.end(), later.drops.begin(), later.drops.end());
    EXPECT_EQ(drops, c.laterDrops);
  }
}

// Three endless inputs, each appended 400 times, must keep the buffer bounded, must drop only with
// the expected first reason, and must leave the reader able to find a real part afterwards.
TEST(MultipartReaderTest, BufferStaysBoundedWhateverThePeerSends) {
  const std::string noise = FakeJpeg(64 * 1024 - 4, 9);  // holds LFs and dashes, never the delimiter
  const std::string line(64 * 1024, 'x');  // no line ends at all
  struct Case {
    const char* name;
    std::string head;
    // A reference to noise or line, which outlive the cases array.
    const std::string& filler;
    Reason drop;  // the reason of the first drop (kNone: no drop expected)
  };
  const Case cases[] = {
      {"bytes that never hold a delimiter", "", noise, Reason::kNone},
      {"a part head that never ends", "--b\r\nX-Endless: ", line, Reason::kHeadTooLong},
      {"a picture without length that never ends", "--b\r\nContent-Type: image/jpeg\r\n\r\n", noise,
       Reason::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MultipartReader reader("b");
    // The head goes in once. After that only filler arrives, which never completes a part.
    ASSERT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()}));
    std::vector<Reason> drops;
    int32_t maxBuffered = 0;
    for (int i = 0; i < 400; ++i) {  // 25 MB
      ASSERT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(c.filler.data()), c.filler.size()}));
      for (auto r = reader.Next(); r.outcome != MultipartReader::Outcome::kNeedMore; r = reader.Next()) {
        // While filler arrives only drops may come out. A picture or an end fails the case at
        // once.
        ASSERT_EQ(r.outcome, MultipartReader::Outcome::kDropped);
        drops.push_back(r.reason);
      }
      maxBuffered = std::max(maxBuffered, reader.Buffered());
    }
    // The reader holds at most kMaxPictureBytes. One filler of 64 KiB can arrive on top of that
    // before Next() runs, because the size is read after each append.
    EXPECT_LE(maxBuffered, MultipartReader::kMaxPictureBytes + 64 * 1024);
    if (c.drop == Reason::kNone) {
      EXPECT_TRUE(drops.empty());
      // With no part begun, bytes that can never hold a delimiter are let go, so no more than
      // about one filler's size stays buffered.
      EXPECT_LE(maxBuffered, 64 * 1024);
    } else {
      ASSERT_FALSE(drops.empty());
      EXPECT_EQ(drops.front(), c.drop);
    }
    // And the stream recovers when a real part finally comes.
    const std::string part = "\r\n" + Part("b", kA) + "--b\r\n";
    ASSERT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(part.data()), part.size()}));
    bool found = false;
    for (auto r = reader.Next(); r.outcome != MultipartReader::Outcome::kNeedMore; r = reader.Next()) {
      // Drops before the picture may still come out. The only requirement is that kA or any
      // picture appears.
      found = found || r.outcome == MultipartReader::Outcome::kPicture;
    }
    EXPECT_TRUE(found);
  }
}

// Event streams: the whole text between delimiter lines is the part, with or
// without a part head, and its size alone is checked.
TEST(MultipartReaderTest, TextPartsAsEventStreamsWriteThem) {
  // The expected parts are the whole text between delimiter lines. A head, where present, stays
  // part of the text.
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> parts;
    std::vector<Reason> drops;
  };
  const std::string endless(300, 'x');
  const std::string atLimit(128, 'y');
  const Case cases[] = {
      {"parts with heads",
       "--ev\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\nEnabled=1;Level=45;\r\n"
       "--ev\r\nContent-Type: text/plain\r\n\r\nEnabled=0;\r\n--ev\r\n",
       {"Content-Type: text/plain\r\nContent-Length: 20\r\n\r\nEnabled=1;Level=45;",
        "Content-Type: text/plain\r\n\r\nEnabled=0;"},
       {}},
      {"parts without heads, a wrong length does not matter",
       "--ev\r\nEnabled=1;Level=3;\r\n--ev\r\nContent-Length: 9999\r\n\r\nLevel=4;\n--ev\n",
       {"Enabled=1;Level=3;", "Content-Length: 9999\r\n\r\nLevel=4;"},
       {}},
      {"a part above the limit is dropped, the next one read",
       "--ev\r\n" + endless + "\r\n--ev\r\nLevel=5;\r\n--ev--", {"Level=5;"}, {Reason::kTooLarge}},
      {"an empty part", "--ev\r\n--ev\r\n", {""}, {}},
      {"a part of exactly the limit, however it arrives", "--ev\r\n" + atLimit + "\r\n--ev\r\n", {atLimit}, {}},
  };
  // Steps of 1 and 7 are used, and then the body whole.
  for (const Case& c : cases) {
    for (const size_t step : {size_t{1}, size_t{7}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      // In text mode every part comes back through Parsed::pictures.
      const Parsed parsed = ParseInSteps("ev", c.body, step, 128);
      EXPECT_EQ(parsed.pictures, c.parts);
      EXPECT_EQ(parsed.drops, c.drops);
      // Holds for each row and step: the reader never keeps more than the limit plus a delimiter's
      // worth of bytes.
      EXPECT_LE(parsed.maxBuffered, 128 + 16);
    }
  }
}

// An append that would pass kMaxBufferedBytes is refused as a whole.
TEST(MultipartReaderTest, AppendRefusesWhatWouldPassTheLimit) {
  MultipartReader reader("b");
  // A picture part without a length, so the reader must keep its bytes while it waits for a
  // delimiter.
  const std::string head = "--b\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8";
  ASSERT_TRUE(reader.Append({reinterpret_cast<const uint8_t*>(head.data()), head.size()}));
  // Exactly kMaxBufferedBytes, so together with the head already held, the total passes the limit
  // by head.size().
  const std::string big(MultipartReader::kMaxBufferedBytes, 'x');
  EXPECT_FALSE(reader.Append({reinterpret_cast<const uint8_t*>(big.data()), big.size()}));
  // After the refusal the buffer still holds the head alone, so none of the refused bytes were
  // taken.
  EXPECT_EQ(reader.Buffered(), static_cast<int32_t>(head.size()));
}

}  // namespace
}  // namespace velo
