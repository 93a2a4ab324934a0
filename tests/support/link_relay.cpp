/*
 * Runs a loopback relay on its own thread between a viewer and a camera. Each TCP connection
 * accepted on port_ gets a new connection to the camera. RTSP requests are split whole, and SETUP
 * client ports are rewritten to UDP pairs that the relay owns. Every direction passes through the
 * link_impairment shapers. One poll loop serves the listener, the connections and the pairs; it
 * sleeps at most kTickMs or until the nearest due time, and ends on stop_ or kLifeLimitMs.
 * Counters are built on the relay thread and copied under countsLock_ each round for Totals.
 */
#include "tests/support/link_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <list>
#include <memory>
#include <vector>

namespace velo::test {

namespace {

// Bytes held for one direction of a connection before the relay stops
// reading it (the sender then waits, as on a slow link).
constexpr size_t kMaxHeldBytes = 16 * 1024 * 1024;
// Datagram pairs the relay opens for one run (a pair per SETUP).
constexpr size_t kMaxPairs = 8;
// Datagrams read from one socket per wake-up.
constexpr int kReadsPerWake = 64;
// The longest sleep of the relay's loop, so a stop is seen soon.
constexpr uint64_t kTickMs = 20;

// Owns one descriptor and closes it on destruction; Adopt takes ownership from another Fd and
// leaves that one at -1.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Adopt(Fd& other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  // Closes with a reset (RST) instead of an orderly end.
  void Reset() {
    if (fd_ < 0) return;
    // SO_LINGER on with a zero timeout makes close send an RST and discard unsent data.
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Returns 0 when the address cannot be read, which callers treat as failure.
uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// One direction of a connection: what is read, shaped, and written on.
struct Direction {
  explicit Direction(const Impairment& impairment) : shaper(impairment) {}
  StreamShaper shaper;
  std::string unframed;  // viewer to camera: bytes not yet a whole message
  std::string out;       // due and not yet written
};

struct Connection {
  Connection(int viewerFd, int cameraFd, const Impairment& impairment)
      : viewer(viewerFd), camera(cameraFd), toCamera(impairment), toViewer(impairment) {}
  Fd viewer;
  Fd camera;
  Direction toCamera;
  Direction toViewer;
  bool done = false;
};

// The relay's datagram ports for one SETUP, passing the camera's datagrams
// on to the viewer's ports and the viewer's back to where the camera sent
// from.
struct Pair {
  Pair(PortPair viewerPorts, const Impairment& impairment)
      : viewer(viewerPorts),
        shapers{DatagramShaper(impairment), DatagramShaper(impairment)},
        up{DatagramShaper(Upstream(impairment)), DatagramShaper(Upstream(impairment))} {}
  // The viewer-to-camera shapers get the next seed, so their random losses differ from the
  // downstream ones.
  static Impairment Upstream(Impairment impairment) {
    ++impairment.seed;
    return impairment;
  }
  PortPair viewer;
  PortPair relay;
  std::array<Fd, 2> sockets;
  std::array<DatagramShaper, 2> shapers;  // camera to viewer
  std::array<DatagramShaper, 2> up;       // viewer to camera
  std::array<uint16_t, 2> camera{};       // the camera's port of each channel, once it sent
};

std::unique_ptr<Pair> OpenPair(PortPair viewerPorts, const Impairment& impairment) {
  // An even RTP port with the RTCP port above it, as RTP expects.
  for (int attempt = 0; attempt < 32; ++attempt) {
    auto pair = std::make_unique<Pair>(viewerPorts, impairment);
    Fd first(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any = Loopback(0);
    // A failed socket or bind on an ephemeral port ends the search with nothing.
    if (first.get() < 0 || ::bind(first.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return nullptr;
    const uint16_t port = BoundPort(first.get());
    // Odd ports are drawn again, and so is a taken port + 1; the first socket closes as first
    // leaves scope on each retry.
    if (port == 0 || port % 2 != 0 || port == 65534) continue;
    Fd second(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in next = Loopback(static_cast<uint16_t>(port + 1));
    if (second.get() < 0 || ::bind(second.get(), reinterpret_cast<sockaddr*>(&next), sizeof next) != 0) continue;
    NonBlocking(first.get());
    NonBlocking(second.get());
    pair->relay = {port, static_cast<uint16_t>(port + 1)};
    pair->sockets[0].Adopt(first);
    pair->sockets[1].Adopt(second);
    return pair;
  }
  return nullptr;
}

// Writes what it can of `out` without blocking; false when the peer is gone.
bool Flush(int fd, std::string& out) {
  while (!out.empty()) {
    const ssize_t sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // EAGAIN or EINTR leaves the rest in out for a later round and counts as success; any other
    // error means the peer is gone. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    out.erase(0, static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace

LinkRelay::LinkRelay(uint16_t cameraPort, const Impairment& impairment)
    : cameraPort_(cameraPort), impairment_(impairment) {
  // Any failure here leaves listener_ at -1, and no thread is started.
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return;
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = Loopback(0);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  NonBlocking(listener_);
  port_ = BoundPort(listener_);
  // The thread starts last, after listener_ and port_ are set, because Run reads both.
  thread_ = std::thread([this] { Run(); });
}

LinkRelay::~LinkRelay() {
  // The loop checks stop_ after each poll, and each poll lasts at most kTickMs, so the join does
  // not wait long.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // The listener is closed only after the thread has exited, because Run polls and accepts on it.
  if (listener_ >= 0) ::close(listener_);
}

LinkRelay::Counts LinkRelay::Totals() const {
  std::lock_guard<std::mutex> lock(countsLock_);
  return counts_;
}

void LinkRelay::Run() {
  const auto start = std::chrono::steady_clock::now();
  // Milliseconds since the thread started; this is the clock for every shaper.
  const auto now = [&] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  std::optional<uint64_t> reference;  // when the camera first sent anything
  std::list<Connection> connections;
  std::vector<std::unique_ptr<Pair>> pairs;
  bool resetDone = false;
  Counts counts;
  // Drop and reorder totals are recomputed from the camera-to-viewer shapers only; the up shapers
  // are not counted.
  const auto publish = [&] {
    counts.datagramsDropped = counts.datagramsReordered = 0;
    for (const auto& pair : pairs) {
      for (const DatagramShaper& shaper : pair->shapers) {
        counts.datagramsDropped += shaper.Dropped();
        counts.datagramsReordered += shaper.Reordered();
      }
    }
    std::lock_guard<std::mutex> lock(countsLock_);
    counts_ = counts;
  };

  // A viewer's request on its way to the camera: SETUP's client ports become
  // a relay pair's.
  const auto rewrite = [&](std::string message) {
    // Only requests that name client ports are changed, and a viewer pair seen before reuses its
    // relay pair. At kMaxPairs, or when no pair can be opened, the request passes unchanged, so
    // the camera sends to the viewer directly.
    const auto ports = ClientPorts(message);
    if (!ports) return message;
    auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p->viewer == *ports; });
    if (found == pairs.end()) {
      if (pairs.size() >= kMaxPairs) return message;
      auto pair = OpenPair(*ports, impairment_);
      if (pair == nullptr) return message;
      pairs.push_back(std::move(pair));
      found = pairs.end() - 1;
    }
    return WithClientPorts(message, (*found)->relay);
  };

  while (!stop_ && now() < kLifeLimitMs) {
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    for (Connection& c : connections) {
      // A direction holding kMaxHeldBytes is not read, so TCP flow control slows its sender;
      // POLLOUT is asked for only while bytes wait to be written.
      const short toCamera = c.toCamera.shaper.HeldBytes() < kMaxHeldBytes ? POLLIN : 0;
      const short toViewer = c.toViewer.shaper.HeldBytes() < kMaxHeldBytes ? POLLIN : 0;
      // Each connection adds two entries, viewer then camera, in list order; the read loop below
      // relies on that layout.
      fds.push_back({c.viewer.get(), static_cast<short>(toCamera | (c.toViewer.out.empty() ? 0 : POLLOUT)), 0});
      fds.push_back({c.camera.get(), static_cast<short>(toViewer | (c.toCamera.out.empty() ? 0 : POLLOUT)), 0});
    }
    for (const auto& pair : pairs) {
      for (const Fd& socket : pair->sockets) fds.push_back({socket.get(), POLLIN, 0});
    }
    // Example: a shaper due at 105 and seen at 100 cuts the 20 ms tick to 5; an overdue one gives
    // 0, which makes the poll return at once.
    uint64_t wait = kTickMs;
    const uint64_t before = now();
    for (const Connection& c : connections) {
      for (const auto& due : {c.toCamera.shaper.NextDueMs(), c.toViewer.shaper.NextDueMs()}) {
        if (due) wait = std::min(wait, *due > before ? *due - before : 0);
      }
    }
    for (const auto& pair : pairs) {
      for (const auto* shapers : {&pair->shapers, &pair->up}) {
        for (const DatagramShaper& shaper : *shapers) {
          if (const auto due = shaper.NextDueMs()) wait = std::min(wait, *due > before ? *due - before : 0);
        }
      }
    }
    ::poll(fds.data(), fds.size(), static_cast<int>(wait));

    const uint64_t t = now();
    const bool active = impairment_.InWindow(reference, t);
    const bool cutting = active && impairment_.cut;
    // cutUntil is the end of the window; with no reference, the window is counted from 0.
    const std::optional<uint64_t> cutUntil =
        cutting ? std::optional<uint64_t>(reference.value_or(0) + impairment_.startMs + impairment_.lengthMs)
                : std::nullopt;
    // The reset happens once per relay, in the first round of the cut; later connections are
    // refused at accept instead.
    if (cutting && impairment_.resetOnCut && !resetDone) {
      resetDone = true;
      for (Connection& c : connections) {
        c.viewer.Reset();
        c.camera.Reset();
        ++counts.refused;
      }
      connections.clear();
      fds.resize(1);  // the connections' entries are gone; the pairs' are read below anyway
    }

    if (fds[0].revents & POLLIN) {
      const int viewer = ::accept(listener_, nullptr, nullptr);
      if (viewer >= 0) {
        // While a resetting cut is on, new viewers are accepted only to be reset at once.
        if (cutting && impairment_.resetOnCut) {
          Fd(viewer).Reset();
          ++counts.refused;
        } else {
          const int camera = ::socket(AF_INET, SOCK_STREAM, 0);
          const sockaddr_in to = Loopback(cameraPort_);
          // The camera connect blocks; both sockets are made non-blocking only after it succeeds.
          if (camera >= 0 && ::connect(camera, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            NonBlocking(viewer);
            NonBlocking(camera);
            connections.emplace_back(viewer, camera, impairment_);
            ++counts.connections;
          } else {
            if (camera >= 0) ::close(camera);
            // When the camera cannot be reached, the viewer is reset rather than left waiting.
            Fd(viewer).Reset();
          }
        }
      }
    }

    // Index 1 skips the listener's entry.
    size_t index = 1;
    char buffer[64 * 1024];
    for (Connection& c : connections) {
      if (index + 1 >= fds.size() || fds[index].fd != c.viewer.get()) break;  // opened after the poll
      const short viewerEvents = fds[index++].revents;
      const short cameraEvents = fds[index++].revents;
      if (viewerEvents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(c.viewer.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          c.done = true;
        } else if (got > 0) {
          c.toCamera.unframed.append(buffer, static_cast<size_t>(got));
          // Requests reach the shaper whole, so a SETUP is rewritten intact even when it arrives
          // over several reads.
          while (const auto length = NextRtspMessage(c.toCamera.unframed)) {
            c.toCamera.shaper.Push(rewrite(c.toCamera.unframed.substr(0, *length)), t, cutUntil);
            c.toCamera.unframed.erase(0, *length);
          }
        }
      }
      if (cameraEvents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(c.camera.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          c.done = true;
        } else if (got > 0) {
          // The first bytes from the camera set the reference that the impairment window counts
          // from.
          if (!reference) reference = t;
          c.toViewer.shaper.Push(std::string_view(buffer, static_cast<size_t>(got)), t, cutUntil);
        }
      }
      // Due bytes move into out every round, and Flush keeps whatever the socket cannot take; a
      // gone peer marks the connection for removal.
      c.toCamera.out += c.toCamera.shaper.Due(t);
      c.toViewer.out += c.toViewer.shaper.Due(t);
      if (!Flush(c.camera.get(), c.toCamera.out) || !Flush(c.viewer.get(), c.toViewer.out)) c.done = true;
    }
    // Removal closes both sockets through Fd's destructor.
    connections.remove_if([](const Connection& c) { return c.done; });

    // Pairs are read every round whatever poll reported, at most kReadsPerWake datagrams per
    // socket, so one busy socket cannot starve the rest.
    for (auto& pair : pairs) {
      for (size_t channel = 0; channel < 2; ++channel) {
        const uint16_t viewerPort = channel == 0 ? pair->viewer.rtp : pair->viewer.rtcp;
        for (int n = 0; n < kReadsPerWake; ++n) {
          sockaddr_in from{};
          socklen_t fromLength = sizeof from;
          const ssize_t got = ::recvfrom(pair->sockets[channel].get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
          if (got <= 0) break;
          std::string datagram(buffer, static_cast<size_t>(got));
          // The viewer answers where the datagrams came from (this socket):
          // its reports go on to the camera's port.
          if (ntohs(from.sin_port) == viewerPort) {
            pair->up[channel].Push(std::move(datagram), t, active);
            continue;
          }
          // The last camera source port seen on each channel is where the viewer's reports go.
          pair->camera[channel] = ntohs(from.sin_port);
          if (!reference) reference = t;
          ++counts.datagramsIn;
          if (active) ++counts.datagramsInWindow;
          pair->shapers[channel].Push(std::move(datagram), t, active);
        }
        const sockaddr_in toViewer = Loopback(viewerPort);
        for (const std::string& datagram : pair->shapers[channel].Due(t)) {
          ::sendto(pair->sockets[channel].get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&toViewer), sizeof toViewer);
          ++counts.datagramsOut;
        }
        // Until the camera has sent on a channel, its port is 0, and upstream datagrams that fall
        // due are discarded.
        const sockaddr_in toCamera = Loopback(pair->camera[channel]);
        for (const std::string& datagram : pair->up[channel].Due(t)) {
          if (pair->camera[channel] == 0) continue;
          ::sendto(pair->sockets[channel].get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&toCamera), sizeof toCamera);
        }
      }
    }
    // Counts are published every round, even when nothing changed.
    publish();
  }
}

}  // namespace velo::test
