#pragma once
// velo-host's command line, and the page it writes for itself when asked only
// to watch a camera. Pure functions: no I/O.
//
//   velo-host [-v] [--headless] [--size WxH] [--timeout SECONDS] PAGE.js
//   velo-host [options] [--once] --url URL [--type N] [--user U [--pass P | --pass-file F]]
//   velo-host [options] [--grid CxR] --url URL [--type N] ... --url URL ...
//   velo-host [--system] --register LIBRARY | [--system] --unregister LIBRARY
//   velo-host --help | --version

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
inline constexpr int kExitCertificateRefused = 8;  // the camera's certificate was not trusted nor accepted

// The session outcomes the watch page ends on (the control's LINK_OUTCOME
// names), with their exit status and the words a person reads.
struct WatchEnding {
  const char* outcome;
  int exitCode;
  const char* message;
  // Whether watching tries the camera again. A refused certificate stays
  // refused until velo-host ends (the answer is kept), so trying again would
  // only repeat the refusal: it ends the run as with --once.
  bool retried = true;
};
inline constexpr WatchEnding kWatchEndings[] = {
    {"unreachable", kExitUnreachable, "the camera cannot be reached"},
    {"credentials-refused", kExitCredentialsRefused, "the camera refused the user name or password"},
    {"unsupported-stream", kExitUnsupportedStream, "the camera sends a stream this viewer cannot show"},
    {"stopped", kExitStoppedSending, "the camera stopped sending"},
    {"refused", kExitRefused, "the camera refused the stream"},
    {"certificate-refused", kExitCertificateRefused, "the camera's certificate is not trusted and was not accepted",
     false},
};

// How an ended camera is played again while watching (without --once): after
// a first pause, then after twice the last pause up to a most.
inline constexpr uint32_t kWatchRetryFirstMs = 2000;
inline constexpr uint32_t kWatchRetryMostMs = 30000;

// The whole run's bound when --timeout is not given: generous for a page
// script, and long enough to watch a camera for a working day.
inline constexpr uint32_t kDefaultPageTimeoutSeconds = 600;
inline constexpr uint32_t kDefaultWatchTimeoutSeconds = 12 * 3600;
inline constexpr uint32_t kMaxTimeoutSeconds = 7 * 24 * 3600;
// The watchdog ends the process this long after the deadline when the page
// has not ended by then (a script stuck in a loop, a call that never returns).
inline constexpr uint32_t kWatchdogGraceSeconds = 2;

inline constexpr int kDefaultWidth = 640;
inline constexpr int kDefaultHeight = 480;
inline constexpr int kMaxWindowSide = 8192;

// At most this many cameras on one command line (a wall of 8x8).
inline constexpr int kMaxWallCameras = 64;

// The connection types a camera may be watched with (--type), as a person
// reads them: what the stream carries and how it travels. Types 3, 11 and 16
// are not playable and not listed.
struct ConnectionTypeName {
  int type;
  const char* video;      // "H.264", "MPEG-4", "JPEG"
  const char* transport;  // "RTP over UDP", ...
};
inline constexpr ConnectionTypeName kConnectionTypeNames[] = {
    {0, "JPEG", "RTP over UDP"},
    {1, "MPEG-4", "RTP over UDP"},
    {2, "JPEG", "MJPEG over HTTP"},
    {4, "JPEG", "RTP over the RTSP connection"},
    {5, "MPEG-4", "RTP over the RTSP connection"},
    {6, "JPEG", "RTP over multicast"},
    {7, "MPEG-4", "RTP over multicast"},
    {8, "JPEG", "RTSP tunnelled over HTTP"},
    {9, "MPEG-4", "RTSP tunnelled over HTTP"},
    {10, "H.264", "RTP over UDP"},
    {12, "H.264", "RTP over the RTSP connection"},
    {13, "H.264", "RTP over multicast"},
    {14, "H.264", "RTSP tunnelled over HTTP"},
    {15, "H.264, second stream", "RTP over UDP"},
    {17, "H.264, second stream", "RTP over the RTSP connection"},
    {18, "H.264, second stream", "RTP over multicast"},
    {19, "H.264, second stream", "RTSP tunnelled over HTTP"},
};

// The type an address's scheme implies when --type is left out: MJPEG for
// http://, RTP over the RTSP connection for rtsp://. On rtsp:// the video
// family then follows what the camera describes: when it offers no H.264,
// the same connection is tried for MPEG-4, then for JPEG.
inline constexpr int kHttpDefaultTypes[] = {2};
inline constexpr int kRtspDefaultTypes[] = {12, 5, 4};

// One camera to watch: --type, --user, --pass and --pass-file after a --url
// belong to it.
struct WatchedCamera {
  std::string url;
  std::optional<int> type;  // --type; none: the address's scheme chooses
  std::optional<std::string> user;
  std::optional<std::string> pass;
  std::optional<std::string> passFile;  // --pass-file: the password is the file's first line
};

// The connection types the watch page plays a camera with, in order: the
// one --type gave, else those its scheme implies (one after the other while
// the camera describes a stream of another video family).
std::vector<int> TypesToTry(const WatchedCamera& camera);

// A camera wall's layout: columns x rows cells, filled row by row.
struct WallGrid {
  int columns = 1;
  int rows = 1;
};

enum class HostMode { kPage, kUrl, kRegister, kUnregister, kHelp, kVersion };

struct HostOptions {
  HostMode mode = HostMode::kPage;
  bool headless = false;
  bool verbose = false;  // -v: the diagnostics too, not only the lines a person needs
  bool once = false;     // --once: watching ends with the first camera ending (its exit status)
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  std::optional<uint32_t> timeoutSeconds;
  std::string page;     // kPage: the script file
  std::vector<WatchedCamera> cameras;  // kUrl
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
  // The positions in args of the passwords given with --pass, to be taken
  // out of what the process list shows.
  std::vector<size_t> passwordArguments;
};

// args excludes the program name.
ParsedOptions ParseHostOptions(const std::vector<std::string>& args);

// The usage text printed after a usage error; --help adds the connection
// types (HostHelp).
std::string HostUsage();
std::string HostHelp();

// The grid a wall of `count` cameras gets: `grid` when given, else the
// smallest near-square one that holds them.
WallGrid WallLayout(size_t count, const std::optional<WallGrid>& grid);

// The page --url writes: for each camera, create a control (one camera fills
// the window; several each get their cell of the grid over a window of
// `width` x `height`), give it the credentials when there are any and play
// it with the first of its TypesToTry; then keep the page open until the
// window closes, `q` is pressed or the run's time-out ends it. Only the
// first camera's sound plays. A camera that describes a stream of another
// video family is played again with its next type, if it has one.
//
// The window is a viewer's: each picture keeps its aspect in its cell
// (letterboxed, by the control's PICTURE_SIZE); a camera without a picture
// says on its cell, and the window's title, that it is connecting or why it
// ended; F11 or `f` switches full screen, Escape leaves it, `s` writes a
// snapshot of each playing camera into `snapshotFolder` (its name printed).
//
// When a camera's session ends (kWatchEndings) one line says why, with its
// URL shown without credentials. With `once` a single camera then ends the
// run with that ending's exit status and a wall goes on with the others;
// without it the camera is played again after a pause (kWatchRetryFirstMs,
// doubling up to kWatchRetryMostMs), "playing again" said once it is back.
// A control that cannot be created (not registered) ends the run with the
// loader's sentence, exit status 1. The cameras' passwords are the `pass`
// members (resolved beforehand).
std::string WatchPage(const std::vector<WatchedCamera>& cameras, const std::optional<WallGrid>& grid, int width,
                      int height, bool once = false, const std::string& snapshotFolder = ".");

// The URL as it may be shown: without the user name and password of its
// authority ("rtsp://user:pass@host/x" -> "rtsp://host/x").
std::string RedactUrl(const std::string& url);

// Quotes text as a JavaScript string literal (for the generated page).
std::string JsStringLiteral(const std::string& text);

}  // namespace velo::host
