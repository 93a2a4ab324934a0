#pragma once
// Text at the boundary of the Win32 interface (Windows builds only): the
// system's wide (UTF-16) strings to and from the UTF-8 the rest of the
// system uses, and the system's text for an error number.
//
// Threads: any; pure functions of their arguments (and the thread's last
// error for LastErrorText).

#include <cstdint>
#include <string>
#include <string_view>

namespace velo::platform::win32 {

// UTF-8 to UTF-16; bytes that are no valid UTF-8 become U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

// The system's message for a Win32 error number, without its line break;
// "error N" when the system has none.
std::string ErrorText(uint32_t error);

}  // namespace velo::platform::win32
