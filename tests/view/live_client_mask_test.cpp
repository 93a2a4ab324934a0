// Client masks on the live picture: a page in velo-host plays ffmpeg's MJPEG
// server (a plain grey camera), adds two masks in a translucent red, and the
// screenshots show the blend inside them and the camera's grey outside, at
// a picture size of whole 16-pixel cells and at one that is not; removing
// the masks brings the picture back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

using test::Decode;
using test::Picture;
using test::Rgb;

constexpr Rgb kGrey{128, 128, 128};
// Red at 50 %: (255 x 50 + 50 x 128) / 100 and (0 x 50 + 50 x 128) / 100.
constexpr Rgb kBlended{191, 64, 64};
// JPEG moves the flat colours a little.
constexpr int kTolerance = 16;

// Window points (640x480 host window, the picture stretched inside its
// 2-pixel border) well inside mask "a" (the top-left quarter), well inside
// mask "b" (the bottom-right corner) and away from both.
struct Point {
  int x, y;
};
constexpr Point kInA[] = {{40, 40}, {280, 200}, {160, 120}};
constexpr Point kInB[] = {{560, 420}, {620, 460}, {500, 380}};
constexpr Point kOutside[] = {{400, 100}, {100, 380}, {320, 300}, {600, 40}, {40, 460}};

void ExpectAt(const Picture& p, const Point (&points)[3], Rgb colour, const std::string& what) {
  for (const Point& at : points) {
    const Rgb got = p.At(at.x, at.y);
    EXPECT_TRUE(test::Near(got, colour, kTolerance))
        << what << " at (" << at.x << ", " << at.y << "): " << got.r << "," << got.g << "," << got.b;
  }
}

void ExpectOutside(const Picture& p, const std::string& what) {
  for (const Point& at : kOutside) {
    const Rgb got = p.At(at.x, at.y);
    EXPECT_TRUE(test::Near(got, kGrey, kTolerance))
        << what << " at (" << at.x << ", " << at.y << "): " << got.r << "," << got.g << "," << got.b;
  }
}

class LiveClientMaskTest : public testing::TestWithParam<const char*> {};

TEST_P(LiveClientMaskTest, MasksBlendIntoThePictureAndGoWhenRemoved) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  test::TempDir dir("velo-live-masks");
  const uint16_t port = test::FreeTcpPort();
  test::ChildProcess camera({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i",
                             std::string("color=c=0x808080:size=") + GetParam() + ":rate=10", "-q:v", "2",
                             "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "40",
                             "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
                            dir.path() / "camera.log");
  ASSERT_TRUE(test::WaitForListeningPort(port, 10000)) << "ffmpeg's MJPEG server did not start";

  const std::string d = dir.path().string();
  // The next picture drawn shows a change of the masks: the page waits for
  // it at a point in each mask (red over the grey, or the grey again).
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "function red(x, y) { var p = host.pixel(x, y); return ((p >> 16) & 255) - ((p >> 8) & 255) > 64; }\n"
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port) + "/', 2) !== 0) exit(2);\n" +
      test::PageWaitsForPicture() +
      "host.screenshot('" + d + "/plain.png');\n"
      "cam.SetClientMaskColor(255, 0, 0, 0.5);\n"
      "cam.AddClientMask('a', 0, 0, 40, 30);\n"
      "cam.AddClientMask('b', 60, 45, 20, 15);\n" +
      test::PageWaitsFor("red(160, 120) && red(560, 420)", 5000, "both masks") +
      "host.screenshot('" + d + "/masked.png');\n"
      "print('REMOVE_A=' + cam.RemoveClientMask('a'));\n"
      "print('REMOVE_MISSING=' + cam.RemoveClientMask('missing'));\n" +
      test::PageWaitsFor("!red(160, 120)", 5000, "mask a gone") +
      "host.screenshot('" + d + "/one.png');\n"
      "cam.RemoveClientMask('b');\n" +
      test::PageWaitsFor("!red(560, 420)", 5000, "mask b gone") +
      "host.screenshot('" + d + "/cleared.png');\n"
      "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("REMOVE_A=1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("REMOVE_MISSING=1"), std::string::npos) << run.output;

  const Picture plain = Decode(dir.path() / "plain.png", dir.path());
  const Picture masked = Decode(dir.path() / "masked.png", dir.path());
  const Picture one = Decode(dir.path() / "one.png", dir.path());
  const Picture cleared = Decode(dir.path() / "cleared.png", dir.path());
  for (const Picture* p : {&plain, &masked, &one, &cleared}) {
    ASSERT_EQ(p->width, 640) << run.output;
    ASSERT_EQ(p->height, 480) << run.output;
  }
  ExpectAt(plain, kInA, kGrey, "before the masks");
  ExpectOutside(plain, "before the masks");
  ExpectAt(masked, kInA, kBlended, "mask a");
  ExpectAt(masked, kInB, kBlended, "mask b");
  ExpectOutside(masked, "with both masks");
  ExpectAt(one, kInA, kGrey, "after removing a");
  ExpectAt(one, kInB, kBlended, "mask b, a removed");
  ExpectAt(cleared, kInA, kGrey, "after removing both");
  ExpectAt(cleared, kInB, kGrey, "after removing both");
  ExpectOutside(cleared, "after removing both");
}

INSTANTIATE_TEST_SUITE_P(Sizes, LiveClientMaskTest, testing::Values("640x480", "600x450"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           for (char& c : name) c = c == 'x' ? '_' : c;
                           return "Picture" + name;
                         });

}  // namespace
}  // namespace velo
