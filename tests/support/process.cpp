#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/shell.h"

extern char** environ;

namespace velo::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
                           const std::vector<std::string>& environment) {
  // Matches entries that start with `name`, '=' included, so "VELO=" does not match
  // "VELO_DEBUG=1".
  const auto names = [](const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
  };
  // velo-host keeps its diagnostics to itself unless asked; the tests read
  // them, so a child shows them unless the test (or its environment) says
  // otherwise.
  std::vector<std::string> given = environment;
  if (!names(given, "VELO_DEBUG=") && std::getenv("VELO_DEBUG") == nullptr) given.push_back("VELO_DEBUG=1");
  std::vector<std::string> entries;
  // An inherited entry is dropped when a given entry has the same name, and the given entries go
  // last: inheriting PATH=/a with a given PATH=/b leaves only PATH=/b.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!names(given, entry.substr(0, entry.find('=') + 1))) entries.push_back(entry);
  }
  entries.insert(entries.end(), given.begin(), given.end());
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!logFile.empty()) {
    // Stdout is appended to the log and stderr is made a copy of it, so both streams land in one
    // file. Stdin is /dev/null, so a child never reads the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // On failure pid_ becomes -1, so Started() is false and Running(), Kill and the destructor do
  // nothing.
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // Read before reaping: a reaped child's status file is gone. The high-water
  // mark only rises, so the last look before the exit holds the peak.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peakKb_ = std::max(peakKb_, std::atol(line.c_str() + 6));
  }
  // WNOHANG keeps this a poll. Once the child is reaped, status_ holds its exit status and later
  // calls return false at once.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

std::optional<int> ChildProcess::WaitForExit(uint32_t ms) {
  const uint32_t start = platform::TickCount();
  while (Running()) {
    if (platform::TickExpired(platform::TickCount(), start, ms)) return std::nullopt;
    platform::SleepMs(10);
  }
  // A child that never started is neither running nor reaped, so it reads as -1 rather than as a
  // timeout.
  if (!reaped_) return -1;  // never started
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ChildProcess::Kill() {
  if (!Running()) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

ChildProcess::~ChildProcess() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  // SIGTERM gets up to 300 × 10 ms, about 3 s; then Kill, which does nothing if the child has
  // gone.
  for (int i = 0; i < 300 && Running(); ++i) platform::SleepMs(10);
  Kill();
}

bool WaitForTcpPort(uint16_t port, uint32_t timeoutMs) {
  const uint32_t start = platform::TickCount();
  // Each attempt uses a fresh socket, and there is at least one attempt even with a zero timeout.
  // A successful connect is a real connection, which a one-client server would use up.
  do {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    if (up) return true;
    platform::SleepMs(20);
  } while (!platform::TickExpired(platform::TickCount(), start, timeoutMs));
  return false;
}

namespace {

// Whether /proc/net/tcp or tcp6 lists a socket in LISTEN state (0A) on the port.
bool Listening(uint16_t port) {
  char wanted[8];
  // The port is matched as the last five characters of the hex local address: port 554 looks for
  // ":022A" at the end of "0100007F:022A".
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
  }
  return false;
}

}  // namespace

bool WaitForListeningPort(uint16_t port, uint32_t timeoutMs) {
  const uint32_t start = platform::TickCount();
  do {
    if (Listening(port)) return true;
    platform::SleepMs(20);
  } while (!platform::TickExpired(platform::TickCount(), start, timeoutMs));
  return false;
}

bool RunProgram(const std::vector<std::string>& argv, uint32_t timeoutMs, const std::filesystem::path& logFile) {
  if (argv.empty()) return false;
  ChildProcess child(argv, logFile);
  if (!child.Started()) return false;
  // A program still running at the limit is ended by the destructor.
  const std::optional<int> status = child.WaitForExit(timeoutMs);
  return status.has_value() && *status == 0;
}

std::string HostPath(const std::filesystem::path& path) { return path.string(); }

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Each colon-separated directory is tried with the name appended, using /usr/bin:/bin when PATH
  // is unset; the first executable match wins.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace velo::test
