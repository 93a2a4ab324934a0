#pragma once
// The MP4 muxer of recordings (common/mp4_muxer.h) on FFmpeg's libavformat,
// reached through the codec library's function table: fragmented MP4
// ("frag_keyframe", "empty_moov", "default_base_moof", fragments of at most
// a second), its bytes handed to the recorder's output (the file it created)
// as each fragment completes, through an I/O context of our own. Video is stored as received (libavformat turns the Annex B
// parameter sets into the track's avcC or hvcC); audio chunks (G.711 bytes or
// 16-bit PCM) are encoded to AAC-LC mono with the talk-back encoder class.
//
// Threads: one user at a time (the recorder's lock). Opening takes the
// FFmpegLock for the AAC encoder.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/aac_encoder.h"
#include "media/codec_api.h"
#include "media/ffmpeg_lock.h"
#include "common/mp4_muxer.h"

namespace velo::media {

class CodecLibrary;

class Mp4FileMuxer final : public Mp4Muxer {
 public:
  // Longest fragment, in microseconds.
  static constexpr int64_t kFragmentMicroseconds = 1000000;
  static constexpr int kIoBufferBytes = 64 * 1024;

  Mp4FileMuxer(const CodecApi& api, FFmpegLock lock);
  ~Mp4FileMuxer() override;

  bool Open(const Mp4StreamSettings& settings, Output output) override;
  bool IsOpen() const override { return format_ != nullptr; }
  bool WriteVideo(std::span<const uint8_t> frame, bool key, int64_t ms) override;
  bool WriteAudio(std::span<const uint8_t> chunk, int64_t ms) override;
  bool WriteAac(std::span<const uint8_t> adts, int64_t ms) override;
  void Close() override;

 private:
  bool AddVideoStream(const Mp4StreamSettings& settings);
  bool AddAudioStream(const Mp4StreamSettings& settings);
  bool SetExtradata(AVCodecParameters* parameters, std::span<const uint8_t> bytes);
  enum class Fill { kFilled, kNothing, kFailed };  // kNothing: no bytes, or too many for one packet
  // `time` and `duration` in units of 1/unitsPerSecond seconds.
  Fill FillPacket(AVPacket* packet, AVStream* stream, std::span<const uint8_t> bytes, bool key, int64_t time,
                  int64_t duration, int64_t unitsPerSecond);
  // Hands a filled packet to libavformat (and empties it): false once the
  // output failed; a packet libavformat refuses is only lost.
  bool SendPacket(AVPacket* packet);
  bool WritePacket(AVStream* stream, std::span<const uint8_t> bytes, bool key, int64_t time, int64_t duration,
                   int64_t unitsPerSecond);
  // Writes the held frame with its length, in the video's time base.
  bool WriteHeldVideo(int64_t duration);
  // Passes what libavformat has buffered on to the output.
  bool FlushOutput();
  // One packet from the AAC encoder, placed after the audio before it.
  bool WriteEncodedAudio(std::span<const uint8_t> packet);
  // Places the first audio on the recording's time line.
  void StartAudioAt(int64_t ms);
  static int WriteToFile(void* opaque, const uint8_t* bytes, int size);
#if LIBAVFORMAT_VERSION_MAJOR < 61
  static int WriteToFileMutable(void* opaque, uint8_t* bytes, int size) { return WriteToFile(opaque, bytes, size); }
#endif

  CodecApi api_;
  FFmpegLock lock_;
  Output output_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
  AVPacket* packet_ = nullptr;
  // The newest frame, written once the next gives its length (or at Close).
  AVPacket* heldVideo_ = nullptr;
  bool videoHeld_ = false;
  int64_t lastVideoDuration_ = 0;  // video time base
  // A recording of a single frame shows it for this long.
  static constexpr int64_t kLoneFrameMs = 40;
  AacEncoder aac_;
  int32_t audioFormat_ = 0;
  int32_t audioRate_ = 8000;
  int64_t audioStartSamples_ = -1;  // where the first chunk's audio starts
  int64_t audioSamples_ = 0;        // samples encoded into packets since
  std::vector<int16_t> pcm_;
  bool headerWritten_ = false;
  bool failed_ = false;
  bool encodedAudio_ = false;  // the encoder was fed: it is drained at the end
};

// One ADTS frame (ISO 14496-3 1.A.2): its raw AAC frame and the header's
// description of it.
struct AdtsFrame {
  std::span<const uint8_t> payload;
  int objectType = 0;  // 2 for AAC-LC
  int frequencyIndex = 0;
  int channelConfiguration = 0;
};
// The ADTS frames of `bytes`, back to back, up to the first that is not one
// (no sync word, a length shorter than its header or past the end). A frame
// of more than one raw data block is left out: it is no single packet.
std::vector<AdtsFrame> SplitAdtsFrames(std::span<const uint8_t> bytes);

// `time` in units of 1/unitsPerSecond seconds, in the stream's time base,
// rounded down; 0 for a time before the start or a base that is not one.
int64_t ToStreamUnits(int64_t time, int64_t unitsPerSecond, AVRational timeBase);

// The muxer for a recording of a session whose codec library is `codecs`;
// null when it has no libavformat.
std::unique_ptr<Mp4Muxer> MakeMp4Muxer(const CodecLibrary* codecs);

}  // namespace velo::media
