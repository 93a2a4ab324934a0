#pragma once
// A suite's peer by name (lighttpd, ffmpeg, GStreamer's RTSP server), started
// by tests/peers/peer_fixture.py, which says what each name is and writes the
// facts a test needs: "port", "dir" (the peer's folder, with the files it
// serves), "ca" (the certificate authority of its TLS sockets), "tls_good"
// and the like. The same launcher serves both systems:
//  - POSIX: the object runs the launcher as its child; the peer ends with it.
//  - Windows: a Windows program under Wine cannot start the Linux peers, so
//    ctest starts the launcher before the suite and ends it after (a fixture,
//    tests/CMakeLists.txt's velo_peer_fixture) and the object reads its facts.
// A peer that is not there (a program missing, or a Windows suite run
// without ctest) is not Ready(); Problem() says why, for the suite to skip.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velo::test {

class NamedPeer {
 public:
  explicit NamedPeer(const std::string& name);
  ~NamedPeer();
  NamedPeer(const NamedPeer&) = delete;
  NamedPeer& operator=(const NamedPeer&) = delete;

  bool Ready() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }
  // A fact as written ("" when missing), a port, a file name as this program
  // opens it (Wine shows this machine's root as drive Z:).
  std::string Fact(const std::string& key) const;
  uint16_t Port(const std::string& key = "port") const;
  std::filesystem::path Path(const std::string& key = "dir") const;
  // Has the running peer carry out `verb` (tests/peers/peer_fixture.py: the
  // RTSP cameras know "kill", "start", "pause", "resume") through a command
  // file in its folder, and waits up to `timeoutMs` for its answer: "" when
  // done, else why not.
  std::string Command(const std::string& verb, uint32_t timeoutMs = 90000) const;

 private:
  // Reads the facts file; sets problem_ when it holds none or says one.
  void ReadFacts(const std::filesystem::path& file);

  struct Launch;  // what the system's backend keeps while the peer runs
  std::unique_ptr<Launch> launch_;
  std::map<std::string, std::string> facts_;
  std::string problem_;
};

// Makes this process trust the authorities in `pems` for TLS from now on,
// beside the system's own store: one bundle of them in a folder of the
// process, given as OpenSSL's SSL_CERT_FILE (read at the next connection).
void TrustAuthorities(const std::vector<std::filesystem::path>& pems);
// Sets SSL_CERT_FILE for this process (each system's own way).
void SetCertificateFile(const std::filesystem::path& pem);

}  // namespace velo::test
