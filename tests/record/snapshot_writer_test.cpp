// Snapshots: the destination is written, and the intermediate bitmap goes
// nowhere another user could have chosen.

#include "record/snapshot_writer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velo
