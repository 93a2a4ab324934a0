// Talk-back end to end: a tone captured from a file through SDL's disk audio
// driver, sent to real receivers - GStreamer's RTP depayloaders and decoders
// on the camera's fixed audio port (in a network namespace of its own), and
// lighttpd's CGI for the HTTP POST - and the received audio measured.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "media/codec_library.h"
#include "net/http/talk_upload.h"
#include "platform/message_box.h"
#include "session/camera_link.h"
#include "session/camera_site.h"
#include "session/talk_back.h"
#include "tests/media/audio_fixtures.h"
#include "tests/media/tone_analysis.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kTalkPort = 7878;
constexpr double kToneHz = 1000;

// Writes `seconds` of the tone at the capture rate, as the disk driver reads
// it (raw native 16-bit).
void WriteCaptureFile(const std::filesystem::path& file, double seconds) {
  const auto samples = test::Tone(static_cast<size_t>(seconds * media::TalkPipeline::kCaptureRate),
                                  media::TalkPipeline::kCaptureRate, kToneHz, 8000);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

void UseCaptureFile(const std::filesystem::path& file, bool fast) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
  // The output side of the disk driver is not used here; keep it in the
  // test's folder all the same.
  ::setenv("SDL_DISKAUDIOFILE", (file.parent_path() / "out.raw").c_str(), 1);
  if (fast) {
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  } else {
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
}

// Moves the calling thread (and the threads it starts) into a named network
// namespace for its lifetime, and back.
class NetworkNamespaceScope {
 public:
  explicit NetworkNamespaceScope(const std::string& name) {
    home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
  }
  ~NetworkNamespaceScope() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }
  bool Entered() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

// Waits (bounded) until `done` holds.
template <class Done>
bool WaitFor(Done done, uint32_t timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The decoded samples' steady middle: the tone at the expected rate.
void ExpectTone(const std::vector<int16_t>& pcm, int rate, double minSeconds, const std::string& what) {
  const auto spans = test::SoundSpans(pcm, rate, 20, 500, 100);
  const test::SampleSpan longest = test::Longest(spans);
  ASSERT_GE(longest.Seconds(rate), minSeconds) << what << ": " << pcm.size() << " samples";
  const auto steady = test::Slice(pcm, longest, rate, 200);
  EXPECT_NEAR(test::ToneFrequency(steady, rate), kToneHz, 15) << what;
  EXPECT_GT(test::ToneShare(steady, rate, kToneHz), 0.8) << what;
}

class TalkBackPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_ = dir_.path() / "tone.raw";
    platform::ClearRecordedMessageBoxes();
  }

  test::TempDir dir_{"velo-talk"};
  std::filesystem::path capture_;
  LiveSwitches live_;
  StreamFacts facts_;
};

struct RtpCase {
  int32_t format;
  const char* name;
  // gst-launch elements from the RTP caps to raw audio. G.726 comes in
  // RFC 3551 order (force-aal2 would take it for the AAL2 order).
  std::string caps;
  std::string decode;
  int rate;
};

// The RTP sender on the fixed talk-back port: each format decodes at the
// receiver to the captured tone at the format's rate.
TEST_F(TalkBackPeerTest, RtpToGStreamerReceiver) {
  if (!test::HaveProgram("gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
  test::NamespacePair hosts("talk");
  if (!hosts.Ready()) GTEST_SKIP() << hosts.Problem();
  media::CodecLibrary codecs;
  ASSERT_NE(codecs.aacEncoder(), nullptr);
  WriteCaptureFile(capture_, 3.0);
  UseCaptureFile(capture_, false);

  const std::string rtp = "application/x-rtp,media=audio,clock-rate=8000,";
  const RtpCase cases[] = {
      {1, "pcmu", rtp + "encoding-name=PCMU,payload=0", "rtppcmudepay ! mulawdec", 8000},
      {0, "pcma", rtp + "encoding-name=PCMA,payload=8", "rtppcmadepay ! alawdec", 8000},
      {4, "g726", rtp + "encoding-name=G726-32,payload=98", "rtpg726depay force-aal2=false ! avdec_g726 ! audioconvert", 8000},
      {11, "aac",
       rtp + "encoding-name=MPEG4-GENERIC,payload=96,mode=AAC-hbr,sizelength=13,indexlength=3,"
             "indexdeltalength=3,streamtype=5,config=(string)1588",
       "rtpmp4gdepay ! aacparse ! avdec_aac ! audioconvert", 8000},
  };
  for (const RtpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto received = dir_.path() / (std::string(c.name) + ".bin");
    std::string pipeline = "udpsrc port=" + std::to_string(kTalkPort) + " caps=\"" + c.caps + "\" ! ";
    pipeline += c.decode + " ! audio/x-raw,format=S16LE,channels=1";
    pipeline += " ! filesink buffer-mode=unbuffered sync=false location=" + received.string();
    std::vector<std::string> argv = hosts.CameraPrefix();
    argv.insert(argv.end(), {"sh", "-c", "exec gst-launch-1.0 -q " + pipeline});
    test::ChildProcess receiver(argv, dir_.path() / (std::string(c.name) + ".log"));
    ASSERT_TRUE(receiver.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the receiver binds its port

    facts_.Update([&](StreamInfo& info) {
      info.audioFormat = c.format;
      info.udpAudioPort = kTalkPort;
    });
    ConnectionSettings settings;
    settings.SetHost(hosts.CameraAddress());
    {
      NetworkNamespaceScope viewer(hosts.ViewerPrefix()[3]);
      ASSERT_TRUE(viewer.Entered());
      IPCameraAudioWaveIn talk(settings, &live_, &facts_, codecs.aacEncoder());
      talk.Start();
      ASSERT_TRUE(WaitFor([&] { return talk.Capturing(); }, 3000));
      std::this_thread::sleep_for(std::chrono::milliseconds(3300));
      talk.Stop();
      ASSERT_TRUE(WaitFor([&] { return !talk.Capturing(); }, 3000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    receiver.Kill();

    ExpectTone(test::ReadPcm(received), c.rate, 2.0, c.name);
  }
}

// Starts lighttpd with the camera's transmit CGI, which stores each POST
// body in its own numbered file under DIR/posts.
class TransmitCgi {
 public:
  explicit TransmitCgi(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir / "www/cgi-bin/audio");
    std::filesystem::create_directories(dir / "posts");
    const auto cgi = dir / "www/cgi-bin/audio/transmit.cgi";
    std::ofstream(cgi) << "#!/bin/sh\n"
                          "f=$(mktemp -p '" << (dir / "posts").string() << "' post.XXXXXX)\n"
                          "echo \"$CONTENT_LENGTH\" > \"$f.length\"\n"
                          "cat > \"$f\"\n"
                          "printf 'Content-Type: text/plain\\r\\n\\r\\nOK\\n'\n";
    std::filesystem::permissions(cgi, std::filesystem::perms::owner_all);
    // The body reaches the CGI as it arrives, not after the whole 10 MB.
    std::ofstream(dir / "extra.conf") << "server.modules += (\"mod_cgi\")\n"
                                         "server.stream-request-body = 2\n"
                                         "cgi.assign = (\".cgi\" => \"\")\n";
    port_ = test::FreeTcpPort();
    server_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"bash", test::SourcePath("tests/peers/lighttpd-auth.sh").string(), dir.string(),
                                 std::to_string(port_), "user", "pass"},
        dir / "lighttpd.log");
    ready_ = test::WaitForTcpPort(port_, 10000);
  }
  bool Ready() const { return ready_; }
  uint16_t Port() const { return port_; }
  // The bodies stored so far, oldest first. A body counts once the script has
  // written its announced length beside it: the body's file is made first,
  // so a POST just begun may have no length yet.
  std::vector<std::filesystem::path> Posts() const {
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "posts")) {
      if (entry.path().extension() == ".length") continue;
      std::error_code error;
      if (std::filesystem::file_size(entry.path().string() + ".length", error) == 0 || error) continue;
      found.emplace_back(entry.last_write_time(), entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> posts;
    for (auto& f : found) posts.push_back(f.second);
    return posts;
  }

 private:
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  bool ready_ = false;
  std::unique_ptr<test::ChildProcess> server_;
};

ConnectionSettings HttpSettings(uint16_t port) {
  ConnectionSettings settings;
  settings.SetHost("127.0.0.1");
  settings.httpAudioPort = port;
  return settings;
}

// The POST body, as the camera's CGI receives it, is µ-law of the tone.
TEST_F(TalkBackPeerTest, HttpPostIntoCgi) {
  if (!test::HaveProgram("lighttpd") && !std::filesystem::exists("/usr/sbin/lighttpd")) GTEST_SKIP();
  TransmitCgi server(dir_.path() / "cgi");
  ASSERT_TRUE(server.Ready());
  WriteCaptureFile(capture_, 3.0);
  UseCaptureFile(capture_, false);
  facts_.Update([](StreamInfo& info) { info.audioFormat = 1; });
  {
    IPCameraAudioWaveIn_HTTP talk(HttpSettings(server.Port()), &live_, &facts_, nullptr);
    talk.Start();
    ASSERT_TRUE(WaitFor([&] { return talk.Capturing(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  }
  ASSERT_TRUE(WaitFor([&] { return !server.Posts().empty(); }, 3000));
  const auto posts = server.Posts();
  ASSERT_EQ(posts.size(), 1u);
  std::ifstream length(posts[0].string() + ".length");
  uint32_t announced = 0;
  length >> announced;
  EXPECT_EQ(announced, TalkUpload::kContentLength);
  const auto pcm = dir_.path() / "post.pcm";
  const std::string decode = "ffmpeg -nostdin -v error -y -f mulaw -ar 8000 -ac 1 -i '" + posts[0].string() +
                             "' -f s16le '" + pcm.string() + "'";
  ASSERT_EQ(std::system(decode.c_str()), 0);
  ExpectTone(test::ReadPcm(pcm), 8000, 2.0, "POST body");
}

// Fed faster than real time, the stream passes the announced length: that
// body holds exactly the announced bytes and a second POST (its header
// repeated) carries on.
TEST_F(TalkBackPeerTest, HttpNextPostAfterTheAnnouncedLength) {
  if (!test::HaveProgram("lighttpd") && !std::filesystem::exists("/usr/sbin/lighttpd")) GTEST_SKIP();
  TransmitCgi server(dir_.path() / "cgi");
  ASSERT_TRUE(server.Ready());
  // L16 at 48 kHz: 2 bytes per captured sample, so 105 s of capture covers
  // the first body.
  WriteCaptureFile(capture_, 105.0);
  UseCaptureFile(capture_, true);
  facts_.Update([](StreamInfo& info) { info.audioFormat = 10; });
  {
    IPCameraAudioWaveIn_HTTP talk(HttpSettings(server.Port()), &live_, &facts_, nullptr);
    talk.Start();
    ASSERT_TRUE(WaitFor([&] { return server.Posts().size() >= 2; }, 90000));
  }
  const auto posts = server.Posts();
  ASSERT_GE(posts.size(), 2u);
  for (const auto& post : posts) {
    std::ifstream length(post.string() + ".length");
    uint32_t announced = 0;
    length >> announced;
    EXPECT_EQ(announced, TalkUpload::kContentLength) << post;
  }
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::file_size(posts[0]) >= TalkUpload::kContentLength; }, 5000));
  EXPECT_EQ(std::filesystem::file_size(posts[0]), TalkUpload::kContentLength);
  // The first body is the tone in network byte order.
  std::ifstream in(posts[0], std::ios::binary);
  std::vector<uint8_t> bytes(96000);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  EXPECT_NEAR(test::ToneFrequency(std::span<const int16_t>(pcm).subspan(4800, 24000), 48000), kToneHz, 15);
}

// The link switches talk-back on once its session has settled, and off at
// once: the camera's CGI receives the tone while it is on.
TEST_F(TalkBackPeerTest, LinkStartsTalkBackOnceTheSessionSettled) {
  if (!test::HaveProgram("lighttpd") && !std::filesystem::exists("/usr/sbin/lighttpd")) GTEST_SKIP();
  TransmitCgi server(dir_.path() / "cgi");
  ASSERT_TRUE(server.Ready());
  WriteCaptureFile(capture_, 3.0);
  UseCaptureFile(capture_, false);
  IPCameraLink link;
  link.EditActive([&](ConnectionSettings& s) { s.httpAudioPort = server.Port(); });
  // RTSP over TCP (its talk-back is the POST) to a port where nothing
  // answers: the session exists, the stream never comes.
  link.SetConnection("127.0.0.1", "/h264", test::FreeTcpPort(), 12);
  link.RequestStart();
  link.Facts().Update([](StreamInfo& info) { info.audioFormat = 1; });
  link.SetTalk(true);
  const uint32_t start = 100000;
  link.Poll(start);
  ASSERT_TRUE(link.HasSession());
  EXPECT_EQ(link.CurrentTalk(), -1);
  link.Poll(start + IPCameraLink::kTalkSettleMs - 1);
  EXPECT_EQ(link.CurrentTalk(), -1);
  link.Poll(start + IPCameraLink::kTalkSettleMs);
  EXPECT_EQ(link.CurrentTalk(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  link.SetTalk(false);
  link.Poll(start + 5000);
  EXPECT_EQ(link.CurrentTalk(), 0);
  ASSERT_TRUE(WaitFor([&] { return server.Posts().size() == 1 && std::filesystem::file_size(server.Posts()[0]) > 16000; },
                      3000));
  const auto pcm = dir_.path() / "post.pcm";
  const std::string decode = "ffmpeg -nostdin -v error -y -f mulaw -ar 8000 -ac 1 -i '" +
                             server.Posts()[0].string() + "' -f s16le '" + pcm.string() + "'";
  ASSERT_EQ(std::system(decode.c_str()), 0);
  ExpectTone(test::ReadPcm(pcm), 8000, 2.0, "POST body");
}

// Without a microphone the user is told (with the brand's own text for
// "ZEB"), and talk-back stays off.
TEST_F(TalkBackPeerTest, NoMicrophoneShowsTheMessage) {
  UseCaptureFile(dir_.path() / "missing.raw", false);
  ConnectionSettings settings;
  settings.SetHost("127.0.0.1");
  settings.brand = "ZEB";
  {
    IPCameraAudioWaveIn talk(settings, &live_, &facts_, nullptr);
    talk.Start();
    ASSERT_TRUE(WaitFor([] { return !platform::RecordedMessageBoxes().empty(); }, 3000));
    EXPECT_FALSE(talk.Capturing());
  }
  const auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kNoMicrophoneText);
  platform::ClearRecordedMessageBoxes();
  settings.brand = "";
  {
    IPCameraAudioWaveIn talk(settings, &live_, &facts_, nullptr);
    talk.Start();
    ASSERT_TRUE(WaitFor([] { return !platform::RecordedMessageBoxes().empty(); }, 3000));
  }
  const auto others = platform::RecordedMessageBoxes();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_FALSE(others[0].text.empty());
  EXPECT_NE(others[0].text, kNoMicrophoneText);
}

}  // namespace
}  // namespace velo
