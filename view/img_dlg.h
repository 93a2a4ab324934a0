#pragma once
// The video window: shows the live picture of one camera. Its render thread
// takes each new picture from the camera link's session, converts it to the
// size it will be drawn at (or the native size when a snapshot needs it), and
// draws it into the FramePainter's back buffer and onto the screen. Its 20 ms
// timer services the camera link on the UI thread (so sessions start and stop
// there), lays out the parent and applies the cursor; its 1000 ms timer keeps
// the frame statistics.
//
// Threads: the UI thread (messages, timers, setters) and the render thread.
// `lock_` guards all state and is held for a whole render tick and in every
// handler; with it held the window takes the link's locks, never the other
// way round.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "media/picture_header.h"
#include "view/fisheye_calibration.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/ui/window.h"
#include "view/cursor_selector.h"

namespace velo {

class FisheyeViewManager;
class FramePainter;
class VideoWindowHost;
class IPCameraLink;

class CImgDlg final : public platform::ui::Window {
 public:
  static constexpr uint32_t kServiceTimer = 0;  // 20 ms, started by the parent
  static constexpr uint32_t kStatisticsTimer = 1;
  static constexpr uint32_t kServiceIntervalMs = 20;
  // Menu commands.
  static constexpr uint32_t kCommandPanTilt = 32769;
  static constexpr uint32_t kCommandNormalView = 32772;
  static constexpr uint32_t kCommandFullscreen = 32776;
  static constexpr uint32_t kCommandClientSetting = 32795;
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(40, 40, 40);
  // The largest converted picture (the decode buffer's size).
  static constexpr size_t kDecodeBufferBytes = 60466176;
  // The largest dewarped picture (the dewarp buffer's size).
  static constexpr size_t kDewarpBufferBytes = 12582912;
  // JPEG frames outside this range are not decoded; the previous picture stays.
  static constexpr int32_t kMinJpegBytes = 1001;
  static constexpr int32_t kMaxJpegBytes = 599999;

  CImgDlg(VideoWindowHost* parent, IPCameraLink* link);
  ~CImgDlg() override;

  // 2 started, 1 already running, 0 failed.
  int StartRenderThread();
  void StopRenderThread();

  // The parent's painter for this window's size; replaced at every layout.
  void SetPainter(FramePainter* painter);
  // 0 STRETCH, 1 REALSIZE.
  void SetDisplayMode(int mode);
  void SetBorderWidth(int width);
  void SetCapturePopup(bool on);
  // The right-click menu (with its one "Fullscreen" item).
  void SetMenuEnabled(bool on);
  // 1 stored, 0 dropped because a request is pending.
  int RequestSnapshot(const std::string& folder, const std::string& fileName);
  bool CapturePending();

  int32_t FramesLastSecond();
  CursorSelector& Cursor() { return cursor_; }

  // Fisheye settings from the page. Each but the layout "NONE" creates the
  // FisheyeViewManager first when there is none.
  // 0 when a manager exists afterwards, else 1.
  int SetFisheyeMode(const std::string& value);
  void SetFisheyeProjection(const std::string& value);
  void SetFisheyeFocalLength(double focal);
  void SetFisheyeRotateBias(int degrees);
  void SetFisheyeViewWidth(int width);
  void SetFisheyeViewHeight(int height);
  void SetFisheyeCircleX(int x);
  void SetFisheyeCircleY(int y);
  void SetFisheyeDiameter(int diameter);
  // Stored for the calibration marks; does not create the manager.
  void SetFisheyeConstraint(const std::string& value);
  // Draws the calibration marks into each picture; on also asks for a
  // picture at native size.
  void SetShowFisheyeCalibration(bool on);
  // Runs the circle detection on the next picture (FishEyeCalibrate).
  void RequestFisheyeCalibration();
  // The orientation code (0..5) and the lens and sensor variants, handed to
  // the manager now and when it is created.
  void SetFisheyeOrientation(int code);
  void SetFisheyeLensVariant(int variant);
  void SetFisheyeSensorVariant(int variant);
  // The circle last set or found, and the centre's box.
  FisheyeCircle FisheyeCalibration();
  FisheyeConstraint FisheyeCenterConstraint();
  bool HasFisheye();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnTimer(uint32_t id) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnCommand(uint32_t id) override;
  bool OnSetCursor() override { return true; }

 private:
  enum class DecoderKind { kNone = 0, kMpeg4 = 1, kJpeg = 2, kH264 = 3 };

  void RenderLoop();
  void RenderTick();
  // Converts the newest picture (native size when `native`); true when one
  // was stored in the decode buffer.
  bool TakePicture(int32_t pictureId, bool native);
  platform::ui::Size TargetSize(int width, int height);
  void DrawIntoWindow();
  void ClearPictureArea();
  void ServeCapture();
  void AfterTimer();
  void Present(const platform::ui::Rect& rect);
  FisheyeViewManager& Fisheye();
  // The calibration and the marks on a picture just taken at native size.
  void ServeFisheyeCalibration();
  // Dewarps the current picture for the picture rectangle; false when the
  // picture is to be drawn as it is.
  bool DewarpForDrawing(const platform::ui::Rect& rect, int& width, int& height);

  platform::Mutex lock_;
  VideoWindowHost* parent_;
  IPCameraLink* link_;
  FramePainter* painter_ = nullptr;
  int32_t lastPictureId_ = -1;

  platform::Thread renderThread_;
  platform::Event* frameEvent_;

  media::BitmapInfoHeader pictureInfo_;
  std::vector<uint8_t> decodeBuffer_;
  bool havePicture_ = false;
  bool pictureNative_ = false;
  DecoderKind decoderKind_ = DecoderKind::kNone;
  ByteBuffer jpegFrame_;

  int displayMode_ = 0;
  bool forceRedraw_ = false;
  bool capturePopup_ = true;
  bool menuEnabled_ = false;
  bool capturePending_ = false;
  bool captureDone_ = false;
  std::string captureFolder_;
  std::string captureFileName_;

  uint32_t lastDrawTick_ = 0;
  int32_t framesCounted_ = 0;
  // Totals for the closing log line (render thread only).
  int64_t picturesTaken_ = 0;
  int64_t picturesDrawn_ = 0;
  int32_t framesLastSecond_ = 0;
  int32_t noFrameSeconds_ = 0;

  CursorSelector cursor_;
  int wheelSlot_ = -1;

  // Fisheye state. The dewarp buffer is allocated with the manager.
  std::unique_ptr<FisheyeViewManager> fisheye_;
  std::vector<uint8_t> dewarpBuffer_;
  bool fisheyeRefresh_ = false;
  bool calibrateRequest_ = false;
  bool showCalibration_ = false;
  FisheyeCircle circle_;
  FisheyeConstraint constraint_;
  int orientation_ = 0;
  int lensVariant_ = 0;
  int sensorVariant_ = 2;
};

}  // namespace velo
