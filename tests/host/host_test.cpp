// velo-host as a page and a registration tool see it: run as a process
// against registries of the test's own, with the real control library.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

using platform::RegistryFile;
using platform::RegistryTree;

// The class key that registration creates in the test registry and that later tests edit directly.
constexpr char kClsidKey[] = "CLSID\\{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}";
// A category name under the class's Implemented Categories. Deleting this key alone, with the rest
// of the registration left in place, makes the host refuse the control for scripting.
constexpr char kScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
// The page line that creates the control. Its ProgID is the name the error messages below must
// quote.
constexpr char kCreate[] = "var cam = new ActiveXObject(\"VELOACTIVEX.VeloActiveXCtrl.1\");\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh temporary directory, and the registry file lives inside it, so it starts
// empty until Register runs.
class HostTest : public testing::Test {
 protected:
  // Registers the control in this test's registry through the host itself.
  void Register() {
    const HostRun run = RunHost({"--register", VELO_CONTROL_LIBRARY}, registry_, dir_.path());
    // In a void helper, a failed ASSERT returns only from this helper; callers carry on unless
    // they check for the failure themselves.
    ASSERT_EQ(run.status, 0) << run.output;
  }

  TempDir dir_{"velo-host"};
  // registry_ is built from dir_.path(), so it must stay declared after dir_, because members are
  // initialised in declaration order.
  std::filesystem::path registry_ = dir_.path() / "config" / "registry";
};

TEST_F(HostTest, RegistersAndUnregistersFromTheCommandLine) {
  HostRun run = RunHost({"--register", VELO_CONTROL_LIBRARY}, registry_, dir_.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "DllRegisterServer")) << run.output;
  EXPECT_TRUE(Contains(run.output, "0x00000000")) << run.output;
  auto tree = RegistryFile(registry_).Load();
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->KeyExists(kClsidKey));

  run = RunHost({"--unregister", VELO_CONTROL_LIBRARY}, registry_, dir_.path());
  EXPECT_EQ(run.status, 0) << run.output;
  tree = RegistryFile(registry_).Load();
  ASSERT_TRUE(tree);
  // In a fresh registry, unregistering must remove everything that registering added.
  EXPECT_TRUE(tree->Empty()) << tree->Serialize();

  // A second unregistration finds no type library: a failure, reported.
  run = RunHost({"--unregister", VELO_CONTROL_LIBRARY}, registry_, dir_.path());
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(Contains(run.output, "0x80040200")) << run.output;

  // Libraries that cannot serve.
  run = RunHost({"--register", (dir_.path() / "missing.so").string()}, registry_, dir_.path());
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(Contains(run.output, "cannot load")) << run.output;
  // The loader finds this system library by name, and it loads, but it lacks the registration
  // entry point, which gives a different error from a missing file.
  run = RunHost({"--register", "libm.so.6"}, registry_, dir_.path());
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(Contains(run.output, "exports no DllRegisterServer")) << run.output;
}

TEST_F(HostTest, RefusesAClassThatIsNotRegistered) {
  const HostRun run = RunPage(std::string("print('before');\n") + kCreate + "print('after');\n", registry_,
                              dir_.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "before")) << run.output;
  // The creation error ends the page at once, so the line after it never prints.
  EXPECT_FALSE(Contains(run.output, "after")) << run.output;
  EXPECT_TRUE(Contains(run.output, "\"VELOACTIVEX.VeloActiveXCtrl.1\" is not registered")) << run.output;
  EXPECT_TRUE(Contains(run.output, "page.js:2")) << run.output;
}

TEST_F(HostTest, RefusesAClassNotRegisteredAsSafeForScripting) {
  Register();
  // Safe for initialising alone is not enough for a page.
  ASSERT_TRUE(RegistryFile(registry_).Update([](RegistryTree& tree, std::string*) {
    return tree.DeleteKey(std::string(kClsidKey) + "\\Implemented Categories\\" + kScripting);
  }));
  HostRun run = RunPage(kCreate, registry_, dir_.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "not registered as safe for scripting")) << run.output;

  // The page can catch the refusal like any script error.
  run = RunPage(std::string("try {") + kCreate + "} catch (e) { print('refused: ' + e.message); exit(7); }",
                registry_, dir_.path());
  EXPECT_EQ(run.status, 7) << run.output;
  EXPECT_TRUE(Contains(run.output, "refused: ActiveXObject")) << run.output;

  // A registration whose server library is gone is a clear error too.
  Register();
  ASSERT_TRUE(RegistryFile(registry_).Update([](RegistryTree& tree, std::string*) {
    // The empty value name sets the key's default value, which names the server library to load.
    return tree.SetValue(std::string(kClsidKey) + "\\InprocServer32", "", "/nonexistent/libveloactivex.so");
  }));
  run = RunPage(kCreate, registry_, dir_.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "cannot load /nonexistent/libveloactivex.so")) << run.output;
}

TEST_F(HostTest, ExitStatusFollowsTheScript) {
  // The exit case inside try shows that the catch swallows exit, yet the page goes on and still
  // ends with status 5. Uncaught errors give 1, with file:line where it is checked.
  const struct {
    const char* source;
    int status;
    const char* message;  // expected in the output, when not empty
  } cases[] = {
      {"", 0, ""},
      {"print('hello', 1 + 1, true);", 0, "hello 2 true"},
      {"exit(3); print('not reached');", 3, ""},
      {"exit();", 0, ""},
      {"exit(256);", 255, ""},  // never wraps into success
      {"exit(-1);", 255, ""},
      {"try { exit(5); } catch (e) {} print('still here');\nsleep(1);", 5, "still here"},
      {"\n\nthrow new Error('boom');", 1, "page.js:3"},
      {"var x = ;", 1, "SyntaxError"},
      {"undefinedFunction();", 1, "ReferenceError"},
      {"assertEqual(1 + 1, 3, 'arithmetic');", 1, "assertion failed: arithmetic: got 2, expected 3"},
      {"\nassert(false, 'named check');", 1, "page.js:2"},
      {"host.screenshot('/nonexistent/folder/x.png');", 1, "cannot write /nonexistent/folder/x.png"},
      {"host.mouse('wiggle', 1, 2, 0);", 1, "kind must be"},
      {"host.invoke({}, 1, 'method');", 1, "not a control"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const HostRun run = RunPage(c.source, registry_, dir_.path());
    EXPECT_EQ(run.status, c.status) << run.output;
    // An empty message is skipped, because every text contains the empty string and the check
    // would prove nothing.
    if (*c.message != '\0') {
      EXPECT_TRUE(Contains(run.output, c.message)) << run.output;
    }
  }
}

// A time-out must end with status 124 and a message. Each case's limit leaves room for process
// start-up on top of the one-second time-out.
TEST_F(HostTest, TimeOutEndsEveryKindOfRun) {
  const struct {
    const char* source;
    double maxSeconds;
  } cases[] = {
      {"while (true) sleep(50);", 4},  // noticed by sleep itself
      {"sleep(3600 * 1000);", 4},
      {"for (;;) {}", 6},  // only the watchdog can end a busy loop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const HostRun run = RunPage(c.source, registry_, dir_.path(), {"--timeout", "1"});
    EXPECT_EQ(run.status, 124) << run.output;
    EXPECT_TRUE(Contains(run.output, "time-out")) << run.output;
    EXPECT_LT(run.seconds, c.maxSeconds);
  }
  // Watching a camera is bounded the same way, and its generated page runs
  // without a script error until then. The camera takes the connection and
  // never answers (the kernel accepts it into the backlog), so the watch has
  // no ending of its own before the time-out.
  Register();
  // The port is left at zero, so bind picks a free loopback port, and getsockname reads it back to
  // build the URL.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads this length as the buffer size and writes back the real size.
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/none";
  // Type 12 is the H.264 entry from the help text. The quote and the backslash in the user and
  // password must reach the generated page without causing the script error checked below.
  const HostRun watch = RunHost({"--headless", "--timeout", "1", "--url", url, "--type", "12", "--user",
                                 "viewer \"quoted\"", "--pass", "back\\slash"},
                                registry_, dir_.path());
  ::close(silent);
  EXPECT_EQ(watch.status, 124) << watch.output;
  EXPECT_FALSE(Contains(watch.output, "script error")) << watch.output;
}

TEST_F(HostTest, UsageErrorsAreReported) {
  // Each case must exit with status 2: no arguments, an unknown option, a zero size, a zero
  // time-out, --url with no value, two pages, a type outside the valid list, and a missing page
  // file.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "page.js"},
      {"--size", "0x10", "page.js"},
      {"--timeout", "0", "page.js"},
      {"--url"},
      {"a.js", "b.js"},
      {"--type", "3", "page.js"},
      {(dir_.path() / "missing.js").string()},
  };
  for (const auto& args : cases) {
    const HostRun run = RunHost(args, registry_, dir_.path());
    EXPECT_EQ(run.status, 2) << run.output;
  }
  // A camera the command line cannot name: the line says what is valid.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } named[] = {
      {{"--url", "ftp://cam/x"}, "an address starts with http:// or https:// (MJPEG), rtsp:// or rtsps://"},
      {{"--url", "rtsp://cam/x", "--type", "99"}, "valid: 0-2, 4-10, 12-15, 17-19"},
      {{"--url", "rtsp://cam/x", "--type", "16"}, "valid: 0-2, 4-10, 12-15, 17-19"},
      {{"--url", "rtsp://cam/x", "--pass-file", (dir_.path() / "missing").string()}, "cannot read the password file"},
      {{"--demo"}, "unknown option --demo"},
  };
  for (const auto& c : named) {
    const HostRun run = RunHost(c.args, registry_, dir_.path());
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
  }
}

TEST_F(HostTest, HelpListsTheTypesAndVersionTheProduct) {
  const HostRun help = RunHost({"--help"}, registry_, dir_.path());
  EXPECT_EQ(help.status, 0) << help.output;
  // These are matched character for character, including the padding that right-aligns the type
  // numbers.
  EXPECT_TRUE(Contains(help.output, "  12  H.264                 RTP over the RTSP connection\n")) << help.output;
  EXPECT_TRUE(Contains(help.output, "   2  JPEG                  MJPEG over HTTP\n")) << help.output;
  const HostRun version = RunHost({"--version"}, registry_, dir_.path());
  EXPECT_EQ(version.status, 0) << version.output;
  // The version macro is a string literal joined at compile time, and the output must be exactly
  // this one line.
  EXPECT_EQ(version.output, "velo-host " VELO_PRODUCT_VERSION "\n");
}

// A person who only wants to watch a camera, with the control registered
// nowhere: one line naming the two ways to register it, and the registries
// that were read; no script error of a page they never wrote.
TEST_F(HostTest, AnUnregisteredControlNamesTheWaysToRegisterIt) {
  // Port 1 is never contacted: creating the control fails before any connection is made.
  const HostRun run =
      RunHost({"--headless", "--timeout", "10", "--url", "rtsp://127.0.0.1:1/x"}, registry_, dir_.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "velo-host: ActiveXObject: the class \"VELOACTIVEX.VeloActiveXCtrl.1\" is not "
                                   "registered; register its library with velo-host --register LIBRARY, or set "
                                   "VELO_REGISTRY to a registry that has it"))
      << run.output;
  // With VELO_REGISTRY set, the list of registries read is exactly this test's file.
  EXPECT_TRUE(Contains(run.output, "(registries read: " + registry_.string() + ")")) << run.output;
  EXPECT_FALSE(Contains(run.output, "script error")) << run.output;
}

// Decodes a picture with ffmpeg (the reference reader) into RGB24 bytes.
std::string DecodeRgb(const std::filesystem::path& picture, const std::filesystem::path& dir, int* width,
                      int* height) {
  // For example, control.png decodes to control.png.rgb in the same directory.
  const auto raw = dir / (picture.filename().string() + ".rgb");
  // The csv=p=0:s=x format prints the size as "320x240", which sscanf parses below. The empty
  // registry path only sets an empty VELO_REGISTRY, which these tools do not use.
  const HostRun probe = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=width,height", "-of", "csv=p=0:s=x", picture.string()},
                                   {}, dir, 30);
  // Any failure returns an empty string, so the callers' size checks fail with a clear mismatch.
  if (probe.status != 0 || std::sscanf(probe.output.c_str(), "%dx%d", width, height) != 2) return {};
  // rawvideo in rgb24 writes 3 bytes per pixel, row by row, with no header, so the file is exactly
  // width times height times 3 bytes. The -y option overwrites an older file of the same name.
  const HostRun decode = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", picture.string(), "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", raw.string()},
                                    {}, dir, 30);
  if (decode.status != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(HostTest, ScreenshotIsTheWindowAsPngOrBmp) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  Register();
  const auto empty = dir_.path() / "empty.png";
  const auto png = dir_.path() / "control.png";
  const auto bmp = dir_.path() / "control.bmp";
  // The first screenshot is taken before the control exists, so it shows the page alone. The
  // sleeps give the window time to paint before each capture.
  const std::string source = "sleep(100); host.screenshot('" + empty.string() + "');\n" + kCreate +
                             "sleep(300);\nhost.screenshot('" + png.string() + "');\nhost.screenshot('" +
                             bmp.string() + "');\n";
  const HostRun run = RunPage(source, registry_, dir_.path(), {"--size", "320x240"});
  ASSERT_EQ(run.status, 0) << run.output;

  int width = 0;
  int height = 0;
  // The page alone: its window is white everywhere.
  const std::string page = DecodeRgb(empty, dir_.path(), &width, &height);
  // 320 * 240 * 3 = 230400 bytes.
  ASSERT_EQ(page.size(), 320u * 240u * 3u);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // Every byte is 0xFF, so every pixel is white.
  EXPECT_EQ(page.find_first_not_of('\xFF'), std::string::npos);

  // With the control in place it fills the window: the picture changed, and
  // both formats carry the same pixels.
  const std::string withControl = DecodeRgb(png, dir_.path(), &width, &height);
  ASSERT_EQ(withControl.size(), 320u * 240u * 3u);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_NE(withControl, page);
  const std::string fromBmp = DecodeRgb(bmp, dir_.path(), &width, &height);
  EXPECT_EQ(fromBmp, withControl);
  // The centre is the control's, not the page's white.
  const size_t centre = (120u * 320u + 160u) * 3u;
  EXPECT_NE(withControl.substr(centre, 3), std::string(3, '\xFF'));
}

TEST_F(HostTest, TheControlFollowsTheWindowWhenItIsResized) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  Register();
  const auto larger = dir_.path() / "larger.png";
  const auto smaller = dir_.path() / "smaller.png";
  const std::string source = std::string(kCreate) + "sleep(200);\nhost.resize(400, 300);\nsleep(300);\n" +
                             "host.screenshot('" + larger.string() + "');\nhost.resize(160, 120);\nsleep(300);\n" +
                             "host.screenshot('" + smaller.string() + "');\n" +
                             "var refused = false; try { host.resize(0, 10); } catch (e) { refused = true; }\n"
                             "assert(refused, 'an empty window is refused');\n";
  const HostRun run = RunPage(source, registry_, dir_.path(), {"--size", "320x240"});
  ASSERT_EQ(run.status, 0) << run.output;

  int width = 0;
  int height = 0;
  const std::string big = DecodeRgb(larger, dir_.path(), &width, &height);
  ASSERT_EQ(big.size(), 400u * 300u * 3u);
  EXPECT_EQ(width, 400);
  // Where only the page would show if the control had kept its first size.
  for (const auto& [x, y] : {std::pair{390, 290}, std::pair{200, 280}, std::pair{380, 150}}) {
    const size_t at = (static_cast<size_t>(y) * 400 + x) * 3;
    EXPECT_NE(big.substr(at, 3), std::string(3, '\xFF')) << x << "," << y;
  }
  const std::string small = DecodeRgb(smaller, dir_.path(), &width, &height);
  EXPECT_EQ(small.size(), 160u * 120u * 3u);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
}

TEST_F(HostTest, GridCellsFollowTheWindowSize) {
  // Each line: the window's size, then the cell asked for, as the page sees it.
  const std::string source =
      "function cell(c, r, i) { var b = host.cell(c, r, i); return b === null ? 'null' :"
      " b.x + ',' + b.y + ',' + b.width + 'x' + b.height; }\n"
      "print('A=' + cell(2, 2, 3));\n"
      "host.resize(401, 301);\n"
      "print('B=' + cell(2, 2, 3) + ' C=' + cell(2, 2, 0) + ' D=' + cell(1, 1, 0));\n"
      "print('E=' + cell(2, 2, 4) + ' F=' + cell(0, 2, 0) + ' G=' + cell(100000, 100000, 5));\n";
  const HostRun run = RunPage(source, registry_, dir_.path(), {"--size", "320x240"});
  ASSERT_EQ(run.status, 0) << run.output;
  // At 320x240, cell 3 of a 2x2 grid is the bottom-right quarter. At 401x301, the odd pixel goes
  // to the last column and row: cell 3 is 201x151 and cell 0 is 200x150, and a 1x1 grid covers the
  // whole window. An index past the cells, zero columns, or a grid far finer than the window all
  // give null.
  for (const char* line : {"A=160,120,160x120", "B=200,150,201x151 C=0,0,200x150 D=0,0,401x301",
                           "E=null F=null G=null"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
}

TEST_F(HostTest, InputAndMessagesReachThePage) {
  Register();
  // None of these input calls may raise a script error. JpegCapture must return 1 before any
  // session exists, even for a folder that does not exist.
  const std::string source = std::string(kCreate) +
                             "host.mouse('move', 10, 10, 0); host.mouse('down', 10, 10, 1);\n"
                             "host.mouse('up', 10, 10, 0); host.mouse('dblclick', 20, 20, 1);\n"
                             "host.mouse('rdown', 30, 30, 2); host.mouse('rup', 30, 30, 0);\n"
                             "host.wheel(120, 40, 40); host.wheel(-240, 40, 40); host.key(13);\n"
                             "sleep(50);\n"
                             "assertEqual(cam.JpegCapture('/nonexistent-folder', 'x.jpg'), 1, 'no session yet');\n"
                             "assertEqual(typeof host.messages(), 'string', 'messages are text');\n"
                             "assertEqual(host.closed(), false, 'the window is open');\n";
  const HostRun run = RunPage(source, registry_, dir_.path());
  // Status 0 shows that every call and every assertion in the page went through.
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
}  // namespace velo::test
