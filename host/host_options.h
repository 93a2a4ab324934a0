#pragma once
// velo-host's command line, and the page it writes for itself when asked only
// to watch a camera. Pure functions: no I/O.
//
//   velo-host [--headless] [--size WxH] [--timeout SECONDS] PAGE.js
//   velo-host [options] --url URL [--type N] [--user U --pass P]
//   velo-host [options] [--grid CxR] --url URL [--type N] ... --url URL ...
//   velo-host [options] --demo
//   velo-host [--system] --register LIBRARY | [--system] --unregister LIBRARY

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velo::host {

// Exit statuses besides the script's own exit(code).
inline constexpr int kExitOk = 0;
inline constexpr int kExitScriptError = 1;  // a script error, or a failed (un)registration
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimeout = 124;  // as timeout(1) reports it
// How watching one camera (--url) ended, each said in one line.
inline constexpr int kExitUnreachable = 3;          // no reply from the camera
inline constexpr int kExitCredentialsRefused = 4;   // the user name or password was refused
inline constexpr int kExitUnsupportedStream = 5;    // a stream the decoders cannot show
inline constexpr int kExitStoppedSending = 6;       // the camera stopped sending
inline constexpr int kExitRefused = 7;              // the camera refused the stream otherwise

// The session outcomes the watch page ends on (the control's LINK_OUTCOME
// names), with their exit status and the words a person reads.
struct WatchEnding {
  const char* outcome;
  int exitCode;
  const char* message;
};
inline constexpr WatchEnding kWatchEndings[] = {
    {"unreachable", kExitUnreachable, "the camera cannot be reached"},
    {"credentials-refused", kExitCredentialsRefused, "the camera refused the user name or password"},
    {"unsupported-stream", kExitUnsupportedStream, "the camera sends a stream this viewer cannot show"},
    {"stopped", kExitStoppedSending, "the camera stopped sending"},
    {"refused", kExitRefused, "the camera refused the stream"},
};

// The whole run's bound when --timeout is not given: generous for a page
// script, and long enough to watch a camera for a working day.
inline constexpr uint32_t kDefaultPageTimeoutSeconds = 600;
inline constexpr uint32_t kDefaultWatchTimeoutSeconds = 12 * 3600;
inline constexpr uint32_t kMaxTimeoutSeconds = 7 * 24 * 3600;

inline constexpr int kDefaultWidth = 640;
inline constexpr int kDefaultHeight = 480;
inline constexpr int kMaxWindowSide = 8192;

// At most this many cameras on one command line (a wall of 8x8).
inline constexpr int kMaxWallCameras = 64;

// One camera to watch: --type, --user and --pass after a --url belong to it.
struct WatchedCamera {
  std::string url;
  int type = 1;  // the connection type for Play
  std::optional<std::string> user;
  std::optional<std::string> pass;
};

// A camera wall's layout: columns x rows cells, filled row by row.
struct WallGrid {
  int columns = 1;
  int rows = 1;
};

enum class HostMode { kPage, kUrl, kDemo, kRegister, kUnregister, kHelp };

struct HostOptions {
  HostMode mode = HostMode::kPage;
  bool headless = false;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  std::optional<uint32_t> timeoutSeconds;
  std::string page;     // kPage: the script file
  std::vector<WatchedCamera> cameras;  // kUrl (and kDemo once its camera is known)
  std::optional<WallGrid> grid;        // --grid; several cameras without it get a near-square one
  std::string library;  // kRegister / kUnregister
  bool systemRegistry = false;  // --system: (un)register in the machine's registry, not the user's

  uint32_t EffectiveTimeoutSeconds() const {
    if (timeoutSeconds) return *timeoutSeconds;
    return mode == HostMode::kPage ? kDefaultPageTimeoutSeconds : kDefaultWatchTimeoutSeconds;
  }
};

struct ParsedOptions {
  std::optional<HostOptions> options;  // set when the command line made sense
  std::string error;                   // why not, otherwise
};

// args excludes the program name.
ParsedOptions ParseHostOptions(const std::vector<std::string>& args);

// The usage text printed for --help and after a usage error.
std::string HostUsage();

// The grid a wall of `count` cameras gets: `grid` when given, else the
// smallest near-square one that holds them.
WallGrid WallLayout(size_t count, const std::optional<WallGrid>& grid);

// The page --url writes: for each camera, create a control (one camera fills
// the window; several each get their cell of the grid over a window of
// `width` x `height`), give it the credentials when there are any, select the
// type and play; then keep the page open until the window closes (or the
// run's time-out ends it). Only the first camera's sound plays. When a
// camera's session ends (kWatchEndings) one line says why, with its URL
// shown without credentials; a single camera then ends the run with that
// ending's exit status, a wall goes on with the others.
std::string WatchPage(const std::vector<WatchedCamera>& cameras, const std::optional<WallGrid>& grid, int width,
                      int height);

// The URL as it may be shown: without the user name and password of its
// authority ("rtsp://user:pass@host/x" -> "rtsp://host/x").
std::string RedactUrl(const std::string& url);

// Quotes text as a JavaScript string literal (for the generated page).
std::string JsStringLiteral(const std::string& text);

}  // namespace velo::host
