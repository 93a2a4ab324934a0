// Hostile cameras against velo-host: a scripted camera on loopback answers a
// page's Play with endless heads, absurd lengths, garbage, floods, trickles,
// silence and challenges without end; others answer within the protocols in
// ways a client must be ready for (interim 1xx answers to the command channel,
// interleaved channels of the server's choosing, a tunnel opened by an
// HTTP/1.1 answer). For each case the page keeps calling the control and
// reading the window while the attack runs and must end on time; velo-host's
// peak memory must stay under the case's bound (each bound sits well below
// what the camera sends, so a buffer that kept it all would cross it); and the
// client must do what its protocol says at the fault: end the attempt, stay on
// the stream, or show the next good picture.
//
// All cases run at once, each with its own camera and velo-host, so that the
// suite lasts about as long as its longest case.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "tests/hostile/scripted_camera.h"
#include "tests/host/host_run.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

using Script = ScriptedCamera::Script;

// Floods are paced so that all cases together fit a small machine; a few
// seconds of one still carry far more than any bound below. velo-host itself
// peaks at about 32 MiB, so the 64 MiB bounds leave room for its own buffers
// (a 16 MiB part, a 4 MiB access unit) but not for a flood kept whole.
constexpr size_t kFloodRate = 24u << 20;
constexpr int kAttackMs = 6000;
// Long enough for the 10 s silence limit to act before the page stops.
constexpr int kSilenceMs = 13000;
constexpr uint32_t kPictureColour = 0x306030;

// How the client must leave the fault.
enum class Outcome {
  kEndsAttempt,     // closes every connection before the page's Stop
  kStaysOnStream,   // keeps the connection until the page's Stop
  kShowsPicture,    // shows the good picture that follows the fault
  kGoesOnToPlay,    // takes what it can of the description and asks to PLAY,
                    // echoing none of the oversized values
  kRefusesStream,   // tells the page it cannot show the stream
                    // (LINK_OUTCOME "unsupported-stream") and decodes nothing
};

// A case's `type` for the page's own CGI requests (SendHttpRequest) instead
// of a stream: they go to port 80, so the camera listens inside a network
// namespace of the test's, where velo-host runs too.
constexpr int kCommandChannel = -1;

struct HostileCase {
  const char* name;
  int type;                  // the stream type given to Play: 2 MJPEG, 12 RTSP over TCP, 14 RTSP over HTTP;
                             // or kCommandChannel
  Script script;
  Outcome outcome;
  long peakMb;               // bound on velo-host's peak resident memory
  int durationMs = kAttackMs;
  size_t maxConnections = 2; // connection attempts allowed within the case
  bool credentials = false;  // the page sets USER and PASS
  size_t maxRequests = 8;    // requests allowed on one connection
  std::vector<std::string> prints = {};  // lines the page must print (command channel results)
};

// --- camera pieces ---

const std::string kMjpegHead =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";

std::string PartHead(const std::string& length) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + length + "\r\n\r\n";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for the client's request, then runs `attack` on the connection.
Script AfterRequest(std::function<void(CameraConnection&)> attack) {
  return [attack](CameraConnection& c) {
    if (!c.ReadHead(5000).empty()) attack(c);
  };
}

Script SendThenFlood(std::string first, std::string unit) {
  return AfterRequest([first, unit](CameraConnection& c) {
    if (c.Send(first)) c.Flood(unit, kAttackMs, kFloodRate);
  });
}

// Answers every request (and the retry with credentials) with a challenge;
// `stale`: each with a new nonce, calling the previous one stale.
Script ChallengeForever(const std::string& protocol, size_t nonceBytes, bool stale = false) {
  return [protocol, nonceBytes, stale](CameraConnection& c) {
    for (int i = 0; i < 8; ++i) {
      const std::string head = c.ReadHead(5000);
      if (head.empty()) return;
      const std::string cseq = HeaderValue(head, "CSeq");
      const std::string nonce = std::string(nonceBytes, 'n') + (stale ? std::to_string(i) : "");
      c.Send(protocol + " 401 Unauthorized\r\n" + (cseq.empty() ? "" : "CSeq: " + cseq + "\r\n") +
             "WWW-Authenticate: Digest realm=\"cam\", nonce=\"" + nonce + "\", qop=\"auth\"" +
             (stale && i > 0 ? ", stale=true" : "") + "\r\nContent-Length: 0\r\n\r\n");
    }
  };
}

// What a well-behaved RTSP server answers: the description, SETUP replies
// naming interleaved channels (`channels`, one value per SETUP in order),
// and the session.
struct RtspServer {
  std::string sdp;
  std::string session = "4242";
  std::vector<std::string> channels = {"0-1", "2-3"};
  int setups = 0;

  // The reply to a request head (and its body, already read).
  std::string Reply(const std::string& head) {
    const std::string method = head.substr(0, head.find(' '));
    const size_t urlAt = method.size() + 1;
    const std::string url = head.substr(urlAt, head.find(' ', urlAt) - urlAt);
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + HeaderValue(head, "CSeq") + "\r\n";
    if (method == "DESCRIBE") {
      reply += "Content-Base: " + url + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
               std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    } else if (method == "SETUP") {
      const size_t at = static_cast<size_t>(setups++);
      reply += "Transport: RTP/AVP/TCP;unicast;interleaved=" + (at < channels.size() ? channels[at] : "0-1") +
               "\r\nSession: " + session + "\r\n\r\n";
    } else {
      reply += "Session: " + session + "\r\n\r\n";
    }
    return reply;
  }
};

// A well-behaved RTSP server up to PLAY (interleaved channels 0-1 for the
// first SETUP, 2-3 for the second, unless `channels` names others), then
// `media`.
Script RtspUntilPlay(std::string sdp, std::function<void(CameraConnection&)> media,
                     std::string session = "4242", std::vector<std::string> channels = {"0-1", "2-3"}) {
  return [sdp, media, session, channels](CameraConnection& c) {
    RtspServer server{sdp, session, channels};
    for (int i = 0; i < 8; ++i) {
      const std::string head = c.ReadHead(5000);
      if (head.empty()) return;
      const std::string length = HeaderValue(head, "Content-Length");
      if (!length.empty()) c.ReadBody(std::strtoul(length.c_str(), nullptr, 10), 2000);
      if (!c.Send(server.Reply(head))) return;
      if (head.rfind("PLAY", 0) == 0) {
        media(c);
        return;
      }
    }
  };
}

// Standard Base64 as the tunnel's POST carries it: requests one after the
// other, each with its own '=' fill. Decodes every whole group of four.
std::string DecodeBase64Groups(std::string& pending) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t at = 0;
  for (; at + 4 <= pending.size(); at += 4) {
    uint32_t bits = 0;
    int bytes = 3;
    for (size_t i = 0; i < 4; ++i) {
      const char ch = pending[at + i];
      const size_t value = kAlphabet.find(ch);
      if (ch == '=') --bytes;
      bits = bits << 6 | static_cast<uint32_t>(value == std::string::npos ? 0 : value);
    }
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((bits >> (16 - 8 * i)) & 0xFF);
  }
  pending.erase(0, at);
  return out;
}

// RTSP over HTTP up to PLAY: the GET connection is answered with `getReply`
// and then carries the RTSP replies and the media; the POST connection's
// Base64 requests are decoded and handed to it. The two connections are
// served on two threads; they meet in the shared queue.
Script TunnelUntilPlay(std::string getReply, std::string sdp, std::function<void(CameraConnection&)> media,
                       std::vector<std::string> channels = {"0-1", "2-3"}) {
  struct Requests {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> heads;
  };
  auto requests = std::make_shared<Requests>();
  return [=](CameraConnection& c) {
    const std::string head = c.ReadHead(5000);
    if (head.rfind("POST", 0) == 0) {
      std::string base64;
      std::string text;
      for (int i = 0; i < 200 && !c.Closed(); ++i) {
        base64 += c.ReadBody(64 * 1024, 50);
        text += DecodeBase64Groups(base64);
        for (size_t end; (end = text.find("\r\n\r\n")) != std::string::npos;) {
          std::lock_guard<std::mutex> hold(requests->lock);
          requests->heads.push_back(text.substr(0, end + 4));
          text.erase(0, end + 4);
          requests->ready.notify_all();
        }
      }
      return;
    }
    if (head.rfind("GET", 0) != 0 || !c.Send(getReply)) return;
    RtspServer server{sdp, "4242", channels};
    for (int i = 0; i < 8; ++i) {
      std::unique_lock<std::mutex> hold(requests->lock);
      if (!requests->ready.wait_for(hold, std::chrono::seconds(5), [&] { return !requests->heads.empty(); })) return;
      const std::string request = requests->heads.front();
      requests->heads.pop_front();
      hold.unlock();
      if (!c.Send(server.Reply(request))) return;
      if (request.rfind("PLAY", 0) == 0) {
        media(c);
        return;
      }
    }
  };
}

const std::string kSdpStart =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=hostile\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n";
const std::string kVideoMedia =
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\na=control:track1\r\n";

std::string ThousandMedia() {
  std::string sdp = kSdpStart + kVideoMedia;
  for (int i = 2; i <= 1000; ++i) {
    sdp += (i % 2 ? "m=video 0 RTP/AVP 96\r\n" : "m=audio 0 RTP/AVP 0\r\n");
    sdp += "a=control:track" + std::to_string(i) + "\r\n";
  }
  return sdp;
}

std::string HugeParameterSets() {
  const std::string set(6000, 'Z');
  return kSdpStart + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;"
         "profile-level-id=" + std::string(3000, '4') + ";sprop-parameter-sets=" + set + "," + set +
         "\r\na=control:track1\r\n";
}

// An H.264 access unit in Annex B form as '$'-framed RTP on channel 0 (RFC
// 6184): NAL units of up to 1400 bytes in packets of their own, larger ones
// in FU-A fragments, the marker on the last packet. `sequence` numbers on.
std::string InterleavedAccessUnit(const std::string& annexB, uint16_t& sequence, uint32_t timestamp) {
  std::vector<std::string> nals;
  for (size_t at = annexB.find(std::string("\0\0\1", 3)); at != std::string::npos;) {
    const size_t begin = at + 3;
    at = annexB.find(std::string("\0\0\1", 3), begin);
    std::string nal = annexB.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
    while (!nal.empty() && nal.back() == '\0') nal.pop_back();
    if (!nal.empty()) nals.push_back(nal);
  }
  std::vector<std::string> payloads;
  for (const std::string& nal : nals) {
    if (nal.size() <= 1400) {
      payloads.push_back(nal);
      continue;
    }
    const char indicator = static_cast<char>((nal[0] & 0x60) | 28);
    for (size_t at = 1; at < nal.size(); at += 1400) {
      const bool first = at == 1;
      const bool last = at + 1400 >= nal.size();
      const char header = static_cast<char>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1F));
      payloads.push_back(std::string{indicator, header} + nal.substr(at, 1400));
    }
  }
  std::string out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const uint16_t seq = sequence++;
    const size_t size = 12 + payloads[i].size();
    std::string packet = {'$', '\0', static_cast<char>(size >> 8), static_cast<char>(size & 0xff),
                          '\x80', static_cast<char>(96 | (i + 1 == payloads.size() ? 0x80 : 0)),
                          static_cast<char>(seq >> 8), static_cast<char>(seq & 0xff),
                          static_cast<char>(timestamp >> 24), static_cast<char>(timestamp >> 16),
                          static_cast<char>(timestamp >> 8), static_cast<char>(timestamp),
                          '\x42', '\x42', '\x42', '\x42'};
    out += packet + payloads[i];
  }
  return out;
}

// The first NAL unit of `type` in an Annex B stream, without its start code.
std::string FirstNal(const std::string& annexB, int type) {
  for (size_t at = annexB.find(std::string("\0\0\1", 3)); at != std::string::npos;) {
    const size_t begin = at + 3;
    at = annexB.find(std::string("\0\0\1", 3), begin);
    if (begin < annexB.size() && (annexB[begin] & 0x1F) == type) {
      std::string nal = annexB.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
      while (!nal.empty() && nal.back() == '\0') nal.pop_back();
      return nal;
    }
  }
  return {};
}

// '$'-framed RTP on channel 0: an H.264 FU-A whose end never comes (no end
// bit, no marker), numbered on.
std::function<std::string()> EndlessFuA() {
  auto sequence = std::make_shared<uint16_t>(0);
  return [sequence] {
    std::string packet(4 + 12 + 2 + 1400, '\x11');
    const uint16_t seq = (*sequence)++;
    const uint16_t size = static_cast<uint16_t>(packet.size() - 4);
    packet[0] = '$';
    packet[1] = 0;
    packet[2] = static_cast<char>(size >> 8);
    packet[3] = static_cast<char>(size & 0xff);
    packet[4] = '\x80';
    packet[5] = 96;  // no marker
    packet[6] = static_cast<char>(seq >> 8);
    packet[7] = static_cast<char>(seq & 0xff);
    std::fill(packet.begin() + 8, packet.begin() + 12, '\0');  // timestamp 0: one picture
    packet[12] = packet[13] = packet[14] = packet[15] = '\x42';  // SSRC
    packet[16] = '\x7c';                         // FU-A
    packet[17] = seq == 0 ? '\x85' : '\x05';     // start once, then middles of an IDR slice
    return packet;
  };
}

// Bytes no framing makes sense of, '$' frames on channels nobody set up, a
// frame announcing more than it brings.
std::string InterleavedGarbage() {
  std::string unit;
  for (int i = 0; i < 997; ++i) unit += static_cast<char>((i * 131 + 7) & 0xff);
  unit += std::string("$\x07\xff\xff", 4) + std::string(65535, '\x55');
  unit += std::string("$\xfe\x00\x10", 4) + std::string(16, '\x01');
  unit += std::string("$\x01\x00\x04", 4) + std::string("\x81\xc9\x00\x00", 4);
  return unit;
}

// The NAL units of an H.264 Annex B stream (start codes 00 00 01 and
// 00 00 00 01 taken off).
std::vector<std::string> NalUnits(const std::string& annexB) {
  std::vector<std::string> units;
  size_t start = std::string::npos;
  for (size_t at = 0; at + 3 <= annexB.size(); ++at) {
    if (annexB[at] != 0 || annexB[at + 1] != 0 || annexB[at + 2] != 1) continue;
    if (start != std::string::npos) {
      size_t end = at;
      while (end > start && annexB[end - 1] == 0) --end;  // a four-byte start code's leading zero
      units.push_back(annexB.substr(start, end - start));
    }
    start = at + 3;
    at += 2;
  }
  if (start != std::string::npos && start < annexB.size()) units.push_back(annexB.substr(start));
  return units;
}

std::string InterleavedFrame(uint8_t channel, const std::string& payload) {
  return std::string{'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xff)} +
         payload;
}

// An RTCP sender report (PT 200) of SSRC 0x42424242, 28 bytes.
std::string SenderReport() {
  std::string report = {'\x80', '\xc8', 0, 6, '\x42', '\x42', '\x42', '\x42'};
  report.append(20, '\x01');
  return report;
}

// After PLAY: a sender report on `rtcp`, and the client's receiver report
// must come back on that same channel (the one the SETUP reply named) before
// the pictures follow: the access unit `nals` five times a second on `rtp`,
// one single-NAL-unit RTP packet per unit.
std::function<void(CameraConnection&)> ShowPictures(std::vector<std::string> nals, uint8_t rtp, uint8_t rtcp) {
  return [nals, rtp, rtcp](CameraConnection& c) {
    if (!c.Send(InterleavedFrame(rtcp, SenderReport()))) return;
    const std::string answer = c.ReadBody(4 + 52, 5000);
    if (answer.size() != 56 || answer[0] != '$' || static_cast<uint8_t>(answer[1]) != rtcp) return;
    uint16_t sequence = 0;
    for (uint32_t timestamp = 0; timestamp < 50 * 18000; timestamp += 18000) {
      std::string frames;
      for (size_t i = 0; i < nals.size(); ++i) {
        const uint16_t seq = sequence++;
        std::string packet = {'\x80', static_cast<char>(i + 1 == nals.size() ? 0x80 | 96 : 96),
                              static_cast<char>(seq >> 8), static_cast<char>(seq & 0xff),
                              static_cast<char>(timestamp >> 24), static_cast<char>(timestamp >> 16),
                              static_cast<char>(timestamp >> 8), static_cast<char>(timestamp),
                              '\x42', '\x42', '\x42', '\x42'};
        frames += InterleavedFrame(rtp, packet + nals[i]);
      }
      if (!c.Send(frames) || c.WaitClosed(200)) return;
    }
  };
}

// Answers each CGI request with interim answers first (a 100 Continue in a
// read of its own, then 102 and 103 right before the final answer), then
// "answer to PATH".
Script InterimAnswersFirst() {
  return [](CameraConnection& c) {
    for (int i = 0; i < 4; ++i) {
      const std::string head = c.ReadHead(8000);
      if (head.empty()) return;
      const std::string path = head.substr(4, head.find(' ', 4) - 4);
      const std::string body = "answer to " + path + "\n";
      if (!c.Send("HTTP/1.1 100 Continue\r\n\r\n")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!c.Send("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body)) {
        return;
      }
    }
  };
}

// What the cases send that ffmpeg makes: a good picture, and pictures of
// 16384x4096 (past 8192 a side) as a JPEG and as an H.264 stream. Empty when
// ffmpeg is missing; the cases that need one are left out then.
struct Fixtures {
  std::string jpeg;
  // The RTSP cases' good picture: the NAL units of an H.264 access unit (SEI,
  // SPS, PPS, IDR) of the same flat colour.
  std::vector<std::string> picture;
  std::string hugeJpeg;
  std::string hugeH264;
};

// A camera whose pictures are 16384x4096, announced in the description's
// parameter sets and again in-band in front of every picture, sent once a
// second while the attack runs.
Script HugeH264Camera(const std::string& stream) {
  const auto bytes = [](const std::string& nal) {
    return std::span(reinterpret_cast<const uint8_t*>(nal.data()), nal.size());
  };
  const std::string sdp = kSdpStart + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                          "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" +
                          Base64Encode(bytes(FirstNal(stream, 7))) + "," + Base64Encode(bytes(FirstNal(stream, 8))) +
                          "\r\na=control:track1\r\n";
  return RtspUntilPlay(sdp, [stream](CameraConnection& c) {
    uint16_t sequence = 0;
    for (int i = 0; i < kAttackMs / 1000; ++i) {
      if (!c.Send(InterleavedAccessUnit(stream, sequence, static_cast<uint32_t>(i) * 90000))) return;
      if (c.WaitClosed(1000)) return;
    }
  });
}

std::vector<HostileCase> Cases(const Fixtures& fixtures) {
  const std::string& jpeg = fixtures.jpeg;
  const std::vector<std::string>& picture = fixtures.picture;
  const std::string rtspOk = "RTSP/1.0 200 OK\r\nCSeq: 0\r\n";
  const auto mjpegPart = [&](const std::string& length) {
    return SendThenFlood(kMjpegHead + PartHead(length), std::string(64 * 1024, '\0'));
  };
  std::vector<HostileCase> cases = {
      // MJPEG over HTTP.
      {"mjpeg endless header line", 2, SendThenFlood("HTTP/1.0 200 OK\r\nX-Junk: ", std::string(4096, 'a')),
       Outcome::kEndsAttempt, 64},
      {"mjpeg endless headers", 2, SendThenFlood("HTTP/1.0 200 OK\r\n", "X-Junk: more\r\n"),
       Outcome::kEndsAttempt, 64},
      {"mjpeg part of 3 GiB", 2, mjpegPart("3221225472"), Outcome::kStaysOnStream, 64},
      // A part that cannot be read is skipped and the stream goes on.
      {"mjpeg part length past 64 bits", 2, mjpegPart("99999999999999999999999"), Outcome::kStaysOnStream, 64},
      {"mjpeg negative part length", 2, mjpegPart("-100"), Outcome::kStaysOnStream, 64},
      // 40 MiB is past what a part may hold: skipped unbuffered, and the
      // pictures behind it are shown.
      {"mjpeg part past the limit, then good pictures", 2,
       AfterRequest([jpeg](CameraConnection& c) {
         if (!c.Send(kMjpegHead + PartHead(std::to_string(40 << 20)))) return;
         const std::string block(64 * 1024, '\0');
         for (int sent = 0; sent < 640; ++sent) {
           if (!c.Send(block)) return;
         }
         for (int i = 0; i < 40 && c.Send("\r\n" + PartHead(std::to_string(jpeg.size())) + jpeg); ++i) {
           c.WaitClosed(100);
         }
       }),
       Outcome::kShowsPicture, 64, 8000},
      {"mjpeg pictures of 16384x4096", 2,
       AfterRequest([hugeJpeg = fixtures.hugeJpeg](CameraConnection& c) {
         if (!c.Send(kMjpegHead)) return;
         for (int i = 0; i < kAttackMs / 500 && c.Send(PartHead(std::to_string(hugeJpeg.size())) + hugeJpeg + "\r\n");
              ++i) {
           if (c.WaitClosed(500)) return;
         }
       }),
       Outcome::kRefusesStream, 64},
      {"mjpeg body without parts", 2, SendThenFlood(kMjpegHead, std::string(4096, 'x')),
       Outcome::kStaysOnStream, 64},
      {"mjpeg one byte a second", 2, AfterRequest([](CameraConnection& c) { c.Trickle(kMjpegHead, 1000); }),
       Outcome::kStaysOnStream, 64, 8000},
      {"mjpeg chunk size overflow", 2,
       SendThenFlood("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\nFFFFFFFFFFFFFFFFFFFFFFFF\r\n",
                     std::string(4096, 'c')),
       Outcome::kEndsAttempt, 64},
      {"mjpeg endless chunk size line", 2,
       SendThenFlood("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n",
                     std::string(4096, '1')),
       Outcome::kEndsAttempt, 64},
      {"mjpeg 401 on every request", 2, ChallengeForever("HTTP/1.1", 16), Outcome::kEndsAttempt, 64, kAttackMs, 2,
       true, 2},
      // The first answer, then a bounded number of answers to stale nonces.
      {"mjpeg stale nonce on every answer", 2, ChallengeForever("HTTP/1.1", 16, true), Outcome::kEndsAttempt, 64,
       kAttackMs, 2, true, 5},
      {"mjpeg 10 KB nonce", 2, ChallengeForever("HTTP/1.1", 10 * 1024), Outcome::kEndsAttempt, 64, kAttackMs, 2,
       true, 2},
      {"mjpeg accepts and never answers", 2, [](CameraConnection& c) { c.WaitClosed(kSilenceMs + 5000); },
       Outcome::kEndsAttempt, 64, kSilenceMs, 1},

      // RTSP over TCP.
      {"rtsp endless header line", 12, SendThenFlood(rtspOk + "X-Junk: ", std::string(4096, 'a')),
       Outcome::kEndsAttempt, 64, kAttackMs, 1},
      {"rtsp endless headers", 12, SendThenFlood(rtspOk, "X-Junk: more\r\n"), Outcome::kEndsAttempt, 64,
       kAttackMs, 1},
      {"rtsp description of 2^64 bytes", 12,
       SendThenFlood(rtspOk + "Content-Type: application/sdp\r\nContent-Length: 18446744073709551616\r\n\r\n",
                     std::string(4096, 'v')),
       Outcome::kEndsAttempt, 64, kAttackMs, 1},
      {"rtsp description of 2 GiB", 12,
       SendThenFlood(rtspOk + "Content-Type: application/sdp\r\nContent-Length: 2147483648\r\n\r\n",
                     std::string(4096, 'v')),
       Outcome::kEndsAttempt, 64, kAttackMs, 1},
      {"rtsp negative description length", 12,
       SendThenFlood(rtspOk + "Content-Type: application/sdp\r\nContent-Length: -5\r\n\r\n", std::string(4096, 'v')),
       Outcome::kEndsAttempt, 64, kAttackMs, 1},
      {"rtsp 401 on every request", 12, ChallengeForever("RTSP/1.0", 16), Outcome::kEndsAttempt, 64, kAttackMs, 1,
       true, 2},
      {"rtsp stale nonce on every answer", 12, ChallengeForever("RTSP/1.0", 16, true), Outcome::kEndsAttempt, 64,
       kAttackMs, 1, true, 5},
      {"rtsp 10 KB nonce", 12, ChallengeForever("RTSP/1.0", 10 * 1024), Outcome::kEndsAttempt, 64, kAttackMs, 1,
       true, 2},
      {"rtsp accepts and never answers", 12, [](CameraConnection& c) { c.WaitClosed(kSilenceMs + 5000); },
       Outcome::kEndsAttempt, 64, kSilenceMs, 1},
      {"rtsp one byte a second", 12,
       AfterRequest([rtspOk](CameraConnection& c) { c.Trickle(rtspOk + "Content-Length: 0\r\n", 1000); }),
       Outcome::kStaysOnStream, 64, 8000, 1},
      {"rtsp thousand media", 12, RtspUntilPlay(ThousandMedia(), [](CameraConnection& c) { c.WaitClosed(8000); }),
       Outcome::kGoesOnToPlay, 64, kAttackMs, 1},
      // Decoding one of these pictures alone would take about 100 MiB, the
      // window's conversion of it twice that: the size is refused from the
      // parameter sets before anything is decoded, and the page is told.
      {"rtsp parameter sets of 16384x4096 pictures", 12, HugeH264Camera(fixtures.hugeH264),
       Outcome::kRefusesStream, 64, kAttackMs, 1},
      {"rtsp huge parameter sets", 12,
       RtspUntilPlay(HugeParameterSets(), [](CameraConnection& c) { c.WaitClosed(8000); }), Outcome::kGoesOnToPlay,
       64, kAttackMs, 1},
      {"rtsp description of 300 KB", 12,
       RtspUntilPlay(kSdpStart + kVideoMedia + std::string(300 * 1024, 'a') + "\r\n",
                     [](CameraConnection& c) { c.WaitClosed(8000); }),
       Outcome::kEndsAttempt, 64, kAttackMs, 1},
      // The identifier is refused, so the requests go on without one (a
      // real camera then refuses them in turn).
      {"rtsp session id of 10 KB", 12,
       RtspUntilPlay(kSdpStart + kVideoMedia, [](CameraConnection& c) { c.WaitClosed(8000); },
                     std::string(10 * 1024, 's')),
       Outcome::kGoesOnToPlay, 64, kAttackMs, 1},
      {"rtsp interleaved garbage and unknown channels", 12,
       RtspUntilPlay(kSdpStart + kVideoMedia,
                     [](CameraConnection& c) { c.Flood(InterleavedGarbage(), kAttackMs, kFloodRate); }),
       Outcome::kStaysOnStream, 64, kAttackMs, 1},
      {"rtsp FU-A that never ends", 12,
       RtspUntilPlay(kSdpStart + kVideoMedia,
                     [](CameraConnection& c) { c.FloodWith(EndlessFuA(), kAttackMs, kFloodRate); }),
       Outcome::kStaysOnStream, 64, kAttackMs, 1},

      // RTSP over HTTP: the tunnel's GET is the one attacked; its POST waits.
      // A tunnel that does not open ends the attempt as "no data", which
      // the client retries after its 5 to 9 s pause: two attempts of a GET
      // and a POST each fit the case, a storm of them does not.
      {"tunnel GET refused, then endless bytes", 14,
       [](CameraConnection& c) {
         const std::string head = c.ReadHead(5000);
         if (head.rfind("GET", 0) != 0) return;
         if (c.Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n")) {
           c.Flood(std::string(4096, 'z'), kAttackMs, kFloodRate);
         }
       },
       Outcome::kEndsAttempt, 64, kAttackMs, 4},
      {"tunnel GET head never ends", 14,
       [](CameraConnection& c) {
         const std::string head = c.ReadHead(5000);
         if (head.rfind("GET", 0) != 0) return;
         if (c.Send("HTTP/1.0 200 OK\r\n")) c.Flood("X-Junk: more\r\n", kAttackMs, kFloodRate);
       },
       Outcome::kEndsAttempt, 64, kAttackMs, 4},
      {"tunnel GET one byte a second", 14,
       [](CameraConnection& c) {
         const std::string head = c.ReadHead(5000);
         if (head.rfind("GET", 0) == 0) c.Trickle("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n", 1000);
       },
       Outcome::kStaysOnStream, 64, 8000, 2},
  };

  // Within the protocols, but not what the client expected to meet.
  const std::string sdpWithAudio = kSdpStart +
                                   "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                   "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n"
                                   "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n";
  const std::string http11Tunnel =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nCache-Control: no-store\r\n\r\n";
  const std::vector<HostileCase> withinProtocol = {
      // The command channel: interim answers are passed over, so each
      // request gets its own final answer and the kept connection stays in
      // step; a camera that sends nothing but interim answers is cut off
      // after a bounded number of them.
      {"command channel 1xx before each answer", kCommandChannel, InterimAnswersFirst(), Outcome::kStaysOnStream, 64,
       2000, 1, false, 4,
       {"first status=200 body=answer to /cgi-bin/first.cgi", "second status=200 body=answer to /cgi-bin/second.cgi"}},
      {"command channel endless 1xx", kCommandChannel, SendThenFlood("", "HTTP/1.1 102 Processing\r\n\r\n"),
       Outcome::kEndsAttempt, 64, 2000, 2, false, 1, {"first status=-3 body=", "second status=-3 body="}},
      // The MJPEG client reads interim answers with the same bound.
      {"mjpeg endless 1xx", 2, SendThenFlood("", "HTTP/1.1 100 Continue\r\n\r\n"), Outcome::kEndsAttempt, 64},
      // RTSP over TCP and HTTP: the SETUP replies name channels of the
      // server's choosing (RFC 2326 12.39), or the tunnel's GET is answered
      // in HTTP/1.1; the picture must show.
      {"rtsp interleaved channels named by the server", 12,
       RtspUntilPlay(sdpWithAudio, ShowPictures(picture, 6, 7), "4242", {"6-7", "8-9"}), Outcome::kShowsPicture, 64,
       kAttackMs, 1},
      {"tunnel GET answered HTTP/1.1 200", 14, TunnelUntilPlay(http11Tunnel, sdpWithAudio, ShowPictures(picture, 0, 1)),
       Outcome::kShowsPicture, 64, kAttackMs, 2},
      {"tunnel interleaved channels named by the server", 14,
       TunnelUntilPlay("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n", sdpWithAudio,
                       ShowPictures(picture, 6, 7), {"6-7", "8-9"}),
       Outcome::kShowsPicture, 64, kAttackMs, 2},
  };
  for (const HostileCase& c : withinProtocol) {
    if (c.outcome == Outcome::kShowsPicture && picture.empty()) continue;
    cases.push_back(c);
  }
  return cases;
}

// The page: Play, then while the attack runs, call the control and read the
// window every 200 ms; then Stop and show that the window still answers.
// The command channel's page sends two CGI requests first, each waited for
// (bounded) and printed with its status and the answer's body.
std::string Page(const HostileCase& c, const std::string& address, uint16_t port) {
  std::string page = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n";
  if (c.credentials) page += "cam.SetAttrStr('USER', 'viewer');\ncam.SetAttrStr('PASS', 'secret');\n";
  if (c.type == kCommandChannel) {
    page += "function send(tag) {\n"
            "  cam.SendHttpRequest('" + address + "', '/cgi-bin/' + tag + '.cgi', '', '', 5000);\n"
            "  var s = 0;\n"
            "  for (var i = 0; i < 150 && s === 0; i++) { sleep(50); s = cam.GetHttpReqStatus(); }\n"
            "  var r = {}; cam.GetHTTPResponse(r);\n"
            "  var at = r.value.indexOf('answer to');\n"
            "  print(tag + ' status=' + s + ' body=' + (at < 0 ? '' : r.value.substr(at).replace(/\\n/g, '')));\n"
            "}\n"
            "send('first');\nsend('second');\n";
  } else {
    const std::string url = (c.type == 2 ? "http://" : "rtsp://") + address + ":" + std::to_string(port) +
                            (c.type == 2 ? "/" : "/stream");
    page += "if (cam.Play('" + url + "', " + std::to_string(c.type) + ") !== 0) exit(2);\n";
  }
  page += "var worst = 0, last = Date.now(), shown = false;\n";
  page += "for (var i = 0; i < " + std::to_string(c.durationMs / 200) + "; i++) {\n"
          "  sleep(200);\n"
          "  var now = Date.now(); worst = Math.max(worst, now - last); last = now;\n"
          "  if (cam.GetAttrStr('VIEWER_VERSION') === '') exit(3);\n"
          "  var p = host.pixel(160, 120);\n"
          "  if (Math.abs(((p >> 8) & 255) - " + std::to_string((kPictureColour >> 8) & 255) +
          ") < 16 && Math.abs((p & 255) - " + std::to_string(kPictureColour & 255) + ") < 16) shown = true;\n"
          "}\n"
          "print('worst gap ' + worst + ' ms; picture ' + (shown ? 'shown' : 'not shown') + '; last pixel ' + p);\n"
          "print('outcome ' + cam.GetAttrStr('LINK_OUTCOME'));\n"
          "print('stop at ' + Date.now());\n"
          "cam.Stop();\nsleep(300);\nhost.pixel(1, 1);\nprint('stopped');\n";
  return page;
}

struct CaseResult {
  HostRun run;
  std::vector<ConnectionRecord> log;
};

// `place`: where the camera listens (the command channel's cases: port 80
// inside the test's network namespace, where velo-host then runs too).
CaseResult RunCase(const HostileCase& c, const std::filesystem::path& dir, const CameraPlace& place) {
  CaseResult result;
  ScriptedCamera camera(c.script, c.maxConnections + 2, place);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "page.js") << Page(c, place.address, camera.Port());
  const int limit = c.durationMs / 1000 + 20;
  std::vector<std::string> argv;
  if (!place.netns.empty()) argv = {"ip", "netns", "exec", place.netns};
  argv.insert(argv.end(), {VELO_HOST_EXE, "--headless", "--size", "320x240", "--timeout", std::to_string(limit),
                           (dir / "page.js").string()});
  result.run = RunProgram(argv, VELO_BUILD_REGISTRY, dir, limit + 10);
  result.log = camera.Log();
  return result;
}

std::string Describe(const CaseResult& r) {
  std::string text = r.run.output + "\nconnections:";
  for (const ConnectionRecord& record : r.log) {
    text += "\n  closed after " + std::to_string(record.closedAfter) + " s, " + std::to_string(record.bytesSent) +
            " bytes sent; requests:";
    for (const std::string& head : record.heads) text += " [" + head.substr(0, head.find("\r\n")) + "]";
  }
  return text;
}

TEST(HostileCameraTest, VeloHostStaysResponsiveBoundedAndEndsAsItShould) {
  TempDir dir("velo-hostile");
  Fixtures fixtures;
  if (HaveProgram("ffmpeg")) {
    const auto make = [&](const std::string& name, const std::string& size, const std::string& encoder) {
      const std::string command = "ffmpeg -v error -f lavfi -i color=c=0x306030:size=" + size + " -frames:v 1 " +
                                  encoder + " -y '" + (dir.path() / name).string() + "'";
      return std::system(command.c_str()) == 0 ? ReadFile(dir.path() / name) : std::string();
    };
    // Above the 1000 bytes a JPEG needs to be decoded at all: a flat picture
    // of 640x480 is about 2 KB.
    fixtures.jpeg = make("good.jpg", "640x480", "-q:v 2");
    // About 400 KB: within what the window decodes of a JPEG.
    fixtures.hugeJpeg = make("huge.jpg", "16384x4096", "-q:v 31");
    fixtures.hugeH264 = make("huge.h264", "16384x4096", "-c:v libx264 -preset ultrafast -f h264");
    fixtures.picture = NalUnits(make("good.h264", "320x240", "-c:v libx264 -pix_fmt yuv420p -qp 10 -f h264"));
  }
  std::vector<HostileCase> cases = Cases(fixtures);
  // VELO_HOSTILE_CASE=text runs only the cases whose name holds the text.
  if (const char* only = std::getenv("VELO_HOSTILE_CASE")) {
    std::erase_if(cases, [only](const HostileCase& c) { return std::string(c.name).find(only) == std::string::npos; });
  }
  if (fixtures.jpeg.empty()) {
    std::erase_if(cases, [](const HostileCase& c) { return c.outcome == Outcome::kShowsPicture; });
  }
  if (fixtures.hugeJpeg.empty() || fixtures.hugeH264.empty()) {
    std::erase_if(cases, [](const HostileCase& c) { return c.outcome == Outcome::kRefusesStream; });
  }
  // The command channel's cases share one network namespace, each camera on
  // an address of its own there.
  std::unique_ptr<NamespacePair> hosts;
  if (std::any_of(cases.begin(), cases.end(), [](const HostileCase& c) { return c.type == kCommandChannel; })) {
    hosts = std::make_unique<NamespacePair>("hostile");
    if (!hosts->Ready()) {
      std::printf("command channel cases skipped: %s\n", hosts->Problem().c_str());
      std::erase_if(cases, [](const HostileCase& c) { return c.type == kCommandChannel; });
    }
  }
  std::vector<CameraPlace> places(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].type != kCommandChannel) continue;
    places[i] = {hosts->CameraPrefix().back(), "127.0.0." + std::to_string(10 + i), 80};
  }
  std::vector<CaseResult> results(cases.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] { results[i] = RunCase(cases[i], dir.path() / ("case" + std::to_string(i)), places[i]); });
  }
  for (std::thread& t : runs) t.join();

  for (size_t i = 0; i < cases.size(); ++i) {
    const HostileCase& c = cases[i];
    const CaseResult& r = results[i];
    SCOPED_TRACE(c.name);
    // The wall clock, as the page read it, just before its Stop.
    const size_t stopAt = r.run.output.find("stop at ");
    const int64_t stopMs = stopAt == std::string::npos ? 0 : std::atoll(r.run.output.c_str() + stopAt + 8);
    const size_t gapAt = r.run.output.find("worst gap ");
    const int gapMs = gapAt == std::string::npos ? -1 : std::atoi(r.run.output.c_str() + gapAt + 10);
    size_t sent = 0;
    for (const ConnectionRecord& record : r.log) sent += record.bytesSent;
    std::printf("%-48s peak %3ld MiB (bound %ld), %zu connection(s), %6.1f MiB sent, worst gap %d ms\n", c.name,
                r.run.peakMemoryKb / 1024, c.peakMb, r.log.size(), static_cast<double>(sent) / (1 << 20), gapMs);
    EXPECT_EQ(r.run.status, 0) << Describe(r);
    EXPECT_NE(r.run.output.find("stopped"), std::string::npos) << Describe(r);
    ASSERT_GT(stopMs, 0) << Describe(r);
    // The page's 200 ms sleeps pump the window; a gap of seconds between them
    // means the window's thread was held up by the attack.
    EXPECT_GE(gapMs, 0) << Describe(r);
    EXPECT_LT(gapMs, 5000) << Describe(r);
    EXPECT_GT(r.run.peakMemoryKb, 0);
    EXPECT_LT(r.run.peakMemoryKb, c.peakMb * 1024) << Describe(r);
    ASSERT_FALSE(r.log.empty()) << "the client never connected\n" << Describe(r);
    EXPECT_LE(r.log.size(), c.maxConnections) << Describe(r);
    for (const ConnectionRecord& record : r.log) EXPECT_LE(record.heads.size(), c.maxRequests) << Describe(r);
    for (const std::string& line : c.prints) EXPECT_NE(r.run.output.find(line), std::string::npos) << line << "\n" << Describe(r);
    switch (c.outcome) {
      case Outcome::kEndsAttempt:
        for (const ConnectionRecord& record : r.log) {
          EXPECT_GE(record.closedAtMs, 0) << Describe(r);
          EXPECT_LT(record.closedAtMs, stopMs) << "the attempt should end before the page stops\n" << Describe(r);
        }
        break;
      case Outcome::kStaysOnStream:
        EXPECT_TRUE(r.log[0].closedAtMs < 0 || r.log[0].closedAtMs >= stopMs)
            << "the client should stay until the page stops\n" << Describe(r);
        break;
      case Outcome::kShowsPicture:
        EXPECT_NE(r.run.output.find("picture shown"), std::string::npos) << Describe(r);
        break;
      case Outcome::kRefusesStream:
        EXPECT_NE(r.run.output.find("outcome unsupported-stream"), std::string::npos) << Describe(r);
        EXPECT_NE(r.run.output.find("picture not shown"), std::string::npos) << Describe(r);
        break;
      case Outcome::kGoesOnToPlay: {
        const auto& heads = r.log[0].heads;
        EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [](const std::string& h) { return h.rfind("PLAY", 0) == 0; }))
            << Describe(r);
        for (const std::string& head : heads) EXPECT_LT(head.size(), 1024u) << head.substr(0, 200);
        break;
      }
    }
  }
}

// The instrument the bounds rest on: a child that briefly holds 100 MiB shows
// at least that as its peak.
TEST(HostileCameraTest, PeakMemoryOfAChildIsSeen) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  ChildProcess child({"python3", "-c", "import time; held = bytearray(100 << 20); time.sleep(0.5)"});
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.WaitForExit(30000), 0);
  EXPECT_GE(child.PeakMemoryKb(), 100 * 1024);
}

}  // namespace
}  // namespace velo::test
