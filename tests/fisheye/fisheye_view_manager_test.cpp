// The video window's fisheye controller over the real library: the page's
// values, the layouts and their full-screen twins, and a picture dewarped
// into each layout.

#include "view/fisheye_view_manager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/message_box.h"
#include "tests/fisheye/fisheye_pictures.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using test::BgrPicture;
using test::Quarters;

std::unique_ptr<media::FisheyeLibrary> BuiltLibrary() {
  media::FisheyeLibrarySearch search;
  search.installFolder = std::filesystem::path(VELO_FISHEYE_LIBRARY).parent_path();
  search.v2File = std::filesystem::path(VELO_FISHEYE_LIBRARY).filename().string();
  return std::make_unique<media::FisheyeLibrary>(search);
}

TEST(FisheyeValuesTest, PageTextsMapToCodes) {
  const std::pair<const char*, int> layouts[] = {{"NONE", 0}, {"PTZ", 1},       {"360", 5},
                                                 {"4PTZ", 7}, {"PANORAMA", 9}, {"PANOPTZ", 11}};
  for (const auto& [text, code] : layouts) EXPECT_EQ(FisheyeLayoutOf(text), code) << text;
  for (const char* unknown : {"ptz", "", "PANORAMA ", "12"}) EXPECT_FALSE(FisheyeLayoutOf(unknown)) << unknown;
  EXPECT_EQ(FisheyeProjectionOf("EQUISOLID"), 2);
  EXPECT_EQ(FisheyeProjectionOf("EQUIDISTANT"), 0);
  EXPECT_EQ(FisheyeProjectionOf("equidistant"), 1);
  EXPECT_EQ(FisheyeProjectionOf("STEREOGRAPHIC"), 1);
  EXPECT_EQ(FisheyeLensVariant("CAM-B2"), 1);
  EXPECT_EQ(FisheyeLensVariant("CAM-B3"), 1);
  EXPECT_EQ(FisheyeLensVariant("CAM-B1"), 0);
  EXPECT_EQ(FisheyeLensVariant("cam-b2"), 0);
  EXPECT_EQ(FisheyeSensorVariant("2592x1944"), 0);
  EXPECT_EQ(FisheyeSensorVariant("2048x1536"), 1);
  EXPECT_EQ(FisheyeSensorVariant("1920x1080"), 2);
}

TEST(FisheyeViewManagerTest, FullScreenTwinsShareTheViews) {
  FisheyeViewManager manager(BuiltLibrary());
  ASSERT_TRUE(manager.Library().Usable());
  EXPECT_EQ(manager.Library().GetRotateBias(), -180.0f) << "the library gets minus the page's bias";
  manager.SetLayout(FisheyeViewManager::kLayoutPtz);
  manager.State(1).views[0] = {350, -20, 7};
  manager.UseFullScreen(true);
  EXPECT_EQ(manager.Layout(), 2);
  EXPECT_EQ(manager.State(2).views[0].pan, 350);
  EXPECT_EQ(manager.State(2).views[0].tilt, -20);
  EXPECT_EQ(manager.State(2).views[0].zoom, 7);
  manager.State(2).views[0].pan = 10;  // steered in full screen
  manager.UseFullScreen(false);
  EXPECT_EQ(manager.Layout(), 1);
  EXPECT_EQ(manager.State(1).views[0].pan, 10) << "back from full screen with its view";
  manager.SetLayout(FisheyeViewManager::kLayout4Ptz);
  manager.SetLayout(FisheyeViewManager::kLayoutPtz);
  EXPECT_EQ(manager.State(1).views[0].pan, 10) << "no twin was current: kept";
  manager.SetLayout(FisheyeViewManager::kLayoutNone);
  manager.UseFullScreen(true);
  EXPECT_EQ(manager.Layout(), 0);
  EXPECT_FALSE(manager.IsActive());
}

// Steering turns a view: the pan wraps round, the tilt stops at the ends;
// the circle wraps and the panorama's vertical move stops at the ends too.
TEST(FisheyeViewManagerTest, TurningWrapsThePanAndStopsTheTilt) {
  FisheyeViewManager manager(BuiltLibrary());
  manager.SetLayout(FisheyeViewManager::kLayout4Ptz);
  struct Case {
    int pan, tilt, dPan, dTilt;
    int wantPan, wantTilt;
  };
  const Case cases[] = {
      {350, 0, 20, 0, 10, 0}, {5, 0, -10, 0, 355, 0}, {0, 85, 0, 10, 0, 90},
      {0, -85, 0, -10, 0, -90}, {180, 0, 720, 0, 180, 0},
  };
  for (const Case& c : cases) {
    manager.State(7).views[2] = {c.pan, c.tilt, 2};
    EXPECT_TRUE(manager.TurnView(2, c.dPan, c.dTilt));
    EXPECT_EQ(manager.State(7).views[2].pan, c.wantPan) << c.pan << " + " << c.dPan;
    EXPECT_EQ(manager.State(7).views[2].tilt, c.wantTilt) << c.tilt << " + " << c.dTilt;
  }
  EXPECT_FALSE(manager.TurnView(4, 1, 1));
  manager.SetLayout(FisheyeViewManager::kLayoutPanorama);
  manager.TurnPanorama(-30, 100);
  EXPECT_EQ(manager.State(9).angle, 330);
  EXPECT_EQ(manager.State(9).vertical, 90);
}

TEST(FisheyeViewManagerTest, WithoutALibraryNothingIsDewarped) {
  platform::ClearRecordedMessageBoxes();
  test::TempDir empty("velo-fisheye-none");
  media::FisheyeLibrarySearch search;
  search.installFolder = empty.path();
  search.v2File = "libFisheyeDllv2.so";
  FisheyeViewManager manager(std::make_unique<media::FisheyeLibrary>(search));
  EXPECT_EQ(platform::RecordedMessageBoxes().size(), 1u);
  manager.SetLayout(FisheyeViewManager::kLayoutPtz);
  EXPECT_FALSE(manager.IsActive());
  BgrPicture in(64, 64);
  BgrPicture out(32, 32);
  media::BitmapInfoHeader inHeader = media::MakeBgrHeader(64, 64, in.size());
  media::BitmapInfoHeader outHeader = media::MakeBgrHeader(32, 32, out.size());
  EXPECT_FALSE(manager.Dewarp(1, in.data(), inHeader, out.data(), outHeader));
}

char Colour(const BgrPicture& p, int x, int y) {
  const uint8_t* q = p.At(x, y);
  const int b = q[0] > 160, g = q[1] > 160, r = q[2] > 160;
  if (r && g && b) return 'W';
  if (r) return 'R';
  if (g) return 'G';
  if (b) return 'B';
  return 'K';
}

TEST(FisheyeViewManagerTest, EachLayoutDewarpsIntoItsShape) {
  FisheyeViewManager manager(BuiltLibrary());
  ASSERT_TRUE(manager.Library().Usable());
  const BgrPicture in = Quarters(480);
  BgrPicture out(320, 240);
  const media::BitmapInfoHeader inHeader = media::MakeBgrHeader(480, 480, in.size());
  const media::BitmapInfoHeader outHeader = media::MakeBgrHeader(320, 240, out.size());
  auto dewarp = [&](int layout) {
    manager.SetLayout(layout);
    EXPECT_TRUE(manager.NeedsRefresh());
    EXPECT_TRUE(manager.Dewarp(7, in.data(), inHeader, out.data(), outHeader)) << layout;
    EXPECT_FALSE(manager.NeedsRefresh());
    EXPECT_EQ(manager.LastPictureId(), 7);
  };
  // PTZ at pan 0, tilt 0 with the default bias: the middle of the picture,
  // its top up.
  dewarp(FisheyeViewManager::kLayoutPtz);
  EXPECT_EQ(Colour(out, 160, 10), 'B');
  EXPECT_EQ(Colour(out, 160, 230), 'R');
  EXPECT_EQ(Colour(out, 10, 120), 'G');
  EXPECT_EQ(Colour(out, 310, 120), 'W');
  // A negative tilt looks across the axis: pan 0 (the top) at tilt -50 sees
  // the bottom of the picture.
  manager.State(1).views[0] = {0, -50, 5};
  dewarp(FisheyeViewManager::kLayoutPtz);
  EXPECT_EQ(Colour(out, 160, 120), 'R');
  // Four views looking four ways from the top, clockwise.
  dewarp(FisheyeViewManager::kLayout4Ptz);
  EXPECT_EQ(Colour(out, 80, 60), 'B');
  EXPECT_EQ(Colour(out, 240, 60), 'W');
  EXPECT_EQ(Colour(out, 80, 180), 'R');
  EXPECT_EQ(Colour(out, 240, 180), 'G');
  // The turned circle, as it is at angle 0.
  dewarp(FisheyeViewManager::kLayout360);
  EXPECT_EQ(Colour(out, 160, 15), 'B');
  EXPECT_EQ(Colour(out, 160, 225), 'R');
  manager.State(5).angle = 90;
  manager.Touch();
  dewarp(FisheyeViewManager::kLayout360);
  EXPECT_EQ(Colour(out, 160, 15), 'W') << "turned: the right side at the top";
  // The panorama in the middle half, centred on the top; black above.
  dewarp(FisheyeViewManager::kLayoutPanorama);
  EXPECT_EQ(Colour(out, 160, 20), 'K');
  EXPECT_EQ(Colour(out, 160, 120), 'B');
  EXPECT_EQ(Colour(out, 240, 120), 'W');
  // Panorama above, two views below.
  dewarp(FisheyeViewManager::kLayoutPanoPtz);
  EXPECT_EQ(Colour(out, 160, 60), 'B');
  EXPECT_EQ(Colour(out, 80, 180), 'B');
  EXPECT_EQ(Colour(out, 240, 180), 'R');
  // The page's bias turns all of it.
  manager.SetRotateBias(0);
  dewarp(FisheyeViewManager::kLayoutPtz);
  EXPECT_EQ(Colour(out, 160, 120), 'B') << "pan 0, tilt -50 with bias 0 looks at the top";
}

TEST(FisheyeViewManagerTest, LensVariantAndOrientationChangeTheView) {
  FisheyeViewManager manager(BuiltLibrary());
  ASSERT_TRUE(manager.Library().Usable());
  BgrPicture in = Quarters(480);
  // Rings of grey levels, so that a change of the lens model shows.
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 480; ++x) {
      in.At(x, y)[1] = static_cast<uint8_t>(std::hypot(x - 240.0, y - 240.0) * 4);
    }
  }
  BgrPicture out(160, 120);
  const media::BitmapInfoHeader inHeader = media::MakeBgrHeader(480, 480, in.size());
  const media::BitmapInfoHeader outHeader = media::MakeBgrHeader(160, 120, out.size());
  manager.SetLayout(FisheyeViewManager::kLayoutPtz);
  manager.State(1).views[0] = {0, 70, 4};
  auto render = [&] {
    EXPECT_TRUE(manager.Dewarp(1, in.data(), inHeader, out.data(), outHeader));
    return out.bits();
  };
  const std::vector<uint8_t> plain = render();
  manager.SetLensVariant(1);
  EXPECT_TRUE(manager.NeedsRefresh());
  const std::vector<uint8_t> wider = render();
  EXPECT_NE(wider, plain) << "a 190-degree lens puts 70 degrees nearer the middle";
  manager.SetLensVariant(0);
  EXPECT_EQ(render(), plain);
  // Pan 0 looks at the top of the picture (blue); with the stream upside
  // down the lens's top is the picture's bottom (red).
  EXPECT_GT(out.At(80, 60)[0], 200);
  manager.SetOrientation(1);
  render();
  EXPECT_GT(out.At(80, 60)[2], 200);
  EXPECT_LT(out.At(80, 60)[0], 50);
  manager.SetOrientation(9);  // not a code: as 0
  EXPECT_EQ(render(), plain);
}

}  // namespace
}  // namespace velo
