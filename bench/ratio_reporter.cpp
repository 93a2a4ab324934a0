/*
 * Collects each iteration run's adjusted real time under its name with "/ours" or "/peer" removed,
 * so both halves of a case share one map entry. After the console's own output it prints peer over
 * ours for each case that has both times.
 */
#include "bench/ratio_reporter.h"

#include <cstdio>

namespace velo::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& run : runs) {
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    const std::string name = run.benchmark_name();
    const size_t slash = name.find("/ours");
    const size_t peerSlash = name.find("/peer");
    const double time = run.GetAdjustedRealTime();
    if (slash != std::string::npos) {
      // Both markers are five characters long, so "x/ours" and "x/peer" both map to "x".
      pairs_[name.substr(0, slash) + name.substr(slash + 5)].ours = time;
    } else if (peerSlash != std::string::npos) {
      pairs_[name.substr(0, peerSlash) + name.substr(peerSlash + 5)].peer = time;
    }
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  if (pairs_.empty()) return;
  std::printf("\n%-48s %14s\n", "case", "peer time / ours (>1: ours faster)");
  for (const auto& [name, pair] : pairs_) {
    if (pair.ours > 0 && pair.peer > 0) std::printf("%-48s %14.2f\n", name.c_str(), pair.peer / pair.ours);
  }
}

}  // namespace velo::bench
