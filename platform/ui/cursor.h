#pragma once
// The system cursors and the cursor display count (SetCursor, ShowCursor).
// Process-wide, as the system cursor is. Called on the UI thread; the SDL
// backend applies them to the real pointer, headless only records them.

namespace velo::platform::ui {

enum class CursorKind { kArrow, kCross, kHand, kSizeAll, kSizeNESW, kSizeNS, kSizeNWSE, kSizeWE };

void SetCursor(CursorKind kind);
CursorKind CurrentCursor();

// Win32 ShowCursor: increments (show) or decrements (hide) the display count
// and returns the new count; the cursor is visible while the count is >= 0.
// The count starts at 0.
int ShowCursor(bool show);
bool CursorVisible();

}  // namespace velo::platform::ui
