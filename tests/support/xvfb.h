#pragma once
// A private X server for tests of real windows: Xvfb on a display number no
// one uses, started and stopped by the test.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace velo::test {

class XvfbServer {
 public:
  // Starts Xvfb (1024x768x24); Display() is empty when it could not.
  explicit XvfbServer(const std::filesystem::path& logFolder);
  const std::string& Display() const { return display_; }
  // The screen as the X server shows it, packed top-down BGR24 (empty on
  // failure); `scratch` holds the intermediate files.
  std::vector<uint8_t> GrabScreen(const std::filesystem::path& scratch) const;
  // Grabs the screen until `shows` holds for a grab, or `timeoutMs` have
  // passed; the last grab.
  std::vector<uint8_t> GrabScreenUntil(const std::filesystem::path& scratch,
                                       const std::function<bool(const std::vector<uint8_t>&)>& shows,
                                       uint32_t timeoutMs) const;
  // A pixel of a grab, as red, green and blue.
  static std::array<int, 3> PixelAt(const std::vector<uint8_t>& screen, int x, int y);
  // Where the X server shows the first window whose title holds `title`;
  // nullopt while there is none.
  struct Place {
    int x, y, width, height;
  };
  std::optional<Place> FindWindow(const std::string& title, const std::filesystem::path& scratch) const;
  // Runs xdotool with these arguments against this display (bounded).
  bool XdoTool(const std::string& arguments) const;
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

}  // namespace velo::test
