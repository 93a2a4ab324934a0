// The peer ctest started before the suite (velo_peer_fixture): its facts file
// is in the build's peer folder under the peer's name. Its file names are
// this machine's; Wine shows the machine's root as drive Z:.

#include <windows.h>

#include <cstdlib>

#include "tests/support/named_peer.h"

namespace velo::test {

namespace {

std::filesystem::path FromHost(const std::string& name) {
  if (name.empty() || name[0] != '/') return name;
  std::string windows = "Z:" + name;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

}  // namespace

struct NamedPeer::Launch {};

NamedPeer::NamedPeer(const std::string& name) {
  const std::filesystem::path facts = FromHost(std::string(VELO_PEER_FACTS_DIR) + "/" + name + ".peer");
  if (!std::filesystem::exists(facts)) {
    problem_ = "the peer " + name + " was not started: run the suite through ctest, whose fixture starts it";
    return;
  }
  ReadFacts(facts);
}

NamedPeer::~NamedPeer() = default;

std::filesystem::path NamedPeer::Path(const std::string& key) const { return FromHost(Fact(key)); }

void SetCertificateFile(const std::filesystem::path& pem) {
  // Both copies of the environment: the C library's (our getenv) and the
  // process's (OpenSSL reads that one on Windows).
  ::SetEnvironmentVariableW(L"SSL_CERT_FILE", pem.wstring().c_str());
  const std::string entry = "SSL_CERT_FILE=" + pem.string();
  ::_putenv(entry.c_str());  // copied by the C library
}

}  // namespace velo::test
