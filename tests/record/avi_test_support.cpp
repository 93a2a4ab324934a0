/*
 * Reads a whole AVI file into memory and walks its RIFF layout in a fixed order: the RIFF header,
 * the hdrl list, the movi list, then an idx1 index that must end the file exactly. Each 16-byte
 * index entry becomes a chunk whose offset, id and size must agree with the chunk header found at
 * the current position inside movi, so index order must match file order. Helpers read
 * little-endian fields and count chunks by their stream id.
 */
#include "tests/record/avi_test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "record/avi_format.h"

namespace velo::test {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

bool TagAt(const std::vector<uint8_t>& bytes, size_t offset, const char* tag) {
  return offset + 4 <= bytes.size() && std::equal(tag, tag + 4, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Past the end it returns 0 instead of reading out of range, so a truncated file fails a later
// comparison rather than crashing.
uint32_t AviFile::U32(size_t offset) const { return offset + 4 <= bytes.size() ? LoadLe32(&bytes[offset]) : 0; }

uint32_t AviFile::VideoChunks() const {
  uint32_t n = 0;
  for (const auto& chunk : chunks) n += chunk.id == AviChunkId(AviStream::kVideo) ? 1 : 0;
  return n;
}

// Every chunk that is not video is counted as audio.
uint32_t AviFile::AudioChunks() const { return static_cast<uint32_t>(chunks.size()) - VideoChunks(); }

std::string FourCcText(uint32_t id) {
  std::string text(4, ' ');
  // Byte i comes from bits 8*i, so a fourcc loaded little-endian prints in file order.
  for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>(id >> (8 * i));
  return text;
}

std::optional<AviFile> ReadAviFile(const std::filesystem::path& path, std::string* error) {
  AviFile file;
  file.bytes = ReadWholeFile(path);
  const auto& b = file.bytes;
  // Fail yields false; the comma operator discards it and returns nullopt.
  if (!TagAt(b, 0, "RIFF") || !TagAt(b, 8, "AVI ")) return Fail(error, "no RIFF AVI header"), std::nullopt;
  if (file.U32(4) + 8 != b.size()) {
    return Fail(error, "RIFF size " + std::to_string(file.U32(4)) + " for a file of " + std::to_string(b.size())),
           std::nullopt;
  }
  if (!TagAt(b, 12, "LIST") || !TagAt(b, 20, "hdrl")) return Fail(error, "no hdrl list"), std::nullopt;
  // The hdrl size counts from offset 20, just after its size field; e.g. size 192 puts movi at
  // 212.
  const size_t movi = 20 + size_t{file.U32(16)};
  if (!TagAt(b, movi, "LIST") || !TagAt(b, movi + 8, "movi")) return Fail(error, "no movi list"), std::nullopt;
  const size_t moviEnd = movi + 8 + size_t{file.U32(movi + 4)};
  if (!TagAt(b, moviEnd, "idx1")) return Fail(error, "no idx1 after the movi list"), std::nullopt;
  // A size that is not a multiple of 16 leaves a remainder that fails the next check.
  const size_t entries = file.U32(moviEnd + 4) / 16;
  if (moviEnd + 8 + entries * 16 != b.size()) return Fail(error, "idx1 does not end the file"), std::nullopt;

  size_t at = movi + 12;
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = moviEnd + 8 + i * 16;
    AviChunk chunk;
    chunk.id = file.U32(entry);
    chunk.flags = file.U32(entry + 4);
    const size_t offset = file.U32(entry + 8);
    chunk.size = file.U32(entry + 12);
    // idx1 offsets are relative to the "movi" fourcc at movi + 8, so the first chunk at movi + 12
    // has offset 4.
    if (movi + 8 + offset != at) return Fail(error, "index entry " + std::to_string(i) + " offset"), std::nullopt;
    if (at + 8 + chunk.size > moviEnd || file.U32(at) != chunk.id || file.U32(at + 4) != chunk.size) {
      return Fail(error, "chunk " + std::to_string(i) + " disagrees with its index entry"), std::nullopt;
    }
    chunk.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      b.begin() + static_cast<std::ptrdiff_t>(at + 8 + chunk.size));
    file.chunks.push_back(std::move(chunk));
    // The size field is already padded, so the next chunk header starts right after this one's
    // data.
    at += 8 + file.chunks.back().size;
  }
  if (at != moviEnd) return Fail(error, "unindexed bytes in the movi list"), std::nullopt;
  return file;
}

}  // namespace velo::test
