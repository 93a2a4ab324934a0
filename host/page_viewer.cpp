// The page window as a viewer's: its title, caption panels over controls
// that show no picture, full screen, and keys the page takes for itself
// (host.title, host.caption, host.fullScreen, host.takeKeys).

#include <algorithm>
#include <string>

#include "host/page_bindings.h"

namespace velo::host {

namespace ui = platform::ui;

namespace {

// Bounds on what a page hands over.
constexpr size_t kMaxTitleBytes = 300;
constexpr size_t kMaxCaptionBytes = 2000;
constexpr size_t kMaxKeysTaken = 16;
constexpr size_t kMaxKeysQueued = 32;

// host.title(text): the window's title, as the desktop shows it.
int Title(duk_context* ctx, PageState& page) {
  page.window.SetTitle(Utf8Prefix(SafeString(ctx, 0), kMaxTitleBytes));
  return 0;
}

// host.caption(control, text): a panel over the control's box with the text
// centred on it (lines split at '\n'); "" takes the panel away. The panel
// takes the control's box as it is at the call.
int Caption(duk_context* ctx, PageState& page) {
  const std::optional<size_t> found = ControlArgument(ctx, page, "host.caption");
  if (!found) return kThrow;
  const std::string text = Utf8Prefix(SafeString(ctx, 1), kMaxCaptionBytes);
  auto existing = page.captions.find(*found);
  if (text.empty()) {
    if (existing != page.captions.end()) existing->second->Show(false);
    return 0;
  }
  const ui::Rect box = page.BoxOf(page.controls[*found]);
  if (existing == page.captions.end()) {
    auto panel = std::make_unique<CaptionPanel>();
    panel->SetText(text);
    if (!panel->Create(&page.window, box)) {
      page.pendingError = "host.caption: the panel could not be made";
      return kThrow;
    }
    page.captions.emplace(*found, std::move(panel));
    return 0;
  }
  CaptionPanel& panel = *existing->second;
  panel.Move(box);
  panel.SetText(text);
  panel.Show(true);
  return 0;
}

// host.fullScreen([on]): with a boolean, the window covers the desktop (or
// returns to where it was); answers whether it does now.
int FullScreen(duk_context* ctx, PageState& page) {
  if (duk_is_boolean(ctx, 0)) page.window.SetFullScreen(duk_get_boolean(ctx, 0) != 0);
  duk_push_boolean(ctx, page.window.IsFullScreen());
  return 1;
}

// host.takeKeys([codes]): with an array, from now on these key codes pressed
// in the page's window come to the page instead of the controls; answers
// the taken keys pressed since the last call, oldest first.
int TakeKeys(duk_context* ctx, PageState& page) {
  if (duk_is_array(ctx, 0)) {
    std::vector<uint32_t> codes;
    const duk_size_t count = std::min<duk_size_t>(duk_get_length(ctx, 0), kMaxKeysTaken);
    for (duk_size_t i = 0; i < count; ++i) {
      duk_get_prop_index(ctx, 0, static_cast<duk_uarridx_t>(i));
      if (duk_is_number(ctx, -1)) codes.push_back(static_cast<uint32_t>(duk_get_uint(ctx, -1)));
      duk_pop(ctx);
    }
    page.keysTaken = std::move(codes);
    page.window.SetKeyFilter([&page](uint32_t key) {
      if (std::find(page.keysTaken.begin(), page.keysTaken.end(), key) == page.keysTaken.end()) return false;
      if (page.keysPressed.size() >= kMaxKeysQueued) page.keysPressed.pop_front();
      page.keysPressed.push_back(key);
      return true;
    });
  }
  const duk_idx_t array = duk_push_array(ctx);
  duk_uarridx_t index = 0;
  for (const uint32_t key : page.keysPressed) {
    duk_push_uint(ctx, key);
    duk_put_prop_index(ctx, array, index++);
  }
  page.keysPressed.clear();
  return 1;
}

}  // namespace

void InstallViewerBindings(duk_context* ctx) {
  static const duk_function_list_entry kHostFunctions[] = {
      {"title", Binding<Title>, 1},
      {"caption", Binding<Caption>, 2},
      {"fullScreen", Binding<FullScreen>, 1},
      {"takeKeys", Binding<TakeKeys, WhenEnding::kAnswers>, 1},
      {nullptr, nullptr, 0},
  };
  RegisterFunctions(ctx, kHostFunctions, true);
}

}  // namespace velo::host
