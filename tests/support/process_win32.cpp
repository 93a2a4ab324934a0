// The helpers of process.h that start programs, for the Windows test
// programs. The tests run under Wine, and the programs they use (ffmpeg and
// the like) are the host's: Wine starts a host program when asked, but gives
// no handle to wait on and no exit code. So a program is run through the
// host's shell, which writes the exit status to a file when the program has
// ended, and the run waits for that file. Paths of ours among the arguments
// are handed over as the host's paths. On Windows proper (no Wine) a program
// is started and waited for as usual.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win32_text.h"
#include "tests/support/process.h"

namespace velo::test {

namespace {

using WineUnixName = char*(CDECL*)(LPCWSTR);

// Wine's conversion of one of our paths to the host's; null on Windows.
WineUnixName UnixNameFunction() {
  static const WineUnixName convert = reinterpret_cast<WineUnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return convert;
}

// "C:\..." or "C:/..." as the host's path; anything else unchanged.
std::string HostArgument(const std::string& argument) {
  const WineUnixName convert = UnixNameFunction();
  const bool absolute = argument.size() > 2 && argument[1] == ':' && (argument[2] == '\\' || argument[2] == '/');
  if (convert == nullptr || !absolute) return argument;
  char* name = convert(platform::win32::Widen(argument).c_str());
  if (name == nullptr) return argument;
  std::string host(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return host;
}

// One argument quoted as the system's command-line parser reads it back
// (backslashes doubled only before a quote).
std::wstring Quoted(const std::string& argument) {
  const std::wstring wide = platform::win32::Widen(argument);
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : wide) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// Starts `argv`; the process handle (null when none is given back).
bool Start(const std::vector<std::string>& argv, HANDLE* process) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += Quoted(argument);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  if (info.hThread != nullptr) ::CloseHandle(info.hThread);
  *process = info.hProcess;
  return true;
}

// Windows proper: the program's own exit code (its output stays on the
// test's own).
bool RunWaited(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  HANDLE process = nullptr;
  if (!Start(argv, &process) || process == nullptr) return false;
  DWORD code = 1;
  if (::WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 1);
  } else {
    ::GetExitCodeProcess(process, &code);
  }
  ::CloseHandle(process);
  return code == 0;
}

// Under Wine: through the host's shell, the status read from its file.
bool RunOnHost(const std::vector<std::string>& argv, uint32_t timeoutMs, const std::filesystem::path& logFile) {
  TempDir folder("velo-run");
  const std::filesystem::path status = folder.path() / "status";
  // The script's own name ($0) is the status file; the log, when given,
  // follows it.
  const std::string run = logFile.empty() ? "\"$@\"" : "log=$1; shift; \"$@\" >>\"$log\" 2>&1";
  std::vector<std::string> shell = {"/bin/sh", "-c", run + "; echo $? >\"$0.part\" && mv \"$0.part\" \"$0\"",
                                    HostArgument(status.string())};
  if (!logFile.empty()) shell.push_back(HostArgument(std::filesystem::absolute(logFile).string()));
  for (const std::string& argument : argv) shell.push_back(HostArgument(argument));
  HANDLE process = nullptr;
  if (!Start(shell, &process)) return false;
  if (process != nullptr) ::CloseHandle(process);
  if (!WaitUntil([&] { return std::filesystem::exists(status); }, timeoutMs)) return false;
  return ReadFileText(status) == "0\n";
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv, uint32_t timeoutMs, const std::filesystem::path& logFile) {
  if (argv.empty()) return false;
  return UnixNameFunction() != nullptr ? RunOnHost(argv, timeoutMs, logFile) : RunWaited(argv, timeoutMs);
}

std::string HostPath(const std::filesystem::path& path) {
  return HostArgument(std::filesystem::absolute(path).string());
}

bool HaveProgram(const std::string& name) {
  if (UnixNameFunction() != nullptr) return RunOnHost({"command", "-v", name}, 10000, {});
  // Windows proper: the system's search for `name`.exe.
  wchar_t found[MAX_PATH];
  return ::SearchPathW(nullptr, platform::win32::Widen(name).c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

}  // namespace velo::test
