// Names of recording files: what a page may give, and how files are numbered.

#include "record/record_path.h"

#include <gtest/gtest.h>

namespace velo {
namespace {

TEST(RecordPathTest, FileNamesThatLeaveTheFolderAreRefused) {
  EXPECT_EQ(ComposeRecordPath("/rec", "cam.avi"), "/rec/cam.avi");
  EXPECT_EQ(ComposeRecordPath("/rec/", "cam.avi"), "/rec/cam.avi");
  for (const char* bad : {"", "..", "../cam.avi", "sub/cam.avi", "..\\cam.avi", "a\\b.avi", "/etc/x.avi", "cam..avi"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ComposeRecordPath("/rec", bad), std::nullopt);
  }
  EXPECT_EQ(ComposeRecordPath("/rec", std::string_view("a\0b", 3)), std::nullopt);
}

TEST(RecordPathTest, AcceptablePaths) {
  for (const char* good : {"/rec/cam.avi", "cam.avi", "/rec/a..b/cam.avi", "/rec/.hidden"}) {
    EXPECT_TRUE(IsAcceptableRecordPath(good)) << good;
  }
  for (const char* bad : {"", "/rec/", "/rec/../etc/cam.avi", "..", "/rec/..", "C:\\rec\\..\\x.avi"}) {
    EXPECT_FALSE(IsAcceptableRecordPath(bad)) << bad;
  }
}

// What a name means on the system the file is made on: Windows reads drive
// letters, alternate streams and device names in a plain-looking name, and
// drops a trailing dot or space.
TEST(RecordPathTest, NamesWindowsReadsAsSomethingElse) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  for (const char* name : {"C:cam.avi", "cam.avi:stream", "cam:x.avi", "NUL.avi", "con", "Aux.avi", "COM1.avi",
                           "lpt9.avi", "CONOUT$.avi", "cam.avi.", "cam.avi ", "c*m.avi", "c?m.avi", "c|m.avi"}) {
    SCOPED_TRACE(name);
    const auto composed = ComposeRecordPath("C:\\rec", name);
    EXPECT_EQ(composed.has_value(), !kWindows);
    EXPECT_EQ(IsAcceptableRecordPath(std::string("C:\\rec\\") + name), !kWindows);
  }
  // Device and drive names in the folder part are the page's own choice of
  // folder; only the file's own name is held to the rule.
  EXPECT_EQ(ComposeRecordPath("D:\\rec\\", "cam.avi"), "D:\\rec\\cam.avi");
  EXPECT_TRUE(IsAcceptableRecordPath("D:\\rec\\con.d\\cam.avi"));
  for (const char* bad : {"D:\\rec\\..\\cam.avi", "D:\\rec/../cam.avi", "..\\cam.avi", "D:\\rec\\cam\\"}) {
    EXPECT_FALSE(IsAcceptableRecordPath(bad)) << bad;
  }
}

TEST(RecordPathTest, FilesAreNumberedBeforeTheExtension) {
  struct Case {
    const char* path;
    uint32_t counter;
    const char* expected;
  } cases[] = {
      {"/rec/cam.avi", 1, "/rec/cam001.avi"},
      {"/rec/cam.avi", 2, "/rec/cam002.avi"},
      {"/rec/cam.avi", 1234, "/rec/cam1234.avi"},
      {"/rec/cam", 1, "/rec/cam001"},                  // no extension
      {"/rec/cam.2024.avi", 1, "/rec/cam001.2024.avi"},  // the first dot of the name
      {"/rec.d/cam", 3, "/rec.d/cam003"},               // dots in folders do not count
      {"C:\\rec\\cam.avi", 1, "C:\\rec\\cam001.avi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberedRecordPath(SplitRecordPath(c.path), c.counter), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace velo
