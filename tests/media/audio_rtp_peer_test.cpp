// Real RTP audio from GStreamer's payloaders, sent over loopback UDP, through
// our depacketizer and decoders: a 1 kHz tone must come out at 1 kHz and at
// the stream's rate. AAC leaves as ADTS frames and is decoded by ffmpeg,
// which checks the headers we build; G.711, G.726-32 (RFC 3551 bit order)
// and L16 are decoded by our own code.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/audio_chunk_decoder.h"
#include "net/audio_depacketizer.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

class UdpReceiver {
 public:
  UdpReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~UdpReceiver() { ::close(fd_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  uint16_t Port() const { return port_; }

  // One datagram, or empty after `timeoutMs` without one.
  std::vector<uint8_t> Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    std::vector<uint8_t> buffer(65536);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Runs the pipeline (ending in a udpsink to our port) and depacketizes what
// arrives; returns the frames handed over, back to back.
std::vector<uint8_t> ReceiveStream(const std::string& pipeline, AudioDepacketizer& depacketizer, const fs::path& log) {
  UdpReceiver receiver;
  std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
  std::string word;
  for (const char c : pipeline + " ! udpsink host=127.0.0.1 port=" + std::to_string(receiver.Port())) {
    if (c == ' ') {
      if (!word.empty()) argv.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) argv.push_back(word);
  test::ChildProcess sender(argv, log);
  std::vector<uint8_t> frames;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool any = false;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto packet = receiver.Receive(any ? 1000 : 200);
    if (packet.empty()) {
      if (any || !sender.Running()) break;
      continue;
    }
    any = true;
    if (depacketizer.OnPacket(packet) == AudioDepacketizer::kFrameReady) {
      const auto view = depacketizer.Frame().View();
      frames.insert(frames.end(), view.begin(), view.end());
      depacketizer.Frame().Clear();
    }
  }
  return frames;
}

// Frequency of the dominant tone by positive-going zero crossings, skipping
// the first 100 ms while the codec settles.
double ToneFrequency(const std::vector<int16_t>& pcm, int rate) {
  const size_t skip = static_cast<size_t>(rate) / 10;
  if (pcm.size() <= skip + static_cast<size_t>(rate) / 10) return 0;
  size_t crossings = 0;
  for (size_t i = skip + 1; i < pcm.size(); ++i) crossings += pcm[i - 1] < 0 && pcm[i] >= 0;
  return static_cast<double>(crossings) * rate / static_cast<double>(pcm.size() - skip);
}

class AudioRtpPeer : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("gst-launch-1.0")) GTEST_SKIP() << "GStreamer (gst-launch-1.0) is not installed";
  }
  test::TempDir dir_{"velo-audio-rtp"};
};

constexpr const char* kTone = "audiotestsrc num-buffers=40 samplesperbuffer=400 freq=1000 volume=0.4";

TEST_F(AudioRtpPeer, SpeechPayloadsDecodeToTheTone) {
  struct Case {
    const char* name;
    std::string pipeline;
    int32_t format;
    int rate;
  };
  const Case cases[] = {
      {"PCMU", std::string(kTone) + " ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay", 1, 8000},
      {"PCMA", std::string(kTone) + " ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay", 0, 8000},
      {"G.726-32 in RFC 3551 order",
       std::string(kTone) + " ! audio/x-raw,rate=8000,channels=1 ! avenc_g726 bitrate=32000 ! rtpg726pay force-aal2=false",
       4, 8000},
      {"L16 16 kHz", std::string(kTone) + " ! audio/x-raw,format=S16BE,rate=16000,channels=1 ! rtpL16pay", 8, 16000},
  };
  for (const auto& c : cases) {
    AudioDepacketizer depacketizer(c.format);
    const auto coded = ReceiveStream(c.pipeline, depacketizer, dir_.path() / "gst.log");
    ASSERT_FALSE(coded.empty()) << c.name << ": nothing received";
    AudioChunkDecoder decoder;
    std::vector<int16_t> pcm(coded.size() * 8);  // room for 2 bits per sample
    pcm.resize(decoder.Decode(c.format, coded, pcm));
    // 40 buffers of 400 samples were sent.
    EXPECT_GE(pcm.size(), 15000u) << c.name;
    EXPECT_NEAR(ToneFrequency(pcm, c.rate), 1000, 20) << c.name;
  }
}

TEST_F(AudioRtpPeer, AacBecomesAdtsThatFfmpegDecodes) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    int rate;
    int32_t format;
    uint16_t config;  // what the payloader announces in the SDP for mono AAC-LC
  };
  const Case cases[] = {{16000, 13, 0x1408}, {48000, 6, 0x1188}};
  for (const auto& c : cases) {
    AudioDepacketizer depacketizer(c.format);
    depacketizer.ApplyAacConfig(c.config);
    ASSERT_TRUE(depacketizer.HasAdtsTemplate());
    const std::string pipeline = "audiotestsrc num-buffers=60 samplesperbuffer=1024 freq=1000 volume=0.4 ! audio/x-raw,rate=" +
                                 std::to_string(c.rate) + ",channels=1 ! avenc_aac ! rtpmp4gpay";
    const auto adts = ReceiveStream(pipeline, depacketizer, dir_.path() / "gst.log");
    ASSERT_GT(adts.size(), 1000u) << c.rate;
    const fs::path file = dir_.path() / "stream.aac";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));

    const fs::path pcmFile = dir_.path() / "stream.pcm";
    test::ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "aac", "-i", file.string(),
                               "-f", "s16le", "-ac", "1", "-ar", std::to_string(c.rate), pcmFile.string()},
                              dir_.path() / "ffmpeg.log");
    for (int i = 0; i < 600 && ffmpeg.Running(); ++i) usleep(50000);
    std::ifstream in(pcmFile, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    // 60 frames of 1024 samples were sent (the encoder's priming aside).
    EXPECT_GE(pcm.size(), 50u * 1024) << c.rate;
    EXPECT_NEAR(ToneFrequency(pcm, c.rate), 1000, 20) << c.rate;

    // ffprobe reads the rate and channels from our ADTS headers.
    const fs::path probe = dir_.path() / "probe.txt";
    test::ChildProcess ffprobe({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0",
                                file.string()},
                               probe);
    for (int i = 0; i < 200 && ffprobe.Running(); ++i) usleep(50000);
    std::ifstream p(probe);
    const std::string text((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::to_string(c.rate) + ",1"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velo
