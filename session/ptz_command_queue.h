#pragma once
// PtzCommandQueue: pan, tilt, zoom, centring and area zoom as the camera's CGI
// requests. It keeps at most one waiting request per command slot (a new
// value overwrites the waiting one), sends one request at a time through its
// sender, and picks the next waiting slot in cyclic order, so that a stream of
// joystick speeds cannot starve a zoom or a centring.
//
// Slots: 0-3 pan/tilt of regions 1-4, 4-7 zoom of regions 1-4, 8 the position
// query, 9 the RS-485 switch, 10 centring or area zoom. Slots 8 and 9 have no
// setter here; the cyclic order still counts them.
//
// States: idle (no request in flight) or in flight; Pump finishes a request
// the sender no longer reports busy, then sends the next waiting slot.
//
// Threads: the UI thread only (the window's timer and its mouse handlers);
// the sender runs the request on its own thread.

#include <array>
#include <cstdint>
#include <string>

#include "net/http/command_request.h"

namespace velo {

// PTZ modes: how the camera is steered and which CGI takes the commands.
enum PtzMode : int32_t {
  kPtzNone = 0,
  kPtzRs485 = 1,
  kPtzMechanical = 2,
  kPtzFisheye = 3,
  kPtzFisheye4 = 4,
  kPtzFisheyePanorama = 5,
  kPtzElectronic = 6,
};

class PtzCommandQueue {
 public:
  static constexpr int kSlots = 11;
  static constexpr int kIdle = 255;
  static constexpr int kSlotPosition = 8;
  static constexpr int kSlotRs485 = 9;
  static constexpr int kSlotCentre = 10;
  // Each command's time budget.
  static constexpr int32_t kBudgetMs = 2000;

  explicit PtzCommandQueue(HttpCommandSender& sender);

  // Percent speeds, clamped to -100..100; a region outside 1-4 is region 1.
  // A repeat of the region's stored speeds sends nothing; a new one drops
  // the region's waiting zoom.
  void SetPanTilt(int32_t pan, int32_t tilt, int32_t region);
  // The zoom speed as given (0 stops); always sent.
  void SetZoom(int32_t speed, int32_t region);
  // Picture coordinates of the point to centre on, and the picture's size.
  void Centre(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth);
  // The same with a zoom factor in percent (below 100 zooms out).
  void AreaZoom(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth, int32_t factor);
  // Finishes a request the sender has done with; sends the next waiting one.
  void Pump();

  void SetHost(std::string host) { host_ = std::move(host); }
  void SetStreamName(std::string name) { streamName_ = std::move(name); }
  // Replaces the stream name in every command while not empty.
  void SetStreamOverride(std::string name) { streamOverride_ = std::move(name); }
  void SetUser(std::string user) { user_ = std::move(user); }
  void SetPassword(std::string password) { password_ = std::move(password); }
  void SetHttpPort(int32_t port) { httpPort_ = port; }
  // With HTTPS on, commands go to the HTTPS port over TLS.
  void SetHttpsPort(int32_t port) { httpsPort_ = port; }
  void SetUseHttps(int32_t on) { useHttps_ = on; }
  void SetTlsAcceptUntrusted(bool on) { tlsAcceptUntrusted_ = on; }
  void SetMode(int32_t mode) { mode_ = mode; }

  int32_t Mode() const { return mode_; }
  int32_t HttpPort() const { return httpPort_; }
  int32_t HttpsPort() const { return httpsPort_; }
  int32_t UseHttps() const { return useHttps_; }
  const std::string& Host() const { return host_; }
  const std::string& StreamName() const { return streamName_; }
  const std::string& User() const { return user_; }
  // The slot in flight, or kIdle.
  int Current() const { return current_; }
  bool Pending(int slot) const { return pending_[static_cast<size_t>(slot)] != 0; }
  // The last finished command's response (not interpreted).
  const std::string& LastResponse() const { return lastResponse_; }

 private:
  // The speeds and positions, by index: pan of regions 1-4, tilt of regions
  // 1-4, zoom of regions 1-4, the RS-485 switch, then x, y, image height,
  // image width and the area-zoom factor (negative: plain centring).
  enum Value { kPan = 0, kTilt = 4, kZoom = 8, kSwitch = 12, kX = 13, kY, kHeight, kWidth, kFactor, kValues };

  void Mark(int slot) { pending_[static_cast<size_t>(slot)] = 1; }
  int32_t& At(int index) { return values_[static_cast<size_t>(index)]; }
  std::string PathFor(int slot) const;
  const std::string& Stream() const { return streamOverride_.empty() ? streamName_ : streamOverride_; }

  HttpCommandSender& sender_;
  std::array<uint8_t, kSlots> pending_{};
  int current_ = kIdle;
  int cursor_ = 0;
  std::string host_;
  int32_t httpPort_ = 80;
  int32_t httpsPort_ = 443;
  int32_t useHttps_ = 0;
  bool tlsAcceptUntrusted_ = false;
  std::array<int32_t, kValues> values_{};
  std::string streamName_;
  std::string streamOverride_;
  std::string user_;
  std::string password_;
  int32_t mode_ = kPtzMechanical;
  std::string lastResponse_;
};

}  // namespace velo
