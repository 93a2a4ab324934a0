#include "record/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velo {

OutputFile::CreateResult OutputFile::Create(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return errno == EEXIST ? CreateResult::kNameTaken : CreateResult::kFailed;
  failed_ = false;
  written_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  return CreateResult::kCreated;
}

bool OutputFile::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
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
  if (fd_ < 0 || failed_) return false;
  if (buffer_.empty()) return true;
  const bool ok = WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool OutputFile::Append(std::span<const uint8_t> bytes) {
  if (fd_ < 0 || failed_) return false;
  if (bytes.size() > kBufferBytes - buffer_.size()) {
    if (!Flush()) return false;
    // Large frames go straight to the file rather than through the buffer.
    if (bytes.size() >= kBufferBytes) return WriteAll(bytes.data(), bytes.size());
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool OutputFile::Overwrite(uint64_t offset, std::span<const uint8_t> bytes) {
  if (fd_ < 0 || !Flush()) return false;
  if (offset > written_ || bytes.size() > written_ - offset) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Truncate(uint64_t size) {
  if (fd_ < 0) return false;
  if (!failed_) Flush();
  buffer_.clear();
  if (size > written_) size = written_;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) return false;
  written_ = size;
  failed_ = false;
  return true;
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  buffer_.shrink_to_fit();
}

}  // namespace velo
