#include "host/host_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "host/control_box.h"

namespace velo::host {

namespace {

template <typename Int>
bool ParseInt(const std::string& text, Int& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool ParsePair(const std::string& text, int& first, int& second, int most) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), first) && ParseInt(text.substr(x + 1), second) && first > 0 && second > 0 &&
         first <= most && second <= most;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  return ParsePair(text, width, height, kMaxWindowSide);
}

}  // namespace

ParsedOptions ParseHostOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  HostOptions options;
  bool haveType = false;
  bool haveCredentials = false;
  // --type, --user and --pass given before any --url belong to the first.
  WatchedCamera pending;
  const auto camera = [&]() -> WatchedCamera& { return options.cameras.empty() ? pending : options.cameras.back(); };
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
      if (options.cameras.size() >= static_cast<size_t>(kMaxWallCameras)) {
        return fail("at most " + std::to_string(kMaxWallCameras) + " cameras");
      }
      if (options.cameras.empty()) {
        options.cameras.push_back(std::move(pending));
      } else {
        options.cameras.emplace_back();
      }
      options.cameras.back().url = *v;
    } else if (arg == "--type") {
      const std::string* v = value();
      if (v == nullptr || !ParseInt(*v, camera().type)) return fail("--type needs a connection type number");
      haveType = true;
    } else if (arg == "--user") {
      const std::string* v = value();
      if (v == nullptr) return fail("--user needs a name");
      camera().user = *v;
      haveCredentials = true;
    } else if (arg == "--pass") {
      const std::string* v = value();
      if (v == nullptr) return fail("--pass needs a password");
      camera().pass = *v;
      haveCredentials = true;
    } else if (arg == "--grid") {
      const std::string* v = value();
      WallGrid grid;
      if (v == nullptr || !ParsePair(*v, grid.columns, grid.rows, kMaxWallCameras) ||
          grid.columns * grid.rows > kMaxWallCameras) {
        return fail("--grid needs COLUMNSxROWS with at most " + std::to_string(kMaxWallCameras) + " cells");
      }
      options.grid = grid;
    } else if (arg == "--demo") {
      options.mode = HostMode::kDemo;
    } else if (arg == "--register" || arg == "--unregister") {
      const std::string* v = value();
      if (v == nullptr || v->empty()) return fail(arg + " needs the control library's path");
      options.mode = arg == "--register" ? HostMode::kRegister : HostMode::kUnregister;
      options.library = *v;
    } else if (arg == "--system") {
      options.systemRegistry = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (options.page.empty()) {
      options.page = arg;
    } else {
      return fail("only one page script, not also " + arg);
    }
  }

  const bool haveUrl = !options.cameras.empty();
  if (options.mode == HostMode::kHelp) {
    parsed.options = std::move(options);
    return parsed;
  }
  if (options.mode == HostMode::kRegister || options.mode == HostMode::kUnregister) {
    if (haveUrl || !options.page.empty()) return fail("--register and --unregister take only the library");
  } else if (options.mode == HostMode::kDemo) {
    if (haveUrl || !options.page.empty()) return fail("--demo takes no page and no --url");
    // The demo's camera comes from the environment; the credentials given
    // here are its own.
    options.cameras.push_back(std::move(pending));
  } else if (haveUrl) {
    if (!options.page.empty()) return fail("give either a page script or --url, not both");
    options.mode = HostMode::kUrl;
  } else if (options.page.empty()) {
    return fail("no page script given");
  }
  if (haveType && options.mode != HostMode::kUrl) return fail("--type goes with --url");
  if (haveCredentials && options.mode != HostMode::kUrl && options.mode != HostMode::kDemo) {
    return fail("--user and --pass go with --url");
  }
  if (options.grid && options.mode != HostMode::kUrl) return fail("--grid goes with --url");
  if (options.systemRegistry && options.mode != HostMode::kRegister && options.mode != HostMode::kUnregister) {
    return fail("--system goes with --register or --unregister");
  }
  if (options.grid && options.cameras.size() > static_cast<size_t>(options.grid->columns * options.grid->rows)) {
    return fail("--grid has fewer cells than there are cameras");
  }
  parsed.options = std::move(options);
  return parsed;
}

std::string HostUsage() {
  return "usage: velo-host [--headless] [--size WxH] [--timeout SECONDS] PAGE.js\n"
         "       velo-host [options] --url URL [--type N] [--user U --pass P]\n"
         "       velo-host [options] [--grid CxR] --url URL [--type N] [--user U --pass P] --url URL ...\n"
         "       velo-host [options] --demo\n"
         "       velo-host [--system] --register LIBRARY | [--system] --unregister LIBRARY\n"
         "The registry is $VELO_REGISTRY, else $XDG_CONFIG_HOME/velo/registry (~/.config by default);\n"
         "--system registers in /etc/velo/registry, which pages read after the user's own when\n"
         "$VELO_REGISTRY is not set.\n";
}

std::string RedactUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // The user information ends at the authority's last '@' (a password may hold one).
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return url;
  return url.substr(0, start) + url.substr(at + 1);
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

WallGrid WallLayout(size_t count, const std::optional<WallGrid>& grid) {
  if (grid) return *grid;
  WallGrid layout;
  while (static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.columns) < count) ++layout.columns;
  layout.rows = static_cast<int>((count + static_cast<size_t>(layout.columns) - 1) / static_cast<size_t>(layout.columns));
  layout.rows = std::max(layout.rows, 1);
  return layout;
}

std::string WatchPage(const std::vector<WatchedCamera>& cameras, const std::optional<WallGrid>& grid, int width,
                      int height) {
  const WallGrid layout = WallLayout(cameras.size(), grid);
  const bool wall = cameras.size() > 1 || grid.has_value();
  std::string page;
  for (size_t i = 0; i < cameras.size(); ++i) {
    const WatchedCamera& c = cameras[i];
    const std::string cam = "cam" + std::to_string(i);
    std::string box;
    if (wall) {
      const platform::ui::Rect r = GridCell(width, height, layout.columns, layout.rows, static_cast<int>(i));
      box = ", {x: " + std::to_string(r.left) + ", y: " + std::to_string(r.top) + ", width: " +
            std::to_string(r.Width()) + ", height: " + std::to_string(r.Height()) + "}";
    }
    page += "var " + cam + " = new ActiveXObject(\"VELOACTIVEX.VeloActiveXCtrl.1\"" + box + ");\n";
    if (c.user) page += cam + ".SetAttrStr(\"USER\", " + JsStringLiteral(*c.user) + ");\n";
    if (c.pass) page += cam + ".SetAttrStr(\"PASS\", " + JsStringLiteral(*c.pass) + ");\n";
    // One sound at a time on a wall: the first camera's.
    if (i > 0) page += cam + ".Mute(1);\n";
    page += cam + ".Protocol = " + std::to_string(c.type) + ";\n";
    page += "var result" + std::to_string(i) + " = " + cam + ".Play(" + JsStringLiteral(c.url) + ", " +
            std::to_string(c.type) + ");\n";
    page += "if (result" + std::to_string(i) + " != 0) { print(\"Play refused the stream \" + " +
            JsStringLiteral(RedactUrl(c.url)) + " + \" (\" + result" + std::to_string(i) + " + \")\"); exit(1); }\n";
  }
  // Until the window closes: each camera's ending is said once, and a wall
  // follows the window's size.
  page += "var endings = {";
  for (const WatchEnding& e : kWatchEndings) {
    page += JsStringLiteral(e.outcome) + ": [" + std::to_string(e.exitCode) + ", " + JsStringLiteral(e.message) + "], ";
  }
  page += "};\nvar cams = [";
  for (size_t i = 0; i < cameras.size(); ++i) page += "cam" + std::to_string(i) + ", ";
  page += "];\nvar names = [";
  for (const WatchedCamera& c : cameras) page += JsStringLiteral(RedactUrl(c.url)) + ", ";
  page += "];\nvar told = [];\n";
  if (wall) page += "var wallSize = host.cell(1, 1, 0);\n";
  page +=
      "while (true) {\n"
      "  sleep(250);\n"
      "  for (var i = 0; i < cams.length; ++i) {\n"
      "    if (told[i]) continue;\n"
      "    var said = String(cams[i].GetAttrStr(\"LINK_OUTCOME\")).split(\" \");\n"
      "    var ending = endings[said[0]];\n"
      "    if (!ending) continue;\n"
      "    told[i] = true;\n"
      "    print(\"velo-host: \" + names[i] + \": \" + ending[1] + (said.length > 1 ? \" (status \" + said[1] + \")\" : \"\"));\n"
      "    if (cams.length == 1) exit(ending[0]);\n"
      "  }\n";
  if (wall) {
    const std::string cells = std::to_string(layout.columns) + ", " + std::to_string(layout.rows);
    page += "  var size = host.cell(1, 1, 0);\n";
    page += "  if (size.width != wallSize.width || size.height != wallSize.height) {\n    wallSize = size;\n";
    for (size_t i = 0; i < cameras.size(); ++i) {
      page += "    host.place(cam" + std::to_string(i) + ", host.cell(" + cells + ", " + std::to_string(i) + "));\n";
    }
    page += "  }\n";
  }
  page += "}\n";
  return page;
}

}  // namespace velo::host
