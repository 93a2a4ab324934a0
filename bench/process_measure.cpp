/*
 * Spawns a command with stdout and stderr sent to a log file, polls it until it ends or its time
 * limit passes, and reads its CPU time and peak memory from wait4's rusage. The regex helpers then
 * pull counters out of the log text. ReportMeasured turns one such result into a manual-time
 * benchmark case.
 */
#include "bench/process_measure.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

extern char** environ;

namespace velo::bench {

namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Measured RunMeasured(const std::vector<std::string>& argv, const std::filesystem::path& log, int limitSeconds,
                     const std::vector<std::string>& environment) {
  Measured result;
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; the strings in argv and envText stay alive until
  // the spawn call returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  // The extra NAME=VALUE entries are appended after every inherited entry.
  envText.insert(envText.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdout opens on the log, truncated, and stderr is duplicated onto it, so both streams end up
  // in the one file that is read back at the end.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn fails, ok stays false and every figure stays 0.
  if (spawned != 0) return result;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  int status = 0;
  rusage usage{};
  bool interrupted = false;
  for (;;) {
    // WNOHANG makes this a poll every 50 ms; usage is filled only once the child has been reaped.
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    // Past the deadline the child gets SIGINT first, then SIGKILL every 2 s after that. The loop
    // ends only when the child is reaped, so with a limit of 120 a child that ignores SIGINT is
    // killed at about 122 s.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, interrupted ? SIGKILL : SIGINT);
      interrupted = true;
      std::this_thread::sleep_for(std::chrono::seconds(2));
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // ok is set for any reaped child, including an interrupted one or one with a non-zero exit;
  // status is not checked.
  result.ok = true;
  // User plus system time, for example 1 s 600000 µs plus 0 s 500000 µs gives 2.1.
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // ru_maxrss is taken as kilobytes, as Linux reports it.
  result.rssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) result.loadAverage = load[0];
  result.output = ReadAll(log);
  return result;
}

// The value comes from capture group 1 of the last match, so the pattern needs a group. For
// "frames 10 … frames 25" with "frames (\d+)" the result is 25.
double LastNumber(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  double value = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    value = std::atof((*it)[1].str().c_str());
  }
  return value;
}

double SumOfNumbers(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  double sum = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    sum += std::atof((*it)[1].str().c_str());
  }
  return sum;
}

void ReportMeasured(benchmark::State& state, const Measured& m) {
  // Every iteration reports the same single process's CPU seconds; the process is not run again.
  for (auto _ : state) state.SetIterationTime(m.cpuSeconds);
  state.counters["cpu_s"] = m.cpuSeconds;
  state.counters["rss_MiB"] = m.rssMiB;
  state.counters["frames_decoded"] = m.framesDecoded;
  state.counters["frames_drawn"] = m.framesDrawn;
  // When no frames were decoded the value is 0 instead of a division by zero.
  state.counters["cpu_ms_per_frame"] = m.framesDecoded > 0 ? 1000.0 * m.cpuSeconds / m.framesDecoded : 0;
  state.counters["load_1m"] = m.loadAverage;
}

}  // namespace velo::bench
