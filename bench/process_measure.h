#pragma once
// Runs a program of a benchmark's peers (or velo-host) as a child process for
// a bounded time and reads what it cost: CPU seconds (user + system, from
// wait4), peak resident memory, and its output for counters.

#include <filesystem>
#include <string>
#include <vector>

namespace benchmark {
class State;
}

namespace velo::bench {

struct Measured {
  bool ok = false;
  double cpuSeconds = 0;
  double rssMiB = 0;
  double framesDecoded = 0;
  double framesDrawn = 0;
  // The machine's one-minute load average when the process ended: other
  // work on the machine slows a live peer and skews the figures.
  double loadAverage = 0;
  std::string output;
};

// Runs argv with output to `log`, interrupts it (SIGINT) after `limitSeconds`
// when it has not ended by itself, and reads its CPU time and peak memory.
// `environment` adds NAME=VALUE entries to the inherited environment.
Measured RunMeasured(const std::vector<std::string>& argv, const std::filesystem::path& log, int limitSeconds,
                     const std::vector<std::string>& environment = {});

// One measured process as a benchmark case's result: its CPU seconds as the
// (manual) time; counters cpu_s, rss_MiB, frames_decoded, frames_drawn,
// cpu_ms_per_frame and load_1m.
void ReportMeasured(benchmark::State& state, const Measured& m);

// The last number behind `pattern`'s group in the output, 0 when none.
double LastNumber(const std::string& text, const std::string& pattern);

// The sum of every number behind `pattern`'s group in the output.
double SumOfNumbers(const std::string& text, const std::string& pattern);

}  // namespace velo::bench
