// The crop stage: whichever zoom cuts the picture (the e-zoom dialog's area,
// the full-screen window's digital zoom, both), the picture drawn is the
// part cut, and the view geometry knows it, so that a click and the face
// boxes map against what is on the screen.

#include "view/crop_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "view/face_layer.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A bottom-up picture whose every pixel tells where it is: blue the column
// / 4, green the top-down row / 4.
std::vector<uint8_t> CoordinatePicture() {
  const size_t stride = media::BgrStride(kWidth);
  std::vector<uint8_t> bits(media::BgrImageSize(kWidth, kHeight));
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bits.data() + static_cast<size_t>(kHeight - 1 - y) * stride;
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = static_cast<uint8_t>(x / 4);
      row[x * 3 + 1] = static_cast<uint8_t>(y / 4);
    }
  }
  return bits;
}

// The top-down pixel (x, y) of a stage picture, as the (column, row) / 4 it
// came from.
Point Origin(const StagePicture& picture, int x, int y) {
  const size_t stride = media::BgrStride(picture.header.biWidth);
  const uint8_t* pixel = picture.bits + static_cast<size_t>(picture.header.biHeight - 1 - y) * stride + x * 3;
  return {pixel[0], pixel[1]};
}

TEST(CropStageTest, TheRegionCutIsTheRegionTheGeometryMapsThrough) {
  ZoomArea ezoom;  // the right half, the middle third in height
  ezoom.on = true;
  ezoom.x = 500;
  ezoom.y = 250;
  ezoom.w = 500;
  ezoom.h = 500;
  DigitalZoom level2;
  level2.level = 2;
  struct {
    const char* what;
    bool ezoomOn;
    bool fullScreen;
    bool dewarped;
    Rect region;  // empty: the picture passes whole
  } const cases[] = {
      {"no zoom", false, false, false, {}},
      {"digital zoom only while full screen", false, false, false, {}},
      {"e-zoom", true, false, false, {320, 120, 640, 360}},
      {"digital zoom", false, true, false, {160, 120, 480, 360}},
      {"digital zoom within the e-zoom area", true, true, false, {400, 180, 560, 300}},
      {"a dewarped picture: the e-zoom alone", true, true, true, {320, 120, 640, 360}},
  };
  const std::vector<uint8_t> bits = CoordinatePicture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ViewState state;
    state.ezoom = ezoom;
    state.ezoom.on = c.ezoomOn;
    state.fullScreen = c.fullScreen;
    state.zoom = level2;
    CropStage stage;
    stage.Sync(state);
    // The same part is cut from the decoder's planes when the picture is
    // converted at the drawn size (a dewarped picture is always converted
    // whole first, for the dewarp).
    EXPECT_FALSE(stage.NeedsNativePicture());
    if (!c.dewarped) {
      EXPECT_EQ(stage.SourceRegion(kWidth, kHeight), c.region);
    }

    ViewGeometry geometry;
    geometry.client = {0, 0, 1280, 960};
    geometry.picture = {0, 0, 1280, 960};
    geometry.sourceWidth = kWidth;
    geometry.sourceHeight = kHeight;
    if (c.dewarped) {
      geometry.viewWidth = kWidth;
      geometry.viewHeight = kHeight;
    }
    const StagePicture in{bits.data(), media::MakeBgrHeader(kWidth, kHeight, bits.size()), 7};
    const StagePicture out = stage.Transform(in, geometry.picture, geometry);
    EXPECT_EQ(geometry.region, c.region);
    if (c.region.Empty()) {
      EXPECT_EQ(out.bits, in.bits);
      EXPECT_EQ(geometry.ClientToPicture({640, 480}), (Point{320, 240}));
      continue;
    }
    ASSERT_EQ(out.header.biWidth, c.region.Width());
    ASSERT_EQ(out.header.biHeight, c.region.Height());
    EXPECT_EQ(out.pictureId, 7);
    EXPECT_EQ(Origin(out, 0, 0), (Point{c.region.left / 4, c.region.top / 4}));
    EXPECT_EQ(Origin(out, c.region.Width() - 1, c.region.Height() - 1),
              (Point{(c.region.right - 1) / 4, (c.region.bottom - 1) / 4}));

    // A click in the middle of the window lands in the middle of the part
    // drawn, and the window's corner on the part's corner.
    const Point middle{(c.region.left + c.region.right) / 2, (c.region.top + c.region.bottom) / 2};
    EXPECT_EQ(geometry.ClientToPicture({640, 480}), middle);
    EXPECT_EQ(geometry.ClientToPicture({0, 0}), (Point{c.region.left, c.region.top}));
    EXPECT_EQ(geometry.PictureToClient(middle), (Point{640, 480}));

    if (c.dewarped) continue;  // face boxes are not drawn over dewarped views
    // A face in the middle of the part drawn is drawn in the middle of the
    // window; one outside the part is not drawn.
    const double fx = static_cast<double>(middle.x - 32) / kWidth;
    const double fy = static_cast<double>(middle.y - 24) / kHeight;
    const std::vector<FaceBox> faces = {{fx, fy, 64.0 / kWidth, 48.0 / kHeight}, {0.0, 0.0, 0.05, 0.05}};
    ASSERT_TRUE(geometry.Zoomed());
    const std::vector<FaceBox> shown = FaceLayer::InRegion(faces, geometry.region, kWidth, kHeight);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(shown[0].x + shown[0].w / 2, 0.5, 1e-9);
    EXPECT_NEAR(shown[0].y + shown[0].h / 2, 0.5, 1e-9);
  }
}

}  // namespace
}  // namespace velo
