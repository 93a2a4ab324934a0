// Snapshots: the destination is written, and neither the intermediate bitmap
// nor the snapshot itself goes anywhere another user could have chosen.

#include "record/snapshot_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace velo {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points $TMPDIR at a folder of the test's own for the scope.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) {
      old_ = old;
      hadOld_ = true;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (hadOld_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(SnapshotWriterTest, PlantedLinkInTheTemporaryFolderIsNotFollowed) {
  const test::TempDir root("velo-snapshot");
  const auto shared = root.path() / "tmp";
  const auto pictures = root.path() / "pictures";
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(pictures);
  const auto victim = root.path() / "victim.txt";
  { std::ofstream(victim) << "precious"; }
  // The name the bitmap once had in the shared folder, linked to the victim.
  std::filesystem::create_symlink(victim, shared / "capture.bmp");

  const int width = 3, height = 2;
  const std::vector<uint8_t> pixels(12 * height, 0x80);  // rows padded to 4 bytes
  {
    const ScopedTmpDir tmp(shared);
    ASSERT_TRUE(WriteSnapshot(pictures.string(), "shot.bmp", pixels.data(), width, height));
  }

  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(shared / "capture.bmp"));
  EXPECT_EQ(ReadAll(pictures / "shot.bmp").substr(0, 2), "BM");
  // Nothing of the snapshot stays behind in the temporary folder.
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{"capture.bmp"});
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
    const ScopedTmpDir tmp(root.path());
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

// Names in the snapshot folder that would redirect or block a write through
// them: the snapshot replaces a link (never writing where it points), and
// refuses a FIFO or a folder without waiting on it. Both the window's writer
// and the plain call are held to it.
TEST(SnapshotWriterTest, NamesInTheFolderCannotRedirectOrBlockTheWrite) {
  enum class Planted { kLinkToFile, kDanglingLink, kFifo, kFolder };
  struct {
    const char* name;
    Planted planted;
    bool written;  // the snapshot stands under its name afterwards
  } const cases[] = {
      {"a link to another file", Planted::kLinkToFile, true},
      {"a dangling link", Planted::kDanglingLink, true},
      {"a FIFO", Planted::kFifo, false},
      {"a folder", Planted::kFolder, false},
  };
  const int width = 3, height = 2;
  const std::vector<uint8_t> pixels(12 * height, 0x80);
  for (const bool plainCall : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (plainCall ? ", plain call" : ", window's writer"));
      const test::TempDir root("velo-snapshot-planted");
      const ScopedTmpDir tmp(root.path());
      const auto pictures = root.path() / "pictures";
      std::filesystem::create_directory(pictures);
      const auto shot = pictures / "shot.bmp";
      const auto victim = root.path() / "victim.txt";
      const auto nowhere = root.path() / "created-elsewhere.bmp";
      { std::ofstream(victim) << "precious"; }
      switch (c.planted) {
        case Planted::kLinkToFile: std::filesystem::create_symlink(victim, shot); break;
        case Planted::kDanglingLink: std::filesystem::create_symlink(nowhere, shot); break;
        case Planted::kFifo: ASSERT_EQ(::mkfifo(shot.c_str(), 0644), 0); break;
        case Planted::kFolder: std::filesystem::create_directory(shot); break;
      }
      // Old enough that the writer takes the name as its own to overwrite.
      const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);

      bool result = false;
      int reader = -1;
      SnapshotWriter window;
      const bool finished = test::FinishesWithin(
          [&] {
            result = plainCall ? WriteSnapshot(pictures.string(), "shot.bmp", pixels.data(), width, height)
                               : window.Write(pictures.string(), "shot.bmp", pixels.data(), width, height, later);
          },
          5000, [&] { reader = ::open(shot.c_str(), O_RDONLY | O_NONBLOCK); });
      if (reader >= 0) ::close(reader);
      EXPECT_TRUE(finished) << "the write blocks";
      EXPECT_EQ(result, c.written);
      EXPECT_EQ(ReadAll(victim), "precious");
      EXPECT_FALSE(std::filesystem::exists(nowhere));
      if (c.written) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(shot)));
        EXPECT_EQ(ReadAll(shot).substr(0, 2), "BM");
      }
      EXPECT_EQ(std::filesystem::is_fifo(shot), c.planted == Planted::kFifo);
      EXPECT_EQ(std::filesystem::is_directory(shot), c.planted == Planted::kFolder);
      // No temporary file of the write stays in the folder.
      size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pictures)) ++entries;
      EXPECT_EQ(entries, 1u);
    }
  }
}

}  // namespace
}  // namespace velo
