// The AVI writer's file layout, byte for byte where it is fixed, and its
// refusals: index full, chunks too large for any file, files it cannot create.

#include "record/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/record/avi_test_support.h"
#include "tests/support/address_space.h"
#include "tests/support/temp_dir.h"

namespace velo {
namespace {

std::string TagAt(const test::AviFile& file, size_t offset) {
  return std::string(reinterpret_cast<const char*>(&file.bytes[offset]), 4);
}
uint16_t U16(const test::AviFile& file, size_t offset) {
  return static_cast<uint16_t>(file.bytes[offset] | file.bytes[offset + 1] << 8);
}

AviStreamSettings Settings(VideoCodec codec, bool audio, int32_t audioFormat = 0) {
  AviStreamSettings s;
  s.codec = codec;
  s.rateNumerator = 2997;  // 29.97 fps as the reduced fraction of 29970 / 1000
  s.rateDenominator = 100;
  s.width = 640;
  s.height = 480;
  s.audioFormat = audioFormat;
  s.hasAudio = audio;
  return s;
}

TEST(AviWriterTest, VideoOnlyHeaderLayout) {
  test::TempDir dir("velo-avi");
  const auto path = dir.path() / "v.avi";
  AviWriter writer;
  ASSERT_EQ(writer.Open(path.string(), Settings(VideoCodec::kH264, false)), AviWriter::kOk);
  writer.Close();

  std::string error;
  const auto file = test::ReadAviFile(path, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->bytes.size(), 224u + 8u);  // header part, empty idx1
  EXPECT_EQ(file->U32(4), 224u);            // RIFF size: file size - 8
  EXPECT_EQ(file->U32(16), 192u);           // hdrl list size
  EXPECT_EQ(TagAt(*file, 24), "avih");
  EXPECT_EQ(file->U32(28), 56u);
  EXPECT_EQ(file->U32(32), 100u * (1000000u / 2997u));  // microseconds per frame
  EXPECT_EQ(file->U32(44), 0x10u);                       // has index
  EXPECT_EQ(file->U32(56), 1u);                          // streams
  EXPECT_EQ(file->U32(64), 640u);
  EXPECT_EQ(file->U32(68), 480u);
  EXPECT_EQ(TagAt(*file, 88), "LIST");
  EXPECT_EQ(file->U32(92), 116u);
  EXPECT_EQ(TagAt(*file, 100), "strh");
  EXPECT_EQ(TagAt(*file, 108), "vids");
  EXPECT_EQ(TagAt(*file, 112), "H264");
  EXPECT_EQ(file->U32(128), 100u);  // scale = rate denominator
  EXPECT_EQ(file->U32(132), 2997u);  // rate = rate numerator
  EXPECT_EQ(file->U32(148), 10000u);  // quality
  EXPECT_EQ(U16(*file, 160), 640);
  EXPECT_EQ(U16(*file, 162), 480);
  EXPECT_EQ(TagAt(*file, 164), "strf");
  EXPECT_EQ(file->U32(172), 40u);
  EXPECT_EQ(U16(*file, 184), 1);   // planes
  EXPECT_EQ(U16(*file, 186), 24);  // bit count
  EXPECT_EQ(TagAt(*file, 188), "H264");
  EXPECT_EQ(file->U32(192), 640u * 3u * 480u);
  EXPECT_EQ(TagAt(*file, 212), "LIST");
  EXPECT_EQ(file->U32(216), 4u);  // movi size of an empty list
  EXPECT_EQ(TagAt(*file, 220), "movi");
}

struct WaveCase {
  int32_t code;
  uint16_t tag;
  uint32_t rate;
  uint32_t bytesPerSecond;
  uint16_t blockAlign;
  uint16_t bits;
};

TEST(AviWriterTest, AudioStreamHeaderForEveryFormatCode) {
  const WaveCase cases[] = {
      {0, 6, 8000, 8000, 1, 8},      {1, 7, 8000, 8000, 1, 8},      {2, 1, 8000, 16000, 2, 16},
      {3, 1, 8000, 16000, 2, 16},    {4, 1, 8000, 16000, 2, 16},    {5, 1, 8000, 16000, 2, 16},
      {6, 1, 48000, 96000, 2, 16},   {7, 1, 8000, 16000, 2, 16},    {8, 1, 16000, 32000, 2, 16},
      {9, 1, 24000, 48000, 2, 16},   {10, 1, 48000, 96000, 2, 16},  {11, 1, 8000, 16000, 2, 16},
      {12, 1, 12000, 24000, 2, 16},  {13, 1, 16000, 32000, 2, 16},  {14, 1, 24000, 48000, 2, 16},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.code);
    const auto header = BuildAviHeader(Settings(VideoCodec::kJpeg, true, c.code));
    test::AviFile file;
    file.bytes = header;
    ASSERT_EQ(header.size(), 326u);
    EXPECT_EQ(file.U32(16), 294u);  // hdrl with two streams
    EXPECT_EQ(file.U32(44), 0x110u);
    EXPECT_EQ(file.U32(56), 2u);
    EXPECT_EQ(TagAt(file, 112), "MJPG");
    EXPECT_EQ(TagAt(file, 212), "LIST");
    EXPECT_EQ(file.U32(216), 94u);
    EXPECT_EQ(TagAt(file, 232), "auds");
    EXPECT_EQ(file.U32(252), 1u);       // scale
    EXPECT_EQ(file.U32(256), c.rate);   // rate
    EXPECT_EQ(file.U32(276), 1u);       // sample size
    EXPECT_EQ(TagAt(file, 288), "strf");
    EXPECT_EQ(file.U32(292), 18u);
    EXPECT_EQ(U16(file, 296), c.tag);
    EXPECT_EQ(U16(file, 298), 1);  // mono
    EXPECT_EQ(file.U32(300), c.rate);
    EXPECT_EQ(file.U32(304), c.bytesPerSecond);
    EXPECT_EQ(U16(file, 308), c.blockAlign);
    EXPECT_EQ(U16(file, 310), c.bits);
    EXPECT_EQ(U16(file, 312), 0);
    EXPECT_EQ(TagAt(file, 322), "movi");
  }
}

TEST(AviWriterTest, ChunksArePaddedIndexedAndCountedAtClose) {
  test::TempDir dir("velo-avi");
  const auto path = dir.path() / "a.avi";
  AviWriter writer;
  ASSERT_EQ(writer.Open(path.string(), Settings(VideoCodec::kJpeg, true)), AviWriter::kOk);
  const uint8_t frame[6] = {0xFF, 0xD8, 1, 2, 3, 4};
  const uint8_t oneByte[1] = {0x55};
  ASSERT_EQ(writer.WriteVideo(frame, true), AviWriter::kOk);
  ASSERT_EQ(writer.WriteAudio(oneByte), AviWriter::kOk);
  ASSERT_EQ(writer.WriteVideo({}, false), AviWriter::kOk);
  writer.Close();

  std::string error;
  const auto file = test::ReadAviFile(path, &error);
  ASSERT_TRUE(file) << error;
  ASSERT_EQ(file->chunks.size(), 3u);
  EXPECT_EQ(test::FourCcText(file->chunks[0].id), "00db");
  EXPECT_EQ(file->chunks[0].flags, kAviKeyFrameFlag);
  EXPECT_EQ(file->chunks[0].size, 8u);
  EXPECT_EQ(std::vector<uint8_t>(file->chunks[0].data.begin() + 6, file->chunks[0].data.end()),
            std::vector<uint8_t>(2, 0));
  // A 1-byte audio chunk: size 4, the byte and three zeros.
  EXPECT_EQ(test::FourCcText(file->chunks[1].id), "01wb");
  EXPECT_EQ(file->chunks[1].flags, 0u);
  EXPECT_EQ(file->chunks[1].data, (std::vector<uint8_t>{0x55, 0, 0, 0}));
  EXPECT_EQ(file->chunks[2].size, 0u);
  EXPECT_EQ(file->chunks[2].flags, 0u);
  // The first chunk sits 4 bytes after the "movi" fourcc.
  EXPECT_EQ(file->U32(file->bytes.size() - 3 * 16 + 8), 4u);
  EXPECT_EQ(file->U32(48), 2u);   // total frames: video chunks only
  EXPECT_EQ(file->U32(140), 2u);  // video length
  EXPECT_EQ(file->U32(264), 1u);  // audio length
  EXPECT_EQ(file->U32(318), 4u + (8 + 8) + (8 + 4) + 8);  // movi size
}

TEST(AviWriterTest, FileThatCannotBeCreatedIsReported) {
  test::TempDir dir("velo-avi");
  AviWriter writer;
  EXPECT_EQ(writer.Open((dir.path() / "missing" / "x.avi").string(), Settings(VideoCodec::kJpeg, false)),
            AviWriter::kNotCreated);
  EXPECT_FALSE(writer.IsOpen());
  const uint8_t frame[4] = {1, 2, 3, 4};
  EXPECT_EQ(writer.WriteVideo(frame, true), AviWriter::kNotOpen);
  writer.Close();
}

TEST(AviWriterTest, ExistingNamesAreLeftAlone) {
  // A file, a directory and a link (even one pointing nowhere) under the name
  // are all refused without touching them or what a link points to.
  test::TempDir dir("velo-avi");
  const auto file = dir.path() / "file.avi";
  const auto target = dir.path() / "target";
  const auto dangling = dir.path() / "dangling.avi";
  { std::ofstream(file) << "earlier recording"; }
  std::filesystem::create_directory(dir.path() / "folder.avi");
  std::vector<std::filesystem::path> taken = {file, dir.path() / "folder.avi"};
  // Where any user may make a link (not on Windows, where it takes a
  // privilege).
  std::error_code noLinks;
  std::filesystem::create_symlink(target, dangling, noLinks);
  if (!noLinks) taken.push_back(dangling);
  AviWriter writer;
  for (const auto& name : taken) {
    SCOPED_TRACE(name.string());
    EXPECT_EQ(writer.Open(name.string(), Settings(VideoCodec::kJpeg, false)), AviWriter::kNameTaken);
    EXPECT_FALSE(writer.IsOpen());
  }
  std::string kept;
  std::getline(std::ifstream(file), kept);
  EXPECT_EQ(kept, "earlier recording");
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Names come as UTF-8 (from pages); the file gets that name on every
// system, not the name its bytes spell in some code page.
TEST(AviWriterTest, Utf8NamesAreTheNamesOnDisk) {
  test::TempDir dir("velo-avi");
  const std::filesystem::path name = dir.path() / u8"cam\u00E9ra \u20AC.avi";
  const std::u8string text = name.u8string();
  AviWriter writer;
  ASSERT_EQ(writer.Open(std::string(text.begin(), text.end()), Settings(VideoCodec::kJpeg, false)), AviWriter::kOk);
  writer.Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(name));
  EXPECT_EQ(writer.Open(std::string(text.begin(), text.end()), Settings(VideoCodec::kJpeg, false)),
            AviWriter::kNameTaken);
}

TEST(AviWriterTest, IndexHoldsExactly432000Chunks) {
  test::TempDir dir("velo-avi");
  const auto path = dir.path() / "full.avi";
  AviWriter writer;
  ASSERT_EQ(writer.Open(path.string(), Settings(VideoCodec::kJpeg, true)), AviWriter::kOk);
  const uint8_t sample[2] = {0, 0};
  for (uint32_t i = 0; i < kAviMaxIndexEntries; ++i) {
    const auto r = i % 2 == 0 ? writer.WriteVideo({}, true) : writer.WriteAudio(sample);
    ASSERT_EQ(r, AviWriter::kOk) << i;
  }
  EXPECT_EQ(writer.WriteVideo({}, true), AviWriter::kIndexFull);
  EXPECT_EQ(writer.WriteAudio(sample), AviWriter::kIndexFull);
  writer.Close();
  const auto file = test::ReadAviFile(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->chunks.size(), kAviMaxIndexEntries);
  EXPECT_EQ(file->U32(48), kAviMaxIndexEntries / 2);
  EXPECT_EQ(file->U32(264), kAviMaxIndexEntries / 2);
}

// A chunk that no file could hold is refused before a byte of it is read or
// written; one that only this file cannot hold asks for the next file.
TEST(AviWriterTest, OversizedChunksAreRefusedWhole) {
  test::TempDir dir("velo-avi");
  const auto path = dir.path() / "big.avi";
  const size_t huge = size_t{1} << 31;
  const test::ReservedAddressSpace region(huge);
  if (region.data() == nullptr) GTEST_SKIP() << "no room for 2 GiB of address space (a 32-bit process)";
  const uint8_t* bytes = region.data();

  AviWriter writer;
  ASSERT_EQ(writer.Open(path.string(), Settings(VideoCodec::kH264, true)), AviWriter::kOk);
  EXPECT_EQ(writer.WriteVideo({bytes, huge}, true), AviWriter::kChunkTooLarge);
  EXPECT_EQ(writer.WriteAudio({bytes, AviMaxChunkPayload(true) + 1}), AviWriter::kChunkTooLarge);
  // Half the limit fits once; the second would pass 2^31 - 1.
  const size_t half = size_t{1} << 30;
  ASSERT_EQ(writer.WriteVideo({bytes, half}, true), AviWriter::kOk);
  EXPECT_EQ(writer.WriteVideo({bytes, half}, true), AviWriter::kRiffFull);
  EXPECT_EQ(writer.WriteAudio({bytes, 4}), AviWriter::kOk);
  writer.Close();

  EXPECT_EQ(std::filesystem::file_size(path), 326u + 8 + half + 8 + 4 + 8 + 2 * 16);
  test::AviFile head;
  std::ifstream in(path, std::ios::binary);
  head.bytes.resize(326);
  in.read(reinterpret_cast<char*>(head.bytes.data()), 326);
  EXPECT_EQ(head.U32(4), std::filesystem::file_size(path) - 8);
  EXPECT_EQ(head.U32(48), 1u);
  EXPECT_EQ(head.U32(264), 1u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velo
