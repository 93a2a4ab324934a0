#include "host/host_options.h"

#include <charconv>
#include <cstdio>

namespace velo::host {

namespace {

template <typename Int>
bool ParseInt(const std::string& text, Int& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), width) && ParseInt(text.substr(x + 1), height) && width > 0 && height > 0 &&
         width <= kMaxWindowSide && height <= kMaxWindowSide;
}

}  // namespace

ParsedOptions ParseHostOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  HostOptions options;
  bool haveUrl = false;
  bool haveType = false;
  auto fail = [&](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options that take a value read it here; a missing value is an error.
    const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      options.mode = HostMode::kHelp;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--size") {
      const std::string* v = value();
      if (v == nullptr || !ParseSize(*v, options.width, options.height)) {
        return fail("--size needs WIDTHxHEIGHT, each 1.." + std::to_string(kMaxWindowSide));
      }
    } else if (arg == "--timeout") {
      const std::string* v = value();
      uint32_t seconds = 0;
      if (v == nullptr || !ParseInt(*v, seconds) || seconds == 0 || seconds > kMaxTimeoutSeconds) {
        return fail("--timeout needs a number of seconds, 1.." + std::to_string(kMaxTimeoutSeconds));
      }
      options.timeoutSeconds = seconds;
    } else if (arg == "--url") {
      const std::string* v = value();
      if (v == nullptr || v->empty()) return fail("--url needs an address");
      options.url = *v;
      haveUrl = true;
    } else if (arg == "--type") {
      const std::string* v = value();
      if (v == nullptr || !ParseInt(*v, options.type)) return fail("--type needs a connection type number");
      haveType = true;
    } else if (arg == "--user") {
      const std::string* v = value();
      if (v == nullptr) return fail("--user needs a name");
      options.user = *v;
    } else if (arg == "--pass") {
      const std::string* v = value();
      if (v == nullptr) return fail("--pass needs a password");
      options.pass = *v;
    } else if (arg == "--demo") {
      options.mode = HostMode::kDemo;
    } else if (arg == "--register" || arg == "--unregister") {
      const std::string* v = value();
      if (v == nullptr || v->empty()) return fail(arg + " needs the control library's path");
      options.mode = arg == "--register" ? HostMode::kRegister : HostMode::kUnregister;
      options.library = *v;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (options.page.empty()) {
      options.page = arg;
    } else {
      return fail("only one page script, not also " + arg);
    }
  }

  if (options.mode == HostMode::kHelp) {
    parsed.options = std::move(options);
    return parsed;
  }
  if (options.mode == HostMode::kRegister || options.mode == HostMode::kUnregister) {
    if (haveUrl || !options.page.empty()) return fail("--register and --unregister take only the library");
  } else if (options.mode == HostMode::kDemo) {
    if (haveUrl || !options.page.empty()) return fail("--demo takes no page and no --url");
  } else if (haveUrl) {
    if (!options.page.empty()) return fail("give either a page script or --url, not both");
    options.mode = HostMode::kUrl;
  } else if (options.page.empty()) {
    return fail("no page script given");
  }
  if (haveType && options.mode != HostMode::kUrl) return fail("--type goes with --url");
  if ((options.user || options.pass) && options.mode != HostMode::kUrl && options.mode != HostMode::kDemo) {
    return fail("--user and --pass go with --url");
  }
  parsed.options = std::move(options);
  return parsed;
}

std::string HostUsage() {
  return "usage: velo-host [--headless] [--size WxH] [--timeout SECONDS] PAGE.js\n"
         "       velo-host [options] --url URL [--type N] [--user U --pass P]\n"
         "       velo-host [options] --demo\n"
         "       velo-host --register LIBRARY | --unregister LIBRARY\n"
         "The registry is $VELO_REGISTRY, else $XDG_CONFIG_HOME/velo/registry (~/.config by default).\n";
}

std::string JsStringLiteral(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;  // UTF-8 passes through: the engine reads the page as UTF-8
    }
  }
  // A line or paragraph separator ends a line inside a string literal in
  // older JavaScript: spell them as escapes.
  for (size_t at = out.find("\xE2\x80\xA8"); at != std::string::npos; at = out.find("\xE2\x80\xA8", at)) {
    out.replace(at, 3, "\\u2028");
  }
  for (size_t at = out.find("\xE2\x80\xA9"); at != std::string::npos; at = out.find("\xE2\x80\xA9", at)) {
    out.replace(at, 3, "\\u2029");
  }
  return out + "\"";
}

std::string WatchPage(const std::string& url, int type, const std::optional<std::string>& user,
                      const std::optional<std::string>& pass) {
  std::string page = "var cam = new ActiveXObject(\"VELOACTIVEX.VeloActiveXCtrl.1\");\n";
  if (user) page += "cam.SetAttrStr(\"USER\", " + JsStringLiteral(*user) + ");\n";
  if (pass) page += "cam.SetAttrStr(\"PASS\", " + JsStringLiteral(*pass) + ");\n";
  page += "cam.Protocol = " + std::to_string(type) + ";\n";
  page += "var result = cam.Play(" + JsStringLiteral(url) + ", " + std::to_string(type) + ");\n";
  page += "if (result != 0) { print(\"Play refused the stream (\" + result + \")\"); exit(1); }\n";
  page += "while (true) sleep(1000);  // until the window closes\n";
  return page;
}

}  // namespace velo::host
