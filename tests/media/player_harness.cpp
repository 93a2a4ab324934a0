/*
 * Replays a coded stream into an AudioPlayer on the wall clock, frame by frame as it would arrive,
 * and then drains the player so the disk-audio file can be read. Feed paces the pushes and calls
 * Schedule every 5 ms; PlayOutAndRead waits for the output queue to empty and then destroys the
 * player before reading the file.
 */
#include "tests/media/player_harness.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/media/tone_analysis.h"

namespace velo::test {

namespace {

uint32_t MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void UseDiskAudio(const std::filesystem::path& file) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

void Feed(AudioPlayer& player, const CodedStream& stream, const FeedOptions& options) {
  if (stream.frames.empty() || stream.rate <= 0) return;
  // Arrival time of a frame in ms, taken in 64 bits before dividing: with a step of 1024 at 48000
  // Hz, frame 3 is due at 3*1024*1000/48000 = 64 ms.
  auto due = [&stream](size_t frame) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frame) * stream.timestampStep * 1000 /
                                 static_cast<uint64_t>(stream.rate));
  };
  const uint32_t end = due(stream.frames.size() - 1) + options.tailMs;
  const auto start = std::chrono::steady_clock::now();
  size_t next = 0;
  for (;;) {
    const uint32_t elapsed = MsSince(start);
    while (next < stream.frames.size() && due(next) <= elapsed) {
      player.PushFrame(stream.frames[next], options.firstTimestamp + static_cast<uint32_t>(next) * stream.timestampStep,
                       stream.format);
      ++next;
    }
    if (options.onStep) options.onStep(player, elapsed);
    player.Schedule(options.play ? options.play(elapsed) : true);
    // The check comes after the step, so the player is scheduled at least once at or past the end.
    if (elapsed >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<int16_t> PlayOutAndRead(std::unique_ptr<AudioPlayer>& player, const std::filesystem::path& file) {
  const auto start = std::chrono::steady_clock::now();
  // Bounded at 3 s so a queue that never empties cannot hang the test.
  while (player->OutputQueuedMs() > 0 && MsSince(start) < 3000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // What SDL took from the queue is still in the device's 20 ms buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The player must be gone, and with it the open device, before the file is read.
  player.reset();
  return ReadPcm(file);
}

}  // namespace velo::test
