#include "platform/shell.h"

#include <windows.h>
// shellapi.h needs windows.h's types first.
#include <shellapi.h>

#include <atomic>
#include <cstdio>

#include "platform/random.h"
#include "platform/sync.h"
#include "platform/win32_text.h"

namespace velo::platform {

std::filesystem::path TempFolder() {
  wchar_t folder[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(folder, length));
}

std::filesystem::path SystemRootFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\");
  return std::filesystem::path(std::wstring(folder, length)).root_path();
}

// CreateDirectory fails on a name that exists, so a folder (or a link)
// another program placed under the name is never taken over; a new random
// name is tried instead, a few times.
PrivateTempFolder::PrivateTempFolder(std::string_view prefix) {
  const std::filesystem::path base = TempFolder();
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(CryptoRandomU32()));
    const std::filesystem::path candidate = base / win32::Widen(std::string(prefix) + suffix);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

std::string ComputerName() {
  wchar_t name[256] = {};
  DWORD length = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &length) || length == 0) return "localhost";
  return win32::Narrow(std::wstring_view(name, length));
}

namespace {

std::atomic<bool> g_diagnosticsShown{true};

// The line to the debugger output, and to standard error when there is one
// and `toConsole`: a console program (a test, the container started from a
// shell) shows it; a control inside a browser has no standard error.
void WriteLine(std::string_view text, bool toConsole) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  static LeafMutex lineLock;
  LeafMutexLock lock(lineLock);
  ::OutputDebugStringW(win32::Widen(line).c_str());
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (toConsole && error != nullptr && error != INVALID_HANDLE_VALUE) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void ShowDiagnostics(bool shown) { g_diagnosticsShown.store(shown, std::memory_order_relaxed); }

bool DiagnosticsShown() { return g_diagnosticsShown.load(std::memory_order_relaxed); }

void ConsoleLine(std::string_view text) { WriteLine(text, true); }

void DebugOutput(std::string_view text) { WriteLine(text, DiagnosticsShown()); }

void OpenFolder(const std::filesystem::path& folder) {
  ::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace velo::platform
