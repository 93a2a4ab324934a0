#include "tests/support/named_peer.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "tests/support/process.h"

namespace velo::test {

void NamedPeer::ReadFacts(const std::filesystem::path& file) {
  const std::string text = ReadFileText(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) facts_[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  if (facts_.count("problem") != 0) {
    problem_ = facts_["problem"];
  } else if (facts_.count("dir") == 0) {
    problem_ = "no facts in " + file.string();
  } else {
    problem_.clear();
  }
}

std::string NamedPeer::Fact(const std::string& key) const {
  const auto found = facts_.find(key);
  return found != facts_.end() ? found->second : std::string();
}

uint16_t NamedPeer::Port(const std::string& key) const {
  const long port = std::strtol(Fact(key).c_str(), nullptr, 10);
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

void TrustAuthorities(const std::vector<std::filesystem::path>& pems) {
  static const auto folder = std::make_unique<TempDir>("velo-trust");
  const std::filesystem::path bundle = folder->path() / "authorities.pem";
  {
    std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
    for (const auto& pem : pems) out << ReadFileText(pem) << "\n";
  }
  SetCertificateFile(bundle);
}

}  // namespace velo::test
