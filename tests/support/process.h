#pragma once
// Test helpers: child processes for real peers, free ports, the waits (the
// loopback listener and temporary folders are in loopback.h and temp_dir.h).
// WaitUntil, FinishesWithin, SourcePath and ReadFileText are on both systems
// (process_portable.cpp); the child processes and the port probes are POSIX
// (the Windows suites get their peers from ctest: named_peer.h).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace velo::test {

// A child process that lives as long as the object: terminated (then killed,
// if it lingers) on destruction. Output goes to `logFile` when given;
// `environment` entries ("NAME=value") replace or add to the inherited ones;
// VELO_DEBUG=1 (velo-host's diagnostics shown) is added unless one of them,
// or the inherited environment, names VELO_DEBUG.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile = {},
                        const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // False once the child has exited.
  bool Running();
  // Waits up to `ms` for the child to end: its exit code (-1 when a signal
  // ended it), or nothing while it still runs.
  std::optional<int> WaitForExit(uint32_t ms);
  // Ends the child at once (SIGKILL) and reaps it.
  void Kill();
  // The child's peak resident memory (VmHWM) in KiB, as last seen by
  // Running() or WaitForExit() while it ran; 0 before the first look.
  long PeakMemoryKb() const { return peakKb_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  long peakKb_ = 0;
};

// True once something accepts connections on 127.0.0.1:port.
bool WaitForTcpPort(uint16_t port, uint32_t timeoutMs);
// True once a socket listens on the port, found without connecting to it (for
// servers that serve one client and exit, like ffmpeg's -listen 1).
bool WaitForListeningPort(uint16_t port, uint32_t timeoutMs);
// Polls `done` every 5 ms until it holds (true) or `timeoutMs` have passed
// (false).
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);
// Runs `work` on a thread of its own and waits up to `timeoutMs` for it to
// finish (true). A call that blocks instead fails its test without hanging the
// suite: `release` is called to end the block (say, by opening the other end
// of a FIFO), the thread is joined, and the answer is false.
bool FinishesWithin(const std::function<void()>& work, uint32_t timeoutMs, const std::function<void()>& release);
// True when `name` is an executable on PATH.
bool HaveProgram(const std::string& name);
// Runs a program to completion, at most `timeoutMs`; true when it exited 0.
// Its output and errors go to `logFile` when one is given.
bool RunProgram(const std::vector<std::string>& argv, uint32_t timeoutMs, const std::filesystem::path& logFile = {});
// A file of the source tree.
std::filesystem::path SourcePath(const std::string& relative);
// A file of ours as the host's programs name it, for an argument that holds
// it within a longer word ("location=..."): under Wine the host's own file
// name, elsewhere the path as it is.
std::string HostPath(const std::filesystem::path& path);
// A file's bytes ("" when it cannot be read).
std::string ReadFileText(const std::filesystem::path& path);

}  // namespace velo::test
