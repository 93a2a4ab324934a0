#pragma once
// Reading a page, and the script files an HTML page names, from disk: only
// regular files (a FIFO or a device named as a page must not block the
// host), and only up to a bound (a page is not a film).
//
// Threads: any.

#include <cstddef>
#include <filesystem>
#include <string>

namespace velo::host {

// The largest page or page script read.
inline constexpr size_t kMaxPageFileBytes = 16u << 20;

// Reads the whole file into `text`; false with `error` set (a phrase: "no
// such file", "not a regular file", "larger than 16 MiB", ...) otherwise.
bool ReadPageFile(const std::filesystem::path& path, std::string* text, std::string* error);

}  // namespace velo::host
