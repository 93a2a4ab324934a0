#include "platform/file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_backend.h"

namespace velo::platform {

namespace file_backend {

bool CloseDescriptor(int fd) { return ::close(fd) == 0; }

}  // namespace file_backend

FileHandle OpenRegularFileForReading(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; the
  // type is checked on what was opened, so a name swapped in between cannot
  // slip through.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return file;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return FileHandle();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return FileHandle();
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

FileHandle CreateNewFile(const std::filesystem::path& path) {
  // O_EXCL with O_CREAT fails on any existing name, a dangling link too;
  // O_NOFOLLOW says so once more for a reader of this line.
  return FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
}

std::ptrdiff_t ReadSome(const FileHandle& file, void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(file.get(), data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::ptrdiff_t WriteSome(const FileHandle& file, const void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::write(file.get(), data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool WriteAt(const FileHandle& file, uint64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(file.get(), bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ResizeFile(const FileHandle& file, uint64_t size) {
  return ::ftruncate(file.get(), static_cast<off_t>(size)) == 0 &&
         ::lseek(file.get(), static_cast<off_t>(size), SEEK_SET) >= 0;
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

ReplacingFile::ReplacingFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  const std::filesystem::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
  // A short hidden name, so that a half-written file is not taken for the
  // real one, and so that a destination name near the system's limit still
  // leaves room for it.
  std::string pattern = (folder / ".velo-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return;
  temporary_ = name.data();
  ::fchmod(fd, 0644);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

namespace file_backend {

bool SyncToDisk(std::FILE* stream) { return ::fsync(::fileno(stream)) == 0; }

bool MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& destination, bool) {
  // Only a regular file or a link is replaced: a folder, a FIFO or a device
  // under the name is somebody else's and stays.
  struct stat info {};
  if (::lstat(destination.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return ::rename(temporary.c_str(), destination.c_str()) == 0;
}

}  // namespace file_backend

namespace {

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// A user private group (the owner's primary group, named as the owner and
// with no other member listed), as systems that give every user a group of
// their own and a umask of 002 have: its write permission reaches nobody else.
bool PrivateGroupOf(gid_t group, uid_t owner) {
  std::vector<char> buffer(16 * 1024);
  passwd user {};
  passwd* foundUser = nullptr;
  if (::getpwuid_r(owner, &user, buffer.data(), buffer.size() / 2, &foundUser) != 0 || foundUser == nullptr) {
    return false;
  }
  if (user.pw_gid != group) return false;
  ::group entry {};
  ::group* foundGroup = nullptr;
  char* groupBuffer = buffer.data() + buffer.size() / 2;
  if (::getgrgid_r(group, &entry, groupBuffer, buffer.size() / 2, &foundGroup) != 0 || foundGroup == nullptr) {
    return false;
  }
  if (std::strcmp(entry.gr_name, user.pw_name) != 0) return false;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (std::strcmp(*member, user.pw_name) != 0) return false;
  }
  return true;
}

// The one entry's own rule: a trusted owner, and no write access for its
// group or for everyone (a sticky folder is allowed to be shared).
bool StatOpenToOthers(const std::filesystem::path& path, const struct stat& info, std::string* why) {
  if (!TrustedOwner(info.st_uid)) {
    if (why != nullptr) *why = path.string() + " belongs to another user";
    return true;
  }
  const bool sharedFolder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
  const bool groupWrites = (info.st_mode & S_IWGRP) != 0 && !PrivateGroupOf(info.st_gid, info.st_uid);
  if ((groupWrites || (info.st_mode & S_IWOTH) != 0) && !sharedFolder) {
    if (why != nullptr) *why = path.string() + " is writable by other users";
    return true;
  }
  return false;
}

}  // namespace

namespace file_backend {

bool EntryOpenToOthers(const std::filesystem::path& entry, std::string* why) {
  struct stat info {};
  return ::stat(entry.c_str(), &info) == 0 && StatOpenToOthers(entry, info, why);
}

}  // namespace file_backend

bool FolderTakesNewFiles(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  // The administrator passes every permission check, but not a read-only
  // mount.
  struct statvfs volume {};
  return ::statvfs(folder.c_str(), &volume) != 0 || (volume.f_flag & ST_RDONLY) == 0;
}

}  // namespace velo::platform
