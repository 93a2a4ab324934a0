#pragma once
// The video window: shows the live picture of one camera and takes the
// pointer input over it. It puts together the render pipeline (picture
// source, fisheye dewarp stage, client masks, calibration overlay, the
// overlay blocks, the face boxes, the PTZ marks, present step; on its own
// thread), the view state both sides share, and the input router with its
// handlers (fisheye, block editing, PTZ steering, the window's own menu). It
// also owns the motion graph window and the small dialogs around the video:
// stream information, e-zoom, volume and client settings. The camera link's service runs on the
// control dialog's timers, not here.
//
// Threads: the UI thread (messages, setters) and the pipeline's render
// thread. Setters change the view state under its short leaf lock and wake
// the render thread; nothing on the UI thread waits for a decode, a dewarp
// or a draw.

#include <cstdint>
#include <memory>
#include <string>

#include "net/connection_settings.h"
#include "net/http/event_parts.h"
#include "platform/ui/window.h"
#include "view/block_edit_handler.h"
#include "view/block_layer.h"
#include "view/cursor_selector.h"
#include "view/fisheye_handler.h"
#include "view/input_router.h"
#include "view/ptz_handler.h"
#include "view/render_pipeline.h"
#include "view/view_state_store.h"
#include "view/window_input.h"
#include "view/window_menu_handler.h"

namespace velo {

class CImgFullscrDlg;
class ClientMaskLayer;
class CMotionStateDlg;
class DlgInfo;
class EZoomDlg;
class EZoomStage;
class VolumeSettingDialog;
class CSettingDlg;
class FaceLayer;
class FramePainter;
class IPCameraLink;

class CImgDlg final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Colour kBackColour = RenderPipeline::kBackColour;

  explicit CImgDlg(IPCameraLink* link);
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
  // The window's own right-click menu (its one "Fullscreen" item, "Normal
  // view" in full screen) where neither the fisheye views nor PTZ steering
  // show theirs.
  void SetMenuEnabled(bool on);
  // 1 stored, 0 dropped because a request is pending.
  int RequestSnapshot(const std::string& folder, const std::string& fileName);
  bool CapturePending();
  // The full-screen window shown (made on first use) or hidden; the picture,
  // the fisheye views and PTZ steering follow it.
  void SetFullScreen(bool on);
  bool FullScreen() const { return fullScreenShown_; }

  // The fisheye settings, edits and calibration requests.
  FisheyeHandler& Fisheye() { return fisheye_; }
  // The overlay blocks the page places and the mouse edits, and the camera
  // whose board they are laid out on.
  BlockLayer& Blocks() { return blocks_; }
  // The page's client masks, blended into the picture.
  ClientMaskLayer& ClientMasks() { return *clientMasks_; }
  // PTZ steering with the mouse, its settings and the PTZ command queue.
  PtzHandler& Ptz() { return ptz_; }
  // The face event stream and its boxes over the picture.
  FaceLayer& Faces() { return *faces_; }
  // The motion graph window: shown or hidden, and its stream (created
  // hidden on first use; with the brand "ORVEX" placed below this window).
  // The brand is the link's page setting; the window reads it from there.
  void ShowMotionState(bool on);
  void StartMotionStream(const EventStreamAddress& address);
  CMotionStateDlg& MotionWindow();
  // The camera's brand changed: a motion graph window made before moves
  // under the video for "ORVEX", as if made for it.
  void RefreshMotionBrand();

  // The service timer's share (UI thread, every 20 ms): empties the picture
  // area after a stop when `sessionClosed`, runs PTZ steering's timing and
  // pumps its command queue, applies the cursor, and opens
  // the folder of a snapshot just written.
  void Service(bool sessionClosed);
  // Once a second: the frames drawn since the last call, and the wheel's
  // registration for them.
  int32_t TakeFramesCounted();
  void UpdateWheel(bool hasSession, int32_t framesLastSecond, bool videoEnabled);
  // Once a second: the stream information window's values from the link,
  // with the pictures received and drawn in the last second.
  void RefreshStreamInfo(int32_t networkFps, int32_t displayFps);
  // The stream information window centred on this one (created on first
  // use); a double click opens it unless the camera's brand or the page's
  // switch says not to.
  void ShowStreamInfo();
  // Null until first shown.
  DlgInfo* StreamInfoWindow() const { return infoDlg_.get(); }
  // The e-zoom dialog: made on first use, shown at the pointer's last place
  // over this window, or hidden. While it exists the picture is drawn from
  // the region it sets.
  void ShowEZoom(bool on);
  // Null until first shown.
  EZoomDlg* EZoomWindow() const { return ezoomDlg_.get(); }
  // The volume bar for the speaker (or the microphone), shown at the
  // pointer's last place over this window, or hidden.
  void ShowVolume(bool speaker, bool on);
  // Null until first shown.
  VolumeSettingDialog* VolumeWindow() const { return volumeDlg_.get(); }
  // The client settings (the audio delay) centred on this window; a changed
  // delay restarts the stream. The menu command "Client setting..." opens it.
  void ShowSettings();
  static constexpr uint32_t kClientSettingCommand = 32795;
  // Null until first shown.
  CSettingDlg* SettingsWindow() const { return settingDlg_.get(); }

  // Seams for the windows and tests that join the video window.
  RenderPipeline& Pipeline() { return pipeline_; }
  InputRouter& Router() { return router_; }
  ViewStateStore& State() { return store_; }
  CursorSelector& Cursor() { return cursor_; }
  bool WheelRegistered() const { return input_ != nullptr && input_->WheelRegistered(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseMove(uint32_t flags, platform::ui::Point client) override;
  void OnDoubleClick(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnCommand(uint32_t id) override;
  bool OnSetCursor() override { return true; }

 private:
  void Changed();
  void UpdateTarget();
  // The page's connection settings (address, ports, credentials, brand) for
  // the event streams, the PTZ commands and the brand's window behaviour.
  ConnectionSettings PageSettings() const;
  // Where the motion graph window goes for the camera's brand: the video's
  // top-left corner, or right under the video for "ORVEX" (screen).
  platform::ui::Rect MotionWindowRect(bool orvex);

  ViewStateStore store_;
  RenderPipeline pipeline_;
  InputRouter router_;
  CursorSelector cursor_;
  FisheyeHandler fisheye_;
  BlockLayer blocks_;
  BlockEditHandler blockEdit_;
  PtzHandler ptz_;
  WindowMenuHandler menu_;
  std::unique_ptr<WindowInput> input_;
  // Owned by the pipeline, which lives as long as this window.
  ClientMaskLayer* clientMasks_ = nullptr;
  FaceLayer* faces_ = nullptr;
  IPCameraLink* link_;
  std::unique_ptr<CMotionStateDlg> motionDlg_;
  std::unique_ptr<DlgInfo> infoDlg_;
  std::unique_ptr<EZoomDlg> ezoomDlg_;
  std::unique_ptr<VolumeSettingDialog> volumeDlg_;
  std::unique_ptr<CSettingDlg> settingDlg_;
  // Owned by the pipeline.
  EZoomStage* ezoomStage_ = nullptr;
  platform::ui::Point lastPointer_{};
  std::unique_ptr<CImgFullscrDlg> fullScreenDlg_;
  bool fullScreenShown_ = false;
  // UI thread only.
  FramePainter* painter_ = nullptr;
  bool capturePopup_ = true;
};

}  // namespace velo
