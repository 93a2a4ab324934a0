// The host's pure pieces: its command line, the page it writes for --url, and
// the registry lookup that decides whether a page may create a class.

#include <gtest/gtest.h>

#include "host/control_loader.h"
#include "host/host_options.h"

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
  EXPECT_EQ(watch.options->type, 12);
  EXPECT_EQ(watch.options->user, "u");
  EXPECT_EQ(watch.options->pass, "");
  EXPECT_FALSE(watch.options->headless);
  EXPECT_EQ(watch.options->EffectiveTimeoutSeconds(), kDefaultWatchTimeoutSeconds);

  auto reg = Parse({"--register", "lib.so"});
  ASSERT_TRUE(reg.options);
  EXPECT_EQ(reg.options->mode, HostMode::kRegister);
  EXPECT_EQ(reg.options->library, "lib.so");
  auto unreg = Parse({"--unregister", "lib.so"});
  ASSERT_TRUE(unreg.options);
  EXPECT_EQ(unreg.options->mode, HostMode::kUnregister);

  auto demo = Parse({"--demo", "--size", "320x240"});
  ASSERT_TRUE(demo.options);
  EXPECT_EQ(demo.options->mode, HostMode::kDemo);
  auto plain = Parse({"page.js"});
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->EffectiveTimeoutSeconds(), kDefaultPageTimeoutSeconds);
  EXPECT_EQ(plain.options->width, kDefaultWidth);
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
      {"--demo", "--url", "x"},
      {"--frobnicate", "p.js"},
      {"a.js", "b.js"},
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

TEST(HostOptionsTest, WatchPageQuotesWhatItIsGiven) {
  EXPECT_EQ(JsStringLiteral("plain"), "\"plain\"");
  EXPECT_EQ(JsStringLiteral("a\"b\\c\nd"), "\"a\\\"b\\\\c\\x0ad\"");
  EXPECT_EQ(JsStringLiteral("caf\xC3\xA9 \xE2\x80\xA8"), "\"caf\xC3\xA9 \\u2028\"");

  const std::string page = WatchPage("rtsp://h/x\"); exit(9); (\"", 12, std::string("me"), std::nullopt);
  EXPECT_NE(page.find("cam.SetAttrStr(\"USER\", \"me\");"), std::string::npos) << page;
  EXPECT_EQ(page.find("\"PASS\""), std::string::npos) << page;
  EXPECT_NE(page.find("cam.Play(\"rtsp://h/x\\\"); exit(9); (\\\"\", 12)"), std::string::npos) << page;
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

}  // namespace
}  // namespace velo::host
