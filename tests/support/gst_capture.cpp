/*
 * Builds a gst-launch-1.0 command line from the caller's pipeline plus a length-framing payloader
 * and a file sink, runs it, then splits the file back into packets. CapsField picks one string
 * caps value out of the verbose log.
 */
#include "tests/support/gst_capture.h"

#include <sstream>

#include "tests/support/process.h"

namespace velo::test {

GstCapture CaptureRtp(const std::string& pipeline, const std::filesystem::path& folder, bool paced,
                      uint32_t timeoutMs) {
  GstCapture capture;
  const auto packetsPath = folder / "gst-packets.bin";
  const auto logPath = folder / "gst-launch.log";
  // Outputs of an earlier run are removed first, so a run that writes nothing reads as empty
  // rather than as old packets.
  std::filesystem::remove(packetsPath);
  std::filesystem::remove(logPath);
  std::vector<std::string> argv = {"gst-launch-1.0", "-v"};
  std::istringstream words(pipeline + " ! rtpstreampay ! filesink sync=" + (paced ? "true" : "false") +
                           " location=" + HostPath(packetsPath));
  // The string is split on whitespace with no quoting, so no element, property or path in it may
  // contain a space.
  for (std::string word; words >> word;) argv.push_back(word);
  RunProgram(argv, timeoutMs, logPath);
  capture.log = ReadFileText(logPath);
  // Each packet behind its 16-bit length; a cut last one is left out.
  const std::string bytes = ReadFileText(packetsPath);
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    // The length is big-endian: bytes 0x01 0x2C give 300.
    const size_t length = size_t{static_cast<uint8_t>(bytes[at])} << 8 | static_cast<uint8_t>(bytes[at + 1]);
    if (at + 2 + length > bytes.size()) break;
    capture.packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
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
      // A backslash makes the next character literal; a lone backslash at the very end is kept as
      // it is.
      if (log[i] == '\\' && i + 1 < log.size()) ++i;
      value += log[i];
    }
    return value;
  }
  while (i < log.size() && log[i] != ',' && log[i] != ';' && log[i] != ' ' && log[i] != '\n') value += log[i++];
  return value;
}

}  // namespace velo::test
