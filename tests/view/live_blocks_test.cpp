// Overlay blocks on a live picture, through pages in velo-host: what the page
// reads back under several camera profiles and all six rotations, editing
// with the mouse (move, resize by an edge and a corner, the minimum size, the
// aspect lock, the mask area limit, the cursor), and how blocks are drawn.
// ffmpeg's MJPEG server plays a flat-coloured 640x480 camera; the host window
// is 644x484, so the picture fills (2, 2)-(641, 481) inside the 2-pixel
// border.

#include <gtest/gtest.h>

#include <string>

#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

// The page's common part: the camera's colour, pixel and read-back helpers,
// a setting-block board of 10-pixel cells, and the start of the stream.
std::string Prelude(uint16_t port) {
  // The script creates the control, starts the stream on the given port and blocks until the
  // centre pixel (322, 242) is within 12 of the camera colour on each channel. It tries 100 times,
  // 100 ms apart, and otherwise throws. hex pads to six digits so pixelIs compares equal strings.
  // settingBoard writes the grid, size and offset attributes, using the same number for both
  // offsets. drag is a press, one move and a release, then 60 ms for the window to catch up.
  return R"JS(
var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');
var CAMERA = 0x306030;
function channels(p) { return [(p >> 16) & 255, (p >> 8) & 255, p & 255]; }
function near(p, q, tolerance) {
  var a = channels(p), b = channels(q);
  for (var i = 0; i < 3; i++) if (Math.abs(a[i] - b[i]) > tolerance) return false;
  return true;
}
function hex(p) { return '0x' + ('000000' + p.toString(16)).slice(-6); }
function waitPicture() {
  for (var i = 0; i < 100; i++) { if (near(host.pixel(322, 242), CAMERA, 12)) return; sleep(100); }
  throw new Error('no picture from the camera');
}
function points(read) { var r = []; for (var i = 0; i < 4; i++) r.push(read(i)); return r.join(','); }
function settingBoard(gx, gy, sx, sy, offset) {
  var keys = { GX: gx, GY: gy, SX: sx, SY: sy, OFFSETX: offset, OFFSETY: offset, DATAGW: gx, DATAGH: gy };
  for (var k in keys) cam.SetAttrInt('BLOCK_BOARD_' + k, keys[k]);
}
function pixelIs(x, y, colour, what) { assertEqual(hex(host.pixel(x, y)), hex(colour), what); }
function drag(x0, y0, x1, y1) {
  host.mouse('down', x0, y0, 1); host.mouse('move', x1, y1, 1); host.mouse('up', x1, y1, 0); sleep(60);
}
cam.Play('http://127.0.0.1:)JS" +
         std::to_string(port) + R"JS(/', 2);
waitPicture();
)JS";
}

// Each test builds one page from the shared prelude and its own body, and runs it in the host
// window against a camera of its own.
class LiveBlocksTest : public ::testing::Test {
 protected:
  // Runs the page against a fresh camera (ffmpeg's server takes one client)
  // and expects it to end with status 0.
  void RunAgainstCamera(const std::string& body) {
    // Without ffmpeg the test is marked skipped and nothing is started.
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The server accepts a single client, so every run needs its own camera on its own free port.
    const uint16_t port = FreeTcpPort();
    // The lavfi source sends a flat frame in the page's CAMERA colour, at 640 x 480 and 10 frames
    // a second, paced in real time. It is served as multipart MJPEG for at most 60 seconds, and
    // the log goes to the test's temp dir.
    ChildProcess camera({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "color=c=0x306030:size=640x480:rate=10",
                         "-q:v", "2", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg",
                         "-t", "60", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
                        dir_.path() / "camera.log");
    // The page should only start once the server is listening; otherwise Play finds no server and
    // waitPicture throws.
    ASSERT_TRUE(WaitForListeningPort(port, 10000)) << "ffmpeg's MJPEG server did not start";
    // The page stops the stream and waits 100 ms before it ends. The 644 x 484 window leaves the
    // 2-pixel border around the 640 x 480 picture.
    const HostRun run =
        RunPage(Prelude(port) + body + "cam.Stop();\nsleep(100);\n", VELO_BUILD_REGISTRY, dir_.path(),
                {"--size", "644x484"});
    // An assertion that throws in the page gives a nonzero status; the host's output goes with the
    // failure.
    EXPECT_EQ(run.status, 0) << run.output;
  }

  // Holds the camera log and the files of the host run.
  TempDir dir_{"velo-live-blocks"};
};

// Checks values written through the page API and read back, on the generic profile, on camera
// profiles and in every rotation.
TEST_F(LiveBlocksTest, PageReadsBackBlocksUnderBoardProfilesAndRotations) {
  // Traced: a mask at x = -5, 10 wide, keeps only its part on the board and reads 0,0,5,10. After
  // three masks at x = 1, 2 and 3, index 0 reads 3 because the newest comes first; once
  // RemoveMotion drops it, index 0 reads 2. Of two masks both named dup, the newer one at 6 goes,
  // so 4 remains. A region of interest at 470, 260, 100 wide and high, is cut to 10 x 10 by the
  // 480 x 270 grid. Under the offset, the mask 'low' keeps its bottom at 12 while its top moves
  // from 2 to 4, so its height becomes 8.
  RunAgainstCamera(R"JS(
// The generic profile: masks on the 80 x 60 grid, clamped onto it.
cam.AddMask('a', -5, 0, 10, 10);
assertEqual(points(function (i) { return cam.GetMaskPoint('a', i); }), '0,0,5,10', 'a mask left of the picture');
assertEqual(cam.GetMaskPoint('a', 4), -1, 'a fifth number');
assertEqual(cam.GetMaskPoint('none', 0), -1, 'a missing name');
cam.AddMask('huge', 2147483647, -2147483648, 2147483647, 2147483647);
var h = points(function (i) { return cam.GetMaskPoint('huge', i); }).split(',').map(Number);
assert(h[0] >= 0 && h[1] >= 0 && h[2] >= 1 && h[3] >= 1 && h[0] + h[2] <= 80 && h[1] + h[3] <= 60,
       'hostile numbers stay on the board: ' + h);
cam.RemoveMask('huge');
cam.RemoveMask('none');
cam.AddMask('first', 1, 1, 4, 4); cam.AddMask('second', 2, 1, 4, 4); cam.AddMask('third', 3, 1, 4, 4);
assertEqual(cam.GetMotionPoint(0, 0), 3, 'index 0 is the newest');
assertEqual(cam.RemoveMotion(), 1, 'RemoveMotion answers 1');
assertEqual(cam.GetMotionPoint(0, 0), 2, 'the selected block went');
assertEqual(cam.GetMotionPoint(99, 0), -1, 'an index past the list');
cam.AddMask('dup', 4, 1, 4, 4); cam.AddMask('dup', 6, 1, 4, 4);
cam.RemoveMask('dup');
assertEqual(cam.GetMaskPoint('dup', 0), 4, 'the one nearer the front goes first');

// Unnamed motion windows in view pixels on the generic profile.
assertEqual(cam.AddMotion(102, 102, 201, 151), 1, 'AddMotion answers 1');
assertEqual(points(function (i) { return cam.GetMotionPoint(0, i); }), '102,102,201,151', 'motion in pixels');

// A camera family's profile: a 16:9 sensor mode gives 480 x 270 regions of
// interest (a number past 80 proves the grid), clamped at its edges.
cam.SetAttrStr('MODEL', 'CAM-A5');
assertEqual(cam.SetAttrStr('SENSORMODE', '1920x1080'), 0, 'SENSORMODE answers 0');
cam.AddRoi('r', 100, 50, 160, 90, 32, 18, 0, 0);
assertEqual(points(function (i) { return cam.GetRoiPoint('r', i); }), '100,50,160,90', 'a region of interest');
cam.AddRoi('edge', 470, 260, 100, 100, 16, 9, 0, 0);
assertEqual(points(function (i) { return cam.GetRoiPoint('edge', i); }), '470,260,10,10', 'clamped at the edge');
cam.RemoveRoi('r'); cam.RemoveRoi('edge');

// Motion windows by name on a camera's own profile read back as corners.
cam.SetAttrStr('MODEL', 'CAM-A1');
cam.AddMotionByName('m', 10, 10, 19, 14);
assertEqual(points(function (i) { return cam.GetMotionPointByName('m', i); }), '10,10,19,14', 'corners');
cam.RemoveMotionByName('m');

// A board offset: what the page reads back stays as it wrote it, through a
// change of the offset too.
cam.SetAttrStr('MODEL', 'CAM-A2'); cam.SetAttrStr('SENSOR', 'IMX035');
cam.SetAttrStr('SENSORMODE', '1280x960'); cam.SetAttrStr('WEBVERSION', '0.1');
cam.AddMask('off', 10, 10, 20, 10);
cam.AddMask('low', 0, 2, 5, 10);
assertEqual(points(function (i) { return cam.GetMaskPoint('off', i); }), '10,10,20,10', 'under the offset');
assertEqual(points(function (i) { return cam.GetMaskPoint('low', i); }), '0,4,5,8', 'above the offset');
cam.SetAttrStr('WEBVERSION', '0.2');
assertEqual(points(function (i) { return cam.GetMaskPoint('off', i); }), '10,10,20,10', 'after the offset went');

// Setting blocks on the page's own board read back the same in every
// rotation (the board's cells are its data units here).
cam.SetAttrStr('MODEL', '');
settingBoard(64, 48, 64, 48, 0);
var rotations = ['normal', 'flip', 'MIRROR', 'rotate', 'counterclockwise', 'CLOCKWISE'];
for (var r = 0; r < rotations.length; r++) {
  assertEqual(cam.SetAttrStr('ROTATION', rotations[r]), 0, 'ROTATION answers 0');
  sleep(120);
  cam.AddSettingBlock('s' + r, 5, 7, 12, 9, 0, 0, 0, 0, 1, 1);
  sleep(120);
  assertEqual(points(function (i) { return cam.GetSettingBlockPoint('s' + r, i); }), '5,7,12,9', rotations[r]);
  cam.RemoveSettingBlock('s' + r);
}
assertEqual(cam.SetAttrStr('ROTATION', 'Flip'), 0, 'an unknown rotation answers 0 too');
assertEqual(cam.RemoveSelectedSettingBlock(), 1, 'RemoveSelectedSettingBlock answers 1');
)JS");
}

// Checks editing blocks with the mouse on a board of 10-pixel cells over the picture: the cursor
// over edges and corners, moving, resizing, limits and rotations.
TEST_F(LiveBlocksTest, MouseMovesAndResizesBlocksInWholeCells) {
  // Traced: the block at cells 10..19 covers pixels 102..201. A pointer 3 pixels inside an edge
  // gives that edge's sizing cursor. Dragging 35 pixels moves the block 4 cells, which is 3.5
  // rounded. A drag 369 pixels down stops at 38, where the 10-cell block meets the 48-row board.
  // Grabbing the right edge at 238 and moving 30 pixels adds 3 cells, for a width of 13. The 't'
  // block passes 8, 8 as its minimum, so pushing its left edge far right leaves 8 cells. The
  // 'fixed' block differs from the others only in its tenth argument, 0 instead of 1. Mirrored, a
  // 40-pixel drag to the right takes x from 10 to 6.
  RunAgainstCamera(R"JS(
settingBoard(64, 48, 64, 48, 0);
cam.AddSettingBlock('s', 10, 10, 10, 10, 0, 0, 0, 0, 1, 1);   // pixels (102, 102)-(201, 201)
sleep(200);
host.mouse('move', 150, 150, 0); sleep(60);
assertEqual(host.cursor(), 'arrow', 'inside the block');
host.mouse('move', 198, 150, 0); sleep(60);
assertEqual(host.cursor(), 'sizewe', 'on the right edge');
host.mouse('move', 104, 199, 0); sleep(60);
assertEqual(host.cursor(), 'sizenesw', 'on the bottom-left corner');
host.mouse('move', 150, 104, 0); sleep(60);
assertEqual(host.cursor(), 'sizens', 'on the top edge');

function block() { return points(function (i) { return cam.GetSettingBlockPoint('s', i); }); }
drag(150, 150, 185, 150);
assertEqual(block(), '14,10,10,10', 'moved 4 cells right');
drag(150, 110, 150, 479);
assertEqual(block(), '14,38,10,10', 'a move stops at the board edge');
drag(200, 420, 200, 134);
assertEqual(block(), '14,10,10,10', 'and back');
host.mouse('down', 238, 150, 1); host.mouse('move', 268, 150, 1); sleep(60);
assertEqual(host.cursor(), 'sizewe', 'while resizing by the right edge');
host.mouse('up', 268, 150, 0);
assertEqual(block().split(',')[2], '13', 'widened by its right edge');
var before = block().split(',').map(Number);
drag(before[0] * 10 + 4, before[1] * 10 + before[3] * 10 - 1, before[0] * 10 - 16, before[1] * 10 + before[3] * 10 + 19);
var after = block().split(',').map(Number);
assertEqual([after[0], after[2], after[3]].join(','), [before[0] - 2, before[2] + 2, before[3] + 2].join(','),
            'the bottom-left corner moved 2 cells out');
// The left edge dragged past the right one leaves one cell.
drag(after[0] * 10 + 4, after[1] * 10 + 50, 630, after[1] * 10 + 50);
assertEqual(block().split(',')[2], '1', 'one cell wide');

// A minimum size holds.
cam.AddSettingBlock('t', 40, 30, 10, 10, 0, 0, 8, 8, 1, 1);     // pixels (402, 302)-(501, 401)
sleep(150);
drag(404, 350, 600, 350);
assertEqual(cam.GetSettingBlockPoint('t', 2), 8, 'the minimum width');
// A block that cannot move but can be resized is picked but stays put.
cam.AddSettingBlock('fixed', 2, 2, 10, 10, 0, 0, 0, 0, 0, 1);    // pixels (22, 22)-(121, 121)
sleep(150);
drag(70, 70, 300, 300);
assertEqual(points(function (i) { return cam.GetSettingBlockPoint('fixed', i); }), '2,2,10,10', 'not movable');

// Mirrored, a move to the right is a move to the left in the camera's own
// orientation; turned clockwise, a move down is a move right.
cam.RemoveSettingBlock('t'); cam.RemoveSettingBlock('fixed'); cam.RemoveSettingBlock('s');
cam.SetAttrStr('ROTATION', 'mirror');
cam.AddSettingBlock('m', 10, 10, 10, 10, 0, 0, 0, 0, 1, 1);    // pixels (442, 102)-(541, 201)
sleep(150);
drag(490, 150, 530, 150);
assertEqual(points(function (i) { return cam.GetSettingBlockPoint('m', i); }), '6,10,10,10', 'mirrored');
cam.RemoveSettingBlock('m');
cam.SetAttrStr('ROTATION', 'clockwise');
cam.AddSettingBlock('c', 10, 10, 10, 10, 0, 0, 0, 0, 1, 1);    // pixels (376, 77)-(508, 151)
sleep(150);
drag(440, 114, 440, 144);
assertEqual(points(function (i) { return cam.GetSettingBlockPoint('c', i); }), '14,10,10,10', 'turned clockwise');
)JS");
}

// Checks the aspect lock of regions of interest and the area limit of masks on the generic
// profile.
TEST_F(LiveBlocksTest, RegionsKeepTheirAspectAndMasksTheirAreaLimit) {
  // Here 80 x 60 units fall on 40 x 30 cells of 16 pixels, so one cell is 2 units and 32 x 18
  // units is 256 x 144 pixels. Dragging a point on the bottom edge sideways leaves the region as
  // it was, and only the corner drag resizes it, keeping width * 9 == height * 16. The mask check
  // works in cells, with width and height halved, and allows at most 300, which is a quarter of
  // 1200.
  RunAgainstCamera(R"JS(
// The generic profile's regions of interest: 80 x 60 units on 40 x 30 cells
// of 16 pixels over this picture.
cam.AddRoi('r', 0, 0, 32, 18, 16, 9, 0, 0);       // 16 x 9 cells: pixels (2, 2)-(257, 145)
sleep(200);
drag(150, 143, 500, 143);
assertEqual(points(function (i) { return cam.GetRoiPoint('r', i); }), '0,0,32,18', 'a side edge does nothing');
drag(255, 143, 255 + 16 * 20, 143 + 16 * 10);
var r = points(function (i) { return cam.GetRoiPoint('r', i); }).split(',').map(Number);
assertEqual(r[2] * 9, r[3] * 16, 'still 16:9 after a corner drag: ' + r);
assert(r[2] > 32, 'and larger: ' + r);
cam.RemoveRoi('r');

// A mask on the generic profile covers at most a quarter of the active cells.
cam.AddMask('m', 0, 0, 20, 20);                    // 10 x 10 cells: pixels (2, 2)-(161, 161)
sleep(200);
drag(159, 159, 639, 479);
var m = points(function (i) { return cam.GetMaskPoint('m', i); }).split(',').map(Number);
assert((m[2] / 2) * (m[3] / 2) <= 300, 'a quarter of 40 x 30 cells: ' + m);
assert(m[2] > 20, 'but it grew: ' + m);
)JS");
}

// Checks the plain and title-bar block styles, which block is selected, clipping to the picture,
// and the size of block text.
TEST_F(LiveBlocksTest, BlocksAreDrawnInBothStylesClippedToThePicture) {
  // The plain frame is one pixel wide, while the selected block's frame covers the three rows 101
  // to 103. Clicking inside 'a' moves the selection to it. In the wide board, a -1 offset hides
  // columns 0 to 7, so block 'c' shows columns 8 to 19 and its right edge lands at pixel 121.
  // textPixels counts strongly red pixels in every second column of a box. 'text' in lower case is
  // not the attribute name, so 'MMMM' stays. At the default size no text reaches rows 224 to 236,
  // and size 40 does.
  RunAgainstCamera(R"JS(
settingBoard(64, 48, 64, 48, 0);
cam.AddSettingBlock('a', 10, 10, 10, 10, 0, 0, 0, 0, 1, 1);   // pixels (102, 102)-(201, 201)
cam.AddSettingBlock('b', 30, 10, 10, 10, 0, 0, 0, 0, 1, 1);   // pixels (302, 102)-(401, 201), selected
sleep(250);
pixelIs(150, 102, 0x483d8b, 'the plain frame');
assert(near(host.pixel(150, 101), CAMERA, 12), 'one pixel wide');
pixelIs(350, 101, 0xff0000, 'the selected frame, three pixels wide');
pixelIs(350, 103, 0xff0000, 'the selected frame, three pixels wide (inside)');
pixelIs(401, 150, 0xff0000, 'the selected right edge');
assert(near(host.pixel(350, 150), CAMERA, 12), 'the inside is the picture');
host.mouse('down', 150, 150, 1); host.mouse('up', 150, 150, 0); sleep(150);
pixelIs(150, 101, 0xff0000, 'a click selects the other block');
pixelIs(350, 102, 0x483d8b, 'and the first is plain again');

cam.SetAttrStr('BLOCK_STYLE', 'DLG');
sleep(150);
pixelIs(150, 112, 0x0000b4, 'the selected title bar');
pixelIs(350, 112, 0x646464, 'the title bar');
pixelIs(350, 102, 0xffffff, 'the light top line');
pixelIs(401, 150, 0xd0d0d0, 'the frame');
pixelIs(402, 150, 0x808080, 'the dark right line');
cam.SetAttrStr('BLOCK_STYLE', 'PLAIN');
cam.RemoveSettingBlock('a'); cam.RemoveSettingBlock('b');

// A wider board than the picture: a block reaching left of the picture is
// clipped, its left edge and its text are not drawn.
settingBoard(80, 48, 64, 48, -1);                          // active columns 8-71
cam.AddSettingBlock('c', 0, 30, 20, 10, 0, 0, 0, 0, 1, 1);
cam.SetBlockAttrStr('c', 'TEXT', 'MMMM');
sleep(250);
pixelIs(60, 302, 0xff0000, 'the top edge inside the picture');
pixelIs(121, 350, 0xff0000, 'the right edge');
assert(near(host.pixel(2, 350), CAMERA, 12), 'no left edge on the picture border');
function textPixels(x0, y0, x1, y1) {
  var n = 0;
  for (var y = y0; y < y1; y += 1) for (var x = x0; x < x1; x += 2) {
    var c = channels(host.pixel(x, y));
    if (c[0] > 160 && c[1] < 80 && c[2] < 80) n++;
  }
  return n;
}
assertEqual(textPixels(4, 305, 100, 318), 0, 'no text on a clipped block');
cam.RemoveSettingBlock('c');

// Setting-block text in the page's size.
cam.AddSettingBlock('d', 20, 20, 30, 20, 0, 0, 0, 0, 1, 1);   // pixels (122, 202)-(421, 401)
cam.SetBlockAttrStr('d', 'TEXT', 'MMMM');
cam.SetBlockAttrStr('d', 'text', '');                      // not the attribute's name
sleep(250);
var small = textPixels(125, 204, 220, 218);
var smallLow = textPixels(125, 224, 220, 236);
cam.SetAttrInt('SETTINGBLOCK_FONT_SIZE', 40);
sleep(250);
var large = textPixels(125, 224, 220, 236);
assert(small > 20, 'the 16-pixel text is drawn: ' + small);
assertEqual(smallLow, 0, 'and ends above 22 pixels');
assert(large > 20, 'the 40-pixel text reaches further down: ' + large);
)JS");
}

}  // namespace
}  // namespace velo::test
