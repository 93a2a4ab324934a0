#include "record/record_path.h"

#include <cstdio>

#include "platform/file.h"

namespace velo {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::optional<std::string> ComposeRecordPath(std::string_view folder, std::string_view fileName) {
  // Any "..", not only the whole name: the rule pages have always been held
  // to, whatever the system makes of such a name.
  if (!platform::IsPlainFileName(fileName) || fileName.find("..") != std::string_view::npos) return std::nullopt;
  std::string path(folder);
  if (path.empty() || !IsSeparator(path.back())) path += '/';
  path += fileName;
  return path;
}

bool IsAcceptableRecordPath(std::string_view path) {
  if (path.empty() || IsSeparator(path.back()) || path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return false;
    // The file's own name is held to the system's rule for names: on
    // Windows no device, stream or drive-relative name.
    if (end == path.size() && !platform::IsPlainFileName(component)) return false;
    start = end + 1;
  }
  return true;
}

RecordPathParts SplitRecordPath(std::string_view path) {
  const size_t lastSeparator = path.find_last_of("/\\");
  const size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  const size_t dot = path.find('.', nameStart);
  if (dot == std::string_view::npos) return {std::string(path), {}};
  return {std::string(path.substr(0, dot)), std::string(path.substr(dot))};
}

std::string NumberedRecordPath(const RecordPathParts& parts, uint32_t counter) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u", counter);
  return parts.base + digits + parts.extension;
}

}  // namespace velo
