#pragma once
// A file written front to back through a buffer of our own, that always knows
// how many bytes really reached the file. When the disk fills (or a file-size
// limit is hit) the writer can then cut the file back to its last complete
// chunk and still finish it, which a stdio stream, with its opaque buffer
// state after a failed flush, does not allow.
//
// Threads: one owner at a time (the recorder's lock).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace velo {

class OutputFile {
 public:
  static constexpr size_t kBufferBytes = 256 * 1024;

  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  enum class CreateResult { kCreated, kNameTaken, kFailed };
  // Creates a new file. A name that already exists (a file, a directory or a
  // symbolic link, even a dangling one) is never opened: a recording must not
  // overwrite an earlier one or be redirected elsewhere by a link.
  CreateResult Create(const std::string& path);
  bool IsOpen() const { return file_.valid(); }

  // Appends at the end; false once any write has failed (the file stays
  // failed until closed).
  bool Append(std::span<const uint8_t> bytes);
  bool Flush();
  // Rewrites bytes that are already in the file (header fields). Flushes first.
  bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes);
  // Cuts the file to `size` bytes and continues appending there. Clears the
  // failed state, so that a finishing step can be tried again.
  bool Truncate(uint64_t size);

  bool Failed() const { return failed_; }
  // Bytes that reached the file (buffered bytes not counted).
  uint64_t WrittenBytes() const { return written_; }
  // Bytes appended so far, buffered or written.
  uint64_t AppendedBytes() const { return written_ + buffer_.size(); }

  void Close();

 private:
  bool WriteAll(const uint8_t* data, size_t size);

  platform::FileHandle file_;
  bool failed_ = false;
  uint64_t written_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace velo
