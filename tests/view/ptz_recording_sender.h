#pragma once
// A command sender for tests of the PTZ command queue and its callers: it
// records every request and stays busy until the test says it finished.

#include <string>
#include <vector>

#include "net/http/command_request.h"

namespace velo::test {

class RecordingSender final : public HttpCommandSender {
 public:
  bool SendRequest(const CommandRequest& request) override {
    sent.push_back(request);
    busy = true;
    return true;
  }
  bool Busy() const override { return busy && !finishAtOnce; }
  std::string Response() const override { return "ok"; }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const CommandRequest& r : sent) paths.push_back(r.path);
    return paths;
  }

  std::vector<CommandRequest> sent;
  bool busy = false;
  // Every request counts as finished as soon as it was sent.
  bool finishAtOnce = false;
};

}  // namespace velo::test
