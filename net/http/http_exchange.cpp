#include "net/http/http_exchange.h"

#include <utility>

#include "common/limits.h"

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

HttpExchange::HttpExchange(int32_t receiveChunk, Reader reader)
    : receiveChunk_(receiveChunk), reader_(std::move(reader)) {}

bool HttpExchange::Open(const std::string& host, uint16_t port, const std::optional<TlsOptions>& tls) {
  Close();
  // Non-blocking: the connect's outcome arrives as kFdConnect, and what is
  // pending goes out on the first kFdWrite.
  return socket_.OpenStream(host, port, kFdRead | kFdWrite | kFdConnect | kFdClose, tls,
                            WatchedSocket::Lookup::kIpv4);
}

void HttpExchange::Close() {
  socket_.Close();
  pending_.clear();
  sent_ = 0;
  connected_ = false;
}

bool HttpExchange::Send(std::string_view text) {
  pending_.assign(text);
  sent_ = 0;
  return !connected_ || SendPending();
}

bool HttpExchange::Append(std::span<const uint8_t> bytes) {
  // What went out already is dropped first, so that a peer that reads slowly
  // but never quite catches up cannot make the text grow behind its back.
  pending_.erase(0, sent_);
  sent_ = 0;
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return !connected_ || SendPending();
}

bool HttpExchange::SendPending() {
  // What the socket does not take now goes out on the next kFdWrite.
  const bool sent = socket_.Endpoint().SendRemaining(pending_, sent_);
  if (sent_ == pending_.size()) {
    pending_.clear();
    sent_ = 0;
  }
  return sent;
}

HttpExchange::Outcome HttpExchange::Service() {
  const platform::NetworkEvents events = socket_.Take();
  if (events.Has(kFdConnect) && events.connectError != 0) return Outcome::kConnectFailed;
  if (events.Has(kFdWrite)) {
    connected_ = true;
    if (!SendPending()) return TlsFailed() ? Outcome::kTlsFailed : Outcome::kSendFailed;
  }
  const bool stopped = events.Has(kFdRead) && !Receive(1);
  if (TlsFailed()) return Outcome::kTlsFailed;
  if (events.Has(kFdClose)) {
    // What the peer sent before it closed is still read, within the bound;
    // the close is reported once, so it is told even when the reader stopped.
    if (!stopped) Receive(limits::kMaxDrainRounds);
    return Outcome::kClosed;
  }
  return stopped ? Outcome::kStopped : Outcome::kOpen;
}

bool HttpExchange::KeepIdle() {
  const platform::NetworkEvents events = socket_.Take();
  if (events.Has(kFdWrite)) connected_ = true;
  const bool failed = events.Has(kFdConnect) && events.connectError != 0;
  return !failed && !events.Has(kFdRead) && !events.Has(kFdClose);
}

bool HttpExchange::Receive(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    receive_.Clear();
    if (!socket_.Endpoint().ReceiveAppend(receive_, receiveChunk_)) break;
    if (!reader_(receive_.View())) return false;
  }
  return true;
}

}  // namespace velo
