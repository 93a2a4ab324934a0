#include "tests/host/host_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velo::test {

HostRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& registry,
                   const std::filesystem::path& dir, int limitSeconds, const std::string& display) {
  HostRun run;
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("VELO_REGISTRY=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0) environment.push_back(entry);
  }
  environment.push_back("VELO_REGISTRY=" + registry.string());
  if (!display.empty()) environment.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  // One log per run: runs may overlap (a page and a screen grab beside it).
  static std::atomic<int> runs{0};
  const std::filesystem::path log = dir / ("run" + std::to_string(++runs) + ".log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;

  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(limitSeconds)) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (exited && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

HostRun RunHost(const std::vector<std::string>& args, const std::filesystem::path& registry,
                const std::filesystem::path& dir, int limitSeconds, const std::string& display) {
  std::vector<std::string> argv{VELO_HOST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, registry, dir, limitSeconds, display);
}

HostRun RunPage(const std::string& source, const std::filesystem::path& registry, const std::filesystem::path& dir,
                const std::vector<std::string>& extraArgs, const std::string& name) {
  const std::filesystem::path page = dir / name;
  std::ofstream(page) << source;
  std::vector<std::string> args{"--headless", "--timeout", "30"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back(page.string());
  return RunHost(args, registry, dir);
}

}  // namespace velo::test
