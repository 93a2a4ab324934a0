// The host's pure pieces: its command line, the page it writes for --url, and
// the registry lookup that decides whether a page may create a class.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/caption_panel.h"
#include "host/control_box.h"
#include "host/control_loader.h"
#include "host/process_stats.h"
#include "host/host_options.h"
#include "host/password_source.h"
#include "net/connection_type.h"
#include "platform/shell.h"

namespace velo::host {
namespace {

ParsedOptions Parse(std::initializer_list<const char*> args) {
  return ParseHostOptions(std::vector<std::string>(args.begin(), args.end()));
}

TEST(HostOptionsTest, ReadsEachMode) {
  auto page = Parse({"--headless", "--size", "800x600", "--timeout", "60", "page.js"});
  ASSERT_TRUE(page.options) << page.error;
  EXPECT_EQ(page.options->mode, HostMode::kPage);
  EXPECT_TRUE(page.options->headless);
  EXPECT_EQ(page.options->width, 800);
  EXPECT_EQ(page.options->height, 600);
  EXPECT_EQ(page.options->EffectiveTimeoutSeconds(), 60u);
  EXPECT_EQ(page.options->page, "page.js");

  auto watch = Parse({"--url", "rtsp://10.0.0.5/h264", "--type", "12", "--user", "u", "--pass", ""});
  ASSERT_TRUE(watch.options) << watch.error;
  EXPECT_EQ(watch.options->mode, HostMode::kUrl);
  ASSERT_EQ(watch.options->cameras.size(), 1u);
  EXPECT_EQ(watch.options->cameras[0].type, 12);
  EXPECT_EQ(watch.options->cameras[0].user, "u");
  EXPECT_EQ(watch.options->cameras[0].pass, "");
  EXPECT_FALSE(watch.options->headless);
  EXPECT_FALSE(watch.options->once);
  EXPECT_EQ(watch.options->EffectiveTimeoutSeconds(), kDefaultWatchTimeoutSeconds);
  auto once = Parse({"--once", "--url", "rtsp://10.0.0.5/h264"});
  ASSERT_TRUE(once.options) << once.error;
  EXPECT_TRUE(once.options->once);

  auto reg = Parse({"--register", "lib.so"});
  ASSERT_TRUE(reg.options);
  EXPECT_EQ(reg.options->mode, HostMode::kRegister);
  EXPECT_EQ(reg.options->library, "lib.so");
  EXPECT_FALSE(reg.options->systemRegistry);
  auto unreg = Parse({"--unregister", "lib.so"});
  ASSERT_TRUE(unreg.options);
  EXPECT_EQ(unreg.options->mode, HostMode::kUnregister);
  auto systemReg = Parse({"--system", "--unregister", "lib.so"});
  ASSERT_TRUE(systemReg.options);
  EXPECT_EQ(systemReg.options->mode, HostMode::kUnregister);
  EXPECT_TRUE(systemReg.options->systemRegistry);

  auto version = Parse({"--version"});
  ASSERT_TRUE(version.options);
  EXPECT_EQ(version.options->mode, HostMode::kVersion);
  auto help = Parse({"--version", "--help"});
  ASSERT_TRUE(help.options);
  EXPECT_EQ(help.options->mode, HostMode::kHelp);
  auto verbose = Parse({"-v", "page.js"});
  ASSERT_TRUE(verbose.options);
  EXPECT_TRUE(verbose.options->verbose);
  auto plain = Parse({"page.js"});
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->EffectiveTimeoutSeconds(), kDefaultPageTimeoutSeconds);
  EXPECT_EQ(plain.options->width, kDefaultWidth);
  EXPECT_FALSE(plain.options->verbose);
}

TEST(HostOptionsTest, RefusesWhatDoesNotMakeSense) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--size"},
      {"--size", "640", "p.js"},
      {"--size", "0x480", "p.js"},
      {"--size", "640x99999", "p.js"},
      {"--size", "-5x5", "p.js"},
      {"--timeout", "abc", "p.js"},
      {"--timeout", "0", "p.js"},
      {"--timeout", "99999999999", "p.js"},
      {"--url", "x", "p.js"},
      {"--type", "12", "p.js"},
      {"--user", "u", "p.js"},
      {"--register"},
      {"--register", "a.so", "p.js"},
      {"--demo"},
      {"--frobnicate", "p.js"},
      {"a.js", "b.js"},
      {"--grid", "2x2", "p.js"},
      {"--grid", "0x2", "--url", "x"},
      {"--grid", "2", "--url", "x"},
      {"--grid", "9x9", "--url", "x"},
      {"--grid", "1x2", "--url", "a", "--url", "b", "--url", "c"},
      {"--grid", "2x2", "--register", "a.so"},
      {"--pass-file", "f", "p.js"},
      {"--url", "rtsp://x/", "--pass", "a", "--pass-file", "f"},
      {"--url", "rtsp://x/", "--pass-file", ""},
      {"--url", "rtsp://x/", "--pass"},
      {"--system", "p.js"},
      {"--system", "--url", "x"},
      {"--once", "p.js"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const auto parsed = ParseHostOptions(args);
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(HostOptionsTest, EachCameraOfAWallKeepsItsOwnTypeAndCredentials) {
  auto wall = Parse({"--type", "12", "--url", "rtsp://a/1", "--user", "ua", "--url", "rtsp://b/2", "--grid", "2x2",
                     "--url", "http://c/3", "--type", "2", "--pass", "pc"});
  ASSERT_TRUE(wall.options) << wall.error;
  EXPECT_EQ(wall.options->mode, HostMode::kUrl);
  ASSERT_TRUE(wall.options->grid);
  EXPECT_EQ(wall.options->grid->columns, 2);
  EXPECT_EQ(wall.options->grid->rows, 2);
  const auto& cams = wall.options->cameras;
  ASSERT_EQ(cams.size(), 3u);
  EXPECT_EQ(cams[0].url, "rtsp://a/1");
  EXPECT_EQ(cams[0].type, 12);
  EXPECT_EQ(cams[0].user, "ua");
  EXPECT_FALSE(cams[1].type);
  EXPECT_FALSE(cams[1].user);
  EXPECT_EQ(cams[2].type, 2);
  EXPECT_EQ(cams[2].pass, "pc");
  EXPECT_FALSE(cams[2].user);
}

TEST(HostOptionsTest, TheSchemeChoosesTheTypeThatIsLeftOut) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> types;  // empty: a usage error
    const char* error;       // what the usage error says
  };
  const Case cases[] = {
      {{"--url", "http://cam/video.mjpg"}, {2}, ""},
      {{"--url", "HTTP://cam/video.mjpg"}, {2}, ""},
      {{"--url", "rtsp://cam/stream"}, {12, 5, 4}, ""},
      {{"--url", "rtsp://cam/stream", "--type", "10"}, {10}, ""},
      // A type of another family keeps the type given: the person chose it.
      {{"--url", "http://cam/x", "--type", "14"}, {14}, ""},
      {{"--url", "https://cam/video.mjpg"}, {2}, ""},
      {{"--url", "rtsps://cam/stream"}, {12, 5, 4}, ""},
      {{"--url", "ftp://cam/x"}, {}, "unknown scheme ftp://; an address starts with http:// or https:// (MJPEG)"},
      {{"--url", "cam/stream", "--type", "12"}, {}, "the address names no scheme"},
      {{"--url", "rtsp://u:secret@cam/x", "--type", "99"}, {},
       "--type 99 is not a connection type; valid: 0-2, 4-10, 12-15, 17-19"},
      {{"--url", "rtsp://cam/x", "--type", "3"}, {}, "valid: 0-2, 4-10, 12-15, 17-19"},
      {{"--url", "rtsp://cam/x", "--type", "-1"}, {}, "valid: 0-2, 4-10, 12-15, 17-19"},
      {{"--url", "rtsp://cam/x", "--type", "twelve"}, {}, "--type needs a connection type number; valid: 0-2"},
      {{"--url", "sftp://u:secret@cam/x"}, {}, "cannot watch sftp://cam/x: unknown scheme sftp://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ParsedOptions parsed = ParseHostOptions(c.args);
    if (c.types.empty()) {
      EXPECT_FALSE(parsed.options);
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
      EXPECT_EQ(parsed.error.find("secret"), std::string::npos) << parsed.error;
      continue;
    }
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(TypesToTry(parsed.options->cameras.at(0)), c.types);
  }
  // --help lists every type the parser takes.
  const std::string help = HostHelp();
  for (const ConnectionTypeName& t : kConnectionTypeNames) {
    EXPECT_NE(help.find("\n  " + std::string(t.type < 10 ? " " : "") + std::to_string(t.type) + "  " + t.video),
              std::string::npos)
        << t.type << "\n"
        << help;
  }
}

// The names --help gives the types say what the connection-type table
// makes of them: playable or not, the video codec and the transport.
TEST(HostOptionsTest, TypeNamesAgreeWithTheConnectionTypeTable) {
  const auto codecName = [](VideoCodec codec) -> std::string {
    switch (codec) {
      case VideoCodec::kH264: return "H.264";
      case VideoCodec::kH265: return "H.265";
      case VideoCodec::kMpeg4: return "MPEG-4";
      case VideoCodec::kJpeg: return "JPEG";
      case VideoCodec::kNone: break;
    }
    return "";
  };
  const auto transportName = [](const ConnectionTypeInfo& info) -> std::string {
    if (info.client == StreamClient::kMjpeg) return "MJPEG over HTTP";
    switch (info.transport) {
      case RtspTransport::kUdp: return "RTP over UDP";
      case RtspTransport::kTcp: return "RTP over the RTSP connection";
      case RtspTransport::kMulticast: return "RTP over multicast";
      case RtspTransport::kHttp: return "RTSP tunnelled over HTTP";
    }
    return "";
  };
  size_t named = 0;
  for (ConnectionType type = -1; type <= kConnectionTypeCount; ++type) {
    SCOPED_TRACE(type);
    const ConnectionTypeInfo& info = TypeInfo(type);
    const auto* name = std::find_if(std::begin(kConnectionTypeNames), std::end(kConnectionTypeNames),
                                    [&](const ConnectionTypeName& t) { return t.type == type; });
    const bool listed = name != std::end(kConnectionTypeNames);
    EXPECT_EQ(listed, IsPlayableType(type));
    if (!listed) continue;
    ++named;
    const bool second = std::string(info.path).find("_2") != std::string::npos;
    EXPECT_EQ(name->video, codecName(info.video) + (second ? ", second stream" : ""));
    EXPECT_EQ(name->transport, transportName(info));
  }
  EXPECT_EQ(named, std::size(kConnectionTypeNames));
  // The types a scheme implies are of its client and transport.
  for (const int type : kRtspDefaultTypes) {
    EXPECT_EQ(TypeInfo(type).client, StreamClient::kRtsp) << type;
    EXPECT_EQ(TypeInfo(type).transport, RtspTransport::kTcp) << type;
  }
  EXPECT_EQ(TypeInfo(kRtspDefaultTypes[0]).video, VideoCodec::kH264);
  for (const int type : kHttpDefaultTypes) EXPECT_EQ(TypeInfo(type).client, StreamClient::kMjpeg) << type;
}

TEST(PasswordSourceTest, EachCameraTakesItsPasswordFromTheFirstSourceThatHasOne) {
  std::vector<std::string> asked;
  const auto sources = [&](std::optional<std::string> environment, bool terminal) {
    PasswordSources s;
    s.readFile = [](const std::string& path, std::string* error) -> std::optional<std::string> {
      if (path == "good") return "from-file";
      *error = "No such file or directory";
      return std::nullopt;
    };
    s.environment = std::move(environment);
    s.prompt = [&asked, terminal](const std::string& prompt) -> std::optional<std::string> {
      asked.push_back(prompt);
      return terminal ? std::optional<std::string>("typed") : std::nullopt;
    };
    return s;
  };
  struct Case {
    const char* what;
    WatchedCamera camera;
    std::optional<std::string> environment;
    bool terminal;
    std::optional<std::string> pass;
    bool prompted;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"--pass wins", {"rtsp://c/x", {}, "u", "given", "good"}, "env", true, "given", false},
      {"--pass-file before the environment", {"rtsp://c/x", {}, "u", none, "good"}, "env", true, "from-file", false},
      {"--pass-file without a user", {"rtsp://c/x", {}, none, none, "good"}, none, true, "from-file", false},
      {"VELO_PASS before the prompt", {"rtsp://c/x", {}, "u", none, none}, "env", true, "env", false},
      {"the prompt", {"rtsp://u:p@c/x", {}, "u", none, none}, none, true, "typed", true},
      {"no terminal", {"rtsp://c/x", {}, "u", none, none}, none, false, none, true},
      {"no user: nothing asked", {"rtsp://c/x", {}, none, none, none}, "env", true, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    std::vector<WatchedCamera> cameras{c.camera};
    std::string error;
    ASSERT_TRUE(ResolvePasswords(cameras, sources(c.environment, c.terminal), &error)) << error;
    EXPECT_EQ(cameras[0].pass, c.pass);
    ASSERT_EQ(asked.size(), c.prompted ? 1u : 0u);
    // The prompt names the user and the camera, never a password in its address.
    if (c.prompted) {
      EXPECT_EQ(asked[0], "Password for u at " + RedactUrl(c.camera.url) + ": ");
    }
  }
  // A wall: each camera asked for once, in order; a file that cannot be read
  // is an error that names it.
  asked.clear();
  std::vector<WatchedCamera> wall{{"rtsp://a/x", {}, "u1", none, none}, {"rtsp://b/x", {}, "u2", none, none}};
  std::string error;
  ASSERT_TRUE(ResolvePasswords(wall, sources(none, true), &error));
  EXPECT_EQ(asked, (std::vector<std::string>{"Password for u1 at rtsp://a/x: ", "Password for u2 at rtsp://b/x: "}));
  std::vector<WatchedCamera> missing{{"rtsp://a/x", {}, "u", none, "gone"}};
  EXPECT_FALSE(ResolvePasswords(missing, sources(none, true), &error));
  EXPECT_EQ(error, "cannot read the password file gone: No such file or directory");

  EXPECT_EQ(FirstLine("secret\nsecond line\n"), "secret");
  EXPECT_EQ(FirstLine("secret\r\n"), "secret");
  EXPECT_EQ(FirstLine("no line end"), "no line end");
  EXPECT_EQ(FirstLine(""), "");
  EXPECT_EQ(FirstLine("  spaced \n"), "  spaced ");
}

TEST(PasswordSourceTest, PasswordsGivenWithPassAreNamedForTheProcessList) {
  const ParsedOptions parsed =
      ParseHostOptions({"--url", "rtsp://a/x", "--user", "--pass", "--pass", "p1", "--url", "rtsp://b/x", "--pass", "p2"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  // The user named "--pass" is not a password; the two values are.
  EXPECT_EQ(parsed.options->cameras[0].user, "--pass");
  EXPECT_EQ(parsed.passwordArguments, (std::vector<size_t>{5, 9}));
  std::string args[] = {"velo-host", "--url", "rtsp://a/x", "--user", "--pass", "--pass", "p1", "--pass", ""};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  HidePasswordArguments(argv.data(), {5, 7});
  EXPECT_EQ(std::string(argv[6], 2), std::string("*\0", 2));
  EXPECT_STREQ(argv[8], "");
  EXPECT_STREQ(argv[4], "--pass");
  EXPECT_STREQ(argv[5], "--pass");
}

TEST(HostOptionsTest, WallLayoutIsTheGivenGridOrTheSmallestSquareish) {
  struct Case {
    size_t count;
    std::optional<WallGrid> grid;
    int columns, rows;
  };
  const Case cases[] = {{1, std::nullopt, 1, 1}, {2, std::nullopt, 2, 1}, {4, std::nullopt, 2, 2},
                        {5, std::nullopt, 3, 2}, {16, std::nullopt, 4, 4}, {2, WallGrid{1, 3}, 1, 3}};
  for (const Case& c : cases) {
    const WallGrid g = WallLayout(c.count, c.grid);
    EXPECT_EQ(g.columns, c.columns) << c.count;
    EXPECT_EQ(g.rows, c.rows) << c.count;
  }
}

TEST(HostOptionsTest, WallPageGivesEachCameraItsCellAndOnlyTheFirstItsSound) {
  const std::string page =
      WatchPage({{"rtsp://a/1", 12, std::nullopt, std::nullopt, std::nullopt},
                 {"rtsp://b/2", std::nullopt, std::string("u"), std::nullopt, std::nullopt}},
                WallGrid{2, 2}, 641, 481);
  EXPECT_NE(page.find("cams[0] = create({x: 0, y: 0, width: 320, height: 240});"), std::string::npos) << page;
  EXPECT_NE(page.find("cams[1] = create({x: 320, y: 0, width: 321, height: 240});"), std::string::npos) << page;
  EXPECT_NE(page.find("cams[1].SetAttrStr(\"USER\", \"u\");"), std::string::npos) << page;
  EXPECT_EQ(page.find("cams[0].Mute"), std::string::npos) << page;
  EXPECT_NE(page.find("cams[1].Mute(1);"), std::string::npos) << page;
  // The first camera's type as given; the second's as its scheme implies.
  EXPECT_NE(page.find("var types = [[12, ], [12, 5, 4, ], ];"), std::string::npos) << page;
}

TEST(ControlBoxTest, AcceptsWholeBoxesWithinReach) {
  struct Case {
    BoxRequest request;
    bool ok;
  };
  const Case cases[] = {
      {{0, 0, 320, 240}, true},       {{-10, 5, 1, 1}, true},        {{0, 0, 0, 240}, false},
      {{0, 0, 320, -1}, false},       {{0.5, 0, 320, 240}, false},   {{NAN, 0, 320, 240}, false},
      {{0, 0, INFINITY, 1}, false},   {{1e12, 0, 10, 10}, false},    {{0, 0, 8193, 10}, false},
      {{8192, 8192, 8192, 8192}, true},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto box = ControlBox(c.request, &error);
    EXPECT_EQ(box.has_value(), c.ok) << c.request.x << "," << c.request.y << " " << c.request.width << "x"
                                     << c.request.height;
    EXPECT_EQ(error.empty(), c.ok) << error;
  }
  const auto box = ControlBox({-10, 5, 30, 40}, nullptr);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (platform::ui::Rect{-10, 5, 20, 45}));
}

TEST(ControlBoxTest, GridCellsTileTheWindowExactly) {
  // 3x2 over 100x51: every pixel in exactly one cell.
  std::vector<int> covered(100 * 51, 0);
  for (int i = 0; i < 6; ++i) {
    const platform::ui::Rect r = GridCell(100, 51, 3, 2, i);
    ASSERT_FALSE(r.Empty()) << i;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) ++covered[static_cast<size_t>(y * 100 + x)];
    }
  }
  for (int n : covered) ASSERT_EQ(n, 1);
  EXPECT_EQ(GridCell(100, 51, 3, 2, 4), (platform::ui::Rect{33, 25, 66, 51}));
  EXPECT_TRUE(GridCell(100, 51, 3, 2, 6).Empty());
  EXPECT_TRUE(GridCell(100, 51, 3, 2, -1).Empty());
  EXPECT_TRUE(GridCell(100, 51, 0, 2, 0).Empty());
}

// TLS is the control's switch: https:// turns on HTTPS at the address's port
// (443 when it names none), rtsps:// RTSP over TLS; plain schemes neither.
TEST(HostOptionsTest, WatchPageTurnsOnTlsForTheSecureSchemes) {
  struct Case {
    const char* url;
    const char* tls;  // the line the page holds; null: no TLS switch at all
  };
  const Case cases[] = {
      {"https://cam:8443/video.cgi", "SetAttrInt(\"HTTPSPORT\", 8443)"},
      {"https://cam/video.cgi", "SetAttrInt(\"HTTPSPORT\", 443)"},
      {"HTTPS://u:p:w@cam:9443", "SetAttrInt(\"HTTPSPORT\", 9443)"},
      {"https://[fe80::1]:444/x", "SetAttrInt(\"HTTPSPORT\", 444)"},
      {"https://[fe80::1]/x", "SetAttrInt(\"HTTPSPORT\", 443)"},
      {"https://cam:99999/x", "SetAttrInt(\"HTTPSPORT\", 443)"},
      {"https://cam:80a/x", "SetAttrInt(\"HTTPSPORT\", 443)"},
      {"rtsps://cam:322/x", "SetAttrInt(\"EN_STREAMING_SSL\", 1)"},
      {"http://cam:8443/x", nullptr},
      {"rtsp://cam/x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string page = WatchPage({{c.url, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}, std::nullopt,
                                       640, 480);
    if (c.tls == nullptr) {
      EXPECT_EQ(page.find("EN_HTTPS"), std::string::npos);
      EXPECT_EQ(page.find("EN_STREAMING_SSL"), std::string::npos);
    } else {
      EXPECT_NE(page.find(c.tls), std::string::npos) << page;
    }
  }
}

TEST(HostOptionsTest, WatchPageQuotesWhatItIsGiven) {
  EXPECT_EQ(JsStringLiteral("plain"), "\"plain\"");
  EXPECT_EQ(JsStringLiteral("a\"b\\c\nd"), "\"a\\\"b\\\\c\\x0ad\"");
  EXPECT_EQ(JsStringLiteral("caf\xC3\xA9 \xE2\x80\xA8"), "\"caf\xC3\xA9 \\u2028\"");

  const std::string page =
      WatchPage({{"rtsp://h/x\"); exit(9); (\"", 12, std::string("me"), std::nullopt, std::nullopt}}, std::nullopt, 640, 480);
  EXPECT_NE(page.find("cams[0].SetAttrStr(\"USER\", \"me\");"), std::string::npos) << page;
  EXPECT_EQ(page.find("\"PASS\""), std::string::npos) << page;
  EXPECT_NE(page.find("var urls = [\"rtsp://h/x\\\"); exit(9); (\\\"\", ];"), std::string::npos) << page;
  // One camera is made filling the window (the page then keeps its picture's
  // aspect in it).
  EXPECT_NE(page.find("cams[0] = create();"), std::string::npos) << page;
  // Watching goes on unless asked to end with the first ending; snapshots go
  // into the folder given, quoted as any other text.
  EXPECT_NE(page.find("var once = false;"), std::string::npos) << page;
  EXPECT_NE(page.find("var folder = \".\";"), std::string::npos) << page;
  const std::string once = WatchPage({{"rtsp://h/x", 12, std::nullopt, std::nullopt, std::nullopt}}, std::nullopt, 640,
                                     480, true, "/home/a \"b\"");
  EXPECT_NE(once.find("var once = true;"), std::string::npos) << once;
  EXPECT_NE(once.find("var folder = \"/home/a \\\"b\\\"\";"), std::string::npos) << once;
}

TEST(CaptionPanelTest, TextIsSplitIntoBoundedLinesWithoutCuttingACharacter) {
  const std::string longLine(CaptionPanel::kMaxLineBytes + 10, 'x');
  // "é" (two bytes) straddling the cut: the whole character goes.
  const std::string straddling = std::string(CaptionPanel::kMaxLineBytes - 1, 'y') + "\xC3\xA9z";
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one line", "connecting...", {"connecting..."}},
      {"lines", "rtsp://cam/x\nthe camera cannot be reached\n", {"rtsp://cam/x", "the camera cannot be reached", ""}},
      {"long line", longLine, {longLine.substr(0, CaptionPanel::kMaxLineBytes)}},
      {"character at the cut", straddling, {std::string(CaptionPanel::kMaxLineBytes - 1, 'y')}},
      {"too many lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"empty", "", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionLines(c.text), c.lines) << c.what;
  EXPECT_EQ(Utf8Prefix("ab\xE2\x82\xAC", 4), "ab");
  EXPECT_EQ(Utf8Prefix("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
}

TEST(HostOptionsTest, UrlsAreShownWithoutCredentials) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"rtsp://user:pass@10.0.0.5:554/live", "rtsp://10.0.0.5:554/live"},
      {"http://admin:p@ss@cam/video.cgi?a=b@c", "http://cam/video.cgi?a=b@c"},
      {"rtsp://user@[::1]/x", "rtsp://[::1]/x"},
      {"rtsp://cam/x@y", "rtsp://cam/x@y"},
      {"rtsp://u:p@cam", "rtsp://cam"},
      {"cam:554/x", "cam:554/x"},
      {"u:p@cam/x", "cam/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.url), c.shown) << c.url;

  // The page says a camera's ending with the URL as shown, never as given.
  const std::string page =
      WatchPage({{"rtsp://me:s3cret@h/x", 12, std::nullopt, std::nullopt, std::nullopt}}, std::nullopt, 640, 480);
  size_t secrets = 0;
  for (size_t at = page.find("s3cret"); at != std::string::npos; at = page.find("s3cret", at + 1)) ++secrets;
  EXPECT_EQ(secrets, 1u) << "only in the address Play is given: " << page;
  EXPECT_NE(page.find("\"rtsp://h/x\""), std::string::npos) << page;
}

TEST(ScriptableClassTest, FollowsProgIdToAServerMarkedSafeForScripting) {
  const std::string clsid = "{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}";
  const std::string cls = "CLSID\\" + clsid;
  const std::string scripting = cls + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
  auto complete = [&] {
    platform::RegistryTree tree;
    tree.SetValue("Velo.Test.1\\CLSID", "", clsid);
    tree.SetValue(cls + "\\InprocServer32", "", "/opt/velo/libveloactivex.so");
    tree.CreateKey(scripting);
    return tree;
  };

  std::string error;
  const auto found = ResolveScriptableClass(complete(), "velo.test.1", &error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(found->clsid.ToString(), clsid);
  EXPECT_EQ(found->library, "/opt/velo/libveloactivex.so");

  const struct {
    const char* what;
    std::function<void(platform::RegistryTree&)> damage;
    const char* progId;
    const char* error;
  } cases[] = {
      {"unknown ProgID", [](platform::RegistryTree&) {}, "Other.Thing.1", "is not registered"},
      {"empty ProgID", [](platform::RegistryTree&) {}, "", "not a valid ProgID"},
      {"ProgID with a path", [](platform::RegistryTree&) {}, "Velo.Test.1\\CLSID", "not a valid ProgID"},
      {"malformed CLSID", [](platform::RegistryTree& t) { t.SetValue("Velo.Test.1\\CLSID", "", "{nope}"); },
       "Velo.Test.1", "malformed class identifier"},
      {"no server", [&](platform::RegistryTree& t) { t.DeleteKey(cls + "\\InprocServer32"); }, "Velo.Test.1",
       "no in-process server"},
      {"not safe for scripting", [&](platform::RegistryTree& t) { t.DeleteKey(scripting); }, "Velo.Test.1",
       "not registered as safe for scripting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = complete();
    c.damage(tree);
    error.clear();
    EXPECT_FALSE(ResolveScriptableClass(tree, c.progId, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The registry and the library it names decide what code runs in the page's
// process: a library in a folder that other users may write is not loaded.
TEST(ControlLoaderTest, RefusesALibraryOthersCouldReplace) {
  const platform::PrivateTempFolder dir("velo-loader");
  ASSERT_FALSE(dir.path().empty());
  const auto folder = dir.path() / "lib";
  std::filesystem::create_directory(folder);
  const auto library = folder / "libveloactivex.so";
  std::ofstream(library) << "not a library";
  const std::string clsid = "{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}";
  const platform::RegistryFile registry(dir.path() / "registry");
  ASSERT_TRUE(registry.Update([&](platform::RegistryTree& tree, std::string*) {
    return tree.SetValue("Velo.Test.1\\CLSID", "", clsid) &&
           tree.SetValue("CLSID\\" + clsid + "\\InprocServer32", "", library.string()) &&
           tree.CreateKey("CLSID\\" + clsid + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
  }));
  const struct {
    const char* what;
    std::filesystem::perms folderMode;
    std::filesystem::perms libraryMode;
    const char* error;
  } cases[] = {
      {"a folder everyone may write", std::filesystem::perms(0777), std::filesystem::perms(0644),
       "is writable by other users"},
      {"a library others may write", std::filesystem::perms(0755), std::filesystem::perms(0646),
       "is writable by other users"},
      // Past the check: the file is loaded (and is no library).
      {"the owner's alone", std::filesystem::perms(0755), std::filesystem::perms(0644), "cannot load"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::permissions(folder, c.folderMode);
    std::filesystem::permissions(library, c.libraryMode);
    ControlLoader loader({registry});
    std::string error;
    EXPECT_FALSE(loader.Create("Velo.Test.1", &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ScriptableClassTest, TheFirstRegistryThatKnowsTheProgIdAnswers) {
  const std::string clsid = "{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}";
  const auto registered = [&](const char* library, bool scriptable) {
    platform::RegistryTree tree;
    tree.SetValue("Velo.Test.1\\CLSID", "", clsid);
    tree.SetValue("CLSID\\" + clsid + "\\InprocServer32", "", library);
    if (scriptable) {
      tree.CreateKey("CLSID\\" + clsid + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
    }
    return tree;
  };
  const platform::RegistryTree none;
  const platform::RegistryTree user = registered("/home/u/libveloactivex.so", true);
  const platform::RegistryTree userUnsafe = registered("/home/u/libveloactivex.so", false);
  const platform::RegistryTree machine = registered("/usr/lib/velo/libveloactivex.so", true);
  const struct {
    const char* what;
    std::vector<platform::RegistryTree> registries;
    const char* library;  // null: refused with `error`
    const char* error;
  } cases[] = {
      {"only the machine's", {none, machine}, "/usr/lib/velo/libveloactivex.so", nullptr},
      {"the user's before the machine's", {user, machine}, "/home/u/libveloactivex.so", nullptr},
      {"the user's entry answers even when it is refused", {userUnsafe, machine}, nullptr, "safe for scripting"},
      {"neither", {none, none}, nullptr, "is not registered"},
      {"no registry at all", {}, nullptr, "is not registered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto found = ResolveScriptableClass(c.registries, "Velo.Test.1", &error);
    if (c.library != nullptr) {
      ASSERT_TRUE(found) << error;
      EXPECT_EQ(found->library, c.library);
    } else {
      EXPECT_FALSE(found);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace velo::host

namespace velo::host {
namespace {

TEST(ProcessStatsTest, ReadsTheResidentSizeLine) {
  struct Case {
    const char* status;
    std::optional<int64_t> kib;
  };
  const Case cases[] = {
      {"Name:\tvelo-host\nVmPeak:\t  9 kB\nVmRSS:\t   12345 kB\nThreads:\t3\n", 12345},
      {"VmRSS:\t0 kB", 0},
      {"Name:\tx\n", std::nullopt},
      {"VmRSS:\t-5 kB\n", std::nullopt},
      {"VmRSS:\t12 MB\n", std::nullopt},
      {"VmRSS:\t99999999999999999999999 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVmRssKiB(c.status), c.kib) << c.status;
  const ProcessStats own = ReadProcessStats();
  EXPECT_GE(own.threads, 1);
  EXPECT_GE(own.descriptors, 3);
  EXPECT_GT(own.rssKiB, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A block held while the figures are read shows in the allocator's (the
  // sanitizers' allocators stand in for it and tell it nothing).
  const std::vector<char> held(8 << 20, 1);
  const ProcessStats holding = ReadProcessStats();
  EXPECT_GE(holding.heapInUseKiB - own.heapInUseKiB, 8 * 1024 - 64) << held.size();
  EXPECT_GE(holding.heapHeldKiB, holding.heapInUseKiB);
#endif
}

}  // namespace
}  // namespace velo::host
