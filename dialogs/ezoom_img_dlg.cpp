/*
 * Shows a scaled copy of the live picture with the zoom region framed on it, and turns left-button
 * presses, drags and releases into EZoomRegion edits. The render thread fills scaled_ in
 * ShowPicture and paints it directly. The UI thread sizes the window, maps the region and paints
 * in OnPaint. Both hold overviewLock_ over the placement, the scaled copy and the frame.
 * RegionChanged maps the region onto the overview again and runs on the UI thread after a resize,
 * a mouse edit or a picture of a new size.
 */
#include "dialogs/ezoom_img_dlg.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Surface;

EZoomImgDlg::EZoomImgDlg(EZoomRegion* region, Placement place, std::function<void()> changed)
    : region_(region), place_(std::move(place)), changed_(std::move(changed)) {}

EZoomImgDlg::~EZoomImgDlg() { Destroy(); }

void EZoomImgDlg::Place() {
  // With no picture yet, or a placement of zero size, scaled_ is emptied and Draw shows only the
  // background.
  picture_ = pictureWidth_ > 0 && pictureHeight_ > 0 ? place_(client_, pictureWidth_, pictureHeight_) : Rect{};
  if (picture_.Width() > 0 && picture_.Height() > 0) {
    // A fresh background-filled copy of the placement's size; it stays blank until the next
    // picture is stretched into it.
    scaled_ = Surface(picture_.Width(), picture_.Height());
    scaled_.Clear(kBackColour);
  } else {
    scaled_ = Surface();
  }
}

Rect EZoomImgDlg::PictureRect() {
  CLFXAutoLock hold(overviewLock_);
  return picture_;
}

void EZoomImgDlg::OnSize(int width, int height) {
  {
    CLFXAutoLock hold(overviewLock_);
    client_ = {0, 0, width, height};
    Place();
  }
  RegionChanged();
}

void EZoomImgDlg::RegionChanged() {
  // PictureRect takes the lock itself, so it is read before the locked block. The region is mapped
  // outside the lock because it belongs to the UI thread.
  const Rect picture = PictureRect();
  region_->SetOverview(picture);
  const Rect view = region_->ViewRect();
  {
    CLFXAutoLock hold(overviewLock_);
    // An empty frame_ makes Draw stop after the picture, while zoom is disabled or before any
    // picture.
    frame_ = region_->Disabled() || picture.Width() <= 0 ? Rect{} : Rect{view.left, view.top, view.right, view.bottom};
  }
  Invalidate();
}

void EZoomImgDlg::ShowPicture(const uint8_t* bits, int width, int height) {
  if (bits == nullptr || width <= 0 || height <= 0) return;
  bool resized = false;
  {
    CLFXAutoLock hold(overviewLock_);
    if (width != pictureWidth_ || height != pictureHeight_) {
      pictureWidth_ = width;
      pictureHeight_ = height;
      Place();
      resized = true;
    }
    // An empty placement returns here, before any copy, posted remap or paint.
    if (scaled_.IsEmpty()) return;
    scaled_.StretchDib(bits, width, height, {0, 0, width, height}, scaled_.Bounds());
  }
  // A new shape moves the region's rectangle: the UI thread maps it again.
  if (resized) PostTask([this] { RegionChanged(); });
  // Paints from the calling thread without waiting for OnPaint; the lock is taken again because it
  // was released above.
  PaintDirect([this](Surface& client) {
    CLFXAutoLock hold(overviewLock_);
    Draw(client);
  });
}

void EZoomImgDlg::OnPaint(Surface& client) {
  CLFXAutoLock hold(overviewLock_);
  Draw(client);
}

void EZoomImgDlg::Draw(Surface& client) {
  client.FillRect(client.Bounds(), kBackColour);
  if (scaled_.IsEmpty()) return;
  client.BitBlt(scaled_, scaled_.Bounds(), {picture_.left, picture_.top});
  if (frame_.Width() <= 0) return;
  // The region in the dialog style: a wide light frame, each edge only where
  // it lies on the picture, white lines inside top and left, grey ones just
  // outside right and bottom.
  const int l = frame_.left;
  const int t = frame_.top;
  // r and b are inclusive: for frame {10, 20, 60, 50}, r is 59 and b is 49, and the shade lines at
  // 60 and 50 fall just outside.
  const int r = frame_.right - 1;
  const int b = frame_.bottom - 1;
  client.SetPen(platform::ui::Pen::Solid(kFrameColour, kFrameWidth));
  // A wide edge is drawn only when it lies inside the picture, so a region touching the picture's
  // border gets no wide line on that side.
  if (t > picture_.top) client.Line({l, t}, {r, t});
  if (b < picture_.bottom - 1) client.Line({l, b}, {r, b});
  if (l > picture_.left) client.Line({l, t}, {l, b});
  if (r < picture_.right - 1) client.Line({r, t}, {r, b});
  client.SetPen(platform::ui::Pen::Solid(kLightColour, 1));
  client.Line({l, t}, {r, t});
  client.Line({l, t}, {l, b});
  client.SetPen(platform::ui::Pen::Solid(kShadeColour, 1));
  client.Line({r + 1, t}, {r + 1, b + 1});
  client.Line({l, b + 1}, {r + 1, b + 1});
}

void EZoomImgDlg::OnMouseDown(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button != platform::ui::MouseButton::kLeft || region_->Disabled()) return;
  region_->Press(client);
  // Capture keeps drag messages coming while the mouse leaves the overview, until the release.
  SetCapture();
  RegionChanged();
  if (changed_) changed_();
}

void EZoomImgDlg::OnMouseMove(uint32_t flags, Point client) {
  // Moves without the left button do nothing, as do moves after a press that only recentred the
  // region and started no drag.
  if ((flags & platform::ui::kMkLButton) == 0 || !region_->Dragging()) return;
  region_->Drag(client);
  RegionChanged();
  if (changed_) changed_();
}

void EZoomImgDlg::OnMouseUp(platform::ui::MouseButton button, uint32_t, Point) {
  if (button != platform::ui::MouseButton::kLeft) return;
  region_->Release();
  if (HasCapture()) ReleaseCapture();
}

}  // namespace velo
