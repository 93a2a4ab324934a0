/*
 * POSIX versions of the shell services: the temporary folder comes from TMPDIR or falls back to
 * /tmp, and private folders are made with mkdtemp. A process-wide flag decides whether DebugOutput
 * passes its text to ConsoleLine, which writes to stderr under one lock. OpenFolder hands the
 * folder to xdg-open through a short-lived shell.
 */
#include "platform/shell.h"

#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/sync.h"

extern char** environ;

namespace velo::platform {

std::filesystem::path TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::error_code ec;
  if (tmp != nullptr && *tmp != '\0' && std::filesystem::is_directory(tmp, ec)) return tmp;
  return "/tmp";
}

std::filesystem::path SystemRootFolder() { return "/"; }

PrivateTempFolder::PrivateTempFolder(std::string_view prefix) {
  std::string pattern = (TempFolder() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX in place; when it fails, path_ stays empty.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less keeps the final zero, so a truncated name still ends.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

namespace {

std::atomic<bool> g_diagnosticsShown{true};

}  // namespace

void ShowDiagnostics(bool shown) { g_diagnosticsShown.store(shown, std::memory_order_relaxed); }

bool DiagnosticsShown() { return g_diagnosticsShown.load(std::memory_order_relaxed); }

void ConsoleLine(std::string_view text) {
  // Whole lines, not interleaved ones, from threads that write at once.
  static LeafMutex lineLock;
  LeafMutexLock lock(lineLock);
  std::fwrite(text.data(), 1, text.size(), stderr);
  // An empty text still writes one blank line.
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void DebugOutput(std::string_view text) {
  if (DiagnosticsShown()) ConsoleLine(text);
}

void OpenFolder(const std::filesystem::path& folder) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) return;
  // A shell starts the opener in the background and exits at once, so there
  // is nothing left to reap.
  const char* argv[] = {"sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh", folder.c_str(), nullptr};
  pid_t shell = 0;
  // Only the shell is waited for, and it exits once xdg-open is in the background.
  if (::posix_spawnp(&shell, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    ::waitpid(shell, nullptr, 0);
  }
}

}  // namespace velo::platform
