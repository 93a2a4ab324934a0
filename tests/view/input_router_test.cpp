// The video window's input router as pure logic: which handler gets each
// pointer event, who holds the mouse, what cursor and menu come out. Each case
// is a sequence of events over a few recording handlers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "view/input_router.h"

// The cases name only what each handler does differently from the default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velo {
namespace {

using platform::ui::MenuItem;
using platform::ui::MouseButton;

// What a recording handler does with what it is offered.
struct Behaviour {
  // An unset value takes no button, so a default Behaviour refuses every press.
  std::optional<MouseButton> takes;  // presses of this button
  bool hovers = false;
  bool doubleClicks = false;
  bool wantsWheel = false;
  std::optional<int32_t> cursor;
  std::vector<uint32_t> menuItems;
  uint32_t command = 0;
};

// Plays a pointer handler that writes each call into a shared log as "name.call" and answers from
// its Behaviour. The single log lets a case check the order in which the router asked several
// handlers.
class Recorder final : public PointerHandler {
 public:
  Recorder(std::string name, Behaviour behaviour, std::vector<std::string>* log)
      : name_(std::move(name)), b_(std::move(behaviour)), log_(log) {}

  bool OnPress(const PointerEvent& e) override {
    Note("press");
    // True only when a button is configured and it is this event's button.
    return b_.takes && *b_.takes == e.button;
  }
  void OnDrag(const PointerEvent&) override { Note("drag"); }
  void OnRelease(const PointerEvent&) override { Note("release"); }
  bool OnHover(const PointerEvent&) override {
    Note("hover");
    return b_.hovers;
  }
  bool OnDoubleClick(const PointerEvent&) override {
    Note("dbl");
    return b_.doubleClicks;
  }
  bool WantsWheel() const override { return b_.wantsWheel; }
  // Always uses the wheel; whether it is asked at all depends on WantsWheel.
  bool OnWheel(int delta, uint32_t) override {
    Note("wheel" + std::to_string(delta));
    return true;
  }
  std::optional<int32_t> CursorAt(platform::ui::Point) const override { return b_.cursor; }
  void AddMenuItems(std::vector<MenuItem>& items) const override {
    // The item's text is the handler's name, so the menu check below lists the owners of the items
    // in order.
    for (uint32_t id : b_.menuItems) items.push_back({id, name_});
  }
  bool OnCommand(uint32_t id) override {
    Note("cmd" + std::to_string(id));
    // The default command is 0, so a handler without one refuses any nonzero id.
    return id == b_.command;
  }

 private:
  void Note(const std::string& what) { log_->push_back(name_ + "." + what); }
  std::string name_;
  Behaviour b_;
  std::vector<std::string>* log_;
};

// Each step maps to one router call in the test loop; kCancel stands for losing the mouse.
enum class Step { kPress, kRelease, kMove, kDouble, kWheel, kCancel, kCommand };

struct Event {
  Step step;
  MouseButton button = MouseButton::kLeft;
  // A move sets x to 10 + value, not a relative step, so the moves 20 and then 0 bring the pointer
  // back to the press point.
  int value = 0;  // wheel delta, command id; for a move, x from the start
};

// A case is a set of handlers, the events fed to the router, and everything expected once the last
// event has run.
struct Case {
  const char* name;
  std::vector<Behaviour> handlers;  // named A, B, C in order
  std::vector<Event> events;
  std::vector<std::string> log;
  // capture, openMenu and cursor come from the Outcome of the last press, release, move or double
  // click.
  bool capture;   // after the last event
  bool openMenu;  // on the last event
  int32_t cursor;
  std::vector<std::string> menu;  // the items' owners, in order
  // Defaults to true because the loop's own flag starts true, so cases without a wheel or command
  // event match.
  bool handled = true;            // the last wheel or command was used
};

constexpr auto L = MouseButton::kLeft;
constexpr auto R = MouseButton::kRight;

const Case kCases[] = {
    {"the first handler that takes a press holds it until its release",
     {{}, {.takes = L}, {.takes = L}},
     {{Step::kPress, L}, {Step::kMove}, {Step::kMove}, {Step::kRelease, L}},
     {"A.press", "B.press", "B.drag", "B.drag", "B.release"},
     false, false, InputRouter::kArrowCursor, {}},
    {"while held the mouse stays captured",
     {{.takes = L}},
     {{Step::kPress, L}, {Step::kMove}},
     {"A.press", "A.drag"},
     true, false, InputRouter::kArrowCursor, {}},
    {"another button during a held press goes to the holder and does not end it",
     {{}, {.takes = L}},
     {{Step::kPress, L}, {Step::kPress, R}, {Step::kRelease, R}, {Step::kMove}},
     {"A.press", "B.press", "B.drag", "B.drag", "B.drag"},
     true, false, InputRouter::kArrowCursor, {}},
    {"a lost mouse releases the holder",
     {{.takes = L}},
     {{Step::kPress, L}, {Step::kCancel}, {Step::kMove}},
     {"A.press", "A.release", "A.hover"},
     false, false, InputRouter::kArrowCursor, {}},
    {"moves without a press go to the first handler that uses them",
     {{}, {.hovers = true}, {.hovers = true}},
     {{Step::kMove}},
     {"A.hover", "B.hover"},
     false, false, InputRouter::kArrowCursor, {}},
    {"a double click goes to the first handler that uses it",
     {{}, {.doubleClicks = true}, {.doubleClicks = true}},
     {{Step::kDouble}},
     {"A.dbl", "B.dbl"},
     false, false, InputRouter::kArrowCursor, {}},
    {"a right press nobody takes opens the menu of every handler's items, in order",
     {{.menuItems = {1}}, {}, {.menuItems = {2, 3}}},
     {{Step::kPress, R}},
     {"A.press", "B.press", "C.press"},
     false, true, InputRouter::kArrowCursor, {"A", "C", "C"}},
    {"a right press a handler takes opens no menu",
     {{.takes = R, .menuItems = {1}}},
     {{Step::kPress, R}},
     {"A.press"},
     true, false, InputRouter::kArrowCursor, {"A"}},
    {"a right press a handler takes opens the menu at a release near the press",
     {{.takes = R, .menuItems = {1}}},
     {{Step::kPress, R}, {Step::kMove, L, InputRouter::kMenuClickSlop}, {Step::kRelease, R}},
     {"A.press", "A.drag", "A.release"},
     false, true, InputRouter::kArrowCursor, {"A"}},
    {"a right drag a handler takes opens no menu, even back at the press point",
     {{.takes = R, .menuItems = {1}}},
     {{Step::kPress, R}, {Step::kMove, L, 20}, {Step::kMove, L, 0}, {Step::kRelease, R}},
     {"A.press", "A.drag", "A.drag", "A.release"},
     false, false, InputRouter::kArrowCursor, {"A"}},
    {"a left press nobody takes opens no menu",
     {{.menuItems = {1}}},
     {{Step::kPress, L}},
     {"A.press"},
     false, false, InputRouter::kArrowCursor, {"A"}},
    {"the wheel goes only to handlers that want it",
     {{}, {.wantsWheel = true}, {.wantsWheel = true}},
     {{Step::kWheel, L, -120}},
     {"B.wheel-120"},
     false, false, InputRouter::kArrowCursor, {}},
    {"a wheel nobody wants is not used",
     {{}, {}},
     {{Step::kWheel, L, 120}},
     {},
     false, false, InputRouter::kArrowCursor, {}, false},
    {"the cursor is the first handler's that has one",
     {{}, {.cursor = 2}, {.cursor = 3}},
     {{Step::kMove}},
     {"A.hover", "B.hover", "C.hover"},
     false, false, 2, {}},
    {"the holder's cursor comes before the others'",
     {{.cursor = 2}, {.takes = L, .cursor = 1}},
     {{Step::kPress, L}, {Step::kMove}},
     {"A.press", "B.press", "B.drag"},
     true, false, 1, {}},
    {"a command goes to the first handler that knows it",
     {{.command = 5}, {.command = 6}, {.command = 6}},
     {{Step::kCommand, L, 6}},
     {"A.cmd6", "B.cmd6"},
     false, false, InputRouter::kArrowCursor, {}},
    {"a command nobody knows is left to the window",
     {{.command = 5}},
     {{Step::kCommand, L, 7}},
     {"A.cmd7"},
     false, false, InputRouter::kArrowCursor, {}, false},
};

// Each case gets a fresh log, router and handlers, named 'A' + index, so state cannot leak from
// one case to the next.
TEST(InputRouterTest, EventSequences) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> handlers;
    InputRouter router;
    for (size_t i = 0; i < c.handlers.size(); ++i) {
      handlers.push_back(std::make_unique<Recorder>(std::string(1, static_cast<char>('A' + i)), c.handlers[i], &log));
      router.Add(handlers.back().get());
    }
    // Cases with only wheel or command events compare this default Outcome; their expectations are
    // capture false, no menu and kArrowCursor.
    InputRouter::Outcome last;
    bool handled = true;
    // Each event is 10 ticks later than the one before, starting at 10. The y coordinate stays at
    // 10.
    uint32_t tick = 0;
    int x = 10;
    for (const Event& e : c.events) {
      if (e.step == Step::kMove) x = 10 + e.value;
      const PointerEvent pe{e.button, 0, {x, 10}, tick += 10};
      switch (e.step) {
        case Step::kPress: last = router.Press(pe); break;
        case Step::kRelease: last = router.Release(pe); break;
        case Step::kMove: last = router.Move(pe); break;
        case Step::kDouble: last = router.DoubleClick(pe); break;
        case Step::kWheel: handled = router.Wheel(e.value, tick); break;
        // Cancelling returns no Outcome, so last keeps the one from the previous event.
        case Step::kCancel: router.CancelPress(); break;
        case Step::kCommand: handled = router.Command(static_cast<uint32_t>(e.value)); break;
      }
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(last.capture, c.capture);
    EXPECT_EQ(last.openMenu, c.openMenu);
    EXPECT_EQ(last.cursor, c.cursor);
    EXPECT_EQ(handled, c.handled);
    std::vector<std::string> menu;
    // The menu items are read after every case, whether or not a menu opened. That is why "a left
    // press nobody takes" still expects A's item.
    for (const MenuItem& item : router.MenuItems()) menu.push_back(item.text);
    EXPECT_EQ(menu, c.menu);
  }
}

// WantsWheel is true while any added handler wants the wheel. Removing the handler that holds the
// press clears Holder, so the next move is not captured and the wheel is no longer wanted.
TEST(InputRouterTest, WantsTheWheelWhileAnyHandlerDoesAndForgetsARemovedHolder) {
  std::vector<std::string> log;
  Recorder quiet("A", {}, &log);
  Recorder wheel("B", {.takes = L, .wantsWheel = true}, &log);
  InputRouter router;
  router.Add(&quiet);
  EXPECT_FALSE(router.WantsWheel());
  router.Add(&wheel);
  EXPECT_TRUE(router.WantsWheel());
  EXPECT_TRUE(router.Press({L, 0, {1, 1}, 0}).capture);
  router.Remove(&wheel);
  EXPECT_EQ(router.Holder(), nullptr);
  EXPECT_FALSE(router.Move({L, 0, {2, 2}, 1}).capture);
  EXPECT_FALSE(router.WantsWheel());
}

}  // namespace
}  // namespace velo
