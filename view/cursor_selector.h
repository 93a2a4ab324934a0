#pragma once
// The video window's cursor: mouse handlers say which cursor they want and
// whether it should show; the window's timer applies the wish, touching the
// system cursor only when something changed.
//
// Threads: the UI thread.

#include <cstdint>

namespace velo {

class CursorSelector {
 public:
  // Kinds: 1 cross, 2 hand, 3 four-way, 4 NE-SW, 5 N-S, 6 NW-SE, 7 W-E,
  // anything else the arrow.
  void Want(int32_t kind) { wantedKind_ = kind; }
  void WantShown(bool show) { showRequest_ = show ? 1 : 0; }
  // Applies on the next Apply even if unchanged.
  void MarkDirty() {
    showDirty_ = 1;
    kindDirty_ = 1;
  }
  void Apply();

  int32_t AppliedKind() const { return appliedKind_; }

 private:
  int32_t showDirty_ = 0;
  int32_t shown_ = -1;
  int32_t showRequest_ = -1;
  int32_t kindDirty_ = 0;
  int32_t appliedKind_ = -1;
  int32_t wantedKind_ = -1;
};

}  // namespace velo
