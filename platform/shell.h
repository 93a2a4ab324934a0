#pragma once
// Small services of the desktop shell and the kernel: the temporary folder, the
// computer name and the debugger output.

#include <filesystem>
#include <string>
#include <string_view>

namespace velo::platform {

// $TMPDIR when it names a folder, else /tmp.
std::filesystem::path TempFolder();

// The host name, as the RTCP CNAME and similar identities use it.
std::string ComputerName();

// One diagnostic line for whoever watches the process (stderr here). A line
// break is added when the text lacks one. Lines from several threads do not
// interleave.
void DebugOutput(std::string_view text);

}  // namespace velo::platform

namespace velo::platform {

// Opens a folder in the desktop's file manager (xdg-open), without waiting
// for it. Nothing happens without a desktop (no DISPLAY or WAYLAND_DISPLAY).
void OpenFolder(const std::filesystem::path& folder);

}  // namespace velo::platform
