/*
 * Works out where a picture sits in a window's client area for a display mode, and paints the
 * border margins around it. FramePainter keeps the client, border width, mode and picture size,
 * and recomputes the picture rectangle through PlacePicture whenever any of them changes, so
 * PictureRect always matches the latest settings.
 */
#include "view/frame_painter.h"

namespace velo {

using platform::ui::Rect;

// Example for aspect mode: a 400x300 client and a 640x360 picture. 640/360 is more than 400/300,
// so the width is 400, the height is 400*360/640 = 225 and y = (300-225)/2 = 37. Products are
// taken in 64 bits so large sizes cannot overflow int.
Rect PlacePicture(int mode, const Rect& client, int pw, int ph, int b) {
  const int cx = client.left;
  const int cy = client.top;
  const int cw = client.Width();
  const int ch = client.Height();
  int x, y, w, h;
  if (mode == kDisplayStretch) {
    x = cx + b;
    y = cy + b;
    w = cw - 2 * b;
    h = ch - 2 * b;
  } else if (mode == kDisplayFill) {
    return client;
  } else if (mode == kDisplayAspect) {
    if (pw <= 0 || ph <= 0) return client;  // no picture yet: nothing to keep the aspect of
    if (static_cast<double>(pw) / ph < static_cast<double>(cw) / ch) {
      y = cy;
      h = ch;
      w = static_cast<int>(static_cast<int64_t>(ch) * pw / ph);
      x = (cw - w) / 2 + cx;
    } else {
      x = cx;
      w = cw;
      h = static_cast<int>(static_cast<int64_t>(cw) * ph / pw);
      y = (ch - h) / 2 + cy;
    }
  } else {
    // Real size works in the client inset by the border, and scales down only when the picture is
    // larger than that area.
    const int d = cw - 2 * b;
    const int e = ch - 2 * b;
    if ((d < pw || e < ph) && pw > 0 && ph > 0) {
      if (static_cast<double>(pw) / ph < static_cast<double>(d) / e) {
        y = cy + b;
        h = e;
        w = static_cast<int>(static_cast<int64_t>(e) * pw / ph);
        x = cx + b + (d - w) / 2;
      } else {
        x = cx + b;
        w = d;
        h = static_cast<int>(static_cast<int64_t>(d) * ph / pw);
        y = cy + b + (e - h) / 2;
      }
    } else {
      // With no picture size (0x0), this gives an empty rectangle at the centre of the inset area.
      x = cx + b + (d - pw) / 2;
      y = cy + b + (e - ph) / 2;
      w = pw;
      h = ph;
    }
  }
  return {x, y, x + w, y + h};
}

// The back buffer gets at least 1x1 even for an empty client. Place runs here so the picture
// rectangle is valid before any setter is called.
FramePainter::FramePainter(platform::ui::Size clientSize)
    : client_{0, 0, clientSize.width, clientSize.height},
      backBufferSize_{clientSize.width > 0 ? clientSize.width : 1, clientSize.height > 0 ? clientSize.height : 1},
      font_(std::make_unique<platform::ui::Font>("Arial", 12, 400)) {
  Place();
}

void FramePainter::SetClient(const Rect& client) {
  if (client == client_) return;
  client_ = client;
  Place();
}

void FramePainter::SetBorderWidth(int width) {
  borderWidth_ = width;
  Place();
}

void FramePainter::SetColour(platform::ui::Colour colour) { colour_ = colour; }

void FramePainter::SetPlacement(int mode, int pictureWidth, int pictureHeight) {
  // Only a real change marks the border dirty, so repeated calls with the same values trigger no
  // repaint.
  if (mode == mode_ && pictureWidth == pictureWidth_ && pictureHeight == pictureHeight_) return;
  // Stretching does not depend on the picture's size.
  if (mode == mode_ && mode == kDisplayStretch) return;
  mode_ = mode;
  pictureWidth_ = pictureWidth;
  pictureHeight_ = pictureHeight;
  Place();
  borderDirty_ = true;
}

void FramePainter::Place() { picture_ = PlacePicture(mode_, client_, pictureWidth_, pictureHeight_, borderWidth_); }

void PaintMargins(platform::ui::Surface& surface, const Rect& c, const Rect& p, int borderWidth,
                  platform::ui::Colour colour) {
  if (borderWidth <= 0) return;
  // Each strip along the whole edge: what pens twice the margin wide,
  // centred on the edges, cover.
  surface.FillRect({c.left, c.top, c.right, p.top}, colour);
  surface.FillRect({c.left, p.bottom, c.right, c.bottom}, colour);
  surface.FillRect({c.left, c.top, p.left, c.bottom}, colour);
  surface.FillRect({p.right, c.top, c.right, c.bottom}, colour);
}

void FramePainter::PaintBorder(platform::ui::Surface& surface) const {
  PaintMargins(surface, client_, picture_, borderWidth_, colour_);
}

platform::ui::Surface& FramePainter::BackBuffer() {
  if (backBuffer_.IsEmpty()) backBuffer_ = platform::ui::Surface(backBufferSize_.width, backBufferSize_.height);
  return backBuffer_;
}

void FramePainter::RepaintBorder() {
  PaintBorder(BackBuffer());
  borderDirty_ = false;
}

}  // namespace velo
