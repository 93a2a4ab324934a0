/*
 * Reads a peer's facts file of name=value lines and asks the running peer to carry out commands
 * through files in its folder. Both systems' constructors call ReadFacts, and Command needs
 * Ready() and the "dir" fact. TrustAuthorities writes one certificate bundle per call and hands it
 * to SetCertificateFile.
 */
#include "tests/support/named_peer.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include "tests/support/process.h"

namespace velo::test {

// Lines without '=' are skipped, and a key seen twice keeps its last value. A value keeps
// everything after the first '=', so "a=b=c" stores "b=c" under "a".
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
  // A "problem" fact wins over everything else; without one, a file that lacks "dir" counts as
  // holding no facts.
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
  // strtol gives 0 for text that is not a number, and so does anything outside 1..65535: "8554"
  // yields 8554, "70000" yields 0.
  const long port = std::strtol(Fact(key).c_str(), nullptr, 10);
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

std::string NamedPeer::Command(const std::string& verb, uint32_t timeoutMs) const {
  if (!Ready()) return problem_;
  // Tokens apart between the processes that may share a peer (the cases of
  // a Windows suite run in parallel against ctest's one peer).
  static std::atomic<uint32_t> counter{0};
  static const uint32_t process = std::random_device{}();
  const std::string token = "t" + std::to_string(process) + "-" + std::to_string(++counter);
  const std::filesystem::path folder = Path("dir");
  const std::filesystem::path part = folder / (token + ".part");
  const std::filesystem::path answer = folder / (token + ".answer");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << verb << "\n";
    if (!out.flush()) return "cannot write the command in " + folder.string();
  }
  std::error_code error;
  std::filesystem::rename(part, folder / (token + ".command"), error);
  if (error) return "cannot put the command in place: " + error.message();
  if (!WaitUntil([&] { return std::filesystem::exists(answer); }, timeoutMs)) {
    return "the peer did not answer " + verb;
  }
  std::string text = ReadFileText(answer);
  std::filesystem::remove(answer, error);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text == "ok" ? std::string() : text;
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
