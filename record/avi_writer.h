#pragma once
// Writes one AVI file: the header at open, then video and audio chunks as they
// come, and at close the index and the sizes and lengths that were unknown
// while writing. The whole index is kept in memory (432000 entries of 16
// bytes, allocated once with the writer), so a file never holds more chunks
// than that, and its RIFF size stays below 2^31.
//
// A file whose disk fills (or that hits a file-size limit) is not lost: the
// writer stops taking chunks, and Close cuts the file back to the chunks that
// reached it, as far as needed to make room for their index, and patches the
// header, so what was written stays a readable AVI.
//
// Threads: no lock of its own; the recorder calls it under its lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "record/avi_format.h"
#include "record/output_file.h"

namespace velo {

class AviWriter {
 public:
  enum Result : int32_t {
    kOk = 0,
    kIndexFull = 1,      // the file holds kAviMaxIndexEntries chunks: open the next one
    kWriteFailed = 2,    // the disk refused bytes (full, size limit): the file is done
    kRiffFull = 3,       // the chunk would take the RIFF size past 2^31 - 1: open the next one
    kNotCreated = 4,     // Open could not create the file
    kChunkTooLarge = 5,  // no file could ever hold this chunk
    kNotOpen = 6,
    kNameTaken = 7,      // Open found a file of that name and left it alone
  };

  AviWriter();
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Closes any open file, then creates `path` (which must not exist yet) and
  // writes the header part.
  Result Open(const std::string& path, const AviStreamSettings& settings);
  Result WriteVideo(std::span<const uint8_t> frame, bool key);
  Result WriteAudio(std::span<const uint8_t> chunk);
  // Appends the index, patches the header and closes. Safe to call when
  // nothing is open.
  void Close();

  bool IsOpen() const { return file_.IsOpen(); }
  // Counters of the open (or last closed) file.
  uint32_t IndexEntries() const { return entries_; }
  uint32_t AudioChunks() const { return audioChunks_; }
  uint32_t VideoChunks() const { return entries_ - audioChunks_; }
  // True when the last file ended on a write failure (some trailing chunks
  // may have been dropped to fit the index).
  bool WriteFailed() const { return writeFailed_; }

 private:
  Result WriteChunk(AviStream stream, std::span<const uint8_t> data, uint32_t flags);
  // After a write failure: cuts the file to the chunks that reached it and
  // leaves room for their index.
  void DropUnwrittenChunks(bool dropAtLeastOne);
  // Drops the last entry and its chunk from the counters.
  void DropLastEntry();
  uint64_t ChunkEnd(uint32_t entry) const;
  bool AppendIndex();
  void PatchHeader();

  OutputFile file_;
  AviStreamSettings settings_;
  std::unique_ptr<uint8_t[]> index_;  // kAviMaxIndexEntries * 16 bytes
  uint64_t moviListOffset_ = 0;
  uint32_t riffSize_ = 0;
  uint32_t moviSize_ = 0;
  uint32_t entries_ = 0;
  uint32_t audioChunks_ = 0;
  uint32_t nextChunkOffset_ = 0;  // from the "movi" fourcc
  bool writeFailed_ = false;
};

}  // namespace velo
