#pragma once
// Drives an AudioPlayer the way the RTSP client's thread does (frames pushed
// as they would arrive, a scheduler step every few milliseconds) and reads
// back what SDL's disk audio driver played.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "media/audio_player.h"
#include "tests/media/audio_fixtures.h"

namespace velo::test {

// Points SDL's audio at the disk driver, writing what it plays to `file`.
// Takes effect at the next device open (when no other device is open).
void UseDiskAudio(const std::filesystem::path& file);

struct FeedOptions {
  // Whether to play at this many milliseconds after the first frame
  // (Schedule's switch); always by default.
  std::function<bool(uint32_t elapsedMs)> play;
  // How long to keep scheduling after the last frame arrived.
  uint32_t tailMs = 300;
  uint32_t firstTimestamp = 0x7FFFFF00;  // wraps during the stream
  // Called at every step with the elapsed milliseconds (volume changes...).
  std::function<void(AudioPlayer&, uint32_t elapsedMs)> onStep;
};

// Pushes frame i at i frame lengths after the first (by the RTP clock: the
// timestamp step over the stream's rate), with a scheduler step every 5 ms,
// until `tailMs` after the last frame. Bounded by the stream's length.
void Feed(AudioPlayer& player, const CodedStream& stream, const FeedOptions& options = {});

// Waits (at most 3 s) until the device has played what it holds, closes it
// by destroying the player, and returns the file's samples.
std::vector<int16_t> PlayOutAndRead(std::unique_ptr<AudioPlayer>& player, const std::filesystem::path& file);

}  // namespace velo::test
