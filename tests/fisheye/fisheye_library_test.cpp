// The library as the control finds it: loaded by file name from the install
// folder or the fixed folder (v1 before v2), or from nowhere (the message);
// its exported names; the lock the codec binding takes from it.

#include "media/fisheye_library.h"

#include <gtest/gtest.h>

#include <set>

#include "media/codec_library.h"
#include "media/library_files.h"
#include "platform/message_box.h"
#include "tests/fisheye/library_exports.h"
#include "tests/support/temp_dir.h"

namespace velo::media {
namespace {

namespace fs = std::filesystem;

// The two generations' file names on this system.
const std::string kV1 = kFisheyeLibraryV1File;
// The v1 and v2 file names as this system spells them.
const std::string kV2 = kFisheyeLibraryFile;

class FisheyeLibraryTest : public testing::Test {
 protected:
  // Clearing the recorded message boxes before each test means the counts checked below belong to
  // that test alone.
  void SetUp() override { platform::ClearRecordedMessageBoxes(); }

  // The default search with both folders pointed at this test's temporary folders.
  FisheyeLibrarySearch Search() const {
    FisheyeLibrarySearch search = FisheyeLibrarySearch::Default();
    search.installFolder = install_.path();
    search.fixedFolder = fixed_.path();
    return search;
  }
  // Overwrites any earlier copy, so a case can reuse a name.
  static void Put(const fs::path& from, const fs::path& folder, const std::string& name) {
    fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
  }

  test::TempDir install_{"velo-fisheye-install"};
  test::TempDir fixed_{"velo-fisheye-fixed"};
  const fs::path library_ = VELO_FISHEYE_LIBRARY;
};

TEST_F(FisheyeLibraryTest, DefaultSearchIsTheInstallFolderThenTheFixedFolder) {
  const FisheyeLibrarySearch search = FisheyeLibrarySearch::Default();
  EXPECT_EQ(search.installFolder, CodecLibrarySearch::Default().installFolder);
  const fs::path fixed = kFisheyeFixedFolder;
  EXPECT_EQ(search.fixedFolder, fixed);
  EXPECT_EQ(search.v2File, kV2);
  const auto candidates = search.Candidates();
  // The order is generation first, then folder: v1 in the install folder, v1 in the fixed folder,
  // then v2 in the same two folders.
  ASSERT_EQ(candidates.size(), 4u);
  const std::pair<fs::path, int> expected[] = {
      {search.installFolder / kV1, 1}, {fixed / kV1, 1}, {search.installFolder / kV2, 2}, {fixed / kV2, 2}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(candidates[i].path, expected[i].first.string()) << i;
    EXPECT_EQ(candidates[i].generation, expected[i].second) << i;
  }
}

TEST_F(FisheyeLibraryTest, FirstLoadableFileWinsInTheOrderV1ThenV2InstallThenFixed) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, std::string>> files;  // (in the install folder?, name)
    bool fromInstall;
    std::string expected;
    int generation;
  };
  const Case cases[] = {
      {"v2 in the install folder", {{true, kV2}}, true, kV2, 2},
      {"v2 in the fixed folder", {{false, kV2}}, false, kV2, 2},
      {"v1 before v2", {{true, kV2}, {true, kV1}}, true, kV1, 1},
      {"v1 in the fixed folder before v2 in the install folder", {{true, kV2}, {false, kV1}}, false, kV1, 1},
      {"install folder before the fixed folder", {{true, kV2}, {false, kV2}}, true, kV2, 2},
  };
  for (const Case& c : cases) {
    for (const fs::path& folder : {install_.path(), fixed_.path()}) {
      // Both folders are emptied before each case, so files left by an earlier case cannot win.
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    }
    for (const auto& [inInstall, name] : c.files) Put(library_, inInstall ? install_.path() : fixed_.path(), name);
    FisheyeLibrary library(Search());
    EXPECT_TRUE(library.Usable()) << c.what;
    EXPECT_EQ(library.LoadedFrom(), ((c.fromInstall ? install_.path() : fixed_.path()) / c.expected).string())
        << c.what;
    EXPECT_EQ(library.Generation(), c.generation) << c.what;
    EXPECT_GE(library.Handle(), 0) << c.what;
  }
  // No case shows a message box, because a library was found each time.
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(FisheyeLibraryTest, NoLibraryAnywhereTellsTheUserAndSkipsEveryCall) {
  FisheyeLibrary library(Search());
  EXPECT_FALSE(library.Loaded());
  EXPECT_FALSE(library.Usable());
  EXPECT_LT(library.Handle(), 0);
  EXPECT_EQ(library.Generation(), 0);
  const auto boxes = platform::RecordedMessageBoxes();
  // One warning box is shown, with a fixed text and the caption "error".
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can not load \"FisheyeDll.dll\"");
  EXPECT_EQ(boxes[0].caption, "error");
  EXPECT_EQ(boxes[0].icon, platform::MessageIcon::kWarning);
  // Without a library every call is a harmless no-op.
  library.SetRotateBias(30);
  EXPECT_EQ(library.GetRotateBias(), 0.0f);
  EXPECT_EQ(library.SetImgSize(640, 480), 0);
  int panTilt[2] = {-7, -7};
  library.ComputeRotate(1, 1, panTilt, nullptr, 100, 100, 90, 0, 0);
  EXPECT_EQ(panTilt[0], -7);
  library.BmpToTargetImg(nullptr, nullptr, nullptr, nullptr, 1);
}

TEST_F(FisheyeLibraryTest, AFileWithoutTheWholeInterfaceIsPassedOver) {
  // A library with only two of the names, under the v1 name.
  Put(VELO_PARTIAL_FISHEYE_LIBRARY, install_.path(), kV1);
  Put(library_, fixed_.path(), kV2);
  FisheyeLibrary library(Search());
  EXPECT_TRUE(library.Usable());
  EXPECT_EQ(library.LoadedFrom(), (fixed_.path() / kV2).string());
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(FisheyeLibraryTest, ExportsExactlyItsInterfaceAndTheCodecLock) {
  // A non-empty reason means exports cannot be listed here, so the test is skipped.
  if (const std::string why = test::ExportListingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::set<std::string> exported = test::ExportedFunctions(library_);
  // Nineteen names: eighteen Fisheye_ functions and FFmpegLock. Comparing whole sets also fails on
  // any extra export.
  const std::set<std::string> expected = {
      "Fisheye_NewObj", "Fisheye_set_focal_length", "Fisheye_set_rotate_bia", "Fisheye_set_projection_method",
      "Fisheye_get_rotate_bia", "Fisheye_computeRotate", "Fisheye_fisheye_clear_trans",
      "Fisheye_fisheye_dewrap_get_trans", "Fisheye_fishEyeBmp_to_targetImg", "Fisheye_fisheye_180x2",
      "Fisheye_fisheye_get_proj_tran", "Fisheye_set_img_size", "Fisheye_set_view_size", "Fisheye_setSensorMode",
      "Fisheye_set_model", "Fisheye_setRotation", "Fisheye_trans_grow", "Fisheye_Free", "FFmpegLock"};
  EXPECT_EQ(exported, expected);
}

TEST_F(FisheyeLibraryTest, TheCodecBindingTakesItsLockFromTheLibraryInTheInstallFolder) {
  Put(library_, install_.path(), kFisheyeLibraryFile);
  CodecLibrarySearch search = CodecLibrarySearch::Default();
  search.installFolder = install_.path();
  CodecLibrary codecs(search);
  ASSERT_TRUE(codecs.Resolved());
  EXPECT_EQ(codecs.LoadedFrom(CodecModule::kFisheye), (install_.path() / kFisheyeLibraryFile).string());
  // The lock is not the process lock; it comes from the fisheye library placed in the install
  // folder.
  EXPECT_FALSE(codecs.ffmpegLock().IsProcessLock());
  // The decoders open under it and it is free again afterwards.
  FFmpegLock lock = codecs.ffmpegLock();
  // Taking and then freeing the lock on one thread must return without blocking.
  lock.Acquire();
  lock.Release();
}

}  // namespace
}  // namespace velo::media
