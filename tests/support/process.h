#pragma once
// Test helpers: child processes for real peers, free ports, temporary folders.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velo::test {

// A child process that lives as long as the object: terminated (then killed,
// if it lingers) on destruction. Output goes to `logFile` when given.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // False once the child has exited.
  bool Running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A temporary folder removed with its contents on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "velo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t FreeTcpPort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForTcpPort(uint16_t port, uint32_t timeoutMs);
// True once a socket listens on the port, found without connecting to it (for
// servers that serve one client and exit, like ffmpeg's -listen 1).
bool WaitForListeningPort(uint16_t port, uint32_t timeoutMs);
// True when `name` is an executable on PATH.
bool HaveProgram(const std::string& name);
// A file of the source tree.
std::filesystem::path SourcePath(const std::string& relative);

}  // namespace velo::test
