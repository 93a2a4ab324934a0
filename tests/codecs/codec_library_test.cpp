// The loader against the real system FFmpeg libraries and against folders
// that hold copies, links, stand-ins or nothing at all. Files are placed by
// symbolic link where the system makes one and copied where it does not
// (Windows), under the names of this system's libraries.

#include "media/codec_library.h"

#include <gtest/gtest.h>

#include "media/library_files.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "tests/support/process.h"

namespace velo::media {
namespace {

namespace fs = std::filesystem;
using platform::MessageBoxRecord;
using platform::MessageIcon;

// Where the system's copy of a library lives, as the dynamic loader finds it.
// Loaded resident, as the codec library loads it: unmapping FFmpeg's
// dependencies loses allocations their globals hold.
fs::path SystemFile(const std::string& soname, const char* symbol) {
  platform::Module module;
  return module.LoadResident(soname) ? platform::ModulePathOf(module.Symbol(symbol)) : fs::path{};
}

std::vector<std::string> Texts(const std::vector<MessageBoxRecord>& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text);
  return texts;
}

class CodecLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearRecordedMessageBoxes(); }

  // The default search with our own install folder instead of the control's.
  CodecLibrarySearch SearchIn(const fs::path& folder) const {
    CodecLibrarySearch search = CodecLibrarySearch::Default();
    search.installFolder = folder;
    return search;
  }

  // `target` in the folder as `name`: a link, or a copy of it.
  fs::path Place(const fs::path& target, const std::string& name) {
    const fs::path placed = folder_.path() / name;
    std::error_code linkError;
    fs::create_symlink(target, placed, linkError);
    if (linkError) fs::copy_file(target, placed);
    return placed;
  }

  test::TempDir folder_{"velo-codec-library"};
};

TEST_F(CodecLibraryTest, DefaultSearchNamesTheMajorVersionsWeWereBuiltFor) {
  const CodecLibrarySearch search = CodecLibrarySearch::Default();
  EXPECT_EQ(search.avutil.file, FFmpegLibraryFile("avutil", LIBAVUTIL_VERSION_MAJOR));
  EXPECT_EQ(search.avcodec.systemNames.at(0), FFmpegLibraryFile("avcodec", LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(search.swscale.file, FFmpegLibraryFile("swscale", LIBSWSCALE_VERSION_MAJOR));
  // The install folder is the folder of the module this code is linked into.
  EXPECT_EQ(search.installFolder, platform::ModulePathOf(reinterpret_cast<const void*>(&SystemFile)).parent_path());
}

TEST_F(CodecLibraryTest, SystemLibrariesResolveEveryNameAndBuildTheDecoders) {
  CodecLibrary library(SearchIn(folder_.path()));  // an empty install folder
  EXPECT_TRUE(library.Loaded());
  EXPECT_TRUE(library.Resolved());
  EXPECT_EQ(library.LoadedFrom(CodecModule::kAvcodec), CodecLibrarySearch::Default().avcodec.systemNames.at(0));
  EXPECT_EQ(library.LoadedFrom(CodecModule::kFisheye), "");
  EXPECT_TRUE(library.ffmpegLock().IsProcessLock());
  EXPECT_NE(library.api().avcodec_send_packet, nullptr);
  EXPECT_NE(library.api().sws_getContext, nullptr);
  // A decoder for every codec, of that codec's kind; none for no codec.
  for (const VideoCodecDescriptor& row : kVideoCodecs) {
    SCOPED_TRACE(row.name);
    BaseDecoder* decoder = library.Video(row.codec);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(dynamic_cast<JpegDecoder*>(decoder) != nullptr, row.codec == VideoCodec::kJpeg);
    EXPECT_EQ(dynamic_cast<H264Decoder*>(decoder) != nullptr, row.codec == VideoCodec::kH264);
    EXPECT_EQ(dynamic_cast<Mpeg4Decoder*>(decoder) != nullptr, row.codec == VideoCodec::kMpeg4);
  }
  EXPECT_EQ(library.Video(VideoCodec::kNone), nullptr);
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(CodecLibraryTest, InstallFolderComesBeforeTheSystemLibraries) {
  const CodecLibrarySearch defaults = CodecLibrarySearch::Default();
  Place(SystemFile(defaults.avutil.systemNames.at(0), "avutil_version"), defaults.avutil.file);
  Place(SystemFile(defaults.avcodec.systemNames.at(0), "avcodec_version"), defaults.avcodec.file);
  // A real copy, not a link, so that the bound function is seen to live in it.
  const fs::path swscale = SystemFile(defaults.swscale.systemNames.at(0), "swscale_version");
  ASSERT_FALSE(swscale.empty());
  fs::copy_file(swscale, folder_.path() / defaults.swscale.file);

  CodecLibrary library(SearchIn(folder_.path()));
  ASSERT_TRUE(library.Resolved());
  EXPECT_EQ(library.LoadedFrom(CodecModule::kAvutil), (folder_.path() / defaults.avutil.file).string());
  EXPECT_EQ(library.LoadedFrom(CodecModule::kAvcodec), (folder_.path() / defaults.avcodec.file).string());
  EXPECT_EQ(library.LoadedFrom(CodecModule::kSwscale), (folder_.path() / defaults.swscale.file).string());
  EXPECT_EQ(platform::ModulePathOf(reinterpret_cast<const void*>(library.api().sws_scale)),
            fs::canonical(folder_.path() / defaults.swscale.file));
  EXPECT_NE(library.Video(VideoCodec::kH264), nullptr);
}

// libavformat serves MP4 recordings only: the system's is bound where there
// is one (the Windows build has none), and without it the codecs work and
// nobody is told, only muxing is unavailable.
TEST_F(CodecLibraryTest, AvformatIsOptionalAndBoundForMuxingOnly) {
  const std::string avformat = CodecLibrarySearch::Default().avformat.systemNames.at(0);
  if (!SystemFile(avformat, "avformat_version").empty()) {
    CodecLibrary library(SearchIn(folder_.path()));
    EXPECT_TRUE(library.CanMux());
    EXPECT_EQ(library.LoadedFrom(CodecModule::kAvformat), avformat);
  }
  CodecLibrarySearch search = SearchIn(folder_.path());
  search.avformat.systemNames = {"libavformat-not-here.so.59"};
  CodecLibrary library(search);
  EXPECT_TRUE(library.Resolved());
  EXPECT_FALSE(library.CanMux());
  EXPECT_EQ(library.LoadedFrom(CodecModule::kAvformat), "");
  EXPECT_NE(library.Video(VideoCodec::kH264), nullptr);
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(CodecLibraryTest, NothingToLoadShowsTheMessageAndStopsAtTheFirstLibrary) {
  CodecLibrarySearch search = SearchIn(folder_.path());
  search.avutil.systemNames = {"libavutil-not-here.so.57"};
  search.avcodec.systemNames = {"libavcodec-not-here.so.59"};
  CodecLibrary library(search);

  EXPECT_FALSE(library.Loaded());
  for (const VideoCodecDescriptor& row : kVideoCodecs) EXPECT_EQ(library.Video(row.codec), nullptr);
  const auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);  // avcodec was never tried
  EXPECT_EQ(boxes[0].text, "Can not load \"avutil-viewer-52.dll\"");
  EXPECT_EQ(boxes[0].caption, "error");
  EXPECT_EQ(boxes[0].icon, MessageIcon::kWarning);
}

TEST_F(CodecLibraryTest, MissingSwscaleKeepsTheOthersLoadedAndBuildsNoDecoder) {
  CodecLibrarySearch search = SearchIn(folder_.path());
  search.swscale.systemNames = {"libswscale-not-here.so.6"};
  CodecLibrary library(search);

  EXPECT_FALSE(library.Loaded());
  EXPECT_FALSE(library.LoadedFrom(CodecModule::kAvutil).empty());
  EXPECT_FALSE(library.LoadedFrom(CodecModule::kAvcodec).empty());
  EXPECT_TRUE(library.LoadedFrom(CodecModule::kSwscale).empty());
  EXPECT_EQ(library.Video(VideoCodec::kH264), nullptr);
  EXPECT_EQ(Texts(platform::RecordedMessageBoxes()),
            std::vector<std::string>{"Can not load \"swscale-viewer-2.dll\""});
}

TEST_F(CodecLibraryTest, MissingSwsScaleIsReportedWithEveryLaterCheck) {
  // A libswscale of the right version that lacks sws_scale, and no system
  // fallback for it.
  CodecLibrarySearch search = SearchIn(folder_.path());
  Place(VELO_STUB_SWSCALE, search.swscale.file);
  search.swscale.systemNames.clear();
  CodecLibrary library(search);

  EXPECT_TRUE(library.Loaded());
  EXPECT_FALSE(library.Resolved());
  const auto boxes = platform::RecordedMessageBoxes();
  EXPECT_EQ(Texts(boxes), (std::vector<std::string>{
                              "SWSCALE API_sws_scale FAIL!!",
                              "SWSCALE API_sws_getColorspaceDetails FAIL!!",
                              "SWSCALE API_sws_setColorspaceDetails FAIL!!",
                              "SWSCALE API_sws_getContext FAIL!!",
                              "ipcamdll FFmpegLock FAIL!!",
                          }));
  for (const auto& box : boxes) EXPECT_EQ(box.caption, "ERROR");
  // A table with holes would crash the first decode: no decoder is built.
  for (const VideoCodecDescriptor& row : kVideoCodecs) EXPECT_EQ(library.Video(row.codec), nullptr);
}

TEST_F(CodecLibraryTest, LibraryOfAnotherMajorVersionIsPassedOver) {
  CodecLibrarySearch search = SearchIn(folder_.path());
  Place(VELO_STUB_SWSCALE_OLD, search.swscale.file);
  CodecLibrary library(search);
  EXPECT_TRUE(library.Resolved());
  EXPECT_EQ(library.LoadedFrom(CodecModule::kSwscale), search.swscale.systemNames.at(0));
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(CodecLibraryTest, FisheyeLibraryLockIsTheOneInForce) {
  CodecLibrarySearch search = SearchIn(folder_.path());
  // The placed file, to read its counters: a copy is a module of its own.
  platform::Module stub(Place(VELO_STUB_FISHEYE, search.fisheyeFile).string());
  auto acquisitions = stub.Function<int()>("StubLockAcquisitions");
  auto held = stub.Function<int()>("StubLockHeld");
  ASSERT_NE(acquisitions, nullptr);
  {
    CodecLibrary library(search);
    EXPECT_TRUE(library.Resolved());
    EXPECT_FALSE(library.ffmpegLock().IsProcessLock());
    EXPECT_EQ(library.LoadedFrom(CodecModule::kFisheye), (folder_.path() / search.fisheyeFile).string());
    // Each decoder was opened under it, and nothing holds it afterwards.
    EXPECT_GE(acquisitions(), 3);
    EXPECT_EQ(held(), 0);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
  }
  EXPECT_EQ(held(), 0);
}

TEST_F(CodecLibraryTest, FisheyeLibraryWithoutTheLockIsReportedAndOursStandsIn) {
  CodecLibrarySearch search = SearchIn(folder_.path());
  Place(VELO_STUB_FISHEYE_NO_LOCK, search.fisheyeFile);
  CodecLibrary library(search);
  EXPECT_FALSE(library.Resolved());
  EXPECT_TRUE(library.ffmpegLock().IsProcessLock());
  EXPECT_EQ(Texts(platform::RecordedMessageBoxes()), std::vector<std::string>{"ipcamdll FFmpegLock FAIL!!"});
  EXPECT_NE(library.Video(VideoCodec::kH264), nullptr);
}

TEST_F(CodecLibraryTest, TwoSessionsInOneProcessHaveDecodersOfTheirOwn) {
  auto first = std::make_unique<CodecLibrary>(SearchIn(folder_.path()));
  CodecLibrary second(SearchIn(folder_.path()));
  ASSERT_NE(first->Video(VideoCodec::kJpeg), nullptr);
  ASSERT_NE(second.Video(VideoCodec::kJpeg), nullptr);
  EXPECT_NE(first->Video(VideoCodec::kJpeg), second.Video(VideoCodec::kJpeg));
  // Unloading one session's modules leaves the other's working.
  first.reset();
  const uint8_t tiny[] = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(second.Video(VideoCodec::kJpeg)->Decode(tiny, nullptr), -1);
  EXPECT_TRUE(second.Resolved());
}

}  // namespace
}  // namespace velo::media
