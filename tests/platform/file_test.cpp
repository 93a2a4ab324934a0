// Files written and read through the platform's file layer: never over an
// existing name, at an offset without moving the position, read within a
// bound; and the names that stay inside a folder on each system.

#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/shell.h"

namespace velo::platform {
namespace {

#ifdef _WIN32
// Chosen at compile time, so each test compares against the column or errno for the system being
// built.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Reads in binary mode so Windows line endings are not rewritten and comparisons stay byte-exact;
// a file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileTest : public testing::Test {
 protected:
  // An empty path means the private folder could not be made, and every In() name would then fall
  // into the working directory.
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  std::filesystem::path In(const char* name) const { return folder_.path() / name; }

  PrivateTempFolder folder_{"velo-file"};
};

TEST(FileNameTest, PlainNamesOnThisSystem) {
  const struct {
    const char* name;
    bool posix;    // plain on Linux
    bool windows;  // plain on Windows
  } cases[] = {
      {"cam.avi", true, true},
      {"cam 12.30.avi", true, true},
      {".hidden", true, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"sub/cam.avi", false, false},
      {"sub\\cam.avi", false, false},
      {"C:cam.avi", true, false},         // a drive-relative path
      {"cam.avi:stream", true, false},    // an alternate data stream
      {"cam.avi::$DATA", true, false},
      {"cam?.avi", true, false},
      {"cam*.avi", true, false},
      {"a<b>.avi", true, false},
      {"a|b.avi", true, false},
      {"a\"b.avi", true, false},
      {"tab\t.avi", true, false},
      {"cam.avi.", true, false},  // Windows drops the dot: "cam.avi"
      {"cam.avi ", true, false},
      {"CON", true, false},
      {"nul", true, false},
      {"NUL.avi", true, false},  // a device whatever the extension
      {"Aux.tar.gz", true, false},
      {"prn", true, false},
      {"COM1", true, false},
      {"lpt9.jpg", true, false},
      {"CONIN$", true, false},
      {"conout$.txt", true, false},
      {"COM", true, true},
      {"COM10", true, true},
      {"console.avi", true, true},
      {"nully.avi", true, true},
      {"LPT.avi", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is checked against the column for the current system, so a name that is plain on
    // Linux but not on Windows fails only there.
    EXPECT_EQ(IsPlainFileName(c.name), kWindows ? c.windows : c.posix);
  }
  // The length 3 keeps the embedded NUL inside the view; a C string would stop after the 'a'.
  EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
}

TEST_F(FileTest, NewFilesNeverTakeAnExistingName) {
  { std::ofstream(In("earlier.avi")) << "earlier recording"; }
  std::filesystem::create_directory(In("folder.avi"));
  for (const char* taken : {"earlier.avi", "folder.avi"}) {
    SCOPED_TRACE(taken);
    // Cleared first so the check sees only the errno this CreateNewFile call set.
    errno = 0;
    EXPECT_FALSE(CreateNewFile(In(taken)).valid());
    // Windows may report an existing folder as EACCES rather than EEXIST.
    EXPECT_TRUE(errno == EEXIST || (kWindows && errno == EACCES)) << errno;
  }
  EXPECT_EQ(ReadAll(In("earlier.avi")), "earlier recording");
  errno = 0;
  // A missing parent folder is not created: the call fails with ENOENT.
  EXPECT_FALSE(CreateNewFile(In("missing") / "x.avi").valid());
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileTest, WritesAtAnOffsetKeepThePositionAndResizeCuts) {
  FileHandle file = CreateNewFile(In("rec.avi"));
  ASSERT_TRUE(file.valid());
  // Traced: "0123456789" leaves the position at 10; WriteAt gives "01ab456789" without moving it;
  // "XY" makes "01ab456789XY"; the cut to 5 leaves "01ab4", and "z" lands at the new end.
  ASSERT_EQ(WriteSome(file, "0123456789", 10), 10);
  ASSERT_TRUE(WriteAt(file, 2, "ab", 2));
  ASSERT_EQ(WriteSome(file, "XY", 2), 2);  // still at the end
  ASSERT_TRUE(ResizeFile(file, 5));
  ASSERT_EQ(WriteSome(file, "z", 1), 1);  // appended at the cut
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadAll(In("rec.avi")), "01ab4z");
}

TEST_F(FileTest, ReadingTakesOnlyRegularFilesWithinTheBound) {
  { std::ofstream(In("page.js"), std::ios::binary) << std::string(100, 'x'); }
  std::string text;
  FileHandle file = OpenRegularFileForReading(In("page.js"));
  ASSERT_TRUE(file.valid());
  // The bound is inclusive: a 100-byte file fits a bound of 100.
  EXPECT_TRUE(ReadWhole(file, 100, &text));
  EXPECT_EQ(text.size(), 100u);
  // Reopened because the first read moved the position to the end.
  file = OpenRegularFileForReading(In("page.js"));
  errno = 0;
  // One byte over the bound fails with EFBIG, and no more than the bound is kept in text.
  EXPECT_FALSE(ReadWhole(file, 99, &text));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_LE(text.size(), 99u);

  errno = 0;
  // A folder is refused with EINVAL rather than opened for reading.
  EXPECT_FALSE(OpenRegularFileForReading(folder_.path()).valid());
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_FALSE(OpenRegularFileForReading(In("missing.js")).valid());
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileTest, ReplacingFileSwapsWholeFilesAndLeavesFoldersAlone) {
  { std::ofstream(In("shot.jpg")) << "old"; }
  {
    ReplacingFile file(In("shot.jpg"));
    ASSERT_NE(file.Stream(), nullptr);
    std::fputs("new", file.Stream());
    // The new bytes stay apart from the target until Commit swaps them in.
    EXPECT_EQ(ReadAll(In("shot.jpg")), "old");  // untouched until the commit
    ASSERT_TRUE(file.Commit(true));
  }
  EXPECT_EQ(ReadAll(In("shot.jpg")), "new");
  {
    // Destroyed without Commit, the replacement is dropped and the target keeps "new".
    ReplacingFile dropped(In("shot.jpg"));
    ASSERT_NE(dropped.Stream(), nullptr);
    std::fputs("never", dropped.Stream());
  }
  EXPECT_EQ(ReadAll(In("shot.jpg")), "new");

  std::filesystem::create_directory(In("folder.jpg"));
  ReplacingFile onFolder(In("folder.jpg"));
  ASSERT_NE(onFolder.Stream(), nullptr);
  errno = 0;
  // Committing over a folder fails with EINVAL and leaves the folder in place.
  EXPECT_FALSE(onFolder.Commit());
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(std::filesystem::is_directory(In("folder.jpg")));
  // Nothing but what the test made is left in the folder.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    (void)entry;
    ++entries;
  }
  // Two entries, shot.jpg and folder.jpg: neither the dropped replacement nor the refused commit
  // leaves another file behind.
  EXPECT_EQ(entries, 2u);
}

TEST_F(FileTest, PrivateFoldersTakeNewFilesAndAreNobodyElses) {
  { std::ofstream(In("file")) << "x"; }
  EXPECT_TRUE(FolderTakesNewFiles(folder_.path()));
  // Only an existing folder takes new files; a plain file or a missing path does not.
  EXPECT_FALSE(FolderTakesNewFiles(In("file")));
  EXPECT_FALSE(FolderTakesNewFiles(In("missing")));
  std::string why;
  EXPECT_FALSE(OthersCanChange(In("file"), &why)) << why;
  // A missing path counts as not changeable by others.
  EXPECT_FALSE(OthersCanChange(In("missing"), &why));
}

}  // namespace
}  // namespace velo::platform
