// The video window's small dialogs over a live stream, headless: the control's
// dialog in a top-level window plays ffmpeg's MJPEG server or GStreamer's RTSP
// server, the user's input is injected, and what the dialogs show or set is
// read back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/velo_dialog.h"
#include "dialogs/dlg_info.h"
#include "platform/clock.h"
#include "platform/ui/desktop.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

namespace velo {
namespace {

using platform::ui::MouseAction;
using platform::ui::Point;

class DialogsLiveTest : public testing::Test {
 protected:
  static constexpr platform::ui::Rect kWindow{0, 0, 640, 480};
  static constexpr Point kCentre{320, 240};

  static void SetUpTestSuite() { platform::ui::InitDesktop(platform::ui::Backend::kHeadless); }

  void SetUp() override {
    ASSERT_TRUE(top_.Create(nullptr, kWindow, "page"));
    dialog_ = std::make_unique<CVeloActiveXDlg>();
    ASSERT_TRUE(dialog_->Create(&top_, kWindow, "control"));
  }
  void TearDown() override {
    dialog_.reset();
    top_.Destroy();
  }

  // Pumps the UI until `done` or the time is up.
  static bool PumpUntil(const std::function<bool()>& done, uint32_t ms) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
      if (platform::TickExpired(platform::TickCount(), start, ms)) return false;
      platform::ui::PumpFor(20);
    }
    return true;
  }
  void Play(const std::string& host, const std::string& path, uint16_t port, ConnectionType type) {
    dialog_->Link().SetConnection(host.c_str(), path.c_str(), port, type);
    dialog_->Link().RequestStart();
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Link().LatestPictureId() > 0; }, 10000)) << "no picture arrived";
  }
  void DoubleClick() { platform::ui::InjectMouse(top_, MouseAction::kDoubleClick, kCentre, 0); }
  // The info window's lines once its values have gone round twice (the
  // address and transport show the previous second's).
  StreamInfoText::Lines InfoAfterTwoSeconds() {
    DlgInfo* info = dialog_->VideoWindow()->StreamInfoWindow();
    EXPECT_NE(info, nullptr);
    if (info == nullptr) return {};
    EXPECT_TRUE(info->IsVisible());
    PumpUntil([&] { return info->Lines()[0] != "Url: " && info->Lines()[2].find(" 0 / ") == std::string::npos; },
              5000);
    platform::ui::PumpFor(1100);
    return info->Lines();
  }

  platform::ui::Window top_;
  std::unique_ptr<CVeloActiveXDlg> dialog_;
  test::TempDir dir_{"velo-dialogs-live"};
};

TEST_F(DialogsLiveTest, StreamInformationOfAnMjpegStream) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const uint16_t port = test::FreeTcpPort();
  test::ChildProcess camera({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=320x240:rate=15",
                             "-q:v", "4", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg",
                             "-t", "30", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
                            dir_.path() / "camera.log");
  ASSERT_TRUE(test::WaitForListeningPort(port, 10000));
  Play("127.0.0.1", "/", port, 2);
  DoubleClick();
  const StreamInfoText::Lines lines = InfoAfterTwoSeconds();
  EXPECT_EQ(lines[0], "Url: \"http://127.0.0.1:" + std::to_string(port) + "/\"");
  EXPECT_EQ(lines[1], "Connection: TCP (HTTP_JPEG)");
  // The size the window converts to: its picture area inside the border.
  EXPECT_EQ(lines[3], "Video size: 636 x 476");
  EXPECT_EQ(lines[4], "Format: JPEG");
  EXPECT_NE(lines[5], "Video bitrate: 0") << "the bytes received over HTTP";
  EXPECT_EQ(lines[7], "Audio bitrate: 0");
  EXPECT_EQ(lines[8], "Audio drop: 0");
  EXPECT_EQ(lines[9], "V1.18.21");

  // Escape closes it; the brand that keeps the double click, or the page's
  // switch, leaves it closed.
  DlgInfo* info = dialog_->VideoWindow()->StreamInfoWindow();
  platform::ui::InjectKey(*info, DlgInfo::kEscape);
  ASSERT_FALSE(info->IsVisible());
  dialog_->VideoWindow()->Blocks().SetCameraField(BlockLayer::CameraField::kBrand, "TARLO_TW");
  DoubleClick();
  EXPECT_FALSE(info->IsVisible());
  dialog_->VideoWindow()->Blocks().SetCameraField(BlockLayer::CameraField::kBrand, "");
  dialog_->Link().EditActive([](ConnectionSettings& s) { s.streamingInfo = false; });
  DoubleClick();
  EXPECT_FALSE(info->IsVisible());
  dialog_->Link().EditActive([](ConnectionSettings& s) { s.streamingInfo = true; });
  DoubleClick();
  EXPECT_TRUE(info->IsVisible());
}

TEST_F(DialogsLiveTest, StreamInformationOfAnRtspStream) {
  if (!test::HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  test::RtspCamera::Options options;
  options.mounts = {"/jpeg=jpeg+pcmu"};
  options.extra = {"--size", "320x240"};
  test::RtspCamera camera(dir_.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  Play("127.0.0.1", "/jpeg", camera.Port(), 4);
  DoubleClick();
  const StreamInfoText::Lines lines = InfoAfterTwoSeconds();
  EXPECT_EQ(lines[0], "Url: \"rtsp://127.0.0.1:" + std::to_string(camera.Port()) + "/\"");
  EXPECT_EQ(lines[1], "Connection: TCP (RTSP_JPEG)");
  EXPECT_EQ(lines[3], "Video size: 636 x 476");
  EXPECT_EQ(lines[4], "Format: JPEG/90000 PCMU/8000/1");
  EXPECT_NE(lines[5], "Video bitrate: 0");
  EXPECT_NE(lines[7], "Audio bitrate: 0");
  EXPECT_EQ(lines[6], "Video drop: 0") << "nothing is lost over loopback TCP";
}

}  // namespace
}  // namespace velo
