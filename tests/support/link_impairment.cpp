/*
 * Shapes traffic on the caller's clock. DatagramShaper drops datagrams, holds one back for
 * reordering and delays the rest; StreamShaper only delays and stalls bytes; NextRtspMessage and
 * the client_port helpers split and rewrite RTSP requests for the relay. Each shaper keeps due
 * times non-decreasing along its queue, so Due and NextDueMs look only at the front.
 */
#include "tests/support/link_impairment.h"

#include <algorithm>
#include <charconv>

namespace velo::test {

namespace {
// A datagram held back for reordering goes anyway after this long, so that
// the last one of a burst is not kept for ever.
constexpr uint64_t kOvertakenLimitMs = 200;
}  // namespace

// With no reference yet, only a window starting at 0 is open. Example: startMs 500, lengthMs 1000,
// reference 2000: the window is open for nowMs 2500 through 3499.
bool Impairment::InWindow(std::optional<uint64_t> referenceMs, uint64_t nowMs) const {
  if (!referenceMs) return startMs == 0;
  const uint64_t from = *referenceMs + startMs;
  return nowMs >= from && nowMs - from < lengthMs;
}

void DatagramShaper::Queue(std::string bytes, uint64_t dueMs) {
  // When the queue is full, the oldest held datagram is dropped and counted as lost.
  if (queue_.size() >= kMaxHeld) {
    queue_.pop_front();
    ++dropped_;
  }
  // Equal delays keep the order; a datagram never overtakes a queued one.
  if (!queue_.empty()) dueMs = std::max(dueMs, queue_.back().dueMs);
  queue_.push_back({dueMs, std::move(bytes)});
}

void DatagramShaper::Push(std::string datagram, uint64_t nowMs, bool active) {
  if (active && impairment_.cut) {
    ++dropped_;
    return;
  }
  // The generator is drawn only when loss applies, so a seed repeats the same losses for the same
  // arrivals.
  if (active && impairment_.lossPercent > 0 &&
      std::uniform_real_distribution<double>(0, 100)(random_) < impairment_.lossPercent) {
    ++dropped_;
    return;
  }
  const uint64_t due = nowMs + impairment_.delayMs;
  if (active && impairment_.reorderDepth > 0) {
    // With none held and the countdown at zero, this datagram is held; the next reorderDepth
    // datagrams go ahead of it, then it follows. Example, depth 2: arrivals 1, 2, 3 leave as 2, 3,
    // 1, and 4 is held next.
    if (!overtaken_ && untilNextOvertake_ == 0) {
      overtaken_ = Held{due, std::move(datagram)};
      sinceOvertaken_ = 0;
      untilNextOvertake_ = impairment_.reorderDepth;
      return;
    }
    // The countdown keeps running when Due releases the held datagram early, so a new one is held
    // only after reorderDepth others have passed.
    if (untilNextOvertake_ > 0) --untilNextOvertake_;
    Queue(std::move(datagram), due);
    if (overtaken_ && ++sinceOvertaken_ >= impairment_.reorderDepth) {
      ++reordered_;
      Queue(std::move(overtaken_->bytes), due);
      overtaken_.reset();
    }
    return;
  }
  // Outside the window, a datagram still held goes out just ahead of this one rather than staying
  // stranded.
  if (overtaken_) {
    Queue(std::move(overtaken_->bytes), due);
    overtaken_.reset();
  }
  Queue(std::move(datagram), due);
}

std::vector<std::string> DatagramShaper::Due(uint64_t nowMs) {
  std::vector<std::string> out;
  // A held datagram whose followers never came goes out kOvertakenLimitMs after its due time,
  // behind everything already queued.
  if (overtaken_ && nowMs >= overtaken_->dueMs + kOvertakenLimitMs) {
    Queue(std::move(overtaken_->bytes), nowMs);
    overtaken_.reset();
  }
  while (!queue_.empty() && queue_.front().dueMs <= nowMs) {
    out.push_back(std::move(queue_.front().bytes));
    queue_.pop_front();
  }
  passed_ += out.size();
  return out;
}

std::optional<uint64_t> DatagramShaper::NextDueMs() const {
  std::optional<uint64_t> next;
  if (!queue_.empty()) next = queue_.front().dueMs;
  // The held datagram counts at its forced-release time, so a polling caller wakes up for it.
  if (overtaken_) next = std::min(next.value_or(UINT64_MAX), overtaken_->dueMs + kOvertakenLimitMs);
  return next;
}

void StreamShaper::Push(std::string_view bytes, uint64_t nowMs, std::optional<uint64_t> cutUntilMs) {
  if (bytes.empty()) return;
  // During a cut, bytes fall due only after the cut ends, plus the delay. Example: now 100, cut
  // until 400, delay 50: due at 450.
  uint64_t due = std::max(nowMs, cutUntilMs.value_or(0)) + impairment_.delayMs;
  if (!queue_.empty()) due = std::max(due, queue_.back().dueMs);
  queue_.push_back({due, std::string(bytes)});
  heldBytes_ += bytes.size();
}

std::string StreamShaper::Due(uint64_t nowMs) {
  std::string out;
  while (!queue_.empty() && queue_.front().dueMs <= nowMs) {
    out += queue_.front().bytes;
    heldBytes_ -= queue_.front().bytes.size();
    queue_.pop_front();
  }
  return out;
}

std::optional<uint64_t> StreamShaper::NextDueMs() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().dueMs;
}

std::optional<size_t> NextRtspMessage(std::string_view bytes, size_t maxHead) {
  if (bytes.empty()) return std::nullopt;
  // An interleaved frame has a 4-byte header whose last two bytes are the big-endian payload
  // length; 0x00 0x10 gives 20 bytes in all.
  if (bytes[0] == '$') {
    if (bytes.size() < 4) return std::nullopt;
    const size_t length = 4 + (static_cast<size_t>(static_cast<uint8_t>(bytes[2])) << 8) +
                          static_cast<uint8_t>(bytes[3]);
    if (bytes.size() < length) return std::nullopt;
    return length;
  }
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (bytes.size() > maxHead) return bytes.size();
    return std::nullopt;
  }
  const size_t headLength = end + 4;
  size_t body = 0;
  const std::string_view head = bytes.substr(0, headLength);
  // Every head line is scanned, so the last Content-Length wins; an unparsable value keeps the
  // previous count.
  for (size_t at = 0; at < head.size();) {
    const size_t lineEnd = head.find("\r\n", at);
    const std::string_view line = head.substr(at, lineEnd - at);
    at = lineEnd + 2;
    constexpr std::string_view kName = "content-length:";
    // These lines are too short to hold a value, including the blank line that ends the head.
    if (line.size() <= kName.size()) continue;
    bool match = true;
    for (size_t i = 0; i < kName.size() && match; ++i) {
      match = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == kName[i];
    }
    if (!match) continue;
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::from_chars(value.data(), value.data() + value.size(), body);
    // A body beyond what a test client sends is not waited for.
    body = std::min<size_t>(body, maxHead);
  }
  if (bytes.size() < headLength + body) return std::nullopt;
  return headLength + body;
}

namespace {
constexpr std::string_view kClientPort = "client_port=";

// The span of the first "A-B" behind "client_port=" and the two numbers.
struct Found {
  size_t from = 0, to = 0;
  PortPair ports;
};
std::optional<Found> FindClientPorts(std::string_view head) {
  const size_t at = head.find(kClientPort);
  if (at == std::string_view::npos) return std::nullopt;
  Found found;
  found.from = at + kClientPort.size();
  const char* p = head.data() + found.from;
  const char* end = head.data() + head.size();
  auto [afterFirst, error] = std::from_chars(p, end, found.ports.rtp);
  // Both numbers must parse and be joined by a bare '-'; values above 65535 fail to parse.
  if (error != std::errc() || afterFirst == end || *afterFirst != '-') return std::nullopt;
  auto [afterSecond, error2] = std::from_chars(afterFirst + 1, end, found.ports.rtcp);
  if (error2 != std::errc()) return std::nullopt;
  // to points just past the second number, so the rewrite keeps whatever follows it.
  found.to = static_cast<size_t>(afterSecond - head.data());
  return found;
}
}  // namespace

std::optional<PortPair> ClientPorts(std::string_view head) {
  const auto found = FindClientPorts(head);
  if (!found) return std::nullopt;
  return found->ports;
}

std::string WithClientPorts(std::string_view head, PortPair ports) {
  const auto found = FindClientPorts(head);
  if (!found) return std::string(head);
  return std::string(head.substr(0, found->from)) + std::to_string(ports.rtp) + "-" + std::to_string(ports.rtcp) +
         std::string(head.substr(found->to));
}

}  // namespace velo::test
