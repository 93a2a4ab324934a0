#pragma once
// What each file backend (file.cpp, file_win32.cpp) gives the part of
// platform/file.h both systems share (file_common.cpp). Inside platform/
// only.

#include <cstdio>
#include <filesystem>
#include <string>

namespace velo::platform::file_backend {

bool CloseDescriptor(int fd);

// Flushes what the system holds of the stream's file to the disk.
bool SyncToDisk(std::FILE* stream);

// Renames `temporary` over `destination` when what stands under that name
// may be replaced (nothing, a file or a link); false with errno set (EINVAL
// for a folder, a FIFO or a device).
bool MoveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& destination, bool sync);

// One entry's own rule of OthersCanChange (the entry exists); `why` says
// what is wrong.
bool EntryOpenToOthers(const std::filesystem::path& entry, std::string* why);

}  // namespace velo::platform::file_backend
