#include "view/cursor_selector.h"

#include "platform/ui/cursor.h"

namespace velo {

namespace {

platform::ui::CursorKind SystemCursor(int32_t kind) {
  using platform::ui::CursorKind;
  switch (kind) {
    case 1: return CursorKind::kCross;
    case 2: return CursorKind::kHand;
    case 3: return CursorKind::kSizeAll;
    case 4: return CursorKind::kSizeNESW;
    case 5: return CursorKind::kSizeNS;
    case 6: return CursorKind::kSizeNWSE;
    case 7: return CursorKind::kSizeWE;
    default: return CursorKind::kArrow;
  }
}

}  // namespace

void CursorSelector::Apply() {
  if (showRequest_ >= 0 && (showRequest_ != shown_ || showDirty_ != 0)) {
    // The display count is shared with everyone who showed or hid the cursor:
    // step it until it says what we want. Bounded: the count moves by one a call.
    if (showRequest_ == 1) {
      for (int i = 0; i < 64 && platform::ui::ShowCursor(true) < 1; ++i) {
      }
    } else {
      for (int i = 0; i < 64 && platform::ui::ShowCursor(false) >= 0; ++i) {
      }
    }
    shown_ = showRequest_;
    showDirty_ = 0;
  }
  if (wantedKind_ != appliedKind_ || kindDirty_ != 0) {
    platform::ui::SetCursor(SystemCursor(wantedKind_));
    appliedKind_ = wantedKind_;
    kindDirty_ = 0;
  }
}

}  // namespace velo
