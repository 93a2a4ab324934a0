// Snapshots and the names other users can plant: a link or a FIFO in the
// temporary or the destination folder neither redirects nor blocks the
// write. (Links and FIFOs anyone may make are POSIX's.)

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
