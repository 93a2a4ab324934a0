/*
 * Keeps the process's cursor kind and display count and pushes them to the backend only when what
 * shows changes: a new kind, or the count crossing between -1 and 0.
 */
#include "platform/ui/cursor.h"

#include "platform/ui/desktop_internal.h"

namespace velo::platform::ui {

namespace {

// The system cursor is process-wide; the UI thread owns it.
struct CursorState {
  CursorKind kind = CursorKind::kArrow;
  int displayCount = 0;
};

CursorState& State() {
  static CursorState state;
  return state;
}

void Apply() {
  // Headless there is no backend, so the state is only recorded.
  if (DesktopBackend* backend = Desktop::Get().BackendImpl()) {
    backend->ApplyCursor(State().kind, State().displayCount >= 0);
  }
}

}  // namespace

void SetCursor(CursorKind kind) {
  if (State().kind == kind) return;
  State().kind = kind;
  Apply();
}

CursorKind CurrentCursor() { return State().kind; }

int ShowCursor(bool show) {
  const int before = State().displayCount;
  State().displayCount += show ? 1 : -1;
  // Hiding twice from 0 gives -1 then -2, and only the first call changes visibility, so only it
  // reaches the backend.
  if ((before >= 0) != (State().displayCount >= 0)) Apply();
  return State().displayCount;
}

bool CursorVisible() { return State().displayCount >= 0; }

}  // namespace velo::platform::ui
