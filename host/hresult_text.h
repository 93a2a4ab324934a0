#pragma once
// A result code as the host prints it: "0x80040200".

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/com.h"

namespace velo::host {

inline std::string HResultText(platform::HResult hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

}  // namespace velo::host
