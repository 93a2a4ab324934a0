/*
 * Appends go through a buffer of up to kBufferBytes, while written_ counts only bytes the system
 * accepted. A failure stays set until Truncate or a new Create clears it.
 */
#include "record/output_file.h"

#include <cerrno>

namespace velo {

OutputFile::CreateResult OutputFile::Create(const std::string& path) {
  Close();
  file_ = platform::CreateNewFile(platform::PathFromUtf8(path));
  // An existing name reports kNameTaken so the caller can pick another number; any other error is
  // kFailed.
  if (!file_.valid()) return errno == EEXIST ? CreateResult::kNameTaken : CreateResult::kFailed;
  failed_ = false;
  written_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  return CreateResult::kCreated;
}

bool OutputFile::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const std::ptrdiff_t n = platform::WriteSome(file_, data, size);
    // A zero return also counts as failure, so the loop cannot spin forever.
    if (n <= 0) {
      // ENOSPC, EFBIG (with SIGXFSZ ignored), EIO: what did reach the file
      // stays counted in written_.
      failed_ = true;
      return false;
    }
    written_ += static_cast<uint64_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Flush() {
  if (!file_.valid() || failed_) return false;
  if (buffer_.empty()) return true;
  const bool ok = WriteAll(buffer_.data(), buffer_.size());
  // The buffer is cleared even on failure; written_ still tells how far the file got.
  buffer_.clear();
  return ok;
}

bool OutputFile::Append(std::span<const uint8_t> bytes) {
  if (!file_.valid() || failed_) return false;
  // With 200 KiB buffered, a 100 KiB append flushes first and is then buffered; a 300 KiB append
  // is written directly.
  if (bytes.size() > kBufferBytes - buffer_.size()) {
    if (!Flush()) return false;
    // Large frames go straight to the file rather than through the buffer.
    if (bytes.size() >= kBufferBytes) return WriteAll(bytes.data(), bytes.size());
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool OutputFile::Overwrite(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!file_.valid() || !Flush()) return false;
  // Only bytes already on disk may be rewritten, so the file is never lengthened here.
  if (offset > written_ || bytes.size() > written_ - offset) return false;
  if (platform::WriteAt(file_, offset, bytes.data(), bytes.size())) return true;
  failed_ = true;
  return false;
}

bool OutputFile::Truncate(uint64_t size) {
  if (!file_.valid()) return false;
  if (!failed_) Flush();
  buffer_.clear();
  // Bytes still buffered on a failed file are discarded, and the size is clamped to what reached
  // the file.
  if (size > written_) size = written_;
  if (!platform::ResizeFile(file_, size)) return false;
  written_ = size;
  failed_ = false;
  return true;
}

void OutputFile::Close() {
  if (!file_.valid()) return;
  Flush();
  file_.Close();
  buffer_.clear();
  buffer_.shrink_to_fit();
}

}  // namespace velo
