// What a test drives and reads through a page that a camera's page never
// would: a user's input (host.mouse, host.wheel, host.key, and input queued
// for the next modal dialog), what is shown (host.screenshot, host.pixel,
// host.cursor, host.menu, host.messages, host.closed), the answer of the next
// popup menu (host.chooseMenu) and of the next question (host.answer), the
// host process (host.process) and a file
// a peer writes (host.readFile).

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "host/page_bindings.h"
#include "host/page_text.h"
#include "host/process_stats.h"
#include "platform/message_box.h"
#include "platform/ui/cursor.h"
#include "platform/ui/desktop.h"
#include "platform/ui/image.h"
#include "platform/ui/menu.h"
#include "platform/ui/modal.h"

namespace velo::host {

namespace ui = platform::ui;

namespace {

// host.readFile answers at most this much of a file: logs of a test's
// peers are far smaller.
constexpr size_t kMaxReadFileBytes = 4u << 20;

// host.screenshot(path[, "window" | "desktop"]): the page's window (or the
// whole desktop with every window shown on it) as PNG or BMP, by extension.
int Screenshot(duk_context* ctx, PageState& page) {
  if (!duk_is_string(ctx, 0)) {
    page.pendingError = "host.screenshot needs a file path";
    return kThrow;
  }
  const std::string path = duk_get_string(ctx, 0);
  const std::string what = duk_is_string(ctx, 1) ? duk_get_string(ctx, 1) : "";
  if (!what.empty() && what != "window" && what != "desktop") {
    page.pendingError = "host.screenshot: the second argument is \"window\" or \"desktop\"";
    return kThrow;
  }
  ui::PumpOnce();  // paints that are due show in the picture
  const ui::Surface pixels = what == "desktop" ? ui::CaptureDesktop() : page.window.Capture();
  if (!platform::SaveImage(path, pixels)) {
    page.pendingError = "host.screenshot: cannot write " + path + " (a .png or .bmp file in a writable folder)";
    return kThrow;
  }
  duk_push_true(ctx);
  return 1;
}

// A trailing "dialog" queues the input for the next modal dialog (which
// the script opens afterwards and is blocked in) instead of sending it now.
bool ForDialog(duk_context* ctx, duk_idx_t index) {
  return duk_is_string(ctx, index) && std::string(duk_get_string(ctx, index)) == "dialog";
}

// The window a user's pointer would reach at a point of the page's window:
// another top-level window over it (the full-screen window) takes it, the
// point moved into that window's coordinates by the injection.
ui::Window& TopLevelUnder(PageState& page, ui::Point& point) {
  ui::Window* top = ui::TopLevelAt(page.window.ClientToScreen(point));
  if (top == nullptr || top == &page.window) return page.window;
  point = top->ScreenToClient(page.window.ClientToScreen(point));
  return *top;
}

// host.mouse(kind, x, y, buttons[, "dialog"]).
int Mouse(duk_context* ctx, PageState& page) {
  const std::string kind = duk_is_string(ctx, 0) ? duk_get_string(ctx, 0) : "";
  ui::MouseAction action;
  if (kind == "down") {
    action = ui::MouseAction::kDown;
  } else if (kind == "up") {
    action = ui::MouseAction::kUp;
  } else if (kind == "move") {
    action = ui::MouseAction::kMove;
  } else if (kind == "dblclick") {
    action = ui::MouseAction::kDoubleClick;
  } else if (kind == "rdown") {
    action = ui::MouseAction::kRightDown;
  } else if (kind == "rup") {
    action = ui::MouseAction::kRightUp;
  } else {
    page.pendingError = "host.mouse: kind must be \"down\", \"up\", \"move\", \"dblclick\", \"rdown\" or \"rup\"";
    return kThrow;
  }
  ui::Point point{duk_get_int(ctx, 1), duk_get_int(ctx, 2)};
  const uint32_t buttons = static_cast<uint32_t>(duk_get_uint(ctx, 3));
  if (ForDialog(ctx, 4)) {
    ui::QueueModalInput({ui::ModalInput::Kind::kMouse, 0, action, point, buttons});
    return 0;
  }
  ui::Window& target = TopLevelUnder(page, point);
  ui::InjectMouse(target, action, point, buttons);
  return 0;
}

// host.wheel(delta, x, y).
int Wheel(duk_context* ctx, PageState& page) {
  ui::Point point{duk_get_int(ctx, 1), duk_get_int(ctx, 2)};
  ui::Window& target = TopLevelUnder(page, point);
  ui::InjectWheel(target, duk_get_int(ctx, 0), point);
  return 0;
}

// host.key(code[, "dialog"]).
int Key(duk_context* ctx, PageState& page) {
  const uint32_t key = static_cast<uint32_t>(duk_get_uint(ctx, 0));
  if (ForDialog(ctx, 1)) {
    ui::QueueModalInput({ui::ModalInput::Kind::kKey, key, ui::MouseAction::kMove, {}, 0});
    return 0;
  }
  // Keys go where the focus is, as a keyboard's do: a window of the page
  // or one the control opened over it.
  ui::Window* focus = ui::Window::Focus();
  ui::InjectKey(focus != nullptr ? *focus->TopLevel() : page.window, key);
  return 0;
}

// host.messages(): the message boxes shown so far, "caption: text" a line.
int Messages(duk_context* ctx, PageState&) {
  std::string text;
  for (const auto& box : platform::RecordedMessageBoxes()) {
    if (!text.empty()) text += '\n';
    text += box.caption + ": " + box.text;
  }
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

// host.pixel(x, y): the colour shown at a point of the page's window as
// 0xRRGGBB, -1 outside it; paints that are due are done first.
int Pixel(duk_context* ctx, PageState& page) {
  ui::PumpOnce();
  const ui::Surface pixels = page.window.Capture();
  const int x = duk_get_int(ctx, 0);
  const int y = duk_get_int(ctx, 1);
  if (x < 0 || y < 0 || x >= pixels.Width() || y >= pixels.Height()) {
    duk_push_int(ctx, -1);
    return 1;
  }
  const ui::Colour c = pixels.Pixel(x, y);  // 0x00BBGGRR
  duk_push_int(ctx, static_cast<duk_int_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)));
  return 1;
}

// host.cursor(): the system cursor shown now, by name ("arrow", "cross",
// "hand", "sizeall", "sizenesw", "sizens", "sizenwse", "sizewe"), or
// "none" while it is hidden; the window's timer applies a new one within a
// service tick.
int CurrentCursorName(duk_context* ctx, PageState&) {
  static const char* const kNames[] = {"arrow",    "cross",  "hand",     "sizeall",
                                       "sizenesw", "sizens", "sizenwse", "sizewe"};
  if (!ui::CursorVisible()) {
    duk_push_string(ctx, "none");
    return 1;
  }
  const auto kind = static_cast<size_t>(ui::CurrentCursor());
  duk_push_string(ctx, kind < std::size(kNames) ? kNames[kind] : "arrow");
  return 1;
}

// host.menu(): what the last popup menu offered (headless, menus answer at
// once, so a page sees them only here).
int ShownMenu(duk_context* ctx, PageState&) {
  std::string text;
  if (ui::MenuWasShown()) {
    for (const ui::MenuItem& item : ui::LastShownMenu().Items()) {
      if (!text.empty()) text += '\n';
      text += item.separator ? std::string("-") : std::to_string(item.id) + " " + item.text;
    }
  }
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

// host.chooseMenu(id): the item the next popup menu answers with (0
// dismisses it), as a user's click would choose it.
int ChooseMenu(duk_context* ctx, PageState&) {
  ui::QueueMenuChoice(static_cast<uint32_t>(duk_get_uint(ctx, 0)));
  return 0;
}

// host.answer("yes" | "no"): what the next question box (Yes and No
// buttons) answers, as a user's click would; answers queue up in order.
int Answer(duk_context* ctx, PageState& page) {
  const std::string answer = duk_is_string(ctx, 0) ? duk_get_string(ctx, 0) : "";
  if (answer != "yes" && answer != "no") {
    page.pendingError = "host.answer takes \"yes\" or \"no\"";
    return kThrow;
  }
  platform::QueueMessageBoxAnswer(answer == "yes" ? platform::kMessageBoxYes : platform::kMessageBoxNo);
  return 0;
}

// host.process(): {threads, descriptors, rssKiB, heapInUseKiB, heapHeldKiB}
// of the host process now.
int Process(duk_context* ctx, PageState&) {
  const ProcessStats stats = ReadProcessStats();
  duk_push_object(ctx);
  duk_push_int(ctx, stats.threads);
  duk_put_prop_string(ctx, -2, "threads");
  duk_push_int(ctx, stats.descriptors);
  duk_put_prop_string(ctx, -2, "descriptors");
  duk_push_number(ctx, static_cast<double>(stats.rssKiB));
  duk_put_prop_string(ctx, -2, "rssKiB");
  duk_push_number(ctx, static_cast<double>(stats.heapInUseKiB));
  duk_put_prop_string(ctx, -2, "heapInUseKiB");
  duk_push_number(ctx, static_cast<double>(stats.heapHeldKiB));
  duk_put_prop_string(ctx, -2, "heapHeldKiB");
  return 1;
}

// host.closed(): whether the page's window was closed.
int Closed(duk_context* ctx, PageState& page) {
  duk_push_boolean(ctx, page.window.Closed() ? 1 : 0);
  return 1;
}

// host.readFile(path): the text of a file (its first kMaxReadFileBytes, a
// byte a character), or null when it cannot be read; a page waits with it
// for a line that a peer logs or a file that a control writes.
int ReadFile(duk_context* ctx, PageState& page) {
  if (!duk_is_string(ctx, 0)) {
    page.pendingError = "host.readFile needs a file path";
    return kThrow;
  }
  std::ifstream in(duk_get_string(ctx, 0), std::ios::binary);
  if (!in) {
    duk_push_null(ctx);
    return 1;
  }
  std::string text;
  char chunk[16384];
  while (text.size() < kMaxReadFileBytes) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kMaxReadFileBytes - text.size())));
    text.append(chunk, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  const std::string characters = Latin1ToUtf8(text);
  duk_push_lstring(ctx, characters.data(), characters.size());
  return 1;
}

}  // namespace

void InstallTestHooks(duk_context* ctx) {
  static const duk_function_list_entry kHostFunctions[] = {
      {"screenshot", Binding<Screenshot>, DUK_VARARGS},
      {"mouse", Binding<Mouse>, 5},
      {"wheel", Binding<Wheel>, 3},
      {"key", Binding<Key>, 2},
      {"messages", Binding<Messages, WhenEnding::kAnswers>, 0},
      {"menu", Binding<ShownMenu, WhenEnding::kAnswers>, 0},
      {"chooseMenu", Binding<ChooseMenu, WhenEnding::kAnswers>, 1},
      {"answer", Binding<Answer, WhenEnding::kAnswers>, 1},
      {"pixel", Binding<Pixel>, 2},
      {"cursor", Binding<CurrentCursorName, WhenEnding::kAnswers>, 0},
      {"closed", Binding<Closed, WhenEnding::kAnswers>, 0},
      {"process", Binding<Process, WhenEnding::kAnswers>, 0},
      {"readFile", Binding<ReadFile, WhenEnding::kAnswers>, 1},
      {nullptr, nullptr, 0},
  };
  RegisterFunctions(ctx, kHostFunctions, true);
}

}  // namespace velo::host
