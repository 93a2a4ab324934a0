// Arbitrary arrivals and requests, as a camera and a page could produce them:
// frames of any content and size, audio chunks, start and stop requests and
// ticks that jump or run backwards. Whatever happens, every file the recorder
// leaves behind is a whole AVI: its RIFF size matches the file and the index
// closes it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "record/avi_format.h"
#include "record/avi_recorder.h"

namespace {

// The scratch folder of this run, removed when the fuzzer exits.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velo-avi-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The codec a Configure step asks for: two recordable ones and one that is
// refused.
constexpr velo::VideoCodec kCodecs[3] = {velo::VideoCodec::kJpeg, velo::VideoCodec::kH264, velo::VideoCodec::kMpeg4};

const std::filesystem::path& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

void CheckWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 12 || velo::LoadLe32(bytes.data() + 4) + 8u != bytes.size()) __builtin_trap();
  const size_t movi = 20 + size_t{velo::LoadLe32(bytes.data() + 16)};
  if (movi + 12 > bytes.size()) __builtin_trap();
  const size_t moviEnd = movi + 8 + velo::LoadLe32(bytes.data() + movi + 4);
  if (moviEnd + 8 > bytes.size()) __builtin_trap();
  if (moviEnd + 8 + velo::LoadLe32(bytes.data() + moviEnd + 4) != bytes.size()) __builtin_trap();
}

// Reads the input front to back; past its end every value is 0.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Done() const { return at_ >= bytes_.size(); }
  uint32_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  uint32_t Word() { return Byte() | Byte() << 8; }
  std::span<const uint8_t> Take(size_t n) {
    n = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
    const auto part = bytes_.subspan(std::min(at_, bytes_.size()), n);
    at_ += n;
    return part;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = (Folder() / "f.avi").string();
  std::filesystem::remove(Folder() / "f001.avi");
  std::filesystem::remove(Folder() / "f002.avi");
  uint32_t now = 0xFFFFF000u;  // close to the wrap of the tick
  {
    velo::AviRecorder recorder([&now] { return now; });
    Reader in({data, size});
    for (int step = 0; step < 256 && !in.Done(); ++step) {
      const uint32_t op = in.Byte();
      switch (op % 6) {
        case 0:
          recorder.Configure(path, kCodecs[in.Byte() % 3], static_cast<int32_t>(in.Word() * 8),
                             static_cast<int32_t>(in.Word()), static_cast<int32_t>(in.Word()),
                             static_cast<int32_t>(in.Byte() % 16), (op & 0x80) != 0);
          break;
        case 1:
        case 2:
          now += (op & 0x40) != 0 ? in.Word() * 50 : in.Byte();
          recorder.AddVideoFrame(in.Take(in.Byte()));
          break;
        case 3:
          recorder.AddAudio(in.Take(in.Byte()));
          break;
        case 4:
          recorder.RequestStop();
          break;
        case 5:
          if ((op & 0x80) != 0) now -= in.Word();
          recorder.ApplyStopRequest();
          break;
      }
    }
  }
  for (const char* name : {"f001.avi", "f002.avi"}) {
    if (std::filesystem::exists(Folder() / name)) CheckWhole(Folder() / name);
  }
  return 0;
}
