/*
 * Tests the parsers of the camera's event text: a value looked up by key in "key=value;" text, and
 * an event stream URL split into host, path and port. Motion and face parts are checked against
 * case tables shared with the fuzz cases. The motion token scanner reports how much it consumed,
 * so a caller can keep the unread tail for the next piece, as the last test does at every cut.
 */
#include "net/http/event_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "fuzz/cases/event_part_cases.h"

namespace velo {
namespace {

TEST(EventValueTest, TakesTheTextBetweenEqualsAndSemicolon) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  };
  // The value runs from the first "=" after the key to the next ";", so an "=" inside the value
  // stays, as "a=b" shows.
  const Case cases[] = {
      {"Enabled=1;Level=45;", "Level", "45"},
      {"Level=45;Level=46;", "Level", "45"},     // the first occurrence counts
      {"Level 45;x=3;", "Level", "3"},           // the "=" behind the key, wherever it is
      {"Level=45", "Level", ""},                 // no ";"
      {"Level;", "Level", ""},                   // no "="
      {"Enabled=1;", "Level", ""},               // no key
      {"Level=;", "Level", ""},
      {"Level=a=b;", "Level", "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(EventValue(c.text, c.key), c.value) << c.text;
}

TEST(EventStreamAddressTest, SplitsTheUrlAtTheFirstSlash) {
  struct Case {
    const char* url;
    EventStreamAddress expected;
  };
  // A scheme is dropped, a port above 65535 is ignored and leaves port 0 like an absent one, and
  // text without a slash gets an empty path.
  const Case cases[] = {
      {"http://10.0.0.5/cgi-bin/motion.cgi?x=1/2", {"10.0.0.5", "/cgi-bin/motion.cgi?x=1/2", 0}},
      {"10.0.0.5/cgi-bin/face.cgi", {"10.0.0.5", "/cgi-bin/face.cgi", 0}},
      {"cam.local:8080/ev", {"cam.local", "/ev", 8080}},
      {"cam.local:99999/ev", {"cam.local", "/ev", 0}},
      {"10.0.0.5", {"10.0.0.5", "", 0}},  // no path: the token stream
      {"http://10.0.0.5/", {"10.0.0.5", "/", 0}},
      {"", {"", "", 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseEventStreamAddress(c.url), c.expected) << c.url;
}

TEST(EventPartsTest, MotionPartsFromTheCaseTable) {
  // The seed printed on failure names the table entry that failed.
  for (const auto& c : cases::kMotionPartCases) {
    const MotionPart part = ParseMotionPart(c.text);
    EXPECT_EQ(part.enabled, c.expected.enabled) << c.seed;
    EXPECT_EQ(part.sensitivity, c.expected.sensitivity) << c.seed;
    EXPECT_EQ(part.level, c.expected.level) << c.seed;
  }
}

TEST(EventPartsTest, FacePartsFromTheCaseTable) {
  for (const auto& c : cases::kFacePartCases) {
    const FacePart part = ParseFacePart(c.text);
    EXPECT_EQ(part.enabled, c.enabled) << c.seed;
    EXPECT_EQ(part.faces, c.faces) << c.seed;
  }
}

TEST(EventPartsTest, FaceListIsCappedWhateverTheCamera) {
  std::string text = "Enabled=1;_Face=1000";
  for (int i = 0; i < 1000; ++i) text += ",0.1_0.1_0.1_0.1";
  text += ";";
  // A thousand boxes are announced and present, yet only kMaxFaces are kept.
  EXPECT_EQ(ParseFacePart(text).faces.size(), kMaxFaces);
}

TEST(EventPartsTest, MotionTokensFromTheCaseTable) {
  for (const auto& c : cases::kMotionTokenCases) {
    const MotionTokenScan scan = ScanMotionTokens(c.text);
    EXPECT_EQ(scan.tokens, c.tokens) << c.seed;
    EXPECT_EQ(scan.consumed, c.consumed) << c.seed;
  }
}

// The stream arrives in pieces; what a scan leaves is put in front of the
// next piece, so a token cut anywhere is still read once.
TEST(EventPartsTest, MotionTokensCutAtEveryByte) {
  const std::string stream = "\r\n1E$96$D2$0A$";
  // One scan of the whole stream gives the reference tokens.
  const std::vector<MotionToken> whole = ScanMotionTokens(stream).tokens;
  // Cuts run from 0 to the full size, so both an empty first piece and an empty second piece are
  // tried.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string pending = stream.substr(0, cut);
    MotionTokenScan first = ScanMotionTokens(pending);
    // The first scan's unconsumed tail goes in front of the rest of the stream, as a caller does
    // with the next piece.
    pending = pending.substr(first.consumed) + stream.substr(cut);
    const MotionTokenScan second = ScanMotionTokens(pending);
    first.tokens.insert(first.tokens.end(), second.tokens.begin(), second.tokens.end());
    EXPECT_EQ(first.tokens, whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace velo
