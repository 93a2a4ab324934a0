#pragma once
// Hands the video window's pointer input to its handlers, in the order they
// were added: a press goes to the first handler that takes it, which then
// holds the mouse (the window captures it) and gets the moves and the
// release; moves without a held press, double clicks, the wheel and menu
// commands go to the first handler that uses them. A right press no handler
// takes opens the context menu built from the handlers' items; one a handler
// takes (a right drag) opens it at the release when the pointer stayed
// within a few pixels of the press, so a right click still reaches the menu
// but a drag does not. The cursor is
// the holder's choice, else the first handler's that has one, else the arrow.
//
// Pure logic: it knows no window. The window turns each outcome into capture,
// cursor and menu calls (WindowInput).
//
// Threads: the UI thread only. Handlers are not owned and must outlive the
// router (or be removed first).

#include <cstdint>
#include <optional>
#include <vector>

#include "view/pointer_handler.h"

namespace velo {

class InputRouter {
 public:
  // The arrow: what the cursor selector shows for a kind no handler asks for.
  static constexpr int32_t kArrowCursor = -1;
  // How far (|dx| + |dy|) a held right press may wander and still count as
  // a click that opens the menu.
  static constexpr int kMenuClickSlop = 4;

  struct Outcome {
    bool capture = false;   // the window should hold the mouse
    bool openMenu = false;  // show the context menu now
    int32_t cursor = kArrowCursor;
  };

  void Add(PointerHandler* handler);
  void Remove(PointerHandler* handler);

  Outcome Press(const PointerEvent& event);
  Outcome Release(const PointerEvent& event);
  Outcome Move(const PointerEvent& event);
  Outcome DoubleClick(const PointerEvent& event);
  // True when a handler used it.
  bool Wheel(int delta, uint32_t tick);
  bool WantsWheel() const;
  // The mouse was taken away (capture lost, window hidden): the holder gets
  // a release at the last point it saw.
  void CancelPress();

  std::vector<platform::ui::MenuItem> MenuItems() const;
  bool Command(uint32_t id);

  const PointerHandler* Holder() const { return holder_; }

 private:
  int32_t CursorAt(platform::ui::Point client) const;
  Outcome Current(platform::ui::Point client) const;
  // Whether the held press has moved beyond the menu click's slop.
  bool Wandered(platform::ui::Point client);

  std::vector<PointerHandler*> handlers_;
  PointerHandler* holder_ = nullptr;
  platform::ui::MouseButton heldButton_ = platform::ui::MouseButton::kLeft;
  PointerEvent lastHeld_;
  platform::ui::Point pressPoint_;
  bool wandered_ = false;
};

}  // namespace velo
