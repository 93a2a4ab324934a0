// What both file backends share: the descriptor's ownership, the replacing
// file's steps, the places OthersCanChange looks at, UTF-8 names and reading
// a whole file. Each step that asks the system is the backend's
// (file_backend.h).
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/file_backend.h"

namespace velo::platform {

FileHandle::~FileHandle() {
  if (fd_ >= 0) file_backend::CloseDescriptor(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) file_backend::CloseDescriptor(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return file_backend::CloseDescriptor(fd);
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Abandon() {
  const int saved = errno;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  std::error_code ignored;
  if (!temporary_.empty()) std::filesystem::remove(temporary_, ignored);
  temporary_.clear();
  errno = saved;
}

bool ReplacingFile::Commit(bool sync) {
  if (stream_ == nullptr) {
    errno = EBADF;
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (ok && sync) ok = file_backend::SyncToDisk(stream_);
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (!ok || closed != 0 || !file_backend::MoveIntoPlace(temporary_, destination_, sync)) {
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

bool OthersCanChange(const std::filesystem::path& path, std::string* why) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return false;
  // The file itself (through any link), the folder it really lies in, and
  // the folder that holds the name as given (where a link could be swapped).
  std::vector<std::filesystem::path> checked = {real, real.parent_path()};
  const std::filesystem::path given = std::filesystem::absolute(path, error);
  if (!error && given.has_parent_path()) {
    const std::filesystem::path holder = std::filesystem::canonical(given.parent_path(), error);
    if (!error && holder != real.parent_path()) checked.push_back(holder);
  }
  for (const auto& entry : checked) {
    if (file_backend::EntryOpenToOthers(entry, why)) return true;
  }
  return false;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool ReadWhole(const FileHandle& file, size_t limit, std::string* text) {
  text->clear();
  char chunk[16 * 1024];
  for (;;) {
    const std::ptrdiff_t n = ReadSome(file, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<size_t>(n) > limit - text->size()) {
      errno = EFBIG;
      return false;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace velo::platform
