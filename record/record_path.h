#pragma once
// Names of recording files. A page gives a folder and a file name; the name
// must stay a plain name inside that folder. The recorder numbers its files
// by inserting a three-digit counter in front of the extension:
// /rec/cam.avi gives /rec/cam001.avi, /rec/cam002.avi, ...
// Pure string work, no file system access.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velo {

// The folder joined with the file name (a '/' between them unless the folder
// ends with one), or nullopt for a bad name: empty, holding "..", or not a
// plain file name on this system (platform::IsPlainFileName: a path
// separator, a NUL; on Windows also a drive, a stream or a device name).
std::optional<std::string> ComposeRecordPath(std::string_view folder, std::string_view fileName);

// False for a path that is empty, ends in a separator, holds a NUL, has a
// ".." component, or ends in a name that is not a plain file name on this
// system: such a path could write outside the folder it names.
bool IsAcceptableRecordPath(std::string_view path);

struct RecordPathParts {
  std::string base;       // everything before the extension
  std::string extension;  // from the first '.' after the last separator, or empty
};
RecordPathParts SplitRecordPath(std::string_view path);

// base + the counter as at least three decimal digits + extension.
std::string NumberedRecordPath(const RecordPathParts& parts, uint32_t counter);

}  // namespace velo
