#include <gtest/gtest.h>

#include <string>

#include "platform/message_box.h"

namespace velo::platform {
namespace {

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

}  // namespace
}  // namespace velo::platform
