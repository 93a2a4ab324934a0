#include "tests/support/gst_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/process.h"

namespace velo::test {
namespace {

class UdpReceiver {
 public:
  UdpReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~UdpReceiver() { ::close(fd_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  uint16_t Port() const { return port_; }

  // One datagram, or empty after `timeoutMs` without one.
  std::vector<uint8_t> Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    std::vector<uint8_t> buffer(65536);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace

GstCapture CaptureRtp(const std::string& pipeline, const std::filesystem::path& folder, bool paced,
                      uint32_t timeoutMs) {
  GstCapture capture;
  UdpReceiver receiver;
  std::vector<std::string> argv = {"gst-launch-1.0", "-v"};
  std::istringstream words(pipeline + " ! udpsink sync=" + (paced ? "true" : "false") +
                           " host=127.0.0.1 port=" + std::to_string(receiver.Port()));
  for (std::string word; words >> word;) argv.push_back(word);
  const auto logPath = folder / "gst-launch.log";
  std::filesystem::remove(logPath);
  ChildProcess sender(argv, logPath);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    auto packet = receiver.Receive(100);
    if (!packet.empty()) {
      capture.packets.push_back(std::move(packet));
      continue;
    }
    // Quiet, and the sender has finished: everything it sent is in.
    if (!sender.Running()) break;
  }
  std::ifstream log(logPath);
  capture.log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  return capture;
}

std::string CapsField(const std::string& log, const std::string& name) {
  const std::string key = name + "=(string)";
  const size_t at = log.find(key);
  if (at == std::string::npos) return {};
  size_t i = at + key.size();
  std::string value;
  if (i < log.size() && log[i] == '"') {
    // Quoted: gst-launch escapes '=' and ',' inside with a backslash.
    for (++i; i < log.size() && log[i] != '"'; ++i) {
      if (log[i] == '\\' && i + 1 < log.size()) ++i;
      value += log[i];
    }
    return value;
  }
  while (i < log.size() && log[i] != ',' && log[i] != ';' && log[i] != ' ' && log[i] != '\n') value += log[i++];
  return value;
}

}  // namespace velo::test
