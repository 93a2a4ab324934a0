#pragma once
// A camera's CGI on the fixed HTTP port 80: lighttpd (tests/peers/lighttpd-cgi.sh)
// inside a network namespace made by the test, on 127.0.0.1 and 127.0.0.2 (and
// port 81 of 127.0.0.1 for a page that moves the HTTP port), and
// velo-host run in the same namespace so that it reaches it. The CGI logs the
// requests it serves; lighttpd's access log (written when it stops) has every
// request line with its status.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"

namespace velo::test {

class CgiCamera {
 public:
  static constexpr const char* kUser = "viewer";
  static constexpr const char* kPassword = "s3cret pass";

  explicit CgiCamera(const std::string& tag);
  ~CgiCamera();

  // Empty when the camera runs; else why it does not (not root, no lighttpd).
  const std::string& Problem() const { return problem_; }
  const std::filesystem::path& Dir() const { return dir_.path(); }
  // Runs a program inside the camera's namespace.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, const std::string& logName);
  // True once something listens on the TCP port inside the namespace.
  bool WaitForPort(int port, int timeoutMs);
  // Runs the page in velo-host inside the namespace, headless, with a limit.
  HostRun RunPage(const std::string& source, const std::vector<std::string>& extraArgs = {});

  // The request URIs the CGI served, in order, and the whole lines.
  std::vector<std::string> ServedUris() const;
  std::vector<std::string> ServedLines() const;
  // Stops lighttpd and returns its access log lines ("REQUEST_LINE STATUS").
  std::vector<std::string> StopAndReadAccessLog();

 private:
  TempDir dir_;
  NamespacePair hosts_;
  std::unique_ptr<ChildProcess> server_;
  std::string problem_;
};

// The lines of a text file.
std::vector<std::string> ReadLines(const std::filesystem::path& file);

}  // namespace velo::test
