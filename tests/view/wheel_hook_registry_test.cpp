// The wheel hook registry with a wall of video windows: a wheel event reaches
// only the window under the pointer, and receivers that close and open
// windows while the event is delivered do not disturb the delivery.

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/wheel_hook.h"
#include "view/wheel_hook_registry.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

constexpr int kSide = 100;

class WheelHookRegistryTest : public testing::Test {
 protected:
  // A 4x4 wall of 100x100 windows; each counts the wheel it receives.
  void TakeWall() {
    for (int i = 0; i < 16; ++i) {
      const Rect rect{(i % 4) * kSide, (i / 4) * kSide, (i % 4 + 1) * kSide, (i / 4 + 1) * kSide};
      slots_.push_back(WheelHookRegistry::TakeSlot([this, i](int delta) { received_[i] += delta; },
                                                   [rect] { return rect; }));
      WheelHookRegistry::Register(slots_.back());
    }
  }
  void TearDown() override {
    for (int slot : slots_) WheelHookRegistry::FreeSlot(slot);
    EXPECT_EQ(platform::ui::WheelHookCount(), 0) << "the hook stays installed with no window registered";
  }

  std::vector<int> slots_;
  int received_[16] = {};
};

TEST_F(WheelHookRegistryTest, OnlyTheWindowUnderThePointerGetsTheWheel) {
  TakeWall();
  struct Case {
    Point at;
    int window;  // -1: none
  };
  const Case cases[] = {{{150, 250}, 9}, {{0, 0}, 0}, {{399, 399}, 15}, {{100, 99}, 1}, {{400, 10}, -1}, {{-1, 5}, -1}};
  for (const Case& c : cases) {
    std::fill(std::begin(received_), std::end(received_), 0);
    platform::ui::DeliverWheelToHooks(120, c.at);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(received_[i], i == c.window ? 120 : 0) << "window " << i << " for " << c.at.x << "," << c.at.y;
    }
  }
  // An unregistered window under the pointer is passed over.
  std::fill(std::begin(received_), std::end(received_), 0);
  WheelHookRegistry::Unregister(slots_[9]);
  platform::ui::DeliverWheelToHooks(120, {150, 250});
  EXPECT_EQ(received_[9], 0);
}

TEST_F(WheelHookRegistryTest, ReceiversMayCloseAndOpenWindowsDuringDelivery) {
  // Two windows over the same place: the first one's receiver closes the
  // second and opens many new ones (enough to move the slots in memory).
  const Rect place{0, 0, kSide, kSide};
  int secondCalls = 0;
  int second = -1;
  const int first = WheelHookRegistry::TakeSlot(
      [&](int) {
        WheelHookRegistry::FreeSlot(second);
        for (int i = 0; i < 64; ++i) {
          slots_.push_back(WheelHookRegistry::TakeSlot([](int) {}, [] { return Rect{}; }));
        }
      },
      [place] { return place; });
  second = WheelHookRegistry::TakeSlot([&](int) { ++secondCalls; }, [place] { return place; });
  slots_.push_back(first);
  WheelHookRegistry::Register(first);
  WheelHookRegistry::Register(second);
  platform::ui::DeliverWheelToHooks(120, {10, 10});
  EXPECT_EQ(secondCalls, 0) << "a window closed during the delivery still got the wheel";
}

}  // namespace
}  // namespace velo
