#pragma once
// Where a picture goes in a window, and the border around it. Every window that
// shows a picture draws through a FramePainter: it owns the window's back
// buffer (a surface of the client size, fixed at creation: a new client size
// needs a new painter), places the picture for a display mode and picture size,
// and paints the margins around the picture in the border colour.
//
// Threads: the UI thread. The video window's render thread does not use it:
// it places the picture with PlacePicture and draws straight into the
// window's pixels.

#include <memory>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/surface.h"

namespace velo {

// Display modes.
inline constexpr int kDisplayStretch = 0;   // the client inset by the border on every side
inline constexpr int kDisplayRealSize = 1;  // centred at real size, scaled down to fit when larger
inline constexpr int kDisplayFill = 2;      // the whole client, no border
inline constexpr int kDisplayAspect = 3;    // the largest rectangle of the picture's aspect, centred

// The picture rectangle for a mode; any mode other than 0, 2 and 3 places as 1.
platform::ui::Rect PlacePicture(int mode, const platform::ui::Rect& client, int pictureWidth, int pictureHeight,
                                int borderWidth);

// Fills the margins between the client edge and the picture rectangle in the
// border colour (nothing with a border of 0 or less: the margins keep what
// the surface held).
void PaintMargins(platform::ui::Surface& surface, const platform::ui::Rect& client, const platform::ui::Rect& picture,
                  int borderWidth, platform::ui::Colour colour);

class FramePainter {
 public:
  static constexpr int kDefaultBorderWidth = 2;

  explicit FramePainter(platform::ui::Size clientSize);

  void SetClient(const platform::ui::Rect& client);
  void SetBorderWidth(int width);
  void SetColour(platform::ui::Colour colour);
  void SetPlacement(int mode, int pictureWidth, int pictureHeight);

  platform::ui::Rect PictureRect() const { return picture_; }
  platform::ui::Rect ClientRect() const { return client_; }
  int BorderWidth() const { return borderWidth_; }
  int Mode() const { return mode_; }
  bool BorderDirty() const { return borderDirty_; }
  platform::ui::Colour Colour() const { return colour_; }

  // Fills the margins around the picture in the border colour (nothing with a
  // border of 0 or less: the margins keep what the surface held).
  void PaintBorder(platform::ui::Surface& surface) const;
  // Paints the border into the back buffer and clears the dirty mark; the
  // caller presents the back buffer.
  void RepaintBorder();

  // Made on first use: a window that draws straight into its own pixels (the
  // video window) never pays for one.
  platform::ui::Surface& BackBuffer();
  // The overlay text font: "Arial", 12 pixels.
  const platform::ui::Font& TextFont() const { return *font_; }
  static constexpr platform::ui::Colour kTextColour = 0x64FF64;

 private:
  void Place();

  platform::ui::Colour colour_ = 0;
  int borderWidth_ = kDefaultBorderWidth;
  int mode_ = kDisplayStretch;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  platform::ui::Rect client_;
  platform::ui::Rect picture_;
  bool borderDirty_ = true;
  platform::ui::Size backBufferSize_;
  platform::ui::Surface backBuffer_;
  std::unique_ptr<platform::ui::Font> font_;
};

}  // namespace velo
