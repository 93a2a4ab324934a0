// Live RTSP end to end: GStreamer's RTSP server as the camera, velo-host
// running a page that plays it over each transport, and every picture
// checked by its content (the SMPTE bars) in a host screenshot.

#include <arpa/inet.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/record/avi_test_support.h"
#include "tests/record/ffmpeg_tools.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

using test::Decode;
using test::ExpectColourBars;
using test::Picture;

// The window is 640x480 with the 2-pixel border: the picture fills the rest.
constexpr int kBorder = 2;
constexpr int kAreaWidth = 636;
constexpr int kAreaHeight = 476;

struct PlayCase {
  int type;
  std::string path;
};

// One page plays every case in turn (Stop between them) and takes a
// screenshot of each once the picture shows (within `showMs`) and `ready`
// (page lines, such as a wait for a peer's file) has passed.
std::string PlayEachPage(const std::string& base, const std::vector<PlayCase>& cases, const std::string& dir,
                         int showMs, const std::string& setup, const std::string& ready) {
  std::string page = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n" + setup;
  for (const PlayCase& c : cases) {
    const std::string shot = dir + "/type" + std::to_string(c.type) + c.path.substr(1) + ".png";
    page += "if (cam.Play('" + base + c.path + "', " + std::to_string(c.type) + ") !== 0) exit(2);\n";
    page += test::PageWaitsForPicture(showMs) + ready;
    page += "host.screenshot('" + shot + "');\n";
    page += "cam.Stop();\n" + test::PageWaitsForEmptyArea();
  }
  return page;
}

test::RtspCamera::Options Mounts(std::vector<std::string> mounts, std::vector<std::string> extra = {}) {
  test::RtspCamera::Options options;
  options.mounts = std::move(mounts);
  options.extra = std::move(extra);
  return options;
}

// A mount of the H.265 camera: 1280x720 at 30 fps with AAC at 48 kHz, the
// stream of today's cameras (the others serve 640x480).
constexpr int kH265Width = 1280;
constexpr int kH265Height = 720;
std::string H265Mount(const std::string& path) { return path + "=h265+aac48@1280x720"; }
// Its x265 encoder costs about 30 ms of CPU a frame: on a loaded machine the
// camera falls behind real time and its key frames (one in 30) come late.
constexpr int kH265ShowMs = 20000;

class RtspLiveTest : public testing::Test {
 protected:
  void Start(test::RtspCamera::Options options) {
    camera_ = std::make_unique<test::RtspCamera>(dir_.path(), std::move(options));
    if (!camera_->Ready()) GTEST_SKIP() << camera_->Problem();
  }

  // Plays each case from `base` (the camera's URL by default), velo-host
  // running behind `prefix` (another network namespace) when given; each
  // picture is to show within `showMs`.
  void PlayAndExpectBars(const std::vector<PlayCase>& cases, int showMs = 10000, std::string base = {},
                         const std::vector<std::string>& prefix = {}, int level = test::kGstreamerBarLevel,
                         const std::string& setup = {}, const std::string& ready = {}) {
    const std::string dir = dir_.path().string();
    if (base.empty()) base = camera_->Url("");
    const std::string page = PlayEachPage(base, cases, dir, showMs, setup, ready);
    const int limit = static_cast<int>(cases.size()) * (showMs / 1000 + 3) + 20;
    std::ofstream(dir_.path() / "page.js") << page;
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {VELO_HOST_EXE, "--headless", "--size", "640x480", "--timeout", std::to_string(limit),
                             (dir_.path() / "page.js").string()});
    const test::HostRun run = test::RunProgram(argv, VELO_BUILD_REGISTRY, dir_.path(), limit + 10);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const PlayCase& c : cases) {
      const std::string name = "type" + std::to_string(c.type) + c.path.substr(1) + ".png";
      SCOPED_TRACE(name);
      const Picture shot = Decode(dir_.path() / name, dir_.path());
      ASSERT_EQ(shot.width, 640) << run.output;
      ExpectColourBars(shot, kBorder, kBorder, kAreaWidth, kAreaHeight, name, 40, level);
    }
  }

  void TearDown() override {
    if (HasFailure() && camera_ != nullptr) std::cout << camera_->Report() << "\n";
  }

  test::TempDir dir_{"velo-rtsp"};
  std::unique_ptr<test::RtspCamera> camera_;
};

// A page's lines that record `cam` into `dir`/`name` for `ms` (or until the
// process is ended), printing "recording" once it has begun and the wall
// time it recorded at the end.
std::string RecordsFor(const std::string& dir, const std::string& name, int ms) {
  return "var started = Date.now();\n"
         "if (cam.Record(1, '" + dir + "', '" + name + "') !== 0) exit(3);\n"
         "print('recording');\n"
         "sleep(" + std::to_string(ms) + ");\n"  // the length of the recording, not a wait
         "if (cam.Record(0, '', '') !== 0) exit(4);\n"
         "print('recorded ' + (Date.now() - started) + ' ms');\n";
}

// H.264 over UDP unicast, TCP interleaved and the HTTP tunnel, on the first
// stream's types and on the second stream's types from a second mount.
TEST_F(RtspLiveTest, H264OverEveryUnicastTransport) {
  Start(Mounts({"/h264=h264", "/second=h264"}));
  PlayAndExpectBars({{10, "/h264"}, {12, "/h264"}, {14, "/h264"}, {15, "/second"}, {17, "/second"}, {19, "/second"}});
}

// A camera switched to H.265 while the page still asks for H.264: shown on
// every H.264 type (UDP, TCP, the HTTP tunnel; first and second stream).
TEST_F(RtspLiveTest, H265OnTheH264TypesOverEveryUnicastTransport) {
  Start(Mounts({H265Mount("/h265"), H265Mount("/second")}));
  PlayAndExpectBars({{10, "/h265"}, {12, "/h265"}, {14, "/h265"}, {15, "/second"}, {17, "/second"}, {19, "/second"}},
                    kH265ShowMs);
}

// Digest over TCP and Basic through the HTTP tunnel (whose DESCRIBE is the
// challenged request) show the picture with the right password.
TEST_F(RtspLiveTest, AuthenticatedStreamsShowThePicture) {
  const std::string credentials = "cam.SetAttrStr('USER', 'viewer');\ncam.SetAttrStr('PASS', 'secret');\n";
  Start(Mounts({"/h264=h264"}, {"--auth", "digest", "--user", "viewer", "--password", "secret"}));
  if (IsSkipped()) return;
  PlayAndExpectBars({{12, "/h264"}}, 10000, {}, {}, test::kGstreamerBarLevel, credentials);
  camera_.reset();
  Start(Mounts({"/h264=h264"}, {"--auth", "basic", "--user", "viewer", "--password", "secret"}));
  if (IsSkipped()) return;
  PlayAndExpectBars({{14, "/h264"}}, 10000, {}, {}, test::kGstreamerBarLevel, credentials);
}

// A wrong password: the camera answers 401 and the attempt ends. The page
// corrects the password while the session runs; the client's next attempt
// (after its pause of 30 to 39 s) takes it and plays, without a new Play.
TEST_F(RtspLiveTest, APasswordCorrectedAfterA401ServesTheNextAttempt) {
  Start(Mounts({"/h264=h264"}, {"--auth", "digest", "--user", "viewer", "--password", "secret"}));
  if (IsSkipped()) return;
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.SetAttrStr('USER', 'viewer');\n"
      "cam.SetAttrStr('PASS', 'wrong');\n"
      "if (cam.Play('" + camera_->Url("/h264") + "', 12) !== 0) exit(2);\n"
      "var outcome = '';\n"
      // The outcome carries the status: "credentials-refused 401".
      "waitFor(function () {\n"
      "  outcome = cam.GetAttrStr('LINK_OUTCOME'); return outcome.indexOf('credentials-refused') === 0;\n"
      "}, 10000);\n"
      "print('REFUSED=' + outcome);\n"
      "var refusedAt = Date.now();\n"
      "cam.SetAttrStr('PASS', 'secret');\n"
      // The empty picture area is (40, 40, 40) until a picture comes.
      "var shown = waitFor(function () { return host.pixel(320, 240) !== 0x282828; }, 50000);\n"
      "print('SHOWN=' + shown + ' after ' + (Date.now() - refusedAt) + ' ms');\n"
      "host.screenshot('" + dir + "/corrected.png');\n"
      "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(),
                                          {"--size", "640x480", "--timeout", "90"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("REFUSED=credentials-refused"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("SHOWN=true"), std::string::npos) << run.output;
  const Picture shot = Decode(dir_.path() / "corrected.png", dir_.path());
  ASSERT_EQ(shot.width, 640) << run.output;
  ExpectColourBars(shot, kBorder, kBorder, kAreaWidth, kAreaHeight, "corrected.png", 40, test::kGstreamerBarLevel);
}

TEST_F(RtspLiveTest, Mpeg4AndJpegOverUnicastTransports) {
  Start(Mounts({"/mpeg4=mpeg4", "/jpeg=jpeg"}));
  PlayAndExpectBars({{1, "/mpeg4"}, {5, "/mpeg4"}, {9, "/mpeg4"}, {0, "/jpeg"}, {4, "/jpeg"}, {8, "/jpeg"}});
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A second client of a camera: ffmpeg copies what the camera sends (no
// decoding; over UDP, which never holds the camera back) into `file`
// (Matroska) while the object lives. It tells how many
// media seconds the camera sent per wall second: on a loaded machine the
// 1280x720 x265 camera falls behind real time, and a recording then holds
// less than the wall time recorded through no fault of the viewer.
class CameraCopy {
 public:
  static constexpr double kFramesPerSecond = 30;  // the test cameras' rate
  CameraCopy(const std::string& url, std::filesystem::path file)
      : file_(std::move(file)),
        started_(std::chrono::steady_clock::now()),
        process_({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "udp", "-i", url, "-map", "0", "-c", "copy",
                  "-t", "90", "-y", file_.string()},
                 file_.string() + ".log") {
    // The copy is to be playing before the test's own client comes: the
    // camera shares one pipeline among its clients and stops it when the
    // last one leaves, and GStreamer's server fails a SETUP that comes
    // while it stops (503, or a session that never plays). A client that
    // leaves early (a refused stream type) would otherwise be the last.
    // ffmpeg writes its file's header once it plays.
    test::WaitUntil([&] {
      std::error_code error;
      return std::filesystem::file_size(file_, error) > 0 && !error;
    }, 20000);
  }
  ~CameraCopy() { Stop(); }
  // Ends the copy (ffmpeg closes its file on SIGINT).
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    wallSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (process_.Started()) ::kill(process_.Pid(), SIGINT);
    if (!process_.WaitForExit(10000)) process_.Kill();
  }
  // After Stop: the camera's video seconds per wall second, at most 1 (1
  // when nothing was copied: the copy is no measure then).
  double Pace() const {
    const auto run = test::RunCommand("ffprobe -v error -select_streams v -count_packets -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 '" + file_.string() + "'");
    const double frames = std::atof(run.output.c_str());
    if (frames <= 0 || wallSeconds_ <= 0) return 1.0;
    return std::min(1.0, frames / kFramesPerSecond / wallSeconds_);
  }
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  std::chrono::steady_clock::time_point started_;
  test::ChildProcess process_;
  bool stopped_ = false;
  double wallSeconds_ = 0;
};

// A recording's duration against the wall time between Record(1) and
// Record(0): within a second either way for the start and the stop, and
// shorter by up to the camera's key-frame interval (one second here), since
// the file begins at the first key frame after Record. A camera that sent
// slower than real time (`pace` media seconds per wall second, as a second
// client saw it) sent only that share of the wall time.
void ExpectDurationFits(double duration, double wall, const std::string& what, double pace = 1.0) {
  constexpr double kKeyFrameIntervalSeconds = 1.0;
  EXPECT_GE(duration, wall * pace - 1.0 - kKeyFrameIntervalSeconds) << what << " (camera pace " << pace << ")";
  EXPECT_LE(duration, wall + 1.0) << what;
}

// The recording a page made in `dir` (rec001.avi; the page printed
// "recorded N ms"): ffprobe finds each of `probed` ("name=value" of its
// stream entries) and a duration that fits the time recorded, the
// file decodes without an error and its first picture, of the camera's
// size, shows the bars.
void ExpectRecording(const std::filesystem::path& dir, const test::HostRun& run,
                     const std::vector<std::string>& probed, int width = 640, int height = 480,
                     double pace = 1.0) {
  const auto file = dir / "rec001.avi";
  ASSERT_TRUE(std::filesystem::exists(file)) << run.output;
  const std::string probe =
      "ffprobe -v error -show_entries stream=codec_type,codec_name,codec_tag_string:format=duration "
      "-of default=nw=1 '" + file.string() + "' > '" + (dir / "probe.txt").string() + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  const std::string text = FileText(dir / "probe.txt");
  for (const std::string& line : probed) EXPECT_NE(text.find(line), std::string::npos) << text;
  const size_t at = text.find("duration=");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t recorded = run.output.find("recorded ");
  ASSERT_NE(recorded, std::string::npos) << run.output;
  const double wall = std::atof(run.output.c_str() + recorded + 9) / 1000.0;
  ExpectDurationFits(std::atof(text.c_str() + at + 9), wall, text, pace);

  const std::string decode =
      "ffmpeg -v error -i '" + file.string() + "' -f null - 2> '" + (dir / "decode.txt").string() + "'";
  EXPECT_EQ(std::system(decode.c_str()), 0);
  EXPECT_EQ(FileText(dir / "decode.txt"), "");
  const std::string first =
      "ffmpeg -v error -i '" + file.string() + "' -frames:v 1 -y '" + (dir / "first.png").string() + "'";
  ASSERT_EQ(std::system(first.c_str()), 0);
  const Picture picture = Decode(dir / "first.png", dir);
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  ExpectColourBars(picture, 0, 0, width, height, "first recorded frame", 40, test::kGstreamerBarLevel);
}

// Ten seconds of H.264 with G.711 audio recorded by a page: the file lasts
// as long as the wall time recorded, holds both streams, decodes cleanly and
// starts with the camera's picture. An MPEG-4 stream cannot be recorded.
TEST_F(RtspLiveTest, RecordsH264WithAudioAndRefusesMpeg4) {
  Start(Mounts({"/av=h264+pcmu", "/mpeg4=mpeg4"}));
  if (IsSkipped()) return;
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.Play('" + camera_->Url("/mpeg4") + "', 5);\n" +
      test::PageWaitsForPicture() +
      "if (cam.Record(1, '" + dir + "', 'mpeg4.avi') !== -1) exit(2);\n"
      "cam.Stop();\n" +
      test::PageWaitsForEmptyArea() +
      "cam.Play('" + camera_->Url("/av") + "', 12);\n"
      "cam.Mute(0);\n" +
      test::PageWaitsForPicture() +
      RecordsFor(dir, "rec.avi", 10000) + "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(),
                                          {"--size", "640x480", "--timeout", "60"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "mpeg4001.avi"));
  ExpectRecording(dir_.path(), run, {"codec_name=h264", "codec_type=audio"});
}

// Ten seconds of H.265 recorded on an H.264 type: ffprobe reads the HEVC
// stream, it decodes cleanly and starts with the camera's picture; the
// page reads the codec's name. On an MPEG-4 type the same camera is not
// shown: the outcome is the "cannot show" one.
TEST_F(RtspLiveTest, RecordsH265AndRefusesItOnAnMpeg4Type) {
  Start(Mounts({H265Mount("/h265")}));
  if (IsSkipped()) return;
  CameraCopy copy(camera_->Url("/h265"), dir_.path() / "sent.mkv");
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.Play('" + camera_->Url("/h265") + "', 5);\n" +
      test::PageWaitsFor("cam.GetAttrStr('LINK_OUTCOME').indexOf('unsupported-stream') === 0", 10000,
                         "the MPEG-4 type refused H.265") +
      "cam.Stop();\n" +
      test::PageWaitsForEmptyArea() +
      "cam.Play('" + camera_->Url("/h265") + "', 12);\n" +
      test::PageWaitsForPicture(kH265ShowMs) +
      "print('codec ' + cam.GetAttrStr('VIDEO_CODEC'));\n" +
      RecordsFor(dir, "rec.avi", 10000) + "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(),
                                          {"--size", "640x480", "--timeout", "60"});
  copy.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("codec H.265"), std::string::npos) << run.output;
  ExpectRecording(dir_.path(), run, {"codec_name=hevc", "codec_tag_string=HEVC"}, kH265Width, kH265Height,
                  copy.Pace());
}

// An MP4 recording page: plays `url` with its audio on and records into
// `dir`/`name` for `ms` (or until the process is ended), printing the
// wall time it recorded.
std::string Mp4RecordPage(const std::string& url, const std::string& dir, const std::string& name, int ms) {
  return "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
         "cam.Play('" + url + "', 12);\n"
         "cam.Mute(0);\n" +
         test::PageWaitsForPicture(kH265ShowMs) +
         RecordsFor(dir, name, ms) + "cam.Stop();\n";
}

void ExpectCleanMp4(const std::filesystem::path& file, const std::string& videoCodec, const std::string& audioCodec) {
  const test::StreamsProbe probe = test::ProbeStreams(file);
  EXPECT_EQ(probe.streams, videoCodec + "/video\n" + audioCodec + "/audio\n") << file;
  EXPECT_EQ(probe.errors, "") << file;
  EXPECT_EQ(test::DecodeErrors(file), "") << file;
}

// The MD5 of each audio packet of `file`, in order (ffprobe).
std::vector<std::string> AudioPacketHashes(const std::filesystem::path& file) {
  const auto run = test::RunCommand("ffprobe -v error -select_streams a -show_data_hash MD5 -show_entries "
                                    "packet=data_hash -of csv=p=0 '" + file.string() + "'");
  std::vector<std::string> hashes;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) hashes.push_back(line);
  }
  return hashes;
}

// MP4 recordings of an H.264 camera with AAC, of one with G.711 (stored as
// AAC) and of the H.265 camera with AAC: both streams, a duration that fits
// the wall time recorded (at the camera's pace), and a clean decode. The
// cameras' AAC is stored as received: nearly every audio frame of the
// recording is byte for byte one of those the second client copied
// (re-encoded audio matches none).
TEST_F(RtspLiveTest, RecordsMp4OfH264AndH265Cameras) {
  Start(Mounts({"/aac=h264+aac48", "/g711=h264+pcmu", H265Mount("/hevc")}));
  if (IsSkipped()) return;
  constexpr int kRecordMs = 20000;
  struct Case {
    const char* mount;
    const char* video;
    bool aacAsReceived;
  };
  for (const Case& c : {Case{"/aac", "h264", true}, Case{"/g711", "h264", false}, Case{"/hevc", "hevc", true}}) {
    SCOPED_TRACE(c.mount);
    const std::string name = std::string(c.mount + 1) + ".mp4";
    CameraCopy copy(camera_->Url(c.mount), dir_.path() / (std::string(c.mount + 1) + "-sent.mkv"));
    const test::HostRun run = test::RunPage(Mp4RecordPage(camera_->Url(c.mount), dir_.path().string(), name, kRecordMs),
                                            VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480", "--timeout", "60"});
    copy.Stop();
    ASSERT_EQ(run.status, 0) << run.output;
    const auto file = dir_.path() / (std::string(c.mount + 1) + "001.mp4");
    ASSERT_TRUE(std::filesystem::exists(file)) << run.output;
    ExpectCleanMp4(file, c.video, "aac");
    const size_t recorded = run.output.find("recorded ");
    ASSERT_NE(recorded, std::string::npos) << run.output;
    const double wall = std::atof(run.output.c_str() + recorded + 9) / 1000.0;
    ExpectDurationFits(test::ProbeStreams(file).duration, wall, file.string(), copy.Pace());
    if (c.aacAsReceived) {
      const std::vector<std::string> cameraFrames = AudioPacketHashes(copy.File());
      const std::set<std::string> fromCamera(cameraFrames.begin(), cameraFrames.end());
      const std::vector<std::string> recordedFrames = AudioPacketHashes(file);
      ASSERT_GT(recordedFrames.size(), 500u);  // about 47 a second
      const auto same = std::count_if(recordedFrames.begin(), recordedFrames.end(),
                                      [&](const std::string& hash) { return fromCamera.count(hash) != 0; });
      EXPECT_GE(static_cast<double>(same), 0.95 * static_cast<double>(recordedFrames.size()))
          << same << " of " << recordedFrames.size() << " recorded AAC frames as the camera sent them ("
          << cameraFrames.size() << " copied)";
    }
  }
}

// velo-host killed with SIGKILL 15 s into an MP4 recording: the fragments
// already written stay a clean file of at least 13 s.
TEST_F(RtspLiveTest, Mp4RecordingKilledAtFifteenSecondsKeepsItsFragments) {
  Start(Mounts({"/g711=h264+pcmu"}));
  if (IsSkipped()) return;
  const std::filesystem::path page = dir_.path() / "kill.js";
  std::ofstream(page) << Mp4RecordPage(camera_->Url("/g711"), dir_.path().string(), "killed.mp4", 60000);
  const std::filesystem::path log = dir_.path() / "kill.log";
  test::ChildProcess host({VELO_HOST_EXE, "--headless", "--size", "640x480", "--timeout", "90", page.string()}, log,
                          {"VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY), "DISPLAY="});
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(test::WaitUntil([&] { return FileText(log).find("recording") != std::string::npos; }, 20000))
      << FileText(log);
  std::this_thread::sleep_for(std::chrono::seconds(15));  // the recording's length, not a wait
  ASSERT_TRUE(host.Running()) << FileText(log);
  host.Kill();
  const auto file = dir_.path() / "killed001.mp4";
  ASSERT_TRUE(std::filesystem::exists(file)) << FileText(log);
  ExpectCleanMp4(file, "h264", "aac");
  EXPECT_GE(test::ProbeStreams(file).duration, 13.0);
}

// Multicast needs the camera on another host: its server binds the group's
// ports without address reuse. The first DESCRIBE asks for the audio-only
// stream, which GStreamer's server answers with 404; the client goes on.
TEST_F(RtspLiveTest, MulticastFromAnotherHost) {
  test::NamespacePair hosts("mc");
  if (!hosts.Ready()) GTEST_SKIP() << hosts.Problem();
  test::RtspCamera::Options options = Mounts({"/h264=h264", "/second=h264", "/jpeg=jpeg", "/mpeg4=mpeg4"},
                                             {"--multicast", "239.255.12.1"});
  options.address = hosts.CameraAddress();
  options.port = 8554;
  options.prefix = hosts.CameraPrefix();
  Start(std::move(options));
  if (IsSkipped()) return;
  PlayAndExpectBars({{13, "/h264"}, {18, "/second"}, {6, "/jpeg"}, {7, "/mpeg4"}}, 10000, camera_->Url(""),
                    hosts.ViewerPrefix());
}

// H.265 on the H.264 multicast types, first and second stream.
TEST_F(RtspLiveTest, H265OnTheH264MulticastTypes) {
  test::NamespacePair hosts("mc5");
  if (!hosts.Ready()) GTEST_SKIP() << hosts.Problem();
  test::RtspCamera::Options options =
      Mounts({H265Mount("/h265"), H265Mount("/second")}, {"--multicast", "239.255.12.5"});
  options.address = hosts.CameraAddress();
  options.port = 8554;
  options.prefix = hosts.CameraPrefix();
  Start(std::move(options));
  if (IsSkipped()) return;
  PlayAndExpectBars({{13, "/h265"}, {18, "/second"}}, kH265ShowMs, camera_->Url(""), hosts.ViewerPrefix());
}

// Another sender on the camera's network puts its own stream on the camera's
// group (every port the server hands out), from before the viewer joins and
// all the while: the viewer takes only the camera's datagrams, so the
// stranger's SSRC never displaces the camera's and the bars show.
TEST_F(RtspLiveTest, MulticastIgnoresAnotherSenderOnTheGroup) {
  test::NamespacePair hosts("mcs");
  if (!hosts.Ready()) GTEST_SKIP() << hosts.Problem();
  const std::string stranger = hosts.AddCameraAddress();
  ASSERT_FALSE(stranger.empty());
  test::RtspCamera::Options options = Mounts({"/h264=h264"}, {"--multicast", "239.255.12.1"});
  options.address = hosts.CameraAddress();
  options.port = 8554;
  options.prefix = hosts.CameraPrefix();
  Start(std::move(options));
  if (IsSkipped()) return;
  std::vector<std::string> argv = hosts.CameraPrefix();
  argv.insert(argv.end(), {"/usr/bin/python3", std::string(VELO_SOURCE_DIR) + "/tests/peers/multicast_stranger.py",
                           "--source", stranger, "--group", "239.255.12.1", "--ports", "5000-5010", "--seconds",
                           "60"});
  test::ChildProcess sender(argv, dir_.path() / "stranger.log");
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        std::ifstream log(dir_.path() / "stranger.log");
        std::string line;
        return std::getline(log, line) && line == "READY";
      },
      10000));
  PlayAndExpectBars({{13, "/h264"}}, 10000, camera_->Url(""), hosts.ViewerPrefix());
  EXPECT_TRUE(sender.Running()) << "the stranger sent all the while";
}

// Receiver reports (RR + SDES) seen on the loopback interface, as the
// camera receives them: raw IPv4 packets, UDP datagrams of 52 bytes that
// begin with a receiver report. Each report that counts a lost packet adds
// a line to `lossLog`, for a page to wait on.
class ReportCapture {
 public:
  explicit ReportCapture(std::filesystem::path lossLog) : lossLog_(std::move(lossLog)) {
    socket_ = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    if (socket_ < 0) return;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    timeval timeout{0, 100000};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    thread_ = std::thread([this] { Run(); });
  }
  ~ReportCapture() { Stop(); }
  bool Ok() const { return socket_ >= 0; }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }
  const std::vector<std::vector<uint8_t>>& Reports() const { return reports_; }

 private:
  void Run() {
    uint8_t packet[65536];
    while (!done_) {
      sockaddr_ll from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(socket_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // Loopback shows every packet twice: keep the arriving copy.
      if (n < 20 || from.sll_pkttype == PACKET_OUTGOING) continue;
      const auto* ip = reinterpret_cast<const iphdr*>(packet);
      const size_t header = ip->ihl * 4u;
      if (ip->protocol != IPPROTO_UDP || static_cast<size_t>(n) < header + 8 + 52) continue;
      const uint8_t* payload = packet + header + 8;
      const size_t size = static_cast<size_t>(n) - header - 8;
      if (size != 52 || payload[0] != 0x81 || payload[1] != 201) continue;
      reports_.emplace_back(payload, payload + size);
      // The report block's cumulative number of packets lost: 24 bits after
      // the sender's SSRC, the block's SSRC and the fraction lost.
      const uint32_t lost = (uint32_t{payload[13]} << 16) | (uint32_t{payload[14]} << 8) | payload[15];
      if (lost != 0) std::ofstream(lossLog_, std::ios::app) << "lost " << lost << "\n";
    }
  }

  std::filesystem::path lossLog_;
  int socket_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::vector<std::vector<uint8_t>> reports_;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (const uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    ::pclose(pipe);
  }
  return output;
}

// A lossy link: the camera drops 3 % of the video packets. Damaged pictures
// are not shown, the next key frame brings the picture back, and the
// receiver reports tell the camera about the loss (decoded with GStreamer's
// own RTCP parser).
TEST_F(RtspLiveTest, LossyLinkRecoversAndReportsTheLoss) {
  Start(Mounts({"/h264=h264"}, {"--drop", "3"}));
  if (IsSkipped()) return;
  const auto lossLog = dir_.path() / "loss.log";
  ReportCapture capture(lossLog);
  if (!capture.Ok()) GTEST_SKIP() << "no packet capture here (needs CAP_NET_RAW)";
  // The screenshot once a report has told the camera of a loss.
  PlayAndExpectBars({{10, "/h264"}}, 10000, {}, {}, test::kGstreamerBarLevel, {},
                    test::PageWaitsForFile(lossLog, 20000));
  capture.Stop();
  ASSERT_FALSE(capture.Reports().empty()) << "no receiver report reached the camera";
  std::string command = "/usr/bin/python3 " + test::SourcePath("tests/rtsp/rtcp_decode.py").string();
  for (const auto& report : capture.Reports()) command += " " + Hex(report);
  const std::string decoded = CommandOutput(command);
  // "block ssrc=S fraction=F lost=L highest=H ...": the loss the camera hears
  // of is about the share it dropped.
  int reportsWithLoss = 0;
  std::istringstream lines(decoded);
  for (std::string line; std::getline(lines, line);) {
    unsigned fraction = 0;
    unsigned long ssrc = 0;
    int lost = 0;
    if (std::sscanf(line.c_str(), "block ssrc=%lu fraction=%u lost=%d", &ssrc, &fraction, &lost) != 3) continue;
    EXPECT_LE(fraction, 40u) << line;  // 40/256: 16 %, far above the 3 % dropped
    if (lost > 0) ++reportsWithLoss;
  }
  EXPECT_EQ(decoded.find("valid=0"), std::string::npos) << decoded;
  EXPECT_GT(reportsWithLoss, 0) << decoded;
}

// H.265 on a link that loses 5 % of the video packets: damaged pictures are
// not shown and the next random-access picture brings the bars back.
TEST_F(RtspLiveTest, H265OverALossyLinkRecoversAtARandomAccessPicture) {
  Start(Mounts({H265Mount("/h265")}, {"--drop", "5"}));
  if (IsSkipped()) return;
  PlayAndExpectBars({{10, "/h265"}}, 20000);
}

// The H.265 camera's stream in DONL form: a relay in front of the camera
// announces sprop-max-don-diff and puts a decoding order number in every
// packet (RTP over TCP, type 12). The picture shows as without them.
TEST_F(RtspLiveTest, H265WithDecodingOrderNumbersThroughARelay) {
  Start(Mounts({"/h265=h265@1280x720"}));  // no audio: the relay tells the video by its payload type alone
  if (IsSkipped()) return;
  const auto log = dir_.path() / "relay.log";
  test::ChildProcess relay({"/usr/bin/python3", test::SourcePath("tests/peers/donl_relay.py").string(), "--upstream",
                            "127.0.0.1:" + std::to_string(camera_->Port()), "--seconds", "60"},
                           log);
  unsigned port = 0;
  ASSERT_TRUE(test::WaitUntil([&] { return std::sscanf(FileText(log).c_str(), "READY %u", &port) == 1; }, 10000))
      << FileText(log);
  PlayAndExpectBars({{12, "/h265"}}, kH265ShowMs, "rtsp://127.0.0.1:" + std::to_string(port));
  EXPECT_NE(FileText(log).find("DONL"), std::string::npos) << "the relay rewrote no packet: " << FileText(log);
}

// A second server implementation: VLC's RTSP output (RTP over UDP only),
// streaming an H.264 file of the bars. VLC refuses to run as root: it runs as
// "nobody", which must be able to read the file.
TEST_F(RtspLiveTest, VlcServesH264OverUdp) {
  if (!test::HaveProgram("cvlc") || !test::HaveProgram("ffmpeg")) GTEST_SKIP() << "VLC or ffmpeg is not installed";
  namespace fs = std::filesystem;
  const fs::path source = dir_.path() / "bars.mp4";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i smptebars=size=640x480:rate=25 -t 20 -c:v libx264 "
                         "-g 25 -pix_fmt yuv420p '" + source.string() + "'").c_str()),
            0);
  fs::permissions(dir_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(source, fs::perms::others_read, fs::perm_options::add);
  const uint16_t port = test::FreeTcpPort();
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"runuser", "-u", "nobody", "--"};
  const std::vector<std::string> vlc = {"cvlc", "-q", "--intf", "dummy", "--loop", source.string(), "--sout",
                                        "#rtp{sdp=rtsp://127.0.0.1:" + std::to_string(port) + "/bars}"};
  argv.insert(argv.end(), vlc.begin(), vlc.end());
  test::ChildProcess server(argv, dir_.path() / "vlc.log");
  if (!server.Started() || !test::WaitForTcpPort(port, 15000)) GTEST_SKIP() << "VLC could not start its RTSP server";
  PlayAndExpectBars({{10, "/bars"}}, 10000, "rtsp://127.0.0.1:" + std::to_string(port), {}, test::kFfmpegBarLevel);
}

}  // namespace
}  // namespace velo
