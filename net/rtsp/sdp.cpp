#include "net/rtsp/sdp.h"

#include <array>
#include <charconv>
#include <limits>

#include "common/ascii_text.h"
#include "common/limits.h"

namespace velo {
namespace {

// Lines end in CR LF or a bare LF; the last line may lack both. A value
// ends at the first CR, so none carries a line break into a request.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) {
    if (at_ >= text_.size()) return false;
    size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(at_, end - at_);
    at_ = end + 1;
    l = l.substr(0, l.find('\r'));
    *line = l;
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// Encoding names are case-insensitive (RFC 4566, 6): servers write
// "MPEG4-GENERIC" where the name table says "mpeg4-generic".
using ascii::ContainsNoCase;
using ascii::EqualsNoCase;
using ascii::IsBlank;
using ascii::Trim;

// A leading decimal number within [0, max]; -1 otherwise.
int64_t LeadingNumber(std::string_view s, int64_t max) {
  s = Trim(s);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data() || value < 0 || value > max) return -1;
  return value;
}

// The first blank-separated token of `s`.
std::string_view FirstToken(std::string_view s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  return s.substr(0, end);
}

// "c=IN IP4 239.1.2.3/127": the third token, cut at '/'. Too long an
// address is no address.
std::string ConnectionAddress(std::string_view value) {
  for (int skip = 0; skip < 2; ++skip) {
    value = Trim(value);
    const std::string_view token = FirstToken(value);
    value.remove_prefix(token.size());
  }
  std::string_view address = FirstToken(value);
  address = address.substr(0, address.find('/'));
  if (address.size() > kSdpMaxAddressLength) return {};
  return std::string(address);
}

std::string Bounded(std::string_view value, size_t limit) {
  if (value.size() > limit) return {};
  return std::string(value);
}

// "incl IN IP4 232.3.4.5 192.0.2.10 192.0.2.11" after "source-filter:": the
// destination and the first source of an inclusion; nothing for an
// exclusion, another network type, a missing source or too long an address.
SdpSourceFilter ParseSourceFilter(std::string_view value) {
  std::string_view tokens[5];
  for (std::string_view& token : tokens) {
    value = Trim(value);
    token = FirstToken(value);
    value.remove_prefix(token.size());
  }
  const std::string_view mode = tokens[0];
  const std::string_view network = tokens[1];
  const std::string_view destination = tokens[3];
  const std::string_view source = tokens[4];
  if (mode != "incl" || network != "IN" || destination.empty() || source.empty()) return {};
  if (destination.size() > kSdpMaxAddressLength || source.size() > kSdpMaxAddressLength) return {};
  return {std::string(destination), std::string(source)};
}

// The first inclusion of a level is the one kept.
void TakeSourceFilter(std::string_view value, SdpSourceFilter* filter) {
  if (filter->source.empty()) *filter = ParseSourceFilter(value);
}

// "m=video 5000 RTP/AVP 96 97": the port and the first payload type.
void ParseMediaLine(std::string_view value, int32_t* port, int32_t* payloadType) {
  value = Trim(value);
  value.remove_prefix(FirstToken(value).size());  // the media name
  const int64_t p = LeadingNumber(FirstToken(value), 65535);
  *port = p < 0 ? 0 : static_cast<int32_t>(p);
  const size_t profile = value.find("RTP/AVP");
  if (profile == std::string_view::npos) return;
  std::string_view rest = value.substr(profile);
  rest.remove_prefix(FirstToken(rest).size());  // "RTP/AVP" or "RTP/AVP/TCP"
  const int64_t pt = LeadingNumber(FirstToken(rest), 127);
  *payloadType = pt < 0 ? -1 : static_cast<int32_t>(pt);
}

// "a=rtpmap:96 H264/90000" after the key: the format number and the encoding.
struct FormatValue {
  int32_t format = -1;
  std::string_view text;
};
FormatValue SplitFormat(std::string_view value) {
  value = Trim(value);
  const std::string_view number = FirstToken(value);
  FormatValue out;
  const int64_t format = LeadingNumber(number, 127);
  out.format = format < 0 ? -1 : static_cast<int32_t>(format);
  out.text = Trim(value.substr(number.size()));
  return out;
}

// One parameter of an fmtp list ("a; b=c; config=..."), by name, ignoring
// case; the value runs to the next ';'.
bool FmtpParameter(std::string_view list, std::string_view name, std::string_view* value) {
  const auto found = ascii::ListParameter(list, name);
  if (found) *value = *found;
  return found.has_value();
}

// "15", "15.000000", "29.97": floor(rate * 1000), or -1 when it is not a
// positive rate that fits.
int32_t FrameRateMillis(std::string_view text) {
  text = Trim(text);
  size_t at = 0;
  int64_t whole = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    whole = whole * 10 + (text[at] - '0');
    digits = true;
    if (whole > std::numeric_limits<int32_t>::max() / 1000) return -1;
  }
  int64_t millis = whole * 1000;
  if (at < text.size() && text[at] == '.') {
    int64_t scale = 100;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  if (!digits || millis <= 0 || millis > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(millis);
}

// "a=cliprect:0,0,480,640" gives width c - a and height d - b; a rectangle
// that is empty, inverted or absurd gives no size.
void ParseClipRect(std::string_view value, int32_t* width, int32_t* height) {
  std::array<int64_t, 4> n{};
  for (size_t i = 0; i < n.size(); ++i) {
    const size_t comma = value.find(',');
    if ((comma == std::string_view::npos) != (i == n.size() - 1)) return;
    const std::string_view item = Trim(value.substr(0, comma));
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n[i]);
    if (ec != std::errc() || end != item.data() + item.size()) return;
    if (n[i] < -65536 || n[i] > 65536) return;
    if (comma != std::string_view::npos) value.remove_prefix(comma + 1);
  }
  constexpr int64_t kMaxSide = limits::kMaxSdpPictureSide;
  const int64_t w = n[2] - n[0];
  const int64_t h = n[3] - n[1];
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
}

// Audio encoding names tested in this order; the first contained in the
// rtpmap text gives the code.
struct AudioName {
  std::string_view name;
  int32_t code;
};
constexpr AudioName kAudioNames[] = {
    {"PCMA/8000", 0},
    {"PCMU/8000", 1},
    {"G726-16/8000", 2},
    {"G726-24/8000", 3},
    {"G726-32/8000", 4},
    {"G726-40/8000", 5},
    {"mpeg4-generic/8000", 11},
    {"mpeg4-generic/12000", 12},
    {"mpeg4-generic/16000", 13},
    {"mpeg4-generic/24000", 14},
    {"mpeg4-generic/48000", 6},
    {"L16/8000", 7},
    {"L16/16000", 8},
    {"L16/24000", 9},
    {"L16/48000", 10},
};

bool ParseHex16(std::string_view text, uint16_t* value) {
  if (text.size() < 4) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = ascii::HexDigitValue(text[i]);
    if (digit < 0) return false;
    v = v << 4 | static_cast<uint32_t>(digit);
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

enum class Section { kSession, kVideo, kAudio, kSkipped };

// The encoding and parameters of a section come from the rtpmap and fmtp
// lines of the format the m= line names first; lines for other formats are
// used only when there is none for it.
struct FormatLines {
  std::string encoding;
  bool encodingMatched = false;
  std::string fmtp;
  bool fmtpMatched = false;

  void Take(const FormatValue& value, int32_t payloadType, std::string* field, bool* matched) {
    const bool matches = value.format >= 0 && value.format == payloadType;
    if (*matched && !matches) return;
    if (value.text.size() > 2 * kSdpMaxConfigLength) return;  // room for the other parameters
    *field = std::string(value.text);
    *matched = matches;
  }
};

class SdpReader {
 public:
  SessionDescription Read(std::string_view body) {
    LineReader lines(body);
    std::string_view line;
    while (lines.Next(&line)) {
      if (line.size() < 2 || line[1] != '=') continue;
      const char type = line[0];
      const std::string_view value = line.substr(2);
      if (type == 'm') {
        StartSection(value);
      } else if (type == 'c') {
        Connection(value);
      } else if (type == 'a') {
        Attribute(value);
      }
    }
    FinishSection();
    return std::move(sdp_);
  }

 private:
  void StartSection(std::string_view value) {
    FinishSection();
    const std::string_view media = FirstToken(value);
    section_ = Section::kSkipped;
    if (media == "video" && !videoSeen_) {
      section_ = Section::kVideo;
      videoSeen_ = true;
      ParseMediaLine(value, &sdp_.video.port, &sdp_.video.payloadType);
    } else if (media == "audio" && !audioSeen_) {
      section_ = Section::kAudio;
      audioSeen_ = true;
      ParseMediaLine(value, &sdp_.audio.port, &sdp_.audio.payloadType);
    }
    lines_ = {};
  }

  void Connection(std::string_view value) {
    switch (section_) {
      case Section::kSession: sdp_.multicast = ConnectionAddress(value); break;
      case Section::kVideo: sdp_.video.multicast = ConnectionAddress(value); break;
      case Section::kAudio: sdp_.audio.multicast = ConnectionAddress(value); break;
      case Section::kSkipped: break;
    }
  }

  void Attribute(std::string_view value) {
    const size_t colon = value.find(':');
    const std::string_view key = Trim(value.substr(0, colon));
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (key == "source-filter") {
      switch (section_) {
        case Section::kSession: TakeSourceFilter(rest, &sdp_.sourceFilter); break;
        case Section::kVideo: TakeSourceFilter(rest, &sdp_.video.sourceFilter); break;
        case Section::kAudio: TakeSourceFilter(rest, &sdp_.audio.sourceFilter); break;
        case Section::kSkipped: break;
      }
      return;
    }
    if (section_ != Section::kVideo && section_ != Section::kAudio) return;
    const int32_t payloadType = section_ == Section::kVideo ? sdp_.video.payloadType : sdp_.audio.payloadType;
    if (key == "rtpmap") {
      lines_.Take(SplitFormat(rest), payloadType, &lines_.encoding, &lines_.encodingMatched);
      rtpmapSeen_ = true;
    } else if (key == "fmtp") {
      lines_.Take(SplitFormat(rest), payloadType, &lines_.fmtp, &lines_.fmtpMatched);
    } else if (key == "control") {
      std::string& control = section_ == Section::kVideo ? sdp_.video.control : sdp_.audio.control;
      control = Bounded(Trim(rest), kSdpMaxControlLength);
    } else if (key == "framerate" && section_ == Section::kVideo) {
      const int32_t rate = FrameRateMillis(rest);
      if (rate > 0) sdp_.video.frameRate = rate;
    } else if (key == "cliprect" && section_ == Section::kVideo) {
      ParseClipRect(Trim(rest), &sdp_.video.width, &sdp_.video.height);
    }
  }

  void FinishSection() {
    if (section_ == Section::kVideo) FinishVideo();
    if (section_ == Section::kAudio) FinishAudio();
    section_ = Section::kSkipped;
    rtpmapSeen_ = false;
  }

  void FinishVideo() {
    SdpVideo& video = sdp_.video;
    const std::string_view encoding = lines_.encoding;
    for (const VideoCodecDescriptor& row : kVideoCodecs) {
      if (ContainsNoCase(encoding, row.sdpEncoding) ||
          (row.staticPayloadType >= 0 && video.payloadType == row.staticPayloadType)) {
        video.codec = row.codec;
        break;
      }
    }
    if (video.codec == VideoCodec::kNone) return;
    video.present = true;
    std::string_view config;
    if (FmtpParameter(lines_.fmtp, "config", &config) || FmtpParameter(lines_.fmtp, "sprop-parameter-sets", &config)) {
      video.config = Bounded(config, kSdpMaxConfigLength);
    }
    video.fmtp = lines_.fmtp;
  }

  void FinishAudio() {
    SdpAudio& audio = sdp_.audio;
    if (rtpmapSeen_) {
      audio.present = true;
      for (const AudioName& name : kAudioNames) {
        if (ContainsNoCase(lines_.encoding, name.name)) {
          audio.format = name.code;
          break;
        }
      }
    } else if (audio.payloadType == 0) {
      audio.present = true;
      audio.format = 1;  // static PCMU
    } else if (audio.payloadType == 8) {
      audio.present = true;
      audio.format = 0;  // static PCMA
    }
    std::string_view config;
    if (FmtpParameter(lines_.fmtp, "config", &config)) audio.hasAacConfig = ParseHex16(config, &audio.aacConfig);
  }

  SessionDescription sdp_;
  Section section_ = Section::kSession;
  FormatLines lines_;
  bool rtpmapSeen_ = false;
  bool videoSeen_ = false;
  bool audioSeen_ = false;
};

}  // namespace

std::string SdpSourceFilter::SourceFor(std::string_view group) const {
  if (source.empty() || group.empty()) return {};
  return destination == "*" || destination == group ? source : std::string();
}

std::string SessionDescription::VideoSourceFor(std::string_view group) const {
  return (video.sourceFilter.source.empty() ? sourceFilter : video.sourceFilter).SourceFor(group);
}

std::string SessionDescription::AudioSourceFor(std::string_view group) const {
  return (audio.sourceFilter.source.empty() ? sourceFilter : audio.sourceFilter).SourceFor(group);
}

bool SdpAddressIsUnset(std::string_view address) {
  return address.empty() || address == "0.0.0.0" || address == "::";
}

SessionDescription ParseSdp(std::string_view body) { return SdpReader().Read(body); }

}  // namespace velo
