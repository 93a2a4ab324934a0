// Any bytes as a camera page: the reader answers a page or an error, never
// more objects, params or scripts than its bounds, every <param> has a
// name, every script either text or a src, and the layout gives each
// control a box below the one before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/html_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto page = velo::host::ReadHtmlPage(html, &error);
  if (!page) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (page->objects.size() > velo::host::kMaxHtmlObjects) __builtin_trap();
  if (page->scripts.size() > velo::host::kMaxHtmlScripts) __builtin_trap();
  if (page->elementIds.size() > velo::host::kMaxHtmlElementIds) __builtin_trap();
  for (const auto& object : page->objects) {
    if (object.params.size() > velo::host::kMaxHtmlParams) __builtin_trap();
    for (const auto& param : object.params) {
      if (param.name.empty()) __builtin_trap();
    }
    (void)velo::host::ClassIdOf(object);
  }
  for (const auto& script : page->scripts) {
    if (!script.src.empty() && !script.text.empty()) __builtin_trap();
    (void)velo::host::IsFileReference(script.src);
  }
  const auto boxes = velo::host::LayOutObjects(page->objects, 640, 480);
  if (boxes.size() != page->objects.size()) __builtin_trap();
  double bottom = 0;
  for (const auto& box : boxes) {
    if (!box) continue;
    if (box->y < bottom || box->width < 0 || box->height < 0) __builtin_trap();
    bottom = box->y + box->height;
  }
  (void)velo::host::LooksLikeHtml(html);
  return 0;
}
