// The present step with a picture converted straight into the window's
// pixels: where the rows lie and how much room each gets, and that whatever
// the converter writes past the picture's right edge is painted over by the
// margins.

#include "view/present_step.h"

#include <gtest/gtest.h>

#include "platform/ui/desktop.h"
#include "view/frame_painter.h"

namespace velo {
namespace {

using platform::ui::Rect;
using platform::ui::Rgb;
using platform::ui::Surface;

TEST(PictureRowsTest, RowsLieInTheWindowWithRoomIntoTheRightMarginOnlyWithABorder) {
  struct Case {
    const char* name;
    Rect clip;
    Rect client;
    Rect picture;
    int border;
    size_t room;  // 0: no rows (not wholly visible)
  };
  constexpr size_t kStride = 120;  // 40 pixels
  const Case cases[] = {
      {"inside a border: up to the next row's left margin", {0, 0, 40, 20}, {0, 0, 40, 20}, {2, 2, 38, 18}, 2,
       kStride},
      {"no border", {0, 0, 40, 20}, {0, 0, 40, 20}, {0, 0, 37, 20}, 0, 37 * 3},
      {"no margin below", {0, 0, 40, 20}, {0, 0, 40, 20}, {2, 2, 38, 20}, 2, (40 - 2) * 3},
      {"client narrower than the surface", {0, 0, 40, 20}, {0, 0, 30, 20}, {2, 2, 28, 18}, 2, (30 - 2) * 3},
      {"clip cuts the margin", {0, 0, 33, 20}, {0, 0, 40, 20}, {2, 2, 30, 18}, 2, (33 - 2) * 3},
      {"clip cuts the picture", {0, 0, 20, 20}, {0, 0, 40, 20}, {2, 2, 38, 18}, 2, 0},
      {"beyond the surface", {0, 0, 40, 20}, {0, 0, 50, 20}, {2, 2, 48, 18}, 2, 0},
      {"empty picture", {0, 0, 40, 20}, {0, 0, 40, 20}, {2, 2, 2, 18}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface surface(40, 20);
    surface.SetClip(c.clip);
    const media::PixelTarget rows = PictureRows(surface, c.client, c.picture, c.border);
    if (c.room == 0) {
      EXPECT_EQ(rows.top, nullptr);
      continue;
    }
    EXPECT_EQ(rows.top, surface.Data() + c.picture.top * surface.Stride() + c.picture.left * 3);
    EXPECT_EQ(rows.stride, surface.Stride());
    EXPECT_EQ(rows.rowRoom, c.room);
  }
}

// Fills the picture with one colour and, when the room allows the library's
// whole-group writes, the rest of every row's room with another: the most a
// conversion may write.
class ScribblingWriter final : public PictureWriter {
 public:
  bool WriteInto(const media::PixelTarget& target, int width, int height) override {
    ++calls;
    const size_t pictureBytes = static_cast<size_t>(width) * 3;
    const size_t written = target.rowRoom >= media::DirectRowBytes(width) ? target.rowRoom : pictureBytes;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = target.top + y * target.stride;
      for (size_t i = 0; i < written; ++i) row[i] = i < pictureBytes ? 0x40 : 0xEE;
    }
    return true;
  }
  int calls = 0;
};

TEST(PresentStepTest, ConvertedPictureFillsItsRectangleAndTheMarginsStayBorder) {
  ASSERT_TRUE(platform::ui::InitDesktop(platform::ui::Backend::kHeadless));
  platform::ui::Window window;
  ASSERT_TRUE(window.Create(nullptr, {0, 0, 48, 30}, "video"));
  const platform::ui::Colour border = Rgb(10, 200, 30);
  ViewState state;
  state.borderColour = border;
  ViewGeometry geometry;
  geometry.client = window.ClientRect();
  // 44 wide: not whole groups of sixteen, and the rows' room (to the next
  // row's left margin) holds the whole groups, so the writes reach past it.
  geometry.picture = PlacePicture(kDisplayStretch, geometry.client, 44, 26, 2);
  ASSERT_EQ(geometry.picture.Width(), 44);
  PresentStep present;
  ScribblingWriter writer;
  const std::vector<std::unique_ptr<OverlayPainter>> overlays;
  for (int frame = 0; frame < 2; ++frame) {  // the second with an unchanged placement
    SCOPED_TRACE(frame);
    present.Draw(window, StagePicture{}, geometry, 2, state, overlays, &writer);
    const Surface shown = window.Capture();
    for (int y = 0; y < shown.Height(); ++y) {
      for (int x = 0; x < shown.Width(); ++x) {
        const bool inPicture = x >= geometry.picture.left && x < geometry.picture.right &&
                               y >= geometry.picture.top && y < geometry.picture.bottom;
        ASSERT_EQ(shown.Pixel(x, y), inPicture ? Rgb(0x40, 0x40, 0x40) : border) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(writer.calls, 2);
}

}  // namespace
}  // namespace velo
