// The video window's small dialogs over a live stream, headless: the control's
// dialog in a top-level window plays ffmpeg's MJPEG server or GStreamer's RTSP
// server, the user's input is injected, and what the dialogs show or set is
// read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/attribute_keys.h"
#include "control/velo_dialog.h"
#include "dialogs/ezoom_dlg.h"
#include "dialogs/setting_dlg.h"
#include "dialogs/volume_setting_dialog.h"
#include "dialogs/dlg_info.h"
#include "platform/clock.h"
#include "platform/ui/desktop.h"
#include "tests/media/tone_analysis.h"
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

  static void SetUpTestSuite() {
    // The speaker is SDL's disk driver: what it plays is written to a file.
    speakerDir_ = std::make_unique<test::TempDir>("velo-dialogs-speaker");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", SpeakerFile().c_str(), 1);
    platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
  }
  static void TearDownTestSuite() { speakerDir_.reset(); }
  static std::filesystem::path SpeakerFile() { return speakerDir_->path() / "speaker.raw"; }
  // Samples the speaker played so far.
  static size_t SpeakerSamples() {
    std::error_code error;
    const auto size = std::filesystem::file_size(SpeakerFile(), error);
    return error ? 0 : size / 2;
  }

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
  // An MJPEG camera of colour bars (distinct enough to tell any region of
  // the picture by its colours).
  uint16_t StartMjpegCamera(const std::string& size) {
    const uint16_t port = test::FreeTcpPort();
    camera_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=" + size + ":rate=15",
                                 "-q:v", "2", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f",
                                 "mpjpeg", "-t", "30", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
        dir_.path() / "camera.log");
    EXPECT_TRUE(test::WaitForListeningPort(port, 10000));
    return port;
  }
  static void Click(platform::ui::Window& top, Point at) {
    platform::ui::InjectMouse(top, MouseAction::kDown, at, platform::ui::kMkLButton);
    platform::ui::InjectMouse(top, MouseAction::kUp, at, 0);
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

  static inline std::unique_ptr<test::TempDir> speakerDir_;
  std::unique_ptr<test::ChildProcess> camera_;
  platform::ui::Window top_;
  std::unique_ptr<CVeloActiveXDlg> dialog_;
  test::TempDir dir_{"velo-dialogs-live"};
};

TEST_F(DialogsLiveTest, StreamInformationOfAnMjpegStream) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const uint16_t port = StartMjpegCamera("320x240");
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
  dialog_->Link().EditActive([](ConnectionSettings& s) { s.brand = "TARLO_TW"; });
  DoubleClick();
  EXPECT_FALSE(info->IsVisible());
  dialog_->Link().EditActive([](ConnectionSettings& s) { s.brand = ""; });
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

// The share of sample points where the zoomed window shows what the whole
// picture shows at the source point the region maps it to.
double ZoomedMatches(const platform::ui::Surface& whole, const platform::ui::Surface& zoomed,
                     const platform::ui::Rect& region, int pictureWidth, int pictureHeight) {
  // The picture area inside the window's 2-pixel border.
  constexpr int kBorder = 2;
  const int w = whole.Width() - 2 * kBorder;
  const int h = whole.Height() - 2 * kBorder;
  int samples = 0;
  int matches = 0;
  for (int v = 10; v < h - 10; v += 23) {
    for (int u = 10; u < w - 10; u += 17) {
      const double sx = region.left + (u + 0.5) * region.Width() / w;
      const double sy = region.top + (v + 0.5) * region.Height() / h;
      const int wx = kBorder + static_cast<int>(sx * w / pictureWidth);
      const int wy = kBorder + static_cast<int>(sy * h / pictureHeight);
      const platform::ui::Colour a = zoomed.Pixel(kBorder + u, kBorder + v);
      const platform::ui::Colour b = whole.Pixel(wx, wy);
      bool near = true;
      for (int shift : {0, 8, 16}) near = near && std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 40;
      ++samples;
      matches += near ? 1 : 0;
    }
  }
  return samples > 0 ? double(matches) / samples : 0;
}

TEST_F(DialogsLiveTest, EZoomDrawsTheRegionTheSliderAndTheOverviewSet) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const uint16_t port = StartMjpegCamera("640x480");
  Play("127.0.0.1", "/", port, 2);
  CImgDlg& video = *dialog_->VideoWindow();
  platform::ui::InjectMouse(top_, MouseAction::kMove, {100, 80}, 0);
  EXPECT_EQ(SetAttrInt(*dialog_, "SHOW_EZOOM_DLG", 1), 1);
  EZoomDlg* ezoom = video.EZoomWindow();
  ASSERT_NE(ezoom, nullptr);
  EXPECT_TRUE(ezoom->IsVisible());
  EXPECT_EQ(ezoom->WindowRect().left, 100) << "shown where the pointer was";
  platform::ui::PumpFor(500);
  const platform::ui::Surface whole = video.Capture();

  // Ticked at first: the slider does nothing.
  EXPECT_TRUE(ezoom->Disabled());
  const Point at200{EZoomDlg::kSlider.left + EZoomDlg::kSlider.Width() / 3, EZoomDlg::kSlider.top + 15};
  Click(*ezoom, at200);
  EXPECT_EQ(ezoom->SourceRect(640, 480), (platform::ui::Rect{0, 0, 640, 480}));

  // Cleared: 200 % about the centre.
  Click(*ezoom, {EZoomDlg::kCheckBox.left + 5, EZoomDlg::kCheckBox.top + 8});
  ASSERT_FALSE(ezoom->Disabled());
  Click(*ezoom, at200);
  EXPECT_EQ(ezoom->ZoomPercent(), 200);
  EXPECT_EQ(ezoom->SourceRect(640, 480), (platform::ui::Rect{160, 120, 480, 360}));
  platform::ui::PumpFor(500);
  const platform::ui::Surface centre = video.Capture();
  EXPECT_GT(ZoomedMatches(whole, centre, ezoom->SourceRect(640, 480), 640, 480), 0.9);
  EXPECT_LT(ZoomedMatches(whole, centre, {0, 0, 640, 480}, 640, 480), 0.7) << "the window shows a part, not the whole";

  // The overview: a press near its picture's top-left corner takes the
  // region there; a drag from inside it moves it right.
  const platform::ui::Rect overview = ezoom->Overview().WindowRect();
  const platform::ui::Rect picture = ezoom->Overview().PictureRect();
  ASSERT_GT(picture.Width(), 0);
  // It shows the camera's picture: the colour bars' first (light grey) bar.
  const platform::ui::Surface shown = ezoom->Overview().Capture();
  const platform::ui::Colour first = shown.Pixel(picture.left + 3, picture.top + picture.Height() / 3);
  EXPECT_NE(first, EZoomImgDlg::kBackColour);
  EXPECT_NEAR(int(first & 0xFF), 192, 40);
  const Point origin{overview.left + picture.left, overview.top + picture.top};
  Click(*ezoom, {origin.x + 1, origin.y + 1});
  EXPECT_EQ(ezoom->SourceRect(640, 480), (platform::ui::Rect{0, 0, 320, 240}));
  const Point inside{origin.x + picture.Width() / 4, origin.y + picture.Height() / 4};
  platform::ui::InjectMouse(*ezoom, MouseAction::kDown, inside, platform::ui::kMkLButton);
  platform::ui::InjectMouse(*ezoom, MouseAction::kMove, {inside.x + picture.Width() / 4, inside.y},
                            platform::ui::kMkLButton);
  platform::ui::InjectMouse(*ezoom, MouseAction::kUp, {inside.x + picture.Width() / 4, inside.y}, 0);
  const platform::ui::Rect moved = ezoom->SourceRect(640, 480);
  EXPECT_NEAR(moved.left, 160, 4);
  EXPECT_EQ(moved.Width(), 320);
  EXPECT_EQ(moved.top, 0);
  platform::ui::PumpFor(500);
  EXPECT_GT(ZoomedMatches(whole, video.Capture(), moved, 640, 480), 0.9);

  // Ticked again: the whole picture.
  Click(*ezoom, {EZoomDlg::kCheckBox.left + 5, EZoomDlg::kCheckBox.top + 8});
  platform::ui::PumpFor(500);
  EXPECT_GT(ZoomedMatches(whole, video.Capture(), {0, 0, 640, 480}, 640, 480), 0.9);
  EXPECT_EQ(SetAttrInt(*dialog_, "SHOW_EZOOM_DLG", 0), 1);
  EXPECT_FALSE(ezoom->IsVisible());
}

// The speaker's volume bar over a camera's 1 kHz tone: dragged to the bottom
// the speaker goes silent, to the top it plays louder than at the default.
TEST_F(DialogsLiveTest, VolumeBarSetsWhatTheSpeakerPlays) {
  if (!test::HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  test::RtspCamera::Options options;
  options.mounts = {"/jpeg=jpeg+pcmu"};
  options.extra = {"--size", "320x240"};
  test::RtspCamera camera(dir_.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  dialog_->Link().SetMute(false);
  Play("127.0.0.1", "/jpeg", camera.Port(), 4);
  platform::ui::PumpFor(2000);
  const size_t normalEnd = SpeakerSamples();

  CImgDlg& video = *dialog_->VideoWindow();
  EXPECT_EQ(SetAttrInt(*dialog_, "CTL_SPEAKER_VOLUME", 1), 1);
  VolumeSettingDialog* volume = video.VolumeWindow();
  ASSERT_NE(volume, nullptr);
  ASSERT_TRUE(volume->IsVisible());
  EXPECT_EQ(volume->Bar().Value(), 50);
  // Below the bar's bottom margin: 0.
  const platform::ui::Rect bar = volume->Bar().WindowRect();
  const int x = (bar.left + bar.right) / 2;
  Click(*volume, {x, bar.bottom - 2});
  EXPECT_EQ(dialog_->Link().Live().SpeakerVolume(), 0);
  EXPECT_TRUE(volume->ValueChanged());
  const size_t silentStart = SpeakerSamples();
  platform::ui::PumpFor(2500);
  const size_t silentEnd = SpeakerSamples();
  // The very top: 100.
  Click(*volume, {x, bar.top});
  EXPECT_EQ(dialog_->Link().Live().SpeakerVolume(), 100);
  const size_t loudStart = SpeakerSamples();
  platform::ui::PumpFor(2500);
  dialog_->Link().RequestStop();
  platform::ui::PumpFor(300);

  // The microphone's bar is the same window, showing its own setting.
  dialog_->Link().Live().SetMicLevel(80);
  EXPECT_EQ(SetAttrInt(*dialog_, "CTL_MIC_VOLUME", 1), 1);
  EXPECT_EQ(volume->Bar().Value(), 20);
  Click(*volume, {x, bar.bottom - 2});
  EXPECT_EQ(dialog_->Link().Live().MicLevel(), 0);
  EXPECT_EQ(dialog_->Link().Live().SpeakerVolume(), 100);
  platform::ui::InjectKey(*volume, VolumeSettingDialog::kEscape);
  EXPECT_FALSE(volume->IsVisible());

  // 8 kHz mono; a second's margin for what the device held when the bar
  // moved.
  constexpr size_t kRate = 8000;
  const std::vector<int16_t> pcm = test::ReadPcm(SpeakerFile());
  ASSERT_GT(pcm.size(), loudStart + 2 * kRate) << "the speaker played";
  ASSERT_GT(normalEnd, kRate);
  const auto rms = [&](size_t from, size_t to) {
    return test::Rms(std::span<const int16_t>(pcm).subspan(from, to - from));
  };
  const double normal = rms(normalEnd - kRate / 2, normalEnd);
  const double silent = rms(silentStart + kRate, silentEnd);
  const double loud = rms(loudStart + kRate, loudStart + 2 * kRate);
  EXPECT_GT(normal, 1000) << "the tone plays at the default volume";
  EXPECT_LT(silent, 50) << "volume 0";
  EXPECT_GT(loud, normal * 1.5) << "volume 100";
}

// The client settings over an RTSP stream: closing with the stored delay
// leaves the stream running; a new delay is stored and restarts the stream
// (its picture count starts again).
TEST_F(DialogsLiveTest, SettingsDelayChangeRestartsTheStream) {
  if (!test::HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  test::RtspCamera::Options options;
  options.mounts = {"/jpeg=jpeg+pcmu"};
  options.extra = {"--size", "320x240"};
  test::RtspCamera camera(dir_.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  Play("127.0.0.1", "/jpeg", camera.Port(), 4);
  IPCameraLink& link = dialog_->Link();
  ASSERT_TRUE(PumpUntil([&] { return link.LatestPictureId() > 20; }, 10000));

  CImgDlg& video = *dialog_->VideoWindow();
  video.PostCommand(CImgDlg::kClientSettingCommand);
  platform::ui::PumpFor(50);
  CSettingDlg* settings = video.SettingsWindow();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->IsVisible());
  EXPECT_EQ(settings->Selection(), 0);
  // Unchanged: closed, the stream goes on.
  const int32_t before = link.LatestPictureId();
  platform::ui::InjectKey(*settings, CSettingDlg::kEscape);
  EXPECT_FALSE(settings->IsVisible());
  platform::ui::PumpFor(500);
  EXPECT_GT(link.LatestPictureId(), before);

  // 300 ms picked with the mouse, closed with the button.
  settings->ShowCentredOn(video);
  const platform::ui::Rect& list = CSettingDlg::kList;
  Click(*settings, {list.left + 20, list.top + 3 * CSettingDlg::kRowHeight + 5});
  EXPECT_EQ(settings->Selection(), 3);
  const int32_t running = link.LatestPictureId();
  Click(*settings, {CSettingDlg::kCloseButton.left + 5, CSettingDlg::kCloseButton.top + 5});
  EXPECT_FALSE(settings->IsVisible());
  EXPECT_EQ(link.Active().playoutDelay, 300);
  EXPECT_TRUE(PumpUntil([&] { return link.LatestPictureId() < running / 2; }, 3000)) << "the stream restarted";
  EXPECT_TRUE(PumpUntil([&] { return link.LatestPictureId() > 0; }, 10000)) << "and plays again";
  settings->ShowCentredOn(video);
  EXPECT_EQ(settings->Selection(), 3);
}

}  // namespace
}  // namespace velo
