#include "view/img_dlg.h"

#include "platform/clock.h"
#include "dialogs/dlg_info.h"
#include "dialogs/ezoom_dlg.h"
#include "dialogs/motion_state_dlg.h"
#include "dialogs/setting_dlg.h"
#include "dialogs/volume_setting_dialog.h"
#include "platform/shell.h"
#include "platform/ui/desktop.h"
#include "view/block_painter.h"
#include "session/camera_link.h"
#include "view/client_mask_layer.h"
#include "view/ezoom_stage.h"
#include "view/crop_stage.h"
#include "view/face_layer.h"
#include "view/fisheye_calibration_overlay.h"
#include "view/fisheye_dewarp_stage.h"
#include "view/frame_painter.h"
#include "view/img_fullscr_dlg.h"

namespace velo {

using platform::ui::Rect;

CImgDlg::CImgDlg(IPCameraLink* link)
    : pipeline_(link, &store_),
      fisheye_(&store_, &cursor_, [this] { pipeline_.Wake(); }),
      blocks_([this] { Changed(); }),
      blockEdit_(&blocks_),
      ptz_(&store_, &cursor_, [this] { return PageSettings(); }, [this] { Changed(); }),
      menu_(&store_, [this](bool on) { SetFullScreen(on); }, &fisheye_, &ptz_),
      link_(link) {
  pipeline_.AddStage(std::make_unique<FisheyeDewarpStage>());
  auto ezoom = std::make_unique<EZoomStage>();
  ezoomStage_ = ezoom.get();
  pipeline_.AddStage(std::move(ezoom));
  pipeline_.AddStage(std::make_unique<CropStage>());
  // The masks first: nothing after them, the calibration included, sees
  // what they hide.
  auto clientMasks = std::make_unique<ClientMaskLayer>([this] { Changed(); });
  clientMasks_ = clientMasks.get();
  pipeline_.AddOverlay(std::move(clientMasks));
  pipeline_.AddOverlay(std::make_unique<FisheyeCalibrationOverlay>(&store_));
  pipeline_.AddOverlay(std::make_unique<BlockPainter>(&blocks_));
  auto faces = std::make_unique<FaceLayer>([this] { return PageSettings(); }, [this] { Changed(); });
  faces_ = faces.get();
  pipeline_.AddOverlay(std::move(faces));
  pipeline_.AddOverlay(std::make_unique<PtzMarkPainter>(&ptz_));
  pipeline_.AddOverlay(std::make_unique<FisheyeMarkPainter>(&fisheye_));
  // Handler order: the fisheye views first, then the overlay blocks, PTZ
  // steering (it gets the left button only while no blocks are placed), the
  // window's own menu last.
  router_.Add(&fisheye_);
  router_.Add(&blockEdit_);
  router_.Add(&ptz_);
  router_.Add(&menu_);
}

CImgDlg::~CImgDlg() {
  StopRenderThread();
  motionDlg_.reset();
  infoDlg_.reset();
  ezoomDlg_.reset();
  volumeDlg_.reset();
  settingDlg_.reset();
  fullScreenDlg_.reset();
  Destroy();
}

ConnectionSettings CImgDlg::PageSettings() const { return link_ != nullptr ? link_->Active() : ConnectionSettings(); }

Rect CImgDlg::MotionWindowRect(bool orvex) {
  // A top-level window of its own; the camera brand "ORVEX" wants it right
  // under the video, at the video's left edge.
  const platform::ui::Point origin = ClientToScreen({0, orvex ? WindowRect().Height() + 35 : 0});
  return {origin.x, origin.y, origin.x + CMotionStateDlg::kSize.width, origin.y + CMotionStateDlg::kSize.height};
}

CMotionStateDlg& CImgDlg::MotionWindow() {
  if (motionDlg_ == nullptr) {
    motionDlg_ = std::make_unique<CMotionStateDlg>([this] { return PageSettings(); });
    motionDlg_->Create(nullptr, MotionWindowRect(motionDlg_->Orvex()), "Motion", false);
  }
  return *motionDlg_;
}

void CImgDlg::RefreshMotionBrand() {
  // The window reads the brand itself; only its place follows here. Another
  // brand leaves it where it is (the user may have moved it).
  if (motionDlg_ != nullptr && motionDlg_->Orvex() && motionDlg_->IsCreated()) {
    motionDlg_->Move(MotionWindowRect(true));
  }
}

void CImgDlg::ShowMotionState(bool on) {
  if (!on && motionDlg_ == nullptr) return;
  MotionWindow().Show(on);
}

void CImgDlg::StartMotionStream(const EventStreamAddress& address) { MotionWindow().StartStream(address); }

void CImgDlg::OnCreate() {
  input_ = std::make_unique<WindowInput>(this, &router_, &cursor_, [this](uint32_t id) { OnCommand(id); });
}

void CImgDlg::OnDestroy() {
  // The render thread must not draw into a window that is going away.
  StopRenderThread();
  pipeline_.Detach(this);
  // Nothing stays over the desktop once the video window is gone.
  fullScreenDlg_.reset();
  fullScreenShown_ = false;
  input_.reset();
}

int CImgDlg::StartRenderThread() { return pipeline_.Start(); }

void CImgDlg::StopRenderThread() { pipeline_.Stop(); }

void CImgDlg::Changed() {
  store_.Edit([](ViewState& state) { ++state.redrawRequests; });
  pipeline_.Wake();
}

void CImgDlg::UpdateTarget() {
  if (painter_ == nullptr) {
    pipeline_.Detach(this);
    return;
  }
  pipeline_.Detach(this);
  pipeline_.Attach(this, painter_->ClientRect(), painter_->BorderWidth());
}

void CImgDlg::SetPainter(FramePainter* painter) {
  painter_ = painter;
  if (painter_ != nullptr) store_.Edit([&](ViewState& state) { state.borderColour = painter_->Colour(); });
  UpdateTarget();
  Changed();
  Invalidate();
}

void CImgDlg::SetDisplayMode(int mode) {
  store_.Edit([&](ViewState& state) { state.displayMode = mode; });
  Changed();
}

void CImgDlg::SetBorderWidth(int width) {
  if (painter_ == nullptr) return;
  painter_->SetBorderWidth(width);
  UpdateTarget();
  Changed();
  Invalidate();
}

void CImgDlg::SetMenuEnabled(bool on) {
  store_.Edit([&](ViewState& state) { state.menuEnabled = on; });
}

void CImgDlg::SetCapturePopup(bool on) { capturePopup_ = on; }

int CImgDlg::RequestSnapshot(const std::string& folder, const std::string& fileName) {
  if (!store_.RequestCapture(folder, fileName)) return 0;
  pipeline_.Wake();
  return 1;
}

bool CImgDlg::CapturePending() { return store_.Read().capturePending; }

void CImgDlg::SetFullScreen(bool on) {
  if (on == fullScreenShown_) return;
  fullScreenShown_ = on;
  store_.Edit([&](ViewState& state) { state.fullScreen = on; });
  if (on) {
    if (fullScreenDlg_ == nullptr) {
      fullScreenDlg_ = std::make_unique<CImgFullscrDlg>(
          &pipeline_, &router_, &cursor_, &store_, [this] { Changed(); }, [this] { SetFullScreen(false); },
          [this](uint32_t id) { OnCommand(id); }, [this] { return ptz_.Active(); });
    }
    fullScreenDlg_->Enter();
    // The small windows shown beside the picture stay over the full-screen
    // window (and over everything else) while it is shown.
    for (platform::ui::Window* w : {static_cast<platform::ui::Window*>(motionDlg_.get()),
                                    static_cast<platform::ui::Window*>(infoDlg_.get()),
                                    static_cast<platform::ui::Window*>(settingDlg_.get())}) {
      if (w != nullptr && w->IsCreated() && w->IsVisible()) w->SetTopmost(true);
    }
  } else if (fullScreenDlg_ != nullptr) {
    fullScreenDlg_->Leave();
    // Back in the ordinary order: the stream information and settings.
    if (infoDlg_ != nullptr) infoDlg_->SetTopmost(false);
    if (settingDlg_ != nullptr) settingDlg_->SetTopmost(false);
    // The focus comes back with the picture: the wheel steers only the
    // focused window.
    if (IsCreated()) SetFocus();
  }
  Changed();
}

void CImgDlg::OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) {
  if (input_ != nullptr) input_->MouseDown(button, flags, client);
}

void CImgDlg::OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) {
  if (input_ != nullptr) input_->MouseUp(button, flags, client);
}

void CImgDlg::OnMouseMove(uint32_t flags, platform::ui::Point client) {
  lastPointer_ = client;
  if (input_ != nullptr) input_->MouseMove(flags, client);
}

void CImgDlg::OnDoubleClick(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) {
  if (input_ != nullptr) input_->DoubleClick(button, flags, client);
  if (button != platform::ui::MouseButton::kLeft || link_ == nullptr) return;
  // Some cameras' pages keep the double click for themselves.
  const ConnectionSettings page = PageSettings();
  if (page.brand != "TARLO_TW" && page.streamingInfo && !FullScreen()) ShowStreamInfo();
}

void CImgDlg::ShowStreamInfo() {
  if (infoDlg_ == nullptr) infoDlg_ = std::make_unique<DlgInfo>();
  infoDlg_->ShowCentredOn(*this);
  infoDlg_->BringToTop();
}

void CImgDlg::ShowEZoom(bool on) {
  if (!on) {
    if (ezoomDlg_ != nullptr) ezoomDlg_->Show(false);
    return;
  }
  const platform::ui::Point at = ClientToScreen(lastPointer_);
  const Rect rect{at.x, at.y, at.x + EZoomDlg::kSize.width, at.y + EZoomDlg::kSize.height};
  if (ezoomDlg_ == nullptr) {
    ezoomDlg_ = std::make_unique<EZoomDlg>(
        [](const Rect& client, int width, int height) {
          return PlacePicture(kDisplayAspect, client, width, height, 0);
        },
        [this](const ZoomArea& area) {
          store_.Edit([&](ViewState& state) { state.ezoom = area; });
          pipeline_.Wake();
        });
    ezoomDlg_->Create(nullptr, rect, "E-Zoom", true);
    ezoomStage_->SetOverview(&ezoomDlg_->Overview());
    Changed();
    return;
  }
  ezoomDlg_->Move(rect);
  ezoomDlg_->Show(true);
}

void CImgDlg::ShowVolume(bool speaker, bool on) {
  if (!on) {
    if (volumeDlg_ != nullptr) volumeDlg_->Show(false);
    return;
  }
  if (link_ == nullptr) return;
  if (volumeDlg_ == nullptr) volumeDlg_ = std::make_unique<VolumeSettingDialog>(&link_->Live());
  using Mode = VolumeSettingDialog::Mode;
  volumeDlg_->ShowFor(speaker ? Mode::kSpeaker : Mode::kMicrophone, ClientToScreen(lastPointer_));
}

void CImgDlg::RefreshStreamInfo(int32_t networkFps, int32_t displayFps) {
  if (link_ == nullptr) return;
  // The rates count bytes since they were last taken: take them every
  // second, shown or not, so that the first second shown is not the sum of
  // all the hidden ones.
  const int32_t videoBitrate = link_->VideoBitrate();
  const int32_t audioBitrate = link_->AudioBitrate();
  if (infoDlg_ == nullptr || !infoDlg_->IsVisible()) return;
  const ConnectionSettings settings = link_->Active();
  const ConnectionType type = settings.streamType;
  const StreamInfo facts = link_->Facts().Info();
  StreamInfoText& values = infoDlg_->Values();
  values.SetFormat(type, link_->ShownCodec(), facts.audioFormat);
  values.SetVideoDrop(link_->VideoDrop());
  values.SetAudioDrop(link_->AudioDrop());
  values.SetVideoBitrate(videoBitrate);
  values.SetAudioBitrate(audioBitrate);
  if (facts.videoWidth > 0 && facts.videoHeight > 0) values.SetVideoSize(facts.videoWidth, facts.videoHeight);
  infoDlg_->Refresh(networkFps, displayFps);
  // Address and transport after the refresh: they show the previous
  // second's values, as the rest of the window does.
  values.SetUrl(type, settings.urlHost, TypeInfo(type).client == StreamClient::kMjpeg ? settings.mjpegPort
                                                                                      : settings.rtspPort);
  values.SetConnectionType(type);
}

void CImgDlg::OnCommand(uint32_t id) {
  // The menu's own items (full screen and back) are the menu handler's.
  if (id == kClientSettingCommand) ShowSettings();
}

void CImgDlg::ShowSettings() {
  if (link_ == nullptr) return;
  if (settingDlg_ == nullptr) {
    settingDlg_ = std::make_unique<CSettingDlg>([this] { return link_->Active().playoutDelay; },
                                                [this](int32_t delay) {
                                                  link_->EditActive([&](ConnectionSettings& s) { s.playoutDelay = delay; });
                                                  // A running stream takes the delay only when it starts.
                                                  link_->RequestRestart();
                                                });
  }
  settingDlg_->ShowCentredOn(*this);
}

void CImgDlg::OnPaint(platform::ui::Surface& client) {
  if (painter_ == nullptr) return;
  const ViewState state = store_.Read();
  const ViewGeometry geometry = store_.Geometry();
  const Rect clientRect = painter_->ClientRect();
  // The picture stays as the render thread drew it for this client size;
  // otherwise the area is emptied until the next frame (a new size always
  // brings one).
  const bool current = store_.PictureShown() && geometry.client == clientRect;
  const Rect picture =
      current ? geometry.picture : PlacePicture(state.displayMode, clientRect, 0, 0, painter_->BorderWidth());
  if (!current) client.FillRect(picture, kBackColour);
  PaintMargins(client, clientRect, picture, painter_->BorderWidth(), state.borderColour);
}

void CImgDlg::Service(bool sessionClosed) {
  if (sessionClosed) {
    store_.Edit([](ViewState& state) { ++state.clearRequests; });
    pipeline_.Wake();
  }
  ptz_.Tick(platform::TickCount());
  fisheye_.Tick(platform::TickCount());
  cursor_.Apply();
  if (!store_.TakeCaptureDone() || !capturePopup_) return;
  const std::string folder = store_.Read().captureFolder;
  if (platform::ui::CurrentBackend() == platform::ui::Backend::kSdl) platform::OpenFolder(folder);
}

int32_t CImgDlg::TakeFramesCounted() { return store_.TakeFramesCounted(); }

void CImgDlg::UpdateWheel(bool hasSession, int32_t framesLastSecond, bool videoEnabled) {
  if (input_ != nullptr) input_->UpdateWheel(hasSession, framesLastSecond, videoEnabled);
}

}  // namespace velo
