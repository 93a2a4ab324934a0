#include "platform/thread.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace velo::platform {

// SetThreadDescription came with Windows 10 (1607); on an older system the
// thread stays unnamed, so it is looked up rather than imported.
void NameCurrentThread(const std::string& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set == nullptr) return;
  set(::GetCurrentThread(), win32::Widen(name.substr(0, 15)).c_str());
}

}  // namespace velo::platform
