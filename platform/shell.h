#pragma once
// Small services of the desktop shell and the kernel: the temporary folder, the
// computer name and the debugger output.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velo::platform {

// $TMPDIR when it names a folder, else /tmp (on Windows, GetTempPath's).
std::filesystem::path TempFolder();

// The root of the file system the system runs from ("/"; on Windows the
// system drive's root, C:\): where a folder chooser starts that was given
// no folder.
std::filesystem::path SystemRootFolder();

// A folder of this process's own in the temporary folder, made afresh under
// a new name that only its user may open (mkdtemp's mode 0700; on Windows
// the user's own temporary folder and its inherited access) and removed with
// its contents when the object goes.
// Files named inside it cannot have been placed or linked there by another
// user, unlike fixed names in the shared temporary folder. path() is empty
// when the folder could not be made.
//
// Threads: one owner; not copyable.
class PrivateTempFolder {
 public:
  explicit PrivateTempFolder(std::string_view prefix);
  ~PrivateTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The host name, as the RTCP CNAME and similar identities use it.
std::string ComputerName();

// One diagnostic line for whoever watches the process (stderr here), written
// only while diagnostics are shown; on Windows the debugger output always has
// it, and stderr, when the process has one, while they are shown. A line
// break is added when the text lacks one. Lines from several threads do not
// interleave.
void DebugOutput(std::string_view text);

// One line a person at the console must read whatever the diagnostics
// setting (a message box of a run without a desktop); written as DebugOutput
// writes.
void ConsoleLine(std::string_view text);

// Whether DebugOutput writes. Shown unless a program turns them off: a
// program that speaks to a person (velo-host) keeps its console to the lines
// that person needs and shows the diagnostics only when asked. One setting
// for the process (this library is shared by the container and the control
// it loads); set it before other threads start.
void ShowDiagnostics(bool shown);
bool DiagnosticsShown();

}  // namespace velo::platform

namespace velo::platform {

// Opens a folder in the desktop's file manager (xdg-open; on Windows the
// shell's "open" verb), without waiting for it. Nothing happens without a
// desktop (on X11 or Wayland: no DISPLAY or WAYLAND_DISPLAY).
void OpenFolder(const std::filesystem::path& folder);

}  // namespace velo::platform
