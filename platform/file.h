#pragma once
// Files in folders that other programs (or other users) may also write: a
// name there can be a symbolic link to somewhere else, a FIFO that blocks
// whoever opens it, or a device. Writing through such a name would write
// outside the folder or hang the writer, so files are never written by
// opening their name: a new file is made beside it with exclusive flags and
// renamed over the name (a rename replaces a link, never its target), and
// only regular files are read.
//
// Threads: any; nothing is shared between calls or objects.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace velo::platform {

// One open file descriptor, closed when the object goes. On Windows it is the
// C run-time's descriptor over the system's file handle.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (it can carry a
  // delayed write error).
  bool Close();

 private:
  int fd_;
};

// Opens an existing file for reading, only when it is a regular file: a FIFO
// or a device is never opened in a way that could block. Invalid with errno
// set on failure: ENOENT when nothing has the name, EINVAL when it is not a
// regular file.
FileHandle OpenRegularFileForReading(const std::filesystem::path& path);

// Creates a new file for writing (mode 0644), only when nothing has the name
// yet: an existing file, folder or link (even a dangling one) is never
// opened, followed or truncated. On Windows a name that reaches a device
// (CON, NUL, COM1, ...) is refused as well. Others may read the file while it
// is written, not write it. Invalid with errno set on failure: EEXIST when
// the name is taken, EINVAL when it names a device.
FileHandle CreateNewFile(const std::filesystem::path& path);

// Up to `size` bytes at the file's position: the count moved, or -1 with
// errno set (an interrupted call is retried).
std::ptrdiff_t ReadSome(const FileHandle& file, void* data, size_t size);
std::ptrdiff_t WriteSome(const FileHandle& file, const void* data, size_t size);

// The whole file from its position, at most `limit` bytes: false with errno
// set on a read error, and with EFBIG when there is more than `limit` (nothing
// past the limit is ever buffered, whatever size the file claims).
bool ReadWhole(const FileHandle& file, size_t limit, std::string* text);

// Writes all of `size` bytes at `offset` and leaves the file's position where
// it was. False with errno set when not all of it was written.
bool WriteAt(const FileHandle& file, uint64_t offset, const void* data, size_t size);

// Cuts (or extends) the file to `size` bytes and moves the position there.
bool ResizeFile(const FileHandle& file, uint64_t size);

// A path from the UTF-8 text the rest of the system keeps names in (pages,
// settings). Not the narrow path constructor: on Windows that reads the
// text in the ANSI code page and a name beyond ASCII would reach another
// file.
std::filesystem::path PathFromUtf8(std::string_view text);

// True when `name` stays a plain file name inside whatever folder it is
// joined to: not empty, no path separator ('/' or '\\') or NUL, neither "."
// nor "..". On Windows also none of the characters the system gives another
// meaning (: * ? " < > | and control characters, so no drive letter and no
// alternate stream), no trailing dot or space (the system would drop them
// and reach another name), and no device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, CONIN$, CONOUT$, with or without an extension, in any case).
bool IsPlainFileName(std::string_view name);

// A file written under a fresh temporary name in the destination's folder
// and put in place of the destination by Commit. Until then the destination
// is untouched; a ReplacingFile dropped without Commit leaves nothing behind.
// The new file gets mode 0644.
//
// Threads: one owner.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::filesystem::path destination);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // The temporary file, open for writing; null when it could not be made
  // (a missing or unwritable folder).
  std::FILE* Stream() const { return stream_; }

  // Flushes and closes the temporary file (synced to the disk when `sync`)
  // and renames it over the destination. False, with the destination as it
  // was and errno set, when a write failed or the destination's name is held
  // by something other than a regular file or a symbolic link (EINVAL).
  bool Commit(bool sync = false);

 private:
  void Abandon();

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
};

// True when a user other than the file's owner could change what `path`
// holds: the file (or folder) is writable by everyone or by a group other
// than the owner's private one (named as the owner, no other member), is
// owned by someone other than this process's user or the administrator
// (root), or lies in a folder for which the same holds, unless that folder
// is sticky (as /tmp is: there only a file's owner may rename or remove it).
// A missing path answers false; `why` (when given) says what is wrong.
// On Windows the same question is put to the owner and the access list: an
// owner other than this user, the administrators or the system, or an entry
// that lets anyone else write the file (or delete or rename in the folder).
bool OthersCanChange(const std::filesystem::path& path, std::string* why = nullptr);

// True when new files can be made in `folder`: it is a directory, this
// process may write and search it, and its file system is not read-only
// (on Windows: the folder's access list grants this user adding a file).
bool FolderTakesNewFiles(const std::filesystem::path& folder);

}  // namespace velo::platform
