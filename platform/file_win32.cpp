#include "platform/file.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <vector>

#include "platform/file_backend.h"
#include "platform/random.h"
#include "platform/win32_text.h"

namespace velo::platform {

namespace {

// The C run-time's error numbers for what the system said, so that callers
// read errno on both systems.
int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

void SetErrnoFromLastError() { errno = ErrnoFor(::GetLastError()); }

// The run-time's descriptor over `handle` (which it then owns); -1 with the
// handle closed when the run-time has no room for another.
int DescriptorFor(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

HANDLE HandleOf(const FileHandle& file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(file.get())); }

// Only a file on a disk: a name can reach a console, a printer port, a pipe
// or a serial line just as well.
bool OnDisk(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

}  // namespace

namespace file_backend {

bool CloseDescriptor(int fd) { return ::_close(fd) == 0; }

}  // namespace file_backend

FileHandle OpenRegularFileForReading(const std::filesystem::path& path) {
  // Shared for reading, writing and deleting: a reader must not stop the
  // writer that replaces the file by renaming over it.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder cannot be opened this way; it is "not a regular file".
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    errno = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EINVAL
                                                                                                   : ErrnoFor(error);
    return FileHandle();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!OnDisk(handle) || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle);
    errno = EINVAL;
    return FileHandle();
  }
  return FileHandle(DescriptorFor(handle, _O_RDONLY));
}

FileHandle CreateNewFile(const std::filesystem::path& path) {
  // CREATE_NEW fails on any name that exists, a link or a junction too,
  // without following it. What was opened is checked afterwards: a device
  // name opens the device, not a new file.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return FileHandle();
  }
  if (!OnDisk(handle)) {
    ::CloseHandle(handle);
    errno = EINVAL;
    return FileHandle();
  }
  return FileHandle(DescriptorFor(handle, _O_RDWR));
}

std::ptrdiff_t ReadSome(const FileHandle& file, void* data, size_t size) {
  const unsigned chunk = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
  return ::_read(file.get(), data, chunk);
}

std::ptrdiff_t WriteSome(const FileHandle& file, const void* data, size_t size) {
  const unsigned chunk = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
  return ::_write(file.get(), data, chunk);
}

bool WriteAt(const FileHandle& file, uint64_t offset, const void* data, size_t size) {
  // A write at an offset moves a synchronous handle's position on Windows
  // (pwrite does not): the position is put back afterwards.
  const HANDLE handle = HandleOf(file);
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    SetErrnoFromLastError();
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    OVERLAPPED at{};
    const uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    const DWORD chunk = size - done > 0x40000000 ? 0x40000000u : static_cast<DWORD>(size - done);
    DWORD written = 0;
    ok = ::WriteFile(handle, bytes + done, chunk, &written, &at) && written > 0;
    if (!ok) {
      if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_WRITE_FAULT);
      SetErrnoFromLastError();
    }
    done += written;
  }
  const int saved = errno;
  if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
    SetErrnoFromLastError();
    return false;
  }
  errno = saved;
  return ok;
}

bool ResizeFile(const FileHandle& file, uint64_t size) {
  const HANDLE handle = HandleOf(file);
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
    SetErrnoFromLastError();
    return false;
  }
  return true;
}

namespace {

bool IsDeviceName(std::string_view name) {
  // The device names hold with any extension ("nul.avi" is NUL too).
  const std::string_view stem = name.substr(0, name.find('.'));
  if (stem.size() < 3 || stem.size() > 7) return false;
  std::string upper(stem);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const auto fixed : kFixed) {
    if (upper == fixed) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name);
}

ReplacingFile::ReplacingFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  const std::filesystem::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
  // A new random name, made with CREATE_NEW so that nothing planted under
  // it is taken over; a few tries when a name happens to be in use.
  for (int attempt = 0; attempt < 8 && stream_ == nullptr; ++attempt) {
    wchar_t name[24];
    std::swprintf(name, 24, L".velo-%08x", static_cast<unsigned>(CryptoRandomU32()));
    const std::filesystem::path candidate = folder / name;
    const HANDLE handle = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      SetErrnoFromLastError();
      return;
    }
    const int fd = DescriptorFor(handle, _O_WRONLY);
    if (fd < 0) {
      ::DeleteFileW(candidate.c_str());
      return;
    }
    temporary_ = candidate;
    stream_ = ::_fdopen(fd, "wb");
    if (stream_ == nullptr) {
      ::_close(fd);
      ::DeleteFileW(candidate.c_str());
      temporary_.clear();
      return;
    }
  }
}

namespace file_backend {

bool SyncToDisk(std::FILE* stream) { return ::_commit(::_fileno(stream)) == 0; }

bool MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& destination, bool sync) {
  // Only a file or a link is replaced: a folder, or a device reached by its
  // name, is somebody else's and stays.
  const DWORD attributes = ::GetFileAttributesW(destination.c_str());
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (folder || !IsPlainFileName(win32::Narrow(destination.filename().wstring()))) {
    errno = EINVAL;
    return false;
  }
  // A rename replaces the name's entry (a link itself, never its target).
  if (!::MoveFileExW(temporary.c_str(), destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0))) {
    SetErrnoFromLastError();
    return false;
  }
  return true;
}

}  // namespace file_backend

namespace {

// A security identifier the system allocated, freed when the object goes.
struct SidDeleter {
  void operator()(void* sid) const { ::LocalFree(sid); }
};
using OwnedSid = std::unique_ptr<void, SidDeleter>;

OwnedSid WellKnown(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  OwnedSid sid(::LocalAlloc(LMEM_FIXED, size));
  if (!sid || !::CreateWellKnownSid(type, nullptr, sid.get(), &size)) return nullptr;
  return sid;
}

// This process's user, the administrators, the system and the installer
// service: whoever may change the file besides them is "another user".
class TrustedUsers {
 public:
  TrustedUsers() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::vector<uint8_t> buffer(size);
      if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const DWORD length = ::GetLengthSid(user);
        OwnedSid copy(::LocalAlloc(LMEM_FIXED, length));
        if (copy && ::CopySid(length, copy.get(), user)) sids_.push_back(std::move(copy));
      }
      ::CloseHandle(token);
    }
    for (const auto type : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
      if (OwnedSid sid = WellKnown(type)) sids_.push_back(std::move(sid));
    }
    PSID installer = nullptr;
    if (::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
      sids_.emplace_back(installer);
    }
  }

  bool Trusted(PSID sid) const {
    for (const auto& trusted : sids_) {
      if (::EqualSid(sid, trusted.get())) return true;
    }
    return false;
  }

 private:
  std::vector<OwnedSid> sids_;
};

// The rights that let their holder change what the file holds, or (for a
// folder) remove or rename what is in it, or give themselves those rights.
constexpr ACCESS_MASK kFileChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kFolderChangeRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

bool AclOpenToOthers(const std::filesystem::path& path, bool folder, const TrustedUsers& trusted, std::string* why) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, decltype(&::LocalFree)> hold(descriptor, &::LocalFree);
  auto open = [&](const char* reason) {
    if (why != nullptr) *why = win32::Narrow(path.wstring()) + reason;
    return true;
  };
  if (owner != nullptr && !trusted.Trusted(owner)) return open(" belongs to another user");
  if (dacl == nullptr) return open(" is writable by other users");  // no list: everyone may do anything
  const ACCESS_MASK harmful = folder ? kFolderChangeRights : kFileChangeRights;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries that only pass down to what is made later say nothing about
    // this one.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & harmful) != 0 && !trusted.Trusted(sid)) return open(" is writable by other users");
  }
  return false;
}

}  // namespace

namespace file_backend {

bool EntryOpenToOthers(const std::filesystem::path& entry, std::string* why) {
  static const TrustedUsers trusted;  // this process's user and the system's: fixed for its life
  std::error_code error;
  const bool folder = std::filesystem::is_directory(entry, error);
  return !error && AclOpenToOthers(entry, folder, trusted, why);
}

}  // namespace file_backend

bool FolderTakesNewFiles(const std::filesystem::path& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;

  // A read-only volume (a CD, a write-protected stick) refuses whatever its
  // folders' lists say.
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) &&
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0) {
    return false;
  }

  // The folder's access list asked on behalf of this process's user.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, decltype(&::LocalFree)> hold(descriptor, &::LocalFree);
  HANDLE process = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) return false;
  HANDLE token = nullptr;
  const bool duplicated = ::DuplicateToken(process, SecurityImpersonation, &token);
  ::CloseHandle(process);
  if (!duplicated) return false;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const BOOL checked = ::AccessCheck(descriptor, token, FILE_ADD_FILE | FILE_TRAVERSE, &mapping, &privileges,
                                     &privilegesSize, &granted, &allowed);
  ::CloseHandle(token);
  return checked && allowed;
}

}  // namespace velo::platform
