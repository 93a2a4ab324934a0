/*
 * Performs one HTTP/1.0 GET per call, with an optional retry that adds authentication. Fetch
 * connects a socket and registers it with an event. It then loops on that event, sending the
 * request as writes are allowed and appending reply data until the peer closes, the deadline
 * passes or the connect fails. SplitResponse then cuts what arrived into head, body and status.
 * FetchWithAuth calls Fetch once without credentials. On a 401 with a user set, it passes the
 * challenges from ChallengesOf to HttpAuth and calls Fetch again on a new connection with the
 * header HttpAuth builds, repeating while the server reports a stale challenge.
 */
#include "tools/http_fetch.h"

#include <cerrno>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/ascii_text.h"
#include "net/http/http_auth.h"
#include "net/http/http_framing.h"
#include "net/socket_endpoint.h"
#include "platform/clock.h"
#include "platform/net.h"

namespace velo::tools {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

namespace {

// A response larger than this is cut off: the tool reads small pages only.
constexpr int32_t kMaxResponse = 1 << 20;

void SplitResponse(const ByteBuffer& received, FetchResult& result) {
  const std::string_view all(reinterpret_cast<const char*>(received.Data()), static_cast<size_t>(received.Length()));
  // A reply with no blank line leaves end at npos, for example one cut off by the size cap, a
  // timeout or an early close; substr(0, npos) then makes everything the head, and the body stays
  // empty.
  const size_t end = all.find("\r\n\r\n");
  result.head = all.substr(0, end);
  result.body = end == std::string_view::npos ? std::string() : std::string(all.substr(end + 4));
  // "HTTP/1.x NNN reason"
  const size_t space = result.head.find(' ');
  if (result.head.compare(0, 5, "HTTP/") == 0 && space != std::string::npos) {
    // For "HTTP/1.1 401 Unauthorized" the first space is at 8, and atoi reads 401 from "401
    // Unauthorized"; a reply not starting with "HTTP/" leaves status at 0.
    result.status = std::atoi(result.head.c_str() + space + 1);
  }
}

}  // namespace

std::vector<std::string> ChallengesOf(const FetchResult& result) {
  // SplitResponse cut the terminating blank line off head, so it is put back to give the parser a
  // complete head.
  const std::string text = result.head + "\r\n\r\n";
  ResponseHead head;
  ParseResponseHead(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), head);
  return head.challenges;
}

std::string_view FindHeaderLine(std::string_view head, std::string_view name) {
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    // The colon must follow the name directly: for name "Host", "host: x" matches while "Hostname:
    // x" and "Host : x" do not.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        ascii::StartsWithNoCase(line, name)) {
      return line;
    }
    // Skips the CR LF; on the last line this passes head.size() and ends the loop.
    start = end + 2;
  }
  return {};
}

FetchResult Fetch(const FetchRequest& request, const std::string& extraHeader) {
  FetchResult result;
  result.sentAuthorization = extraHeader;
  SocketEndpoint socket;
  platform::SocketEvent event;
  socket.SetAddress(request.host, request.port);
  if ((result.error = socket.Create(0, SOCK_STREAM, 0)) != 0) return result;
  // Interest in all four events is registered before Connect, so the connect outcome is read from
  // the event in the loop below.
  if ((result.error = socket.Select(event, kFdRead | kFdWrite | kFdConnect | kFdClose)) != 0) return result;
  if ((result.error = socket.Connect()) != 0) return result;

  const std::string text = "GET " + request.path + " HTTP/1.0\r\nHost: " + request.host +
                           "\r\nConnection: close\r\n" + extraHeader + "\r\n";
  size_t sent = 0;
  ByteBuffer received;
  const uint32_t start = platform::TickCount();
  platform::Waitable* waitables[] = {&event};
  for (;;) {
    if (platform::TickExpired(platform::TickCount(), start, request.timeoutMs)) {
      result.error = ETIMEDOUT;
      break;
    }
    // The 100 ms wait bounds how late the deadline check above notices that time has run out.
    if (platform::WaitForAny(waitables, 100) == platform::kWaitTimeout) continue;
    const platform::NetworkEvents events = event.Enumerate();
    if (events.Has(kFdConnect) && events.connectError != 0) {
      result.error = events.connectError;
      break;
    }
    if (events.Has(kFdWrite)) {
      // sent persists across rounds, so a partial send resumes at the first unsent byte.
      while (sent < text.size()) {
        const int n = socket.Send(text.data() + sent, static_cast<int>(text.size() - sent));
        if (n <= 0) break;  // would block: the next kFdWrite continues
        sent += static_cast<size_t>(n);
      }
    }
    if (events.Has(kFdRead)) {
      while (received.Length() < kMaxResponse && socket.ReceiveAppend(received, 4096)) {
      }
    }
    if (events.Has(kFdClose)) {
      // Data may still be queued when the close is reported, so it is drained before the loop
      // ends.
      while (received.Length() < kMaxResponse && socket.ReceiveAppend(received, 4096)) {
      }
      result.error = events.closeError;
      break;
    }
  }
  // Runs on every exit from the loop, so a timed-out or failed fetch still reports whatever part
  // of the reply arrived.
  SplitResponse(received, result);
  return result;
}

FetchResult FetchWithAuth(const FetchRequest& request) {
  FetchResult first = Fetch(request, {});
  // Only a 401 with a user set goes on; otherwise the first reply, whatever its status, is the
  // answer.
  if (first.status != 401 || request.user.empty()) return first;
  HttpAuth auth;
  auth.SetCredentials(request.user, request.password);
  auth.SetUri(request.path);
  auth.ParseChallenges(ChallengesOf(first));
  FetchResult answer = Fetch(request, auth.BuildHeader("GET"));
  // A stale nonce is answered again with the new one; the retries are bounded.
  while (answer.status == 401 && auth.TakeStaleChallenge(ChallengesOf(answer))) {
    answer = Fetch(request, auth.BuildHeader("GET"));
  }
  return answer;
}

}  // namespace velo::tools
