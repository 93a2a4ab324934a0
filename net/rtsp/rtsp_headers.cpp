/*
 * Parses and builds the values of the Transport, Session, Content-Base and RTP-Info headers, and
 * finds one header's value in a reply head. Small helpers do the shared work: Number reads a whole
 * decimal within a bound, ParsePair and BuildPair handle "first[-second]" pairs, Printable refuses
 * control bytes, and ForEachItem splits a list and hands each trimmed piece to a callback. Each
 * Parse walks its parameters by name, ignoring case, and leaves a field unset when its number does
 * not read or is out of range. Each Build writes only the fields that are set, in a fixed order.
 */
#include "net/rtsp/rtsp_headers.h"

#include <charconv>

#include "common/ascii_text.h"

namespace velo {
namespace {

// A whole decimal number within [0, max]; nullopt for anything else.
std::optional<uint64_t> Number(std::string_view text, uint64_t max) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the last byte, so "12a" and "1 2" give nullopt. A value above max,
  // such as 70000 with max 65535, also gives nullopt, and so does one too big for uint64_t, which
  // from_chars reports as out of range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<PortPair> ParsePair(std::string_view text) {
  // With no dash, substr(0, npos) takes the whole text and second stays -1. So "5000" gives {5000,
  // -1} and "5000-5001" gives {5000, 5001}. An empty or out-of-range half makes the whole pair
  // nullopt.
  const size_t dash = text.find('-');
  const auto first = Number(ascii::Trim(text.substr(0, dash)), 65535);
  if (!first) return std::nullopt;
  PortPair pair{static_cast<int32_t>(*first), -1};
  if (dash != std::string_view::npos) {
    const auto second = Number(ascii::Trim(text.substr(dash + 1)), 65535);
    if (!second) return std::nullopt;
    pair.second = static_cast<int32_t>(*second);
  }
  return pair;
}

std::string BuildPair(const PortPair& pair) {
  std::string text = std::to_string(pair.first);
  // second is -1 when only one number was given, so {5000, -1} builds back as "5000".
  if (pair.second >= 0) text += "-" + std::to_string(pair.second);
  return text;
}

// Header values go back into requests: no control bytes may end a line.
bool Printable(std::string_view text) {
  for (const char c : text) {
    // Tab, CR and LF are refused like every other byte below 0x20. Bytes from 0x80 up pass,
    // because the byte is compared as unsigned.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Calls `each` with every trimmed item of `list` split at `separator`.
template <typename Each>
void ForEachItem(std::string_view list, char separator, Each&& each) {
  // each is always called at least once. An empty list gives one empty item, "a;;b" gives "a", ""
  // and "b", and a trailing separator gives a final empty item.
  while (true) {
    const size_t end = list.find(separator);
    each(ascii::Trim(list.substr(0, end)));
    if (end == std::string_view::npos) return;
    list.remove_prefix(end + 1);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Transport

std::optional<TransportHeader> TransportHeader::Parse(std::string_view value) {
  // Only the first transport item counts: everything from the first ',' on is dropped before
  // trimming.
  value = ascii::Trim(value.substr(0, value.find(',')));
  if (value.empty() || !Printable(value)) return std::nullopt;
  TransportHeader header;
  bool first = true;
  bool usable = true;
  ForEachItem(value, ';', [&](std::string_view item) {
    if (first) {
      first = false;
      // A protocol that does not start with RTP/AVP (ignoring case) only marks the header
      // unusable. The loop still reads the remaining parameters, and the refusal comes after it.
      if (!ascii::StartsWithNoCase(item, "RTP/AVP")) usable = false;
      header.protocol = std::string(item);
      return;
    }
    const size_t equals = item.find('=');
    const std::string_view name = ascii::Trim(item.substr(0, equals));
    // A name without '=' gets an empty value. So a bare "port" sets port to nullopt, and a bare
    // "destination" sets destination to empty. Repeated parameters overwrite, so the last one
    // wins.
    const std::string_view text =
        equals == std::string_view::npos ? std::string_view{} : ascii::Trim(item.substr(equals + 1));
    if (ascii::EqualsNoCase(name, "unicast")) {
      header.delivery = Delivery::kUnicast;
    } else if (ascii::EqualsNoCase(name, "multicast")) {
      header.delivery = Delivery::kMulticast;
    } else if (ascii::EqualsNoCase(name, "destination")) {
      header.destination = std::string(text);
    } else if (ascii::EqualsNoCase(name, "source")) {
      header.source = std::string(text);
    } else if (ascii::EqualsNoCase(name, "interleaved")) {
      header.interleaved = ParsePair(text);
    } else if (ascii::EqualsNoCase(name, "port")) {
      header.port = ParsePair(text);
    } else if (ascii::EqualsNoCase(name, "client_port")) {
      header.clientPort = ParsePair(text);
    } else if (ascii::EqualsNoCase(name, "server_port")) {
      header.serverPort = ParsePair(text);
    } else if (ascii::EqualsNoCase(name, "ttl")) {
      // Unlike the pairs, ttl keeps an earlier value when this one fails to read, and it accepts
      // only 0 to 255.
      if (const auto hops = Number(text, 255)) header.ttl = static_cast<int32_t>(*hops);
    }
  });
  if (!usable) return std::nullopt;
  return header;
}

std::string TransportHeader::Build() const {
  std::string text = protocol;
  // kUnstated writes neither word, so a parsed header that named neither unicast nor multicast
  // builds back without one.
  if (delivery == Delivery::kUnicast) text += ";unicast";
  if (delivery == Delivery::kMulticast) text += ";multicast";
  if (!destination.empty()) text += ";destination=" + destination;
  if (!source.empty()) text += ";source=" + source;
  if (interleaved) text += ";interleaved=" + BuildPair(*interleaved);
  if (port) text += ";port=" + BuildPair(*port);
  if (clientPort) text += ";client_port=" + BuildPair(*clientPort);
  if (serverPort) text += ";server_port=" + BuildPair(*serverPort);
  if (ttl) text += ";ttl=" + std::to_string(*ttl);
  return text;
}

// ---------------------------------------------------------------------------
// Session

std::optional<SessionHeader> SessionHeader::Parse(std::string_view value) {
  const size_t semicolon = value.find(';');
  const std::string_view id = ascii::Trim(value.substr(0, semicolon));
  // The id is the trimmed text before the first ';'. An empty id, one longer than kMaxIdLength, or
  // one with control bytes refuses the whole header.
  if (id.empty() || id.size() > kMaxIdLength || !Printable(id)) return std::nullopt;
  SessionHeader header{std::string(id), std::nullopt};
  if (semicolon != std::string_view::npos) {
    // Only the text after the first ';' is searched for timeout. A timeout that does not read as a
    // number up to INT32_MAX leaves timeoutSeconds unset, and the id is still kept.
    if (const auto timeout = ascii::ListParameter(value.substr(semicolon + 1), "timeout")) {
      if (const auto seconds = Number(*timeout, INT32_MAX)) header.timeoutSeconds = static_cast<int32_t>(*seconds);
    }
  }
  return header;
}

std::string SessionHeader::Build() const {
  // With timeoutSeconds set, id "abc" and 60 build as "abc;timeout=60".
  return timeoutSeconds ? id + ";timeout=" + std::to_string(*timeoutSeconds) : id;
}

// ---------------------------------------------------------------------------
// Content-Base

std::optional<ContentBaseHeader> ContentBaseHeader::Parse(std::string_view value) {
  value = ascii::Trim(value);
  // The value is only trimmed and checked for control bytes; it is not checked as a URL.
  if (value.empty() || !Printable(value)) return std::nullopt;
  return ContentBaseHeader{std::string(value)};
}

// ---------------------------------------------------------------------------
// RTP-Info

std::optional<RtpInfoHeader> RtpInfoHeader::Parse(std::string_view value) {
  // Control bytes are checked once over the whole raw value, before any splitting.
  if (!Printable(value)) return std::nullopt;
  RtpInfoHeader header;
  ForEachItem(value, ',', [&](std::string_view entry) {
    // Once kMaxStreams entries are kept, later entries are skipped, although the split still walks
    // the rest of the list.
    if (header.streams.size() >= kMaxStreams) return;
    Stream stream;
    ForEachItem(entry, ';', [&](std::string_view item) {
      const size_t equals = item.find('=');
      // Items without '=' are ignored here, unlike in Transport.
      if (equals == std::string_view::npos) return;
      const std::string_view name = ascii::Trim(item.substr(0, equals));
      const std::string_view text = ascii::Trim(item.substr(equals + 1));
      if (ascii::EqualsNoCase(name, "url")) {
        stream.url = std::string(text);
      } else if (ascii::EqualsNoCase(name, "seq")) {
        // An out-of-range seq or rtptime is left unset, while the entry itself is kept.
        if (const auto seq = Number(text, 65535)) stream.seq = static_cast<uint16_t>(*seq);
      } else if (ascii::EqualsNoCase(name, "rtptime")) {
        if (const auto time = Number(text, UINT32_MAX)) stream.rtptime = static_cast<uint32_t>(*time);
      }
    });
    // An entry counts only if it named a non-empty url, and a header with no such entry is
    // refused.
    if (!stream.url.empty()) header.streams.push_back(std::move(stream));
  });
  if (header.streams.empty()) return std::nullopt;
  return header;
}

std::string RtpInfoHeader::Build() const {
  std::string text;
  for (const Stream& stream : streams) {
    // Entries are joined by ',' with no blank, and each begins with "url=".
    if (!text.empty()) text += ",";
    text += "url=" + stream.url;
    if (stream.seq) text += ";seq=" + std::to_string(*stream.seq);
    if (stream.rtptime) text += ";rtptime=" + std::to_string(*stream.rtptime);
  }
  return text;
}

// ---------------------------------------------------------------------------

std::string_view RtspHeaderValue(std::string_view head, std::string_view name, bool* found) {
  // found is cleared first, so it reads false on every path that ends without a match.
  if (found != nullptr) *found = false;
  size_t line = 0;
  while (line < head.size()) {
    size_t end = head.find('\n', line);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(line, end - line);
    // Lines may end in CRLF or a bare LF; the CR is dropped before matching.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // The colon must follow the name directly. So "Session :" does not match, and neither does
    // "Session-Id:" for the name "Session". The first matching line wins.
    if (ascii::StartsWithNoCase(text, name) && text.size() > name.size() && text[name.size()] == ':') {
      if (found != nullptr) *found = true;
      // The value comes back untrimmed, as a view into head, and is valid only while head's
      // storage is.
      return text.substr(name.size() + 1);
    }
    line = end + 1;
  }
  // A missing header and an empty value both give an empty view; only found tells them apart.
  return {};
}

}  // namespace velo
