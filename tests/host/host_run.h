#pragma once
// Runs velo-host (or any program) as a child with its own registry and a
// bounded wait, and hands back its exit status and everything it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace velo::test {

struct HostRun {
  int status = -1;     // the exit status; -1 when it had to be killed or did not start
  double seconds = 0;  // how long it ran
  std::string output;  // stdout and stderr together
  long peakMemoryKb = 0;  // the child's peak resident memory (VmHWM) while it ran
};

// `registry` becomes VELO_REGISTRY for the child and `display` its DISPLAY
// (none when empty: the child runs headless); `dir` holds its output.
HostRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& registry,
                   const std::filesystem::path& dir, int limitSeconds = 60, const std::string& display = {});

// velo-host with these arguments.
HostRun RunHost(const std::vector<std::string>& args, const std::filesystem::path& registry,
                const std::filesystem::path& dir, int limitSeconds = 60, const std::string& display = {});

// Writes `source` as dir/name and runs it headless with a time-out.
HostRun RunPage(const std::string& source, const std::filesystem::path& registry, const std::filesystem::path& dir,
                const std::vector<std::string>& extraArgs = {}, const std::string& name = "page.js");

}  // namespace velo::test
