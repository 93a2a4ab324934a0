// Under Wine the machine's own programs are out of reach (the checks that use
// them run in the Linux build of the same suite).

#include "tests/support/command_output.h"

namespace velo::test {

std::optional<std::string> CommandOutput(const std::string&) { return std::nullopt; }

}  // namespace velo::test
