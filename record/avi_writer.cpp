/*
 * Writes one AVI file in three phases. Open writes the header and resets the counters. WriteChunk
 * appends each chunk, stores its index entry in the in-memory table and grows the RIFF and movi
 * sizes. Close appends the index and patches the header. After a disk failure, DropUnwrittenChunks
 * uses OutputFile's count of bytes that really reached the file to cut back trailing chunks until
 * they and their index fit, and Close retries the index.
 */
#include "record/avi_writer.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/file.h"

namespace velo {

namespace {

constexpr std::array<uint8_t, 4> kZeros{};

}  // namespace

// The table is sized once for the largest file and left uninitialized; only the first entries_
// entries are ever read.
AviWriter::AviWriter()
    : index_(std::make_unique_for_overwrite<uint8_t[]>(size_t{kAviMaxIndexEntries} * kAviIndexEntryBytes)) {}

AviWriter::~AviWriter() { Close(); }

AviWriter::Result AviWriter::Open(const std::string& path, const AviStreamSettings& settings) {
  Close();
  settings_ = settings;
  moviListOffset_ = AviMoviListOffset(settings.hasAudio);
  entries_ = 0;
  audioChunks_ = 0;
  // moviSize_ starts at 4 to count the movi fourcc, and nextChunkOffset_ at 4 places the first
  // chunk right behind it.
  moviSize_ = 4;
  riffSize_ = static_cast<uint32_t>(moviListOffset_ + 12);
  nextChunkOffset_ = 4;
  writeFailed_ = false;
  switch (file_.Create(path)) {
    case OutputFile::CreateResult::kCreated:
      break;
    case OutputFile::CreateResult::kNameTaken:
      // The existing file is left untouched, so the caller can try the next number.
      return kNameTaken;
    case OutputFile::CreateResult::kFailed:
      return kNotCreated;
  }
  const std::vector<uint8_t> header = BuildAviHeader(settings);
  // The header goes out at once: a disk that cannot take even that gives no
  // file at all rather than an unreadable stub.
  if (!file_.Append(header) || !file_.Flush()) {
    file_.Close();
    std::error_code ignored;
    std::filesystem::remove(platform::PathFromUtf8(path), ignored);
    return kNotCreated;
  }
  return kOk;
}

AviWriter::Result AviWriter::WriteVideo(std::span<const uint8_t> frame, bool key) {
  return WriteChunk(AviStream::kVideo, frame, key ? kAviKeyFrameFlag : 0);
}

AviWriter::Result AviWriter::WriteAudio(std::span<const uint8_t> chunk) {
  return WriteChunk(AviStream::kAudio, chunk, 0);
}

AviWriter::Result AviWriter::WriteChunk(AviStream stream, std::span<const uint8_t> data, uint32_t flags) {
  if (!file_.IsOpen()) return kNotOpen;
  if (file_.Failed()) return kWriteFailed;
  if (data.size() > AviMaxChunkPayload(settings_.hasAudio)) return kChunkTooLarge;
  if (entries_ >= kAviMaxIndexEntries) return kIndexFull;
  const uint64_t padded = AviPaddedSize(data.size());
  // riffSize_ already counts one index entry per chunk, so this check keeps room for the whole
  // index; the sum is done in 64 bits so it cannot wrap.
  if (uint64_t{riffSize_} + padded + 8 + kAviIndexEntryBytes > kAviMaxRiffSize) return kRiffFull;

  const uint32_t id = AviChunkId(stream);
  const auto size = static_cast<uint32_t>(padded);
  uint8_t header[8];
  StoreLe32(header, id);
  StoreLe32(header + 4, size);
  const size_t padding = static_cast<size_t>(padded - data.size());
  if (!file_.Append(header) || !file_.Append(data) ||
      !file_.Append(std::span<const uint8_t>(kZeros.data(), padding))) {
    // Counters and index are not advanced, so a partly written chunk is never indexed; the file
    // stays failed, so later calls stop at the Failed check.
    writeFailed_ = true;
    return kWriteFailed;
  }
  moviSize_ += size + 8;
  riffSize_ += size + 8 + kAviIndexEntryBytes;
  PutAviIndexEntry(std::span<uint8_t, kAviIndexEntryBytes>(index_.get() + size_t{entries_} * kAviIndexEntryBytes,
                                                           kAviIndexEntryBytes),
                   id, flags, nextChunkOffset_, size);
  nextChunkOffset_ += size + 8;
  ++entries_;
  if (stream == AviStream::kAudio) ++audioChunks_;
  return kOk;
}

uint64_t AviWriter::ChunkEnd(uint32_t count) const {
  // The end of the first `count` chunks, as a file offset.
  if (count == 0) return moviListOffset_ + 12;
  // Entry offsets count from the movi fourcc at moviListOffset_ + 8: a first chunk at offset 4
  // holding 100 bytes ends at moviListOffset_ + 120, and zero chunks end at moviListOffset_ + 12.
  const uint8_t* entry = index_.get() + size_t{count - 1} * kAviIndexEntryBytes;
  return moviListOffset_ + 8 + LoadLe32(entry + 8) + 8 + LoadLe32(entry + 12);
}

void AviWriter::DropLastEntry() {
  const uint8_t* entry = index_.get() + size_t{entries_ - 1} * kAviIndexEntryBytes;
  const uint32_t size = LoadLe32(entry + 12);
  if (LoadLe32(entry) == AviChunkId(AviStream::kAudio)) --audioChunks_;
  moviSize_ -= size + 8;
  riffSize_ -= size + 8 + kAviIndexEntryBytes;
  nextChunkOffset_ -= size + 8;
  --entries_;
}

void AviWriter::DropUnwrittenChunks(bool dropAtLeastOne) {
  // Keep the chunks that, with an index for them, fit in the room the file
  // reached before the disk refused more. After a failed index write, drop at
  // least one: the room seemed enough, yet the disk refused.
  const uint64_t room = file_.WrittenBytes();
  const uint32_t before = entries_;
  // Chunks fit when their end plus the 8-byte index header and one entry per chunk is within room;
  // three chunks ending at 900 need 900 + 8 + 48 = 956 bytes.
  auto fits = [&] { return ChunkEnd(entries_) + 8 + uint64_t{entries_} * kAviIndexEntryBytes <= room; };
  while (entries_ > 0 && !fits()) DropLastEntry();
  if (dropAtLeastOne && entries_ == before && entries_ > 0) DropLastEntry();
  // Truncate clears the failed state, so Close can append the index again.
  file_.Truncate(ChunkEnd(entries_));
}

bool AviWriter::AppendIndex() {
  uint8_t header[8];
  StoreLe32(header, 0x31786469);  // "idx1"
  StoreLe32(header + 4, entries_ * kAviIndexEntryBytes);
  return file_.Append(header) &&
         file_.Append(std::span<const uint8_t>(index_.get(), size_t{entries_} * kAviIndexEntryBytes)) &&
         file_.Flush();
}

void AviWriter::PatchHeader() {
  uint8_t value[4];
  auto patch = [&](uint64_t offset, uint32_t v) {
    StoreLe32(value, v);
    file_.Overwrite(offset, value);
  };
  patch(kAviRiffSizeOffset, riffSize_);
  patch(moviListOffset_ + 4, moviSize_);
  const uint32_t videoChunks = entries_ - audioChunks_;
  patch(kAviTotalFramesOffset, videoChunks);
  patch(kAviVideoLengthOffset, videoChunks);
  if (settings_.hasAudio) patch(kAviAudioLengthOffset, audioChunks_);
}

void AviWriter::Close() {
  if (!file_.IsOpen()) return;
  if (file_.Failed()) DropUnwrittenChunks(false);
  // Each retry drops at least one chunk, so this ends.
  for (uint32_t attempt = 0; !AppendIndex(); ++attempt) {
    writeFailed_ = true;
    // Once no chunks are left and the disk still refuses, the loop stops instead of retrying
    // forever.
    if (entries_ == 0 && attempt > 0) break;
    DropUnwrittenChunks(true);
  }
  PatchHeader();
  file_.Close();
}

}  // namespace velo
