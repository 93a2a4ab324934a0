/*
 * Derives the URL form of the host and keeps the stream facts behind factsLock_, each accessor
 * copying in or out under it.
 */
#include "net/connection_settings.h"

#include <algorithm>

namespace velo {

void ConnectionSettings::SetHost(std::string value) {
  host = std::move(value);
  // Any colon counts as an IPv6 address, so "fe80::1" becomes "[fe80::1]" while "cam.local" stays
  // as it is.
  urlHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

StreamInfo StreamFacts::Info() const {
  CLFXAutoLock hold(factsLock_);
  return info_;
}

void StreamFacts::SetVideoSize(int32_t width, int32_t height) {
  CLFXAutoLock hold(factsLock_);
  info_.videoWidth = width;
  info_.videoHeight = height;
}

void StreamFacts::SetMpeg4Configuration(std::span<const uint8_t> config) {
  CLFXAutoLock hold(factsLock_);
  configuration_.fill(0);
  // The zero fill comes first, so a shorter configuration leaves zero padding, and more than 544
  // bytes are cut.
  std::copy_n(config.begin(), std::min(config.size(), configuration_.size()), configuration_.begin());
}

StreamFacts::Configuration StreamFacts::Mpeg4Configuration() const {
  CLFXAutoLock hold(factsLock_);
  return configuration_;
}

}  // namespace velo
