#pragma once
// Console output plus a closing table of ratios: every benchmark named
// "<case>/ours" is set against "<case>/peer" measured in the same run, so the
// figures compare our code with a reference implementation on this machine.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace velo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Pair {
    double ours = 0;
    double peer = 0;
  };
  std::map<std::string, Pair> pairs_;
};

}  // namespace velo::bench
