/*
 * Runs a shell command through popen and gathers its whole standard output, or nothing when the
 * pipe cannot be opened.
 */
#include "tests/support/command_output.h"

#include <cstdio>

namespace velo::test {

std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

}  // namespace velo::test
