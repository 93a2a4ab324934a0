// Snapshots: the destination is written under the name the page gave, or
// the next free numbered one, and never outside the folder.

#include "record/snapshot_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velo {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SnapshotWriterTest, WindowsSharingAFolderKeepEachOthersSnapshots) {
  using std::chrono::seconds;
  const int width = 3, height = 2;
  // Each window's picture its own grey, to tell the files apart.
  const std::vector<uint8_t> first(12 * height, 0x40);
  const std::vector<uint8_t> second(12 * height, 0xC0);
  struct {
    const char* name;
    bool sameWindow;        // the second snapshot from the window of the first
    seconds apart;          // the second snapshot this long after the first
    bool numberedTaken;     // "shot001.bmp" is someone's file of now already
    const char* secondFile; // where the second snapshot goes
  } const cases[] = {
      {"two windows in the same second", false, seconds(0), false, "shot001.bmp"},
      {"the next number when the first is taken too", false, seconds(1), true, "shot002.bmp"},
      {"the same window overwrites its own", true, seconds(0), false, "shot.bmp"},
      {"an older file is overwritten", false, seconds(SnapshotWriter::kRecentSeconds), false, "shot.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir root("velo-snapshot-names");
    const std::string folder = (root.path() / "pictures").string();
    std::filesystem::create_directory(folder);
    const auto shot = std::filesystem::path(folder) / "shot.bmp";
    SnapshotWriter a;
    SnapshotWriter b;
    SnapshotWriter& secondWriter = c.sameWindow ? a : b;
    const auto t0 = std::filesystem::file_time_type::clock::now();
    ASSERT_TRUE(a.Write(folder, "shot.bmp", first.data(), width, height, t0));
    // The first file's time as the file system has it, so that `apart` is
    // measured from it.
    const auto written = std::filesystem::last_write_time(shot);
    const std::string firstBytes = ReadAll(shot);
    if (c.numberedTaken) std::ofstream(std::filesystem::path(folder) / "shot001.bmp") << "someone's";
    ASSERT_TRUE(secondWriter.Write(folder, "shot.bmp", second.data(), width, height, written + c.apart));
    EXPECT_EQ(secondWriter.LastWritten().filename(), c.secondFile);
    const std::string secondBytes = ReadAll(std::filesystem::path(folder) / c.secondFile);
    EXPECT_EQ(secondBytes.substr(0, 2), "BM");
    EXPECT_NE(secondBytes, firstBytes) << "the second picture is there";
    if (std::string(c.secondFile) != "shot.bmp") {
      EXPECT_EQ(ReadAll(shot), firstBytes) << "the first is kept";
    }
    if (c.numberedTaken) {
      EXPECT_EQ(ReadAll(std::filesystem::path(folder) / "shot001.bmp"), "someone's");
    }
    // A name no encoder knows writes nothing, not even the claimed name.
    EXPECT_FALSE(secondWriter.Write(folder, "shot.unknown", second.data(), width, height, written + c.apart));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "shot.unknown"));
  }
}

// Each format its extension names, whatever the case of the extension.
TEST(SnapshotWriterTest, EveryFormatByItsExtension) {
  const test::TempDir root("velo-snapshot-formats");
  const int width = 17, height = 5;  // rows padded: 51 bytes to 52
  std::vector<uint8_t> pixels(52 * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // Each file whole: its signature first and its format's end last (a
  // bitmap has none: its size says it is whole).
  const struct {
    const char* name;
    std::string magic;
    std::string end;
    size_t size;  // 0: any
  } cases[] = {
      {"shot.bmp", "BM", "", 54 + 52 * height},
      {"shot.png", "\x89PNG\r\n\x1a\n", "IEND\xAE\x42\x60\x82", 0},
      {"shot.JPG", "\xFF\xD8\xFF", "\xFF\xD9", 0},
      {"shot.jpeg", "\xFF\xD8\xFF", "\xFF\xD9", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteSnapshot(root.path().string(), c.name, pixels.data(), width, height));
    const std::string bytes = ReadAll(root.path() / c.name);
    ASSERT_GT(bytes.size(), c.magic.size() + c.end.size());
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
    EXPECT_EQ(bytes.substr(bytes.size() - c.end.size()), c.end);
    if (c.size != 0) {
      EXPECT_EQ(bytes.size(), c.size);
    }
  }
}

// A name that would leave the folder, or reach something other than a new
// file in it, writes nothing anywhere: the same table on every system, with
// the names Windows gives another meaning refused there.
TEST(SnapshotWriterTest, NamesThatLeaveTheFolderWriteNothing) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  const struct {
    const char* name;
    bool windowsOnly;  // refused on Windows, a plain name elsewhere
  } cases[] = {
      {"../shot.bmp", false}, {"..\\shot.bmp", false}, {"sub/shot.bmp", false}, {"sub\\shot.bmp", false},
      {"..", false},          {"C:shot.bmp", true},      {"shot:hidden.bmp", true}, {"NUL.bmp", true},
      {"con.bmp", true},      {"COM1.bmp", true},        {"a|b.bmp", true},
  };
  const std::vector<uint8_t> pixels(12 * 2, 0x80);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir root("velo-snapshot-outside");
    const auto pictures = root.path() / "pictures";
    std::filesystem::create_directories(pictures / "sub");
    const bool refused = kWindows || !c.windowsOnly;
    SnapshotWriter window;
    EXPECT_EQ(window.Write(pictures.string(), c.name, pixels.data(), 3, 2, std::filesystem::file_time_type::clock::now()),
              !refused);
    EXPECT_EQ(WriteSnapshot(pictures.string(), c.name, pixels.data(), 3, 2), !refused);
    if (!refused) continue;
    // Nothing was made, in the folder, beside it or in the sub-folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // pictures and pictures/sub
  }
}

}  // namespace
}  // namespace velo
