/*
 * Builds real encoded clips for the decoder tests by running the ffmpeg command-line tool.
 * MakeClip encodes colour bars into the folder and reads the output back: one file per JPEG frame,
 * or one elementary stream that SplitAtPictures cuts into frames using the codec's picture test.
 * It then has ffmpeg decode the same output to raw BGR and keeps only the last picture as the
 * reference. A failed run or short output gives an empty result.
 */
#include "tests/codecs/encoded_frames.h"

#include <fstream>
#include <iterator>

#include "tests/support/process.h"

namespace velo::test {

Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsH264Picture(uint8_t nalHeader) {
  // The NAL type is the low five bits, and types 1 to 5 are the coded slice types.
  const int type = nalHeader & 0x1F;
  return type >= 1 && type <= 5;
}

// x265 puts each picture in one slice.
bool IsH265Picture(uint8_t nalHeader) {
  // The H.265 NAL type sits in bits 1 to 6 of the first header byte, and 0–9 and 16–21 are the
  // slice segment types.
  const int type = (nalHeader >> 1) & 0x3F;
  return type <= 9 || (type >= 16 && type <= 21);
}

bool IsMpeg4Picture(uint8_t startCode) { return startCode == 0xB6; }

std::vector<Bytes> SplitAtPictures(const Bytes& stream, bool (*isPicture)(uint8_t codeByte)) {
  std::vector<Bytes> frames;
  size_t frameStart = 0;
  bool lastWasPicture = false;
  // Stopping three bytes short keeps stream[i + 3], the unit's first byte, readable.
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    // A four-byte start code (00 00 00 01) belongs to the unit it opens.
    const size_t codeStart = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
    // A cut falls only before a start code that follows a picture. With SPS, PPS, slice, SPS, PPS,
    // slice, the cut lands before the second SPS, so each picture's headers travel with it. The
    // frameStart check keeps frames from being empty.
    if (lastWasPicture && codeStart > frameStart) {
      frames.emplace_back(stream.begin() + static_cast<ptrdiff_t>(frameStart),
                          stream.begin() + static_cast<ptrdiff_t>(codeStart));
      frameStart = codeStart;
    }
    lastWasPicture = isPicture(stream[i + 3]);
    // With the loop's ++i this resumes at the unit's first byte, past 00 00 01.
    i += 2;
  }
  // Bytes after the last cut form the final frame, and a stream without start codes is one frame.
  // An empty stream yields none.
  if (frameStart < stream.size()) {
    frames.emplace_back(stream.begin() + static_cast<ptrdiff_t>(frameStart), stream.end());
  }
  return frames;
}

std::optional<EncodedClip> MakeClip(const std::filesystem::path& folder, Codec codec, int width, int height,
                                    int frameCount) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string source = "smptebars=size=" + size + ":rate=25";
  std::vector<std::string> encode = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source,
                                     "-frames:v", std::to_string(frameCount)};
  std::filesystem::path encoded;
  switch (codec) {
    case Codec::kJpeg:
      // The %03d pattern makes the image2 muxer number the files from 1, which the loop below
      // rebuilds name by name.
      encoded = folder / ("bars-" + size + "-%03d.jpg");
      encode.insert(encode.end(), {"-c:v", "mjpeg", "-q:v", "2", "-f", "image2", encoded.string()});
      break;
    case Codec::kH264:
      encoded = folder / ("bars-" + size + ".h264");
      encode.insert(encode.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0",
                                   "-g", "25", "-f", "h264", encoded.string()});
      break;
    case Codec::kH265:
      encoded = folder / ("bars-" + size + ".hevc");
      encode.insert(encode.end(), {"-c:v", "libx265", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-x265-params",
                                   "bframes=0:keyint=25:log-level=none", "-f", "hevc", encoded.string()});
      break;
    case Codec::kMpeg4:
      encoded = folder / ("bars-" + size + ".m4v");
      encode.insert(encode.end(), {"-c:v", "mpeg4", "-q:v", "2", "-bf", "0", "-f", "m4v", encoded.string()});
      break;
    case Codec::kNone:
      return std::nullopt;
  }
  if (!RunProgram(encode, 60000)) return std::nullopt;

  EncodedClip clip;
  clip.width = width;
  clip.height = height;
  std::filesystem::path last;
  if (codec == Codec::kJpeg) {
    for (int i = 1; i <= frameCount; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "bars-%s-%03d.jpg", size.c_str(), i);
      last = folder / name;
      clip.frames.push_back(ReadFileBytes(last));
    }
  } else {
    last = encoded;
    clip.frames = SplitAtPictures(ReadFileBytes(encoded), codec == Codec::kH264   ? IsH264Picture
                                                          : codec == Codec::kH265 ? IsH265Picture
                                                                                  : IsMpeg4Picture);
  }
  // ffmpeg decodes the whole stream, or only the last JPEG, so the reference's final picture
  // matches the clip's last frame.
  const auto reference = folder / ("reference-" + size + ".bgr");
  if (!RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", last.string(), "-f", "rawvideo", "-pix_fmt",
                   "bgr24", reference.string()},
                  60000)) {
    return std::nullopt;
  }
  const Bytes all = ReadFileBytes(reference);
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  // At 320 × 240, frameBytes is 230400, and a shorter decode leaves no reference.
  if (all.size() < frameBytes || clip.frames.empty()) return std::nullopt;
  clip.referenceBgr.assign(all.end() - static_cast<ptrdiff_t>(frameBytes), all.end());
  return clip;
}

}  // namespace velo::test
