#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/random.h"
#include "platform/shell.h"

namespace velo::platform {
namespace {

TEST(ModuleTest, LoadsResolvesAndReportsFailures) {
  Module math("libm.so.6");
  ASSERT_TRUE(math.Loaded()) << math.Error();
  auto* cosine = math.Function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  const auto file = ModulePathOf(reinterpret_cast<const void*>(cosine));
  EXPECT_NE(file.filename().string().find("libm"), std::string::npos) << file;
  EXPECT_EQ(math.Symbol("no_such_symbol_here"), nullptr);
  EXPECT_FALSE(math.Error().empty());

  Module moved = std::move(math);
  EXPECT_TRUE(moved.Loaded());
  EXPECT_FALSE(math.Loaded());  // NOLINT(bugprone-use-after-move)

  Module missing("/nonexistent/libvelo-missing.so");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_NE(missing.Error().find("libvelo-missing"), std::string::npos);
  EXPECT_EQ(missing.Symbol("cos"), nullptr);
}

TEST(ShellTest, TempFolderAndComputerName) {
  EXPECT_TRUE(std::filesystem::is_directory(TempFolder()));
  EXPECT_FALSE(ComputerName().empty());
}

TEST(MessageBoxTest, HeadlessSinkRecordsWithoutBlocking) {
  ClearRecordedMessageBoxes();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox("Record path not exist!", "Capture Error", MessageIcon::kInformation), kMessageBoxOk);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Capture Error: Record path not exist!"), std::string::npos) << err;

  int shown = 0;
  SetMessageBoxSink([&](const MessageBoxRecord& box) {
    ++shown;
    EXPECT_EQ(box.caption, "WinSock Error");
    return 7;
  });
  EXPECT_EQ(ShowMessageBox("WinSock Error", "WinSock Error", MessageIcon::kError), 7);
  SetMessageBoxSink({});

  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Record path not exist!");
  EXPECT_EQ(boxes[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes[1].icon, MessageIcon::kError);
  EXPECT_EQ(shown, 1);
  ClearRecordedMessageBoxes();
  EXPECT_TRUE(RecordedMessageBoxes().empty());
}

TEST(RandomTest, FillsWithVaryingBytes) {
  uint8_t a[32] = {};
  uint8_t b[32] = {};
  CryptoRandom(a);
  CryptoRandom(b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace velo::platform
