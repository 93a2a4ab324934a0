// The peer as a child of this process: the launcher in the foreground, its
// facts in a folder of ours.

#include <cstdlib>

#include "tests/support/named_peer.h"
#include "tests/support/process.h"

namespace velo::test {

struct NamedPeer::Launch {
  TempDir dir{"velo-peer-facts"};
  std::unique_ptr<ChildProcess> launcher;
};

NamedPeer::NamedPeer(const std::string& name) : launch_(std::make_unique<Launch>()) {
  const std::filesystem::path facts = launch_->dir.path() / "facts";
  launch_->launcher = std::make_unique<ChildProcess>(
      std::vector<std::string>{"python3", SourcePath("tests/peers/peer_fixture.py").string(), "run", facts.string(),
                               name},
      launch_->dir.path() / "launcher.log");
  // The launcher bounds each peer's start; this bound is only for a launcher
  // that never answers.
  if (!WaitUntil([&] { return std::filesystem::exists(facts) || !launch_->launcher->Running(); }, 120000) ||
      !std::filesystem::exists(facts)) {
    problem_ = "the launcher of " + name + " ended without facts: " + ReadFileText(launch_->dir.path() / "launcher.log");
    return;
  }
  ReadFacts(facts);
}

// The launcher ends its peer on SIGTERM (ChildProcess's end) and waits for it.
NamedPeer::~NamedPeer() = default;

std::filesystem::path NamedPeer::Path(const std::string& key) const { return Fact(key); }

void SetCertificateFile(const std::filesystem::path& pem) { ::setenv("SSL_CERT_FILE", pem.c_str(), 1); }

}  // namespace velo::test
