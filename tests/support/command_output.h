#pragma once
// The standard output of a command of this machine (ffprobe, ffmpeg, a Python
// checker), for checks a test makes with the peers' own tools. A Windows test
// program under Wine cannot start this machine's programs: there the answer
// is always nothing, and the test leaves that check out.

#include <optional>
#include <string>

namespace velo::test {

// Runs `command` through the shell (the command is the test's own, built from
// its temporary paths only); nothing when it cannot be run here.
std::optional<std::string> CommandOutput(const std::string& command);

}  // namespace velo::test
