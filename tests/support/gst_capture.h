#pragma once
// RTP packets from GStreamer's real payloaders: a gst-launch-1.0 pipeline
// run to its end, its packets written to a file with their lengths in front
// (rtpstreampay, RFC 4571's framing) and read back whole, so that tests can
// replay them (with losses of their choosing) into the depacketizers. A file
// rather than a socket: nothing is lost on the way, and a Windows test under
// Wine can only run a host program to its end. The pipeline runs with -v, so
// the caps it negotiated (sprop-parameter-sets, config) are in its log.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velo::test {

struct GstCapture {
  std::vector<std::vector<uint8_t>> packets;  // in arrival order
  std::string log;                            // gst-launch's output
};

// Runs `pipeline` (without its sink) to its end, at most `timeoutMs`. With
// `paced`, the sink takes packets at the pipeline's clock; without, as fast
// as they come (for encoders whose output carries no usable timestamps).
GstCapture CaptureRtp(const std::string& pipeline, const std::filesystem::path& folder, bool paced = true,
                      uint32_t timeoutMs = 30000);

// The value of a caps field in the log: `name=(string)VALUE` with or without
// quotes around VALUE; empty when absent.
std::string CapsField(const std::string& log, const std::string& name);

}  // namespace velo::test
