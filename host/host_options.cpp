/*
 * Parses the host's command line into HostOptions, writes its usage and help text, and generates
 * the JavaScript page that watches one camera or a wall of cameras. ParseHostOptions reads the
 * arguments in a single pass and attaches per-camera options to the latest --url. It then checks
 * which options fit the mode it settled on, and each camera's scheme and type. WatchPage takes
 * cells from WallLayout and GridCell, and connection types from TypesToTry. Every string it embeds
 * in the script goes through JsStringLiteral. RedactUrl removes user information wherever an
 * address is printed or shown.
 */
#include "host/host_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "host/control_box.h"

namespace velo::host {

namespace {

// Succeeds only when the whole text is a number in Int's range: "12" passes, while "12a", "", a
// leading '+' or space, and an overflow all fail.
template <typename Int>
bool ParseInt(const std::string& text, Int& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Splits at the first x or X: "640x480" gives 640 and 480. Both must lie in 1..most, and "x480",
// "640x" and "6x4x2" fail in ParseInt.
bool ParsePair(const std::string& text, int& first, int& second, int most) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), first) && ParseInt(text.substr(x + 1), second) && first > 0 && second > 0 &&
         first <= most && second <= most;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  return ParsePair(text, width, height, kMaxWindowSide);
}

// kConnectionTypeNames is the list of playable types; membership is a linear scan.
bool IsPlayable(int type) {
  return std::any_of(std::begin(kConnectionTypeNames), std::end(kConnectionTypeNames),
                     [type](const ConnectionTypeName& t) { return t.type == type; });
}

// "0-2, 4-10, 12-15, 17-19": the playable types as runs.
std::string ValidTypesText() {
  // A run grows while the next entry's type is one more than the current one: types 0, 1, 2, 4
  // give "0-2, 4", and a run of one prints without a dash.
  std::string text;
  const size_t count = std::size(kConnectionTypeNames);
  for (size_t i = 0; i < count;) {
    size_t last = i;
    while (last + 1 < count && kConnectionTypeNames[last + 1].type == kConnectionTypeNames[last].type + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(kConnectionTypeNames[i].type);
    if (last > i) text += "-" + std::to_string(kConnectionTypeNames[last].type);
    i = last + 1;
  }
  return text;
}

// The address's scheme in lower case ("rtsp"), empty when it names none.
std::string SchemeOf(const std::string& url) {
  const size_t end = url.find("://");
  if (end == std::string::npos) return {};
  std::string scheme = url.substr(0, end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// MJPEG over HTTP, with TLS or without.
bool IsHttpScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The port of an https:// address (the camera's HTTPS port), 443 when it
// names none or one that is not a port.
int HttpsPort(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // rfind searches backwards from end - 1, so an '@' in the path or query is never taken as the
  // end of user information. An '@' before start is rejected on the next line.
  size_t host = url.rfind('@', end == 0 ? 0 : end - 1);
  host = host == std::string::npos || host < start || host >= end ? start : host + 1;
  // An IPv6 address is in brackets; its colons are not the port's.
  const size_t bracket = url.find(']', host);
  const size_t colon = url.find(':', bracket != std::string::npos && bracket < end ? bracket : host);
  // At most five digits may follow the colon (end - colon at most 6), and a colon with nothing
  // after it counts as no port.
  if (colon == std::string::npos || colon >= end || colon + 1 == end || end - colon > 6) return 443;
  int port = 0;
  for (size_t i = colon + 1; i < end; ++i) {
    if (url[i] < '0' || url[i] > '9') return 443;
    port = port * 10 + (url[i] - '0');
  }
  // Five digits can reach 99999, so port 0 and ports above 65535 fall back to 443.
  return port >= 1 && port <= 65535 ? port : 443;
}

// Why a camera's address or type cannot be watched; empty when it can.
std::string CameraProblem(const WatchedCamera& camera) {
  const std::string scheme = SchemeOf(camera.url);
  if (!IsHttpScheme(scheme) && scheme != "rtsp" && scheme != "rtsps") {
    return "cannot watch " + RedactUrl(camera.url) + ": " +
           (scheme.empty() ? std::string("the address names no scheme") : "unknown scheme " + scheme + "://") +
           "; an address starts with http:// or https:// (MJPEG), rtsp:// or rtsps://";
  }
  // A type is checked only when one is given; without one, TypesToTry supplies the defaults.
  if (camera.type && !IsPlayable(*camera.type)) {
    return "--type " + std::to_string(*camera.type) + " is not a connection type; valid: " + ValidTypesText() +
           " (velo-host --help lists them)";
  }
  return {};
}

}  // namespace

// An explicit --type is the only type tried. Otherwise http and https take kHttpDefaultTypes and
// the other schemes take kRtspDefaultTypes, in table order.
std::vector<int> TypesToTry(const WatchedCamera& camera) {
  if (camera.type) return {*camera.type};
  if (IsHttpScheme(SchemeOf(camera.url))) return {std::begin(kHttpDefaultTypes), std::end(kHttpDefaultTypes)};
  return {std::begin(kRtspDefaultTypes), std::end(kRtspDefaultTypes)};
}

ParsedOptions ParseHostOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  HostOptions options;
  // These flags remember options seen before the mode is known, so whether they fit with --url is
  // checked after the loop.
  bool haveType = false;
  bool haveCredentials = false;
  // --type, --user, --pass and --pass-file given before any --url belong to
  // the first.
  WatchedCamera pending;
  // Per-camera options go to the last camera so far, or to pending before the first --url. pending
  // moves into the first camera, so "--user a --url X" and "--url X --user a" mean the same.
  const auto camera = [&]() -> WatchedCamera& { return options.cameras.empty() ? pending : options.cameras.back(); };
  // Returns parsed with only error set; options is never stored into it.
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
    } else if (arg == "--version") {
      // --version does not replace an earlier --help, while a later --help replaces --version.
      if (options.mode != HostMode::kHelp) options.mode = HostMode::kVersion;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--once") {
      options.once = true;
    } else if (arg == "--size") {
      const std::string* v = value();
      if (v == nullptr || !ParseSize(*v, options.width, options.height)) {
        return fail("--size needs WIDTHxHEIGHT, each 1.." + std::to_string(kMaxWindowSide));
      }
    } else if (arg == "--timeout") {
      const std::string* v = value();
      uint32_t seconds = 0;
      // seconds is unsigned, so "-5" fails in from_chars instead of wrapping around.
      if (v == nullptr || !ParseInt(*v, seconds) || seconds == 0 || seconds > kMaxTimeoutSeconds) {
        return fail("--timeout needs a number of seconds, 1.." + std::to_string(kMaxTimeoutSeconds));
      }
      options.timeoutSeconds = seconds;
    } else if (arg == "--url") {
      const std::string* v = value();
      if (v == nullptr || v->empty()) return fail("--url needs an address");
      // The count is checked before adding, so the kMaxWallCameras-th --url is accepted and the
      // next one fails.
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
      int type = 0;
      if (v == nullptr || !ParseInt(*v, type)) {
        return fail("--type needs a connection type number; valid: " + ValidTypesText());
      }
      // A repeated --type for the same camera replaces the earlier one; only the password may not
      // be given twice.
      camera().type = type;
      haveType = true;
    } else if (arg == "--user") {
      const std::string* v = value();
      if (v == nullptr) return fail("--user needs a name");
      camera().user = *v;
      haveCredentials = true;
    } else if (arg == "--pass" || arg == "--pass-file") {
      const std::string* v = value();
      if (v == nullptr || (arg == "--pass-file" && v->empty())) {
        return fail(arg == "--pass" ? "--pass needs a password" : "--pass-file needs a file");
      }
      WatchedCamera& c = camera();
      if (c.pass || c.passFile) return fail("one password for a camera: --pass or --pass-file, once");
      (arg == "--pass" ? c.pass : c.passFile) = *v;
      // value() has already moved i, so the index recorded is that of the password itself, not of
      // "--pass".
      if (arg == "--pass") parsed.passwordArguments.push_back(i);
      haveCredentials = true;
    } else if (arg == "--grid") {
      const std::string* v = value();
      WallGrid grid;
      // ParsePair bounds each side on its own; the product check bounds the number of cells, so a
      // grid whose sides both pass can still fail.
      if (v == nullptr || !ParsePair(*v, grid.columns, grid.rows, kMaxWallCameras) ||
          grid.columns * grid.rows > kMaxWallCameras) {
        return fail("--grid needs COLUMNSxROWS with at most " + std::to_string(kMaxWallCameras) + " cells");
      }
      options.grid = grid;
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
  // Help and version skip every later check, so the other arguments given with them need not fit
  // together.
  if (options.mode == HostMode::kHelp || options.mode == HostMode::kVersion) {
    parsed.options = std::move(options);
    return parsed;
  }
  // Register and unregister keep the mode they set. Otherwise --url makes the mode kUrl, and
  // without one the default mode stands, which needs a page.
  if (options.mode == HostMode::kRegister || options.mode == HostMode::kUnregister) {
    if (haveUrl || !options.page.empty()) return fail("--register and --unregister take only the library");
  } else if (haveUrl) {
    if (!options.page.empty()) return fail("give either a page script or --url, not both");
    options.mode = HostMode::kUrl;
  } else if (options.page.empty()) {
    return fail("no page script given");
  }
  // These checks run once the mode is settled, so the order of options on the command line does
  // not matter.
  if (haveType && options.mode != HostMode::kUrl) return fail("--type goes with --url");
  if (haveCredentials && options.mode != HostMode::kUrl) return fail("--user, --pass and --pass-file go with --url");
  if (options.grid && options.mode != HostMode::kUrl) return fail("--grid goes with --url");
  if (options.once && options.mode != HostMode::kUrl) return fail("--once goes with --url");
  if (options.systemRegistry && options.mode != HostMode::kRegister && options.mode != HostMode::kUnregister) {
    return fail("--system goes with --register or --unregister");
  }
  // Fewer cameras than cells is allowed; WatchPage creates controls only for the cameras, so the
  // extra cells stay empty.
  if (options.grid && options.cameras.size() > static_cast<size_t>(options.grid->columns * options.grid->rows)) {
    return fail("--grid has fewer cells than there are cameras");
  }
  // Camera checks come last, so a usage error about the mode is reported before any problem with
  // an address.
  for (const WatchedCamera& c : options.cameras) {
    if (std::string problem = CameraProblem(c); !problem.empty()) return fail(std::move(problem));
  }
  parsed.options = std::move(options);
  return parsed;
}

std::string HostUsage() {
  return "usage: velo-host [-v] [--headless] [--size WxH] [--timeout SECONDS] PAGE.js | PAGE.html\n"
         "       velo-host [options] [--once] --url URL [--type N] [--user U [--pass P | --pass-file FILE]]\n"
         "       velo-host [options] [--once] [--grid CxR] --url URL [--type N] [--user U ...] --url URL ...\n"
         "       velo-host [--system] --register LIBRARY | [--system] --unregister LIBRARY\n"
         "       velo-host --help | --version\n";
}

std::string HostHelp() {
  std::string text = HostUsage();
  text +=
      "\n"
      "A page is a script (JavaScript), or a camera's web page in HTML (by its extension .html or\n"
      ".htm, or when it starts with '<'): its <object> controls, <param>s and <script>s run as in a browser.\n"
      "\n"
      "Watching a camera (--url): the address starts with http:// or rtsp://, or https:// or rtsps:// for\n"
      "TLS; --type, --user, --pass and --pass-file belong to the --url before them. Without --type, http://\n"
      "is MJPEG (2) and rtsp:// is RTP over the RTSP connection (12), in the video family the camera\n"
      "describes (H.264, MPEG-4, JPEG). A camera certificate that is not trusted is shown and asked about\n"
      "(headless: refused).\n"
      "The password: --pass-file FILE (its first line), else $VELO_PASS, else a prompt when --user is\n"
      "given on a terminal; --pass P works too, but shows in the process list until velo-host starts.\n"
      "\n"
      "The viewer keeps watching: a camera that stops, restarts or cannot be reached yet is tried again\n"
      "(its state on its picture and in the title) until the window is closed. With --once watching one\n"
      "camera ends at its first ending, with the exit status below; a wall says each ending once.\n"
      "Keys: F11 or f full screen, Escape leaves it, s a snapshot of each camera into the current\n"
      "folder (its name printed), q quits.\n"
      "\n"
      "Connection types (--type N):\n";
  for (const ConnectionTypeName& t : kConnectionTypeNames) {
    char line[96];
    // Each row prints as a number two wide and a video name padded to 21 characters. snprintf cuts
    // a row that does not fit the 96-byte buffer.
    std::snprintf(line, sizeof line, "  %2d  %-21s %s\n", t.type, t.video, t.transport);
    text += line;
  }
  text +=
      "\n"
      "Exit status: 0 the window was closed, q pressed or the page ended, 1 a script error, 2 a usage\n"
      "error, 124 --timeout ran out; with --once also 3 the camera cannot be reached, 4 it refused the\n"
      "user name or password, 5 it sends a stream this viewer cannot show, 6 it stopped sending, 7 it\n"
      "refused the stream. 8 (its certificate is not trusted and was not accepted: headless, or No in\n"
      "the box that shows it) ends the run with or without --once.\n"
      "\n"
      "-v (or VELO_DEBUG=1) shows the diagnostics as well. The registry is $VELO_REGISTRY, else\n"
      "$XDG_CONFIG_HOME/velo/registry (~/.config by default) and then /etc/velo/registry, which\n"
      "--system writes.\n";
  return text;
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

// A quote or backslash gets a backslash in front. Other control bytes and DEL become \xNN, so a
// newline is "\x0a". Bytes from 0x80 up pass unchanged.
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

// Columns grow until columns squared reaches count, and rows are count divided by columns, rounded
// up, with at least one. Starting from one column, 5 cameras give 3 columns and 2 rows.
WallGrid WallLayout(size_t count, const std::optional<WallGrid>& grid) {
  if (grid) return *grid;
  WallGrid layout;
  while (static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.columns) < count) ++layout.columns;
  layout.rows = static_cast<int>((count + static_cast<size_t>(layout.columns) - 1) / static_cast<size_t>(layout.columns));
  layout.rows = std::max(layout.rows, 1);
  return layout;
}

std::string WatchPage(const std::vector<WatchedCamera>& cameras, const std::optional<WallGrid>& grid, int width,
                      int height, bool once, const std::string& snapshotFolder) {
  const WallGrid layout = WallLayout(cameras.size(), grid);
  // A single camera without --grid fills the window with no box, while a given grid makes even one
  // camera a wall cell.
  const bool wall = cameras.size() > 1 || grid.has_value();
  // Each list ends with ", " before the bracket, which JavaScript array literals accept.
  const auto list = [&](auto&& item) {
    std::string text = "[";
    for (const WatchedCamera& c : cameras) text += item(c) + ", ";
    return text + "]";
  };
  std::string page;
  page += "var urls = " + list([](const WatchedCamera& c) { return JsStringLiteral(c.url); }) + ";\n";
  // names are what the script prints and shows on screen, so they are redacted; urls keep the
  // credentials for Play.
  page += "var names = " + list([](const WatchedCamera& c) { return JsStringLiteral(RedactUrl(c.url)); }) + ";\n";
  page += "var types = " + list([](const WatchedCamera& c) {
            std::string types = "[";
            // Each camera's types become a nested array, which the script indexes with step[i].
            for (const int type : TypesToTry(c)) types += std::to_string(type) + ", ";
            return types + "]";
          }) + ";\n";
  page += std::string("var once = ") + (once ? "true" : "false") + ";\n";
  page += "var folder = " + JsStringLiteral(snapshotFolder) + ";\n";
  // A control that cannot be made (not registered, its library missing) is
  // said in the loader's words, not as an error of a script nobody wrote.
  page +=
      "function create(box) {\n"
      "  try {\n"
      "    return box ? new ActiveXObject(\"VELOACTIVEX.VeloActiveXCtrl.1\", box)\n"
      "               : new ActiveXObject(\"VELOACTIVEX.VeloActiveXCtrl.1\");\n"
      "  } catch (e) {\n"
      "    print(\"velo-host: \" + e.message);\n"
      "    exit(1);\n"
      "  }\n"
      "}\n"
      "var cams = [];\n"
      "var step = [];\n"
      "function play(i) {\n"
      "  var result = cams[i].Play(urls[i], types[i][step[i]]);\n"
      "  if (result != 0) { print(\"velo-host: Play refused the stream \" + names[i] + \" (\" + result + \")\"); exit(1); }\n"
      "}\n";
  for (size_t i = 0; i < cameras.size(); ++i) {
    const WatchedCamera& c = cameras[i];
    const std::string cam = "cams[" + std::to_string(i) + "]";
    std::string box;
    if (wall) {
      // The cell comes from the starting width and height; the script's layout function later
      // places each control through host.cell.
      const platform::ui::Rect r = GridCell(width, height, layout.columns, layout.rows, static_cast<int>(i));
      box = "{x: " + std::to_string(r.left) + ", y: " + std::to_string(r.top) + ", width: " +
            std::to_string(r.Width()) + ", height: " + std::to_string(r.Height()) + "}";
    }
    page += cam + " = create(" + box + ");\n";
    if (c.user) page += cam + ".SetAttrStr(\"USER\", " + JsStringLiteral(*c.user) + ");\n";
    // Only a password given with --pass is written into the page; --pass-file is not read here.
    if (c.pass) page += cam + ".SetAttrStr(\"PASS\", " + JsStringLiteral(*c.pass) + ");\n";
    // Snapshots are the viewer's `s` key, said on the console: no file manager.
    page += cam + ".SetAttrInt(\"EN_JPEGCAPTURE_POPUP\", 0);\n";
    // TLS is the control's switch; the address keeps its scheme, which the
    // control does not read.
    const std::string scheme = SchemeOf(c.url);
    if (scheme == "https") {
      // The control gets the port from the URL, or 443, as HTTPSPORT.
      page += cam + ".SetAttrInt(\"EN_HTTPS\", 1);\n" + cam + ".SetAttrInt(\"HTTPSPORT\", " +
              std::to_string(HttpsPort(c.url)) + ");\n";
    }
    if (scheme == "rtsps") page += cam + ".SetAttrInt(\"EN_STREAMING_SSL\", 1);\n";
    // One sound at a time on a wall: the first camera's.
    if (i > 0) page += cam + ".Mute(1);\n";
    // step starts at 0, the first entry of types[i]; the script moves it on when a stream is
    // unsupported.
    page += "step[" + std::to_string(i) + "] = 0;\nplay(" + std::to_string(i) + ");\n";
  }
  page += "var endings = {";
  // Each ending becomes outcome: [exit code, message, retried], which the loop reads as ending[0],
  // ending[1] and ending[2].
  for (const WatchEnding& e : kWatchEndings) {
    page += JsStringLiteral(e.outcome) + ": [" + std::to_string(e.exitCode) + ", " + JsStringLiteral(e.message) + ", " +
            (e.retried ? "true" : "false") + "], ";
  }
  page += "};\n";
  page += "var cells = [" + std::to_string(wall ? layout.columns : 1) + ", " + std::to_string(wall ? layout.rows : 1) +
          "];\n";
  page += "var retryFirstMs = " + std::to_string(kWatchRetryFirstMs) + ", retryMostMs = " +
          std::to_string(kWatchRetryMostMs) + ";\n";
  // Until the window closes (or `q`): each camera keeps its picture's aspect
  // in its cell, a camera without a picture says why on its cell and in the
  // title, and an ending is said once on the console. With --once a single
  // camera's ending ends the run; otherwise an ended camera is played again
  // after a pause that doubles up to retryMostMs while it stays away.
  page += R"JS(var told = [], said = [], retryAt = [], pause = [], placed = [], shots = 0;
function outcome(i) { return String(cams[i].GetAttrStr("LINK_OUTCOME")).split(" "); }
function restart(i) {
  cams[i].Stop();
  for (var n = 0; n < 100 && outcome(i)[0] != "connecting"; ++n) sleep(20);
  play(i);
}
// The largest box of the picture's aspect in the cell, centred.
function fit(cell, size) {
  var m = /^(\d+)x(\d+)$/.exec(size);
  if (!m) return cell;
  var pw = Number(m[1]), ph = Number(m[2]);
  var w = cell.width, h = Math.round(cell.width * ph / pw);
  if (h > cell.height) { h = cell.height; w = Math.round(cell.height * pw / ph); }
  w = Math.max(1, w); h = Math.max(1, h);
  return {x: cell.x + Math.floor((cell.width - w) / 2), y: cell.y + Math.floor((cell.height - h) / 2), width: w, height: h};
}
function layout(i, playing) {
  var cell = host.cell(cells[0], cells[1], i);
  var box = playing ? fit(cell, String(cams[i].GetAttrStr("PICTURE_SIZE"))) : cell;
  var key = [box.x, box.y, box.width, box.height].join(",");
  if (placed[i] != key) { host.place(cams[i], box); placed[i] = key; }
}
function two(n) { return (n < 10 ? "0" : "") + n; }
function snapshot() {
  var d = new Date(), taken = 0;
  var stamp = d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + "-" + two(d.getHours()) +
              two(d.getMinutes()) + two(d.getSeconds());
  for (var i = 0; i < cams.length; ++i) {
    if (outcome(i)[0] != "playing") continue;
    var name = "velo-" + stamp + "-" + (++shots) + ".jpg";
    if (cams[i].JpegCapture(folder, name) == 0) { print("velo-host: snapshot " + folder + "/" + name); ++taken; }
  }
  if (taken == 0) print("velo-host: no picture to take a snapshot of");
}
var F11 = 122, KEY_F = 70, ESCAPE = 27, KEY_S = 83, KEY_Q = 81;
host.takeKeys([F11, KEY_F, ESCAPE, KEY_S, KEY_Q]);
while (true) {
  sleep(100);
  var now = Date.now(), playing = 0, state = "";
  for (var i = 0; i < cams.length; ++i) {
    var got = outcome(i), caption = "";
    if (got[0] == "unsupported-stream" && step[i] + 1 < types[i].length) {
      // Another video family than this type's: the camera's own, over the same connection.
      ++step[i];
      restart(i);
      continue;
    }
    var ending = endings[got[0]];
    if (ending) {
      var line = names[i] + ": " + ending[1] + (got.length > 1 ? " (status " + got[1] + ")" : "");
      if (once || !ending[2]) {
        if (!told[i]) {
          told[i] = true;
          print("velo-host: " + line);
          if (cams.length == 1) exit(ending[0]);
        }
        caption = names[i] + "\n" + ending[1];
      } else if (retryAt[i] === undefined) {
        if (said[i] != got.join(" ")) print("velo-host: " + line);
        said[i] = got.join(" ");
        pause[i] = pause[i] ? Math.min(2 * pause[i], retryMostMs) : retryFirstMs;
        retryAt[i] = now + pause[i];
      } else if (now >= retryAt[i]) {
        retryAt[i] = undefined;
        step[i] = 0;
        restart(i);
        continue;
      }
      if (!once && ending[2]) caption = names[i] + "\n" + ending[1] + "\ntrying again in " + Math.ceil((retryAt[i] - now) / 1000) + " s";
      state = ending[1];
    } else if (got[0] == "playing") {
      if (said[i] !== undefined && said[i] != "playing") print("velo-host: " + names[i] + ": playing again");
      if (said[i] !== undefined) said[i] = "playing";
      pause[i] = 0;
      ++playing;
      state = "playing";
    } else {
      caption = names[i] + "\nconnecting...";
      state = "connecting";
    }
    layout(i, got[0] == "playing");
    host.caption(cams[i], caption);
  }
  host.title(cams.length == 1 ? names[0] + " - " + state + " - velo-host"
                              : "velo-host - " + cams.length + " cameras, " + playing + " playing");
  var keys = host.takeKeys();
  for (var k = 0; k < keys.length; ++k) {
    if (keys[k] == F11 || keys[k] == KEY_F) host.fullScreen(!host.fullScreen());
    if (keys[k] == ESCAPE) host.fullScreen(false);
    if (keys[k] == KEY_S) snapshot();
    if (keys[k] == KEY_Q) exit(0);
  }
}
)JS";
  return page;
}

}  // namespace velo::host
