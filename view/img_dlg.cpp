#include "view/img_dlg.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>

#include "common/debug_log.h"
#include "common/lock.h"
#include "media/codec_library.h"
#include "session/camera_link.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/ui/desktop.h"
#include "platform/ui/menu.h"
#include "record/snapshot_writer.h"
#include "view/fisheye_view_manager.h"
#include "view/frame_painter.h"
#include "view/video_window_host.h"

namespace velo {

using platform::ui::Rect;

namespace {

// The decoders' common conversion call, for whichever decoder is in use.
template <typename Decoder>
bool Convert(Decoder* decoder, std::vector<uint8_t>& buffer, media::BitmapInfoHeader& header, int width,
             int height) {
  if (decoder == nullptr) return false;
  if (decoder->GetPicture(buffer, &header, width, height) > 0) return true;
  // Too small a buffer: the header says what is needed; grow within bounds.
  if (header.biSizeImage == 0 || header.biSizeImage <= buffer.size() ||
      header.biSizeImage > CImgDlg::kDecodeBufferBytes) {
    return false;
  }
  buffer.resize(header.biSizeImage);
  return decoder->GetPicture(buffer, &header, width, height) > 0;
}

}  // namespace

CImgDlg::CImgDlg(VideoWindowHost* parent, IPCameraLink* link)
    : parent_(parent), link_(link), frameEvent_(&link->DisplayEvent()) {}

CImgDlg::~CImgDlg() {
  StopRenderThread();
  Destroy();
  DebugLog("video window: %lld pictures decoded, %lld drawn", static_cast<long long>(picturesTaken_),
           static_cast<long long>(picturesDrawn_));
}

void CImgDlg::OnCreate() { SetTimer(kStatisticsTimer, 1000); }

void CImgDlg::OnDestroy() {
  KillTimer(kServiceTimer);
  KillTimer(kStatisticsTimer);
}

int CImgDlg::StartRenderThread() {
  CLFXAutoLock lock(&lock_);
  if (renderThread_.Started()) return 1;
  return renderThread_.Start([this] { RenderLoop(); }, "velo-render") ? 2 : 0;
}

void CImgDlg::StopRenderThread() {
  // Not under the lock: the render tick takes it, and we wait for the thread.
  renderThread_.Stop(frameEvent_);
}

void CImgDlg::RenderLoop() {
  while (renderThread_.Running()) {
    frameEvent_->Reset();
    RenderTick();
    frameEvent_->Wait(200);
  }
}

void CImgDlg::SetPainter(FramePainter* painter) {
  CLFXAutoLock lock(&lock_);
  painter_ = painter;
  if (painter_ == nullptr) return;
  // A new back buffer starts as an empty picture area inside the border.
  painter_->BackBuffer().FillRect(painter_->PictureRect(), kBackColour);
  forceRedraw_ = true;
  Invalidate();
}

void CImgDlg::SetDisplayMode(int mode) {
  CLFXAutoLock lock(&lock_);
  displayMode_ = mode;
  forceRedraw_ = true;
}

void CImgDlg::SetBorderWidth(int width) {
  CLFXAutoLock lock(&lock_);
  if (painter_ == nullptr) return;
  painter_->SetBorderWidth(width);
  painter_->BackBuffer().FillRect(painter_->ClientRect(), kBackColour);
  forceRedraw_ = true;
  Invalidate();
}

void CImgDlg::SetMenuEnabled(bool on) {
  CLFXAutoLock lock(&lock_);
  menuEnabled_ = on;
}

void CImgDlg::OnMouseDown(platform::ui::MouseButton button, uint32_t, platform::ui::Point client) {
  if (button != platform::ui::MouseButton::kRight) return;
  {
    CLFXAutoLock lock(&lock_);
    if (!menuEnabled_) return;
  }
  // The context menu of the video window: its full item list, reduced to
  // "Fullscreen". Shown without the lock, so the picture keeps running while
  // the menu is open.
  platform::ui::Menu menu;
  menu.AppendItem(kCommandFullscreen, "Fullscreen");
  menu.AppendItem(kCommandNormalView, "Normal view");
  menu.AppendItem(kCommandPanTilt, "Pan/Tilt control");
  menu.AppendItem(kCommandClientSetting, "Client setting...");
  menu.RemoveItem(kCommandNormalView);
  menu.RemoveItem(kCommandClientSetting);
  menu.RemoveItem(kCommandPanTilt);
  const uint32_t chosen = platform::ui::TrackPopupMenu(menu, ClientToScreen(client), this);
  if (chosen != 0) OnCommand(chosen);
}

void CImgDlg::OnCommand(uint32_t id) {
  // Full screen and the client settings dialog join here with their windows.
  (void)id;
}

void CImgDlg::SetCapturePopup(bool on) {
  CLFXAutoLock lock(&lock_);
  capturePopup_ = on;
}

int CImgDlg::RequestSnapshot(const std::string& folder, const std::string& fileName) {
  CLFXAutoLock lock(&lock_);
  if (capturePending_) return 0;
  captureFolder_ = folder;
  captureFileName_ = fileName;
  capturePending_ = true;
  return 1;
}

bool CImgDlg::CapturePending() {
  CLFXAutoLock lock(&lock_);
  return capturePending_;
}

int32_t CImgDlg::FramesLastSecond() {
  CLFXAutoLock lock(&lock_);
  return framesLastSecond_;
}

platform::ui::Size CImgDlg::TargetSize(int width, int height) {
  if (painter_ == nullptr) return {width, height};
  const Rect placed = PlacePicture(displayMode_, painter_->ClientRect(), width, height, painter_->BorderWidth());
  if (placed.Width() <= 0 || placed.Height() <= 0) return {width, height};
  return {placed.Width(), placed.Height()};
}

bool CImgDlg::TakePicture(int32_t pictureId, bool native) {
  if (pictureId != lastPictureId_) ++framesCounted_;
  media::CodecLibrary* codecs = link_->Codecs();
  if (codecs == nullptr) return false;
  const ConnectionType type = link_->ActiveType();
  bool stored = false;
  int nativeWidth = 0;
  int nativeHeight = 0;
  if (IsH264Type(type) || IsMpeg4Type(type)) {
    media::TwoSlotDecoder* decoder = IsH264Type(type) ? static_cast<media::TwoSlotDecoder*>(codecs->h264())
                                                      : static_cast<media::TwoSlotDecoder*>(codecs->mpeg4());
    if (decoder == nullptr) return false;
    decoder->GetPictureSize(nativeWidth, nativeHeight);
    const platform::ui::Size target = native ? platform::ui::Size{-1, -1} : TargetSize(nativeWidth, nativeHeight);
    stored = Convert(decoder, decodeBuffer_, pictureInfo_, target.width, target.height);
    decoderKind_ = IsH264Type(type) ? DecoderKind::kH264 : DecoderKind::kMpeg4;
  } else {
    media::JpegDecoder* jpeg = codecs->jpeg();
    if (jpeg == nullptr) return false;
    if (decoderKind_ != DecoderKind::kJpeg) {
      jpeg->Reopen();
      decoderKind_ = DecoderKind::kJpeg;
    }
    const int32_t step = pictureId - lastPictureId_;
    link_->AddReceivedPictures(step > 0 && step < 10 ? step : 1);
    lastPictureId_ = pictureId;
    const int32_t length = link_->CopyLatestJpeg(jpegFrame_);
    if (length < kMinJpegBytes || length > kMaxJpegBytes) return false;
    media::BitmapInfoHeader decoded;
    if (jpeg->Decode(jpegFrame_.View(), &decoded) != 0) return false;
    nativeWidth = decoded.biWidth;
    nativeHeight = decoded.biHeight;
    const platform::ui::Size target = native ? platform::ui::Size{-1, -1} : TargetSize(decoded.biWidth, decoded.biHeight);
    stored = Convert(jpeg, decodeBuffer_, pictureInfo_, target.width, target.height);
  }
  lastPictureId_ = pictureId;
  if (stored) {
    havePicture_ = true;
    pictureNative_ = native;
    link_->Facts().SetVideoSize(pictureInfo_.biWidth, pictureInfo_.biHeight);
    // The recording keeps the stream's own size, not the size shown.
    link_->SetRecordingVideoSize(nativeWidth, nativeHeight);
  }
  return stored;
}

void CImgDlg::RenderTick() {
  CLFXAutoLock lock(&lock_);
  if (!link_->HasSession() || painter_ == nullptr) return;
  const uint32_t now = platform::TickCount();
  const int32_t pictureId = link_->LatestPictureId();
  if (pictureId < 0) return;
  bool taken = false;
  // Dewarping, the calibration and its marks work on the picture at its own
  // size, not at the window's.
  const bool dewarping = fisheye_ != nullptr && fisheye_->IsActive();
  if (fisheye_ != nullptr && fisheye_->NeedsRefresh()) forceRedraw_ = true;
  const bool native = dewarping || fisheyeRefresh_ || showCalibration_;
  if (pictureId != lastPictureId_ || forceRedraw_) taken = TakePicture(pictureId, native);
  if (taken) ++picturesTaken_;
  if (taken && pictureNative_) ServeFisheyeCalibration();
  if (!havePicture_) return;
  bool draw = false;
  if (taken || forceRedraw_) {
    forceRedraw_ = false;
    draw = true;
  } else {
    draw = platform::TickExpired(now, lastDrawTick_, 49);
  }
  if (draw) {
    lastDrawTick_ = now;
    DrawIntoWindow();
    ++picturesDrawn_;
  }
  if (capturePending_) ServeCapture();
}

void CImgDlg::DrawIntoWindow() {
  const int width = pictureInfo_.biWidth;
  const int height = pictureInfo_.biHeight;
  painter_->SetPlacement(displayMode_, width, height);
  const Rect rect = painter_->PictureRect();
  int dewarpedWidth = 0;
  int dewarpedHeight = 0;
  if (DewarpForDrawing(rect, dewarpedWidth, dewarpedHeight)) {
    painter_->BackBuffer().StretchDib(dewarpBuffer_.data(), dewarpedWidth, dewarpedHeight,
                                      {0, 0, dewarpedWidth, dewarpedHeight}, rect);
  } else {
    painter_->BackBuffer().StretchDib(decodeBuffer_.data(), width, height, {0, 0, width, height}, rect);
  }
  Present(rect);
}

bool CImgDlg::DewarpForDrawing(const Rect& rect, int& width, int& height) {
  if (fisheye_ == nullptr || !fisheye_->IsActive() || !pictureNative_) return false;
  fisheye_->OutputSize(rect.Width(), rect.Height(), width, height);
  width = std::clamp(width, 2, media::kMaxPictureDimension);
  height = std::clamp(height, 2, media::kMaxPictureDimension);
  // A larger output than the dewarp buffer holds is made smaller, keeping its
  // shape, and stretched up when drawn.
  while (media::BgrImageSize(width, height) > kDewarpBufferBytes) {
    width = std::max(2, width * 3 / 4);
    height = std::max(2, height * 3 / 4);
  }
  const media::BitmapInfoHeader header = media::MakeBgrHeader(width, height, media::BgrImageSize(width, height));
  return fisheye_->Dewarp(lastPictureId_, decodeBuffer_.data(), pictureInfo_, dewarpBuffer_.data(), header);
}

void CImgDlg::ServeFisheyeCalibration() {
  const int width = pictureInfo_.biWidth;
  const int height = pictureInfo_.biHeight;
  const std::span<uint8_t> bits(decodeBuffer_.data(), std::min(decodeBuffer_.size(), media::BgrImageSize(width, height)));
  fisheyeRefresh_ = false;
  if (calibrateRequest_) {
    if (const std::optional<FisheyeCircle> found = DetectFisheyeCircle(bits, width, height)) {
      circle_ = *found;
      if (fisheye_ != nullptr) {
        fisheye_->SetCircleX(circle_.x);
        fisheye_->SetCircleY(circle_.y);
        fisheye_->SetDiameter(circle_.diameter);
      }
    }
    calibrateRequest_ = false;
  }
  if (showCalibration_) DrawFisheyeCalibrationMarks(bits, width, height, circle_, constraint_);
}

FisheyeViewManager& CImgDlg::Fisheye() {
  if (fisheye_ == nullptr) {
    fisheye_ = std::make_unique<FisheyeViewManager>();
    dewarpBuffer_.resize(kDewarpBufferBytes);
    fisheye_->SetOrientation(orientation_);
    fisheye_->SetSensorVariant(sensorVariant_);
    fisheye_->SetLensVariant(lensVariant_);
    // A circle set or found before the manager existed still holds.
    fisheye_->SetCircleX(circle_.x);
    fisheye_->SetCircleY(circle_.y);
    fisheye_->SetDiameter(circle_.diameter);
  }
  return *fisheye_;
}

int CImgDlg::SetFisheyeMode(const std::string& value) {
  CLFXAutoLock lock(&lock_);
  if (value != "NONE") Fisheye();
  if (fisheye_ == nullptr) return 1;
  if (const std::optional<int> layout = FisheyeLayoutOf(value)) fisheye_->SetLayout(*layout);
  forceRedraw_ = true;
  return 0;
}

void CImgDlg::SetFisheyeProjection(const std::string& value) {
  CLFXAutoLock lock(&lock_);
  Fisheye().SetProjection(FisheyeProjectionOf(value));
}

void CImgDlg::SetFisheyeFocalLength(double focal) {
  CLFXAutoLock lock(&lock_);
  Fisheye().SetFocalLength(focal);
}

void CImgDlg::SetFisheyeRotateBias(int degrees) {
  CLFXAutoLock lock(&lock_);
  Fisheye().SetRotateBias(degrees);
}

void CImgDlg::SetFisheyeViewWidth(int width) {
  CLFXAutoLock lock(&lock_);
  Fisheye().SetViewWidth(width);
}

void CImgDlg::SetFisheyeViewHeight(int height) {
  CLFXAutoLock lock(&lock_);
  Fisheye().SetViewHeight(height);
}

void CImgDlg::SetFisheyeCircleX(int x) {
  CLFXAutoLock lock(&lock_);
  circle_.x = x;
  Fisheye().SetCircleX(x);
}

void CImgDlg::SetFisheyeCircleY(int y) {
  CLFXAutoLock lock(&lock_);
  circle_.y = y;
  Fisheye().SetCircleY(y);
}

void CImgDlg::SetFisheyeDiameter(int diameter) {
  CLFXAutoLock lock(&lock_);
  circle_.diameter = diameter;
  Fisheye().SetDiameter(diameter);
}

void CImgDlg::SetFisheyeConstraint(const std::string& value) {
  CLFXAutoLock lock(&lock_);
  constraint_ = ParseFisheyeConstraint(value);
}

void CImgDlg::SetShowFisheyeCalibration(bool on) {
  CLFXAutoLock lock(&lock_);
  showCalibration_ = on;
  if (on) fisheyeRefresh_ = true;
  forceRedraw_ = true;
}

void CImgDlg::RequestFisheyeCalibration() {
  CLFXAutoLock lock(&lock_);
  fisheyeRefresh_ = true;
  calibrateRequest_ = true;
  forceRedraw_ = true;
}

void CImgDlg::SetFisheyeOrientation(int code) {
  CLFXAutoLock lock(&lock_);
  orientation_ = code >= 1 && code <= 5 ? code : 0;
  if (fisheye_ != nullptr) fisheye_->SetOrientation(orientation_);
}

void CImgDlg::SetFisheyeLensVariant(int variant) {
  CLFXAutoLock lock(&lock_);
  lensVariant_ = variant;
  if (fisheye_ != nullptr) fisheye_->SetLensVariant(variant);
}

void CImgDlg::SetFisheyeSensorVariant(int variant) {
  CLFXAutoLock lock(&lock_);
  sensorVariant_ = variant;
  if (fisheye_ != nullptr) fisheye_->SetSensorVariant(variant);
}

FisheyeCircle CImgDlg::FisheyeCalibration() {
  CLFXAutoLock lock(&lock_);
  return circle_;
}

FisheyeConstraint CImgDlg::FisheyeCenterConstraint() {
  CLFXAutoLock lock(&lock_);
  return constraint_;
}

bool CImgDlg::HasFisheye() {
  CLFXAutoLock lock(&lock_);
  return fisheye_ != nullptr;
}

void CImgDlg::ServeCapture() {
  std::vector<uint8_t> native;
  media::BitmapInfoHeader header;
  media::CodecLibrary* codecs = link_->Codecs();
  bool converted = false;
  switch (decoderKind_) {
    case DecoderKind::kH264: converted = Convert(codecs->h264(), native, header, -1, -1); break;
    case DecoderKind::kMpeg4: converted = Convert(codecs->mpeg4(), native, header, -1, -1); break;
    case DecoderKind::kJpeg: converted = Convert(codecs->jpeg(), native, header, -1, -1); break;
    case DecoderKind::kNone: break;
  }
  // A JPEG request is served even when the conversion failed; the others wait
  // for the next tick.
  if (!converted && decoderKind_ != DecoderKind::kJpeg) return;
  forceRedraw_ = true;
  capturePending_ = false;
  captureDone_ = true;
  if (converted) WriteSnapshot(captureFolder_, captureFileName_, native.data(), header.biWidth, header.biHeight);
}

void CImgDlg::Present(const Rect& rect) {
  if (painter_ == nullptr) return;
  const platform::ui::Surface& back = painter_->BackBuffer();
  PaintDirect([&](platform::ui::Surface& client) { client.BitBlt(back, rect, {rect.left, rect.top}); });
}

void CImgDlg::ClearPictureArea() {
  if (painter_ == nullptr) return;
  const Rect rect = painter_->PictureRect();
  painter_->BackBuffer().FillRect(rect, kBackColour);
  havePicture_ = false;
  lastPictureId_ = -1;
  Present(rect);
}

void CImgDlg::OnPaint(platform::ui::Surface& client) {
  CLFXAutoLock lock(&lock_);
  if (painter_ == nullptr) return;
  painter_->RepaintBorder();
  client.BitBlt(painter_->BackBuffer(), painter_->BackBuffer().Bounds(), {0, 0});
}

void CImgDlg::OnTimer(uint32_t id) {
  {
    CLFXAutoLock lock(&lock_);
    if (id == kServiceTimer) {
      const bool relaid = parent_->Layout();
      if (painter_ != nullptr && (relaid || painter_->BorderDirty())) {
        painter_->RepaintBorder();
        Present(painter_->ClientRect());
      }
      if (link_->Poll()) ClearPictureArea();
      cursor_.Apply();
    } else if (id == kStatisticsTimer) {
      framesLastSecond_ = framesCounted_;
      framesCounted_ = 0;
      link_->TakeReceivedPictures();
      link_->Touch();
      if (link_->HasSession()) {
        if (framesLastSecond_ == 0 && link_->Live().VideoEnabled()) {
          ++noFrameSeconds_;
        } else {
          noFrameSeconds_ = 0;
        }
        if (noFrameSeconds_ > 80) noFrameSeconds_ = 0;
      }
    }
  }
  AfterTimer();
}

void CImgDlg::AfterTimer() {
  std::string folder;
  {
    CLFXAutoLock lock(&lock_);
    if (!captureDone_) return;
    captureDone_ = false;
    if (!capturePopup_) return;
    folder = captureFolder_;
  }
  if (platform::ui::CurrentBackend() == platform::ui::Backend::kSdl) platform::OpenFolder(folder);
}

}  // namespace velo
