// Writes the case tables of fuzz/cases/ as seed files, or checks that the
// committed seeds still match them:
//
//   fuzz_seed_writer write|check CORPUS_ROOT
//
// Each case becomes CORPUS_ROOT/<target>/case_<seed>, laid out as that
// target reads its input. "check" exits with 1 and names every seed that is
// missing or differs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/cases/event_part_cases.h"
#include "fuzz/cases/h265_rtp_cases.h"
#include "fuzz/cases/interleaved_cases.h"
#include "fuzz/cases/picture_header_cases.h"
#include "fuzz/cases/rtsp_cases.h"
#include "fuzz/cases/sdp_cases.h"
#include "fuzz/cases/tunnel_cases.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Seed {
  std::string target;
  std::string name;
  Bytes bytes;
};

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Prefixed(std::initializer_list<uint8_t> head, const Bytes& rest) {
  Bytes out(head);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::vector<Seed> AllSeeds() {
  using namespace velo::cases;
  std::vector<Seed> seeds;
  for (const auto& c : kSdpCases) seeds.push_back({"sdp", c.seed, FromText(c.body)});
  for (const auto& c : kSdpHostileCases) seeds.push_back({"sdp", c.seed, FromText(c.body)});
  for (const auto& c : kSdpSourceFilterCases) seeds.push_back({"sdp", c.seed, FromText(c.body)});
  // The interleaved target's first byte sets the piece size: 1 gives pieces of 5.
  for (const auto& c : kInterleavedCases) seeds.push_back({"interleaved_framing", c.seed, Prefixed({1}, c.buffer)});
  // The conversation target's first byte sets the piece size (16: 129
  // bytes), the second the transport (3, multicast, as in the table) and the
  // state.
  for (const auto& c : kRtspReplyCases) {
    const auto setup = static_cast<uint8_t>(3 | static_cast<int>(c.state) << 2);
    seeds.push_back({"rtsp_conversation", c.seed, Prefixed({16, setup}, FromText(c.reply))});
  }
  for (const auto& c : kRtspHeaderCases) {
    seeds.push_back({"rtsp_headers", c.seed, Prefixed({static_cast<uint8_t>(c.kind)}, FromText(c.value))});
  }
  for (const auto& c : kTunnelReplyCases) seeds.push_back({"tunnel_reply", c.seed, FromText(c.reply)});
  for (const auto& c : kMotionPartCases) seeds.push_back({"motion_part", c.seed, FromText(c.text)});
  for (const auto& c : kFacePartCases) seeds.push_back({"face_part", c.seed, FromText(c.text)});
  for (const auto& c : kMotionTokenCases) seeds.push_back({"motion_tokens", c.seed, FromText(c.text)});
  // The picture-header target's first byte is the kind.
  for (const auto& c : kPictureHeaderCases) {
    seeds.push_back({"picture_headers", c.seed, Prefixed({static_cast<uint8_t>(c.kind)}, FromHex(c.hex))});
  }
  // The H.265 target reads a byte n, n bytes of fmtp text, then packets each
  // behind a 16-bit length; long runs of one packet are cut to eight.
  for (const auto& c : kH265RtpCases) {
    const std::string_view fmtp = c.fmtp;
    Bytes bytes = {static_cast<uint8_t>(fmtp.size())};
    bytes.insert(bytes.end(), fmtp.begin(), fmtp.end());
    for (const auto& packet : H265CasePackets(c, 8)) {
      bytes.push_back(static_cast<uint8_t>(packet.size() >> 8));
      bytes.push_back(static_cast<uint8_t>(packet.size()));
      bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    seeds.push_back({"h265_depacketizer", c.seed, bytes});
  }
  return seeds;
}

bool ReadFile(const std::filesystem::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "write" && std::string_view(argv[1]) != "check")) {
    std::fprintf(stderr, "usage: %s write|check CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const bool write = std::string_view(argv[1]) == "write";
  const std::filesystem::path root = argv[2];
  int failures = 0;
  for (const Seed& seed : AllSeeds()) {
    const std::filesystem::path path = root / seed.target / ("case_" + seed.name);
    if (write) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++failures;
      }
      continue;
    }
    Bytes committed;
    if (!ReadFile(path, committed) || committed != seed.bytes) {
      std::fprintf(stderr, "seed %s is missing or differs from its case (run: fuzz_seed_writer write %s)\n",
                   path.c_str(), root.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
