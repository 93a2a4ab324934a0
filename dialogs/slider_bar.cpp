/*
 * Draws a slider as a widening wedge with a groove and a rectangular knob, holding a value from 0
 * to range_. A left press captures the mouse, and Track maps each position through ValueAt to a
 * value. It repaints and calls changed_ only when the value moves. The knob is highlighted while
 * the pointer is over it. SetValue sets the value from the owner without calling changed_.
 */
#include "dialogs/slider_bar.h"

#include <algorithm>

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

int32_t SliderBar::ValueAt(Point p, const Rect& client, bool vertical, int32_t range) {
  int64_t v = 0;
  if (vertical) {
    const int64_t h = client.Height();
    // A vertical slider leaves a twelfth of its height at each end: with h 120 and range 100, span
    // is 100, so y 60 maps to (60 - 10) * 100 / 100 = 50.
    const int64_t span = h - h * 2 / 12;
    v = span > 0 ? (p.y - client.top - h / 12) * range / span : 0;
  } else {
    const int64_t w = client.Width();
    // Example: width 200, range 100 and x 50 give 25. The products are computed in 64 bits and
    // then clamped into 0..range.
    v = w > 0 ? (int64_t{p.x} - client.left) * range / w : 0;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, range));
}

SliderBar::SliderBar(int32_t range, bool vertical, std::function<void(int32_t)> changed)
    : range_(std::max(range, 1)), vertical_(vertical), changed_(std::move(changed)) {}

SliderBar::~SliderBar() { Destroy(); }

void SliderBar::SetValue(int32_t value) {
  value_ = std::clamp(value, 0, range_);
  Invalidate();
}

Rect SliderBar::KnobRect() const {
  const Rect r = ClientRect();
  if (vertical_) {
    const int margin = r.Height() / 12;
    // This uses the same twelfth margins as ValueAt, so the knob's centre follows the mapped
    // value.
    const int y = margin + static_cast<int>(int64_t{value_} * (r.Height() - 2 * margin) / range_);
    const int x = r.Width() / 2;
    return {x - kKnob.width / 2, y - kKnob.height / 2, x + kKnob.width / 2, y + kKnob.height / 2};
  }
  const int x = static_cast<int>(int64_t{value_} * r.Width() / range_);
  const int y = r.Height() / 2;
  // A horizontal knob swaps kKnob's width and height so it lies across the groove.
  return {x - kKnob.height / 2, y - kKnob.width / 2, x + kKnob.height / 2, y + kKnob.width / 2};
}

void SliderBar::Track(Point p) {
  const int32_t value = ValueAt(p, ClientRect(), vertical_, range_);
  // An unchanged value neither repaints nor notifies.
  if (value == value_) return;
  value_ = value;
  Invalidate();
  if (changed_) changed_(value_);
}

void SliderBar::OnMouseDown(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button != platform::ui::MouseButton::kLeft || !enabled_) return;
  dragging_ = true;
  hot_ = true;
  // The capture keeps moves and the release arriving here even when the pointer leaves the slider.
  SetCapture();
  Track(client);
}

void SliderBar::OnMouseMove(uint32_t, Point client) {
  if (dragging_) Track(client);
  const bool hot = KnobRect().Contains(client);
  if (hot != hot_) {
    hot_ = hot;
    Invalidate();
  }
}

void SliderBar::OnMouseUp(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button != platform::ui::MouseButton::kLeft || !dragging_) return;
  dragging_ = false;
  if (HasCapture()) ReleaseCapture();
  // The final Track takes the value at the release position.
  Track(client);
  Invalidate();
}

void SliderBar::OnPaint(platform::ui::Surface& client) {
  const Rect r = ClientRect();
  client.FillRect(r, kBackColour);
  client.SetPen(platform::ui::Pen::Null());
  // The wedge widens toward the top (vertical: where the value is highest,
  // the value counting from the top as the owner reads it back) or the
  // right, and the part up to the value is filled.
  const int32_t length = vertical_ ? r.Height() : r.Width();
  const int32_t thick = (vertical_ ? r.Width() : r.Height()) / 2;
  const auto wedge = [&](int32_t upTo, platform::ui::Colour colour) {
    // reach is scaled by range_ + 1, so even a full wedge stops short of the end: length 200,
    // range 100 and upTo 100 give reach 198; side grows in proportion, up to half the thickness.
    const int32_t reach = static_cast<int32_t>(int64_t{length} * upTo / (range_ + 1));
    const int32_t side = length > 0 ? static_cast<int32_t>(int64_t{thick} * reach / length) : 0;
    client.SetBrush(platform::ui::Brush::Solid(colour));
    if (vertical_) {
      const int cx = r.Width() / 2;
      const Point points[] = {{cx, length}, {cx - side, length - reach}, {cx + side, length - reach}};
      client.Polygon(points);
    } else {
      const int cy = r.Height() / 2;
      const Point points[] = {{0, cy}, {reach, cy - side}, {reach, cy + side}};
      client.Polygon(points);
    }
  };
  wedge(range_, kWedgeColour);
  // The fill is drawn over the full wedge; vertically it covers range_ - value_, so a value of 0
  // fills the whole wedge.
  wedge(vertical_ ? range_ - value_ : value_, kFillColour);
  const platform::ui::Colour groove[] = {platform::ui::Rgb(189, 190, 189), platform::ui::Rgb(128, 128, 128),
                                         platform::ui::Rgb(90, 93, 90)};
  // Three one-pixel lines, from light to dark, form the groove through the middle.
  for (int i = 0; i < 3; ++i) {
    client.SetPen(platform::ui::Pen::Solid(groove[i], 1));
    if (vertical_) {
      client.Line({r.Width() / 2 - 1 + i, 0}, {r.Width() / 2 - 1 + i, r.Height()});
    } else {
      client.Line({0, r.Height() / 2 - 1 + i}, {r.Width(), r.Height() / 2 - 1 + i});
    }
  }
  client.SetBrush(platform::ui::Brush::Solid(hot_ ? kKnobHotColour : kKnobColour));
  client.SetPen(platform::ui::Pen::Solid(kOutlineColour, 1));
  // The knob is drawn last, on top of the wedge and groove.
  client.Rectangle(KnobRect());
}

}  // namespace velo
