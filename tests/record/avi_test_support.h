#pragma once
// Helpers for the recording tests: a reader of the AVI files we write (checks
// the RIFF structure while reading). Running ffmpeg's programs is in
// ffmpeg_tools.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velo::test {

struct AviChunk {
  uint32_t id = 0;  // little-endian fourcc, as in the file
  uint32_t flags = 0;
  uint32_t size = 0;  // the size field (padded)
  std::vector<uint8_t> data;
};

struct AviFile {
  std::vector<uint8_t> bytes;  // the whole file
  std::vector<AviChunk> chunks;  // from the index, in file order, data read at each entry's offset
  uint32_t U32(size_t offset) const;
  uint32_t VideoChunks() const;
  uint32_t AudioChunks() const;
};

// Reads and cross-checks a file: the RIFF size matches the file, the "movi"
// list holds exactly the indexed chunks, every index entry points at a chunk
// header with the same id and size. nullopt (with `error`) when any check fails.
std::optional<AviFile> ReadAviFile(const std::filesystem::path& path, std::string* error = nullptr);

std::string FourCcText(uint32_t id);

}  // namespace velo::test
