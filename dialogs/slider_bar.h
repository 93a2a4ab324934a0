#pragma once
// SliderBar: the custom slider of the small dialogs (the e-zoom factor, the
// speaker volume and microphone level). A value from 0 to its range set by
// dragging with the left button; drawn as a light wedge filled up to the
// value, a groove along the middle and a knob at the value. Vertical bars
// keep a twelfth of their height free at each end.
//
// Only a change of the stored value notifies the owner (the callback runs
// on the UI thread, inside the mouse handler).
//
// Threads: the UI thread only.

#include <cstdint>
#include <functional>

#include "platform/ui/window.h"

namespace velo {

class SliderBar final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(255, 255, 255);
  static constexpr platform::ui::Colour kFillColour = platform::ui::Rgb(200, 200, 200);
  static constexpr platform::ui::Colour kWedgeColour = platform::ui::Rgb(231, 227, 231);
  static constexpr platform::ui::Colour kKnobColour = platform::ui::Rgb(222, 219, 222);
  static constexpr platform::ui::Colour kKnobHotColour = platform::ui::Rgb(222, 222, 222);
  static constexpr platform::ui::Colour kOutlineColour = platform::ui::Rgb(128, 128, 128);
  static constexpr platform::ui::Size kKnob{20, 10};

  // The value under a point of a bar of `client`, 0 to range, truncated and
  // clamped.
  static int32_t ValueAt(platform::ui::Point p, const platform::ui::Rect& client, bool vertical, int32_t range);

  SliderBar(int32_t range, bool vertical, std::function<void(int32_t)> changed);
  ~SliderBar() override;

  int32_t Value() const { return value_; }
  // Sets the value without notifying (the owner's own setting).
  void SetValue(int32_t value);
  bool Vertical() const { return vertical_; }
  // A disabled bar ignores the mouse.
  void Enable(bool on) { enabled_ = on; }
  bool Hot() const { return hot_; }

 protected:
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseMove(uint32_t flags, platform::ui::Point client) override;
  void OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;

 private:
  void Track(platform::ui::Point p);
  platform::ui::Rect KnobRect() const;

  const int32_t range_;
  const bool vertical_;
  std::function<void(int32_t)> changed_;
  int32_t value_ = 0;
  bool enabled_ = true;
  bool dragging_ = false;
  bool hot_ = false;
};

}  // namespace velo
